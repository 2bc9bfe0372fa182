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
    text(key, date.isValid() ? date.toUTC().toString(Qt::ISODate) : QString());
}

void InspectJsonRecord::id(const char* key, const std::optional<qint64>& id)
{
    text(key, id ? QString::number(*id) : QString());
}
