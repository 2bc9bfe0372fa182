// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELTransferCalendars.h"

#include <exception>

#include <QSet>
#include <QTimeZone>

#include "AtomicFileBatch.h"
#include "CalendarStoreHost.h"
#include "CopyFailure.h"
#include "FolderCalendarStoreHost.h"
#include "ICalendarZone.h"
#include "Log.h"
#include "QELCopyItemBeginEventArgs.h"
#include "TextEscaping.h"

namespace {

// What tells an event from another in a calendar: its title, start and end,
// to the second (the store answers times to the second; the device keeps
// fractions). A floating event's times are wall clocks, not instants.
QString eventKey(const QString& title, const QDateTime& start, const QDateTime& end, bool floating)
{
    auto secs = [](const QDateTime& time) {
        return time.isValid() ? QString::number(time.toSecsSinceEpoch()) : QStringLiteral("-");
    };
    return secs(start) + QLatin1Char(' ') + secs(end)
        + (floating ? QLatin1String(" f ") : QLatin1String(" ")) + title;
}

// The instants a time read from a calendar file may stand for: itself, and
// for a wall clock of a named zone's repeated hour, the other one as well.
QList<QDateTime> instantsOfWallClock(const QDateTime& time)
{
    QList<QDateTime> instants{time};
    if (time.isValid() && time.timeSpec() == Qt::TimeZone) {
        const ICalendarZone zone =
            ICalendarZone::fromDeviceName(QString::fromUtf8(time.timeZone().id()));
        if (const QDateTime other = zone.otherInstantOfWallClock(time); other.isValid())
            instants.append(other);
    }
    return instants;
}

std::optional<CalendarRecurrenceRule> ruleOf(const QELCalendarComponent& event, bool allDay)
{
    const QELCalendarRecurrancePropertiesPtr& r = event.relationshipRecurranceProperty;
    // An interval below 1 is no repetition, as the calendar grid shows it.
    if (!r || r->interval < 1 || r->frequency < 1 || r->frequency > 4)
        return std::nullopt;
    CalendarRecurrenceRule rule;
    rule.frequency = static_cast<CalendarRecurrenceRule::Frequency>(r->frequency);
    rule.interval = static_cast<int>(r->interval);
    if (r->occurenceCount >= 1) {
        rule.end = CalendarRecurrenceRule::End::Count;
        rule.count = static_cast<int>(r->occurenceCount);
    } else if (r->endDate.isValid()) {
        rule.end = CalendarRecurrenceRule::End::Date;
        // A timed series keeps the instant of its last occurrence: the
        // midnight before it would drop that occurrence.
        rule.endDate = allDay ? QELTransferCalendars::_getDateOnly(r->endDate) : r->endDate;
    }
    return rule;
}

} // namespace

QELTransferCalendars::QELTransferCalendars(QObject* parent)
    : QELCopy(parent)
{
}

QELTransferCalendars::~QELTransferCalendars() { stopWorkers(); }

void QELTransferCalendars::setCalendarStoreHost(std::shared_ptr<CalendarStoreHost> host)
{
    m_host = std::move(host);
}

void QELTransferCalendars::startCopy()
{
    QELCopy::startCopy();
    m_added = 0;
    m_duplicates = 0;
    m_withoutStart = 0;
    m_failed = 0;
    m_leftOut = 0;
    m_taken = 0;
    m_given = 0;
    m_movedAway = 0;
    m_refused = 0;
    {
        const std::lock_guard lock(m_destinationMutex);
        m_partlyWritten.clear();
    }
    // The folder host is made on the worker: a host belongs to one thread.
    _startWorker([this, host = m_host] { _copyCalendars(host); });
}

QString QELTransferCalendars::destination() const
{
    const std::lock_guard lock(m_destinationMutex);
    return m_destination;
}

QList<QELTransferCalendars::PartlyWritten> QELTransferCalendars::partlyWritten() const
{
    const std::lock_guard lock(m_destinationMutex);
    return m_partlyWritten;
}

QDateTime QELTransferCalendars::_getDateOnly(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return QDateTime(date.toUTC().date(), QTime(0, 0), Qt::LocalTime);
}

void QELTransferCalendars::_copyCalendars(std::shared_ptr<CalendarStoreHost> host)
{
    if (!host)
        host = std::make_shared<FolderCalendarStoreHost>();
    {
        const std::lock_guard lock(m_destinationMutex);
        m_destination = host->location();
    }
    m_partFiles.clear();
    m_failureFolderSet = false;
    {
        quint32 given = 0;
        for (const QVariant& item : itemQueue()) {
            if (const QELCalendarDetailPtr calendar = item.value<QELCalendarDetailPtr>())
                given += quint32(calendar->relationshipComponents.size());
        }
        m_given = given;
    }
    AtomicFileBatch* files = host->fileBatch();
    while (std::optional<QVariant> item = _getNextItemFromQueue()) {
        const QELCalendarDetailPtr calendar = item->value<QELCalendarDetailPtr>();
        QELCopyItemBeginEventArgs args;
        args.setItemDescription(calendar ? calendar->title : QString());
        args.setSenderClass(typeid(QELTransferCalendars));
        _callOnItemCopyBeginEventWith(args);
        if (!calendar) {
            _itemCouldNotBeCopied();
            continue;
        }
        m_taken += quint32(calendar->relationshipComponents.size());
        if (files)
            _itemFilesBegin(*files);
        transferCalendar(*host, *calendar);
    }
    // Once for the run, a cancelled one too: every event added stays, and a
    // calendar whose event file something moved or removed meanwhile is not
    // counted as copied.
    // The end counts events as the run added them: one whose file is not
    // there is not added, neither in the run's count nor in its calendar's.
    if (files && !_commitRunFiles(*files)) {
        const std::lock_guard lock(m_destinationMutex);
        for (const AtomicFileBatch::Lost& lost : files->lost()) {
            if (lost.failure == CopyFailure::MovedAway)
                ++m_movedAway;
            else
                ++m_refused;
            if (m_added > 0)
                --m_added;
            for (qsizetype i = 0; i < qsizetype(m_partFiles.size()); ++i) {
                const auto [from, to] = m_partFiles[size_t(i)];
                if (lost.index >= from && lost.index < to && m_partlyWritten[i].written > 0)
                    --m_partlyWritten[i].written;
            }
        }
        // A calendar none of whose added events is there is simply not copied.
        for (qsizetype i = m_partlyWritten.size() - 1; i >= 0; --i) {
            if (m_partlyWritten[i].written == 0)
                m_partlyWritten.removeAt(i);
        }
    }
    _callAllItemsCopiedDelegate();
}

void QELTransferCalendars::transferCalendar(CalendarStoreHost& host,
                                            const QELCalendarDetail& calendar)
{
    QString target = host.findCalendarByTitle(calendar.title).value_or(QString());
    const bool made = target.isEmpty();
    if (made)
        target = host.createCalendar(calendar.title,
                                     QColor(calendar.colorRed.value_or(0),
                                            calendar.colorGreen.value_or(0),
                                            calendar.colorBlue.value_or(0)));
    const quint32 events = quint32(calendar.relationshipComponents.size());
    // The end names the folder that refused the run's first write: the
    // calendar's own, or for one that could not be made, the calendars'.
    auto writeFailedIn = [&](const QString& folder) {
        if (m_failureFolderSet || folder.isEmpty())
            return;
        m_failureFolderSet = true;
        _setFailureFolder(folder);
    };
    if (target.isEmpty() || !host.saveCalendar(target)) {
        qCWarning(lcOrvane) << "cannot save a calendar for the transfer";
        m_failed += events;
        writeFailedIn(made || target.isEmpty() ? host.location() : host.locationOf(target));
        // The calendar is the item: it is not copied, whatever its events.
        _itemCouldNotBeCopied();
        if (made && !target.isEmpty())
            host.removeEmptyCalendar(target);
        return;
    }
    // What the calendar holds, read once: each event is looked up here, and
    // each one added is put here, so that adding is linear in the events and
    // an event twice on the device is added once.
    QSet<QString> held;
    for (const CalendarEventSummary& event : host.eventsOf(target, _cancelFlag())) {
        // A zoned wall clock of the hour that comes twice (a series' start
        // keeps its zone there) may be either instant: the event is there
        // under both, or a series of the device would be added again and
        // again.
        const QList<QDateTime> starts = instantsOfWallClock(event.start);
        const QList<QDateTime> ends = instantsOfWallClock(event.end);
        for (const QDateTime& start : starts)
            for (const QDateTime& end : ends)
                held.insert(eventKey(event.title, start, end, event.floating));
    }

    AtomicFileBatch* files = host.fileBatch();
    const qsizetype firstFile = files ? files->placedCount() : 0;
    quint32 done = 0;    // events dealt with: added, there already or left out
    quint32 written = 0; // events added
    bool failed = false;
    // The first failure counts the calendar as not copied; the others are
    // its events, counted in failedSaves().
    auto eventFailed = [&](std::optional<CopyFailure> reason = std::nullopt) {
        if (!failed) {
            if (reason)
                _itemCouldNotBeCopied(*reason);
            else
                _itemCouldNotBeCopied();
        }
        failed = true;
    };
    for (const QELCalendarComponentPtr& event : calendar.relationshipComponents) {
        // Read between any two events: a calendar of thousands of events
        // stops within one event's time.
        if (_isCancelled())
            break;
        try {
            const QELCalendarDateTimePropertiesPtr& times = event->relationshipDateTimeProperty;
            if (!times || !times->dtstart.isValid()) {
                // No calendar holds an event without a start; the device's
                // record of it is what is at fault, not a read or a write.
                ++m_withoutStart;
                eventFailed(CopyFailure::DamagedOnDevice);
                continue;
            }
            CalendarEventRecord record;
            record.title = event->summary;
            // The device keeps an event's notes as its description.
            record.notes = event->componentDescription.isEmpty() ? event->comment
                                                                 : event->componentDescription;
            record.location = event->location;
            record.timeZone = event->timeZone;
            record.allDay = times->isAllDay == 1;
            record.start = times->dtstart;
            record.end = times->dtend;
            const bool floating = !record.allDay
                && ICalendarZone::fromDeviceName(event->timeZone).kind()
                    == ICalendarZone::Kind::Floating;
            if (floating) {
                // The device stores a floating time as that wall clock in
                // UTC, and so does the record.
                record.start = times->dtstart.toUTC();
                record.end = times->dtend.isValid() ? times->dtend.toUTC() : QDateTime();
            }
            if (record.allDay) {
                record.start = _getDateOnly(times->dtstart);
                // The device ends an all-day event just before midnight: the
                // end is the midnight after its last day, at least a day on.
                if (times->dtend.isValid()) {
                    record.end = _getDateOnly(times->dtend.addSecs(5));
                    if (record.end <= record.start)
                        record.end = record.start.addDays(1);
                }
            }
            record.rule = ruleOf(*event, record.allDay);
            if (!FolderCalendarStoreHost::canWrite(record)) {
                ++m_leftOut;
                ++done;
                _partsSkipped(1, "EVENTSIMPOSSIBLEDATES");
                continue;
            }

            // The calendar file holds the title without what the format
            // cannot carry (control characters); compared with the title as
            // the device has it, an event would never match its own file.
            const QString key = eventKey(TextEscaping::directoryValueAsRead(record.title),
                                         record.start, record.end, floating);
            if (held.contains(key)) {
                // Already there is not a failure: the calendar holds the event.
                ++m_duplicates;
                ++done;
                _partsSkipped(1, "EVENTSALREADYINCALENDAR");
                continue;
            }
            if (host.saveEvent(target, record)) {
                ++m_added;
                ++written;
                ++done;
                held.insert(key);
            } else {
                ++m_failed;
                // A calendar made for the run that holds nothing yet goes
                // again at its end: the calendars' folder is named instead.
                writeFailedIn(made && written == 0 ? host.location() : host.locationOf(target));
                eventFailed();
            }
        } catch (const std::exception& e) {
            qCWarning(lcOrvane) << "an event could not be transferred:" << e.what();
            ++m_failed;
            eventFailed();
        }
    }
    if (written > 0)
        host.finishCalendar(target);
    if (done == events)
        return;
    // Cut short (a cancel, a full disk) or with events that failed: the
    // calendar is not whole, and the end says how much of it is there.
    if (!failed) {
        // A cancel: what was added stays, but the calendar is not counted
        // as copied.
        CopyFailures::note(CopyFailure::Cancelled);
    }
    if (written == 0) {
        // Nothing of it is there: it is simply not copied (a calendar made
        // for it goes again).
        if (made)
            host.removeEmptyCalendar(target);
        return;
    }
    const std::lock_guard lock(m_destinationMutex);
    m_partlyWritten.append({calendar.title, written, events});
    m_partFiles.emplace_back(firstFile, files ? files->placedCount() : firstFile);
}
