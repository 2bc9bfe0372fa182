// SPDX-License-Identifier: GPL-3.0-or-later
// Events across daylight-saving changes, written by the export and by the
// transfer, read back and expanded by libical in the zone the file names:
// every occurrence keeps its wall-clock time. Dates no file can hold are left
// out, never written.
#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include <QDir>
#include <QTimeZone>

#include "CalendarOccurrences.h"
#include "CalendarTestSupport.h"
#include "FolderCalendarStoreHost.h"
#include "ICalendarZone.h"
#include "LRCalendarDayCell.h"
#include "LRCalendarView.h"
#include "LibicalCheck.h"
#include "LocalizedStrings.h"
#include "QELCopyCalendars.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELTransferCalendars.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "RecurrenceExpansion.h"
#include "TestEnvironment.h"

namespace {

// One recurring series as the device holds it: the name of its zone, the first local day, the
// wall-clock time, the step and the number of occurrences.
struct ZoneCase {
    const char* summary;
    const char* startTz; // the device's "start_tz"
    QDate firstDay;
    QTime wallClock;
    int frequency; // 1 daily, 2 weekly
    int count;
    bool allDay = false;
};

// Each series crosses its zone's change of clocks.
const std::vector<ZoneCase>& zoneCases()
{
    // Berlin moves its clocks forward on 31 March 2024, inside 18 March + 3 weeks. New York moves
    // them back on 3 November, inside 31 October + 5 days. Sydney moves them back on 7 April,
    // inside 28 March + 2 weeks. The floating series run over the same weekend as Berlin.
    static const std::vector<ZoneCase> cases = {
        {"Berlin standup", "Europe/Berlin", QDate(2024, 3, 18), QTime(9, 0), 2, 4},
        {"New York call", "America/New_York", QDate(2024, 10, 31), QTime(8, 30), 1, 6},
        {"Sydney dinner", "Australia/Sydney", QDate(2024, 3, 28), QTime(19, 0), 2, 3},
        {"Floating alarm", "_float", QDate(2024, 3, 29), QTime(7, 15), 1, 4},
        {"Birthday", "_float", QDate(2024, 3, 30), QTime(0, 0), 1, 3, true},
    };
    return cases;
}

// The device stores a zoned time as its instant, a floating time and an
// all-day day as that wall clock in UTC.
QDateTime deviceStart(const ZoneCase& c)
{
    // For example, 09:00 in Berlin on 18 March (UTC+1) is stored as 08:00 UTC, while a floating
    // 07:15 is stored as 07:15 UTC.
    const QString tz = QLatin1String(c.startTz);
    if (c.allDay || tz == QLatin1String("_float"))
        return QDateTime(c.firstDay, c.wallClock, Qt::UTC);
    return QDateTime(c.firstDay, c.wallClock, QTimeZone(c.startTz)).toUTC();
}

// Adds an event as the device's database gives it, numbered after the events
// before it: the zone it was made in, its start and end as stored; a
// frequency makes it a series.
void addDeviceEvent(QELCalendarDetail& calendar, const char* summary, const QString& timeZone,
                    const QDateTime& start, const QDateTime& end, bool allDay = false,
                    int frequency = 0, int interval = 1, int count = 0, const QDateTime& until = {},
                    const QString& notes = {})
{
    // eventID is one more than the number of events already in the calendar, so ids run 1, 2, 3 in
    // the order events are added. relationshipParent is a raw pointer back to the calendar passed
    // in.
    auto e = std::make_shared<QELCalendarComponent>();
    e->eventID = qint64(calendar.relationshipComponents.size()) + 1;
    e->summary = QLatin1String(summary);
    e->componentDescription = notes;
    e->timeZone = timeZone;
    e->relationshipParent = &calendar;
    auto times = std::make_shared<QELCalendarDateTimeProperties>();
    times->dtstart = start;
    times->dtend = end;
    // The all-day flag is held as the integer 1 or 0, as the device's database holds it.
    times->isAllDay = allDay ? 1 : 0;
    e->relationshipDateTimeProperty = times;
    // A recurrence is attached only for a non-zero frequency, so interval, count and until are
    // dropped for single events.
    if (frequency) {
        auto rule = std::make_shared<QELCalendarRecurranceProperties>();
        rule->frequency = frequency;
        rule->interval = interval;
        rule->occurenceCount = count;
        rule->endDate = until;
        e->relationshipRecurranceProperty = rule;
    }
    calendar.relationshipComponents.push_back(e);
}

QELCalendarDetailPtr zoneCalendar()
{
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Zones");
    for (const ZoneCase& c : zoneCases()) {
        const QDateTime start = deviceStart(c);
        // All-day events end 86399 s after the start, at 23:59:59 of the same day; timed events
        // end half an hour after the start. The notes "notes of <summary>" let the transfer test
        // check that each description survives.
        addDeviceEvent(*calendar, c.summary, QLatin1String(c.startTz), start,
                       c.allDay ? start.addSecs(86399) : start.addSecs(1800), c.allDay, c.frequency,
                       1, c.count, {}, QStringLiteral("notes of ") + QLatin1String(c.summary));
    }
    return calendar;
}

// Checks one event of a text against its case.
void expectKeepsItsWallClock(const QByteArray& text, const ZoneCase& c)
{
    SCOPED_TRACE(c.summary);
    // The event is looked up in the text by its summary. Every case checks wallClocks, and
    // instants only when the event names a TZID.
    const LibicalExpansion x = expandWithLibical(text, QLatin1String(c.summary));
    ASSERT_TRUE(x.found);
    ASSERT_EQ(x.wallClocks.size(), c.count);
    const QString tz = QLatin1String(c.startTz);
    // There are three expected forms: all-day as a DATE value, floating with no TZID, and zoned
    // with a TZID equal to the device's zone name.
    if (c.allDay) {
        EXPECT_TRUE(x.isDate);
    } else if (tz == QLatin1String("_float")) {
        EXPECT_TRUE(x.floating);
        EXPECT_TRUE(x.tzid.isEmpty());
    } else {
        EXPECT_EQ(x.tzid, tz);
        EXPECT_FALSE(x.floating);
    }
    // Weekly cases step 7 days; for example, the Berlin standup's occurrence i = 2 falls on 1
    // April.
    const int stepDays = c.frequency == 2 ? 7 : 1;
    for (int i = 0; i < c.count; ++i) {
        const QDate day = c.firstDay.addDays(qint64(i) * stepDays);
        EXPECT_EQ(x.wallClocks[i].date(), day) << i;
        if (!c.allDay) {
            EXPECT_EQ(x.wallClocks[i].time(), c.wallClock) << i;
        }
        if (!x.tzid.isEmpty()) {
            // The instant moves by the hour the clocks move.
            ASSERT_EQ(x.instants.size(), c.count);
            // For example, 09:00 in Berlin on 1 April 2024 (UTC+2) is 07:00 UTC, while 18 March
            // gave 08:00 UTC.
            EXPECT_EQ(x.instants[i], QDateTime(day, c.wallClock, QTimeZone(c.startTz)).toUTC())
                << i;
        }
    }
}

// Parameterised by the computer's zone, so each export and grid check must give the same result
// whatever zone the computer is set to.
class TimeZoneOfTheComputer : public ::testing::TestWithParam<const char*> {};

TEST_P(TimeZoneOfTheComputer, TheExportKeepsEachSeriesInItsZone)
{
    ScopedTimeZone tz(GetParam());
    const QELCalendarDetailPtr calendar = zoneCalendar();
    // The whole calendar becomes a single VCALENDAR text.
    const QByteArray text = QELCopyCalendars::_iCSFromCalendar(*calendar);
    const LibicalResult parsed = parseWithLibical(text);
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(parsed.errors, 0) << parsed.errorTexts.join("\n").toStdString();
    EXPECT_TRUE(ICalendarZone::problemsOf(text).isEmpty());
    // One VTIMEZONE per zone used, named plainly.
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney"})
        EXPECT_EQ(text.count(QByteArray("TZID:") + zone + "\r\n"), 1) << zone;
    // Three VTIMEZONE blocks for the three named zones: the floating and all-day cases must add
    // none.
    EXPECT_EQ(text.count("BEGIN:VTIMEZONE"), 3);
    for (const ZoneCase& c : zoneCases())
        expectKeepsItsWallClock(text, c);
}

TEST_P(TimeZoneOfTheComputer, TheTransferKeepsEachSeriesInItsZoneAndItsNotes)
{
    ScopedTimeZone tz(GetParam());
    // The root includes the parameter, so runs for different zones write to different folders.
    const QString root = TestEnvironment::home() + QStringLiteral("/zones-") + GetParam();
    auto host = std::make_shared<FolderCalendarStoreHost>(root);
    QELTransferCalendars job;
    job.setCalendarStoreHost(host);
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    // The count given to waitForAllItemsCopied keeps growing across runs on the same delegate: 1
    // for this run, then 2 for the second.
    job.setItemQueue({QVariant::fromValue(zoneCalendar())});
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied(1));
    EXPECT_EQ(job.eventsAdded(), quint32(zoneCases().size()));
    EXPECT_EQ(job.destination(), root);

    QByteArray all;
    // The transfer creates a single calendar in the host, and its folder holds one .ics file per
    // event.
    const QString folder = host->folderOf(host->calendars().value(0).id);
    for (const QFileInfo& file : QDir(folder).entryInfoList({"*.ics"}, QDir::Files)) {
        QFile f(file.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        const LibicalResult parsed = parseWithLibical(text);
        EXPECT_EQ(parsed.errors, 0) << parsed.errorTexts.join("\n").toStdString();
        ASSERT_EQ(parsed.events.size(), 1);
        // Each file's description must still be "notes of " followed by that file's own summary.
        EXPECT_EQ(parsed.events[0].description, "notes of " + parsed.events[0].summary);
        for (const ZoneCase& c : zoneCases()) {
            if (parsed.events[0].summary == QLatin1String(c.summary))
                expectKeepsItsWallClock(text, c);
        }
        all += text;
    }
    // The files together hold exactly one VEVENT per case, so no event is lost or written twice.
    EXPECT_EQ(all.count("BEGIN:VEVENT"), qsizetype(zoneCases().size()));

    // A second run finds every event, floating ones included.
    job.setItemQueue({QVariant::fromValue(zoneCalendar())});
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied(2));
    // eventsAdded and duplicatesSkipped count only the latest run: here nothing is added and all
    // five events are skipped.
    EXPECT_EQ(job.eventsAdded(), 0u);
    EXPECT_EQ(job.duplicatesSkipped(), quint32(zoneCases().size()));
}

// Series whose end date falls on an occurrence: the grid shows that last
// occurrence, as every calendar that reads the exported UNTIL does.
TEST_P(TimeZoneOfTheComputer, TheGridShowsEveryOccurrenceTheExportWrites)
{
    ScopedTimeZone tz(GetParam());
    struct UntilCase {
        const char* summary;
        const char* startTz;
        QDateTime start; // as the device stores it
        int frequency;
        QDateTime until;
        int occurrences;
        bool allDay = false;
    };
    const QTimeZone berlin("Europe/Berlin");
    // Expected counts: daily from 6 December 2026 to 3 January 2027 inclusive is 26 + 3 = 29.
    // Weekly on Mondays from 1 March to 5 April 2027 gives 1, 8, 15, 22 and 29 March and 5 April,
    // which is 6. Daily from 24 to 31 December is 8.
    const std::vector<UntilCase> cases = {
        {"Stand-up", "UTC", QDateTime(QDate(2026, 12, 6), QTime(9, 0), Qt::UTC), 1,
         QDateTime(QDate(2027, 1, 3), QTime(9, 0), Qt::UTC), 29},
        // Across the change of clocks: the end is the last start's instant.
        {"Berlin review", "Europe/Berlin",
         QDateTime(QDate(2027, 3, 1), QTime(10, 0), berlin).toUTC(), 2,
         QDateTime(QDate(2027, 4, 5), QTime(10, 0), berlin).toUTC(), 6},
        {"Holiday week", "_float", QDateTime(QDate(2026, 12, 24), QTime(0, 0), Qt::UTC), 1,
         QDateTime(QDate(2026, 12, 31), QTime(0, 0), Qt::UTC), 8, true},
    };
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Until");
    for (const UntilCase& c : cases)
        addDeviceEvent(*calendar, c.summary, QLatin1String(c.startTz), c.start,
                       c.allDay ? c.start.addSecs(86399) : c.start.addSecs(900), c.allDay,
                       c.frequency, 1, 0, c.until);
    const QByteArray text = QELCopyCalendars::_iCSFromCalendar(*calendar);
    // A fixed now is passed to entriesForEvent, so the result does not depend on the real clock.
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), Qt::LocalTime);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const UntilCase& c = cases[i];
        SCOPED_TRACE(c.summary);
        const LibicalExpansion x = expandWithLibical(text, QLatin1String(c.summary));
        ASSERT_TRUE(x.found);
        ASSERT_EQ(x.wallClocks.size(), c.occurrences);
        const QList<CalendarEntry> grid =
            RecurrenceExpansion::entriesForEvent(calendar->relationshipComponents[i], {}, now);
        ASSERT_EQ(grid.size(), c.occurrences);
        for (int k = 0; k < c.occurrences; ++k) {
            // All-day occurrences are compared by date only; timed ones by UTC instant against
            // libical's.
            if (c.allDay) {
                EXPECT_EQ(grid[k].dateTime.date(), x.wallClocks[k].date()) << k;
            } else {
                EXPECT_EQ(grid[k].dateTime.toUTC(), x.instants[k]) << k;
            }
        }
        if (!c.allDay) {
            // An until that lands exactly on an occurrence's start includes that occurrence.
            EXPECT_EQ(grid.last().dateTime.toUTC(), c.until);
        }
    }
}

// Series begun long before the window: the grid shows every repeat around now
// that libical expands from the exported rule, however old the series.
TEST_P(TimeZoneOfTheComputer, TheGridShowsTheRepeatsOfOldSeriesAroundNow)
{
    ScopedTimeZone tz(GetParam());
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), Qt::LocalTime);
    struct OldCase {
        const char* summary;
        const char* startTz;
        QDateTime start; // as the device stores it
        int frequency;
        int interval;
        int count;
        QDateTime until;
        bool allDay = false;
    };
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime utc2005(QDate(2005, 7, 4), QTime(0, 0), Qt::UTC);
    // Frequencies here are 1 daily, 2 weekly, 3 monthly and 4 yearly. Independence Day repeats 21
    // times from 2005, so its last day is 4 July 2025. 1100 weeks from May 2006 last about 21
    // years. Every third day from 2006 to 2027 makes about 2500 occurrences.
    const std::vector<OldCase> cases = {
        {"Birthday",
         "_float",
         QDateTime(QDate(2015, 12, 15), QTime(0, 0), Qt::UTC),
         4,
         1,
         0,
         {},
         true},
        {"Payday",
         "Europe/Berlin",
         QDateTime(QDate(2020, 1, 3), QTime(9, 30), berlin).toUTC(),
         3,
         1,
         0,
         {}},
        {"Independence Day", "_float", utc2005, 4, 1, 21, {}, true},
        {"Year-old stand-up",
         "Asia/Tokyo",
         QDateTime(QDate(2025, 12, 1), QTime(8, 15), Qt::UTC),
         1,
         1,
         0,
         {}},
        {"Five-year review", "Europe/Berlin",
         QDateTime(QDate(2021, 11, 20), QTime(16, 0), berlin).toUTC(), 2, 2, 0,
         QDateTime(QDate(2027, 3, 27), QTime(16, 0), berlin).toUTC()},
        {"Twenty-year count",
         "America/New_York",
         QDateTime(QDate(2006, 5, 1), QTime(7, 45), QTimeZone("America/New_York")).toUTC(),
         2,
         1,
         1100,
         {}},
        {"Twenty-year daily", "Europe/Berlin", QDateTime(QDate(2006, 2, 1), QTime(6, 0), Qt::UTC),
         1, 3, 0, QDateTime(QDate(2027, 2, 1), QTime(6, 0), Qt::UTC)},
    };
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Old");
    for (const OldCase& c : cases)
        addDeviceEvent(*calendar, c.summary, QLatin1String(c.startTz), c.start,
                       c.allDay ? c.start.addSecs(86399) : c.start.addSecs(1800), c.allDay,
                       c.frequency, c.interval, c.count, c.until);
    const QByteArray text = QELCopyCalendars::_iCSFromCalendar(*calendar);
    // The window runs from 13 December 2024 up to, but not including, 13 December 2028.
    const QDateTime windowStart = now.addYears(-2);
    const QDateTime windowEnd = now.addYears(2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const OldCase& c = cases[i];
        SCOPED_TRACE(c.summary);
        // The limit of 20000 lets the twenty-year series expand to their true end, past the
        // window.
        const LibicalExpansion x = expandWithLibical(text, QLatin1String(c.summary), 20000);
        ASSERT_TRUE(x.found);
        // The first occurrence, then the repeats inside the window.
        QList<QDate> expectedDays;
        QList<QDateTime> expectedInstants;
        for (qsizetype k = 0; k < x.wallClocks.size(); ++k) {
            const QDateTime at = c.allDay
                ? QDateTime(x.wallClocks[k].date(), QTime(0, 0), Qt::LocalTime)
                : x.instants[k];
            // Occurrence k = 0 is always expected, even long before the window. After that, only
            // occurrences at or after windowStart and before windowEnd are expected. All-day dates
            // are placed at local midnight for this comparison.
            if (k > 0 && (at < windowStart || at >= windowEnd))
                continue;
            expectedDays << x.wallClocks[k].date();
            if (!c.allDay)
                expectedInstants << x.instants[k];
        }
        // At least two expected entries, so each case checks real repeats and not just the first
        // occurrence.
        ASSERT_GE(expectedDays.size(), 2);
        const QList<CalendarEntry> grid =
            RecurrenceExpansion::entriesForEvent(calendar->relationshipComponents[i], {}, now);
        QList<QDate> gridDays;
        QList<QDateTime> gridInstants;
        for (const CalendarEntry& entry : grid) {
            gridDays << entry.dateTime.date();
            if (!c.allDay)
                gridInstants << entry.dateTime.toUTC();
        }
        // The grid must give exactly these lists, in the same order: dates for all-day series, UTC
        // instants for timed ones.
        if (c.allDay)
            EXPECT_EQ(gridDays, expectedDays);
        else
            EXPECT_EQ(gridInstants, expectedInstants);
    }
    // What the trial missed: December 2026 has the birthday and the payday,
    // and the holidays' last year has its Fourth of July.
    auto hasOn = [&](std::size_t i, const QDate& day) {
        for (const CalendarEntry& entry :
             RecurrenceExpansion::entriesForEvent(calendar->relationshipComponents[i], {}, now))
            if (entry.dateTime.date() == day)
                return true;
        return false;
    };
    // Indexes follow the cases: 0 is the birthday, 1 the payday (the 3rd of each month), 2
    // Independence Day. With 21 yearly occurrences from 2005, 2025 holds the last one and 2026
    // none.
    EXPECT_TRUE(hasOn(0, QDate(2026, 12, 15)));
    EXPECT_TRUE(hasOn(1, QDate(2026, 12, 3)));
    EXPECT_TRUE(hasOn(2, QDate(2025, 7, 4)));
    EXPECT_FALSE(hasOn(2, QDate(2026, 7, 4)));
}

// A floating time shows at its wall clock in every zone, as the export writes
// it; one in the hour the computer's clock skips is still shown that day.
TEST_P(TimeZoneOfTheComputer, TheGridShowsFloatingTimesAtTheirWallClock)
{
    ScopedTimeZone tz(GetParam());
    auto calendar = zoneCalendar();
    const QByteArray text = QELCopyCalendars::_iCSFromCalendar(*calendar);
    for (const QELCalendarComponentPtr& event : calendar->relationshipComponents) {
        // Only floating timed events are checked; the floating all-day birthday is skipped.
        if (event->timeZone != QLatin1String("_float")
            || event->relationshipDateTimeProperty->isAllDay == 1)
            continue;
        SCOPED_TRACE(event->summary.toStdString());
        const LibicalExpansion x = expandWithLibical(text, event->summary);
        ASSERT_TRUE(x.floating);
        const QList<CalendarEntry> grid = RecurrenceExpansion::entriesForEvent(
            event, {}, QDateTime(QDate(2024, 4, 1), QTime(12, 0), Qt::LocalTime));
        ASSERT_EQ(grid.size(), x.wallClocks.size());
        for (qsizetype k = 0; k < grid.size(); ++k) {
            EXPECT_EQ(grid[k].dateTime.date(), x.wallClocks[k].date()) << k;
            EXPECT_EQ(grid[k].dateTime.time(), x.wallClocks[k].time()) << k;
        }
    }
    {
        // Berlin for this block only: its clocks skip from 02:00 to 03:00 on 29 March 2026, so
        // 02:30 has no local instant there.
        ScopedTimeZone berlin("Europe/Berlin");
        // Built by hand, without addDeviceEvent: no id, no parent, no end and no rule.
        auto e = std::make_shared<QELCalendarComponent>();
        e->summary = QStringLiteral("Alarm in the gap");
        e->timeZone = QStringLiteral("_float");
        e->relationshipDateTimeProperty = std::make_shared<QELCalendarDateTimeProperties>();
        e->relationshipDateTimeProperty->dtstart =
            QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC);
        const QList<CalendarEntry> grid = RecurrenceExpansion::entriesForEvent(
            e, {}, QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::LocalTime));
        ASSERT_EQ(grid.size(), 1);
        // The entry's day is still 29 March, even though the wall clock 02:30 does not exist on
        // the computer that day.
        EXPECT_EQ(grid[0].date, QDate(2026, 3, 29));
    }
}

// The grid paged years away from now, back and ahead: every occurrence the
// exported rules give for the month shown is in it, at the instant the
// export gives (a series kept in UTC at the same UTC time, whatever the
// computer's zone), and none that they do not give.
TEST_P(TimeZoneOfTheComputer, TheGridPagedFarShowsEveryOccurrenceOfTheMonth)
{
    ScopedTimeZone tz(GetParam());
    struct SeriesCase {
        const char* summary;
        const char* startTz;
        QDateTime start; // as the device stores it
        int lengthDays;  // all-day: how many days; 0: a timed half hour
        int frequency;
        int interval;
        int count;
        QDateTime until;
    };
    const QTimeZone berlin("Europe/Berlin");
    // The cases are a yearly birthday, a monthly payday, a weekly series kept in UTC, a yearly
    // three-day trip over the turn of the year, 3000 daily New York occurrences (up to about
    // 2033), and a Tokyo series every two weeks until January 2029.
    const std::vector<SeriesCase> cases = {
        {"Sam's birthday",
         "_float",
         QDateTime(QDate(2015, 12, 15), QTime(0, 0), Qt::UTC),
         1,
         4,
         1,
         0,
         {}},
        {"Payday",
         "Europe/Berlin",
         QDateTime(QDate(2020, 1, 3), QTime(9, 30), berlin).toUTC(),
         0,
         3,
         1,
         0,
         {}},
        {"UTC stand-up", "UTC", QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC), 0, 2, 1, 0, {}},
        {"New Year trip",
         "_float",
         QDateTime(QDate(2020, 12, 30), QTime(0, 0), Qt::UTC),
         3,
         4,
         1,
         0,
         {}},
        {"Daily pills",
         "America/New_York",
         QDateTime(QDate(2025, 6, 1), QTime(8, 0), QTimeZone("America/New_York")).toUTC(),
         0,
         1,
         1,
         3000,
         {}},
        {"Fortnightly until", "Asia/Tokyo",
         QDateTime(QDate(2022, 2, 7), QTime(18, 0), QTimeZone("Asia/Tokyo")).toUTC(), 0, 2, 2, 0,
         QDateTime(QDate(2029, 1, 15), QTime(18, 0), QTimeZone("Asia/Tokyo")).toUTC()},
    };
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Far");
    for (const SeriesCase& c : cases)
        addDeviceEvent(*calendar, c.summary, QLatin1String(c.startTz), c.start,
                       c.lengthDays ? c.start.addDays(c.lengthDays).addSecs(-1)
                                    : c.start.addSecs(1800),
                       c.lengthDays != 0, c.frequency, c.interval, c.count, c.until);
    const QByteArray text = QELCopyCalendars::_iCSFromCalendar(*calendar);

    // What the export's rules put on each day: (summary, day, instant).
    using Seen = std::tuple<QString, QDate, QDateTime>;
    std::vector<LibicalExpansion> expansions;
    for (const SeriesCase& c : cases) {
        // The limit of 5000 covers the 3000 daily occurrences in full.
        expansions.push_back(expandWithLibical(text, QLatin1String(c.summary), 5000));
        EXPECT_TRUE(expansions.back().found) << c.summary;
    }
    // expected spreads each all-day occurrence over its lengthDays days with an invalid instant.
    // It places each timed occurrence on the computer-local date of its instant, then sorts, so
    // the grid's order does not matter.
    auto expected = [&](const QDate& first, const QDate& last) {
        std::vector<Seen> seen;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const SeriesCase& c = cases[i];
            const LibicalExpansion& x = expansions[i];
            for (qsizetype k = 0; k < x.wallClocks.size(); ++k) {
                if (c.lengthDays) {
                    for (int d = 0; d < c.lengthDays; ++d) {
                        const QDate day = x.wallClocks[k].date().addDays(d);
                        if (day >= first && day <= last)
                            seen.emplace_back(QLatin1String(c.summary), day, QDateTime());
                    }
                    continue;
                }
                const QDate day = x.instants[k].toLocalTime().date();
                if (day >= first && day <= last)
                    seen.emplace_back(QLatin1String(c.summary), day, x.instants[k].toUTC());
            }
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };

    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), Qt::LocalTime);
    LRCalendarView grid;
    grid.resize(900, 600);
    // The view's now is fixed. The first occurrences go in directly; any other month is filled by
    // asking occurrences for the date range shown.
    grid.setNow([now] { return now; });
    auto occurrences = std::make_shared<CalendarOccurrences>();
    QList<CalendarEntry> firsts;
    for (const QELCalendarComponentPtr& event : calendar->relationshipComponents)
        firsts += occurrences->addEvent(event, Qt::blue);
    grid.addEntries(firsts);
    grid.setEntrySource([occurrences](const QDate& first, const QDate& last) {
        return occurrences->entriesBetween(first, last);
    });
    grid.drawCalendar();

    // The months jump forward, then back: December 2023 and 2028, January 2029 (the month of the
    // Tokyo until), June 2040, after the daily series has ended, and January 2021, which holds the
    // last days of the trip that began on 30 December 2020.
    for (const QDate& month : {QDate(2023, 12, 1), QDate(2028, 12, 1), QDate(2029, 1, 1),
                               QDate(2040, 6, 1), QDate(2021, 1, 1)}) {
        SCOPED_TRACE(month.toString(Qt::ISODate).toStdString());
        // addDays(1 - day) gives the first of the focus month (a focus on the 13th moves back 12
        // days). The view is paged one step at a time until that first day equals the target
        // month.
        while (grid.focusDate().date().addDays(1 - grid.focusDate().date().day()) < month)
            grid.changeDateIncrementally(QStringLiteral(">"));
        while (grid.focusDate().date().addDays(1 - grid.focusDate().date().day()) > month)
            grid.changeDateIncrementally(QStringLiteral("<"));
        const QDate last = month.addMonths(1).addDays(-1);
        std::vector<Seen> shown;
        for (QDate day = month; day <= last; day = day.addDays(1)) {
            const std::vector<CalendarEntryPtr> entries = grid.dayMap().entriesForDate(day);
            LRCalendarDayCell* cell = grid.cellForDate(day);
            ASSERT_TRUE(cell);
            // Each day cell's model holds one row more than the entries on that day.
            EXPECT_EQ(cell->model()->rowCount(), int(entries.size()) + 1);
            for (const CalendarEntryPtr& entry : entries) {
                // The cast holds because every entry here comes from a QELCalendarComponent added
                // above.
                const auto* event = static_cast<const QELCalendarComponent*>(entry->object.get());
                shown.emplace_back(event->summary, day,
                                   entry->allDay ? QDateTime() : entry->dateTime.toUTC());
            }
        }
        std::sort(shown.begin(), shown.end());
        const std::vector<Seen> wanted = expected(month, last);
        // Every month checked must expect something, so an empty grid cannot pass by matching an
        // empty list.
        EXPECT_FALSE(wanted.empty());
        EXPECT_EQ(shown, wanted);
    }
}

// The name generator turns "/" into "_", since gtest test names allow only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Zones, TimeZoneOfTheComputer,
                         ::testing::Values("UTC", "Asia/Tokyo", "America/Los_Angeles"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param)
                                 .replace(QLatin1Char('/'), QLatin1Char('_'))
                                 .toStdString();
                         });

// Times around Berlin's changes of clocks: the hour that comes twice in
// October and the hour that is skipped in March. Every written event holds
// the device's instant, whatever the computer's zone, and a second add finds
// every event there.
class ClockChangeOnTheComputer : public ::testing::TestWithParam<const char*> {};

TEST_P(ClockChangeOnTheComputer, EventsOfTheRepeatedAndSkippedHoursKeepTheirInstants)
{
    ScopedTimeZone tz(GetParam());
    const QTimeZone berlin("Europe/Berlin");
    struct Case {
        const char* summary;
        QDateTime start; // the device's instant
        int count = 0;   // a daily series of that many, 0: a single event
    };
    // 00:13:20 UTC on 25 October 2026 is 02:13:20 in Berlin summer time (UTC+2). An hour later,
    // 01:13:20 UTC, is 02:13:20 in winter time (UTC+1). 1400 s before the first pass is 01:50
    // summer time.
    const QDateTime firstPass(QDate(2026, 10, 25), QTime(0, 13, 20), Qt::UTC);
    const std::vector<Case> cases = {
        // 02:13:20 summer time, then 02:13:20 winter time an hour later.
        {"First pass", firstPass},
        {"Second pass", firstPass.addSecs(3600)},
        {"Just before the change back", firstPass.addSecs(-1400)},
        // 01:59 winter time and 03:00 summer time, a minute apart.
        {"Before the gap", QDateTime(QDate(2026, 3, 29), QTime(0, 59), Qt::UTC)},
        {"After the gap", QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC)},
        // A series keeps its zone; its later days are not in the repeated hour.
        {"Series from the second pass", firstPass.addSecs(3600), 3},
        // Its first start is read back as the second pass (libical, Qt): a
        // second add still finds it.
        {"Series from the first pass", firstPass, 3},
    };
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Clocks");
    // Every case is in Berlin and lasts half an hour; a count above 0 makes it a daily series.
    for (const Case& c : cases)
        addDeviceEvent(*calendar, c.summary, QStringLiteral("Europe/Berlin"), c.start,
                       c.start.addSecs(1800), false, c.count > 0 ? 1 : 0, 1, c.count);
    // A single event must read back exactly the device's start and end instants. A series is
    // checked through libical's expansion.
    auto expectInstants = [&](const QByteArray& text, const Case& c) {
        SCOPED_TRACE(c.summary);
        EXPECT_TRUE(ICalendarZone::problemsOf(text).isEmpty());
        const LibicalResult parsed = parseWithLibical(text);
        bool found = false;
        for (const LibicalEvent& event : parsed.events) {
            if (event.summary != QLatin1String(c.summary))
                continue;
            found = true;
            if (c.count == 0) {
                EXPECT_EQ(event.start, c.start);
                EXPECT_EQ(event.end, c.start.addSecs(1800));
            }
        }
        EXPECT_TRUE(found);
        if (c.count > 0) {
            // The days after the first come back at 02:13:20 Berlin time.
            const LibicalExpansion x = expandWithLibical(text, QLatin1String(c.summary));
            ASSERT_EQ(x.instants.size(), c.count);
            EXPECT_EQ(x.tzid, QStringLiteral("Europe/Berlin"));
            // k starts at 1, so the first start, which falls in the repeated hour, is not compared
            // here. From 26 October, 02:13:20 in Berlin is 01:13:20 UTC.
            for (int k = 1; k < c.count; ++k)
                EXPECT_EQ(
                    x.instants[k],
                    QDateTime(QDate(2026, 10, 25).addDays(k), QTime(2, 13, 20), berlin).toUTC())
                    << k;
        }
    };

    // The export.
    const QByteArray exported = QELCopyCalendars::_iCSFromCalendar(*calendar);
    for (const Case& c : cases)
        expectInstants(exported, c);

    // Add to Calendar, twice.
    const QString root = TestEnvironment::home() + QStringLiteral("/clocks-")
        + QString::fromLatin1(GetParam()).replace('/', '-');
    auto host = std::make_shared<FolderCalendarStoreHost>(root);
    QELTransferCalendars job;
    job.setCalendarStoreHost(host);
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    job.setItemQueue({QVariant::fromValue(calendar)});
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied(1));
    // One file per event: all seven cases are added on the first run.
    EXPECT_EQ(job.eventsAdded(), quint32(cases.size()));
    const QString folder = host->folderOf(host->calendars().value(0).id);
    const QFileInfoList files = QDir(folder).entryInfoList({"*.ics"}, QDir::Files);
    ASSERT_EQ(files.size(), qsizetype(cases.size()));

    // A floating time in the hour the computer's clock skips keeps its wall
    // clock, and is found again.
    auto floating = std::make_shared<QELCalendarDetail>();
    floating->title = QStringLiteral("Floating");
    // Berlin skips from 02:00 to 03:00 on 29 March 2026. The floating 02:30 must come back as
    // 02:30 whatever the computer's zone.
    const QDateTime inTheGap(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC);
    addDeviceEvent(*floating, "Alarm in the gap", QStringLiteral("_float"), inTheGap,
                   inTheGap.addSecs(600));
    // Run 1 adds the event and run 2 finds it as a duplicate. The delegate's count continues from
    // the first job, so the runs wait for 2 and 3.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        job.setItemQueue({QVariant::fromValue(floating)});
        job.startCopy();
        ASSERT_TRUE(delegate.waitForAllItemsCopied(run + 1));
        EXPECT_EQ(job.eventsAdded(), run == 1 ? 1u : 0u);
        EXPECT_EQ(job.duplicatesSkipped(), run == 1 ? 0u : 1u);
    }
    // The Floating calendar must exist by now, so the optional is dereferenced directly.
    const QString floatingFolder = host->folderOf(*host->findCalendarByTitle(floating->title));
    const QFileInfoList floatingFiles = QDir(floatingFolder).entryInfoList({"*.ics"}, QDir::Files);
    ASSERT_EQ(floatingFiles.size(), 1);
    {
        QFile f(floatingFiles.constFirst().filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const LibicalExpansion x =
            expandWithLibical(f.readAll(), QStringLiteral("Alarm in the gap"));
        ASSERT_EQ(x.wallClocks.size(), 1);
        EXPECT_TRUE(x.floating);
        EXPECT_EQ(x.wallClocks[0], inTheGap);
    }
    int checked = 0;
    for (const QFileInfo& file : files) {
        QFile f(file.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        for (const Case& c : cases) {
            // Files are matched to cases by their whole SUMMARY line, and checked must reach the
            // number of cases, so each case must be found in the files.
            if (text.contains(QByteArray("SUMMARY:") + c.summary + "\r\n")) {
                expectInstants(text, c);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, int(cases.size()));
    job.setItemQueue({QVariant::fromValue(calendar)});
    job.startCopy();
    // The fourth item on the delegate: a second add of the Berlin calendar adds nothing and leaves
    // the number of files unchanged.
    ASSERT_TRUE(delegate.waitForAllItemsCopied(4));
    EXPECT_EQ(job.eventsAdded(), 0u);
    EXPECT_EQ(job.duplicatesSkipped(), quint32(cases.size()));
    EXPECT_EQ(QDir(folder).entryInfoList({"*.ics"}, QDir::Files).size(), qsizetype(cases.size()));
}

INSTANTIATE_TEST_SUITE_P(Zones, ClockChangeOnTheComputer,
                         ::testing::Values("Europe/Berlin", "America/New_York"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param)
                                 .replace(QLatin1Char('/'), QLatin1Char('_'))
                                 .toStdString();
                         });

TEST(ICalendarZone, NamesDeviceZones)
{
    struct Case {
        const char* name;
        ICalendarZone::Kind kind;
        const char* id;
    };
    // Known zone names, including ones with three parts, are Named and keep the name as their id.
    // "_float" and "floating" are Floating. Empty, "UTC", unknown names, names with a parameter
    // appended and path-like names all fall to Utc with an empty id.
    for (const Case& c : std::vector<Case>{
             {"Europe/Berlin", ICalendarZone::Kind::Named, "Europe/Berlin"},
             {"America/Argentina/Buenos_Aires", ICalendarZone::Kind::Named,
              "America/Argentina/Buenos_Aires"},
             {"_float", ICalendarZone::Kind::Floating, ""},
             {"floating", ICalendarZone::Kind::Floating, ""},
             {"", ICalendarZone::Kind::Utc, ""},
             {"UTC", ICalendarZone::Kind::Utc, ""},
             {"Mars/Olympus_Mons", ICalendarZone::Kind::Utc, ""},
             {"Europe/Berlin;X=1", ICalendarZone::Kind::Utc, ""},
             {"../../etc/passwd", ICalendarZone::Kind::Utc, ""},
         }) {
        SCOPED_TRACE(c.name);
        const ICalendarZone zone = ICalendarZone::fromDeviceName(QString::fromUtf8(c.name));
        EXPECT_EQ(zone.kind(), c.kind);
        EXPECT_EQ(zone.id(), QString::fromUtf8(c.id));
    }
}

// Dates outside years 1 to 9999, intervals below 1 and ends before starts,
// as damaged or hostile databases hold them.
TEST(CalendarExport, ImpossibleDatesAreLeftOutAndNeverPoisonTheFile)
{
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Hostile");
    auto add = [&](const char* summary, const QDateTime& start, const QDateTime& end,
                   int frequency = 0, int interval = 1, const QDateTime& until = {}) {
        auto e = std::make_shared<QELCalendarComponent>();
        e->summary = QLatin1String(summary);
        e->timeZone = QStringLiteral("Europe/Berlin");
        auto times = std::make_shared<QELCalendarDateTimeProperties>();
        times->dtstart = start;
        times->dtend = end;
        e->relationshipDateTimeProperty = times;
        if (frequency) {
            auto rule = std::make_shared<QELCalendarRecurranceProperties>();
            rule->frequency = frequency;
            rule->interval = interval;
            rule->endDate = until;
            e->relationshipRecurranceProperty = rule;
        }
        calendar->relationshipComponents.push_back(e);
        return e;
    };
    const QDateTime start(QDate(2024, 3, 15), QTime(14, 30), Qt::UTC);
    const QDateTime far = start.addMSecs(qint64(1e12) * 1000); // the year 33689
    add("Good", start, start.addSecs(3600));
    add("Start far away", far, far.addSecs(3600));
    add("End far away", start, far);
    // QDate(-5, 1, 1) is a date before year 1, which no file can hold.
    add("Before year one", QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC), start);
    add("Interval zero", start, start.addSecs(60), 1, 0);
    add("Interval negative", start, start.addSecs(60), 2, -3);
    add("End before start", start, start.addSecs(-7200));
    add("Until far away", start, start.addSecs(60), 1, 1, far);
    int leftOut = -1;
    // This overload takes a time and an out-parameter for the number of events dropped. Three are
    // dropped: the far start, the far end and the start before year one.
    const QByteArray text = QELCopyCalendars::_iCSFromCalendar(*calendar, start, &leftOut);
    EXPECT_EQ(leftOut, 3);
    const LibicalResult parsed = parseWithLibical(text);
    EXPECT_EQ(parsed.errors, 0) << parsed.errorTexts.join("\n").toStdString();
    QStringList summaries;
    for (const LibicalEvent& e : parsed.events)
        summaries << e.summary;
    // The events that remain keep the order in which they were added.
    EXPECT_EQ(summaries,
              (QStringList{"Good", "Interval zero", "Interval negative", "End before start",
                           "Until far away"}));
    for (const LibicalEvent& e : parsed.events) {
        SCOPED_TRACE(e.summary.toStdString());
        // Every remaining event starts at the shared start, and even "End before start" must read
        // back with an end no earlier than its start.
        EXPECT_EQ(e.start, start);
        EXPECT_GE(e.end, e.start);
        if (e.summary.startsWith("Interval")) {
            EXPECT_TRUE(e.rrule.isEmpty()) << "an interval below 1 does not repeat";
        }
    }
    // "Until far away" still repeats, only without an UNTIL; the expansion is cut at 3
    // occurrences.
    EXPECT_EQ(expandWithLibical(text, "Until far away", 3).wallClocks.size(), 3);
    for (const LibicalEvent& e : parsed.events) {
        if (e.summary == QLatin1String("Until far away")) {
            EXPECT_FALSE(e.rrule.contains("UNTIL")) << e.rrule.toStdString();
        }
    }

    // The job names them in its end message, left out rather than failed:
    // the file is written whole without them.
    const QString folder = TestEnvironment::home() + QStringLiteral("/hostile");
    ASSERT_TRUE(QDir().mkpath(folder));
    QELCopyCalendars job;
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    job.setBaseCopyPath(folder);
    job.setItemQueue({QVariant::fromValue(calendar)});
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied(1));
    // Events left out are not failures: the outcome finished rightly but is not complete, and the
    // end message detail gives the count 3.
    EXPECT_EQ(job.eventsLeftOut(), 3u);
    EXPECT_EQ(job.failedItemCount(), 0u);
    const QELCopyOutcome outcome = job.outcome();
    EXPECT_TRUE(outcome.finishedRightly());
    EXPECT_FALSE(outcome.complete());
    EXPECT_EQ(QELCopyEndMessage::detail(outcome), Ln("EVENTSIMPOSSIBLEDATES", 3));

    // The transfer leaves the same events out.
    auto host =
        std::make_shared<FolderCalendarStoreHost>(TestEnvironment::home() + "/hostile-cals");
    QELTransferCalendars transfer;
    transfer.setCalendarStoreHost(host);
    RecordingCopyDelegate transferDelegate;
    transfer.setDelegate(&transferDelegate);
    transfer.setItemQueue({QVariant::fromValue(calendar)});
    transfer.startCopy();
    ASSERT_TRUE(transferDelegate.waitForAllItemsCopied(1));
    EXPECT_EQ(transfer.eventsLeftOut(), 3u);
    // 5 added and 3 left out make up the 8 events of the calendar.
    EXPECT_EQ(transfer.eventsAdded(), 5u);
    const QString calendarFolder = host->folderOf(host->calendars().value(0).id);
    for (const QFileInfo& file : QDir(calendarFolder).entryInfoList({"*.ics"}, QDir::Files)) {
        QFile f(file.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const LibicalResult one = parseWithLibical(f.readAll());
        EXPECT_EQ(one.errors, 0) << one.errorTexts.join("\n").toStdString();
        ASSERT_EQ(one.events.size(), 1);
        EXPECT_GE(one.events[0].end, one.events[0].start);
        if (one.events[0].summary.startsWith("Interval")) {
            EXPECT_TRUE(one.events[0].rrule.isEmpty());
        }
    }
}

} // namespace
