// SPDX-License-Identifier: GPL-3.0-or-later
// Call histories of both generations whose tables or columns are not those
// of the device's layout: every call, or the cause named (in the reader and
// in orvane-inspect calls), never a history that looks empty or calls told
// as incoming and unanswered for a column that is gone.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CallLogTestSupport.h"
#include "QELCallLogDbReader.h"
#include "QELCallLogStoreDataReader.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "ToolRun.h"

using namespace CallLogTest;

namespace {

// Writes a call history of each generation through the shared test support, reshapes its tables or
// columns with SQL, and loads it through the reader that matches the file's name. When a table or
// a column the reader needs is renamed, the reader must refuse with the cause and hold no calls,
// and the inspect tool's calls command must exit with 2, print nothing to standard output and name
// the same cause. When other columns are only added or dropped, every one of the thirty calls must
// come back with its direction and its answer intact. kCalls is the size of the one history every
// case starts from.
constexpr int kCalls = 30;

// Builds the history every case writes. The address is +1555 followed by i % 7 padded to seven
// digits, so i = 9 gives +15550000002 and only seven distinct addresses occur. i % 3 == 0 gives a
// length of 0 (ten calls: 0, 3, ..., 27), and any other i gives 60 + i, e.g. 61 for i = 1. The
// fourth field is true for the fifteen even i.
QList<Call> thirtyCalls()
{
    QList<Call> calls;
    for (int i = 0; i < kCalls; ++i)
        calls.append({QStringLiteral("+1555%1").arg(i % 7, 7, 10, QLatin1Char('0')),
                      utc(2022, 1 + i % 12, 1 + i % 28), i % 3 == 0 ? 0 : 60 + i, i % 2 == 0,
                      false});
    return calls;
}

// Picks the reader by file name: a path ending in call_history.db gets the older database reader,
// and any other path gets the store-data reader; the two further arguments are passed as empty
// strings.
std::unique_ptr<QELCallLogReader> readerFor(const QString& history)
{
    if (history.endsWith(QStringLiteral("call_history.db")))
        return std::make_unique<QELCallLogDbReader>(history, QString(), QString());
    return std::make_unique<QELCallLogStoreDataReader>(history, QString(), QString());
}

} // namespace

TEST(CallLogSchema, EveryReshapedHistoryGivesEveryCallOrTheCause)
{
    // One reshaping per case: sql is null for the history as written, and several statements in
    // one string are separated by semicolons.
    struct Case {
        Generation generation;
        const char* name;
        const char* sql;
        const char* error; // the cause; null: every call is read
    };
    const Case cases[] = {
        {Generation::CallHistoryDb, "as written", nullptr, nullptr},
        {Generation::CallHistoryDb, "newer columns besides",
         "ALTER TABLE call ADD COLUMN service_provider TEXT; ALTER TABLE call ADD COLUMN "
         "disconnected_cause INTEGER",
         nullptr},
        {Generation::CallHistoryDb, "columns the reader does not read gone",
         "ALTER TABLE call DROP COLUMN face_time_data; ALTER TABLE call DROP COLUMN name", nullptr},
        {Generation::CallHistoryDb, "the call table renamed", "ALTER TABLE call RENAME TO calls",
         "the call history could not be read: the file has no table \"call\""},
        {Generation::CallHistoryDb, "the address renamed",
         "ALTER TABLE call RENAME COLUMN address TO number",
         "the call history could not be read: the table \"call\" has no column address"},
        {Generation::CallHistoryDb, "the length and the flags renamed",
         "ALTER TABLE call RENAME COLUMN duration TO length;"
         "ALTER TABLE call RENAME COLUMN flags TO kind",
         "the call history could not be read: the table \"call\" has no column duration, flags"},
        {Generation::StoreOfLaterSystems, "as written", nullptr, nullptr},
        {Generation::StoreOfLaterSystems, "newer columns besides",
         "ALTER TABLE ZCALLRECORD ADD COLUMN ZJUNKCONFIDENCE INTEGER;"
         "ALTER TABLE ZCALLRECORD ADD COLUMN ZPARTICIPANTGROUPUUID VARCHAR",
         nullptr},
        {Generation::StoreOfLaterSystems, "columns that came and went gone",
         "ALTER TABLE ZCALLRECORD DROP COLUMN ZANSWERED;"
         "ALTER TABLE ZCALLRECORD DROP COLUMN ZSERVICE_PROVIDER",
         nullptr},
        {Generation::StoreOfLaterSystems, "the call table renamed",
         "ALTER TABLE ZCALLRECORD RENAME TO ZRECENTCALL",
         "the call history could not be read: the file has no table ZCALLRECORD"},
        {Generation::StoreOfLaterSystems, "the direction renamed",
         "ALTER TABLE ZCALLRECORD RENAME COLUMN ZORIGINATED TO ZOUTGOING",
         "the call history could not be read: the table ZCALLRECORD has no column ZORIGINATED"},
        {Generation::StoreOfLaterSystems, "the date and the length renamed",
         "ALTER TABLE ZCALLRECORD RENAME COLUMN ZDATE TO ZSTART;"
         "ALTER TABLE ZCALLRECORD RENAME COLUMN ZDURATION TO ZLENGTH",
         "the call history could not be read: the table ZCALLRECORD has no column ZDATE, "
         "ZDURATION"},
    };
    // Every case writes this same list, so every count below is checked against the same thirty
    // calls.
    const QList<Call> calls = thirtyCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(generationName(c.generation)) + ": " + c.name);
        // A new temporary folder for each case keeps one case's reshaped file away from the next
        // case's reader and tool run, since the tool is pointed at the folder and not at the file.
        QTemporaryDir dir;
        const QString path = writeHistory(c.generation, dir.path(), calls);
        ASSERT_FALSE(path.isEmpty());
        if (c.sql) {
            // A failed reshape stops the test at once, because a history left as written would
            // make an error case read every call.
            ASSERT_TRUE(SQLiteDamage::reshape(path, QString::fromLatin1(c.sql)));
        }
        const auto reader = readerFor(path);
        if (c.error) {
            // A refused load must leave nothing of the history behind: no call count and no
            // participants.
            EXPECT_FALSE(reader->loadCallLog());
            EXPECT_EQ(reader->lastError(), QString::fromLatin1(c.error));
            EXPECT_EQ(reader->callCount(), 0);
            EXPECT_TRUE(reader->getCallLogParticipantList().isEmpty());
            // The tool fails with the cause, and prints nothing.
            const ToolRun run =
                runTool(QStringLiteral(ORVANE_INSPECT_PATH), {QStringLiteral("calls"), dir.path()});
            // Exit code 2 is the failure expected of the tool here; standard error is printed with
            // a failed check so the cause the tool gave is visible.
            EXPECT_EQ(run.exitCode, 2) << run.err.constData();
            EXPECT_TRUE(run.out.isEmpty());
            // Only the text after the first ": " must appear in the tool's message, e.g. the file
            // has no table "call", so the tool may word the leading part its own way.
            EXPECT_TRUE(
                run.err.contains(QByteArray(c.error).mid(QByteArray(c.error).indexOf(": ") + 2)))
                << run.err.constData();
            continue;
        }
        // On success the count must match before any participant is asked for, and the calls of
        // every participant together must hold each call once.
        ASSERT_TRUE(reader->loadCallLog()) << reader->lastError().toStdString();
        EXPECT_EQ(reader->callCount(), kCalls);
        const QList<QELCallLogEntryDetail> read =
            reader->getCallLogForParticipants(reader->getCallLogParticipantList());
        ASSERT_EQ(read.size(), kCalls);
        int outgoing = 0;
        int answered = 0;
        for (const QELCallLogEntryDetail& call : read) {
            outgoing += call.isOutgoing() ? 1 : 0;
            answered += call.answered() ? 1 : 0;
        }
        // Fifteen even i were written with the fourth field true and must count as outgoing, and
        // twenty calls have a non-zero length while twenty are expected answered. A dropped column
        // that turned directions or answers around would change these counts.
        EXPECT_EQ(outgoing, kCalls / 2);
        EXPECT_EQ(answered, kCalls - kCalls / 3);
    }
}
