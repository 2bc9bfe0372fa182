// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <utility>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QTimeZone>

// Times of day as the user's locale writes them ("3:05 PM", "15:05"), to the
// minute: the short time format of some locales (C, the POSIX one) holds
// seconds, which no list or page of this program means to show.
namespace LocaleTime {

// The locale's short time format without its seconds.
QString shortTimeFormat(const QLocale& locale = QLocale());
QString shortTime(const QTime& time, const QLocale& locale = QLocale());

// A moment in local time as the locale writes a date and a time in a list:
// its short date, then its short time to the minute ("3/5/24 2:07 PM",
// "05.03.24 14:07"). Empty for an invalid moment.
QString shortDateTime(const QDateTime& moment, const QLocale& locale = QLocale());

// The moments of one page or list written as `locale` writes `dateFormat`,
// a space and `timeFormat`. Writing through the locale costs more than the
// rest of an entry, and pages hold thousands of entries a few days and the
// same minutes apart: each day's text is made once and each time of day's
// once (to the minute when the time format shows no seconds), then joined
// as the whole pattern would write them. One object per thread.
class DayAndTimeTexts {
public:
    // Moments are shown in `timeZone`, else in local time.
    DayAndTimeTexts(const QLocale& locale, const std::optional<QTimeZone>& timeZone,
                    QString dateFormat, QString timeFormat);

    // The day `moment` falls on in the shown zone and its text there; an
    // invalid day and an empty text for an invalid moment.
    struct Shown {
        QDate day;
        QString text;
    };
    Shown shown(const QDateTime& moment);
    QString text(const QDateTime& moment) { return shown(moment).text; }
    // A moment already in the zone it is shown in.
    QString textOfShown(const QDateTime& shown);
    // Reads the computer's zone again (it may have changed since the last
    // page: a laptop that travelled); the C library's conversion does not.
    void rereadLocalZone();

private:
    QString textOf(QDate day, QTime time);
    // The local day and time of `moment` as QDateTime::toLocalTime() gives
    // them, by the C library's conversion that it calls, without its
    // re-reading of the zone's file for every moment; none outside the span
    // where Qt converts that way, or once the two disagreed.
    std::optional<std::pair<QDate, QTime>> localDayAndTime(const QDateTime& moment);

    QLocale m_locale;
    std::optional<QTimeZone> m_timeZone;
    QString m_dateFormat;
    QString m_timeFormat;
    QString m_format;
    bool m_apart;
    // Milliseconds of the day in one cached time of day.
    int m_timeStep;
    QHash<qint64, QString> m_days;
    QHash<int, QString> m_times;
    // The offsets from UTC for which the C library's local time was found
    // to be Qt's.
    QList<long> m_checkedOffsets;
    bool m_cLocalTime = true;
};

} // namespace LocaleTime
