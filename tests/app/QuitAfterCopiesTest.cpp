// SPDX-License-Identifier: GPL-3.0-or-later
// A quit asked for while copies run: stay, quit after them, or cancel them
// and quit, the quit itself coming once the last job has ended.
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "Clock.h"
#include "ExitCleanup.h"
#include "QuitAfterCopies.h"
#include "RunningJobs.h"
#include "WaitUntil.h"

namespace {

using Choice = QuitAfterCopies::Choice;

// A grace no test waits out (a day of the program's clock): where the job is
// ended by the test, the grace, real time, must not decide first.
constexpr int kGraceNeverReached = 24 * 3600 * 1000;

struct Recorder {
    Choice answer = Choice::Stay;
    int questions = 0;
    int shownCancels = 0;
    int quits = 0;
    // What was said left undone, and the quits by then.
    QStringList undone;
    int quitsWhenTold = -1;
    QuitAfterCopies::Hooks hooks()
    {
        return {[this] {
                    ++questions;
                    return answer;
                },
                [this] { ++shownCancels; }, [this] { ++quits; },
                [this](const QStringList& texts) {
                    undone << texts;
                    quitsWhenTold = quits;
                }};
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
    void end(bool finished = true)
    {
        if (!ended)
            RunningJobs::instance().ended(this, finished);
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
        QuitAfterCopies quit(recorder.hooks(), nullptr, kGraceNeverReached);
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

// A job's end may put the work of that end on the list (the music copy's
// history, written to the device before the device is let go): the quit
// waits for it too.
TEST(QuitAfterCopies, TheQuitWaitsForTheWorkAJobPutsOnTheListAsItEnds)
{
    Recorder recorder;
    recorder.answer = Choice::FinishThenQuit;
    QuitAfterCopies quit(recorder.hooks());
    CancellableJob job;
    CancellableJob* endWork = nullptr;
    QObject context;
    QObject::connect(&RunningJobs::instance(), &RunningJobs::allEnded, &context, [&] {
        if (!endWork)
            endWork = new CancellableJob; // on the list before the quit is taken
    });
    EXPECT_FALSE(quit.mayQuitNow());
    job.end();
    ASSERT_NE(endWork, nullptr);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(recorder.quits, 0);
    endWork->end();
    EXPECT_TRUE(waitUntil([&] { return recorder.quits == 1; }));
    delete endWork;
}

// The music copy's history, written to the device after the copy's end,
// cannot be cancelled. A cancel-and-quit waits for it within its grace; when
// the write fails meanwhile, or the grace ends first, the quit says what the
// copy's marks lost before it goes. A quit that waits for the copies to
// finish is called off by a failed write instead: the window says it.
TEST(QuitAfterCopies, ACancelAndQuitOverTheHistoryWriteSaysWhatItLeftUndone)
{
    enum class Write { Written, Failed, NeverEnds };
    struct Case {
        const char* name;
        Choice choice;
        Write write;
        bool quits;
        bool told;
    };
    const Case cases[] = {
        {"cancel: written within the grace", Choice::CancelThenQuit, Write::Written, true, false},
        {"cancel: the write fails", Choice::CancelThenQuit, Write::Failed, true, true},
        {"cancel: the write outlasts the grace", Choice::CancelThenQuit, Write::NeverEnds, true,
         true},
        {"finish: the write fails", Choice::FinishThenQuit, Write::Failed, false, false},
    };
    const QString running = QStringLiteral("The copy history is still being written.");
    const QString lost = QStringLiteral("The copy history could not be written.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.answer = c.choice;
        const bool graceDecides = c.write == Write::NeverEnds;
        QuitAfterCopies quit(recorder.hooks(), nullptr,
                             graceDecides ? QuitAfterCopies::kCancelGraceMs : kGraceNeverReached);
        CancellableJob copy;
        char write = 0;
        EXPECT_FALSE(quit.mayQuitNow());
        EXPECT_EQ(copy.cancelled, c.choice == Choice::CancelThenQuit);
        // The write starts as the copy's end is told, right after the copy
        // left the list, as the music view's does.
        copy.end(c.choice == Choice::FinishThenQuit);
        RunningJobs::instance().startedEndWork(&write, running, lost);
        EXPECT_EQ(RunningJobs::instance().endWorkRunning(), QStringList{running});
        EXPECT_EQ(RunningJobs::instance().copyCount(), 0);
        if (c.write != Write::NeverEnds)
            RunningJobs::instance().ended(&write, c.write == Write::Written);
        if (c.quits) {
            EXPECT_TRUE(waitUntil([&] { return recorder.quits == 1; }));
        } else {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(recorder.quits, 0);
            EXPECT_TRUE(quit.quitCalledOff());
        }
        EXPECT_EQ(recorder.undone, c.told ? QStringList{lost} : QStringList());
        // Said before the window goes.
        if (c.told) {
            EXPECT_EQ(recorder.quitsWhenTold, 0);
        }
        RunningJobs::instance().ended(&write);
        EXPECT_EQ(RunningJobs::instance().count(), 0);
        EXPECT_TRUE(RunningJobs::instance().endWorkRunning().isEmpty());
    }
}

// A quit that waits for the copies to finish is called off by a copy that
// ends without finishing, also when another copy runs on or finishes; a
// cancel-and-quit, whose copies end short by its own doing, still quits.
TEST(QuitAfterCopies, AQuitWaitingForTheCopiesIsCalledOffByOneThatDidNotFinish)
{
    struct Case {
        const char* name;
        Choice choice;
        bool firstFinishes;
        bool secondFinishes;
        bool quits;
    };
    const Case cases[] = {
        {"finish: both finish", Choice::FinishThenQuit, true, true, true},
        {"finish: the first ends short", Choice::FinishThenQuit, false, true, false},
        {"finish: the last ends short", Choice::FinishThenQuit, true, false, false},
        {"cancel: both end short", Choice::CancelThenQuit, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.answer = c.choice;
        QuitAfterCopies quit(recorder.hooks(), nullptr, kGraceNeverReached);
        CancellableJob first;
        CancellableJob second;
        EXPECT_FALSE(quit.mayQuitNow());
        first.end(c.firstFinishes);
        QCoreApplication::processEvents();
        second.end(c.secondFinishes);
        if (c.quits) {
            EXPECT_TRUE(waitUntil([&] { return recorder.quits == 1; }));
            EXPECT_FALSE(quit.quitCalledOff());
        } else {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(recorder.quits, 0);
            EXPECT_TRUE(quit.quitCalledOff());
            EXPECT_FALSE(quit.quitConfirmed());
            EXPECT_FALSE(quit.quitWaits());
            // The next quit, with nothing running, goes ahead without a question.
            EXPECT_TRUE(quit.mayQuitNow());
            EXPECT_EQ(recorder.questions, 1);
        }
    }
}

// Cancel Copy and Quit never waits for a job that does not stop (a worker
// inside a device call that does not return): past the grace, the quit goes
// ahead, once, and says that it left jobs behind; a quit that waits for the
// copies to finish has no such limit.
TEST(QuitAfterCopies, ACancelledJobThatNeverEndsDoesNotKeepTheProgram)
{
    struct Case {
        const char* name;
        Choice choice;
        bool quits;
    };
    for (const Case& c : {Case{"cancel, then quit", Choice::CancelThenQuit, true},
                          Case{"finish, then quit", Choice::FinishThenQuit, false}}) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.answer = c.choice;
        QuitAfterCopies quit(recorder.hooks());
        auto stuck = std::make_unique<char>();
        RunningJobs::instance().started(stuck.get(), [] { /* never stops */ });
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(quit.mayQuitNow());
        EXPECT_EQ(quit.quitDeadline().has_value(), c.quits);
        if (c.quits) {
            // The process ends within the limit of the choice.
            EXPECT_GE(*quit.quitDeadline(),
                      before + std::chrono::milliseconds(QuitAfterCopies::kCancelQuitLimitMs));
            EXPECT_LE(*quit.quitDeadline(),
                      std::chrono::steady_clock::now()
                          + std::chrono::milliseconds(QuitAfterCopies::kCancelQuitLimitMs));
            EXPECT_TRUE(waitUntil([&] { return recorder.quits == 1; }));
            EXPECT_TRUE(quit.jobsAbandoned());
            EXPECT_TRUE(quit.quitConfirmed());
        } else {
            // Far past the grace, under the tests' clock.
            const auto until = std::chrono::steady_clock::now()
                + 3 * Clock::scaled(std::chrono::milliseconds(QuitAfterCopies::kCancelGraceMs));
            while (std::chrono::steady_clock::now() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            EXPECT_EQ(recorder.quits, 0);
        }
        // The job that ends at last brings no second quit.
        RunningJobs::instance().ended(stuck.get());
        EXPECT_TRUE(waitUntil([&] { return recorder.quits == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.quits, 1);
    }
}

} // namespace

namespace {

// A job the quit goes ahead without may be in the middle of a file: its
// partial file (named as this process's temporaries are) is removed when the
// program ends without it, and what was already whole in its folder stays.
TEST(QuitAfterCopies, AJobLeftBehindLeavesNoPartialFileInItsFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Album")));
    const QString partial = folder.path() + QStringLiteral("/Album/")
        + QString::fromLatin1(ExitCleanup::temporaryPrefix()) + QStringLiteral("IMG_0004.tmp");
    const QString whole = folder.path() + QStringLiteral("/Album/IMG_0003.JPG");
    for (const QString& path : {partial, whole}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    Recorder recorder;
    recorder.answer = Choice::CancelThenQuit;
    QuitAfterCopies quit(recorder.hooks(), nullptr, 0);
    auto stuck = std::make_unique<char>();
    RunningJobs::instance().started(
        stuck.get(), [] { /* never stops */ }, folder.path());
    EXPECT_FALSE(quit.mayQuitNow());
    ASSERT_TRUE(waitUntil([&] { return recorder.quits == 1; }));
    ASSERT_TRUE(quit.jobsAbandoned());
    // What the program's end does before it ends the process.
    ExitCleanup::cleanUpNow();
    ExitCleanup::forget(folder.path());
    RunningJobs::instance().ended(stuck.get());
    EXPECT_FALSE(QFile::exists(partial));
    EXPECT_TRUE(QFile::exists(whole));
}

} // namespace
