#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "../apps/AppsTestSupport.h"
#include "AppDelegateFixture.h"
#include "AudioFixture.h"
#include "Gate.h"
#include "LocalizedStrings.h"
#include "Orvane11AppDelegate.h"
#include "QELAppsView.h"
#include "QELCopy.h"
#include "QELCopyDelegate.h"
#include "QELDeviceCategoryContentView.h"
#include "QELHUDView.h"
#include "QELPreferences.h"
#include "RunningJobs.h"
#include "WaitUntil.h"

namespace {

using Choice = Orvane11AppDelegate::QuitDuringCopy;

class QuitDuringCopy : public AppDelegateFixture {
protected:
    // A job runs from its start to its end, not from its first progress.
    void startCopy()
    {
        RunningJobs::instance().started(&m_job);
        m_delegate->OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
            QStringLiteral("Copying photos"), QStringLiteral("IMG_0001"), 1, 3);
    }
    void endCopy()
    {
        RunningJobs::instance().ended(&m_job);
        m_delegate->OnAllItemsCopiedEventWithType(0);
    }
    char m_job = 0;
};

TEST_F(QuitDuringCopy, ClosingDuringACopyAsksAndQuitsOnlyOnceTheCopyHasEnded)
{
    struct Case {
        const char* name;
        Choice choice;
        bool quitMenu; // the Quit menu rather than the window's close button
    };
    for (const Case& c : {Case{"finish, from the close button", Choice::FinishThenQuit, false},
                          Case{"cancel, from the Quit menu", Choice::CancelThenQuit, true}}) {
        SCOPED_TRACE(c.name);
        launch();
        m_quitQuestions = 0;
        startCopy();
        m_quitChoice = Choice::Stay;
        m_window->close();
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_EQ(m_quitQuestions, 1);

        m_quitChoice = c.choice;
        if (c.quitMenu)
            m_delegate->menuQuitClicked();
        else
            m_window->close();
        EXPECT_EQ(m_quitQuestions, 2);
        // The job still cleans up: the window waits for the end of its run,
        // saying it is stopping when the copy was cancelled.
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_EQ(m_delegate->hudView()->copyProgressTopLine()->text(),
                  c.choice == Choice::CancelThenQuit ? L("PLEASEWAITSTOPPING")
                                                     : QStringLiteral("Copying photos"));
        endCopy();
        EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
        EXPECT_EQ(m_quitQuestions, 2);
        m_delegate.reset();
        m_window.reset();
    }
}

TEST_F(QuitDuringCopy, WithNoCopyRunningTheWindowClosesWithoutAQuestion)
{
    launch();
    startCopy();
    endCopy();
    m_window->close();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_quitQuestions, 0);
}

// The endings shown on the status panel, not in the dialog: progress alone
// never makes a copy run.
TEST_F(QuitDuringCopy, AfterACopyThatEndedOnTheStatusPanelTheWindowClosesWithoutAQuestion)
{
    launch();
    m_delegate->OnCopyProgressEventWithBytes(QStringLiteral("Copying files"),
                                             QStringLiteral("a.txt"), 1, 2, 10, 20);
    m_delegate->OnCopyEndedInFolder(QStringLiteral("All files have been copied"), QString(),
                                    m_dir.path());
    m_window->close();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_quitQuestions, 0);
}

// A copy that ends while the question is open: the answer still quits.
TEST_F(QuitDuringCopy, ACopyThatEndsWhileTheQuestionIsOpenStillQuits)
{
    launch();
    startCopy();
    m_quitChoice = Choice::FinishThenQuit;
    m_askedHook = [this] { endCopy(); };
    m_window->close();
    EXPECT_EQ(m_quitQuestions, 1);
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
}

// Cancel Copy and Quit while the copy's worker does not stop (inside a device
// call that does not return): the window still closes, past a short grace,
// and the program knows not to wait for that worker at its end.
TEST_F(QuitDuringCopy, CancelAndQuitClosesTheWindowWhenTheCopyDoesNotStop)
{
    // The grace itself is tried: the copy here never stops within it.
    m_cancelGraceMs = QuitAfterCopies::kCancelGraceMs;
    launch();
    startCopy(); // cancelling it does nothing
    m_quitChoice = Choice::CancelThenQuit;
    m_window->close();
    EXPECT_EQ(m_quitQuestions, 1);
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
    EXPECT_FALSE(m_delegate->shutdownComplete());
    endCopy();
    EXPECT_TRUE(waitUntil([&] { return m_delegate->shutdownComplete(); }));
}

// A copy of nine items on its worker, held before its fourth until the test
// lets it go on; the items the test names fail. Its end goes to the window,
// as a category view passes it on.
class HeldCopy : public QELCopy,
                 public QELCopyDelegate {
public:
    explicit HeldCopy(QELCopyEndEvents* window)
        : m_window(window)
    {
        setDelegate(this);
        QVariantList items;
        for (int i = 1; i <= 9; ++i)
            items << QStringLiteral("IMG_%1.JPG").arg(i);
        setItemQueue(items);
    }
    ~HeldCopy() override { stopWorkers(); }
    void startCopy() override
    {
        QELCopy::startCopy();
        _startWorker([this] {
            while (_getNextItemFromQueue()) {
                if (itemNumber() == 4)
                    held.waitOpen();
                if (failing.contains(itemNumber()))
                    _itemCouldNotBeCopied(CopyFailure::DeviceReadFailed);
            }
            _callAllItemsCopiedDelegate();
        });
    }
    void OnItemCopyBeginEvent(const QELCopyItemBeginEventArgs&) override {}
    void OnItemCopyEndEvent(const QELCopyItemEndEventArgs&) override {}
    void OnAllItemsCopiedEventWithType(int copyType) override
    {
        m_window->OnAllItemsCopiedEventWithType(copyType);
    }
    void OnAllItemsCopiedEventWithOutcome(int copyType, quint32 notCopied,
                                          const QELCopyOutcome& outcome) override
    {
        m_window->OnAllItemsCopiedEventWithOutcome(copyType, notCopied, outcome);
    }

    Gate held;
    QList<quint32> failing;

private:
    QELCopyEndEvents* m_window;
};

// Quit When Finished, then the copy ends one way or another: only a copy
// that copied everything quits; any other end calls the quit off and the
// window shows that end, as it would have without the quit, until the user
// quits again.
TEST_F(QuitDuringCopy, QuitWhenFinishedQuitsOnlyWhenTheCopyFinished)
{
    enum class End { AllCopied, AnItemFails, CancelledFromThePanel, DeviceLeaves, JobGoes };
    struct Case {
        const char* name;
        End end;
        bool quits;
    };
    const Case cases[] = {
        {"every item copied", End::AllCopied, true},
        {"an item fails", End::AnItemFails, false},
        {"cancelled from the status panel", End::CancelledFromThePanel, false},
        {"the device leaves", End::DeviceLeaves, false},
        {"the job goes with its page", End::JobGoes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        m_quitQuestions = 0;
        m_quitChoice = Choice::FinishThenQuit;
        auto job = std::make_unique<HeldCopy>(m_delegate.get());
        if (c.end == End::AnItemFails)
            job->failing = {6};
        job->startCopy();
        ASSERT_TRUE(waitUntil([&] { return job->held.waiting(); }));
        m_window->close();
        EXPECT_EQ(m_quitQuestions, 1);
        EXPECT_TRUE(m_window->isVisible());

        switch (c.end) {
        case End::CancelledFromThePanel:
            job->cancelCopy();
            break;
        case End::DeviceLeaves:
            job->deviceDeparted();
            break;
        default:
            break;
        }
        job->held.open();
        if (c.end == End::JobGoes)
            job.reset();
        ASSERT_TRUE(waitUntil([&] { return RunningJobs::instance().count() == 0; }));
        if (c.quits) {
            EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
        } else {
            // Whatever is queued has run: the window stays, and the copy's
            // end is shown as without the quit.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(m_window->isVisible());
            if (c.end != End::JobGoes) {
                ASSERT_NE(m_delegate->copyCompleteView(), nullptr);
                EXPECT_TRUE(m_delegate->copyCompleteView()->isVisible());
            }
            // The user then quits as usual: nothing runs, nothing is asked.
            m_window->close();
            EXPECT_FALSE(m_window->isVisible());
            EXPECT_EQ(m_quitQuestions, 1);
        }
        job.reset();
        m_delegate.reset();
        m_window.reset();
    }
}

// An apps view whose install is held on its installing thread before its
// second package goes onto the device, until the test lets it go on. Its
// ends go to the window, as the content page passes them on.
class HeldInstallView : public QELAppsView {
public:
    using QELAppsView::QELAppsView;
    void OnApplicationInstallEventForApplicationAppNumberOf(const QString& fileName, int n,
                                                            int of) override
    {
        if (n == 2)
            held.waitOpen();
        QELAppsView::OnApplicationInstallEventForApplicationAppNumberOf(fileName, n, of);
    }
    Gate held;
};

// Quit When Finished over an install of apps from the Apps page: only an
// install of every package quits; one the device refused, or whose device
// left, calls the quit off and the window shows the install's own end.
TEST_F(QuitDuringCopy, QuitWhenFinishedOverAnAppInstallQuitsOnlyWhenEveryPackageWasInstalled)
{
    enum class End { AllInstalled, APackageFails, DeviceLeaves };
    struct Case {
        const char* name;
        End end;
        bool quits;
        QString top; // the end shown when the quit is called off
    };
    const Case cases[] = {
        {"every package installed", End::AllInstalled, true, QString()},
        {"the device refuses a package", End::APackageFails, false, L("APPSINSTALLEDSOME")},
        // The end says the install was cut short, not that the device refused
        // (its text names the kind of device: made once it is connected).
        {"the device leaves", End::DeviceLeaves, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        AppsTest::Device device(dir.filePath(QStringLiteral("phone")));
        ASSERT_TRUE(device.connect());
        const QByteArray zip = SimulatedInstallationProxy::storedZip(QStringLiteral("a"), "b");
        QStringList packages;
        for (const char* name : {"One", "Two"}) {
            packages << dir.filePath(QLatin1String(name) + QStringLiteral(".ipa"));
            QFile file(packages.last());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // A truncated package is one the device does not install.
            file.write(c.end == End::APackageFails && packages.size() == 2
                           ? zip.left(zip.size() - 10)
                           : zip);
        }
        launch();
        m_quitQuestions = 0;
        m_quitChoice = Choice::FinishThenQuit;
        auto view = std::make_unique<HeldInstallView>(QRect(0, 0, 800, 600));
        view->setDelegate(m_delegate.get());
        view->setDeviceInterface(&device.interface());
        view->setFilesChooser([&](QWidget*) { return packages; });
        std::atomic<int> loads{0};
        QObject::connect(view.get(), &QELAppsView::appsLoaded, view.get(), [&] { ++loads; });
        view->buttonInstallAppClicked();
        ASSERT_TRUE(waitUntil([&] { return view->held.waiting(); }));
        m_window->close();
        EXPECT_EQ(m_quitQuestions, 1);
        EXPECT_TRUE(m_window->isVisible());

        if (c.end == End::DeviceLeaves)
            device.backend().detach(device.udid());
        view->held.open();
        ASSERT_TRUE(waitUntil([&] { return RunningJobs::instance().count() == 0; }));
        if (c.quits) {
            EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
        } else {
            // The reload after the install has ended, and with it whatever
            // was queued: the window stays and shows the install's end.
            ASSERT_TRUE(waitUntil([&] { return loads.load() >= 1; }));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(m_window->isVisible());
            EXPECT_EQ(m_delegate->hudView()->informationTopLine()->text(),
                      c.end == End::DeviceLeaves
                          ? QELAppsView::installCutLines(1, 2, {QStringLiteral("Two.ipa")}).value(0)
                          : c.top);
            // The user then quits as usual: nothing runs, nothing is asked.
            m_window->close();
            EXPECT_FALSE(m_window->isVisible());
            EXPECT_EQ(m_quitQuestions, 1);
        }
        view.reset();
        m_delegate.reset();
        m_window.reset();
    }
}

} // namespace

namespace {

// Another window of the program that holds the lock of a device's copy
// history (its write to a slow device goes on) until the test lets it go.
class HistoryLockHolder {
public:
    explicit HistoryLockHolder(const QString& device)
    {
        const QString folder = Locations::cacheHome() + QStringLiteral("/Orvane");
        QDir().mkpath(folder);
        const QString key = QString::fromLatin1(
            QCryptographicHash::hash(device.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
        const QString path = folder + QStringLiteral("/copy-history-%1.lock").arg(key);
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HistoryLockHolder() { release(); }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    HistoryLockHolder(const HistoryLockHolder&) = delete;
    HistoryLockHolder& operator=(const HistoryLockHolder&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace

// A music copy has ended and its history waits to be written to the iPhone,
// whose lock another window holds. Closing the window asks about that write,
// which cannot be cancelled, not about a copy; Quit Now waits for it within
// the quit's grace and then goes, saying before the window goes that the
// copy's marks were not written to the iPhone (they are kept for its next
// connection).
TEST_F(QuitDuringCopy, AQuitWhileTheHistoryWriteWaitsNamesItAndSaysWhatItLeftUndone)
{
    m_cancelGraceMs = QuitAfterCopies::kCancelGraceMs;
    {
        QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
        settings.setValue(QELPreferences::kCopyToMacSaveFolder,
                          m_dir.path() + QStringLiteral("/copies"));
    }
    QELPreferences::setShowSetCopyLocationBeforeCopy(false);
    SimulatedDeviceBuilder b(m_dir.path() + QStringLiteral("/hw"));
    b.udid(QStringLiteral("hw"))
        .deviceClass(QStringLiteral("iPhone"))
        .productType(QStringLiteral("iPhone9,1"))
        .productVersion(QStringLiteral("12.1"));
    b.afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
              mediaLibraryBytes(m_dir.path(), 2));
    for (int track = 1; track <= 2; ++track)
        b.afcFile(QStringLiteral("iTunes_Control/Music/F00/T%1.mp3").arg(track),
                  AudioFixture::silentMp3());
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(900, 600);
    Orvane11AppDelegate::Environment env = environment();
    env.askQuitDuringCopy = nullptr; // the program's own question
    QStringList told;
    bool windowShownWhenTold = false;
    env.tellUndoneAtQuit = [&](const QStringList& undone) {
        told << undone;
        windowShownWhenTold = m_window->isVisible();
    };
    m_delegate = std::make_unique<Orvane11AppDelegate>(m_window.get(), env);
    m_window->show();
    m_delegate->applicationDidFinishLaunching();
    m_simulator->attach(b.build());
    QELDeviceContentView* page = waitForContentPage();
    ASSERT_NE(page, nullptr);
    const QString kind = QStringLiteral("iPhone");
    HistoryLockHolder otherWindow(m_delegate->deviceInterface()->connectedDeviceIdentity());
    ASSERT_TRUE(otherWindow.held());
    QPointer<QELDeviceCategoryContentView> music;
    // Copy takes the tracks listed: the list is filled on a worker after the
    // page answers Copy, so the copy waits for both tracks to be listed.
    ASSERT_TRUE(waitUntil([&] {
        music = page->cachedView(1);
        if (!music || !music->answers(QELDeviceCategoryContentView::Copy))
            return false;
        const auto* tracks =
            music->findChild<QAbstractItemView*>(QStringLiteral("tracksDetailTableView"));
        return tracks && tracks->model() && tracks->model()->rowCount() == 2;
    }));
    music->RequestCopy();
    // The copy has ended; its history, its marks kept on this computer,
    // waits for the lock.
    ASSERT_TRUE(waitUntil([&] {
        return RunningJobs::instance().copyCount() == 0
            && RunningJobs::instance().endWorkUndone()
            == QStringList{L("COPYHISTORYKEPTATQUIT").arg(kind)};
    }));

    QString asked;
    QStringList buttons;
    QTimer::singleShot(0, m_window.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = box->text();
        QAbstractButton* quitNow = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->isVisible())
                buttons << button->text();
            if (button->text() == L("QUITWITHOUTWAITING"))
                quitNow = button;
        }
        ASSERT_NE(quitNow, nullptr);
        quitNow->click();
    });
    m_window->close();
    EXPECT_EQ(asked, L("QUITDURINGENDWORK").arg(L("COPYHISTORYBEINGWRITTEN").arg(kind)));
    EXPECT_FALSE(buttons.contains(L("CANCELCOPYANDQUIT")));
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
    // The marks were kept on this computer before the write waited.
    EXPECT_EQ(told, QStringList{L("COPYHISTORYKEPTATQUIT").arg(kind)});
    EXPECT_TRUE(windowShownWhenTold);
    // The write left behind ends once the other window lets go, and its end
    // reaches the view before the window goes: an end still on its way would
    // otherwise come to whatever quit waits next in this process.
    otherWindow.release();
    EXPECT_TRUE(waitUntil([&] {
        return RunningJobs::instance().count() == 0 && (!music || !music->copyEndWorkRunning());
    }));
    m_delegate.reset();
    m_window.reset();
}

// The question asked while a copy runs follows the copy: when it ends while
// the question is open (here, cut short by the device's departure), the
// question says so and its Quit quits.
TEST_F(QuitDuringCopy, TheQuestionSaysTheCopyEndedWhenItEndsWhileOpen)
{
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(900, 600);
    Orvane11AppDelegate::Environment env = environment();
    env.askQuitDuringCopy = nullptr; // the program's own question
    m_delegate = std::make_unique<Orvane11AppDelegate>(m_window.get(), env);
    m_window->show();
    m_delegate->applicationDidFinishLaunching();
    startCopy();
    QString before;
    QString after;
    bool cancelShownAfter = true;
    QTimer::singleShot(0, m_window.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        before = box->text();
        endCopy();
        QCoreApplication::processEvents();
        after = box->text();
        QAbstractButton* quit = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == L("CANCELCOPYANDQUIT"))
                cancelShownAfter = button->isVisible();
            if (button->text() == L("QUITNOW"))
                quit = button;
        }
        ASSERT_NE(quit, nullptr);
        quit->click();
    });
    m_window->close();
    EXPECT_EQ(before, L("QUITDURINGCOPY"));
    EXPECT_EQ(after, L("QUITCOPYENDED"));
    EXPECT_FALSE(cancelShownAfter);
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
}
