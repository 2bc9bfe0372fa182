// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalendarStoreHost.h"

std::optional<QString> CalendarStoreHost::findCalendarByTitle(const QString& title)
{
    // Scans calendars() in order, so when several calendars share the title, the first one listed
    // wins.
    for (const Calendar& calendar : calendars()) {
        if (calendar.title == title)
            return calendar.id;
    }
    return std::nullopt;
}

QList<CalendarEventSummary> CalendarStoreHost::eventsOf(const QString& calendar,
                                                        const std::atomic<bool>* cancel)
{
    (void)cancel;
    // An invalid start and no end cover all of time; `cancel` is not checked here.
    return eventsBetween(calendar, QDateTime(), std::nullopt);
}
