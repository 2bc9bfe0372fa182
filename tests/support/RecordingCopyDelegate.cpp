/*
 * Records each call a copy job makes on its delegate into two recorders. Item starts, item ends
 * and run ends go to m_calls as Call entries. Starts and progress events go to m_bytes as ByteStep
 * entries, so a start appears in both. A run's outcome arrives in two steps:
 * OnAllItemsCopiedEventWithOutcome stores it under a mutex and passes the call on to the base
 * class, and OnAllItemsCopiedEventWithType moves whatever is stored into its Call. The query
 * methods copy the recorded events and filter them, and waitForAllItemsCopied blocks on the call
 * recorder while Qt events are handled.
 */
#include "RecordingCopyDelegate.h"

#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "QELCopyItemBeginEventArgs.h"
#include "QELCopyItemEndEventArgs.h"

namespace {

// Answers false when no QCoreApplication exists, so a call made in a test without an application
// object counts as off the main thread.
bool onMainThread()
{
    return QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

void RecordingCopyDelegate::OnItemCopyBeginEvent(const QELCopyItemBeginEventArgs& args)
{
    // Only the ItemBegin fields are filled; itemId, statusOK, copyType and outcome keep the
    // struct's defaults (copyType -1).
    Call call;
    call.kind = Call::Kind::ItemBegin;
    call.onMainThread = onMainThread();
    call.itemNumber = args.itemNumber();
    call.itemCount = args.itemCount();
    call.senderClass = args.senderClass();
    call.itemDescription = args.itemDescription();
    m_calls.record(call);
    // The same start is recorded again as a ByteStep with progress false. This way byteSteps
    // interleaves starts and progress events in arrival order, while the calls list never holds a
    // progress event.
    recordBytes(args, false);
}

void RecordingCopyDelegate::OnItemCopyProgressEvent(const QELCopyItemBeginEventArgs& args)
{
    // Progress events go to the byte recorder alone, so order() and calls() never see them.
    recordBytes(args, true);
}

void RecordingCopyDelegate::recordBytes(const QELCopyItemBeginEventArgs& args, bool progress)
{
    ByteStep step;
    step.progress = progress;
    step.onMainThread = onMainThread();
    step.itemNumber = args.itemNumber();
    step.itemCount = args.itemCount();
    step.bytesCopied = args.bytesCopied();
    step.byteCount = args.byteCount();
    m_bytes.record(step);
}

std::vector<RecordingCopyDelegate::ByteStep> RecordingCopyDelegate::progressSteps() const
{
    // Works on a copy of the recorded steps; the erase-remove keeps the progress steps in their
    // arrival order and drops the starts.
    std::vector<ByteStep> steps = m_bytes.events();
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [](const ByteStep& step) { return !step.progress; }),
                steps.end());
    return steps;
}

// Example with total 300, item 2, from 100, to 200 and steps (start 1, 0), (progress 1, 50),
// (start 2, 100), (progress 2, 150), (progress 2, 300): every byteCount is 300, the bytes never
// fall, the last step is 300, and only 150 counts, so the answer is 1. The start at 100 is not a
// progress step, and both bounds are exclusive.
int RecordingCopyDelegate::expectBytesGrowTo(quint64 total, quint32 item, quint64 from,
                                             quint64 to) const
{
    const std::vector<ByteStep> steps = byteSteps();
    EXPECT_FALSE(steps.empty());
    quint64 last = 0;
    int inside = 0;
    for (const ByteStep& step : steps) {
        EXPECT_EQ(step.byteCount, total);
        EXPECT_GE(step.bytesCopied, last);
        last = step.bytesCopied;
        if (step.progress && step.itemNumber == item && step.bytesCopied > from
            && step.bytesCopied < to)
            ++inside;
    }
    // Guards back() on an empty list, which has already failed the EXPECT above.
    if (!steps.empty()) {
        EXPECT_EQ(steps.back().bytesCopied, total);
    }
    return inside;
}

void RecordingCopyDelegate::OnItemCopyEndEvent(const QELCopyItemEndEventArgs& args)
{
    Call call;
    call.kind = Call::Kind::ItemEnd;
    call.onMainThread = onMainThread();
    call.itemDescription = args.itemDescription();
    call.itemId = args.itemId();
    call.statusOK = args.statusOK();
    m_calls.record(call);
}

void RecordingCopyDelegate::OnAllItemsCopiedEventWithType(int copyType)
{
    Call call;
    call.kind = Call::Kind::AllItemsCopied;
    call.onMainThread = onMainThread();
    call.copyType = copyType;
    {
        std::lock_guard lock(m_outcomeMutex);
        // std::exchange leaves a default outcome behind, so a later run end that comes without a
        // stored outcome records a default outcome, not the previous run's.
        call.outcome = std::exchange(m_outcome, QELCopyOutcome());
    }
    m_calls.record(call);
}

void RecordingCopyDelegate::OnAllItemsCopiedEventWithOutcome(int copyType, quint32 notCopied,
                                                             const QELCopyOutcome& outcome)
{
    // Kept for the call the usual chain records (a subclass may step in on
    // the way).
    {
        // Stored before the base class is called, so the type call, if the chain makes it, finds
        // this outcome waiting.
        std::lock_guard lock(m_outcomeMutex);
        m_outcome = outcome;
    }
    QELCopyDelegate::OnAllItemsCopiedEventWithOutcome(copyType, notCopied, outcome);
}

QELCopyOutcome RecordingCopyDelegate::lastOutcome() const
{
    const std::vector<Call> ends = allItemsCopied();
    // A default outcome when no run end has been recorded yet.
    return ends.empty() ? QELCopyOutcome() : ends.back().outcome;
}

std::vector<RecordingCopyDelegate::Call> RecordingCopyDelegate::calls(Call::Kind kind) const
{
    std::vector<Call> matching;
    for (const Call& call : m_calls.events()) {
        if (call.kind == kind)
            matching.push_back(call);
    }
    return matching;
}

std::vector<int> RecordingCopyDelegate::copyTypes() const
{
    std::vector<int> types;
    for (const Call& call : allItemsCopied())
        types.push_back(call.copyType);
    return types;
}

QStringList RecordingCopyDelegate::order() const
{
    QStringList lines;
    // One line per recorded call in arrival order; progress never enters m_calls, so it never
    // shows here.
    for (const Call& call : m_calls.events()) {
        switch (call.kind) {
        case Call::Kind::ItemBegin:
            lines << QStringLiteral("begin ") + call.itemDescription;
            break;
        case Call::Kind::ItemEnd:
            lines << QStringLiteral("end ") + call.itemDescription;
            break;
        case Call::Kind::AllItemsCopied:
            lines << QStringLiteral("all done");
            break;
        }
    }
    return lines;
}

bool RecordingCopyDelegate::waitForAllItemsCopied(size_t runs,
                                                  std::chrono::milliseconds timeout) const
{
    return m_calls.waitFor(
        [runs](const std::vector<Call>& calls) {
            // Counts the AllItemsCopied calls in the recorded list each time the recorder checks
            // it; with runs 0 the condition holds at once.
            return size_t(std::count_if(
                       calls.begin(), calls.end(),
                       [](const Call& call) { return call.kind == Call::Kind::AllItemsCopied; }))
                >= runs;
        },
        timeout, EventRecorder<Call>::Wait::ProcessingQtEvents);
}
