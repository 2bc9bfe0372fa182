// SPDX-License-Identifier: GPL-3.0-or-later
// The call log page: its exact text for known calls, the length of a call,
// escaped names and its own pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CallLogTestSupport.h"
#include "QELCallLogHTMLGenerator.h"
#include "QtPrinters.h"
#include "TextEscaping.h"

using namespace CallLogTest;

namespace {

// Short stand-ins for the pictures keep the expected pages readable.
QELCallLogHTMLGenerator::Options fixedOptions()
{
    // Fixing the locale to US English and the zone to UTC makes the dates in the expected pages
    // the same on every machine; the five image strings fill the made, received, missed,
    // unanswered and camera pictures in that order, as the expected page below shows.
    QELCallLogHTMLGenerator::Options options;
    options.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    options.timeZone = QTimeZone::utc();
    options.images = {"[made]", "[received]", "[missed]", "[unanswered]", "[camera]"};
    return options;
}

// Sets only the name, date, length in seconds and flags; the expected pages below read bit 1 as a
// call made, bit 16 as FaceTime, and a zero length as a call that never connected.
QELCallLogEntryDetail call(const char* name, const QDateTime& date, qint64 duration, int flags)
{
    QELCallLogEntryDetail entry;
    entry.setName(QString::fromUtf8(name));
    entry.setDate(date);
    entry.setDuration(duration);
    entry.setFlags(flags);
    return entry;
}

// The head every page starts with, down to its CRLF line ends; because the tests compare whole
// pages, any change to the generator's markup must be made here too.
const QString kHead = QStringLiteral(
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><HEAD>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
    "<style type=\"text/css\">\r\n"
    "<!--\r\n"
    ".footer { font-size: small; color:grey; padding-top:10px; }\r\n"
    ".callLogHeader { font-size: medium; font-weight: bold; background-color: #CCC; padding: "
    "5px; margin-bottom: 10px;}\r\n"
    ".statusGraphic { width:30px; padding-right:5px; display:inline-block; vertical-align:top; "
    "}\r\n"
    ".faceTimeGraphic { float:right; }\r\n"
    ".body { font-size:14px;}\r\n"
    "-->\r\n"
    "</style>\r\n"
    "</HEAD>\r\n"
    "<BODY class=\"body\">\r\n");
const QString kFoot = QStringLiteral("</BODY>\r\n</HTML>");

TEST(CallLogPage, AnEmptyListIsTheHeadAndTheFootOnly)
{
    // An empty list still gives a whole document, with nothing between the head and the foot.
    EXPECT_EQ(QELCallLogHTMLGenerator::generateHTMLForCallLogs({}, fixedOptions()), kHead + kFoot);
}

TEST(CallLogPage, ACallBlockShowsDirectionNameDateAndLengthOrTheMissedNote)
{
    // Four calls cover the four status pictures. Flags 17 with no length is made, FaceTime and
    // unanswered. Flags 0 with 125 seconds is received and shows 2:05. Flags 0 with no length is
    // missed. Flags 1 with 3725 seconds is made and shows 1:02:05, since 3725 = 3600 + 2×60 + 5.
    // The last name checks that <, >, & and the double quote are escaped.
    const QList<QELCallLogEntryDetail> calls = {
        call("Ann Lee", utc(2024, 3, 1, 14, 5), 0, 17),
        call("+44 20 7946 0018", utc(2024, 2, 29, 9, 0), 125, 0),
        call("Bo", utc(2024, 2, 28, 23, 59), 0, 0),
        call("<b>Eve</b> & \"co\"", utc(2024, 2, 27, 8, 30), 3725, 1),
    };
    // Blocks come in list order, each closed by a rule. The camera picture and the (FaceTime) note
    // appear only with bit 16. A call with no length gets a bold status line in place of the
    // duration line.
    const QString expected = kHead
        + QStringLiteral("<div class=\"statusGraphic\">\r\n[unanswered]</div>\r\n"
                         "Call made to <div class=\"faceTimeGraphic\">[camera]</div>"
                         "Ann Lee on Mar 1, 2024 2:05 PM (FaceTime)<br/>\r\n"
                         "<strong>Unanswered Call</strong>\r\n"
                         "<hr size=1 noshade/>\r\n"
                         "<div class=\"statusGraphic\">\r\n[received]</div>\r\n"
                         "Call received from +44 20 7946 0018 on Feb 29, 2024 9:00 AM<br/>\r\n"
                         "duration : 2:05<br/>\r\n"
                         "<hr size=1 noshade/>\r\n"
                         "<div class=\"statusGraphic\">\r\n[missed]</div>\r\n"
                         "Call received from Bo on Feb 28, 2024 11:59 PM<br/>\r\n"
                         "<strong>Missed Call</strong>\r\n"
                         "<hr size=1 noshade/>\r\n"
                         "<div class=\"statusGraphic\">\r\n[made]</div>\r\n"
                         "Call made to &lt;b&gt;Eve&lt;/b&gt; &amp; &quot;co&quot; on Feb 27, "
                         "2024 8:30 AM<br/>\r\n"
                         "duration : 1:02:05<br/>\r\n"
                         "<hr size=1 noshade/>\r\n")
        + kFoot;
    const QString page = QELCallLogHTMLGenerator::generateHTMLForCallLogs(calls, fixedOptions());
    // Comparing as std::string lets a failure print both pages in full.
    EXPECT_EQ(page.toStdString(), expected.toStdString());
}

TEST(CallLogPage, AMissingPictureLeavesAnEmptyPlaceAndTheRestOfTheBlock)
{
    QELCallLogHTMLGenerator::Options options = fixedOptions();
    // Only the received picture is emptied, so this received call's status div is left empty while
    // its text and duration line are still written.
    options.images.received.clear();
    const QString page = QELCallLogHTMLGenerator::generateHTMLForCallLogs(
        {call("Ann", utc(2024, 1, 1), 5, 0)}, options);
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"statusGraphic\">\r\n</div>\r\n"
                                             "Call received from Ann on")));
    EXPECT_TRUE(page.contains(QStringLiteral("duration : 0:05<br/>")));
    QTemporaryDir dir;
    // A path to a file that does not exist gives a null string, not an empty picture element.
    EXPECT_TRUE(
        QELCallLogHTMLGenerator::_stringFromImagePath(dir.filePath(QStringLiteral("none.png")))
            .isNull());
    // Bytes that are not a picture are refused too.
    const QString notPng = dir.filePath(QStringLiteral("fake.png"));
    // The file has a .png name and begins with PNG-like bytes but holds no image, so the test
    // passes only if the content is really decoded.
    QFile fake(notPng);
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("\x89PNG\r\n\x1a\n but nothing more");
    fake.close();
    EXPECT_TRUE(QELCallLogHTMLGenerator::_stringFromImagePath(notPng).isNull());
}

TEST(CallLogPage, ItsOwnFivePicturesAreInlinePngPictures)
{
    // bundled() is taken by reference, so the five strings checked here are the ones a default
    // page embeds.
    const auto& images = QELCallLogHTMLGenerator::Images::bundled();
    // Each picture must be a single img element whose source is a base64 PNG data URI; the pattern
    // is anchored at both ends, so nothing may surround the element.
    const QRegularExpression element(
        QStringLiteral("^<img src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\"/>$"));
    for (const QString& image :
         {images.made, images.received, images.missed, images.unanswered, images.videoCamera}) {
        const QRegularExpressionMatch match = element.match(image);
        ASSERT_TRUE(match.hasMatch()) << image.left(60).toStdString();
        // Decoding the base64 payload as PNG proves the data is a real 20 by 20 image and not just
        // well-formed text.
        const QImage decoded =
            QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()), "PNG");
        EXPECT_EQ(decoded.size(), QSize(20, 20));
        // Small, as it is repeated on every line of a long page.
        EXPECT_LT(image.size(), 600);
    }
    QStringList distinct = {images.made, images.received, images.missed, images.unanswered,
                            images.videoCamera};
    // Five strings left after removing duplicates means no two statuses share a picture.
    distinct.removeDuplicates();
    EXPECT_EQ(distinct.size(), 5);
    // The default page carries them.
    const QString page =
        QELCallLogHTMLGenerator::generateHTMLForCallLogs({call("Ann", utc(2024, 1, 1), 0, 1)});
    EXPECT_TRUE(page.contains(images.unanswered));
}

TEST(CallLogPage, TheLengthOfACall)
{
    struct Case {
        QVariant value;
        const char* text;
    };
    // Lengths are seconds, shown as minutes:seconds below an hour and hours:minutes:seconds from
    // an hour up. A negative length shows 0:00. A double is cut down, not rounded, so 59.9 gives
    // 0:59. Hours do not wrap at 24, so 360000 s is 100:00:00. A string or an empty variant is not
    // read as a number and gives the error text.
    const Case cases[] = {
        {QVariant(qint64(0)), "0:00"},
        {QVariant(-5), "0:00"},
        {QVariant(qint64(5)), "0:05"},
        {QVariant(qint64(65)), "1:05"},
        {QVariant(qint64(3600)), "1:00:00"},
        {QVariant(qint64(3725)), "1:02:05"},
        {QVariant(59.9), "0:59"},
        {QVariant(qint64(360000)), "100:00:00"},
        {QVariant(QStringLiteral("65")), "Formatter error"},
        {QVariant(), "Formatter error"},
    };
    for (const Case& c : cases) {
        // The expected text labels the failing case.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QELCallLogHTMLGenerator::stringForObjectValue(c.value),
                  QString::fromLatin1(c.text));
    }
}

TEST(CallLogPage, DatesFollowTheLocaleAndTimeZoneGiven)
{
    const QDateTime date = utc(2024, 3, 1, 14, 5);
    EXPECT_EQ(QELCallLogHTMLGenerator::formattedDate(
                  date, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()),
              QStringLiteral("Mar 1, 2024 2:05 PM"));
    // Besides the German pattern, this case moves 14:05 UTC to 15:05 in Berlin, because 1 March
    // comes before the change to summer time.
    EXPECT_EQ(QELCallLogHTMLGenerator::formattedDate(date,
                                                     QLocale(QLocale::German, QLocale::Germany),
                                                     QTimeZone(QByteArrayLiteral("Europe/Berlin"))),
              QStringLiteral("1. März 2024 15:05"));
    // An invalid date gives empty text whatever the locale; nullopt passes no explicit zone.
    EXPECT_TRUE(
        QELCallLogHTMLGenerator::formattedDate(QDateTime(), QLocale::c(), std::nullopt).isEmpty());
}

// A page of many calls writes each call's date as the whole pattern of its
// locale writes it, in every locale and zone: also those whose patterns quote
// words, put the day period first or show the zone.
TEST(CallLogPage, EveryCallsDateIsTheLocalesWholePattern)
{
    const QList<QLocale> locales = {QLocale(QLocale::English, QLocale::UnitedStates),
                                    QLocale(QLocale::German, QLocale::Germany),
                                    QLocale(QLocale::Spanish, QLocale::Spain),
                                    QLocale(QLocale::Portuguese, QLocale::Brazil),
                                    QLocale(QLocale::Korean, QLocale::SouthKorea),
                                    QLocale(QLocale::Chinese, QLocale::China),
                                    QLocale(QLocale::Arabic, QLocale::Egypt),
                                    QLocale(QLocale::Finnish, QLocale::Finland),
                                    QLocale(QLocale::Bulgarian, QLocale::Bulgaria),
                                    QLocale::c()};
    // std::nullopt means the machine's local zone, as the trace label below says.
    const std::optional<QTimeZone> zones[] = {
        QTimeZone::utc(), QTimeZone(QByteArrayLiteral("America/New_York")),
        QTimeZone(QByteArrayLiteral("Asia/Kolkata")), std::nullopt};
    QList<QELCallLogEntryDetail> calls;
    // Every few hours over two years, across the changes to and from summer
    // time, at odd seconds; one call with no date.
    for (qint64 i = 0; i < 1500; ++i)
        calls.append(call("A", utc(2023, 1, 1, 0, 0).addSecs(i * 41017 + i % 60), 0, 0));
    // The undated call must still get a block, with nothing between "on" and the line break.
    calls.append(call("A", QDateTime(), 0, 0));
    // [^<]* also matches nothing, so the undated call is still captured and the count lines up
    // with the list.
    static const QRegularExpression kShown(QStringLiteral("A on ([^<]*)<br/>"));
    for (const QLocale& locale : locales) {
        for (const auto& zone : zones) {
            SCOPED_TRACE(testing::Message() << locale.name().toStdString() << " "
                                            << (zone ? zone->id().toStdString() : "local"));
            QELCallLogHTMLGenerator::Options options = fixedOptions();
            options.locale = locale;
            options.timeZone = zone;
            const QString page = QELCallLogHTMLGenerator::generateHTMLForCallLogs(calls, options);
            QStringList shown;
            for (const auto& match : kShown.globalMatch(page))
                shown.append(match.captured(1));
            // One capture per call shows that no block is lost and that the captures are in list
            // order for the check by index below.
            ASSERT_EQ(shown.size(), calls.size());
            for (qsizetype i = 0; i < calls.size(); ++i)
                ASSERT_EQ(shown[i],
                          TextEscaping::htmlText(QELCallLogHTMLGenerator::formattedDate(
                              calls[i].date(), locale, zone)))
                    << i;
        }
    }
}

} // namespace

namespace {

// The number stands beside the name a contact gave it, escaped like the name;
// a call named by its own number shows it once.
TEST(CallLogPage, ShowsTheNumberBesideTheContactsName)
{
    struct Case {
        const char* name;
        const char* address;
        const char* shown;
    };
    // A name that differs from the address is followed by the address in brackets. A name equal to
    // the address shows it once. An empty address shows only the name. An empty name falls back to
    // the address. The fourth case escapes both parts.
    const Case cases[] = {
        {"Ann Lee", "+15550100111", "Ann Lee (+15550100111) on"},
        {"+15550000134", "+15550000134", " +15550000134 on"},
        {"No Caller ID", "", " No Caller ID on"},
        {"<b>Eve</b>", "<img src=x>", "&lt;b&gt;Eve&lt;/b&gt; (&lt;img src=x&gt;) on"},
        {"", "+4420", " +4420 on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QELCallLogEntryDetail entry = call(c.name, utc(2024, 1, 1), 5, 0);
        entry.setAddress(QString::fromUtf8(c.address));
        const QString page =
            QELCallLogHTMLGenerator::generateHTMLForCallLogs({entry}, fixedOptions());
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.shown))) << page.toStdString();
        // In no case may the raw address reach the page unescaped.
        EXPECT_FALSE(page.contains(QStringLiteral("<img src=x")));
    }
}

} // namespace
