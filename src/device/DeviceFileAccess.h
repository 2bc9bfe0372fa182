// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "AfcConnection.h"

class DeviceConnectionState;

// A file-service (AFC) call that failed: its raw result code, the call and
// the device path. Code 0 is none.
struct AfcCallError {
    int code = 0;
    // The call failed because its connection was lost (no reply in time, or
    // a broken stream), not because the device refused it.
    bool connectionLost() const { return AfcResult::lostConnection(code); }
    QString operation;
    QString path;
};

// The device's files by path, without copies: over the file service (AFC) for
// an iOS device, through the file system below the mount point for a
// disk-mode iPod; the choice is made per call from the connected device's
// operating system. Paths with or without a leading "/" name the same place;
// ".." never leads above the device's root. Blocking, worker threads only.
class DeviceFileAccess {
public:
    explicit DeviceFileAccess(DeviceConnectionState& state);

    bool fileExistsAtPath(const QString& path) const;
    std::optional<QVariantMap> getFileInfo(const QString& path) const;
    bool isDirectoryAtPath(const QString& path) const;
    std::optional<qint64> fileSizeAtPath(const QString& path) const;
    bool makeDir(const QString& path) const;
    std::optional<QStringList> directoryContents(const QString& path, int* refused = nullptr) const;
    // directoryContents of a folder already known to be one, its path
    // normalised: the device is not asked again what it is.
    std::optional<QStringList> folderContents(const QString& path, int* refused = nullptr) const;
    std::optional<QByteArray> getDataContentsAtPathStartingAtPostisionForLength(
        const QString& path, quint64 offset, quint32 length) const;
    bool deletePath(const QString& path);
    bool renamePath(const QString& from, const QString& to);
    QString fullStandardDevicePathWithPath(const QString& path) const;

    // Passes `code` through; a failure is logged and kept as the last error.
    // `notFoundIsAnswer`: the call asks whether the item is there.
    int noteAfc(int code, const char* operation, const QString& path,
                bool notFoundIsAnswer = false) const;
    AfcCallError lastAfcError() const;
    // Disk mode: the volume was unmounted or pulled out.
    bool volumeGone() const;
    void clearLastAfcError();
    // Notes for the calling thread (CopyFailures) why a call that changes the
    // device failed with `code` on `connection`: it went away, it is full, it
    // refused the folder, a folder has the name.
    static void noteWriteFailure(int code, const AfcConnection& connection);

private:
    qint64 connectedDeviceOperatingSystem() const;
    std::shared_ptr<AfcConnection> afc() const;
    bool diskMode() const;
    // The file service's information of an item, with the connection that
    // answered; none when there is no connection or the call failed (noted
    // as the last error, but for "not found").
    std::optional<AfcConnection::KeyValues> afcInfo(
        const QString& devicePath, std::shared_ptr<AfcConnection>* connection = nullptr) const;

    DeviceConnectionState& m_state;
    mutable std::mutex m_afcErrorMutex;
    mutable AfcCallError m_lastAfcError;
};
