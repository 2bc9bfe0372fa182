// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations of QELDeviceInterface: over the file service (AFC) for
// iOS devices, through the file system below the mount point for disk-mode iPods.
#include <cerrno>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>

#include "AfcConnection.h"
#include "AfcFileInfo.h"
#include "AtomicFile.h"
#include "CopyByteMeter.h"
#include "CopyFailure.h"
#include "DescriptorWrite.h"
#include "Log.h"
#include "QELDeviceConnectivityDelegate.h"
#include "QELDeviceInterface.h"
#include "SafePath.h"
#include "ThreadCheck.h"

namespace {

// One buffer of this size serves every block transfer: 4 × 1024 × 1024 = 4,194,304 bytes. That
// still fits the uint32_t lengths the file-service calls take, and in copyFileFromAfc a read
// shorter than this ends the copy.
constexpr qint64 kBlockSize = 4 * 1024 * 1024; // every block transfer: 4 MiB
// copyDirectoryWorker starts at depth 0 and refuses only a depth above this, so 65 folder levels
// at most are copied, the top one included.
constexpr int kMaxFolderDepth = 64;

// "/a/./b/../c" and "a/c" -> "/a/c"; ".." never leads above the root.
QString normalisedDevicePath(const QString& path)
{
    // SkipEmptyParts drops doubled and trailing slashes, and the parts then act as a stack.
    // Example: "../x//y/" leaves "x", "y" and gives "/x/y"; an empty string gives "/".
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// Only the folder is normalised; the name is appended as given, so it must be a single plain name.
// Example: ("/", "a") gives "/a"; ("Music/", "a") gives "/Music/a".
QString joinDevicePath(const QString& folder, const QString& name)
{
    const QString base = normalisedDevicePath(folder);
    return base == QLatin1String("/") ? base + name : base + QLatin1Char('/') + name;
}

// Empty text counts as all digits; getFileInfo maps an empty value to 0 before this matters.
bool allDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// lstat does not follow a link, so a dangling symlink counts as present, and a copy refuses a
// target name that anything at all holds.
bool localExists(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The block buffer of the calling thread, made once and reused by every copy
// it runs; never zero-filled, since every byte used was read first.
char* blockBuffer()
{
    // thread_local gives each thread its own 4 MiB, freed when that thread ends; every call on the
    // thread shares it, so a caller must be done with its bytes before another call that uses it.
    thread_local const std::unique_ptr<char[]> buffer(new char[kBlockSize]);
    return buffer.get();
}

// Whether copy_file_range failed only because these files cannot be copied
// inside the kernel (other file systems, an old kernel): then read and write.
bool kernelCopyUnavailable(int error)
{
    // EXDEV covers two file systems, EINVAL and EOPNOTSUPP a file system that refuses, ENOSYS a
    // kernel without the call. Any other errno is a real failure and ends the copy instead of
    // falling back.
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Every write of a copy passes here, so that a failure notes its reason
// (a full disk above all) and a test can make the disk fill up.
bool writeBlock(int fd, const char* data, qint64 size)
{
    // An injected failure sets errno as a real write would, so a caller that reads errno after
    // false sees the same code either way.
    int injected = 0;
    if (CopyFailures::injectedWriteFailure(size, &injected)) {
        errno = injected;
        CopyFailures::noteErrno(injected);
        return false;
    }
    if (writeAllToDescriptor(fd, data, size))
        return true;
    // errno is recorded at once, before any later call can change it.
    CopyFailures::noteErrno(errno);
    return false;
}

QDateTime afcModificationTime(AfcConnection& connection, const QString& devicePath)
{
    // An invalid QDateTime when the information cannot be read; PartFile then keeps the time of
    // the copy.
    AfcConnection::KeyValues info;
    if (connection.fileInfo(devicePath, &info) != AfcResult::kSuccess)
        return {};
    return AfcFileInfo::fromKeyValues(info).modified;
}

timespec timespecOf(const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    timespec time{};
    // Division truncates toward zero, so one second is taken off when the remainder is negative.
    // Example: -1500 ms gives tv_sec -2, and the next line gives 500,000,000 ns, so -2 + 0.5 =
    // -1.5 s; 2500 ms gives 2 s and 500,000,000 ns.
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
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST when the target exists, checked in the
    // same step as the rename.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these three errors mean the call itself is unsupported here; EEXIST and every other
    // error is a real refusal.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat existing {};
    // Success, or any lstat error other than ENOENT, counts as "taken", so the plain rename runs
    // only onto a name known to be free.
    if (::lstat(to.constData(), &existing) == 0 || errno != ENOENT)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

// The file a copy writes: unnamed (O_TMPFILE) in the target's folder, so a
// copy cut short, even by a kill, leaves nothing behind, and given its name
// only once the whole file is there; a named temporary beside the target where
// the file system has no unnamed files. The name is never taken from a file
// that appeared meanwhile.
class PartFile {
public:
    // m_fd ends as an open descriptor or -1, with errno noted on failure; m_named is set only
    // while the named fallback file exists.
    explicit PartFile(const QString& target)
        : m_target(QFile::encodeName(target))
    {
        // The folder is everything before the last slash: "/home/u/a.mp3" gives "/home/u",
        // "/a.mp3" gives "/", and "a.mp3" gives "." for the current folder.
        const qsizetype slash = m_target.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? m_target.left(slash)
            : slash == 0                    ? QByteArray("/")
                                            : QByteArray(".");
        // 0666 less the umask, as cp makes its copies: others who may read
        // the user's files (a media server) can read these too.
        m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // O_TMPFILE fails where the file system or kernel has no unnamed files. mkostemp then
        // replaces the six X's inside m_named with a unique suffix and creates that file
        // exclusively.
        if (m_fd < 0) {
            m_named = m_target + ".part-XXXXXX";
            m_fd = mkostemp(m_named.data(), O_CLOEXEC);
            if (m_fd < 0) {
                CopyFailures::noteErrno(errno);
                // Cleared so the destructor does not unlink a file that was never made.
                m_named.clear();
            } else {
                ::fchmod(m_fd, AtomicFile::newFileMode());
            }
        }
    }
    // Runs on every path that did not commit: closes the descriptor and removes a named temporary.
    // An unnamed file disappears with its last descriptor.
    ~PartFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_named.isEmpty())
            ::unlink(m_named.constData());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

    // The modification time the file gets; none keeps the time of the copy.
    void setModified(const QDateTime& modified) { m_modified = modified; }

    // Call once after the last write. m_fd is -1 afterwards, so a second call returns false.
    bool commit()
    {
        if (m_fd < 0)
            return false;
        if (m_modified.isValid()) {
            // The first entry is the access time, left as it is by UTIME_OMIT; the second is the
            // modification time. The result is not checked, so on failure the file keeps the time
            // of the copy.
            const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(m_modified)};
            ::futimens(m_fd, times);
        }
        bool named = false;
        if (m_named.isEmpty()) {
            // Linking the descriptor's /proc entry with AT_SYMLINK_FOLLOW gives the unnamed file a
            // name. linkat never replaces a name, so a file that appeared at the target makes it
            // fail with EEXIST.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            named = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, m_target.constData(),
                             AT_SYMLINK_FOLLOW)
                == 0;
        } else if (renameNoReplace(m_named, m_target)) {
            named = true;
            // Cleared so the destructor does not try to remove the temporary name, which the
            // finished file no longer uses.
            m_named.clear();
        }
        if (!named)
            CopyFailures::noteErrno(errno);
        // A write error some file systems report only now is a failed copy.
        const bool closed = ::close(m_fd) == 0;
        if (!closed)
            CopyFailures::noteErrno(errno);
        m_fd = -1;
        // A file that got its name but did not close cleanly may be incomplete, so the name is
        // removed again and the copy fails.
        if (named && !closed)
            ::unlink(m_target.constData());
        return named && closed;
    }

private:
    // The final path in native encoding. m_named holds the temporary path, empty for an unnamed
    // file and after a rename; an invalid m_modified keeps the time of the copy.
    QByteArray m_target;
    QByteArray m_named;
    QDateTime m_modified;
    int m_fd = -1;
};

// The base-36 text of a random 64-bit number, 13 characters at most, keeps temporary upload names
// from meeting each other.
QString uniqueSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

} // namespace

// modified is written only in the file-service branch; in disk mode it stays as the caller passed
// it.
QELDeviceInterface::EntryType QELDeviceInterface::entryTypeAtPath(const QString& path,
                                                                  QDateTime* modified) const
{
    // Every method below splits the same way. When this reports 1 the calls go through the
    // file-service connection; otherwise they go to the mounted volume, but only in disk mode;
    // otherwise they fail.
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection)
            return EntryType::Missing;
        AfcConnection::KeyValues info;
        const QString devicePath = normalisedDevicePath(path);
        // A missing path is an answer here, not an error to record.
        if (noteAfc(connection->fileInfo(devicePath, &info), "fileInfo", devicePath, true)
            != AfcResult::kSuccess)
            return EntryType::Missing;
        const AfcFileInfo file = AfcFileInfo::fromKeyValues(info);
        // The same answer dates a copy of the file: no second question for it.
        if (modified)
            *modified = file.modified;
        if (file.kind != AfcFileInfo::Kind::Unknown)
            return file.kind == AfcFileInfo::Kind::Directory ? EntryType::Directory
                                                             : EntryType::File;
        // The device did not say: a folder is what it can list.
        QStringList entries;
        // A listing that fails for any reason is taken as a file, not as missing.
        return connection->directoryRead(devicePath, &entries) == AfcResult::kSuccess
            ? EntryType::Directory
            : EntryType::File;
    }
    if (!diskMode())
        return EntryType::Missing;
    // A link counts as what it leads to; a dangling one is still an entry.
    const QByteArray full = QFile::encodeName(fullStandardDevicePathWithPath(path));
    struct stat info {};
    // stat follows links, so a link to a folder reads as Directory. When stat fails, lstat tells a
    // dangling link (File) from nothing (Missing). An empty path, returned for a volume escape,
    // fails both and gives Missing.
    if (stat(full.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? EntryType::Directory : EntryType::File;
    return lstat(full.constData(), &info) == 0 ? EntryType::File : EntryType::Missing;
}

int QELDeviceInterface::noteAfc(int code, const char* operation, const QString& path,
                                bool notFoundIsAnswer) const
{
    // The code is returned unchanged so callers compare it inline. Every other result is logged
    // and stored as the last error, under the mutex, so the error can be read or cleared from a
    // thread other than the one recording it.
    if (code == AfcResult::kSuccess || (notFoundIsAnswer && code == AfcResult::kNotFound))
        return code;
    qCWarning(lcOrvane).nospace() << "The device's file service answered " << code << " to "
                                  << operation << " of " << path;
    std::lock_guard lock(m_afcErrorMutex);
    m_lastAfcError = AfcError{code, QString::fromLatin1(operation), path};
    return code;
}

QELDeviceInterface::AfcError QELDeviceInterface::lastAfcError() const
{
    // A copy taken under the lock. Only the most recent failure is kept; each later one overwrites
    // it.
    std::lock_guard lock(m_afcErrorMutex);
    return m_lastAfcError;
}

void QELDeviceInterface::clearLastAfcError()
{
    std::lock_guard lock(m_afcErrorMutex);
    // Resets to a default AfcError, so a following lastAfcError shows only failures after this
    // point.
    m_lastAfcError = AfcError{};
}

QString QELDeviceInterface::fullStandardDevicePathWithPath(const QString& path) const
{
    QString base = standardDeviceBasePath();
    // Trailing slashes are trimmed, but size > 1 keeps a base of "/". Example: base "/mnt/ipod/"
    // with path "Music/../iTunes" gives "/mnt/ipod/iTunes"; a path of "" or "/" gives "/mnt/ipod".
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString relative = normalisedDevicePath(path);
    const QString full = relative == QLatin1String("/") ? base : base + relative;
    // A symlink on the volume may point anywhere on the computer: a path that
    // leaves the volume is no device path, and every call on it fails.
    if (base.isEmpty() || !SafePath::isInside(base, full)) {
        qCWarning(lcOrvane).noquote() << "Refusing a device path that leaves the volume:" << path;
        // An empty string makes every caller fail: open, lstat and QFileInfo find nothing on it,
        // and makeDir checks it.
        return QString();
    }
    return full;
}

void QELDeviceInterface::setCancelFileOperation(bool cancel)
{
    // copyFileToNewLocalPath sets this flag back to false whenever it starts.
    m_cancelFileOperation.store(cancel);
    // Cancels the copies running now; a copy started later is not affected.
    if (cancel)
        ++m_cancelGeneration;
}

bool QELDeviceInterface::fileExistsAtPath(const QString& path) const
{
    assertNotOnGuiThread();
    // A null path is refused, but an empty non-null one normalises to "/", the root.
    if (path.isNull())
        return false;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection)
            return false;
        AfcConnection::KeyValues info;
        const QString devicePath = normalisedDevicePath(path);
        return noteAfc(connection->fileInfo(devicePath, &info), "fileInfo", devicePath, true)
            == AfcResult::kSuccess;
    }
    // In disk mode a path that leaves the volume maps to "", and lstat on it fails.
    return diskMode() && localExists(fullStandardDevicePathWithPath(path));
}

// The two branches give differently shaped maps: the service's own key/value pairs, or
// NSFile-style keys built from the local file.
std::optional<QVariantMap> QELDeviceInterface::getFileInfo(const QString& path) const
{
    assertNotOnGuiThread();
    if (path.isNull())
        return std::nullopt;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        AfcConnection::KeyValues pairs;
        if (!connection
            || noteAfc(connection->fileInfo(normalisedDevicePath(path), &pairs), "fileInfo",
                       normalisedDevicePath(path), true)
                != AfcResult::kSuccess)
            return std::nullopt;
        QVariantMap record;
        // Stops at the first empty key. A value of only digits that fits a qint64 becomes a
        // number, others stay text. Examples: "1024" gives 1024; "S_IFDIR" and "-5" stay strings;
        // a 25-digit value fails toLongLong and stays a string; "" gives 0.
        for (const auto& [key, value] : pairs) {
            if (key.isEmpty())
                break;
            bool ok = true;
            const qint64 number = value.isEmpty() ? 0 : value.toLongLong(&ok);
            record.insert(key, allDigits(value) && ok ? QVariant(number) : QVariant(value));
        }
        // The caller's path as passed, not normalised.
        record.insert(QStringLiteral("path"), path);
        return record;
    }
    if (!diskMode())
        return std::nullopt;
    const QFileInfo info(fullStandardDevicePathWithPath(path));
    // exists() follows links, so a dangling link needs isSymLink to be kept; it is then described
    // as a link of size 0.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QVariantMap attributes;
    attributes.insert(QStringLiteral("NSFileSize"),
                      info.isSymLink() ? QVariant(qint64(0)) : QVariant(info.size()));
    attributes.insert(QStringLiteral("NSFileType"),
                      info.isSymLink()   ? QStringLiteral("NSFileTypeSymbolicLink")
                          : info.isDir() ? QStringLiteral("NSFileTypeDirectory")
                                         : QStringLiteral("NSFileTypeRegular"));
    // Dates are given in UTC, and a creation date only where the file system reports one.
    attributes.insert(QStringLiteral("NSFileModificationDate"), info.lastModified().toUTC());
    const QDateTime created = info.birthTime();
    if (created.isValid())
        attributes.insert(QStringLiteral("NSFileCreationDate"), created.toUTC());
    attributes.insert(QStringLiteral("NSFilePosixPermissions"), qint64(info.permissions()));
    return attributes;
}

std::optional<qint64> QELDeviceInterface::fileSizeAtPath(const QString& path) const
{
    // Built on getFileInfo, so it serves both branches; a folder has no size and gives nullopt.
    const std::optional<QVariantMap> info = getFileInfo(path);
    if (!info)
        return std::nullopt;
    const AfcFileInfo file = AfcFileInfo::fromMap(*info);
    return file.kind == AfcFileInfo::Kind::Directory ? std::nullopt : file.size;
}

bool QELDeviceInterface::isDirectoryAtPath(const QString& path) const
{
    assertNotOnGuiThread();
    if (path.isNull())
        return false;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection)
            return false;
        // The item's type from its information; a listing only when the
        // device does not say.
        AfcConnection::KeyValues info;
        // One fileInfo request settles most cases; the listing is a second request, made only when
        // the kind is Unknown.
        if (noteAfc(connection->fileInfo(normalisedDevicePath(path), &info), "fileInfo",
                    normalisedDevicePath(path), true)
            != AfcResult::kSuccess)
            return false;
        const AfcFileInfo::Kind kind = AfcFileInfo::fromKeyValues(info).kind;
        if (kind != AfcFileInfo::Kind::Unknown)
            return kind == AfcFileInfo::Kind::Directory;
        QStringList entries;
        return noteAfc(connection->directoryRead(normalisedDevicePath(path), &entries),
                       "directoryRead", normalisedDevicePath(path))
            == AfcResult::kSuccess;
    }
    if (!diskMode())
        return false;
    const QFileInfo info(fullStandardDevicePathWithPath(path));
    // isDir follows links, so a link to a folder counts. A path that leaves the volume maps to ""
    // and gives false.
    return info.isDir();
}

bool QELDeviceInterface::makeDir(const QString& path) const
{
    assertNotOnGuiThread();
    if (path.isNull())
        return false;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        return connection
            && noteAfc(connection->directoryCreate(normalisedDevicePath(path)), "directoryCreate",
                       normalisedDevicePath(path))
            == AfcResult::kSuccess;
    }
    const QString full = diskMode() ? fullStandardDevicePathWithPath(path) : QString();
    // mkpath creates missing parents and also succeeds when the folder already exists.
    return !full.isEmpty() && QDir().mkpath(full);
}

// refused, when given, is only ever incremented, so the caller must start it at 0.
std::optional<QStringList> QELDeviceInterface::directoryContents(const QString& path,
                                                                 int* refused) const
{
    assertNotOnGuiThread();
    // Checking first turns a file, or a missing path, into nullopt before any listing is tried.
    if (path.isNull() || !isDirectoryAtPath(path))
        return std::nullopt;
    QStringList names;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection
            || noteAfc(connection->directoryRead(normalisedDevicePath(path), &names),
                       "directoryRead", normalisedDevicePath(path))
                != AfcResult::kSuccess)
            return std::nullopt;
    } else {
        if (!diskMode())
            return std::nullopt;
        const QString full = fullStandardDevicePathWithPath(path);
        if (full.isEmpty())
            return std::nullopt;
        // Read with readdir rather than QDir, which silently leaves out a
        // name that is not UTF-8: such an entry cannot be named again, and a
        // folder copy must learn that it was left behind.
        DIR* folder = ::opendir(QFile::encodeName(full).constData());
        if (!folder)
            return std::nullopt;
        while (const dirent* entry = ::readdir(folder)) {
            const QByteArray raw(entry->d_name);
            if (raw == "." || raw == "..")
                continue;
            // A new decoder for each entry, so an error in one name does not mark the next.
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString name = utf8(raw);
            if (utf8.hasError()) {
                qCWarning(lcOrvane)
                    << "Ignoring a directory entry whose name is not UTF-8 in" << path;
                if (refused)
                    ++*refused;
                continue;
            }
            names.append(name);
        }
        ::closedir(folder);
        // Disk-mode names are sorted, so their order does not depend on readdir; file-service
        // names keep the device's order.
        names.sort();
    }
    QStringList result;
    result.reserve(names.size());
    for (const QString& name : std::as_const(names)) {
        // This filter covers both branches, since the service listing may include "." and "..".
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // No file system holds such a name: it can only lead elsewhere.
        if (!SafePath::isPlainName(name)) {
            qCWarning(lcOrvane) << "Ignoring a directory entry that is not a plain name:" << name
                                << "in" << path;
            if (refused)
                ++*refused;
            continue;
        }
        result.append(name);
    }
    return result;
}

std::optional<QByteArray> QELDeviceInterface::getDataContentsAtPathStartingAtPostisionForLength(
    const QString& path, quint64 offset, quint32 length) const
{
    // Returns length bytes from offset. How a range past the end is handled differs by branch.
    assertNotOnGuiThread();
    if (path.isNull())
        return std::nullopt;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection)
            return std::nullopt;
        uint64_t ref = 0;
        const QString devicePath = normalisedDevicePath(path);
        if (noteAfc(connection->fileRefOpen(devicePath, AfcFileMode::ReadOnly, &ref), "fileRefOpen",
                    devicePath)
            != AfcResult::kSuccess)
            return std::nullopt;
        std::optional<QByteArray> answer;
        if (noteAfc(connection->fileRefSeek(ref, offset), "fileRefSeek", devicePath)
            == AfcResult::kSuccess) {
            QByteArray data;
            data.reserve(static_cast<qsizetype>(length));
            char* buffer = blockBuffer();
            bool failed = false;
            // Reads in pieces of up to 4 MiB until length bytes have arrived. A read of 0 bytes
            // before then fails the whole request, so here a range past the end gives nullopt. A
            // length of 0 gives an empty array.
            while (static_cast<quint32>(data.size()) < length) {
                const uint32_t wanted =
                    static_cast<uint32_t>(std::min<qint64>(length - data.size(), kBlockSize));
                uint32_t got = 0;
                if (noteAfc(connection->fileRefRead(ref, buffer, wanted, &got), "fileRefRead",
                            devicePath)
                        != AfcResult::kSuccess
                    || got == 0) {
                    failed = true;
                    break;
                }
                data.append(buffer, static_cast<qsizetype>(got));
            }
            if (!failed)
                answer = data;
        }
        // Closed after every successful open, whether or not the seek and the reads succeeded.
        connection->fileRefClose(ref);
        return answer;
    }
    if (!diskMode())
        return std::nullopt;
    QFile file(fullStandardDevicePathWithPath(path));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An offset above the qint64 maximum cannot be passed to QFile::seek, so it is refused.
    if (offset > static_cast<quint64>(std::numeric_limits<qint64>::max())
        || !file.seek(static_cast<qint64>(offset)))
        return std::nullopt;
    // Unlike the file-service branch, a range past the end returns only the bytes that exist,
    // possibly none.
    QByteArray data = file.read(length);
    // Callers get an empty array rather than a null one.
    if (data.isNull())
        data = QByteArray("");
    return data;
}

bool QELDeviceInterface::copyFileFromDeviceAtToLocalPath(const QString& devicePath,
                                                         const QString& localPath,
                                                         const std::atomic<bool>* cancel,
                                                         const QDateTime& modified)
{
    assertNotOnGuiThread();
    // Any existing local name, even a dangling link, is refused; the file is never overwritten.
    if (devicePath.isNull() || localPath.isEmpty() || localExists(localPath))
        return false;
    const QString parent = QFileInfo(localPath).absolutePath();
    if (!QDir().mkpath(parent)) {
        CopyFailures::noteErrno(errno);
        return false;
    }
    return copyFileToNewLocalPath(devicePath, localPath, cancel, modified);
}

// Shared by the single copy and the folder copy. It expects a free local name whose parent exists,
// and returns true only once the finished file has its name.
bool QELDeviceInterface::copyFileToNewLocalPath(const QString& devicePath, const QString& localPath,
                                                const std::atomic<bool>* cancel,
                                                const QDateTime& modified)
{
    m_cancelFileOperation.store(false);
    // The generation at the start; a later setCancelFileOperation(true) increments it, and the
    // comparison in the loop stops this copy.
    const quint64 cancelGeneration = m_cancelGeneration.load();

    if (connectedDeviceOperatingSystem() == 1) {
        sendCommunicating(true, devicePath);
        const auto connection = afc();
        const bool copied = connection
            && copyFileFromAfc(*connection, devicePath, localPath, cancel, cancelGeneration,
                               modified);
        // Sent on success and failure alike, so every true is matched by a false.
        sendCommunicating(false, devicePath);
        return copied;
    }
    if (!diskMode())
        return false;

    const int source =
        ::open(QFile::encodeName(fullStandardDevicePathWithPath(devicePath)).constData(),
               O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        CopyFailures::note(errno == ENOENT ? CopyFailure::MissingOnDevice : CopyFailure::Failed);
        return false;
    }
    const auto closeSource = qScopeGuard([source] { ::close(source); });
    struct stat info {};
    // fstat on the open descriptor checks the very file that is read; only regular files are
    // copied.
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    PartFile target(localPath);
    if (!target.isOpen())
        return false;
    // With no date from the caller, the source's mtime is used in milliseconds: tv_sec 10 and
    // tv_nsec 999,999,999 give 10,999 ms, dropping the rest.
    target.setModified(modified.isValid()
                           ? modified
                           : QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000
                                                                + info.st_mtim.tv_nsec / 1000000,
                                                            Qt::UTC));
    // With an injected write failure the kernel copy is skipped, so every write passes through
    // writeBlock.
    bool kernelCopy = !CopyFailures::writeFailureInjected();
    for (;;) {
        // Checked before each block. A return here destroys target, which discards the partial
        // file.
        if ((cancel && cancel->load()) || m_cancelGeneration.load() != cancelGeneration
            || m_quitting.load()) {
            CopyFailures::note(CopyFailure::Cancelled);
            return false;
        }
        if (kernelCopy) {
            // Both files are local: the kernel copies (or shares) the blocks.
            const ssize_t got = ::copy_file_range(source, nullptr, target.descriptor(), nullptr,
                                                  static_cast<size_t>(kBlockSize), 0);
            // 0 bytes means the end of the source.
            if (got == 0)
                break;
            if (got > 0) {
                CopyByteMeter::noteBytes(got);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (!kernelCopyUnavailable(errno)) {
                CopyFailures::noteErrno(errno);
                return false;
            }
            // Falls through to read and write for this block and every later one.
            kernelCopy = false;
        }
        char* buffer = blockBuffer();
        const ssize_t got = ::read(source, buffer, static_cast<size_t>(kBlockSize));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            CopyFailures::note(CopyFailure::Failed);
            return false;
        }
        if (got == 0)
            break;
        if (!writeBlock(target.descriptor(), buffer, got))
            return false;
        CopyByteMeter::noteBytes(got);
    }
    // Only now does the complete file take the target's name.
    return target.commit();
}

// Only the end of the file sets complete. Every other exit skips commit, so PartFile discards what
// was written.
bool QELDeviceInterface::copyFileFromAfc(AfcConnection& connection, const QString& devicePath,
                                         const QString& localPath, const std::atomic<bool>* cancel,
                                         quint64 cancelGeneration, const QDateTime& modified)
{
    uint64_t ref = 0;
    const QString source = normalisedDevicePath(devicePath);
    const int opened =
        noteAfc(connection.fileRefOpen(source, AfcFileMode::ReadOnly, &ref), "fileRefOpen", source);
    if (opened != AfcResult::kSuccess) {
        CopyFailures::note(opened == AfcResult::kNotFound ? CopyFailure::MissingOnDevice
                                                          : CopyFailure::Failed);
        return false;
    }
    // The bytes go to a file without a name in the target's folder, which
    // becomes the target only once the whole file has arrived.
    PartFile target(localPath);
    if (!target.isOpen()) {
        connection.fileRefClose(ref);
        return false;
    }
    // The caller's date comes first; otherwise a second fileInfo request to the device.
    target.setModified(modified.isValid() ? modified : afcModificationTime(connection, source));
    char* buffer = blockBuffer();
    bool kernelCopy = !CopyFailures::writeFailureInjected();
    bool complete = false;
    for (;;) {
        if ((cancel && cancel->load()) || m_cancelGeneration.load() != cancelGeneration
            || m_quitting.load()) {
            CopyFailures::note(CopyFailure::Cancelled);
            break;
        }
        uint32_t got = 0;
        if (kernelCopy) {
            // A service whose files are local copies them inside the kernel.
            const int code = connection.fileRefCopyToDescriptor(
                ref, target.descriptor(), static_cast<uint32_t>(kBlockSize), &got);
            // No bytes moved, so nothing is counted; the buffer path serves the rest of the copy.
            if (code == AfcResult::kNotSupported) {
                kernelCopy = false;
                continue;
            }
            // Noted as the read it stands for.
            if (noteAfc(code, "fileRefRead", source) != AfcResult::kSuccess) {
                // The kernel's copy writes too: a full disk shows in errno.
                CopyFailures::note(errno == ENOSPC || errno == EDQUOT ? CopyFailure::DiskFull
                                                                      : CopyFailure::Failed);
                break;
            }
            if (got == 0) {
                complete = true;
                break;
            }
            CopyByteMeter::noteBytes(got);
            continue;
        }
        if (noteAfc(connection.fileRefRead(ref, buffer, static_cast<uint32_t>(kBlockSize), &got),
                    "fileRefRead", source)
            != AfcResult::kSuccess) {
            CopyFailures::note(CopyFailure::Failed);
            break;
        }
        // A read of 0 bytes skips the write and then ends the copy as complete.
        if (got > 0 && !writeBlock(target.descriptor(), buffer, static_cast<qint64>(got)))
            break;
        CopyByteMeter::noteBytes(got);
        // Example: a 10 MiB file reads 4, 4 and 2 MiB; the 2 MiB read is shorter than a block and
        // ends the copy. A file of exactly 8 MiB needs a third read, which returns 0.
        if (got < kBlockSize) {
            complete = true;
            break;
        }
    }
    // The device file is closed before commit on every path.
    connection.fileRefClose(ref);
    return complete && target.commit();
}

bool QELDeviceInterface::copyDirectoryFromDeviceAtToLocalPath(const QString& devicePath,
                                                              const QString& localPath,
                                                              const std::atomic<bool>* cancel)
{
    assertNotOnGuiThread();
    if (devicePath.isNull() || localPath.isEmpty() || !isDirectoryAtPath(devicePath))
        return false;
    if (!QDir().mkpath(localPath))
        return false;
    // The local path is made absolute, so every child path built below is absolute too.
    return copyDirectoryWorker(devicePath, QFileInfo(localPath).absoluteFilePath(), cancel, 0);
}

bool QELDeviceInterface::copyDirectoryWorker(const QString& devicePath, const QString& localPath,
                                             const std::atomic<bool>* cancel, int depth)
{
    if (depth > kMaxFolderDepth) {
        qCWarning(lcOrvane) << "Folder nesting too deep, not copied:" << devicePath;
        return false;
    }
    int refused = 0;
    const std::optional<QStringList> entries = directoryContents(devicePath, &refused);
    if (!entries)
        return false;
    // An entry the device listed but that cannot be copied (a name that would
    // leave the folder) makes the copy incomplete, and the caller must say so.
    bool allCopied = refused == 0;
    for (const QString& name : *entries) {
        // Only the caller's flag is checked between entries; the generation and quitting are
        // checked inside each file copy.
        if (cancel && cancel->load())
            return false;
        // directoryContents only answers plain names; checked again here
        // because this name becomes a local path.
        if (!SafePath::isPlainName(name)) {
            allCopied = false;
            continue;
        }
        const QString deviceChild = joinDevicePath(devicePath, name);
        const QString localChild = localPath + QLatin1Char('/') + name;
        // One question to the device per entry (its type and its date), and
        // one local lstat.
        QDateTime modified;
        // modified carries the device's date on to the file copy; in disk mode it stays invalid
        // and the source's mtime is used.
        const EntryType type = entryTypeAtPath(deviceChild, &modified);
        if (type == EntryType::Missing) {
            // Listed, yet not found by its name: a name that is not valid
            // UTF-8 reads back as another name. It was not copied.
            qCWarning(lcOrvane) << "A listed entry could not be found to copy:" << deviceChild;
            allCopied = false;
            continue;
        }
        struct stat existing {};
        // lstat does not follow a local link: a link to a folder counts as not a folder, and that
        // entry is not copied.
        const bool present = lstat(QFile::encodeName(localChild).constData(), &existing) == 0;
        if (type == EntryType::Directory) {
            // Example: a device folder whose name a local regular file holds is not copied. A
            // missing one gets mkdir, a single level, since its parent exists by now.
            if (present ? !S_ISDIR(existing.st_mode) : !QDir().mkdir(localChild)) {
                allCopied = false;
                continue;
            }
            // A failing subfolder marks the copy incomplete, but its siblings are still copied.
            if (!copyDirectoryWorker(deviceChild, localChild, cancel, depth + 1))
                allCopied = false;
        } else {
            // A file already present locally is kept, as the single copy does.
            if (present)
                continue;
            // A file kept above counts as copied; a failed copy only marks the result and the loop
            // goes on.
            if (!copyFileToNewLocalPath(deviceChild, localChild, cancel, modified))
                allCopied = false;
        }
    }
    return allCopied;
}

bool QELDeviceInterface::copyLocalFileAtToDevicePath(const QString& localPath,
                                                     const QString& devicePath,
                                                     const std::atomic<bool>* cancel)
{
    assertNotOnGuiThread();
    // Refused when the device already has the target, so nothing is replaced.
    if (localPath.isEmpty() || devicePath.isNull() || fileExistsAtPath(devicePath))
        return false;
    QFile source(localPath);
    if (!QFileInfo(localPath).isFile() || !source.open(QIODevice::ReadOnly)) {
        CopyFailures::note(CopyFailure::Failed);
        return false;
    }
    // Records Cancelled each time it answers true.
    auto cancelled = [cancel] {
        if (!cancel || !cancel->load())
            return false;
        CopyFailures::note(CopyFailure::Cancelled);
        return true;
    };
    const QString target = normalisedDevicePath(devicePath);
    // Example: "/x.mp3" is written as "/x.mp3" followed by a fixed marker and the random suffix,
    // in the same folder.
    const QString temporary = target + QStringLiteral(".orvane-upload-") + uniqueSuffix();

    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection)
            return false;
        uint64_t ref = 0;
        if (noteAfc(connection->fileRefOpen(temporary, AfcFileMode::WriteOnly, &ref), "fileRefOpen",
                    temporary)
            != AfcResult::kSuccess)
            return false;
        char* buffer = blockBuffer();
        bool written = true;
        for (;;) {
            if (cancelled()) {
                written = false;
                break;
            }
            // QFile::read gives -1 on error and 0 at end of file.
            const qint64 got = source.read(buffer, kBlockSize);
            if (got < 0) {
                written = false;
                break;
            }
            if (got == 0)
                break;
            qint64 sent = 0;
            // A write may take fewer bytes than offered, so the loop sends the rest. Taking 0
            // bytes counts as failure, so the loop cannot spin.
            while (sent < got) {
                uint32_t put = 0;
                if (noteAfc(connection->fileRefWrite(ref, buffer + sent,
                                                     static_cast<uint32_t>(got - sent), &put),
                            "fileRefWrite", temporary)
                        != AfcResult::kSuccess
                    || put == 0) {
                    written = false;
                    break;
                }
                sent += put;
            }
            if (!written)
                break;
            CopyByteMeter::noteBytes(sent);
        }
        // A failed close fails the upload too, even when every write succeeded.
        const bool closed = noteAfc(connection->fileRefClose(ref), "fileRefClose", temporary)
            == AfcResult::kSuccess;
        // The upload becomes the target only when complete, and never replaces
        // a file that appeared meanwhile.
        if (written && closed && !fileExistsAtPath(target)
            && noteAfc(connection->renamePath(temporary, target), "renamePath", target)
                == AfcResult::kSuccess)
            return true;
        // On every failure the temporary is removed, partial or complete, and the result of the
        // removal is not checked.
        connection->removePath(temporary);
        return false;
    }
    if (!diskMode())
        return false;
    const QString fullTarget = fullStandardDevicePathWithPath(target);
    const QString fullTemporary = fullStandardDevicePathWithPath(temporary);
    const QByteArray nativeTemporary = QFile::encodeName(fullTemporary);
    // O_EXCL never reuses an existing file of that name, and mode 0666 is reduced by the umask. An
    // empty path, returned for a volume escape, gives -1 without any open.
    const int out = fullTemporary.isEmpty()
        ? -1
        : ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        CopyFailures::noteErrno(errno);
        return false;
    }
    char* buffer = blockBuffer();
    bool written = true;
    for (;;) {
        // A cancel becomes -1, so it leaves through the same failure path as a read error.
        const qint64 got = cancelled() ? -1 : source.read(buffer, kBlockSize);
        if (got < 0 || (got > 0 && !writeBlock(out, buffer, got))) {
            written = false;
            break;
        }
        if (got == 0)
            break;
        CopyByteMeter::noteBytes(got);
    }
    if (written) {
        // The file on the volume keeps the date of the user's file.
        struct stat from {};
        if (::fstat(source.handle(), &from) == 0) {
            // The user's file's mtime is copied, access time left as is, only when every byte was
            // written.
            const timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
            ::futimens(out, times);
        }
    }
    // A close that fails after good writes fails the upload; when writing had already failed, its
    // error stays the one recorded.
    if (::close(out) != 0 && written) {
        CopyFailures::noteErrno(errno);
        written = false;
    }
    // QFile::rename does not overwrite an existing file; localExists checks first and also counts
    // a dangling link.
    if (written && !localExists(fullTarget) && QFile::rename(fullTemporary, fullTarget))
        return true;
    ::unlink(nativeTemporary.constData());
    return false;
}

bool QELDeviceInterface::deletePath(const QString& path)
{
    assertNotOnGuiThread();
    if (path.isNull() || !fileExistsAtPath(path))
        return false;
    const QString target = normalisedDevicePath(path);
    // Paths such as "", "." or ".." normalise to "/" and are refused with it.
    if (target == QLatin1String("/"))
        return false;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        return connection
            && noteAfc(connection->removePath(target), "removePath", target) == AfcResult::kSuccess;
    }
    if (!diskMode())
        return false;
    const QString full = fullStandardDevicePathWithPath(target);
    if (full.isEmpty())
        return false;
    const QFileInfo info(full);
    // A folder goes only when it is empty, as on the device's own file service.
    if (info.isDir() && !info.isSymLink())
        return QDir().rmdir(full);
    // On a link, QFile::remove removes the link itself, not what it leads to.
    return QFile::remove(full);
}

bool QELDeviceInterface::renamePath(const QString& from, const QString& to)
{
    assertNotOnGuiThread();
    if (from.isNull() || to.isNull() || !fileExistsAtPath(from))
        return false;
    const QString source = normalisedDevicePath(from);
    const QString target = normalisedDevicePath(to);
    // Both sides are normalised first, so "a/../" reaches the root check as "/".
    if (source == QLatin1String("/") || target == QLatin1String("/"))
        return false;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        return connection
            && noteAfc(connection->renamePath(source, target), "renamePath", source)
            == AfcResult::kSuccess;
    }
    if (!diskMode())
        return false;
    // An escaping path maps to "", and rename on it fails.
    return std::rename(QFile::encodeName(fullStandardDevicePathWithPath(source)).constData(),
                       QFile::encodeName(fullStandardDevicePathWithPath(target)).constData())
        == 0;
}
