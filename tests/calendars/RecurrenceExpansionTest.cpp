// SPDX-License-Identifier: GPL-3.0-or-later
// The occurrences of an event that the calendar grid shows, with a fixed now.
#include <algorithm>

#include <gtest/gtest.h>

#include "CalendarOccurrences.h"
#include "QELCalendarDetail.h"
#include "QtPrinters.h"
#include "RecurrenceExpansion.h"

namespace {

using Rule = RecurrenceExpansion::Rule;

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

const QDateTime kNow = local(2024, 6, 15, 12);

QList<QDateTime> starts(const QList<RecurrenceExpansion::Occurrence>& occurrences)
{
    QList<QDateTime> list;
    for (const auto& o : occurrences)
        list << o.start;
    return list;
}

struct ExpansionCase {
    const char* name;
    QDateTime start;
    Rule rule;
    qsizetype count;
    QDateTime firstShown; // after the first occurrence; invalid: none
    QDateTime lastShown;
};

class Expansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(Expansion, ShowsTheRepeatsInsideTheWindowAndLimit)
{
    const ExpansionCase& c = GetParam();
    const auto shown =
        starts(RecurrenceExpansion::occurrences(c.start, c.start.addSecs(3600), c.rule, kNow));
    ASSERT_EQ(shown.size(), c.count);
    EXPECT_EQ(shown.first(), c.start); // the first, whatever the window
    if (c.firstShown.isValid()) {
        EXPECT_EQ(shown[1], c.firstShown);
        EXPECT_EQ(shown.last(), c.lastShown);
    }
    for (qsizetype i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i], shown[i - 1]);
}

const QDateTime yearAgo = local(2023, 6, 15, 9);
const QDateTime twoYearsAndThreeAndAHalfDaysAgo = local(2022, 6, 12, 0);

INSTANTIATE_TEST_SUITE_P(
    RecurrenceExpansion, Expansion,
    ::testing::Values(
        // Every 14 days from a year ago up to two years from now.
        ExpansionCase{"weekly interval 2 begun a year ago", yearAgo, Rule{2, 2, 0, {}}, 79,
                      yearAgo.addDays(14), yearAgo.addDays(14 * 78)},
        ExpansionCase{"daily count 3", yearAgo, Rule{1, 1, 3, {}}, 3, yearAgo.addDays(1),
                      yearAgo.addDays(2)},
        // Repeats 1 to 3 fall before the window and still use up the count.
        ExpansionCase{"daily count 10 begun 2 years and 3.5 days ago",
                      twoYearsAndThreeAndAHalfDaysAgo, Rule{1, 1, 10, {}}, 7,
                      twoYearsAndThreeAndAHalfDaysAgo.addDays(4),
                      twoYearsAndThreeAndAHalfDaysAgo.addDays(9)},
        // Up to, not including, two years from now.
        ExpansionCase{"monthly ending in 5 years", local(2024, 6, 15, 12),
                      Rule{3, 1, 0, local(2029, 6, 15, 12)}, 24, local(2024, 7, 15, 12),
                      local(2026, 5, 15, 12)},
        // The end date is the last start there may be, as UNTIL is.
        ExpansionCase{"a repeat at the end date is shown", local(2024, 6, 1, 9),
                      Rule{1, 1, 0, local(2024, 6, 4, 9)}, 4, local(2024, 6, 2, 9),
                      local(2024, 6, 4, 9)},
        ExpansionCase{"a repeat a second after the end date is not", local(2024, 6, 1, 9),
                      Rule{1, 1, 0, local(2024, 6, 4, 8, 59, 59)}, 3, local(2024, 6, 2, 9),
                      local(2024, 6, 3, 9)},
        // Its 2022 repeat is before the window; 2024 and 2026 are in it.
        ExpansionCase{"yearly every 2 years without end", local(2020, 2, 10, 9), Rule{4, 2, 0, {}},
                      3, local(2024, 2, 10, 9), local(2026, 2, 10, 9)},
        ExpansionCase{"yearly", local(2023, 2, 10, 9), Rule{4, 1, 0, {}}, 4, local(2024, 2, 10, 9),
                      local(2026, 2, 10, 9)},
        ExpansionCase{"frequency 7", yearAgo, Rule{7, 1, 0, {}}, 1, {}, {}},
        ExpansionCase{"frequency 0", yearAgo, Rule{0, 1, 0, {}}, 1, {}, {}},
        ExpansionCase{"interval 0", yearAgo, Rule{1, 0, 0, {}}, 1, {}, {}},
        ExpansionCase{"negative interval", yearAgo, Rule{1, -1, 0, {}}, 1, {}, {}},
        ExpansionCase{"count 1", yearAgo, Rule{1, 1, 1, {}}, 1, {}, {}},
        // Long before the window, without end: every day of the window.
        ExpansionCase{"daily begun ten years ago", local(2014, 1, 1, 9), Rule{1, 1, 0, {}},
                      1 + 1461, local(2022, 6, 16, 9), local(2026, 6, 15, 9)},
        // Hostile: daily since the year 1 without end is still the window's days.
        ExpansionCase{"daily since the year 1", local(1, 1, 1, 9), Rule{1, 1, 0, {}}, 1 + 1461,
                      local(2022, 6, 16, 9), local(2026, 6, 15, 9)},
        // Begun before any computer clock, with a count that ends in the window.
        ExpansionCase{"daily since 1970 with a count", local(1970, 1, 1, 9), Rule{1, 1, 19169, {}},
                      1 + 10, local(2022, 6, 16, 9), local(2022, 6, 25, 9)},
        // With an end date far ahead: from the window's start to two years on.
        ExpansionCase{"weekly since 1990 until 2100", local(1990, 1, 1, 9),
                      Rule{2, 1, 0, local(2100, 1, 1)}, 1 + 209, local(2022, 6, 20, 9),
                      local(2026, 6, 15, 9)}),
    [](const ::testing::TestParamInfo<ExpansionCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(RecurrenceExpansion, CountsMonthlyAndYearlyRepeatsFromTheFirstStart)
{
    const auto monthly = starts(RecurrenceExpansion::occurrences(
        local(2024, 1, 31, 10), local(2024, 1, 31, 11), Rule{3, 1, 4, {}}, kNow));
    EXPECT_EQ(monthly,
              (QList<QDateTime>{local(2024, 1, 31, 10), local(2024, 2, 29, 10),
                                local(2024, 3, 31, 10), local(2024, 4, 30, 10)}));
    // Seen from 2026, so that the window holds all five.
    const auto yearly = starts(RecurrenceExpansion::occurrences(
        local(2024, 2, 29, 8), QDateTime(), Rule{4, 1, 5, local(2035, 1, 1)}, local(2026, 6, 1)));
    EXPECT_EQ(yearly,
              (QList<QDateTime>{local(2024, 2, 29, 8), local(2025, 2, 28, 8), local(2026, 2, 28, 8),
                                local(2027, 2, 28, 8), local(2028, 2, 29, 8)}));
    // An event without end keeps none on its repeats; one without start has none.
    const auto noEnd = RecurrenceExpansion::occurrences(local(2024, 6, 1, 8), QDateTime(),
                                                        Rule{1, 1, 2, {}}, kNow);
    ASSERT_EQ(noEnd.size(), 2);
    EXPECT_FALSE(noEnd[1].end.isValid());
    EXPECT_TRUE(RecurrenceExpansion::occurrences(QDateTime(), QDateTime(), Rule{1, 1, 0, {}}, kNow)
                    .isEmpty());
}

QELCalendarComponentPtr event(const QString& summary, const QDateTime& start, const QDateTime& end,
                              int allDay, QELCalendarRecurrancePropertiesPtr recurrence = nullptr)
{
    auto e = std::make_shared<QELCalendarComponent>();
    e->summary = summary;
    e->relationshipDateTimeProperty = std::make_shared<QELCalendarDateTimeProperties>();
    e->relationshipDateTimeProperty->dtstart = start;
    e->relationshipDateTimeProperty->dtend = end;
    e->relationshipDateTimeProperty->isAllDay = allDay;
    e->relationshipRecurranceProperty = std::move(recurrence);
    return e;
}

TEST(RecurrenceExpansion, MakesEntriesWithTheFirstStartsTitleAndTheCalendarsColour)
{
    auto weekly = std::make_shared<QELCalendarRecurranceProperties>();
    weekly->frequency = 2;
    weekly->interval = 1;
    weekly->occurenceCount = 3;
    const QELCalendarComponentPtr gym =
        event(QStringLiteral("Gym"), local(2024, 6, 3, 7, 5), local(2024, 6, 3, 8), 0, weekly);
    const QList<CalendarEntry> entries = RecurrenceExpansion::entriesForEvent(gym, Qt::red, kNow);
    ASSERT_EQ(entries.size(), 3);
    for (const CalendarEntry& e : entries) {
        EXPECT_EQ(e.title, QStringLiteral("07:05 Gym"));
        EXPECT_EQ(e.object.get(), gym.get());
        EXPECT_EQ(e.color, QColor(Qt::red));
        EXPECT_FALSE(e.allDay);
    }
    EXPECT_EQ(entries[2].dateTime, local(2024, 6, 17, 7, 5));
    EXPECT_EQ(entries[2].endDate, local(2024, 6, 17, 8));

    // The device keeps an all-day day at UTC midnight; it stays that day here.
    const QELCalendarComponentPtr holiday =
        event(QStringLiteral("Holiday"), QDateTime(QDate(2024, 6, 10), QTime(0, 0), Qt::UTC),
              QDateTime(QDate(2024, 6, 11), QTime(23, 59, 59), Qt::UTC), 1);
    const QList<CalendarEntry> days = RecurrenceExpansion::entriesForEvent(holiday, {}, kNow);
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].title, QStringLiteral("Holiday"));
    EXPECT_TRUE(days[0].allDay);
    EXPECT_EQ(days[0].dateTime, local(2024, 6, 10));
    EXPECT_EQ(days[0].endDate, local(2024, 6, 12, 0, 0, 4));

    // An event without start never reaches the grid.
    EXPECT_TRUE(RecurrenceExpansion::entriesForEvent(
                    event(QStringLiteral("x"), QDateTime(), local(2024, 6, 1), 0), {}, kNow)
                    .isEmpty());
    auto noTimes = std::make_shared<QELCalendarComponent>();
    EXPECT_TRUE(RecurrenceExpansion::entriesForEvent(noTimes, {}, kNow).isEmpty());
}

// Months asked for in any order, and again: each repeat is handed out once,
// a repeat over the end of a month with the first of its months asked for.
TEST(CalendarOccurrences, HandsOutEachRepeatOnceWhateverTheOrderOfTheMonths)
{
    auto yearly = std::make_shared<QELCalendarRecurrancePropertiesPtr::element_type>();
    yearly->frequency = 4;
    yearly->interval = 1;
    // Three days from 30 December, kept at UTC midnight as the device does.
    const QELCalendarComponentPtr trip =
        event(QStringLiteral("Trip"), QDateTime(QDate(2020, 12, 30), QTime(0, 0), Qt::UTC),
              QDateTime(QDate(2021, 1, 1), QTime(23, 59, 59), Qt::UTC), 1, yearly);
    auto weekly = std::make_shared<QELCalendarRecurrancePropertiesPtr::element_type>();
    weekly->frequency = 2;
    weekly->interval = 1;
    weekly->occurenceCount = 4;
    const QELCalendarComponentPtr gym =
        event(QStringLiteral("Gym"), local(2024, 6, 3, 7), local(2024, 6, 3, 8), 0, weekly);

    CalendarOccurrences occurrences;
    ASSERT_EQ(occurrences.addEvent(trip, {}).size(), 1);
    ASSERT_EQ(occurrences.addEvent(gym, {}).size(), 1);
    auto starts = [](const QList<CalendarEntry>& entries) {
        QList<QDate> days;
        for (const CalendarEntry& e : entries)
            days << e.dateTime.date();
        std::sort(days.begin(), days.end());
        return days;
    };
    EXPECT_EQ(starts(occurrences.entriesBetween(QDate(2041, 1, 1), QDate(2041, 1, 31))),
              (QList<QDate>{QDate(2040, 12, 30)}));
    // December 2040 holds the same repeat: not handed out again.
    EXPECT_TRUE(occurrences.entriesBetween(QDate(2040, 12, 1), QDate(2040, 12, 31)).isEmpty());
    EXPECT_EQ(starts(occurrences.entriesBetween(QDate(2039, 12, 20), QDate(2040, 1, 10))),
              (QList<QDate>{QDate(2039, 12, 30)}));
    EXPECT_TRUE(occurrences.entriesBetween(QDate(2039, 12, 1), QDate(2040, 1, 31)).isEmpty());
    // A count of 4: the first and three repeats, in June 2024 alone.
    EXPECT_EQ(starts(occurrences.entriesBetween(QDate(2024, 6, 1), QDate(2024, 7, 31))),
              (QList<QDate>{QDate(2024, 6, 10), QDate(2024, 6, 17), QDate(2024, 6, 24)}));
}

// A hostile series, daily repeats each lasting a hundred years: a month asked
// for costs a bounded number of repeats, not the series' length.
TEST(CalendarOccurrences, AMonthOfAHostileSeriesIsBounded)
{
    auto daily = std::make_shared<QELCalendarRecurrancePropertiesPtr::element_type>();
    daily->frequency = 1;
    daily->interval = 1;
    const QDateTime start(QDate(1950, 1, 1), QTime(0, 0), Qt::UTC);
    const QELCalendarComponentPtr pile =
        event(QStringLiteral("Pile"), start, start.addYears(100), 1, daily);
    CalendarOccurrences occurrences;
    occurrences.addEvent(pile, {});
    const QList<CalendarEntry> entries =
        occurrences.entriesBetween(QDate(2030, 5, 1), QDate(2030, 5, 31));
    EXPECT_EQ(entries.size(), CalendarOccurrences::kMaxRepeatsPerMonth);
}

// A series begun or beginning a million years from now (a damaged start):
// the steps of a month, or of the window around now, are counted without
// walking the years between, for every frequency and interval. Each case
// repeats at the local noon of 15 June of its first year.
struct FarSeriesCase {
    const char* name;
    qint64 frequency;
    qint64 interval;
    int firstYear;
};

class FarSeries : public ::testing::TestWithParam<FarSeriesCase> {};

// A year counted without the calendar's missing year 0.
qint64 continuousYear(int year) { return year < 0 ? year + 1 : year; }

// Whether a repeat of the case begins on `day`, found from the day alone.
bool repeatsOn(const FarSeriesCase& c, const QDate& first, const QDate& day)
{
    if (day <= first)
        return false;
    const qint64 months = (continuousYear(day.year()) - continuousYear(first.year())) * 12
        + day.month() - first.month();
    switch (c.frequency) {
    case 1:
        return first.daysTo(day) % c.interval == 0;
    case 2:
        return first.daysTo(day) % (7 * c.interval) == 0;
    case 3:
        return day.day() == first.day() && months % c.interval == 0;
    default:
        return day.day() == first.day() && months % (12 * c.interval) == 0;
    }
}

TEST_P(FarSeries, PagesAMonthOrTheWindowInTheStepsItHolds)
{
    const FarSeriesCase& c = GetParam();
    RecurrenceExpansion::Series series;
    series.start = local(c.firstYear, 6, 15, 12);
    series.end = series.start.addSecs(3600);
    series.rule = Rule{c.frequency, c.interval, 0, {}};
    ASSERT_TRUE(series.start.isValid());

    const QDate from(2024, 6, 1);
    const QDate to(2024, 6, 30);
    qint64 steps = 0;
    QList<QDate> shown;
    for (const auto& o : RecurrenceExpansion::repeatsOnDays(series, from, to, 1000, &steps)) {
        EXPECT_EQ(o.start.time(), QTime(12, 0));
        shown << o.start.date();
    }
    QList<QDate> expected;
    for (QDate day = from; day <= to; day = day.addDays(1))
        if (repeatsOn(c, series.start.date(), day))
            expected << day;
    EXPECT_EQ(shown, expected);
    // The month's days and a few steps either side of it.
    EXPECT_LE(steps, 40);

    // Two years either side of now, in the steps those years hold.
    steps = 0;
    const QList<RecurrenceExpansion::Occurrence> window =
        RecurrenceExpansion::occurrences(series.start, series.end, series.rule, kNow, &steps);
    const qint64 stepDays = c.interval
        * (c.frequency == 1       ? 1
               : c.frequency == 2 ? 7
               : c.frequency == 3 ? 28
                                  : 365);
    EXPECT_LE(steps, 4 * 366 / stepDays + 6);
    ASSERT_FALSE(window.isEmpty());
    for (qsizetype i = 1; i < window.size(); ++i) {
        EXPECT_GE(window[i].start, kNow.addYears(-2));
        EXPECT_LT(window[i].start, kNow.addYears(2));
        EXPECT_TRUE(repeatsOn(c, series.start.date(), window[i].start.date()))
            << window[i].start.toString(Qt::ISODate).toStdString();
    }
    if (c.firstYear < 2024)
        EXPECT_GT(window.size(), 1);
    else
        EXPECT_EQ(window.size(), 1);
}

constexpr int kMillionYearsBack = 2024 - 1000000 - 1; // the calendar has no year 0
constexpr int kMillionYearsAhead = 2024 + 1000000;

INSTANTIATE_TEST_SUITE_P(
    RecurrenceExpansion, FarSeries,
    ::testing::Values(FarSeriesCase{"DailyBack", 1, 1, kMillionYearsBack},
                      FarSeriesCase{"EveryThirdDayBack", 1, 3, kMillionYearsBack},
                      FarSeriesCase{"WeeklyBack", 2, 1, kMillionYearsBack},
                      FarSeriesCase{"EveryFifthWeekBack", 2, 5, kMillionYearsBack},
                      FarSeriesCase{"MonthlyBack", 3, 1, kMillionYearsBack},
                      FarSeriesCase{"EverySeventhMonthBack", 3, 7, kMillionYearsBack},
                      FarSeriesCase{"YearlyBack", 4, 1, kMillionYearsBack},
                      FarSeriesCase{"EveryThirdYearBack", 4, 3, kMillionYearsBack},
                      FarSeriesCase{"MonthlyFromTheYear1", 3, 1, 1},
                      FarSeriesCase{"DailyAhead", 1, 1, kMillionYearsAhead},
                      FarSeriesCase{"MonthlyAhead", 3, 1, kMillionYearsAhead},
                      FarSeriesCase{"YearlyAhead", 4, 2, kMillionYearsAhead}),
    [](const ::testing::TestParamInfo<FarSeriesCase>& info) {
        return std::string(info.param.name);
    });

// The grid pages such a series month by month and finds its repeat.
TEST(CalendarOccurrences, PagesASeriesBegunAMillionYearsAgo)
{
    auto monthly = std::make_shared<QELCalendarRecurranceProperties>();
    monthly->frequency = 3;
    monthly->interval = 1;
    // Kept in UTC, as the device keeps an event without zone.
    const QDateTime start(QDate(kMillionYearsBack, 1, 31), QTime(12, 0), Qt::UTC);
    CalendarOccurrences occurrences;
    ASSERT_EQ(occurrences
                  .addEvent(event(QStringLiteral("Rent"), start, start.addSecs(60), 0, monthly), {})
                  .size(),
              1);
    QList<QDate> days;
    for (const CalendarEntry& e : occurrences.entriesBetween(QDate(2024, 1, 1), QDate(2024, 5, 31)))
        days << e.dateTime.toUTC().date();
    std::sort(days.begin(), days.end());
    // On the 31st, or the month's last day, as the first start was; those
    // at the edges of the months shown lie in them in this zone or not.
    days.removeIf(
        [](const QDate& day) { return day < QDate(2024, 2, 1) || day > QDate(2024, 4, 30); });
    EXPECT_EQ(days, (QList<QDate>{QDate(2024, 2, 29), QDate(2024, 3, 31), QDate(2024, 4, 30)}));
}

} // namespace
