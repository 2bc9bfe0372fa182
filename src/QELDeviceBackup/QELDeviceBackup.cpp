/*
 * Runs device backups and restores through the backup tool on worker threads, and reads summaries
 * of the backups already in the backup root. Before a backup it looks in the process table for
 * another run of the tool backing the same device up into the same root. If it finds one, a worker
 * waits until that run ends or its folder stays unchanged for the limit, then takes that run's
 * result when it left a finished backup, or else runs its own. m_isBackUpInProgress and
 * m_hasBackUpBeenPerformed gate new requests, and the password, path and device identifier sit
 * behind m_valuesMutex. Each outcome reaches the delegate from the worker thread.
 */
#include "QELDeviceBackup.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "BackupFolderFailure.h"
#include "BackupPasscodePrompt.h"
#include "BackupRunLock.h"
#include "BackupToolRunner.h"
#include "Clock.h"
#include "InfoPlistGenerator.h"
#include "Locations.h"
#include "Log.h"
#include "Plist.h"
#include "Processes.h"
#include "QELDeviceBackUpDelegate.h"
#include "QELDeviceBackupBrowser.h"
#include "QELDeviceBackupListing.h"

namespace {

// The interval between two looks at the process table and at the device's folder while another
// backup runs.
constexpr auto kExternalBackupPoll = std::chrono::milliseconds(2000);

// What changes in a device's backup folder while a backup is written into
// it: the folder's and its subfolders' modification times and the files of
// its top level (Status.plist, the manifests).
QByteArray backupFolderActivity(const QString& folder)
{
    QByteArray activity;
    // The result starts with the folder's own time, then one line per entry in name order with its
    // time and size. It is only compared with an earlier result, so any change of name, time or
    // size counts as activity; symlinks are left out.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    activity += QByteArray::number(QFileInfo(folder).lastModified().toMSecsSinceEpoch());
    for (const QFileInfo& entry : entries) {
        activity += entry.fileName().toUtf8() + ' '
            + QByteArray::number(entry.lastModified().toMSecsSinceEpoch()) + ' '
            + QByteArray::number(entry.size()) + '\n';
    }
    return activity;
}

// A file of the folder whatever the case of its name ("Info.plist", "info.plist").
QString fileInFolder(const QString& folder, const QString& name)
{
    // The exact name costs one stat. Only when it is missing is the folder listed, and the first
    // case-insensitive match in the listing's order is taken.
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo(exact).isFile())
        return exact;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    return {};
}

bool integerIsOne(const QVariant& value)
{
    // IsEncrypted may be stored as a boolean or as an integer; an integer counts only when it is
    // exactly 1, so 2 reads as false.
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toLongLong() == 1;
}

} // namespace

QELDeviceBackup::QELDeviceBackup(BackupToolSettings tool)
    : m_tool(std::move(tool))
{
}

QELDeviceBackup::~QELDeviceBackup()
{
    // m_stopping is set first because the tool runs and the wait's sleeps are handed it to end
    // early, so the workers can finish before they are joined.
    m_stopping = true;
    m_workers.stopAndJoinAll();
}

QString QELDeviceBackup::appleMobileDeviceBackupExecutablePath() const
{
    return m_tool.resolvedExecutablePath();
}

QString QELDeviceBackup::backUpDirectoryPath()
{
    const QString root = Locations::backupRoot();
    // The answer is null rather than the path when the root is no folder; callers test isNull to
    // know there is no root.
    return QFileInfo(root).isDir() ? root : QString();
}

QStringList QELDeviceBackup::backupToolProcessNames() const
{
    return m_tool.resolvedProcessNames();
}

std::optional<QString> QELDeviceBackup::password() const
{
    std::lock_guard lock(m_valuesMutex);
    return m_password;
}

void QELDeviceBackup::setPassword(const std::optional<QString>& password)
{
    std::lock_guard lock(m_valuesMutex);
    m_password = password;
}

QString QELDeviceBackup::deviceBackUpPath() const
{
    std::lock_guard lock(m_valuesMutex);
    return m_deviceBackUpPath;
}

void QELDeviceBackup::setDeviceBackUpPath(const QString& path)
{
    std::lock_guard lock(m_valuesMutex);
    m_deviceBackUpPath = path;
}

QString QELDeviceBackup::deviceUID() const
{
    std::lock_guard lock(m_valuesMutex);
    return m_deviceUID;
}

void QELDeviceBackup::setDeviceUID(const QString& deviceID)
{
    std::lock_guard lock(m_valuesMutex);
    m_deviceUID = deviceID;
}

void QELDeviceBackup::startWorker(std::function<void()> work) { m_workers.start(std::move(work)); }

bool QELDeviceBackup::PerformBackupForDeviceID(const QString& deviceID)
{
    // A request during a backup or a restore is refused. Once a backup has succeeded, later
    // requests answer true without starting a worker.
    if (m_isBackUpInProgress)
        return false;
    if (m_hasBackUpBeenPerformed)
        return true;
    m_isBackUpInProgress = true;
    setDeviceUID(deviceID);
    // What this first look sees counts: the other backup may end before the
    // worker looks for the first time.
    const QDateTime waitStarted = QDateTime::currentDateTimeUtc();
    bool forDevice = false;
    // The waiting event goes out on the caller's thread, before the worker starts.
    if (_isStatusBackupRunningConfirmedForDeviceID(deviceID, &forDevice)) {
        qCInfo(lcOrvane).noquote() << "Waiting for the backup already running for" << deviceID;
        if (QELDeviceBackUpDelegate* receiver = m_delegate.load())
            receiver->OnDeviceBackupWaitingEvent(deviceID);
        startWorker([this, deviceID, waitStarted, forDevice] {
            _waitForExternalBackupToComplete(deviceID, waitStarted, forDevice);
        });
    } else {
        qCInfo(lcOrvane) << "Starting a new backup...";
        startWorker([this, deviceID] { _performBackup(deviceID); });
    }
    return true;
}

void QELDeviceBackup::sendBackupComplete(const QELDeviceBackupCompleteArguments& arguments)
{
    if (QELDeviceBackUpDelegate* receiver = m_delegate.load())
        receiver->OnDeviceBackupCompleteEvent(arguments);
}

void QELDeviceBackup::_performBackup(const QString& deviceID)
{
    // The flag is cleared so that a failing run leaves the next request free to try again; only
    // _produceSuccesfullBackupEvent sets it.
    m_hasBackUpBeenPerformed = false;
    QELDeviceBackupCompleteArguments arguments;
    arguments.setDeviceID(deviceID);
    const QString tool = appleMobileDeviceBackupExecutablePath();
    if (tool.isEmpty()) {
        qCWarning(lcOrvane) << "The backup tool is missing; looked for"
                            << m_tool.candidateExecutablePath();
        arguments.setToolMissing(true);
    } else {
        BackupToolRunner::Options options;
        options.mergeChannels = true;
        options.cancel = &m_stopping;
        // The tool says while it runs when the device asks for its passcode.
        QByteArray partLine;
        // Output arrives in chunks that may split a line, and partLine keeps the unfinished tail
        // across calls. Each complete line is trimmed and compared with the two prompt lines, and
        // every other line is dropped. partLine lives on this frame, which outlives the run call.
        options.onOutput = [this, &partLine, deviceID](const QByteArray& chunk) {
            partLine += chunk;
            qsizetype end = 0;
            while ((end = partLine.indexOf('\n')) >= 0) {
                const QByteArray line = partLine.left(end).trimmed();
                partLine.remove(0, end + 1);
                const bool shown = line == BackupPasscodePrompt::kShownLine;
                if (!shown && line != BackupPasscodePrompt::kDismissedLine)
                    continue;
                if (QELDeviceBackUpDelegate* receiver = m_delegate.load())
                    receiver->OnDeviceBackupPasscodePromptEvent(deviceID, shown);
            }
        };
        const BackupToolRunner::Result result = BackupToolRunner::run(
            tool, {QStringLiteral("--backup"), QStringLiteral("--target"), deviceID}, options);
        if (result.succeeded()) {
            _produceSuccesfullBackupEvent(arguments);
            return;
        }
        if (!result.started) {
            // The runner logged why it could not start.
            arguments.setToolMissing(true);
        } else {
            // The merged output is read as Latin-1 and matched lower-cased, so the phrases below
            // match whatever their case.
            const QString output = QString::fromLatin1(result.standardOutput);
            qCWarning(lcOrvane).noquote() << output;
            const QString text = output.toLower();
            if (BackupPasscodePrompt::saysLocked(result.standardOutput))
                arguments.setLocked(true);
            // The backup tool's own words for the two ends it finds itself.
            arguments.setDeviceStopped(
                text.contains(QLatin1String("the device stopped sending the backup")));
            arguments.setDiskFull(text.contains(QLatin1String("the disk is full")));
            arguments.setUnplugged(
                text.contains(QLatin1String("the device was unplugged during the backup")));
            if (const auto unwritable = BackupFolderFailure::find(result.standardOutput))
                arguments.setUnwritableFolder(unwritable->folder, unwritable->cause);
        }
    }
    // The in-progress flag is cleared before the event, so a receiver may request another backup
    // from its handler.
    arguments.setSuccessfull(false);
    m_isBackUpInProgress = false;
    sendBackupComplete(arguments);
}

void QELDeviceBackup::_produceSuccesfullBackupEvent(QELDeviceBackupCompleteArguments arguments)
{
    // Success reports the device as unlocked, whatever the arguments carried in.
    arguments.setLocked(false);
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + arguments.deviceID();
    setDeviceBackUpPath(folder);
    QString name, model, version;
    const QString manifestPath = folder + QStringLiteral("/Manifest.plist");
    if (QFileInfo(manifestPath).isFile()) {
        const QVariantMap manifest = Plist::readFile(manifestPath).toMap();
        // Without IsEncrypted, the encrypted flag keeps whatever the arguments already held.
        if (manifest.contains(QStringLiteral("IsEncrypted")))
            arguments.setEncrypted(integerIsOne(manifest.value(QStringLiteral("IsEncrypted"))));
        if (manifest.contains(QStringLiteral("Lockdown"))) {
            const QVariantMap lockdown = manifest.value(QStringLiteral("Lockdown")).toMap();
            // A missing key gives a null string, and Info.plist below is written only when
            // DeviceName was found.
            auto text = [&](const char* key) {
                const QVariant value = lockdown.value(QString::fromLatin1(key));
                return value.isValid() ? value.toString() : QString();
            };
            name = text("DeviceName");
            model = text("ProductType");
            version = text("ProductVersion");
        }
    }
    if (!name.isNull())
        InfoPlistGenerator::GeneratePlistAtPathWithDeviceIDWithNameWithModelWithVersion(
            folder + QStringLiteral("/Info.plist"), arguments.deviceID(), name, model, version);
    {
        // A new backup: the old listing no longer describes it.
        std::lock_guard lock(m_lookupMutex);
        m_backupListing.reset();
    }
    // The read session of the old backup is dropped as well, outside m_lookupMutex.
    m_readSession.reset();
    arguments.setSuccessfull(true);
    // Both flags change just before the event, so a handler sees the backup as done and may
    // request another.
    m_hasBackUpBeenPerformed = true;
    m_isBackUpInProgress = false;
    sendBackupComplete(arguments);
}

bool QELDeviceBackup::_isStatusBackupRunningConfirmedForDeviceID(const QString& deviceID,
                                                                 bool* forDevice) const
{
    if (forDevice)
        *forDevice = false;
    // Without a backup root no other backup can share its folder, so nothing is waited for.
    if (backUpDirectoryPath().isNull())
        return false;
    const QStringList names = backupToolProcessNames();
    const qint64 ourUser = getuid();
    const qint64 ourProcess = getpid();
    // Our own tool runs (extractions, listings, another object's backup) are
    // no other program's backup.
    const QList<pid_t> ourRuns = BackupToolRunner::runningProcessGroups();
    bool running = false;
    for (const QVariant& entry : GetProcessInfoList()) {
        const QVariantMap process = entry.toMap();
        if (!names.contains(process.value(QStringLiteral("processName")).toString()))
            continue;
        // Another user's backups go to that user's own folder.
        if (!process.contains(QStringLiteral("userID"))
            || process.value(QStringLiteral("userID")).toLongLong() != ourUser)
            continue;
        const pid_t pid =
            static_cast<pid_t>(process.value(QStringLiteral("processID")).toLongLong());
        // This process, and any process in a group that our runner started, is skipped.
        if (pid == ourProcess
            || ourRuns.contains(
                static_cast<pid_t>(process.value(QStringLiteral("processGroupID")).toLongLong())))
            continue;
        // A tool that has ended but is not yet collected, or one stopped,
        // left by a program that crashed, holds no backup: waiting for it
        // would keep this device from its backup for the whole wait.
        const QString state = process.value(QStringLiteral("processState")).toString();
        if (state.isEmpty() || !isWorkingProcessState(state.at(0).toLatin1()))
            continue;
        // Only a backup run counts, not the tool's extractions and listings,
        // and only one of this device: another device's backup does not
        // touch this one's folder.
        const QStringList arguments = GetProcessArguments(pid);
        // "--backup" is how the program's tool is told to back up (as _performBackup runs it), and
        // "backup" is idevicebackup2's command. The device identifier must also appear as one
        // whole argument.
        if (!arguments.contains(QLatin1String("--backup"))
            && !arguments.contains(QLatin1String("backup")))
            continue;
        if (!arguments.contains(deviceID))
            continue;
        // Only a backup into this backup folder: idevicebackup2 run by hand
        // into a folder of its own, or the tool run by another program
        // whose data home is elsewhere, does not touch this device's backup.
        const QString folder = arguments.contains(QLatin1String("--backup"))
            ? GetToolBackupRoot(pid)
            : GetIdevicebackup2Folder(pid, arguments);
        // A folder that cannot be told counts as this root, so such a process is waited for.
        if (!folder.isEmpty() && !IsSameFolder(folder, Locations::backupRoot()))
            continue;
        // The loop goes on after a match; neither result is ever set back to false.
        running = true;
        if (forDevice)
            *forDevice = true;
    }
    return running;
}

void QELDeviceBackup::_waitForExternalBackupToComplete(const QString& deviceID,
                                                       const QDateTime& waitStarted,
                                                       bool sawOurDevice)
{
    // Bounded as the tool bounds a backup: it is given up once its folder
    // has not changed for the limit.
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + deviceID;
    const qint64 quietLimit = Clock::scaled(kExternalBackupWaitLimit).count();
    QByteArray activity = backupFolderActivity(folder);
    QElapsedTimer quiet;
    quiet.start();
    // Each round stops when no matching process remains, sleeps one poll (cut short by m_stopping)
    // and then compares the folder's activity. Any change restarts the quiet timer.
    while (quiet.elapsed() < quietLimit && !m_stopping) {
        bool forDevice = false;
        if (!_isStatusBackupRunningConfirmedForDeviceID(deviceID, &forDevice))
            break;
        // Once any look has seen a run for this device, it stays seen even when later looks do
        // not.
        sawOurDevice = sawOurDevice || forDevice;
        Clock::sleepFor(kExternalBackupPoll, &m_stopping);
        const QByteArray now = backupFolderActivity(folder);
        if (now != activity)
            quiet.restart();
        activity = now;
    }
    // The loop also ends when no run remains or when stopping; the warning is only for the quiet
    // limit.
    if (quiet.elapsed() >= quietLimit)
        qCWarning(lcOrvane).noquote()
            << "The backup already running for" << deviceID << "has not changed its folder for"
            << kExternalBackupWaitLimit.count() / 60000 << "minutes; waiting no longer";
    // Stopping ends the wait with no event, only freeing the in-progress flag.
    if (m_stopping) {
        m_isBackUpInProgress = false;
        return;
    }
    // The other process's backup is ours only when it was of this device and
    // left a finished backup behind; otherwise this device is backed up now.
    const QString status =
        Locations::backupRoot() + QLatin1Char('/') + deviceID + QStringLiteral("/Status.plist");
    const bool finished =
        Plist::readFile(status).toMap().value(QStringLiteral("SnapshotState")).toString()
        == QLatin1String("finished");
    // The added second allows for file times coarser than the clock: with waitStarted at
    // 10:00:00.400, a Status.plist stamped 10:00:00.000 becomes 10:00:01 and still counts. A
    // Status.plist left by an earlier backup fails the test, and a new backup runs.
    if (sawOurDevice && finished
        && QFileInfo(status).lastModified().toUTC().addSecs(1) >= waitStarted) {
        QELDeviceBackupCompleteArguments arguments;
        arguments.setDeviceID(deviceID);
        _produceSuccesfullBackupEvent(arguments);
        return;
    }
    qCInfo(lcOrvane) << "Starting a new backup...";
    _performBackup(deviceID);
}

bool QELDeviceBackup::removeBackupStatusForDeviceID(const QString& deviceID)
{
    const QString root = backUpDirectoryPath();
    // An empty identifier, or one with '/', could name a folder other than the device's own, so it
    // is refused.
    if (root.isNull() || deviceID.isEmpty() || deviceID.contains(QLatin1Char('/')))
        return false;
    const QString folder = root + QLatin1Char('/') + deviceID;
    if (!QFileInfo(folder).isDir())
        return false;
    // Another run of the tool (another window, or the tool from a shell)
    // may be making a backup of this device right now: its Status.plist
    // tells that run whether its backup finished, and taking it away would
    // make that run throw its new backup away. The lock is held while the
    // file goes, so no run can start in between.
    const BackupRunLock running(root, deviceID);
    if (running.takenByAnotherRun()) {
        qCInfo(lcOrvane) << "Another backup of the device is running; its Status.plist stays";
        return false;
    }
    const QString status = folder + QStringLiteral("/Status.plist");
    // QFileInfo::exists is false for a dangling symlink, which is still removed; only when neither
    // is there is nothing left to do.
    if (!QFileInfo::exists(status) && !QFileInfo(status).isSymLink())
        return true;
    qCInfo(lcOrvane) << "Removing existing status.plist...";
    // The lock is released when `running` leaves scope, after the removal.
    return QFile::remove(status);
}

bool QELDeviceBackup::PerformRestoreFromDeviceID(const QString& deviceID)
{
    if (m_isBackUpInProgress)
        return false;
    // A restore shares the in-progress flag with backups, so neither starts while the other runs;
    // it leaves m_hasBackUpBeenPerformed alone.
    m_isBackUpInProgress = true;
    startWorker([this, deviceID] { _performRestoreforDevice(deviceID); });
    return true;
}

void QELDeviceBackup::_performRestoreforDevice(const QString& deviceID)
{
    QELDeviceBackupCompleteArguments arguments;
    arguments.setDeviceID(deviceID);
    BackupToolRunner::Options options =
        QELDeviceBackupBrowser::toolOptions(deviceID, password(), m_tool.keyCache());
    options.mergeChannels = true;
    options.cancel = &m_stopping;
    const BackupToolRunner::Result result = BackupToolRunner::run(
        appleMobileDeviceBackupExecutablePath(),
        {QStringLiteral("--restore"), QStringLiteral("-s"), deviceID}, options);
    arguments.setSuccessfull(result.succeeded());
    if (!result.succeeded()) {
        arguments.setDetails(QString::fromLatin1(result.standardOutput));
        qCWarning(lcOrvane).noquote() << arguments.details();
    }
    // The flag is cleared before the event, as after a backup.
    m_isBackUpInProgress = false;
    if (QELDeviceBackUpDelegate* receiver = m_delegate.load())
        receiver->OnDeviceRestoreCompleteEvent(arguments);
}

std::optional<QELDeviceBackUpDeviceSummary> QELDeviceBackup::GetBackUpSummaryFromLocalPath(
    const QString& folder)
{
    // Info.plist is required: a folder without one gives no summary, even if it holds a
    // Manifest.plist.
    const QString infoPath = fileInFolder(folder, QStringLiteral("info.plist"));
    if (infoPath.isEmpty())
        return std::nullopt;
    const QVariantMap info = Plist::readFile(infoPath).toMap();
    QELDeviceBackUpDeviceSummary summary;
    summary.setBackupPath(folder);
    QString name = info.value(QStringLiteral("Device Name")).toString();
    if (name.isEmpty())
        name = info.value(QStringLiteral("Display Name")).toString();
    // The name falls back from Device Name to Display Name to "Unnamed Device"; the identifier
    // falls back to the folder's own name.
    summary.setDeviceName(name.isEmpty() ? QStringLiteral("Unnamed Device") : name);
    summary.setProductType(info.value(QStringLiteral("Product Type")).toString());
    const QString uid = info.value(QStringLiteral("Unique Identifier")).toString();
    summary.setDeviceUID(uid.isEmpty() ? QFileInfo(folder).fileName() : uid);
    QDateTime date = info.value(QStringLiteral("Last Backup Date")).toDateTime();
    // When Info.plist has no usable date, Status.plist's Date is tried; the date may still stay
    // invalid.
    if (!date.isValid()) {
        const QString statusPath = fileInFolder(folder, QStringLiteral("status.plist"));
        if (!statusPath.isEmpty())
            date = Plist::readFile(statusPath).toMap().value(QStringLiteral("Date")).toDateTime();
    }
    summary.setBackUpDate(date);
    summary.setIOSVersion(info.value(QStringLiteral("Product Version")).toString());
    const QString manifestPath = fileInFolder(folder, QStringLiteral("Manifest.plist"));
    // Here IsEncrypted is read with toBool. Without Manifest.plist, setIsEncrypted is not called.
    if (!manifestPath.isEmpty())
        summary.setIsEncrypted(
            Plist::readFile(manifestPath).toMap().value(QStringLiteral("IsEncrypted")).toBool());
    return summary;
}

QList<QELDeviceBackUpDeviceSummary> QELDeviceBackup::GetAvailableBackUps()
{
    QList<QELDeviceBackUpDeviceSummary> summaries;
    const QString root = backUpDirectoryPath();
    if (root.isNull())
        return summaries;
    const QFileInfoList folders =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& folder : folders) {
        // Symlinked folders under the root are skipped; the others are read in name order.
        if (folder.isSymLink())
            continue;
        if (const auto summary = GetBackUpSummaryFromLocalPath(folder.filePath()))
            summaries.append(*summary);
    }
    return summaries;
}
