// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <set>
#include <vector>

#include <QColor>
#include <QDate>
#include <QList>

#include "CalendarEntry.h"
#include "QELCalendarComponent.h"
#include "RecurrenceExpansion.h"

// The grid's entries of a set of events, handed out month by month as the
// grid shows them: the first occurrence of every event at once, and the
// repeats of a month the first time a day of it is asked for, however far
// from today or from the series' start. The work of a month is bounded by
// the month (its steps, the repeats standing on its days), never by how long
// a series runs. Each occurrence is handed out once. Not thread-safe: filled
// and first asked on the load's worker, then asked by the grid alone.
class CalendarOccurrences {
public:
    // The most repeats one series may show in one month: more come only
    // from all-day repeats longer than their step, piled on one another.
    static constexpr qsizetype kMaxRepeatsPerMonth = 1000;

    // Keeps the event's repeats; answers its first occurrence (none for an
    // event without start).
    QList<CalendarEntry> addEvent(const QELCalendarComponentPtr& event, const QColor& color);
    // The entries of the repeats standing on a day of the months from
    // `first` to `last` that were not handed out before.
    QList<CalendarEntry> entriesBetween(const QDate& first, const QDate& last);

private:
    struct Kept {
        RecurrenceExpansion::Series series;
        QDate firstDay; // the day before which no repeat stands
        QDate lastDay;  // the day after which none stands; invalid: open
    };
    bool anyCovered(qint64 firstMonth, qint64 lastMonth) const;

    std::vector<Kept> m_series;
    // The months handed out, as year * 12 + month - 1.
    std::set<qint64> m_covered;
};
