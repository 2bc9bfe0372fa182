/*
 * Tests detection, pairing, disk mode and the device's iTunes preferences one part at a time, not
 * through the whole interface. A SimulatedMobileDevice stands in for the iOS devices and an
 * IPodFramework for the disk-mode volumes. The DetectionParts fixture builds its members in
 * declaration order, so each part gets the shared state, pairing and disk mode it holds references
 * to. Detection gets a callback that only records the sessions it would close. claim() writes the
 * connection fields under the state's mutex, so pairing can be called directly with a known
 * generation. DiskModeParts runs one volume test for a plain iPod and again for a Shuffle.
 */
#include <mutex>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ClockScale.h"
#include "DeviceEventRecorder.h"
#include "DeviceParts.h"
#include "DiskModeDetection.h"
#include "IOSDeviceDetection.h"
#include "IOSDevicePairing.h"
#include "IPodFramework.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"
#include "WaitUntil.h"

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty array, which compares unequal to any of the
    // non-empty contents the tests expect.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Detection, pairing and disk mode wired as the interface wires them, with
// the closes of a connection's services recorded instead of made.
class DetectionParts : public ::testing::Test {
protected:
    // Events go to the recorder from construction on, before any part is started.
    DetectionParts() { m_parts.state.delegate.store(&m_events); }
    ~DetectionParts() override
    {
        // quitting is set first so that sleeping or waiting workers end at once, and stopWorkers
        // does not wait out their timers.
        m_parts.state.quitting.store(true);
        m_detection.stopNotifications();
        m_parts.state.stopWorkers();
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Claims `udid` as connection `generation`, as detection does.
    void claim(const QString& udid, quint64 generation)
    {
        // Everything is written under one lock, so a part reading these fields under the same
        // mutex never sees half a claim.
        std::lock_guard lock(m_parts.state.mutex);
        m_parts.state.connectedDevice = udid;
        m_parts.state.connectedSession = generation;
        // The generation, the pairing-wait generation and the connecting generation are all set to
        // the same value. That makes a later _onIOSConnectivity(generation) count as current;
        // raising generation alone makes it stale, as the second pairing test does.
        m_parts.state.generation.store(generation);
        m_parts.state.pairingWaitGeneration.store(generation);
        m_parts.state.connectingGeneration.store(generation);
        // 1 marks an iOS device; the disk-mode test expects 0 for a volume.
        m_parts.state.connectedDeviceOperatingSystem.store(1);
    }

    QList<quint64> closed() const
    {
        // The close callback may run on a detection thread, so the list is copied under its own
        // lock.
        std::lock_guard lock(m_closedMutex);
        return m_closed;
    }

    quint64 session() const
    {
        std::lock_guard lock(m_parts.state.mutex);
        return m_parts.state.connectedSession;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<SimulatedMobileDevice> m_simulator = std::make_shared<SimulatedMobileDevice>();
    std::shared_ptr<IPodFramework> m_iPods =
        std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}});
    DeviceEventRecorder m_events;
    // Declared after the simulator it is built from and before the three parts that take
    // references to its state and preferences.
    DeviceParts m_parts{m_simulator};
    IOSDevicePairing m_pairing{m_parts.state, m_parts.preferences};
    DiskModeDetection m_diskMode{m_parts.state, m_iPods, m_parts.preferences};
    // Declared before m_detection, whose callback locks this mutex and appends to m_closed; both
    // must exist before the callback can run.
    mutable std::mutex m_closedMutex;
    QList<quint64> m_closed;
    // The callback gets the session number of a connection whose services would be closed; here it
    // only records that number.
    IOSDeviceDetection m_detection{m_parts.state, m_pairing, m_diskMode, [this](quint64 session) {
                                       std::lock_guard lock(m_closedMutex);
                                       m_closed.append(session);
                                   }};
};

// --- Pairing ---

TEST_F(DetectionParts, PairingConnectsTheClaimedDeviceAndChangesItsPreferences)
{
    // The read-back below asks for these 300 bytes from position 0 of the same file.
    const QByteArray prefs(300, 'x');
    const QString udid = m_simulator->attach(
        SimulatedDeviceBuilder(path(QStringLiteral("phone")))
            .deviceName(QStringLiteral("Ada's iPhone"))
            .pairingSequence({QStringLiteral("PasscodeProtected"), QStringLiteral("Paired")})
            .afcFile(QStringLiteral("iTunes_Control/iTunes/iTunesPrefs"), prefs)
            .build());
    // Both the claim and the call use generation 1, so pairing treats the attempt as the current
    // one.
    claim(udid, 1);
    m_pairing._onIOSConnectivity(1);

    // The PasscodeProtected step gives a single status-2 event; the Paired step then gives the
    // successful connection checked below.
    EXPECT_EQ(m_events.pairingStatuses(), QList<qint64>{2});
    ASSERT_FALSE(m_events.connected().isEmpty());
    const QELDeviceConnectivityArguments last = m_events.connected().last();
    EXPECT_TRUE(last.success());
    EXPECT_EQ(last.devicePairingStatus(), 1);
    EXPECT_EQ(last.deviceName(), QStringLiteral("Ada's iPhone"));
    EXPECT_EQ(last.deviceInformation().deviceOperatingSystemType(), 1);
    EXPECT_TRUE(m_parts.state.validDeviceConnected.load());
    // connectingGeneration goes back to 0 once the attempt has ended, this time with a success.
    EXPECT_EQ(m_parts.state.connectingGeneration.load(), 0u);
    EXPECT_FALSE(m_parts.state.diskMode());
    // The file connection is open, and the preferences were changed through it.
    const std::optional<QByteArray> changed =
        m_parts.files.getDataContentsAtPathStartingAtPostisionForLength(
            QStringLiteral("/iTunes_Control/iTunes/iTunesPrefs"), 0, 300);
    // The 1 matches the iOS operating-system type; the volume test below passes 0 for disk mode.
    EXPECT_EQ(
        changed,
        std::optional<QByteArray>(DeviceITunesPreferences::changedITunesPreferences(prefs, 1)));
    // The original bytes are saved on the computer before the device's copy is changed, so they
    // can be put back later.
    EXPECT_EQ(readFile(m_parts.preferences.savedPreferencesFolderOfDevice()
                       + QStringLiteral("/iTunesPrefs")),
              prefs);
}

TEST_F(DetectionParts, PairingOfAnEndedConnectionStopsWithoutAWord)
{
    const QString udid =
        m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone"))).build());
    claim(udid, 1);
    // generation is now 2, while pairing is told about 1, so the attempt is stale.
    ++m_parts.state.generation; // the device left meanwhile
    m_pairing._onIOSConnectivity(1);
    EXPECT_TRUE(m_events.connected().isEmpty());
    EXPECT_FALSE(m_parts.state.validDeviceConnected.load());
    EXPECT_EQ(m_parts.state.connectingGeneration.load(), 0u);
    // A stale attempt does not touch the device: no session is started and no event is sent.
    EXPECT_EQ(m_simulator->callCount(udid, QStringLiteral("startSession")), 0);
}

// --- iOS detection ---

TEST_F(DetectionParts, AReplugClosesOnlyTheDepartedConnectionsServices)
{
    // The replug must come within the 2 s debounce (see the interface's tests).
    const ClockScale tenfold(0.1);
    // The folder is built once so that the same device can be attached again after the detach.
    const QString folder = SimulatedDeviceBuilder(path(QStringLiteral("phone"))).build();
    m_detection.BeginDeviceConnectionDetect();
    const QString udid = m_simulator->attach(folder);
    ASSERT_TRUE(m_events.waitForSuccess());
    // The session number of the first connection; 0 would mean no connection, so it must be
    // non-zero to tell the two connections apart.
    const quint64 first = session();
    ASSERT_NE(first, 0u);

    m_simulator->detach(udid);
    m_simulator->attach(folder);
    ASSERT_TRUE(m_events.waitFor(
        [&] { return m_events.connected().size() == 2 && m_events.connected().last().success(); }));
    const quint64 second = session();
    EXPECT_NE(second, first);
    // The close can come after the second connection's event, so it is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !closed().isEmpty(); }));
    // Only the departed first session is closed, never the new one, and a replug sends no
    // disconnect event.
    EXPECT_EQ(closed(), QList<quint64>{first});
    EXPECT_TRUE(m_events.disconnected().isEmpty());
}

TEST_F(DetectionParts, AConfirmedDepartureClosesItsConnectionAndLooksForDevicesAgain)
{
    m_detection.BeginDeviceConnectionDetect();
    const QString udid =
        m_simulator->attach(SimulatedDeviceBuilder(path(QStringLiteral("phone"))).build());
    ASSERT_TRUE(m_events.waitForSuccess());
    const quint64 connection = session();
    // While a device is connected this flag is set; the departure below must clear it again.
    EXPECT_TRUE(m_parts.state.cancelConnectivityDetect.load());

    m_simulator->detach(udid);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    EXPECT_EQ(closed(), QList<quint64>{connection});
    // A session of 0 and an empty current device mean nothing is claimed any more.
    EXPECT_EQ(session(), 0u);
    EXPECT_TRUE(m_parts.state.currentDevice().isEmpty());
    EXPECT_FALSE(m_parts.state.validDeviceConnected.load());
    EXPECT_FALSE(m_parts.state.cancelConnectivityDetect.load()); // the pollers run again
}

// --- Disk mode ---

struct VolumeCase {
    const char* name;
    // Whether the test creates an empty iTunesSD file in the volume's iTunes folder.
    bool shuffle;
    // The device type that the connected event must report.
    qint64 type;
    bool slash; // the base path ends in "/"
};

class DiskModeParts : public DetectionParts,
                      public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(DiskModeParts, ConnectsTheVolumeAndLetsItGo)
{
    const VolumeCase& c = GetParam();
    const QString volume = path(QStringLiteral("POD"));
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/iPod_Control/iTunes")));
    // Only the Shuffle case creates iTunesSD. The instantiation expects it to give type 5 and a
    // base path without a trailing slash, where the plain iPod gets type 1 and a slash.
    if (c.shuffle) {
        QFile sd(volume + QStringLiteral("/iPod_Control/iTunes/iTunesSD"));
        ASSERT_TRUE(sd.open(QIODevice::WriteOnly));
    }
    // Only the disk-mode pollers are started; iOS detection stays off.
    m_diskMode._startDeviceConnectivityThreads();
    // The volume is added after polling has started, so it is found by a poll, not by the first
    // scan.
    m_iPods->addExtraVolume(volume);
    ASSERT_TRUE(m_events.waitForSuccess());
    const QString basePath = c.slash ? volume + QLatin1Char('/') : volume;
    EXPECT_EQ(m_events.connected().last().mountPoint(), basePath);
    EXPECT_EQ(m_events.connected().last().deviceInformation().deviceType(), c.type);
    EXPECT_EQ(m_parts.state.basePath(), basePath);
    EXPECT_TRUE(m_parts.state.diskMode());
    EXPECT_EQ(m_parts.state.connectedDeviceOperatingSystem.load(), 0);
    // Paths given to files are taken inside the base path, so "/iPod_Control" lands in the volume.
    EXPECT_TRUE(m_parts.files.isDirectoryAtPath(QStringLiteral("/iPod_Control")));

    m_iPods->removeExtraVolume(volume);
    ASSERT_TRUE(m_events.waitFor([&] { return !m_events.disconnected().isEmpty(); }));
    EXPECT_FALSE(m_parts.state.diskMode());
    EXPECT_TRUE(m_parts.state.basePath().isEmpty());
    EXPECT_FALSE(m_parts.state.validDeviceConnected.load());
    // The departure adds a disconnect event but no second connected event.
    EXPECT_EQ(m_events.connected().size(), 1);
}

// The last argument names each instance after its case, so the reports read IPod and Shuffle.
INSTANTIATE_TEST_SUITE_P(Parts, DiskModeParts,
                         ::testing::Values(VolumeCase{"IPod", false, 1, true},
                                           VolumeCase{"Shuffle", true, 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Preferences ---

TEST(DeviceITunesPreferences, ChangesTheDevicesFileAndPutsTheOriginalBack)
{
    QTemporaryDir dir;
    const QString volume = dir.path() + QStringLiteral("/POD");
    const QString folder = volume + QStringLiteral("/iPod_Control/iTunes");
    ASSERT_TRUE(QDir().mkpath(folder));
    // 200 bytes of 'x', kept to compare both the saved copy and the restored file against.
    const QByteArray original(200, 'x');
    {
        QFile prefs(folder + QStringLiteral("/iTunesPrefs"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write(original);
        QFile plist(folder + QStringLiteral("/iTunesPrefs.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        plist.write("plist");
    }
    DeviceParts parts;
    // The volume is connected in disk mode, so the expected change uses operating-system type 0.
    parts.connectVolume(volume);
    ASSERT_TRUE(parts.preferences.modifyITunesPreferences());
    EXPECT_EQ(readFile(folder + QStringLiteral("/iTunesPrefs")),
              DeviceITunesPreferences::changedITunesPreferences(original, 0));
    // The plist is taken off the device but kept in the saved folder, as the next checks show.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/iTunesPrefs.plist")));
    const QString saved = parts.preferences.savedPreferencesFolderOfDevice();
    EXPECT_EQ(readFile(saved + QStringLiteral("/iTunesPrefs")), original);
    EXPECT_EQ(readFile(saved + QStringLiteral("/iTunesPrefs.plist")), QByteArray("plist"));

    // Restoring writes both files back to the device and removes the saved folder.
    parts.preferences.restoreITunesPreferences();
    EXPECT_EQ(readFile(folder + QStringLiteral("/iTunesPrefs")), original);
    EXPECT_EQ(readFile(folder + QStringLiteral("/iTunesPrefs.plist")), QByteArray("plist"));
    EXPECT_FALSE(QFileInfo::exists(saved));
    // Hidden files are listed too, so a leftover file of any kind would fail the check; only the
    // two original files may remain.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("iTunesPrefs"), QStringLiteral("iTunesPrefs.plist")}));
}

} // namespace
