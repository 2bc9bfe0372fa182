// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect calendars (FOLDER | --backup UDID) [--export DIR]`: the
// calendars and events of Calendar.sqlitedb as the calendar store holds them;
// --export writes the iCalendar files the export job writes.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "BackupFileSource.h"
#include "InspectExport.h"
#include "InspectJson.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "QELCalendarsDbReader.h"
#include "QELCopyCalendars.h"

namespace {

using InspectJson::date;
using InspectJson::flag;
using InspectJson::id;
using InspectJson::text;

constexpr int kCalendarDatabaseType = 1;

// The device keeps an all-day event's day at UTC midnight: the day is shown so.
QJsonValue eventDate(const QDateTime& value, bool allDay)
{
    if (!allDay || !value.isValid())
        return date(value);
    return date(QDateTime(value.toUTC().date(), QTime(0, 0), Qt::UTC));
}

// The calendars, then every calendar's events, one at a time; answers the exit code.
int printCalendars(const QList<QELCalendarDetailPtr>& calendars)
{
    InspectJsonStream out;
    out.beginObject();
    out.beginArray(QStringLiteral("calendars"));
    for (const QELCalendarDetailPtr& calendar : calendars) {
        QJsonObject c;
        c.insert(QStringLiteral("id"), id(calendar->calendarID));
        c.insert(QStringLiteral("title"), text(calendar->title));
        c.insert(QStringLiteral("color"),
                 calendar->colorHTMLCode.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                   : QJsonValue(calendar->colorHTMLCode));
        out.value(c);
    }
    out.end();
    out.beginArray(QStringLiteral("events"));
    for (const QELCalendarDetailPtr& calendar : calendars) {
        for (const QELCalendarComponentPtr& event : calendar->relationshipComponents) {
            const QELCalendarDateTimePropertiesPtr& times = event->relationshipDateTimeProperty;
            const bool allDay = times && times->isAllDay == 1;
            // An all-day event ends where its calendar file says: at the
            // midnight after its last day, not at its start.
            QJsonValue end = QJsonValue(QJsonValue::Null);
            if (times && allDay) {
                const QDate day = QELCopyCalendars::allDayEndDate(times->dtstart, times->dtend);
                if (day.isValid())
                    end = date(QDateTime(day, QTime(0, 0), Qt::UTC));
            } else if (times) {
                end = eventDate(times->dtend, false);
            }
            const std::optional<QString> rule = QELCopyCalendars::recurrenceRuleOf(*event);
            // Member by member in the order of their keys, as a QJsonObject
            // prints them, without building one for every event.
            out.beginObject();
            out.member(QStringLiteral("allDay"),
                       flag(times ? std::optional<bool>(allDay) : std::nullopt));
            out.member(QStringLiteral("calendarID"), id(calendar->calendarID));
            out.member(QStringLiteral("description"), text(event->componentDescription));
            out.member(QStringLiteral("end"), end);
            out.member(QStringLiteral("id"), id(event->eventID));
            out.member(QStringLiteral("location"), text(event->location));
            out.member(QStringLiteral("recurrence"),
                       rule ? QJsonValue(*rule) : QJsonValue(QJsonValue::Null));
            out.member(QStringLiteral("start"),
                       times ? eventDate(times->dtstart, allDay) : QJsonValue(QJsonValue::Null));
            out.member(QStringLiteral("summary"), text(event->summary));
            out.member(QStringLiteral("timeZone"),
                       event->timeZone.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(event->timeZone));
            out.end();
        }
    }
    out.end();
    return out.finish();
}

// Writes the files; the exit code of the export (InspectExport::ended).
int exportCalendars(const QList<QELCalendarDetailPtr>& calendars, const QString& folder)
{
    QVariantList items;
    for (const QELCalendarDetailPtr& calendar : calendars)
        items.append(QVariant::fromValue(calendar));
    QELCopyCalendars job;
    job.setBaseCopyPath(QDir(folder).absolutePath());
    job.setItemQueue(items);
    return InspectExport::ended(InspectExport::run(job), QStringLiteral("the calendar files"),
                                folder);
}

int inspectCalendars(const InspectRequest& request)
{
    const QString path = request.source.GetPathToDataOfType(kCalendarDatabaseType);
    if (path.isEmpty() && !request.source.lookupFailure().isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("Calendar.sqlitedb"),
                                              request.source.lookupFailure());
    if (path.isEmpty())
        return InspectSubcommands::fail(
            QStringLiteral("no Calendar.sqlitedb in %1").arg(request.input));
    std::unique_ptr<QELCalendarsDbReader> reader =
        QELCalendarsDbReader::initWithCalendarsDbPath(path);
    if (!reader)
        return InspectSubcommands::fail(QStringLiteral("no calendar store could be made"),
                                        InspectSubcommands::kWriteFailed);
    reader->loadCalendars();
    const QList<QELCalendarDetailPtr> calendars = reader->getCalendars();
    QFile::remove(path);
    // Damage is reported as the messages report theirs: the file, then why.
    if (reader->lastError().startsWith(QLatin1String("this database is damaged")))
        return InspectSubcommands::fail(QStringLiteral("Calendar.sqlitedb: ")
                                        + reader->lastError());
    if (calendars.isEmpty() && !reader->lastError().isEmpty())
        return InspectSubcommands::fail(
            QStringLiteral("the Calendar.sqlitedb of %1 cannot be read: %2")
                .arg(request.input, reader->lastError()));
    if (!request.exportFolder.isNull()) {
        if (!QDir().mkpath(request.exportFolder))
            return InspectSubcommands::fail(
                QStringLiteral("cannot make the folder %1").arg(request.exportFolder),
                InspectSubcommands::kWriteFailed);
        if (const int code = exportCalendars(calendars, request.exportFolder);
            code != InspectSubcommands::kSucceeded)
            return code;
    }
    const int printed = printCalendars(calendars);
    // The calendars are whole; what their events had to go without is said.
    for (const QString& warning : reader->warnings())
        InspectSubcommands::fail(QStringLiteral("warning: ") + warning);
    return printed;
}

[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("calendars"),
    QStringLiteral("the calendars and their events (Calendar.sqlitedb); --export DIR writes "
                   "the iCalendar files"),
    InspectSubcommand::Input::FolderOrBackup,
    true,
    QString(),
    {},
    inspectCalendars,
});

} // namespace
