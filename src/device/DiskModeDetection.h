// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QString>

#include "QELDeviceConnectivityArguments.h"

class DeviceConnectionState;
class DeviceITunesPreferences;
class IPodFramework;

// Finds disk-mode iPods: one poller for iPods the iPod framework lists, one
// for shuffles (a mounted volume with "iPod_Control/iTunes/iTunesSD"). The
// first one found is connected, and its volume is watched until it goes.
class DiskModeDetection {
public:
    DiskModeDetection(DeviceConnectionState& state, std::shared_ptr<IPodFramework> iPods,
                      DeviceITunesPreferences& preferences);

    // Starts both pollers; those of an earlier start stop at their next check.
    void _startDeviceConnectivityThreads();
    // Runs on the watch's thread once the connected volume went and its
    // departure was told; set once, before detection starts.
    void setDepartureTold(std::function<void()> told) { m_departureTold = std::move(told); }

private:
    void _ipodConnectivityCheckThread(quint64 pollerGeneration);
    void _ipodShuffleConnectivityCheckThread(quint64 pollerGeneration);
    void connectDiskMode(QELDeviceConnectivityArguments arguments, const QString& basePath,
                         qint64 type, const QString& volume);
    // Watches the volume of the connected disk-mode iPod and ends the
    // connection once it is unmounted or gone.
    void _diskModeRemovalWatch(quint64 watch, const QString& volume);
    bool diskModeVolumePresent(const QString& volume) const;
    bool pollerAlive(quint64 pollerGeneration) const;
    // Makes the found volume's iPod the connected device; false when the
    // poller ended or another device holds (or is being given) the connection.
    bool claimConnection(quint64 pollerGeneration);

    DeviceConnectionState& m_state;
    std::shared_ptr<IPodFramework> m_iPods;
    DeviceITunesPreferences& m_preferences;
    std::atomic<quint64> m_pollerGeneration{0};
    std::atomic<quint64> m_diskWatchGeneration{0};
    std::function<void()> m_departureTold;
};
