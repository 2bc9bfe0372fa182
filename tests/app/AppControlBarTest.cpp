// SPDX-License-Identifier: GPL-3.0-or-later
// The control bar alone: its controls follow the shown category's notices,
// the search waits for quiet typing, and each request reaches the shown view
// only when that view answers it.
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "AppControlBar.h"
#include "LocalizedStrings.h"
#include "QELDeviceCategoryContentView.h"
#include "QELHUDView.h"
#include "QELImageButton.h"
#include "WaitUntil.h"

namespace {

// A category view that answers exactly the requests in `answered` and logs each request that
// reaches it in `calls`, so a test can tell which ones the bar passed on.
class AnsweringView : public QELDeviceCategoryContentView {
public:
    Requests answered;
    // When set, RequestCopy throws before logging, so `calls` stays empty and a test can check
    // that the bar swallows the exception.
    bool copyThrows = false;
    QStringList calls;
    Requests answeredRequests() const override { return answered; }
    void RequestCopy() override
    {
        if (copyThrows)
            throw std::runtime_error("the copy could not start");
        calls << QStringLiteral("copy");
    }
    void RequestCancelCopy() override { calls << QStringLiteral("cancel"); }
    void RequestTransfer() override { calls << QStringLiteral("transfer"); }
    void RequestBackUp() override { calls << QStringLiteral("backup"); }
    void search(const QString& text) override { calls << QStringLiteral("search:") + text; }
};

// The bar is built into its own window; its two callbacks read `pageShown` and `shown` on every
// call, so a test can change what is shown between routes without rebuilding anything.
struct Bar {
    bool pageShown = true;
    AnsweringView view;
    QELDeviceCategoryContentView* shown = &view;
    QWidget window;
    // Members are built in declaration order, so `view` and `shown` already exist when the bar
    // captures `this`.
    AppControlBar bar{[this] { return pageShown; }, [this] { return shown; }};
    Bar() { bar.build(&window); }
    // The status panel's top line, where the bar says a request is not available here.
    QString panelTop() const { return bar.hudView()->informationTopLine()->text(); }
};

TEST(AppControlBar, ControlsStartDisabledAndFollowTheNotices)
{
    Bar b;
    EXPECT_FALSE(b.bar.controlsEnabled());
    EXPECT_FALSE(b.bar.copyToMacButton()->isEnabled());
    b.bar.setControlsEnabled(true);
    for (QWidget* control : std::vector<QWidget*>{
             b.bar.playButton(), b.bar.nextButton(), b.bar.copyToITunesButton(),
             b.bar.copyToMacButton(), b.bar.backUpButton(), b.bar.searchTextField()})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // Each availability setter narrows the enabled controls; playback off disables both play and
    // next.
    b.bar.setCopyAvailable(false);
    b.bar.setTransferAvailable(true);
    b.bar.setBackUpAvailable(false);
    b.bar.setPlaybackAvailable(false);
    b.bar.setSearchPlaceholder(QStringLiteral("Search notes"));
    EXPECT_FALSE(b.bar.copyToMacButton()->isEnabled());
    EXPECT_TRUE(b.bar.copyToITunesButton()->isEnabled());
    EXPECT_FALSE(b.bar.backUpButton()->isEnabled());
    EXPECT_FALSE(b.bar.playButton()->isEnabled());
    EXPECT_FALSE(b.bar.nextButton()->isEnabled());
    EXPECT_EQ(b.bar.searchTextField()->placeholderText(), QStringLiteral("Search notes"));
    // availability() reports back what was set, including the search placeholder.
    const AppControlBar::Availability a = b.bar.availability();
    EXPECT_TRUE(a.transfer);
    EXPECT_FALSE(a.copy);
    EXPECT_FALSE(a.backUp);
    EXPECT_FALSE(a.playback);
    EXPECT_EQ(a.placeholder, QStringLiteral("Search notes"));
}

TEST(AppControlBar, EachRequestReachesTheShownViewOnlyWhenItAnswersIt)
{
    struct Case {
        const char* name;
        QELDeviceCategoryContentView::Request request;
        // The view's log entry for the request; a search logs "search:" followed by its text,
        // which is empty here because the field was never filled.
        QString call;
    };
    const std::vector<Case> cases = {
        {"copy", QELDeviceCategoryContentView::Copy, QStringLiteral("copy")},
        {"cancel", QELDeviceCategoryContentView::CancelCopy, QStringLiteral("cancel")},
        {"transfer", QELDeviceCategoryContentView::Transfer, QStringLiteral("transfer")},
        {"back-up", QELDeviceCategoryContentView::BackUp, QStringLiteral("backup")},
        {"search", QELDeviceCategoryContentView::Search, QStringLiteral("search:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b;
        // First round: `answered` is still empty, so nothing reaches the view and the panel says
        // NOTAVAILABLEHERE.
        b.bar.route(c.request, c.name);
        EXPECT_TRUE(b.view.calls.isEmpty());
        EXPECT_EQ(b.panelTop(), L("NOTAVAILABLEHERE"));

        // The panel is set to "Ready" first, so the second round shows that an answered request
        // leaves the panel untouched.
        b.bar.setInformation(QStringLiteral("Ready"), QString());
        b.view.answered = c.request;
        b.bar.route(c.request, c.name);
        EXPECT_EQ(b.view.calls, QStringList{c.call});
        EXPECT_EQ(b.panelTop(), QStringLiteral("Ready"));
    }
}

TEST(AppControlBar, NothingIsAskedBeforeAContentPageAndARequestThatThrowsIsDropped)
{
    Bar b;
    b.bar.setInformation(QStringLiteral("Ready"), QString());
    b.view.answered = QELDeviceCategoryContentView::Copy;
    // With no content page shown, route neither calls the view nor writes to the panel.
    b.pageShown = false;
    b.bar.route(QELDeviceCategoryContentView::Copy, "RequestCopy");
    EXPECT_TRUE(b.view.calls.isEmpty());
    EXPECT_EQ(b.panelTop(), QStringLiteral("Ready"));

    // A page that is no category view answers nothing.
    b.pageShown = true;
    // A content page that is not a category view (null) is treated as answering nothing.
    b.shown = nullptr;
    b.bar.route(QELDeviceCategoryContentView::Copy, "RequestCopy");
    EXPECT_EQ(b.panelTop(), L("NOTAVAILABLEHERE"));

    b.shown = &b.view;
    b.view.copyThrows = true;
    // An exception escaping route would fail the test, so reaching the next line shows the bar
    // caught it.
    b.bar.route(QELDeviceCategoryContentView::Copy, "RequestCopy");
    EXPECT_TRUE(b.view.calls.isEmpty());
}

TEST(AppControlBar, TypingSearchesOnceTheFieldIsQuietAndEmptyingItNever)
{
    Bar b;
    b.bar.setControlsEnabled(true);
    b.view.answered = QELDeviceCategoryContentView::Search;
    // Two quick edits restart the search timer, so only one search, carrying the final text "ab",
    // runs once the field is quiet.
    b.bar.searchTextField()->setText(QStringLiteral("a"));
    b.bar.searchTextField()->setText(QStringLiteral("ab"));
    EXPECT_TRUE(b.bar.searchTimer()->isActive());
    EXPECT_TRUE(b.view.calls.isEmpty());
    // waitUntil runs the event loop until the timer fires.
    ASSERT_TRUE(waitUntil([&] { return !b.view.calls.isEmpty(); }));
    EXPECT_EQ(b.view.calls, QStringList{QStringLiteral("search:ab")});

    b.bar.searchTextField()->setText(QStringLiteral("abc"));
    // Emptying the field stops the pending timer, so "abc" is never searched.
    b.bar.emptySearchField();
    EXPECT_FALSE(b.bar.searchTimer()->isActive());
    EXPECT_TRUE(b.bar.searchTextField()->text().isEmpty());
    b.bar.setSearchAvailable(false);
    EXPECT_TRUE(b.bar.searchTextField()->isHidden());
    EXPECT_EQ(b.view.calls, QStringList{QStringLiteral("search:ab")});
}

TEST(AppControlBar, ThePlayButtonShowsWhetherSomethingPlays)
{
    Bar b;
    // The play button swaps its image between pause.png while playing and play.png otherwise.
    b.bar.showPlaying(true);
    EXPECT_EQ(b.bar.playButton()->image(), QStringLiteral("pause.png"));
    b.bar.showPlaying(false);
    EXPECT_EQ(b.bar.playButton()->image(), QStringLiteral("play.png"));
}

} // namespace
