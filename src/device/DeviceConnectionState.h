// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>

#include "QELDeviceConnectivityArguments.h"
#include "QELDeviceInformation.h"
#include "WorkerThreads.h"

class AfcConnection;
class MobileDevice;
class QELDeviceConnectivityDelegate;

// The connected device as every part of the device interface sees it: which
// device (and which of its connections) is connected, how it is reached, its
// information, the delegate its events go to and the threads that work for it.
// Detection writes it; file access, apps, preferences and the file relay read it.
class DeviceConnectionState {
public:
    // `mobileDevice` is null for an interface over a folder.
    explicit DeviceConnectionState(std::shared_ptr<MobileDevice> mobileDevice);
    ~DeviceConnectionState();

    DeviceConnectionState(const DeviceConnectionState&) = delete;
    DeviceConnectionState& operator=(const DeviceConnectionState&) = delete;

    MobileDevice* mobileDevice() const { return m_mobileDevice.get(); }

    // Guards the members below marked "under mutex", and the bookkeeping of
    // detection that must change together with them.
    mutable std::mutex mutex;
    // Under mutex: the connected iOS device, and the number of its connection
    // (a replug of the same device is another connection).
    QString connectedDevice;
    quint64 connectedSession = 0;
    // Under mutex: the iOS device's file connection, replaced from const file
    // calls when it broke (afc()).
    mutable std::shared_ptr<AfcConnection> afcConnection;
    // Under mutex: true while a disk-mode device is reached through its volume.
    bool fileManager = false;
    QString standardDeviceBasePath;
    QELDeviceInformation deviceInformation;
    // Under mutex: the device whose saved preferences are kept, and the last
    // device that did not answer (Try Again asks it again).
    QString preferencesDevice;
    QString unansweredDevice;

    std::atomic<QELDeviceConnectivityDelegate*> delegate{nullptr};
    std::atomic<bool> cancelConnectivityDetect{false};
    std::atomic<bool> validDeviceConnected{false};
    // Set while a departure is being told: the connection is no longer valid
    // (a call made meanwhile hears it is gone), yet nothing may claim it
    // until the window has been told.
    std::atomic<bool> departing{false};
    std::atomic<bool> quitting{false};
    // 0 disk mode, 1 iOS: the access path of every file call.
    std::atomic<qint64> connectedDeviceOperatingSystem{0};
    // Changes whenever the current iOS device arrives or leaves: a thread
    // working for an older generation stops.
    std::atomic<quint64> generation{0};
    // The connection (its generation) whose pairing is being waited for; 0: none.
    std::atomic<quint64> pairingWaitGeneration{0};
    std::atomic<bool> retryPairing{false};
    // The generation whose connection thread runs; 0: none.
    std::atomic<quint64> connectingGeneration{0};
    // How many connection events were sent: a watch learns from it whether
    // the user was told anything since.
    std::atomic<quint64> connectionEvents{0};
    std::atomic<bool> lastNotificationMessageConnect{false};

    QString currentDevice() const;
    bool diskMode() const;
    QString basePath() const;
    QELDeviceInformation information() const;
    void updateInformation(const std::function<void(QELDeviceInformation&)>& change);
    // Whether connection `expected` is still the current one.
    bool deviceAlive(quint64 expected) const;
    // Whether a connection thread works for the current connection (one that
    // works for a connection given up or gone is left to end by itself), or a
    // departure is being told: either way the connection cannot be claimed.
    bool connecting() const;

    // The file connection; one that broke (a call timed out) is replaced by
    // a new one first, at most every few seconds.
    std::shared_ptr<AfcConnection> afc() const;
    // True when the iOS device's file connection broke and no new one could
    // be opened.
    bool deviceStoppedAnswering() const;
    // Gives the current file connection up (a call waiting on it returns at
    // once) so that the next call opens a new one without delay.
    void abandonFileConnection();

    // Refused once quitting is set.
    void startWorker(std::function<void()> body);
    // Sleeps on the program's clock; false when quitting began meanwhile.
    bool sleep(int milliseconds) const;
    // Refuses new workers and joins every running one.
    void stopWorkers();

    void sendConnected(const QELDeviceConnectivityArguments& arguments);
    void sendDisconnected(const QELDeviceConnectivityArguments& arguments);
    void sendCommunicating(bool communicating, const QString& devicePath);

private:
    std::shared_ptr<AfcConnection> reopenAfc(const std::shared_ptr<AfcConnection>& broken) const;

    std::shared_ptr<MobileDevice> m_mobileDevice;
    // One replacement of a broken file connection at a time, and when the last was tried.
    mutable std::mutex m_afcReopenMutex;
    mutable std::chrono::steady_clock::time_point m_lastAfcReopen{};
    WorkerThreads m_workers{QStringLiteral("A device worker")};
};
