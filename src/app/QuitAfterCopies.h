// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QStringList>
#include <QTimer>

// A quit asked for while copies run (jobs on RunningJobs): the user chooses
// to stay, to quit once they have finished, or to cancel them and quit; a
// quit that waits is done once the last job has ended and cleaned up. A job
// may put the work of its end on the list as it ends (the music copy's
// history, written to the device): the quit waits for that too. A quit that
// waits for the copies to finish is called off when one ends with something
// not copied (an item failed, a cancel from the panel, the device gone): the
// window then shows that end, as it would have without the quit, and the
// user quits from there. A cancel-and-quit never waits for jobs that do not
// stop: past a short grace the quit goes ahead without them. Main thread.
class QuitAfterCopies : public QObject {
    Q_OBJECT
public:
    enum class Choice { Stay, FinishThenQuit, CancelThenQuit };
    struct Hooks {
        // Asks the user; called only while a job runs.
        std::function<Choice()> ask;
        // Cancels the copy of the category shown (before every job is cancelled).
        std::function<void()> cancelShown;
        // Quits for good; from the event loop, once the last job has ended.
        std::function<void()> quit;
        // Says, before the quit, what the work after a copy's end could not
        // do (RunningJobs::startedEndWork's `undone` texts): it ended
        // unfinished during a cancel-and-quit, or the quit went ahead
        // without it.
        std::function<void(const QStringList& undone)> tellUndone;
    };
    // How long a cancel-and-quit waits for the cancelled jobs to end
    // (nominal ms, Clock-scaled): the jobs stop within it at their next block.
    static constexpr int kCancelGraceMs = 1000;
    // From the cancel-and-quit to the end of the process, at most (real ms).
    static constexpr int kCancelQuitLimitMs = 2000;

    // `cancelGraceMs`: the grace of a cancel-and-quit (nominal ms).
    explicit QuitAfterCopies(Hooks hooks, QObject* parent = nullptr,
                             int cancelGraceMs = kCancelGraceMs);
    ~QuitAfterCopies() override;

    // True when nothing runs. Otherwise asks, and answers false: the window
    // stays, and a quit chosen comes with the end of the last job.
    bool mayQuitNow();
    // Once a quit is decided, nothing asks again.
    bool quitConfirmed() const { return m_quitConfirmed; }
    void confirmQuit() { m_quitConfirmed = true; }
    // Whether a quit waits for the running jobs.
    bool quitWaits() const { return m_quitWhenCopiesEnd; }
    // When the user chose to cancel the copies and quit: the moment by which
    // the process must have ended. None for any other quit.
    std::optional<std::chrono::steady_clock::time_point> quitDeadline() const { return m_deadline; }
    // Whether the quit went ahead while jobs had not ended (their workers are
    // not waited for).
    bool jobsAbandoned() const { return m_jobsAbandoned; }
    // Whether a quit that waited for the copies to finish was called off
    // because one ended without finishing (until the next question).
    bool quitCalledOff() const { return m_quitCalledOff; }

private:
    void copiesEnded();
    void copyEndedShort();
    void endWorkEndedShort(const QString& undone);
    void quitNow();
    void graceEnded();

    Hooks m_hooks;
    int m_cancelGraceMs;
    bool m_quitWhenCopiesEnd = false;
    bool m_cancelling = false;
    bool m_quitCalledOff = false;
    bool m_quitConfirmed = false;
    bool m_quitPosted = false;
    bool m_jobsAbandoned = false;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    // What end work left undone during this cancel-and-quit.
    QStringList m_undone;
    QTimer m_grace;
};
