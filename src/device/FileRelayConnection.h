// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <mutex>

#include <QString>
#include <QStringList>

class DeviceConnectionState;
class ServiceConnection;

// The file-relay service of the connected iOS device: one request for
// sources, then the archive the device streams back. Blocking, worker
// threads only; one exchange at a time.
class FileRelayConnection {
public:
    explicit FileRelayConnection(DeviceConnectionState& state);
    ~FileRelayConnection();

    bool connectToFileRelayService();
    bool requestFileRelaySource(const QStringList& sources);
    bool receiveFileRelayItem(const QString& localPath);
    void disconnectFileRelayService();
    // Closes the service when it was opened in the device connection
    // `session`, which ended; the device's lockdown connection is left to a
    // newer connection of the same device when there is one.
    void disconnectFileRelayServiceOf(quint64 session);

private:
    DeviceConnectionState& m_state;
    std::mutex m_fileRelayMutex;
    std::unique_ptr<ServiceConnection> m_fileRelayService;
    QString m_fileRelayDevice;
    quint64 m_fileRelaySession = 0;
    bool m_fileRelayServiceStarted = false;
};
