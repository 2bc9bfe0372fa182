// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiskModeDetection.h"

#include <QFileInfo>
#include <QImageReader>

#include "DeviceConnectionState.h"
#include "DeviceITunesPreferences.h"
#include "IPodFramework.h"
#include "Log.h"

namespace {

constexpr int kPollIntervalMs = 2000;
constexpr int kMountPointRetryMs = 1000;
constexpr int kShuffleStartDelayMs = 1000;

} // namespace

DiskModeDetection::DiskModeDetection(DeviceConnectionState& state,
                                     std::shared_ptr<IPodFramework> iPods,
                                     DeviceITunesPreferences& preferences)
    : m_state(state)
    , m_iPods(std::move(iPods))
    , m_preferences(preferences)
{
}

void DiskModeDetection::_startDeviceConnectivityThreads()
{
    m_state.cancelConnectivityDetect.store(false);
    // Pollers of an earlier start stop at their next check.
    const quint64 generation = ++m_pollerGeneration;
    m_state.startWorker([this, generation] { _ipodConnectivityCheckThread(generation); });
    m_state.startWorker([this, generation] { _ipodShuffleConnectivityCheckThread(generation); });
}

bool DiskModeDetection::pollerAlive(quint64 pollerGeneration) const
{
    return !m_state.quitting.load() && !m_state.cancelConnectivityDetect.load()
        && m_pollerGeneration.load() == pollerGeneration;
}

bool DiskModeDetection::claimConnection(quint64 pollerGeneration)
{
    // Only one poller, and no iOS device, may hold the connection: an iOS
    // device claims it under the same lock, and is connecting (its pairing
    // not done, so the connection not yet marked valid) from its claim on.
    // Two devices connected at once would leave the window showing one
    // while the departure of the other ends the connection of both.
    std::lock_guard lock(m_state.mutex);
    if (!pollerAlive(pollerGeneration) || m_state.connecting())
        return false;
    bool expected = false;
    if (!m_state.validDeviceConnected.compare_exchange_strong(expected, true))
        return false;
    // The other poller stops.
    m_state.cancelConnectivityDetect.store(true);
    return true;
}

void DiskModeDetection::_ipodConnectivityCheckThread(quint64 pollerGeneration)
{
    QELDeviceConnectivityArguments arguments;
    arguments.setConnectivityType(0);
    arguments.setDeviceOperatingSystemType(0);
    QString basePath;
    QString volume;

    while (pollerAlive(pollerGeneration)) {
        QList<IPodHandle> iPods;
        if (!m_iPods->copyConnected(&iPods) || iPods.isEmpty()) {
            m_state.sleep(kPollIntervalMs);
            continue;
        }
        const IPodHandle iPod = iPods.first();
        if (!m_iPods->acquireLock(iPod)) {
            m_state.sleep(kPollIntervalMs);
            continue;
        }
        // The mount point, and then the volume itself, once they are there;
        // both waits end when the iPod goes or detection stops.
        QString mountPoint;
        while (pollerAlive(pollerGeneration) && !m_iPods->copyMountpoint(iPod, &mountPoint)) {
            QList<IPodHandle> now;
            m_iPods->copyConnected(&now);
            if (std::none_of(now.cbegin(), now.cend(),
                             [&](const IPodHandle& h) { return h.volume == iPod.volume; }))
                break;
            m_state.sleep(kMountPointRetryMs);
        }
        if (mountPoint.isEmpty())
            continue;
        bool reachable = false;
        while (pollerAlive(pollerGeneration)) {
            if (QFileInfo::exists(mountPoint)) {
                reachable = true;
                break;
            }
            if (!m_iPods->acquireLock(iPod))
                break;
            m_state.sleep(kMountPointRetryMs);
        }
        if (!reachable)
            continue;
        basePath = mountPoint + QLatin1Char('/');
        volume = mountPoint;
        arguments.setMountPoint(basePath);
        arguments.setUniqueDeviceID(
            QStringLiteral("intval:%1").arg(static_cast<int32_t>(m_iPods->getUniqueID(iPod))));
        const QString name = m_iPods->copyName(iPod);
        if (!name.isEmpty())
            arguments.setDeviceName(name);
        if (!claimConnection(pollerGeneration))
            return;
        connectDiskMode(arguments, basePath, 1, volume);
        return;
    }
}

void DiskModeDetection::_ipodShuffleConnectivityCheckThread(quint64 pollerGeneration)
{
    if (!m_state.sleep(kShuffleStartDelayMs))
        return;
    QELDeviceConnectivityArguments arguments;
    arguments.setConnectivityType(0);
    arguments.setDeviceOperatingSystemType(0);
    while (pollerAlive(pollerGeneration)) {
        QString found;
        // Every volume is looked at: the last one listed wins.
        for (const QString& volume : m_iPods->mountedRemovableVolumes()) {
            if (QFileInfo::exists(volume + QStringLiteral("/iPod_Control/iTunes/iTunesSD")))
                found = volume;
        }
        if (!found.isEmpty()) {
            arguments.setDeviceName(QStringLiteral("iPod Shuffle"));
            arguments.setMountPoint(found);
            if (!claimConnection(pollerGeneration))
                return;
            connectDiskMode(arguments, found, 5, found);
            return;
        }
        m_state.sleep(kPollIntervalMs);
    }
}

void DiskModeDetection::connectDiskMode(QELDeviceConnectivityArguments arguments,
                                        const QString& basePath, qint64 type, const QString& volume)
{
    // Stop the other poller first.
    m_state.cancelConnectivityDetect.store(true);
    m_state.connectedDeviceOperatingSystem.store(0);
    {
        std::lock_guard lock(m_state.mutex);
        m_state.standardDeviceBasePath = basePath;
        m_state.fileManager = true;
        m_state.afcConnection.reset();
        // A shuffle has no identifier of its own; its volume's file-system id
        // tells two shuffles with the same label apart.
        m_state.preferencesDevice = arguments.uniqueDeviceID().isEmpty()
            ? QStringLiteral("volume:%1").arg(m_iPods->volumeUniqueID(volume))
            : arguments.uniqueDeviceID();
    }
    m_preferences.modifyITunesPreferences();
    QImage icon;
    if (type == 1) {
        const QString iconPath = volume + QStringLiteral("/.VolumeIcon.icns");
        if (QFileInfo::exists(iconPath))
            icon = QImageReader(iconPath).read();
    }
    m_state.updateInformation([&](QELDeviceInformation& information) {
        information.setDeviceType(type);
        if (!icon.isNull())
            information.setDeviceImage(icon);
        information.setDeviceOperatingSystemType(0);
        if (!arguments.uniqueDeviceID().isEmpty())
            information.setDeviceId(arguments.uniqueDeviceID());
        if (!arguments.deviceName().isEmpty())
            information.setDeviceName(arguments.deviceName());
    });
    arguments.setDeviceInformation(m_state.information());
    arguments.setSuccess(true);
    arguments.setDevicePairValidated(true);
    m_state.sendConnected(arguments);
    const quint64 watch = ++m_diskWatchGeneration;
    m_state.startWorker([this, watch, volume] { _diskModeRemovalWatch(watch, volume); });
}

bool DiskModeDetection::diskModeVolumePresent(const QString& volume) const
{
    // Unmounted, the mount point may stay as an empty folder.
    return m_iPods->mountedRemovableVolumes().contains(volume)
        && QFileInfo::exists(volume + QStringLiteral("/iPod_Control"));
}

void DiskModeDetection::_diskModeRemovalWatch(quint64 watch, const QString& volume)
{
    while (m_diskWatchGeneration.load() == watch) {
        if (!m_state.sleep(kPollIntervalMs) || m_diskWatchGeneration.load() != watch)
            return;
        if (diskModeVolumePresent(volume))
            continue;
        qCInfo(lcOrvane) << "The disk-mode iPod's volume is gone:" << volume;
        {
            std::lock_guard lock(m_state.mutex);
            m_state.fileManager = false;
            m_state.standardDeviceBasePath.clear();
        }
        QELDeviceConnectivityArguments arguments;
        arguments.setDeviceOperatingSystemType(0);
        arguments.setConnectivityType(1);
        arguments.setSuccess(false);
        // The departure is told before anything may connect: the window
        // takes a departure that comes after a connection for the end of
        // that connection, and would drop its read. The connection
        // is no longer valid but cannot be claimed until then, so an iOS
        // device arriving meanwhile waits.
        m_state.departing.store(true);
        m_state.validDeviceConnected.store(false);
        m_state.sendDisconnected(arguments);
        m_state.departing.store(false);
        _startDeviceConnectivityThreads();
        if (m_departureTold)
            m_departureTold();
        return;
    }
}
