// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include "CalendarEntry.h"
#include "QELCalendarComponent.h"

// The occurrences of one event that the calendar grid shows: those of given
// days (repeatsOnDays, what the grid asks for the months it shows), or for a
// given "now" the first and the repeats from two years before now up to the
// series' limit (its end date or two years after now, whichever is earlier),
// however long ago the series began.
// Occurrence k of a series starts at S + k steps counted from the first
// start, so a monthly series on the 31st comes back on the 31st. A count
// includes the first occurrence and those before the days shown. Pure.
class RecurrenceExpansion {
public:
    struct Rule {
        qint64 frequency = 0; // 1 daily, 2 weekly, 3 monthly, 4 yearly; others do not repeat
        qint64 interval = 0;
        qint64 count = 0;  // 0: not limited by count
        QDateTime endDate; // invalid: none
    };
    struct Occurrence {
        QDateTime start;
        QDateTime end; // invalid when the event has none
    };
    // An event as the grid repeats it: its first start and end in the zone
    // its repeats keep their wall clock in (its own zone, UTC for a series
    // the device keeps in UTC, as the export writes it; local time for a
    // floating one), its rule, and what every occurrence shows.
    struct Series {
        std::shared_ptr<const void> object;
        QString title;
        QColor color;
        bool allDay = false;
        QDateTime start;
        QDateTime end; // invalid: none
        Rule rule;
    };
    // None for an event without start.
    static std::optional<Series> seriesOf(const QELCalendarComponentPtr& event,
                                          const QColor& color);
    // The repeats of a series (the first occurrence left out) whose days in
    // the grid meet the days from `from` to `to`, in local time: wherever
    // the series began, only the steps near those days are taken. At most
    // `atMost` of them (a series of overlapping all-day repeats), the rest
    // logged.
    // `steps`, when given, counts the steps taken, however far the series
    // began from those days.
    static QList<Occurrence> repeatsOnDays(const Series& series, const QDate& from, const QDate& to,
                                           qsizetype atMost, qint64* steps = nullptr);
    // The grid's entry of one occurrence of a series.
    static CalendarEntry entryOf(const Series& series, const Occurrence& occurrence);
    // Whether the rule repeats at all (a frequency of 1 to 4, an interval).
    static bool repeats(const Rule& rule);
    // The start of repeat `k` of a series (0: the first); invalid beyond
    // what a date can count.
    static QDateTime step(const QDateTime& from, const Rule& rule, qint64 k);
    // How many steps from a series' first day `first` all fall before
    // `day`, counted in whole days, months or years rather than stepped
    // through: the repeats before the days wanted are passed by at once,
    // however long ago the series began. 0 when it begins on or after `day`
    // or does not move forward.
    static qint64 stepsBefore(const QDate& first, const Rule& rule, const QDate& day);

    // Start and end in local time; an invalid start gives nothing. `steps`,
    // when given, counts the steps taken.
    static QList<Occurrence> occurrences(const QDateTime& start, const QDateTime& end,
                                         const Rule& rule, const QDateTime& now,
                                         qint64* steps = nullptr);

    // The grid entries of an event in its calendar's colour: its title
    // ("HH:mm " and the summary; an all-day event: the summary, its end 5 s
    // later, its days those the device stores at UTC midnight) on every
    // occurrence. None for an event without start.
    static QList<CalendarEntry> entriesForEvent(const QELCalendarComponentPtr& event,
                                                const QColor& color, const QDateTime& now);
};
