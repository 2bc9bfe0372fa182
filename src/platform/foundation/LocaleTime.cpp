// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocaleTime.h"

#include <ctime>

#include <QRegularExpression>

namespace LocaleTime {

QString shortTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The seconds and the separator before them ("HH:mm:ss", "h.mm.ss a").
    static const QRegularExpression seconds(QStringLiteral("[:.]\\s*ss?(?![a-zA-Z])"));
    format.remove(seconds);
    return format;
}

QString shortTime(const QTime& time, const QLocale& locale)
{
    return locale.toString(time, shortTimeFormat(locale));
}

QString shortDateTime(const QDateTime& moment, const QLocale& locale)
{
    if (!moment.isValid())
        return {};
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + shortTime(local.time(), locale);
}

namespace {

// Whether `format` has `letter` outside its quoted text.
bool hasPatternLetter(const QString& format, QChar letter)
{
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c == letter)
            return true;
    }
    return false;
}

} // namespace

DayAndTimeTexts::DayAndTimeTexts(const QLocale& locale, const std::optional<QTimeZone>& timeZone,
                                 QString dateFormat, QString timeFormat)
    : m_locale(locale)
    , m_timeZone(timeZone)
    , m_dateFormat(std::move(dateFormat))
    , m_timeFormat(std::move(timeFormat))
    , m_format(m_dateFormat + QLatin1Char(' ') + m_timeFormat)
    // Written apart only when neither half needs the other: no zone ('t')
    // or milliseconds, and no quoted text running over into the next.
    , m_apart(!m_dateFormat.contains(QLatin1Char('t')) && !m_timeFormat.contains(QLatin1Char('t'))
              && !m_timeFormat.contains(QLatin1Char('z'))
              && m_dateFormat.count(QLatin1Char('\'')) % 2 == 0
              && m_timeFormat.count(QLatin1Char('\'')) % 2 == 0)
    , m_timeStep(hasPatternLetter(m_timeFormat, QLatin1Char('s')) ? 1000 : 60 * 1000)
{
}

DayAndTimeTexts::Shown DayAndTimeTexts::shown(const QDateTime& moment)
{
    if (!moment.isValid())
        return {};
    // Only the day and the time are written when the pattern is taken
    // apart; the zone's name or offset never is.
    if (!m_timeZone && m_apart) {
        if (const auto local = localDayAndTime(moment))
            return {local->first, textOf(local->first, local->second)};
    }
    const QDateTime shown = m_timeZone ? moment.toTimeZone(*m_timeZone) : moment.toLocalTime();
    return {shown.date(), textOfShown(shown)};
}

std::optional<std::pair<QDate, QTime>> DayAndTimeTexts::localDayAndTime(const QDateTime& moment)
{
    // Qt converts moments from 1970 to the end of 2037 with localtime_r();
    // the others its own way.
    constexpr qint64 kLastMSecs = qint64(2145916799) * 1000;
    const qint64 msecs = moment.toMSecsSinceEpoch();
    if (!m_cLocalTime || msecs < 0 || msecs > kLastMSecs)
        return std::nullopt;
    const time_t seconds = time_t(msecs / 1000);
    tm fields{};
    if (!localtime_r(&seconds, &fields))
        return std::nullopt;
    // A leap second (zones of the "right/" family) has no QTime: Qt shows it its own way.
    if (fields.tm_sec > 59)
        return std::nullopt;
    std::pair<QDate, QTime> local{
        QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
        QTime(fields.tm_hour, fields.tm_min, fields.tm_sec, int(msecs % 1000))};
    if (!local.first.isValid() || !local.second.isValid())
        return std::nullopt;
    if (!m_checkedOffsets.contains(fields.tm_gmtoff)) {
        // Once for each offset the moments meet: Qt's own conversion (which
        // also reads the zone's file anew) answers, and must agree.
        const QDateTime qt = moment.toLocalTime();
        if (qt.date() != local.first || qt.time() != local.second) {
            m_cLocalTime = false;
            return std::nullopt;
        }
        m_checkedOffsets.append(fields.tm_gmtoff);
    }
    return local;
}

void DayAndTimeTexts::rereadLocalZone()
{
    ::tzset();
    // The conversion is checked against Qt's again for the zone now read.
    m_checkedOffsets.clear();
}

QString DayAndTimeTexts::textOfShown(const QDateTime& shown)
{
    if (!shown.isValid())
        return {};
    if (!m_apart)
        return m_locale.toString(shown, m_format);
    return textOf(shown.date(), shown.time());
}

QString DayAndTimeTexts::textOf(QDate day, QTime time)
{
    auto dayText = m_days.constFind(day.toJulianDay());
    if (dayText == m_days.cend())
        dayText = m_days.insert(day.toJulianDay(), m_locale.toString(day, m_dateFormat));
    const int step = time.msecsSinceStartOfDay() / m_timeStep;
    auto timeText = m_times.constFind(step);
    if (timeText == m_times.cend())
        timeText = m_times.insert(step, m_locale.toString(time, m_timeFormat));
    return *dayText + QLatin1Char(' ') + *timeText;
}

} // namespace LocaleTime
