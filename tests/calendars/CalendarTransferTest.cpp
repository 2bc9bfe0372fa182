// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer into the computer's calendars, through the folder host in the
// test's home and through a recording host.
#include <gtest/gtest.h>

#include <QDir>

#include "CalendarTestSupport.h"
#include "CopyFailure.h"
#include "FolderCalendarStoreHost.h"
#include "LibicalCheck.h"
#include "LocalizedStrings.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELTransferCalendars.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "TestEnvironment.h"

namespace {

using CalendarFixture::Layout;

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

QVariantList queueOf(const QList<QELCalendarDetailPtr>& calendars)
{
    QVariantList items;
    for (const QELCalendarDetailPtr& c : calendars)
        items << QVariant::fromValue(c);
    return items;
}

// Keeps calendars and events in memory and records what was saved.
class RecordingHost : public CalendarStoreHost {
public:
    struct Held {
        QString title;
        QColor colour;
        bool saved = false;
        QList<CalendarEventRecord> events;
    };
    QList<Calendar> calendars() override
    {
        QList<Calendar> list;
        for (qsizetype i = 0; i < held.size(); ++i)
            list.append({QString::number(i), held[i].title});
        return list;
    }
    QString createCalendar(const QString& title, const QColor& colour) override
    {
        held.append({title, colour, false, {}});
        return QString::number(held.size() - 1);
    }
    bool saveCalendar(const QString& id) override
    {
        held[id.toInt()].saved = true;
        return !failCalendarSaves;
    }
    QList<CalendarEventSummary> eventsBetween(const QString& id, const QDateTime&,
                                              const std::optional<QDateTime>&) override
    {
        ++reads;
        QList<CalendarEventSummary> list;
        for (const CalendarEventRecord& e : held[id.toInt()].events)
            list.append({e.title, e.start, e.end});
        return list;
    }
    bool saveEvent(const QString& id, const CalendarEventRecord& event) override
    {
        if (failEventSaves)
            return false;
        held[id.toInt()].events.append(event);
        return true;
    }
    const CalendarEventRecord* event(const QString& title) const
    {
        for (const Held& h : held)
            for (const CalendarEventRecord& e : h.events)
                if (e.title == title)
                    return &e;
        return nullptr;
    }

    QList<Held> held;
    int reads = 0; // how often a calendar's events were asked for
    bool failCalendarSaves = false;
    bool failEventSaves = false;
};

void runTransfer(QELTransferCalendars& job, RecordingCopyDelegate& delegate,
                 const QList<QELCalendarDetailPtr>& calendars, size_t run)
{
    job.setItemQueue(queueOf(calendars));
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied(run));
}

TEST(CalendarTransfer, TwoRunsIntoTheTestHomeAddEachEventOnce)
{
    const auto reader = loadedReader(CalendarFixture::edgeCases(Layout::CalendarItem));
    ASSERT_TRUE(reader);
    qsizetype events = 0;
    for (const QELCalendarDetailPtr& c : reader->getCalendars())
        events += qsizetype(c->relationshipComponents.size());

    QELTransferCalendars job; // the folder host in the data home
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    runTransfer(job, delegate, reader->getCalendars(), 1);
    EXPECT_EQ(job.eventsAdded(), quint32(events));
    EXPECT_EQ(job.duplicatesSkipped(), 0u);
    EXPECT_EQ(job.failedItemCount(), 0u);

    runTransfer(job, delegate, reader->getCalendars(), 2);
    EXPECT_EQ(job.eventsAdded(), 0u);
    EXPECT_EQ(job.duplicatesSkipped(), quint32(events));
    // Already there is not a failure, and is said so.
    EXPECT_EQ(job.failedItemCount(), 0u);
    EXPECT_TRUE(job.outcome().finishedRightly());
    EXPECT_EQ(QELCopyEndMessage::detail(job.outcome()), Ln("EVENTSALREADYINCALENDAR", events))
        << "skipped duplicates are reported";

    FolderCalendarStoreHost host;
    qsizetype files = 0;
    for (const CalendarStoreHost::Calendar& c : host.calendars()) {
        const QFileInfoList ics = QDir(host.folderOf(c.id)).entryInfoList({"*.ics"}, QDir::Files);
        files += ics.size();
        for (const QFileInfo& file : ics) {
            QFile f(file.filePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const LibicalResult parsed = parseWithLibical(f.readAll());
            EXPECT_EQ(parsed.errors, 0) << parsed.errorTexts.join("\n").toStdString();
            EXPECT_TRUE(parsed.everyRuleParses);
        }
    }
    EXPECT_EQ(files, events);
    // Both device calendars titled "Work" went into one calendar, and "work" has its own.
    QStringList titles;
    for (const CalendarStoreHost::Calendar& c : host.calendars())
        titles << c.title;
    titles.sort();
    EXPECT_EQ(titles.count("Work"), 1);
    EXPECT_EQ(titles.count("work"), 1);
}

// An event file moved out of its calendar while the run goes on: that
// calendar is not counted as copied, the end says it went, and every other
// file stays; a second run puts it back.
TEST(CalendarTransfer, AnEventFileMovedAwayDuringTheRunIsNotCountedAsCopied)
{
    const auto reader = loadedReader(CalendarFixture::colourComponents());
    ASSERT_TRUE(reader);
    const QList<QELCalendarDetailPtr> calendars = reader->getCalendars();
    ASSERT_EQ(calendars.size(), 2);
    const QString root = TestEnvironment::home() + "/moved-calendars";
    const QString away = TestEnvironment::home() + "/moved-away";
    ASSERT_TRUE(QDir().mkpath(away));
    QELTransferCalendars job;
    job.setCalendarStoreHost(std::make_shared<FolderCalendarStoreHost>(root));
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    // When the second calendar is taken, the first one's event file goes.
    QString moved;
    job.setItemTakenHook([&](quint32 item) {
        if (item != 2)
            return;
        const QFileInfoList files =
            QDir(root + "/Blue").entryInfoList({"*.ics"}, QDir::Files, QDir::Name);
        if (files.size() == 1 && QFile::rename(files[0].filePath(), away + "/gone.ics"))
            moved = files[0].fileName();
    });
    runTransfer(job, delegate, calendars, 1);
    ASSERT_FALSE(moved.isEmpty());
    const QELCopyOutcome outcome = job.outcome();
    EXPECT_EQ(outcome.goneItems, 1u);
    EXPECT_EQ(outcome.copied, 1u);
    // Counted in events too: the one moved away is not added.
    EXPECT_EQ(job.eventsMovedAway(), 1u);
    EXPECT_EQ(job.eventsRefusedByTheDisk(), 0u);
    EXPECT_GE(job.eventsTaken(), 2u);
    EXPECT_EQ(job.eventsAdded(), job.eventsTaken() - 1);
    EXPECT_FALSE(outcome.complete());
    EXPECT_NE(QELCopyEndMessage::title(outcome, L("ALLCALENDARSCOPYIED")),
              L("ALLCALENDARSCOPYIED"));
    EXPECT_TRUE(QELCopyEndMessage::detail(outcome).contains("moved or removed"))
        << QELCopyEndMessage::detail(outcome).toStdString();
    EXPECT_EQ(QDir(root + "/Partial").entryList({"*.ics"}, QDir::Files).size(), 1);

    // The next run finds the event missing and adds it again.
    job.setItemTakenHook({});
    runTransfer(job, delegate, calendars, 2);
    EXPECT_EQ(job.eventsAdded(), 1u);
    EXPECT_TRUE(job.outcome().finishedRightly());
    EXPECT_EQ(QDir(root + "/Blue").entryList({"*.ics"}, QDir::Files).size(), 1);
}

// Titles the calendar file cannot hold as they stand (control characters,
// line breaks of other kinds) still match their own files on the next run.
TEST(CalendarTransfer, ATitleWithControlCharactersIsAddedOnce)
{
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Odd titles");
    const QStringList titles = {
        QStringLiteral("Stand\u0007up"), QStringLiteral("Two\r\nlines"),
        QStringLiteral("Old\rMac"),      QStringLiteral("Tab\there \u0001\u007f"),
        QStringLiteral("\u001b"),        QStringLiteral("Plain"),
    };
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto e = std::make_shared<QELCalendarComponent>();
        e->summary = titles.at(i);
        e->relationshipDateTimeProperty = std::make_shared<QELCalendarDateTimeProperties>();
        e->relationshipDateTimeProperty->dtstart = utc(2024, 5, 1 + int(i), 9);
        e->relationshipDateTimeProperty->dtend = utc(2024, 5, 1 + int(i), 10);
        calendar->relationshipComponents.push_back(e);
    }
    QELTransferCalendars job; // the folder host in the data home
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    for (size_t run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        runTransfer(job, delegate, {calendar}, run);
        EXPECT_EQ(job.eventsAdded(), run == 1 ? quint32(titles.size()) : 0u);
        EXPECT_EQ(job.duplicatesSkipped(), run == 1 ? 0u : quint32(titles.size()));
    }
    FolderCalendarStoreHost host;
    const QString id = host.findCalendarByTitle(calendar->title).value_or(QString());
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(QDir(host.folderOf(id)).entryList({QStringLiteral("*.ics")}, QDir::Files).size(),
              titles.size());
}

TEST(CalendarTransfer, MapsFieldsDatesAndRules)
{
    const auto reader = loadedReader(CalendarFixture::edgeCases(Layout::Event));
    ASSERT_TRUE(reader);
    auto host = std::make_shared<RecordingHost>();
    // An existing calendar keeps its colour; the title match is exact.
    host->createCalendar(QStringLiteral("Work"), QColor(1, 1, 1));
    host->saveCalendar(QStringLiteral("0"));
    QELTransferCalendars job;
    job.setCalendarStoreHost(host);
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    runTransfer(job, delegate, reader->getCalendars(), 1);

    ASSERT_GE(host->held.size(), 2);
    EXPECT_EQ(host->held[0].colour, QColor(1, 1, 1));
    for (const RecordingHost::Held& h : host->held) {
        if (h.title == QLatin1String("work")) {
            EXPECT_EQ(h.colour, QColor(0x12, 0x34, 0x56));
        }
    }

    const CalendarEventRecord* meeting = host->event("Meeting");
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->start, utc(2024, 3, 15, 14, 30));
    EXPECT_EQ(meeting->location, QStringLiteral("Room 1"));
    EXPECT_EQ(meeting->notes, QStringLiteral("line one\nline two, with; commas\\"))
        << "the device's notes are the event's description";
    EXPECT_EQ(meeting->timeZone, QStringLiteral("Europe/Berlin"));
    EXPECT_FALSE(meeting->rule);

    const CalendarEventRecord* holiday = host->event("Holiday");
    ASSERT_TRUE(holiday);
    EXPECT_TRUE(holiday->allDay);
    EXPECT_EQ(holiday->start, QDateTime(QDate(2024, 3, 15), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(holiday->end, QDateTime(QDate(2024, 3, 16), QTime(0, 0), Qt::LocalTime));
    EXPECT_FALSE(host->event("All day two")->allDay);

    using End = CalendarRecurrenceRule::End;
    using Frequency = CalendarRecurrenceRule::Frequency;
    struct Case {
        const char* title;
        bool hasRule;
        Frequency frequency = Frequency::Daily;
        int interval = 0;
        End end = End::None;
        int count = 0;
        QDateTime endDate;
    };
    for (const Case& c : std::vector<Case>{
             {"Weekly", true, Frequency::Weekly, 2, End::Count, 10, {}},
             {"Daily until", true, Frequency::Daily, 1, End::Count, 5, {}}, // the count wins
             {"Monthly open", true, Frequency::Monthly, 1, End::None, 0, {}},
             {"Frequency seven", false, Frequency::Daily, 0, End::None, 0, {}},
             {"Two rules", true, Frequency::Yearly, 1, End::Count, 3, {}},
             {"Jahrestag, groß", true, Frequency::Yearly, 1, End::Date, 0,
              QDateTime(QDate(2030, 12, 30), QTime(0, 0), Qt::LocalTime)},
         }) {
        SCOPED_TRACE(c.title);
        const CalendarEventRecord* e = host->event(QString::fromUtf8(c.title));
        ASSERT_TRUE(e);
        ASSERT_EQ(e->rule.has_value(), c.hasRule);
        if (!c.hasRule)
            continue;
        EXPECT_EQ(e->rule->frequency, c.frequency);
        EXPECT_EQ(e->rule->interval, c.interval);
        EXPECT_EQ(e->rule->end, c.end);
        EXPECT_EQ(e->rule->count, c.count);
        EXPECT_EQ(e->rule->endDate, c.endDate);
    }
}

TEST(CalendarTransfer, IntervalZeroEventsWithoutStartAndFailedSaves)
{
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Mixed");
    auto add = [&](const QString& summary, const QDateTime& start) {
        auto e = std::make_shared<QELCalendarComponent>();
        e->summary = summary;
        if (start.isValid()) {
            e->relationshipDateTimeProperty = std::make_shared<QELCalendarDateTimeProperties>();
            e->relationshipDateTimeProperty->dtstart = start;
            e->relationshipDateTimeProperty->dtend = start.addSecs(3600);
        }
        calendar->relationshipComponents.push_back(e);
        return e;
    };
    auto zero = add("Interval zero", utc(2024, 1, 1, 9));
    zero->relationshipRecurranceProperty = std::make_shared<QELCalendarRecurranceProperties>();
    zero->relationshipRecurranceProperty->frequency = 1;
    add("No start", QDateTime());
    // Two distinct events of one title on one day both arrive.
    add("Meeting", utc(2024, 1, 2, 9));
    add("Meeting", utc(2024, 1, 2, 9, 30));

    auto host = std::make_shared<RecordingHost>();
    QELTransferCalendars job;
    job.setCalendarStoreHost(host);
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    runTransfer(job, delegate, {calendar}, 1);
    EXPECT_EQ(job.eventsAdded(), 3u);
    EXPECT_EQ(job.eventsWithoutStart(), 1u);
    EXPECT_EQ(job.failedItemCount(), 1u);
    // Not a read or a write: the device's record of the event is at fault.
    EXPECT_EQ(job.outcome().firstFailure, CopyFailure::DamagedOnDevice);
    // The calendar is there in part, and the end says how much of it.
    ASSERT_EQ(job.partlyWritten().size(), 1);
    EXPECT_EQ(job.partlyWritten()[0].written, 3u);
    EXPECT_EQ(job.partlyWritten()[0].events, 4u);
    ASSERT_TRUE(host->event("Interval zero"));
    EXPECT_FALSE(host->event("Interval zero")->rule);

    host->failEventSaves = true;
    host->held.clear();
    runTransfer(job, delegate, {calendar}, 2);
    EXPECT_EQ(job.failedSaves(), 3u);
    // The item is the calendar: it is one not copied, with none of its
    // events added.
    EXPECT_EQ(job.failedItemCount(), 1u);
    EXPECT_TRUE(job.partlyWritten().isEmpty());
}

TEST(CalendarTransfer, GetDateOnlyIsLocalMidnightOfTheUtcDay)
{
    for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        EXPECT_EQ(QELTransferCalendars::_getDateOnly(utc(2024, 3, 15)),
                  QDateTime(QDate(2024, 3, 15), QTime(0, 0), Qt::LocalTime));
        EXPECT_EQ(QELTransferCalendars::_getDateOnly(utc(2024, 3, 15, 23, 59)),
                  QDateTime(QDate(2024, 3, 15), QTime(0, 0), Qt::LocalTime));
    }
}

// Calendars of `events` events each, titled as given, an hour apart.
QELCalendarDetailPtr calendarOf(const QString& title, int events)
{
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = title;
    for (int i = 0; i < events; ++i) {
        auto e = std::make_shared<QELCalendarComponent>();
        e->summary = title + QStringLiteral(" event ") + QString::number(i);
        e->relationshipDateTimeProperty = std::make_shared<QELCalendarDateTimeProperties>();
        e->relationshipDateTimeProperty->dtstart = utc(2024, 1, 1).addSecs(3600 * i);
        e->relationshipDateTimeProperty->dtend = utc(2024, 1, 1).addSecs(3600 * i + 1800);
        calendar->relationshipComponents.push_back(e);
    }
    return calendar;
}

// Keeps the outcome the job reports with its end (worked out on its worker,
// where the cancel of the calendar in hand is known).
class OutcomeDelegate : public RecordingCopyDelegate {
public:
    void OnAllItemsCopiedEventWithOutcome(int copyType, quint32 notCopied,
                                          const QELCopyOutcome& result) override
    {
        outcome = result;
        RecordingCopyDelegate::OnAllItemsCopiedEventWithOutcome(copyType, notCopied, result);
    }
    QELCopyOutcome outcome;
};

// The calendar folders in the data home, with what each holds: the event
// files and whether the name and colour files are there.
struct OnDisk {
    int events = -1; // -1: no folder
    bool named = false;
};
OnDisk onDisk(const QString& title)
{
    FolderCalendarStoreHost host;
    for (const CalendarStoreHost::Calendar& c : host.calendars()) {
        if (c.title != title)
            continue;
        const QDir folder(host.folderOf(c.id));
        return {int(folder.entryList({"*.ics"}, QDir::Files).size()),
                folder.exists("displayname") && folder.exists("color")};
    }
    return {};
}

// Cancels the job, or lets the disk fill up, once `after` events have gone
// into the calendar titled `in`; counts every event written after that.
class InterruptingHost : public FolderCalendarStoreHost {
public:
    enum class Interruption { Cancel, DiskFull };
    QELCopy* job = nullptr;
    QString in;
    int after = 0;
    Interruption how = Interruption::Cancel;
    int writtenIn = 0;
    int writtenAfterwards = 0;
    int reads = 0;

    QList<CalendarEventSummary> eventsOf(const QString& calendar,
                                         const std::atomic<bool>* cancel) override
    {
        ++reads;
        return FolderCalendarStoreHost::eventsOf(calendar, cancel);
    }
    QList<CalendarEventSummary> eventsBetween(const QString& calendar, const QDateTime& start,
                                              const std::optional<QDateTime>& end) override
    {
        ++reads;
        return FolderCalendarStoreHost::eventsBetween(calendar, start, end);
    }
    bool saveEvent(const QString& calendar, const CalendarEventRecord& event) override
    {
        if (interrupted) {
            // A full disk stays full; after a cancel nothing more should come.
            if (how == Interruption::DiskFull) {
                CopyFailures::note(CopyFailure::DiskFull);
                return false;
            }
            ++writtenAfterwards;
        } else if (how == Interruption::DiskFull && calendar == in && writtenIn == after) {
            interrupted = true;
            CopyFailures::note(CopyFailure::DiskFull);
            return false;
        }
        if (!FolderCalendarStoreHost::saveEvent(calendar, event))
            return false;
        if (calendar == in && ++writtenIn == after && how == Interruption::Cancel && !interrupted) {
            interrupted = true;
            job->cancelCopy();
        }
        return true;
    }

private:
    bool interrupted = false;
};

// A cancel, or a full disk, in the middle of the longest calendar: the job
// stops before the next event, the calendars whose events are all there
// count as copied, the one cut short is told with what of it was added, and
// a calendar it made and added nothing to is not left behind.
TEST(CalendarTransfer, ACancelOrAFullDiskInsideACalendarStopsAtTheNextEvent)
{
    using I = InterruptingHost::Interruption;
    struct Case {
        const char* name;
        I how;
        int after;         // events of "Long" added before the interruption
        quint32 copied;    // calendars counted as copied
        int longOnDisk;    // event files of "Long"; -1: no folder
        bool partly;       // "Long" told as added in part
        const char* title; // the end's first line
    } cases[] = {
        {"cancel in the middle", I::Cancel, 20, 1, 20, true, "Copy cancelled: 1 of 3 copied"},
        {"cancel after the last event", I::Cancel, 50, 2, 50, false,
         "Copy cancelled: 2 of 3 copied"},
        {"full disk in the middle", I::DiskFull, 20, 1, 20, true,
         "The disk is full: 1 of 3 items copied"},
        {"full disk at the first event", I::DiskFull, 0, 1, -1, false,
         "The disk is full: 1 of 3 items copied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(FolderCalendarStoreHost().root()).removeRecursively();
        auto host = std::make_shared<InterruptingHost>();
        QELTransferCalendars job;
        host->job = &job;
        host->in = QStringLiteral("Long");
        host->after = c.after;
        host->how = c.how;
        job.setCalendarStoreHost(host);
        OutcomeDelegate delegate;
        job.setDelegate(&delegate);
        runTransfer(job, delegate,
                    {calendarOf("Short", 2), calendarOf("Long", 50), calendarOf("Last", 3)}, 1);
        const QELCopyOutcome& outcome = delegate.outcome;
        EXPECT_EQ(host->writtenAfterwards, 0) << "an event was added after the interruption";
        EXPECT_EQ(outcome.itemCount, 3u);
        EXPECT_EQ(outcome.copied, c.copied);
        EXPECT_EQ(QELCopyEndMessage::topLine(outcome, "all"), QString(c.title));
        EXPECT_EQ(onDisk("Short").events, 2);
        EXPECT_EQ(onDisk("Long").events, c.longOnDisk);
        EXPECT_EQ(onDisk("Last").events, -1) << "the calendar after the interruption was made";
        // The folder the disk refused is named: the calendar's own, or the
        // calendars' when the calendar made for the run goes again empty.
        const QString refused = host->root() + (c.longOnDisk > 0 ? "/Long" : "");
        if (c.how == I::DiskFull)
            EXPECT_EQ(QELCopyEndMessage::detail(outcome),
                      "2 items could not be copied: the disk holding " + refused + " is full");
        else
            EXPECT_EQ(outcome.failed, 0u) << "a cancel is no failure";
        ASSERT_EQ(job.partlyWritten().size(), c.partly ? 1 : 0);
        if (c.partly) {
            EXPECT_EQ(job.partlyWritten()[0].title, "Long");
            EXPECT_EQ(job.partlyWritten()[0].written, quint32(c.after));
            EXPECT_EQ(job.partlyWritten()[0].events, 50u);
        }
        // Each calendar's events were read once, not once per event.
        EXPECT_LE(host->reads, 3);
    }
}

} // namespace
