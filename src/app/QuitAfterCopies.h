// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QObject>

// A quit asked for while copies run (jobs on RunningJobs): the user chooses
// to stay, to quit once they have ended, or to cancel them and quit; a quit
// that waits is done once the last job has ended and cleaned up, whichever
// way each ended. Main thread.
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
    };

    explicit QuitAfterCopies(Hooks hooks, QObject* parent = nullptr);

    // True when nothing runs. Otherwise asks, and answers false: the window
    // stays, and a quit chosen comes with the end of the last job.
    bool mayQuitNow();
    // Once a quit is decided, nothing asks again.
    bool quitConfirmed() const { return m_quitConfirmed; }
    void confirmQuit() { m_quitConfirmed = true; }
    // Whether a quit waits for the running jobs.
    bool quitWaits() const { return m_quitWhenCopiesEnd; }

private:
    void copiesEnded();

    Hooks m_hooks;
    bool m_quitWhenCopiesEnd = false;
    bool m_quitConfirmed = false;
};
