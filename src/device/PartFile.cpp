// SPDX-License-Identifier: GPL-3.0-or-later
#include "PartFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "AtomicFile.h"
#include "CopyFailure.h"

namespace {

timespec timespecOf(const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    timespec time{};
    time.tv_sec = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    time.tv_nsec = static_cast<long>(((ms % 1000) + 1000) % 1000) * 1000000L;
    return time;
}

// Gives the finished file its name unless that name is taken. Network shares
// and some FUSE file systems have no exclusive rename (EINVAL): there the name
// is checked first, and a file that appears between the check and the rename
// is the only case left to chance.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0 || errno != ENOENT)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

PartFile::PartFile(const QString& target, Folder folder)
    : m_target(QFile::encodeName(target))
{
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray directory = slash > 0 ? m_target.left(slash)
        : slash == 0                       ? QByteArray("/")
                                           : QByteArray(".");
    // The folder is made only when the file cannot be made in it: a copy into
    // a folder that is there (nearly every one) costs no call for it.
    if (!openIn(directory) && errno == ENOENT && folder == Folder::MakeIfMissing) {
        if (!QDir().mkpath(QFile::decodeName(directory))) {
            CopyFailures::noteErrno(errno);
            return;
        }
        openIn(directory);
    }
    if (m_fd < 0)
        CopyFailures::noteErrno(errno);
}

bool PartFile::openIn(const QByteArray& directory)
{
    // 0666 less the umask, as cp makes its copies: others who may read
    // the user's files (a media server) can read these too.
    m_fd = ::open(directory.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd >= 0)
        return true;
    // A short name of its own rather than the target's name and a suffix:
    // a target name near the file system's length limit is still copied.
    m_named = directory + "/.orvane-XXXXXX.part";
    m_fd = mkostemps(m_named.data(), 5, O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        m_named.clear();
        errno = error;
        return false;
    }
    ::fchmod(m_fd, AtomicFile::newFileMode());
    return true;
}

PartFile::~PartFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_named.isEmpty())
        ::unlink(m_named.constData());
}

bool PartFile::commit()
{
    if (m_fd < 0)
        return false;
    if (m_modified.isValid()) {
        const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(m_modified)};
        ::futimens(m_fd, times);
    }
    bool named = false;
    if (m_named.isEmpty()) {
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
        named = ::linkat(AT_FDCWD, self, AT_FDCWD, m_target.constData(), AT_SYMLINK_FOLLOW) == 0;
    } else if (renameNoReplace(m_named, m_target)) {
        named = true;
        m_named.clear();
    }
    if (!named)
        CopyFailures::noteErrno(errno);
    // A write error some file systems report only now is a failed copy.
    const bool closed = ::close(m_fd) == 0;
    if (!closed)
        CopyFailures::noteErrno(errno);
    m_fd = -1;
    if (named && !closed)
        ::unlink(m_target.constData());
    return named && closed;
}
