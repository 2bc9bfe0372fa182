// SPDX-License-Identifier: GPL-3.0-or-later
// The calendar database of both layouts read into the calendar store.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "CalendarTestSupport.h"
#include "DeviceTime.h"
#include "Locations.h"
#include "QELCalendarStore.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteStatement.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "TestEnvironment.h"

namespace {

using CalendarFixture::Layout;

// Builds a UTC QDateTime from its fields. The time parts default to zero, so utc(2001, 1, 1) is
// midnight on that day. Every expected time in this file is compared in UTC this way.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Turns each Layout into a test-name suffix by indexing the array with the enum's integer value.
// The array order must therefore follow the order of the Layout enumerators, and every layout
// passed to the suite needs an entry at its own position.
std::string layoutName(const ::testing::TestParamInfo<Layout>& info)
{
    const char* const names[] = {"Event", "CalendarItem", "LocationByOwner", "LocationByRowid",
                                 "EventAndCalendarItem"};
    return names[static_cast<int>(info.param)];
}

// Holds no state of its own. Each TEST_P below runs once for every Layout given to
// INSTANTIATE_TEST_SUITE_P, on a database written in that layout.
class EveryLayout : public ::testing::TestWithParam<Layout> {};

// One fixture of awkward rows is written in each layout. The test expects the same calendars,
// colours, events and repetitions whatever tables they came from.
TEST_P(EveryLayout, ReadsTheEdgeCasesOfCalendarsAndEvents)
{
    // The ASSERT stops the test when loadedReader gives no reader, because every later line
    // dereferences it.
    const auto reader = loadedReader(CalendarFixture::edgeCases(GetParam()));
    ASSERT_TRUE(reader);
    // The text streamed after an EXPECT is printed only when that check fails. It shows the
    // reader's own error or warnings instead of a bare false.
    EXPECT_TRUE(reader->lastError().isEmpty()) << reader->lastError().toStdString();
    EXPECT_TRUE(reader->warnings().isEmpty()) << reader->warnings().join("\n").toStdString();

    // Every calendar is listed, one without events too; the events of
    // calendar 42, which has no row, get a calendar of their own.
    QStringList titles;
    for (const QELCalendarDetailPtr& c : reader->getCalendars())
        titles << (c->title.isNull() ? QStringLiteral("<none>") : c->title);
    EXPECT_EQ(titles,
              (QStringList{"", "<none>", "..", "Only zero starts", "Without events", "Work", "Work",
                           "a/b", "work", QString::fromUtf8("Ärger; Termin, neu")}));

    // Gives the expected colour of one calendar. Empty optionals mean the reader must give no
    // numeric components for that code.
    struct ColourCase {
        qint64 id;
        QString code;
        std::optional<int> r, g, b;
    };
    // For #FF8000, the pairs FF, 80 and 00 give 255, 128 and 0. The other codes are kept exactly
    // as stored, even when they cannot be split into three hex pairs. Both empty and NULL read as
    // an empty code.
    for (const ColourCase& c : std::vector<ColourCase>{
             {1, "#FF8000", 255, 128, 0},
             {3, "#12345", {}, {}, {}}, // six characters: no numbers
             {4, "", {}, {}, {}},
             {5, "", {}, {}, {}}, // NULL
             {6, "#zz00ff", {}, {}, {}},
         }) {
        // SCOPED_TRACE adds the calendar id to any failure inside this loop iteration, so a
        // failure names its case.
        SCOPED_TRACE(c.id);
        const QELCalendarDetailPtr calendar = calendarWithID(*reader, c.id);
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->colorHTMLCode, c.code);
        EXPECT_EQ(calendar->colorRed, c.r);
        EXPECT_EQ(calendar->colorGreen, c.g);
        EXPECT_EQ(calendar->colorBlue, c.b);
    }
    // Events in the fixture name calendar 42, which has no row of its own. The reader still makes
    // a calendar for them, with a null title and no colour.
    const QELCalendarDetailPtr orphan = calendarWithID(*reader, 42);
    ASSERT_TRUE(orphan);
    EXPECT_TRUE(orphan->title.isNull());
    EXPECT_TRUE(orphan->colorHTMLCode.isEmpty());
    // Calendar 7 has no events but is still listed, with an empty component list.
    ASSERT_TRUE(calendarWithID(*reader, 7));
    EXPECT_TRUE(calendarWithID(*reader, 7)->relationshipComponents.empty());
    ASSERT_TRUE(calendarWithID(*reader, 8));
    // Per its message, row 900 sits in CalendarItem while an Event table is present. Only the
    // Event table's rows are then read, so no event 900 may appear.
    EXPECT_FALSE(eventWithID(*reader, 900)) << "the CalendarItem row of a database with Event";

    // Event 101 shows that texts pass through unchanged. That includes the newline, the commas and
    // semicolons, and the trailing backslash, none of which are unescaped or trimmed.
    const QELCalendarComponentPtr meeting = eventWithID(*reader, 101);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->summary, QStringLiteral("Meeting"));
    EXPECT_EQ(meeting->location, QStringLiteral("Room 1"));
    EXPECT_EQ(meeting->componentDescription, QStringLiteral("line one\nline two, with; commas\\"));
    EXPECT_EQ(meeting->timeZone, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(meeting->componentType, 1);
    ASSERT_TRUE(meeting->relationshipDateTimeProperty);
    EXPECT_EQ(meeting->relationshipDateTimeProperty->dtstart, utc(2024, 3, 15, 14, 30));
    EXPECT_EQ(meeting->relationshipDateTimeProperty->dtend, utc(2024, 3, 15, 15, 30));
    EXPECT_EQ(meeting->relationshipDateTimeProperty->isAllDay, 0);
    EXPECT_FALSE(meeting->relationshipRecurranceProperty);
    // relationshipParent is compared with the raw pointer from get(). The event must therefore
    // point at the very calendar object that the store lists.
    EXPECT_EQ(meeting->relationshipParent, calendarWithID(*reader, 1).get());

    // Describes one event. An empty frequency means the event must have no repetition property.
    // interval, count and endDate are compared only when a repetition exists, and an invalid
    // endDate means the repetition has no end date.
    struct EventCase {
        qint64 id;
        bool hasEnd;
        int allDay;
        std::optional<qint64> frequency;
        qint64 interval = 0;
        qint64 count = 0;
        QDateTime endDate;
    };
    // These name the two "no value" cases so that the table rows below read as words.
    const QDateTime none;
    const std::optional<qint64> once;
    // Zero means different things per column. An end of 0 gives no end date, and a recur_end_date
    // of 0 gives no repetition end. A frequency of 0 or NULL gives no repetition at all. An
    // all_day of 2 reads as 0, not 1. Frequency 7 is kept as it is. Event 111 takes its values
    // from the first of its two repetition rows.
    for (const EventCase& c : std::vector<EventCase>{
             {102, true, 1, once, 0, 0, none},
             {103, true, 0, 2, 2, 10, none},
             {104, true, 0, 1, 1, 5, utc(2024, 4, 1, 7)},
             {116, true, 0, 1, 1, 5, none}, // recur_end_date 0: no end date
             {105, true, 0, 3, 1, 0, none},
             {106, true, 0, once, 0, 0, none},  // frequency 0
             {107, true, 0, once, 0, 0, none},  // frequency NULL
             {108, true, 0, 7, 1, 2, none},     // kept; the exports decide
             {109, false, 0, once, 0, 0, none}, // end 0
             {110, true, 0, once, 0, 0, none},  // all_day 2
             {111, true, 0, 4, 1, 3, none},     // the first of two repetition rows
             {113, true, 1, 4, 1, 0, utc(2030, 12, 30)},
         }) {
        SCOPED_TRACE(c.id);
        const QELCalendarComponentPtr e = eventWithID(*reader, c.id);
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->relationshipDateTimeProperty);
        EXPECT_EQ(e->relationshipDateTimeProperty->dtend.isValid(), c.hasEnd);
        EXPECT_EQ(e->relationshipDateTimeProperty->isAllDay, c.allDay);
        // ASSERT returns from the whole test, not just this iteration. A mismatch here therefore
        // also skips the remaining cases, and it guards the dereferences below.
        ASSERT_EQ(bool(e->relationshipRecurranceProperty), c.frequency.has_value());
        // An event without a repetition has nothing more to compare.
        if (!c.frequency)
            continue;
        EXPECT_EQ(e->relationshipRecurranceProperty->frequency, *c.frequency);
        EXPECT_EQ(e->relationshipRecurranceProperty->interval, c.interval);
        EXPECT_EQ(e->relationshipRecurranceProperty->occurenceCount, c.count);
        EXPECT_EQ(e->relationshipRecurranceProperty->endDate, c.endDate);
    }
    // 0 is the first second of 2001, a date like any other.
    const QELCalendarComponentPtr startZero = eventWithID(*reader, 114);
    // Event 114 has a start of 0, which must land in calendar 8 and read as midnight UTC on
    // 2001-01-01. The reference seconds count from there.
    ASSERT_TRUE(startZero);
    EXPECT_EQ(startZero->relationshipParent, calendarWithID(*reader, 8).get());
    EXPECT_EQ(startZero->relationshipDateTimeProperty->dtstart, utc(2001, 1, 1));
    // Two repetition rows make one event.
    EXPECT_EQ(calendarWithID(*reader, 4)->relationshipComponents.size(), 1u);
    // isEmpty holds for both a null and an empty QString. Unlike the title check above, this check
    // therefore accepts either for NULL summary and time zone columns.
    const QELCalendarComponentPtr nullTexts = eventWithID(*reader, 118);
    ASSERT_TRUE(nullTexts);
    EXPECT_TRUE(nullTexts->summary.isEmpty());
    EXPECT_TRUE(nullTexts->timeZone.isEmpty());
    // Non-ASCII text in a location must come back as the same UTF-8 characters.
    EXPECT_EQ(eventWithID(*reader, 112)->location, QString::fromUtf8("Straße 1, Köln"));
}

// Each test name ends with the layoutName suffix, e.g.
// Layouts/EveryLayout.ReadsTheEdgeCasesOfCalendarsAndEvents/Event.
INSTANTIATE_TEST_SUITE_P(Layouts, EveryLayout,
                         ::testing::Values(Layout::Event, Layout::CalendarItem,
                                           Layout::CalendarItemLocationByOwner,
                                           Layout::CalendarItemLocationByRowid,
                                           Layout::EventAndCalendarItem),
                         layoutName);

// When a calendar's colour comes as numeric components, the code is built from them in lower-case
// hex. For example, 10, 20 and 255 become 0a, 14 and ff, giving "#0a14ff".
TEST(CalendarsDbReader, ColourComponentsMakeALowerCaseCode)
{
    const auto reader = loadedReader(CalendarFixture::colourComponents());
    ASSERT_TRUE(reader);
    const QELCalendarDetailPtr blue = calendarWithID(*reader, 1);
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->colorHTMLCode, QStringLiteral("#0a14ff"));
    EXPECT_EQ(blue->colorRed, 10);
    EXPECT_EQ(blue->colorGreen, 20);
    EXPECT_EQ(blue->colorBlue, 255);
    // Out of range and NULL components stay within a colour.
    EXPECT_EQ(calendarWithID(*reader, 2)->colorHTMLCode, QStringLiteral("#ff0001"));
}

// With no Calendar table, calendars are made only from the calendar ids found on events. Here
// those are ids 3 and 5, so there are two calendars, both with null titles. Events keep the order
// the first check expects, "First" before the other one.
TEST(CalendarsDbReader, EventsWithoutACalendarTableAreListedByCalendarID)
{
    const auto reader = loadedReader(CalendarFixture::withoutCalendarTable());
    ASSERT_TRUE(reader);
    const QList<QELCalendarDetailPtr> calendars = reader->getCalendars();
    ASSERT_EQ(calendars.size(), 2);
    const QELCalendarDetailPtr three = calendarWithID(*reader, 3);
    ASSERT_TRUE(three);
    EXPECT_TRUE(three->title.isNull());
    ASSERT_EQ(three->relationshipComponents.size(), 2u);
    EXPECT_EQ(three->relationshipComponents[0]->summary, QStringLiteral("First"));
    EXPECT_EQ(three->relationshipComponents[0]->location, QStringLiteral("Hall"));
    EXPECT_EQ(calendarWithID(*reader, 5)->relationshipComponents.size(), 1u);
}

// One all-day event is written per end time. An end too far away for a date must be cut, while an
// end within a hundred years is kept exactly.
TEST(CalendarsDbReader, AnEventEndingFarAwayIsCutAtAHundredYears)
{
    CalendarFixture::Database d;
    d.layout = Layout::CalendarItem;
    CalendarFixture::Calendar work;
    work.id = 1;
    work.title = QStringLiteral("Work");
    work.color = QStringLiteral("#FF8000");
    d.calendars = {work};
    // at() gives reference seconds as a double, so the ends below are plain sums of seconds.
    const double start = CalendarFixture::at(2024, 3, 15);
    // The third end is 86400 × 36000 = 3,110,400,000 seconds, which is 36000 days or about 98.6
    // years. That is under the hundred-year cut.
    const std::pair<qint64, double> ends[] = {
        {1, start + 1e12},            // the year 33689
        {2, start + 1e13},            // beyond what a date holds in milliseconds
        {3, start + 86400.0 * 36000}, // 98 years: kept
    };
    for (const auto& [id, end] : ends) {
        CalendarFixture::Event e;
        e.id = id;
        e.calendarID = 1;
        e.summary = QStringLiteral("Event %1").arg(id);
        e.start = start;
        e.end = end;
        e.allDay = 1;
        e.startTz = QStringLiteral("_float");
        d.events.append(e);
    }
    const auto reader = loadedReader(d);
    ASSERT_TRUE(reader);
    // The expected cut is measured from the start as DeviceTime converts it. It uses
    // addYears(100), i.e. calendar years, not a fixed count of days.
    const QDateTime first = DeviceTime::fromReferenceSeconds(start);
    for (const qint64 id : {1, 2}) {
        SCOPED_TRACE(id);
        const QELCalendarComponentPtr e = eventWithID(*reader, id);
        ASSERT_TRUE(e);
        const QDateTime end = e->relationshipDateTimeProperty->dtend;
        // Either result passes: no end at all, or an end exactly one hundred years after the
        // start.
        EXPECT_TRUE(!end.isValid() || end == first.addYears(100)) << end.toString().toStdString();
    }
    EXPECT_EQ(eventWithID(*reader, 3)->relationshipDateTimeProperty->dtend,
              DeviceTime::fromReferenceSeconds(start + 86400.0 * 36000));
}

// A file that cannot be read still gives a reader whose loadCalendars returns true. The failure
// shows only as an empty store and a non-empty lastError.
TEST(CalendarsDbReader, BadFilesGiveAnEmptyStoreAndSayWhy)
{
    const QString home = TestEnvironment::home();
    // The temporary QFile is opened, left at zero bytes and closed again at the end of this one
    // statement.
    QFile(home + "/empty.sqlitedb").open(QIODevice::WriteOnly);
    {
        QFile text(home + "/text.sqlitedb");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("this is not a database at all, just some words to fill a page");
    }
    ASSERT_TRUE(CalendarFixture::write(home + "/whole.sqlitedb",
                                       CalendarFixture::edgeCases(Layout::CalendarItem)));
    // The copy of a whole database is cut to 50 bytes, shorter than SQLite's 100-byte header, so
    // the file starts like a database but cannot be opened as one.
    QFile::copy(home + "/whole.sqlitedb", home + "/truncated.sqlitedb");
    QFile(home + "/truncated.sqlitedb").resize(50);
    for (const char* name :
         {"missing.sqlitedb", "empty.sqlitedb", "text.sqlitedb", "truncated.sqlitedb"}) {
        SCOPED_TRACE(name);
        auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(home + "/" + name);
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->loadCalendars());
        EXPECT_TRUE(reader->getCalendars().isEmpty());
        EXPECT_FALSE(reader->lastError().isEmpty());
    }
    // A database with unrelated tables reads as empty, without error.
    {
        QELSQLiteDatabase other = QELSQLiteDatabase::openOrCreate(home + "/other.sqlitedb");
        ASSERT_TRUE(other.execute("CREATE TABLE Something (a)"));
    }
    auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(home + "/other.sqlitedb");
    // A file with only unrelated tables is not an error: the read succeeds with no calendars.
    ASSERT_TRUE(reader->loadCalendars());
    EXPECT_TRUE(reader->getCalendars().isEmpty());
}

// Calendars with enough events to fill many pages of their tables.
CalendarFixture::Database manyEvents()
{
    // Builds 40 calendars and 1500 events, with long padded titles and summaries so the rows
    // spread over many pages. Event i goes to calendar 1 + i % 40. Since 1500 = 37 × 40 + 20,
    // calendars 2 to 21 get 38 events each and the rest get 37. Starts are an hour apart, and each
    // event lasts half an hour.
    CalendarFixture::Database d;
    d.layout = Layout::CalendarItem;
    for (int c = 1; c <= 40; ++c) {
        CalendarFixture::Calendar calendar;
        calendar.id = c;
        calendar.title = QStringLiteral("Calendar %1 ").arg(c) + QString(60, QLatin1Char('c'));
        calendar.color = QStringLiteral("#FF8000");
        d.calendars.append(calendar);
    }
    for (int i = 1; i <= 1500; ++i) {
        CalendarFixture::Event e;
        e.id = i;
        e.calendarID = 1 + i % 40;
        e.summary = QStringLiteral("Event %1 ").arg(i) + QString(80, QLatin1Char('e'));
        e.start = CalendarFixture::at(2024, 1, 1) + 3600.0 * i;
        e.end = e.start.toDouble() + 1800;
        e.startTz = QStringLiteral("UTC");
        d.events.append(e);
    }
    return d;
}

// A database that cannot be read to its end is not read at all: the store
// holds no calendar, and the reason says the file is damaged (never "not an
// error").
TEST(CalendarsDbReader, ADatabaseThatCannotBeReadToItsEndIsDamaged)
{
    // Describes one kind of damage. what names the case in traces, and damage edits the named
    // table of the written file. reason must appear in lastError, and budget is handed to
    // setReadBudget.
    struct Case {
        const char* what;
        const char* table;
        std::function<bool(const QString& path, const QString& table)> damage;
        const char* reason;
        // Short where only the budget ends the read; the row bound ends a
        // loop of pages long before the connection's own.
        std::chrono::milliseconds budget = std::chrono::milliseconds(300);
    };
    // Slows the named table by a step count so large that the read reaches its budget first. That
    // is why these cases expect the time-limit reason.
    auto neverAnswers = [](const QString& path, const QString& table) {
        return SQLiteDamage::slowDown(path, table, 1'000'000'000'000);
    };
    auto loop = [](const QString& path, const QString& table) {
        return SQLiteDamage::repeatRows(path, table, 3, 40);
    };
    // Every case, whatever its damage, must produce an error that starts "this database is
    // damaged: ". Only the reason substring differs between them.
    const std::vector<Case> cases = {
        {"a view of calendars that never answers", "Calendar", neverAnswers,
         "the calendars could not be read: a query ran past its time limit"},
        {"a view of events that never answers", "CalendarItem", neverAnswers,
         "the events could not be read: a query ran past its time limit"},
        {"a view of endless calendars", "Calendar", SQLiteDamage::makeEndless, "the calendars"},
        {"a damaged page among the events", "CalendarItem", SQLiteDamage::damageMiddleOf,
         "the events"},
        // The rows past the file's bound, or the sort of them past the room
        // its file could need, whichever comes first.
        {"event pages that point back at one another", "CalendarItem", loop, "than the file could",
         std::chrono::milliseconds(0)},
        {"events behind a function the file may not run", "CalendarItem",
         SQLiteDamage::callUnsafeFunction,
         "CalendarItem could not be read: unsafe use of "
         "load_extension()"},
        {"calendars behind a function the file may not run", "Calendar",
         SQLiteDamage::callUnsafeFunction,
         "the calendars could not be read: unsafe use of "
         "load_extension()"},
        {"events whose texts are built 20 MB long", "CalendarItem",
         [](const QString& path, const QString& table) {
             return SQLiteDamage::inflateTexts(path, table, 20'000'000);
         },
         "the events could not be read", std::chrono::milliseconds(0)},
    };
    const QString home = TestEnvironment::home();
    int n = 0;
    // Each case writes a fresh, numbered file (1.sqlitedb, 2.sqlitedb, and so on), because n is
    // raised before use. Damage from one case therefore never reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = home + QStringLiteral("/%1.sqlitedb").arg(++n);
        ASSERT_TRUE(CalendarFixture::write(path, manyEvents()));
        ASSERT_TRUE(c.damage(path, QLatin1String(c.table)));
        auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(path);
        ASSERT_TRUE(reader);
        // The budget is set before loadCalendars, the call it limits.
        reader->setReadBudget(c.budget);
        // Even a damaged file must leave loadCalendars returning true. What the test checks is
        // what lastError and the store hold afterwards.
        EXPECT_TRUE(reader->loadCalendars());
        const QString error = reader->lastError();
        EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: ")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        // SQLite's text for a success code is "not an error". Such a reason would tell the user
        // nothing about the damage.
        EXPECT_FALSE(error.contains(QStringLiteral("not an error")));
        EXPECT_TRUE(reader->getCalendars().isEmpty());
    }
    // The same file whole reads whole.
    ASSERT_TRUE(CalendarFixture::write(home + "/whole.sqlitedb", manyEvents()));
    auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(home + "/whole.sqlitedb");
    ASSERT_TRUE(reader->loadCalendars());
    EXPECT_TRUE(reader->lastError().isEmpty()) << reader->lastError().toStdString();
    EXPECT_EQ(reader->getCalendars().size(), 40);
}

// One budget for the whole read: the calendars and the events, each slow
// enough that one of them fits the budget, do not both run to their end.
TEST(CalendarsDbReader, TheCalendarsAndTheEventsShareOneBudget)
{
    // Both tables are slowed by the same number of steps. A budget that fits one of them must
    // still end the read, because the two reads draw on one budget.
    const QString path = TestEnvironment::home() + "/slow.sqlitedb";
    ASSERT_TRUE(CalendarFixture::write(path, manyEvents()));
    const qint64 steps = 1'000'000;
    ASSERT_TRUE(SQLiteDamage::slowDown(path, QStringLiteral("Calendar"), steps));
    ASSERT_TRUE(SQLiteDamage::slowDown(path, QStringLiteral("CalendarItem"), steps));
    QString error;
    // The callback gets a budget and returns true only when the load returns true, the error says
    // damaged and mentions the time limit, and the store is empty. error is declared outside the
    // callback so the failure message can print the last error seen.
    EXPECT_TRUE(SQLiteDamage::atSteadyPace(steps, 1.5, [&](std::chrono::milliseconds budget) {
        auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(path);
        reader->setReadBudget(budget);
        const bool loaded = reader->loadCalendars();
        error = reader->lastError();
        return loaded && error.startsWith(QStringLiteral("this database is damaged: "))
            && error.contains(QStringLiteral("time limit")) && reader->getCalendars().isEmpty();
    })) << error.toStdString();
}

// A row written into the write-ahead log must be read from a copy of the database. This holds
// while the row has not yet been merged into the main file.
TEST(CalendarsDbReader, ReadsRowsThatStillLiveInTheWriteAheadLog)
{
    const QString path = TestEnvironment::home() + "/Calendar.sqlitedb";
    ASSERT_TRUE(CalendarFixture::write(path, CalendarFixture::withoutCalendarTable()));
    {
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
        // wal_autocheckpoint=0 stops SQLite from moving logged pages into the main file on its
        // own. The inserted row therefore stays in the -wal file only.
        ASSERT_TRUE(db.execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"));
        ASSERT_TRUE(
            db.execute("INSERT INTO CalendarItem (ROWID, summary, start_date, end_date, "
                       "all_day, calendar_id) VALUES (50, 'Late', 800000000, 800003600, 0, 9)"));
        // Copy the database with its log while the log is still unmerged.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::copy(path + suffix, path + ".copy" + suffix);
    }
    // Row 50 is reachable only if the reader opens the copy together with its -wal and -shm files.
    // The copy's main file does not hold the row.
    auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(path + ".copy");
    ASSERT_TRUE(reader->loadCalendars());
    const QELCalendarComponentPtr late = eventWithID(*reader, 50);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->summary, QStringLiteral("Late"));
}

// eventsForCalendar looks calendars up by title, not by id. It gives the events of every calendar
// with that title, in the order the list below expects. An unknown title gives an empty list.
TEST(CalendarsReader, SortsByTitleAndAnswersTheEventsOfEveryCalendarOfATitle)
{
    const auto reader = loadedReader(CalendarFixture::edgeCases(Layout::Event));
    ASSERT_TRUE(reader);
    // "Work" before "work"; the two calendars titled "Work" give their events together.
    const QList<QELCalendarComponentPtr> work = reader->eventsForCalendar(QStringLiteral("Work"));
    QStringList summaries;
    for (const QELCalendarComponentPtr& e : work)
        summaries << e->summary;
    EXPECT_EQ(
        summaries,
        (QStringList{"Meeting", "Holiday", "Weekly", "Daily until", "Count five", "Other work"}));
    EXPECT_TRUE(reader->eventsForCalendar(QStringLiteral("Nobody")).isEmpty());
}

// The store lives in a file under the temporary folder, not in memory. A second read replaces the
// first read's contents instead of adding to them.
TEST(CalendarsReader, EachReadRebuildsTheStoreFile)
{
    const QString store = Locations::temporaryFolder() + "/calendars.dat";
    {
        // The scope ends the first reader before the second read starts.
        const auto first = loadedReader(CalendarFixture::edgeCases(Layout::Event));
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->store()->isInMemory());
        EXPECT_EQ(first->store()->filePath(), store);
    }
    const auto second = loadedReader(CalendarFixture::colourComponents(), "second.sqlitedb");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->getCalendars().size(), 2);
    // The file holds this read only.
    QELSQLiteDatabase db = QELSQLiteDatabase::openReadOnly(store);
    ASSERT_TRUE(db.isOpen());
    // The counts are read straight from the store's tables. Two calendars and two components means
    // nothing from the edge-case read is left.
    QELSQLiteStatement count(db.handle(), "SELECT count(*) FROM QELCalendarDetail");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 2);
    QELSQLiteStatement events(db.handle(), "SELECT count(*) FROM QELCalendarComponent");
    ASSERT_TRUE(events.step());
    EXPECT_EQ(events.int64(0), 2);
}

// colorWithHexARGB expects nine characters: a first character, then eight hex digits in alpha,
// red, green, blue order. For example, #80FF8000 gives alpha 0x80 = 128, red 255, green 128 and
// blue 0. "x00000000" is accepted, so the first character is not checked. Six or nine digits,
// non-hex digits and the empty text give no colour.
TEST(CalendarsDbReader, ColourWithHexARGB)
{
    struct Case {
        const char* text;
        bool valid;
        int a, r, g, b;
    };
    for (const Case& c : std::vector<Case>{{"#80FF8000", true, 128, 255, 128, 0},
                                           {"x00000000", true, 0, 0, 0, 0},
                                           {"#FF8000", false, 0, 0, 0, 0},
                                           {"#80FF80000", false, 0, 0, 0, 0},
                                           {"#80FF80zz", false, 0, 0, 0, 0},
                                           {"", false, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> colour = QELCalendarsDbReader::colorWithHexARGB(c.text);
        ASSERT_EQ(colour.has_value(), c.valid);
        if (!colour)
            continue;
        EXPECT_EQ(colour->alpha(), c.a);
        EXPECT_EQ(colour->red(), c.r);
        EXPECT_EQ(colour->green(), c.g);
        EXPECT_EQ(colour->blue(), c.b);
    }
}

// Databases of both layouts damaged or reshaped after they were written: each
// gives every calendar and every event, or says why not.
struct ReshapedCase {
    // Names the test case as well as the SQL.
    const char* name;
    Layout layout;
    // Run on the written file; "%T" stands for the events' table, "%R" for
    // the column that links a repetition to its event.
    const char* sql;
    // The total number of calendars expected, or -1 when the read must fail and leave the store
    // empty.
    int calendars; // -1: the read fails
    // The total number of events across all calendars.
    int events;
    const char* word; // in the error, or in one of the warnings; empty: none
};

// Three calendars, one of them without events, and four events, one
// repeating, one with a place.
CalendarFixture::Database fourEvents(Layout layout)
{
    // Events 1 and 2 go to calendar 1, and events 3 and 4 to calendar 2, leaving calendar 3 empty.
    // Event i runs from 09:00 to 10:00 on 2024-03-i. Only event 2 has a repetition row, and only
    // event 3 has a location.
    CalendarFixture::Database d;
    d.layout = layout;
    d.calendars = {{1, "Home", "#1BADF8", {}, {}, {}},
                   {2, "Work", "#CC73E1", {}, {}, {}},
                   {3, "Empty", "#FF2968", {}, {}, {}}};
    for (qint64 id = 1; id <= 4; ++id) {
        CalendarFixture::Event e;
        e.id = id;
        e.calendarID = id <= 2 ? 1 : 2;
        e.summary = QStringLiteral("Event %1").arg(id);
        e.start = CalendarFixture::at(2024, 3, int(id), 9);
        e.end = CalendarFixture::at(2024, 3, int(id), 10);
        e.allDay = 0;
        e.startTz = QStringLiteral("Europe/Berlin");
        if (id == 2)
            e.recurrences = {{2, 1, 0.0, 5}};
        if (id == 3)
            e.location = QStringLiteral("Room 1");
        d.events.append(e);
    }
    return d;
}

// Holds no state. Each ReshapedCase below runs once on a fresh copy of fourEvents in its layout.
class ReshapedDatabase : public ::testing::TestWithParam<ReshapedCase> {};

// The file is written whole, reshaped by the case's SQL, then read. Each case passes only if the
// totals match and the case's word appears where expected, or if the read fails for the stated
// reason.
TEST_P(ReshapedDatabase, GivesEveryRecordOrSaysWhy)
{
    const ReshapedCase& c = GetParam();
    const QString path = TestEnvironment::home() + "/reshaped.sqlitedb";
    ASSERT_TRUE(CalendarFixture::write(path, fourEvents(c.layout)));
    {
        // The older layout keeps events in Event, linked from repetitions by event_id. The later
        // layout uses CalendarItem and owner_id, and the placeholders are filled to match.
        const bool older = c.layout == Layout::Event;
        QString sql = QString::fromLatin1(c.sql);
        sql.replace("%T", older ? "Event" : "CalendarItem");
        sql.replace("%R", older ? "event_id" : "owner_id");
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
        QString error;
        ASSERT_TRUE(db.execute(sql, &error)) << error.toStdString();
    }
    auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(path);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->loadCalendars());
    const QList<QELCalendarDetailPtr> calendars = reader->getCalendars();
    // The error and the warnings are joined so that a case's word may appear in either of them.
    const QString said = reader->lastError() + "\n" + reader->warnings().join("\n");
    // For a failing read, only the empty store and the word in lastError are checked. Counts do
    // not apply.
    if (c.calendars < 0) {
        EXPECT_TRUE(calendars.isEmpty());
        EXPECT_TRUE(reader->lastError().contains(QLatin1String(c.word)))
            << reader->lastError().toStdString();
        return;
    }
    EXPECT_TRUE(reader->lastError().isEmpty()) << reader->lastError().toStdString();
    EXPECT_EQ(calendars.size(), c.calendars);
    int events = 0;
    for (const QELCalendarDetailPtr& calendar : calendars)
        events += int(calendar->relationshipComponents.size());
    EXPECT_EQ(events, c.events);
    // An empty word has '\0' as its first character. Such a case then expects no warnings at all,
    // not merely any text.
    if (*c.word)
        EXPECT_TRUE(said.contains(QLatin1String(c.word))) << said.toStdString();
    else
        EXPECT_TRUE(reader->warnings().isEmpty()) << said.toStdString();
}

// A missing calendar_id column fails the whole read. Losing the summary, titles or the repetition
// link only warns, and every record is still counted. Dropping the Recurrence table gives neither
// warning nor repetition. Starts of 0 or numbers stored as text give no warning. Without the
// Calendar table there are two calendars, because the empty calendar is known only from its row.
const ReshapedCase kReshapedCases[] = {
    {"Whole", Layout::CalendarItem, "SELECT 1", 3, 4, ""},
    {"WholeOlder", Layout::Event, "SELECT 1", 3, 4, ""},
    {"StartNull", Layout::CalendarItem, "UPDATE %T SET start_date = NULL WHERE ROWID = 1", 3, 4,
     "1 event has no start date that can be read"},
    {"StartWords", Layout::Event, "UPDATE %T SET start_date = 'soon' WHERE ROWID = 2", 3, 4,
     "1 event has no start date"},
    {"StartBlob", Layout::CalendarItem, "UPDATE %T SET start_date = x'0102' WHERE ROWID = 3", 3, 4,
     "1 event has no start date"},
    {"EveryStartJunk", Layout::CalendarItem, "UPDATE %T SET start_date = 'x' || ROWID", 3, 4,
     "4 events have no start date"},
    {"StartZero", Layout::Event, "UPDATE %T SET start_date = 0", 3, 4, ""},
    {"StartANumberAsText", Layout::CalendarItem, "UPDATE %T SET start_date = '732704400'", 3, 4,
     ""},
    // Damaged starts a million years away: listed without times, said so.
    {"StartAMillionYearsBack", Layout::CalendarItem,
     "UPDATE %T SET start_date = -31556952000000 WHERE ROWID = 2", 3, 4,
     "1 event has a start date outside the years 1 to 9999"},
    {"StartsAMillionYearsAhead", Layout::Event, "UPDATE %T SET start_date = 31556952000000", 3, 4,
     "4 events have start dates outside the years 1 to 9999"},
    // A layout without the column that tells events from reminders: every
    // row is an event.
    {"EntityTypeGone", Layout::CalendarItem, "ALTER TABLE %T DROP COLUMN entity_type", 3, 4, ""},
    // A reminder without a due date is no event, and no event without start.
    {"ReminderWithoutDueDate", Layout::CalendarItem,
     "INSERT INTO %T (ROWID, summary, calendar_id, entity_type) VALUES (50, 'Buy milk', 1, 3)", 3,
     4, ""},
    {"CalendarIdRenamed", Layout::CalendarItem,
     "ALTER TABLE %T RENAME COLUMN calendar_id TO calendar_ref", -1, 0,
     "CalendarItem has no column calendar_id"},
    {"CalendarIdRenamedOlder", Layout::Event,
     "ALTER TABLE %T RENAME COLUMN calendar_id TO calendar_ref", -1, 0,
     "Event has no column calendar_id"},
    {"SummaryRenamed", Layout::CalendarItem, "ALTER TABLE %T RENAME COLUMN summary TO title", 3, 4,
     "no column summary"},
    {"StartRenamed", Layout::Event, "ALTER TABLE %T RENAME COLUMN start_date TO begins", 3, 4,
     "4 events have no start date"},
    // An empty table of the older layout beside the events of the later one.
    {"EmptyEventTableBesideCalendarItem", Layout::CalendarItem,
     "CREATE TABLE Event (ROWID INTEGER PRIMARY KEY, summary TEXT, calendar_id INTEGER)", 3, 4, ""},
    {"EventTableGone", Layout::CalendarItem, "DROP TABLE %T", 3, 0,
     "no table Event or CalendarItem"},
    // Older systems have no repetitions table: no repetition, no warning.
    {"RecurrenceGone", Layout::CalendarItem, "DROP TABLE Recurrence", 3, 4, ""},
    {"RecurrenceLinkRenamed", Layout::CalendarItem,
     "ALTER TABLE Recurrence RENAME COLUMN %R TO item", 3, 4, "Recurrence has no column owner_id"},
    {"RecurrenceLinkRenamedOlder", Layout::Event, "ALTER TABLE Recurrence RENAME COLUMN %R TO item",
     3, 4, "Recurrence has no column event_id"},
    {"PlaceTitleRenamed", Layout::CalendarItem, "ALTER TABLE Location RENAME COLUMN title TO t", 3,
     4, "Location has no column title"},
    {"CalendarTitleRenamed", Layout::Event, "ALTER TABLE Calendar RENAME COLUMN title TO name", 3,
     4, "Calendar has no column title"},
    // Events named only by their calendar's id: the calendar without events
    // is not known.
    {"CalendarTableGone", Layout::CalendarItem, "DROP TABLE Calendar", 2, 4, ""},
};

// Each test is named by its case's name field, so every name in kReshapedCases must be unique and
// usable as a test name.
INSTANTIATE_TEST_SUITE_P(Cases, ReshapedDatabase, ::testing::ValuesIn(kReshapedCases),
                         [](const ::testing::TestParamInfo<ReshapedCase>& info) {
                             return std::string(info.param.name);
                         });

// A start stored as the text 'later' gives an invalid start but keeps the end at 10:00 UTC. A
// start of 0 is an ordinary date, 2001-01-01, and that event keeps its repetition with a count of
// 5.
TEST(CalendarsDbReader, AnEventWithoutAReadableStartIsListedWithoutTimes)
{
    const QString path = TestEnvironment::home() + "/junk.sqlitedb";
    ASSERT_TRUE(CalendarFixture::write(path, fourEvents(Layout::CalendarItem)));
    {
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
        ASSERT_TRUE(db.execute("UPDATE CalendarItem SET start_date = 'later' WHERE ROWID = 1"));
        ASSERT_TRUE(db.execute("UPDATE CalendarItem SET start_date = 0 WHERE ROWID = 2"));
    }
    auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(path);
    ASSERT_TRUE(reader->loadCalendars());
    const QELCalendarComponentPtr junk = eventWithID(*reader, 1);
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->summary, QStringLiteral("Event 1"));
    ASSERT_TRUE(junk->relationshipDateTimeProperty);
    EXPECT_FALSE(junk->relationshipDateTimeProperty->dtstart.isValid());
    EXPECT_EQ(junk->relationshipDateTimeProperty->dtend, utc(2024, 3, 1, 10));
    const QELCalendarComponentPtr epoch = eventWithID(*reader, 2);
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->relationshipDateTimeProperty->dtstart, utc(2001, 1, 1));
    ASSERT_TRUE(epoch->relationshipRecurranceProperty);
    EXPECT_EQ(epoch->relationshipRecurranceProperty->occurenceCount, 5);
}

// Later systems keep reminders beside the events: those without a due date
// have no start. Only the events are read, and only they are counted
// without a start; their calendar's other events keep their times.
TEST(CalendarsDbReader, ReadsTheEventsBesideTheRemindersAndCountsOnlyThoseWithoutStart)
{
    // Rows 50 and 51 have entity type 3. They are left out whether or not they have a start. Row
    // 52 has only an end, so it is an event without a start: it is listed, and it is the single
    // one counted in the warning.
    CalendarFixture::Database d = fourEvents(Layout::CalendarItem);
    CalendarFixture::Event reminder;
    reminder.id = 50;
    reminder.calendarID = 1;
    reminder.summary = QStringLiteral("Buy milk");
    reminder.entityType = 3;
    // The copy keeps entity type 3 from reminder. Only its id, calendar, summary and start change.
    CalendarFixture::Event dueReminder = reminder;
    dueReminder.id = 51;
    dueReminder.calendarID = 3;
    dueReminder.summary = QStringLiteral("Call the plumber");
    dueReminder.start = CalendarFixture::at(2024, 3, 9, 9);
    CalendarFixture::Event noStart;
    noStart.id = 52;
    noStart.calendarID = 1;
    noStart.summary = QStringLiteral("Lunch");
    noStart.end = CalendarFixture::at(2024, 3, 9, 13);
    d.events << reminder << dueReminder << noStart;
    const auto reader = loadedReader(d);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->lastError().isEmpty()) << reader->lastError().toStdString();
    EXPECT_EQ(reader->warnings(),
              QStringList{"1 event has no start date that can be read: it is listed without "
                          "times and is not in the calendar grid"});
    EXPECT_FALSE(eventWithID(*reader, 50));
    EXPECT_FALSE(eventWithID(*reader, 51));
    const QELCalendarComponentPtr lunch = eventWithID(*reader, 52);
    ASSERT_TRUE(lunch);
    ASSERT_TRUE(lunch->relationshipDateTimeProperty);
    EXPECT_FALSE(lunch->relationshipDateTimeProperty->dtstart.isValid());
    qsizetype events = 0;
    for (const QELCalendarDetailPtr& calendar : reader->getCalendars()) {
        events += calendar->relationshipComponents.size();
        // The calendar that holds only a reminder holds no event.
        if (calendar->calendarID == 3) {
            EXPECT_TRUE(calendar->relationshipComponents.empty());
        }
    }
    // The five events are the four from fourEvents plus row 52.
    EXPECT_EQ(events, 5);
}

// A start no calendar can hold is said, with the years it may lie in, and
// the event is listed without times; the first and last years are kept.
TEST(CalendarsDbReader, AStartOutsideTheYearsACalendarHoldsIsListedWithoutTimes)
{
    // One start is a million years back, and the two others sit on the first and last moments the
    // test treats as holdable. Only the first must be warned about and listed without times.
    const QString path = TestEnvironment::home() + "/far.sqlitedb";
    ASSERT_TRUE(CalendarFixture::write(path, fourEvents(Layout::CalendarItem)));
    {
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
        // arg with format 'f' and precision 0 writes the seconds as a plain whole number with no
        // exponent. The SQL therefore stores a numeric literal.
        ASSERT_TRUE(db.execute(
            QStringLiteral("UPDATE CalendarItem SET start_date = %1 WHERE ROWID = 1")
                .arg(DeviceTime::toReferenceSeconds(utc(-1000000, 6, 15, 12)), 0, 'f', 0)));
        ASSERT_TRUE(
            db.execute(QStringLiteral("UPDATE CalendarItem SET start_date = %1 WHERE ROWID = 3")
                           .arg(DeviceTime::toReferenceSeconds(utc(1, 1, 1, 0)), 0, 'f', 0)));
        ASSERT_TRUE(
            db.execute(QStringLiteral("UPDATE CalendarItem SET start_date = %1 WHERE ROWID = 4")
                           .arg(DeviceTime::toReferenceSeconds(utc(9999, 12, 31, 12)), 0, 'f', 0)));
    }
    auto reader = QELCalendarsDbReader::initWithCalendarsDbPath(path);
    ASSERT_TRUE(reader->loadCalendars());
    // The list must hold exactly one warning. This shows that the starts in year 1 and year 9999
    // raise none.
    EXPECT_EQ(reader->warnings(),
              QStringList{"1 event has a start date outside the years 1 to 9999 that a calendar "
                          "can hold: it is listed without times and is not in the calendar grid"});
    const QELCalendarComponentPtr far = eventWithID(*reader, 1);
    ASSERT_TRUE(far && far->relationshipDateTimeProperty);
    EXPECT_EQ(far->summary, QStringLiteral("Event 1"));
    EXPECT_FALSE(far->relationshipDateTimeProperty->dtstart.isValid());
    const QELCalendarComponentPtr first = eventWithID(*reader, 3);
    ASSERT_TRUE(first && first->relationshipDateTimeProperty);
    EXPECT_EQ(first->relationshipDateTimeProperty->dtstart, utc(1, 1, 1));
    const QELCalendarComponentPtr last = eventWithID(*reader, 4);
    ASSERT_TRUE(last && last->relationshipDateTimeProperty);
    EXPECT_EQ(last->relationshipDateTimeProperty->dtstart, utc(9999, 12, 31, 12));
}

} // namespace
