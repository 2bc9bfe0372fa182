/*
 * Tests device detection end to end through QELDeviceInterface. A SimulatedMobileDevice stands in
 * for usbmuxd's devices and an IPodFramework for disk-mode volumes, and the tests look only at the
 * delegate's recorded events and the simulator's call log. start() builds the interface, sets the
 * recorder as its delegate and begins detection; TearDown shuts it down so that no worker outlives
 * the fixture. The tests cover pairing-status sequences, skipped devices, debounced
 * disconnections, the demo fallback, retries and shutdown, disk-mode iPods, and which device
 * connects while another is shown. Tests use quiet() to prove that nothing more happens, and a
 * slowed ClockScale to prove that something happened without a timer.
 */
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ClockScale.h"
#include "DemoFallbackMobileDevice.h"
#include "DeviceEventRecorder.h"
#include "IPodFramework.h"
#include "MobileDevice.h"
#include "QELDeviceInterface.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"

namespace {

// Long enough for many polls, retries and debounces of the program's clock:
// in the program's nominal time, so it stays so whatever the test clock's speed.
constexpr std::chrono::seconds kQuiet{30};

// Called after the awaited events, so that any late or repeated event has time to show up before
// the test checks that nothing more came.
void quiet() { Clock::sleepFor(kQuiet); }

// A clock so slow that any of the program's timers (half a second or more)
// outlasts the test's longest wait: what happens within the wait came
// without one.
constexpr double kSlowedClock = 100.0;

class DeviceDetection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a valid temporary directory the test stops before any device folder is built
        // under it.
        ASSERT_TRUE(m_dir.isValid());
        m_simulator = std::make_shared<SimulatedMobileDevice>();
        m_iPods = std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}});
    }

    void TearDown() override
    {
        // Some tests never create the interface, so it is shut down only if one exists.
        if (m_interface)
            m_interface->shutdown();
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    void start()
    {
        // The simulator and m_iPods are taken as they are at this point, so tests that replace
        // m_iPods do it before calling start().
        m_interface = std::make_unique<QELDeviceInterface>(m_simulator, m_iPods);
        m_interface->setDelegate(&m_events);
        m_interface->BeginDeviceConnectionDetect();
    }

    // Attaches a paired iPhone and waits for its successful connection.
    QString connectPhone(const QString& udid = QStringLiteral("phone-1"))
    {
        const QString folder = SimulatedDeviceBuilder(path(udid))
                                   .udid(udid)
                                   .afcFile(QStringLiteral("Docs/probe.txt"), "probe")
                                   .build();
        const QString device = m_simulator->attach(folder);
        // EXPECT rather than ASSERT: gtest's ASSERT macros work only in functions that return
        // void, and the device id is returned whether or not the wait succeeded.
        EXPECT_TRUE(m_events.waitForSuccess());
        return device;
    }

    QTemporaryDir m_dir;
    DeviceEventRecorder m_events;
    std::shared_ptr<SimulatedMobileDevice> m_simulator;
    std::shared_ptr<IPodFramework> m_iPods;
    std::unique_ptr<QELDeviceInterface> m_interface;
};

// --- Pairing-status sequences ---

struct PairingCase {
    const char* name;
    // The ProductVersion the device reports; the cases show that it changes the pairing status a
    // pending trust dialog is reported with.
    const char* version;
    // Pairing results the device gives in turn; when the list is empty the builder's default is
    // kept.
    QStringList sequence;
    // How many starts of the file service fail with a passcode lock before one succeeds.
    int passcodeLockedStarts;
    // Results the simulator gives its connect calls in turn; when the list is empty the builder's
    // default is kept.
    QStringList connectResults;
    QList<qint64> statuses; // of the events that did not succeed, in order
    bool connects;          // a successful event ends the sequence
};

// gtest prints parameters through PrintTo, so failure messages name the case instead of dumping
// the struct's bytes.
void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }

class PairingSequence : public DeviceDetection,
                        public ::testing::WithParamInterface<PairingCase> {};

TEST_P(PairingSequence, ReportsEachAttemptAndConnects)
{
    const PairingCase& c = GetParam();
    SimulatedDeviceBuilder builder(path(QStringLiteral("phone")));
    builder.productVersion(QString::fromLatin1(c.version))
        .passcodeLockedServiceStarts(c.passcodeLockedStarts);
    // The PairedAtOnce case leaves the list empty and expects a connection with no failed event,
    // so the builder's default must be already paired.
    if (!c.sequence.isEmpty())
        builder.pairingSequence(c.sequence);
    if (!c.connectResults.isEmpty())
        builder.connectResults(c.connectResults);
    const QString device = m_simulator->attach(builder.build());
    // The device is attached before detection starts, so it has to be found as one already
    // present.
    start();

    if (c.connects) {
        ASSERT_TRUE(m_events.waitForSuccess());
        const auto last = m_events.connected().last();
        EXPECT_EQ(last.devicePairingStatus(), 1);
        EXPECT_TRUE(last.devicePairValidated());
        EXPECT_TRUE(m_interface->isValidDeviceConnected());
    } else {
        // In the failing cases the expected number of events is awaited first, then quiet() shows
        // that no success follows.
        ASSERT_TRUE(
            m_events.waitFor([&] { return m_events.connected().size() >= c.statuses.size(); }));
        quiet();
        EXPECT_FALSE(m_interface->isValidDeviceConnected());
    }
    EXPECT_EQ(m_events.pairingStatuses(), c.statuses);
    // The file service is started once per attempt.
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("startService com.apple.afc")),
              c.connects ? c.passcodeLockedStarts + 1 : 0);
}

// A pending trust dialog is reported as 2 on 6.1.3 but as 3 on 8.4 and on the 12.0 case;
// InvalidHostID on "10" is also 3, and a passcode lock is 2 on every version. ConnectFails gives
// one status-0 event and never connects.
INSTANTIATE_TEST_SUITE_P(
    Detection, PairingSequence,
    ::testing::Values(
        PairingCase{"PairedAtOnce", "17.2", {}, 0, {}, {}, true},
        PairingCase{"Locked",
                    "17.2",
                    {"PasscodeProtected", "PasscodeProtected", "Paired"},
                    0,
                    {},
                    {2, 2},
                    true},
        PairingCase{"UntrustedIOS6", "6.1.3", {"PairingDialogPending", "Paired"}, 0, {}, {2}, true},
        PairingCase{"UntrustedIOS8",
                    "8.4",
                    {"PairingDialogPending", "PairingDialogPending", "Paired"},
                    0,
                    {},
                    {3, 3},
                    true},
        PairingCase{"LockedThenUntrusted",
                    "12.0",
                    {"PasscodeProtected", "PairingDialogPending", "Paired"},
                    0,
                    {},
                    {2, 3},
                    true},
        // A version without "." is its whole number: iOS 10 asks for trust.
        PairingCase{"InvalidHostIOS10", "10", {"InvalidHostID", "Paired"}, 0, {}, {3}, true},
        // iOS 7 drops the connection once trusted and waits for a reconnect.
        PairingCase{
            "UntrustedIOS7Drops", "7.1.2", {"PairingDialogPending", "Paired"}, 0, {}, {3}, false},
        // A passcode lock at the service start: status 2, then a fresh attempt after 3 s.
        PairingCase{"PasscodeAtServiceStart", "17.2", {}, 1, {}, {2}, true},
        PairingCase{"PasscodeAtServiceStartTwice", "16.0", {}, 2, {}, {2, 2}, true},
        PairingCase{"ConnectFails", "17.2", {}, 0, {"Success", "Failure"}, {0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceDetection, IOS7DropDisconnectsWithoutStartingASession)
{
    const QString device =
        m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone")))
                                .productVersion(QStringLiteral("7.0"))
                                .pairingSequence({"PairingDialogPending", "Paired"})
                                .build());
    start();
    // One event with the trust status, and no connection after it.
    ASSERT_TRUE(m_events.waitFor([&] { return m_events.connected().size() == 1; }));
    quiet();
    const QStringList calls = m_simulator->callLog(device);
    EXPECT_EQ(calls.count(QStringLiteral("startSession")), 0);
    // Once trusted, the device is let go: the last call is a disconnect, and no session was ever
    // started.
    EXPECT_EQ(calls.last(), QStringLiteral("disconnect"));

    // Reconnecting the (now paired) device connects it.
    m_simulator->detach(device);
    // The same folder is attached again, so this is the same device coming back, and this time it
    // connects.
    m_simulator->attach(path(QStringLiteral("phone")));
    EXPECT_TRUE(m_events.waitForSuccess());
}

TEST_F(DeviceDetection, ConnectedEventCarriesTheDeviceInformation)
{
    m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone")))
                            .deviceName(QStringLiteral("Ada's iPhone"))
                            .udid(QStringLiteral("UDID-1234"))
                            .productType(QStringLiteral("iPhone5,3"))
                            .productVersion(QStringLiteral("9.3.5"))
                            .build());
    start();
    ASSERT_TRUE(m_events.waitForSuccess());
    const QELDeviceConnectivityArguments event = m_events.connected().last();
    EXPECT_EQ(event.deviceName(), QStringLiteral("Ada's iPhone"));
    EXPECT_EQ(event.uniqueDeviceID(), QStringLiteral("UDID-1234"));
    EXPECT_EQ(event.deviceOperatingSystemType(), 1);
    // 0 on a connected event; the disconnected event in UnplugGivesOneDebouncedDisconnect carries
    // 1.
    EXPECT_EQ(event.connectivityType(), 0);
    const QELDeviceInformation info = event.deviceInformation();
    EXPECT_EQ(info.deviceId(), QStringLiteral("UDID-1234"));
    EXPECT_EQ(info.deviceName(), QStringLiteral("Ada's iPhone"));
    EXPECT_EQ(info.iOSVersion(), QStringLiteral("9.3.5"));
    // The number and the name are what the interface derives from the product type set above.
    EXPECT_EQ(info.deviceType(), 15);
    EXPECT_EQ(info.deviceTypeString(), QStringLiteral("iPhone 5C"));
    EXPECT_EQ(info.deviceOperatingSystemType(), 1);
    // The interface's own getters agree with the event that was sent.
    EXPECT_EQ(m_interface->connectedDeviceOperatingSystem(), 1);
    EXPECT_EQ(m_interface->deviceInformation().deviceId(), QStringLiteral("UDID-1234"));
}

// The log names an arriving device by its kind and iOS version, and once it
// is connected by its name too.
TEST_F(DeviceDetection, TheLogNamesTheArrivingDeviceByKindVersionAndName)
{
    struct Case {
        const char* deviceClass;
        const char* arrived;
    };
    for (const Case& c : {Case{"iPhone", "An iPhone on iOS 17.2 arrived"},
                          Case{"iPad", "An iPad on iOS 17.2 arrived"},
                          Case{"iPod", "An iPod on iOS 17.2 arrived"}}) {
        SCOPED_TRACE(c.deviceClass);
        // static because qInstallMessageHandler takes a plain function pointer, so the lambda
        // cannot capture anything and reaches these through static storage.
        static std::mutex mutex;
        static QStringList lines;
        {
            std::lock_guard lock(mutex);
            lines.clear();
        }
        // The previous handler is kept and put back after each case, so log capture ends with the
        // case.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                std::lock_guard lock(mutex);
                lines << text;
            });
        const auto successes = [&] {
            int count = 0;
            for (const QELDeviceConnectivityArguments& event : m_events.connected())
                count += event.success();
            return count;
        };
        // Counted before the arrival: once the interface runs, the device
        // may be connected before the attach returns.
        const int before = successes();
        const QString udid = QStringLiteral("named-") + QLatin1String(c.deviceClass);
        m_simulator->attach(SimulatedDeviceBuilder(path(udid))
                                .udid(udid)
                                .deviceClass(QLatin1String(c.deviceClass))
                                .productVersion(QStringLiteral("17.2"))
                                .deviceName(QStringLiteral("Ada's Device"))
                                .build());
        // Only the first pass starts the interface; later cases attach into a running detection,
        // which is why successes are counted before the attach.
        if (!m_interface)
            start();
        EXPECT_TRUE(m_events.waitFor([&] { return successes() > before; }));
        qInstallMessageHandler(previous);
        QStringList seen;
        {
            std::lock_guard lock(mutex);
            seen = lines;
        }
        // Each line must appear exactly once; on failure the whole captured log is printed.
        EXPECT_EQ(seen.filter(QLatin1String(c.arrived)).size(), 1) << seen.join('\n').toStdString();
        EXPECT_EQ(seen.filter(QStringLiteral("Ada's Device (%1, iOS 17.2) is paired")
                                  .arg(QLatin1String(c.deviceClass)))
                      .size(),
                  1)
            << seen.join('\n').toStdString();
        // Each device is detached and its disconnect awaited, so the next case's device is not
        // left waiting behind a connected one.
        const qsizetype left = m_events.disconnected().size();
        m_simulator->detach(udid);
        ASSERT_TRUE(m_events.waitFor([&] { return m_events.disconnected().size() > left; }));
    }
}

// --- Skipped devices ---

// Only usbmuxd's connection type makes a device a network device: a USB
// device that gives neither value (busy, or slow on a bad cable) is asked a few
// times, then the user is told it does not answer, and Try Again asks anew.
TEST_F(DeviceDetection, UsbDeviceWithoutClassAndVersionIsAskedAgainThenDoesNotAnswer)
{
    // DeviceClass is an empty QVariant and ProductVersion an empty string, so the device answers
    // neither question.
    const QString device =
        m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("mute")))
                                .value(QStringLiteral("DeviceClass"), QVariant())
                                .value(QStringLiteral("ProductVersion"), QString())
                                .build());
    start();
    // Notifications are drained before quiet(), so the arrival has been delivered before the
    // silent stretch is counted.
    m_simulator->waitForNotifications();
    quiet();
    ASSERT_EQ(m_events.connected().size(), 1);
    const QELDeviceConnectivityArguments event = m_events.connected().first();
    EXPECT_FALSE(event.success());
    EXPECT_EQ(event.devicePairingStatus(), 0);
    EXPECT_EQ(event.failureReason(), QStringLiteral("DEVICENOTANSWERING"));
    // More than one question and at most 5: the device is asked again a few times before the user
    // is told.
    const int asked = m_simulator->callCount(device, QStringLiteral("copyValue DeviceClass"));
    EXPECT_GT(asked, 1);
    EXPECT_LE(asked, 5);
    // A device that does not answer is never asked about pairing.
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("isPaired")), 0);

    // Try Again asks the device anew: more class questions and a second event.
    m_interface->retryConnection();
    ASSERT_TRUE(m_events.waitFor([&] { return m_events.connected().size() == 2; }));
    EXPECT_GT(m_simulator->callCount(device, QStringLiteral("copyValue DeviceClass")), asked);
}

// Try Again while another device is connected does nothing, and leaves
// nothing behind: once that device has gone, Try Again asks the silent one.
TEST_F(DeviceDetection, TryAgainWhileAnotherDeviceIsConnectedStillWorksLater)
{
    const QString mute = m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("mute")))
                                                 .value(QStringLiteral("DeviceClass"), QVariant())
                                                 .value(QStringLiteral("ProductVersion"), QString())
                                                 .build());
    start();
    const auto notAnswering = [&] {
        int count = 0;
        for (const QELDeviceConnectivityArguments& event : m_events.connected())
            count += event.failureReason() == QLatin1String("DEVICENOTANSWERING");
        return count;
    };
    ASSERT_TRUE(m_events.waitFor([&] { return notAnswering() == 1; }));

    // A paired phone connects while the silent device is still attached.
    const QString phone = connectPhone(QStringLiteral("phone-2"));
    // This call comes while the phone is shown, so it must do nothing now and must not stop the
    // later retry from working.
    m_interface->retryConnection();
    m_simulator->detach(phone);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    // Counted after the phone has gone, so the check below measures only what the second retry
    // asks.
    const int asked = m_simulator->callCount(mute, QStringLiteral("copyValue DeviceClass"));

    m_interface->retryConnection();
    ASSERT_TRUE(m_events.waitFor([&] { return notAnswering() == 2; }));
    EXPECT_GT(m_simulator->callCount(mute, QStringLiteral("copyValue DeviceClass")), asked);
}

TEST_F(DeviceDetection, NetworkConnectedDeviceIsSkipped)
{
    const QString device = m_simulator->attach(
        SimulatedDeviceBuilder(path(QStringLiteral("wifi"))).overWiFi().build());
    start();
    m_simulator->waitForNotifications();
    quiet();
    EXPECT_TRUE(m_events.connected().isEmpty());
    // No event at all, and the device is not even asked whether it is paired.
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("isPaired")), 0);
}

// --- Disconnections ---

TEST_F(DeviceDetection, UnplugGivesOneDebouncedDisconnect)
{
    start();
    const QString device = connectPhone();
    m_simulator->detach(device);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    quiet();
    ASSERT_EQ(m_events.disconnected().size(), 1);
    const auto event = m_events.disconnected().first();
    // 1 on a disconnect event, against 0 on the connected events.
    EXPECT_EQ(event.connectivityType(), 1);
    EXPECT_EQ(event.deviceOperatingSystemType(), 1);
    EXPECT_FALSE(event.success());
    EXPECT_FALSE(m_interface->isValidDeviceConnected());
    // With no device connected the flag is cleared, so the device pollers look again.
    EXPECT_FALSE(m_interface->cancelConnectivityDetect()); // the pollers run again

    // The next device connects.
    m_simulator->attach(path(QStringLiteral("phone-1")));
    EXPECT_TRUE(m_events.waitFor(
        [&] { return m_events.connected().size() == 2 && m_events.connected().last().success(); }));
}

TEST_F(DeviceDetection, ReplugWithinTwoSecondsIsANewConnectionWithoutADisconnect)
{
    // The replug must come within the 2 s debounce. At the suite's hundredfold
    // speed that is 20 ms, which a sanitized build can spend before the
    // arrival is even delivered; at tenfold it is 200 ms, still a quick replug.
    const ClockScale tenfold(0.1);
    start();
    const QString device = connectPhone();
    // The file is found through the first connection's file service.
    ASSERT_TRUE(m_interface->fileExistsAtPath(QStringLiteral("/Docs/probe.txt")));
    // Left and arrived again before the 2 s debounce ends: the old file
    // connection died with the cable, so the device is connected again.
    m_simulator->detach(device);
    m_simulator->attach(path(QStringLiteral("phone-1")));
    m_simulator->waitForNotifications();
    ASSERT_TRUE(m_events.waitFor(
        [&] { return m_events.connected().size() == 2 && m_events.connected().last().success(); }));
    quiet();
    EXPECT_TRUE(m_events.disconnected().isEmpty());
    EXPECT_TRUE(m_interface->isValidDeviceConnected());
    EXPECT_EQ(m_events.connected().size(), 2);
    // One start of the file service per connection: the replug opened a new one.
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("startService com.apple.afc")), 2);
    // The file is found again through the new connection.
    EXPECT_TRUE(m_interface->fileExistsAtPath(QStringLiteral("/Docs/probe.txt")));
}

TEST_F(DeviceDetection, TwoQuickUnplugsGiveOneDisconnect)
{
    // The replug must come within the 2 s debounce. At the suite's hundredfold
    // speed that is 20 ms, which a sanitized build can spend before the
    // arrival is even delivered; at tenfold it is 200 ms, still a quick replug.
    const ClockScale tenfold(0.1);
    start();
    const QString device = connectPhone();
    m_simulator->detach(device);
    m_simulator->attach(path(QStringLiteral("phone-1")));
    // The first unplug is followed by a replug within the debounce, so it adds a connection but no
    // disconnect.
    ASSERT_TRUE(m_events.waitFor([&] { return m_events.connected().size() == 2; }));
    // The second unplug has no replug, so it is confirmed and gives the single disconnect.
    m_simulator->detach(device);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    quiet();
    EXPECT_EQ(m_events.disconnected().size(), 1);
    EXPECT_FALSE(m_interface->isValidDeviceConnected());
}

TEST_F(DeviceDetection, NetworkInstanceLeavingKeepsTheUsbDevice)
{
    start();
    const QString device = connectPhone();
    // The same phone was also reachable over Wi-Fi; that instance goes away.
    m_simulator->notify(device, DeviceNotification::Left, DeviceConnectionType::Network);
    m_simulator->waitForNotifications();
    quiet();
    EXPECT_TRUE(m_events.disconnected().isEmpty());
    EXPECT_TRUE(m_interface->isValidDeviceConnected());
    // The USB connection still works: the file is reached after the network instance has gone.
    EXPECT_TRUE(m_interface->fileExistsAtPath(QStringLiteral("/Docs/probe.txt")));

    // The cable itself still counts.
    m_simulator->detach(device);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
}

TEST_F(DeviceDetection, OtherDeviceIsIgnoredWhileConnected)
{
    start();
    connectPhone();
    const QString other = m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("other")))
                                                  .udid(QStringLiteral("other"))
                                                  .build());
    // Both notifications are drained, so the arrival and the departure have both been handled
    // before the checks.
    m_simulator->waitForNotifications();
    m_simulator->detach(other);
    m_simulator->waitForNotifications();
    quiet();
    // The arrival only set the flag: the other device was not even asked.
    EXPECT_TRUE(m_simulator->callLog(other).isEmpty());
    EXPECT_EQ(m_events.connected().size(), 1);
    EXPECT_TRUE(m_events.disconnected().isEmpty());
    EXPECT_TRUE(m_interface->isValidDeviceConnected());
}

TEST_F(DeviceDetection, ASecondDeviceWhilePairingLeavesTheFirstAlone)
{
    const QString first = m_simulator->attach(
        SimulatedDeviceBuilder(path(QStringLiteral("first")))
            .udid(QStringLiteral("first"))
            .pairingSequence({"PairingDialogPending", "PairingDialogPending", "Paired"})
            .build());
    start();
    // The first device's first event is a pending-trust status, so it is still pairing when the
    // second device arrives.
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.connected().isEmpty(); }));
    const QString second =
        m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("second")))
                                .udid(QStringLiteral("second"))
                                .build());
    ASSERT_TRUE(m_events.waitForSuccess());
    // The success belongs to the first device; the second device does not take its place.
    EXPECT_EQ(m_events.connected().last().uniqueDeviceID(), first);
    quiet();
    // Even after quiet(), the second device gets no session.
    EXPECT_EQ(m_simulator->callCount(second, QStringLiteral("startSession")), 0);
    EXPECT_EQ(m_events.connected().last().uniqueDeviceID(), first);
}

// The demo in front of the real backend (here a second simulator standing in
// for usbmuxd's devices).
class DemoFallback : public DeviceDetection {
protected:
    // The fixture builds its own interface here, so its tests call BeginDeviceConnectionDetect
    // themselves instead of start(); TearDown still shuts it down.
    void SetUp() override
    {
        DeviceDetection::SetUp();
        m_real = std::make_shared<SimulatedMobileDevice>();
        m_demoFolder = SimulatedDeviceBuilder(path(QStringLiteral("demo")))
                           .udid(QStringLiteral("demo"))
                           .build();
        // The demo backend is a second simulator, built with the demo folder already attached.
        auto demo = std::make_shared<SimulatedMobileDevice>(QStringList{m_demoFolder});
        // The interface sees a single backend that puts the demo in front of the real devices.
        m_interface = std::make_unique<QELDeviceInterface>(
            std::make_shared<DemoFallbackMobileDevice>(m_real, demo), m_iPods);
        m_interface->setDelegate(&m_events);
    }

    QString realPhone(const QString& udid)
    {
        return m_real->attach(SimulatedDeviceBuilder(path(udid)).udid(udid).build());
    }

    std::shared_ptr<SimulatedMobileDevice> m_real;
    QString m_demoFolder;
};

TEST_F(DemoFallback, TheDemoShowsWhileNoDeviceIsAttached)
{
    m_interface->BeginDeviceConnectionDetect();
    ASSERT_TRUE(m_events.waitForSuccess());
    EXPECT_EQ(m_events.connected().last().uniqueDeviceID(), QStringLiteral("demo"));

    // A device plugged in later replaces the demo at once, not once the
    // demo's departure is confirmed: with the clock slowed, that debounce
    // would outlast the wait many times over.
    QString phone;
    {
        // At 100 times slower, the program's debounce outlasts the test's wait, so a success seen
        // within the wait came without waiting for the demo's departure to be confirmed.
        const ClockScale slowed(kSlowedClock);
        phone = realPhone(QStringLiteral("real-1"));
        ASSERT_TRUE(m_events.waitFor([&] {
            return m_events.connected().last().success()
                && m_events.connected().last().uniqueDeviceID() == phone;
        }));
    }
    EXPECT_EQ(m_events.connected().last().uniqueDeviceID(), phone);
    // The single disconnect comes from the demo's leaving.
    EXPECT_EQ(m_events.disconnected().size(), 1);

    // When it leaves, the demo comes back.
    m_real->detach(phone);
    // The third connected event: first the demo, then the phone, then the demo again.
    ASSERT_TRUE(m_events.waitFor(
        [&] { return m_events.connected().size() == 3 && m_events.connected().last().success(); }));
    EXPECT_EQ(m_events.connected().last().uniqueDeviceID(), QStringLiteral("demo"));
}

// A loose cable (the device unplugged and plugged in again within the 2 s of
// the departure's debounce) is no departure: the demo does not show in between.
TEST_F(DemoFallback, ALooseCableDoesNotShowTheDemoInBetween)
{
    // The replug comes 1 s into the 2 s debounce. At the suite's hundredfold
    // speed that leaves 10 ms, which a loaded or sanitized run can spend
    // before the arrival is delivered; at tenfold it leaves 100 ms.
    const ClockScale tenfold(0.1);
    m_interface->BeginDeviceConnectionDetect();
    ASSERT_TRUE(m_events.waitForSuccess());
    const QString folder = SimulatedDeviceBuilder(path(QStringLiteral("real-3")))
                               .udid(QStringLiteral("real-3"))
                               .build();
    // The phone connects while the demo is shown, replacing it.
    const QString phone = m_real->attach(folder);
    ASSERT_TRUE(m_events.waitFor([&] {
        return m_events.connected().last().success()
            && m_events.connected().last().uniqueDeviceID() == phone;
    }));
    const qsizetype connectedBefore = m_events.connected().size();
    const qsizetype disconnectedBefore = m_events.disconnected().size();

    m_real->detach(phone);
    // One second of the program's clock, halfway into the departure's debounce.
    Clock::sleepFor(std::chrono::seconds(1));
    m_real->attach(folder);
    quiet();
    const QList<QELDeviceConnectivityArguments> connected = m_events.connected();
    for (qsizetype i = connectedBefore; i < connected.size(); ++i)
        EXPECT_NE(connected.at(i).uniqueDeviceID(), QStringLiteral("demo"));
    // The loose cable adds no disconnect event.
    EXPECT_EQ(m_events.disconnected().size(), disconnectedBefore);
    ASSERT_FALSE(connected.isEmpty());
    EXPECT_TRUE(connected.last().success());
    EXPECT_EQ(connected.last().uniqueDeviceID(), phone);
}

TEST_F(DemoFallback, ADeviceAttachedAtStartIsTheOneRead)
{
    // The phone is attached before detection starts.
    const QString phone = realPhone(QStringLiteral("real-2"));
    m_interface->BeginDeviceConnectionDetect();
    ASSERT_TRUE(m_events.waitFor([&] {
        return !m_events.connected().isEmpty() && m_events.connected().last().success()
            && m_events.connected().last().uniqueDeviceID() == phone;
    }));
    quiet();
    // The demo may have shown for the moment before usbmuxd listed the device, never after.
    EXPECT_EQ(m_events.connected().last().uniqueDeviceID(), phone);
    EXPECT_TRUE(m_interface->isValidDeviceConnected());
}

TEST_F(DeviceDetection, RetriesEndWhenTheDeviceLeaves)
{
    // A device that never starts a session.
    const QString device = m_simulator->attach(
        SimulatedDeviceBuilder(path(QStringLiteral("phone"))).sessionStartFailures(-1).build());
    start();
    ASSERT_TRUE(waitUntil(
        [&] { return m_simulator->callCount(device, QStringLiteral("startSession")) > 3; }));
    m_simulator->detach(device);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    quiet();
    const int attempts = m_simulator->callCount(device, QStringLiteral("startSession"));
    // Two counts a quiet() apart must be equal, so the count has stopped growing after the
    // departure.
    quiet();
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("startSession")), attempts);
    // At most the event that gives up, never a connection.
    for (const auto& event : m_events.connected())
        EXPECT_FALSE(event.success());
}

TEST_F(DeviceDetection, PairingWaitEndsWhenTheDeviceLeaves)
{
    // A device that stays passcode-locked, so pairing keeps waiting and retrying.
    const QString device = m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone")))
                                                   .pairingSequence({"PasscodeProtected"})
                                                   .build());
    start();
    // Three events show the pairing wait has gone round more than once before the device leaves.
    ASSERT_TRUE(m_events.waitFor([&] { return m_events.connected().size() >= 3; }));
    m_simulator->detach(device);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    const int attempts = m_simulator->callCount(device, QStringLiteral("pair"));
    quiet();
    // The count of pair calls stops growing once the device has gone.
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("pair")), attempts);
}

TEST_F(DeviceDetection, ShutdownEndsAPendingPairing)
{
    const QString device = m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone")))
                                                   .pairingSequence({"PairingDialogPending"})
                                                   .build());
    start();
    ASSERT_TRUE(m_events.waitFor([&] { return m_events.connected().size() >= 2; }));
    // The pairing's next wait for the user's answer runs on a slowed clock,
    // far longer than the test waits: shutdown must end it, not wait it out.
    {
        const ClockScale slowed(kSlowedClock);
        const int asked = m_simulator->callCount(device, QStringLiteral("pair"));
        // A new pair call shows the pairing has just entered its next wait for the user.
        ASSERT_TRUE(waitUntil(
            [&] { return m_simulator->callCount(device, QStringLiteral("pair")) > asked; }));
        // Shutdown runs on its own thread so that the test can time it and fail, rather than hang,
        // if shutdown waits out the pairing.
        auto shutdown = std::async(std::launch::async, [&] { m_interface->shutdown(); });
        EXPECT_EQ(shutdown.wait_for(kTestWaitLimit), std::future_status::ready)
            << "shutdown waited for the pending pairing";
    }
    const auto count = m_events.connected().size();
    quiet();
    // No event comes after shutdown.
    EXPECT_EQ(m_events.connected().size(), count);
}

TEST_F(DeviceDetection, ADeclinedTrustWaitsUntilTheUserAsksAgain)
{
    const QString device = m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone")))
                                                   .pairingSequence({"UserDenied", "Paired"})
                                                   .build());
    start();
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.connected().isEmpty(); }));
    quiet();
    // The dialog the user declined is not raised again on its own.
    EXPECT_EQ(m_events.pairingStatuses(), (QList<qint64>{4}));
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("pair")), 1);
    // retryPairing asks again: a second pair call, and this time the Paired step connects.
    m_interface->retryPairing();
    ASSERT_TRUE(m_events.waitForSuccess());
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("pair")), 2);
}

TEST_F(DeviceDetection, ATrustedDeviceIsNeverAskedToPair)
{
    start();
    const QString device = connectPhone();
    const QStringList calls = m_simulator->callLog(device);
    EXPECT_EQ(calls.count(QStringLiteral("pair")), 0);
    // Devices of iOS 7 and later are never asked to validate a pairing.
    EXPECT_EQ(calls.count(QStringLiteral("validatePairing")), 0);
    EXPECT_EQ(calls.count(QStringLiteral("startSession")), 1);
}

TEST_F(DeviceDetection, ADeviceBelowIOS7ValidatesItsPairingBeforeTheSession)
{
    const QString device = m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone")))
                                                   .productVersion(QStringLiteral("6.1.3"))
                                                   .build());
    start();
    ASSERT_TRUE(m_events.waitForSuccess());
    const QStringList calls = m_simulator->callLog(device);
    ASSERT_EQ(calls.count(QStringLiteral("validatePairing")), 1);
    // Validation of the pairing comes before the session starts, and no new pairing is asked for.
    EXPECT_LT(calls.indexOf(QStringLiteral("validatePairing")),
              calls.indexOf(QStringLiteral("startSession")));
    EXPECT_EQ(calls.count(QStringLiteral("pair")), 0);
}

TEST_F(DeviceDetection, ASessionThatNeverStartsEndsWithAReason)
{
    const QString device = m_simulator->attach(
        SimulatedDeviceBuilder(path(QStringLiteral("phone"))).sessionStartFailures(-1).build());
    start();
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.connected().isEmpty(); }));
    const auto event = m_events.connected().last();
    EXPECT_FALSE(event.success());
    EXPECT_EQ(event.devicePairingStatus(), 0);
    // After several attempts the interface gives up with this reason and a pairing status of 0.
    EXPECT_EQ(event.failureReason(), QStringLiteral("DEVICECONNECTIONFAILED"));
    const int attempts = m_simulator->callCount(device, QStringLiteral("startSession"));
    EXPECT_GT(attempts, 1);
    quiet();
    // Nothing more is tried after giving up: the count of session starts and the count of events
    // stay the same.
    EXPECT_EQ(m_simulator->callCount(device, QStringLiteral("startSession")), attempts);
    EXPECT_EQ(m_events.connected().size(), 1);
}

TEST_F(DeviceDetection, SimulatedBackendIsChosenByTheEnvironment)
{
    const QString folder = SimulatedDeviceBuilder(path(QStringLiteral("env-phone"))).build();
    // The variable is set only around createMobileDevice and removed at once, so no other test
    // sees it.
    qputenv("ORVANE_SIMULATED_DEVICES", folder.toUtf8());
    const auto backend = createMobileDevice();
    qunsetenv("ORVANE_SIMULATED_DEVICES");
    // The cast shows that the environment chose the simulated backend, built with the one folder
    // it was given.
    auto* simulated = dynamic_cast<SimulatedMobileDevice*>(backend.get());
    ASSERT_NE(simulated, nullptr);
    EXPECT_EQ(simulated->attachedDevices().size(), 1);

    // A local interface, so m_interface stays null and TearDown has nothing to shut down; this
    // test shuts its interface down itself.
    QELDeviceInterface interface(backend, m_iPods);
    interface.setDelegate(&m_events);
    interface.BeginDeviceConnectionDetect();
    EXPECT_TRUE(m_events.waitForSuccess());
    interface.shutdown();
}

// --- Disk-mode iPods ---

QString makeVolume(const QString& path, bool shuffle)
{
    // Only the iTunes folder is needed for a plain iPod, and a Shuffle also gets a non-empty
    // iTunesSD. The path comes back without a trailing slash, so the tests add one where they
    // expect it.
    QDir().mkpath(path + QStringLiteral("/iPod_Control/iTunes"));
    if (shuffle) {
        QFile file(path + QStringLiteral("/iPod_Control/iTunes/iTunesSD"));
        file.open(QIODevice::WriteOnly);
        file.write("sd");
    }
    return path;
}

TEST_F(DeviceDetection, DiskModeIPodFromExtraVolumeHasBasePathWithSlash)
{
    const QString volume = makeVolume(path(QStringLiteral("CLASSIC")), false);
    // The volume is given with a trailing slash, and the base path keeps it.
    m_iPods = std::make_shared<IPodFramework>(
        IPodFramework::Options{false, false, {volume + QLatin1Char('/')}});
    start();
    ASSERT_TRUE(m_events.waitForSuccess());
    const auto event = m_events.connected().last();
    EXPECT_EQ(event.mountPoint(), volume + QLatin1Char('/'));
    EXPECT_EQ(m_interface->standardDeviceBasePath(), volume + QLatin1Char('/'));
    // A disk-mode device gets an id with this prefix instead of a udid.
    EXPECT_TRUE(event.uniqueDeviceID().startsWith(QLatin1String("intval:")));
    // The device name is the volume's folder name.
    EXPECT_EQ(event.deviceName(), QStringLiteral("CLASSIC"));
    EXPECT_TRUE(event.devicePairValidated());
    EXPECT_EQ(event.deviceOperatingSystemType(), 0);
    EXPECT_EQ(event.deviceInformation().deviceType(), 1);
    EXPECT_EQ(event.deviceInformation().deviceTypeString(), QStringLiteral("iPod"));
    EXPECT_EQ(m_interface->connectedDeviceOperatingSystem(), 0);
    // While the iPod is connected, the flag that stops the pollers is set.
    EXPECT_TRUE(m_interface->cancelConnectivityDetect());
}

TEST_F(DeviceDetection, DiskModeIPodFromTheEnvironment)
{
    const QString volume = makeVolume(path(QStringLiteral("ENVPOD")), false);
    // A folder that does not exist comes before the real volume, so the list must still give the
    // volume after the ':'.
    qputenv("ORVANE_EXTRA_VOLUMES",
            (path(QStringLiteral("missing")) + QLatin1Char(':') + volume).toUtf8());
    m_iPods = std::make_shared<IPodFramework>(IPodFramework::Options{false, true, {}});
    start();
    const bool found = m_events.waitForSuccess();
    // The variable is removed before the assert, so a failed wait does not leave it set for later
    // tests.
    qunsetenv("ORVANE_EXTRA_VOLUMES");
    ASSERT_TRUE(found);
    EXPECT_EQ(m_events.connected().last().mountPoint(), volume + QLatin1Char('/'));
}

TEST_F(DeviceDetection, ShuffleBasePathHasNoSlashAndTheLastVolumeWins)
{
    const QString first = makeVolume(path(QStringLiteral("SHUFFLE1")), true);
    const QString second = makeVolume(path(QStringLiteral("SHUFFLE2")), true);
    m_iPods =
        std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {first, second}});
    start();
    ASSERT_TRUE(m_events.waitForSuccess());
    const auto event = m_events.connected().last();
    // Of two Shuffles, the second volume is the one connected, and its base path has no trailing
    // slash.
    EXPECT_EQ(event.mountPoint(), second);
    EXPECT_EQ(m_interface->standardDeviceBasePath(), second);
    // A Shuffle is named by its kind instead of its folder name.
    EXPECT_EQ(event.deviceName(), QStringLiteral("iPod Shuffle"));
    EXPECT_EQ(event.deviceInformation().deviceType(), 5);
    EXPECT_EQ(event.deviceInformation().deviceTypeString(), QStringLiteral("iPod Shuffle"));
}

TEST_F(DeviceDetection, TwoPollersNeverReportOneDeviceTwice)
{
    const QString classic = makeVolume(path(QStringLiteral("CLASSIC")), false);
    const QString shuffle = makeVolume(path(QStringLiteral("SHUFFLE")), true);
    m_iPods =
        std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {classic, shuffle}});
    start();
    ASSERT_TRUE(m_events.waitForSuccess());
    quiet();
    // Both volumes are iPods, but only one connected event is sent.
    EXPECT_EQ(m_events.connected().size(), 1);
}

TEST_F(DeviceDetection, IOSDeviceIsIgnoredOnceADiskModeIPodIsFound)
{
    const QString volume = makeVolume(path(QStringLiteral("CLASSIC")), false);
    m_iPods = std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {volume}});
    start();
    ASSERT_TRUE(m_events.waitForSuccess());
    const QString phone =
        m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone"))).build());
    m_simulator->waitForNotifications();
    quiet();
    EXPECT_EQ(m_events.connected().size(), 1);
    // Once the iPod is shown, the phone that arrives is never asked anything.
    EXPECT_TRUE(m_simulator->callLog(phone).isEmpty());
}

TEST_F(DeviceDetection, IPodAddedLaterIsFound)
{
    start();
    // With no volumes and no devices, quiet() passes without any event.
    quiet();
    EXPECT_TRUE(m_events.connected().isEmpty());
    m_iPods->addExtraVolume(makeVolume(path(QStringLiteral("LATE")), false));
    EXPECT_TRUE(m_events.waitForSuccess());
}

} // namespace

namespace {

struct RemovalCase {
    const char* name;
    bool shuffle;
    // When unmountOnly is false, the volume is removed from IPodFramework instead.
    bool unmountOnly; // the mount point stays as an empty folder
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class DiskModeRemoval : public DeviceDetection,
                        public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(DiskModeRemoval, TakesTheWindowBackToLookingForADevice)
{
    const RemovalCase& c = GetParam();
    const QString volume = makeVolume(path(QStringLiteral("POD")), c.shuffle);
    start();
    m_iPods->addExtraVolume(volume);
    ASSERT_TRUE(m_events.waitForSuccess());
    ASSERT_TRUE(m_interface->isValidDeviceConnected());
    // Removing iPod_Control leaves the folder in place but no longer an iPod, which must count as
    // a departure too.
    if (c.unmountOnly)
        ASSERT_TRUE(QDir(volume + QStringLiteral("/iPod_Control")).removeRecursively());
    else
        m_iPods->removeExtraVolume(volume);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    EXPECT_EQ(m_events.disconnected().size(), 1);
    // The disconnect is that of a disk-mode device, operating-system type 0.
    EXPECT_EQ(m_events.disconnected().last().deviceOperatingSystemType(), 0);
    EXPECT_FALSE(m_interface->isValidDeviceConnected());
    // With no device there is no base path, so even the root is not found.
    EXPECT_FALSE(m_interface->fileExistsAtPath(QStringLiteral("/")));

    // Detection goes on: the iPod plugged in again is found again, and so
    // would an iOS device be.
    const QString again = makeVolume(path(QStringLiteral("POD2")), c.shuffle);
    m_iPods->addExtraVolume(again);
    ASSERT_TRUE(m_events.waitFor([&] { return m_events.connected().size() == 2; }));
    EXPECT_TRUE(m_events.connected().last().success());
}

INSTANTIATE_TEST_SUITE_P(Detection, DiskModeRemoval,
                         ::testing::Values(RemovalCase{"IPodGone", false, false},
                                           RemovalCase{"IPodUnmounted", false, true},
                                           RemovalCase{"ShuffleGone", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device attached while another one is connected is left alone; once the
// connected one has left it is connected at once, whichever kind waits
// behind whichever, and only while it is still attached.
struct WaitingCase {
    const char* name;
    // Whether the device shown first is a disk-mode iPod rather than a phone.
    bool shownIsIPod;
    // Whether the device that arrives while another is shown is an iPod rather than a phone.
    bool waitingIsIPod;
    // Whether the waiting device leaves before the shown one, so that nothing remains to connect.
    bool waitingLeavesFirst;
};

void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class WaitingDevice : public DeviceDetection,
                      public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(WaitingDevice, IsConnectedOnceTheShownOneHasLeft)
{
    const WaitingCase& c = GetParam();
    start();
    // The volume is made in every case but is added to IPodFramework only when the shown device is
    // an iPod.
    const QString shownVolume = makeVolume(path(QStringLiteral("SHOWNPOD")), false);
    QString shownPhone;
    if (c.shownIsIPod) {
        m_iPods->addExtraVolume(shownVolume);
        ASSERT_TRUE(m_events.waitForSuccess());
    } else {
        shownPhone = connectPhone(QStringLiteral("shown"));
    }
    ASSERT_EQ(m_events.connected().size(), 1);

    const QString waitingVolume = makeVolume(path(QStringLiteral("WAITINGPOD")), false);
    QString waitingPhone;
    if (c.waitingIsIPod) {
        m_iPods->addExtraVolume(waitingVolume);
    } else {
        waitingPhone = m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("waiting")))
                                               .udid(QStringLiteral("waiting"))
                                               .build());
        // Notifications are drained so that the waiting phone's arrival has been handled before
        // quiet().
        m_simulator->waitForNotifications();
    }
    quiet();
    // Left alone while the shown one is there: not even asked.
    EXPECT_EQ(m_events.connected().size(), 1);
    if (!waitingPhone.isEmpty()) {
        // A waiting phone is never asked anything while another device is shown.
        EXPECT_TRUE(m_simulator->callLog(waitingPhone).isEmpty());
    }
    if (c.waitingLeavesFirst) {
        if (c.waitingIsIPod) {
            m_iPods->removeExtraVolume(waitingVolume);
        } else {
            m_simulator->detach(waitingPhone);
            m_simulator->waitForNotifications();
        }
    }

    if (c.shownIsIPod)
        m_iPods->removeExtraVolume(shownVolume);
    else
        m_simulator->detach(shownPhone);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    if (c.waitingLeavesFirst) {
        // The waiting device left first, so the shown one's departure brings no new connection.
        quiet();
        EXPECT_EQ(m_events.connected().size(), 1);
        EXPECT_FALSE(m_interface->isValidDeviceConnected());
        return;
    }
    // The waiting device connects without being attached again.
    ASSERT_TRUE(m_events.waitFor([&] { return m_events.connected().size() == 2; }));
    const QELDeviceConnectivityArguments read = m_events.connected().last();
    EXPECT_TRUE(read.success());
    if (c.waitingIsIPod) {
        EXPECT_EQ(read.deviceOperatingSystemType(), 0);
        // A waiting iPod added without a slash is reported with one, like the plain iPod in the
        // disk-mode tests.
        EXPECT_EQ(read.mountPoint(), waitingVolume + QLatin1Char('/'));
    } else {
        EXPECT_EQ(read.deviceOperatingSystemType(), 1);
        EXPECT_EQ(read.uniqueDeviceID(), waitingPhone);
        // A waiting phone gets a working file connection at once.
        EXPECT_TRUE(m_interface->fileExistsAtPath(QStringLiteral("/")));
    }
    // Only the shown device's departure is reported; the waiting device never gave a disconnect.
    EXPECT_EQ(m_events.disconnected().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Detection, WaitingDevice,
    ::testing::Values(WaitingCase{"IPhoneBehindIPod", true, false, false},
                      WaitingCase{"IPhoneBehindIPhone", false, false, false},
                      WaitingCase{"IPodBehindIPhone", false, true, false},
                      WaitingCase{"IPhoneThatLeftFirstBehindIPod", true, false, true},
                      WaitingCase{"IPhoneThatLeftFirstBehindIPhone", false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
