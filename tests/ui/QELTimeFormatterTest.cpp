/*
 * Checks that QELTimeFormatter turns a millisecond count into "m:ss", or "h:mm:ss" from one hour
 * up. Fractions of a second are dropped and negatives show as zero. Values that are not numbers
 * give "Formatter error". A last test shows that parsing text back leaves the value alone and
 * still reports success.
 */
#include <gtest/gtest.h>

#include "QELTimeFormatter.h"

namespace {

struct TimeCase {
    const char* name;
    QVariant value;
    const char* text;
};
// This makes gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, Formats)
{
    // For example, 754000 ms is 754 s, shown as "12:34". 61999.9 ms drops to 61 s, shown as
    // "1:01". (1 << 32) + 5000 keeps only its low 32 bits, 5000, shown as "0:05".
    EXPECT_EQ(QELTimeFormatter().stringForObjectValue(GetParam().value),
              QString::fromLatin1(GetParam().text));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, TimeText, ::testing::Values(
    TimeCase{"UnderASecond", 999, "0:00"},
    TimeCase{"OneSecond", 1000, "0:01"},
    TimeCase{"FiveSeconds", 5000, "0:05"},
    TimeCase{"OneMinute", 60000, "1:00"},
    TimeCase{"TwelveThirtyFour", 754000, "12:34"},
    TimeCase{"JustUnderAnHour", 3599999, "59:59"},
    TimeCase{"OneHour", 3600000, "1:00:00"},
    TimeCase{"WithHours", 3723000, "1:02:03"},
    TimeCase{"HundredHours", qint64(100) * 3600000, "100:00:00"},
    TimeCase{"Zero", 0, "0:00"},
    TimeCase{"Negative", -5000, "0:00"},
    TimeCase{"Real", 61999.9, "1:01"},
    TimeCase{"Unsigned", 5000u, "0:05"},
    TimeCase{"WideIntegerKeepsLow32Bits", (qint64(1) << 32) + 5000, "0:05"},
    TimeCase{"Text", QStringLiteral("5000"), "Formatter error"},
    TimeCase{"Nothing", QVariant(), "Formatter error"},
    TimeCase{"Data", QByteArray("5000"), "Formatter error"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TimeFormatter, DoesNotParseTextsBack)
{
    QVariant object(7);
    QString error;
    EXPECT_TRUE(QELTimeFormatter().getObjectValueForStringErrorDescription(
        &object, QStringLiteral("01:00"), &error));
    // The call reports success, yet the object keeps 7 and no error is given.
    EXPECT_EQ(object, QVariant(7));
    EXPECT_TRUE(error.isEmpty());
}

} // namespace
