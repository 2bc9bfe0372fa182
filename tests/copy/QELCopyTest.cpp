/*
 * Drives the copy job base QELCopy through small subclasses whose workers run on another thread:
 * FakeJob and FailingJob walk queues of strings, and SizedJob pushes byte counts through
 * CopyByteMeter. Each test sets a delegate and a queue, calls startCopy, waits with waitUntil or a
 * Gate, then drains posted events with QCoreApplication::processEvents so the delegate's records
 * are complete. Gates hold a worker at a chosen point so that cancelling, restarting or deleting a
 * job can happen in the middle of a run. The last tests check that the shared RunningJobs registry
 * counts each job from its start to its run's end.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "Clock.h"
#include "CopyByteMeter.h"
#include "Gate.h"
#include "QELCopy.h"
#include "QELCopyDelegate.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELCopyItemEndEventArgs.h"
#include "RecordingCopyDelegate.h"
#include "RunningJobs.h"
#include "WaitUntil.h"

namespace {

// A job over plain strings that runs its queue on one worker, as the
// category jobs do. With a gate it waits at it after taking each item.
class FakeJob : public QELCopy {
public:
    using QELCopy::_getNextItemFromQueue;

    // The base startCopy runs before the worker is started; the tests expect each start to count
    // afresh and to drop what a replaced run still sends.
    void startCopy() override
    {
        QELCopy::startCopy();
        // The gate is captured as its own shared_ptr copy, so clearing job.gate for a restart
        // leaves an old worker waiting on the gate it started with.
        _startWorker([this, gate = this->gate] {
            // Cancellation is checked only before taking an item, so an item already taken still
            // finishes its wait at the gate before the loop stops.
            while (!_isCancelled()) {
                const std::optional<QVariant> item = _getNextItemFromQueue();
                if (!item)
                    break;
                // typeid(*this) gives the dynamic type, which lets receivers tell apart events
                // from different job classes.
                QELCopyItemBeginEventArgs args;
                args.setItemDescription(item->toString());
                args.setSenderClass(typeid(*this));
                _callOnItemCopyBeginEventWith(args);
                // Counted after the begin event is sent, so a test that sees taken == 1 knows the
                // first event is already on its way.
                taken.fetch_add(1);
                if (gate)
                    gate->waitOpen();
            }
            // Reached whether the queue ran dry or the job was cancelled, so every run reports an
            // end.
            _callAllItemsCopiedDelegate();
            finished.fetch_add(1);
        });
    }

    // Atomic because the worker writes these counters while the test thread polls them; finished
    // keeps counting across runs, so a restart can reach 2.
    std::atomic<int> taken{0};
    std::atomic<int> finished{0};
    // Shared between the test and the worker; when null the worker never waits.
    std::shared_ptr<Gate> gate;
};

// Has no behaviour of its own; it only supplies a second job type for typeid comparisons.
class OtherJob : public QELCopy {};

// Builds a list of QString items from Latin-1 literals; an empty initializer list gives an empty
// queue.
QVariantList items(std::initializer_list<const char*> names)
{
    QVariantList list;
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return list;
}

TEST(CopyQueue, TakesItemsInOrderAndCountsThem)
{
    FakeJob job;
    EXPECT_EQ(job.itemCount(), 0u);
    EXPECT_EQ(job.itemNumber(), 0u);
    // With nothing queued a take yields no value and leaves itemNumber at 0.
    EXPECT_FALSE(job._getNextItemFromQueue().has_value());
    EXPECT_EQ(job.itemNumber(), 0u);

    QVariantList mine = items({"a", "b", "c"});
    job.setItemQueue(mine);
    // Changing the caller's list after setItemQueue must not reach the job, which keeps its own
    // copy of a, b, c.
    mine.append(QStringLiteral("d"));
    mine[0] = QStringLiteral("changed");
    EXPECT_EQ(job.itemCount(), 3u);
    EXPECT_EQ(job.itemNumber(), 0u);
    EXPECT_EQ(job.itemQueue(), items({"a", "b", "c"}));

    // Each take advances itemNumber by one: after a, b and c it is 3, and a fourth take returns
    // nothing and leaves it at 3.
    EXPECT_EQ(job._getNextItemFromQueue().value(), QVariant(QStringLiteral("a")));
    EXPECT_EQ(job.itemNumber(), 1u);
    EXPECT_EQ(job._getNextItemFromQueue().value(), QVariant(QStringLiteral("b")));
    EXPECT_EQ(job._getNextItemFromQueue().value(), QVariant(QStringLiteral("c")));
    EXPECT_EQ(job.itemNumber(), 3u);
    EXPECT_FALSE(job._getNextItemFromQueue().has_value());
    EXPECT_EQ(job.itemNumber(), 3u);

    // A new queue, even an empty one, resets both the count and the number.
    job.setItemQueue({});
    EXPECT_EQ(job.itemCount(), 0u);
    EXPECT_EQ(job.itemNumber(), 0u);
}

TEST(CopyQueue, ACancelledJobTakesNoMoreItemsUntilItStartsAgain)
{
    FakeJob job;
    job.setItemQueue(items({"a", "b"}));
    // Cancelling before any start blocks taking, and the queue keeps both items.
    job.cancelCopy();
    EXPECT_FALSE(job._getNextItemFromQueue().has_value());
    EXPECT_EQ(job.itemNumber(), 0u);
    EXPECT_EQ(job.itemQueue().size(), 2);
}

TEST(CopyQueue, AnItemThatIsItselfEmptyIsStillAnItem)
{
    FakeJob job;
    // An invalid QVariant is still returned as an item, so has_value, not validity, marks the end
    // of the queue.
    job.setItemQueue({QVariant()});
    const std::optional<QVariant> item = job._getNextItemFromQueue();
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(item->isValid());
}

TEST(CopyEvents, ArriveOnTheMainThreadInOrderWithTheirOwnNumbers)
{
    RecordingCopyDelegate delegate;
    FakeJob job;
    job.setDelegate(&delegate);
    job.setItemQueue(items({"one", "two", "three"}));
    job.startCopy();

    // The worker takes all three items before the main thread handles any
    // event, so each event must carry the numbers of the moment it was sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // This busy wait handles no events, so the check just after it shows that no begin event has
    // reached the delegate yet: events are posted, not called on the worker.
    while (job.finished == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(job.finished, 1);
    ASSERT_TRUE(delegate.begins().empty());
    ASSERT_TRUE(waitUntil([&] { return !delegate.allItemsCopied().empty(); }));
    QCoreApplication::processEvents();

    const auto begins = delegate.begins();
    ASSERT_EQ(begins.size(), 3u);
    const char* names[] = {"one", "two", "three"};
    for (quint32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // By delivery time the job's own itemNumber is already 3, yet the second event must still
        // say 2 of 3.
        EXPECT_EQ(begins[i].itemNumber, i + 1);
        EXPECT_EQ(begins[i].itemCount, 3u);
        EXPECT_EQ(begins[i].itemDescription, QString::fromLatin1(names[i]));
        EXPECT_TRUE(begins[i].senderClass == typeid(FakeJob));
        EXPECT_TRUE(begins[i].onMainThread);
    }
    EXPECT_EQ(delegate.order(), QStringList({"begin one", "begin two", "begin three", "all done"}));
    // A job that never sets _copyType reports type 0.
    EXPECT_EQ(delegate.copyTypes(), std::vector<int>{0});
    EXPECT_TRUE(delegate.allItemsCopied().back().onMainThread);
    // FakeJob sends no item-end events, so none may appear.
    EXPECT_EQ(delegate.ends().size(), 0u);
}

TEST(CopyEvents, SenderClassTellsJobsApart)
{
    QELCopyItemBeginEventArgs args;
    // Args that were never given a sender report typeid(void).
    EXPECT_TRUE(args.senderClass() == typeid(void));
    args.setSenderClass(typeid(OtherJob));
    EXPECT_TRUE(args.senderClass() == typeid(OtherJob));
    EXPECT_FALSE(args.senderClass() == typeid(FakeJob));
}

TEST(CopyEvents, CarryTheCopyTypeAndNeedNoDelegate)
{
    class TypedJob : public FakeJob {
    public:
        void startCopy() override
        {
            // Set before the base start so that the run's end carries copy type 1.
            _copyType = 1;
            FakeJob::startCopy();
        }
    };
    {
        RecordingCopyDelegate delegate;
        TypedJob job;
        job.setDelegate(&delegate);
        job.setItemQueue(items({"x"}));
        job.startCopy();
        ASSERT_TRUE(waitUntil([&] { return !delegate.allItemsCopied().empty(); }));
        EXPECT_EQ(delegate.copyTypes(), std::vector<int>{1});
    }
    {
        // Without a delegate the run must still end, and draining its events must not fail.
        TypedJob job; // no delegate: the events go nowhere
        job.setItemQueue(items({"x", "y"}));
        job.startCopy();
        ASSERT_TRUE(waitUntil([&] { return job.finished == 1; }));
        QCoreApplication::processEvents();
    }
}

TEST(CopyCancel, StopsBetweenItemsAndStillEndsTheRun)
{
    RecordingCopyDelegate delegate;
    FakeJob job;
    job.gate = std::make_shared<Gate>();
    job.setDelegate(&delegate);
    job.setItemQueue(items({"a", "b", "c", "d"}));
    job.startCopy();

    // The gate holds the worker after it has taken a, so the cancel lands between items.
    ASSERT_TRUE(waitUntil([&] { return job.taken == 1; }));
    job.cancelCopy();
    job.gate->open();
    ASSERT_TRUE(waitUntil([&] { return !delegate.allItemsCopied().empty(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(job.taken, 1);
    EXPECT_EQ(job.itemNumber(), 1u);
    // Items not taken stay queued: with a taken, the queue is b, c, d and itemNumber stays 1.
    EXPECT_EQ(job.itemQueue(), items({"b", "c", "d"}));
    ASSERT_EQ(delegate.begins().size(), 1u);
    EXPECT_EQ(delegate.begins()[0].itemDescription, QStringLiteral("a"));
    EXPECT_EQ(delegate.allItemsCopied().size(), 1u);
}

TEST(CopyCancel, ARestartWhileTheOldWorkerRunsNeverMixesTheRuns)
{
    RecordingCopyDelegate delegate;
    FakeJob job;
    auto firstGate = std::make_shared<Gate>();
    job.gate = firstGate;
    job.setDelegate(&delegate);
    job.setItemQueue(items({"old1", "old2", "old3"}));
    job.startCopy();
    ASSERT_TRUE(waitUntil([&] { return job.taken == 1; }));
    // Waiting for old1's begin to be delivered ensures it is recorded before the restart.
    ASSERT_TRUE(waitUntil([&] { return delegate.begins().size() == 1; }));

    // The view's way of restarting: cancel, a new queue, start again, while the
    // first worker is still busy with its item.
    job.cancelCopy();
    // The new worker gets no gate, while the old one keeps waiting on firstGate.
    job.gate.reset();
    job.setItemQueue(items({"new1", "new2"}));
    job.startCopy();
    // The new run finishes while the old worker is still held; only afterwards is the old one
    // released, and it then sees the cancel and exits, so finished reaches 2.
    ASSERT_TRUE(waitUntil([&] { return job.finished == 1; }));
    firstGate->open();
    ASSERT_TRUE(waitUntil([&] { return job.finished == 2; }));
    QCoreApplication::processEvents();

    // taken is 3: old1 from the first run plus new1 and new2, the new run numbering from 1 of 2.
    EXPECT_EQ(job.taken, 3);
    const auto begins = delegate.begins();
    QStringList descriptions;
    for (const RecordingCopyDelegate::Call& begin : begins)
        descriptions << begin.itemDescription;
    EXPECT_EQ(descriptions, QStringList({"old1", "new1", "new2"}));
    ASSERT_EQ(begins.size(), 3u);
    EXPECT_EQ(begins[1].itemNumber, 1u);
    EXPECT_EQ(begins[2].itemNumber, 2u);
    EXPECT_EQ(begins[2].itemCount, 2u);
    EXPECT_EQ(delegate.allItemsCopied().size(), 1u); // the replaced run's end is dropped
}

TEST(CopyCancel, DeletingARunningJobWaitsForItsWorkerAndDeliversNothing)
{
    RecordingCopyDelegate delegate;
    auto gate = std::make_shared<Gate>();
    {
        auto job = std::make_unique<FakeJob>();
        job->gate = gate;
        job->setDelegate(&delegate);
        job->setItemQueue(items({"a", "b"}));
        job->startCopy();
        ASSERT_TRUE(waitUntil([&] { return job->taken == 1; }));
        // The gate is opened before the job is destroyed, so the worker can leave its wait; the
        // test expects the destruction to wait for it and nothing to be delivered after it.
        gate->open();
        job.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate.allItemsCopied().empty());
}

TEST(CopyCancel, AJobThatThrowsEndsItsRunInsteadOfTheProgram)
{
    class ThrowingJob : public QELCopy {
    public:
        void startCopy() override
        {
            QELCopy::startCopy();
            // The worker body throws at once; the test expects the run to end with exactly one
            // all-copied event rather than the exception escaping.
            _startWorker([] { throw std::runtime_error("device gone"); });
        }
    };
    RecordingCopyDelegate delegate;
    ThrowingJob job;
    job.setDelegate(&delegate);
    job.startCopy();
    ASSERT_TRUE(waitUntil([&] { return !delegate.allItemsCopied().empty(); }));
    EXPECT_EQ(delegate.allItemsCopied().size(), 1u);
}

TEST(CopyDestination, BaseCopyPathIsKept)
{
    FakeJob job;
    // The path is empty until set and is returned exactly as given.
    EXPECT_TRUE(job.baseCopyPath().isEmpty());
    job.setBaseCopyPath(QStringLiteral("/home/u/Desktop/Orvane"));
    EXPECT_EQ(job.baseCopyPath(), QStringLiteral("/home/u/Desktop/Orvane"));
}

// A job whose items named "bad..." cannot be copied; with a gate it waits
// there after taking each item, before it knows the item's outcome.
class FailingJob : public QELCopy {
public:
    void startCopy() override
    {
        QELCopy::startCopy();
        _startWorker([this, gate = this->gate] {
            while (!_isCancelled()) {
                const std::optional<QVariant> item = _getNextItemFromQueue();
                if (!item)
                    break;
                // The wait comes before the outcome, so a failing item can be held across a
                // restart.
                if (gate)
                    gate->waitOpen();
                // Items whose text starts with "bad" are reported as not copied; the run's end
                // then carries their count.
                if (item->toString().startsWith(QLatin1String("bad")))
                    _itemCouldNotBeCopied();
            }
            _callAllItemsCopiedDelegate();
            finished.fetch_add(1);
        });
    }
    std::shared_ptr<Gate> gate;
    std::atomic<int> finished{0};
};

// Records the count the end of each run carries.
class CountingDelegate : public RecordingCopyDelegate {
public:
    // Records the not-copied count, then forwards to the recorder so allItemsCopied still logs the
    // end.
    void OnAllItemsCopiedEventWithTypeNotCopied(int copyType, quint32 notCopied) override
    {
        notCopiedCounts.push_back(notCopied);
        RecordingCopyDelegate::OnAllItemsCopiedEventWithTypeNotCopied(copyType, notCopied);
    }
    std::vector<quint32> notCopiedCounts;
};

TEST(CopyFailures, TheEndOfARunSaysHowManyItemsCouldNotBeCopied)
{
    struct Case {
        const char* name;
        QVariantList queue;
        quint32 notCopied;
    };
    const std::vector<Case> cases{
        {"all copied", items({"a", "b", "c"}), 0},
        {"some failed", items({"bad 1", "a", "bad 2", "b"}), 2},
        {"every one failed", items({"bad 1", "bad 2", "bad 3"}), 3},
        {"nothing to copy", items({}), 0},
    };
    // One job for every run: each start counts afresh.
    FailingJob job;
    CountingDelegate delegate;
    job.setDelegate(&delegate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of ends seen before this run; the wait below looks for exactly one more. For
        // example, "some failed" has bad 1, a, bad 2, b and must report 2.
        const size_t runs = delegate.notCopiedCounts.size();
        job.setItemQueue(c.queue);
        job.startCopy();
        ASSERT_TRUE(waitUntil([&] { return delegate.notCopiedCounts.size() == runs + 1; }));
        EXPECT_EQ(delegate.notCopiedCounts.back(), c.notCopied);
        EXPECT_EQ(job.failedItemCount(), c.notCopied);
        // A receiver that does not ask for the count still hears of the end.
        EXPECT_EQ(delegate.allItemsCopied().size(), runs + 1);
    }
}

TEST(CopyFailures, AFailureOfAReplacedRunDoesNotCountInTheNewOne)
{
    FailingJob job;
    CountingDelegate delegate;
    job.setDelegate(&delegate);
    auto firstGate = std::make_shared<Gate>();
    job.gate = firstGate;
    job.setItemQueue(items({"bad old"}));
    job.startCopy();
    // The old worker holds "bad old" at the gate when the new run starts.
    ASSERT_TRUE(waitUntil([&] { return job.itemNumber() == 1; }));
    job.gate.reset();
    job.setItemQueue(items({"new"}));
    // No cancel here: starting again alone replaces the old run.
    job.startCopy();
    ASSERT_TRUE(waitUntil([&] { return job.finished == 1; }));
    firstGate->open();
    ASSERT_TRUE(waitUntil([&] { return job.finished == 2; }));
    QCoreApplication::processEvents();
    // Only the new run's end is delivered, with 0 not copied, although the old worker reports its
    // failure after being released.
    EXPECT_EQ(delegate.notCopiedCounts, std::vector<quint32>{0});
    EXPECT_EQ(job.failedItemCount(), 0u);
}

// A job whose items are their sizes in bytes. Its worker "copies" each in
// blocks of 4 MiB through the byte meter, as the device interface's copies
// do, so a 2 GiB item costs no disk. With `hold`, it stops after the first
// block of item `holdAt`, tells `reached` and waits for `hold`.
class SizedJob : public QELCopy {
public:
    // 4 MiB, 4194304 bytes; a 2 GiB item is copied in 2 GiB / 4 MiB = 512 blocks.
    static constexpr quint64 kBlock = 4 * 1024 * 1024;

    void startCopy() override
    {
        QELCopy::startCopy();
        // The run's total is summed from the queue before the worker starts and takes items out of
        // it.
        quint64 total = 0;
        for (const QVariant& size : itemQueue())
            total += size.toULongLong();
        // When sizes are unknown neither the run nor the item byte counts are set, and the tests
        // expect progress to fall back to counting items.
        if (knowsSizes)
            _setRunByteCount(total);
        _startWorker([this] {
            while (const std::optional<QVariant> item = _getNextItemFromQueue()) {
                const quint64 size = item->toULongLong();
                if (knowsSizes)
                    _setItemByteCount(size);
                QELCopyItemBeginEventArgs args;
                args.setItemDescription(QString::number(size));
                _callOnItemCopyBeginEventWith(args);
                // Cancellation is checked before each block, so a big item stops within one block
                // of a cancel.
                for (quint64 done = 0; done < size && !_isCancelled();) {
                    // The last block is only what remains: a 3 KiB item is a single 3072-byte
                    // block and a 1-byte item a single 1-byte block.
                    const quint64 block = std::min(kBlock, size - done);
                    ::CopyByteMeter::noteBytes(static_cast<qint64>(block));
                    done += block;
                    // done equals block only after the first block of an item, so the worker stops
                    // once, just after noting the first 4 MiB of item holdAt.
                    if (hold && itemNumber() == holdAt && done == block) {
                        // Opened before waiting, so the test knows the first block has been noted.
                        reached->open();
                        hold->waitOpen();
                    }
                }
            }
            _callAllItemsCopiedDelegate();
        });
    }

    // Whether the job reports byte counts; holdAt 0 never matches an item number, since numbering
    // starts at 1.
    bool knowsSizes = true;
    quint32 holdAt = 0;
    std::shared_ptr<Gate> reached = std::make_shared<Gate>();
    std::shared_ptr<Gate> hold;
};

constexpr quint64 kKiB = 1024;
constexpr quint64 kGiB = 1024 * 1024 * 1024;

// Stores each size as a quint64 QVariant, which the worker reads back with toULongLong.
QVariantList sizes(std::initializer_list<quint64> bytes)
{
    QVariantList list;
    for (quint64 size : bytes)
        list.append(QVariant::fromValue(size));
    return list;
}

TEST(CopyBytes, ProgressFollowsTheBytesThroughALargeItemAndEndsFull)
{
    RecordingCopyDelegate delegate;
    SizedJob job;
    job.setDelegate(&delegate);
    // 1024 + 2147483648 + 3072 + 1 = 2147487745 bytes in four items.
    const quint64 total = 1 * kKiB + 2 * kGiB + 3 * kKiB + 1;
    job.setItemQueue(sizes({1 * kKiB, 2 * kGiB, 3 * kKiB, 1}));
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    QCoreApplication::processEvents();

    const auto steps = delegate.byteSteps();
    ASSERT_FALSE(steps.empty());
    quint64 last = 0;
    for (const auto& step : steps) {
        EXPECT_TRUE(step.onMainThread);
        EXPECT_EQ(step.byteCount, total);
        EXPECT_GE(step.bytesCopied, last) << "progress went back";
        EXPECT_EQ(step.itemCount, 4u); // the count text stays in items
        last = step.bytesCopied;
    }
    EXPECT_TRUE(steps.back().progress);
    EXPECT_EQ(steps.back().bytesCopied, total);

    // The 2 GiB item moves the bar while it is copied: in the test's clock
    // every block is told, each a block further.
    std::vector<quint64> inside;
    for (const auto& step : steps) {
        if (step.progress && step.itemNumber == 2)
            inside.push_back(step.bytesCopied - kKiB);
    }
    ASSERT_EQ(inside.size(), 2 * kGiB / SizedJob::kBlock);
    EXPECT_EQ(inside.front(), SizedJob::kBlock);
    EXPECT_EQ(inside.back(), 2 * kGiB);

    // When the third item starts, the bar is nearly full though only two of
    // four items are done.
    const auto begins = delegate.begins();
    ASSERT_EQ(begins.size(), 4u);
    const auto third = std::find_if(steps.begin(), steps.end(), [](const auto& step) {
        return !step.progress && step.itemNumber == 3;
    });
    ASSERT_NE(third, steps.end());
    // At the third item's start the bar holds 2147484672 of 2147487745 bytes, nearly full, while
    // only two of four items are done.
    EXPECT_EQ(third->bytesCopied, 1 * kKiB + 2 * kGiB);
}

TEST(CopyBytes, AJobThatDoesNotKnowItsSizesCountsItems)
{
    RecordingCopyDelegate delegate;
    SizedJob job;
    job.knowsSizes = false;
    job.setDelegate(&delegate);
    job.setItemQueue(sizes({kKiB, 64 * 1024 * kKiB, kKiB}));
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    QCoreApplication::processEvents();

    // With no byte counts there are no byte progress steps, only the three steps that carry a byte
    // count of 0.
    EXPECT_TRUE(delegate.progressSteps().empty());
    const auto steps = delegate.byteSteps();
    ASSERT_EQ(steps.size(), 3u);
    for (const auto& step : steps)
        EXPECT_EQ(step.byteCount, 0u);
    const auto begins = delegate.begins();
    ASSERT_EQ(begins.size(), 3u);
    EXPECT_EQ(begins[2].itemNumber, 3u);
    EXPECT_EQ(begins[2].itemCount, 3u);
}

TEST(CopyBytes, ProgressWakesTheMainThreadAtMostOncePerInterval)
{
    // An interval of 50 s of real time: the blocks of a 64 MiB item all fall
    // into the one that began with the item's start.
    Clock::setScale(1000.0);
    RecordingCopyDelegate delegate;
    SizedJob job;
    job.setDelegate(&delegate);
    job.setItemQueue(sizes({64 * 1024 * kKiB, kKiB}));
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    QCoreApplication::processEvents();

    // Only the end, which fills the bar.
    const auto progress = delegate.progressSteps();
    ASSERT_EQ(progress.size(), 1u);
    // The single step is the run's end: 67108864 + 1024 = 67109888 bytes.
    EXPECT_EQ(progress[0].bytesCopied, 64 * 1024 * kKiB + kKiB);
}

TEST(CopyBytes, ACancelledRunReportsNoMoreProgress)
{
    RecordingCopyDelegate delegate;
    SizedJob job;
    job.hold = std::make_shared<Gate>();
    job.holdAt = 2;
    job.setDelegate(&delegate);
    job.setItemQueue(sizes({kKiB, 2 * kGiB, kKiB}));
    job.startCopy();

    // The worker has told the first block of the big item and waits; the
    // progress it posted is still in the queue when the user cancels.
    job.reached->waitOpen();
    job.cancelCopy();
    job.hold->open();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    QCoreApplication::processEvents();

    // No step may come from past the second item, and even the progress posted before the cancel
    // must not be delivered.
    for (const auto& step : delegate.byteSteps())
        EXPECT_LE(step.itemNumber, 2u);
    EXPECT_TRUE(delegate.progressSteps().empty());
    // A new run starts from nothing.
    job.hold.reset();
    job.setItemQueue(sizes({kKiB}));
    job.startCopy();
    // The argument is the number of ends to wait for: the cancelled run's and this one's.
    ASSERT_TRUE(delegate.waitForAllItemsCopied(2));
    QCoreApplication::processEvents();
    const auto progress = delegate.progressSteps();
    ASSERT_FALSE(progress.empty());
    // The new run's total is its own 1 KiB; nothing carries over from the cancelled 2 GiB run.
    for (const auto& step : progress)
        EXPECT_EQ(step.byteCount, kKiB);
    EXPECT_EQ(progress.back().bytesCopied, kKiB);
}

// A job is running from its start until its run's end has been delivered,
// however the run ends, and never longer: the window's quit waits on it.
TEST(RunningJobs, AJobRunsFromItsStartToTheEndOfItsRunWhicheverWayItEnds)
{
    // The registry is shared, so every earlier test must have left it empty.
    RunningJobs& running = RunningJobs::instance();
    ASSERT_EQ(running.count(), 0);
    struct Case {
        const char* name;
        std::function<void(FakeJob&)> end; // ends the run started with a held gate
    };
    const std::vector<Case> cases = {
        {"to its end", [](FakeJob& job) { job.gate->open(); }},
        {"cancelled",
         [](FakeJob& job) {
             job.cancelCopy();
             job.gate->open();
         }},
        {"cancelled with every job",
         [](FakeJob& job) {
             RunningJobs::instance().cancelAll();
             job.gate->open();
         }},
        {"replaced by a new run that ends",
         [](FakeJob& job) {
             job.cancelCopy();
             job.gate->open();
             // The new run has no gate, so it runs to its end without waiting.
             job.gate = nullptr;
             job.setItemQueue(items({"c"}));
             job.startCopy();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCopyDelegate delegate;
        FakeJob job;
        job.gate = std::make_shared<Gate>();
        job.setDelegate(&delegate);
        job.setItemQueue(items({"a", "b"}));
        int ends = 0;
        const QMetaObject::Connection watch =
            QObject::connect(&running, &RunningJobs::allEnded, [&] { ++ends; });
        job.startCopy();
        // The job is registered as soon as startCopy returns.
        EXPECT_TRUE(running.isRunning(&job));
        EXPECT_EQ(running.count(), 1);
        ASSERT_TRUE(waitUntil([&] { return job.taken >= 1; }));
        c.end(job);
        ASSERT_TRUE(waitUntil([&] { return running.count() == 0; }));
        EXPECT_FALSE(running.isRunning(&job));
        // Each case must end the job exactly once, even when a restart replaced the run in
        // between.
        EXPECT_EQ(ends, 1);
        QObject::disconnect(watch);
    }

    // Nothing to do, no receiver, or the job gone in the middle: no job stays.
    {
        FakeJob job;
        // An empty queue with no delegate still ends the run and deregisters the job.
        job.startCopy();
        ASSERT_TRUE(waitUntil([&] { return running.count() == 0; }));
    }
    {
        auto job = std::make_unique<FakeJob>();
        job->gate = std::make_shared<Gate>();
        job->setItemQueue(items({"a"}));
        job->startCopy();
        ASSERT_TRUE(waitUntil([&] { return job->taken == 1; }));
        EXPECT_EQ(running.count(), 1);
        job->gate->open();
        job.reset();
        // After destruction the job is gone from the registry at once, with no wait.
        EXPECT_EQ(running.count(), 0);
    }
}

TEST(RunningJobs, EndsFromAWorkerThreadReachTheMainThread)
{
    RunningJobs& running = RunningJobs::instance();
    char job = 0;
    bool cancelled = false;
    // Any pointer serves as a job key, here the address of a local char, with an optional cancel
    // callback.
    running.started(&job, [&] { cancelled = true; });
    running.started(&job); // again while it runs: still one
    EXPECT_EQ(running.count(), 1);
    std::vector<Qt::HANDLE> threads;
    const QMetaObject::Connection watch = QObject::connect(
        &running, &RunningJobs::allEnded, [&] { threads.push_back(QThread::currentThreadId()); });
    // The end is reported from a plain std::thread; the allEnded signal must still be emitted on
    // the test's thread.
    std::thread worker([&] { running.ended(&job); });
    worker.join();
    EXPECT_EQ(running.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return !threads.empty(); }));
    EXPECT_EQ(threads, std::vector<Qt::HANDLE>{QThread::currentThreadId()});
    // Ending a job that is no longer registered changes nothing.
    running.ended(&job); // a second end is nothing
    running.cancelAll();
    // cancelAll reaches only registered jobs, so the callback of a job that has ended is not
    // called.
    EXPECT_FALSE(cancelled);
    QObject::disconnect(watch);
}

} // namespace
