// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include "LocalizedStrings.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceDataCategoryContentView.h"
#include "QELDeviceDataCategoryCouldNotBeReadView.h"
#include "QELDeviceDataCategoryLoadingView.h"
#include "ThreadCheck.h"

namespace {

// A backup-derived view whose worker load runs `read`: a list of rows, none
// when the data could not be read, or an exception.
class ReadingView : public QELDeviceDataCategoryContentView {
public:
    using Read = std::function<std::optional<QStringList>()>;
    // The fixed 500x300 frame is the rect the failure page is expected to fill. The label is a
    // child of the view, so Qt deletes it with the view.
    explicit ReadingView(Read read)
        : QELDeviceDataCategoryContentView(QRect(0, 0, 500, 300))
        , m_read(std::move(read))
        , m_list(new QLabel(this))
    {
    }
    // Joining here, in the derived destructor's body, keeps m_read alive while a worker may still
    // be calling it, because members are destroyed only after this body returns. Joining later in
    // the base destructor would be too late for m_read.
    ~ReadingView() override { joinWorkerLoads(); }
    // The view claims both Copy and Search. The failure test expects Copy to be held back while a
    // load has failed, and Search to stay answered.
    Requests answeredRequests() const override { return Copy | Search; }

    // The base call runs first and synchronously: right after loadData returns, the tests expect a
    // loading page parented to the view. The worker then runs the read and posts the result back.
    void loadData() override
    {
        QELDeviceDataCategoryContentView::loadData();
        // The read runs on the worker thread. For the "a read that throws" case, the test expects
        // the exception to end the load as failed, not to escape.
        startWorkerLoad([this] {
            const std::optional<QStringList> rows = m_read();
            // The rows are captured by value and queued with the view as context object.
            // _workerLoadComplete therefore runs on the view's thread. If the view is gone before
            // the event is delivered, Qt drops it, which the last test relies on.
            QMetaObject::invokeMethod(
                this, [this, rows] { _workerLoadComplete(rows); }, Qt::QueuedConnection);
        });
    }
    // Counting every answer lets the tests wait for a second load to finish. An empty optional is
    // a failure. An empty list is a good read that shows an empty label.
    void _workerLoadComplete(const std::optional<QStringList>& rows)
    {
        ++completions;
        if (!rows) {
            loadDataFailed(detail, subject);
            // Returning here keeps the list hidden, so a failed read never looks like an empty
            // result.
            return;
        }
        loadDataComplete();
        m_list->setText(rows->join(QLatin1Char(',')));
        m_list->show();
    }
    // The slow read in the last test polls this from its worker to see that the view is being
    // destroyed.
    bool cancelled() const { return isLoadCancelled(); }
    QLabel* list() const { return m_list; }
    // It is only touched on the view's thread, both in _workerLoadComplete and in the waitFor
    // predicates, so a plain int is enough.
    int completions = 0;
    // What the failure says: the reader's words and what was read.
    QString detail = QStringLiteral("the test's read failed");
    // Left empty here, the first test expects the description to carry no cause. The third test
    // sets it to "the messages database".
    QString subject;

private:
    Read m_read;
    QLabel* m_list;
};

// It spins the event loop for up to 10 s and reports whether done became true. Processing events
// is what lets the queued completion arrive.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

// The check is on, counting instead of ending the program.
class ThreadCheckCounting {
public:
    // The handler is installed before checking is enabled, so no violation can reach the handler
    // that ends the program. The mutex is needed because violations are reported from worker
    // threads.
    ThreadCheckCounting()
    {
        ThreadCheck::setViolationHandler([this](const char* function) {
            std::lock_guard lock(m_mutex);
            m_functions.emplace_back(function);
        });
        ThreadCheck::setEnabled(true);
    }
    // Checking is disabled before the handler is cleared, so no check can fire into an empty
    // handler or into this object after it is gone.
    ~ThreadCheckCounting()
    {
        ThreadCheck::setEnabled(false);
        ThreadCheck::setViolationHandler({});
    }
    // It returns a copy taken under the lock: a snapshot while workers may still append.
    std::vector<std::string> functions()
    {
        std::lock_guard lock(m_mutex);
        return m_functions;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_functions;
};

} // namespace

// Four reads are run: rows, an empty list, none, and a throw. Only the last two must end failed.
TEST(DataCategoryLoad, AFailedReadShowsCouldNotBeReadNeverAnEmptyList)
{
    struct Case {
        const char* name;
        ReadingView::Read read;
        bool failed;
    };
    const std::vector<Case> cases{
        {"rows",
         [] {
             return std::optional<QStringList>(QStringList{"a", "b"});
         },
         false},
        {"an empty but good read", [] { return std::optional<QStringList>(QStringList{}); }, false},
        {"a failed read", [] { return std::optional<QStringList>(); }, true},
        {"a read that throws",
         []() -> std::optional<QStringList> { throw std::runtime_error("bad database"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check is created before the view, so it is destroyed after it. The view's destructor
        // joins the worker while checking is still on.
        ThreadCheckCounting check;
        // The capture of c by reference holds because c outlives the view within each loop pass.
        ReadingView view([&c] {
            // The read is what the check guards: it must run on the load's worker.
            assertNotOnGuiThread();
            return c.read();
        });
        view.show();
        view.loadData();
        ASSERT_NE(view.loadingPageView(), nullptr);
        EXPECT_EQ(view.loadingPageView()->parent(), &view);
        // The loading page is detached from the view when the load ends, so a null parent marks
        // completion.
        ASSERT_TRUE(waitFor([&] { return view.loadingPageView()->parent() == nullptr; }));
        EXPECT_EQ(view.loadFailed(), c.failed);
        EXPECT_TRUE(check.functions().empty());
        QELDeviceDataCategoryCouldNotBeReadView* failedPage = view.couldNotBeReadPageView();
        if (c.failed) {
            ASSERT_NE(failedPage, nullptr);
            EXPECT_TRUE(failedPage->isVisible());
            // Read from the backup, not the device.
            EXPECT_EQ(failedPage->descriptionLabel()->text(),
                      QStringLiteral("This category could not be read from the device’s backup."));
            // The list under it is hidden: nothing that looks like "no data".
            EXPECT_FALSE(view.list()->isVisible());
            // The failure page covers the whole view, not just part of it.
            EXPECT_EQ(failedPage->geometry(), view.rect());
        } else {
            // A good read, even an empty one, creates no failure page at all.
            EXPECT_EQ(failedPage, nullptr);
            EXPECT_TRUE(view.list()->isVisible());
        }
    }
}

TEST(DataCategoryLoad, ALaterLoadThatSucceedsRemovesTheFailurePage)
{
    // It is atomic because the worker reads it while the test thread writes it.
    std::atomic<bool> fail{true};
    ReadingView view([&] {
        return fail ? std::optional<QStringList>() : std::optional<QStringList>(QStringList{"x"});
    });
    view.show();
    view.loadData();
    ASSERT_TRUE(waitFor([&] { return view.loadFailed(); }));
    // QPointer turns null once the page is deleted, so the wait below also sees a deletion that
    // happens later.
    QPointer<QELDeviceDataCategoryCouldNotBeReadView> failedPage = view.couldNotBeReadPageView();
    fail = false;
    view.loadData();
    // The failed state is cleared as soon as the new load starts, before its answer arrives.
    EXPECT_FALSE(view.loadFailed());
    ASSERT_TRUE(waitFor([&] { return view.completions == 2 && failedPage.isNull(); }));
    EXPECT_EQ(view.couldNotBeReadPageView(), nullptr);
    EXPECT_EQ(view.list()->text(), QStringLiteral("x"));
}

// The failure page says why, offers Try Again, and the view offers no copy
// of what it could not read until a read succeeds; the page's owner hears
// of each change.
TEST(DataCategoryLoad, AFailedReadSaysWhyTriesAgainAndHoldsBackTheCopy)
{
    // The delegate records, at each change of answered requests, whether Copy is offered. It
    // ignores every other callback.
    struct Delegate : QELDeviceCategoryContentViewDelegate {
        void OnProgressEventCurrentValueMaximumValue(const QString&, double, double) override {}
        void OnInformationStatusEventBottomLine(const QString&, const QString&) override {}
        void OnMediaViewChanged() override {}
        void OnMediaSelectionPlayRequested() override {}
        void OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(const QString&,
                                                                                const QString&, int,
                                                                                int) override
        {
        }
        void OnClear() override {}
        void OnAllItemsCopiedEventWithType(int) override {}
        void OnAnsweredRequestsChanged() override { copyOffered << view->answers(view->Copy); }
        QELDeviceCategoryContentView* view = nullptr;
        QList<bool> copyOffered;
    } delegate;
    std::atomic<bool> fail{true};
    ReadingView view([&] {
        return fail ? std::optional<QStringList>() : std::optional<QStringList>(QStringList{"x"});
    });
    view.detail = QStringLiteral("sms.db: database disk image is malformed");
    view.subject = QStringLiteral("the messages database");
    delegate.view = &view;
    view.setDelegate(&delegate);
    view.show();
    view.loadData();
    ASSERT_TRUE(waitFor([&] { return view.loadFailed(); }));
    EXPECT_FALSE(view.answers(QELDeviceCategoryContentView::Copy));
    EXPECT_TRUE(view.answers(QELDeviceCategoryContentView::Search));
    // Exactly one change was heard, reporting Copy as withheld.
    EXPECT_EQ(delegate.copyOffered, QList<bool>{false});
    // The cause, from what the reader said.
    QELDeviceDataCategoryCouldNotBeReadView* failedPage = view.couldNotBeReadPageView();
    ASSERT_NE(failedPage, nullptr);
    // The fixed sentence is joined to a cause drawn from detail and subject. Here "database disk
    // image is malformed" becomes "the messages database is damaged".
    EXPECT_EQ(failedPage->descriptionLabel()->text(),
              QStringLiteral("This category could not be read from the device’s backup: the "
                             "messages database is damaged."));
    // isVisibleTo asks whether the button itself is shown within the page, whatever the page's own
    // state.
    ASSERT_TRUE(failedPage->tryAgainButton()->isVisibleTo(failedPage));
    fail = false;
    // The click starts a fresh load with fail now false, the same way a repeated loadData does.
    failedPage->tryAgainButton()->click();
    ASSERT_TRUE(waitFor([&] { return view.completions == 2 && !view.loadFailed(); }));
    EXPECT_EQ(view.list()->text(), QStringLiteral("x"));
    EXPECT_TRUE(view.answers(QELDeviceCategoryContentView::Copy));
    // The second entry records Copy being offered again after the good read.
    EXPECT_EQ(delegate.copyOffered, (QList<bool>{false, true}));
}

TEST(DataCategoryLoad, AViewThatGoesWaitsForItsLoadAndDropsItsAnswer)
{
    std::atomic<bool> loadEnded{false};
    std::atomic<bool> loadStarted{false};
    // A load that runs until the view goes.
    ReadingView* slow = nullptr;
    slow = new ReadingView([&] {
        loadStarted = true;
        QElapsedTimer timer;
        timer.start();
        // The loop waits for cancellation, with a 10 s cap so that a cancel which never comes
        // cannot hang the test forever.
        while (!slow->cancelled() && timer.elapsed() < 10000)
            QThread::yieldCurrentThread();
        loadEnded = true;
        return std::optional<QStringList>(QStringList{"late"});
    });
    slow->show();
    slow->loadData();
    ASSERT_TRUE(waitFor([&] { return loadStarted.load(); }));
    // The destructor joins the worker, so once delete returns the read has ended and loadEnded is
    // already true.
    delete slow;
    EXPECT_TRUE(loadEnded);
    // Its answer, queued to a view that is gone, is dropped.
    QCoreApplication::processEvents();
}
