// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QHash>
#include <QString>
#include <QStringList>

class DeviceConnectionState;
class DiskModeDetection;
class IOSDevicePairing;
struct DeviceNotification;

// The arrivals and departures of iOS devices: asks an arriving USB device
// what it is, claims the connection for the first one that answers (pairing
// connects it), confirms a departure after a debounce, and connects a device
// that comes back (or another one) within that debounce afresh. Each
// connection of a device has a number of its own (the state's session), and
// what a connection opened is closed through it alone.
class IOSDeviceDetection {
public:
    // `closeServicesOf` closes the services a connection opened (file relay,
    // apps); it may block on a device that has gone.
    IOSDeviceDetection(DeviceConnectionState& state, IOSDevicePairing& pairing,
                       DiskModeDetection& diskMode,
                       std::function<void(quint64 session)> closeServicesOf);

    // Subscribes to device notifications and starts the disk-mode pollers; once.
    void BeginDeviceConnectionDetect();
    // After this returns, no notification is handled.
    void stopNotifications();
    // After an arriving device did not answer: asks it again.
    void retryConnection();
    // The connected device's departure was told: the first device that
    // arrived meanwhile and was left alone is connected now, as if it had
    // just been plugged in (disk-mode iPods are found by their pollers).
    void connectWaitingDevice();

private:
    void _iOSNotifyConnectivity(const DeviceNotification& notification);
    void onArrived(const DeviceNotification& notification);
    void onLeft(const DeviceNotification& notification);
    // Asks an arriving device what it is (off the notification thread) and,
    // when it answers and no other device is connected, connects it.
    void _identifyArrivedDevice(const QString& device, quint64 arrival,
                                bool takesDepartedPlace = false);
    // Asks the device its class and version a few times; false when it never
    // answered (the user was told) or its arrival ended.
    struct ArrivalWatch;
    bool askWhatItIs(const QString& device, quint64 arrival, bool takesDepartedPlace,
                     QString* deviceClass, QString* productVersion, ArrivalWatch* watch);
    // While an arriving device has not answered: says after 10 s that it was
    // found and does not answer yet, and after 60 s that it did not answer
    // (with Try Again), ending its arrival or its connection.
    void _watchArrival(const QString& device, quint64 arrival,
                       const std::shared_ptr<ArrivalWatch>& watch, quint64 events);
    // Makes the device the connected one; its connection's generation, or 0
    // when another device holds the connection or the arrival ended.
    quint64 claimConnection(const QString& device, quint64 arrival, bool takesDepartedPlace);
    bool arrivalAlive(const QString& device, quint64 arrival) const;
    // Ends the connection of the device whose departure is being confirmed,
    // so the arriving device (the same one replugged, or another) connects
    // anew; false when no departure is pending.
    bool _takeOverDeparted(const QString& device);
    void _pauseAndTestForDisconnection(quint64 departure);

    DeviceConnectionState& m_state;
    IOSDevicePairing& m_pairing;
    DiskModeDetection& m_diskMode;
    const std::function<void(quint64)> m_closeServicesOf;
    std::atomic<bool> m_detecting{false};

    // Under the state's mutex: the connected device whose departure waits for
    // the debounce, and the number of the latest departure.
    QString m_leftPendingDevice;
    quint64 m_departure = 0;
    // Under the state's mutex: devices being asked what they are, each with
    // the number of its arrival (a departure or a newer arrival ends the asking).
    QHash<QString, quint64> m_arriving;
    quint64 m_arrival = 0;
    // Under the state's mutex: USB devices attached while another one was
    // connected, in the order they came; each leaves the list when it leaves.
    QStringList m_waiting;
};
