// SPDX-License-Identifier: GPL-3.0-or-later
// The call history readers of both generations: what they read, how they
// group participants, and how they fail.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "CallLogTestSupport.h"
#include "FailingLookupSource.h"
#include "FolderBackupFileSource.h"
#include "LocalizedStrings.h"
#include "QELCallLogDbReader.h"
#include "QELCallLogStoreDataReader.h"
#include "QELContactNameLookup.h"
#include "QELSQLiteDatabase.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"

using namespace CallLogTest;

namespace {

// Chooses the reader by file name: a path ending in call_history.db gets the older database
// reader, any other path the store reader; the address book and preferences paths are passed on,
// empty when not given.
std::unique_ptr<QELCallLogReader> readerFor(const QString& history, const QString& addressBook = {},
                                            const QString& mobileSMS = {})
{
    if (history.endsWith(QStringLiteral("call_history.db")))
        return std::make_unique<QELCallLogDbReader>(history, addressBook, mobileSMS);
    return std::make_unique<QELCallLogStoreDataReader>(history, addressBook, mobileSMS);
}

// Keeps the participants' order, so the list comparisons below also check the order the reader
// returns.
QStringList names(const QList<QELCallLogParticipant>& participants)
{
    QStringList result;
    for (const QELCallLogParticipant& p : participants)
        result << p.name();
    return result;
}

// Hashes the whole file; a file that cannot be opened gives an empty array, which never equals the
// hash of a readable file.
QByteArray sha1Of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
        ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
        : QByteArray();
}

// Each TEST_P below runs once for every Generation in INSTANTIATE_TEST_SUITE_P, each time in a
// fresh temporary directory.
class CallLogReaders : public ::testing::TestWithParam<Generation> {
protected:
    // Stops the test before anything is written to an unusable directory.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Writes the calls in the current generation's format; an empty path means the writer failed,
    // which is reported without stopping the test.
    QString write(const QList<Call>& calls)
    {
        const QString path = writeHistory(GetParam(), m_dir.path(), calls);
        EXPECT_FALSE(path.isEmpty());
        return path;
    }
    // Writes the fixture beside the history and returns its path for readerFor.
    QString addressBook(const AddressBookFixture& book)
    {
        const QString path = m_dir.filePath(QStringLiteral("AddressBook.sqlitedb"));
        EXPECT_TRUE(book.write(path));
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_P(CallLogReaders, ReadEveryCallWithItsDateLengthAndDirection)
{
    // Each Call gives an address, a date, a length in seconds and then two flags; the expected
    // flags below read the first as a call made (bit 1) and the second as FaceTime (bit 16).
    const QString path = write({
        {QStringLiteral("+15550100"), utc(2024, 3, 1, 9, 30), 65, true, false},
        {QStringLiteral("+15550199"), utc(2023, 12, 31, 23, 59, 59), 0, false, false},
        {QStringLiteral("+15550100"), utc(2024, 3, 2, 18), 0, true, true},
        {QStringLiteral("ann@example.com"), utc(2024, 1, 5), 125, false, true},
    });
    if (GetParam() == Generation::StoreWithCallsInWal) {
        // In this generation the calls sit in the write-ahead log, so a non-empty -wal file means
        // the test passes only if the reader also reads the log.
        ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
    }
    auto reader = readerFor(path);
    ASSERT_TRUE(reader->loadCallLog()) << reader->lastError().toStdString();
    // Four calls are counted even though +15550100 appears twice.
    EXPECT_EQ(reader->callCount(), 4);

    const QList<QELCallLogParticipant> participants = reader->getCallLogParticipantList();
    // Without an address book each address names itself.
    EXPECT_EQ(names(participants), (QStringList{"+15550100", "+15550199", "ann@example.com"}));
    const QList<QELCallLogEntryDetail> calls = reader->getCallLogForParticipants(participants);
    ASSERT_EQ(calls.size(), 4);
    struct Want {
        QDateTime date;
        qint64 duration;
        int flags;
        const char* name;
    };
    // The older generation keeps more bits (4: a telephony call) than the page reads.
    const int phone = GetParam() == Generation::CallHistoryDb ? 4 : 0;
    // Calls come newest first: 2 March, 1 March, 5 January, then the last second of 2023.
    const Want want[] = {
        {utc(2024, 3, 2, 18), 0, 17 | phone, "+15550100"},
        {utc(2024, 3, 1, 9, 30), 65, 1 | phone, "+15550100"},
        {utc(2024, 1, 5), 125, 16 | phone, "ann@example.com"},
        {utc(2023, 12, 31, 23, 59, 59), 0, 0 | phone, "+15550199"},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].date(), want[i].date);
        EXPECT_EQ(calls[i].duration(), want[i].duration);
        EXPECT_EQ(calls[i].flags(), want[i].flags);
        EXPECT_EQ(calls[i].name(), QString::fromLatin1(want[i].name));
        // In these fixtures a call counts as answered exactly when its length is above zero; the
        // store tests further down show columns that override this.
        EXPECT_EQ(calls[i].answered(), want[i].duration > 0);
        EXPECT_EQ(calls[i].service(),
                  (want[i].flags & 16) ? QStringLiteral("FaceTime") : QStringLiteral("Phone"));
    }
}

TEST_P(CallLogReaders, TwoAddressesOfOneNameAreOneParticipantWithTheCallsOfBoth)
{
    // Two calls from +15550111 and one from the email address give Ann three calls; +15550999
    // stays unnamed.
    const QString path = write({
        {QStringLiteral("+15550111"), utc(2024, 5, 1), 10, false, false},
        {QStringLiteral("ann@example.com"), utc(2024, 5, 3), 20, true, false},
        {QStringLiteral("+15550111"), utc(2024, 5, 2), 30, false, false},
        {QStringLiteral("+15550999"), utc(2024, 5, 4), 40, false, false},
    });
    AddressBookFixture book;
    const qint64 ann = book.person(AddressBookFixture::Person::named("Ann", "Lee"));
    book.phone(ann, QStringLiteral("+15550111"));
    book.email(ann, QStringLiteral("ann@example.com"));
    auto reader = readerFor(path, addressBook(book));
    ASSERT_TRUE(reader->loadCallLog()) << reader->lastError().toStdString();

    const QList<QELCallLogParticipant> participants = reader->getCallLogParticipantList();
    // Here the list is in name order, so the bare number sorts before Ann Lee.
    ASSERT_EQ(names(participants), (QStringList{"+15550999", "Ann Lee"}));
    const QELCallLogParticipant& annLee = participants[1];
    // The address the table names first holds the group.
    EXPECT_EQ(annLee.address(), QStringLiteral("+15550111"));
    // addresses() keeps both addresses in table order, and asking for this participant gathers the
    // calls of each one.
    EXPECT_EQ(annLee.addresses(), (QStringList{"+15550111", "ann@example.com"}));
    const QList<QELCallLogEntryDetail> calls = reader->getCallLogForParticipants({annLee});
    ASSERT_EQ(calls.size(), 3);
    // The dates alternate between the two addresses, so the calls are merged and sorted newest
    // first, not listed address by address.
    EXPECT_EQ(calls[0].date(), utc(2024, 5, 3));
    EXPECT_EQ(calls[1].date(), utc(2024, 5, 2));
    EXPECT_EQ(calls[2].date(), utc(2024, 5, 1));
    // Every call takes the contact's name, whichever address it came through.
    for (const QELCallLogEntryDetail& call : calls)
        EXPECT_EQ(call.name(), QStringLiteral("Ann Lee"));
}

TEST_P(CallLogReaders, CallsOfOneDateStandByAddressAndAParticipantAskedTwiceCountsOnce)
{
    const QDateTime same = utc(2024, 2, 2);
    const QString path = write({
        {QStringLiteral("+3333"), same, 1, false, false},
        {QStringLiteral("+1111"), same, 2, false, false},
        {QStringLiteral("+2222"), same, 3, false, false},
    });
    auto reader = readerFor(path);
    ASSERT_TRUE(reader->loadCallLog());
    QList<QELCallLogParticipant> participants = reader->getCallLogParticipantList();
    // The first participant is added a second time to check that asking twice does not repeat its
    // calls.
    participants << participants.first();
    const QList<QELCallLogEntryDetail> calls = reader->getCallLogForParticipants(participants);
    // Three calls come back, not four, and because they share one date they fall back to address
    // order, +1111 first.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].address(), QStringLiteral("+1111"));
    EXPECT_EQ(calls[1].address(), QStringLiteral("+2222"));
    EXPECT_EQ(calls[2].address(), QStringLiteral("+3333"));
}

// Addresses reach no SQL: a quote, LIKE wildcards or mark-up find their calls.
TEST_P(CallLogReaders, HostileAddressesAreTheirOwnParticipantsAndKeepTheirCalls)
{
    // Quotes, the % and _ wildcards, markup, path parts and an SQL fragment must each come back
    // unchanged as a participant of its own.
    const QStringList hostile = {"O'Brien", "50%_off", "<script>",
                                 "../x",    "a/b",     "x'); DROP TABLE call; --"};
    QList<Call> calls;
    for (int i = 0; i < hostile.size(); ++i)
        calls.append({hostile[i], utc(2024, 1, 1 + i), i + 1, false, false});
    const QString path = write(calls);
    // Hashing before the load lets the end of the test show that the load wrote nothing to the
    // file.
    const QByteArray before = sha1Of(path);
    auto reader = readerFor(path);
    ASSERT_TRUE(reader->loadCallLog()) << reader->lastError().toStdString();
    const QList<QELCallLogParticipant> participants = reader->getCallLogParticipantList();
    ASSERT_EQ(participants.size(), hostile.size());
    for (const QELCallLogParticipant& participant : participants) {
        SCOPED_TRACE(participant.name().toStdString());
        // With no address book the names are the addresses themselves.
        EXPECT_TRUE(hostile.contains(participant.name()));
        const QList<QELCallLogEntryDetail> found = reader->getCallLogForParticipants({participant});
        ASSERT_EQ(found.size(), 1);
        // Exactly one call per participant, and its length shows which address it belongs to.
        EXPECT_EQ(found[0].duration(), hostile.indexOf(participant.name()) + 1);
    }
    // The copy is read, never changed (a blob address is decoded in memory).
    EXPECT_EQ(sha1Of(path), before);
}

// A withheld number and a group call keep no address; their calls are
// listed together under "No Caller ID", never dropped.
TEST_P(CallLogReaders, CallsWithoutAnAddressAreListedAsNoCallerId)
{
    // An empty string, a null string and a string of spaces all count as no address; only
    // +15550100111 is a real address, so two participants are expected.
    const QString path = write({{QStringLiteral(""), utc(2024, 2, 1), 5, false, false},
                                {QStringLiteral("+15550100111"), utc(2024, 2, 2), 7, false, false},
                                {QString(), utc(2024, 2, 3), 0, false, true},
                                {QStringLiteral("  "), utc(2024, 2, 4), 9, true, false}});
    auto reader = readerFor(path);
    ASSERT_TRUE(reader->loadCallLog()) << reader->lastError().toStdString();
    EXPECT_EQ(reader->callCount(), 4);
    const QList<QELCallLogParticipant> participants = reader->getCallLogParticipantList();
    ASSERT_EQ(participants.size(), 2);
    // The withheld group is the participant whose address is empty.
    const auto withheld =
        std::find_if(participants.cbegin(), participants.cend(),
                     [](const QELCallLogParticipant& p) { return p.address().isEmpty(); });
    ASSERT_NE(withheld, participants.cend());
    EXPECT_EQ(withheld->name(), L("NOCALLERID"));
    EXPECT_EQ(withheld->name(), QStringLiteral("No Caller ID"));
    const QList<QELCallLogEntryDetail> found = reader->getCallLogForParticipants({*withheld});
    // The three calls without an address come newest first: 4 February (9 s), 3 February (0 s), 1
    // February (5 s).
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].duration(), 9);
    EXPECT_EQ(found[1].duration(), 0);
    EXPECT_EQ(found[2].duration(), 5);
    for (const QELCallLogEntryDetail& call : found)
        EXPECT_EQ(call.name(), QStringLiteral("No Caller ID"));
    // Every call of the history is on the page of everyone.
    EXPECT_EQ(reader->getCallLogForParticipants(participants).size(), 4);
}

TEST_P(CallLogReaders, AHistoryWithoutCallsHasNoParticipants)
{
    auto reader = readerFor(write({}));
    // A history with no calls still loads successfully; being empty is not an error.
    ASSERT_TRUE(reader->loadCallLog()) << reader->lastError().toStdString();
    EXPECT_TRUE(reader->getCallLogParticipantList().isEmpty());
    // Asking for no participants gives no calls.
    EXPECT_TRUE(reader->getCallLogForParticipants({}).isEmpty());
}

TEST_P(CallLogReaders, ADateOfZeroIsTheGenerationsEpoch)
{
    // Writes one call, then sets its date to the raw value 0 in the generation's own table and
    // column.
    const QString path = write({{QStringLiteral("+1"), QDateTime(), 0, false, false}});
    // Rewrite the date column to 0 exactly, whatever the generation stores.
    {
        // The database is opened inside its own block so that it is closed before the reader opens
        // the file.
        QELSQLiteDatabase db = QELSQLiteDatabase::openExisting(path);
        ASSERT_TRUE(db.isOpen());
        ASSERT_TRUE(db.execute(GetParam() == Generation::CallHistoryDb
                                   ? QStringLiteral("UPDATE call SET date = 0")
                                   : QStringLiteral("UPDATE ZCALLRECORD SET ZDATE = 0")));
    }
    auto reader = readerFor(path);
    ASSERT_TRUE(reader->loadCallLog());
    const auto calls = reader->getCallLogForParticipants(reader->getCallLogParticipantList());
    ASSERT_EQ(calls.size(), 1);
    // A raw 0 is 1 January 1970 for the older call table and 1 January 2001 for the store, so each
    // generation counts from its own epoch.
    EXPECT_EQ(calls[0].date(),
              GetParam() == Generation::CallHistoryDb ? utc(1970, 1, 1, 0) : utc(2001, 1, 1, 0));
}

// Five runs: the older database, three kinds of store, and a store whose calls are still in the
// WAL; the lambda gives each run a readable name.
INSTANTIATE_TEST_SUITE_P(BothGenerations, CallLogReaders,
                         ::testing::Values(Generation::CallHistoryDb,
                                           Generation::StoreWithTextAddress,
                                           Generation::StoreWithBlobAddress,
                                           Generation::StoreOfLaterSystems,
                                           Generation::StoreWithCallsInWal),
                         [](const auto& info) { return generationName(info.param); });

// What the later store's optional columns decide.
TEST(CallLogStoreColumns, AnsweredAndServiceComeFromTheColumnsTheStoreHas)
{
    QTemporaryDir dir;
    using namespace CallHistoryFixture;
    struct Case {
        const char* what;
        StoreSchema schema;
        StoreCall call;
        int flags;
        bool answered;
        const char* service;
    };
    // all turns on the call type and service provider columns; bare turns off the FaceTime data
    // and answered columns.
    StoreSchema all;
    all.callType = all.serviceProvider = true;
    StoreSchema bare;
    bare.faceTimeData = bare.answered = false;
    // Every call shares one address and date. The arguments set the length, originated, the
    // answered and call type columns, the provider and the FaceTime data. A nullopt or null
    // provider leaves that value unset.
    auto call = [](double duration, int originated, std::optional<int> answered,
                   std::optional<int> callType, const char* provider,
                   std::optional<QByteArray> faceTime = std::nullopt) {
        StoreCall c;
        c.address = QStringLiteral("+1555");
        c.date = 700000000;
        c.duration = duration;
        c.originated = originated;
        c.answered = answered;
        c.callType = callType;
        c.serviceProvider = provider ? QString::fromLatin1(provider) : QString();
        c.faceTimeData = faceTime;
        return c;
    };
    // Flag 1 marks a made call and flag 16 FaceTime. Any nonzero originated value sets 1, and the
    // bare case shows that 2 counts. Call types 8 and 16, the com.apple.FaceTime provider, or any
    // FaceTime data set 16. The answered column overrides the length either way; without that
    // column, a nonzero length means answered. The service is FaceTime, Phone for the telephony
    // provider or no provider, and otherwise the provider string.
    const Case cases[] = {
        {"answered column wins over the length", all, call(0, 0, 1, 1, "com.apple.Telephony"), 0,
         true, "Phone"},
        {"unanswered with a length", all, call(30, 1, 0, 1, nullptr), 1, false, "Phone"},
        {"FaceTime video by call type", all, call(30, 0, 1, 8, nullptr), 16, true, "FaceTime"},
        {"FaceTime audio by call type", all, call(30, 1, 1, 16, nullptr), 17, true, "FaceTime"},
        {"FaceTime by provider", all, call(30, 0, 1, std::nullopt, "com.apple.FaceTime"), 16, true,
         "FaceTime"},
        {"FaceTime by its data", all, call(0, 1, 0, 1, nullptr, QByteArray("x")), 17, false,
         "FaceTime"},
        {"another calling app", all, call(12, 0, 1, 1, "net.example.talk"), 0, true,
         "net.example.talk"},
        {"no optional columns: answered from the length", bare,
         call(3, 2, std::nullopt, std::nullopt, nullptr), 1, true, "Phone"},
        {"no optional columns, not connected", bare,
         call(0, 0, std::nullopt, std::nullopt, nullptr), 0, false, "Phone"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own numbered folder, so every store keeps the file name
        // CallHistory.storedata.
        const QString path = dir.filePath(QStringLiteral("%1/CallHistory.storedata").arg(++n));
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(writeCallHistoryStore(path, c.schema, {c.call}));
        QELCallLogStoreDataReader reader(path, {}, {});
        ASSERT_TRUE(reader.loadCallLog()) << reader.lastError().toStdString();
        const auto calls = reader.getCallLogForParticipants(reader.getCallLogParticipantList());
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].flags(), c.flags);
        EXPECT_EQ(calls[0].answered(), c.answered);
        EXPECT_EQ(calls[0].service(), QString::fromLatin1(c.service));
        // 700000000 counts seconds from 1 January 2001: 8101 whole days reach 8 March 2023, and
        // the remaining 73600 seconds are 20:26:40.
        EXPECT_EQ(calls[0].date(), utc(2023, 3, 8, 20, 26, 40));
    }
}

// A file that is there but cannot be read fails with a reason; one that is
// not there is told apart from it.
TEST(CallLogReaderFailures, MissingDamagedAndForeignFilesFailClearly)
{
    QTemporaryDir dir;
    // A valid store is written first so that its bytes can be cut into damaged copies.
    const QString store = writeHistory(Generation::StoreWithTextAddress, dir.path(),
                                       {{QStringLiteral("+1"), utc(2024, 1, 1), 1, false, false}});
    QFile whole(store);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Writes the content under a name in the temporary directory and returns its path; the file is
    // closed when the QFile goes out of scope.
    auto put = [&](const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    };
    {
        SCOPED_TRACE("missing");
        QELCallLogStoreDataReader reader(dir.filePath(QStringLiteral("none.storedata")), {}, {});
        EXPECT_FALSE(reader.loadCallLog());
        // A missing file fails the load and is reported as absent; a reader given an empty path
        // fails as well.
        EXPECT_FALSE(reader.callLogExists());
        QELCallLogStoreDataReader nothing({}, {}, {});
        EXPECT_FALSE(nothing.loadCallLog());
    }
    struct Case {
        const char* what;
        QByteArray content;
    };
    // The damaged files are an empty file, the first 50 bytes, the first 4196 bytes (the first
    // page plus 100 bytes, as the case name counts it) and repeated text that is no database at
    // all.
    const Case cases[] = {
        {"empty file", QByteArray()},
        {"truncated header", bytes.left(50)},
        {"truncated after the first page", bytes.left(4096 + 100)},
        {"not a database", QByteArray("just some text, not SQLite at all").repeated(200)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = put(QStringLiteral("damaged%1.storedata").arg(++n), c.content);
        QELCallLogStoreDataReader reader(path, {}, {});
        EXPECT_FALSE(reader.loadCallLog());
        // Unlike the missing file these files exist, so damage is told apart from absence; each
        // load still leaves a reason and no participants.
        EXPECT_TRUE(reader.callLogExists());
        EXPECT_FALSE(reader.lastError().isEmpty());
        EXPECT_TRUE(reader.getCallLogParticipantList().isEmpty());
    }
    {
        SCOPED_TRACE("a database without the call table");
        const QString path = dir.filePath(QStringLiteral("other.db"));
        // An address book is valid SQLite but has neither call table, so each reader must name the
        // table it did not find.
        ASSERT_TRUE(AddressBookFixture().write(path));
        QELCallLogDbReader older(path, {}, {});
        EXPECT_FALSE(older.loadCallLog());
        EXPECT_TRUE(older.lastError().contains(QStringLiteral("call")));
        QELCallLogStoreDataReader later(path, {}, {});
        EXPECT_FALSE(later.loadCallLog());
        EXPECT_TRUE(later.lastError().contains(QStringLiteral("ZCALLRECORD")));
    }
}

// A call history that cannot be read to its end is not read at all: the load
// fails as damaged, keeps no call, and its reason is never "not an error".
TEST(CallLogReaderFailures, AHistoryThatCannotBeReadToItsEndIsDamaged)
{
    QList<Call> calls;
    // 600 calls whose addresses are padded by 80 characters make the table span many pages, so
    // damage can land in its middle.
    for (int i = 0; i < 600; ++i)
        calls.append({QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')) + QString(80, 'x'),
                      utc(2020, 1, 1 + i % 28), i, i % 2 == 0, false});
    struct Case {
        const char* what;
        std::function<bool(const QString& path, const QString& table)> damage;
        const char* reason;
        // Short where only the budget ends the read; the row bound ends a
        // loop of pages long before the connection's own.
        std::chrono::milliseconds budget = std::chrono::milliseconds(300);
    };
    // An empty reason checks only the shared error prefix.
    const std::vector<Case> cases = {
        {"a view in the table's place that never answers",
         [](const QString& path, const QString& table) {
             // The view is slowed so far that only the read budget can end the read, and the error
             // must name the time limit.
             return SQLiteDamage::slowDown(path, table, 1'000'000'000'000);
         },
         "time limit"},
        {"a view of endless rows", SQLiteDamage::makeEndless, ""},
        {"a damaged page in the middle of the table", SQLiteDamage::damageMiddleOf, ""},
        {"pages that point back at one another",
         [](const QString& path, const QString& table) {
             // The rows repeat so the read would go on; with a zero budget only the row bound can
             // stop it, and its reason says there are more rows than the file could hold.
             return SQLiteDamage::repeatRows(path, table, 3, 40);
         },
         "more rows than the file could hold", std::chrono::milliseconds(0)},
    };
    // Every kind of damage is tried on the older call table and on the later store, with a fresh
    // copy for each case.
    for (const Generation generation :
         {Generation::CallHistoryDb, Generation::StoreOfLaterSystems}) {
        const QString table = generation == Generation::CallHistoryDb
            ? QStringLiteral("call")
            : QStringLiteral("ZCALLRECORD");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " of " + table.toStdString());
            QTemporaryDir dir;
            const QString path = writeHistory(generation, dir.path(), calls);
            ASSERT_TRUE(c.damage(path, table));
            const auto reader = readerFor(path);
            // Each case's budget is set before the load it limits.
            reader->setReadBudget(c.budget);
            EXPECT_FALSE(reader->loadCallLog());
            const QString error = reader->lastError();
            // Every kind of damage gives the same opening words, so a caller can recognise a
            // damaged history whatever the cause.
            EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: the calls ")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
            // The reason text must never be a success message.
            EXPECT_FALSE(error.contains(QStringLiteral("not an error")));
            // A failed load keeps none of the rows read before it failed.
            EXPECT_EQ(reader->callCount(), 0);
            EXPECT_TRUE(reader->getCallLogParticipantList().isEmpty());
        }
    }
}

// Damaged preferences beside the history cost only what they give: the
// calls are all read and named from the address book, the region falls back
// to "US", and the reader says which file is damaged.
TEST(CallLogReaderFailures, DamagedPreferencesAreReportedAndTheCallsStayWhole)
{
    QTemporaryDir dir;
    // The first call's number is written nationally and the contact's number internationally, so
    // naming the first call Ann Lee depends on reading it as a US number; the second call has no
    // contact.
    const QString history = writeHistory(Generation::StoreWithTextAddress, dir.path(),
                                         {{QStringLiteral("(555) 010-0111"), utc(2024, 1, 1), 5},
                                          {QStringLiteral("+15550100222"), utc(2024, 1, 2), 6}});
    AddressBookFixture book;
    book.phone(book.person(AddressBookFixture::Person::named("Ann", "Lee")),
               QStringLiteral("+1 555 010 0111"));
    const QString addressBook = dir.filePath(QStringLiteral("AddressBook.sqlitedb"));
    ASSERT_TRUE(book.write(addressBook));
    const QString whole = dir.filePath(QStringLiteral("whole.plist"));
    // A readable preferences list is written once so its bytes can be cut for the damaged cases.
    ASSERT_TRUE(
        CallHistoryFixture::writeMobileSMSPlist(whole, {{QStringLiteral("+15550100222"), 1}}));
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    struct Case {
        const char* what;
        QByteArray content;
        const char* says;
    };
    // Each kind of damage has its own wording: empty, damaged for cut or garbage bytes, and no
    // dictionary for a list whose root is a string.
    const Case cases[] = {
        {"empty", QByteArray(), "are empty"},
        {"truncated", bytes.left(bytes.size() / 2), "are damaged"},
        {"garbage", QByteArray("\xff\x01 not a property list at all \x02").repeated(50),
         "are damaged"},
        {"a list that holds no dictionary",
         QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>"),
         "hold no dictionary"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A numbered folder for each case keeps the file name com.apple.MobileSMS.plist, which the
        // warning must quote.
        const QString plist = dir.filePath(QStringLiteral("%1/com.apple.MobileSMS.plist").arg(++n));
        QDir().mkpath(QFileInfo(plist).path());
        QFile out(plist);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        out.close();
        QELCallLogStoreDataReader reader(history, addressBook, plist);
        // Damaged preferences never make the load fail.
        ASSERT_TRUE(reader.loadCallLog()) << reader.lastError().toStdString();
        // Ann Lee is still found through the national number, which shows that the region fell
        // back to US.
        EXPECT_EQ(names(reader.getCallLogParticipantList()),
                  (QStringList{QStringLiteral("+15550100222"), QStringLiteral("Ann Lee")}));
        EXPECT_EQ(reader.callCount(), 2);
        // Each load gives exactly one warning, which names the file and the kind of damage.
        ASSERT_EQ(reader.warnings().size(), 1) << reader.warnings().join('\n').toStdString();
        EXPECT_TRUE(reader.warnings()[0].contains(QStringLiteral("com.apple.MobileSMS.plist")));
        EXPECT_TRUE(reader.warnings()[0].contains(QLatin1String(c.says)))
            << reader.warnings()[0].toStdString();
    }
    // Global preferences as damaged leave the region to "US", and say so.
    const QString preferences = dir.filePath(QStringLiteral(".GlobalPreferences.plist"));
    QFile damaged(preferences);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes.left(bytes.size() / 2));
    damaged.close();
    QString problem;
    // US is returned, and the reason is written through the out-parameter.
    EXPECT_EQ(QELContactNameLookup::regionFromGlobalPreferences(preferences, &problem),
              QStringLiteral("US"));
    EXPECT_TRUE(problem.contains(QStringLiteral(".GlobalPreferences.plist are damaged")))
        << problem.toStdString();
    // A readable list that holds no region also gives US, and clears the problem text the previous
    // call left behind.
    EXPECT_EQ(QELContactNameLookup::regionFromGlobalPreferences(whole, &problem),
              QStringLiteral("US"));
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
}

// The backup's files: the later store first, the history also without an
// address book, nothing without either file.
TEST(CallLogReaderChoice, TheBackupsLaterStoreWinsAndNoAddressBookIsNeeded)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The source reads files from a plain folder; with neither history present makeReader returns
    // null.
    FolderBackupFileSource source(folder);
    EXPECT_EQ(QELCallLogReader::makeReader(source), nullptr);

    // Only the older history exists, so the older reader is chosen, with no address book path.
    writeHistory(Generation::CallHistoryDb, folder,
                 {{QStringLiteral("+1old"), utc(2010, 6, 1), 1, false, false}});
    auto older = QELCallLogReader::makeReader(source);
    ASSERT_NE(older, nullptr);
    EXPECT_NE(dynamic_cast<QELCallLogDbReader*>(older.get()), nullptr);
    EXPECT_TRUE(older->_contactsDbPath().isEmpty());
    ASSERT_TRUE(older->loadCallLog());
    ASSERT_EQ(older->getCallLogParticipantList().size(), 1);

    // Once the later store is also in the folder, it is chosen over the older history.
    writeHistory(Generation::StoreWithTextAddress, folder,
                 {{QStringLiteral("+1new"), utc(2020, 6, 1), 1, false, false}});
    auto later = QELCallLogReader::makeReader(source);
    ASSERT_NE(later, nullptr);
    EXPECT_NE(dynamic_cast<QELCallLogStoreDataReader*>(later.get()), nullptr);
    ASSERT_TRUE(later->loadCallLog());
    const auto participants = later->getCallLogParticipantList();
    ASSERT_EQ(participants.size(), 1);
    // The one participant comes from the later store's call, so the older file was not read.
    EXPECT_EQ(participants[0].name(), QStringLiteral("+1new"));
    // It reads a private copy, never the folder's file.
    EXPECT_FALSE(later->_callLogDbPath().startsWith(folder + QLatin1Char('/')));
}

} // namespace

// An address book that could not be had names no one, and the load says why
// instead of taking the backup for one without an address book.
TEST(CallLogReaderChoice, AnAddressBookThatCouldNotBeHadIsAWarningWithItsCause)
{
    QTemporaryDir dir;
    writeHistory(Generation::StoreWithTextAddress, dir.path(),
                 {{QStringLiteral("+1new"), utc(2020, 6, 1), 1, false, false}});
    const QString damaged =
        QStringLiteral("The address book of this backup is damaged and could not be decrypted");
    // The source is given the folder and the message its address book fails with.
    FailingLookupSource source(dir.path(), {0}, damaged);
    auto reader = QELCallLogReader::makeReader(source);
    ASSERT_NE(reader, nullptr);
    // The load still succeeds, with its one participant unnamed, and the cause reaches the single
    // warning word for word.
    ASSERT_TRUE(reader->loadCallLog());
    EXPECT_EQ(reader->getCallLogParticipantList().size(), 1);
    ASSERT_EQ(reader->warnings().size(), 1) << reader->warnings().join('\n').toStdString();
    EXPECT_TRUE(reader->warnings()[0].contains(damaged)) << reader->warnings()[0].toStdString();
}
