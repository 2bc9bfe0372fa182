#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DeviceApps.h"
#include "DeviceParts.h"
#include "FileRelayConnection.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"

namespace {

// The services a connection of a simulated iPhone opens, and the connection
// that follows it when the phone is plugged in again.
class DeviceServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_udid = m_simulator->attach(SimulatedDeviceBuilder(m_dir.path() + QStringLiteral("/phone"))
                                         .app(QStringLiteral("com.example.notes"), {})
                                         .build());
        ASSERT_TRUE(m_parts.connectIOS(m_udid, 1));
    }

    int calls(const QString& call) const { return m_simulator->callCount(m_udid, call); }

    QTemporaryDir m_dir;
    std::shared_ptr<SimulatedMobileDevice> m_simulator = std::make_shared<SimulatedMobileDevice>();
    DeviceParts m_parts{m_simulator};
    QString m_udid;
};

TEST_F(DeviceServices, AppsConnectionIsHeldUntilTheLastStop)
{
    DeviceApps apps(m_parts.state, m_parts.files, m_parts.copies);
    EXPECT_FALSE(apps.appsConnectionIsOpen());
    EXPECT_TRUE(apps.getAppIDList().isEmpty());
    ASSERT_TRUE(apps.StartAppsService());
    ASSERT_TRUE(apps.StartAppsService());
    // The second start shares the first one's services.
    EXPECT_EQ(calls(QStringLiteral("startService com.apple.mobile.installation_proxy")), 1);
    EXPECT_EQ(apps.getAppIDList(), QStringList{QStringLiteral("com.example.notes")});
    EXPECT_TRUE(apps.ApplicationIsPresent(QStringLiteral("com.example.notes")));
    EXPECT_FALSE(apps.ApplicationIsPresent(QStringLiteral("com.example.other")));
    apps.StopAppsService();
    EXPECT_TRUE(apps.appsConnectionIsOpen());
    apps.StopAppsService();
    EXPECT_FALSE(apps.appsConnectionIsOpen());
    EXPECT_FALSE(apps.ArchiveApplication(QStringLiteral("com.example.notes")));
}

TEST_F(DeviceServices, AppsConnectionBelongsToTheConnectionThatOpenedIt)
{
    DeviceApps apps(m_parts.state, m_parts.files, m_parts.copies);
    ASSERT_TRUE(apps.StartAppsService());
    // Another connection's end leaves it open.
    apps.closeAppsConnectionOf(7);
    EXPECT_TRUE(apps.appsConnectionIsOpen());

    // The phone plugged in again: its first start opens services of its own.
    ASSERT_TRUE(m_parts.connectIOS(m_udid, 2));
    ASSERT_TRUE(apps.StartAppsService());
    EXPECT_EQ(calls(QStringLiteral("startService com.apple.mobile.installation_proxy")), 2);
    // The late close of the first connection leaves them alone.
    apps.closeAppsConnectionOf(1);
    EXPECT_TRUE(apps.appsConnectionIsOpen());
    EXPECT_EQ(apps.getAppIDList(), QStringList{QStringLiteral("com.example.notes")});
    ASSERT_TRUE(apps.GetAppDetailByBundleId(QStringLiteral("com.example.notes")));
    apps.closeAppsConnectionOf(2);
    EXPECT_FALSE(apps.appsConnectionIsOpen());
    EXPECT_FALSE(apps.GetAppDetailByBundleId(QStringLiteral("com.example.notes")));
}

TEST_F(DeviceServices, FileRelayClosesOnlyForTheConnectionThatOpenedIt)
{
    FileRelayConnection relay(m_parts.state);
    ASSERT_TRUE(relay.connectToFileRelayService());
    relay.disconnectFileRelayServiceOf(2);
    // Still open: the request reaches the device (which has nothing to send).
    EXPECT_FALSE(relay.requestFileRelaySource({QStringLiteral("UserDatabases")}));
    EXPECT_EQ(calls(QStringLiteral("startService com.apple.mobile.file_relay")), 1);

    // The phone came back as connection 2: the close of connection 1 leaves
    // its lockdown connection alone.
    ASSERT_TRUE(m_parts.connectIOS(m_udid, 2));
    const int disconnects = calls(QStringLiteral("disconnect"));
    const int stops = calls(QStringLiteral("stopSession"));
    relay.disconnectFileRelayServiceOf(1);
    EXPECT_EQ(calls(QStringLiteral("disconnect")), disconnects);
    EXPECT_EQ(calls(QStringLiteral("stopSession")), stops);
    EXPECT_FALSE(relay.receiveFileRelayItem(m_dir.path() + QStringLiteral("/relay")));

    // A device that left for good has its lockdown connection ended too.
    ASSERT_TRUE(relay.connectToFileRelayService());
    {
        std::lock_guard lock(m_parts.state.mutex);
        m_parts.state.connectedDevice.clear();
    }
    relay.disconnectFileRelayServiceOf(2);
    EXPECT_EQ(calls(QStringLiteral("disconnect")), disconnects + 1);
    EXPECT_EQ(calls(QStringLiteral("stopSession")), stops + 1);
}

} // namespace
