// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFileCopy.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "CopyFailure.h"
#include "DescriptorWrite.h"

namespace BackupFileCopy {

// Copies a stored file to a new private file (0600), letting the kernel move
// the bytes; a partial copy is removed. `writing` says whether the call that
// failed wrote the copy (errno is its error) rather than read the backup.
bool copyStoredFile(const QString& source, const QString& target, bool* writing)
{
    const auto wrote = [writing](bool value) {
        if (writing)
            *writing = value;
    };
    wrote(false);
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const QByteArray targetName = QFile::encodeName(target);
    const int out = ::open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        wrote(true);
        errno = saved;
        return false;
    }
    bool ok = true;
    // An injected fault is met only by the copy that passes through here.
    bool kernelCopies = !CopyFailures::writeFailureInjected();
    char buffer[64 * 1024];
    for (;;) {
        ssize_t moved = -1;
        if (kernelCopies) {
            moved = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (moved < 0
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernelCopies = false;
                continue;
            }
            // The kernel's copy fails on either side: the folder it writes tells.
            if (moved < 0)
                wrote(errno == ENOSPC || errno == EDQUOT || errno == EROFS || errno == EFBIG);
        } else {
            moved = ::read(in, buffer, sizeof buffer);
            int injected = 0;
            if (moved > 0 && CopyFailures::injectedWriteFailure(moved, &injected)) {
                errno = injected;
                wrote(true);
                moved = -1;
            } else if (moved > 0 && !writeAllToDescriptor(out, buffer, moved)) {
                wrote(true);
                moved = -1;
            }
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0) {
            ok = moved == 0;
            break;
        }
    }
    int saved = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        saved = errno;
        wrote(true);
        ok = false;
    }
    if (!ok) {
        ::unlink(targetName.constData());
        errno = saved;
    }
    return ok;
}

} // namespace BackupFileCopy
