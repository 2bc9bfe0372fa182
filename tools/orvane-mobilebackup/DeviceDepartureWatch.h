// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

#include <QByteArray>
#include <QString>

// Notices a device leaving while its backup runs. idevicebackup2 1.3.0 keeps
// reading a connection that is gone (and spins) instead of ending, so the
// tool listens to usbmuxd itself: the detach of the device's UDID ends the
// backup. One watch at a time (libimobiledevice keeps one event subscriber).
class DeviceDepartureWatch {
public:
    // Watches from the moment it returns; where usbmuxd cannot be reached,
    // nothing is noticed (idevicebackup2 cannot reach the device either).
    explicit DeviceDepartureWatch(const QString& udid);
    ~DeviceDepartureWatch();
    DeviceDepartureWatch(const DeviceDepartureWatch&) = delete;
    DeviceDepartureWatch& operator=(const DeviceDepartureWatch&) = delete;

    // Whether the device was detached since the watch began.
    bool departed() const { return m_departed.load(); }
    // Whether the device, once seen attached, is not attached now: asks
    // usbmuxd, which drops a device before it tells its listeners (a run
    // that failed as the device left may end before the event arrives).
    bool gone() const;

    // For the event callback: a device was added (`removed` false) or removed.
    static void notice(DeviceDepartureWatch& watch, bool removed, const char* udid);

private:
    QByteArray m_udid;
    bool m_subscribed = false;
    std::atomic<bool> m_seen{false};
    std::atomic<bool> m_departed{false};
};
