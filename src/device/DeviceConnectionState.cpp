// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceConnectionState.h"

#include "AfcConnection.h"
#include "Clock.h"
#include "CopyFailure.h"
#include "Log.h"
#include "MobileDevice.h"
#include "QELDeviceConnectivityDelegate.h"
#include "ServiceConnection.h"

namespace {

// A file connection that broke is replaced at most this often, so a device
// that hangs is not asked for a new one at every call.
constexpr int kAfcReopenIntervalMs = 3000;

const QString kAfcService = QStringLiteral("com.apple.afc");

} // namespace

DeviceConnectionState::DeviceConnectionState(std::shared_ptr<MobileDevice> mobileDevice)
    : m_mobileDevice(std::move(mobileDevice))
{
}

DeviceConnectionState::~DeviceConnectionState() { stopWorkers(); }

QString DeviceConnectionState::currentDevice() const
{
    std::lock_guard lock(mutex);
    return connectedDevice;
}

bool DeviceConnectionState::diskMode() const
{
    std::lock_guard lock(mutex);
    return fileManager;
}

QString DeviceConnectionState::basePath() const
{
    std::lock_guard lock(mutex);
    return standardDeviceBasePath;
}

QELDeviceInformation DeviceConnectionState::information() const
{
    std::lock_guard lock(mutex);
    return deviceInformation;
}

void DeviceConnectionState::updateInformation(
    const std::function<void(QELDeviceInformation&)>& change)
{
    std::lock_guard lock(mutex);
    change(deviceInformation);
    // The reasons of a copy's end name the device as its owner calls it.
    const QString kind = CopyFailures::deviceKindOfModel(deviceInformation.deviceTypeString());
    CopyFailures::setDeviceKind(kind == QLatin1String("device") ? QString() : kind);
}

bool DeviceConnectionState::deviceAlive(quint64 expected) const
{
    return !quitting.load() && generation.load() == expected;
}

bool DeviceConnectionState::connecting() const
{
    if (departing.load())
        return true;
    const quint64 working = connectingGeneration.load();
    return working != 0 && working == generation.load();
}

std::shared_ptr<AfcConnection> DeviceConnectionState::afc() const
{
    std::shared_ptr<AfcConnection> current;
    {
        std::lock_guard lock(mutex);
        current = afcConnection;
    }
    if (!current || !current->broken())
        return current;
    return reopenAfc(current);
}

bool DeviceConnectionState::deviceStoppedAnswering() const
{
    if (diskMode() || !validDeviceConnected.load())
        return false;
    const std::shared_ptr<AfcConnection> connection = afc();
    return !connection || connection->broken();
}

void DeviceConnectionState::abandonFileConnection()
{
    std::shared_ptr<AfcConnection> current;
    {
        std::lock_guard lock(mutex);
        current = afcConnection;
    }
    if (!current)
        return;
    {
        std::lock_guard reopening(m_afcReopenMutex);
        m_lastAfcReopen = {};
    }
    current->abandon();
}

std::shared_ptr<AfcConnection> DeviceConnectionState::reopenAfc(
    const std::shared_ptr<AfcConnection>& broken) const
{
    std::lock_guard reopening(m_afcReopenMutex);
    QString device;
    {
        std::lock_guard lock(mutex);
        // Another call replaced it meanwhile, or the device left.
        if (afcConnection != broken)
            return afcConnection;
        device = connectedDevice;
    }
    const auto now = std::chrono::steady_clock::now();
    if (device.isEmpty() || !m_mobileDevice || quitting.load()
        || (m_lastAfcReopen != std::chrono::steady_clock::time_point{}
            && now - m_lastAfcReopen < Clock::scaled(Clock::Milliseconds(kAfcReopenIntervalMs))))
        return broken; // its calls fail at once
    m_lastAfcReopen = now;
    const QELDeviceInformation current = information();
    qCInfo(lcOrvane).noquote()
        << QStringLiteral(
               "The file connection to %1 (iOS %2) timed out or broke: opening a new one")
               .arg(current.deviceName(), current.iOSVersion());
    std::unique_ptr<AfcConnection> connection;
    uint32_t result = m_mobileDevice->connect(device);
    if (result == MobileDeviceResult::kSuccess)
        result = m_mobileDevice->startSession(device);
    if (result == MobileDeviceResult::kSuccess) {
        std::unique_ptr<ServiceConnection> service;
        result = m_mobileDevice->startService(device, kAfcService, &service);
        if (result == MobileDeviceResult::kSuccess && service)
            result = m_mobileDevice->afcConnectionOpen(std::move(service), &connection);
        m_mobileDevice->stopSession(device);
    }
    m_mobileDevice->disconnect(device);
    if (result != MobileDeviceResult::kSuccess || !connection) {
        qCWarning(lcOrvane, "No new file connection could be opened: 0x%08X", result);
        return broken;
    }
    std::lock_guard lock(mutex);
    if (afcConnection != broken || connectedDevice != device)
        return afcConnection;
    afcConnection = std::move(connection);
    return afcConnection;
}

void DeviceConnectionState::startWorker(std::function<void()> body)
{
    // Refused once shutdown has begun: it stops the list before joining it.
    if (quitting.load())
        return;
    m_workers.start(std::move(body));
}

// The pauses of the device parts are retries after a failure (a device not
// yet answering, a pairing not yet trusted), the departure debounce and the
// polls for a disk-mode volume, which has no event to wait for; each ends at
// once when the program quits.
bool DeviceConnectionState::sleep(int milliseconds) const
{
    return Clock::sleepFor(Clock::Milliseconds(milliseconds), &quitting);
}

void DeviceConnectionState::stopWorkers() { m_workers.stopAndJoinAll(); }

void DeviceConnectionState::sendConnected(const QELDeviceConnectivityArguments& arguments)
{
    QELDeviceConnectivityDelegate* receiver = delegate.load();
    if (!receiver || quitting.load())
        return;
    const QELDeviceConnectivityArguments snapshot = arguments;
    ++connectionEvents;
    receiver->OnDeviceConnected(snapshot);
}

void DeviceConnectionState::sendDisconnected(const QELDeviceConnectivityArguments& arguments)
{
    QELDeviceConnectivityDelegate* receiver = delegate.load();
    if (!receiver || quitting.load())
        return;
    const QELDeviceConnectivityArguments snapshot = arguments;
    receiver->OnDeviceDisconnected(snapshot);
}

void DeviceConnectionState::sendCommunicating(bool communicating, const QString& devicePath)
{
    if (QELDeviceConnectivityDelegate* receiver = delegate.load())
        receiver->OnDeviceCommunicatingWithSourceFile(communicating, devicePath);
}
