// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderCalendarStoreHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "AtomicFile.h"
#include "CopyFailure.h"
#include "ICalendarEventReader.h"
#include "ICalendarText.h"
#include "ICalendarZone.h"
#include "Locations.h"
#include "Log.h"
#include "SafePath.h"

namespace {

// An event file larger than this is not one event: it is skipped unread.
constexpr qint64 kMaxEventFileBytes = 4 * 1024 * 1024;

// Reads at most the first 64 KiB of the file as UTF-8 and trims surrounding whitespace, so a
// trailing line break in a "displayname" file does not reach the title. A file that cannot be
// opened gives an empty string.
QString readSmallTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64 * 1024)).trimmed();
}

} // namespace

// An empty root falls back to the "calendars" folder under the data home; any other root is used
// as given. Nothing is created on disk until createCalendar runs.
FolderCalendarStoreHost::FolderCalendarStoreHost(const QString& root)
    : m_root(root.isEmpty() ? Locations::dataHome() + QStringLiteral("/calendars") : root)
{
}

FolderCalendarStoreHost::~FolderCalendarStoreHost()
{
    // Events saved are kept, whoever saved them: a batch never committed
    // would take them away again.
    if (m_batch.placedCount() > 0) {
        // A destructor cannot report a failure to its caller, so a failed commit is only logged.
        QString error;
        if (!m_batch.commit(&error))
            qCWarning(lcOrvane) << "not every saved event reached the disk:" << error;
    }
}

// Callers treat the empty result as a refusal, so every method that starts from folderOf does
// nothing for an id that is not a plain name.
QString FolderCalendarStoreHost::folderOf(const QString& calendar) const
{
    if (!SafePath::isPlainName(calendar))
        return {};
    return m_root + QLatin1Char('/') + calendar;
}

// Lists the subfolders of the root by name, hidden ones included and symbolic links left out. A
// root that does not exist gives an empty list. A "displayname" file that exists but cannot be
// read gives an empty title, not the folder name.
QList<CalendarStoreHost::Calendar> FolderCalendarStoreHost::calendars()
{
    QList<Calendar> list;
    const QStringList folders = QDir(m_root).entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& folder : folders) {
        // A folder without a name file (made by hand) goes by its folder name.
        const QString nameFile =
            m_root + QLatin1Char('/') + folder + QStringLiteral("/displayname");
        list.append({folder, QFileInfo::exists(nameFile) ? readSmallTextFile(nameFile) : folder});
    }
    return list;
}

// Only claims a folder name and remembers the title and colour as pending: the folder itself is
// made by saveCalendar. saveEvent refuses a calendar until that save succeeds, so the order is
// createCalendar, then saveCalendar, then saveEvent. Returns an empty id when the root cannot be
// made or no name can be claimed.
QString FolderCalendarStoreHost::createCalendar(const QString& title, const QColor& colour)
{
    if (!QDir().mkpath(m_root)) {
        qCWarning(lcOrvane) << "cannot make the calendars folder" << m_root;
        CopyFailures::noteFolderFault(m_root);
        return {};
    }
    // The namer is made only after the root exists, and the same namer then serves every later
    // calendar of this host.
    if (!m_namer)
        m_namer = std::make_unique<SafePath::UniqueNamer>(m_root, SafePath::Numbering::Spaced);
    const QString name = m_namer->claim(title, QString(), QStringLiteral("Calendar"));
    if (name.isEmpty())
        return {};
    m_pending.insert(name, {title, colour});
    m_made.insert(name);
    return name;
}

bool FolderCalendarStoreHost::saveCalendar(const QString& calendar)
{
    const QString folder = folderOf(calendar);
    if (folder.isEmpty())
        return false;
    // A calendar with nothing pending (saved already, or not made by this host) needs no writing:
    // it counts as saved when its folder exists.
    const auto pending = m_pending.constFind(calendar);
    if (pending == m_pending.constEnd())
        return QFileInfo(folder).isDir();
    QString error;
    // An invalid colour is written as black. For example, QColor(255, 128, 0) is written as
    // "#FF8000", since the hex name is upper-cased.
    const QColor colour = pending->colour.isValid() ? pending->colour : QColor(Qt::black);
    const bool written = QDir().mkpath(folder)
        && writeFileAtomically(folder + QStringLiteral("/displayname"), pending->title.toUtf8(),
                               &error)
        && writeFileAtomically(folder + QStringLiteral("/color"),
                               colour.name(QColor::HexRgb).toUpper().toLatin1(), &error);
    if (!written) {
        qCWarning(lcOrvane) << "cannot save the calendar" << folder << error;
        CopyFailures::noteFolderFault(folder);
        return false;
    }
    // The pending entry goes only after both files are written, so a failed save can be retried,
    // and saveEvent keeps refusing the calendar until then.
    m_pending.remove(calendar);
    return true;
}

QList<CalendarEventSummary> FolderCalendarStoreHost::eventsBetween(
    const QString& calendar, const QDateTime& start, const std::optional<QDateTime>& end)
{
    return readEvents(calendar, start, end, nullptr);
}

QList<CalendarEventSummary> FolderCalendarStoreHost::eventsOf(const QString& calendar,
                                                              const std::atomic<bool>* cancel)
{
    // An invalid start and no end turn off the span test in readEvents, so every readable event of
    // the calendar is returned.
    return readEvents(calendar, QDateTime(), std::nullopt, cancel);
}

QList<CalendarEventSummary> FolderCalendarStoreHost::readEvents(const QString& calendar,
                                                                const QDateTime& start,
                                                                const std::optional<QDateTime>& end,
                                                                const std::atomic<bool>* cancel)
{
    QList<CalendarEventSummary> found;
    const QString folder = folderOf(calendar);
    if (folder.isEmpty())
        return found;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        // Cancellation is checked once per file, so the events of the files read so far are still
        // returned.
        if (cancel && *cancel)
            break;
        if (info.size() > kMaxEventFileBytes)
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // One file may hold several VEVENTs; each one is tested against the span on its own.
        for (const CalendarEventSummary& event : ICalendarEventReader::read(file.readAll())) {
            // A floating event's wall clocks, for the span, as local times
            // where the computer's clock has them.
            auto instant = [&event](const QDateTime& time) {
                if (!event.floating || !time.isValid())
                    return time;
                // A floating event's wall clock is read again as a local time. If the local clock
                // skips that time, the local value is invalid and the wall clock held as UTC is
                // used instead.
                const QDateTime local(time.date(), time.time(), Qt::LocalTime);
                return local.isValid() ? local : time;
            };
            const QDateTime eventStart = instant(event.start);
            // An event without a readable end is treated as an instant at its start.
            const QDateTime eventEnd = event.end.isValid() ? instant(event.end) : eventStart;
            // Only events that end before the span or start after it are dropped, so touching ones
            // are kept. For example, with a span of 10:00 to 11:00, an event from 09:00 to 10:00
            // stays, because its end is not earlier than 10:00.
            if (start.isValid() && eventEnd < start)
                continue;
            if (end && end->isValid() && eventStart > *end)
                continue;
            found.append(event);
        }
    }
    return found;
}

bool FolderCalendarStoreHost::removeEmptyCalendar(const QString& calendar)
{
    const QString folder = folderOf(calendar);
    if (folder.isEmpty() || !m_made.contains(calendar))
        return false;
    // The pending title and colour are dropped before the folder is inspected, whatever the
    // result.
    m_pending.remove(calendar);
    // Only the two files saveCalendar writes: anything else (an event, a
    // file another program put there) keeps the calendar.
    QDir dir(folder);
    const QStringList held =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : held) {
        if (name != QLatin1String("displayname") && name != QLatin1String("color"))
            return false;
    }
    // Every entry here is "displayname" or "color"; once they are gone, the folder can be removed.
    // A folder that was never written leaves the list empty and counts as removed.
    for (const QString& name : held)
        dir.remove(name);
    // The id is forgotten even when rmdir then fails, so a second call returns false.
    m_made.remove(calendar);
    return !dir.exists() || QDir().rmdir(folder);
}

bool FolderCalendarStoreHost::saveEvent(const QString& calendar, const CalendarEventRecord& event)
{
    const QString folder = folderOf(calendar);
    // Refuses a calendar whose saveCalendar has not yet succeeded, as well as one whose folder is
    // missing.
    if (folder.isEmpty() || m_pending.contains(calendar) || !QFileInfo(folder).isDir())
        return false;
    if (!canWrite(event)) {
        qCWarning(lcOrvane) << "an event with a date no calendar file can hold is left out";
        return false;
    }
    // Each save makes a fresh uid, so the same event saved twice gives two files.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray text = eventFileText(event, uid, QDateTime::currentDateTimeUtc());
    // Problems found by libical are only logged: the file is still written.
    if (const QStringList problems = ICalendarZone::problemsOf(text); !problems.isEmpty())
        qCWarning(lcOrvane) << "an event file of" << folder << "has problems:" << problems;
    // A new file of a name of its own, written under a temporary name and
    // renamed into place; its data and its folder reach the disk when the
    // run commits the batch.
    const QString path = folder + QLatin1Char('/') + uid + QStringLiteral(".ics");
    QString error;
    // An existing file of that name is never overwritten; the save fails instead.
    if (QFileInfo::exists(path) || !m_batch.write(path, text, &error)) {
        qCWarning(lcOrvane) << "cannot save an event in" << folder << error;
        CopyFailures::noteFolderFault(folder);
        return false;
    }
    return true;
}

bool FolderCalendarStoreHost::finishCalendar(const QString& calendar)
{
    // The run's batch syncs the calendar's files when it is committed: one
    // commit for the run, so that a file moved away meanwhile is found.
    (void)calendar;
    // Always succeeds: the calendar's files reach the disk only when the batch is committed.
    return true;
}

QByteArray FolderCalendarStoreHost::eventFileText(const CalendarEventRecord& event,
                                                  const QString& uid, const QDateTime& stamp)
{
    // An all-day event uses the UTC zone, so its day values are written without any TZID.
    const ICalendarZone zone =
        event.allDay ? ICalendarZone::utc() : ICalendarZone::fromDeviceName(event.timeZone);
    const bool floating = zone.kind() == ICalendarZone::Kind::Floating;
    // A floating event's times hold its wall clock as UTC times.
    auto wall = [floating](const QDateTime& time) { return floating ? time.toUTC() : time; };
    ICalendarText text;
    text.add(QStringLiteral("BEGIN"), QStringLiteral("VCALENDAR"));
    text.add(QStringLiteral("VERSION"), QStringLiteral("2.0"));
    text.add(QStringLiteral("PRODID"), QLatin1String(ICalendarText::kProductId));
    // The calendar header is taken as bytes so that the zone's VTIMEZONE can follow it. The
    // builder is then started again for the VEVENT.
    QByteArray bytes = text.bytes();
    if (event.start.isValid())
        bytes += zone.vtimezone(event.start.addDays(-1));
    text = ICalendarText();
    text.add(QStringLiteral("BEGIN"), QStringLiteral("VEVENT"));
    text.addText(QStringLiteral("UID"), uid);
    text.addUtcDateTime(QStringLiteral("DTSTAMP"), stamp);
    // A single time of the hour that comes twice is written in UTC, a
    // series' in its zone (ICalendarZone::RepeatedHour).
    const ICalendarZone::RepeatedHour repeated =
        event.rule ? ICalendarZone::RepeatedHour::InZone : ICalendarZone::RepeatedHour::InUtc;
    // An all-day event's times are local midnights: its days are local dates.
    const QDate startDay = event.start.toLocalTime().date();
    if (event.start.isValid()) {
        if (event.allDay)
            text.addDate(QStringLiteral("DTSTART"), startDay);
        else
            text.addLine(QStringLiteral("DTSTART")
                         + zone.dateTimeValue(wall(event.start), repeated));
    }
    if (event.end.isValid()) {
        if (event.allDay) {
            QDate endDay = event.end.toLocalTime().date();
            // An all-day end on or before the start day is moved to the next day. For example, a
            // start and an end both on day D give DTEND of D + 1, so the event covers one whole
            // day.
            if (startDay.isValid() && endDay <= startDay)
                endDay = startDay.addDays(1);
            text.addDate(QStringLiteral("DTEND"), endDay);
        } else {
            // An end before the start is taken as no time at all.
            const QDateTime end =
                event.start.isValid() && event.end < event.start ? event.start : event.end;
            text.addLine(QStringLiteral("DTEND") + zone.dateTimeValue(wall(end), repeated));
        }
    }
    if (!event.title.isEmpty())
        text.addText(QStringLiteral("SUMMARY"), event.title);
    if (!event.notes.isEmpty())
        text.addText(QStringLiteral("DESCRIPTION"), event.notes);
    if (!event.location.isEmpty())
        text.addText(QStringLiteral("LOCATION"), event.location);
    if (event.rule) {
        const CalendarRecurrenceRule& rule = *event.rule;
        QString until;
        // UNTIL is filled only for a rule that ends on a valid date the zone can write. COUNT is
        // passed only for a rule that ends by count, and 0 otherwise. When recurrenceRule gives no
        // value, the event is written without an RRULE.
        if (rule.end == CalendarRecurrenceRule::End::Date && rule.endDate.isValid()
            && zone.canWrite(wall(rule.endDate))) {
            if (event.allDay)
                until = ICalendarText::date(rule.endDate.toLocalTime().date());
            else
                until = zone.untilValue(wall(rule.endDate));
        }
        const std::optional<QString> value = ICalendarText::recurrenceRule(
            static_cast<int>(rule.frequency), rule.interval,
            rule.end == CalendarRecurrenceRule::End::Count ? rule.count : 0, until);
        if (value)
            text.add(QStringLiteral("RRULE"), *value);
    }
    text.add(QStringLiteral("END"), QStringLiteral("VEVENT"));
    text.add(QStringLiteral("END"), QStringLiteral("VCALENDAR"));
    return bytes + text.bytes();
}

// Mirrors the conversions eventFileText makes. An all-day time must be writable both as a local
// time (its day) and as stored, and a floating time is tested as UTC, as wall() writes it. Invalid
// times are skipped, so an event without times passes.
bool FolderCalendarStoreHost::canWrite(const CalendarEventRecord& event)
{
    const ICalendarZone zone =
        event.allDay ? ICalendarZone::utc() : ICalendarZone::fromDeviceName(event.timeZone);
    const bool floating = zone.kind() == ICalendarZone::Kind::Floating;
    for (const QDateTime& time : {event.start, event.end}) {
        if (!time.isValid())
            continue;
        const bool writable = event.allDay
            ? zone.canWrite(time.toLocalTime()) && zone.canWrite(time)
            : zone.canWrite(floating ? time.toUTC() : time);
        if (!writable)
            return false;
    }
    return true;
}
