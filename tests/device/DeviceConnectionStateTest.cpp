/*
 * Tests the connection state that DeviceParts shares among its parts. The first test covers how a
 * broken file connection is replaced, and how often. The second covers what the state does with a
 * broken connection when no device stands behind it. The third checks that setting quitting ends a
 * worker's sleep, stops later workers from running and drops connected and disconnected events.
 * HungAfc is stored straight into afcConnection, so each test drives state.afc() without waiting
 * for a real failure.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AfcConnection.h"
#include "ClockScale.h"
#include "DeviceEventRecorder.h"
#include "DeviceParts.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"
#include "WaitUntil.h"

namespace {

// A file connection whose calls all time out, as one to a device that hangs.
class HungAfc : public AfcConnection {
public:
    // Reporting itself broken is what sends afc() looking for a replacement; the error codes below
    // only show what a caller gets from this connection when no replacement is made.
    bool broken() const override { return true; }
    // A failing fileInfo is why fileExistsAtPath answers false while this connection is in use, as
    // the last check of the first test shows.
    int fileInfo(const QString&, KeyValues*) override { return AfcResult::kReadError; }
    int fileRefOpen(const QString&, AfcFileMode, uint64_t*) override
    {
        return AfcResult::kReadError;
    }
    int fileRefRead(uint64_t, char*, uint32_t, uint32_t*) override { return AfcResult::kReadError; }
    int fileRefWrite(uint64_t, const char*, uint32_t, uint32_t*) override
    {
        return AfcResult::kReadError;
    }
    int fileRefSeek(uint64_t, uint64_t) override { return AfcResult::kReadError; }
    int fileRefClose(uint64_t) override { return AfcResult::kReadError; }
    int directoryRead(const QString&, QStringList*) override { return AfcResult::kReadError; }
    int directoryCreate(const QString&) override { return AfcResult::kReadError; }
    int removePath(const QString&) override { return AfcResult::kReadError; }
    int renamePath(const QString&, const QString&) override { return AfcResult::kReadError; }
};

TEST(DeviceConnectionState, ABrokenFileConnectionIsReplacedAtMostOnceInAWhile)
{
    // The pause between two replacements is 3 s of real time here: the two
    // questions below come well within it.
    const ClockScale realTime(1.0);
    QTemporaryDir dir;
    auto simulator = std::make_shared<SimulatedMobileDevice>();
    const QString udid =
        simulator->attach(SimulatedDeviceBuilder(dir.path() + QStringLiteral("/phone"))
                              .afcFile(QStringLiteral("probe.txt"), "probe")
                              .build());
    DeviceParts parts(simulator);
    ASSERT_TRUE(parts.connectIOS(udid, 1));
    const QString afcStart = QStringLiteral("startService com.apple.afc");
    // Counted after connectIOS, which may already have started the file service, so the checks
    // below see only the starts that afc() adds.
    const int starts = simulator->callCount(udid, afcStart);

    auto hung = std::make_shared<HungAfc>();
    parts.state.afcConnection = hung;
    // The planted connection is broken and the device is connected, so afc() asks the simulator
    // for a new file service: one more start.
    const std::shared_ptr<AfcConnection> replaced = parts.state.afc();
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, hung);
    EXPECT_EQ(simulator->callCount(udid, afcStart), starts + 1);
    EXPECT_FALSE(parts.state.deviceStoppedAnswering());
    // The probe file the builder put on the device is found again, so files goes through the
    // state's new connection and that connection works.
    EXPECT_TRUE(parts.files.fileExistsAtPath(QStringLiteral("probe.txt")));

    // Broken again at once: the device is not asked for another one yet, and
    // it counts as not answering.
    parts.state.afcConnection = std::make_shared<HungAfc>();
    // Within the pause, afc() hands back the broken connection it holds instead of a null pointer,
    // and it does not start the service.
    EXPECT_TRUE(parts.state.afc()->broken());
    EXPECT_TRUE(parts.state.deviceStoppedAnswering());
    EXPECT_EQ(simulator->callCount(udid, afcStart), starts + 1);
    // files now reaches the hung connection, whose fileInfo fails, so the probe file seems to be
    // gone.
    EXPECT_FALSE(parts.files.fileExistsAtPath(QStringLiteral("probe.txt")));
}

TEST(DeviceConnectionState, ADepartedDeviceGetsNoNewFileConnection)
{
    DeviceParts parts(std::make_shared<SimulatedMobileDevice>());
    parts.state.afcConnection = std::make_shared<HungAfc>();
    // Only the flags are set: no device is attached to the simulator or claimed, so there is
    // nothing to open a new file connection to.
    parts.state.validDeviceConnected.store(true);
    parts.state.connectedDeviceOperatingSystem.store(1);
    EXPECT_TRUE(parts.state.afc()->broken());
    EXPECT_TRUE(parts.state.deviceStoppedAnswering());
}

TEST(DeviceConnectionState, QuittingEndsWaitsAndRefusesWorkersAndEvents)
{
    DeviceParts parts;
    DeviceEventRecorder events;
    parts.state.delegate.store(&events);
    // Before quitting, an event reaches the delegate; this one connected event is the count that
    // the end of the test expects to stay unchanged.
    parts.state.sendConnected(QELDeviceConnectivityArguments());
    EXPECT_EQ(events.connected().size(), 1);

    std::atomic<bool> slept{false};
    std::atomic<bool> endedEarly{false};
    parts.state.startWorker([&] {
        slept.store(true);
        // An hour of the program's time: only quitting ends it.
        endedEarly.store(!parts.state.sleep(3600 * 1000));
    });
    // slept is set just before the sleep starts, so quitting may land just before the sleep rather
    // than during it; the sleep must end early in both cases.
    ASSERT_TRUE(waitUntil([&] { return slept.load(); }));
    parts.state.quitting.store(true);
    // endedEarly is read right after this call, so stopWorkers must return only after the worker
    // has finished.
    parts.state.stopWorkers();
    EXPECT_TRUE(endedEarly.load());

    std::atomic<bool> ran{false};
    // Once quitting is set, startWorker never runs the task: ran is still false after stopWorkers.
    parts.state.startWorker([&] { ran.store(true); });
    parts.state.stopWorkers();
    EXPECT_FALSE(ran.load());
    // Both sends are dropped. The connected count stays at the one from before quitting, and no
    // disconnected event is recorded.
    parts.state.sendConnected(QELDeviceConnectivityArguments());
    parts.state.sendDisconnected(QELDeviceConnectivityArguments());
    EXPECT_EQ(events.connected().size(), 1);
    EXPECT_TRUE(events.disconnected().isEmpty());
}

} // namespace
