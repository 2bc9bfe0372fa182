// SPDX-License-Identifier: GPL-3.0-or-later
// Over the file service (AFC) for iOS devices, through the file system below
// the mount point for disk-mode iPods.
#include "DeviceFileAccess.h"

#include <cerrno>
#include <limits>

#include <dirent.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "AfcConnection.h"
#include "AfcFileInfo.h"
#include "CopyFailure.h"
#include "DeviceConnectionState.h"
#include "DeviceFileBlocks.h"
#include "DevicePath.h"
#include "Log.h"
#include "SafePath.h"
#include "ThreadCheck.h"

namespace {

// True only when every character is an ASCII digit, and also true for an empty string because the
// loop never runs. getFileInfo uses it to decide which values become numbers: "4096" becomes 4096,
// while "-5" stays text even though toLongLong accepts it, and "12a" stays text.
bool allDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

// Only a reference is kept, so the shared connection state must outlive this object.
DeviceFileAccess::DeviceFileAccess(DeviceConnectionState& state)
    : m_state(state)
{
}

// Selects the access path of every call below: 1 goes through the device's file service, and
// anything else falls to the mounted volume when disk mode is on.
qint64 DeviceFileAccess::connectedDeviceOperatingSystem() const
{
    return m_state.connectedDeviceOperatingSystem.load();
}

std::shared_ptr<AfcConnection> DeviceFileAccess::afc() const { return m_state.afc(); }

bool DeviceFileAccess::diskMode() const { return m_state.diskMode(); }

// Returns `code` unchanged so callers can compare it inline. Success is silent, and so is
// not-found when the caller counts it as an answer. Any other code is logged, with timeouts worded
// apart, and it overwrites the single last-error record under its own mutex, so only the most
// recent failure is kept.
int DeviceFileAccess::noteAfc(int code, const char* operation, const QString& path,
                              bool notFoundIsAnswer) const
{
    if (code == AfcResult::kSuccess || (notFoundIsAnswer && code == AfcResult::kNotFound))
        return code;
    if (code == AfcResult::kTimedOut)
        qCWarning(lcOrvane).nospace() << "The device's file service did not answer " << operation
                                      << " of " << path << " in time";
    else
        qCWarning(lcOrvane).nospace() << "The device's file service answered " << code << " to "
                                      << operation << " of " << path;
    std::lock_guard lock(m_afcErrorMutex);
    m_lastAfcError = AfcCallError{code, QString::fromLatin1(operation), path};
    return code;
}

// Only consulted after a path turned out missing, to tell a missing file from a vanished volume. A
// refused root (empty string) also counts as gone.
bool DeviceFileAccess::volumeGone() const
{
    // A volume that was unmounted leaves its folder empty or takes it along;
    // one pulled out while mounted can no longer be listed.
    const QString root = fullStandardDevicePathWithPath(QStringLiteral("/"));
    return root.isEmpty()
        || QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                              | QDir::NoDotAndDotDot);
}

// Returns a copy taken under the mutex, so a later failure on another thread cannot change it
// while it is read.
AfcCallError DeviceFileAccess::lastAfcError() const
{
    std::lock_guard lock(m_afcErrorMutex);
    return m_lastAfcError;
}

// Resets to a default record, so a copy can tell whether anything failed since it began.
void DeviceFileAccess::clearLastAfcError()
{
    std::lock_guard lock(m_afcErrorMutex);
    m_lastAfcError = AfcCallError{};
}

// Trailing slashes are trimmed from the base, but a lone "/" is kept. The device root maps to the
// base itself, and other paths are appended: base "/mnt/ipod/" with relative "/Music" gives
// "/mnt/ipod/Music". An empty return means refused, and callers treat it as failure.
QString DeviceFileAccess::fullStandardDevicePathWithPath(const QString& path) const
{
    QString base = m_state.basePath();
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString relative = normalisedDevicePath(path);
    const QString full = relative == QLatin1String("/") ? base : base + relative;
    // A symlink on the volume may point anywhere on the computer: a path that
    // leaves the volume is no device path, and every call on it fails.
    if (base.isEmpty() || !SafePath::isInside(base, full)) {
        qCWarning(lcOrvane).noquote() << "Refusing a device path that leaves the volume:" << path;
        return QString();
    }
    return full;
}

// Not-found comes back as nullopt without noting a failure, so a probe for a missing file stays
// quiet. Other failures note a disconnect only when the connection broke or the service said it is
// not connected. `connectionOut` is filled only on success, so a caller can reuse that exact
// connection for a follow-up call.
std::optional<AfcConnection::KeyValues> DeviceFileAccess::afcInfo(
    const QString& devicePath, std::shared_ptr<AfcConnection>* connectionOut) const
{
    // A device that left answers nothing about its files: the copy that
    // asked is told so, never that the file is missing.
    const auto connection = afc();
    if (!connection) {
        CopyFailures::note(CopyFailure::DeviceDisconnected);
        return std::nullopt;
    }
    AfcConnection::KeyValues info;
    const int code = noteAfc(connection->fileInfo(devicePath, &info), "fileInfo", devicePath, true);
    if (code != AfcResult::kSuccess) {
        if (code != AfcResult::kNotFound
            && (connection->broken() || code == AfcResult::kNotConnected))
            CopyFailures::note(CopyFailure::DeviceDisconnected);
        return std::nullopt;
    }
    if (connectionOut)
        *connectionOut = connection;
    return info;
}

// A null path is never present. On the file service, existence is a successful info query. On a
// volume, disk mode must be on.
bool DeviceFileAccess::fileExistsAtPath(const QString& path) const
{
    assertNotOnGuiThread();
    if (path.isNull())
        return false;
    if (connectedDeviceOperatingSystem() == 1)
        return afcInfo(normalisedDevicePath(path)).has_value();
    return diskMode() && localPathExists(fullStandardDevicePathWithPath(path));
}

// The two paths return different keys. The service's pairs are copied as they come, with all-digit
// values as qint64, plus a "path" entry. The volume path builds NSFile-style keys and adds no
// "path" entry. When neither path applies, a disconnect is noted.
std::optional<QVariantMap> DeviceFileAccess::getFileInfo(const QString& path) const
{
    assertNotOnGuiThread();
    if (path.isNull())
        return std::nullopt;
    if (connectedDeviceOperatingSystem() == 1) {
        const std::optional<AfcConnection::KeyValues> pairs = afcInfo(normalisedDevicePath(path));
        if (!pairs)
            return std::nullopt;
        QVariantMap record;
        for (const auto& [key, value] : *pairs) {
            // An empty key ends the copy, so any pairs after it are dropped.
            if (key.isEmpty())
                break;
            bool ok = true;
            const qint64 number = value.isEmpty() ? 0 : value.toLongLong(&ok);
            record.insert(key, allDigits(value) && ok ? QVariant(number) : QVariant(value));
        }
        record.insert(QStringLiteral("path"), path);
        return record;
    }
    if (!diskMode()) {
        CopyFailures::note(CopyFailure::DeviceDisconnected);
        return std::nullopt;
    }
    const QString full = fullStandardDevicePathWithPath(path);
    const QFileInfo info(full);
    // exists() follows symlinks, so a dangling link would look missing. The isSymLink check keeps
    // it as a link whose size is reported as 0.
    if (!info.exists() && !info.isSymLink()) {
        if (volumeGone())
            CopyFailures::note(CopyFailure::DeviceDisconnected);
        return std::nullopt;
    }
    QVariantMap attributes;
    attributes.insert(QStringLiteral("NSFileSize"),
                      info.isSymLink() ? QVariant(qint64(0)) : QVariant(info.size()));
    attributes.insert(QStringLiteral("NSFileType"),
                      info.isSymLink()   ? QStringLiteral("NSFileTypeSymbolicLink")
                          : info.isDir() ? QStringLiteral("NSFileTypeDirectory")
                                         : QStringLiteral("NSFileTypeRegular"));
    attributes.insert(QStringLiteral("NSFileModificationDate"), info.lastModified().toUTC());
    const QDateTime created = info.birthTime();
    if (created.isValid())
        attributes.insert(QStringLiteral("NSFileCreationDate"), created.toUTC());
    attributes.insert(QStringLiteral("NSFilePosixPermissions"), qint64(info.permissions()));
    return attributes;
}

// Directories yield nullopt even though they have a size. Any other kind, including an unknown
// one, yields the size that AfcFileInfo read from the map.
std::optional<qint64> DeviceFileAccess::fileSizeAtPath(const QString& path) const
{
    const std::optional<QVariantMap> info = getFileInfo(path);
    if (!info)
        return std::nullopt;
    const AfcFileInfo file = AfcFileInfo::fromMap(*info);
    return file.kind == AfcFileInfo::Kind::Directory ? std::nullopt : file.size;
}

// Refused, missing and unreachable paths all read as "not a directory".
bool DeviceFileAccess::isDirectoryAtPath(const QString& path) const
{
    assertNotOnGuiThread();
    if (path.isNull())
        return false;
    if (connectedDeviceOperatingSystem() == 1) {
        // The item's type from its information; a listing only when the
        // device does not say.
        const QString devicePath = normalisedDevicePath(path);
        std::shared_ptr<AfcConnection> connection;
        const std::optional<AfcConnection::KeyValues> info = afcInfo(devicePath, &connection);
        if (!info)
            return false;
        const AfcFileInfo::Kind kind = AfcFileInfo::fromKeyValues(*info).kind;
        if (kind != AfcFileInfo::Kind::Unknown)
            return kind == AfcFileInfo::Kind::Directory;
        // The device gave no type, so the item counts as a folder exactly when it can be listed.
        // The same connection that answered the info query is used.
        QStringList entries;
        return noteAfc(connection->directoryRead(devicePath, &entries), "directoryRead", devicePath)
            == AfcResult::kSuccess;
    }
    if (!diskMode())
        return false;
    const QFileInfo info(fullStandardDevicePathWithPath(path));
    return info.isDir();
}

// On the file service, a failure is sorted into a copy-failure reason by noteWriteFailure. On a
// volume, mkpath also creates missing parent folders.
bool DeviceFileAccess::makeDir(const QString& path) const
{
    assertNotOnGuiThread();
    if (path.isNull())
        return false;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection) {
            CopyFailures::note(CopyFailure::DeviceDisconnected);
            return false;
        }
        const int code = noteAfc(connection->directoryCreate(normalisedDevicePath(path)),
                                 "directoryCreate", normalisedDevicePath(path));
        if (code != AfcResult::kSuccess)
            noteWriteFailure(code, *connection);
        return code == AfcResult::kSuccess;
    }
    const QString full = diskMode() ? fullStandardDevicePathWithPath(path) : QString();
    if (full.isEmpty()) {
        CopyFailures::note(CopyFailure::DeviceDisconnected);
        return false;
    }
    if (QDir().mkpath(full))
        return true;
    // errno is read right after mkpath fails, before any other call can change it. An existing
    // file at that name is reported as a plain failure.
    CopyFailures::note(QFileInfo(full).isFile() ? CopyFailure::Failed
                                                : CopyFailures::fromErrno(errno));
    return false;
}

// A broken connection is checked first, so a call that timed out counts as a disconnect whatever
// code it returned. The remaining codes map one to one, and anything unlisted is a plain failure.
void DeviceFileAccess::noteWriteFailure(int code, const AfcConnection& connection)
{
    if (connection.broken() || code == AfcResult::kNotConnected)
        CopyFailures::note(CopyFailure::DeviceDisconnected);
    else if (code == AfcResult::kNoSpaceLeft)
        CopyFailures::note(CopyFailure::DeviceFull);
    else if (code == AfcResult::kPermissionDenied)
        CopyFailures::note(CopyFailure::DeviceRefusedFolder);
    else if (code == AfcResult::kIsDirectory)
        CopyFailures::note(CopyFailure::NameIsFolder);
    else if (code == AfcResult::kNotFound)
        CopyFailures::note(CopyFailure::MissingOnDevice);
    else
        CopyFailures::note(CopyFailure::Failed);
}

// The directory check comes first, so a path to a file gives nullopt rather than a read error.
// `refused` is only incremented, never reset, so the caller must start it at zero.
std::optional<QStringList> DeviceFileAccess::directoryContents(const QString& path,
                                                               int* refused) const
{
    assertNotOnGuiThread();
    if (path.isNull() || !isDirectoryAtPath(path))
        return std::nullopt;
    return folderContents(normalisedDevicePath(path), refused);
}

// Expects an already normalised device path. Names from the file service keep the device's order,
// while names from a volume are sorted. Both then go through the same filter, which drops "." and
// ".." and counts every name that is not plain in `refused` when it is given.
std::optional<QStringList> DeviceFileAccess::folderContents(const QString& path, int* refused) const
{
    assertNotOnGuiThread();
    QStringList names;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection
            || noteAfc(connection->directoryRead(path, &names), "directoryRead", path)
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
            // A new decoder for each entry, so one bad name's error state does not mark the names
            // after it.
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
        names.sort();
    }
    QStringList result;
    result.reserve(names.size());
    for (const QString& name : std::as_const(names)) {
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

// On the file service, the data is read block by block into the shared block buffer until `length`
// bytes have arrived. A zero-byte read counts as failure, so asking past the end of the file gives
// nullopt instead of a short answer. The handle is closed on every path once it has been opened.
std::optional<QByteArray> DeviceFileAccess::getDataContentsAtPathStartingAtPostisionForLength(
    const QString& path, quint64 offset, quint32 length) const
{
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
            char* buffer = DeviceFileBlocks::buffer();
            bool failed = false;
            while (static_cast<quint32>(data.size()) < length) {
                const uint32_t wanted = static_cast<uint32_t>(
                    std::min<qint64>(length - data.size(), DeviceFileBlocks::kBlockSize));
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
        connection->fileRefClose(ref);
        return answer;
    }
    if (!diskMode())
        return std::nullopt;
    QFile file(fullStandardDevicePathWithPath(path));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An offset above qint64's range would turn negative in the cast, so it is refused before
    // seeking.
    if (offset > static_cast<quint64>(std::numeric_limits<qint64>::max())
        || !file.seek(static_cast<qint64>(offset)))
        return std::nullopt;
    // On a volume, a read at or past the end returns fewer bytes, possibly none, and that is still
    // a success.
    QByteArray data = file.read(length);
    // A read of nothing can give a null array, which is replaced by an empty one so callers see
    // data that is present but empty.
    if (data.isNull())
        data = QByteArray("");
    return data;
}

// The path must exist first, and the device root is never deleted. On the file service, failures
// are sorted by noteWriteFailure.
bool DeviceFileAccess::deletePath(const QString& path)
{
    assertNotOnGuiThread();
    if (path.isNull() || !fileExistsAtPath(path))
        return false;
    const QString target = normalisedDevicePath(path);
    if (target == QLatin1String("/"))
        return false;
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = afc();
        if (!connection) {
            CopyFailures::note(CopyFailure::DeviceDisconnected);
            return false;
        }
        const int code = noteAfc(connection->removePath(target), "removePath", target);
        if (code != AfcResult::kSuccess)
            noteWriteFailure(code, *connection);
        return code == AfcResult::kSuccess;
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
    return QFile::remove(full);
}

// The source must exist, and neither end may be the root. On the file service, a failure is only
// logged and recorded, not sorted into a copy-failure reason.
bool DeviceFileAccess::renamePath(const QString& from, const QString& to)
{
    assertNotOnGuiThread();
    if (from.isNull() || to.isNull() || !fileExistsAtPath(from))
        return false;
    const QString source = normalisedDevicePath(from);
    const QString target = normalisedDevicePath(to);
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
    // A path refused by fullStandardDevicePathWithPath becomes an empty string, and std::rename
    // then fails on it. On POSIX, an existing file at the target name is replaced.
    return std::rename(QFile::encodeName(fullStandardDevicePathWithPath(source)).constData(),
                       QFile::encodeName(fullStandardDevicePathWithPath(target)).constData())
        == 0;
}
