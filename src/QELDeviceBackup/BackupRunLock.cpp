// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupRunLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

QString lockPath(const QString& backupRoot, const QString& udid)
{
    return backupRoot + QStringLiteral("/.") + udid + QStringLiteral("-running");
}

int lockNow(int fd)
{
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    return result;
}

// Whether the open file is still the one under `path`: a run that ends
// removes its lock file before it lets go, so a lock taken on a file that
// has since gone (or been replaced) guards nothing.
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

BackupRunLock::BackupRunLock(const QString& backupRoot, const QString& udid)
    : m_path(lockPath(backupRoot, udid))
{
    const QByteArray path = QFile::encodeName(m_path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        if (lockNow(fd) != 0) {
            const int error = errno;
            m_busy = error == EWOULDBLOCK;
            // A folder on a file system without locks (NFS without its lock
            // service answers ENOLCK) still takes a backup, as it did before
            // runs were locked: the record of the run in progress guards it.
            m_noLocksHere = !m_busy;
            ::close(fd);
            return;
        }
        if (stillNamed(fd, path)) {
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
}

BackupRunLock::~BackupRunLock()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

bool BackupRunLock::removeLeftover(const QString& backupRoot, const QString& udid)
{
    const QByteArray path = QFile::encodeName(lockPath(backupRoot, udid));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool removed =
        lockNow(fd) == 0 && stillNamed(fd, path) && ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}
