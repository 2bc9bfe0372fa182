/*
 * Checks the text escapers for HTML, XML, vCard and iCalendar, first against one fixed string that
 * holds every special character, then by properties. Escaping a random text in two pieces must
 * give what escaping it whole gives. An XML parser must read back exactly what was escaped into
 * attributes and element text. A content line folded at 75 octets must unfold to its own UTF-8
 * bytes, and no piece may end in the middle of a character. The parameterised suite runs every
 * escaper through one table; the other tests call the escapers directly.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>
#include <QXmlStreamReader>

#include "QtPrinters.h"
#include "TextEscaping.h"

namespace {

// Every character some escaper treats specially, and text that must pass.
const QString kSpecial = QStringLiteral("&<>\"'\t\n\r\\,;:") + QChar(0x01) + QChar(0x7F)
    + QChar(0xD800) + QString::fromUtf8("é😀") + QChar(0xFFFE);

// One row of the table: a label for the generated test name, the escaper under test, and the exact
// output it must give for kSpecial.
struct EscapeCase {
    const char* name;
    QString (*escape)(const QString&);
    QString want;
};

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

// Besides the table's string, each escaper must return empty text unchanged and leave text with no
// special character as it is.
TEST_P(Escapes, EverySpecialCharacter)
{
    EXPECT_EQ(GetParam().escape(kSpecial), GetParam().want);
    EXPECT_EQ(GetParam().escape(QString()), QString());
    EXPECT_EQ(GetParam().escape(QStringLiteral("plain text")), QStringLiteral("plain text"));
}

// Neither 0x01 nor the lone 0xD800 appears in any expected string, so every escaper must drop
// both. The value escapers keep the tab. In kSpecial the line feed comes before the carriage
// return, so "\n\r" counts as two breaks and becomes two "\n" escapes.
INSTANTIATE_TEST_SUITE_P(
    Markup, Escapes,
    ::testing::Values(EscapeCase{"htmlText", &TextEscaping::htmlText,
                                 QStringLiteral("&amp;&lt;&gt;&quot;'\t\n\r\\,;:")
                                     + QString::fromUtf8("é😀") + QChar(0xFFFE)},
                      EscapeCase{"htmlAttribute", &TextEscaping::htmlAttribute,
                                 QStringLiteral("&amp;&lt;&gt;&quot;&#39;\t\n\r\\,;:")
                                     + QString::fromUtf8("é😀") + QChar(0xFFFE)},
                      // XML allows DEL; it drops U+FFFE.
                      EscapeCase{"xmlText", &TextEscaping::xmlText,
                                 QStringLiteral("&amp;&lt;&gt;\"'\t\n\r\\,;:") + QChar(0x7F)
                                     + QString::fromUtf8("é😀")},
                      EscapeCase{"xmlAttribute", &TextEscaping::xmlAttribute,
                                 QStringLiteral("&amp;&lt;&gt;&quot;&#39;&#9;&#10;&#13;\\,;:")
                                     + QChar(0x7F) + QString::fromUtf8("é😀")},
                      EscapeCase{"vCardValue", &TextEscaping::vCardValue,
                                 QStringLiteral("&<>\"'\t\\n\\n\\\\\\,\\;:")
                                     + QString::fromUtf8("é😀") + QChar(0xFFFE)},
                      EscapeCase{"iCalendarValue", &TextEscaping::iCalendarValue,
                                 QStringLiteral("&<>\"'\t\\n\\n\\\\\\,\\;:")
                                     + QString::fromUtf8("é😀") + QChar(0xFFFE)}));

// Long texts are escaped for markup as their characters are, each on its
// own: the runs written as they are and the characters escaped or dropped
// between them, at any place, also where a character pair or a lone half of
// one stands.
TEST(TextEscaping, MarkupIsEscapedAsItsPiecesAre)
{
    // Extends kSpecial with a lone low surrogate, another noncharacter, further control characters
    // and a no-break space, so that random cuts also fall next to them.
    const QString alphabet = kSpecial + QStringLiteral("plain words ") + QChar(0x9F) + QChar(0xA0)
        + QChar(0xDC00) + QChar(0xFFFF) + QChar(0x10) + QChar(0x80);
    const std::pair<const char*, QString (*)(const QString&)> escapers[] = {
        {"htmlText", &TextEscaping::htmlText},
        {"htmlAttribute", &TextEscaping::htmlAttribute},
        {"xmlText", &TextEscaping::xmlText},
        {"xmlAttribute", &TextEscaping::xmlAttribute}};
    // A fixed seed makes the 2000 texts for each escaper the same on every run, so a failure can
    // be repeated.
    QRandomGenerator random(66);
    for (const auto& [name, escape] : escapers) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 2000; ++round) {
            QString text;
            // Lengths run from 0 to 39. An empty text gives bounded(1), so its cut is 0.
            const int length = int(random.bounded(40));
            for (int i = 0; i < length; ++i)
                text += alphabet.at(random.bounded(int(alphabet.size())));
            // The cut may fall anywhere from 0 to the full length. When it lands between a high
            // surrogate and the low one after it, it moves one place right. For "a😀" (size 3), a
            // cut at 2 becomes 3, so a valid pair is never split. A lone half is still cut beside.
            qsizetype cut = random.bounded(int(text.size()) + 1);
            if (cut > 0 && cut < text.size() && text.at(cut - 1).isHighSurrogate()
                && text.at(cut).isLowSurrogate())
                ++cut;
            SCOPED_TRACE(text.toStdString());
            ASSERT_EQ(escape(text), escape(text.left(cut)) + escape(text.mid(cut)));
        }
    }
}

// Each of "\r\n", a lone "\r" and a lone "\n" counts as one break, so "d\n\ne" keeps two escapes.
// The iCalendar case shows that the comma, the semicolon and the backslash each get a backslash in
// front.
TEST(TextEscaping, LineBreaksOfEveryKindBecomeOneEscape)
{
    EXPECT_EQ(TextEscaping::vCardValue(QStringLiteral("a\r\nb\rc\nd\n\ne")),
              QStringLiteral("a\\nb\\nc\\nd\\n\\ne"));
    EXPECT_EQ(TextEscaping::iCalendarValue(QStringLiteral("Room 1, Floor 2; \\ok")),
              QStringLiteral("Room 1\\, Floor 2\\; \\\\ok"));
}

TEST(TextEscaping, AParserReadsBackWhatWasEscaped)
{
    // The text holds closing and opening tags, both quote kinds, text that looks like an entity, a
    // tab, a line feed, a carriage return and non-ASCII. %1 goes into a double-quoted and a
    // single-quoted attribute, so xmlAttribute must escape both kinds of quote.
    const QString hostile =
        QStringLiteral("</a><b x=\"1\">&amp; 'q'\t\nline\r") + QString::fromUtf8("ü😀");
    const QByteArray document =
        QStringLiteral("<r><a v=\"%1\" w='%1'>%2</a></r>")
            .arg(TextEscaping::xmlAttribute(hostile), TextEscaping::xmlText(hostile))
            .toUtf8();
    QXmlStreamReader xml(document);
    QStringList seen;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("a")) {
            seen << xml.attributes().value(QLatin1String("v")).toString()
                 << xml.attributes().value(QLatin1String("w")).toString() << xml.readElementText();
        }
    }
    // A parse error here would mean the escaped text broke out of its markup.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Element text loses only the carriage return (XML turns CR into LF).
    QString text = hostile;
    // The attributes come back whole because tab, line feed and carriage return were written as
    // character references. A literal carriage return in element text is turned into a line feed
    // by XML's line-end handling.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    EXPECT_EQ(seen, (QStringList{hostile, hostile, text}));
}

// Removes each fold marker, a CRLF followed by one space, so the result can be compared with the
// unfolded UTF-8 bytes.
QByteArray unfold(QByteArray folded) { return folded.replace("\r\n ", ""); }

TEST(TextEscaping, FoldsAt75OctetsWithoutSplittingACharacter)
{
    struct Case {
        const char* why;
        QString line;
        int physicalLines;
    };
    // If each line takes as many whole characters as fit, the counts follow. Take the two-byte
    // case: it is 5 + 200 = 205 octets. The first line holds 5 + 35×2 = 75, a continuation holds a
    // space plus 37×2 = 74, and the remaining 28 characters make a third line.
    const std::vector<Case> cases{
        {"short", QStringLiteral("SUMMARY:Lunch"), 1},
        {"exactly 75", QStringLiteral("X:") + QString(73, QLatin1Char('a')), 1},
        {"76", QStringLiteral("X:") + QString(74, QLatin1Char('a')), 2},
        {"two-byte", QStringLiteral("NOTE:") + QString(100, QChar(0xE9)), 3},
        {"three-byte", QStringLiteral("NOTE:") + QString(90, QChar(0x65E5)), 4},
        {"four-byte", QStringLiteral("NOTE:") + QString::fromUtf8("😀").repeated(60), 4},
        {"empty", QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QByteArray folded = TextEscaping::foldContentLine(c.line);
        EXPECT_EQ(unfold(folded), c.line.toUtf8());
        EXPECT_FALSE(folded.endsWith("\r\n"));
        // An empty result counts as no lines, not as one empty line from split.
        const QList<QByteArray> lines = folded.isEmpty() ? QList<QByteArray>() : folded.split('\n');
        EXPECT_EQ(lines.size(), c.physicalLines);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            // The text is split on '\n', so every line but the last must still end in the CR of
            // its CRLF.
            if (i + 1 < lines.size()) {
                ASSERT_TRUE(line.endsWith('\r'));
                line.chop(1);
            }
            // The 75-octet limit includes a continuation line's leading space but not its CRLF.
            EXPECT_LE(line.size(), 75);
            if (i > 0) {
                ASSERT_TRUE(line.startsWith(' '));
                line.remove(0, 1);
            }
            // Each piece is whole UTF-8 on its own.
            EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line);
            EXPECT_FALSE(QString::fromUtf8(line).contains(QChar(0xFFFD)));
        }
    }
    // The second argument sets the width: "abcde" fills 5 octets, and " fgh" needs only 4.
    EXPECT_EQ(TextEscaping::foldContentLine(QStringLiteral("abcdefgh"), 5),
              QByteArray("abcde\r\n fgh"));
}

} // namespace
