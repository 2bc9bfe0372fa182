// SPDX-License-Identifier: GPL-3.0-or-later
// A device that leaves while a dialog of one of its pages is open: the
// dialog closes, the program lives on (the page is not deleted under the
// dialog's loop), the window asks for a device, and a device attached and
// waiting meanwhile is read at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "AppDelegateFixture.h"
#include "CategoryViews.h"
#include "EventRecorder.h"
#include "Gate.h"
#include "QELDeviceCategoryContentView.h"
#include "RunningJobs.h"

namespace {

using View = QELDeviceCategoryContentView;

QPushButton* shownButton(View& view, const QString& name)
{
    for (QPushButton* button : view.findChildren<QPushButton*>(name)) {
        if (button->isVisibleTo(&view))
            return button;
    }
    return nullptr;
}

void triggerAction(View& view, const char* name)
{
    QAction* action = view.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
}

struct DialogCase {
    const char* name;
    int viewType;
    // Opens the dialog over the view; returns once the dialog has returned.
    std::function<void(View&)> open;
    // What the open dialog is.
    std::function<bool(QWidget*)> isExpected;
    // The apps must be listed (and one selected) first.
    bool needsApps = false;
};

bool isFolderChooser(QWidget* w)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    return dialog && dialog->fileMode() == QFileDialog::Directory;
}

bool isFileChooser(QWidget* w)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    return dialog && dialog->fileMode() == QFileDialog::ExistingFiles;
}

bool isConfirmation(QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }

const std::vector<DialogCase>& dialogCases()
{
    using namespace CategoryViews;
    static const std::vector<DialogCase> cases = {
        {"apps: Copy to Computer's folder chooser", Apps, [](View& v) { v.RequestCopy(); },
         isFolderChooser},
        {"files: Add to Device's folder chooser", Files,
         [](View& v) { triggerAction(v, "addFolderToDevice"); }, isFolderChooser},
        {"files: Add to Device's file chooser", Files,
         [](View& v) { triggerAction(v, "addFilesToDevice"); }, isFileChooser},
        {"apps: Install's file chooser", Apps,
         [](View& v) {
             QPushButton* install = shownButton(v, QStringLiteral("buttonInstallApp"));
             ASSERT_NE(install, nullptr);
             install->click();
         },
         isFileChooser, true},
        {"apps: Uninstall's confirmation", Apps,
         [](View& v) {
             QPushButton* uninstall = shownButton(v, QStringLiteral("buttonUninstallApp"));
             ASSERT_NE(uninstall, nullptr);
             uninstall->click();
         },
         isConfirmation, true},
    };
    return cases;
}

// Stands between the device interface and the window and notes, in the
// order the window is told them, the connections and departures. A
// departure can be held at the window's door until the test opens it, as a
// detection thread preempted while telling it: anything that connects
// meanwhile would reach the window ahead of the departure.
class HeldDepartures : public QELDeviceConnectivityDelegate {
public:
    explicit HeldDepartures(QELDeviceConnectivityDelegate* window)
        : m_window(window)
    {
    }
    // The next departure waits until release().
    void holdNext()
    {
        std::lock_guard lock(m_mutex);
        m_gate = std::make_shared<Gate>();
        m_heldGate = m_gate;
    }
    bool departureHeld() const
    {
        std::lock_guard lock(m_mutex);
        return m_heldGate && m_heldGate->waiting();
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        if (m_heldGate)
            m_heldGate->open();
    }
    // How many disk-mode iPods were connected.
    int diskModeConnections() const { return m_diskModeConnections.load(); }
    // Connections told while a departure was being told.
    int connectionsDuringDeparture() const { return m_duringDeparture.load(); }
    // "connected" and "departed", in the order the window was told them.
    QStringList told() const
    {
        std::lock_guard lock(m_mutex);
        return m_told;
    }
    // A connection told while the one before it was not told gone.
    bool aConnectionWentAheadOfADeparture() const
    {
        bool shown = false;
        for (const QString& event : told()) {
            if (event == QLatin1String("connected") && std::exchange(shown, true))
                return true;
            if (event == QLatin1String("departed"))
                shown = false;
        }
        return false;
    }

    void OnDeviceConnected(const QELDeviceConnectivityArguments& arguments) override
    {
        if (m_departing.load() > 0)
            ++m_duringDeparture;
        if (arguments.success() && arguments.deviceOperatingSystemType() == 0)
            ++m_diskModeConnections;
        std::lock_guard lock(m_mutex);
        if (arguments.success())
            m_told.append(QStringLiteral("connected"));
        m_window->OnDeviceConnected(arguments);
    }
    void OnDeviceDisconnected(const QELDeviceConnectivityArguments& arguments) override
    {
        ++m_departing;
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard lock(m_mutex);
            gate = std::exchange(m_gate, nullptr);
        }
        if (gate)
            gate->waitOpen();
        {
            std::lock_guard lock(m_mutex);
            m_told.append(QStringLiteral("departed"));
            m_window->OnDeviceDisconnected(arguments);
        }
        --m_departing;
    }

private:
    QELDeviceConnectivityDelegate* const m_window;
    std::atomic<int> m_diskModeConnections{0};
    std::atomic<int> m_departing{0};
    std::atomic<int> m_duringDeparture{0};
    mutable std::mutex m_mutex;
    std::shared_ptr<Gate> m_gate;
    std::shared_ptr<Gate> m_heldGate;
    QStringList m_told;
};

// The program's log lines, as they are written.
class LogLines {
public:
    LogLines()
    {
        s_current.store(this);
        s_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines()
    {
        qInstallMessageHandler(s_previous);
        s_current.store(nullptr);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    // Whether a line answering `matches` was written.
    bool has(const std::function<bool(const QString&)>& matches) const
    {
        const std::vector<QString> lines = m_lines.events();
        return std::any_of(lines.begin(), lines.end(), matches);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (LogLines* lines = s_current.load())
            lines->m_lines.record(message);
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline std::atomic<LogLines*> s_current{nullptr};
    static inline QtMessageHandler s_previous = nullptr;
    EventRecorder<QString> m_lines;
};

// A simulated backend whose disconnect of one device waits at a gate, as a
// call that waits on a device gone from the cable.
class SlowDisconnect : public SimulatedMobileDevice {
public:
    void gateDisconnectOf(const QString& device, std::shared_ptr<Gate> gate)
    {
        std::lock_guard lock(m_mutex);
        m_device = device;
        m_gate = gate;
    }
    uint32_t disconnect(const QString& device) override
    {
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard lock(m_mutex);
            if (device == m_device)
                gate = m_gate;
        }
        if (gate)
            gate->waitOpen();
        return SimulatedMobileDevice::disconnect(device);
    }

private:
    std::mutex m_mutex;
    QString m_device;
    std::shared_ptr<Gate> m_gate;
};

class DialogDeparture : public AppDelegateFixture {
protected:
    // The window started, its device events passing through m_held.
    void launchHeld()
    {
        launch();
        m_held = std::make_unique<HeldDepartures>(m_delegate.get());
        m_delegate->deviceInterface()->setDelegate(m_held.get());
    }

    QString phoneWithApps(const QString& udid)
    {
        SimulatedDeviceBuilder b(m_dir.path() + QLatin1Char('/') + udid);
        b.udid(udid)
            .deviceClass(QStringLiteral("iPhone"))
            .productType(QStringLiteral("iPhone7,2"))
            .productVersion(QStringLiteral("8.1"))
            .afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                     mediaLibraryBytes(m_dir.path(), 2))
            .afcFile(QStringLiteral("Downloads/note.txt"), "note")
            .app(QStringLiteral("com.example.notes"),
                 {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Notes")},
                  {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}});
        return b.build();
    }

    // A disk-mode iPod's volume, found by the pollers once it is added.
    QString iPodVolume(const QString& name)
    {
        const QString volume = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(volume + QStringLiteral("/iPod_Control/iTunes"));
        return volume;
    }

    // The kind of device the window read last: 0 a disk-mode iPod, 1 iOS.
    qint64 readKind() const
    {
        return m_delegate->deviceInterface()->deviceInformation().deviceOperatingSystemType();
    }

    // What was open while the device left.
    struct Opened {
        bool expected = false;
        bool closedByTest = false;
        QPointer<QWidget> dialog;
    };

    // Runs `open` on the view; inside the dialog's loop the device `udid`
    // is unplugged. A dialog that nothing closes is closed after a long
    // while, so that a failure ends the test instead of hanging it.
    Opened openAndDepart(View& view, const std::function<void(View&)>& open,
                         const std::function<bool(QWidget*)>& isExpected, const QString& udid)
    {
        Opened opened;
        QTimer::singleShot(0, [&] {
            opened.dialog = QApplication::activeModalWidget();
            opened.expected = opened.dialog && isExpected(opened.dialog.data());
            m_simulator->detach(udid);
        });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                opened.closedByTest = true;
                open->close();
            }
        });
        safety.start(20000);
        open(view);
        return opened;
    }

    // Destroyed after the window and its device interface (TearDown).
    std::unique_ptr<HeldDepartures> m_held;
};

// Every kind of dialog a page runs, the device unplugged while it is open:
// the dialog closes as cancelled, nothing is started, the page goes only
// after the dialog has returned, the window asks for a device and reads it
// again when it is plugged back in.
TEST_F(DialogDeparture, TheDeviceLeavingClosesTheDialogAndThePageGoesAfterIt)
{
    for (const DialogCase& c : dialogCases()) {
        SCOPED_TRACE(c.name);
        launch();
        const QString folder = phoneWithApps(QStringLiteral("dlg-phone"));
        const QString udid = m_simulator->attach(folder);
        QELDeviceContentView* page = waitForContentPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->selectCategory(c.viewType));
        QPointer<View> view = page->cachedView(c.viewType);
        ASSERT_FALSE(view.isNull());
        if (c.needsApps) {
            auto* grid = view->findChild<QAbstractItemView*>(QStringLiteral("appCollectionView"));
            ASSERT_NE(grid, nullptr);
            ASSERT_TRUE(waitUntil([&] { return grid->model() && grid->model()->rowCount() > 0; }));
            grid->selectionModel()->select(grid->model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect);
        }
        const int jobsBefore = RunningJobs::instance().count();

        const Opened opened = openAndDepart(*view, c.open, c.isExpected, udid);
        EXPECT_TRUE(opened.expected) << "no dialog of the kind was open";
        EXPECT_FALSE(opened.closedByTest) << "the departure left the dialog open";
        // The dialog returned into a page that still stood; the page goes now.
        EXPECT_FALSE(view.isNull());
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
        EXPECT_TRUE(opened.dialog.isNull() || !opened.dialog->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(RunningJobs::instance().count(), jobsBefore);
        ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
        EXPECT_EQ(page->cachedViewCount(), 0);

        // The window works on: the device plugged back in is read again.
        m_simulator->attach(folder);
        ASSERT_EQ(waitForContentPage(2), page);
        ASSERT_TRUE(page->selectCategory(c.viewType));
        EXPECT_NE(page->cachedView(c.viewType), nullptr);
        m_delegate.reset();
        m_window.reset();
        m_simulator = std::make_shared<SimulatedMobileDevice>();
    }
}

// A device attached while another one is shown waits; when the shown one
// leaves it is read at once, whichever kind is behind whichever.
TEST_F(DialogDeparture, ADeviceWaitingBehindTheShownOneIsReadWhenItLeaves)
{
    // An iPhone behind a disk-mode iPod.
    {
        SCOPED_TRACE("an iPhone behind an iPod");
        launch();
        const QString volume = iPodVolume(QStringLiteral("POD"));
        m_iPods->addExtraVolume(volume);
        ASSERT_NE(waitForContentPage(), nullptr);
        EXPECT_EQ(readKind(), 0);
        m_simulator->attach(phoneWithApps(QStringLiteral("behind-pod")));
        m_simulator->waitForNotifications();
        m_iPods->removeExtraVolume(volume);
        ASSERT_NE(waitForContentPage(2), nullptr);
        EXPECT_EQ(readKind(), 1);
        m_delegate.reset();
        m_window.reset();
    }
    // An iPod behind an iPhone, with a dialog open over the iPhone's page
    // when it leaves.
    {
        SCOPED_TRACE("an iPod behind an iPhone, a dialog open");
        m_simulator = std::make_shared<SimulatedMobileDevice>();
        launch();
        const QString udid = m_simulator->attach(phoneWithApps(QStringLiteral("before-pod")));
        QELDeviceContentView* page = waitForContentPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->selectCategory(CategoryViews::Files));
        QPointer<View> view = page->cachedView(CategoryViews::Files);
        ASSERT_FALSE(view.isNull());
        m_iPods->addExtraVolume(iPodVolume(QStringLiteral("POD2")));
        const Opened opened = openAndDepart(
            *view, [](View& v) { triggerAction(v, "addFilesToDevice"); }, isFileChooser, udid);
        EXPECT_TRUE(opened.expected) << "no file chooser was open";
        EXPECT_FALSE(opened.closedByTest) << "the departure left the dialog open";
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
        ASSERT_NE(waitForContentPage(2), nullptr);
        EXPECT_EQ(readKind(), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A long session of hand-overs, each leaving what it leaves behind for the
// next: dialogs open at two departures (the second with an iPod waiting
// behind the iPhone), an iPhone waiting behind an iPod and read when it
// leaves, iPods coming and going, and at last the shown iPod taken away
// during a copy while another iPod is attached: that one is read. Each
// departure reaches the window late, after anything that connected meanwhile.
TEST_F(DialogDeparture, AfterALongSessionOfHandOversTheDeviceLeftAttachedIsRead)
{
    launchHeld();
    int shown = 0;
    const auto filesView = [&](QELDeviceContentView* page) -> QPointer<View> {
        EXPECT_TRUE(page->selectCategory(CategoryViews::Files));
        return page->cachedView(CategoryViews::Files);
    };
    const auto departWithDialog = [&](QELDeviceContentView* page, const QString& udid) {
        QPointer<View> view = filesView(page);
        ASSERT_FALSE(view.isNull());
        const Opened opened = openAndDepart(
            *view, [](View& v) { triggerAction(v, "addFilesToDevice"); }, isFileChooser, udid);
        EXPECT_TRUE(opened.expected) << "no file chooser was open";
        EXPECT_FALSE(opened.closedByTest) << "the departure left the dialog open";
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
    };
    const auto mountPoint = [&] { return m_delegate->deviceInterface()->standardDeviceBasePath(); };

    // An iPhone leaves with a dialog open and comes back.
    const QString first = phoneWithApps(QStringLiteral("long-first"));
    const QString firstUdid = m_simulator->attach(first);
    QELDeviceContentView* page = waitForContentPage(++shown);
    ASSERT_NE(page, nullptr);
    departWithDialog(page, firstUdid);
    ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    m_simulator->attach(first);
    ASSERT_NE(waitForContentPage(++shown), nullptr);

    // It leaves again with a dialog open, an iPod attached behind it: the iPod is read.
    const QString firstPod = iPodVolume(QStringLiteral("LONGPOD1"));
    m_iPods->addExtraVolume(firstPod);
    departWithDialog(page, firstUdid);
    ASSERT_NE(waitForContentPage(++shown), nullptr);
    ASSERT_EQ(readKind(), 0);
    EXPECT_EQ(mountPoint(), firstPod + QLatin1Char('/'));

    // An iPhone attached behind the iPod waits, and is read when the iPod goes.
    const QString waitingUdid = m_simulator->attach(phoneWithApps(QStringLiteral("long-waiting")));
    m_simulator->waitForNotifications();
    m_iPods->removeExtraVolume(firstPod);
    ASSERT_NE(waitForContentPage(++shown), nullptr);
    ASSERT_EQ(readKind(), 1);
    EXPECT_EQ(m_delegate->deviceInterface()->connectedDeviceIdentity(), waitingUdid);

    // An iPod attached behind it is read when it leaves; then another iPod comes.
    const QString shownPod = iPodVolume(QStringLiteral("LONGPOD2"));
    m_iPods->addExtraVolume(shownPod);
    m_simulator->detach(waitingUdid);
    ASSERT_NE(waitForContentPage(++shown), nullptr);
    ASSERT_EQ(readKind(), 0);
    EXPECT_EQ(mountPoint(), shownPod + QLatin1Char('/'));
    const QString otherPod = iPodVolume(QStringLiteral("LONGPOD3"));
    m_iPods->addExtraVolume(otherPod);

    // The shown iPod goes during a copy: the other one is read.
    char job = 0;
    RunningJobs::instance().started(&job);
    m_delegate->OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        QStringLiteral("Copying songs"), QStringLiteral("Track 1"), 1, 3);
    m_iPods->removeExtraVolume(shownPod);
    EXPECT_NE(waitForContentPage(++shown), nullptr) << "the iPod left attached was not read";
    EXPECT_EQ(readKind(), 0);
    EXPECT_EQ(mountPoint(), otherPod + QLatin1Char('/'));
    RunningJobs::instance().ended(&job);
    m_delegate->OnAllItemsCopiedEventWithType(0);
    // Every departure was told before the next connection, never beside it.
    EXPECT_EQ(m_held->connectionsDuringDeparture(), 0);
    EXPECT_FALSE(m_held->aConnectionWentAheadOfADeparture())
        << m_held->told().join(QLatin1Char(' ')).toStdString();
}

// The shown device leaves and an iPhone is plugged in while the departure is
// being told (the telling held there), the departed iPhone's disconnection
// waiting on the gone device after it: the new iPhone waits, and is read
// once the departure was told; the window is told the departure first.
TEST_F(DialogDeparture, AnIPhoneArrivingWhileTheShownDeviceLeavesIsReadAfterTheDeparture)
{
    struct Case {
        const char* name;
        bool iPodLeaves;
    };
    for (const Case& c : {Case{"an iPhone leaves", false}, Case{"an iPod leaves", true}}) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<SlowDisconnect>();
        m_simulator = backend;
        launchHeld();
        const QString leavingPod = iPodVolume(QStringLiteral("LEAVINGPOD"));
        QString leaving;
        if (c.iPodLeaves)
            m_iPods->addExtraVolume(leavingPod);
        else
            leaving = m_simulator->attach(phoneWithApps(QStringLiteral("leaving-phone")));
        ASSERT_NE(waitForContentPage(), nullptr);
        ASSERT_EQ(readKind(), c.iPodLeaves ? 0 : 1);

        auto disconnection = std::make_shared<Gate>();
        if (!c.iPodLeaves)
            backend->gateDisconnectOf(leaving, disconnection);
        m_held->holdNext();
        // Whatever fails, no detection thread is left waiting.
        struct Opened {
            std::function<void()> open;
            ~Opened() { open(); }
        } opened{[&] {
            m_held->release();
            disconnection->open();
        }};
        if (c.iPodLeaves)
            m_iPods->removeExtraVolume(leavingPod);
        else
            m_simulator->detach(leaving);
        // Told while the gone device's disconnection still waits.
        ASSERT_TRUE(waitUntil([&] { return m_held->departureHeld(); }))
            << "the departure was not told";

        LogLines log;
        const QString arriving = m_simulator->attach(phoneWithApps(QStringLiteral("arriving")));
        // The arrival is settled: put aside to wait, or connected ahead of
        // the departure.
        ASSERT_TRUE(waitUntil([&] {
            return m_held->connectionsDuringDeparture() > 0 || log.has([&](const QString& line) {
                return line.contains(arriving)
                    && line.contains(QLatin1String("left alone until that one leaves"));
            });
        }));
        m_held->release();
        if (!c.iPodLeaves) {
            ASSERT_TRUE(waitUntil([&] { return disconnection->waiting(); }));
            disconnection->open();
        }
        ASSERT_NE(waitForContentPage(2), nullptr) << "the arriving iPhone was not read";
        EXPECT_EQ(readKind(), 1);
        EXPECT_EQ(m_delegate->deviceInterface()->connectedDeviceIdentity(), arriving);
        EXPECT_EQ(m_held->told().join(QLatin1Char(' ')).toStdString(),
                  "connected departed connected");
        EXPECT_EQ(m_held->connectionsDuringDeparture(), 0);
        m_delegate.reset();
        m_window.reset();
    }
}

// Holds the thread that logs a line containing `text` (the detection thread
// that connects a device says "…: pairing" right after it claimed the
// connection) until `release` answers true or a moment passed; runs `at`
// first. As a thread preempted there.
class HeldAtLogLine {
public:
    HeldAtLogLine(QString text, std::function<void()> at, std::function<bool()> release)
        : m_text(std::move(text))
        , m_at(std::move(at))
        , m_release(std::move(release))
    {
        {
            std::lock_guard lock(s_mutex);
            s_current = this;
        }
        s_previous = qInstallMessageHandler(&HeldAtLogLine::handle);
    }
    ~HeldAtLogLine()
    {
        {
            std::lock_guard lock(s_mutex);
            s_current = nullptr;
        }
        // A thread still inside (held, or passing on its line) is waited for.
        while (m_inside.load() > 0)
            std::this_thread::yield();
        qInstallMessageHandler(s_previous);
    }
    HeldAtLogLine(const HeldAtLogLine&) = delete;
    HeldAtLogLine& operator=(const HeldAtLogLine&) = delete;
    bool reached() const { return m_reached.load(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        HeldAtLogLine* held = nullptr;
        {
            std::lock_guard lock(s_mutex);
            held = s_current;
            if (held)
                ++held->m_inside;
        }
        if (held && message.contains(held->m_text) && !held->m_reached.exchange(true)) {
            held->m_at();
            waitUntil(held->m_release, std::chrono::milliseconds(300));
        }
        if (s_previous)
            s_previous(type, context, message);
        if (held)
            --held->m_inside;
    }

    static inline std::mutex s_mutex;
    static inline HeldAtLogLine* s_current = nullptr;
    static inline std::atomic<QtMessageHandler> s_previous{nullptr};
    const QString m_text;
    const std::function<void()> m_at;
    const std::function<bool()> m_release;
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_reached{false};
};

// The shown iPod leaves with an iPod touch waiting behind it, and another
// iPod is attached just as the touch is being connected (its thread held
// right after its claim): the touch is connected and read, the other iPod is
// left alone, never connected beside it. Its leaving is no departure of the
// shown touch; the touch leaving then is.
TEST_F(DialogDeparture, AnIPodFoundWhileAnIPodTouchIsBeingConnectedIsLeftAlone)
{
    launchHeld();
    int shown = 0;
    const QString touch =
        phone(QStringLiteral("race-touch"), QStringLiteral("iPod9,1"), QStringLiteral("12.0"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString pod = iPodVolume(QStringLiteral("RACEPOD%1").arg(round));
        m_iPods->addExtraVolume(pod);
        ASSERT_NE(waitForContentPage(++shown), nullptr);
        ASSERT_EQ(readKind(), 0);
        const QString udid = m_simulator->attach(touch);
        m_simulator->waitForNotifications();
        const QString other = iPodVolume(QStringLiteral("RACEOTHER%1").arg(round));
        const int diskModeBefore = m_held->diskModeConnections();
        {
            HeldAtLogLine held(
                QStringLiteral("(%1): pairing").arg(udid), [&] { m_iPods->addExtraVolume(other); },
                [&] { return m_held->diskModeConnections() > diskModeBefore; });
            m_iPods->removeExtraVolume(pod);
            ASSERT_NE(waitForContentPage(++shown), nullptr);
            EXPECT_TRUE(held.reached());
        }
        QELDeviceInterface* device = m_delegate->deviceInterface();
        EXPECT_EQ(readKind(), 1);
        EXPECT_EQ(m_held->diskModeConnections(), diskModeBefore)
            << "the other iPod was connected too";
        EXPECT_EQ(device->connectedDeviceOperatingSystem(), 1);
        EXPECT_EQ(device->standardDeviceBasePath().toStdString(), "");

        m_iPods->removeExtraVolume(other);
        EXPECT_FALSE(waitUntil([&] { return shownPage() != m_delegate->deviceContentView(); },
                               std::chrono::milliseconds(300)))
            << "the window took the other iPod's leaving for the touch's departure";
        EXPECT_TRUE(device->isValidDeviceConnected());
        EXPECT_EQ(device->connectedDeviceIdentity(), udid);
        m_simulator->detach(udid);
        ASSERT_TRUE(waitUntil([&] { return shownPage() == m_delegate->lookingForDeviceView(); }));
    }
}

} // namespace
