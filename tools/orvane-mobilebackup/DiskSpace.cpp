// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiskSpace.h"

#include <sys/statvfs.h>

#include <QFile>

#include "CopyFailure.h"

namespace {

// 1 MiB: with less free space than this the volume counts as full, even when `needed` is smaller.
constexpr qint64 kPracticallyFull = 1 << 20;

} // namespace

namespace DiskSpace {

bool isFull(const QString& folder, qint64 needed)
{
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(folder).constData(), &volume) != 0)
        return false;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; e.g. 1000
    // blocks of 4096 bytes give 4,096,000 bytes.
    const auto available = static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
    return available < static_cast<unsigned long long>(std::max(needed, kPracticallyFull));
}

bool isFullError(int code) { return CopyFailures::fromErrno(code) == CopyFailure::DiskFull; }

} // namespace DiskSpace
