// orvane-mobilebackup: makes, lists, reads and restores device backups for
// Orvane. Backups live in <data home>/Orvane/MobileSync/Backup/<device>; a
// simulated device (ORVANE_SIMULATED_DEVICES) is backed up from its folder, a
// real one through idevicebackup2.

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include "BackupEncryption.h"
#include "BackupFolderCare.h"
#include "BackupFolderFailure.h"
#include "BackupReading.h"
#include "BackupRunLock.h"
#include "ExitCleanup.h"
#include "Locations.h"
#include "RealDeviceBackup.h"
#include "SimulatedBackup.h"
#include "SimulatedDevice.h"
#include "StandardOutput.h"
#include "ToolCommandLine.h"
#include "ToolOutput.h"

namespace {

int restore(const ToolCommandLine& line, const QString& backupRoot)
{
    const QString folder = backupRoot + QLatin1Char('/') + line.device;
    if (const std::optional<SimulatedDevice> device = SimulatedDevice::find(line.device))
        return restoreSimulatedDevice(*device, folder, line.password);
    QString error;
    bool wrongPassword = false;
    const std::optional<OpenedBackup> backup = BackupEncryption::open(
        folder, line.password, line.passwordKey, false, &error, &wrongPassword);
    if (!backup) {
        ToolOutput::out(QStringLiteral("Restore failed: %1").arg(error));
        return BackupEncryption::failureStatus(wrongPassword);
    }
    return RealDeviceBackup::restore(line.device, backupRoot, backup->encrypted);
}

int run(const QCoreApplication& app);

} // namespace

int main(int argc, char** argv)
{
    StandardOutput::guard();
    // A stop says so on standard error and ends the tool by its signal; a
    // backup then takes these signals over to put the previous backup back.
    ExitCleanup::install("orvane-mobilebackup", ExitCleanup::Signals::Terminal);
    QCoreApplication app(argc, argv);
    return StandardOutput::finish("orvane-mobilebackup", run(app));
}

namespace {

int run(const QCoreApplication& app)
{
    // Backups hold the user's private data; an extracted file follows the
    // user's own mask, as a copy does.
    BackupReading::setUserFileMask(umask(077));
    // Standard error carries the tool's own lines; the readers' debug lines
    // only when asked for.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("orvane.debug=false"));
    // Decrypted copies that a killed orvane-inspect left behind.
    ExitCleanup::removeAbandonedRunFolders();
    QString error;
    const std::optional<ToolCommandLine> line =
        ToolCommandLine::parse(app.arguments().mid(1), &error);
    if (!line) {
        ToolOutput::error(error);
        ToolOutput::error(ToolCommandLine::usage());
        return 2;
    }
    // A listing, a file name or an extraction whose reader has gone (a
    // pipe closed early) stops and says so.
    if (line->command != ToolCommandLine::Command::Backup)
        ExitCleanup::install("orvane-mobilebackup", ExitCleanup::Signals::TerminalAndBrokenPipe);
    if (line->command == ToolCommandLine::Command::Version) {
        ToolOutput::out(
            QStringLiteral("orvane-mobilebackup %1").arg(QStringLiteral(ORVANE_VERSION)));
        return 0;
    }
    const QString backupRoot = Locations::backupRoot();
    if (line->command == ToolCommandLine::Command::Backup)
        QDir().mkpath(backupRoot);
    // Held until the run ends; it first tidies what a run of this device cut
    // short left behind.
    const BackupFolderCare care(backupRoot, line->device);
    switch (line->command) {
    case ToolCommandLine::Command::Help:
        ToolOutput::out(ToolCommandLine::usage());
        return 0;
    case ToolCommandLine::Command::Version:
        return 0;
    case ToolCommandLine::Command::Backup: {
        const BackupRunLock running(backupRoot, line->device);
        if (running.noLocksHere())
            qWarning("The backup folder %s cannot be locked; going on without the lock.",
                     qPrintable(backupRoot));
        if (!running.held() && !running.noLocksHere()) {
            if (running.takenByAnotherRun()) {
                ToolOutput::out(QStringLiteral("Backup failed: a backup of %1 is already running.")
                                    .arg(line->device));
                return 1;
            }
            const QString why = BackupFolderFailure::whyNotWritable(backupRoot);
            ToolOutput::out(BackupFolderFailure::line(
                backupRoot, why.isNull() ? QStringLiteral("its lock file cannot be made") : why));
            return 1;
        }
        if (const std::optional<SimulatedDevice> device = SimulatedDevice::find(line->device))
            return backUpSimulatedDevice(*device, line->device, backupRoot);
        return RealDeviceBackup::backUp(line->device, backupRoot);
    }
    case ToolCommandLine::Command::Extract:
        return BackupReading::extract(*line, backupRoot);
    case ToolCommandLine::Command::FileName:
        return BackupReading::fileName(*line, backupRoot);
    case ToolCommandLine::Command::List:
        return BackupReading::list(*line, backupRoot);
    case ToolCommandLine::Command::Restore:
        return restore(*line, backupRoot);
    }
    return 2;
}

} // namespace
