// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextEscaping.h"

#include <algorithm>
#include <array>

namespace TextEscaping {

namespace {

// Accepts the character ranges of XML 1.0; U+FFFE, U+FFFF and the surrogate block fall outside
// them, so escapeMarkup drops those in XML output.
bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Allows tab, line feed, carriage return and everything from space up except DEL and
// U+0080–U+009F; surrogates are sorted out by the caller before this is asked.
bool isHtmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F));
}

enum class Markup { HtmlText, HtmlAttribute, XmlText, XmlAttribute };

// The ASCII characters every kind of markup takes as they are: a look-up, as
// this is asked of every character of every page.
constexpr auto kPlainMarkupAscii = [] {
    // Zero-initialised, so control characters and DEL count as not plain and go to the
    // per-character path, where they are dropped or kept.
    std::array<bool, 128> plain{};
    for (char16_t c = 0x20; c < 0x7F; ++c)
        plain[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    return plain;
}();

QString escapeMarkup(const QString& text, Markup kind)
{
    const bool xml = kind == Markup::XmlText || kind == Markup::XmlAttribute;
    // A character written as it is, whatever the kind: runs of them are
    // copied whole. Appended one by one, the escaping of a page's text cost
    // more than all the rest of its making.
    const auto plain = [xml](char16_t c) {
        if (c < 0x80)
            return kPlainMarkupAscii[c];
        // Above ASCII, only U+00A0 and up is copied in runs; U+0080–U+009F and every surrogate
        // unit go to the per-character path, so a surrogate pair is always looked at as a pair
        // there.
        return c >= 0xA0 && !QChar::isSurrogate(c) && (xml ? isXmlCharacter(c) : true);
    };
    const QChar* const chars = text.constData();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && plain(chars[i].unicode()))
        ++i;
    // An empty input skips this and comes back as the newly built empty string, not as text
    // itself.
    if (i == size && size > 0)
        return text;
    QString out;
    // An eighth more room covers the entities of a text with a few markup characters without
    // regrowing.
    out.reserve(text.size() + text.size() / 8);
    out.append(chars, i);
    while (i < size) {
        const qsizetype run = i;
        while (i < size && plain(chars[i].unicode()))
            ++i;
        if (i > run)
            out.append(chars + run, i - run);
        if (i == size)
            break;
        const QChar c = chars[i];
        // Every supplementary character is allowed in both XML and HTML, so a well-formed pair is
        // copied with no further check.
        if (c.isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate()) {
            out += c;
            out += chars[i + 1];
            i += 2;
            continue;
        }
        ++i;
        // The index has already moved on, so a lone surrogate or a character the markup does not
        // allow is simply left out.
        if (c.isSurrogate() || !(xml ? isXmlCharacter(c.unicode()) : isHtmlCharacter(c.unicode())))
            continue;
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            // Only XML text keeps '"' as it is: 'say "hi"' stays so in xmlText but becomes 'say
            // &quot;hi&quot;' in the other three kinds.
            if (kind == Markup::XmlText)
                out += c;
            else
                out += QLatin1String("&quot;");
            break;
        case '\'':
            if (kind == Markup::HtmlAttribute || kind == Markup::XmlAttribute)
                out += QLatin1String("&#39;");
            else
                out += c;
            break;
        case '\t':
        case '\n':
        case '\r':
            // Written as numeric references: tab as "&#9;", line feed as "&#10;", carriage return
            // as "&#13;".
            if (kind == Markup::XmlAttribute)
                out += QStringLiteral("&#%1;").arg(c.unicode());
            else
                out += c;
            break;
        // In XML, DEL and U+0080–U+009F pass isXmlCharacter and are written here unchanged; in
        // HTML they were dropped above.
        default:
            out += c;
        }
    }
    return out;
}

// RFC 2426 and RFC 5545 escape the same four characters the same way.
QString escapeDirectoryValue(const QString& text)
{
    // Most values (names, numbers, addresses) need nothing: they are handed
    // back whole instead of being copied a character at a time.
    const auto plain = [](char16_t c) {
        if (c >= 0x20 && c < 0x7F)
            return c != '\\' && c != ';' && c != ',';
        return c >= 0xA0 && !QChar::isSurrogate(c);
    };
    // A null input is not handed back as it is but goes through the loop and comes back as the
    // newly built string.
    if (!text.isNull()
        && std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return plain(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate())
            continue;
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case ';':
            out += QLatin1String("\\;");
            break;
        case ',':
            out += QLatin1String("\\,");
            break;
        case '\r':
            // A CRLF pair is taken as one break: "a\r\nb" becomes "a\nb" with a literal backslash
            // and n, as does "a\rb".
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += c;
            break;
        default:
            // Other C0 controls and DEL are dropped; U+0080–U+009F reach here too, as plain()
            // refuses them, and are kept.
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
                out += c;
        }
    }
    return out;
}

// A byte of the form 10xxxxxx, which never starts a UTF-8 sequence.
bool isContinuationByte(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

} // namespace

QString htmlText(const QString& text) { return escapeMarkup(text, Markup::HtmlText); }

QString htmlAttribute(const QString& text) { return escapeMarkup(text, Markup::HtmlAttribute); }

QString xmlText(const QString& text) { return escapeMarkup(text, Markup::XmlText); }

QString xmlAttribute(const QString& text) { return escapeMarkup(text, Markup::XmlAttribute); }

QString vCardValue(const QString& text) { return escapeDirectoryValue(text); }

QString iCalendarValue(const QString& text) { return escapeDirectoryValue(text); }

// Keeps and drops exactly the characters escapeDirectoryValue does and turns CR or CRLF into one
// line feed, without adding escapes: "a\r\nb\x01" gives "a\nb".
QString directoryValueAsRead(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate())
            continue;
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\t')
                   || (c.unicode() >= 0x20 && c.unicode() != 0x7F)) {
            out += c;
        }
    }
    return out;
}

QByteArray foldContentLine(const QString& line, int maxOctets)
{
    // Room for the leading space and one four-byte character at least.
    maxOctets = std::max(maxOctets, 5);
    const QByteArray utf8 = line.toUtf8();
    if (utf8.size() <= maxOctets)
        return utf8;
    QByteArray out;
    // Each fold adds three octets: CR, LF and the leading space.
    out.reserve(utf8.size() + utf8.size() / maxOctets * 3 + 3);
    qsizetype start = 0;
    bool first = true;
    while (start < utf8.size()) {
        // A continuation line spends one octet on its leading space.
        const qsizetype room = first ? maxOctets : maxOctets - 1;
        qsizetype end = std::min(start + room, utf8.size());
        // Backs the cut off to a lead byte; with room of at least four a lead byte is always in
        // reach. For maxOctets 75 and 100 "é" (200 bytes), byte 75 is a continuation, so lines
        // hold 74, 1+74 and 1+52 octets.
        while (end < utf8.size() && end > start && isContinuationByte(utf8.at(end)))
            --end;
        if (!first)
            out += "\r\n ";
        out += utf8.mid(start, end - start);
        start = end;
        first = false;
    }
    return out;
}

} // namespace TextEscaping
