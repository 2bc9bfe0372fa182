// SPDX-License-Identifier: GPL-3.0-or-later
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPointer>

#include "CancelWakingCopy.h"
#include "CategoryListModel.h"
#include "CategoryViews.h"
#include "CopyFailure.h"
#include "QELCategoryNotAvailableView.h"
#include "QELCopy.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELDeviceCategoryContentView.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceContentView.h"
#include "QELDeviceContentViewDelegate.h"
#include "QELDeviceDataCategoryContentView.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "QtPrinters.h"
#include "RunningJobs.h"
#include "WaitUntil.h"

using namespace CategoryViews;

namespace {

// One row of the category table: the test-name suffix, the raw device type, the iOS major version,
// whether the system-version rule allows books, and the exact ordered category list the page must
// build for that input.
struct ListCase {
    const char* name;
    qint64 deviceType;
    int iOSMajor;
    bool books;
    QList<int> expected;
};

// Parameterised fixture: each ListCase becomes a separate test, named by the lambda passed to
// INSTANTIATE_TEST_SUITE_P.
class CategoryList : public ::testing::TestWithParam<ListCase> {};

// The whole list is compared, order included, so a right category in the wrong place fails just as
// a missing one does.
TEST_P(CategoryList, FollowsTheFlagTableAndTheVersionRules)
{
    const ListCase& c = GetParam();
    EXPECT_EQ(QELDeviceContentView::categoriesForDevice(c.deviceType, c.iOSMajor, c.books),
              c.expected);
}

// Full sidebar order expected for the iphone_ios8 case and the version-less case; Camera appears
// in neither list.
const QList<int> kAllIPhone{Music,    Photos, Apps,     Books,    Calendars, CallLogs,
                            Contacts, Files,  Internet, Messages, Notes,     Voicemail};
// kAllIPhone without Apps; it is expected both for iOS 9 and for type 19 at iOS 8, so Apps depends
// on the version and on the type separately.
const QList<int> kIPhoneNoApps{Music, Photos,   Books,    Calendars, CallLogs, Contacts,
                               Files, Internet, Messages, Notes,     Voicemail};

// The name generator makes each case's name its test suffix, so names must be unique and hold only
// letters, digits and underscores. The last two rows, types 57 and -3, must give exactly the list
// of type 0.
INSTANTIATE_TEST_SUITE_P(
    DeviceTypes, CategoryList,
    ::testing::Values(
        ListCase{"shuffle_music_only", 5, 6, true, {Music}},
        ListCase{"disk_mode_ipod", 1, 6, true, {Music, Photos}},
        ListCase{"nano", 6, 6, true, {Music, Photos}},
        ListCase{"iphone_ios8", 2, 8, true, kAllIPhone},
        ListCase{"iphone_ios9_no_apps", 2, 9, true, kIPhoneNoApps},
        ListCase{"iphone6s_never_apps", 19, 8, true, kIPhoneNoApps},
        ListCase{"iphone_without_version_counts_as_6", 18, 6, true, kAllIPhone},
        ListCase{"no_books_when_the_system_rule_says_so",
                 2,
                 8,
                 false,
                 {Music, Photos, Apps, Calendars, CallLogs, Contacts, Files, Internet, Messages,
                  Notes, Voicemail}},
        ListCase{"ipod_touch_no_messages_or_calls",
                 3,
                 8,
                 true,
                 {Music, Photos, Apps, Books, Calendars, Contacts, Files, Internet, Notes}},
        ListCase{"ipad_air_no_voicemail_or_calls",
                 17,
                 12,
                 true,
                 {Music, Photos, Books, Calendars, Contacts, Files, Internet, Messages, Notes}},
        ListCase{"ipod_touch_5_calls_but_no_voicemail",
                 11,
                 8,
                 true,
                 {Music, Photos, Apps, Books, Calendars, CallLogs, Contacts, Files, Internet,
                  Messages, Notes}},
        ListCase{"unknown_ios_class",
                 0,
                 8,
                 true,
                 {Music, Photos, Apps, Books, Calendars, Contacts, Notes}},
        // Outside the table: the row of an iOS device of no known class, never a read past the
        // table.
        ListCase{"type_out_of_range_high",
                 57,
                 8,
                 true,
                 {Music, Photos, Apps, Books, Calendars, Contacts, Notes}},
        ListCase{"type_negative",
                 -3,
                 8,
                 true,
                 {Music, Photos, Apps, Books, Calendars, Contacts, Notes}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// Books are withheld only for the 10.9 and 10.13.4 strings here; 10.8.5, 11.2, the empty string
// and the text "Version 12" all keep them.
TEST(CategoryRules, BooksSystemVersionRuleAndIOSVersion)
{
    struct Case {
        const char* version;
        bool books;
    };
    for (const Case& c :
         {Case{"Version 10.8.5 (Build 12F45)", true}, Case{"10.9", false}, Case{"10.13.4", false},
          Case{"11.2", true}, Case{"", true}, Case{"Version 12", true}}) {
        // The loop has a single EXPECT, so the trace is what tells a failing version string apart.
        SCOPED_TRACE(c.version);
        EXPECT_EQ(
            QELDeviceContentView::booksOfferedForSystemVersion(QString::fromLatin1(c.version)),
            c.books);
    }
    // A missing iOS version counts as major 6, the same rule the
    // iphone_without_version_counts_as_6 row relies on; otherwise the number before the first dot
    // is taken, so "8.4.1" gives 8.
    EXPECT_EQ(QELDeviceContentView::iOSMajorVersionOf(QString()), 6);
    EXPECT_EQ(QELDeviceContentView::iOSMajorVersionOf(QStringLiteral("8.4.1")), 8);
    EXPECT_EQ(QELDeviceContentView::iOSMajorVersionOf(QStringLiteral("17.2")), 17);
}

// Implements both delegate interfaces so one object can be passed as both arguments of
// setDelegate. Availability callbacks go to notices and content or copy events go to events, so
// each test compares one ordered stream. A bool passed to arg prints as 1 or 0, as in
// "transfer=1".
class RecordingDelegate : public QELDeviceContentViewDelegate,
                          public QELDeviceCategoryContentViewDelegate {
public:
    void OnCopyToITunesFunctionalityAvailableNotification(bool a) override
    {
        notices << QStringLiteral("transfer=%1").arg(a);
    }
    void OnBackUpFunctionalityAvailableNotification(bool a) override
    {
        notices << QStringLiteral("backup=%1").arg(a);
    }
    void OnMediaPlaybackFunctionalityAvailableNotification(bool a) override
    {
        notices << QStringLiteral("play=%1").arg(a);
    }
    void OnSearchFunctionalityAvailableNotification(bool a) override
    {
        notices << QStringLiteral("search=%1").arg(a);
    }
    void OnSearchPlaceholderTextNotification(const QString& p) override
    {
        notices << QStringLiteral("placeholder=") + p;
    }
    void OnCategorySwitchNotification() override { notices << QStringLiteral("switch"); }
    void OnProgressEventCurrentValueMaximumValue(const QString& t, double c, double m) override
    {
        // arg(double) uses the shortest form, so 2.0 and 10.0 print as "2" and "10", giving
        // "progress Loading 2 10".
        events << QStringLiteral("progress %1 %2 %3").arg(t).arg(c).arg(m);
    }
    void OnInformationStatusEventBottomLine(const QString& t, const QString& b) override
    {
        events << t + QLatin1Char('|') + b;
    }
    void OnMediaViewChanged() override { events << QStringLiteral("changed"); }
    void OnMediaSelectionPlayRequested() override { events << QStringLiteral("play"); }
    void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(const QString& t,
                                                                            const QString& d, int c,
                                                                            int m) override
    {
        // arg(t, d) fills %1 and %2 in one pass; the two int args then fill %3 and %4, giving e.g.
        // "copy T D 3/7".
        events << QStringLiteral("copy %1 %2 %3/%4").arg(t, d).arg(c).arg(m);
    }
    void OnClear() override { events << QStringLiteral("clear"); }
    void OnCopyEndedInFolder(const QString& t, const QString& b, const QString& f) override
    {
        events << t + QLatin1Char('|') + b + QLatin1Char('|') + f;
    }
    void OnAllItemsCopiedEventWithType(int type) override
    {
        events << QStringLiteral("done %1").arg(type);
    }
    QStringList notices, events;
};

// Each test gets a fresh, shown 800x500 page with no parent, for device type 2, the same type as
// the iphone_ios8 row; the unique_ptr deletes it at teardown.
class ContentPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        QELDeviceInformation info;
        info.setDeviceType(2);
        m_page = std::make_unique<QELDeviceContentView>(QRect(0, 0, 800, 500), info, nullptr);
        m_page->show();
    }
    std::unique_ptr<QELDeviceContentView> m_page;
    RecordingDelegate m_delegate;
};

} // namespace

// The tester is attached before DisplayCategoriesForDevice, so every row change made while the
// list is rebuilt for type 19 is checked, and a broken model rule aborts the test.
TEST_F(ContentPage, SidebarModelIsSoundAndNeverListsCamera)
{
    QAbstractItemModelTester tester(m_page->functionCollectionView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    m_page->DisplayCategoriesForDevice(19);
    for (const QELFunctionDetail& f : m_page->functionList()) {
        EXPECT_NE(f.displayViewType, Camera);
        EXPECT_FALSE(f.functionName.isEmpty());
    }
    EXPECT_EQ(m_page->functionList().constFirst().displayViewType, Music);
    // A category missing from the list cannot be selected, and selectCategory reports that by
    // returning false.
    EXPECT_FALSE(m_page->selectCategory(Camera));
}

TEST_F(ContentPage, SelectingMakesEachViewOnceAndReusesIt)
{
    // Music is selected first; its view is made by the library hand-over, not by selection.
    EXPECT_EQ(m_page->selectedViewType(), Music);
    // Music is current, yet no page exists until the library hand-over makes one.
    EXPECT_EQ(m_page->currentPage(), nullptr);
    ASSERT_TRUE(m_page->selectCategory(Photos));
    QELDeviceCategoryContentView* photos = m_page->GetCurrentCategoryContentView();
    ASSERT_NE(photos, nullptr);
    // (The backup-derived categories come after a backup: BackupDerivedCategoriesTest.)
    ASSERT_TRUE(m_page->selectCategory(Files));
    QELDeviceCategoryContentView* files = m_page->GetCurrentCategoryContentView();
    ASSERT_NE(files, nullptr);
    EXPECT_NE(files, photos);
    ASSERT_TRUE(m_page->selectCategory(Photos));
    EXPECT_EQ(m_page->GetCurrentCategoryContentView(), photos);
    // Only the current view is mounted in the content area; the one left is detached rather than
    // stacked, while the cache still holds it.
    EXPECT_EQ(QELPagedView::subviewsOf(m_page->functionContentView()).size(), 1);
    EXPECT_EQ(m_page->cachedViewCount(), 2);

    // Photos has its own view; the plain page, which a registry placeholder
    // row makes for a category without one, says which category it stands for.
    EXPECT_EQ(qobject_cast<QELCategoryNotAvailableView*>(photos), nullptr);
    // Built on the stack with no parent, so the test owns it and it is destroyed at scope end.
    QELCategoryNotAvailableView plain(Music, QStringLiteral("Music"), QRect(0, 0, 300, 200),
                                      nullptr);
    EXPECT_EQ(plain.viewType(), int(Music));
    EXPECT_TRUE(plain.detailLabel()->text().contains(QStringLiteral("Music")));

    // Even with all-null arguments the hand-over makes the Music view, shows it and caches it; a
    // second call reuses that same view.
    m_page->setDeviceMediaLibraryWithITunesLibraryWithArtwork(nullptr, nullptr, nullptr);
    QELDeviceCategoryContentView* music = m_page->GetCurrentCategoryContentView();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(m_page->cachedView(Music), music);
    m_page->setDeviceMediaLibraryWithITunesLibraryWithArtwork(nullptr, nullptr, nullptr);
    EXPECT_EQ(m_page->GetCurrentCategoryContentView(), music);

    // Resetting empties the cache and clears both the current view and the current page.
    m_page->ResetAllContentViews();
    EXPECT_EQ(m_page->GetCurrentCategoryContentView(), nullptr);
    EXPECT_EQ(m_page->currentPage(), nullptr);
    EXPECT_EQ(m_page->cachedViewCount(), 0);
}

TEST_F(ContentPage, AvailabilityNoticesFollowTheCategoryAndWhatItsPageAnswers)
{
    m_page->setDelegate(&m_delegate, &m_delegate);
    // The five notices are expected in a fixed order: transfer, backup, play, search, then the
    // placeholder.
    m_page->resendAvailability();
    // Music before its view exists: the category's own functions.
    EXPECT_EQ(
        m_delegate.notices,
        (QStringList{"transfer=1", "backup=1", "play=1", "search=1", "placeholder=Search music"}));
    m_delegate.notices.clear();
    // Every switch first says so: what the last category reported goes.
    ASSERT_TRUE(m_page->selectCategory(Photos));
    // Photos sends no placeholder, so the placeholder is sent only for a category that has a
    // search function.
    EXPECT_EQ(m_delegate.notices,
              (QStringList{"switch", "transfer=0", "backup=0", "play=0", "search=0"}));
    m_delegate.notices.clear();
    // Contacts searches, but the plain page answers no request: none is offered.
    ASSERT_TRUE(m_page->selectCategory(Contacts));
    // The placeholder follows the category's own search function, while "search=0" follows what
    // its page answers, so both can appear together.
    EXPECT_EQ(m_delegate.notices,
              (QStringList{"switch", "transfer=0", "backup=0", "play=0", "search=0",
                           "placeholder=Search contacts"}));
}

namespace {

// A category view that counts how often the content page leaves it.
class LeavingCountView : public QELDeviceCategoryContentView {
public:
    using QELDeviceCategoryContentView::QELDeviceCategoryContentView;
    // Counts each call, so a test can tell how many times this view was left and whether a switch
    // reached it at all.
    void categoryWillBeLeft() override { ++left; }
    int left = 0;
};

} // namespace

namespace {

// A view whose one copy job waits inside each item until its gate opens (or
// the run is stopped), as a copy from a slow device does.
class GatedCopyView : public QELDeviceCategoryContentView {
public:
    // Each queued item sends a copy-begin event carrying the item's text, then the worker blocks
    // until the gate opens or the run is cancelled. After the loop it always reports that all
    // items were copied, and the page turns that report into the end event the departure test
    // checks.
    class Job : public CancelWakingCopy {
    public:
        // Stops the worker before the members its lambda uses are destroyed.
        ~Job() override { stopWorkers(); }
        void startCopy() override
        {
            QELCopy::startCopy();
            _startWorker([this] {
                while (const std::optional<QVariant> item = _getNextItemFromQueue()) {
                    QELCopyItemBeginEventArgs args;
                    args.setItemDescription(item->toString());
                    _callOnItemCopyBeginEventWith(args);
                    std::unique_lock lock(m_mutex);
                    // The predicate form rechecks the condition after every wake-up, so a spurious
                    // wake never lets the next item start early.
                    m_changed.wait(lock, [this] { return m_open || _isCancelled(); });
                }
                _callAllItemsCopiedDelegate();
            });
        }

    private:
        // The gate starts closed, so in these tests a cancelled run is what lets the worker go on.
        bool m_open = false;
    };

    explicit GatedCopyView(const QRect& frame)
        : QELDeviceCategoryContentView(frame)
    {
        // Registers the job with its progress and end titles, so the first item shows up as "copy
        // Copying a 1/3".
        reportCopyJob(&job, QStringLiteral("Copying"), QStringLiteral("All copied"));
    }
    void start(const QVariantList& items) { runCopyJob(&job, items); }
    Job job;
};

} // namespace

// The device leaves while a category's copy runs: its view stays, hidden,
// until the copy has ended as cut short by the departure, which the page
// passes on; a view with nothing running goes at once.
TEST_F(ContentPage, ACopyRunningAtTheDeparturesEndIsToldAndItsViewGoesAfter)
{
    // The device kind goes into the failure text ("the iPhone was disconnected") and is cleared at
    // the end so later tests see none; a failed ASSERT above that line skips the clearing.
    CopyFailures::setDeviceKind(QStringLiteral("iPhone"));
    m_page->setDelegate(&m_delegate, &m_delegate);
    QELDeviceContentView::BackupServices services;
    // Photos gets the gated copying view and every other category a counting view; the page takes
    // ownership of whatever this returns.
    services.makeView = [&](int viewType, const QRect& frame,
                            QELDeviceInterface*) -> QELDeviceCategoryContentView* {
        if (viewType == Photos)
            return new GatedCopyView(frame);
        return new LeavingCountView(frame);
    };
    m_page->setBackupServices(services);
    ASSERT_TRUE(m_page->selectCategory(Files));
    // QPointer becomes null when the view is deleted, so the test can wait for deletion without
    // holding a dangling pointer.
    const QPointer<QELDeviceCategoryContentView> idle = m_page->GetCurrentCategoryContentView();
    ASSERT_TRUE(m_page->selectCategory(Photos));
    auto* copying = dynamic_cast<GatedCopyView*>(m_page->GetCurrentCategoryContentView());
    ASSERT_NE(copying, nullptr);
    const QPointer<QELDeviceCategoryContentView> kept = copying;
    copying->start({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Waits until the first of the three items has begun, so the departure lands in the middle of
    // the copy.
    ASSERT_TRUE(waitUntil([&] { return m_delegate.events.contains("copy Copying a 1/3"); }));

    // The cache count drops to 0 at once, though the copying view lives on until the job ends; the
    // idle view must also be gone by then.
    m_page->ResetAllContentViews();
    EXPECT_EQ(m_page->cachedViewCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return RunningJobs::instance().count() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return kept.isNull() && idle.isNull(); }));
    // With three items and the copy cut short after the first began, the last event reads 1 of 3
    // copied and 2 failed, with the disconnect as the reason.
    EXPECT_EQ(m_delegate.events.last(),
              QStringLiteral("1 of 3 items copied|2 items could not be copied: the iPhone was "
                             "disconnected"));
    CopyFailures::setDeviceKind(QString());
}

// A switch tells the view it leaves, once, and never the view it shows.
TEST_F(ContentPage, ASwitchTellsTheViewItLeavesAndOnlyThatOne)
{
    // Keeps each view by category, so the counts can be read after the page has taken the views
    // over.
    QHash<int, LeavingCountView*> made;
    QELDeviceContentView::BackupServices services;
    services.makeView = [&](int viewType, const QRect& frame, QELDeviceInterface*) {
        auto* view = new LeavingCountView(frame);
        made.insert(viewType, view);
        return view;
    };
    m_page->setBackupServices(services);
    ASSERT_TRUE(m_page->selectCategory(Photos));
    ASSERT_TRUE(m_page->selectCategory(Files));
    ASSERT_TRUE(made.value(Photos) && made.value(Files));
    // Leaving Photos for Files counts once on Photos and not on Files; going back adds one to
    // Files and leaves Photos at 1, so the target of a switch is never told.
    EXPECT_EQ(made.value(Photos)->left, 1);
    EXPECT_EQ(made.value(Files)->left, 0);
    ASSERT_TRUE(m_page->selectCategory(Photos));
    EXPECT_EQ(made.value(Photos)->left, 1);
    EXPECT_EQ(made.value(Files)->left, 1);
}

// The progress "x" and the first clear come before setDelegate, and the expected stream holds
// neither of them.
TEST_F(ContentPage, PassesCategoryEventsOnOnlyWithADelegate)
{
    // Without a delegate the events are dropped.
    m_page->OnClear();
    m_page->OnProgressEventCurrentValueMaximumValue(QStringLiteral("x"), 1, 2);
    m_page->setDelegate(&m_delegate, &m_delegate);
    m_page->OnProgressEventCurrentValueMaximumValue(QStringLiteral("Loading"), 2, 10);
    m_page->OnInformationStatusEventBottomLine(QStringLiteral("Top"), QStringLiteral("Bottom"));
    m_page->OnMediaViewChanged();
    m_page->OnMediaSelectionPlayRequested();
    m_page->OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
        QStringLiteral("T"), QStringLiteral("D"), 3, 7);
    m_page->OnClear();
    m_page->OnAllItemsCopiedEventWithType(4);
    // An empty bottom line still leaves both separators: "Done||/home/u/Music".
    m_page->OnCopyEndedInFolder(QStringLiteral("Done"), QString(), QStringLiteral("/home/u/Music"));
    EXPECT_EQ(m_delegate.events,
              (QStringList{"progress Loading 2 10", "Top|Bottom", "changed", "play", "copy T D 3/7",
                           "clear", "done 4", "Done||/home/u/Music"}));
}

// The base view overrides nothing: each request throws std::logic_error whose text names the
// operation, with "search:" keeping its colon, and the view answers no search and has no media
// list.
TEST(CategoryViewBase, AbstractRequestsThrowNamingTheOperation)
{
    QELDeviceCategoryContentView view;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"RequestCopy", [&] { view.RequestCopy(); }},
        {"RequestCancelCopy", [&] { view.RequestCancelCopy(); }},
        {"RequestTransfer", [&] { view.RequestTransfer(); }},
        {"RequestBackUp", [&] { view.RequestBackUp(); }},
        {"search:", [&] { view.search(QStringLiteral("x")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ADD_FAILURE runs only if the call returns normally; an exception of any type other than
        // logic_error escapes the catch and fails the test.
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(
                QString::fromUtf8(e.what()),
                QStringLiteral("You must override %1 in a subclass of QELDeviceCategoryContentView")
                    .arg(c.name));
        }
    }
    EXPECT_FALSE(view.answers(QELDeviceCategoryContentView::Search));
    EXPECT_FALSE(view.hasMediaListForPlayback());
}

TEST(DataCategoryView, LoadingPageCoversTheViewUntilTheLoadCompletes)
{
    QWidget area;
    area.resize(600, 400);
    QELDeviceDataCategoryContentView view(QRect(0, 0, 600, 400));
    auto* sibling = new QWidget(&area);
    // The sibling child of area is there to show that the loading page hides the other children of
    // the view's superview.
    view.addToSuperview(&area);
    area.show();
    // Before any load: nothing happens.
    view.loadDataComplete();
    EXPECT_EQ(view.loadingPageView(), nullptr);

    view.loadData();
    QELDeviceDataCategoryLoadingView* loading = view.loadingPageView();
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->parentWidget(), &view);
    // The page must be opaque, animating and cover exactly the view's own rect.
    EXPECT_TRUE(loading->isOpaque());
    EXPECT_TRUE(loading->isAnimating());
    EXPECT_EQ(loading->geometry(), view.rect());
    EXPECT_TRUE(sibling->isHidden());

    // Completion detaches the page from the view but keeps the same pointer.
    view.loadDataComplete();
    EXPECT_EQ(view.loadingPageView(), loading); // still referenced after closing
    EXPECT_EQ(loading->parentWidget(), nullptr);

    // A second load makes a new page.
    view.loadData();
    EXPECT_NE(view.loadingPageView(), nullptr);
    EXPECT_EQ(view.loadingPageView()->parentWidget(), &view);
    view.setParent(nullptr);
}
