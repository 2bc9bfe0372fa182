// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupRunRecord.h"

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include "BackupDeadlines.h"

namespace {

// The record sits in the backup root under the hidden name ".<udid>-lock".
QString recordPath(const QString& backupRoot, const QString& udid)
{
    return backupRoot + QStringLiteral("/.") + udid + QStringLiteral("-lock");
}

// How often waitForEnd checks the process again.
constexpr std::chrono::milliseconds kPoll{20};

// Waits up to `limit` for the process to end; true once it has.
bool waitForEnd(const BackupRunRecord& record, std::chrono::milliseconds limit)
{
    // With a limit of zero a living process gives false at once, because the elapsed time is
    // already at least the limit.
    QElapsedTimer waited;
    waited.start();
    while (record.processLives()) {
        if (waited.elapsed() >= limit.count())
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

} // namespace

// Answers "none" when lstat fails; otherwise device, inode, size, modification time and change
// time, with nanoseconds, such as "2049:131:512:10.5:10.5". It contains no spaces, so read() takes
// it as the second field of a "status" line, and any rewrite of the file changes it.
QByteArray BackupRunRecord::fileIdentity(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArrayLiteral("none");
    // One word: the record's lines are "<key> <value>".
    return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino))
        + ':' + QByteArray::number(qint64(info.st_size)) + ':'
        + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(info.st_mtim.tv_nsec)) + ':'
        + QByteArray::number(qint64(info.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qint64(info.st_ctim.tv_nsec));
}

// Answers nothing only when the file cannot be opened. At most 4096 bytes are read; only lines of
// exactly two space-separated words count, and unknown keys are ignored.
std::optional<BackupRunRecord> BackupRunRecord::read(const QString& backupRoot, const QString& udid)
{
    QFile file(recordPath(backupRoot, udid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    BackupRunRecord record;
    bool known = false;
    for (const QByteArray& line : file.read(4096).split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        bool ok = false;
        if (fields[0] == "pid") {
            const long long pid = fields[1].toLongLong(&ok);
            // A pid that does not parse or lies outside 1 to 2^30-1 becomes 0, which makes
            // processLives false.
            record.pid = ok && pid > 0 && pid < (1 << 30) ? static_cast<pid_t>(pid) : 0;
        } else if (fields[0] == "start") {
            // Compared in processLives with the start time from /proc; a value that does not parse
            // reads as 0.
            record.startTime = fields[1].toULongLong(&ok);
        } else if (fields[0] == "status") {
            record.previousStatus = fields[1];
        } else if (fields[0] == "state") {
            known = true;
            // Any value but "finished" reads as Running.
            record.state = fields[1] == "finished" ? State::Finished : State::Running;
        }
    }
    // A record cut short by a crash was never renamed into place; one that
    // is there but unreadable is taken as a run that had not finished.
    if (!known)
        record.state = State::Running;
    return record;
}

// The "status" line is written only when previousStatus is set, so read() leaves it empty
// otherwise. QSaveFile commits by renaming, so a reader sees either the whole old record or the
// whole new one. The fsync of the root folder makes that rename last; without it the call answers
// false even though the record was committed.
bool BackupRunRecord::write(const QString& backupRoot, const QString& udid) const
{
    const QByteArray text = "pid " + QByteArray::number(pid) + "\nstart "
        + QByteArray::number(startTime) + "\nstate "
        + (state == State::Finished ? QByteArray("finished") : QByteArray("running")) + '\n'
        + (previousStatus.isEmpty() ? QByteArray() : "status " + previousStatus + '\n');
    QSaveFile file(recordPath(backupRoot, udid));
    // A flush first: QSaveFile's commit loses the error of its buffered write.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()
        || !file.commit())
        return false;
    const int folder =
        ::open(QFile::encodeName(backupRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool flushed = ::fsync(folder) == 0;
    ::close(folder);
    return flushed;
}

// A missing record is not an error; the result of unlink is ignored.
void BackupRunRecord::remove(const QString& backupRoot, const QString& udid)
{
    ::unlink(QFile::encodeName(recordPath(backupRoot, udid)).constData());
}

// Reads /proc/<pid>/stat; fields[0] is the state, field 3, so fields[19] is field 22, the start
// time since boot. A zombie ("Z") or dead ("X") process answers nothing and so counts as ended.
std::optional<unsigned long long> BackupRunRecord::processStartTime(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.read(4096);
    // The command name, in parentheses, may itself hold spaces and ")".
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // From the state (field 3) on; the start time is field 22.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool ok = false;
    const unsigned long long start = fields[19].toULongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

// The pid and its start time are compared together, so a later process that was given the same pid
// does not count as the recorded one.
bool BackupRunRecord::processLives() const { return pid > 0 && processStartTime(pid) == startTime; }

// Waits the linger time, then sends SIGTERM and waits the grace time, then sends SIGKILL and waits
// the grace time once more; true as soon as the process has ended. processLives is checked again
// before each signal, so a pid that now belongs to another process is not signalled.
bool BackupRunRecord::endProcess(const BackupDeadlines& deadlines) const
{
    if (waitForEnd(*this, deadlines.linger))
        return true;
    if (processLives())
        ::kill(pid, SIGTERM);
    if (waitForEnd(*this, deadlines.stopGrace))
        return true;
    if (processLives())
        ::kill(pid, SIGKILL);
    return waitForEnd(*this, deadlines.stopGrace);
}
