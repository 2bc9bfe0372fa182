// SPDX-License-Identifier: GPL-3.0-or-later
// Lengths and list dates, written one way wherever they show.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "DurationText.h"
#include "LocaleTime.h"

TEST(DurationText, EveryLengthInOneForm)
{
    struct Case {
        qint64 seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00"},       {-5, "0:00"},        {5, "0:05"},           {59, "0:59"},
        {65, "1:05"},      {754, "12:34"},      {3599, "59:59"},       {3600, "1:00:00"},
        {3725, "1:02:05"}, {86400, "24:00:00"}, {360000, "100:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DurationText::fromSeconds(c.seconds), QString::fromLatin1(c.text));
        EXPECT_EQ(DurationText::fromMilliseconds(c.seconds * 1000 + (c.seconds >= 0 ? 999 : 0)),
                  QString::fromLatin1(c.text));
    }
}

TEST(LocaleTimes, ADateAndTimeAsTheLocaleWritesThemToTheMinute)
{
    const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 42), QTimeZone::systemTimeZone());
    struct Case {
        QLocale locale;
        const char* date;
    };
    const std::vector<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/5/24"},
        {QLocale(QLocale::German, QLocale::Germany), "05.03.24"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "05/03/2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const QString shown = LocaleTime::shortDateTime(moment, c.locale);
        EXPECT_TRUE(shown.startsWith(QString::fromLatin1(c.date))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(LocaleTime::shortTime(QTime(14, 7), c.locale)));
        EXPECT_FALSE(shown.contains(QStringLiteral("42")));
    }
    EXPECT_TRUE(LocaleTime::shortDateTime(QDateTime()).isEmpty());
}
