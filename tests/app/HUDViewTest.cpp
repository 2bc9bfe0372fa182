/*
 * GoogleTest cases drive a QELHUDView inside a plain window and check which page it shows and what
 * its labels, bars and buttons hold after each call. The HUDView fixture builds a fresh window and
 * HUD for each test. It wires in a CancelCounter as delegate so cancel presses and Show Folder
 * requests can be counted, and it shows the window so visibility, childAt and layout sizes behave
 * as on screen. Table-driven tests run their calls in order on one HUD, so each step starts from
 * what the step before left, and SCOPED_TRACE names the failing step. Expected texts are built
 * with L(), so they match whatever that lookup returns.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "ElidedLabel.h"
#include "LocalizedStrings.h"
#include "QELHUDView.h"
#include "QELHUDViewDelegate.h"
#include "QELImageView.h"
#include "QELMediaPlayerProgressEventArgs.h"
#include "QELPagedView.h"
#include "SpinnerIndicator.h"
#include "TSPProgressIndicator.h"

namespace {

// Records what the HUD reports to its delegate: cancels counts each OnUserCancelCopyEvent call,
// and foldersShown keeps every folder passed to OnShowFolderRequest, in order and with duplicates.
struct CancelCounter : QELHUDViewDelegate {
    int cancels = 0;
    QStringList foldersShown;
    void OnUserCancelCopyEvent() override { ++cancels; }
    void OnShowFolderRequest(const QString& folder) override { foldersShown << folder; }
};

// Builds a playback report with a fixed artist and fixed time strings, so tests vary only
// position, length and name. For example, tick(1000, 180000, "Song") is 1 s into a 3-minute track.
// The time strings stay "00:01" and "02:59" whatever numbers are given.
QELMediaPlayerProgressEventArgs tick(qint64 current, qint64 duration, const QString& name)
{
    QELMediaPlayerProgressEventArgs args(current, duration);
    args.setTrackName(name);
    args.setArtist(QStringLiteral("The Examples"));
    args.setTimeCurrent(QStringLiteral("00:01"));
    args.setTimeRemaining(QStringLiteral("02:59"));
    return args;
}

class HUDView : public ::testing::Test {
protected:
    // Runs before every test, so no HUD state carries over between tests; the HUD is a child of
    // window, so Qt deletes it with the window unless a test deleted it first.
    void SetUp() override
    {
        window.resize(500, 100);
        // The HUD sits at 10,10 and is 460x64, inside the 500x100 window, which leaves 30 px on
        // the right and 26 px below.
        hud = new QELHUDView(QRect(10, 10, 460, 64), &window);
        hud->setDelegate(&delegate);
        // Several checks need a shown window: isVisible, childAt and sizes laid out by Qt only
        // mean something once the widgets are on screen.
        window.show();
    }
    QWidget window;
    QELHUDView* hud = nullptr;
    CancelCounter delegate;
};

} // namespace

TEST_F(HUDView, StartsOnTheWelcomePageWithTheVersion)
{
    EXPECT_EQ(hud->currentPage(), hud->welcomeView());
    // subviewsOf lists the pages attached to the view; exactly one means hidden pages are not kept
    // attached behind the current one.
    EXPECT_EQ(QELPagedView::subviewsOf(hud->view()).size(), 1);
    EXPECT_FALSE(hud->welcomeView()->isOpaque());
    EXPECT_TRUE(hud->copyProgressProgressView()->isSpinning());
    // The version label is checked only when the application has a version set.
    if (!QCoreApplication::applicationVersion().isEmpty()) {
        EXPECT_EQ(hud->versionTextFeild()->text(),
                  L("VERSION").arg(QCoreApplication::applicationVersion()));
    }
}

// Each call must leave exactly its own page attached, never two; because the steps share one HUD,
// each step also checks that the previous page was detached. The two clearHUD steps check that
// clearing an already blank HUD keeps the blank page alone.
TEST_F(HUDView, EachOperationShowsItsPageAlone)
{
    struct Step {
        const char* name;
        std::function<void()> call;
        QELPagedView* page;
    };
    const std::vector<Step> steps = {
        {"information", [&] { hud->setHUDInformationTopStringBottomString(QString(), QString()); },
         hud->informationView()},
        {"indeterminate",
         [&] { hud->setHUDProgressIntermittentWithText(QStringLiteral("Looking")); },
         hud->progressView()},
        {"determinate", [&] { hud->setHUDProgressToOfMaximumWithText(4, 8, QString()); },
         hud->progressView()},
        {"playback",
         [&] { hud->setHUDPlaybackProgress(tick(1000, 180000, QStringLiteral("Song"))); },
         hud->playbackView()},
        {"copy",
         [&] {
             hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(QStringLiteral("Copying"),
                                                                        QString(), 1, 2);
         },
         hud->copyProgressView()},
        // The end of a copy with its Show Folder: the button comes back with it.
        {"copy end",
         [&] {
             hud->setHUDInformationWithFolder(QStringLiteral("Copy complete"), QString(),
                                              QStringLiteral("/home/u/Music"));
         },
         hud->informationView()},
        {"blank", [&] { hud->clearHUD(); }, hud->blankView()},
        {"blankAgain", [&] { hud->clearHUD(); }, hud->blankView()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.call();
        EXPECT_EQ(hud->currentPage(), step.page);
        // Comparing the whole subview list, not just currentPage, catches an earlier page left in
        // the view.
        EXPECT_EQ(QELPagedView::subviewsOf(hud->view()), QList<QWidget*>{step.page});
    }
}

TEST_F(HUDView, MissingStringsShowAsEmptyLines)
{
    // The "old" lines are set first so that the null strings that follow must replace them rather
    // than be ignored.
    hud->setHUDInformationTopStringBottomString(QStringLiteral("old"), QStringLiteral("old"));
    hud->setHUDInformationTopStringBottomString(QString(), QString());
    EXPECT_EQ(hud->informationTopLine()->text(), QString());
    EXPECT_EQ(hud->informationBottomLine()->text(), QString());
    // A QProgressBar whose maximum is 0 runs in Qt's busy mode; the 3 of 12 call that follows must
    // turn it back into a bar at value 3 with maximum 12.
    hud->setHUDProgressIntermittentWithText(QString());
    EXPECT_EQ(hud->progressTopLine()->text(), QString());
    EXPECT_EQ(hud->progressProgressBar()->maximum(), 0); // indeterminate
    hud->setHUDProgressToOfMaximumWithText(3, 12, QStringLiteral("Reading"));
    EXPECT_EQ(hud->progressProgressBar()->maximum(), 12);
    EXPECT_EQ(hud->progressProgressBar()->value(), 3);
    EXPECT_EQ(hud->progressTopLine()->text(), QStringLiteral("Reading"));
}

// Each report fills the four text fields and the bar, 30000 of 120000 ms here; a later report
// without a name keeps "First song" while the bar still moves to 60000.
TEST_F(HUDView, PlaybackUpdatesFieldsAndKeepsMissingOnes)
{
    hud->setHUDPlaybackProgress(tick(30000, 120000, QStringLiteral("First song")));
    EXPECT_EQ(hud->playbackTrackNameTextField()->text(), QStringLiteral("First song"));
    EXPECT_EQ(hud->playbackArtistTextField()->text(), QStringLiteral("The Examples"));
    EXPECT_EQ(hud->playbackTimePlayedTextField()->text(), QStringLiteral("00:01"));
    EXPECT_EQ(hud->playbackTimeRemainingTextField()->text(), QStringLiteral("02:59"));
    EXPECT_EQ(hud->playbackProgressBar()->maxValue(), 120000.0);
    EXPECT_EQ(hud->playbackProgressBar()->doubleValue(), 30000.0);

    // Only position and length are set, so the name, artist and time fields receive nothing new.
    QELMediaPlayerProgressEventArgs noName(60000, 120000);
    hud->setHUDPlaybackProgress(noName);
    EXPECT_EQ(hud->playbackTrackNameTextField()->text(), QStringLiteral("First song"));
    EXPECT_EQ(hud->playbackProgressBar()->doubleValue(), 60000.0);
}

// While a copy is shown, a playback report neither switches the page nor writes the playback
// fields; only after clearHUD does playback show. Here 3 of 10 fills 0.3 of the bar, and the bar's
// text is L("XOFY") filled with 3 and 10.
TEST_F(HUDView, CopyProgressHasPriorityOverPlayback)
{
    hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(
        QStringLiteral("Copying to computer"), QStringLiteral("Song.mp3"), 3, 10);
    EXPECT_EQ(hud->currentPage(), hud->copyProgressView());
    TSPProgressIndicator* bar = hud->copyProgressProgressBar();
    EXPECT_EQ(bar->doubleValue() / bar->maxValue(), 0.3);
    EXPECT_EQ(bar->progressText(), L("XOFY").arg(3).arg(10));
    EXPECT_FALSE(bar->isIndeterminate());
    EXPECT_FALSE(hud->imageCancelButton()->isHidden());
    // The copy page fills the HUD's view rectangle exactly.
    EXPECT_EQ(hud->copyProgressView()->geometry(), hud->view()->rect());

    hud->setHUDPlaybackProgress(tick(1000, 2000, QStringLiteral("Ignored")));
    EXPECT_EQ(hud->currentPage(), hud->copyProgressView());
    EXPECT_NE(hud->playbackTrackNameTextField()->text(), QStringLiteral("Ignored"));

    hud->clearHUD();
    hud->setHUDPlaybackProgress(tick(1000, 2000, QStringLiteral("Shown")));
    EXPECT_EQ(hud->currentPage(), hud->playbackView());
    EXPECT_EQ(hud->playbackTrackNameTextField()->text(), QStringLiteral("Shown"));
}

// A copy that knows its sizes moves the bar by bytes; its text counts items.
TEST_F(HUDView, TheCopyBarFollowsBytesWhereTheyAreKnownAndItemsElse)
{
    // Each row gives the item count, the byte count, and the bar fraction expected.
    struct Case {
        const char* name;
        int current;
        int maximum;
        quint64 bytesCopied;
        quint64 byteCount;
        double shown;
    };
    // 2 GiB is 2147483648 bytes, one more than the largest 32-bit signed int, which is why the
    // byte fields are quint64.
    const quint64 big = 2ull * 1024 * 1024 * 1024;
    // Traced fractions: 1073741824 of 2147492864 bytes is about 0.499998. For (2147483648 + 1024)
    // of 2147492864, 8192 bytes are left, which gives about 0.999996. Zero of zero bytes falls
    // back on items, 3 of 10 = 0.3. 5000 of 4000 bytes is expected as a full bar, 1.0.
    const std::vector<Case> cases{
        // Inside a 2 GiB file, the second of ten items.
        {"inside a large file", 2, 10, big / 2, big + 9 * 1024, 0.5},
        {"past the large file", 3, 10, big + 1024, big + 9 * 1024, 1.0},
        {"sizes unknown", 3, 10, 0, 0, 0.3},
        {"more bytes than told", 10, 10, 5000, 4000, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud->setCopyProgressWithBytes(QStringLiteral("Copying files"), QStringLiteral("movie.mov"),
                                      c.current, c.maximum, c.bytesCopied, c.byteCount);
        EXPECT_EQ(hud->currentPage(), hud->copyProgressView());
        TSPProgressIndicator* bar = hud->copyProgressProgressBar();
        // A tolerance of 0.001 is needed because byte ratios such as 0.499998 are not exactly the
        // round fraction expected; the text still counts items, not bytes.
        EXPECT_NEAR(bar->doubleValue() / bar->maxValue(), c.shown, 0.001);
        EXPECT_EQ(bar->progressText(), L("XOFY").arg(c.current).arg(c.maximum));
        EXPECT_FALSE(bar->isIndeterminate());
    }
}

// One click reports exactly one cancel, hides the button, and switches the page to the stopping
// message with an empty second line and an animated busy bar. The next copy update brings back the
// button and a bar with a known measure.
TEST_F(HUDView, CancelButtonStopsOnceAndComesBackWithTheNextUpdate)
{
    hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(QStringLiteral("Copying"),
                                                               QStringLiteral("a"), 1, 4);
    QToolButton* cancel = hud->imageCancelButton();
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_EQ(hud->copyProgressTopLine()->text(), L("PLEASEWAITSTOPPING"));
    EXPECT_EQ(hud->copyProgressBottomLine()->text(), QString());
    EXPECT_TRUE(hud->copyProgressProgressBar()->isIndeterminate());
    EXPECT_TRUE(hud->copyProgressProgressBar()->animationStarted());
    // A second press cannot happen: the button is gone from where it was.
    const QPoint where = cancel->mapTo(hud->copyProgressView(), cancel->rect().center());
    EXPECT_NE(hud->copyProgressView()->childAt(where), cancel);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(hud->currentPage(), hud->copyProgressView());

    // Any copy update after a cancel restores the button and stops the animation.
    hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(QStringLiteral("Copying"),
                                                               QStringLiteral("b"), 2, 4);
    EXPECT_FALSE(cancel->isHidden());
    EXPECT_FALSE(hud->copyProgressProgressBar()->isIndeterminate());
    EXPECT_FALSE(hud->copyProgressProgressBar()->animationStarted());
}

// The bar's stripes move under whatever is drawn on it: the count stands
// beside the bar, whole, and goes while the copy stops.
TEST_F(HUDView, TheCountStandsBesideTheBarNotOnIt)
{
    // 12 of 1000 makes a wide count text, so truncation or overlap would show.
    hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(QStringLiteral("Copying"),
                                                               QStringLiteral("a"), 12, 1000);
    // Lets pending layout and show events run before positions and sizes are read.
    QCoreApplication::processEvents();
    TSPProgressIndicator* bar = hud->copyProgressProgressBar();
    QLabel* count = hud->copyProgressCount();
    EXPECT_FALSE(bar->drawsProgressText());
    EXPECT_EQ(count->text(), L("XOFY").arg(12).arg(1000));
    ASSERT_TRUE(count->isVisible());
    // Both rectangles are mapped into the copy page's coordinates so they can be compared. The
    // count must not overlap the bar, must be at least as wide as its size hint so it is not cut,
    // and must lie inside the page.
    const QRect barRect(bar->mapTo(hud->copyProgressView(), QPoint(0, 0)), bar->size());
    const QRect countRect(count->mapTo(hud->copyProgressView(), QPoint(0, 0)), count->size());
    EXPECT_FALSE(barRect.intersects(countRect));
    EXPECT_GE(count->width(), count->sizeHint().width());
    EXPECT_TRUE(hud->copyProgressView()->rect().contains(countRect));

    // Cancelling hides the count; the next update shows it again with 13 of 1000.
    QTest::mouseClick(hud->imageCancelButton(), Qt::LeftButton);
    EXPECT_TRUE(count->isHidden());
    hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(QStringLiteral("Copying"),
                                                               QStringLiteral("b"), 13, 1000);
    EXPECT_FALSE(count->isHidden());
    EXPECT_EQ(count->text(), L("XOFY").arg(13).arg(1000));
}

// The caching mark stays hidden until setPlaybackCaching(true), hides again on false, and lets
// mouse events pass to what lies beneath it.
TEST_F(HUDView, CachingMarkFollowsTheFlag)
{
    hud->setHUDPlaybackProgress(tick(0, 1000, QStringLiteral("Song")));
    EXPECT_TRUE(hud->cachingIndicator()->isHidden());
    hud->setPlaybackCaching(true);
    EXPECT_FALSE(hud->cachingIndicator()->isHidden());
    EXPECT_TRUE(hud->cachingIndicator()->testAttribute(Qt::WA_TransparentForMouseEvents));
    hud->setPlaybackCaching(false);
    EXPECT_TRUE(hud->cachingIndicator()->isHidden());
}

TEST_F(HUDView, PagesOffScreenGoWithTheHUD)
{
    // QPointer turns null when its object is deleted, so it can watch the pages across the delete
    // below.
    QPointer<QELPagedView> information = hud->informationView();
    QPointer<QELPagedView> welcome = hud->welcomeView();
    hud->setHUDInformationTopStringBottomString(QStringLiteral("a"), QStringLiteral("b"));
    // Once the information page is shown, the welcome page has no parent widget; deleting the HUD
    // must still delete it.
    EXPECT_EQ(welcome->parentWidget(), nullptr);
    delete hud;
    // The fixture must not touch the deleted HUD after this point.
    hud = nullptr;
    EXPECT_TRUE(information.isNull());
    EXPECT_TRUE(welcome.isNull());
}

// What the panel showed before the preferences window comes back when it closes.
TEST_F(HUDView, ATemporaryMessageGivesThePanelBackAsItWas)
{
    struct Before {
        const char* name;
        std::function<void()> show;
        QELPagedView* page;
    };
    const std::vector<Before> cases = {
        {"welcome", [] {}, hud->welcomeView()},
        {"information",
         [&] {
             hud->setHUDInformationTopStringBottomString(QStringLiteral("Connect your iPhone"),
                                                         QStringLiteral("below"));
         },
         hud->informationView()},
        // The end of a copy with its Show Folder: the button comes back with it.
        {"copy end",
         [&] {
             hud->setHUDInformationWithFolder(QStringLiteral("Copy complete"), QString(),
                                              QStringLiteral("/home/u/Music"));
         },
         hud->informationView()},
        {"blank", [&] { hud->clearHUD(); }, hud->blankView()},
        {"progress",
         [&] { hud->setHUDProgressToOfMaximumWithText(2, 8, QStringLiteral("Reading")); },
         hud->progressView()},
    };
    // For each earlier page, the information lines and Show Folder state are read before the
    // temporary message so they can be compared after it ends. The message is shown twice, to
    // check that the second call does not overwrite what the first one saved.
    for (const Before& before : cases) {
        SCOPED_TRACE(before.name);
        before.show();
        const QString top = hud->informationTopLine()->text();
        const QString bottom = hud->informationBottomLine()->text();
        const bool folderShown = !hud->showFolderButton()->isHidden();
        hud->showTemporaryInformation(QStringLiteral("Preferences"), QStringLiteral("Close them"));
        // Opened twice in a row: still the first page comes back.
        hud->showTemporaryInformation(QStringLiteral("Preferences"), QStringLiteral("Close them"));
        EXPECT_EQ(hud->currentPage(), hud->informationView());
        EXPECT_EQ(hud->informationTopLine()->text(), QStringLiteral("Preferences"));
        hud->endTemporaryInformation();
        EXPECT_EQ(hud->currentPage(), before.page);
        // The information lines are compared only when the information page was the one saved; for
        // the other pages the check is that the right page comes back.
        if (before.page == hud->informationView()) {
            EXPECT_EQ(hud->informationTopLine()->text(), top);
            EXPECT_EQ(hud->informationBottomLine()->text(), bottom);
            EXPECT_EQ(!hud->showFolderButton()->isHidden(), folderShown);
        }
        if (before.page == hud->progressView()) {
            EXPECT_EQ(hud->progressTopLine()->text(), QStringLiteral("Reading"));
        }
    }

    // A newer report while the message is up stays when it goes.
    hud->showTemporaryInformation(QStringLiteral("Preferences"), QStringLiteral("Close them"));
    // A copy report that arrives while the message is up wins: ending the message leaves the copy
    // page instead of the saved one.
    hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(QStringLiteral("Copying"), QString(),
                                                               1, 4);
    hud->endTemporaryInformation();
    EXPECT_EQ(hud->currentPage(), hud->copyProgressView());
    hud->showTemporaryInformation(QStringLiteral("Preferences"), QStringLiteral("Close them"));
    // The same goes for a newer information report: its text stays after the message ends.
    hud->setHUDInformationTopStringBottomString(QStringLiteral("Device found"), QString());
    hud->endTemporaryInformation();
    EXPECT_EQ(hud->informationTopLine()->text(), QStringLiteral("Device found"));
    // Ending with none up changes nothing.
    hud->endTemporaryInformation();
    EXPECT_EQ(hud->informationTopLine()->text(), QStringLiteral("Device found"));
}

// A line too long for the panel is cut with "…" and offers its whole text.
TEST_F(HUDView, ALongLineIsCutAndItsWholeTextIsItsToolTip)
{
    const QString text =
        QStringLiteral("Close the preferences window to go back to your device and "
                       "everything that is on it, all of it, at once");
    hud->setHUDInformationTopStringBottomString(text, QStringLiteral("short"));
    // At 300 px wide the top line no longer fits, so it must be elided; processEvents lets the
    // resize and the relayout take effect.
    hud->resize(300, 64);
    QCoreApplication::processEvents();
    auto* top = qobject_cast<ElidedLabel*>(hud->informationTopLine());
    auto* bottom = qobject_cast<ElidedLabel*>(hud->informationBottomLine());
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(top->text(), text);
    EXPECT_TRUE(top->isElided());
    // U+2026 is the horizontal ellipsis, and the cut text's width in the label's font must fit
    // within its contents rectangle.
    EXPECT_TRUE(top->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(top->fontMetrics().horizontalAdvance(top->shownText()), top->contentsRect().width());
    EXPECT_FALSE(bottom->isElided());

    // A line that shows whole has no tip; a cut one offers its whole text.
    QHelpEvent none(QEvent::ToolTip, QPoint(5, 5), bottom->mapToGlobal(QPoint(5, 5)));
    // A QHelpEvent of type ToolTip sent straight to the label asks it for its tip; the uncut
    // bottom line must leave QToolTip empty.
    QCoreApplication::sendEvent(bottom, &none);
    EXPECT_TRUE(QToolTip::text().isEmpty());
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), top->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(top, &help);
    EXPECT_EQ(QToolTip::text(), text);
    // Hides the tip so it does not linger into later tests.
    QToolTip::hideText();
}

// A category switch takes away what the last category said; a copy still
// running keeps its progress and its cancel button, and the player its track.
TEST_F(HUDView, CategorySwitchClearsMessagesAndLoadProgressOnly)
{
    struct Case {
        const char* name;
        std::function<void(QELHUDView&)> show;
        bool cleared;
    };
    const std::vector<Case> cases = {
        {"message",
         [](QELHUDView& h) {
             h.setHUDInformationTopStringBottomString("All photos have been copied.", "");
         },
         true},
        {"message with folder",
         [](QELHUDView& h) { h.setHUDInformationWithFolder("Done", "", "/tmp"); }, true},
        {"load progress",
         [](QELHUDView& h) { h.setHUDProgressToOfMaximumWithText(3, 10, "Reading"); }, true},
        {"copy progress",
         [](QELHUDView& h) {
             h.setCopyprogressWithTopLineBottomLineCurrentAndMaximum("Copying", "a", 1, 4);
         },
         false},
        {"playback", [](QELHUDView& h) { h.setHUDPlaybackProgress(tick(1000, 180000, "Song")); },
         false},
    };
    // Each case starts from a blank HUD, shows one kind of report, then calls
    // clearCategoryReports. cleared says whether the blank page must follow or whether the page
    // shown must stay.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud->clearHUD();
        c.show(*hud);
        QELPagedView* shown = hud->currentPage();
        hud->clearCategoryReports();
        if (c.cleared)
            EXPECT_EQ(hud->currentPage(), hud->blankView());
        else
            EXPECT_EQ(hud->currentPage(), shown);
    }
}

TEST_F(HUDView, ACopyIntoAFolderOffersToShowItAndAPlainMessageDoesNot)
{
    // The folder's name holds a markup tag; the tooltip must carry its escaped form "&lt;b&gt;",
    // so the tag shows as text.
    hud->setHUDInformationWithFolder(QStringLiteral("All notes have been copied."), QString(),
                                     QStringLiteral("/home/user/Documents/<b>Notes</b>"));
    EXPECT_EQ(hud->currentPage(), hud->informationView());
    ASSERT_TRUE(hud->showFolderButton()->isVisibleTo(hud));
    // The folder's name is device text in part: it never shows as markup.
    EXPECT_TRUE(hud->showFolderButton()->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    // The click hands the delegate the folder exactly as given, unescaped.
    QTest::mouseClick(hud->showFolderButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.foldersShown,
              QStringList{QStringLiteral("/home/user/Documents/<b>Notes</b>")});

    hud->setHUDInformationTopStringBottomString(QStringLiteral("Cancelled"), QString());
    // isVisibleTo(hud) tells whether the button would show with the HUD, so a plain message must
    // hide it.
    EXPECT_FALSE(hud->showFolderButton()->isVisibleTo(hud));
}

// A step of a copy that counts no items (photos added to the library) keeps
// the copy page and its cancel: the bar moves without measure and no count shows.
TEST_F(HUDView, AStepWithoutItemsKeepsTheCancel)
{
    // At 4 of 4, a step with no item count keeps the copy page. The bar turns busy, the count
    // hides, and offersCancel stays true until the click, which reports one cancel and switches to
    // the stopping message.
    hud->setCopyprogressWithTopLineBottomLineCurrentAndMaximum(QStringLiteral("Copying"),
                                                               QStringLiteral("a"), 4, 4);
    hud->setCopyStep(L("PLEASEWAIT"), L("IMPORTINGPHOTOS"));
    EXPECT_EQ(hud->currentPage(), hud->copyProgressView());
    EXPECT_EQ(hud->copyProgressTopLine()->text(), L("PLEASEWAIT"));
    EXPECT_EQ(hud->copyProgressBottomLine()->text(), L("IMPORTINGPHOTOS"));
    EXPECT_TRUE(hud->copyProgressProgressBar()->isIndeterminate());
    EXPECT_TRUE(hud->copyProgressCount()->isHidden());
    EXPECT_TRUE(hud->offersCancel());
    QTest::mouseClick(hud->imageCancelButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_EQ(hud->copyProgressTopLine()->text(), L("PLEASEWAITSTOPPING"));
    EXPECT_FALSE(hud->offersCancel());
}
