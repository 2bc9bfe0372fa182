// SPDX-License-Identifier: GPL-3.0-or-later
// orvane-inspect SUBCOMMAND (FOLDER | --backup UDID): prints as JSON what the
// program's readers make of device files. The subcommands are the files
// *Subcommand.cpp beside this one.
#include <csignal>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "ExitCleanup.h"
#include "InspectSubcommand.h"
#include "Locations.h"
#include "StandardOutput.h"

namespace {

// The readers copy what they read into the temporary folder (databases with
// their journals, lists, covers; decrypted, when the backup is encrypted), and
// a running application may be using that folder, so the tool must not empty
// it. Each run gets a cache folder of its own instead, removed when the run
// ends, by a signal too; one that a killed run left behind is removed by the
// next run of any of the programs.
class RunCache {
public:
    RunCache()
    {
        const QString parent = Locations::cacheHome() + QStringLiteral("/Orvane");
        if (!QDir().mkpath(parent))
            return;
        ExitCleanup::removeAbandonedRunFolders();
        m_dir = std::make_unique<QTemporaryDir>(
            parent + QStringLiteral("/inspect-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        if (!m_dir->isValid())
            return;
        ExitCleanup::removeOnSignal(m_dir->path());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir->path()));
    }
    ~RunCache()
    {
        if (!m_dir || !m_dir->isValid())
            return;
        // Removed before it is forgotten: a signal in between still removes it.
        const QString path = m_dir->path();
        m_dir.reset();
        ExitCleanup::forget(path);
    }
    RunCache(const RunCache&) = delete;
    RunCache& operator=(const RunCache&) = delete;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: a closed pipe, Ctrl+C or a closed terminal
    // removes the run's decrypted copies and the export's temporary files.
    StandardOutput::guard();
    // A shell without job control starts a background job with SIGINT
    // ignored, and the handlers keep what a program was started ignoring: a
    // `kill -INT` (or a Ctrl+C passed on to it) would then leave a read of a
    // damaged file running to its time limit, or for ever without one, and
    // its end would not say why. A read is always stopped by SIGINT, as by
    // SIGTERM; a closed terminal (nohup) stays ignored.
    ::signal(SIGINT, SIG_DFL);
    ExitCleanup::install("orvane-inspect", ExitCleanup::Signals::TerminalAndBrokenPipe);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    // Standard output carries only the JSON; diagnostics stay quiet unless asked for.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("orvane=false"));
    const RunCache cache;
    return StandardOutput::finish("orvane-inspect",
                                  InspectSubcommands::run(QCoreApplication::arguments()));
}
