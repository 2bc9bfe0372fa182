// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalendarDayMap.h"

#include <algorithm>

#include "Log.h"

namespace {

// Orders two entries in a day's list: an all-day entry comes before a timed one, and within the
// same kind the earlier start comes first. Entries equal on both count as neither before the
// other, and entriesForDate then falls back to filing order.
bool listedBefore(const CalendarEntryPtr& a, const CalendarEntryPtr& b)
{
    if (a->allDay != b->allDay)
        return a->allDay;
    return a->dateTime < b->dateTime;
}

} // namespace

bool CalendarDayMap::addObject(std::shared_ptr<const void> object, const QString& title,
                               const QDateTime& start, const QDateTime& end, const QColor& color,
                               bool allDay)
{
    // An invalid start leaves no day to file on, so the entry is refused; an invalid end is kept
    // as a null QDateTime, which daysOf reads as a single day.
    if (!start.isValid())
        return false;
    auto entry = std::make_shared<CalendarEntry>();
    entry->object = std::move(object);
    entry->title = title;
    entry->dateTime = start.toLocalTime();
    entry->endDate = end.isValid() ? end.toLocalTime() : QDateTime();
    entry->allDay = allDay;
    entry->color = color;
    file(entry);
    return true;
}

void CalendarDayMap::addEntries(const QList<CalendarEntry>& entries)
{
    // Each entry goes through addObject, so one without a valid start is dropped without notice.
    for (const CalendarEntry& entry : entries)
        addObject(entry.object, entry.title, entry.dateTime, entry.endDate, entry.color,
                  entry.allDay);
}

std::pair<QDate, QDate> CalendarDayMap::daysOf(const QDateTime& start, const QDateTime& end,
                                               bool allDay)
{
    const QDate first = start.toLocalTime().date();
    // A timed entry, or one without an end, stands on its start day alone.
    if (!allDay || !end.isValid())
        return {first, first};
    // An all-day entry ending on its start day (or before) would otherwise
    // be shown nowhere.
    const qint64 span =
        std::clamp<qint64>(first.daysTo(end.toLocalTime().date()) - 1, 0, kMaxSpanDays - 1);
    // Example: an all-day entry starting June 3 and ending June 5 at midnight gives 2 - 1 = 1, so
    // June 3 to June 4; one ending on June 3 gives -1, clamped to 0, so June 3 alone.
    return {first, first.addDays(span)};
}

void CalendarDayMap::file(const CalendarEntryPtr& entry)
{
    // The same entry object stands in every one of its days.
    const auto [first, last] = daysOf(entry->dateTime, entry->endDate, entry->allDay);
    entry->date = first;
    // Each filing takes the next order number, so among entries that sort alike the one filed
    // first is listed first.
    fileRun(first, last, entry, m_nextOrder++);
}

void CalendarDayMap::fileRun(const QDate& first, const QDate& last, const CalendarEntryPtr& entry,
                             quint64 order)
{
    // An empty or invalid span is filed nowhere; takeOff relies on this when the day taken off is
    // a run's first or last.
    if (!first.isValid() || !last.isValid() || last < first)
        return;
    Run run{first, last, entry, order};
    // Example: June 1 to August 1 is 61 days apart, below kShortRunDays, so it becomes a short run
    // keyed by June 1; a run one day longer goes to m_longRuns.
    if (first.daysTo(last) < kShortRunDays)
        m_shortRuns.emplace(first, std::move(run));
    else
        m_longRuns.push_back(std::move(run));
}

bool CalendarDayMap::takeOff(const QDate& day, const CalendarEntryPtr& entry)
{
    std::optional<Run> taken;
    // A short run ends fewer than kShortRunDays days after its first day, so any short run
    // standing on `day` starts no earlier than kShortRunDays before it; the scan stops at runs
    // starting after `day`.
    for (auto it = m_shortRuns.lower_bound(day.addDays(-kShortRunDays));
         it != m_shortRuns.end() && it->first <= day; ++it) {
        if (it->second.entry == entry && it->second.last >= day) {
            taken = std::move(it->second);
            m_shortRuns.erase(it);
            break;
        }
    }
    if (!taken) {
        const auto found = std::find_if(m_longRuns.begin(), m_longRuns.end(), [&](const Run& r) {
            return r.entry == entry && r.first <= day && r.last >= day;
        });
        if (found == m_longRuns.end())
            return false;
        taken = std::move(*found);
        m_longRuns.erase(found);
    }
    // The entry keeps its other days.
    fileRun(taken->first, day.addDays(-1), entry, taken->order);
    // Example: a run of June 3 to June 6 with June 4 taken off is filed again as June 3 alone and
    // June 5 to June 6, both keeping the old order; taking off June 3 makes the first call's span
    // empty.
    fileRun(day.addDays(1), taken->last, entry, taken->order);
    return true;
}

void CalendarDayMap::removeAllObjects()
{
    // The selection and the order counter are left as they are.
    m_shortRuns.clear();
    m_longRuns.clear();
}

std::vector<CalendarEntryPtr> CalendarDayMap::entriesForDate(const QDate& day) const
{
    std::vector<const Run*> runs;
    if (!day.isValid())
        return {};
    for (auto it = m_shortRuns.lower_bound(day.addDays(-kShortRunDays));
         it != m_shortRuns.end() && it->first <= day; ++it) {
        if (it->second.last >= day)
            runs.push_back(&it->second);
    }
    for (const Run& run : m_longRuns) {
        if (run.first <= day && run.last >= day)
            runs.push_back(&run);
    }
    // Ties under listedBefore fall back to filing order, so the result is fixed even though
    // std::sort is not stable.
    std::sort(runs.begin(), runs.end(), [](const Run* a, const Run* b) {
        if (listedBefore(a->entry, b->entry))
            return true;
        if (listedBefore(b->entry, a->entry))
            return false;
        return a->order < b->order;
    });
    std::vector<CalendarEntryPtr> entries;
    entries.reserve(runs.size());
    for (const Run* run : runs)
        entries.push_back(run->entry);
    return entries;
}

qsizetype CalendarDayMap::dayCount() const
{
    std::vector<std::pair<QDate, QDate>> spans;
    spans.reserve(m_shortRuns.size() + m_longRuns.size());
    for (const auto& [first, run] : m_shortRuns)
        spans.emplace_back(run.first, run.last);
    for (const Run& run : m_longRuns)
        spans.emplace_back(run.first, run.last);
    // Sorted by first day, then by last day, the spans are merged in one pass, with coveredTo as
    // the last day already counted.
    std::sort(spans.begin(), spans.end());
    qsizetype days = 0;
    QDate coveredTo;
    for (const auto& [first, last] : spans) {
        if (coveredTo.isValid() && last <= coveredTo)
            continue;
        // Example: spans June 1–3 and June 2–5 count 3 days, then June 4 to 5 adds 2, so 5 in all;
        // a span ending on or before coveredTo adds nothing.
        const QDate from = coveredTo.isValid() && first <= coveredTo ? coveredTo.addDays(1) : first;
        days += qsizetype(from.daysTo(last) + 1);
        coveredTo = last;
    }
    return days;
}

void CalendarDayMap::setSelectedEventToDateAndIndex(const QDate& day, int row)
{
    const std::vector<CalendarEntryPtr> list = entriesForDate(day);
    // Row 0 of a cell is the day number, so row 1 is index 0 of the list.
    const int i = row - 1;
    if (i < 0 || i >= int(list.size()))
        return;
    m_selectedTitle = list[size_t(i)]->title;
    m_selectedDate = day;
    m_selectedObject = list[size_t(i)]->object;
}

std::optional<int> CalendarDayMap::selectObjectWithDate(const void* object, const QDate& day)
{
    const std::vector<CalendarEntryPtr> list = entriesForDate(day);
    // Scanning from the end makes the object's last entry on that day win.
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        if (list[size_t(i)]->object.get() == object) {
            setSelectedEventToDateAndIndex(day, i + 1);
            return i + 1;
        }
    }
    return std::nullopt;
}

void CalendarDayMap::takeSelectionFrom(const CalendarDayMap& other)
{
    m_selectedTitle = other.m_selectedTitle;
    m_selectedDate = other.m_selectedDate;
    m_selectedObject = other.m_selectedObject;
}

bool CalendarDayMap::deselectAll()
{
    const bool hadSelection = !m_selectedTitle.isNull() && m_selectedDate.isValid();
    m_selectedTitle = QString();
    m_selectedDate = QDate();
    m_selectedObject.reset();
    return hadSelection;
}

bool CalendarDayMap::moveSelectedEventToDate(const QDate& day)
{
    CalendarEntryPtr entry;
    if (m_selectedDate.isValid() && day.isValid()) {
        for (const CalendarEntryPtr& e : entriesForDate(m_selectedDate)) {
            // The selection is found again among the selected day's entries by title and object
            // identity; the first match is taken.
            if (e->title == m_selectedTitle && e->object == m_selectedObject) {
                entry = e;
                break;
            }
        }
    }
    // takeOff removes the entry from the selected day only; any other days of its run keep it.
    if (!entry || !takeOff(m_selectedDate, entry)) {
        qCWarning(lcOrvane) << "There was an error moving the event.";
        return false;
    }
    entry->date = day;
    entry->dateTime = QDateTime(day, entry->dateTime.time(), Qt::LocalTime);
    // A fresh order number puts the moved entry after entries that sort alike on the new day.
    fileRun(day, day, entry, m_nextOrder++);
    return true;
}

QDateTime CalendarDayMap::changedFocusDate(const QDateTime& focus, ViewType view,
                                           const QString& label, const QDateTime& now)
{
    const bool week = view == ViewType::Week;
    if (label == QLatin1String("<"))
        return week ? focus.addDays(-7) : focus.addMonths(-1);
    if (label == QLatin1String(">"))
        return week ? focus.addDays(7) : focus.addMonths(1);
    return now;
}
