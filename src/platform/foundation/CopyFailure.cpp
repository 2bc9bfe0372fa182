// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopyFailure.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace CopyFailures {

namespace {

// Each worker thread keeps its own last failure, so a job reads only what its own calls noted.
thread_local CopyFailure t_last = CopyFailure::None;
// Not owned; cancelRequested() answers false while it is null.
thread_local const std::atomic<bool>* t_cancel = nullptr;

std::atomic<bool> g_injected{false};
std::atomic<int> g_injectedError{0};
// Bytes that may still be written before the injected fault fires; injectedWriteFailure() counts
// it down.
std::atomic<qint64> g_bytesLeft{0};

std::mutex g_kindMutex;
// A function-local static, read and written only under g_kindMutex, since deviceKind() may be
// called on any thread.
QString& kindText()
{
    static QString kind;
    return kind;
}

// The failures that stopsTheRun() reports and that note() will not overwrite.
bool sticky(CopyFailure failure)
{
    return failure == CopyFailure::DiskFull || failure == CopyFailure::DeviceFull
        || failure == CopyFailure::DeviceDisconnected
        || failure == CopyFailure::DeviceDisconnectedPartialLeft;
}

} // namespace

// Several errnos share a reason: EDQUOT counts as DiskFull like ENOSPC, and EACCES and EPERM as
// ReadOnlyFolder like EROFS; anything else, EIO for one, is Failed.
CopyFailure fromErrno(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return CopyFailure::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return CopyFailure::ReadOnlyFolder;
    case ENOENT:
        return CopyFailure::MissingFolder;
    case ENOTDIR:
        return CopyFailure::NotAFolder;
    default:
        return CopyFailure::Failed;
    }
}

// A sticky reason stays, so DiskFull followed by Failed leaves DiskFull; the only change allowed
// is DeviceDisconnected becoming DeviceDisconnectedPartialLeft.
void note(CopyFailure failure)
{
    if (failure == CopyFailure::None)
        return;
    // A partial file left behind says more than the departure alone.
    if (sticky(t_last)
        && !(t_last == CopyFailure::DeviceDisconnected
             && failure == CopyFailure::DeviceDisconnectedPartialLeft))
        return;
    t_last = failure;
}

void noteErrno(int code) { note(fromErrno(code)); }

CopyFailure last() { return t_last; }

void clear() { t_last = CopyFailure::None; }

bool stopsTheRun(CopyFailure failure) { return sticky(failure); }

void setDeviceKind(const QString& kind)
{
    std::lock_guard lock(g_kindMutex);
    kindText() = kind;
}

QString deviceKind()
{
    std::lock_guard lock(g_kindMutex);
    return kindText().isEmpty() ? QStringLiteral("device") : kindText();
}

QString deviceKindOfModel(const QString& model)
{
    // "iPod touch" is tested before "iPod", and case-insensitively, so a touch model is not taken
    // for a plain iPod.
    if (model.startsWith(QLatin1String("iPhone")))
        return QStringLiteral("iPhone");
    if (model.startsWith(QLatin1String("iPad")))
        return QStringLiteral("iPad");
    if (model.startsWith(QLatin1String("iPod touch"), Qt::CaseInsensitive))
        return QStringLiteral("iPod touch");
    if (model.startsWith(QLatin1String("iPod")))
        return QStringLiteral("iPod");
    return QStringLiteral("device");
}

CopyFailure checkFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (folder.isEmpty())
        return CopyFailure::MissingFolder;
    // ENOTDIR means a file stands where one of the path's folders should be.
    if (::stat(native.constData(), &info) != 0)
        return errno == ENOTDIR ? CopyFailure::NotAFolder : CopyFailure::MissingFolder;
    if (!S_ISDIR(info.st_mode))
        return CopyFailure::NotAFolder;
    // An injected EROFS, EACCES or EPERM makes a writable folder answer read-only.
    const int injected = g_injected ? g_injectedError.load() : 0;
    if (injected == EROFS || injected == EACCES || injected == EPERM)
        return CopyFailure::ReadOnlyFolder;
    struct statvfs volume {};
    // A statvfs that fails is passed over; access() below still decides.
    if (::statvfs(native.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return CopyFailure::ReadOnlyFolder;
    // Making a file needs both write and search permission on the folder.
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return errno == EROFS || errno == EACCES || errno == EPERM ? CopyFailure::ReadOnlyFolder
                                                                   : CopyFailure::Failed;
    return CopyFailure::None;
}

CopyFailure whyFolderCannotBeMade(const QString& folder)
{
    if (folder.isEmpty())
        return CopyFailure::Failed;
    // A file where one of its folders goes is told as such.
    QString existing = QDir::cleanPath(folder);
    // Climbs to the nearest existing ancestor: for /a/b/c where only /a exists, /a is checked;
    // reaching the root without finding one gives Failed.
    while (!QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).path();
        if (up == existing)
            return CopyFailure::Failed;
        existing = up;
    }
    const CopyFailure why = checkFolder(existing);
    // A usable ancestor explains the failure only when its disk has no free blocks.
    if (why == CopyFailure::None) {
        struct statvfs volume {};
        if (::statvfs(QFile::encodeName(existing).constData(), &volume) == 0
            && volume.f_bavail == 0)
            return CopyFailure::DiskFull;
        return CopyFailure::Failed;
    }
    return why;
}

void noteFolderFault(const QString& folder)
{
    // A specific reason already noted is kept; only None or Failed is refined.
    if (t_last != CopyFailure::None && t_last != CopyFailure::Failed)
        return;
    const CopyFailure why =
        QFileInfo(folder).isDir() ? checkFolder(folder) : whyFolderCannotBeMade(folder);
    // None becomes Failed, so every call notes some reason.
    note(why == CopyFailure::None ? CopyFailure::Failed : why);
}

ScopedInjectedWriteFailure::ScopedInjectedWriteFailure(int error, qint64 afterBytes)
{
    g_injectedError = error;
    g_bytesLeft = afterBytes;
    g_injected = true;
}

ScopedInjectedWriteFailure::~ScopedInjectedWriteFailure() { g_injected = false; }

void setThreadCancelFlag(const std::atomic<bool>* flag) { t_cancel = flag; }

bool cancelRequested() { return t_cancel && t_cancel->load(); }

bool injectedWriteFailure(qint64 bytes, int* error)
{
    if (!g_injected.load(std::memory_order_relaxed))
        return false;
    // fetch_sub returns the old count: with 100 left, a 60-byte write leaves 40 and passes, the
    // next leaves -20 and fails; the count is then reset to 0, so every later write of at least
    // one byte fails too.
    if (g_bytesLeft.fetch_sub(bytes) - bytes >= 0)
        return false;
    g_bytesLeft = 0;
    if (error)
        *error = g_injectedError;
    return true;
}

bool writeFailureInjected() { return g_injected.load(std::memory_order_relaxed); }

} // namespace CopyFailures
