/*
 * Checks that when a device is unplugged and plugged back in within the detection debounce, a
 * close of the departed session that finishes late leaves the returning device's session
 * connected. StallingBackend forwards every MobileDevice call to a SimulatedMobileDevice with two
 * changes. It wraps the first file-relay stream in StallingClose, whose close waits on a Gate
 * shared with the test. It also wraps each installation proxy in CountedProxy, which keeps a
 * shared count of live proxies. The test blocks that close, lets the device reconnect, then opens
 * the gate and compares the simulator's disconnect and stopSession counts from before and after.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ClockScale.h"
#include "DeviceEventRecorder.h"
#include "Gate.h"
#include "IPodFramework.h"
#include "InstallationProxy.h"
#include "MobileDevice.h"
#include "QELDeviceInterface.h"
#include "ServiceConnection.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"
#include "WaitUntil.h"

namespace {

// A file-relay stream whose close hangs, as a close on a device that has gone can.
class StallingClose : public ServiceConnection {
public:
    // Takes ownership of the real stream. The gate is shared with the backend, so the test can
    // open it from outside.
    StallingClose(std::unique_ptr<ServiceConnection> inner, std::shared_ptr<Gate> gate)
        : m_inner(std::move(inner))
        , m_gate(std::move(gate))
    {
    }
    int64_t send(const char* data, uint32_t length) override { return m_inner->send(data, length); }
    int64_t receive(char* data, uint32_t length) override { return m_inner->receive(data, length); }
    void close() override
    {
        // The real close runs only after the gate opens, so whichever thread closes this stream
        // stays parked here and Gate::waiting() turns true.
        m_gate->waitOpen();
        m_inner->close();
    }

private:
    std::unique_ptr<ServiceConnection> m_inner;
    std::shared_ptr<Gate> m_gate;
};

// An installation proxy that counts how many of its kind are still open.
class CountedProxy : public InstallationProxy {
public:
    CountedProxy(std::unique_ptr<InstallationProxy> inner, std::shared_ptr<std::atomic<int>> live)
        : m_inner(std::move(inner))
        , m_live(std::move(live))
    {
        // The count goes up on construction and down in the destructor, so at any moment it equals
        // the number of wrapped proxies still alive; the shared_ptr keeps the counter valid for
        // every proxy.
        ++*m_live;
    }
    ~CountedProxy() override { --*m_live; }
    uint32_t lookup(const QStringList& attributes, QVariantMap* apps) override
    {
        return m_inner->lookup(attributes, apps);
    }
    uint32_t install(const QString& path) override { return m_inner->install(path); }
    uint32_t uninstall(const QString& id) override { return m_inner->uninstall(id); }
    uint32_t archive(const QString& id) override { return m_inner->archive(id); }
    uint32_t removeArchive(const QString& id) override { return m_inner->removeArchive(id); }

private:
    std::unique_ptr<InstallationProxy> m_inner;
    std::shared_ptr<std::atomic<int>> m_live;
};

// The simulated backend, with the first file-relay stream's close hanging
// until the test opens the gate, and the installation proxies counted.
class StallingBackend : public MobileDevice {
public:
    explicit StallingBackend(std::shared_ptr<SimulatedMobileDevice> inner)
        : m_inner(std::move(inner))
    {
    }
    // Shared with the StallingClose that wraps the first relay stream; the test opens it to let
    // that close finish.
    std::shared_ptr<Gate> relayClose = std::make_shared<Gate>();
    // Proxies currently alive.
    std::shared_ptr<std::atomic<int>> openProxies = std::make_shared<std::atomic<int>>(0);
    // Proxies ever opened; unlike openProxies, this never goes down.
    std::atomic<int> openedProxies{0};

    uint32_t notificationSubscribe(NotificationCallback callback) override
    {
        return m_inner->notificationSubscribe(std::move(callback));
    }
    void notificationUnsubscribe() override { m_inner->notificationUnsubscribe(); }
    uint32_t connect(const QString& d) override { return m_inner->connect(d); }
    uint32_t disconnect(const QString& d) override { return m_inner->disconnect(d); }
    QVariant copyValue(const QString& d, const QString& key) override
    {
        return m_inner->copyValue(d, key);
    }
    int isPaired(const QString& d) override { return m_inner->isPaired(d); }
    uint32_t pair(const QString& d) override { return m_inner->pair(d); }
    uint32_t validatePairing(const QString& d) override { return m_inner->validatePairing(d); }
    uint32_t startSession(const QString& d) override { return m_inner->startSession(d); }
    uint32_t stopSession(const QString& d) override { return m_inner->stopSession(d); }
    uint32_t startService(const QString& d, const QString& name,
                          std::unique_ptr<ServiceConnection>* service) override
    {
        const uint32_t rc = m_inner->startService(d, name, service);
        // Wraps only a stream that opened, only for the file-relay service, and only once:
        // exchange(true) returns false just on its first call, so any relay stream opened after
        // the replug closes normally.
        if (rc == MobileDeviceResult::kSuccess && *service
            && name == QLatin1String("com.apple.mobile.file_relay")
            && !m_relayWrapped.exchange(true))
            *service = std::make_unique<StallingClose>(std::move(*service), relayClose);
        return rc;
    }
    uint32_t afcConnectionOpen(std::unique_ptr<ServiceConnection> service,
                               std::unique_ptr<AfcConnection>* connection) override
    {
        return m_inner->afcConnectionOpen(std::move(service), connection);
    }
    uint32_t installationProxyOpen(std::unique_ptr<ServiceConnection> service,
                                   std::unique_ptr<InstallationProxy>* proxy) override
    {
        std::unique_ptr<InstallationProxy> inner;
        const uint32_t rc = m_inner->installationProxyOpen(std::move(service), &inner);
        // Counts and wraps whenever a proxy came back, whatever rc says.
        if (inner) {
            ++openedProxies;
            *proxy = std::make_unique<CountedProxy>(std::move(inner), openProxies);
        }
        return rc;
    }
    uint32_t springBoardServicesOpen(std::unique_ptr<ServiceConnection> service,
                                     std::unique_ptr<SpringBoardServices>* services) override
    {
        return m_inner->springBoardServicesOpen(std::move(service), services);
    }

private:
    std::shared_ptr<SimulatedMobileDevice> m_inner;
    std::atomic<bool> m_relayWrapped{false};
};

TEST(DeviceSessions, ALateCloseOfADepartedSessionLeavesTheReturningDeviceAlone)
{
    // The replug must come within the 2 s debounce (see the detection tests).
    const ClockScale tenfold(0.1);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto simulator = std::make_shared<SimulatedMobileDevice>();
    auto backend = std::make_shared<StallingBackend>(simulator);
    const QString folder = SimulatedDeviceBuilder(dir.path() + QStringLiteral("/phone"))
                               .udid(QStringLiteral("phone-1"))
                               .app(QStringLiteral("com.example.notes"), {})
                               .build();
    DeviceEventRecorder events;
    QELDeviceInterface device(
        backend, std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
    device.setDelegate(&events);
    device.BeginDeviceConnectionDetect();
    // The udid returned here is the key for the simulator's per-device call counts read below.
    const QString udid = simulator->attach(folder);
    ASSERT_TRUE(events.waitForSuccess());
    ASSERT_TRUE(device.StartAppsService());
    // This relay stream belongs to the first session and is the wrapped one, so its close will
    // hang.
    ASSERT_TRUE(device.connectToFileRelayService());

    // Unplugged and back within the debounce: the departed session's close
    // hangs in the relay stream's close while the device connects again.
    simulator->detach(udid);
    simulator->attach(folder);
    ASSERT_TRUE(events.waitFor(
        [&] { return events.connected().size() == 2 && events.connected().last().success(); }));
    // Confirms the departed session's close is actually parked in the gate before the new session
    // starts its apps service.
    ASSERT_TRUE(waitUntil([&] { return backend->relayClose->waiting(); }));
    ASSERT_TRUE(device.StartAppsService());
    // The departed session's apps connection died with the cable.
    EXPECT_EQ(backend->openedProxies.load(), 2);
    EXPECT_EQ(backend->openProxies->load(), 1);
    EXPECT_EQ(device.getAppIDList(), QStringList{QStringLiteral("com.example.notes")});
    // Snapshots taken after the replug, so the later comparison counts only calls made once the
    // gate opens.
    const int disconnectsBefore = simulator->callCount(udid, QStringLiteral("disconnect"));
    const int sessionStopsBefore = simulator->callCount(udid, QStringLiteral("stopSession"));

    backend->relayClose->open();
    // Once the late close has ended (shutdown joins it), the returning
    // device's lockdown connection was never dropped by it.
    device.StopAppsService();
    // A second stop in a row; the counts checked below must still hold after it.
    device.StopAppsService();
    device.shutdown();
    EXPECT_EQ(simulator->callCount(udid, QStringLiteral("disconnect")), disconnectsBefore);
    EXPECT_EQ(simulator->callCount(udid, QStringLiteral("stopSession")), sessionStopsBefore);
    // Every proxy wrapper has been destroyed by the end of shutdown.
    EXPECT_EQ(backend->openProxies->load(), 0);
}

} // namespace
