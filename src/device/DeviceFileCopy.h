// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <optional>

#include <sys/stat.h>

#include <QDateTime>
#include <QString>

#include "DeviceFilePieces.h"
#include "PartFile.h"

class AfcConnection;
class DeviceConnectionState;
class DeviceFileAccess;

// Whole files and folders between the device and the computer, block by
// block, cancellable between blocks; a copy that does not complete leaves
// nothing behind. Blocking, worker threads only.
class DeviceFileCopy {
public:
    DeviceFileCopy(DeviceConnectionState& state, DeviceFileAccess& files);

    bool copyFileFromDeviceAtToLocalPath(const QString& devicePath, const QString& localPath,
                                         const std::atomic<bool>* cancel = nullptr,
                                         const QDateTime& modified = QDateTime());
    bool copyDirectoryFromDeviceAtToLocalPath(const QString& devicePath, const QString& localPath,
                                              const std::atomic<bool>* cancel = nullptr);
    // Puts a local file onto the device under a temporary name, renamed to
    // `devicePath` once whole; the file keeps the local file's date. Its
    // temporary name is recorded first (UploadLeftovers), so that a partial
    // file the device keeps after leaving is removed at its next connection.
    bool copyLocalFileAtToDevicePath(const QString& localPath, const QString& devicePath,
                                     const std::atomic<bool>* cancel = nullptr);
    // Removes the partial files of uploads that the connected device's last
    // departure cut short. At the device's connection, before anything else.
    void removeUploadLeftovers();
    // As copyFileFromDeviceAtToLocalPath, with the copy made of the pieces
    // `plan` gives once it has read what it needs of the open device file
    // (the device file as it stands when it gives none): one open of the
    // device file, each byte of the copy written once. The copy carries the
    // device file's modification time.
    bool copyFileFromDeviceAtToLocalPathInPieces(const QString& devicePath,
                                                 const QString& localPath,
                                                 const DeviceFilePlan& plan,
                                                 const std::atomic<bool>* cancel = nullptr);

    bool cancelFileOperation() const { return m_cancelFileOperation.load(); }
    // Cancels the copies running at that moment; a copy started later is not affected.
    void setCancelFileOperation(bool cancel);

private:
    enum class EntryType { Missing, File, Directory };
    // What is at a device path (normalised), from one question to the device;
    // `modified` receives the device file's date from the same answer (none
    // when it has none).
    EntryType entryTypeAtPath(const QString& path, QDateTime* modified = nullptr) const;
    // A local file a copy makes, free yet: by its path, where `make` says
    // whether its folder may yet have to be made; or, when `folder` is a
    // descriptor, by its plain name in the folder it refers to (no path).
    struct LocalTarget {
        QString path;
        PartFile::Folder make = PartFile::Folder::Exists;
        int folder = -1;
        QByteArray name;
    };
    static void openLocalTarget(std::optional<PartFile>& part, const LocalTarget& local);
    // Copies a device file (its path normalised) to a local file.
    bool copyFileToNewLocalPath(const QString& devicePath, const LocalTarget& local,
                                const std::atomic<bool>* cancel, const QDateTime& modified);
    bool copyFileFromAfc(AfcConnection& connection, const QString& devicePath,
                         const LocalTarget& local, const std::atomic<bool>* cancel,
                         quint64 cancelGeneration, const QDateTime& modified);
    bool copyPiecesFromAfc(AfcConnection& connection, const QString& devicePath,
                           const QString& localPath, const DeviceFilePlan& plan,
                           const std::atomic<bool>* cancel, quint64 cancelGeneration);
    bool copyPiecesFromVolume(const QString& devicePath, const QString& localPath,
                              const DeviceFilePlan& plan, const std::atomic<bool>* cancel,
                              quint64 cancelGeneration);
    // The regular file `devicePath` of a disk-mode volume opened for reading,
    // with what fstat says of it; -1 (the failure noted) otherwise.
    int openVolumeFile(const QString& devicePath, struct stat* info) const;
    // Whether the disk-mode volume has gone (unmounted, or pulled out).
    bool volumeGone() const;
    // Whether the copy in progress is to stop (noted as cancelled when it is).
    bool copyStopped(const std::atomic<bool>* cancel, quint64 cancelGeneration) const;
    // Copies the device folder `devicePath` (normalised, known to be a folder)
    // into the local folder `localPath`; `madeNow`: this copy just made it.
    bool copyDirectoryWorker(const QString& devicePath, const QString& localPath, bool madeNow,
                             const std::atomic<bool>* cancel, int depth);

    qint64 connectedDeviceOperatingSystem() const;
    bool diskMode() const;
    // The identifier of the connected device, which its uploads are kept under.
    QString uploadDevice() const;

    DeviceConnectionState& m_state;
    DeviceFileAccess& m_files;
    std::atomic<bool> m_cancelFileOperation{false};
    std::atomic<quint64> m_cancelGeneration{0};
};
