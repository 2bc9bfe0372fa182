// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceFileCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStringBuilder>

#include "AfcConnection.h"
#include "AfcFileInfo.h"
#include "CopyByteMeter.h"
#include "CopyFailure.h"
#include "DeviceConnectionState.h"
#include "DeviceFileAccess.h"
#include "DeviceFileBlocks.h"
#include "DevicePath.h"
#include "Log.h"
#include "PartFile.h"
#include "SafePath.h"
#include "ThreadCheck.h"
#include "UploadLeftovers.h"

namespace {

// A folder more than 64 levels below the one asked for is refused. This bounds the recursion on a
// device whose folders nest deeply or loop back through a link, since disk mode follows links to
// folders.
constexpr int kMaxFolderDepth = 64;

// Whether copy_file_range failed only because these files cannot be copied
// inside the kernel (other file systems, an old kernel): then read and write.
bool kernelCopyUnavailable(int error)
{
    // Any other errno, such as ENOSPC or EIO, is a real failure that the callers note instead of
    // falling back to read and write.
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Returns an invalid QDateTime when the question fails. The failure is not passed through noteAfc,
// so it never becomes the last error.
QDateTime afcModificationTime(AfcConnection& connection, const QString& devicePath)
{
    AfcConnection::KeyValues info;
    if (connection.fileInfo(devicePath, &info) != AfcResult::kSuccess)
        return {};
    return AfcFileInfo::fromKeyValues(info).modified;
}

// Why a read of the device failed with `code`: the device went away, or
// another failure (`otherwise`).
CopyFailure readFailureOf(const AfcConnection& connection, int code, CopyFailure otherwise)
{
    // A stream that broke during the call and a call made after the connection was gone are both
    // reported as DeviceDisconnected, so the user is told the device left rather than given a
    // general failure.
    return connection.broken() || code == AfcResult::kNotConnected ? CopyFailure::DeviceDisconnected
                                                                   : otherwise;
}

// 64 random bits in base 36 give at most 13 characters, so two uploads of the same target are very
// unlikely to get the same temporary name.
QString uniqueSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

} // namespace

DeviceFileCopy::DeviceFileCopy(DeviceConnectionState& state, DeviceFileAccess& files)
    : m_state(state)
    , m_files(files)
{
}

qint64 DeviceFileCopy::connectedDeviceOperatingSystem() const
{
    // Read anew on each call, so a device that changes between two calls sends the second call
    // down the other path.
    return m_state.connectedDeviceOperatingSystem.load();
}

bool DeviceFileCopy::diskMode() const { return m_state.diskMode(); }

DeviceFileCopy::EntryType DeviceFileCopy::entryTypeAtPath(const QString& path,
                                                          QDateTime* modified) const
{
    // With operating-system value 1 the file service answers, and no connection counts as Missing;
    // otherwise only a disk-mode volume is asked.
    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = m_state.afc();
        if (!connection)
            return EntryType::Missing;
        AfcConnection::KeyValues info;
        const QString& devicePath = path;
        // Passing true means "not found" is an answer here, not a failure to log as the last
        // error.
        if (m_files.noteAfc(connection->fileInfo(devicePath, &info), "fileInfo", devicePath, true)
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
        // Anything that cannot be listed, for any reason including a lost connection, is taken as
        // a file; the later copy of it then notes the real failure when its open fails.
        return connection->directoryRead(devicePath, &entries) == AfcResult::kSuccess
            ? EntryType::Directory
            : EntryType::File;
    }
    // No file service and no mounted volume: there is nothing to look in.
    if (!diskMode())
        return EntryType::Missing;
    // A link counts as what it leads to; a dangling one is still an entry.
    const QByteArray full = QFile::encodeName(m_files.fullStandardDevicePathWithPath(path));
    struct stat info {};
    if (stat(full.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? EntryType::Directory : EntryType::File;
    // lstat succeeds for a dangling link, so it counts as a File; copying it later fails in
    // openVolumeFile with MissingOnDevice.
    return lstat(full.constData(), &info) == 0 ? EntryType::File : EntryType::Missing;
}

void DeviceFileCopy::setCancelFileOperation(bool cancel)
{
    m_cancelFileOperation.store(cancel);
    // Cancels the copies running now; a copy started later is not affected.
    if (cancel)
        ++m_cancelGeneration;
}

bool DeviceFileCopy::copyFileFromDeviceAtToLocalPath(const QString& devicePath,
                                                     const QString& localPath,
                                                     const std::atomic<bool>* cancel,
                                                     const QDateTime& modified)
{
    assertNotOnGuiThread();
    // A null device path, an empty local path or an existing local entry returns false without
    // noting a CopyFailure; a local file is never overwritten.
    if (devicePath.isNull() || localPath.isEmpty() || localPathExists(localPath))
        return false;
    // The local folder is made when the copy's file is, if it is missing.
    return copyFileToNewLocalPath(normalisedDevicePath(devicePath),
                                  {localPath, PartFile::Folder::MakeIfMissing, -1, {}}, cancel,
                                  modified);
}

void DeviceFileCopy::openLocalTarget(std::optional<PartFile>& part, const LocalTarget& local)
{
    // A folder descriptor of zero or more means the directory copy: the file is made by name
    // inside that open folder. The single copy passes -1 and is placed by path with its folder
    // policy.
    if (local.folder >= 0)
        part.emplace(local.folder, local.name);
    else
        part.emplace(local.path, local.make);
}

bool DeviceFileCopy::copyFileToNewLocalPath(const QString& devicePath, const LocalTarget& local,
                                            const std::atomic<bool>* cancel,
                                            const QDateTime& modified)
{
    m_cancelFileOperation.store(false);
    // A cancel issued before this snapshot does not stop this copy; one issued after it stops the
    // copy at the next block.
    const quint64 cancelGeneration = m_cancelGeneration.load();

    if (connectedDeviceOperatingSystem() == 1) {
        // Communication is reported as starting before the connection is fetched and as ending
        // after the copy, including when there is no connection.
        m_state.sendCommunicating(true, devicePath);
        const auto connection = m_state.afc();
        if (!connection)
            CopyFailures::note(CopyFailure::DeviceDisconnected);
        // With no connection the && short-circuits, so the copy is never tried.
        const bool copied = connection
            && copyFileFromAfc(*connection, devicePath, local, cancel, cancelGeneration, modified);
        m_state.sendCommunicating(false, devicePath);
        return copied;
    }
    // Neither path is open: false, with no reason noted.
    if (!diskMode())
        return false;

    // A disk-mode iPod's reads are told as an iOS device's are.
    m_state.sendCommunicating(true, devicePath);
    // The guard ends the report on every return below, early ones included.
    const auto told = qScopeGuard([&] { m_state.sendCommunicating(false, devicePath); });
    struct stat info {};
    const int source = openVolumeFile(devicePath, &info);
    if (source < 0)
        return false;
    // Guards run in reverse order of declaration: the PartFile is destroyed first, then the source
    // is closed, then the end of communication is sent.
    const auto closeSource = qScopeGuard([source] { ::close(source); });
    std::optional<PartFile> part;
    openLocalTarget(part, local);
    // openLocalTarget always emplaces, so the optional is never empty here.
    PartFile& target = *part;
    if (!target.isOpen())
        return false;
    // The caller's date is used when it is valid; otherwise the volume file's mtime is cut to
    // milliseconds. For example, tv_sec 1000 and tv_nsec 999999999 give 1000000 + 999 = 1000999
    // ms.
    target.setModified(modified.isValid()
                           ? modified
                           : QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000
                                                                + info.st_mtim.tv_nsec / 1000000,
                                                            Qt::UTC));
    // With a write failure injected the kernel copy is skipped, because copy_file_range would
    // bypass DeviceFileBlocks::write, where the injection happens.
    bool kernelCopy = !CopyFailures::writeFailureInjected();
    for (;;) {
        // The caller's flag, a newer cancel generation and the program quitting are checked before
        // every block.
        if ((cancel && cancel->load()) || m_cancelGeneration.load() != cancelGeneration
            || m_state.quitting.load()) {
            CopyFailures::note(CopyFailure::Cancelled);
            return false;
        }
        if (kernelCopy) {
            // Both files are local: the kernel copies (or shares) the blocks.
            const ssize_t got =
                ::copy_file_range(source, nullptr, target.descriptor(), nullptr,
                                  static_cast<size_t>(DeviceFileBlocks::kBlockSize), 0);
            // With null offsets copy_file_range advances both files' own positions; 0 means the
            // source has ended.
            if (got == 0)
                break;
            if (got > 0) {
                CopyByteMeter::noteBytes(got);
                continue;
            }
            if (errno == EINTR)
                continue;
            // Only the errnos that mean "cannot copy in the kernel" fall back; every other one
            // ends the copy with its reason.
            if (!kernelCopyUnavailable(errno)) {
                CopyFailures::noteErrno(errno);
                return false;
            }
            // Falls through to read in this same iteration. The earlier kernel copies moved both
            // file positions, so the plain read continues exactly where they stopped.
            kernelCopy = false;
        }
        char* buffer = DeviceFileBlocks::buffer();
        const ssize_t got =
            ::read(source, buffer, static_cast<size_t>(DeviceFileBlocks::kBlockSize));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // A read error on an unmounted or removed volume is reported as a disconnect, anything
            // else as a general failure.
            CopyFailures::note(volumeGone() ? CopyFailure::DeviceDisconnected
                                            : CopyFailure::Failed);
            return false;
        }
        if (got == 0)
            break;
        // write has already noted why it failed.
        if (!DeviceFileBlocks::write(target.descriptor(), buffer, got))
            return false;
        CopyByteMeter::noteBytes(got);
    }
    // Only reaching the end of the source commits the part file; every earlier return leaves it
    // uncommitted.
    return target.commit();
}

bool DeviceFileCopy::copyFileFromAfc(AfcConnection& connection, const QString& devicePath,
                                     const LocalTarget& local, const std::atomic<bool>* cancel,
                                     quint64 cancelGeneration, const QDateTime& modified)
{
    uint64_t ref = 0;
    const QString& source = devicePath;
    // The source is opened before any local file is made, so a missing source creates nothing
    // locally.
    const int opened = m_files.noteAfc(connection.fileRefOpen(source, AfcFileMode::ReadOnly, &ref),
                                       "fileRefOpen", source);
    if (opened != AfcResult::kSuccess) {
        // Not found becomes MissingOnDevice; other codes become a disconnect or a general failure
        // by readFailureOf.
        CopyFailures::note(opened == AfcResult::kNotFound
                               ? CopyFailure::MissingOnDevice
                               : readFailureOf(connection, opened, CopyFailure::Failed));
        return false;
    }
    // The bytes go to a file without a name in the target's folder, which
    // becomes the target only once the whole file has arrived.
    std::optional<PartFile> part;
    openLocalTarget(part, local);
    PartFile& target = *part;
    if (!target.isOpen()) {
        // No guard holds the file reference in this method, so each return must close it itself.
        connection.fileRefClose(ref);
        return false;
    }
    // A second fileInfo question is asked only when the caller supplied no date.
    target.setModified(modified.isValid() ? modified : afcModificationTime(connection, source));
    char* buffer = DeviceFileBlocks::buffer();
    bool kernelCopy = !CopyFailures::writeFailureInjected();
    // Set only when a short block marks the end of the file; every break without it leaves the
    // copy uncommitted.
    bool complete = false;
    // The loop leaves only by break, so the fileRefClose below runs on every exit.
    for (;;) {
        if ((cancel && cancel->load()) || m_cancelGeneration.load() != cancelGeneration
            || m_state.quitting.load()) {
            CopyFailures::note(CopyFailure::Cancelled);
            break;
        }
        uint32_t got = 0;
        if (kernelCopy) {
            // A service whose files are local copies them inside the kernel.
            const int code = connection.fileRefCopyToDescriptor(
                ref, target.descriptor(), static_cast<uint32_t>(DeviceFileBlocks::kBlockSize),
                &got);
            // Nothing was copied, so the loop starts over: the stop checks run again and the same
            // block is then fetched by a plain read.
            if (code == AfcResult::kNotSupported) {
                kernelCopy = false;
                continue;
            }
            // Noted as the read it stands for.
            if (m_files.noteAfc(code, "fileRefRead", source) != AfcResult::kSuccess) {
                // The kernel's copy writes too: a full disk shows in errno.
                CopyFailures::note(errno == ENOSPC || errno == EDQUOT
                                       ? CopyFailure::DiskFull
                                       : readFailureOf(connection, code, CopyFailure::Failed));
                break;
            }
            CopyByteMeter::noteBytes(got);
            // Short only at the end of the file, as a read: a small file
            // costs one transfer, not a second one to find its end.
            if (got < DeviceFileBlocks::kBlockSize) {
                // The short block's bytes are already in the file, written by the service's own
                // copy.
                complete = true;
                break;
            }
            continue;
        }
        const int read = m_files.noteAfc(
            connection.fileRefRead(ref, buffer, static_cast<uint32_t>(DeviceFileBlocks::kBlockSize),
                                   &got),
            "fileRefRead", source);
        // A failed read breaks the loop, so the file reference is still closed and the part file
        // stays uncommitted.
        if (read != AfcResult::kSuccess) {
            CopyFailures::note(readFailureOf(connection, read, CopyFailure::Failed));
            break;
        }
        // A block of 0 bytes skips the write and, being short, still ends the copy as complete.
        if (got > 0
            && !DeviceFileBlocks::write(target.descriptor(), buffer, static_cast<qint64>(got)))
            break;
        CopyByteMeter::noteBytes(got);
        // A 10 MiB file reads 4, 4 and 2 MiB, and the short 2 MiB ends it. An 8 MiB file reads 4,
        // 4 and then 0 bytes.
        if (got < DeviceFileBlocks::kBlockSize) {
            complete = true;
            break;
        }
    }
    // The close result is not checked: every byte has already been read or the copy has already
    // failed.
    connection.fileRefClose(ref);
    // The && short-circuits, so an incomplete copy is never committed.
    return complete && target.commit();
}

bool DeviceFileCopy::copyDirectoryFromDeviceAtToLocalPath(const QString& devicePath,
                                                          const QString& localPath,
                                                          const std::atomic<bool>* cancel)
{
    assertNotOnGuiThread();
    // The device is asked whether the path is a folder; a file or a missing path returns false.
    if (devicePath.isNull() || localPath.isEmpty() || !m_files.isDirectoryAtPath(devicePath))
        return false;
    const QString local = QFileInfo(localPath).absoluteFilePath();
    // When mkdir succeeds the folder is new and empty, and the worker skips its local look-ups. If
    // it fails, because the folder exists or a parent is missing, mkpath makes or accepts it and
    // made stays false. For example, for /a/b with /a missing, both are made and the entries are
    // still looked for.
    const bool made = ::mkdir(QFile::encodeName(local).constData(), 0777) == 0;
    if (!made && !QDir().mkpath(local))
        return false;
    // The top folder is depth 0.
    return copyDirectoryWorker(normalisedDevicePath(devicePath), local, made, cancel, 0);
}

bool DeviceFileCopy::copyDirectoryWorker(const QString& devicePath, const QString& localPath,
                                         bool madeNow, const std::atomic<bool>* cancel, int depth)
{
    // Depths 0 through 64 are copied; a folder at depth 65 returns false, which marks its parent's
    // copy incomplete.
    if (depth > kMaxFolderDepth) {
        qCWarning(lcOrvane) << "Folder nesting too deep, not copied:" << devicePath;
        return false;
    }
    int refused = 0;
    // Known to be a folder: by the caller's question, or by its entry's.
    const std::optional<QStringList> entries = m_files.folderContents(devicePath, &refused);
    // A folder that cannot be listed copies nothing and reports the whole folder as not copied.
    if (!entries)
        return false;
    // An entry the device listed but that cannot be copied (a name that would
    // leave the folder) makes the copy incomplete, and the caller must say so.
    bool allCopied = refused == 0;
    // The folder is normalised once; a plain name added to it keeps it so.
    const QString devicePrefix =
        devicePath == QLatin1String("/") ? devicePath : devicePath + QLatin1Char('/');
    // The local folder, held open: its entries are made and looked for by
    // their names in it, not by paths walked again for each of them.
    const int folder =
        ::open(QFile::encodeName(localPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        CopyFailures::noteErrno(errno);
        return false;
    }
    // The folder is closed on every return, including a cancel inside the loop.
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    const auto localEntry = [folder](const QByteArray& name, struct stat* info) {
        // AT_SYMLINK_NOFOLLOW shows a local link as a link. A link named like a device folder is
        // therefore not a directory, and that entry is skipped as not copied.
        return ::fstatat(folder, name.constData(), info, AT_SYMLINK_NOFOLLOW) == 0;
    };
    // A name the device lists twice is one entry, copied once. Names that
    // differ only in case are two files on the device, but one on a target
    // that ignores case (FAT and exFAT drives, casefolded folders): there
    // the second meets the first and must not be counted as copied. Each
    // folded name keeps the name that took it first; the names that met
    // another (rare) are kept apart.
    QHash<QString, QString> firstByFolded;
    firstByFolded.reserve(entries->size());
    QSet<QString> metAnother;
    for (const QString& name : *entries) {
        // Only the caller's flag is checked per entry; each file copy below checks the cancel
        // generation itself.
        if (cancel && cancel->load())
            return false;
        // folderContents only answers plain names; checked again here
        // because this name becomes a local path.
        if (!SafePath::isPlainName(name)) {
            allCopied = false;
            continue;
        }
        // One look into the table for each name: a plain name is never null,
        // so a null one is a folded name not met before.
        QString& first = firstByFolded[name.toCaseFolded()];
        bool foldsOntoAnother = false;
        if (first.isNull()) {
            first = name;
        } else if (first == name || metAnother.contains(name)) {
            continue;
        } else {
            metAnother.insert(name);
            foldsOntoAnother = true;
        }
        // Made at its length at once: one allocation for each entry.
        const QString deviceChild = devicePrefix % name;
        const QByteArray localName = QFile::encodeName(name);
        // One question to the device per entry (its type and its date).
        QDateTime modified;
        // In disk mode no date is filled in, so modified stays invalid and the file copy dates the
        // file from its own mtime.
        const EntryType type = entryTypeAtPath(deviceChild, &modified);
        if (type == EntryType::Missing) {
            // Listed, yet not found by its name: a name that is not valid
            // UTF-8 reads back as another name. It was not copied.
            qCWarning(lcOrvane) << "A listed entry could not be found to copy:" << deviceChild;
            allCopied = false;
            continue;
        }
        // A folder this copy made holds only what the copy put there, so its
        // entries are not looked for locally first: a file is never named
        // over one that is there, and a folder made again fails with EEXIST.
        struct stat existing {};
        // A folder made by this copy is not searched; present is false without asking.
        bool present = !madeNow && localEntry(localName, &existing);
        if (type == EntryType::Directory) {
            bool made = false;
            if (!present) {
                // EEXIST appears when a case-ignoring target already holds a folded name, even in
                // a folder this copy made. For example, after "Art" is made, mkdirat for "art"
                // fails and the existing entry is looked up.
                made = ::mkdirat(folder, localName.constData(), 0777) == 0;
                if (!made && errno == EEXIST)
                    present = localEntry(localName, &existing);
            }
            if (present && foldsOntoAnother) {
                // Merging the two folders would hide the files of one behind
                // those of the other.
                qCWarning(lcOrvane) << "A folder whose name differs only in case from another's "
                                       "could not be copied beside it:"
                                    << deviceChild;
                allCopied = false;
                continue;
            }
            // A present entry must be a folder; an absent one must have just been made. Any other
            // mkdirat failure leaves both false, and the entry is not copied.
            if (present ? !S_ISDIR(existing.st_mode) : !made) {
                allCopied = false;
                continue;
            }
            // made is passed on, so a folder that already existed is walked with look-ups and its
            // existing files are kept.
            if (!copyDirectoryWorker(deviceChild, localPath + QLatin1Char('/') + name, made, cancel,
                                     depth + 1))
                allCopied = false;
        } else if (present) {
            // A file already present locally is kept, as the single copy
            // does; but the file of another name that took its place is not it.
            if (foldsOntoAnother) {
                qCWarning(lcOrvane) << "A file whose name differs only in case from another's "
                                       "could not be copied beside it:"
                                    << deviceChild;
                allCopied = false;
            }
        } else if (!copyFileToNewLocalPath(deviceChild,
                                           {QString(), PartFile::Folder::Exists, folder, localName},
                                           cancel, modified)) {
            allCopied = false;
        }
    }
    return allCopied;
}

bool DeviceFileCopy::copyLocalFileAtToDevicePath(const QString& localPath,
                                                 const QString& devicePath,
                                                 const std::atomic<bool>* cancel)
{
    assertNotOnGuiThread();
    if (localPath.isEmpty() || devicePath.isNull())
        return false;
    // An existing file at the target returns false with no reason noted; only a folder there notes
    // NameIsFolder.
    if (m_files.fileExistsAtPath(devicePath)) {
        // A folder of that name is no file that is there already.
        if (m_files.isDirectoryAtPath(devicePath))
            CopyFailures::note(CopyFailure::NameIsFolder);
        return false;
    }
    QFile source(localPath);
    // isFile rejects folders and special files before the open is tried.
    if (!QFileInfo(localPath).isFile() || !source.open(QIODevice::ReadOnly)) {
        CopyFailures::note(CopyFailure::Failed);
        return false;
    }
    // Uploads check only the caller's flag; the cancel generation does not stop them.
    auto cancelled = [cancel] {
        if (!cancel || !cancel->load())
            return false;
        CopyFailures::note(CopyFailure::Cancelled);
        return true;
    };
    // The file on the device keeps the date of the user's file.
    struct stat from {};
    // When fstat fails, the device file keeps the date the device gives it.
    const bool dated = ::fstat(source.handle(), &from) == 0;
    const QString target = normalisedDevicePath(devicePath);
    // The temporary name extends the target's path, so it lies in the same folder and the final
    // rename stays within that folder.
    const QString temporary = target + UploadLeftovers::uploadMarker() + uniqueSuffix();
    // Recorded before the first byte: a partial file that a departure leaves
    // on the device is removed at its next connection.
    const QString device = uploadDevice();

    if (connectedDeviceOperatingSystem() == 1) {
        const auto connection = m_state.afc();
        if (!connection) {
            CopyFailures::note(CopyFailure::DeviceDisconnected);
            return false;
        }
        // Recorded before the open, so a file made by an open whose reply was lost is still known.
        UploadLeftovers::record(device, temporary);
        // Why a call of the upload failed, as the user is told it.
        const auto failed = [&connection](int code) {
            DeviceFileAccess::noteWriteFailure(code, *connection);
        };
        uint64_t ref = 0;
        const int opened =
            m_files.noteAfc(connection->fileRefOpen(temporary, AfcFileMode::WriteOnly, &ref),
                            "fileRefOpen", temporary);
        // The failure reason is noted before deciding whether the recorded leftover can be
        // forgotten.
        if (opened != AfcResult::kSuccess) {
            failed(opened);
            // A refused open made nothing; a lost reply may have made the file.
            if (!connection->broken())
                UploadLeftovers::forget(device, temporary);
            else
                CopyFailures::note(CopyFailure::DeviceDisconnectedPartialLeft);
            return false;
        }
        char* buffer = DeviceFileBlocks::buffer();
        bool written = true;
        for (;;) {
            if (cancelled()) {
                written = false;
                break;
            }
            // Reads up to 4 MiB from the local file; -1 means the read failed.
            const qint64 got = source.read(buffer, DeviceFileBlocks::kBlockSize);
            if (got < 0) {
                CopyFailures::note(CopyFailure::UnreadableEntry);
                written = false;
                break;
            }
            if (got == 0)
                break;
            qint64 sent = 0;
            // The device may take less than it was offered. For example, with 4 MiB read and 1 MiB
            // put, the next call sends the remaining 3 MiB from buffer + 1 MiB. Success with 0 put
            // counts as kWriteError, so the loop cannot spin.
            while (sent < got) {
                uint32_t put = 0;
                const int code = m_files.noteAfc(
                    connection->fileRefWrite(ref, buffer + sent, static_cast<uint32_t>(got - sent),
                                             &put),
                    "fileRefWrite", temporary);
                if (code != AfcResult::kSuccess || put == 0) {
                    failed(code == AfcResult::kSuccess ? AfcResult::kWriteError : code);
                    written = false;
                    break;
                }
                sent += put;
            }
            if (!written)
                break;
            CopyByteMeter::noteBytes(sent);
        }
        // The reference is always closed, even after a failure. Its error becomes the reason only
        // when the writes succeeded, so the first reason stays.
        const int closeCode =
            m_files.noteAfc(connection->fileRefClose(ref), "fileRefClose", temporary);
        if (written && closeCode != AfcResult::kSuccess)
            failed(closeCode);
        const bool closed = closeCode == AfcResult::kSuccess;
        if (written && closed && dated) {
            // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005.
            const uint64_t nanoseconds = static_cast<uint64_t>(from.st_mtim.tv_sec) * 1000000000u
                + static_cast<uint64_t>(from.st_mtim.tv_nsec);
            const int set = connection->setFileTime(temporary, nanoseconds);
            // A date the device cannot take or does not support never fails the upload; only the
            // unexpected codes are logged.
            if (set != AfcResult::kSuccess && set != AfcResult::kNotSupported)
                qCWarning(lcOrvane)
                    << "The device did not take the file's date:" << target << "AFC error" << set;
        }
        // The upload becomes the target only when complete, and never replaces
        // a file that appeared meanwhile.
        if (written && closed) {
            // Checked just before the rename, so a file or folder that appeared during the upload
            // is left as it is.
            if (m_files.fileExistsAtPath(target)) {
                CopyFailures::note(m_files.isDirectoryAtPath(target) ? CopyFailure::NameIsFolder
                                                                     : CopyFailure::Failed);
            } else {
                const int renamed = m_files.noteAfc(connection->renamePath(temporary, target),
                                                    "renamePath", target);
                if (renamed == AfcResult::kSuccess) {
                    UploadLeftovers::forget(device, temporary);
                    return true;
                }
                failed(renamed);
            }
        }
        // Every failure after the open ends here. A removed or missing temporary is forgotten;
        // otherwise it stays recorded for removeUploadLeftovers.
        const int removed = connection->removePath(temporary);
        if (removed == AfcResult::kSuccess || removed == AfcResult::kNotFound)
            UploadLeftovers::forget(device, temporary);
        else if (connection->broken() || removed == AfcResult::kNotConnected)
            CopyFailures::note(CopyFailure::DeviceDisconnectedPartialLeft);
        return false;
    }
    if (!diskMode()) {
        CopyFailures::note(CopyFailure::DeviceDisconnected);
        return false;
    }
    const QString fullTarget = m_files.fullStandardDevicePathWithPath(target);
    const QString fullTemporary = m_files.fullStandardDevicePathWithPath(temporary);
    const QByteArray nativeTemporary = QFile::encodeName(fullTemporary);
    UploadLeftovers::record(device, temporary);
    // O_EXCL never opens an existing file, so a temporary name that is already taken fails rather
    // than being overwritten.
    const int out = fullTemporary.isEmpty()
        ? -1
        : ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        // errno is kept before volumeGone runs, so that call cannot replace the reason.
        const int error = errno;
        if (volumeGone())
            CopyFailures::note(CopyFailure::DeviceDisconnected);
        else
            CopyFailures::noteErrno(error);
        // A failed exclusive create made no file, so the record is dropped.
        UploadLeftovers::forget(device, temporary);
        return false;
    }
    char* buffer = DeviceFileBlocks::buffer();
    bool written = true;
    for (;;) {
        // A cancel turns into a failed read; the lambda has already noted Cancelled.
        const qint64 got = cancelled() ? -1 : source.read(buffer, DeviceFileBlocks::kBlockSize);
        if (got < 0 || (got > 0 && !DeviceFileBlocks::write(out, buffer, got))) {
            written = false;
            break;
        }
        if (got == 0)
            break;
        CopyByteMeter::noteBytes(got);
    }
    if (written && dated) {
        // UTIME_OMIT leaves the access time alone; only the modification time is set to the local
        // file's. The result is not checked.
        const timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
        ::futimens(out, times);
    }
    // An error at close is noted only when everything before it succeeded, so an earlier reason is
    // not replaced.
    if (::close(out) != 0 && written) {
        CopyFailures::noteErrno(errno);
        written = false;
    }
    // QFile::rename also refuses an existing target, so no file on the volume is replaced either
    // way.
    if (written && !localPathExists(fullTarget) && QFile::rename(fullTemporary, fullTarget)) {
        UploadLeftovers::forget(device, temporary);
        return true;
    }
    if (written && QFileInfo(fullTarget).isDir())
        CopyFailures::note(CopyFailure::NameIsFolder);
    // A temporary that is removed or already gone is forgotten; otherwise the user is told that a
    // partial file was left, and it stays recorded.
    if (::unlink(nativeTemporary.constData()) == 0 || errno == ENOENT)
        UploadLeftovers::forget(device, temporary);
    else
        CopyFailures::note(CopyFailure::DeviceDisconnectedPartialLeft);
    return false;
}

QString DeviceFileCopy::uploadDevice() const
{
    // preferencesDevice is shared state, so it is read under the state's mutex.
    std::lock_guard lock(m_state.mutex);
    return m_state.preferencesDevice;
}

void DeviceFileCopy::removeUploadLeftovers()
{
    const QString device = uploadDevice();
    for (const QString& path : UploadLeftovers::recorded(device)) {
        // Only an upload's own name, or a package staged for an install, is
        // ever removed.
        if (!UploadLeftovers::mayRemove(path)) {
            // A recorded path that may not be removed is dropped from the record without touching
            // the device.
            UploadLeftovers::forget(device, path);
            continue;
        }
        // A path that is already gone is forgotten without a delete. One that cannot be deleted
        // stays recorded for the next try.
        if (!m_files.fileExistsAtPath(path) || m_files.deletePath(path)) {
            qCInfo(lcOrvane) << "The partial file of an upload cut short was removed:" << path;
            UploadLeftovers::forget(device, path);
        } else {
            qCWarning(lcOrvane) << "Could not remove the partial file of an upload cut short:"
                                << path;
        }
    }
}

int DeviceFileCopy::openVolumeFile(const QString& devicePath, struct stat* info) const
{
    const int source =
        ::open(QFile::encodeName(m_files.fullStandardDevicePathWithPath(devicePath)).constData(),
               O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        const CopyFailure why =
            errno == ENOENT ? CopyFailure::MissingOnDevice : CopyFailure::Failed;
        // A volume that has gone takes precedence over the errno's own reason.
        CopyFailures::note(volumeGone() ? CopyFailure::DeviceDisconnected : why);
        return -1;
    }
    // A folder or special file, or a failed fstat, returns -1 without noting a reason.
    if (::fstat(source, info) != 0 || !S_ISREG(info->st_mode)) {
        ::close(source);
        return -1;
    }
    return source;
}

bool DeviceFileCopy::volumeGone() const { return m_files.volumeGone(); }

bool DeviceFileCopy::copyStopped(const std::atomic<bool>* cancel, quint64 cancelGeneration) const
{
    // The same three stop tests as the inline loops, with Cancelled noted once the copy stops.
    if ((cancel && cancel->load()) || m_cancelGeneration.load() != cancelGeneration
        || m_state.quitting.load()) {
        CopyFailures::note(CopyFailure::Cancelled);
        return true;
    }
    return false;
}

bool DeviceFileCopy::copyFileFromDeviceAtToLocalPathInPieces(const QString& devicePath,
                                                             const QString& localPath,
                                                             const DeviceFilePlan& plan,
                                                             const std::atomic<bool>* cancel)
{
    assertNotOnGuiThread();
    // Same preconditions as the single copy: no overwrite and no reason noted.
    if (devicePath.isNull() || localPath.isEmpty() || localPathExists(localPath))
        return false;
    // The parent folder is made here; the PartFile below is opened by path alone.
    if (!QDir().mkpath(QFileInfo(localPath).absolutePath())) {
        CopyFailures::noteErrno(errno);
        return false;
    }
    m_cancelFileOperation.store(false);
    const quint64 cancelGeneration = m_cancelGeneration.load();
    if (connectedDeviceOperatingSystem() == 1) {
        m_state.sendCommunicating(true, devicePath);
        const auto connection = m_state.afc();
        // With no connection the result is false, with no reason noted.
        const bool copied = connection
            && copyPiecesFromAfc(*connection, devicePath, localPath, plan, cancel,
                                 cancelGeneration);
        m_state.sendCommunicating(false, devicePath);
        return copied;
    }
    if (!diskMode())
        return false;
    m_state.sendCommunicating(true, devicePath);
    const bool copied = copyPiecesFromVolume(devicePath, localPath, plan, cancel, cancelGeneration);
    m_state.sendCommunicating(false, devicePath);
    return copied;
}

bool DeviceFileCopy::copyPiecesFromAfc(AfcConnection& connection, const QString& devicePath,
                                       const QString& localPath, const DeviceFilePlan& plan,
                                       const std::atomic<bool>* cancel, quint64 cancelGeneration)
{
    const QString source = normalisedDevicePath(devicePath);
    // The size the plan reads within and the copy's date, from one question.
    AfcConnection::KeyValues info;
    // One fileInfo question gives both the size the plan works within and the copy's date.
    const int asked = m_files.noteAfc(connection.fileInfo(source, &info), "fileInfo", source);
    if (asked != AfcResult::kSuccess) {
        CopyFailures::note(asked == AfcResult::kNotFound
                               ? CopyFailure::MissingOnDevice
                               : readFailureOf(connection, asked, CopyFailure::Failed));
        return false;
    }
    const AfcFileInfo file = AfcFileInfo::fromKeyValues(info);
    uint64_t ref = 0;
    const int opened = m_files.noteAfc(connection.fileRefOpen(source, AfcFileMode::ReadOnly, &ref),
                                       "fileRefOpen", source);
    if (opened != AfcResult::kSuccess) {
        CopyFailures::note(opened == AfcResult::kNotFound
                               ? CopyFailure::MissingOnDevice
                               : readFailureOf(connection, opened, CopyFailure::Failed));
        return false;
    }
    const auto closeSource = qScopeGuard([&] { connection.fileRefClose(ref); });
    char* buffer = DeviceFileBlocks::buffer();
    // -1 when the device gave no size; the plan is then not run.
    const qint64 size = file.size.value_or(-1);

    std::optional<DeviceFilePieces> pieces;
    if (size >= 0 && plan) {
        // Bounds are checked against the size. For example, with size 100, offset 90 and length
        // 20, 20 > 10 and the read fails. Each piece seeks before it is copied, so the plan's
        // seeks and reads do not disturb the copy.
        const DeviceFileRangeRead read = [&](char* into, qint64 offset, qint64 length) {
            if (offset < 0 || length < 0 || length > size - offset)
                return false;
            if (length == 0)
                return true;
            if (m_files.noteAfc(connection.fileRefSeek(ref, static_cast<uint64_t>(offset)),
                                "fileRefSeek", source)
                != AfcResult::kSuccess)
                return false;
            while (length > 0) {
                uint32_t got = 0;
                const auto block =
                    static_cast<uint32_t>(std::min(length, DeviceFileBlocks::kBlockSize));
                if (m_files.noteAfc(connection.fileRefRead(ref, into, block, &got), "fileRefRead",
                                    source)
                        != AfcResult::kSuccess
                    || got == 0)
                    return false;
                into += got;
                length -= got;
            }
            return true;
        };
        // The plan may return nothing; the whole file is then copied.
        pieces = plan(size, read);
    }
    if (!pieces)
        pieces = DeviceFilePieces{{0, -1, {}}}; // the file to its end, whatever its size now

    PartFile target(localPath);
    if (!target.isOpen())
        return false;
    // The date comes from the same answer; it is invalid if the device gave none.
    target.setModified(file.modified);
    bool kernelCopy = !CopyFailures::writeFailureInjected();
    // Pieces are written to the target in the plan's order, one after another.
    for (const DeviceFilePiece& piece : *pieces) {
        if (copyStopped(cancel, cancelGeneration))
            return false;
        // A negative device offset marks bytes supplied by the plan, which are written as they
        // are.
        if (piece.deviceOffset < 0) {
            if (!DeviceFileBlocks::write(target.descriptor(), piece.bytes.constData(),
                                         piece.bytes.size()))
                return false;
            continue;
        }
        // The device file is positioned at each device piece's start before that piece is copied.
        if (m_files.noteAfc(connection.fileRefSeek(ref, static_cast<uint64_t>(piece.deviceOffset)),
                            "fileRefSeek", source)
            != AfcResult::kSuccess) {
            CopyFailures::note(CopyFailure::Failed);
            return false;
        }
        // A piece of known length must arrive whole; the open-ended one runs
        // to the end of the file.
        const bool toEnd = piece.length < 0;
        for (qint64 left = piece.length; toEnd || left > 0;) {
            if (copyStopped(cancel, cancelGeneration))
                return false;
            const auto block =
                static_cast<uint32_t>(toEnd ? DeviceFileBlocks::kBlockSize
                                            : std::min(left, DeviceFileBlocks::kBlockSize));
            uint32_t got = 0;
            int code = AfcResult::kNotSupported;
            if (kernelCopy) {
                code = connection.fileRefCopyToDescriptor(ref, target.descriptor(), block, &got);
                // Nothing was consumed, so the same block is fetched again by a plain read.
                if (code == AfcResult::kNotSupported) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                code = connection.fileRefRead(ref, buffer, block, &got);
            }
            if (m_files.noteAfc(code, "fileRefRead", source) != AfcResult::kSuccess) {
                // Only a kernel copy writes inside the call, so only then can errno mean a full
                // disk.
                CopyFailures::note(kernelCopy && (errno == ENOSPC || errno == EDQUOT)
                                       ? CopyFailure::DiskFull
                                       : readFailureOf(connection, code, CopyFailure::Failed));
                return false;
            }
            // A piece of known length that ends early fails. For example, a 10 MiB piece with 6
            // MiB left in the file reads 4 and 2 MiB, then 0 bytes with 4194304 still left.
            if (got == 0) {
                if (toEnd)
                    break;
                qCWarning(lcOrvane)
                    << "The device file" << source << "ended" << left << "bytes early";
                CopyFailures::note(CopyFailure::Failed);
                return false;
            }
            if (!kernelCopy
                && !DeviceFileBlocks::write(target.descriptor(), buffer, static_cast<qint64>(got)))
                return false;
            CopyByteMeter::noteBytes(got);
            if (!toEnd)
                left -= got;
        }
    }
    return target.commit();
}

bool DeviceFileCopy::copyPiecesFromVolume(const QString& devicePath, const QString& localPath,
                                          const DeviceFilePlan& plan,
                                          const std::atomic<bool>* cancel, quint64 cancelGeneration)
{
    struct stat info {};
    const int source = openVolumeFile(devicePath, &info);
    if (source < 0)
        return false;
    const auto closeSource = qScopeGuard([source] { ::close(source); });
    const qint64 size = info.st_size;
    std::optional<DeviceFilePieces> pieces;
    if (plan) {
        // pread leaves the file position alone, so the plan's reads need no seek.
        const DeviceFileRangeRead read = [&](char* into, qint64 offset, qint64 length) {
            if (offset < 0 || length < 0 || length > size - offset)
                return false;
            while (length > 0) {
                // A short pread moves both the buffer and the offset forward and asks for the
                // rest.
                const ssize_t got = ::pread(source, into, static_cast<size_t>(length), offset);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                into += got;
                offset += got;
                length -= got;
            }
            return true;
        };
        pieces = plan(size, read);
    }
    if (!pieces)
        pieces = DeviceFilePieces{{0, -1, {}}};

    PartFile target(localPath);
    if (!target.isOpen())
        return false;
    target.setModified(QDateTime::fromMSecsSinceEpoch(
        qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC));
    bool kernelCopy = !CopyFailures::writeFailureInjected();
    char* buffer = DeviceFileBlocks::buffer();
    // Plan-supplied bytes are written with no cancel check; the checks run only inside device
    // pieces.
    for (const DeviceFilePiece& piece : *pieces) {
        if (piece.deviceOffset < 0) {
            if (!DeviceFileBlocks::write(target.descriptor(), piece.bytes.constData(),
                                         piece.bytes.size()))
                return false;
            continue;
        }
        const bool toEnd = piece.length < 0;
        // The explicit position is advanced by copy_file_range itself and by hand after each
        // pread.
        off_t at = piece.deviceOffset;
        for (qint64 left = piece.length; toEnd || left > 0;) {
            if (copyStopped(cancel, cancelGeneration))
                return false;
            const auto block =
                static_cast<size_t>(toEnd ? DeviceFileBlocks::kBlockSize
                                          : std::min(left, DeviceFileBlocks::kBlockSize));
            ssize_t got = 0;
            if (kernelCopy) {
                got = ::copy_file_range(source, &at, target.descriptor(), nullptr, block, 0);
                // Only "cannot copy in the kernel" falls back; other errors, EINTR included, fall
                // through to the checks below.
                if (got < 0 && kernelCopyUnavailable(errno)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                got = ::pread(source, buffer, block, at);
                if (got > 0 && !DeviceFileBlocks::write(target.descriptor(), buffer, got))
                    return false;
                if (got > 0)
                    at += got;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                CopyFailures::noteErrno(errno);
                return false;
            }
            // A piece of known length that ends early fails, as it does over the file service.
            if (got == 0) {
                if (toEnd)
                    break;
                CopyFailures::note(CopyFailure::Failed);
                return false;
            }
            CopyByteMeter::noteBytes(got);
            if (!toEnd)
                left -= got;
        }
    }
    // The target is committed only after every piece has arrived whole.
    return target.commit();
}
