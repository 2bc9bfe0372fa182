// SPDX-License-Identifier: GPL-3.0-or-later
#include "ICalendarEventReader.h"

#include <QStringList>
#include <QTimeZone>

namespace ICalendarEventReader {

namespace {

// The logical lines of the text: a line break followed by a space or a tab
// continues the line before it.
QStringList unfoldedLines(const QByteArray& text)
{
    // Bytes are joined before they are decoded, so a UTF-8 character split across a fold is read
    // whole. A blank physical line becomes an empty logical line, which read later skips. For
    // example, "SUMMARY:Lo\r\n ng" becomes "SUMMARY:Long".
    QStringList lines;
    QByteArray current;
    bool haveCurrent = false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype end = text.indexOf('\n', i);
        if (end < 0)
            end = n;
        qsizetype stop = end;
        // A CR before the LF is dropped, so CR LF and plain LF files unfold alike.
        if (stop > i && text[stop - 1] == '\r')
            --stop;
        const QByteArray physical = text.mid(i, stop - i);
        if (haveCurrent && !physical.isEmpty() && (physical[0] == ' ' || physical[0] == '\t')) {
            // Only the single space or tab that marks the continuation is removed.
            current += physical.mid(1);
        } else {
            if (haveCurrent)
                lines << QString::fromUtf8(current);
            current = physical;
            haveCurrent = true;
        }
        i = end + 1;
    }
    if (haveCurrent)
        lines << QString::fromUtf8(current);
    return lines;
}

// The position of the colon that ends a property's name and parameters: the
// first one outside a quoted parameter value.
qsizetype valueColon(const QString& line)
{
    // For a head such as DTSTART;TZID="A:B":value, the colon inside the quotes is passed over, and
    // the one after the closing quote is returned. The result is -1 when no colon lies outside
    // quotes.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(':') && !quoted)
            return i;
    }
    return -1;
}

// A backslash followed by n or N becomes a line break. Any other escaped character stands for
// itself, so "\;" gives ";" and "\\" gives "\". A lone backslash at the end is kept.
QString unescapedText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            if (next == QLatin1Char('n') || next == QLatin1Char('N'))
                out += QLatin1Char('\n');
            else
                out += next;
        } else {
            out += c;
        }
    }
    return out;
}

// Returns the value of the first parameter whose name matches, ignoring case, with one pair of
// surrounding quotes removed. It is empty when no parameter matches.
QString parameter(const QString& params, const QString& name)
{
    for (const QString& param : params.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq > 0 && param.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            QString value = param.mid(eq + 1);
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"'))
                && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

} // namespace

QDateTime readDateValue(const QString& rawValue, const QString& params, bool* isDate,
                        bool* floating)
{
    if (floating)
        *floating = false;
    const QString value = rawValue.trimmed();
    // A value counts as a date either by VALUE=DATE or by being 8 characters without a T, such as
    // "yyyyMMdd" digits alone.
    const bool dateOnly = parameter(params, QStringLiteral("VALUE"))
                              .compare(QStringLiteral("DATE"), Qt::CaseInsensitive)
            == 0
        || (value.size() == 8 && !value.contains(QLatin1Char('T')));
    if (isDate)
        *isDate = dateOnly;
    if (dateOnly) {
        // Only the first 8 characters are read, so a VALUE=DATE value that carries a time still
        // gives its day, as local midnight.
        const QDate day = QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd"));
        return day.isValid() ? QDateTime(day, QTime(0, 0), Qt::LocalTime) : QDateTime();
    }
    const bool utc = value.endsWith(QLatin1Char('Z')) || value.endsWith(QLatin1Char('z'));
    const QString digits = utc ? value.chopped(1) : value;
    const QDate day = QDate::fromString(digits.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(digits.mid(9), QStringLiteral("HHmmss"));
    // A date-time must be exactly 15 characters once the Z is dropped, in the form
    // yyyyMMddTHHmmss. Any other length is invalid.
    if (!day.isValid() || !time.isValid() || digits.size() != 15
        || digits[8].toUpper() != QLatin1Char('T'))
        return {};
    // The order of choice is: UTC by its Z, then a TZID the system knows, then local time for an
    // unknown TZID, then a floating time.
    if (utc)
        return QDateTime(day, time, Qt::UTC);
    const QString tzid = parameter(params, QStringLiteral("TZID"));
    if (!tzid.isEmpty()) {
        const QTimeZone zone(tzid.toUtf8());
        if (zone.isValid())
            return QDateTime(day, time, zone);
    }
    // A zone the system does not know: the local time.
    if (!tzid.isEmpty())
        return QDateTime(day, time, Qt::LocalTime);
    // A floating time: its wall clock, held as a UTC time (no local time
    // holds a wall clock the computer's clock skips).
    if (floating)
        *floating = true;
    return QDateTime(day, time, Qt::UTC);
}

// Works as a small state machine. BEGIN VEVENT opens an event, further BEGINs inside it count
// nesting, and an END first closes nested components, then the event. Lines outside a VEVENT, or
// inside a nested component, are ignored.
QList<CalendarEventSummary> read(const QByteArray& text)
{
    QList<CalendarEventSummary> events;
    CalendarEventSummary event;
    bool inEvent = false;
    bool haveStart = false;
    int nested = 0;
    for (const QString& line : unfoldedLines(text)) {
        const qsizetype colon = valueColon(line);
        // Skips lines without a colon outside quotes and lines with an empty property name.
        if (colon <= 0)
            continue;
        const QString head = line.left(colon);
        const QString value = line.mid(colon + 1);
        const qsizetype semicolon = head.indexOf(QLatin1Char(';'));
        // Property names are compared upper-cased; parameters stay as written, and parameter()
        // matches their names ignoring case.
        const QString name = (semicolon < 0 ? head : head.left(semicolon)).toUpper();
        const QString params = semicolon < 0 ? QString() : head.mid(semicolon + 1);
        if (name == QLatin1String("BEGIN")) {
            if (inEvent)
                ++nested;
            else if (value.trimmed().compare(QStringLiteral("VEVENT"), Qt::CaseInsensitive) == 0) {
                inEvent = true;
                haveStart = false;
                event = CalendarEventSummary();
            }
            continue;
        }
        if (name == QLatin1String("END")) {
            if (!inEvent)
                continue;
            if (nested > 0) {
                --nested;
                continue;
            }
            // An event without a valid DTSTART is left out, and so is a VEVENT that never reaches
            // its END.
            if (haveStart)
                events.append(event);
            inEvent = false;
            continue;
        }
        if (!inEvent || nested > 0)
            continue;
        if (name == QLatin1String("SUMMARY")) {
            event.title = unescapedText(value);
        } else if (name == QLatin1String("DTSTART")) {
            // Only DTSTART sets the floating flag; when a property appears twice, the later one
            // wins.
            event.start = readDateValue(value, params, nullptr, &event.floating);
            haveStart = event.start.isValid();
        } else if (name == QLatin1String("DTEND")) {
            event.end = readDateValue(value, params);
        }
    }
    return events;
}

} // namespace ICalendarEventReader
