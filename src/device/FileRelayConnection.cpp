// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileRelayConnection.h"

#include <QFile>

#include "DeviceConnectionState.h"
#include "Log.h"
#include "MobileDevice.h"
#include "QELDeviceMessaging.h"
#include "ServiceConnection.h"

namespace {
// Runs one exchange with an iOS device's file-relay service: connecting opens a connection, a
// session and the service on the connected device, a request sends the source names, and receiving
// streams the reply into a local file. Every method takes m_fileRelayMutex, so exchanges from
// different threads never interleave. The device and session number saved at connect time let the
// session-based teardown close only what this connection opened.
constexpr uint32_t kRelayChunk = 1024000;
}

FileRelayConnection::FileRelayConnection(DeviceConnectionState& state)
    : m_state(state)
{
}

FileRelayConnection::~FileRelayConnection() = default;

bool FileRelayConnection::connectToFileRelayService()
{
    std::lock_guard lock(m_fileRelayMutex);
    // Cleared first, so a failed connect leaves the object unstarted and every later call refuses.
    m_fileRelayServiceStarted = false;
    m_fileRelayService.reset();
    QString device;
    quint64 session = 0;
    {
        // Device and session are read under one lock so both name the same connection.
        std::lock_guard state(m_state.mutex);
        device = m_state.connectedDevice;
        session = m_state.connectedSession;
    }
    MobileDevice* const mobileDevice = m_state.mobileDevice();
    // Only an iOS connection (operating system 1) offers this service; a disk-mode connection
    // stores 0.
    if (device.isEmpty() || !mobileDevice || m_state.connectedDeviceOperatingSystem.load() != 1)
        return false;
    if (mobileDevice->connect(device) != MobileDeviceResult::kSuccess)
        return false;
    // Each failure undoes just the steps that already succeeded, in reverse order.
    if (mobileDevice->startSession(device) != MobileDeviceResult::kSuccess) {
        mobileDevice->disconnect(device);
        return false;
    }
    std::unique_ptr<ServiceConnection> service;
    if (mobileDevice->startService(device, QStringLiteral("com.apple.mobile.file_relay"), &service)
            != MobileDeviceResult::kSuccess
        || !service) {
        mobileDevice->stopSession(device);
        mobileDevice->disconnect(device);
        return false;
    }
    m_fileRelayService = std::move(service);
    m_fileRelayDevice = device;
    m_fileRelaySession = session;
    m_fileRelayServiceStarted = true;
    return true;
}

bool FileRelayConnection::requestFileRelaySource(const QStringList& sources)
{
    std::lock_guard lock(m_fileRelayMutex);
    if (!m_fileRelayServiceStarted || !m_fileRelayService)
        return false;
    QVariantList names;
    for (const QString& source : sources)
        names.append(source);
    // A single-entry message whose "Sources" key holds the names as one list.
    if (!QELDeviceMessaging::SendMessageToServiceSetkeysSetValuesNumberOfEntries(
            *m_fileRelayService, {QStringLiteral("Sources")}, {names}, 1))
        return false;
    const QVariantMap reply =
        QELDeviceMessaging::ReceiveMessageFromService(*m_fileRelayService).toMap();
    if (reply.contains(QStringLiteral("Error"))) {
        qCInfo(lcOrvane) << "File relay refused the request:"
                         << reply.value(QStringLiteral("Error")).toString();
        return false;
    }
    // Only an "Acknowledged" status, in any letter case, counts as success; a reply with neither
    // Error nor Status fails.
    return reply.value(QStringLiteral("Status"))
               .toString()
               .compare(QLatin1String("Acknowledged"), Qt::CaseInsensitive)
        == 0;
}

bool FileRelayConnection::receiveFileRelayItem(const QString& localPath)
{
    std::lock_guard lock(m_fileRelayMutex);
    if (!m_fileRelayServiceStarted || !m_fileRelayService)
        return false;
    QFile out(localPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // One buffer is reused for every chunk the device sends.
    QByteArray buffer(static_cast<qsizetype>(kRelayChunk), '\0');
    for (;;) {
        const int64_t got = m_fileRelayService->receive(buffer.data(), kRelayChunk);
        // A zero or negative count ends the stream; the file then holds whatever arrived before
        // it.
        if (got <= 0)
            break;
        // A short write deletes the partial file so no truncated archive is left behind.
        if (out.write(buffer.constData(), got) != got) {
            out.close();
            out.remove();
            return false;
        }
    }
    return out.flush();
}

void FileRelayConnection::disconnectFileRelayService()
{
    std::lock_guard lock(m_fileRelayMutex);
    // Only a successful connect has anything to undo; a second call returns here.
    if (!m_fileRelayServiceStarted)
        return;
    if (m_fileRelayService)
        m_fileRelayService->close();
    m_fileRelayService.reset();
    if (MobileDevice* const mobileDevice = m_state.mobileDevice()) {
        mobileDevice->stopSession(m_fileRelayDevice);
        mobileDevice->disconnect(m_fileRelayDevice);
    }
    m_fileRelayServiceStarted = false;
}

void FileRelayConnection::disconnectFileRelayServiceOf(quint64 session)
{
    std::unique_ptr<ServiceConnection> service;
    QString device;
    {
        std::lock_guard lock(m_fileRelayMutex);
        // A service opened in a newer session is left alone.
        if (!m_fileRelayServiceStarted || m_fileRelaySession != session)
            return;
        // Taken out under the lock, then closed after the lock is released, so a hanging close
        // blocks no other call on this object.
        service = std::move(m_fileRelayService);
        device = m_fileRelayDevice;
        m_fileRelayServiceStarted = false;
    }
    // A close on a device that has gone may hang: it holds up no newer connection.
    if (service)
        service->close();
    MobileDevice* const mobileDevice = m_state.mobileDevice();
    // The same device plugged in again owns its lockdown connection now.
    if (mobileDevice && m_state.currentDevice() != device) {
        mobileDevice->stopSession(device);
        mobileDevice->disconnect(device);
    }
}
