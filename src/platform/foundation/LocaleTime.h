// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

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

} // namespace LocaleTime
