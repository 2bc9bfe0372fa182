// SPDX-License-Identifier: GPL-3.0-or-later
#include "InspectJson.h"

#include <cstdio>

#include <QJsonDocument>

#include "StandardOutput.h"

namespace InspectJson {

// A null QString becomes JSON null, while an empty one stays "".
QJsonValue text(const QString& text)
{
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue number(const std::optional<qint64>& number)
{
    // QJsonValue holds numbers as doubles, so integers past 2^53 are rounded; for example, 2^53 +
    // 1 becomes 2^53.
    return number ? QJsonValue(static_cast<double>(*number)) : QJsonValue(QJsonValue::Null);
}

QJsonValue flag(const std::optional<bool>& flag)
{
    return flag ? QJsonValue(*flag) : QJsonValue(QJsonValue::Null);
}

QJsonValue date(const QDateTime& date)
{
    if (!date.isValid())
        return QJsonValue(QJsonValue::Null);
    // Qt's own formatting costs more than reading the row the date came
    // from; the years it writes in four digits are written here instead, in
    // the same "2024-03-01T12:00:00Z" form.
    const qint64 msecs = date.toMSecsSinceEpoch();
    // Floor division, so moments before 1970 fall into the earlier second: msecs -1 gives seconds
    // -1, not 0.
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    // seconds -1 gives days -1 and ofDay 86399, which is 1969-12-31T23:59:59.
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const qint64 ofDay = seconds - days * 86400;
    // The civil date of a day count since 1970-01-01 (proleptic Gregorian).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // shifted counts months from March (0 = March, 11 = February). Days 0 gives dayOfYear 306,
    // then shifted 10, which yields day 1, month 1 and year 1970.
    const qint64 shifted = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const int month = int(shifted < 10 ? shifted + 3 : shifted - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Years outside 1 to 9999 do not fit four digits, so Qt's formatter handles them.
    if (year < 1 || year > 9999)
        return QJsonValue(date.toUTC().toString(Qt::ISODate));
    const int hour = int(ofDay / 3600);
    const int minute = int(ofDay / 60 % 60);
    const int second = int(ofDay % 60);
    // Exactly "YYYY-MM-DDTHH:MM:SSZ", 20 units; the milliseconds are dropped.
    char16_t text[20];
    // Writes `value` zero-padded to `digits` places, filling from the last place back.
    auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            text[at + i] = char16_t(u'0' + value % 10);
            value /= 10;
        }
    };
    put(0, int(year), 4);
    text[4] = u'-';
    put(5, month, 2);
    text[7] = u'-';
    put(8, day, 2);
    text[10] = u'T';
    put(11, hour, 2);
    text[13] = u':';
    put(14, minute, 2);
    text[16] = u':';
    put(17, second, 2);
    text[19] = u'Z';
    return QJsonValue(QString(reinterpret_cast<const QChar*>(text), 20));
}

QJsonValue id(const std::optional<qint64>& id)
{
    // Written as a decimal string, so the id is not rounded the way number() rounds.
    return id ? QJsonValue(QString::number(*id)) : QJsonValue(QJsonValue::Null);
}

QByteArray document(const QJsonObject& root)
{
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray document(const QJsonArray& root)
{
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

int printBytes(const QByteArray& bytes)
{
    if (!StandardOutput::write(bytes.constData(), static_cast<size_t>(bytes.size())))
        return 1;
    // A write failure returns 1 at once; only a failed flush is reported here through
    // noteFailure().
    if (std::fflush(stdout) == 0)
        return 0;
    StandardOutput::noteFailure();
    return 1;
}

} // namespace

// The answer is the exit code: 0 on success, 1 when the output could not be written.
int print(const QJsonObject& root) { return printBytes(document(root)); }

int print(const QJsonArray& root) { return printBytes(document(root)); }

} // namespace InspectJson
