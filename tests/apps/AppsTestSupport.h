// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "IPodFramework.h"
#include "QELDeviceConnectivityArguments.h"
#include "QELDeviceConnectivityDelegate.h"
#include "QELDeviceInterface.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedInstallationProxy.h"
#include "SimulatedMobileDevice.h"
#include "WaitUntil.h"

// A device interface connected to one simulated device with apps.
namespace AppsTest {

// The connectivity delegate that Device installs. Only a successful connect event sets the flag
// that connectThrough waits on; failures and disconnects are ignored.
struct Connected : QELDeviceConnectivityDelegate {
    void OnDeviceConnected(const QELDeviceConnectivityArguments& arguments) override
    {
        if (arguments.success())
            connected = true;
    }
    void OnDeviceDisconnected(const QELDeviceConnectivityArguments&) override {}
    void OnDeviceCommunicatingWithSourceFile(bool, const QString&) override {}
    std::atomic<bool> connected{false};
};

// A PNG icon of one colour.
inline QByteArray iconPng(QRgb colour)
{
    // A 57×57 image filled with one colour and saved as PNG into an in-memory buffer, for the
    // builder's appIcon.
    QImage image(57, 57, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QVariantMap app(const QString& name, const QString& version = QStringLiteral("1.0"),
                       const QString& type = QString())
{
    // The Info.plist values the builder's app() takes.
    QVariantMap info{{QStringLiteral("CFBundleDisplayName"), name},
                     {QStringLiteral("CFBundleShortVersionString"), version}};
    // The ApplicationType key is present only when a type is given, so by default an app carries
    // no type at all.
    if (!type.isEmpty())
        info.insert(QStringLiteral("ApplicationType"), type);
    return info;
}

class Device {
public:
    explicit Device(const QString& folder)
        : m_builder(folder)
    {
        // Every simulated device reports ProductVersion 8.4.
        m_builder.value(QStringLiteral("ProductVersion"), QStringLiteral("8.4"));
    }
    SimulatedDeviceBuilder& builder() { return m_builder; }
    QString folder() const { return m_builder.folder(); }
    // Builds the folder and connects an interface to it; false when it did not connect.
    bool connect() { return connectThrough(nullptr); }
    // The same over a backend of the test's own (one that fails on purpose),
    // made for the device's folder.
    template <class Backend> bool connectThrough()
    {
        // Backend must derive from SimulatedMobileDevice and be constructible from the list of
        // device folders.
        return connectThrough(
            [](const QStringList& folders) { return std::make_shared<Backend>(folders); });
    }
    bool connectThrough(
        const std::function<std::shared_ptr<SimulatedMobileDevice>(const QStringList&)>& make)
    {
        // If build() returns empty, no backend or interface is made, and interface() must not be
        // called afterwards.
        if (m_builder.build().isEmpty())
            return false;
        const QStringList folders{m_builder.folder()};
        // With no factory, the plain simulated backend is used.
        m_backend = make ? make(folders) : std::make_shared<SimulatedMobileDevice>(folders);
        m_interface = std::make_unique<QELDeviceInterface>(
            m_backend, std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
        // The delegate is set before detection begins, so the first connect event cannot be
        // missed.
        m_interface->setDelegate(&m_events);
        m_interface->BeginDeviceConnectionDetect();
        // Returns waitUntil's answer on whether the connected flag was raised.
        return waitUntil([this] { return m_events.connected.load(); });
    }
    QELDeviceInterface& interface() { return *m_interface; }
    SimulatedMobileDevice& backend() { return *m_backend; }
    // The first attached device, or an empty string when none is attached (QStringList::value's
    // default).
    QString udid() const { return m_backend->attachedDevices().value(0); }
    QStringList callLog() const { return m_backend->callLog(udid()); }
    // The calls of the apps services only.
    QStringList appCalls() const
    {
        // The backend's log for the device, filtered to calls whose names start with one of the
        // apps-service prefixes. Session and file calls are left out, so tests can assert exact
        // app call lists.
        QStringList calls;
        for (const QString& call : callLog())
            if (call.startsWith(QLatin1String("Lookup"))
                || call.startsWith(QLatin1String("Install"))
                || call.startsWith(QLatin1String("Uninstall"))
                || call.startsWith(QLatin1String("Archive"))
                || call.startsWith(QLatin1String("RemoveArchive"))
                || call.startsWith(QLatin1String("getIcon")))
                calls.append(call);
        return calls;
    }
    ~Device()
    {
        // Only an interface that connectThrough created is shut down. A Device whose build failed
        // has none.
        if (m_interface)
            m_interface->shutdown();
    }

private:
    SimulatedDeviceBuilder m_builder;
    std::shared_ptr<SimulatedMobileDevice> m_backend;
    Connected m_events;
    // Declared last so it is destroyed first, before m_events, which it holds as its delegate, and
    // before the backend.
    std::unique_ptr<QELDeviceInterface> m_interface;
};

} // namespace AppsTest
