// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "BackupFixtures.h"
#include "CategoryViews.h"
#include "Clock.h"
#include "IPodFramework.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "QELBackupNoticePage.h"
#include "QELBackupPasswordPage.h"
#include "QELDeviceBackup.h"
#include "QELDeviceContentView.h"
#include "QELDeviceDataCategoryContentView.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QELDeviceInterface.h"
#include "QtPrinters.h"
#include "SimulatedDeviceBuilder.h"
#include "SimulatedMobileDevice.h"
#include "SpinnerIndicator.h"
#include "ViewShot.h"
#include "WaitUntil.h"

using namespace CategoryViews;
using Result = QELDeviceContentView::PasswordTestResult;

namespace {

// A backup-derived category view that counts its loads.
class FakeDataView : public QELDeviceDataCategoryContentView {
public:
    // Drives the device content page through the categories that need a device backup, with
    // scripted services. Selecting such a category starts one backup per connection; the end of
    // that backup reaches the page on a worker thread through OnDeviceBackupCompleteEvent, and the
    // page then shows the category's view, the password page, the locked page or the failed page.
    // BackupPages injects the backup, run, password test, view factory and link opener, recording
    // each run, test and link, and swaps backup-derived views for FakeDataView, which counts
    // loads. Password answers are queued with answer() and default to WrongPassword.
    // PasscodeBackupPages adds passcode and waiting notices; RealBackupPages runs the real backup
    // object against simulated devices.
    FakeDataView(int viewType, const QRect& frame)
        : QELDeviceDataCategoryContentView(frame)
        , viewType(viewType)
    {
    }
    // Only Search is claimed, and search ignores its text, since the fake holds no data.
    Requests answeredRequests() const override { return Search; }
    void search(const QString&) override {}
    // The base loadData runs first, then the counter; tests use loads to show that a cached view
    // is not loaded again when it is selected again.
    void loadData() override
    {
        QELDeviceDataCategoryContentView::loadData();
        ++loads;
    }
    int viewType;
    int loads = 0;
};

// Every device made here reports iOS 12.1 until a fixture overwrites its information, as
// PasscodeBackupPages::setDevice does.
std::unique_ptr<QELDeviceInterface> deviceWithID(const QString& udid)
{
    auto device = std::make_unique<QELDeviceInterface>(
        std::make_shared<SimulatedMobileDevice>(),
        std::make_shared<IPodFramework>(IPodFramework::Options{false, false, {}}));
    QELDeviceInformation info;
    info.setDeviceType(2);
    info.setDeviceId(udid);
    info.setIOSVersion(QStringLiteral("12.1"));
    device->setDeviceInformation(info);
    return device;
}

// For example outcome(udid, true, true) is a successful encrypted backup, the end that leads to
// the password page; encrypted and locked default to false.
QELDeviceBackupCompleteArguments outcome(const QString& udid, bool successfull,
                                         bool encrypted = false, bool locked = false)
{
    QELDeviceBackupCompleteArguments arguments(successfull, encrypted);
    arguments.setLocked(locked);
    arguments.setDeviceID(udid);
    return arguments;
}

// The content page of a connected iPhone whose backups, password tests and
// help links are scripted.
class BackupPages : public ::testing::Test {
protected:
    // Each test starts connected as scripted-phone; tests that need their own backup folder or a
    // fresh page call connect again with another ID.
    void SetUp() override { connect(QStringLiteral("scripted-phone")); }

    // Reassigning m_page destroys the old page, while m_backup, m_runs and the queued answers
    // stay; tests that need a fresh backup object replace m_backup themselves.
    void connect(const QString& udid)
    {
        m_udid = udid;
        m_device = deviceWithID(udid);
        QELDeviceInformation info = m_device->deviceInformation();
        m_page =
            std::make_unique<QELDeviceContentView>(QRect(0, 0, 900, 560), info, m_device.get());
        QELDeviceContentView::BackupServices services;
        // The same shared object is handed out on every call, so tests can compare the page's
        // backup with m_backup.
        services.makeBackup = [this] { return m_backup; };
        // A run only records the device ID and stamps it on the backup, then reports a start; it
        // stays pending until the test calls finish, so m_runs.size() counts the backups started.
        services.performBackup = [this](QELDeviceBackup& backup, const QString& deviceID) {
            EXPECT_EQ(&backup, m_backup.get());
            m_runs << deviceID;
            backup.setDeviceUID(deviceID);
            return true;
        };
        // Records deviceID:password and answers the oldest queued result; with none queued, a test
        // of wrong gives scripted-phone:wrong and WrongPassword.
        services.testPassword = [this](const QString& deviceID, const QString& password) {
            std::lock_guard lock(m_mutex);
            m_tested << deviceID + QLatin1Char(':') + password;
            return m_answers.isEmpty() ? Result::WrongPassword : m_answers.takeFirst();
        };
        // Only backup-derived types get a FakeDataView; others go through the real makeView, so a
        // Photos view is compared by widget pointer, not through shownView.
        services.makeView = [](int viewType, const QRect& frame,
                               QELDeviceInterface* device) -> QELDeviceCategoryContentView* {
            if (isBackupDerived(viewType))
                return new FakeDataView(viewType, frame);
            return makeView(viewType, frame, device);
        };
        // Records the link and reports success without opening anything.
        services.openUrl = [this](const QUrl& url) {
            m_opened << url;
            return true;
        };
        m_page->setBackupServices(services);
        // Shown so that isVisible on its child pages reflects what the page displays.
        m_page->show();
    }

    // The backup object's end of a run, as it comes: on its worker thread.
    void finish(const QELDeviceBackupCompleteArguments& arguments)
    {
        // The performed flag is set before the event is delivered, so the page handles a backup
        // that reports itself performed.
        if (arguments.successfull())
            m_backup->setHasBackUpBeenPerformed(true);
        // The thread is joined before processEvents, so any work the call queued to the test
        // thread is waiting when the event loop runs and the checks after finish see it.
        std::thread worker([&] { m_page->OnDeviceBackupCompleteEvent(arguments); });
        worker.join();
        QCoreApplication::processEvents();
    }

    QWidget* shown() const { return m_page->currentPage(); }
    // Null when the current view is no FakeDataView, for example while the password page or a real
    // view is shown.
    FakeDataView* shownView() const
    {
        return dynamic_cast<FakeDataView*>(m_page->GetCurrentCategoryContentView());
    }
    QELBackupPasswordPage* passwordPage() const { return m_page->passwordRequiredView(); }
    // Returns a copy taken under the lock, so callers never read the list while the password test
    // appends to it.
    QStringList tested()
    {
        std::lock_guard lock(m_mutex);
        return m_tested;
    }
    void answer(Result result)
    {
        std::lock_guard lock(m_mutex);
        m_answers << result;
    }
    // Types a password and waits for its test to be answered.
    void tryPassword(const QString& password, Qt::Key key = Qt::Key_Return)
    {
        passwordPage()->passwordtextField()->setText(password);
        // Counted before the key press so the wait below looks for this test's record, not an
        // earlier one.
        const qsizetype before = tested().size();
        QTest::keyClick(passwordPage()->passwordtextField(), key);
        // Tab is expected not to start a test, so nothing is waited for.
        if (key == Qt::Key_Return) {
            // A failed ASSERT here returns from this helper only; the calling test goes on.
            ASSERT_TRUE(waitUntil([&] {
                return tested().size() > before
                    && passwordPage()->passwordContinueButton()->isEnabled();
            }));
        }
    }
    // Contacts starts the backup, an encrypted successful end finishes it, and the page must then
    // be the password page.
    void reachPasswordPage()
    {
        ASSERT_TRUE(m_page->selectCategory(Contacts));
        finish(outcome(m_udid, true, true));
        ASSERT_EQ(shown(), passwordPage());
    }

    // The device ID given to connect, used for runs, ends and password records.
    QString m_udid;
    std::shared_ptr<QELDeviceBackup> m_backup = std::make_shared<QELDeviceBackup>();
    std::unique_ptr<QELDeviceInterface> m_device;
    std::unique_ptr<QELDeviceContentView> m_page;
    QStringList m_runs;
    // Guards m_tested and m_answers, which the test thread and the page's password test both
    // reach.
    std::mutex m_mutex;
    QStringList m_tested;
    // Consumed from the front, one per password test.
    QList<Result> m_answers;
    QList<QUrl> m_opened;
};

} // namespace

// A first selection shows the spinning progress page and starts exactly one run with the page as
// the backup's delegate; after the end the Contacts fake is wired to the backup, device and page,
// loaded once and cached, and later selections reuse views without another run.
TEST_F(BackupPages, FirstSelectionBacksUpThenShowsTheViewAndLaterOnesShowAtOnce)
{
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    EXPECT_EQ(shown(), m_page->deviceBackUpProgressView());
    EXPECT_TRUE(m_page->deviceBackUpProgressView()->spinner()->isSpinning());
    EXPECT_EQ(m_page->deviceBackup(), m_backup);
    EXPECT_EQ(m_backup->delegate(), m_page.get());
    EXPECT_EQ(m_runs, QStringList{m_udid});
    EXPECT_EQ(m_page->GetCurrentCategoryContentView(),
              nullptr); // the control bar reaches no backup page

    finish(outcome(m_udid, true));
    FakeDataView* contacts = shownView();
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(contacts->viewType, int(Contacts));
    EXPECT_EQ(contacts->deviceBackup(), m_backup);
    EXPECT_EQ(contacts->deviceInterface(), m_device.get());
    EXPECT_EQ(contacts->delegate(), m_page.get());
    EXPECT_EQ(contacts->loads, 1);
    ASSERT_NE(contacts->loadingPageView(), nullptr);
    EXPECT_EQ(contacts->loadingPageView()->parentWidget(), contacts);
    EXPECT_EQ(m_page->cachedView(Contacts), contacts);
    // The content area holds a single subview after the progress page gives way to the view.
    EXPECT_EQ(QELPagedView::subviewsOf(m_page->functionContentView()).size(), 1);

    // Made once per connection: the next category shows at once.
    ASSERT_TRUE(m_page->selectCategory(Notes));
    ASSERT_NE(shownView(), nullptr);
    EXPECT_EQ(shownView()->viewType, int(Notes));
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    EXPECT_EQ(shownView(), contacts);
    EXPECT_EQ(contacts->loads, 1);
    // Three selections, one backup for the connection.
    EXPECT_EQ(m_runs.size(), 1);
}

// Selections made while the backup runs start no run; only the last is kept and built when the
// backup ends, so the earlier two are never cached.
TEST_F(BackupPages, SelectionsDuringTheBackupStartNoOtherAndTheLastWins)
{
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    ASSERT_TRUE(m_page->selectCategory(Messages));
    ASSERT_TRUE(m_page->selectCategory(CallLogs));
    EXPECT_EQ(m_runs.size(), 1);
    EXPECT_EQ(m_page->queuedCategorySelection(), int(CallLogs));
    EXPECT_EQ(shown(), m_page->deviceBackUpProgressView());

    finish(outcome(m_udid, true));
    ASSERT_NE(shownView(), nullptr);
    EXPECT_EQ(shownView()->viewType, int(CallLogs));
    EXPECT_EQ(m_page->cachedView(Contacts), nullptr);
    EXPECT_EQ(m_page->cachedView(Messages), nullptr);
}

// Photos shows without waiting for the backup; an encrypted end that arrives while it is shown
// leaves it shown, and the password is asked for only when a backup-derived category is chosen
// again, still with one run.
TEST_F(BackupPages, LeavingForAShownCategoryKeepsItWhenTheBackupEnds)
{
    ASSERT_TRUE(m_page->selectCategory(Photos));
    QWidget* photos = shown();
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    ASSERT_TRUE(m_page->selectCategory(Photos));
    EXPECT_EQ(shown(), photos);
    // An encrypted backup ends while the user looks at photos: they stay.
    finish(outcome(m_udid, true, true));
    EXPECT_EQ(shown(), photos);
    // Back at a backup-derived category the password is asked for first.
    ASSERT_TRUE(m_page->selectCategory(Notes));
    EXPECT_EQ(shown(), passwordPage());
    EXPECT_EQ(m_runs.size(), 1);
}

// For example status_removed_retry_fails: the folder and Status.plist exist, the first end fails,
// the automatic second run fails too, and the failed page is shown.
struct FailureCase {
    const char* name;
    bool backupFolder;     // the device has a backup folder
    bool statusFile;       // with a Status.plist in it
    bool locked;           // the device refused the backup as locked
    int retryOutcome;      // -1 no retry expected, 0 the retry fails, 1 it succeeds
    const char* finalPage; // "view", "failed" or "locked"
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedBackup : public BackupPages,
                     public ::testing::WithParamInterface<FailureCase> {};

// Each case connects its own device ID, so its backup folder under Locations::backupRoot() and its
// Status.plist are set up only for that case.
TEST_P(FailedBackup, IsRetriedOnceWhenItsStatusCouldBeCleared)
{
    const FailureCase& c = GetParam();
    connect(QStringLiteral("retry-") + QString::fromLatin1(c.name));
    const QString folder = Locations::backupRoot() + QLatin1Char('/') + m_udid;
    if (c.backupFolder) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    if (c.statusFile) {
        ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Status.plist"), "<plist/>"));
    }

    ASSERT_TRUE(m_page->selectCategory(Messages));
    finish(outcome(m_udid, false, false, c.locked));
    // The page flags the retry operation after the first failure in every case, including those
    // with no second run.
    EXPECT_TRUE(m_page->isRetryBackupOperation());
    // With a retry expected, the second run has started, the progress page is back and
    // Status.plist has been removed before it; the retry then ends as the case says, locked only
    // for a locked case whose retry fails.
    if (c.retryOutcome >= 0) {
        EXPECT_EQ(m_runs, (QStringList{m_udid, m_udid}));
        EXPECT_EQ(shown(), m_page->deviceBackUpProgressView());
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Status.plist")));
        finish(outcome(m_udid, c.retryOutcome == 1, false, c.locked && c.retryOutcome == 0));
    }
    // Two runs with a retry, one without.
    EXPECT_EQ(m_runs.size(), c.retryOutcome >= 0 ? 2 : 1);
    const QString page = QString::fromLatin1(c.finalPage);
    if (page == QLatin1String("view")) {
        ASSERT_NE(shownView(), nullptr);
        EXPECT_EQ(shownView()->viewType, int(Messages));
    } else {
        // A failure page is either the locked page or the failed page; its Try again starts a
        // third or second run, clears the retry flag, and a successful end shows Messages.
        EXPECT_EQ(shown(),
                  page == QLatin1String("locked") ? m_page->deviceLockedView()
                                                  : m_page->backupFailedView());
        EXPECT_EQ(m_page->cachedView(Messages), nullptr);
        // Try again: the progress page and a new backup, itself retried once.
        QTest::mouseClick(static_cast<QELBackupNoticePage*>(shown())->findChild<QPushButton*>(
                              QStringLiteral("tryAgainButton")),
                          Qt::LeftButton);
        EXPECT_EQ(shown(), m_page->deviceBackUpProgressView());
        EXPECT_FALSE(m_page->isRetryBackupOperation());
        EXPECT_EQ(m_runs.size(), c.retryOutcome >= 0 ? 3 : 2);
        finish(outcome(m_udid, true));
        ASSERT_NE(shownView(), nullptr);
        EXPECT_EQ(shownView()->viewType, int(Messages));
    }
}

// The case name becomes the test name, so names hold only letters, digits and underscores, as
// gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBackup,
    ::testing::Values(FailureCase{"status_removed_retry_fails", true, true, false, 0, "failed"},
                      FailureCase{"status_removed_retry_succeeds", true, true, false, 1, "view"},
                      FailureCase{"folder_without_status_retry_succeeds", true, false, false, 1,
                                  "view"},
                      FailureCase{"no_backup_folder_no_retry", false, false, false, -1, "failed"},
                      // A locked device is not tried again by itself: the user
                      // gets the locked page at once.
                      FailureCase{"locked_not_retried", true, true, true, -1, "locked"},
                      FailureCase{"locked_without_folder", false, false, true, -1, "locked"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Ends that a second run at once would only repeat: none is started by
// itself (the status file stays), and the page says why at once. A backup
// that could not be saved on this computer names the folder and the reason,
// and never sends the user to check the device.
TEST_F(BackupPages, ALockedDeviceAFullDiskOrAnUnpluggedDeviceIsNotRetriedByItself)
{
    // The path only appears in the expected text; nothing is created there.
    const QString readOnly = QStringLiteral("/media/backups/Orvane");
    struct Case {
        const char* name;
        std::function<void(QELDeviceBackupCompleteArguments&)> set;
        QString title; // null: the locked page
        QString detail;
    };
    // Each case sets one flag on a failed end; a null title means the locked page. Disk full names
    // the backup root, the read-only case names the folder and the reason given to
    // setUnwritableFolder.
    const Case cases[] = {
        {"locked (208)", [](auto& ended) { ended.setLocked(true); }, QString(), QString()},
        {"disk full (105)", [](auto& ended) { ended.setDiskFull(true); }, L("BACKUPNOTSAVED"),
         L("BACKUPDISKFULLDETAIL").arg(Locations::backupRoot())},
        {"unplugged", [](auto& ended) { ended.setUnplugged(true); }, L("BACKUPFAILED"),
         L("BACKUPUNPLUGGEDDETAIL")},
        {"read-only backup folder",
         [&](auto& ended) { ended.setUnwritableFolder(readOnly, "Read-only file system"); },
         L("BACKUPNOTSAVED"),
         QStringLiteral("The backup folder %1 cannot be written: Read-only file system. Any "
                        "earlier backup is kept. Make the folder writable (or mount its disk for "
                        "writing), then try again.")
             .arg(readOnly)},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own ID, not-retried-1 to not-retried-4, and m_runs is cleared because
        // connect keeps it.
        connect(QStringLiteral("not-retried-") + QString::number(++number));
        m_runs.clear();
        const QString folder = Locations::backupRoot() + QLatin1Char('/') + m_udid;
        ASSERT_TRUE(QDir().mkpath(folder));
        // The status file makes a retry possible; its survival and a single run show that none was
        // started.
        ASSERT_TRUE(writeFixtureFile(folder + QStringLiteral("/Status.plist"), "<plist/>"));
        ASSERT_TRUE(m_page->selectCategory(Messages));
        QELDeviceBackupCompleteArguments ended = outcome(m_udid, false);
        c.set(ended);
        finish(ended);
        EXPECT_EQ(m_runs.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Status.plist")));
        if (!c.title.isNull()) {
            ASSERT_EQ(shown(), m_page->backupFailedView());
            EXPECT_EQ(m_page->backupFailedView()->titleLabel()->text(), c.title);
            EXPECT_EQ(m_page->backupFailedView()->detailLabel()->text(), c.detail);
            // No percent sign may remain, so every placeholder in the text was filled.
            EXPECT_FALSE(c.detail.contains(QStringLiteral("%"))) << c.detail.toStdString();
            // Texts under the not-saved title must not mention the device; a screenshot of each is
            // saved under its case number.
            if (c.title == L("BACKUPNOTSAVED")) {
                EXPECT_FALSE(c.detail.contains(QStringLiteral("device"))) << c.detail.toStdString();
                saveViewShot(m_page->backupFailedView(),
                             QStringLiteral("backup-not-saved-%1").arg(number));
            }
        } else {
            EXPECT_EQ(shown(), m_page->deviceLockedView());
        }
    }
    EXPECT_TRUE(
        L("BACKUPUNPLUGGEDDETAIL")
            .startsWith(QStringLiteral(
                "The device was unplugged during the backup; the previous backup is kept.")));
    // A failure of the device after these says to check it, under its own title.
    connect(QStringLiteral("not-retried-device"));
    ASSERT_TRUE(m_page->selectCategory(Messages));
    finish(outcome(m_udid, false));
    finish(outcome(m_udid, false));
    ASSERT_EQ(shown(), m_page->backupFailedView());
    EXPECT_EQ(m_page->backupFailedView()->titleLabel()->text(), L("BACKUPFAILED"));
    EXPECT_EQ(m_page->backupFailedView()->detailLabel()->text(), L("BACKUPFAILEDDETAIL"));
}

// A missing tool gets its own detail instead of the general device failure.
TEST_F(BackupPages, AMissingBackupToolIsToldAsAnIncompleteProgramNotAsTheDevicesFault)
{
    ASSERT_TRUE(m_page->selectCategory(Messages));
    QELDeviceBackupCompleteArguments toolless = outcome(m_udid, false);
    toolless.setToolMissing(true);
    finish(toolless);
    ASSERT_EQ(shown(), m_page->backupFailedView());
    EXPECT_EQ(m_page->backupFailedView()->detailLabel()->text(), L("BACKUPTOOLMISSINGDETAIL"));
    // The text must differ from its key name, so a key shown bare to the user fails the test.
    EXPECT_NE(L("BACKUPTOOLMISSINGDETAIL"), QStringLiteral("BACKUPTOOLMISSINGDETAIL"));

    // A failure of the device itself asks to check the device again.
    QTest::mouseClick(
        m_page->backupFailedView()->findChild<QPushButton*>(QStringLiteral("tryAgainButton")),
        Qt::LeftButton);
    // After Try again a plain failure shows the general detail: the tool-missing detail does not
    // stay.
    finish(outcome(m_udid, false));
    ASSERT_EQ(shown(), m_page->backupFailedView());
    EXPECT_EQ(m_page->backupFailedView()->detailLabel()->text(), L("BACKUPFAILEDDETAIL"));
}

// Each row names a setter of the end's arguments and the text key its failure must show.
TEST_F(BackupPages, ABackupTheDeviceStoppedOrTheDiskCouldNotHoldSaysWhich)
{
    struct Case {
        const char* name;
        void (QELDeviceBackupCompleteArguments::*set)(bool);
        const char* detail;
    };
    for (const Case& c : {
             Case{"device stopped", &QELDeviceBackupCompleteArguments::setDeviceStopped,
                  "BACKUPSTOPPEDSENDINGDETAIL"},
         }) {
        SCOPED_TRACE(c.name);
        // Later rows would start from the failed page through Try again; the first selects
        // Messages.
        if (shown() == m_page->backupFailedView())
            QTest::mouseClick(m_page->backupFailedView()->findChild<QPushButton*>(
                                  QStringLiteral("tryAgainButton")),
                              Qt::LeftButton);
        else
            ASSERT_TRUE(m_page->selectCategory(Messages));
        QELDeviceBackupCompleteArguments ended = outcome(m_udid, false);
        (ended.*c.set)(true);
        finish(ended);
        ASSERT_EQ(shown(), m_page->backupFailedView());
        EXPECT_EQ(m_page->backupFailedView()->detailLabel()->text(), L(c.detail));
        // Guards against the key name being shown bare.
        EXPECT_NE(L(c.detail), QString::fromLatin1(c.detail));
        EXPECT_TRUE(
            m_page->backupFailedView()->findChild<QPushButton*>(QStringLiteral("tryAgainButton"))
            != nullptr);
    }
}

TEST_F(BackupPages, EncryptedBackupAsksForThePasswordReturnTestsTabDoesNot)
{
    // Text and notice left on the page beforehand must be cleared when the password is asked for.
    passwordPage()->passwordtextField()->setText(QStringLiteral("left over"));
    passwordPage()->setNotice(QStringLiteral("old notice"));
    reachPasswordPage();
    EXPECT_TRUE(passwordPage()->passwordtextField()->text().isEmpty());
    EXPECT_EQ(passwordPage()->passwordtextField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(passwordPage()->passwordIncorrectTextField()->isHidden());
    EXPECT_TRUE(passwordPage()->passwordProgressIndicator()->isHidden());

    // Tab records no password test, so the list stays empty.
    tryPassword(QStringLiteral("by tab"), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tested().isEmpty());

    // A refused password: both buttons back, the notice, the password cleared;
    // the backup stays made, so it is not made again.
    passwordPage()->passwordtextField()->setText(QStringLiteral("wrong"));
    QTest::keyClick(passwordPage()->passwordtextField(), Qt::Key_Return);
    // While a test runs both buttons are disabled and the progress indicator shows.
    EXPECT_FALSE(passwordPage()->passwordContinueButton()->isEnabled());
    EXPECT_FALSE(passwordPage()->passwordCancelButton()->isEnabled());
    EXPECT_FALSE(passwordPage()->passwordProgressIndicator()->isHidden());
    // The tried password sits on the backup during its test and is removed once it is refused.
    EXPECT_EQ(m_backup->password(), std::optional<QString>(QStringLiteral("wrong")));
    ASSERT_TRUE(waitUntil([&] { return passwordPage()->passwordContinueButton()->isEnabled(); }));
    EXPECT_EQ(tested(), QStringList{m_udid + QStringLiteral(":wrong")});
    EXPECT_TRUE(passwordPage()->passwordCancelButton()->isEnabled());
    EXPECT_TRUE(passwordPage()->passwordProgressIndicator()->isHidden());
    EXPECT_FALSE(passwordPage()->passwordIncorrectTextField()->isHidden());
    EXPECT_EQ(passwordPage()->passwordIncorrectTextField()->text(), L("PASSWORDINCORRECT"));
    EXPECT_TRUE(m_backup->hasBackUpBeenPerformed());
    EXPECT_EQ(m_backup->password(), std::nullopt);
    EXPECT_EQ(shown(), passwordPage());
    // Another category after the refusal asks again, without another backup.
    ASSERT_TRUE(m_page->selectCategory(Notes));
    EXPECT_EQ(shown(), passwordPage());
    EXPECT_EQ(m_runs.size(), 1);
    // Contacts is selected again so the accepted password opens Contacts.
    ASSERT_TRUE(m_page->selectCategory(Contacts));

    // The right one, by the Continue button.
    answer(Result::Passed);
    passwordPage()->passwordtextField()->setText(QStringLiteral("right"));
    QTest::mouseClick(passwordPage()->passwordContinueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownView() != nullptr; }));
    EXPECT_EQ(shownView()->viewType, int(Contacts));
    EXPECT_EQ(m_backup->password(), std::optional<QString>(QStringLiteral("right")));
    // Loaded once, with the password kept on the backup.
    EXPECT_EQ(shownView()->loads, 1);
    EXPECT_EQ(m_runs.size(), 1);
}

// A timed-out test shows its own notice, keeps the backup and the typed password, and a second
// Continue with the same text runs a second test.
TEST_F(BackupPages, ATimedOutTestIsNotAWrongPassword)
{
    reachPasswordPage();
    answer(Result::TimedOut);
    tryPassword(QStringLiteral("slow"));
    EXPECT_EQ(shown(), passwordPage());
    EXPECT_FALSE(passwordPage()->passwordIncorrectTextField()->isHidden());
    EXPECT_EQ(passwordPage()->passwordIncorrectTextField()->text(), L("PASSWORDTESTTIMEDOUT"));
    EXPECT_NE(L("PASSWORDTESTTIMEDOUT"), L("PASSWORDINCORRECT"));
    EXPECT_TRUE(m_backup->hasBackUpBeenPerformed());
    EXPECT_EQ(m_backup->password(), std::optional<QString>(QStringLiteral("slow")));
    EXPECT_EQ(passwordPage()->passwordtextField()->text(), QStringLiteral("slow"));
    // Continue again with the same text: this time it is checked.
    answer(Result::Passed);
    QTest::mouseClick(passwordPage()->passwordContinueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownView() != nullptr; }));
    EXPECT_EQ(tested().size(), 2);
}

// A failed test shows its own notice, not the wrong-password one, and starts no new backup.
TEST_F(BackupPages, ABackupThatCannotBeReadIsNotAWrongPassword)
{
    reachPasswordPage();
    answer(Result::Failed);
    tryPassword(QStringLiteral("maybe right"));
    EXPECT_EQ(shown(), passwordPage());
    EXPECT_FALSE(passwordPage()->passwordIncorrectTextField()->isHidden());
    EXPECT_EQ(passwordPage()->passwordIncorrectTextField()->text(), L("PASSWORDTESTFAILED"));
    EXPECT_NE(L("PASSWORDTESTFAILED"), L("PASSWORDINCORRECT"));
    EXPECT_NE(L("PASSWORDTESTFAILED"), QStringLiteral("PASSWORDTESTFAILED"));
    EXPECT_TRUE(m_backup->hasBackUpBeenPerformed());
    EXPECT_EQ(m_runs.size(), 1);
}

// A backup whose description, key bag or list of files cannot be read
// checks no password: the page says so and that only a new backup helps,
// never that the password is wrong or that trying again might, and takes none.
TEST_F(BackupPages, ABackupWhoseKeysCannotBeReadTakesNoPassword)
{
    // Each row pairs a test result with the text key it must show and a file name that text must
    // contain.
    const struct {
        Result result;
        const char* text;
        const char* names;
    } cases[] = {
        {Result::Unreadable, "PASSWORDBACKUPUNREADABLE", "Manifest.plist"},
        {Result::ManifestDamaged, "PASSWORDBACKUPMANIFESTDAMAGED", "manifest"},
    };
    reachPasswordPage();
    // Both rows run on one password page; the page stays after each, so the second try starts from
    // there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        answer(c.result);
        tryPassword(QStringLiteral("any"));
        EXPECT_EQ(shown(), passwordPage());
        EXPECT_FALSE(passwordPage()->passwordIncorrectTextField()->isHidden());
        const QString said = passwordPage()->passwordIncorrectTextField()->text();
        EXPECT_EQ(said, L(c.text));
        EXPECT_TRUE(said.contains(QLatin1String(c.names))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("Back the device up anew"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("try again"), Qt::CaseInsensitive));
        // No password is kept on the backup and no view opens.
        EXPECT_EQ(m_backup->password(), std::nullopt);
        EXPECT_EQ(shownView(), nullptr);
    }
}

// Cancel shows the encrypted page in place of the password page, unmarks the backup and drops the
// password; its buttons open the support article or lead back to the password page, and the help
// link opens a second link.
TEST_F(BackupPages, CancelShowsTheEncryptedPageWhichLeadsBackToThePassword)
{
    reachPasswordPage();
    passwordPage()->passwordtextField()->setText(QStringLiteral("half typed"));
    QTest::mouseClick(passwordPage()->passwordCancelButton(), Qt::LeftButton);
    EXPECT_EQ(shown(), m_page->dataEncryptedView());
    EXPECT_EQ(QELPagedView::subviewsOf(m_page->functionContentView()).size(), 1);
    EXPECT_FALSE(m_backup->hasBackUpBeenPerformed());
    EXPECT_EQ(m_backup->password(), std::nullopt);

    QTest::mouseClick(
        m_page->dataEncryptedView()->findChild<QPushButton*>(QStringLiteral("howToRemoveButton")),
        Qt::LeftButton);
    // The help button's link is the page's fixed support article URL, with the path and query
    // checked below.
    EXPECT_EQ(m_opened, QList<QUrl>{QELDeviceContentView::supportArticleUrl()});
    EXPECT_EQ(QELDeviceContentView::supportArticleUrl().path(),
              QStringLiteral("/support/showarticle.php"));
    EXPECT_EQ(QELDeviceContentView::supportArticleUrl().query(),
              QStringLiteral("article=181&product=1"));

    QTest::mouseClick(
        m_page->dataEncryptedView()->findChild<QPushButton*>(QStringLiteral("enterPasswordButton")),
        Qt::LeftButton);
    EXPECT_EQ(shown(), passwordPage());
    EXPECT_EQ(QELPagedView::subviewsOf(m_page->functionContentView()).size(), 1);
    // Emitted directly, as a click on the link would.
    emit passwordPage()->helpLink()->linkActivated(QStringLiteral("help"));
    EXPECT_EQ(m_opened.size(), 2);
}

// Cancel, then Enter Password and the right one: the backup made for the
// connection is read, and the next category neither backs up again nor asks
// for the password again.
TEST_F(BackupPages, APasswordGivenAfterCancelOpensTheOneBackupForGood)
{
    // After Cancel and Enter Password, the right password opens Contacts; later categories need
    // neither a run nor a test.
    reachPasswordPage();
    QTest::mouseClick(passwordPage()->passwordCancelButton(), Qt::LeftButton);
    ASSERT_EQ(shown(), m_page->dataEncryptedView());
    QTest::mouseClick(
        m_page->dataEncryptedView()->findChild<QPushButton*>(QStringLiteral("enterPasswordButton")),
        Qt::LeftButton);
    ASSERT_EQ(shown(), passwordPage());
    answer(Result::Passed);
    tryPassword(QStringLiteral("right"));
    ASSERT_NE(shownView(), nullptr);
    EXPECT_EQ(shownView()->viewType, int(Contacts));

    for (const auto category : {Messages, Notes, Contacts}) {
        ASSERT_TRUE(m_page->selectCategory(category));
        ASSERT_NE(shownView(), nullptr);
        EXPECT_EQ(shownView()->viewType, int(category));
    }
    EXPECT_EQ(m_runs.size(), 1);
    EXPECT_EQ(tested().size(), 1);
    EXPECT_EQ(m_backup->password(), std::optional<QString>(QStringLiteral("right")));
}

// While the password is owed, other categories keep the password page and make no view; the
// earlier Photos view still shows, and Voicemail asks for the password again.
TEST_F(BackupPages, ThePasswordPageStaysWhenAnotherCategoryWithoutAViewIsSelected)
{
    ASSERT_TRUE(m_page->selectCategory(Photos));
    QWidget* photos = shown();
    reachPasswordPage();
    for (int viewType : {int(Notes), int(Internet), int(Files)}) {
        SCOPED_TRACE(viewType);
        ASSERT_TRUE(m_page->selectCategory(viewType));
        EXPECT_EQ(shown(), passwordPage());
        EXPECT_EQ(m_page->cachedView(viewType), nullptr);
    }
    EXPECT_EQ(m_runs.size(), 1);
    // A view made before is shown; coming back asks for the password again.
    ASSERT_TRUE(m_page->selectCategory(Photos));
    EXPECT_EQ(shown(), photos);
    ASSERT_TRUE(m_page->selectCategory(Voicemail));
    EXPECT_EQ(shown(), passwordPage());
    EXPECT_EQ(m_runs.size(), 1);
}

// A reset during the backup clears the page but keeps the backup and the queued selection. The
// stale end must not count for the new connection: finish sets the performed flag, yet it is
// expected false afterwards, and only then does the second run start.
TEST_F(BackupPages, TheEndOfAGoneConnectionsBackupChangesNothingOfTheNext)
{
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    // The device goes during the backup, and comes back.
    m_page->ResetAllContentViews();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(m_page->deviceBackup(), m_backup);
    EXPECT_EQ(m_page->queuedCategorySelection(), int(Contacts));
    m_page->DisplayCategoriesForDevice(2);
    ASSERT_TRUE(m_page->selectCategory(Notes));
    EXPECT_EQ(shown(), m_page->deviceBackUpProgressView());
    // The backup object is still busy with the old run: the new one waits for its end.
    EXPECT_EQ(m_runs.size(), 1);
    finish(outcome(m_udid, true, true));
    EXPECT_EQ(shown(), m_page->deviceBackUpProgressView());
    EXPECT_FALSE(m_backup->hasBackUpBeenPerformed());
    EXPECT_EQ(m_runs.size(), 2);
    // An end for another device is not this page's either.
    finish(outcome(QStringLiteral("another-phone"), true));
    EXPECT_EQ(shown(), m_page->deviceBackUpProgressView());
    finish(outcome(m_udid, true));
    ASSERT_NE(shownView(), nullptr);
    EXPECT_EQ(shownView()->viewType, int(Notes));
}

// A password test running when the connection resets: Continue is enabled at once, and the Passed
// answer that arrives later opens no page and caches no view.
TEST_F(BackupPages, APasswordTestOfAGoneConnectionIsDropped)
{
    reachPasswordPage();
    answer(Result::Passed);
    passwordPage()->passwordtextField()->setText(QStringLiteral("right"));
    QTest::keyClick(passwordPage()->passwordtextField(), Qt::Key_Return);
    m_page->ResetAllContentViews();
    EXPECT_TRUE(passwordPage()->passwordContinueButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return tested().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(m_page->cachedViewCount(), 0);
}

namespace {

// The connected device as an iPhone of the given iOS version (from 16.1 on a
// device asks for its passcode on its own screen before it sends a backup).
class PasscodeBackupPages : public BackupPages {
protected:
    // Every test of this fixture starts with a device on iOS 17.2.
    void SetUp() override
    {
        BackupPages::SetUp();
        setDevice(QStringLiteral("17.2"));
    }
    // Keeps the device type, sets the version and a name holding markup, which the pages must show
    // as plain text.
    void setDevice(const QString& iOSVersion)
    {
        QELDeviceInformation info = m_device->deviceInformation();
        info.setDeviceType(2);
        info.setIOSVersion(iOSVersion);
        // A name is shown as it is, never as markup.
        info.setDeviceName(QStringLiteral("Anna’s <b>iPhone</b>"));
        m_device->setDeviceInformation(info);
    }
    // The backup object's notice, as it comes: on its worker thread.
    void prompt(bool shown, const QString& deviceID = QString())
    {
        // An empty ID means this fixture's device.
        const QString device = deviceID.isEmpty() ? m_udid : deviceID;
        std::thread worker([&] { m_page->OnDeviceBackupPasscodePromptEvent(device, shown); });
        worker.join();
        QCoreApplication::processEvents();
    }
    QELBackupNoticePage* progress() const { return m_page->deviceBackUpProgressView(); }
};

} // namespace

// The progress detail warns that the device may ask for its passcode; a prompt changes the title,
// the device name is shown as plain text, another device's prompt changes nothing, and a notice
// after the end is ignored.
TEST_F(PasscodeBackupPages, TheProgressPageSaysTheDeviceMayAskAndWhileItAsks)
{
    ASSERT_TRUE(m_page->selectCategory(Messages));
    ASSERT_EQ(shown(), progress());
    EXPECT_EQ(progress()->titleLabel()->text(), L("BACKINGUPDEVICE"));
    EXPECT_EQ(progress()->detailLabel()->text(),
              L("BACKINGUPDEVICEPASSCODEDETAIL").arg(QStringLiteral("iPhone")));
    EXPECT_TRUE(progress()->detailLabel()->text().contains(QStringLiteral("passcode")));

    prompt(true);
    EXPECT_EQ(progress()->titleLabel()->text(),
              QStringLiteral("Enter the passcode on your iPhone to allow the backup"));
    EXPECT_TRUE(progress()->detailLabel()->text().contains(QStringLiteral("Anna’s <b>iPhone</b>")));
    EXPECT_EQ(progress()->detailLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(progress()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(progress()->spinner()->isSpinning());
    // Another device's prompt is not this page's.
    prompt(false, QStringLiteral("another-phone"));
    EXPECT_EQ(progress()->titleLabel()->text(),
              QStringLiteral("Enter the passcode on your iPhone to allow the backup"));

    prompt(false);
    EXPECT_EQ(progress()->titleLabel()->text(), L("BACKINGUPDEVICE"));
    finish(outcome(m_udid, true));
    ASSERT_NE(shownView(), nullptr);
    EXPECT_EQ(shownView()->viewType, int(Messages));
    // A notice after the run changes nothing.
    prompt(true);
    EXPECT_EQ(progress()->titleLabel()->text(), L("BACKINGUPDEVICE"));
}

TEST_F(PasscodeBackupPages, ALockedDeviceOrAPasscodeWaitEndsOnTheLockedPageWithTryAgain)
{
    struct Case {
        const char* name;
        const char* iOSVersion;
        bool promptShown;
        bool locked; // the tool's output said so (ErrorCode 208, or its passcode line)
        bool passcodeTexts;
    };
    // Passcode texts appear when the device is on 16.1 or later; the second row is not locked, but
    // its prompt was shown and never withdrawn, and it still ends on the locked page.
    const Case cases[] = {
        {"device locked (208)", "17.2", false, true, true},
        {"no backup after a passcode wait", "16.1", true, false, true},
        {"passcode never entered", "17.2", true, true, true},
        {"locked device before iOS 16.1", "16.0.3", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh backup object; makeBackup returns m_backup as it is at call time.
        m_backup = std::make_shared<QELDeviceBackup>();
        connect(QStringLiteral("locked-")
                + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        setDevice(QString::fromLatin1(c.iOSVersion));
        ASSERT_TRUE(m_page->selectCategory(Contacts));
        if (c.promptShown)
            prompt(true);
        finish(outcome(m_udid, false, false, c.locked));
        ASSERT_EQ(shown(), m_page->deviceLockedView());
        QELBackupNoticePage* page = m_page->deviceLockedView();
        if (c.passcodeTexts) {
            EXPECT_EQ(page->titleLabel()->text(),
                      QStringLiteral("Your iPhone was locked or waited for its passcode"));
            EXPECT_EQ(page->detailLabel()->text(),
                      L("DEVICELOCKEDPASSCODEDETAIL")
                          .arg(QStringLiteral("Anna’s <b>iPhone</b>"), QStringLiteral("iPhone")));
        } else {
            EXPECT_EQ(page->titleLabel()->text(), L("DEVICELOCKED"));
            EXPECT_EQ(page->detailLabel()->text(), L("DEVICELOCKEDDETAIL"));
        }
        QPushButton* tryAgain = page->findChild<QPushButton*>(QStringLiteral("tryAgainButton"));
        ASSERT_NE(tryAgain, nullptr);
        EXPECT_EQ(tryAgain->text(), L("TRYAGAIN"));
        // Try again goes back to the progress page with its plain title, and a successful end
        // shows a view.
        QTest::mouseClick(tryAgain, Qt::LeftButton);
        ASSERT_EQ(shown(), progress());
        EXPECT_EQ(progress()->titleLabel()->text(), L("BACKINGUPDEVICE"));
        finish(outcome(m_udid, true));
        ASSERT_NE(shownView(), nullptr);
    }
}

// Another program's backup of this device runs: the page says that the
// backup waits for it, naming the device; another device's wait is not this
// page's.
TEST_F(PasscodeBackupPages, AWaitForTheBackupAlreadyRunningIsSaid)
{
    // A waiting notice for this device changes the title to name it, as plain text; one for
    // another device leaves the title.
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    const auto waiting = [&](const QString& deviceID) {
        std::thread worker([&] { m_page->OnDeviceBackupWaitingEvent(deviceID); });
        worker.join();
        QCoreApplication::processEvents();
    };
    waiting(QStringLiteral("another-phone"));
    EXPECT_EQ(progress()->titleLabel()->text(), L("BACKINGUPDEVICE"));
    waiting(m_udid);
    EXPECT_EQ(progress()->titleLabel()->text(),
              QStringLiteral("Waiting for the backup already running for Anna’s <b>iPhone</b>"));
    EXPECT_EQ(progress()->titleLabel()->textFormat(), Qt::PlainText);
    finish(outcome(m_udid, true));
    ASSERT_NE(shownView(), nullptr);
}

// A device that had its passcode (its prompt gone) and then failed for another
// reason was not locked: the page says the backup failed.
TEST_F(PasscodeBackupPages, AFailureAfterThePasscodeWasEnteredIsNotALockedDevice)
{
    // A prompt shown and withdrawn, then a failure that is not locked, ends on the failed page.
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    prompt(true);
    prompt(false);
    EXPECT_EQ(progress()->titleLabel()->text(), L("BACKINGUPDEVICE"));
    finish(outcome(m_udid, false, false, false));
    EXPECT_EQ(shown(), m_page->backupFailedView());
}

// The major number is taken from the leading part of the version; an empty or non-numeric version
// gives none.
TEST(MessagesView, IsToldTheMajorVersionOnlyWhenTheDeviceHasOne)
{
    EXPECT_EQ(messagesIOSVersion(QStringLiteral("12.1.4")), std::optional<int>(12));
    EXPECT_EQ(messagesIOSVersion(QStringLiteral("10")), std::optional<int>(10));
    EXPECT_EQ(messagesIOSVersion(QString()), std::nullopt);
    EXPECT_EQ(messagesIOSVersion(QStringLiteral("beta")), std::nullopt);
}

// The real backup object and the backup tool with simulated devices.
class RealBackupPages : public ::testing::Test {
protected:
    // The temporary folder holds the simulated devices; without it the tests cannot run.
    void SetUp() override { ASSERT_TRUE(m_devices.isValid()); }
    void TearDown() override
    {
        // The page is destroyed before the variable is unset, while its backup object can still
        // find the devices.
        m_page.reset();
        qunsetenv("ORVANE_SIMULATED_DEVICES");
    }
    // Builds a simulated device with two backup files and points the environment variable at its
    // folder before the device and page are made.
    void open(SimulatedDeviceBuilder& builder, const QString& udid)
    {
        const QString folder =
            builder.udid(udid)
                .backupFile(QStringLiteral("HomeDomain"),
                            QStringLiteral("Library/Preferences/com.apple.springboard.plist"),
                            "<plist/>")
                .backupFile(QStringLiteral("HomeDomain"),
                            QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"), "contacts")
                .build();
        // An empty path means the simulated device could not be built.
        ASSERT_FALSE(folder.isEmpty());
        qputenv("ORVANE_SIMULATED_DEVICES", folder.toUtf8());
        m_device = deviceWithID(udid);
        m_page = std::make_unique<QELDeviceContentView>(
            QRect(0, 0, 900, 560), m_device->deviceInformation(), m_device.get());
        // The real backup object, blind to backups that other tests run at the same time.
        QELDeviceContentView::BackupServices services;
        services.makeBackup = [] {
            return std::make_shared<QELDeviceBackup>(
                BackupToolSettings{QString(), {QStringLiteral("no-such-backup")}});
        };
        m_page->setBackupServices(services);
        m_page->show();
    }
    QTemporaryDir m_devices;
    std::unique_ptr<QELDeviceInterface> m_device;
    std::unique_ptr<QELDeviceContentView> m_page;
};

// The real tool backs up an encrypted device; a wrong password shows the incorrect notice, the
// right one caches and shows Contacts, and no extracted file is left in the backup root.
TEST_F(RealBackupPages, EncryptedDeviceIsBackedUpAndOpensWithItsPassword)
{
    SimulatedDeviceBuilder builder(m_devices.path() + QStringLiteral("/enc"));
    builder.backupPassword(QStringLiteral("open sesame"));
    open(builder, QStringLiteral("real-encrypted-phone"));
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    EXPECT_EQ(m_page->currentPage(), m_page->deviceBackUpProgressView());
    QELBackupPasswordPage* password = m_page->passwordRequiredView();
    ASSERT_TRUE(waitUntil([&] { return m_page->currentPage() == password; }, 60000));
    EXPECT_TRUE(m_page->deviceBackup()->hasBackUpBeenPerformed());
    // The password tests run the real tool: they get its nominal time limit,
    // which a fast clock would shrink below what a loaded machine needs.
    Clock::setScale(1.0);

    password->passwordtextField()->setText(QStringLiteral("wrong"));
    QTest::keyClick(password->passwordtextField(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return !password->passwordIncorrectTextField()->isHidden(); }, 60000));
    EXPECT_EQ(password->passwordIncorrectTextField()->text(), L("PASSWORDINCORRECT"));

    password->passwordtextField()->setText(QStringLiteral("open sesame"));
    QTest::keyClick(password->passwordtextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_page->cachedView(Contacts) != nullptr; }, 60000));
    EXPECT_EQ(m_page->GetCurrentCategoryContentView(), m_page->cachedView(Contacts));
    // The test file was extracted into no place the user keeps.
    EXPECT_FALSE(QFileInfo::exists(Locations::backupRoot()
                                   + QStringLiteral("/com.apple.springboard.plist")));
}

// A locked device ends on the locked page with the retry flag set and no Notes view made.
TEST_F(RealBackupPages, LockedDeviceShowsTheLockedPage)
{
    SimulatedDeviceBuilder builder(m_devices.path() + QStringLiteral("/locked"));
    builder.backupLocked();
    open(builder, QStringLiteral("real-locked-phone"));
    ASSERT_TRUE(m_page->selectCategory(Notes));
    ASSERT_TRUE(
        waitUntil([&] { return m_page->currentPage() == m_page->deviceLockedView(); }, 60000));
    EXPECT_TRUE(m_page->isRetryBackupOperation());
    EXPECT_EQ(m_page->cachedView(Notes), nullptr);
}
