// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrintedPdf.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "AtomicFile.h"
#include "Log.h"
#include "ThreadCheck.h"

namespace PrintedPdf {

namespace {

// Below this much room on its disk, a print that failed is told as a full
// disk: the engine writes its PDF in one go, and a write that ran out of
// space leaves less than a block.
constexpr quint64 kFullDiskRoom = 64 * 1024;

// Why a print into `folder` failed, as far as the disk tells it afterwards
// (the engine answers no more than that it failed).
CopyFailure causeIn(const QString& folder)
{
    const CopyFailure problem = CopyFailures::checkFolder(folder);
    if (problem != CopyFailure::None)
        return problem;
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(folder).constData(), &volume) == 0
        && quint64(volume.f_bavail) * volume.f_frsize < kFullDiskRoom)
        return CopyFailure::DiskFull;
    return CopyFailure::Failed;
}

} // namespace

Begun begin(const QString& target)
{
    assertNotOnGuiThread();
    Begun begun;
    const QString folder = QFileInfo(target).absolutePath();
    begun.failure = CopyFailures::checkFolder(folder);
    if (begun.failure != CopyFailure::None)
        return begun;
    const QByteArray native = QFile::encodeName(target);
    struct stat existing {};
    if (::stat(native.constData(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        begun.failure = CopyFailure::Failed;
        return begun;
    }
    // A replaced file keeps who may read it; a new one is as any new file.
    begun.mode = ::lstat(native.constData(), &existing) == 0 && S_ISREG(existing.st_mode)
        ? unsigned(existing.st_mode & 07777)
        : AtomicFile::newFileMode();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString temporary = AtomicFile::unlookedTemporaryPathFor(target);
        const QByteArray nativeTemporary = QFile::encodeName(temporary);
        const int fd =
            ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            begun.failure = CopyFailures::fromErrno(errno);
            return begun;
        }
        ::fchmod(fd, begun.mode);
        ::close(fd);
        begun.temporary = temporary;
        return begun;
    }
    begun.failure = CopyFailure::Failed;
    return begun;
}

bool isWholePdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16)
        return false;
    if (!file.read(5).startsWith("%PDF-"))
        return false;
    const qint64 tail = std::min<qint64>(file.size(), 1024);
    if (!file.seek(file.size() - tail))
        return false;
    return file.read(tail).contains("%%EOF");
}

CopyFailure finish(const Begun& begun, const QString& target, bool engineOk)
{
    assertNotOnGuiThread();
    if (begun.temporary.isEmpty())
        return begun.failure == CopyFailure::None ? CopyFailure::Failed : begun.failure;
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray nativeTemporary = QFile::encodeName(begun.temporary);
    CopyFailure failure = CopyFailure::None;
    if (!engineOk || !isWholePdf(begun.temporary)) {
        if (engineOk)
            qCWarning(lcOrvane).noquote() << "The printed PDF is not whole:" << begun.temporary;
        failure = causeIn(folder);
    } else {
        const int fd = ::open(nativeTemporary.constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        const int code = errno;
        if (fd >= 0) {
            // The engine may have made the file anew, readable by the owner alone.
            ::fchmod(fd, begun.mode);
            ::close(fd);
        }
        if (!synced) {
            failure = CopyFailures::fromErrno(code);
        } else if (::rename(nativeTemporary.constData(), QFile::encodeName(target).constData())
                   != 0) {
            failure = CopyFailures::fromErrno(errno);
        } else {
            AtomicFile::syncPath(folder, nullptr);
            return CopyFailure::None;
        }
    }
    qCWarning(lcOrvane).noquote() << "The PDF could not be saved:" << target;
    ::unlink(nativeTemporary.constData());
    return failure == CopyFailure::None ? CopyFailure::Failed : failure;
}

} // namespace PrintedPdf
