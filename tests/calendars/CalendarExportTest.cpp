// SPDX-License-Identifier: GPL-3.0-or-later
// The iCalendar export: the text of a calendar, checked line by line and by
// libical under two time zones, and the files a run writes.
#include <cerrno>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "CalendarTestSupport.h"
#include "CopyFailure.h"
#include "LibicalCheck.h"
#include "QELCopyCalendars.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "TestEnvironment.h"

namespace {

using CalendarFixture::Layout;

// Builds a UTC date-time; the time parts default to zero, so utc(2025, 1, 1) is midnight on 1
// January 2025, UTC.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Undoes iCalendar line folding: a CRLF followed by one space continues the line, so removing
// "\r\n " rejoins it. For example, "DESCRIPTION:ab\r\n cd\r\n" gives {"DESCRIPTION:abcd"}.
// SkipEmptyParts drops the empty piece after the final CRLF.
QStringList unfoldedLines(const QByteArray& text)
{
    return QString::fromUtf8(text).replace("\r\n ", "").split("\r\n", Qt::SkipEmptyParts);
}

// The lines of the event whose SUMMARY is `summary`.
QStringList eventLines(const QByteArray& text, const QString& summary)
{
    // The lines gathered so far, restarted at each BEGIN:VEVENT. The header and VTIMEZONE lines
    // are gathered too, but the first event's BEGIN clears them.
    QStringList current;
    for (const QString& line : unfoldedLines(text)) {
        if (line == "BEGIN:VEVENT")
            current.clear();
        current << line;
        // The SUMMARY must match exactly as written, escapes included, so callers pass escaped
        // text such as "Jahrestag\\, groß". If no event matches, the function falls through and
        // returns an empty list.
        if (line == "END:VEVENT" && current.contains("SUMMARY:" + summary))
            return current;
    }
    return {};
}

QStringList withPrefix(const QStringList& lines, const QString& prefix)
{
    // Lines are kept in their original order. A prefix such as "DTSTART" also matches
    // "DTSTART;TZID=..." because parameters follow the property name.
    QStringList found;
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            found << line;
    return found;
}

QByteArray exportOf(const QELCalendarDetailPtr& calendar)
{
    // A fixed stamp time makes the output repeatable, giving DTSTAMP:20250102T030405Z for every
    // event.
    return QELCopyCalendars::_iCSFromCalendar(*calendar, utc(2025, 1, 2, 3, 4, 5));
}

TEST(CalendarExport, WritesTheCalendarAndItsEvents)
{
    // Calendar 1 of the edge-case fixture, in the CalendarItem layout.
    const auto reader = loadedReader(CalendarFixture::edgeCases(Layout::CalendarItem));
    ASSERT_TRUE(reader);
    const QByteArray text = exportOf(calendarWithID(*reader, 1));
    EXPECT_TRUE(text.endsWith("END:VCALENDAR\r\n"));
    EXPECT_FALSE(text.contains("\r\n\r\n"));
    // Splitting on '\n' leaves the '\r' on each piece. The limit of 76 therefore allows 75 octets
    // of content plus that CR.
    for (const QByteArray& line : text.split('\n'))
        EXPECT_LE(line.size(), 76);
    const QStringList lines = unfoldedLines(text);
    // The first six unfolded lines: the fixed calendar header, then the calendar's title and
    // colour.
    EXPECT_EQ(lines.mid(0, 6),
              (QStringList{"BEGIN:VCALENDAR", "VERSION:2.0", "CALSCALE:GREGORIAN",
                           "PRODID:-//Halvern Ltd.//Orvane 11 Mac//EN", "X-WR-CALNAME:Work",
                           "X-APPLE-CALENDAR-COLOR:#ff8000"}));
    // The events' zone (the device's "start_tz"), once, before the events.
    EXPECT_EQ(text.count("BEGIN:VTIMEZONE"), 1);
    EXPECT_TRUE(lines.contains("TZID:Europe/Berlin"));
    // Byte offsets in the raw text, so the zone block must close before the first event opens.
    EXPECT_LT(text.indexOf("END:VTIMEZONE"), text.indexOf("BEGIN:VEVENT"));

    const QStringList meeting = eventLines(text, "Meeting");
    ASSERT_FALSE(meeting.isEmpty());
    EXPECT_EQ(withPrefix(meeting, "DTSTART"),
              QStringList{"DTSTART;TZID=Europe/Berlin:20240315T153000"});
    EXPECT_EQ(withPrefix(meeting, "DTEND"),
              QStringList{"DTEND;TZID=Europe/Berlin:20240315T163000"});
    EXPECT_EQ(withPrefix(meeting, "DTSTAMP"), QStringList{"DTSTAMP:20250102T030405Z"});
    // Escaping in text values: a line break becomes "\n", a comma or semicolon gets a backslash,
    // and a backslash is doubled.
    EXPECT_EQ(withPrefix(meeting, "DESCRIPTION"),
              QStringList{"DESCRIPTION:line one\\nline two\\, with\\; commas\\\\"});
    EXPECT_EQ(withPrefix(meeting, "LOCATION"), QStringList{"LOCATION:Room 1"});
    EXPECT_EQ(withPrefix(meeting, "UID").size(), 1);
    EXPECT_TRUE(withPrefix(meeting, "RRULE").isEmpty());
    // last(1) is a one-element list holding the final line, so the block is closed.
    EXPECT_EQ(meeting.last(1), QStringList{"END:VEVENT"});
    EXPECT_TRUE(meeting.contains("CLASS:PUBLIC"));

    // All-day: the device's UTC day, and the day after the last one as end.
    const QStringList holiday = eventLines(text, "Holiday");
    // All-day events carry DATE values with no zone. The end is exclusive, one day after the last
    // day.
    EXPECT_EQ(withPrefix(holiday, "DTSTART"), QStringList{"DTSTART;VALUE=DATE:20240315"});
    EXPECT_EQ(withPrefix(holiday, "DTEND"), QStringList{"DTEND;VALUE=DATE:20240316"});

    // A re-export gives every event the same UID.
    EXPECT_EQ(withPrefix(unfoldedLines(exportOf(calendarWithID(*reader, 1))), "UID"),
              withPrefix(lines, "UID"));
    // removeDuplicates returns how many entries it dropped, so 0 means no two events share a UID.
    EXPECT_EQ(withPrefix(lines, "UID").removeDuplicates(), 0);
}

TEST(CalendarExport, RepetitionRules)
{
    const auto reader = loadedReader(CalendarFixture::edgeCases(Layout::Event));
    ASSERT_TRUE(reader);
    // One row per event: the calendar ID, the SUMMARY as it appears escaped in the export, and the
    // expected RRULE lines, where an empty list means no RRULE.
    struct Case {
        qint64 calendar;
        const char* summary;
        QStringList rule;
    };
    // The three "Frequency" events expect no RRULE line at all. "Two rules" expects exactly one.
    for (const Case& c : std::vector<Case>{
             {1, "Weekly", {"RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=10"}},
             {1, "Daily until", {"RRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20240401T070000Z"}},
             {1, "Count five", {"RRULE:FREQ=DAILY;INTERVAL=1;COUNT=5"}},
             {2, "Monthly open", {"RRULE:FREQ=MONTHLY;INTERVAL=1"}},
             {2, "Frequency zero", {}},
             {2, "Frequency null", {}},
             {2, "Frequency seven", {}},
             {4, "Two rules", {"RRULE:FREQ=YEARLY;INTERVAL=1;COUNT=3"}},
             {6, "Jahrestag\\, groß", {"RRULE:FREQ=YEARLY;INTERVAL=1;UNTIL=20301230"}},
         }) {
        SCOPED_TRACE(c.summary);
        const QStringList lines =
            eventLines(exportOf(calendarWithID(*reader, c.calendar)), QString::fromUtf8(c.summary));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(withPrefix(lines, "RRULE"), c.rule);
    }
    // The year is the calendar year of 30 December.
    const QStringList yearly =
        eventLines(exportOf(calendarWithID(*reader, 6)), QString::fromUtf8("Jahrestag\\, groß"));
    // The start is 30 December 2024 and the exclusive end is the next day, 31 December 2024.
    EXPECT_EQ(withPrefix(yearly, "DTSTART"), QStringList{"DTSTART;VALUE=DATE:20241230"});
    EXPECT_EQ(withPrefix(yearly, "DTEND"), QStringList{"DTEND;VALUE=DATE:20241231"});
}

TEST(CalendarExport, CalendarsWithoutTitleOrColourAndEventsWithoutTimes)
{
    // A default-made calendar, with no title, no colour and no events until one is added below.
    QELCalendarDetail calendar; // as the database without a Calendar table gives it
    auto event = std::make_shared<QELCalendarComponent>();
    event->summary = QStringLiteral("Timeless");
    calendar.relationshipComponents.push_back(event);
    const QByteArray text = QELCopyCalendars::_iCSFromCalendar(calendar, utc(2025, 1, 1));
    EXPECT_FALSE(text.contains("X-WR-CALNAME"));
    // With no colour, #000000 is written, while the title line is left out altogether.
    EXPECT_TRUE(text.contains("\r\nX-APPLE-CALENDAR-COLOR:#000000\r\n"));
    const QStringList lines = eventLines(text, "Timeless");
    // An event with no times gets neither a DTSTART nor a DTEND line.
    EXPECT_TRUE(withPrefix(lines, "DTSTART").isEmpty());
    EXPECT_TRUE(withPrefix(lines, "DTEND").isEmpty());
}

// Every fixture's export parses without errors, and each start is the same
// instant whatever the zone of the computer writing and reading it.
class LibicalCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(LibicalCheck, EveryFixtureParsesWithTheRightInstants)
{
    // Runs the whole check under the zone named by the parameter, so the writer's local zone
    // differs from run to run.
    ScopedTimeZone zone(GetParam());
    std::vector<CalendarFixture::Database> fixtures = {
        CalendarFixture::edgeCases(Layout::Event),
        CalendarFixture::edgeCases(Layout::CalendarItem),
        CalendarFixture::edgeCases(Layout::CalendarItemLocationByOwner),
        CalendarFixture::edgeCases(Layout::CalendarItemLocationByRowid),
        CalendarFixture::edgeCases(Layout::EventAndCalendarItem),
        CalendarFixture::colourComponents(),
        CalendarFixture::withoutCalendarTable(),
        CalendarFixture::demo(utc(2025, 6, 15, 12)),
    };
    // Counts the events compared. The final check of more than 30 keeps the test from passing on
    // exports that hold few or no events.
    int checked = 0;
    for (size_t f = 0; f < fixtures.size(); ++f) {
        SCOPED_TRACE(f);
        // Each fixture gets its own database file, named by its index, e.g. fixture3.sqlitedb.
        const auto reader = loadedReader(fixtures[f], QStringLiteral("fixture%1.sqlitedb").arg(f));
        ASSERT_TRUE(reader);
        for (const QELCalendarDetailPtr& calendar : reader->getCalendars()) {
            const LibicalResult parsed = parseWithLibical(exportOf(calendar));
            ASSERT_TRUE(parsed.parsed);
            EXPECT_EQ(parsed.errors, 0) << parsed.errorTexts.join("\n").toStdString();
            EXPECT_TRUE(parsed.errorTexts.isEmpty());
            EXPECT_TRUE(parsed.everyRuleParses) << parsed.rules.join("\n").toStdString();
            // Parsed events are paired with the calendar's components by position, so the export
            // must keep the components' order.
            ASSERT_EQ(parsed.events.size(), qsizetype(calendar->relationshipComponents.size()));
            for (qsizetype i = 0; i < parsed.events.size(); ++i) {
                const QELCalendarComponent& event = *calendar->relationshipComponents[size_t(i)];
                const LibicalEvent& got = parsed.events[i];
                EXPECT_EQ(got.summary, event.summary);
                EXPECT_EQ(got.description,
                          QString(event.componentDescription).replace("\r\n", "\n"));
                const QELCalendarDateTimeProperties& times = *event.relationshipDateTimeProperty;
                if (times.isAllDay == 1) {
                    EXPECT_TRUE(got.startIsDate);
                    // All-day dates are taken from the start's UTC date, matching the export's
                    // rule of using the device's UTC day.
                    EXPECT_EQ(got.start.date(), times.dtstart.toUTC().date());
                    if (got.end.isValid()) {
                        EXPECT_TRUE(got.endIsDate);
                        EXPECT_GT(got.end.date(), got.start.date());
                    }
                } else {
                    EXPECT_FALSE(got.startIsDate);
                    // Timed starts are compared as epoch seconds, so the same instant must come
                    // back whatever zone wrote or read the text.
                    EXPECT_EQ(got.start.toSecsSinceEpoch(), times.dtstart.toSecsSinceEpoch());
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 30);
}

// googletest names may hold only letters, digits and underscores, so the zone IDs, which contain
// slashes, are mapped to "NewYork" (index 0) and "Tokyo".
INSTANTIATE_TEST_SUITE_P(Zones, LibicalCheck, ::testing::Values("America/New_York", "Asia/Tokyo"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "NewYork" : "Tokyo");
                         });

QVariantList queueOf(const QList<QELCalendarDetailPtr>& calendars)
{
    // Wraps each calendar pointer in a QVariant, the form setItemQueue takes.
    QVariantList items;
    for (const QELCalendarDetailPtr& c : calendars)
        items << QVariant::fromValue(c);
    return items;
}

TEST(CalendarExportJob, WritesOneSafelyNamedFilePerCalendar)
{
    const auto reader = loadedReader(CalendarFixture::edgeCases(Layout::CalendarItem));
    ASSERT_TRUE(reader);
    const QString out = TestEnvironment::home() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    // A file of an earlier run stays; the new one is numbered beside it.
    {
        // A file already in the folder, holding "old". The run must not overwrite it and writes
        // "a_b 1.ics" beside it instead.
        QFile old(out + "/a_b.ics");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    QELCopyCalendars job;
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    job.setBaseCopyPath(out);
    job.setItemQueue(queueOf(reader->getCalendars()));
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    EXPECT_EQ(job.failedItemCount(), 0u);
    // Hidden files are listed too, so a name made to start with a dot would still show up here.
    QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
    // Sorted so the comparison does not depend on the order the directory is read in.
    std::sort(files.begin(), files.end());
    // Names are compared case-folded within a run, so "work" does not take
    // the file of "Work" on a disk that ignores case.
    EXPECT_EQ(
        files,
        (QStringList{"Calendar 1.ics", "Calendar 2.ics", "Calendar.ics", "Only zero starts.ics",
                     "Without events.ics", "Work 1.ics", "Work.ics", "a_b 1.ics", "a_b.ics",
                     "work 2.ics", QString::fromUtf8("Ärger; Termin, neu.ics")}))
        << files.join(", ").toStdString();
    // The numbered file is the newly written calendar, not the old file's text.
    QFile work(out + "/a_b 1.ics");
    ASSERT_TRUE(work.open(QIODevice::ReadOnly));
    EXPECT_TRUE(work.readAll().startsWith("BEGIN:VCALENDAR"));
    QFile old(out + "/a_b.ics");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    // Ten begins match the ten new files: the eleven listed files minus the old "a_b.ics".
    EXPECT_EQ(delegate.begins().size(), 10u);
    EXPECT_EQ(delegate.begins()[0].senderClass, std::type_index(typeid(QELCopyCalendars)));
    // Nothing is written beside the output folder, in the home folder itself.
    EXPECT_TRUE(QDir(TestEnvironment::home()).entryList({"*.ics"}).isEmpty());
}

// A calendar file moved out of the folder while the export goes on is not
// counted as copied, and the end says so; every other file stays.
TEST(CalendarExportJob, AFileMovedAwayDuringTheRunIsNotCountedAsCopied)
{
    const auto reader = loadedReader(CalendarFixture::colourComponents());
    ASSERT_TRUE(reader);
    const QString out = TestEnvironment::home() + "/moved-export";
    const QString away = TestEnvironment::home() + "/moved-export-away";
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(QDir().mkpath(away));
    QELCopyCalendars job;
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    job.setBaseCopyPath(out);
    bool moved = false;
    // The hook gets the number of each item as it is taken. When the second calendar starts, the
    // first calendar's file, Blue.ics, is moved away.
    job.setItemTakenHook([&](quint32 item) {
        if (item == 2)
            moved = QFile::rename(out + "/Blue.ics", away + "/Blue.ics");
    });
    job.setItemQueue(queueOf(reader->getCalendars()));
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    // Confirms the rename ran, so Blue.ics existed when the second item was taken.
    ASSERT_TRUE(moved);
    const QELCopyOutcome outcome = job.outcome();
    // Blue.ics is counted as gone rather than copied, leaving one copy: Partial.ics.
    EXPECT_EQ(outcome.goneItems, 1u);
    EXPECT_EQ(outcome.copied, 1u);
    EXPECT_FALSE(outcome.complete());
    EXPECT_TRUE(QELCopyEndMessage::detail(outcome).contains("moved or removed"))
        << QELCopyEndMessage::detail(outcome).toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"Partial.ics"});
}

// A folder that turns read-only after the first calendar: that one stays
// and is counted, the other is told as not copied because the folder is
// read-only, named.
TEST(CalendarExportJob, AFolderThatTurnsReadOnlyMidwayIsNamedAsSuch)
{
    const auto reader = loadedReader(CalendarFixture::colourComponents());
    ASSERT_TRUE(reader);
    const QString out = TestEnvironment::home() + "/export-turning-read-only";
    ASSERT_TRUE(QDir().mkpath(out));
    QELCopyCalendars job;
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    // Held in an optional so the injected write failure, with the read-only errno, starts only
    // when the second item is taken. Resetting it after the run ends the failure before the
    // outcome is read.
    std::optional<CopyFailures::ScopedInjectedWriteFailure> readOnly;
    job.setItemTakenHook([&](quint32 item) {
        if (item == 2)
            readOnly.emplace(EROFS);
    });
    job.setBaseCopyPath(out);
    job.setItemQueue(queueOf(reader->getCalendars()));
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    readOnly.reset();
    const QELCopyOutcome outcome = job.outcome();
    // With two calendars and one written, the top line reads "1 of 2 items copied".
    EXPECT_EQ(QELCopyEndMessage::topLine(outcome, "all"), "1 of 2 items copied");
    EXPECT_EQ(QELCopyEndMessage::detail(outcome),
              "1 item could not be copied: the folder " + out + " is read-only");
    // Only the first calendar's file exists; the second was refused.
    EXPECT_EQ(QDir(out).entryList({"*.ics"}, QDir::Files).size(), 1);
}

TEST(CalendarExportJob, NoFolderOrAFolderThatCannotBeWritten)
{
    const auto reader = loadedReader(CalendarFixture::colourComponents());
    ASSERT_TRUE(reader);
    QELCopyCalendars job;
    RecordingCopyDelegate delegate;
    job.setDelegate(&delegate);
    job.setItemQueue(queueOf(reader->getCalendars()));
    // No base path is set. The run ends without beginning any calendar.
    job.startCopy();
    ASSERT_TRUE(delegate.waitForAllItemsCopied());
    EXPECT_TRUE(delegate.begins().empty());

    job.setBaseCopyPath(TestEnvironment::home() + "/missing/folder");
    job.setItemQueue(queueOf(reader->getCalendars()));
    job.startCopy();
    // Waits for the second end of a run, since the first run's end has already been counted.
    ASSERT_TRUE(delegate.waitForAllItemsCopied(2));
    // Told before the first calendar, and nothing is made elsewhere.
    EXPECT_TRUE(delegate.begins().empty());
    // Both calendars fail, because the folder is missing before the first one starts.
    EXPECT_EQ(job.failedItemCount(), 2u);
    // The missing folder is not created along the way.
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::home() + "/missing"));
}

} // namespace
