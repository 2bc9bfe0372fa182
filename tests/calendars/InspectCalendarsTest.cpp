// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect calendars FOLDER [--export DIR]` run as a program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "CalendarTestSupport.h"
#include "QELCopyCalendars.h"
#include "QELSQLiteDatabase.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "SQLiteDamage.h"
#include "TestEnvironment.h"
#include "ToolRun.h"

namespace {

using CalendarFixture::Layout;

// Runs the inspect tool with the `calendars` subcommand put before the given arguments. The
// returned ToolRun carries the exit code, stdout, stderr and the parsed JSON that the tests below
// read.
ToolRun inspect(const QStringList& arguments)
{
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), QStringList{"calendars"} + arguments);
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in void functions. If
// the mkpath or the write fails, the test is marked failed but the folder path is still returned.
QString folderWith(const CalendarFixture::Database& database, const QString& name)
{
    const QString folder = TestEnvironment::home() + "/" + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(CalendarFixture::write(folder + "/Calendar.sqlitedb", database));
    return folder;
}

// Scans the printed events one by one and compares their ids as strings. When no event matches, it
// returns an empty object, so `value()` gives Undefined. Callers' `isNull()` checks then fail
// instead of passing for an event that is missing.
QJsonObject eventWithID(const QJsonObject& json, const QString& id)
{
    for (const QJsonValue& e : json.value("events").toArray())
        if (e.toObject().value("id").toString() == id)
            return e.toObject();
    return {};
}

// Checks the tool against a reader loaded from the same fixture, so the printed JSON must match
// what the store-side reader sees, case by case.
TEST(InspectCalendars, PrintsEveryFixtureAsTheStoreHoldsIt)
{
    struct Case {
        const char* name;
        CalendarFixture::Database database;
    };
    // One case per database layout, plus fixtures with colour components, no calendar table, and
    // demo data built around the current time.
    const std::vector<Case> cases = {
        {"event", CalendarFixture::edgeCases(Layout::Event)},
        {"item", CalendarFixture::edgeCases(Layout::CalendarItem)},
        {"owner", CalendarFixture::edgeCases(Layout::CalendarItemLocationByOwner)},
        {"rowid", CalendarFixture::edgeCases(Layout::CalendarItemLocationByRowid)},
        {"both", CalendarFixture::edgeCases(Layout::EventAndCalendarItem)},
        {"components", CalendarFixture::colourComponents()},
        {"nocalendars", CalendarFixture::withoutCalendarTable()},
        {"demo", CalendarFixture::demo(QDateTime::currentDateTimeUtc())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = inspect({folderWith(c.database, c.name)});
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        // Each case gets its own database file name, so readers for different cases do not share a
        // file.
        const auto reader = loadedReader(c.database, QStringLiteral("%1.sqlitedb").arg(c.name));
        const QList<QELCalendarDetailPtr> calendars = reader->getCalendars();
        const QJsonArray printed = run.json().value("calendars").toArray();
        // Calendars are compared by index, so the tool must print them in the same order as
        // `getCalendars()` returns them.
        ASSERT_EQ(printed.size(), calendars.size());
        qsizetype events = 0;
        for (qsizetype i = 0; i < calendars.size(); ++i) {
            const QJsonObject p = printed[i].toObject();
            EXPECT_EQ(p.value("id").toString(), QString::number(*calendars[i]->calendarID));
            // A null title must print as JSON null, not as an empty string. The `toString()` check
            // alone cannot tell the two apart, because null converts to an empty string.
            EXPECT_EQ(p.value("title").isNull(), calendars[i]->title.isNull());
            EXPECT_EQ(p.value("title").toString(), calendars[i]->title);
            // The expected event count is the sum of every calendar's relationship components.
            // Each printed event must therefore be counted under exactly one calendar.
            events += qsizetype(calendars[i]->relationshipComponents.size());
        }
        EXPECT_EQ(run.json().value("events").toArray().size(), events);
    }
}

TEST(InspectCalendars, PrintsTheValuesOfEvents)
{
    ToolRun run = inspect({folderWith(CalendarFixture::edgeCases(Layout::CalendarItem), "item")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonArray calendars = run.json().value("calendars").toArray();
    ASSERT_FALSE(calendars.isEmpty());
    // If no calendar has id "1", `work` stays empty and the title and colour checks below fail.
    QJsonObject work;
    for (const QJsonValue& c : calendars)
        if (c.toObject().value("id").toString() == "1")
            work = c.toObject();
    EXPECT_EQ(work.value("title").toString(), "Work");
    EXPECT_EQ(work.value("color").toString(), "#FF8000");
    for (const QJsonValue& c : calendars) {
        if (c.toObject().value("id").toString() == "4") {
            EXPECT_TRUE(c.toObject().value("color").isNull());
        }
    }

    const QJsonObject meeting = eventWithID(run.json(), "101");
    EXPECT_EQ(meeting.value("calendarID").toString(), "1");
    EXPECT_EQ(meeting.value("summary").toString(), "Meeting");
    EXPECT_EQ(meeting.value("location").toString(), "Room 1");
    // The description keeps its raw newline, commas, semicolon and backslash. The JSON shows the
    // stored value, not calendar-file escaping.
    EXPECT_EQ(meeting.value("description").toString(), "line one\nline two, with; commas\\");
    // Times print in UTC with a Z suffix even though the event's time zone is Europe/Berlin.
    EXPECT_EQ(meeting.value("start").toString(), "2024-03-15T14:30:00Z");
    EXPECT_EQ(meeting.value("end").toString(), "2024-03-15T15:30:00Z");
    EXPECT_EQ(meeting.value("allDay"), QJsonValue(false));
    EXPECT_EQ(meeting.value("timeZone").toString(), "Europe/Berlin");
    EXPECT_TRUE(meeting.value("recurrence").isNull());

    const QJsonObject holiday = eventWithID(run.json(), "102");
    EXPECT_EQ(holiday.value("allDay"), QJsonValue(true));
    EXPECT_EQ(holiday.value("start").toString(), "2024-03-15T00:00:00Z");
    // Its end is the .ics file's DTEND: the midnight after its one day.
    EXPECT_EQ(holiday.value("end").toString(), "2024-03-16T00:00:00Z");
    EXPECT_EQ(eventWithID(run.json(), "103").value("recurrence").toString(),
              "FREQ=WEEKLY;INTERVAL=2;COUNT=10");
    EXPECT_TRUE(eventWithID(run.json(), "108").value("recurrence").isNull());
    EXPECT_TRUE(eventWithID(run.json(), "109").value("end").isNull());
    // Event 117 refers to calendar 42, and that id is printed as stored.
    EXPECT_EQ(eventWithID(run.json(), "117").value("calendarID").toString(), "42");

    run = inspect({folderWith(CalendarFixture::withoutCalendarTable(), "nocalendars")});
    ASSERT_EQ(run.exitCode, 0);
    const QJsonArray orphans = run.json().value("calendars").toArray();
    // With no calendar table, the two calendars are built from the events' calendar ids. They have
    // no title and no colour, so both print as null.
    ASSERT_EQ(orphans.size(), 2);
    EXPECT_TRUE(orphans[0].toObject().value("title").isNull());
    EXPECT_TRUE(orphans[0].toObject().value("color").isNull());
    EXPECT_EQ(eventWithID(run.json(), "1").value("location").toString(), "Hall");
}

TEST(InspectCalendars, RefusesAFolderWithoutAReadableDatabase)
{
    const QString empty = TestEnvironment::home() + "/empty";
    ASSERT_TRUE(QDir().mkpath(empty));
    ToolRun run = inspect({empty});
    // Exit code 2 means there was no usable database. The message names the missing
    // Calendar.sqlitedb.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("Calendar.sqlitedb")) << run.err.constData();

    const QString truncated = folderWith(CalendarFixture::edgeCases(Layout::Event), "truncated");
    // Fifty bytes is shorter than SQLite's 100-byte file header, so the file cannot be opened as a
    // database.
    QFile(truncated + "/Calendar.sqlitedb").resize(50);
    run = inspect({truncated});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.json().isEmpty());

    // Damaged among its events: the messages' shape of damage, nothing printed.
    CalendarFixture::Database many;
    many.layout = Layout::CalendarItem;
    // 1500 events, each with a summary of about 90 characters, make the CalendarItem table span
    // enough pages for `damageMiddleOf` to have a middle to corrupt.
    for (int i = 1; i <= 1500; ++i) {
        CalendarFixture::Event e;
        e.id = i;
        e.calendarID = 1;
        e.summary = QStringLiteral("Event %1 ").arg(i) + QString(80, QLatin1Char('e'));
        // Starts are one hour apart: event 1 is at 01:00 on 2024-01-01, event 2 at 02:00, and so
        // on.
        e.start = CalendarFixture::at(2024, 1, 1) + 3600.0 * i;
        many.events.append(e);
    }
    const QString damaged = folderWith(many, "damaged");
    ASSERT_TRUE(SQLiteDamage::damageMiddleOf(damaged + "/Calendar.sqlitedb", "CalendarItem"));
    run = inspect({damaged});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    // Damage found while reading events fails the whole run. Stdout stays empty rather than
    // holding a partial listing.
    EXPECT_TRUE(run.err.startsWith("orvane-inspect: Calendar.sqlitedb: this database is damaged: "))
        << run.err.constData();
}

// A calendar without events is listed; a start that cannot be read is said;
// an events table that cannot file its events by calendar fails with why.
TEST(InspectCalendars, ListsEmptyCalendarsAndSaysWhatItCouldNotRead)
{
    CalendarFixture::Database database;
    database.layout = Layout::CalendarItem;
    // Calendar 2 gets no events, yet it must still be listed.
    database.calendars = {{1, "Home", "#1BADF8", {}, {}, {}}, {2, "Empty", "#FF2968", {}, {}, {}}};
    for (qint64 id = 1; id <= 2; ++id) {
        CalendarFixture::Event e;
        e.id = id;
        e.calendarID = 1;
        e.summary = QStringLiteral("Event %1").arg(id);
        // Event 1's start is text that cannot be read as a date. Event 2's start is 0 seconds,
        // which the tool prints as 2001-01-01T00:00:00Z.
        e.start = id == 1 ? QVariant(QStringLiteral("soon")) : QVariant(0.0);
        e.end = CalendarFixture::at(2024, 1, 1);
        database.events.append(e);
    }
    const QString folder = folderWith(database, "shown");
    ToolRun run = inspect({folder});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonArray calendars = run.json().value("calendars").toArray();
    ASSERT_EQ(calendars.size(), 2);
    // The eventless calendar comes first in the listing, which shows it was printed even with
    // nothing to file under it.
    EXPECT_EQ(calendars[0].toObject().value("title").toString(), "Empty");
    EXPECT_EQ(run.json().value("events").toArray().size(), 2);
    EXPECT_TRUE(eventWithID(run.json(), "1").value("start").isNull());
    EXPECT_EQ(eventWithID(run.json(), "2").value("start").toString(), "2001-01-01T00:00:00Z");
    // The unreadable start is reported as a counted warning, while the run still succeeds with
    // exit code 0.
    EXPECT_TRUE(run.err.contains("warning: 1 event has no start date that can be read"))
        << run.err.constData();

    {
        // The braces close the database before the tool is run again on the same file.
        QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(folder + "/Calendar.sqlitedb");
        // Renaming `calendar_id` leaves no way to file events by calendar. The tool must fail with
        // exit code 2 and name the missing column.
        ASSERT_TRUE(db.execute("ALTER TABLE CalendarItem RENAME COLUMN calendar_id TO cal"));
    }
    run = inspect({folder});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("the table CalendarItem has no column calendar_id"))
        << run.err.constData();
}

// Reads every file in the folder, hidden ones included, keyed by name. DTSTAMP lines are dropped
// because they carry the time of writing and would differ between two runs.
QMap<QString, QByteArray> filesOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text;
        // Splitting on '\n' and appending '\n' to every piece adds an extra newline at the end.
        // This happens the same way for both folders being compared, so it does not affect the
        // result.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.startsWith("DTSTAMP:"))
                text += line + '\n';
        files.insert(info.fileName(), text);
    }
    return files;
}

TEST(InspectCalendars, ExportWritesExactlyTheFilesOfTheJob)
{
    const CalendarFixture::Database database = CalendarFixture::edgeCases(Layout::CalendarItem);
    const QString toolOut = TestEnvironment::home() + "/tool-out";
    const ToolRun run = inspect({folderWith(database, "in"), "--export", toolOut});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    // The same fixture is read in-process, so the copy job exports exactly the calendars the tool
    // saw.
    const auto reader = loadedReader(database);
    QVariantList items;
    // The copy job takes its queue as QVariants, so each calendar pointer is wrapped.
    for (const QELCalendarDetailPtr& c : reader->getCalendars())
        items << QVariant::fromValue(c);
    const QString jobOut = TestEnvironment::home() + "/job-out";
    ASSERT_TRUE(QDir().mkpath(jobOut));
    QELCopyCalendars job;
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    job.setBaseCopyPath(jobOut);
    job.setItemQueue(items);
    job.startCopy();
    // Blocks until the delegate has recorded every queued item as copied. The output folder is
    // only compared after that.
    ASSERT_TRUE(delegate.waitForAllItemsCopied());

    const QMap<QString, QByteArray> fromTool = filesOf(toolOut);
    // File names are compared first, so a naming difference is reported separately from a content
    // difference.
    EXPECT_EQ(fromTool.keys(), filesOf(jobOut).keys());
    EXPECT_EQ(fromTool, filesOf(jobOut));
    // The CalendarItem edge-case fixture exports to ten files.
    EXPECT_EQ(fromTool.size(), 10);
}

// Events whose dates no calendar file can hold are left out of a file that is
// written whole: the export succeeds and names them as a warning. Their
// starts are said too: the listing shows them without times.
TEST(InspectCalendars, EventsWithImpossibleDatesAreLeftOutWithAWarning)
{
    CalendarFixture::Database database;
    database.layout = Layout::CalendarItem;
    database.calendars = {{1, "Home", QVariant(), QVariant(), QVariant(), QVariant()}};
    const double good = CalendarFixture::at(2024, 3, 15, 14, 30);
    const double far = 1e12; // the year 33689
    qint64 id = 0;
    // Five events: two at a real date, two at 1e12 seconds, and one at -7e10 seconds, which falls
    // before year 1. That makes three impossible events.
    for (double start : {good, far, far, -7e10, good}) {
        CalendarFixture::Event event;
        event.id = ++id;
        event.calendarID = 1;
        event.summary = QStringLiteral("Event %1").arg(id);
        event.start = start;
        // Each end is one hour after its start, so an impossible start always comes with an
        // impossible end.
        event.end = start + 3600;
        event.startTz = QStringLiteral("UTC");
        database.events << event;
    }
    const QString out = TestEnvironment::home() + "/out";
    const ToolRun run = inspect({folderWith(database, "in"), "--export", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // There are two separate warnings for the same three events. One is for leaving them out of
    // the export, the other for listing them without times.
    EXPECT_EQ(run.err.trimmed(),
              "orvane-inspect: warning: 3 events with impossible dates were left out\n"
              "orvane-inspect: warning: 3 events have start dates outside the years 1 to 9999 "
              "that a calendar can hold: they are listed without times and are not in the "
              "calendar grid");
    const QMap<QString, QByteArray> files = filesOf(out);
    // The single calendar yields a single file. Only the two events with the good date become
    // VEVENTs in it.
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().count("BEGIN:VEVENT"), 2);
}

} // namespace
