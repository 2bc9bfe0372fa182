// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "CopyFailure.h"
#include "DescriptorWrite.h"
#include "ExitCleanup.h"

namespace AtomicFile {

namespace {

// Builds the log text from the action, the path and the system's message for the errno `code`.
QString reason(const QString& what, const QString& path, int code)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, qt_error_string(code));
}

// Stores the reason only when the caller asked for one, and always answers false, so a caller can
// return its result directly.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

timespec timespecOf(const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    // Rounds toward minus infinity so that tv_nsec stays within 0 to 999999999: for ms = -1500, ms
    // / 1000 is -1 and ms % 1000 is -500, so seconds is -2 and tv_nsec is 500 * 1000000.
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    timespec time{};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(ms - seconds * 1000) * 1000000L;
    return time;
}

// O_EXCL: a file or a link that appeared at this name is never written through.
int createNew(const QByteArray& native, const QString& path, QString* error)
{
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A negative descriptor goes back to the caller as the failure; the errno is read at once,
    // before the noting or the text building can change it.
    if (fd < 0) {
        const int code = errno;
        CopyFailures::noteErrno(code);
        fail(error, reason(QStringLiteral("cannot create"), path, code));
    }
    return fd;
}

} // namespace

void noteWriteFailure(int code)
{
    CopyFailures::note(code == ENOSPC || code == EDQUOT ? CopyFailure::DiskFull
                                                        : CopyFailure::Failed);
}

int writeData(int fd, const QByteArray& data)
{
    // Cleared first so that a failed write that set no errno can be told apart and answered as
    // ENOSPC.
    errno = 0;
    if (!writeAllToDescriptor(fd, data.constData(), data.size()))
        return errno != 0 ? errno : ENOSPC; // a write that takes nothing: a full disk
    // Checked only after a real write succeeded, and answered like a real errno.
    int injected = 0;
    if (CopyFailures::injectedWriteFailure(data.size(), &injected))
        return injected;
    return 0;
}

QString unlookedTemporaryPathFor(const QString& target)
{
    // Before the file exists: a kill before its end leaves it to the next start.
    const QString folder = QFileInfo(target).path();
    ExitCleanup::noteTemporariesIn(folder);
    // Random rather than derived from the target's name: a name of 255 bytes
    // leaves no room for a suffix.
    return folder + QLatin1Char('/') + QString::fromLatin1(ExitCleanup::temporaryPrefix())
        + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}

// Any lstat failure counts as a free name, and lstat does not follow links, so a dangling link at
// a candidate still counts as taken.
QString temporaryPathFor(const QString& target)
{
    for (;;) {
        const QString path = unlookedTemporaryPathFor(target);
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return path;
    }
}

bool writeNewFile(const QString& path, const Producer& produce, bool sync, QString* error,
                  const QDateTime& modified)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = createNew(native, path, error);
    if (fd < 0)
        return false;
    QFile out;
    // DontCloseHandle leaves the descriptor to this function, so the ::close further down is the
    // one whose result is checked.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        ::close(fd);
        ::unlink(native.constData());
        return fail(error, QStringLiteral("cannot open %1: %2").arg(path, out.errorString()));
    }
    QString why;
    // Cleared so that `code` holds only what the producer's own calls set; when nothing set it,
    // the failure is noted as a failed write and not as a full disk.
    errno = 0;
    bool ok = produce ? produce(out, &why) : true;
    int code = errno;
    // Moves QFile's buffered bytes to the descriptor; without it the fsync below could miss data
    // that is still buffered.
    if (ok && !out.flush()) {
        code = errno;
        ok = false;
    }
    if (ok && out.error() != QFileDevice::NoError) {
        code = errno;
        why = out.errorString();
        ok = false;
    }
    int injected = 0;
    if (ok && CopyFailures::injectedWriteFailure(out.size(), &injected)) {
        code = injected;
        why = qt_error_string(injected);
        ok = false;
    }
    if (ok && sync && ::fsync(fd) != 0) {
        code = errno;
        why = qt_error_string(code);
        ok = false;
    }
    // Set after every write, since a later write would move the time again; the access time is
    // left as it is, and a refusal here does not fail the write.
    if (ok && modified.isValid()) {
        const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(modified)};
        ::futimens(fd, times);
    }
    // Leaves the descriptor open because of DontCloseHandle.
    out.close();
    // A network file system may report a write it could not make (a full
    // disk, a quota) only when the file is closed.
    if (::close(fd) != 0 && ok) {
        code = errno;
        why = qt_error_string(code);
        ok = false;
    }
    // The partial file is removed under its own name, so no half-written file stays behind; an
    // empty reason falls back to a generic text.
    if (!ok) {
        noteWriteFailure(code);
        ::unlink(native.constData());
        return fail(error,
                    QStringLiteral("cannot write %1: %2")
                        .arg(path, why.isEmpty() ? QStringLiteral("write failed") : why));
    }
    return true;
}

bool writeNewFileData(const QString& path, const QByteArray& data, bool sync, QString* error,
                      const QDateTime& modified)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = createNew(native, path, error);
    if (fd < 0)
        return false;
    // The same order as writeNewFile (write, sync, time, close), but with errno values in place of
    // a file object's error texts.
    int code = writeData(fd, data);
    if (code == 0 && sync && ::fsync(fd) != 0)
        code = errno;
    if (code == 0 && modified.isValid()) {
        const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(modified)};
        ::futimens(fd, times);
    }
    // A network file system may report a write it could not make (a full
    // disk, a quota) only when the file is closed.
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        noteWriteFailure(code);
        ::unlink(native.constData());
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(code)));
    }
    return true;
}

// Parses the "Umask:" line of /proc/self/status as octal: "0022" gives 0666 & ~0022 = 0644.
unsigned newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return 0666u & ~mask;
        }
    }
    return 0644u; // the common umask, when the kernel does not tell
}

bool setModificationTime(const QString& path, const QDateTime& modified)
{
    if (!modified.isValid())
        return true;
    // Flag 0 follows a symbolic link, so a link gets its target's time changed.
    const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(modified)};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool renameNoReplace(int folder, const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Falls back only when the system or the file system lacks the exclusive rename; any other
    // failure, EEXIST among them, returns with errno as it is.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat existing {};
    // AT_SYMLINK_NOFOLLOW makes a dangling link count as a taken name.
    if (::fstatat(folder, to.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::renameat(folder, from.constData(), folder, to.constData()) == 0;
}

bool syncPath(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, reason(QStringLiteral("cannot open"), path, errno));
    const bool synced = ::fsync(fd) == 0;
    // Read before ::close, which may overwrite errno.
    const int code = errno;
    ::close(fd);
    return synced || fail(error, reason(QStringLiteral("cannot sync"), path, code));
}

} // namespace AtomicFile

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error,
                         const QDateTime& modified)
{
    return writeFileAtomically(
        path,
        [&data](QIODevice& out, QString* why) {
            // A short write counts as a failure, with the device's error text as its reason.
            if (out.write(data) == data.size())
                return true;
            *why = out.errorString();
            return false;
        },
        error, modified);
}

bool writeFileAtomically(const QString& path, const AtomicFile::Producer& produce, QString* error,
                         const QDateTime& modified)
{
    using namespace AtomicFile;
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return fail(error, QStringLiteral("no file name in \"%1\"").arg(path));
    const QByteArray native = QFile::encodeName(path);
    struct stat existing;
    // lstat looks at the name itself, so a link at `path` is replaced, never followed; only a real
    // folder is refused.
    const bool exists = ::lstat(native.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(error, QStringLiteral("cannot replace the folder %1").arg(path));

    // The temporary file sits in the target's folder, so the rename below stays on one file system
    // and replaces the target in a single step.
    const QString temporary = temporaryPathFor(path);
    // Synced before the rename, so the name never points at a file whose data has not reached the
    // disk.
    if (!writeNewFile(temporary, produce, true, error, modified))
        return false;
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    // A replaced file keeps who may read it.
    if (exists && S_ISREG(existing.st_mode))
        ::chmod(nativeTemporary.constData(), existing.st_mode & 07777);
    if (::rename(nativeTemporary.constData(), native.constData()) != 0) {
        const int code = errno;
        // On failure the temporary file is removed, so nothing is left, and the target keeps its
        // old contents.
        CopyFailures::noteErrno(code);
        ::unlink(nativeTemporary.constData());
        return fail(error, reason(QStringLiteral("cannot rename to"), path, code));
    }
    // The rename itself lasts only once the folder is on disk.
    return syncPath(QFileInfo(path).path(), error);
}
