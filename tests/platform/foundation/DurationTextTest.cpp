// SPDX-License-Identifier: GPL-3.0-or-later
// Lengths and list dates, written one way wherever they show.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTimeZone>

#include "DurationText.h"
#include "LocaleTime.h"
#include "ScopedTimeZone.h"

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

// The texts of a page's moments, made from cached halves, read as the whole
// pattern writes each moment: seconds where the time shows them, the zone's
// own offset on each side of a clock change, quoted words, a zone name.
TEST(LocaleTimes, PageTextsAreThoseOfTheWholePatternWhatTheCacheHeld)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    struct Case {
        const char* name;
        QLocale locale;
        QString dateFormat;
        QString timeFormat;
        std::optional<QTimeZone> zone;
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const std::vector<Case> cases = {
        {"LongDateShortTime", english, english.dateFormat(QLocale::LongFormat),
         LocaleTime::shortTimeFormat(english), berlin},
        {"GermanInBerlin", german, german.dateFormat(QLocale::LongFormat),
         LocaleTime::shortTimeFormat(german), berlin},
        {"Seconds", english, QStringLiteral("d MMM yyyy"), QStringLiteral("HH:mm:ss"), berlin},
        {"QuotedWords", english, QStringLiteral("dddd 'the' d"), QStringLiteral("'at' h:mm ap"),
         berlin},
        {"ZoneName", english, QStringLiteral("d.M.yy"), QStringLiteral("HH:mm t"), berlin},
        {"LocalTime", german, QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm"), std::nullopt},
    };
    // Seconds of one minute, minutes of two days, both sides of the spring
    // change of 2024 in Berlin, then all of them again from the cache.
    const QDateTime start(QDate(2024, 3, 30), QTime(23, 59, 1), Qt::UTC);
    QList<QDateTime> moments;
    for (qint64 offset : {0, 17, 58, 59, 61, 3600, 7141, 86399, 86400, 90061})
        moments << start.addSecs(offset);
    moments << QDateTime(QDate(2024, 3, 31), QTime(0, 59, 30), Qt::UTC)
            << QDateTime(QDate(2024, 3, 31), QTime(1, 0, 30), Qt::UTC);
    moments += QList<QDateTime>(moments.crbegin(), moments.crend());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocaleTime::DayAndTimeTexts texts(c.locale, c.zone, c.dateFormat, c.timeFormat);
        for (const QDateTime& moment : std::as_const(moments)) {
            SCOPED_TRACE(moment.toString(Qt::ISODate).toStdString());
            const QDateTime shown = c.zone ? moment.toTimeZone(*c.zone) : moment.toLocalTime();
            const QString whole =
                c.locale.toString(shown, c.dateFormat + QLatin1Char(' ') + c.timeFormat);
            EXPECT_EQ(texts.text(moment), whole);
            EXPECT_EQ(texts.textOfShown(shown), whole);
        }
        EXPECT_TRUE(texts.text(QDateTime()).isEmpty());
    }
}

// Without a zone of their own, moments are shown in local time exactly as
// QDateTime::toLocalTime() shows them: on both sides of clock changes, in
// zones of half-hour offsets and changes, before 1970 and after 2037.
TEST(LocaleTimes, PageTextsInLocalTimeAreQtsOwn)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    const QString timeFormat = LocaleTime::shortTimeFormat(locale);
    QList<QDateTime> moments;
    for (const QDate day : {QDate(2024, 3, 31), QDate(2024, 10, 27), QDate(2024, 4, 7),
                            QDate(2024, 3, 10), QDate(1969, 7, 20), QDate(2040, 6, 1)}) {
        for (int minutes = -120; minutes <= 240; minutes += 29)
            moments << QDateTime(day, QTime(0, 0), Qt::UTC).addSecs(minutes * 60 + 7);
    }
    for (const char* zone :
         {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Kolkata", "UTC"}) {
        SCOPED_TRACE(zone);
        const ScopedTimeZone local(zone);
        LocaleTime::DayAndTimeTexts texts(locale, std::nullopt, dateFormat, timeFormat);
        for (const QDateTime& moment : std::as_const(moments)) {
            SCOPED_TRACE(moment.toString(Qt::ISODate).toStdString());
            const QDateTime shown = moment.toLocalTime();
            const LocaleTime::DayAndTimeTexts::Shown got = texts.shown(moment);
            EXPECT_EQ(got.day, shown.date());
            EXPECT_EQ(got.text, locale.toString(shown, dateFormat + QLatin1Char(' ') + timeFormat));
        }
        EXPECT_FALSE(texts.shown(QDateTime()).day.isValid());
    }
}

// In zones that count leap seconds the C library names a 61st second, which
// has no QTime: such a moment, and every later one, still reads as Qt shows it.
TEST(LocaleTimes, ALeapSecondReadsAsQtShowsIt)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/right/UTC")))
        GTEST_SKIP() << "no zones that count leap seconds here";
    const ScopedTimeZone leaping("right/UTC");
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    const QString timeFormat = LocaleTime::shortTimeFormat(locale);
    LocaleTime::DayAndTimeTexts texts(locale, std::nullopt, dateFormat, timeFormat);
    for (const qint64 seconds : {qint64(1483228000), qint64(1483228826), qint64(1486684856)}) {
        SCOPED_TRACE(seconds);
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        const QDateTime shown = moment.toLocalTime();
        const LocaleTime::DayAndTimeTexts::Shown got = texts.shown(moment);
        EXPECT_EQ(got.day, shown.date());
        EXPECT_EQ(got.text, locale.toString(shown, dateFormat + QLatin1Char(' ') + timeFormat));
    }
}
