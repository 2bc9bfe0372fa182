// SPDX-License-Identifier: GPL-3.0-or-later
#include "InspectExport.h"

#include <cstdio>

#include <QDir>
#include <QEventLoop>

#include "InspectSubcommand.h"
#include "LocalizedStrings.h"
#include "QELCopy.h"
#include "QELCopyDelegate.h"
#include "QELCopyEndMessage.h"

namespace InspectExport {

namespace {

// Copy delegate that blocks run() until the job reports its end: it ignores the per-item events,
// quits the loop on either all-items-copied callback, and keeps the outcome when one is given.
class EndWaiter : public QELCopyDelegate {
public:
    explicit EndWaiter(QEventLoop& loop)
        : m_loop(loop)
    {
    }
    void OnItemCopyBeginEvent(const QELCopyItemBeginEventArgs&) override {}
    void OnItemCopyEndEvent(const QELCopyItemEndEventArgs&) override {}
    // This ending carries no outcome, so m_outcome keeps its default-constructed value and run()
    // answers with that.
    void OnAllItemsCopiedEventWithType(int) override { m_loop.quit(); }
    void OnAllItemsCopiedEventWithOutcome(int, quint32, const QELCopyOutcome& outcome) override
    {
        // Stored before quitting, so that run() can read it once exec() returns.
        m_outcome = outcome;
        m_loop.quit();
    }
    const QELCopyOutcome& outcome() const { return m_outcome; }

private:
    // Held by reference: the loop must outlive the waiter, which run() ensures by keeping both on
    // its stack.
    QEventLoop& m_loop;
    QELCopyOutcome m_outcome;
};

} // namespace

QELCopyOutcome run(QELCopy& job)
{
    QEventLoop loop;
    EndWaiter waiter(loop);
    // The delegate is attached before the copy starts, so the job's events reach the waiter.
    job.setDelegate(&waiter);
    job.startCopy();
    // Processes events until one of the waiter's end callbacks calls quit().
    loop.exec();
    // The waiter dies when run() returns, so the job must not keep a pointer to it.
    job.setDelegate(nullptr);
    return waiter.outcome();
}

int ended(const QELCopyOutcome& outcome, const QString& what, const QString& folder)
{
    // A phone with no contacts, notes or voicemail exports nothing: a
    // script must not take that for a failure. Only a run that was given
    // nothing and met no failure is so.
    if (outcome.itemCount == 0 && !outcome.cancelled && !outcome.stopped && outcome.failed == 0
        && outcome.goneItems == 0 && outcome.firstFailure == CopyFailure::None) {
        std::fputs(QStringLiteral("orvane-inspect: %1: nothing to export\n")
                       .arg(what)
                       .toLocal8Bit()
                       .constData(),
                   stderr);
        return InspectSubcommands::kSucceeded;
    }
    // A finished run that skipped items or found parts missing still succeeds; those are only
    // warned about on standard error.
    if (outcome.finishedRightly()) {
        // Each entry is a key and its count, which LocalizedStrings::count turns into the
        // warning's text.
        for (const auto& [key, count] : outcome.skipped)
            std::fputs(QStringLiteral("orvane-inspect: warning: %1\n")
                           .arg(LocalizedStrings::count(key, count))
                           .toLocal8Bit()
                           .constData(),
                       stderr);
        for (const QString& missing : outcome.missingParts)
            std::fputs(QStringLiteral("orvane-inspect: warning: %1\n")
                           .arg(missing)
                           .toLocal8Bit()
                           .constData(),
                       stderr);
        return InspectSubcommands::kSucceeded;
    }
    // The folder is shown with the platform's separators; for example, "contacts into <folder>:
    // <title>".
    QString reason = QStringLiteral("%1 into %2: %3")
                         .arg(what, QDir::toNativeSeparators(folder),
                              QELCopyEndMessage::title(outcome, QString()));
    // The detail is added only when it has text, so no dangling ": " ends the line.
    if (const QString detail = QELCopyEndMessage::detail(outcome); !detail.isEmpty())
        reason += QStringLiteral(": ") + detail;
    return InspectSubcommands::fail(reason, InspectSubcommands::kWriteFailed);
}

} // namespace InspectExport
