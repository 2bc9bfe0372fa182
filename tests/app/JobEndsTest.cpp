// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>

#include "AppDelegateFixture.h"
#include "Orvane11AppDelegate.h"
#include "QELCopyApps.h"
#include "QELCopyBooks.h"
#include "QELCopyCalendars.h"
#include "QELCopyCallLogs.h"
#include "QELCopyContacts.h"
#include "QELCopyFiles.h"
#include "QELCopyMessages.h"
#include "QELCopyMusic.h"
#include "QELCopyNotes.h"
#include "QELCopyPhotos.h"
#include "QELCopyVoiceMails.h"
#include "QELTransferApps.h"
#include "QELTransferBooks.h"
#include "QELTransferCalendars.h"
#include "QELTransferContacts.h"
#include "QELTransferMusic.h"
#include "QELTransferPhotos.h"
#include "QELTransferPhotosPhotos.h"
#include "RunningJobs.h"
#include "WaitUntil.h"

namespace {

using Choice = Orvane11AppDelegate::QuitDuringCopy;

struct JobKind {
    const char* name;
    std::function<std::unique_ptr<QELCopy>()> make;
    // Starts the run; none: startCopy().
    std::function<void(QELCopy&)> start;
};

template <class Job> JobKind kind(const char* name)
{
    return {name, [] { return std::make_unique<Job>(); }, {}};
}

// Every job of every category: copies to a folder, exports, transfers into
// the computer's libraries, and the copy of files onto the device.
const std::vector<JobKind>& jobKinds()
{
    static const std::vector<JobKind> kinds = {
        kind<QELCopyPhotos>("photos: copy to a folder"),
        kind<QELTransferPhotos>("photos: add to a photo library"),
        kind<QELTransferPhotosPhotos>("photos: add to Photos"),
        kind<QELCopyMusic>("music: copy to a folder"),
        kind<QELTransferMusic>("music: add to the music library"),
        kind<QELCopyMessages>("messages: export"),
        kind<QELCopyContacts>("contacts: export as vCards"),
        kind<QELTransferContacts>("contacts: add to the address book"),
        kind<QELCopyCalendars>("calendars: export"),
        kind<QELTransferCalendars>("calendars: add to the calendar"),
        kind<QELCopyNotes>("notes: export"),
        kind<QELCopyCallLogs>("call log: export"),
        kind<QELCopyVoiceMails>("voicemail: copy"),
        kind<QELCopyApps>("apps: copy to a folder"),
        kind<QELTransferApps>("apps: add to the music library"),
        kind<QELCopyBooks>("books: copy to a folder"),
        kind<QELTransferBooks>("books: add to the books library"),
        kind<QELCopyFiles>("files: copy to the computer"),
        {"files: put onto the device", [] { return std::make_unique<QELCopyFiles>(); },
         [](QELCopy& job) {
             static_cast<QELCopyFiles&>(job).startPutToDeviceAtPath(QStringLiteral("/"));
         }},
    };
    return kinds;
}

class JobEnds : public AppDelegateFixture {
protected:
    // Starts `job` into a folder of the test; its end is delivered by the
    // event loop, so until then the job is running.
    void start(const JobKind& kind, QELCopy& job)
    {
        job.setDeviceInteface(nullptr);
        job.setBaseCopyPath(m_dir.path());
        job.setItemQueue({});
        if (kind.start)
            kind.start(job);
        else
            job.startCopy();
    }
};

// Each job kind, run to its end or asked to stop by a quit while it runs: the
// copy is never running after its job has ended, and the window then closes.
TEST_F(JobEnds, EveryJobKindEndsAndTheProgramThenQuits)
{
    struct Way {
        const char* name;
        bool quitWhileRunning;
        Choice choice;
    };
    const Way ways[] = {
        {"run to its end, then quit", false, Choice::Stay},
        {"quit while it runs, when it has finished", true, Choice::FinishThenQuit},
        {"quit while it runs, cancelling it", true, Choice::CancelThenQuit},
    };
    for (const JobKind& kind : jobKinds()) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(kind.name) + ", " + way.name);
            launch();
            m_quitQuestions = 0;
            m_quitChoice = way.choice;
            std::unique_ptr<QELCopy> job = kind.make();
            start(kind, *job);
            ASSERT_TRUE(RunningJobs::instance().isRunning(job.get()));
            if (way.quitWhileRunning) {
                m_window->close();
                EXPECT_EQ(m_quitQuestions, 1);
            } else {
                ASSERT_TRUE(waitUntil([&] { return RunningJobs::instance().count() == 0; }));
                m_window->close();
                EXPECT_EQ(m_quitQuestions, 0);
            }
            EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
            EXPECT_EQ(RunningJobs::instance().count(), 0);
            job.reset();
            m_delegate.reset();
            m_window.reset();
        }
    }
}

// A job still running when its view goes (the device unplugged) no longer
// holds the quit.
TEST_F(JobEnds, AJobThatGoesWhileRunningNoLongerHoldsTheQuit)
{
    launch();
    auto job = std::make_unique<QELCopyContacts>();
    start(jobKinds().front(), *job);
    job.reset();
    EXPECT_EQ(RunningJobs::instance().count(), 0);
    m_window->close();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_quitQuestions, 0);
}

} // namespace
