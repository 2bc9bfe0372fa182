// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyCalendars.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QHash>

#include "AtomicFileBatch.h"
#include "CopyFailure.h"
#include "ICalendarText.h"
#include "ICalendarZone.h"
#include "Log.h"
#include "QELCopyItemBeginEventArgs.h"
#include "SafePath.h"

namespace {

// True only when the event has date-time properties whose isAllDay is exactly 1; an event without
// times counts as timed.
bool isAllDay(const QELCalendarComponent& event)
{
    return event.relationshipDateTimeProperty && event.relationshipDateTimeProperty->isAllDay == 1;
}

// Stable across exports of the same event, so a calendar program that reads
// the file again updates the event instead of adding it twice.
QString uidOf(const QELCalendarDetail& calendar, const QELCalendarComponent& event)
{
    // The UID is the hex SHA-1 of calendar title, event id, start in milliseconds since the epoch
    // and summary, joined by the unit separator 0x1F so that fields cannot run together ("A"+"BC"
    // differs from "AB"+"C"); changing any of the four makes a new UID, so a reader then sees a
    // new event.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QDateTime start = event.relationshipDateTimeProperty
        ? event.relationshipDateTimeProperty->dtstart
        : QDateTime();
    const QString key = calendar.title + QChar(0x1F)
        + (event.eventID ? QString::number(*event.eventID) : QString()) + QChar(0x1F)
        + (start.isValid() ? QString::number(start.toMSecsSinceEpoch()) : QString()) + QChar(0x1F)
        + event.summary;
    hash.addData(key.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QELCopyCalendars::QELCopyCalendars(QObject* parent)
    : QELCopy(parent)
{
}

// Workers are stopped before the members they use are destroyed.
QELCopyCalendars::~QELCopyCalendars() { stopWorkers(); }

void QELCopyCalendars::startCopy()
{
    QELCopy::startCopy();
    // Reset before the worker starts, so the count covers this run only.
    m_eventsLeftOut = 0;
    _startWorker([this] { _copyCalendars(); });
}

void QELCopyCalendars::_copyCalendars()
{
    const QString folder = baseCopyPath();
    // With no usable destination, no item is copied, but the all-items-copied delegate is still
    // called so the caller is not left waiting.
    if (!_destinationUsable(folder)) {
        _callAllItemsCopiedDelegate();
        return;
    }
    // A file of an earlier export stays: the new one is numbered beside it.
    SafePath::UniqueNamer namer(folder, SafePath::Numbering::Spaced, SafePath::Taken::Both);
    // The run's files reach the disk together at its end, where a file that
    // something moved or removed meanwhile is found and not counted.
    AtomicFileBatch files;
    while (std::optional<QVariant> item = _getNextItemFromQueue()) {
        _itemFilesBegin(files);
        const QELCalendarDetailPtr calendar = item->value<QELCalendarDetailPtr>();
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(calendar ? calendar->title : QString());
        args.setSenderClass(typeid(QELCopyCalendars));
        _callOnItemCopyBeginEventWith(args);
        // A queue item that holds no calendar still announces its begin (with an empty
        // description) and is then counted as not copied.
        if (!calendar) {
            _itemCouldNotBeCopied();
            continue;
        }
        const QString path =
            namer.claimPath(calendar->title, QStringLiteral("ics"), QStringLiteral("Calendar"));
        int leftOut = 0;
        // The stamp is taken once per calendar, and every event of its file carries the same
        // DTSTAMP.
        const QByteArray text =
            _iCSFromCalendar(*calendar, QDateTime::currentDateTimeUtc(), &leftOut);
        // The file is written whole without them: they are told, not failed.
        m_eventsLeftOut += quint32(std::max(leftOut, 0));
        // The count is clamped at zero before the unsigned conversion, so a negative value cannot
        // wrap into a huge count.
        _partsSkipped(quint32(std::max(leftOut, 0)), "EVENTSIMPOSSIBLEDATES");
        if (leftOut)
            qCWarning(lcOrvane) << leftOut << "events of the calendar" << calendar->title
                                << "have dates no calendar file can hold; they were left out";
        if (const QStringList problems = ICalendarZone::problemsOf(text); !problems.isEmpty())
            qCWarning(lcOrvane) << "the calendar file" << path << "has problems:" << problems;
        QString error;
        // An empty path from the namer is treated like a failed write.
        if (path.isEmpty() || !files.write(path, text, &error)) {
            qCWarning(lcOrvane) << "cannot write the calendar file" << path << error;
            CopyFailures::noteFolderFault(folder);
            _itemCouldNotBeCopied();
        }
    }
    // Every file of the run is committed after the loop, not one by one.
    _commitRunFiles(files);
    _callAllItemsCopiedDelegate();
}

QDate QELCopyCalendars::allDayEndDate(const QDateTime& start, const QDateTime& end)
{
    if (!end.isValid())
        return {};
    // Five seconds are added before taking the UTC date, so an end a few seconds before midnight
    // rounds to the next day: 2020-03-04 23:59:58Z gives 2020-03-05, which is the exclusive DTEND.
    // An end on or before the start's day becomes the day after the start, so the event covers at
    // least one day.
    QDate day = end.toUTC().addSecs(5).date();
    if (start.isValid() && day <= start.toUTC().date())
        day = start.toUTC().date().addDays(1);
    return day;
}

QString QELCopyCalendars::_generateDateTimeString(const QDateTime& date, int isAllDay)
{
    // The value carries its own ";VALUE=DATE:" parameter, so the caller only puts the property
    // name ("DTSTART") in front of it.
    if (isAllDay != 0)
        return QStringLiteral(";VALUE=DATE:") + ICalendarText::date(date.toUTC().date());
    return ICalendarZone::utc().dateTimeValue(date);
}

ICalendarZone QELCopyCalendars::zoneOf(const QELCalendarComponent& event)
{
    return ICalendarZone::fromDeviceName(event.timeZone);
}

std::optional<QString> QELCopyCalendars::recurrenceRuleOf(const QELCalendarComponent& event)
{
    return recurrenceRuleIn(event, zoneOf(event));
}

std::optional<QString> QELCopyCalendars::recurrenceRuleIn(const QELCalendarComponent& event,
                                                          const ICalendarZone& eventZone)
{
    const QELCalendarRecurrancePropertiesPtr& rule = event.relationshipRecurranceProperty;
    if (!rule)
        return std::nullopt;
    // An all-day series has its UNTIL written as a UTC date; a floating one as the UTC wall clock;
    // a named zone's in that zone.
    const bool allDay = isAllDay(event);
    const ICalendarZone zone = allDay ? ICalendarZone::utc() : eventZone;
    QString until;
    // An end beyond what the format can hold repeats as long as the format
    // goes: the rule keeps no end rather than poisoning the file.
    if (rule->endDate.isValid() && zone.canWrite(rule->endDate)) {
        if (allDay)
            until = ICalendarText::date(rule->endDate.toUTC().date());
        else if (zone.kind() == ICalendarZone::Kind::Floating)
            until = zone.untilValue(rule->endDate.toUTC());
        else
            until = zone.untilValue(rule->endDate);
    }
    // Frequency, interval and count are narrowed to int for the text builder.
    return ICalendarText::recurrenceRule(static_cast<int>(rule->frequency),
                                         static_cast<int>(rule->interval),
                                         static_cast<int>(rule->occurenceCount), until);
}

bool QELCopyCalendars::canExport(const QELCalendarComponent& event)
{
    return canExportIn(event, zoneOf(event));
}

bool QELCopyCalendars::canExportIn(const QELCalendarComponent& event,
                                   const ICalendarZone& eventZone)
{
    const QELCalendarDateTimePropertiesPtr& times = event.relationshipDateTimeProperty;
    // An event without times has no date that could be out of range, so it is always exported.
    if (!times)
        return true;
    // All-day days and floating times are written as the UTC wall clock.
    const ICalendarZone zone = times->isAllDay == 1 ? ICalendarZone::utc() : eventZone;
    // Start and end are each checked and invalid ones are skipped; one unwritable time leaves the
    // whole event out.
    for (const QDateTime& time : {times->dtstart, times->dtend}) {
        if (time.isValid()
            && !zone.canWrite(zone.kind() == ICalendarZone::Kind::Floating ? time.toUTC() : time))
            return false;
    }
    return true;
}

QByteArray QELCopyCalendars::_iCSFromCalendar(const QELCalendarDetail& calendar,
                                              const QDateTime& stamp, int* leftOut)
{
    // leftOut may be null; when given, it is zeroed first and counts each event skipped below.
    if (leftOut)
        *leftOut = 0;
    // The events first: the file names the zones they use before them.
    ICalendarText events;
    // Each named zone used by a timed event, paired by index in zoneFrom with the earliest start
    // seen in it; the header is written after the events are gathered, so the zones can precede
    // them.
    QList<ICalendarZone> zones;
    QList<QDateTime> zoneFrom;
    // Each zone name is looked up once per file, and the stamp, the same on
    // every event, written once: both were most of an event's cost.
    QHash<QString, ICalendarZone> zoneByName;
    // zoneOf depends only on the timeZone text, so the cache is keyed by that text and equal names
    // share one zone.
    auto zoneFor = [&zoneByName](const QELCalendarComponent& event) {
        auto known = zoneByName.constFind(event.timeZone);
        if (known == zoneByName.cend())
            known = zoneByName.insert(event.timeZone, zoneOf(event));
        return *known;
    };
    const QString stampLine = QStringLiteral("DTSTAMP:") + ICalendarText::utcDateTime(stamp);
    for (const QELCalendarComponentPtr& event : calendar.relationshipComponents) {
        const ICalendarZone eventZone = zoneFor(*event);
        if (!canExportIn(*event, eventZone)) {
            // A date outside years 1 to 9999 would make readers reject the
            // whole file.
            if (leftOut)
                ++*leftOut;
            continue;
        }
        events.add(QStringLiteral("BEGIN"), QStringLiteral("VEVENT"));
        events.add(QStringLiteral("UID"), uidOf(calendar, *event));
        events.addLine(stampLine);
        // The rule is computed before the times, since whether the event repeats decides how a
        // repeated hour is written.
        const std::optional<QString> rule = recurrenceRuleIn(*event, eventZone);
        // A single time of the hour that comes twice is written in UTC, a
        // series' in its zone (ICalendarZone::RepeatedHour).
        const ICalendarZone::RepeatedHour repeated =
            rule ? ICalendarZone::RepeatedHour::InZone : ICalendarZone::RepeatedHour::InUtc;
        if (const QELCalendarDateTimePropertiesPtr& times = event->relationshipDateTimeProperty) {
            const bool allDay = times->isAllDay == 1;
            const ICalendarZone zone = allDay ? ICalendarZone::utc() : eventZone;
            // A floating event keeps the wall clock the device stored in UTC.
            auto wall = [&zone](const QDateTime& time) {
                return zone.kind() == ICalendarZone::Kind::Floating ? time.toUTC() : time;
            };
            if (allDay) {
                if (times->dtstart.isValid())
                    events.addLine(QStringLiteral("DTSTART")
                                   + _generateDateTimeString(times->dtstart, 1));
                if (times->dtend.isValid())
                    events.addDate(QStringLiteral("DTEND"),
                                   allDayEndDate(times->dtstart, times->dtend));
            } else {
                // Only named zones need a VTIMEZONE; UTC and floating times do not.
                if (zone.kind() == ICalendarZone::Kind::Named && times->dtstart.isValid()) {
                    const qsizetype known = zones.indexOf(zone);
                    if (known < 0) {
                        zones.append(zone);
                        zoneFrom.append(times->dtstart);
                    } else if (times->dtstart < zoneFrom[known]) {
                        zoneFrom[known] = times->dtstart;
                    }
                }
                if (times->dtstart.isValid())
                    events.addLine(QStringLiteral("DTSTART")
                                   + zone.dateTimeValue(wall(times->dtstart), repeated));
                if (times->dtend.isValid()) {
                    // An end before the start is taken as no time at all.
                    const QDateTime end = times->dtstart.isValid() && times->dtend < times->dtstart
                        ? times->dtstart
                        : times->dtend;
                    events.addLine(QStringLiteral("DTEND")
                                   + zone.dateTimeValue(wall(end), repeated));
                }
            }
        }
        if (!event->summary.isEmpty())
            events.addText(QStringLiteral("SUMMARY"), event->summary);
        if (!event->componentDescription.isEmpty())
            events.addText(QStringLiteral("DESCRIPTION"), event->componentDescription);
        if (!event->location.isEmpty())
            events.addText(QStringLiteral("LOCATION"), event->location);
        if (!event->comment.isEmpty())
            events.addText(QStringLiteral("COMMENT"), event->comment);
        if (rule)
            events.add(QStringLiteral("RRULE"), *rule);
        // Every event is marked PUBLIC.
        events.add(QStringLiteral("CLASS"), QStringLiteral("PUBLIC"));
        events.add(QStringLiteral("END"), QStringLiteral("VEVENT"));
    }

    ICalendarText text;
    text.add(QStringLiteral("BEGIN"), QStringLiteral("VCALENDAR"));
    text.add(QStringLiteral("VERSION"), QStringLiteral("2.0"));
    text.add(QStringLiteral("CALSCALE"), QStringLiteral("GREGORIAN"));
    text.add(QStringLiteral("PRODID"), QLatin1String(ICalendarText::kProductId));
    if (!calendar.title.isEmpty())
        text.addText(QStringLiteral("X-WR-CALNAME"), calendar.title);
    // Missing colour components are written as 0: red 255, no green, blue 16 gives "#ff0010".
    text.add(QStringLiteral("X-APPLE-CALENDAR-COLOR"),
             QString::asprintf("#%.2x%.2x%.2x", calendar.colorRed.value_or(0),
                               calendar.colorGreen.value_or(0), calendar.colorBlue.value_or(0)));
    QByteArray bytes = text.bytes();
    // Each zone's VTIMEZONE starts one day before its earliest start and goes between the header
    // and the events.
    for (qsizetype i = 0; i < zones.size(); ++i)
        bytes += zones[i].vtimezone(zoneFrom[i].addDays(-1));
    bytes += events.bytes();
    // The closing line is appended as raw bytes after the events.
    bytes += "END:VCALENDAR\r\n";
    return bytes;
}
