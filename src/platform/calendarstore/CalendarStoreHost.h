// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include "CalendarEventRecord.h"

class AtomicFileBatch;

// The computer's calendars, as the calendar transfer adds to them: calendars
// found by title or made, and events added after a look at what a calendar
// already holds. FolderCalendarStoreHost keeps them as iCalendar collection
// folders; tests stand in their own. Blocking: worker threads (tools and
// tests call from their main thread). One host per thread.
class CalendarStoreHost {
public:
    struct Calendar {
        QString id;
        QString title;
    };

    virtual ~CalendarStoreHost() = default;

    // Every calendar the store holds, in a stable order.
    virtual QList<Calendar> calendars() = 0;
    // The first calendar whose title is exactly `title` (case-sensitive).
    virtual std::optional<QString> findCalendarByTitle(const QString& title);
    // A new calendar, not yet saved; its id (empty when none can be made).
    virtual QString createCalendar(const QString& title, const QColor& colour) = 0;
    // Adds a calendar made by createCalendar, or keeps an existing one as it
    // is (its colour unchanged). False when it could not be written.
    virtual bool saveCalendar(const QString& calendar) = 0;
    // The events of `calendar` that overlap the span from `start` to `end`
    // (to the end of time when none). Empty for an unknown calendar.
    virtual QList<CalendarEventSummary> eventsBetween(const QString& calendar,
                                                      const QDateTime& start,
                                                      const std::optional<QDateTime>& end) = 0;
    // Every event of `calendar`, read once: the transfer keeps them to test
    // each event it adds against. Stops early, with what it read so far, once
    // `cancel` is set. The events between the beginning and the end of time
    // unless the store reads them some cheaper way.
    virtual QList<CalendarEventSummary> eventsOf(const QString& calendar,
                                                 const std::atomic<bool>* cancel = nullptr);
    // Adds one event to a saved calendar; false when it could not be written.
    virtual bool saveEvent(const QString& calendar, const CalendarEventRecord& event) = 0;
    // Makes the events saved into `calendar` last (on disk), once the
    // transfer is done with it; false when that failed.
    virtual bool finishCalendar(const QString& calendar)
    {
        (void)calendar;
        return true;
    }
    // Takes away a calendar this host made (createCalendar) that holds no
    // event, as a transfer cancelled before its first event leaves it; false
    // when it holds events or was not made here.
    virtual bool removeEmptyCalendar(const QString& calendar)
    {
        (void)calendar;
        return false;
    }
    // Where the calendars are kept, as the end of a transfer tells the user
    // (a folder); empty when there is nothing to tell.
    virtual QString location() const { return {}; }
    // Where one calendar is kept, as the end names a folder that refused its
    // events: location() unless each calendar has a folder of its own.
    virtual QString locationOf(const QString& calendar) const
    {
        (void)calendar;
        return location();
    }
    // The files of the events saved since the last commit, for a store that
    // keeps its events as files: the transfer commits them at the end of its
    // run and counts what is no longer there (moved or removed meanwhile).
    // None for a store of another kind.
    virtual AtomicFileBatch* fileBatch() { return nullptr; }

protected:
    CalendarStoreHost() = default;
};
