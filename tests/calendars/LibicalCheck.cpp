// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibicalCheck.h"

#include <ctime>

#include <libical/ical.h>

#include <QTimeZone>

namespace {

// Turns a libical time into a UTC QDateTime and reports through isDate whether it was a DATE
// value. isDate is written before the null check, so a null time still sets it. A DATE becomes UTC
// midnight of its day. A DATE-TIME is converted to seconds since the epoch in its own zone, or in
// UTC when it carries none, so a floating time is read as if it were UTC.
QDateTime instant(icaltimetype t, bool* isDate)
{
    *isDate = t.is_date;
    // A null time gives an invalid QDateTime.
    if (icaltime_is_null_time(t))
        return {};
    if (t.is_date)
        return QDateTime(QDate(t.year, t.month, t.day), QTime(0, 0), Qt::UTC);
    const icaltimezone* zone = t.zone ? t.zone : icaltimezone_get_utc_timezone();
    return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(t, zone), Qt::UTC);
}

} // namespace

// Error texts are taken only from the root and its direct VEVENT children. The rules are then read
// a second time from the raw text after the tree is freed, so every RRULE line of the text is
// checked, even one outside any VEVENT libical kept.
LibicalResult parseWithLibical(const QByteArray& text)
{
    LibicalResult result;
    icalcomponent* root = icalparser_parse_string(text.constData());
    // When parsing fails the result keeps its defaults: parsed false, no errors, no events, and
    // everyRuleParses true.
    if (!root)
        return result;
    // The error count and events are still gathered when the top component is not a VCALENDAR;
    // only parsed records that.
    result.parsed = icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT;
    result.errors = icalcomponent_count_errors(root);
    for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(root, ICAL_XLICERROR_PROPERTY))
        result.errorTexts << QString::fromUtf8(icalproperty_as_ical_string(p));
    for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_XLICERROR_PROPERTY); p;
             p = icalcomponent_get_next_property(e, ICAL_XLICERROR_PROPERTY))
            result.errorTexts << QString::fromUtf8(icalproperty_as_ical_string(p));
        LibicalEvent event;
        if (const char* s = icalcomponent_get_summary(e))
            event.summary = QString::fromUtf8(s);
        if (const char* d = icalcomponent_get_description(e))
            event.description = QString::fromUtf8(d);
        // Without a DTSTART property the start stays invalid and startIsDate stays false.
        if (icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY))
            event.start = instant(icalcomponent_get_dtstart(e), &event.startIsDate);
        if (icalcomponent_get_first_property(e, ICAL_DTEND_PROPERTY))
            event.end = instant(icalcomponent_get_dtend(e), &event.endIsDate);
        // Only the first RRULE of an event is recorded.
        if (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY)) {
            // The serialised property reads like "RRULE:FREQ=DAILY;COUNT=3" plus a line ending;
            // trimming drops the ending and the text after the first colon is kept, giving
            // "FREQ=DAILY;COUNT=3". Without a colon, indexOf gives -1 and the whole line is kept.
            QString line = QString::fromUtf8(icalproperty_as_ical_string(r)).trimmed();
            event.rrule = line.mid(line.indexOf(QLatin1Char(':')) + 1);
            icalrecurrencetype rule =
                icalrecurrencetype_from_string(event.rrule.toUtf8().constData());
            // A value the parser cannot read comes back with freq ICAL_NO_RECURRENCE, which is
            // taken as not parsing.
            event.rruleParses = rule.freq != ICAL_NO_RECURRENCE;
        }
        result.events.append(event);
    }
    icalcomponent_free(root);
    // Unfolds lines by dropping each CRLF followed by a space, so a rule folded over two lines is
    // checked as one. Only CRLF endings are split on, and a fold made with a tab is left as it is.
    const QString unfolded = QString::fromUtf8(text).replace(QStringLiteral("\r\n "), QString());
    for (const QString& line : unfolded.split(QStringLiteral("\r\n"))) {
        // Only lines beginning exactly "RRULE:" count; a rule with parameters or in lower case is
        // skipped here.
        if (!line.startsWith(QStringLiteral("RRULE:")))
            continue;
        // 6 is the length of "RRULE:".
        const QString value = line.mid(6);
        result.rules << value;
        const icalrecurrencetype rule = icalrecurrencetype_from_string(value.toUtf8().constData());
        // One failing value clears the flag for the whole text; with no RRULE lines it stays true.
        if (rule.freq == ICAL_NO_RECURRENCE)
            result.everyRuleParses = false;
    }
    return result;
}

// Only the first VEVENT whose SUMMARY equals summary is expanded. If that event has no DTSTART,
// the search stops with found false, even if a later event has the same summary.
LibicalExpansion expandWithLibical(const QByteArray& text, const QString& summary, int max)
{
    LibicalExpansion result;
    icalcomponent* root = icalparser_parse_string(text.constData());
    if (!root)
        return result;
    for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        const char* s = icalcomponent_get_summary(e);
        if (!s || QString::fromUtf8(s) != summary)
            continue;
        icalproperty* start = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
        if (!start)
            break;
        result.found = true;
        if (icalparameter* tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER))
            result.tzid = QString::fromUtf8(icalparameter_get_tzid(tzid));
        // Resolves the TZID through the file's own VTIMEZONE.
        const icaltimetype first = icalcomponent_get_dtstart(e);
        result.isDate = first.is_date;
        result.utc = icaltime_is_utc(first);
        // floating depends only on the zone pointer, so a time carrying a TZID whose zone pointer
        // is unset counts as floating while tzid still holds the name.
        result.floating = !first.is_date && !result.utc && !first.zone;
        // Wall clocks are stored without conversion in UTC-tagged QDateTimes. Instants are added
        // only for zoned and UTC starts, and every occurrence is converted in the DTSTART's zone.
        auto add = [&](icaltimetype t) {
            result.wallClocks << QDateTime(QDate(t.year, t.month, t.day),
                                           QTime(t.hour, t.minute, t.second), Qt::UTC);
            if (!result.isDate && !result.floating) {
                const icaltimezone* zone =
                    first.zone ? first.zone : icaltimezone_get_utc_timezone();
                result.instants << QDateTime::fromSecsSinceEpoch(
                    icaltime_as_timet_with_zone(t, zone), Qt::UTC);
            }
        };
        icalproperty* rrule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
        // Without a rule, the start is the only occurrence.
        if (!rrule) {
            add(first);
            break;
        }
        // The loop stops at the iterator's null time, where the series ends, or once max wall
        // clocks are held. An endless rule therefore gives exactly max occurrences, 50 by default,
        // and max 0 gives none. The iterator is freed before leaving.
        icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rrule), first);
        for (icaltimetype t = icalrecur_iterator_next(it);
             !icaltime_is_null_time(t) && result.wallClocks.size() < max;
             t = icalrecur_iterator_next(it))
            add(t);
        icalrecur_iterator_free(it);
        break;
    }
    icalcomponent_free(root);
    return result;
}
