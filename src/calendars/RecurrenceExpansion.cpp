// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecurrenceExpansion.h"

#include <algorithm>
#include <limits>

#include <QTimeZone>

#include "CalendarDayMap.h"
#include "ICalendarZone.h"
#include "LocaleTime.h"
#include "Log.h"

namespace {

constexpr int kWindowYears = 2;

// A year counted without a gap: the calendar has no year 0, and a date's
// steps across it (addMonths, addYears) pass over it.
qint64 continuousYear(const QDate& day)
{
    return day.year() < 0 ? qint64(day.year()) + 1 : qint64(day.year());
}

// An all-day event's days are kept at UTC midnight: the same wall-clock time
// in local time keeps its day in every time zone.
QDateTime asLocalWallClock(const QDateTime& utc)
{
    if (!utc.isValid())
        return {};
    const QDateTime u = utc.toUTC();
    return QDateTime(u.date(), u.time(), Qt::LocalTime);
}

// A floating wall clock (kept in UTC) as local time; one that the computer's
// clock skips (the hour of the change to summer time) at the same time after
// the skip.
QDateTime floatingWallClock(const QDateTime& utc)
{
    if (!utc.isValid())
        return {};
    const QDateTime u = utc.toUTC();
    for (int hours = 0; hours <= 2; ++hours) {
        const QDateTime wall = u.addSecs(3600 * hours);
        const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
        if (local.isValid())
            return local;
    }
    return u.toLocalTime();
}

} // namespace

bool RecurrenceExpansion::repeats(const Rule& rule)
{
    return rule.frequency >= 1 && rule.frequency <= 4 && rule.interval != 0;
}

QDateTime RecurrenceExpansion::step(const QDateTime& from, const Rule& rule, qint64 k)
{
    if (!from.isValid())
        return {};
    qint64 n = 0;
    // Far outside any calendar: the months and years of a date are counted
    // in an int.
    if (__builtin_mul_overflow(rule.interval, k, &n) || n > std::numeric_limits<int>::max()
        || n < std::numeric_limits<int>::min())
        return {};
    switch (rule.frequency) {
    case 1:
        return from.addDays(n);
    case 2:
        return from.addDays(7 * n);
    case 3:
        return from.addMonths(int(n));
    case 4:
        return from.addYears(int(n));
    default:
        return {};
    }
}

qint64 RecurrenceExpansion::stepsBefore(const QDate& first, const Rule& rule, const QDate& day)
{
    if (!first.isValid() || !day.isValid() || day <= first || rule.interval <= 0)
        return 0;
    qint64 units = 0; // whole days, months or years from the first day to `day`
    qint64 perStep = rule.interval;
    switch (rule.frequency) {
    case 1:
        units = first.daysTo(day);
        break;
    case 2:
        units = first.daysTo(day);
        perStep = 7 * rule.interval;
        break;
    case 3:
        units = (continuousYear(day) - continuousYear(first)) * 12 + day.month() - first.month();
        break;
    case 4:
        units = continuousYear(day) - continuousYear(first);
        break;
    default:
        return 0;
    }
    // Step units / perStep lands in the month (or year) of `day`, possibly
    // after it; the one before lands in an earlier one.
    return std::max<qint64>(0, units / perStep - 1);
}

QList<RecurrenceExpansion::Occurrence> RecurrenceExpansion::occurrences(const QDateTime& start,
                                                                        const QDateTime& end,
                                                                        const Rule& rule,
                                                                        const QDateTime& now,
                                                                        qint64* steps)
{
    QList<Occurrence> shown;
    if (!start.isValid())
        return shown;
    // A start in its own zone repeats at its wall clock there (a meeting at
    // 10:00 in Berlin stays at 10:00 Berlin across the change of clocks, as
    // the exported rule repeats it; one in UTC at the same UTC time); any
    // other repeats at the local one.
    // Every occurrence is shown in local time.
    const bool inUtc = start.timeSpec() == Qt::UTC;
    const bool ownZone = inUtc || start.timeSpec() == Qt::TimeZone;
    const QDateTime s0 = ownZone ? start : start.toLocalTime();
    const QDateTime e0 = !end.isValid() ? QDateTime()
        : inUtc                         ? end.toUTC()
        : ownZone                       ? end.toTimeZone(start.timeZone())
                                        : end.toLocalTime();
    shown.append({s0.toLocalTime(), e0.isValid() ? e0.toLocalTime() : QDateTime()});
    if (!repeats(rule))
        return shown;

    // The window is counted from now, whenever the series began: a birthday
    // kept since long ago still comes back this year.
    const QDateTime local = now.toLocalTime();
    const QDateTime windowEnd = local.addYears(kWindowYears);
    QDateTime limit = windowEnd;
    // A series' end date is its last possible start, as the exported rule's
    // UNTIL is: an occurrence on it is shown. The window's end is not.
    bool limitIncluded = false;
    if (rule.endDate.isValid() && rule.endDate <= windowEnd) {
        limitIncluded = true;
        limit = rule.endDate.toLocalTime();
    }
    const QDateTime windowStart = local.addYears(-kWindowYears);

    // The repeats before the window are not shown but still count; they are
    // passed by at once. A day either way for the series' zone.
    qint64 k = std::max<qint64>(1, stepsBefore(s0.date(), rule, windowStart.date().addDays(-2)));
    QDateTime previous = k == 1 ? s0 : step(s0, rule, k - 1);
    for (;; ++k) {
        if (steps)
            ++*steps;
        // k repeats and the first make k + 1 occurrences of the series.
        if (rule.count >= 1 && k >= rule.count)
            break;
        const QDateTime s = step(s0, rule, k);
        // A step that does not move forward (a negative interval) would never
        // reach the limit.
        if (!s.isValid() || s <= previous)
            break;
        previous = s;
        if (s < windowStart)
            continue;
        if (s > limit || (s == limit && !limitIncluded))
            break;
        const QDateTime e = step(e0, rule, k);
        shown.append({s.toLocalTime(), e.isValid() ? e.toLocalTime() : QDateTime()});
    }
    return shown;
}

std::optional<RecurrenceExpansion::Series> RecurrenceExpansion::seriesOf(
    const QELCalendarComponentPtr& event, const QColor& color)
{
    if (!event || !event->relationshipDateTimeProperty)
        return std::nullopt;
    const QELCalendarDateTimeProperties& times = *event->relationshipDateTimeProperty;
    if (!times.dtstart.isValid())
        return std::nullopt;
    Series series;
    series.allDay = times.isAllDay == 1;
    QString label;
    if (series.allDay) {
        series.start = asLocalWallClock(times.dtstart);
        series.end = times.dtend.isValid() ? asLocalWallClock(times.dtend).addSecs(5) : QDateTime();
    } else {
        // A series repeats in the zone the export writes it in: a named
        // zone's wall clock, UTC's (the device's "UTC", or no zone), or a
        // floating wall clock.
        const ICalendarZone eventZone = ICalendarZone::fromDeviceName(event->timeZone);
        const QTimeZone zone = eventZone.kind() == ICalendarZone::Kind::Named
            ? QTimeZone(eventZone.id().toUtf8())
            : QTimeZone();
        if (eventZone.kind() == ICalendarZone::Kind::Floating) {
            // A floating time is its wall clock wherever the computer is, as
            // the export writes it; the device keeps it as that wall clock
            // in UTC.
            series.start = floatingWallClock(times.dtstart);
            series.end = floatingWallClock(times.dtend);
        } else if (zone.isValid()) {
            series.start = times.dtstart.toTimeZone(zone);
            series.end = times.dtend.isValid() ? times.dtend.toTimeZone(zone) : QDateTime();
        } else {
            series.start = times.dtstart.toUTC();
            series.end = times.dtend.isValid() ? times.dtend.toUTC() : QDateTime();
        }
        label = LocaleTime::shortTime(series.start.toLocalTime().time()) + QLatin1Char(' ');
    }
    series.title = label + event->summary;
    series.color = color;
    series.object = event;
    if (const QELCalendarRecurrancePropertiesPtr& r = event->relationshipRecurranceProperty) {
        // The device's numbers are read as 32-bit integers.
        series.rule.frequency = qint32(r->frequency);
        series.rule.interval = qint32(r->interval);
        series.rule.count = qint32(r->occurenceCount);
        series.rule.endDate = series.allDay ? asLocalWallClock(r->endDate) : r->endDate;
    }
    return series;
}

CalendarEntry RecurrenceExpansion::entryOf(const Series& series, const Occurrence& occurrence)
{
    CalendarEntry entry;
    entry.object = series.object;
    entry.title = series.title;
    entry.dateTime = occurrence.start;
    entry.date = occurrence.start.date();
    entry.endDate = occurrence.end;
    entry.allDay = series.allDay;
    entry.color = series.color;
    return entry;
}

QList<CalendarEntry> RecurrenceExpansion::entriesForEvent(const QELCalendarComponentPtr& event,
                                                          const QColor& color, const QDateTime& now)
{
    QList<CalendarEntry> entries;
    const std::optional<Series> series = seriesOf(event, color);
    if (!series)
        return entries;
    for (const Occurrence& o : occurrences(series->start, series->end, series->rule, now))
        entries.append(entryOf(*series, o));
    return entries;
}

QList<RecurrenceExpansion::Occurrence> RecurrenceExpansion::repeatsOnDays(
    const Series& series, const QDate& from, const QDate& to, qsizetype atMost, qint64* steps)
{
    QList<Occurrence> shown;
    const Rule& rule = series.rule;
    const QDateTime& s0 = series.start;
    const QDateTime& e0 = series.end;
    if (!repeats(rule) || !s0.isValid() || !from.isValid() || !to.isValid() || to < from)
        return shown;
    // The days before `from` on which a repeat may begin and still reach it:
    // an all-day repeat's length, and a day either way for the difference
    // between the series' zone and the local one.
    const qint64 spanDays = series.allDay && e0.isValid()
        ? std::clamp<qint64>(s0.date().daysTo(e0.date()), 0, CalendarDayMap::kMaxSpanDays)
        : 0;
    const QDate earliest = from.addDays(-spanDays - 2);
    qint64 k = std::max<qint64>(1, stepsBefore(s0.date(), rule, earliest));
    QDateTime previous = step(s0, rule, k - 1);
    for (;; ++k) {
        if (steps)
            ++*steps;
        // k repeats and the first make k + 1 occurrences of the series.
        if (rule.count >= 1 && k >= rule.count)
            break;
        const QDateTime s = step(s0, rule, k);
        // A step that does not move forward (a negative interval) would never
        // reach the days.
        if (!s.isValid() || !previous.isValid() || s <= previous)
            break;
        previous = s;
        // The end date is the series' last possible start, as UNTIL is.
        if (rule.endDate.isValid() && s > rule.endDate)
            break;
        const QDateTime start = s.toLocalTime();
        if (start.date() > to)
            break;
        const QDateTime e = step(e0, rule, k);
        const QDateTime end = e.isValid() ? e.toLocalTime() : QDateTime();
        if (CalendarDayMap::daysOf(start, end, series.allDay).second < from)
            continue;
        if (shown.size() >= atMost) {
            qCWarning(lcOrvane) << "a series has more than" << atMost
                                << "repeats in a month; the rest are not shown";
            break;
        }
        shown.append({start, end});
    }
    return shown;
}
