// SPDX-License-Identifier: GPL-3.0-or-later
#include <limits>

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTimeZone>

#include "InspectJson.h"

namespace {

TEST(InspectJson, UnknownValuesAreNullAndKnownOnesKeepTheirShape)
{
    EXPECT_TRUE(InspectJson::text(QString()).isNull());
    EXPECT_EQ(InspectJson::text(QStringLiteral("")), QJsonValue(QStringLiteral("")));
    EXPECT_TRUE(InspectJson::number(std::nullopt).isNull());
    EXPECT_EQ(InspectJson::number(0), QJsonValue(0));
    EXPECT_TRUE(InspectJson::flag(std::nullopt).isNull());
    EXPECT_EQ(InspectJson::flag(false), QJsonValue(false));
}

TEST(InspectJson, IdsAreDecimalTextWithEveryDigit)
{
    struct Case {
        std::optional<qint64> id;
        QJsonValue want;
    };
    const Case cases[] = {
        {std::nullopt, QJsonValue(QJsonValue::Null)},
        {0, QJsonValue(QStringLiteral("0"))},
        // Beyond 2^53, where a JSON number would round.
        {std::numeric_limits<qint64>::max(), QJsonValue(QStringLiteral("9223372036854775807"))},
        {std::numeric_limits<qint64>::min(), QJsonValue(QStringLiteral("-9223372036854775808"))},
        {-9000000000000000001LL, QJsonValue(QStringLiteral("-9000000000000000001"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id ? *c.id : 0);
        EXPECT_EQ(InspectJson::id(c.id), c.want);
    }
}

TEST(InspectJson, DatesAreIso8601InUtcToTheSecond)
{
    struct Case {
        const char* name;
        QDateTime date;
        QJsonValue want;
    };
    const QDate day(2024, 3, 1);
    const Case cases[] = {
        {"utc", QDateTime(day, QTime(12, 30, 5), Qt::UTC),
         QJsonValue(QStringLiteral("2024-03-01T12:30:05Z"))},
        {"offset", QDateTime(day, QTime(1, 0), QTimeZone(2 * 3600)),
         QJsonValue(QStringLiteral("2024-02-29T23:00:00Z"))},
        {"milliseconds dropped", QDateTime(day, QTime(0, 0, 0, 999), Qt::UTC),
         QJsonValue(QStringLiteral("2024-03-01T00:00:00Z"))},
        {"the 2001 epoch", QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC),
         QJsonValue(QStringLiteral("2001-01-01T00:00:00Z"))},
        {"invalid", QDateTime(), QJsonValue(QJsonValue::Null)},
        {"a leap day", QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59), Qt::UTC),
         QJsonValue(QStringLiteral("2000-02-29T23:59:59Z"))},
        {"before 1970, milliseconds dropped",
         QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),
         QJsonValue(QStringLiteral("1969-12-31T23:59:59Z"))},
        {"the first year", QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
         QJsonValue(QStringLiteral("0001-01-01T00:00:00Z"))},
        {"the last four-digit second", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
         QJsonValue(QStringLiteral("9999-12-31T23:59:59Z"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InspectJson::date(c.date), c.want);
    }
}

// Every instant prints as Qt's own ISO form of it in UTC, also years Qt writes
// otherwise (beyond four digits, before the first year).
TEST(InspectJson, DatesMatchQtsIsoFormEverywhere)
{
    const auto qtForm = [](const QDateTime& date) {
        return QJsonValue(date.toUTC().toString(Qt::ISODate));
    };
    QList<QDateTime> dates = {
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-1, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(1600, 2, 29), QTime(6, 7, 8), Qt::UTC),
        QDateTime(QDate(1900, 3, 1), QTime(0, 0), Qt::UTC),
    };
    QRandomGenerator random(66);
    // Seconds from before the year 1 to after 9999, at any millisecond.
    for (int i = 0; i < 20000; ++i)
        dates.append(QDateTime::fromMSecsSinceEpoch(
            random.bounded(qint64(-64'000'000'000'000), qint64(254'000'000'000'000)), Qt::UTC));
    for (const QDateTime& date : std::as_const(dates)) {
        SCOPED_TRACE(date.toMSecsSinceEpoch());
        ASSERT_EQ(InspectJson::date(date), qtForm(date));
    }
}

} // namespace
