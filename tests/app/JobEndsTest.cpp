// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>

#include "AddressBookHost.h"
#include "AppDelegateFixture.h"
#include "CalendarStoreHost.h"
#include "Gate.h"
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
            // A cancelled job slower than the quit's grace (a slow build's
            // test clock makes that a few milliseconds) is left to end by
            // itself after the window closed; it does end.
            EXPECT_TRUE(waitUntil([&] { return RunningJobs::instance().count() == 0; }));
            job.reset();
            m_delegate.reset();
            m_window.reset();
        }
    }
}

// Calendars and an address book that hold the job at its third event or
// person until the test lets it go on, counting what was written.
class HeldCalendars : public CalendarStoreHost {
public:
    QList<Calendar> calendars() override { return {}; }
    QString createCalendar(const QString&, const QColor&) override
    {
        return QStringLiteral("held");
    }
    bool saveCalendar(const QString&) override { return true; }
    QList<CalendarEventSummary> eventsBetween(const QString&, const QDateTime&,
                                              const std::optional<QDateTime>&) override
    {
        return {};
    }
    bool saveEvent(const QString&, const CalendarEventRecord&) override
    {
        if (++written == 3)
            held.waitOpen();
        return true;
    }
    std::atomic<int> written{0};
    Gate held;
};

class HeldAddressBook : public AddressBookHost {
public:
    bool open() override { return true; }
    QString addPerson(const AddressBookPerson&) override
    {
        unsaved = true;
        return QStringLiteral("id");
    }
    bool hasUnsavedChanges() const override { return unsaved; }
    bool save() override
    {
        unsaved = false;
        if (++written == 3)
            held.waitOpen();
        return true;
    }
    bool unsaved = false;
    std::atomic<int> written{0};
    Gate held;
};

// Cancel Copy and Quit in the middle of a calendar of many events, or of an
// address book of many people: the job writes nothing after the event or
// person in hand, and the window closes.
TEST_F(JobEnds, CancelAndQuitInsideALongCalendarOrAddressBookStopsAtTheNextUnit)
{
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Birthdays");
    for (int i = 0; i < 4000; ++i) {
        auto event = std::make_shared<QELCalendarComponent>();
        event->summary = QStringLiteral("Birthday %1").arg(i);
        event->relationshipDateTimeProperty = std::make_shared<QELCalendarDateTimeProperties>();
        event->relationshipDateTimeProperty->dtstart =
            QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addDays(i);
        calendar->relationshipComponents.push_back(event);
    }
    QVariantList people;
    for (int i = 0; i < 4000; ++i)
        people.append(QVariant::fromValue(std::make_shared<QELContact>()));

    for (const bool calendars : {true, false}) {
        SCOPED_TRACE(calendars ? "add to the calendar" : "add to the address book");
        launch();
        m_quitChoice = Choice::CancelThenQuit;
        auto calendarHost = std::make_shared<HeldCalendars>();
        auto addressBook = std::make_shared<HeldAddressBook>();
        std::unique_ptr<QELCopy> job;
        Gate* held = nullptr;
        std::function<int()> written;
        if (calendars) {
            auto transfer = std::make_unique<QELTransferCalendars>();
            transfer->setCalendarStoreHost(calendarHost);
            transfer->setItemQueue({QVariant::fromValue(calendar)});
            job = std::move(transfer);
            held = &calendarHost->held;
            written = [&] { return calendarHost->written.load(); };
        } else {
            auto transfer = std::make_unique<QELTransferContacts>();
            transfer->setAddressBookHost(addressBook);
            transfer->setItemQueue(people);
            job = std::move(transfer);
            held = &addressBook->held;
            written = [&] { return addressBook->written.load(); };
        }
        job->startCopy();
        ASSERT_TRUE(waitUntil([&] { return held->waiting(); }));
        m_window->close();
        EXPECT_EQ(m_quitQuestions, 1);
        held->open();
        EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }));
        EXPECT_EQ(written(), 3) << "the job went on after the cancel";
        EXPECT_EQ(RunningJobs::instance().count(), 0);
        job.reset();
        m_delegate.reset();
        m_window.reset();
        m_quitQuestions = 0;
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
