// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QList>

#include "QELCalendarDetail.h"
#include "QELCopy.h"

class CalendarStoreHost;

// Adds calendars (QELCalendarDetailPtr items of the queue) to the computer's
// calendars: each goes into the first calendar of the same title (made, with
// the device's colour, when there is none), and each of its events is added
// unless that calendar already holds one of the same title, start and end,
// so a second transfer adds nothing. Events without a start, and events with
// a date outside years 1 to 9999, are not added. The items are the
// calendars: one counts as copied when each of its events is there (added,
// there already, or left out for its dates); one with an event that could
// not be added counts as not copied. A cancel is read between events: the
// events added stay, and the calendar cut short is told with how many of its
// events were added (a calendar the run made and added nothing to is taken
// away). Each event keeps its zone and its notes.
class QELTransferCalendars : public QELCopy {
    Q_OBJECT
public:
    explicit QELTransferCalendars(QObject* parent = nullptr);
    ~QELTransferCalendars() override;

    // The calendars to add to; when none is set, the collections in the
    // user's data folder are used.
    void setCalendarStoreHost(std::shared_ptr<CalendarStoreHost> host);

    void startCopy() override;

    // Midnight in local time of the day the value falls on in UTC (the device
    // keeps all-day days at UTC midnight).
    static QDateTime _getDateOnly(const QDateTime& date);

    // What the last run did with the events (any thread).
    quint32 eventsAdded() const { return m_added; }
    quint32 duplicatesSkipped() const { return m_duplicates; }
    quint32 eventsWithoutStart() const { return m_withoutStart; }
    quint32 failedSaves() const { return m_failed; }
    quint32 eventsLeftOut() const { return m_leftOut; }
    // The events of the calendars the last run took (given to it, unless a
    // cancel or a stop came first).
    quint32 eventsTaken() const { return m_taken; }
    // The events of every calendar the last run was given, taken or not.
    quint32 eventsGiven() const { return m_given; }
    // Events added whose files something else moved or removed from the
    // calendars' folder before the run ended, and those whose files the disk
    // refused then: not there, so not counted in eventsAdded().
    quint32 eventsMovedAway() const { return m_movedAway; }
    quint32 eventsRefusedByTheDisk() const { return m_refused; }
    // A calendar of the last run that is there in part: cut short by a
    // cancel or a full disk, or with events that could not be added, after
    // some of its events were added.
    struct PartlyWritten {
        QString title;
        quint32 written = 0; // its events added
        quint32 events = 0;  // its events on the device
    };
    QList<PartlyWritten> partlyWritten() const;
    // Where the last run put the calendars (a folder), for the end message;
    // empty when the store does not say.
    QString destination() const;

private:
    void _copyCalendars(std::shared_ptr<CalendarStoreHost> host);
    void transferCalendar(CalendarStoreHost& host, const QELCalendarDetail& calendar);

    std::shared_ptr<CalendarStoreHost> m_host;
    std::atomic<quint32> m_added{0};
    std::atomic<quint32> m_duplicates{0};
    std::atomic<quint32> m_withoutStart{0};
    std::atomic<quint32> m_failed{0};
    std::atomic<quint32> m_leftOut{0};
    std::atomic<quint32> m_taken{0};
    std::atomic<quint32> m_given{0};
    std::atomic<quint32> m_movedAway{0};
    std::atomic<quint32> m_refused{0};
    mutable std::mutex m_destinationMutex;
    QString m_destination;
    QList<PartlyWritten> m_partlyWritten; // under m_destinationMutex
    // The run's files of each calendar of m_partlyWritten (from, to) in the
    // order of placing, to count its events moved away or refused at the
    // end. Worker only.
    std::vector<std::pair<qsizetype, qsizetype>> m_partFiles;
    bool m_failureFolderSet = false; // worker only
};
