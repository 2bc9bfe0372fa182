// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCalendarStore.h"

#include <algorithm>

#include "DeviceTime.h"
#include "QELSQLiteStatement.h"
#include "ThreadCheck.h"

namespace {

// The store file is removed before every read, so the tables are made afresh.
const char* const kSchema[] = {
    "CREATE TABLE QELCalendarDetail (id INTEGER PRIMARY KEY, calendarID INTEGER, title TEXT,"
    " colorHTMLCode TEXT, colorRed INTEGER, colorGreen INTEGER, colorBlue INTEGER,"
    " isColorSpecified INTEGER, filePath TEXT)",
    "CREATE TABLE QELCalendarComponent (id INTEGER PRIMARY KEY, relationshipParent INTEGER,"
    " eventID INTEGER, timeZone TEXT, summary TEXT, componentDescription TEXT, location TEXT,"
    " componentType INTEGER, comment TEXT, categories TEXT, componentClass TEXT, geo TEXT,"
    " resources TEXT, status TEXT, percentageComplete INTEGER, priority INTEGER)",
    "CREATE TABLE QELCalendarDateTimeProperties (id INTEGER PRIMARY KEY, relationshipParent "
    "INTEGER, dtstart REAL, dtend REAL, isAllDay INTEGER, due REAL, duration TEXT, completed TEXT,"
    " freeBusy TEXT, transparency INTEGER)",
    "CREATE TABLE QELCalendarRecurranceProperties (id INTEGER PRIMARY KEY, relationshipParent "
    "INTEGER, frequency INTEGER, interval INTEGER, occurenceCount INTEGER, endDate REAL)",
};

// An absent value is bound as SQL NULL; an int is widened to qint64 first.
QVariant optional(const std::optional<qint64>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant optional(const std::optional<int>& v) { return v ? QVariant(qint64(*v)) : QVariant(); }

// Seconds since 2001-01-01 UTC, as the device counts them.
QVariant date(const QDateTime& v)
{
    // An invalid date is stored as NULL rather than as a number of seconds.
    return v.isValid() ? QVariant(DeviceTime::toReferenceSeconds(v)) : QVariant();
}

} // namespace

std::shared_ptr<QELCalendarStore> QELCalendarStore::open(const QString& filePath)
{
    // Must be called off the GUI thread, as must save.
    assertNotOnGuiThread();
    return opened(std::shared_ptr<QELCalendarStore>(new QELCalendarStore()), filePath);
}

QELCalendarStore::~QELCalendarStore() { close(); }

QStringList QELCalendarStore::schemaStatements() const { return statementsOf(kSchema); }

QELCalendarDetailPtr QELCalendarStore::insertCalendar()
{
    // The new calendar starts empty and is owned by the store's list; it reaches the file only
    // through save.
    m_calendars.push_back(std::make_shared<QELCalendarDetail>());
    return m_calendars.back();
}

void QELCalendarStore::deleteCalendar(const QELCalendarDetailPtr& calendar)
{
    // Removes by pointer identity, every copy of that pointer in the list; a calendar not in the
    // list changes nothing.
    m_calendars.erase(std::remove(m_calendars.begin(), m_calendars.end(), calendar),
                      m_calendars.end());
}

bool QELCalendarStore::save(QString* error)
{
    assertNotOnGuiThread();
    return saveAll(
        {}, [this](QString* reason) { return writeRows(reason); }, error);
}

bool QELCalendarStore::writeRows(QString* reason)
{
    // One statement per table is prepared once, then rebound and run again for every row.
    QELSQLiteStatement calendars = prepare(
        QStringLiteral("INSERT INTO QELCalendarDetail VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
    QELSQLiteStatement components =
        prepare(QStringLiteral("INSERT INTO QELCalendarComponent VALUES "
                               "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)"));
    QELSQLiteStatement times = prepare(QStringLiteral(
        "INSERT INTO QELCalendarDateTimeProperties VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"));
    QELSQLiteStatement rules = prepare(
        QStringLiteral("INSERT INTO QELCalendarRecurranceProperties VALUES (?1,?2,?3,?4,?5,?6)"));
    // If any of the four cannot be prepared, no row is written and the connection's last error is
    // reported.
    if (!calendars.isPrepared() || !components.isPrepared() || !times.isPrepared()
        || !rules.isPrepared())
        return failed(reason, lastError());
    // Row ids are numbered from 1 in the order the rows are written, not taken from the objects; a
    // component's relationshipParent is the row id of its calendar, so the second calendar's
    // components carry 2.
    qint64 calendarRow = 0;
    qint64 componentRow = 0;
    for (const QELCalendarDetailPtr& c : m_calendars) {
        calendars.bindAll({++calendarRow, optional(c->calendarID), c->title, c->colorHTMLCode,
                           optional(c->colorRed), optional(c->colorGreen), optional(c->colorBlue),
                           optional(c->isColorSpecified), c->filePath});
        // The first insert that fails ends the writing, and its statement's own message is
        // reported.
        if (!calendars.execute())
            return failed(reason, calendars.errorMessage());
        for (const QELCalendarComponentPtr& e : c->relationshipComponents) {
            components.bindAll({++componentRow, calendarRow, optional(e->eventID), e->timeZone,
                                e->summary, e->componentDescription, e->location, e->componentType,
                                e->comment, e->categories, e->componentClass, e->geo, e->resources,
                                e->status, optional(e->percentageComplete), optional(e->priority)});
            if (!components.execute())
                return failed(reason, components.errorMessage());
            if (const QELCalendarDateTimePropertiesPtr& t = e->relationshipDateTimeProperty) {
                // The date-time row takes its component's row id as both its id and its parent, so
                // each component has at most one, linked one to one.
                times.bindAll({componentRow, componentRow, date(t->dtstart), date(t->dtend),
                               qint64(t->isAllDay), date(t->due), t->duration, t->completed,
                               t->freeBusy, optional(t->transparency)});
                if (!times.execute())
                    return failed(reason, times.errorMessage());
            }
            if (const QELCalendarRecurrancePropertiesPtr& r = e->relationshipRecurranceProperty) {
                // The rule row is numbered the same way; frequency, interval and count are bound
                // as they stand, and the end date as device seconds or NULL.
                rules.bindAll({componentRow, componentRow, r->frequency, r->interval,
                               r->occurenceCount, date(r->endDate)});
                if (!rules.execute())
                    return failed(reason, rules.errorMessage());
            }
        }
    }
    // Every calendar, component, date-time and rule row has been inserted.
    return true;
}
