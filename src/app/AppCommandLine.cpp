// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

// Options that QApplication itself reads (and removes) once it is made. They
// are accepted here so that `orvane -platform xcb` keeps working, and left
// out of the help.
const QStringList kToolkitOptionsWithValue = {
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"),
    QStringLiteral("qwindowicon"),     QStringLiteral("style"),
    QStringLiteral("stylesheet"),      QStringLiteral("session"),
    QStringLiteral("display"),         QStringLiteral("geometry"),
    QStringLiteral("title"),           QStringLiteral("name"),
};
// Toolkit switches that take no value: accepted here, then ignored.
const QStringList kToolkitFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("sync"),
    QStringLiteral("nograb"),  QStringLiteral("dograb"),
};

} // namespace

QString AppCommandLine::usageLine()
{
    // The line is printed alone on a refusal and at the head of the help text.
    return QStringLiteral("usage: orvane [--help] [--version]\n");
}

QString AppCommandLine::helpText()
{
    return usageLine()
        + QStringLiteral(
               "\n"
               "Copies what an iPhone, iPad, iPod touch or disk-mode iPod holds to this computer,\n"
               "and puts files, folders and apps onto the device. The window opens and waits for "
               "a\n"
               "device connected through usbmuxd, or a disk-mode iPod mounted on this computer.\n"
               "\n"
               "Options:\n"
               "  -h, --help     Show this text and exit.\n"
               "  -v, --version  Show the version and exit.\n"
               "\n"
               "Environment:\n"
               "  QT_LOGGING_RULES=\"orvane.info=true\"  log what the program does with devices\n"
               "\n"
               "See orvane(1) for more.\n");
}

AppCommandLine::Result AppCommandLine::parse(const QStringList& arguments, const QString& version)
{
    QCommandLineParser parser;
    // With single-dash words read as long options, "-platform xcb" and "-reverse" parse the way
    // the toolkit expects. As a result, "-hv" is one unknown option "hv", not -h plus -v, and is
    // refused.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption showVersion({QStringLiteral("v"), QStringLiteral("version")},
                                         QString());
    parser.addOption(help);
    parser.addOption(showVersion);
    // Toolkit options are registered only so the parse does not reject them. The help shown is
    // helpText(), not the parser's, so they never appear there.
    for (const QString& name : kToolkitOptionsWithValue)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    for (const QString& name : kToolkitFlags)
        parser.addOption(QCommandLineOption(name, QString()));

    // An unknown option or a missing value refuses with exit code 2, the parser's reason and the
    // usage line.
    if (!parser.parse(arguments)) {
        return {Action::Refuse,
                QStringLiteral("orvane: %1\n%2").arg(parser.errorText(), usageLine()), 2};
    }
    // Help is checked before version, so "--version --help" prints the help.
    if (parser.isSet(help))
        return {Action::Help, helpText(), 0};
    if (parser.isSet(showVersion))
        return {Action::Version, QStringLiteral("orvane %1\n").arg(version), 0};
    // Only the first stray argument is named in the refusal.
    if (!parser.positionalArguments().isEmpty()) {
        return {Action::Refuse,
                QStringLiteral("orvane: unexpected argument \"%1\"\n%2")
                    .arg(parser.positionalArguments().constFirst(), usageLine()),
                2};
    }
    // The default Result means Run, with no text and exit code 0.
    return {};
}
