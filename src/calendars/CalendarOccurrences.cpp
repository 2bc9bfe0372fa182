// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalendarOccurrences.h"

#include <algorithm>

#include "CalendarDayMap.h"

namespace {

// Counts months from year 0, with January as 0: March 2024 gives 2024 * 12 + 2 = 24290.
qint64 monthOf(const QDate& day) { return qint64(day.year()) * 12 + day.month() - 1; }

QDate firstDayOfMonth(qint64 month)
{
    // Floor division keeps negative months right: month -1 gives year -1 and month index 11,
    // December. A month in year 0, which QDate does not have, gives an invalid date that
    // entriesBetween passes by.
    const qint64 year = month >= 0 ? month / 12 : (month - 11) / 12;
    return QDate(int(year), int(month - year * 12) + 1, 1);
}

} // namespace

QList<CalendarEntry> CalendarOccurrences::addEvent(const QELCalendarComponentPtr& event,
                                                   const QColor& color)
{
    const std::optional<RecurrenceExpansion::Series> series =
        RecurrenceExpansion::seriesOf(event, color);
    // An event without a start yields no series, so no entry is handed out and nothing is kept.
    if (!series)
        return {};
    const RecurrenceExpansion::Occurrence first{series->start.toLocalTime(),
                                                series->end.isValid() ? series->end.toLocalTime()
                                                                      : QDateTime()};
    // Only repeating series are kept; a single event is handed out here once and never again.
    if (RecurrenceExpansion::repeats(series->rule)) {
        Kept kept{*series, first.start.date(), QDate()};
        // A series' last day, where its count or its end date tells it: the
        // months after it are passed by without a step.
        const auto [firstDay, lastDay] =
            CalendarDayMap::daysOf(first.start, first.end, series->allDay);
        const qint64 span = firstDay.daysTo(lastDay);
        QDateTime last;
        if (series->rule.count >= 1)
            last = RecurrenceExpansion::step(series->start, series->rule, series->rule.count - 1);
        if (series->rule.endDate.isValid() && (!last.isValid() || series->rule.endDate < last))
            last = series->rule.endDate;
        // The last day is pushed past the last start by the occurrence's own span plus two days,
        // and the first day two days back. The window only lets months be passed by, and
        // repeatsOnDays decides what stands on them; an open series keeps lastDay invalid.
        if (last.isValid())
            kept.lastDay = last.toLocalTime().date().addDays(span + 2);
        kept.firstDay = kept.firstDay.addDays(-2);
        m_series.push_back(std::move(kept));
    }
    return {RecurrenceExpansion::entryOf(*series, first)};
}

bool CalendarOccurrences::anyCovered(qint64 firstMonth, qint64 lastMonth) const
{
    const auto found = m_covered.lower_bound(firstMonth);
    return found != m_covered.end() && *found <= lastMonth;
}

QList<CalendarEntry> CalendarOccurrences::entriesBetween(const QDate& first, const QDate& last)
{
    QList<CalendarEntry> entries;
    if (!first.isValid() || !last.isValid() || last < first)
        return entries;
    for (qint64 month = monthOf(first); month <= monthOf(last); ++month) {
        // A month already handed out is skipped, so asking for the same range twice yields nothing
        // the second time.
        if (m_covered.count(month))
            continue;
        const QDate from = firstDayOfMonth(month);
        const QDate to = from.addMonths(1).addDays(-1);
        if (!from.isValid() || !to.isValid())
            continue;
        for (const Kept& kept : m_series) {
            if (kept.firstDay > to || (kept.lastDay.isValid() && kept.lastDay < from))
                continue;
            for (const RecurrenceExpansion::Occurrence& o :
                 RecurrenceExpansion::repeatsOnDays(kept.series, from, to, kMaxRepeatsPerMonth)) {
                // A repeat over the end of a month was handed out with the
                // first of its months that was asked for.
                const auto [firstDay, lastDay] =
                    CalendarDayMap::daysOf(o.start, o.end, kept.series.allDay);
                // The current month is marked only after its loop, so this checks months handed
                // out earlier. Example: with February done, a repeat from January 31 to February 2
                // found for January is skipped.
                if (anyCovered(monthOf(firstDay), monthOf(lastDay)))
                    continue;
                entries.append(RecurrenceExpansion::entryOf(kept.series, o));
            }
        }
        m_covered.insert(month);
    }
    return entries;
}
