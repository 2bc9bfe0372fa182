// SPDX-License-Identifier: GPL-3.0-or-later
#include "InspectJsonRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "InspectJson.h"

namespace {

// A number as QJsonDocument writes the double InspectJson::number makes of
// it: doubles that hold the whole number exactly print as its digits; past
// 2^53 Qt's own text is taken.
QByteArray numberText(qint64 number)
{
    constexpr qint64 kExact = qint64(1) << 53;
    if (number > -kExact && number < kExact)
        return QByteArray::number(number);
    const QByteArray array =
        QJsonDocument(QJsonArray{InspectJson::number(number)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // [number]
}

// A time as Qt::ISODate writes it in UTC ("2024-03-01T12:30:05Z", the
// milliseconds dropped), worked out from the count of milliseconds for the
// years 1 to 9999; Qt writes the others.
QString isoDate(const QDateTime& date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    const qint64 days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const qint64 ofDay = seconds - days * 86400;
    // The civil date of a day count from 1970-01-01, proleptic Gregorian.
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999)
        return date.toUTC().toString(Qt::ISODate);
    char text[21];
    const auto put = [&text](int at, qint64 value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, ofDay / 3600, 2);
    text[13] = ':';
    put(14, ofDay / 60 % 60, 2);
    text[16] = ':';
    put(17, ofDay % 60, 2);
    text[19] = 'Z';
    return QString::fromLatin1(text, 20);
}

} // namespace

InspectJsonRecord::InspectJsonRecord(int depth)
    : m_depth(depth)
{
    m_text.reserve(512);
}

void InspectJsonRecord::indent(qsizetype levels) { m_text.append(4 * levels, ' '); }

void InspectJsonRecord::next(const char* key)
{
    if (m_open.empty())
        return;
    Level& level = m_open.back();
    Q_ASSERT_X(level.isObject == (key != nullptr), "InspectJsonRecord",
               "members go into objects, elements into arrays");
    if (level.count > 0)
        m_text.append(",\n", 2);
    ++level.count;
    indent(m_depth + static_cast<qsizetype>(m_open.size()));
    if (key) {
        m_text.append('"');
        m_text.append(key);
        m_text.append("\": ", 3);
    }
}

void InspectJsonRecord::beginObject(const char* key)
{
    next(key);
    m_text.append("{\n", 2);
    m_open.push_back({true, 0});
}

void InspectJsonRecord::beginArray(const char* key)
{
    next(key);
    m_text.append("[\n", 2);
    m_open.push_back({false, 0});
}

void InspectJsonRecord::end()
{
    if (m_open.empty())
        return;
    const Level closed = m_open.back();
    m_open.pop_back();
    if (closed.count > 0)
        m_text.append('\n');
    indent(m_depth + static_cast<qsizetype>(m_open.size()));
    m_text.append(closed.isObject ? '}' : ']');
}

void InspectJsonRecord::quoted(const QString& text)
{
    // Plain text goes as its UTF-8; what QJsonDocument escapes (quotes,
    // backslashes, control characters, unpaired surrogates) is left to it.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == '"' || u == '\\' || QChar::isSurrogate(u)) {
            plain = false;
            break;
        }
    }
    if (plain) {
        m_text.append('"');
        m_text.append(text.toUtf8());
        m_text.append('"');
        return;
    }
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    m_text.append(array.constData() + 1, array.size() - 2); // ["text"]
}

void InspectJsonRecord::text(const char* key, const QString& text)
{
    next(key);
    if (text.isNull())
        m_text.append("null", 4);
    else
        quoted(text);
}

void InspectJsonRecord::number(const char* key, const std::optional<qint64>& number)
{
    next(key);
    if (number)
        m_text.append(numberText(*number));
    else
        m_text.append("null", 4);
}

void InspectJsonRecord::flag(const char* key, const std::optional<bool>& flag)
{
    next(key);
    if (flag)
        m_text.append(*flag ? "true" : "false");
    else
        m_text.append("null", 4);
}

void InspectJsonRecord::date(const char* key, const QDateTime& date)
{
    // A valid date is always a text, even one Qt has no text for.
    next(key);
    if (date.isValid())
        quoted(isoDate(date));
    else
        m_text.append("null", 4);
}

void InspectJsonRecord::id(const char* key, const std::optional<qint64>& id)
{
    text(key, id ? QString::number(*id) : QString());
}
