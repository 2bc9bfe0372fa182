// SPDX-License-Identifier: GPL-3.0-or-later
// A quit asked for while copies run: stay, quit after them, or cancel them
// and quit, the quit itself coming once the last job has ended.
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "QuitAfterCopies.h"
#include "RunningJobs.h"
#include "WaitUntil.h"

namespace {

using Choice = QuitAfterCopies::Choice;

struct Recorder {
    Choice answer = Choice::Stay;
    int questions = 0;
    int shownCancels = 0;
    int quits = 0;
    QuitAfterCopies::Hooks hooks()
    {
        return {[this] {
                    ++questions;
                    return answer;
                },
                [this] { ++shownCancels; }, [this] { ++quits; }};
    }
};

// A job on RunningJobs that ends when cancelled, as a copy's run does.
class CancellableJob : public QObject {
public:
    CancellableJob()
    {
        RunningJobs::instance().started(this, [this] { cancelled = true; });
    }
    ~CancellableJob() override { end(); }
    void end()
    {
        if (!ended)
            RunningJobs::instance().ended(this);
        ended = true;
    }
    bool cancelled = false;
    bool ended = false;
};

TEST(QuitAfterCopies, WithNothingRunningTheQuitNeedsNoQuestion)
{
    Recorder recorder;
    QuitAfterCopies quit(recorder.hooks());
    EXPECT_TRUE(quit.mayQuitNow());
    EXPECT_EQ(recorder.questions, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.quits, 0);
}

TEST(QuitAfterCopies, EachChoiceDuringACopy)
{
    struct Case {
        const char* name;
        Choice choice;
        bool cancels; // the running copies are cancelled
        bool quits;   // the quit comes once they have ended
    };
    const std::vector<Case> cases = {
        {"stay", Choice::Stay, false, false},
        {"finish, then quit", Choice::FinishThenQuit, false, true},
        {"cancel, then quit", Choice::CancelThenQuit, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.answer = c.choice;
        QuitAfterCopies quit(recorder.hooks());
        CancellableJob job;
        EXPECT_FALSE(quit.mayQuitNow());
        EXPECT_EQ(recorder.questions, 1);
        EXPECT_EQ(recorder.shownCancels, c.cancels ? 1 : 0);
        EXPECT_EQ(job.cancelled, c.cancels);
        EXPECT_EQ(quit.quitWaits(), c.quits);
        // Nothing quits while the job runs (and cleans up).
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.quits, 0);
        job.end();
        if (c.quits) {
            EXPECT_TRUE(waitUntil([&] { return recorder.quits == 1; }));
            EXPECT_TRUE(quit.quitConfirmed());
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(recorder.quits, 0);
            EXPECT_FALSE(quit.quitConfirmed());
        }
    }
}

// The last job can end while the question is open: the quit still comes.
TEST(QuitAfterCopies, ACopyThatEndsWhileTheQuestionIsOpenStillQuits)
{
    Recorder recorder;
    auto job = std::make_unique<CancellableJob>();
    QuitAfterCopies::Hooks hooks = recorder.hooks();
    hooks.ask = [&] {
        ++recorder.questions;
        job->end();
        return Choice::FinishThenQuit;
    };
    QuitAfterCopies quit(hooks);
    EXPECT_FALSE(quit.mayQuitNow());
    EXPECT_TRUE(waitUntil([&] { return recorder.quits == 1; }));
}

} // namespace
