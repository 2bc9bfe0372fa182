/*
 * Wires the connection state, file access, copy and preferences parts together and fills the
 * shared state as a connection would, either for an iOS device reached over its file service or
 * for a disk-mode folder.
 */
#include "DeviceParts.h"

#include "AfcConnection.h"
#include "MobileDevice.h"
#include "ServiceConnection.h"

DeviceParts::DeviceParts(std::shared_ptr<MobileDevice> backend)
    : state(std::move(backend))
{
}

DeviceParts::~DeviceParts()
{
    state.quitting.store(true);
    state.stopWorkers();
}

// Any failed step returns false with the state untouched; once the file connection is open, the
// session and lockdown connection are ended and only that connection is kept.
bool DeviceParts::connectIOS(const QString& udid, quint64 session)
{
    MobileDevice& device = *state.mobileDevice();
    std::unique_ptr<ServiceConnection> service;
    std::unique_ptr<AfcConnection> connection;
    if (device.connect(udid) != MobileDeviceResult::kSuccess
        || device.startSession(udid) != MobileDeviceResult::kSuccess
        || device.startService(udid, QStringLiteral("com.apple.afc"), &service)
            != MobileDeviceResult::kSuccess
        || device.afcConnectionOpen(std::move(service), &connection)
            != MobileDeviceResult::kSuccess)
        return false;
    device.stopSession(udid);
    device.disconnect(udid);
    {
        // The connection fields change together under the mutex; the atomics follow, with
        // validDeviceConnected set last.
        std::lock_guard lock(state.mutex);
        state.connectedDevice = udid;
        state.connectedSession = session;
        state.afcConnection = std::move(connection);
        state.fileManager = false;
        state.preferencesDevice = udid;
    }
    state.connectedDeviceOperatingSystem.store(1);
    state.validDeviceConnected.store(true);
    return true;
}

void DeviceParts::connectVolume(const QString& volume)
{
    {
        std::lock_guard lock(state.mutex);
        state.standardDeviceBasePath = volume;
        state.fileManager = true;
        state.preferencesDevice = QStringLiteral("volume:test");
    }
    state.connectedDeviceOperatingSystem.store(0);
    state.validDeviceConnected.store(true);
}
