// SPDX-License-Identifier: GPL-3.0-or-later
#include "InspectJsonStream.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "StandardOutput.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

// What follows writes the bytes QJsonDocument::Indented writes, value by
// value, straight into the stream's buffer: going through a QJsonDocument for
// every record copied each one into a document, wrote it out, and indented
// it again line by line, which cost more than reading the records.

constexpr char kHexDigits[] = "0123456789abcdef";

// The ASCII characters a JSON string holds as they are.
constexpr auto kPlainAscii = [] {
    std::array<bool, 128> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

// A string as QJsonDocument quotes it: the JSON escapes for the quote, the
// backslash and the control characters, every other character in UTF-8, and
// a lone surrogate, which has no UTF-8, as \uXXXX.
void appendQuoted(QByteArray& json, QStringView text)
{
    // Written straight into room for the longest form (six bytes a unit for
    // \uXXXX, which no UTF-8 form exceeds), then cut to what was written.
    const qsizetype start = json.size();
    json.resize(start + 2 + 6 * text.size());
    char* out = json.data() + start;
    *out++ = '"';
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        // The common run first: printable ASCII that needs no escape, eight
        // characters at a time where the processor has the lanes for it (a
        // note's or a message's text is mostly such runs).
#if defined(__SSE2__)
        const __m128i lastControl = _mm_set1_epi16(0x1F);
        const __m128i pastAscii = _mm_set1_epi16(0x80);
        const __m128i quote = _mm_set1_epi16('"');
        const __m128i backslash = _mm_set1_epi16('\\');
        while (end - at >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            // Signed compares: a unit of 0x8000 or more is negative, so it
            // fails the first test as any other non-ASCII unit fails the second.
            const __m128i plain = _mm_andnot_si128(
                _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)),
                _mm_and_si128(_mm_cmpgt_epi16(units, lastControl),
                              _mm_cmplt_epi16(units, pastAscii)));
            if (_mm_movemask_epi8(plain) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
            out += 8;
            at += 8;
        }
#endif
        while (at != end && *at < 0x80 && kPlainAscii[*at])
            *out++ = char(*at++);
        if (at == end)
            break;
        const char16_t c = *at++;
        if (c < 0x80) {
            *out++ = '\\';
            switch (c) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case 0x08:
                *out++ = 'b';
                break;
            case 0x0c:
                *out++ = 'f';
                break;
            case 0x0a:
                *out++ = 'n';
                break;
            case 0x0d:
                *out++ = 'r';
                break;
            case 0x09:
                *out++ = 't';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = kHexDigits[c >> 4];
                *out++ = kHexDigits[c & 0xf];
            }
        } else if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t u = QChar::surrogateToUcs4(c, *at++);
            *out++ = char(0xf0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3f));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            *out++ = '\\';
            *out++ = 'u';
            *out++ = kHexDigits[(c >> 12) & 0xf];
            *out++ = kHexDigits[(c >> 8) & 0xf];
            *out++ = kHexDigits[(c >> 4) & 0xf];
            *out++ = kHexDigits[c & 0xf];
        } else {
            *out++ = char(0xe0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        }
    }
    *out++ = '"';
    json.truncate(out - json.constData());
}

void appendIndent(QByteArray& json, qsizetype levels) { json.append(4 * levels, ' '); }

// `value` as QJsonDocument writes it at `levels` deep: its lines inside sit
// one level deeper, its closing bracket at `levels`.
void appendValue(QByteArray& json, const QJsonValue& value, qsizetype levels)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        json += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double: {
        // Whole numbers given as integers print as such; doubles in their
        // shortest exact form; what JSON cannot say as null.
        const QCborValue number = QCborValue::fromJsonValue(value);
        if (number.isInteger()) {
            json += QByteArray::number(number.toInteger());
        } else {
            const double d = value.toDouble();
            json += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest)
                                     : QByteArray("null");
        }
        break;
    }
    case QJsonValue::String:
        appendQuoted(json, value.toString());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        json += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            appendIndent(json, levels + 1);
            appendValue(json, array.at(i), levels + 1);
            json += i + 1 < array.size() ? ",\n" : "\n";
        }
        appendIndent(json, levels);
        json += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        json += "{\n";
        for (auto it = object.constBegin(); it != object.constEnd();) {
            appendIndent(json, levels + 1);
            appendQuoted(json, it.key());
            json += ": ";
            appendValue(json, it.value(), levels + 1);
            ++it;
            json += it != object.constEnd() ? ",\n" : "\n";
        }
        appendIndent(json, levels);
        json += '}';
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        json += "null";
        break;
    }
}

} // namespace

InspectJsonStream::InspectJsonStream(std::FILE* out, qsizetype blockSize)
    : m_out(out)
    , m_blockSize(std::max<qsizetype>(1, blockSize))
{
    m_held.reserve(m_blockSize + 1024);
}

void InspectJsonStream::append(const QByteArray& bytes)
{
    m_held.append(bytes);
    noteHeld();
}

void InspectJsonStream::noteHeld()
{
    m_largestHeld = std::max(m_largestHeld, m_held.size());
    if (m_held.size() >= m_blockSize)
        flushBlock();
}

void InspectJsonStream::append(const char* bytes) { append(QByteArray(bytes)); }

void InspectJsonStream::flushBlock()
{
    if (!m_writeFailed && !m_held.isEmpty()) {
        const size_t size = static_cast<size_t>(m_held.size());
        m_writeFailed = std::fwrite(m_held.constData(), 1, size, m_out) != size;
        if (m_writeFailed && m_out == stdout)
            StandardOutput::noteFailure();
    }
    // Emptied, not freed: clear() gave the block back, and every value after
    // it grew a new one a reallocation at a time.
    m_held.truncate(0);
}

void InspectJsonStream::next(const QString* key)
{
    if (m_open.empty())
        return;
    Level& level = m_open.back();
    Q_ASSERT_X(level.isObject == (key != nullptr), "InspectJsonStream",
               "members go into objects, elements into arrays");
    // QJsonObject keeps its keys sorted: out of order here would print
    // another document than the one scripts were written against.
    Q_ASSERT_X(!key || level.count == 0 || level.lastKey < *key, "InspectJsonStream",
               "members are given in ascending key order");
    if (level.count > 0)
        m_held += ",\n";
    appendIndent(m_held, static_cast<qsizetype>(m_open.size()));
    if (key) {
        appendQuoted(m_held, *key);
        m_held += ": ";
        level.lastKey = *key;
    }
    ++level.count;
    noteHeld();
}

void InspectJsonStream::beginObject()
{
    next(nullptr);
    append("{\n");
    m_open.push_back(Level{true, 0, QString()});
}

void InspectJsonStream::beginObject(const QString& key)
{
    next(&key);
    append("{\n");
    m_open.push_back(Level{true, 0, QString()});
}

void InspectJsonStream::beginArray()
{
    next(nullptr);
    append("[\n");
    m_open.push_back(Level{false, 0, QString()});
}

void InspectJsonStream::beginArray(const QString& key)
{
    next(&key);
    append("[\n");
    m_open.push_back(Level{false, 0, QString()});
}

void InspectJsonStream::value(const QJsonValue& value)
{
    if (m_open.empty()) {
        // A whole document at once.
        append(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                               : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
        return;
    }
    next(nullptr);
    appendValue(m_held, value, static_cast<qsizetype>(m_open.size()));
    noteHeld();
}

void InspectJsonStream::member(const QString& key, const QJsonValue& value)
{
    next(&key);
    appendValue(m_held, value, static_cast<qsizetype>(m_open.size()));
    noteHeld();
}

void InspectJsonStream::memberString(const QString& key, QStringView text)
{
    next(&key);
    appendQuoted(m_held, text);
    noteHeld();
}

void InspectJsonStream::valueText(const QByteArray& text)
{
    next(nullptr);
    append(text);
}

void InspectJsonStream::memberText(const QString& key, const QByteArray& text)
{
    next(&key);
    append(text);
}

void InspectJsonStream::end()
{
    if (m_open.empty())
        return;
    const bool wasEmpty = m_open.back().count == 0;
    const bool wasObject = m_open.back().isObject;
    m_open.pop_back();
    // Written in place: a close made as a string of its own cost more than
    // a small record's values.
    if (!wasEmpty)
        m_held += '\n';
    appendIndent(m_held, static_cast<qsizetype>(m_open.size()));
    m_held += wasObject ? '}' : ']';
    if (m_open.empty())
        m_held += '\n';
    noteHeld();
}

int InspectJsonStream::finish()
{
    while (!m_open.empty())
        end();
    flushBlock();
    if (m_writeFailed)
        return 1;
    if (std::fflush(m_out) == 0)
        return 0;
    if (m_out == stdout)
        StandardOutput::noteFailure();
    return 1;
}
