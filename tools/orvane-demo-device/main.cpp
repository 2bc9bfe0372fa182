// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-demo-device FOLDER: writes the demo device into FOLDER. Start the
// application with ORVANE_SIMULATED_DEVICES=FOLDER to see it.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>

#include "DemoDevice.h"
#include "ExitCleanup.h"
#include "StandardOutput.h"

namespace {

// Parses the arguments, writes the demo device and answers the exit code: 0 after a write, --help
// or --version, 2 for a usage error, and 1 when the write fails.
int run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    // --version is honoured only as the sole argument; given alongside anything else, it reaches
    // the usage check below and is refused there because it starts with '-'.
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("--version")) {
        std::printf("orvane-demo-device %s\n", ORVANE_VERSION);
        return 0;
    }
    const bool help = arguments.size() == 2
        && (arguments.at(1) == QLatin1String("--help") || arguments.at(1) == QLatin1String("-h"));
    QString productVersion = QStringLiteral("17.2");
    // The option is only taken first and followed by exactly one FOLDER: "tool --product-version
    // 8.4 F" has four arguments, and removing two of them leaves ["tool", "F"], so the checks
    // below see the plain form. Given anywhere else, the option leaves more than two arguments and
    // gets the usage text.
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--product-version")) {
        productVersion = arguments.at(2);
        arguments.remove(1, 2);
    }
    // A FOLDER beginning with '-' counts as an unknown option, and an empty VERSION
    // (--product-version "") is refused as well.
    if (help || arguments.size() != 2 || arguments.at(1).startsWith(QLatin1Char('-'))
        || productVersion.isEmpty()) {
        std::fprintf(help ? stdout : stderr,
                     "usage: orvane-demo-device [--product-version VERSION] FOLDER\n"
                     "Writes a demo iPhone for the simulated device backend into FOLDER\n"
                     "(missing, empty, or an earlier demo device, which is replaced).\n"
                     "VERSION is the system version it reports (default 17.2; below 9 the\n"
                     "apps category is offered).\n"
                     "       orvane-demo-device --help | --version\n");
        return help ? 0 : 2;
    }
    // A relative FOLDER is resolved against the working directory, so the summary printed on
    // success names the full path.
    const QString folder = QDir(arguments.at(1)).absolutePath();
    DemoDevice::Summary summary;
    QString error;
    if (!DemoDevice::write(folder, &summary, &error, productVersion)) {
        std::fprintf(stderr, "orvane-demo-device: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("orvane-demo-device: wrote %s (%d tracks, %d playlists)\n", qPrintable(folder),
                summary.tracks, summary.playlists);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    StandardOutput::guard();
    // A stop (Ctrl+C, a closed pipe) says so in one line.
    ExitCleanup::install("orvane-demo-device", ExitCleanup::Signals::TerminalAndBrokenPipe);
    return StandardOutput::finish("orvane-demo-device", run(argc, argv));
}
