// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCalendarsDbReader.h"

#include <algorithm>

#include <sqlite3.h>

#include <QHash>
#include <QSet>
#include <QStringList>

#include "DeviceTime.h"
#include "Log.h"
#include "QELCalendarStore.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"

namespace {

// A table of the file, or a view a hostile file put in its place (which the
// read then meets and its budget ends).
bool hasTable(sqlite3* db, const char* table)
{
    return QELSQLiteHelper::doesDatabaseContainTableOrView(db, QLatin1String(table));
}

// The first failure of a statement ends the read.
void failed(const char* what, const QELSQLiteStatement& statement)
{
    QELSQLiteStepBudget::failStatement("Calendars", what, statement.errorMessage());
}

// The column names of a table (a constant of ours), lower-cased.
// A table whose columns cannot be read (a view that names a function the
// file may not run) ends the read: taken for a table without columns, its
// rows would be left out without a word.
QSet<QString> columnsOf(sqlite3* db, const char* table)
{
    QSet<QString> columns;
    QELSQLiteStatement info(db, QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
    const bool complete = info.forEachRow([&columns](const QELSQLiteStatement& row) {
        columns.insert(row.text(row.columnIndex(QStringLiteral("name"))).toLower());
        return true;
    });
    if (!complete)
        failed(table, info);
    return columns;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The hexadecimal pair at `position`; none when the text ends first or the
// characters are not hexadecimal digits.
std::optional<int> hexPair(const QString& text, qsizetype position)
{
    if (position + 2 > text.size() || !isHexDigit(text[position])
        || !isHexDigit(text[position + 1]))
        return std::nullopt;
    return text.mid(position, 2).toInt(nullptr, 16);
}

// The longest an event can last: an end further away is a damaged value,
// and the grid and the exports would otherwise walk every day of it.
constexpr int kMaxEventYears = 100;
// The years a calendar can hold a start in (a calendar file writes four
// digits): a start outside them is a damaged value, which the grid and the
// exports cannot place.
constexpr int kFirstStartYear = 1;
constexpr int kLastStartYear = 9999;

// "CalendarItem.entity_type" of an event; later systems keep their
// reminders (3) in the same table.
constexpr int kEventEntityType = 2;

// A device time of a row: seconds since 2001 stored as a number, or as a text
// that is one. None for NULL, a blob, a text that is not a number, or a value
// no date can hold; 0 is a date (the first second of 2001).
std::optional<QDateTime> deviceTime(const QELSQLiteStatement& row, int column)
{
    double seconds = 0;
    switch (row.columnType(column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        seconds = row.real(column);
        break;
    case SQLITE_TEXT: {
        bool number = false;
        seconds = row.text(column).trimmed().toDouble(&number);
        if (!number)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    const QDateTime time = DeviceTime::fromReferenceSeconds(seconds);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString textOrEmpty(const QELSQLiteStatement& row, int column)
{
    // NULL reads as the empty text, as the device databases are read everywhere.
    return QELSQLiteHelper::stringValueForColumnFromStatment(column, row);
}

} // namespace

std::unique_ptr<QELCalendarsDbReader> QELCalendarsDbReader::initWithCalendarsDbPath(
    const QString& path)
{
    std::unique_ptr<QELCalendarsDbReader> reader(new QELCalendarsDbReader());
    if (!reader->init())
        return nullptr;
    reader->_dbPath = path;
    return reader;
}

std::optional<QColor> QELCalendarsDbReader::colorWithHexARGB(const QString& text)
{
    if (text.size() != 9)
        return std::nullopt;
    const std::optional<int> a = hexPair(text, 1);
    const std::optional<int> r = hexPair(text, 3);
    const std::optional<int> g = hexPair(text, 5);
    const std::optional<int> b = hexPair(text, 7);
    if (!a || !r || !g || !b)
        return std::nullopt;
    return QColor::fromRgbF(*r / 255.0f, *g / 255.0f, *b / 255.0f, *a / 255.0f);
}

bool QELCalendarsDbReader::loadCalendars()
{
    assertNotOnGuiThread();
    m_lastError.clear();
    m_warnings.clear();
    m_eventsWithoutStart = 0;
    m_eventsWithStartOutOfRange = 0;
    if (!QELCalendarsReader::loadCalendars()) {
        m_lastError = QStringLiteral("no calendar database at \"%1\"").arg(_dbPath);
        return true;
    }
    // Every statement of the read shares one budget, and the first that
    // fails ends it.
    const QELSQLiteStepBudget::Read whole(m_readBudget);
    QString error;
    _calendarDatabase = QELSQLiteDatabase::openCopyReadOnly(_dbPath, &error);
    if (!_calendarDatabase.isOpen()) {
        m_lastError = error;
        qCWarning(lcOrvane) << "cannot open the calendar database" << _dbPath << error;
        return true;
    }
    QHash<qint64, QELCalendarDetailPtr> byID;
    readCalendars(byID);
    if (!whole.failed() && m_lastError.isEmpty())
        readEvents(byID);
    if (whole.failed())
        m_lastError = whole.error();
    // A calendar without events is listed as the device has it; after a
    // failure none is, since a calendar read in part would look whole.
    if (!m_lastError.isEmpty()) {
        qCWarning(lcOrvane).noquote() << "Calendars:" << m_lastError;
        m_warnings.clear();
        for (const QELCalendarDetailPtr& calendar : std::vector(m_store->calendars()))
            m_store->deleteCalendar(calendar);
    } else {
        m_warnings += whole.warnings();
        if (m_eventsWithoutStart > 0)
            m_warnings.append(
                m_eventsWithoutStart == 1
                    ? QStringLiteral("1 event has no start date that can be read: it is listed "
                                     "without times and is not in the calendar grid")
                    : QStringLiteral("%1 events have no start date that can be read: they are "
                                     "listed without times and are not in the calendar grid")
                          .arg(m_eventsWithoutStart));
        if (m_eventsWithStartOutOfRange > 0)
            m_warnings.append(
                (m_eventsWithStartOutOfRange == 1
                     ? QStringLiteral("1 event has a start date outside the years %2 to %3 that "
                                      "a calendar can hold: it is listed without times and is "
                                      "not in the calendar grid")
                     : QStringLiteral("%1 events have start dates outside the years %2 to %3 "
                                      "that a calendar can hold: they are listed without times "
                                      "and are not in the calendar grid")
                           .arg(m_eventsWithStartOutOfRange))
                    .arg(kFirstStartYear)
                    .arg(kLastStartYear));
        for (const QString& warning : std::as_const(m_warnings))
            qCWarning(lcOrvane).noquote() << "Calendars:" << warning;
    }
    if (!m_store->save(&error))
        qCWarning(lcOrvane) << "cannot save the calendar store" << error;
    _calendarDatabase.close();
    return true;
}

void QELCalendarsDbReader::readCalendars(QHash<qint64, QELCalendarDetailPtr>& byID)
{
    sqlite3* db = _calendarDatabase.handle();
    if (!hasTable(db, "Calendar"))
        return;
    // Only the columns read: a row's every value is built before any is read.
    QString error;
    const QString columns = QELSQLiteHelper::columnsPresent(
        db, QStringLiteral("Calendar"),
        {QStringLiteral("color"), QStringLiteral("color_r"), QStringLiteral("color_g"),
         QStringLiteral("color_b"), QStringLiteral("title")},
        QString(), &error);
    if (!error.isEmpty()) {
        QELSQLiteStepBudget::failStatement("Calendars", "the calendars", error);
        return;
    }
    // The row of a calendar is what its events name, whether the table
    // declares the column or not.
    QELSQLiteStatement rows(
        db,
        QStringLiteral("SELECT ROWID AS calendar_rowid%1%2 FROM Calendar")
            .arg(columns.isEmpty() ? QString() : QStringLiteral(", "), columns));
    if (!rows.isPrepared()) {
        failed("the calendars", rows);
        return;
    }
    const int rowID = rows.columnIndex(QStringLiteral("calendar_rowid"));
    const int colour = rows.columnIndex(QStringLiteral("color"));
    const int red = rows.columnIndex(QStringLiteral("color_r"));
    const int green = rows.columnIndex(QStringLiteral("color_g"));
    const int blue = rows.columnIndex(QStringLiteral("color_b"));
    const int title = rows.columnIndex(QStringLiteral("title"));
    // Every layout names its calendars: a table without the column is
    // another file's, and its calendars are listed without names, said so.
    if (title < 0)
        m_warnings.append(QStringLiteral("The names of the calendars could not be read: the "
                                         "table Calendar has no column title"));
    const bool complete = rows.forEachRow([&](const QELSQLiteStatement& row) {
        // Events name their calendar by its row: a row without one can own none.
        if (rowID < 0 || row.isNull(rowID))
            return true;
        const qint64 id = row.int64(rowID);
        if (byID.contains(id))
            return true;
        QELCalendarDetailPtr calendar = m_store->insertCalendar();
        calendar->calendarID = id;
        if (colour >= 0) {
            calendar->colorHTMLCode = textOrEmpty(row, colour);
            const QString& code = calendar->colorHTMLCode;
            // "#RRGGBB"; a shorter or malformed text keeps its code but sets
            // no numbers.
            if (code.size() > 5) {
                const std::optional<int> r = hexPair(code, 1);
                const std::optional<int> g = hexPair(code, 3);
                const std::optional<int> b = hexPair(code, 5);
                if (r && g && b) {
                    calendar->colorRed = *r;
                    calendar->colorGreen = *g;
                    calendar->colorBlue = *b;
                }
            }
        } else {
            auto component = [&row](int column) -> std::optional<int> {
                if (column < 0)
                    return std::nullopt;
                return static_cast<int>(std::clamp<qint64>(row.int64(column), 0, 255));
            };
            calendar->colorRed = component(red);
            calendar->colorGreen = component(green);
            calendar->colorBlue = component(blue);
            calendar->colorHTMLCode = QString::asprintf(
                "#%.2x%.2x%.2x", calendar->colorRed.value_or(0), calendar->colorGreen.value_or(0),
                calendar->colorBlue.value_or(0));
        }
        if (title >= 0)
            calendar->title = textOrEmpty(row, title);
        byID.insert(id, calendar);
        return true;
    });
    if (!complete)
        failed("the calendars", rows);
}

void QELCalendarsDbReader::readEvents(QHash<qint64, QELCalendarDetailPtr>& byID)
{
    sqlite3* db = _calendarDatabase.handle();
    // Older systems keep events in "Event"; that table wins where both
    // exist, unless it is empty beside a "CalendarItem" that holds events.
    bool older = hasTable(db, "Event");
    if (older && hasTable(db, "CalendarItem")) {
        QString error;
        const qint64 rows = QELSQLiteHelper::countRows(db, QStringLiteral("Event"), 0, &error);
        if (rows < 0) {
            QELSQLiteStepBudget::failStatement("Calendars", "the events", error);
            return;
        }
        older = rows > 0;
    }
    const char* table = older ? "Event" : "CalendarItem";
    if (!older && !hasTable(db, "CalendarItem")) {
        // Every layout keeps its events beside its calendars: calendars
        // without either table would look empty when their events are lost.
        if (hasTable(db, "Calendar"))
            m_warnings.append(QStringLiteral("The events could not be read: the file has no "
                                             "table Event or CalendarItem"));
        return;
    }
    const QSet<QString> columns = columnsOf(db, table);
    if (QELSQLiteStepBudget::Read::current() && QELSQLiteStepBudget::Read::current()->failed())
        return;
    // Every layout files its events by calendar: without the column the
    // events are there but cannot be told apart, which is a file this reader
    // cannot read, not one without events.
    if (!columns.contains(QStringLiteral("calendar_id"))) {
        m_lastError = QStringLiteral("the events cannot be read: the table %1 has no column "
                                     "calendar_id")
                          .arg(QLatin1String(table));
        return;
    }
    // The columns every layout has: one that is missing leaves that detail
    // of every event out, and the user is told which.
    QStringList missing;
    for (const char* column : {"summary", "start_date", "end_date", "all_day"}) {
        if (!columns.contains(QLatin1String(column)))
            missing << QLatin1String(column);
    }
    if (!missing.isEmpty())
        m_warnings.append(QStringLiteral("Some details of the events could not be read: the "
                                         "table %1 has no column %2")
                              .arg(QLatin1String(table), missing.join(QStringLiteral(", "))));

    // Only columns the table has are selected: a missing start column gives
    // events without times, counted below.
    QStringList select{QStringLiteral("event.ROWID AS item_rowid"),
                       QStringLiteral("event.calendar_id AS item_calendar_id")};
    for (const char* column :
         {"summary", "description", "all_day", "start_date", "end_date", "start_tz"}) {
        if (columns.contains(QLatin1String(column)))
            select << QStringLiteral("event.%1 AS %1").arg(QLatin1String(column));
    }
    QString joins;
    QString order = QStringLiteral(" ORDER BY event.ROWID");
    if (older && columns.contains(QStringLiteral("location")))
        select << QStringLiteral("event.location AS location");
    // A table that some system versions lack is no repetition; one that is
    // there without what links or describes a repetition is said so.
    if (hasTable(db, "Recurrence")) {
        const QSet<QString> recurrence = columnsOf(db, "Recurrence");
        QString link = QLatin1String(older ? "event_id" : "owner_id");
        if (!recurrence.contains(link))
            link = QLatin1String(older ? "owner_id" : "event_id");
        if (recurrence.contains(link) && recurrence.contains(QStringLiteral("frequency"))) {
            joins += QStringLiteral(" LEFT OUTER JOIN Recurrence recur ON recur.%1 = event.ROWID")
                         .arg(link);
            for (const char* column : {"frequency", "interval", "count"}) {
                if (recurrence.contains(QLatin1String(column)))
                    select << QStringLiteral("recur.\"%1\" AS \"%1\"").arg(QLatin1String(column));
            }
            if (recurrence.contains(QStringLiteral("end_date")))
                select << QStringLiteral("recur.end_date AS recur_end_date");
            // An event with two repetition rows is one event: its first row wins.
            order += QStringLiteral(", recur.ROWID");
        } else {
            m_warnings.append(
                QStringLiteral("The repetitions of the events could not be read: the table "
                               "Recurrence has no column %1")
                    .arg(recurrence.contains(link)
                             ? QStringLiteral("frequency")
                             : QLatin1String(older ? "event_id" : "owner_id")));
        }
    }
    if (!older && hasTable(db, "Location")) {
        const QSet<QString> location = columnsOf(db, "Location");
        if (location.contains(QStringLiteral("title"))) {
            // Later systems link an item to its place by "location_id"; some
            // link the place to its item by "item_owner_id".
            QString on = QStringLiteral("loca.ROWID = event.ROWID");
            if (columns.contains(QStringLiteral("location_id")))
                on = QStringLiteral("loca.ROWID = event.location_id");
            else if (location.contains(QStringLiteral("item_owner_id")))
                on = QStringLiteral("loca.item_owner_id = event.ROWID");
            joins += QStringLiteral(" LEFT OUTER JOIN Location loca ON ") + on;
            select << QStringLiteral("loca.title AS location");
            order += QStringLiteral(", loca.ROWID");
        } else {
            m_warnings.append(QStringLiteral("The places of the events could not be read: the "
                                             "table Location has no column title"));
        }
    }
    // The later table holds reminders beside the events: only the events
    // are read (a reminder without a due date has no start either). A row
    // that does not say what it is is taken for an event, as in a table
    // without the column.
    const QString where = columns.contains(QStringLiteral("entity_type"))
        ? QStringLiteral(" WHERE (event.entity_type = %1 OR event.entity_type IS NULL)")
              .arg(kEventEntityType)
        : QString();
    QELSQLiteStatement rows(
        db,
        QStringLiteral("SELECT %1 FROM %2 event%3%4%5")
            .arg(select.join(QStringLiteral(", ")), QLatin1String(table), joins, where, order));
    if (!rows.isPrepared()) {
        failed("the events", rows);
        return;
    }
    const int rowID = rows.columnIndex(QStringLiteral("item_rowid"));
    const int calendarID = rows.columnIndex(QStringLiteral("item_calendar_id"));
    const int summary = rows.columnIndex(QStringLiteral("summary"));
    const int description = rows.columnIndex(QStringLiteral("description"));
    const int location = rows.columnIndex(QStringLiteral("location"));
    const int allDay = rows.columnIndex(QStringLiteral("all_day"));
    const int start = rows.columnIndex(QStringLiteral("start_date"));
    const int end = rows.columnIndex(QStringLiteral("end_date"));
    const int timeZone = rows.columnIndex(QStringLiteral("start_tz"));
    const int frequency = rows.columnIndex(QStringLiteral("frequency"));
    const int interval = rows.columnIndex(QStringLiteral("interval"));
    const int count = rows.columnIndex(QStringLiteral("count"));
    const int recurEnd = rows.columnIndex(QStringLiteral("recur_end_date"));

    QSet<qint64> seen;
    QELCalendarDetailPtr orphans; // events without a calendar id
    const bool complete = rows.forEachRow([&](const QELSQLiteStatement& row) {
        const qint64 id = row.int64(rowID);
        if (seen.contains(id))
            return true;
        seen.insert(id);
        QELCalendarDetailPtr calendar;
        if (row.isNull(calendarID)) {
            if (!orphans)
                orphans = m_store->insertCalendar();
            calendar = orphans;
        } else {
            const qint64 owner = row.int64(calendarID);
            calendar = byID.value(owner);
            if (!calendar) {
                calendar = m_store->insertCalendar();
                calendar->calendarID = owner;
                byID.insert(owner, calendar);
            }
        }
        auto event = std::make_shared<QELCalendarComponent>();
        event->eventID = id;
        event->componentType = 1;
        event->relationshipParent = calendar.get();
        if (summary >= 0)
            event->summary = textOrEmpty(row, summary);
        if (description >= 0)
            event->componentDescription = textOrEmpty(row, description);
        if (location >= 0)
            event->location = textOrEmpty(row, location);
        if (timeZone >= 0)
            event->timeZone = textOrEmpty(row, timeZone);
        // An event whose start cannot be read is listed all the same, without
        // times, and counted: the grid cannot place it.
        std::optional<QDateTime> startTime = start >= 0 ? deviceTime(row, start) : std::nullopt;
        if (!startTime) {
            ++m_eventsWithoutStart;
        } else if (startTime->date().year() < kFirstStartYear
                   || startTime->date().year() > kLastStartYear) {
            ++m_eventsWithStartOutOfRange;
            startTime.reset();
        }
        if (start >= 0) {
            auto times = std::make_shared<QELCalendarDateTimeProperties>();
            if (startTime)
                times->dtstart = *startTime;
            // The device writes 0 for "no end".
            if (end >= 0 && row.real(end) != 0)
                times->dtend = deviceTime(row, end).value_or(QDateTime());
            if (times->dtstart.isValid() && times->dtend.isValid()
                && times->dtend > times->dtstart.addYears(kMaxEventYears)) {
                qCWarning(lcOrvane) << "an event ends more than" << kMaxEventYears
                                    << "years after its start; it is cut there";
                times->dtend = times->dtstart.addYears(kMaxEventYears);
            }
            times->isAllDay = allDay >= 0 && row.int64(allDay) == 1 ? 1 : 0;
            times->relationshipParent = event.get();
            event->relationshipDateTimeProperty = times;
        }
        if (frequency >= 0 && row.int64(frequency) != 0) {
            auto rule = std::make_shared<QELCalendarRecurranceProperties>();
            rule->frequency = row.int64(frequency);
            rule->interval = interval >= 0 ? row.int64(interval) : 0;
            rule->occurenceCount = count >= 0 ? row.int64(count) : 0;
            if (recurEnd >= 0 && row.real(recurEnd) != 0)
                rule->endDate = DeviceTime::fromReferenceSeconds(row.real(recurEnd));
            rule->relationshipParent = event.get();
            event->relationshipRecurranceProperty = rule;
        }
        calendar->relationshipComponents.push_back(std::move(event));
        return true;
    });
    if (!complete)
        failed("the events", rows);
}
