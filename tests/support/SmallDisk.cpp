// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

// If the folder cannot be made or the mount fails, m_mounted stays false, and fillLeaving and
// makeReadOnly then return false.
SmallDisk::SmallDisk(const QString& folder, qint64 bytes)
    : m_folder(folder)
{
    if (!QDir().mkpath(folder))
        return;
    // For example, bytes = 1048576 gives the options "size=1048576,mode=0755".
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
                        MS_NOSUID | MS_NODEV, options.constData())
        == 0;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH is a lazy unmount, so it succeeds even while a file on the disk is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &volume) != 0)
        return -1;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; -1 above means
    // statvfs failed.
    return qint64(volume.f_bavail) * qint64(volume.f_frsize);
}

bool SmallDisk::fillLeaving(qint64 room)
{
    if (!m_mounted)
        return false;
    // With O_APPEND, a second call adds to the same hidden file instead of writing over what the
    // first call wrote.
    const int fd = ::open(QFile::encodeName(m_folder + QStringLiteral("/.filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    // Writes 4096-byte blocks until free space is at or below room, so it can stop up to a block
    // under room. A failed or zero-length write ends the loop early, and the final check reports
    // whether room was reached.
    while (freeBytes() > room) {
        if (::write(fd, block.constData(), block.size()) <= 0)
            break;
    }
    ::close(fd);
    return freeBytes() <= room;
}

bool SmallDisk::makeReadOnly()
{
    // The remount keeps the files and switches to read-only; nosuid and nodev are given again
    // because a remount replaces the mount's flags.
    return m_mounted
        && ::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
        == 0;
}
