#include "RealDeviceBackup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "BackupDeadlines.h"
#include "BackupFolderCare.h"
#include "BackupFolderFailure.h"
#include "BackupPasscodePrompt.h"
#include "BackupPathRules.h"
#include "BackupRunRecord.h"
#include "BackupStopSignals.h"
#include "DescriptorWrite.h"
#include "DeviceDepartureWatch.h"
#include "DiskSpace.h"
#include "FolderActivity.h"
#include "PasscodePromptWatch.h"
#include "Plist.h"
#include "Processes.h"
#include "ToolOutput.h"

namespace {

// How long idevicebackup2 is given after SIGTERM when the tool itself is
// being stopped: whoever stops it (the window as it closes) waits little.
constexpr std::chrono::milliseconds kStoppedGrace{1000};

constexpr qsizetype kKeptOutput = 256 * 1024;

// What idevicebackup2 says once the device's final answer said that the
// backup is complete.
constexpr char kDeviceFinishedLine[] = "Backup Successful.";

struct RunResult {
    bool started = false;
    bool succeeded = false;
    bool stopped = false;    // asked to stop (SIGTERM, SIGINT, SIGHUP) while it ran
    bool unplugged = false;  // the device left while it ran: ended by the tool
    bool stalled = false;    // nothing arrived for the stall deadline: ended by the tool
    bool diskFull = false;   // the disk filled up while it ran: ended by the tool
    bool lingers = false;    // it could not be ended (the next run ends it first)
    bool unrecorded = false; // it could not be recorded, so it was never let run
    QByteArray tail;         // the end of the output, for the failure test
    // The device sent files: idevicebackup2 says "Receiving files" each time
    // it takes some, which a device does only once it has its passcode.
    bool receivedFiles = false;
    // idevicebackup2 said that the device's final answer said the backup is complete.
    bool deviceFinished = false;
};

// What a backup run watches besides the output: the device's backup folder,
// for progress and for a full disk, and the record that lets a later run
// know idevicebackup2 is still at work there.
struct BackupWatch {
    QString backupRoot;
    QString udid;
    BackupDeadlines deadlines;
    // The identity of the previous backup's Status.plist (BackupRunRecord).
    QByteArray previousStatus;
    const DeviceDepartureWatch* departure = nullptr;
};

// Ends idevicebackup2 for sure: SIGTERM, then SIGKILL when it has not ended
// after the grace time. False when even SIGKILL did not end it in time (a
// process stuck in the kernel).
bool endProcess(QProcess& process, std::chrono::milliseconds grace,
                const std::function<void()>& drain)
{
    // A process that has ended has no pid (0), and kill(0) would reach this
    // tool's whole process group.
    const auto pid = static_cast<pid_t>(process.processId());
    if (pid > 0)
        ::kill(pid, SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < grace.count()) {
        process.waitForFinished(50);
        drain();
    }
    if (process.state() == QProcess::NotRunning)
        return true;
    process.kill();
    return process.waitForFinished(static_cast<int>(grace.count()));
}

// Runs idevicebackup2, passing its output on while it runs (so a long output
// never stalls it) and keeping the last part of it. For a backup (`watch`
// given) the process is recorded in the backup root before it may run, and
// ended when nothing arrives for the stall deadline or the disk fills up.
RunResult runIdeviceBackup2(const QStringList& arguments, const BackupWatch* watch)
{
    RunResult result;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("idevicebackup2"));
    if (program.isEmpty()) {
        ToolOutput::out(QStringLiteral(
            "idevicebackup2 is not installed (Debian package libimobiledevice-utils)."));
        return result;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // idevicebackup2 ends with this tool, however the tool ends (SIGKILL:
    // one that holds a connection which is gone does not heed SIGTERM).
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    if (!watch) {
        process.start(program, arguments);
    } else {
        // For a backup a shell waits at a gate until its pid (which
        // idevicebackup2 then keeps) is recorded. A tool killed before that
        // closes the gate, and the shell ends without starting it.
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"),
                                  QStringLiteral("IFS= read -r gate && [ \"$gate\" = open ] "
                                                 "&& exec \"$0\" \"$@\"; exit 127"),
                                  program}
                          + arguments);
        const auto pid = static_cast<pid_t>(process.processId());
        BackupRunRecord record;
        record.pid = pid;
        record.startTime = BackupRunRecord::processStartTime(pid).value_or(0);
        record.previousStatus = watch->previousStatus;
        const bool recorded =
            pid > 0 && record.startTime != 0 && record.write(watch->backupRoot, watch->udid);
        if (recorded)
            backupKillPoint("recorded");
        if (!recorded || process.write("open\n") != 5 || !process.waitForBytesWritten(-1)) {
            process.closeWriteChannel();
            process.waitForFinished(-1);
            result.unrecorded = true;
            result.diskFull = DiskSpace::isFull(watch->backupRoot);
            return result;
        }
    }
    if (!process.waitForStarted(-1)) {
        ToolOutput::out(
            QStringLiteral("Cannot start idevicebackup2: %1").arg(process.errorString()));
        return result;
    }
    process.closeWriteChannel();
    result.started = true;
    bool arrived = false;
    const std::function<void()> drain = [&] {
        const QByteArray bytes = process.readAll();
        if (bytes.isEmpty())
            return;
        arrived = true;
        ToolOutput::raw(bytes);
        result.tail += bytes;
        if (!result.receivedFiles && result.tail.contains("Receiving files"))
            result.receivedFiles = true;
        if (!result.deviceFinished && result.tail.contains(kDeviceFinishedLine)) {
            result.deviceFinished = true;
            BackupStopSignals::signalPoint("successful");
        }
        if (result.tail.size() > kKeptOutput)
            result.tail = result.tail.right(kKeptOutput);
    };
    std::optional<FolderActivity> activity;
    if (watch)
        activity.emplace(watch->backupRoot, watch->udid);
    const std::chrono::milliseconds grace =
        watch ? watch->deadlines.stopGrace : BackupDeadlines().stopGrace;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    bool ended = true;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        arrived = false;
        drain();
        if (BackupStopSignals::received() != 0) {
            result.stopped = true;
            ended = endProcess(process, std::min(grace, kStoppedGrace), drain);
            break;
        }
        if (!watch)
            continue;
        if (watch->departure && watch->departure->departed()) {
            result.unplugged = true;
            ended = endProcess(process, grace, drain);
            break;
        }
        if (activity->changed() || arrived)
            sinceProgress.restart();
        // idevicebackup2 does not check its writes: on a full disk it would
        // go on and call a backup with cut-short files a success.
        if (DiskSpace::isFull(watch->backupRoot)) {
            result.diskFull = true;
            ended = endProcess(process, grace, drain);
            break;
        }
        if (sinceProgress.elapsed() >= watch->deadlines.stall.count()) {
            result.stalled = true;
            ended = endProcess(process, grace, drain);
            break;
        }
    }
    if (ended)
        process.waitForFinished(-1);
    drain();
    result.lingers = !ended;
    if (watch && DiskSpace::isFull(watch->backupRoot))
        result.diskFull = true;
    // Ctrl+C or a closed terminal reach idevicebackup2 too (the whole
    // group), which may end by it before this loop has seen the signal.
    const bool endedWell = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (BackupStopSignals::received() != 0 && !endedWell)
        result.stopped = true;
    result.succeeded = ended && !result.stopped && !result.stalled && !result.diskFull
        && !result.unplugged && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    return result;
}

bool looksLocked(const QByteArray& output)
{
    const QByteArray text = output.toLower();
    // The device's own error, or lockdown's "password protected" (-17).
    return text.contains("mberrordomain/208") || text.contains("error code -17")
        || text.contains("device locked") || text.contains("passcode");
}

bool saysDiskFull(const QByteArray& output)
{
    const QByteArray text = output.toLower();
    // idevicebackup2's own failure to open a file, or the device's refusal
    // after it asked for the free space (MBErrorDomain/105).
    return text.contains("no space left on device") || text.contains("disk quota exceeded")
        || text.contains("errorcode 105") || text.contains("mberrordomain/105")
        || text.contains("insufficient free disk space");
}

// Copies a file whole (the files idevicebackup2 may rewrite in place).
bool copyFileAt(int fromFolder, const char* name, int toFolder)
{
    const int in = ::openat(fromFolder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::openat(toFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = writeAllToDescriptor(out, buffer, got);
    }
    const int failure = errno;
    ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    else
        errno = failure;
    return ok;
}

bool isStoredFileFolderName(const char* name)
{
    return std::strlen(name) == 2 && std::isxdigit(static_cast<unsigned char>(name[0]))
        && std::isxdigit(static_cast<unsigned char>(name[1]));
}

// Where a folder of the backup sits, for which of its files may be linked.
enum class Level {
    Top,         // the device's folder: the property lists, the manifests and,
                 // in the Manifest.mbdb layout, the stored files
    StoredFiles, // a two-digit folder of the Manifest.db layout
    Other,       // anything else (idevicebackup2 may be asked to copy into it)
};

// Fills the empty folder `to` with the tree of `from`. idevicebackup2 1.3.0
// removes a file it receives before writing it anew, and renames and removes
// by name, so a hard link keeps a stored file's old content. But it writes
// some files in place: the target of a copy the device asks for (fopen
// "wb" over whatever is there, also file by file into a folder), and
// Info.plist (written through libplist). Only the stored files, which the
// device sends and never names as a copy's target, are linked; every other
// file (Info.plist, Status.plist, Manifest.plist, Manifest.db and its
// companions, Manifest.mbdb and Manifest.mbdx, anything in another folder)
// is copied. Links are recreated, not followed. False at the first item that
// cannot be kept.
bool fillSnapshot(int from, int to, Level level)
{
    const int listing = ::dup(from);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info {};
        if (::fstatat(from, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            ok = ::mkdirat(to, name, 0700) == 0;
            const int below =
                ok ? ::openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            const int belowCopy =
                ok ? ::openat(to, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            const Level next = level == Level::Top && isStoredFileFolderName(name)
                ? Level::StoredFiles
                : Level::Other;
            ok = below >= 0 && belowCopy >= 0 && fillSnapshot(below, belowCopy, next);
            if (below >= 0)
                ::close(below);
            if (belowCopy >= 0)
                ::close(belowCopy);
        } else if (S_ISREG(info.st_mode)) {
            const bool storedFile = level != Level::Other
                && BackupPathRules::isBackupFileName(QString::fromLocal8Bit(name));
            ok = storedFile && ::linkat(from, name, to, name, 0) == 0;
            // A file system without hard links gets a copy.
            if (!ok)
                ok = copyFileAt(from, name, to);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlinkat(from, name, target, sizeof target - 1);
            ok = length >= 0;
            if (ok) {
                target[length] = 0;
                ok = ::symlinkat(target, to, name) == 0;
            }
        }
    }
    const int failure = errno;
    ::closedir(dir);
    errno = failure;
    return ok;
}

// Keeps the device's previous backup beside it, under a name of the
// "-snap-" form, before idevicebackup2 changes it in place. The snapshot is
// built under a staging name and renamed once whole, so a snapshot that is
// there is whole. A null string when it cannot be made; `diskFull` then
// says whether the disk had no room for it.
QString keepPreviousBackup(const QString& backupRoot, const QString& udid, const QString& folder,
                           bool* diskFull)
{
    *diskFull = false;
    const QString staging =
        BackupFolderCare::unusedName(backupRoot, QLatin1Char('.') + udid + QStringLiteral("-new-"));
    if (staging.isEmpty() || !QDir().mkdir(staging))
        return {};
    const int from = ::open(QFile::encodeName(folder).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int to = ::open(QFile::encodeName(staging).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = from >= 0 && to >= 0 && fillSnapshot(from, to, Level::Top);
    *diskFull = !ok && DiskSpace::isFullError(errno);
    if (from >= 0)
        ::close(from);
    if (to >= 0) {
        ok = ::fsync(to) == 0 && ok;
        ::close(to);
    }
    const QString snapshot = ok ? BackupFolderCare::unusedName(
                                 backupRoot, QLatin1Char('.') + udid + QStringLiteral("-snap-"))
                                : QString();
    if (snapshot.isEmpty() || !backupRename(staging, snapshot, "snapshot")) {
        BackupFolderCare::removeFolder(staging);
        return {};
    }
    backupKillPoint("snapshot");
    return snapshot;
}

// Puts the snapshot back in place of the backup idevicebackup2 left changed.
bool putBackPreviousBackup(const QString& backupRoot, const QString& udid, const QString& folder,
                           const QString& snapshot)
{
    const QString changed =
        BackupFolderCare::unusedName(backupRoot, QLatin1Char('.') + udid + QStringLiteral("-old-"));
    const QFileInfo info(folder);
    if (info.exists() || info.isSymLink()) {
        if (changed.isEmpty() || !backupRename(folder, changed, "aside"))
            return false;
    }
    if (!backupRename(snapshot, folder, "back")) {
        // The next run of the tool puts the snapshot back.
        return false;
    }
    if (!changed.isEmpty())
        BackupFolderCare::removeFolder(changed);
    return true;
}

// The new backup is finished and in its place: the snapshot of the previous
// one goes. That it is finished is recorded first, so that a run stopped
// from here on, or a snapshot that cannot be renamed or removed, never has
// the next run put the older backup back. False when neither the record
// nor the renaming succeeded: the snapshot would then be put back.
bool dropSnapshot(const QString& backupRoot, const QString& udid, const QString& snapshot)
{
    // The new backup's files reach the disk before the record says that it
    // is the backup, and the record before the older backup goes.
    const int root =
        ::open(QFile::encodeName(backupRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = root >= 0 && ::syncfs(root) == 0;
    if (root >= 0)
        ::close(root);
    BackupRunRecord finished;
    finished.state = BackupRunRecord::State::Finished;
    const bool recorded = synced && finished.write(backupRoot, udid);
    backupKillPoint("finished");
    const QString done =
        BackupFolderCare::unusedName(backupRoot, QLatin1Char('.') + udid + QStringLiteral("-old-"));
    // An "-old-" folder beside a backup is only ever removed.
    const bool renamed = !done.isEmpty() && backupRename(snapshot, done, "done");
    if (!recorded && !renamed)
        return false;
    backupKillPoint("kept");
    BackupFolderCare::removeFolder(renamed ? done : snapshot);
    const QFileInfo left(renamed ? done : snapshot);
    if (!left.exists() && !left.isSymLink())
        BackupRunRecord::remove(backupRoot, udid);
    return true;
}

// Whether an idevicebackup2 that no run of this tool started (run by hand,
// or by another program) backs the device up now. A second one would wait
// for the device's sync lock, which the first holds, and fail only once the
// first has ended.
bool anotherIdevicebackup2Runs(const QString& udid, const QString& backupRoot)
{
    QList<BSDProcessRecord> processes;
    if (GetBSDProcessList(&processes) != 0)
        return false;
    for (const BSDProcessRecord& process : processes) {
        if (process.command != QLatin1String("idevicebackup2")
            || !isWorkingProcessState(process.state))
            continue;
        const QStringList arguments = GetProcessArguments(process.processID);
        if (!arguments.contains(QLatin1String("backup")) || !arguments.contains(udid))
            continue;
        // One writing into another folder (another user's data home, a
        // folder of its own) does not touch this backup.
        const QString folder = GetIdevicebackup2Folder(process.processID, arguments);
        if (folder.isEmpty() || IsSameFolder(folder, backupRoot))
            return true;
    }
    return false;
}

// Whether a cut-short run of this device is not tidied up yet: the
// idevicebackup2 it recorded still runs, or a snapshot of its is still there.
bool unsettledRun(const QString& backupRoot, const QString& udid)
{
    const std::optional<BackupRunRecord> record = BackupRunRecord::read(backupRoot, udid);
    if (record && record->processLives())
        return true;
    return !QDir(backupRoot)
                .entryList({QLatin1Char('.') + udid + QStringLiteral("-snap-*")},
                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty();
}

// Tells one file from another written in its place or rewritten: idevicebackup2
// writes Status.plist anew at the end of a backup, whichever way it does it.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity of(const QString& path)
    {
        FileIdentity identity;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return identity;
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.size = info.st_size;
        identity.modified = info.st_mtim;
        identity.changed = info.st_ctim;
        return identity;
    }

    bool sameAs(const FileIdentity& other) const
    {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return exists == other.exists && device == other.device && inode == other.inode
            && size == other.size && same(modified, other.modified) && same(changed, other.changed);
    }
};

} // namespace

namespace RealDeviceBackup {

int backUp(const QString& udid, const QString& backupRoot)
{
    if (const QString said = BackupFolderFailure::lineIfNotWritable(backupRoot); !said.isNull()) {
        ToolOutput::out(said);
        return 1;
    }
    BackupWatch watch{backupRoot, udid, BackupDeadlines::fromEnvironment(), {}, nullptr};
    // From here on a stop (Ctrl+C, a closed terminal, the window) is noted
    // and ends the run in order: idevicebackup2 first, then the previous
    // backup put back.
    BackupStopSignals::install();
    // Only a run that holds the backup folder alone tidies up. When another
    // run of the tool shared it as this one started, an idevicebackup2 left
    // by a killed run may still write into the backup, or its snapshot of
    // the previous backup may still wait to be put back: a snapshot of that
    // changed backup, or a second record over the first, would lose the
    // previous backup or mix the new one.
    if (unsettledRun(backupRoot, udid)) {
        ToolOutput::out(QStringLiteral("Backup failed: an earlier backup of %1 that was cut short "
                                       "is not tidied up yet; the previous backup is kept. Try "
                                       "again once no other run of the tool works in %2.")
                            .arg(udid, backupRoot));
        return 1;
    }
    if (anotherIdevicebackup2Runs(udid, backupRoot)) {
        ToolOutput::out(
            QStringLiteral("Backup failed: a backup of %1 is already running.").arg(udid));
        return 1;
    }
    const QString other =
        BackupFolderCare::otherDeviceOf(backupRoot + QLatin1Char('/') + udid, udid);
    if (!other.isEmpty()) {
        ToolOutput::out(
            QStringLiteral("Backup failed: the folder holds the backup of another device: %1")
                .arg(other));
        return 1;
    }
    // idevicebackup2 changes an existing backup in place: a run that fails
    // or is stopped part-way would leave it neither the old nor a new one.
    const QString folder = backupRoot + QLatin1Char('/') + udid;
    QString snapshot;
    const QFileInfo existing(folder);
    // idevicebackup2 would talk the device through the whole backup and
    // fail at its first file: a folder it cannot write fails the run at
    // once, on this computer's side.
    if (existing.isDir() && !existing.isSymLink()) {
        if (const QString said = BackupFolderFailure::lineIfNotWritable(folder); !said.isNull()) {
            ToolOutput::out(said);
            return 1;
        }
        bool diskFull = false;
        snapshot = keepPreviousBackup(backupRoot, udid, folder, &diskFull);
        if (snapshot.isEmpty()) {
            if (diskFull || DiskSpace::isFull(backupRoot))
                ToolOutput::out(QStringLiteral("Backup failed: the disk is full; there is no room "
                                               "in %1 to keep a copy of the previous backup while "
                                               "the new one is made. The previous backup is kept.")
                                    .arg(backupRoot));
            else if (const QString said = BackupFolderFailure::lineIfNotWritable(backupRoot);
                     !said.isNull())
                ToolOutput::out(said);
            else
                ToolOutput::out(QStringLiteral("Backup failed: cannot keep a copy of the previous "
                                               "backup in %1 while the new one is made.")
                                    .arg(backupRoot));
            return 1;
        }
    }
    if (const int signal = BackupStopSignals::received()) {
        // Stopped while the snapshot was made: the backup is unchanged.
        if (!snapshot.isEmpty())
            BackupFolderCare::removeFolder(snapshot);
        ToolOutput::out(QStringLiteral("Backup failed: stopped before the backup began; the "
                                       "previous backup is kept."));
        return BackupStopSignals::exitStatus(signal);
    }
    // The Status.plist of the previous backup says "finished" too: only one
    // written by this run tells that the new backup is.
    const QString statusPath = folder + QStringLiteral("/Status.plist");
    const FileIdentity previousStatus = FileIdentity::of(statusPath);
    watch.previousStatus = BackupRunRecord::fileIdentity(statusPath);
    // Watching from before idevicebackup2 asks for the backup, so no prompt
    // and no departure is missed.
    const DeviceDepartureWatch departure(udid);
    watch.departure = &departure;
    PasscodePromptWatch passcode(udid);
    const RunResult run = runIdeviceBackup2(
        {QStringLiteral("--udid"), udid, QStringLiteral("backup"), backupRoot}, &watch);
    backupKillPoint("ended");
    passcode.stop();
    const bool passcodeAsked = passcode.promptShown();
    const QVariantMap status = Plist::readFile(statusPath).toMap();
    const QFileInfo made(folder);
    const bool writtenByThisRun =
        !previousStatus.exists || !FileIdentity::of(statusPath).sameAs(previousStatus);
    const bool finished = made.isDir() && !made.isSymLink() && writtenByThisRun
        && status.value(QStringLiteral("SnapshotState")).toString() == QLatin1String("finished");
    // Once the device's final answer said the backup is complete, idevicebackup2
    // says "Backup Successful." and only takes its leave of the device: a
    // device unplugged then, or a stop that comes then, finds the new backup
    // whole. It is kept, unless the disk filled up (idevicebackup2 does not
    // check its writes) or idevicebackup2 could not be ended (it might still
    // write; the next run decides).
    const bool deviceFinished = run.started && finished && !run.lingers && !run.diskFull
        && !saysDiskFull(run.tail) && run.deviceFinished;
    if (run.started && finished && (run.succeeded || deviceFinished)) {
        const bool kept = snapshot.isEmpty() || dropSnapshot(backupRoot, udid, snapshot);
        if (kept && snapshot.isEmpty())
            BackupRunRecord::remove(backupRoot, udid);
        if (kept && run.succeeded)
            return 0;
        if (kept && run.stopped) {
            ToolOutput::out(QStringLiteral("Backup made: stopped after idevicebackup2 had "
                                           "finished the backup; the new backup is kept."));
            return BackupStopSignals::exitStatus(BackupStopSignals::received());
        }
        if (kept) {
            ToolOutput::out(
                run.unplugged || departure.gone()
                    ? QStringLiteral("Backup made: the device was unplugged after it had sent "
                                     "the whole backup; the new backup is kept.")
                    : QStringLiteral("Backup made: idevicebackup2 did not take its leave of the "
                                     "device after the backup was finished; the new backup is "
                                     "kept."));
            return 0;
        }
    }
    if (run.lingers) {
        // Putting the snapshot back now would let it write into the
        // previous backup; the next run ends it first.
        ToolOutput::error(QStringLiteral("idevicebackup2 did not end; the next run of the tool "
                                         "ends it and puts the previous backup of %1 back.")
                              .arg(udid));
    } else if (!snapshot.isEmpty()) {
        if (putBackPreviousBackup(backupRoot, udid, folder, snapshot)) {
            BackupRunRecord::remove(backupRoot, udid);
            ToolOutput::error(QStringLiteral("The previous backup of %1 is kept.").arg(udid));
        } else {
            ToolOutput::error(
                QStringLiteral(
                    "Cannot put the previous backup of %1 back yet; the next run of the tool does.")
                    .arg(udid));
        }
    } else {
        BackupRunRecord::remove(backupRoot, udid);
    }
    if (run.stopped) {
        ToolOutput::out(
            QStringLiteral("Backup failed: stopped before idevicebackup2 had finished."));
        return BackupStopSignals::exitStatus(BackupStopSignals::received());
    }
    if (run.unplugged || (run.started && !run.succeeded && departure.gone())) {
        ToolOutput::out(QStringLiteral("Backup failed: the device was unplugged during the "
                                       "backup; the previous backup is kept."));
        return 1;
    }
    if (run.diskFull || saysDiskFull(run.tail)) {
        ToolOutput::out(QStringLiteral("Backup failed: the disk is full; there is too little room "
                                       "left in %1 for the backup.")
                            .arg(backupRoot));
        return 1;
    }
    if (run.unrecorded) {
        if (const QString said = BackupFolderFailure::lineIfNotWritable(backupRoot);
            !said.isNull()) {
            ToolOutput::out(said);
            return 1;
        }
        ToolOutput::out(QStringLiteral("Backup failed: cannot note in %1 which idevicebackup2 "
                                       "makes the backup, so it was not started.")
                            .arg(backupRoot));
        return 1;
    }
    if (!run.started)
        return 1;
    if (run.stalled) {
        ToolOutput::out(
            QStringLiteral("Backup failed: the device stopped sending the backup "
                           "(nothing arrived for %1 seconds).")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(watch.deadlines.stall)
                         .count()));
        return 1;
    }
    // idevicebackup2 cannot write into a folder that became read-only (a
    // disk remounted after an error) or lost its permission during the run.
    const QString notWritable =
        BackupFolderFailure::lineIfNotWritable(QFileInfo(folder).isDir() ? folder : backupRoot);
    // A device that had its passcode and sent files failed for another
    // reason, which the lines below say.
    if (!notWritable.isNull())
        ToolOutput::out(notWritable);
    else if (passcodeAsked && !run.receivedFiles)
        ToolOutput::out(QString::fromLatin1(BackupPasscodePrompt::kFailedLine));
    else if (looksLocked(run.tail))
        ToolOutput::out(
            QStringLiteral("Backup failed: Error Domain=MBErrorDomain/208 \"The device is locked "
                           "with a passcode.\" Unlock the device and try again."));
    else if (run.succeeded && finished)
        ToolOutput::out(QStringLiteral("Backup failed: cannot record in %1 that the new backup is "
                                       "finished; the previous backup is kept.")
                            .arg(backupRoot));
    else if (run.succeeded)
        ToolOutput::out(
            QStringLiteral("Backup failed: idevicebackup2 ended without a finished backup in %1.")
                .arg(folder));
    else
        ToolOutput::out(QStringLiteral("Backup failed."));
    return 1;
}

int restore(const QString& udid, const QString& backupRoot, bool encrypted)
{
    if (encrypted) {
        // idevicebackup2 takes a restore password only on its command line,
        // where every local user could read it.
        ToolOutput::out(QStringLiteral(
            "Restore failed: an encrypted backup cannot be restored to a real device from here, "
            "because idevicebackup2 would need the password on its command line."));
        return 1;
    }
    const RunResult run =
        runIdeviceBackup2({QStringLiteral("--udid"), udid, QStringLiteral("--source"), udid,
                           QStringLiteral("restore"), backupRoot},
                          nullptr);
    if (!run.started)
        return 1;
    if (run.succeeded)
        return 0;
    ToolOutput::out(QStringLiteral("Restore failed."));
    return 1;
}

} // namespace RealDeviceBackup
