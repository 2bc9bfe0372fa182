// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocaleTime.h"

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

QString DayAndTimeTexts::text(const QDateTime& moment)
{
    if (!moment.isValid())
        return {};
    return textOfShown(m_timeZone ? moment.toTimeZone(*m_timeZone) : moment.toLocalTime());
}

QString DayAndTimeTexts::textOfShown(const QDateTime& shown)
{
    if (!shown.isValid())
        return {};
    if (!m_apart)
        return m_locale.toString(shown, m_format);
    const QDate day = shown.date();
    const QTime time = shown.time();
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
