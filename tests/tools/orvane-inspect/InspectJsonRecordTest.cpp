// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include "InspectJson.h"
#include "InspectJsonRecord.h"
#include "InspectJsonStream.h"
#include "TemporaryOutput.h"

namespace {

using File = TemporaryOutput;

// The same record as a QJsonObject and as text, each at every depth of a
// stream: the documents must be the same bytes.
struct Record {
    QString text;
    std::optional<qint64> number;
    std::optional<bool> flag;
    QDateTime date;
    std::optional<qint64> id;
    QStringList list;
};

QJsonObject asObject(const Record& r)
{
    QJsonArray list;
    for (const QString& element : r.list)
        list.append(InspectJson::text(element));
    QJsonArray nested{QJsonObject{{"path", InspectJson::text(r.text)}}};
    return QJsonObject{{"date", InspectJson::date(r.date)},
                       {"empty", QJsonArray{}},
                       {"flag", InspectJson::flag(r.flag)},
                       {"id", InspectJson::id(r.id)},
                       {"list", list},
                       {"nested", nested},
                       {"number", InspectJson::number(r.number)},
                       {"text", InspectJson::text(r.text)}};
}

QByteArray asText(const Record& r, int depth)
{
    InspectJsonRecord json(depth);
    json.beginObject();
    json.date("date", r.date);
    json.beginArray("empty");
    json.end();
    json.flag("flag", r.flag);
    json.id("id", r.id);
    json.beginArray("list");
    for (const QString& element : r.list)
        json.text(nullptr, element);
    json.end();
    json.beginArray("nested");
    json.beginObject();
    json.text("path", r.text);
    json.end();
    json.end();
    json.number("number", r.number);
    json.text("text", r.text);
    json.end();
    return json.bytes();
}

TEST(InspectJsonRecord, WritesTheBytesQJsonDocumentWrites)
{
    const QString loneHigh = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString loneLow = QString(QChar(0xDC00)) + QStringLiteral("\"");
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 30, 5), QTimeZone(7200));
    std::vector<Record> records = {
        {QStringLiteral("plain"), 3, true, noon, 7, {QStringLiteral("1"), QStringLiteral("2")}},
        {QString(), std::nullopt, std::nullopt, QDateTime(), std::nullopt, {}},
        {QStringLiteral(""), 0, false, noon.addYears(-100), 0, {QString(), QStringLiteral("")}},
        {QStringLiteral("quote \" backslash \\ slash / tab \t line\nbreak \x01 \x1f \x7f"),
         -42,
         true,
         noon,
         -1,
         {QStringLiteral("\r\b\f")}},
        {QStringLiteral("Caf\u00e9 \u65e5\u672c \U0001F3B5"),
         (qint64(1) << 53) - 1,
         false,
         noon,
         std::numeric_limits<qint64>::max(),
         {QStringLiteral("\U0001F44B"), loneHigh, loneLow}},
        {loneHigh, qint64(1) << 53, true, noon, std::numeric_limits<qint64>::min(), {}},
        {QStringLiteral("x"), std::numeric_limits<qint64>::max(), true, noon, 1, {}},
        {QStringLiteral("y"), std::numeric_limits<qint64>::min(), true, noon, 1, {}},
        {QStringLiteral("z"), -5764607523034234880LL, true, noon, 1, {}},
    };
    // Dates from every side of the calendar, with and without milliseconds.
    const QDateTime dates[] = {
        QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()),
        QDateTime::fromMSecsSinceEpoch(-1, QTimeZone::utc()),
        QDateTime::fromMSecsSinceEpoch(-86400000, QTimeZone::utc()),
        QDateTime::fromMSecsSinceEpoch(951782400999LL, QTimeZone::utc()),  // 2000-02-29
        QDateTime::fromMSecsSinceEpoch(4107542399999LL, QTimeZone::utc()), // 2100-02-28
        QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(1600, 3, 1), QTime(23, 59, 59, 999), QTimeZone::utc()),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 500), QTimeZone(-3600)),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(-44, 3, 15), QTime(12, 0), QTimeZone::utc()),
        QDateTime(QDate(2024, 5, 1), QTime(1, 2, 3), QTimeZone(50400)),
    };
    for (const QDateTime& date : dates)
        records.push_back({QStringLiteral("d"), 1, true, date, 1, {}});
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        for (int depth = 0; depth <= 3; ++depth) {
            SCOPED_TRACE(depth);
            File objects(std::tmpfile());
            File texts(std::tmpfile());
            InspectJsonStream a(objects.get());
            InspectJsonStream b(texts.get());
            // Arrays around the records, the innermost an object when asked.
            const bool asMembers = depth % 2 == 1;
            for (int level = 0; level < depth; ++level) {
                const bool object = asMembers && level == depth - 1;
                object ? a.beginObject() : a.beginArray();
                object ? b.beginObject() : b.beginArray();
            }
            if (depth == 0) {
                // A record as the root is a whole document.
                a.value(asObject(records[i]));
                b.valueText(asText(records[i], b.depth()) + '\n');
            } else if (asMembers) {
                for (const QString& key : {QStringLiteral("first"), QStringLiteral("second")}) {
                    a.member(key, asObject(records[i]));
                    b.memberText(key, asText(records[i], b.depth()));
                }
            } else {
                for (int n = 0; n < 2; ++n) {
                    a.value(asObject(records[i]));
                    b.valueText(asText(records[i], b.depth()));
                }
            }
            ASSERT_EQ(a.finish(), 0);
            ASSERT_EQ(b.finish(), 0);
            EXPECT_EQ(contentOf(texts.get()), contentOf(objects.get()));
        }
    }
}

} // namespace
