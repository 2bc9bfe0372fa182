// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite toolkit: reading a copied database with its WAL, row loops that
// fail on a bad end, the scoped transaction and the store base.
#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "QELSQLiteStore.h"
#include "QELSQLiteTransaction.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QList<qint64> idsOf(const QELSQLiteDatabase& db, const QString& table = QStringLiteral("t"))
{
    QList<qint64> ids;
    QELSQLiteStatement rows(db.handle(),
                            QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table));
    rows.forEachRow([&ids](const QELSQLiteStatement& row) {
        ids.append(row.int64(0));
        return true;
    });
    return ids;
}

// A device database in WAL mode whose last rows the device has not yet
// checkpointed: ids 1-3 are in the main file, 4-5 only in "-wal". The copies
// are taken while the writer still holds the files open, as a device backup
// or file relay takes them.
class WalCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString original = m_device.filePath(QStringLiteral("x.sqlitedb"));
        QELSQLiteDatabase writer = QELSQLiteDatabase::openOrCreate(original);
        ASSERT_TRUE(writer.isOpen());
        ASSERT_TRUE(
            writer.execute(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                          "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                                          "INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c');"
                                          "PRAGMA wal_checkpoint(TRUNCATE);"
                                          "INSERT INTO t VALUES (4,'recent');"
                                          "INSERT INTO t VALUES (5,'latest');")));
        ASSERT_GT(QFileInfo(original + QStringLiteral("-wal")).size(), 0);
        ASSERT_TRUE(QFile::copy(original, copyPath()));
        ASSERT_TRUE(
            QFile::copy(original + QStringLiteral("-wal"), copyPath() + QStringLiteral("-wal")));
        m_originalBytes = readAll(original);
        m_writer = writer;
    }

    QString copyPath() const { return m_copies.filePath(QStringLiteral("x.sqlitedb")); }

    QTemporaryDir m_device;
    QTemporaryDir m_copies;
    QELSQLiteDatabase m_writer;
    QByteArray m_originalBytes;
};

TEST_F(WalCopy, RowsThatLiveOnlyInTheWalAreRead)
{
    const QByteArray copiedMain = readAll(copyPath());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        QString error;
        QELSQLiteDatabase copy = QELSQLiteDatabase::openCopyReadOnly(copyPath(), &error);
        ASSERT_TRUE(copy.isOpen()) << error.toStdString();
        EXPECT_EQ(idsOf(copy), (QList<qint64>{1, 2, 3, 4, 5}));
        // The connection only reads, even though SQLite had to open it for writing.
        EXPECT_FALSE(copy.execute(QStringLiteral("INSERT INTO t VALUES (6,'x')")));
    }
    // Closing folds nothing into the copy, so a second reader sees what was copied.
    EXPECT_EQ(readAll(copyPath()), copiedMain);
    EXPECT_TRUE(QFileInfo::exists(copyPath() + QStringLiteral("-wal")));
    // The device's own files are never touched.
    EXPECT_EQ(readAll(m_device.filePath(QStringLiteral("x.sqlitedb"))), m_originalBytes);
}

TEST_F(WalCopy, WithoutItsWalACopyHoldsOnlyTheCheckpointedRows)
{
    // Shows what the companion is worth: the main file alone lacks the last rows.
    QFile::remove(copyPath() + QStringLiteral("-wal"));
    QString error;
    QELSQLiteDatabase copy = QELSQLiteDatabase::openCopyReadOnly(copyPath(), &error);
    ASSERT_TRUE(copy.isOpen()) << error.toStdString();
    EXPECT_EQ(idsOf(copy), (QList<qint64>{1, 2, 3}));
}

// A table of `rows` rows over many pages, each row long enough that a page
// holds only a few.
QString writeBigTable(const QString& path, int rows)
{
    QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
    EXPECT_TRUE(db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)")));
    QELSQLiteTransaction transaction(db.handle());
    QELSQLiteStatement insert(db.handle(), QStringLiteral("INSERT INTO t VALUES (?1, ?2)"));
    for (int i = 1; i <= rows; ++i) {
        insert.bindInt64(1, i);
        insert.bindText(2, QString(200, QLatin1Char('a' + i % 26)));
        EXPECT_TRUE(insert.execute());
    }
    EXPECT_TRUE(transaction.commit());
    return path;
}

struct RowLoop {
    bool complete = false;
    int rows = 0;
    int code = 0;
};

RowLoop readAllRows(const QELSQLiteDatabase& db)
{
    RowLoop loop;
    QELSQLiteStatement rows(db.handle(), QStringLiteral("SELECT id, v FROM t"));
    loop.complete = rows.forEachRow([&loop](const QELSQLiteStatement&) {
        ++loop.rows;
        return true;
    });
    loop.code = rows.lastStepCode();
    return loop;
}

TEST(SQLiteRows, ACorruptPageMidTableFailsTheLoop)
{
    QTemporaryDir dir;
    const QString path = writeBigTable(dir.filePath(QStringLiteral("big.db")), 600);
    {
        const RowLoop intact = readAllRows(QELSQLiteDatabase::openCopyReadOnly(path));
        EXPECT_TRUE(intact.complete);
        EXPECT_EQ(intact.rows, 600);
    }
    ASSERT_TRUE(SQLiteDamage::damageMiddleOf(path, QStringLiteral("t")));
    QString error;
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
    ASSERT_TRUE(db.isOpen()) << error.toStdString(); // the schema page is whole
    const RowLoop damaged = readAllRows(db);
    EXPECT_FALSE(damaged.complete);
    EXPECT_GT(damaged.rows, 0);
    EXPECT_LT(damaged.rows, 600);
    EXPECT_EQ(damaged.code, SQLITE_CORRUPT);

    // The loop of old: it simply stops, and the rows read look like all of them.
    QELSQLiteStatement plain(db.handle(), QStringLiteral("SELECT id, v FROM t"));
    int seen = 0;
    while (plain.step())
        ++seen;
    EXPECT_EQ(seen, damaged.rows);
}

TEST(SQLiteRows, StoppingEarlyIsNoFailureAndAnUnpreparedStatementIs)
{
    QTemporaryDir dir;
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(
        writeBigTable(dir.filePath(QStringLiteral("s.db")), 10));
    QELSQLiteStatement rows(db.handle(), QStringLiteral("SELECT id FROM t ORDER BY id"));
    QList<qint64> seen;
    EXPECT_TRUE(rows.forEachRow([&seen](const QELSQLiteStatement& row) {
        seen.append(row.int64(0));
        return seen.size() < 3;
    }));
    EXPECT_EQ(seen, (QList<qint64>{1, 2, 3}));

    QELSQLiteStatement broken(db.handle(), QStringLiteral("SELECT nothing FROM nowhere"));
    bool called = false;
    EXPECT_FALSE(broken.forEachRow([&called](const QELSQLiteStatement&) { return called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(broken.errorMessage().isEmpty());
}

// Files that are not whole databases. Each either fails to open with a reason
// or fails its row loop: none reads as a complete table, none crashes.
struct DamageCase {
    const char* what;
    std::function<bool(const QString& path)> damage;
    bool opens; // the schema survives, so only the rows fail
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, FailsClearlyNeverAsACompleteRead)
{
    QTemporaryDir dir;
    const QString path = writeBigTable(dir.filePath(QStringLiteral("d.db")), 600);
    ASSERT_TRUE(GetParam().damage(path));
    for (const auto& open :
         {&QELSQLiteDatabase::openCopyReadOnly, &QELSQLiteDatabase::openReadOnly}) {
        QString error;
        int code = SQLITE_OK;
        const QELSQLiteDatabase db =
            open(path, &error, &code, QELSQLiteDatabase::kDeviceStepBudget);
        EXPECT_EQ(db.isOpen(), GetParam().opens) << error.toStdString();
        if (!db.isOpen()) {
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            EXPECT_NE(code, SQLITE_OK);
            continue;
        }
        EXPECT_FALSE(readAllRows(db).complete);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    ::testing::Values(
        DamageCase{"empty", [](const QString& p) { return SQLiteDamage::truncateTo(p, 0); }, false},
        DamageCase{"missing", [](const QString& p) { return QFile::remove(p); }, false},
        DamageCase{"text",
                   [](const QString& p) {
                       return writeFile(
                           p,
                           "just some text, long enough to pass for a header or two............");
                   },
                   false},
        DamageCase{"magic then garbage",
                   [](const QString& p) {
                       return writeFile(p, QByteArray("SQLite format 3\0garbage", 23));
                   },
                   false},
        DamageCase{"header cut short",
                   [](const QString& p) { return SQLiteDamage::truncateTo(p, 60); }, false},
        DamageCase{"first page garbage",
                   [](const QString& p) { return SQLiteDamage::overwritePage(p, 1); }, false},
        // The header still counts the pages that were cut off.
        DamageCase{
            "cut in half",
            [](const QString& p) { return SQLiteDamage::truncateTo(p, QFileInfo(p).size() / 2); },
            false},
        DamageCase{"cut to one page",
                   [](const QString& p) { return SQLiteDamage::truncateTo(p, 4096); }, false},
        DamageCase{
            "page mid-table garbage",
            [](const QString& p) { return SQLiteDamage::damageMiddleOf(p, QStringLiteral("t")); },
            true}));

// How a transaction's scope ends: only commit() keeps the rows.
struct TransactionCase {
    const char* what;
    std::function<void(QELSQLiteTransaction&, QELSQLiteStatement&)> body;
    bool kept;
};
void PrintTo(const TransactionCase& c, std::ostream* os) { *os << c.what; }

class ScopedTransaction : public ::testing::TestWithParam<TransactionCase> {};

TEST_P(ScopedTransaction, KeepsRowsOnlyWhenCommitted)
{
    QTemporaryDir dir;
    const QELSQLiteDatabase db =
        QELSQLiteDatabase::openOrCreate(dir.filePath(QStringLiteral("tx.db")));
    ASSERT_TRUE(db.execute(QStringLiteral(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1,'before')")));
    try {
        QELSQLiteTransaction transaction(db.handle());
        ASSERT_TRUE(transaction.isActive()) << transaction.error().toStdString();
        QELSQLiteStatement insert(db.handle(),
                                  QStringLiteral("INSERT INTO t VALUES (?1, 'inside')"));
        insert.bindInt64(1, 2);
        ASSERT_TRUE(insert.execute());
        GetParam().body(transaction, insert);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(idsOf(db), GetParam().kept ? (QList<qint64>{1, 2}) : (QList<qint64>{1}));
    // The connection is out of the transaction either way.
    EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ScopedTransaction,
    ::testing::Values(
        TransactionCase{
            "commit", [](QELSQLiteTransaction& t, QELSQLiteStatement&) { EXPECT_TRUE(t.commit()); },
            true},
        TransactionCase{"early return", [](QELSQLiteTransaction&, QELSQLiteStatement&) {}, false},
        TransactionCase{
            "exception",
            [](QELSQLiteTransaction&, QELSQLiteStatement&) { throw std::runtime_error("x"); },
            false},
        TransactionCase{"explicit rollback, then commit",
                        [](QELSQLiteTransaction& t, QELSQLiteStatement&) {
                            t.rollback();
                            EXPECT_FALSE(t.commit());
                        },
                        false},
        TransactionCase{"a failing statement, then return",
                        [](QELSQLiteTransaction&, QELSQLiteStatement& insert) {
                            insert.bindInt64(1, 1); // the id is taken
                            EXPECT_FALSE(insert.execute());
                        },
                        false}));

// A store of notes, the shape of every store that derives from the base.
class NoteStore : public QELSQLiteStore {
public:
    static std::unique_ptr<NoteStore> open(const QString& path,
                                           WhenFileFails whenFileFails = WhenFileFails::UseMemory)
    {
        std::unique_ptr<NoteStore> store(new NoteStore());
        if (!store->openStore(path, whenFileFails))
            return nullptr;
        return store;
    }
    using WhenFileFails = QELSQLiteStore::WhenFileFails;
    using QELSQLiteStore::failed;
    using QELSQLiteStore::RowWriter;
    using QELSQLiteStore::saveAll;

    QVariant valueOf(qint64 id, const char* column)
    {
        QELSQLiteStatement select =
            prepare(QStringLiteral("SELECT body, data, number FROM note WHERE id=?1"));
        select.bindInt64(1, id);
        if (!select.step())
            return QStringLiteral("<no row>");
        const int index = select.columnIndex(QString::fromLatin1(column));
        switch (select.columnType(index)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return select.int64(index);
        case SQLITE_FLOAT:
            return select.real(index);
        case SQLITE_BLOB:
            return select.blob(index);
        default:
            return select.storedText(index);
        }
    }
    QString journalMode()
    {
        QELSQLiteStatement mode = prepare(QStringLiteral("PRAGMA journal_mode"));
        return mode.step() ? mode.text(0) : QString();
    }

protected:
    QStringList schemaStatements() const override
    {
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS note (id INTEGER PRIMARY KEY, body "
                               "TEXT, data BLOB, number)")};
    }

private:
    NoteStore() = default;
};

struct StoreCase {
    const char* what;
    std::function<QString(const QString& dir)> prepare; // answers the store path
    NoteStore::WhenFileFails whenFileFails;
    bool inMemory;
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

class StoreOpening : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreOpening, UsesTheFileOrFallsBackToMemory)
{
    QTemporaryDir dir;
    const QString path = GetParam().prepare(dir.path());
    if (path == QLatin1String("<skip>"))
        GTEST_SKIP() << "permissions do not bind this user";
    auto store = NoteStore::open(path, GetParam().whenFileFails);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->isInMemory(), GetParam().inMemory);
    EXPECT_EQ(store->filePath(), path);
    EXPECT_EQ(store->journalMode(), QStringLiteral("off"));
    ASSERT_TRUE(store->run(QStringLiteral("INSERT INTO note (id, body) VALUES (?1, ?2)"),
                           {7, QStringLiteral("kept")}));
    EXPECT_EQ(store->valueOf(7, "body"), QVariant(QStringLiteral("kept")));
    if (!GetParam().inMemory) {
        EXPECT_TRUE(QFileInfo(path).isFile());
    }
    // Lets the temporary folder go.
    QFile(dir.filePath(QStringLiteral("locked")))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

INSTANTIATE_TEST_SUITE_P(
    Places, StoreOpening,
    ::testing::Values(StoreCase{"writable folder",
                                [](const QString& d) { return d + QStringLiteral("/s.sqlite"); },
                                NoteStore::WhenFileFails::UseMemory, false},
                      StoreCase{"no path", [](const QString&) { return QString(); },
                                NoteStore::WhenFileFails::UseMemory, true},
                      StoreCase{"folder is a file",
                                [](const QString& d) {
                                    writeFile(d + QStringLiteral("/plain"), "x");
                                    return d + QStringLiteral("/plain/s.sqlite");
                                },
                                NoteStore::WhenFileFails::UseMemory, true},
                      StoreCase{"folder not writable",
                                [](const QString& d) {
                                    if (geteuid() == 0)
                                        return QStringLiteral("<skip>");
                                    QDir(d).mkdir(QStringLiteral("locked"));
                                    QFile(d + QStringLiteral("/locked"))
                                        .setPermissions(QFileDevice::ReadOwner
                                                        | QFileDevice::ExeOwner);
                                    return d + QStringLiteral("/locked/s.sqlite");
                                },
                                NoteStore::WhenFileFails::UseMemory, true},
                      StoreCase{"a folder in the file's place",
                                [](const QString& d) {
                                    QDir(d).mkdir(QStringLiteral("s.sqlite"));
                                    return d + QStringLiteral("/s.sqlite");
                                },
                                NoteStore::WhenFileFails::UseMemory, true},
                      StoreCase{"damaged file, memory",
                                [](const QString& d) {
                                    writeFile(d + QStringLiteral("/s.sqlite"),
                                              QByteArray(8192, '\x5a'));
                                    return d + QStringLiteral("/s.sqlite");
                                },
                                NoteStore::WhenFileFails::UseMemory, true},
                      StoreCase{"damaged file, started afresh",
                                [](const QString& d) {
                                    writeFile(d + QStringLiteral("/s.sqlite"),
                                              QByteArray(8192, '\x5a'));
                                    return d + QStringLiteral("/s.sqlite");
                                },
                                NoteStore::WhenFileFails::RecreateFileThenUseMemory, false}));

TEST(SQLiteStore, KeepsAnEarlierRunsRowsWhenItsSchemaAllowsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    ASSERT_TRUE(NoteStore::open(path)->run(
        QStringLiteral("INSERT INTO note (id, body) VALUES (1, 'first run')")));
    auto again = NoteStore::open(path, NoteStore::WhenFileFails::RecreateFileThenUseMemory);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isInMemory());
    EXPECT_EQ(again->valueOf(1, "body"), QVariant(QStringLiteral("first run")));
}

TEST(SQLiteStore, BoundValuesAreStoredVerbatim)
{
    auto store = NoteStore::open(QString());
    ASSERT_TRUE(store);
    const QStringList hostile = {
        QStringLiteral("'); DROP TABLE note; --"),
        QStringLiteral("x' OR '1'='1"),
        QStringLiteral("\"double\" and 'single' quotes"),
        QStringLiteral("?1 ?2 :name @name $name"),
        QStringLiteral("%s %n %d \\ \\\\ \\'"),
        QStringLiteral("line\nbreak\rreturn\ttab"),
        QStringLiteral("(null)"),
        QStringLiteral(""),
        QStringLiteral("Grüße 🎵 ☃ 日本"),
        QStringLiteral("; END; COMMIT; BEGIN;"),
        QStringLiteral("/* unterminated comment"),
    };
    qint64 id = 0;
    for (const QString& text : hostile) {
        SCOPED_TRACE(text.toStdString());
        ++id;
        QString error;
        ASSERT_TRUE(store->run(QStringLiteral("INSERT INTO note (id, body) VALUES (?1, ?2)"),
                               {id, text}, &error))
            << error.toStdString();
        const QVariant back = store->valueOf(id, "body");
        EXPECT_EQ(back.toString(), text);
        EXPECT_FALSE(back.isNull());
    }
    // Each value by its type; a null text and a null array are NULL.
    struct Typed {
        QVariant value;
        const char* column;
        QVariant expected;
    };
    const QByteArray withNul("a\0b\xff", 4);
    const Typed typed[] = {
        {QVariant(QString()), "body", QVariant()},
        {QVariant(), "number", QVariant()},
        {QVariant(withNul), "data", QVariant(withNul)},
        {QVariant(QByteArray()), "data", QVariant()},
        {QVariant(std::numeric_limits<qint64>::max()), "number",
         QVariant(std::numeric_limits<qint64>::max())},
        {QVariant(std::numeric_limits<qint64>::min()), "number",
         QVariant(std::numeric_limits<qint64>::min())},
        {QVariant(true), "number", QVariant(qint64(1))},
        {QVariant(2.5), "number", QVariant(2.5)},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.column);
        ++id;
        ASSERT_TRUE(store->run(QStringLiteral("INSERT INTO note (id, %1) VALUES (?1, ?2)")
                                   .arg(QLatin1String(t.column)),
                               {id, t.value}));
        EXPECT_EQ(store->valueOf(id, t.column), t.expected);
    }
    QELSQLiteStatement count = store->prepare(QStringLiteral("SELECT count(*) FROM note"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), id);
}

TEST(SQLiteStore, SavingReplacesTheTablesAndTellsWhyItFailed)
{
    auto store = NoteStore::open(QString());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->run(QStringLiteral("INSERT INTO note (id, body) VALUES (1, 'old')")));
    auto insert = [&store](qint64 id) {
        return [&store, id](QString* reason) {
            return store->run(QStringLiteral("INSERT INTO note (id) VALUES (?1)"), {id}, reason);
        };
    };
    QString error;
    ASSERT_TRUE(store->saveAll({QStringLiteral("note")}, insert(7), &error)) << error.toStdString();
    EXPECT_EQ(store->valueOf(1, "body"), QVariant(QStringLiteral("<no row>")));
    EXPECT_TRUE(store->valueOf(7, "body").isNull());
    // Without tables to empty, the rows are added to what is there.
    ASSERT_TRUE(store->saveAll({}, insert(8), &error));
    EXPECT_TRUE(store->valueOf(7, "body").isNull());

    struct Failure {
        const char* what;
        QStringList tables;
        NoteStore::RowWriter write;
        QString reason;
    };
    const std::vector<Failure> failures = {
        {"the writer's own reason",
         {},
         [](QString* reason) { return NoteStore::failed(reason, QStringLiteral("no room")); },
         QStringLiteral("no room")},
        {"a row SQLite refuses", {}, insert(7), QStringLiteral("UNIQUE")},
        {"a table that is not there",
         {QStringLiteral("missing")},
         insert(9),
         QStringLiteral("missing")},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        error.clear();
        EXPECT_FALSE(store->saveAll(f.tables, f.write, &error));
        EXPECT_TRUE(error.contains(f.reason)) << error.toStdString();
    }
    EXPECT_EQ(store->valueOf(9, "body"), QVariant(QStringLiteral("<no row>")));

    store->close();
    bool written = false;
    EXPECT_FALSE(store->saveAll(
        {},
        [&written](QString*) {
            written = true;
            return true;
        },
        &error));
    EXPECT_EQ(error, QStringLiteral("the store is closed"));
    EXPECT_FALSE(written);
}

TEST(SQLiteStore, ItsLockIsReentrantAndRunFailsWithAReason)
{
    auto store = NoteStore::open(QString());
    ASSERT_TRUE(store);
    std::lock_guard<std::recursive_mutex> outer(store->lock());
    std::lock_guard<std::recursive_mutex> inner(store->lock());
    QString error;
    EXPECT_FALSE(store->run(QStringLiteral("INSERT INTO missing VALUES (1)"), {}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("missing"))) << error.toStdString();
    store->close();
    EXPECT_FALSE(store->isOpen());
    EXPECT_FALSE(store->run(QStringLiteral("INSERT INTO note (id) VALUES (1)")));
}

} // namespace

namespace {

// A device file whose expected table is a view over a query that never ends
// (or ends after longer than anyone would wait).
struct HostileViewCase {
    const char* name;
    const char* view;
    bool inPlace; // opened where it lies (a manifest) rather than as a copy
};

class HostileView : public ::testing::TestWithParam<HostileViewCase> {};

QString writeHostileDatabase(const QString& path, const char* view)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE real_rows(id INTEGER PRIMARY KEY, v TEXT);", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, view, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

constexpr Clock::Milliseconds kTestBudget{100};
// The budget's clock in the tests that give one: a millisecond for every
// thousand instructions, so that kTestBudget ends a step after 10^5 of them,
// long before the bound of instructions of a small file (10^8), on any
// machine however loaded.
constexpr std::chrono::microseconds kMillisecondPerThousand{1000};

} // namespace

TEST_P(HostileView, AReadOfItGivesUpWithAReasonInsteadOfRunningForEver)
{
    const QELSQLiteStepBudget::ManualClock clock(kMillisecondPerThousand);
    QTemporaryDir dir;
    const QString path =
        writeHostileDatabase(dir.filePath(QStringLiteral("hostile.db")), GetParam().view);
    QString error;
    const QELSQLiteDatabase db = GetParam().inPlace
        ? QELSQLiteDatabase::openReadOnly(path, &error, nullptr, kTestBudget)
        : QELSQLiteDatabase::openCopyReadOnly(path, &error, nullptr, kTestBudget);
    ASSERT_TRUE(db.isOpen()) << error.toStdString();

    QELSQLiteStatement rows(db.handle(), QStringLiteral("SELECT * FROM t"));
    ASSERT_TRUE(rows.isPrepared()) << rows.errorMessage().toStdString();
    int seen = 0;
    const bool complete = rows.forEachRow([&seen](const QELSQLiteStatement&) {
        ++seen;
        return true;
    });
    EXPECT_FALSE(complete);
    EXPECT_EQ(rows.lastStepCode(), SQLITE_INTERRUPT);
    EXPECT_TRUE(rows.errorMessage().contains(QStringLiteral("time limit")))
        << rows.errorMessage().toStdString();

    // The connection stays usable for the next, honest query.
    QELSQLiteStatement count(db.handle(), QStringLiteral("SELECT count(*) FROM real_rows"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SQLiteBudget, HostileView,
    ::testing::Values(
        HostileViewCase{"EndlessRecursionAsCopy",
                        "CREATE VIEW t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                        "FROM c) SELECT x FROM c WHERE x < 0;",
                        false},
        HostileViewCase{"EndlessRecursionInPlace",
                        "CREATE VIEW t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                        "FROM c) SELECT x FROM c WHERE x < 0;",
                        true},
        HostileViewCase{"HugeSortedCrossJoin",
                        "CREATE VIEW t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                        "FROM c LIMIT 100000) SELECT a.x * b.x AS p FROM c a, c b ORDER BY p;",
                        false}),
    [](const ::testing::TestParamInfo<HostileViewCase>& info) { return info.param.name; });

// Inside a Read the budget is the whole read's: once a hostile statement has
// spent it, the read's next statement gives up at once too, so a file cannot
// stall a read for the budget once per statement; outside it the connection
// serves honest queries again. The read keeps its first failure, whose
// reason is the statement's own, never "not an error".
TEST(SQLiteBudget, OneReadSharesOneBudgetAndKeepsItsFirstFailure)
{
    const QELSQLiteStepBudget::ManualClock clock(kMillisecondPerThousand);
    QTemporaryDir dir;
    const QString path = writeHostileDatabase(
        dir.filePath(QStringLiteral("hostile.db")),
        "CREATE VIEW t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
        "FROM c) SELECT x FROM c WHERE x < 0;");
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path);
    ASSERT_TRUE(db.isOpen());
    QString error;
    {
        QELSQLiteStepBudget::Read read(kTestBudget);
        EXPECT_EQ(QELSQLiteStepBudget::Read::current(), &read);
        QELSQLiteStatement hostile(db.handle(), QStringLiteral("SELECT * FROM t"));
        EXPECT_FALSE(hostile.forEachRow([](const QELSQLiteStatement&) { return true; }));
        EXPECT_EQ(hostile.lastStepCode(), SQLITE_INTERRUPT);
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("the rows"), hostile.errorMessage());
        // A long honest query after it: the read's budget is gone.
        QELSQLiteStatement honest(
            db.handle(),
            QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                           "FROM c LIMIT 3000000) SELECT count(*) FROM c"));
        EXPECT_FALSE(honest.step());
        EXPECT_EQ(honest.lastStepCode(), SQLITE_INTERRUPT);
        read.fail(QStringLiteral("later"), QStringLiteral("ignored"));
        error = read.error();
    }
    EXPECT_EQ(QELSQLiteStepBudget::Read::current(), nullptr);
    EXPECT_TRUE(error.startsWith(QStringLiteral("this database is damaged: the rows: ")));
    EXPECT_TRUE(error.contains(QStringLiteral("time limit"))) << error.toStdString();
    QELSQLiteStatement count(db.handle(), QStringLiteral("SELECT count(*) FROM real_rows"));
    EXPECT_TRUE(count.step());

    // A failed step keeps its reason after other statements ran on the
    // connection; a failure without one is never "not an error". A column
    // the file computes as it is read fails the step that reads it.
    const QString computed = dir.filePath(QStringLiteral("computed.db"));
    ASSERT_TRUE(QELSQLiteDatabase::openOrCreate(computed).execute(
        QStringLiteral("CREATE TABLE n(a, g AS (abs(a))); "
                       "INSERT INTO n(a) VALUES (1)")));
    const QELSQLiteDatabase computing = QELSQLiteDatabase::openCopyReadOnly(computed);
    QELSQLiteStatement damaged(computing.handle(), QStringLiteral("SELECT g FROM n"));
    ASSERT_TRUE(damaged.isPrepared()) << damaged.errorMessage().toStdString();
    EXPECT_FALSE(damaged.step());
    QELSQLiteStatement other(computing.handle(), QStringLiteral("SELECT 1"));
    EXPECT_TRUE(other.step());
    EXPECT_TRUE(damaged.errorMessage().contains(QStringLiteral("abs()")))
        << damaged.errorMessage().toStdString();
    QELSQLiteStepBudget::Read empty;
    empty.fail(QStringLiteral("x"), QStringLiteral("not an error"));
    EXPECT_FALSE(empty.error().contains(QStringLiteral("not an error")));
}

// The budget holds for one step, not for the whole read: a long read of many
// quick steps, with the caller's own work between them, runs to its end.
TEST(SQLiteBudget, CountsEachStepNotTheWholeRead)
{
    QTemporaryDir dir;
    const QString path = writeBigTable(dir.filePath(QStringLiteral("big.db")), 600);
    QELSQLiteStepBudget::ManualClock clock(kMillisecondPerThousand);
    const QELSQLiteDatabase db =
        QELSQLiteDatabase::openCopyReadOnly(path, nullptr, nullptr, kTestBudget);
    ASSERT_TRUE(db.isOpen());
    int seen = 0;
    QELSQLiteStatement rows(db.handle(), QStringLiteral("SELECT id, v FROM t"));
    const bool complete = rows.forEachRow([&](const QELSQLiteStatement&) {
        // Work between steps longer than one step's budget in total.
        if (++seen == 300)
            clock.advance(kTestBudget * 2);
        return true;
    });
    EXPECT_TRUE(complete) << rows.errorMessage().toStdString();
    EXPECT_EQ(seen, 600);
}

// A process's budget replaces every connection's own, longer as well as
// shorter (a tool told to give a read 45 s where a connection has 30), and
// none at all for zero, where only the walk bound ends an endless step; a
// read's own shorter budget still holds. The clock moves 10 ms per thousand
// instructions, so each limit ends the step at its own time.
TEST(SQLiteBudget, AProcessBudgetReplacesTheConnectionsOwnEitherWay)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const QELSQLiteStepBudget::ManualClock clock(kMillisecondPerThousand * 10);
    // The walk bound at 60 s of this clock: past every time limit below.
    const QELSQLiteStepBudget::InstructionBound least(6'000'000);
    QTemporaryDir dir;
    const QString path = writeHostileDatabase(
        dir.filePath(QStringLiteral("endless.db")),
        "CREATE VIEW t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
        "FROM c) SELECT x FROM c WHERE x < 0;");
    ASSERT_EQ(QELSQLiteDatabase::kDeviceStepBudget, seconds(30));
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path);
    ASSERT_TRUE(db.isOpen());
    const struct {
        const char* name;
        std::optional<milliseconds> process; // none: the connection's own 30 s
        milliseconds read;                   // 0: no read of its own
        bool forTime;                        // else for walking
        milliseconds endsAt;
    } cases[] = {
        {"the connection's own", std::nullopt, milliseconds(0), true, seconds(30)},
        {"longer", seconds(45), milliseconds(0), true, seconds(45)},
        {"shorter", seconds(5), milliseconds(0), true, seconds(5)},
        {"none", seconds(0), milliseconds(0), false, seconds(60)},
        {"none, in a read of its own", seconds(0), seconds(2), true, seconds(2)},
        {"longer, in a shorter read", seconds(45), seconds(40), true, seconds(40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QELSQLiteStepBudget::ProcessBudget> budget;
        if (c.process)
            budget.emplace(*c.process);
        std::optional<QELSQLiteStepBudget::Read> read;
        if (c.read.count() > 0)
            read.emplace(c.read);
        QELSQLiteStatement rows(db.handle(), QStringLiteral("SELECT * FROM t"));
        ASSERT_TRUE(rows.isPrepared()) << rows.errorMessage().toStdString();
        const auto start = QELSQLiteStepBudget::clockNow();
        EXPECT_FALSE(rows.step());
        const auto took = QELSQLiteStepBudget::clockNow() - start;
        EXPECT_EQ(rows.lastStepCode(), SQLITE_INTERRUPT);
        EXPECT_EQ(QELSQLiteStepBudget::stoppedForTime(), c.forTime);
        EXPECT_EQ(QELSQLiteStepBudget::interruptedForWalking(), !c.forTime);
        EXPECT_GE(took, c.endsAt);
        EXPECT_LT(took, c.endsAt + milliseconds(100));
    }
}

// Device files are read with SQLite's defensive settings; our own stores are not.
TEST(SQLiteBudget, DeviceFilesAreOpenedDefensively)
{
    QTemporaryDir dir;
    const QString path = writeBigTable(dir.filePath(QStringLiteral("big.db")), 3);
    const QELSQLiteDatabase device = QELSQLiteDatabase::openCopyReadOnly(path);
    const QELSQLiteDatabase manifest = QELSQLiteDatabase::openReadOnly(path);
    for (const QELSQLiteDatabase* db : {&device, &manifest}) {
        ASSERT_TRUE(db->isOpen());
        int defensive = -1;
        int trusted = -1;
        sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
        sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
        EXPECT_EQ(defensive, 1);
        EXPECT_EQ(trusted, 0);
    }
}

// Whole numbers from REAL columns: a device file may hold any double there.
TEST(SQLiteRows, WholeNumbersFromRealsDropTheFractionAndClampTheRange)
{
    const QELSQLiteDatabase db = QELSQLiteDatabase::openInMemory();
    ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE n(id INTEGER PRIMARY KEY, v)")));
    struct Case {
        const char* stored;
        qint64 expected;
    };
    const std::vector<Case> cases = {
        {"12.9", 12},
        {"-12.9", -12},
        {"0.5", 0},
        {"1e300", std::numeric_limits<qint64>::max()},
        {"-1e300", std::numeric_limits<qint64>::min()},
        {"9223372036854775807.0", std::numeric_limits<qint64>::max()},
        {"4611686018427387904", qint64(1) << 62},      // an INTEGER keeps every digit
        {"9e999", std::numeric_limits<qint64>::max()}, // infinity
        {"'7.5'", 7},
        {"NULL", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(db.execute(QStringLiteral("DELETE FROM n; INSERT INTO n(v) VALUES (%1)")
                                   .arg(QString::fromLatin1(c.stored))));
        QELSQLiteStatement row(db.handle(), QStringLiteral("SELECT v FROM n"));
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.wholeNumber(0), c.expected);
        EXPECT_EQ(row.wholeNumber(QStringLiteral("v")), c.expected);
        EXPECT_EQ(row.wholeNumber(QStringLiteral("absent")), 0);
    }
}

namespace {

// A read that answers more rows than its file has bytes cannot be reading
// stored rows once each: a view over an endless query, a join of a damaged
// file with itself, pages that point back at each other. Honest reads of
// many rows, in the file or its WAL, end as they should.
struct RowBoundCase {
    const char* name;
    const char* schema; // run on a new database
    const char* query;
    bool inMemory;
    bool completes;
    int rows; // when it completes
};
void PrintTo(const RowBoundCase& c, std::ostream* os) { *os << c.name; }

class RowBound : public ::testing::TestWithParam<RowBoundCase> {};

// Far past any bound of the small files below, so that a read without the
// bound stops here instead of running for ever.
constexpr int kRowCap = 1000000;

constexpr const char* kNumbers = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                 "LIMIT %1) ";

// The schema with "%1" standing for a query of the numbers 1 to `rows`.
QString numbered(const char* sql, int rows)
{
    QString schema = QString::fromLatin1(sql);
    return schema.replace(QStringLiteral("%1"), QString::fromLatin1(kNumbers).arg(rows));
}

} // namespace

TEST_P(RowBound, AReadOfMoreRowsThanTheFileHoldsFailsAndHonestReadsEnd)
{
    const RowBoundCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.db"));
    QELSQLiteDatabase db;
    if (c.inMemory) {
        db = QELSQLiteDatabase::openInMemory();
        ASSERT_TRUE(db.execute(numbered(c.schema, 300)));
    } else {
        {
            QELSQLiteDatabase writer = QELSQLiteDatabase::openOrCreate(path);
            // A WAL stays beside the file, as in a copy of a device's database.
            sqlite3_db_config(writer.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            QString error;
            ASSERT_TRUE(writer.execute(numbered(c.schema, c.rows > 0 ? c.rows : 300), &error))
                << error.toStdString();
        }
        QString error;
        db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
        ASSERT_TRUE(db.isOpen()) << error.toStdString();
    }
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();

    QELSQLiteStatement rows(db.handle(), QString::fromLatin1(c.query));
    ASSERT_TRUE(rows.isPrepared()) << rows.errorMessage().toStdString();
    qint64 seen = 0;
    const bool complete =
        rows.forEachRow([&seen](const QELSQLiteStatement&) { return ++seen < kRowCap; });
    if (c.completes) {
        EXPECT_TRUE(complete) << rows.errorMessage().toStdString();
        EXPECT_EQ(seen, c.rows);
        return;
    }
    EXPECT_FALSE(complete);
    EXPECT_EQ(rows.lastStepCode(), SQLITE_CORRUPT);
    EXPECT_EQ(rows.errorMessage(),
              QStringLiteral("a query answered more rows than the file could "
                             "hold; the file is damaged or hostile"));
    EXPECT_GT(seen, bytes);
    EXPECT_LE(seen, 2 * std::max<qint64>(bytes, 1024));
    // It stays failed until it is started again, and then reads from the top.
    EXPECT_FALSE(rows.step());
    EXPECT_EQ(rows.lastStepCode(), SQLITE_CORRUPT);
    rows.reset();
    EXPECT_TRUE(rows.step());
    EXPECT_EQ(rows.int64(0), 1);
}

INSTANTIATE_TEST_SUITE_P(
    SQLiteRows, RowBound,
    ::testing::Values(
        RowBoundCase{"EndlessView",
                     "CREATE TABLE real_rows(id INTEGER PRIMARY KEY); CREATE VIEW t AS WITH "
                     "RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c;",
                     "SELECT * FROM t", false, false, 0},
        RowBoundCase{"CrossJoinOfAFewRows",
                     "CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t %1 SELECT x FROM c;",
                     "SELECT a.id, b.id FROM t a, t b", false, false, 0},
        RowBoundCase{"ManySmallRows",
                     "CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t %1 SELECT x FROM c;",
                     "SELECT id FROM t", false, true, 100000},
        RowBoundCase{"ManySmallRowsInTheWal",
                     "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                     "CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t %1 SELECT x FROM c;",
                     "SELECT id FROM t", false, true, 100000},
        RowBoundCase{"OneToManyJoin",
                     "CREATE TABLE parent(id INTEGER PRIMARY KEY); "
                     "INSERT INTO parent VALUES (1),(2),(3),(4),(5),(6),(7),(8),(9),(10); "
                     "CREATE TABLE child(id INTEGER PRIMARY KEY, p INTEGER); "
                     "INSERT INTO child %1 SELECT x, x % 10 + 1 FROM c;",
                     "SELECT parent.id, child.id FROM parent JOIN child ON child.p = parent.id",
                     false, true, 100000},
        RowBoundCase{"CrossJoinInMemory",
                     "CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t %1 SELECT x FROM c;",
                     "SELECT a.id, b.id FROM t a, t b", true, true, 90000}),
    [](const ::testing::TestParamInfo<RowBoundCase>& info) { return info.param.name; });

// Our own stores read rows that a transaction has not yet written to the
// file (journal_mode OFF keeps them in memory until it ends): they count.
TEST(SQLiteRows, RowsOfAnOpenTransactionAreReadWhole)
{
    QTemporaryDir dir;
    const QELSQLiteDatabase db =
        QELSQLiteDatabase::openOrCreate(dir.filePath(QStringLiteral("store.db")));
    ASSERT_TRUE(db.execute(QStringLiteral("PRAGMA journal_mode=OFF; CREATE TABLE t(id INTEGER "
                                          "PRIMARY KEY); BEGIN;")));
    ASSERT_TRUE(db.execute(numbered("INSERT INTO t %1 SELECT x FROM c", 100000)));
    ASSERT_LT(QFileInfo(dir.filePath(QStringLiteral("store.db"))).size(), 100000);
    QELSQLiteStatement rows(db.handle(), QStringLiteral("SELECT id FROM t"));
    int seen = 0;
    EXPECT_TRUE(rows.forEachRow([&seen](const QELSQLiteStatement&) { return ++seen < kRowCap; }))
        << rows.errorMessage().toStdString();
    EXPECT_EQ(seen, 100000);
    EXPECT_TRUE(db.execute(QStringLiteral("COMMIT")));
}

namespace {

// What a count of the table answers, or the failure's reason.
struct CountCase {
    const char* name;
    std::function<bool(const QString& path)> damage; // on the written file
    qint64 atMost;
    qint64 expected;    // -1: the count fails
    const char* reason; // in the failure's reason
    std::chrono::milliseconds readBudget;
};

} // namespace

// A count steps row by row and stops one past the caller's cap or past what
// the file could hold: pages that repeat make SQLite's own count(*) walk
// billions of rows inside one step, which the time budget never interrupts.
// The repeated table below holds 40^6 times its rows; a count that walked
// them would run for hours.
TEST(SQLiteCount, StopsAtTheCapAtWhatTheFileHoldsAndAtTheBudget)
{
    const QELSQLiteStepBudget::ManualClock clock(kMillisecondPerThousand);
    const std::vector<CountCase> cases = {
        {"whole table", {}, 1000, 600, "", {}},
        {"over the cap", {}, 100, 101, "", {}},
        {"pages that repeat",
         [](const QString& p) { return SQLiteDamage::repeatRows(p, QStringLiteral("t"), 6, 40); },
         1000000000,
         -1,
         "more rows than the file could hold",
         {}},
        {"no such table",
         [](const QString& p) {
             QELSQLiteDatabase db = QELSQLiteDatabase::openExisting(p);
             return db.execute(QStringLiteral("DROP TABLE t"));
         },
         1000,
         -1,
         "no such table",
         {}},
        {"a slow view",
         [](const QString& p) {
             return SQLiteDamage::slowDown(p, QStringLiteral("t"), 1'000'000'000'000);
         },
         1000, -1, "time limit", kTestBudget},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = writeBigTable(dir.filePath(QStringLiteral("count.db")), 600);
        if (c.damage) {
            ASSERT_TRUE(c.damage(path));
        }
        QString error;
        const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
        ASSERT_TRUE(db.isOpen()) << error.toStdString();
        const QELSQLiteStepBudget::Read read(c.readBudget);
        const qint64 rows =
            QELSQLiteHelper::countRows(db.handle(), QStringLiteral("t"), c.atMost, &error);
        EXPECT_EQ(rows, c.expected);
        if (c.expected < 0) {
            EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        }
    }
}

namespace {

QString writeValueTable(const QString& path, const QString& schema)
{
    QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
    EXPECT_TRUE(db.execute(schema));
    return path;
}

} // namespace

// One value of a device file is held to a cap that SQLite itself applies, so
// a view that builds a 400 MB text fails before the memory is taken, and a
// reader's text is cut, with a mark, far below it. Our own databases keep
// their values whole.
TEST(SQLiteValueCap, AHugeValueFailsBeforeItIsBuiltAndALongTextIsCutWithAMark)
{
    QTemporaryDir dir;
    // A text of 30 MB, and a blob past the cap.
    const QString hostile = writeValueTable(
        dir.filePath(QStringLiteral("hostile.db")),
        QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, "
                       "'x'); CREATE VIEW huge AS SELECT id, CAST(zeroblob(30000000) AS TEXT) "
                       "AS w, zeroblob(400000000) AS b FROM t;"));
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(hostile);
    ASSERT_TRUE(db.isOpen());
    // Past the cap zeroblob fails; below it, texts far larger than the file
    // fail the statement, and the read it is part of, as soon as they are
    // read, also when no further step follows. SQLite never holds much more
    // than a capped value per column.
    const struct {
        const char* columns;
        bool firstRow;
        int code;
        const char* reason;
    } cases[] = {
        {"w AS w1, w AS w2, w AS w3", true, SQLITE_TOOBIG,
         "more text and data than the file could hold"},
        {"b", false, SQLITE_TOOBIG, "larger than the 32 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        sqlite3_memory_highwater(1);
        const QELSQLiteStepBudget::Read read;
        QELSQLiteStatement huge(
            db.handle(), QStringLiteral("SELECT %1 FROM huge").arg(QLatin1String(c.columns)));
        ASSERT_TRUE(huge.isPrepared()) << huge.errorMessage().toStdString();
        EXPECT_EQ(huge.step(), c.firstRow);
        if (c.firstRow) {
            // Each text but the last is cut; the last passes the bound.
            const int last = sqlite3_column_count(huge.handle()) - 1;
            for (int column = 0; column < last; ++column)
                EXPECT_TRUE(huge.text(column).endsWith(QELSQLiteStatement::cutMark()));
            EXPECT_FALSE(huge.failed());
            EXPECT_TRUE(huge.text(last).isNull());
            // The statement has failed there and then, not read an empty value.
            EXPECT_TRUE(huge.failed());
            EXPECT_EQ(huge.lastStepCode(), SQLITE_TOOBIG);
            EXPECT_FALSE(huge.step());
        }
        EXPECT_EQ(huge.lastStepCode(), c.code);
        EXPECT_TRUE(huge.errorMessage().contains(QLatin1String(c.reason)))
            << huge.errorMessage().toStdString();
        // A text is built in a buffer that doubles: twice the cap per column.
        const qint64 columns = QString::fromLatin1(c.columns).count(QLatin1Char(',')) + 1;
        EXPECT_LT(sqlite3_memory_highwater(0),
                  (2 * columns + 1) * QELSQLiteStepBudget::kMaxValueBytes);
    }
    // A read of one row that takes its values and goes without another step
    // fails as a whole; one whose caller met the failure keeps the caller's word.
    for (const bool stepsAgain : {false, true}) {
        SCOPED_TRACE(stepsAgain);
        QELSQLiteStepBudget::Read read;
        {
            QELSQLiteStatement row(db.handle(),
                                   QStringLiteral("SELECT w AS w1, w AS w2, w AS w3 FROM huge"));
            ASSERT_TRUE(row.step());
            for (int column = 0; column < 3; ++column)
                (void)row.text(column);
            if (stepsAgain) {
                EXPECT_FALSE(row.step());
                read.fail(QStringLiteral("the names could not be read"), row.errorMessage());
            }
        }
        EXPECT_TRUE(read.error().contains(
            QLatin1String(stepsAgain ? "the names could not be read: a query answered more text"
                                     : "a value could not be read: a query answered more text")))
            << read.error().toStdString();
    }

    // A stored text of 5 MB, with a character of four bytes where the cut falls.
    const qint64 cap = QELSQLiteStatement::kMaxDeviceTextBytes;
    const QString longText = QString(cap - 2, QLatin1Char('a'))
        + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(cap / 4, QLatin1Char('b'));
    const QString stored = writeValueTable(dir.filePath(QStringLiteral("long.db")),
                                           QStringLiteral("CREATE TABLE t(v TEXT)"));
    {
        QELSQLiteDatabase writer = QELSQLiteDatabase::openExisting(stored);
        QELSQLiteStatement insert(writer.handle(), QStringLiteral("INSERT INTO t VALUES (?1)"));
        insert.bindText(1, longText);
        ASSERT_TRUE(insert.execute());
    }
    const QString cut = QString(cap - 2, QLatin1Char('a')) + QELSQLiteStatement::cutMark();
    const QELSQLiteDatabase device = QELSQLiteDatabase::openCopyReadOnly(stored);
    QELSQLiteStatement row(device.handle(), QStringLiteral("SELECT v FROM t"));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0), cut);
    EXPECT_EQ(row.storedText(0), cut);
    EXPECT_EQ(QELSQLiteHelper::stringValueForColumnFromStatment(0, row.handle()), cut);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("is left out]")));

    const QELSQLiteDatabase ours = QELSQLiteDatabase::openExisting(stored);
    QELSQLiteStatement whole(ours.handle(), QStringLiteral("SELECT v FROM t"));
    ASSERT_TRUE(whole.step());
    EXPECT_EQ(whole.text(0), longText);
}

// printf() and format() answer NULL, not an error, for a text past SQLite's
// cap: a device file that computes its values with them is refused with a
// reason, in whatever spelling it calls them, while a column that is only
// named so reads as it is. A view is refused as it is prepared; a generated
// column, which no statement names as a call, fails the step that computes it.
// Each value of a row is built before any is read: a row of many values of
// just under the cap would take gigabytes inside one step. SQLite's heap is
// bounded once a device file is open, and such a step fails there, saying
// why, rather than taking the machine's memory.
TEST(SQLiteValueCap, ARowOfManyHugeValuesFailsWithinTheHeapBound)
{
    QTemporaryDir dir;
    QString huge;
    for (int i = 0; i < 40; ++i)
        huge += QStringLiteral("%1CAST(zeroblob(%2) AS TEXT) AS c%3")
                    .arg(i == 0 ? QString() : QStringLiteral(", "))
                    .arg(QELSQLiteStepBudget::kMaxValueBytes - 1024)
                    .arg(i);
    const QString path = writeValueTable(
        dir.filePath(QStringLiteral("h.db")),
        QStringLiteral(
            "CREATE TABLE t(a); INSERT INTO t VALUES (1); CREATE VIEW v AS SELECT %1 FROM t")
            .arg(huge));
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path);
    ASSERT_TRUE(db.isOpen());
    EXPECT_LE(sqlite3_hard_heap_limit64(-1), QELSQLiteStepBudget::kMaxHeapBytes);
    EXPECT_GT(sqlite3_hard_heap_limit64(-1), 0);
    QELSQLiteStatement read(db.handle(), QStringLiteral("SELECT * FROM v"));
    ASSERT_TRUE(read.isPrepared());
    EXPECT_FALSE(read.step());
    EXPECT_TRUE(read.failed());
    EXPECT_EQ(read.lastStepCode(), SQLITE_NOMEM);
    EXPECT_TRUE(read.errorMessage().contains(QLatin1String("memory")))
        << read.errorMessage().toStdString();
    // The connection reads on after it.
    QELSQLiteStatement one(db.handle(), QStringLiteral("SELECT c0 IS NOT NULL FROM v"));
    ASSERT_TRUE(one.step());
    EXPECT_EQ(one.int64(0), 1);
}

TEST(SQLiteValueCap, AFileThatBuildsItsTextsWithPrintfIsRefusedNotReadAsEmpty)
{
    const struct {
        const char* name;
        const char* schema;
        const char* select;
        const char* value;   // null: refused
        const char* refused; // the call the refusal names
        bool refusedAtPrepare = true;
    } cases[] = {
        {"a view of printf",
         "CREATE TABLE t(a); INSERT INTO t VALUES (1);"
         "CREATE VIEW v AS SELECT printf('%.*c', 400000000, 'x') AS s FROM t",
         "SELECT s FROM v", nullptr, "printf()"},
        {"format quoted, a comment before its parenthesis, under another view",
         "CREATE TABLE t(a); INSERT INTO t VALUES (1);"
         "CREATE VIEW inner_v AS SELECT \"FORMAT\" /* ( */ ('%.*c', 400000000, 'x') AS s FROM t;"
         "CREATE VIEW v AS SELECT s FROM inner_v",
         "SELECT s FROM v", nullptr, "format()"},
        {"a column named format",
         "CREATE TABLE t(format TEXT, information TEXT); INSERT INTO t VALUES ('mp3', 'i')",
         "SELECT format FROM t", "mp3", nullptr},
        {"a text that says printf()",
         "CREATE TABLE t(s TEXT DEFAULT 'printf(x)'); INSERT INTO t DEFAULT VALUES",
         "SELECT s FROM t", "printf(x)", nullptr},
        {"a generated column of printf",
         "CREATE TABLE t(a, s TEXT GENERATED ALWAYS AS (printf('%.*c', 40000000, 'x')));"
         "INSERT INTO t(a) VALUES (1)",
         "SELECT a, s FROM t", nullptr, "printf()", false},
        {"a generated column of format under a view",
         "CREATE TABLE t(a, s TEXT AS (format('%.*c', 40000000, 'x')));"
         "INSERT INTO t(a) VALUES (1); CREATE VIEW v AS SELECT s FROM t",
         "SELECT s FROM v", nullptr, "format()", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path =
            writeValueTable(dir.filePath(QStringLiteral("p.db")), QString::fromUtf8(c.schema));
        const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path);
        ASSERT_TRUE(db.isOpen());
        QELSQLiteStatement read(db.handle(), QString::fromUtf8(c.select));
        if (!c.value) {
            EXPECT_EQ(read.isPrepared(), !c.refusedAtPrepare);
            EXPECT_FALSE(read.forEachRow([](const QELSQLiteStatement&) { return true; }));
            EXPECT_TRUE(read.failed() || !read.isPrepared());
            EXPECT_TRUE(read.errorMessage().contains(QLatin1String(c.refused)))
                << read.errorMessage().toStdString();
            EXPECT_TRUE(read.errorMessage().endsWith(QLatin1String("damaged or hostile")))
                << read.errorMessage().toStdString();
            continue;
        }
        ASSERT_TRUE(read.step()) << read.errorMessage().toStdString();
        EXPECT_EQ(read.text(0), QString::fromUtf8(c.value));
    }
}

// Inside a read the budget is spent by the steps alone: a long honest read
// whose caller works between its quick steps runs to its end.
TEST(SQLiteBudget, AReadCountsItsStepsNotTheCallersWorkBetweenThem)
{
    QTemporaryDir dir;
    const QString path = writeBigTable(dir.filePath(QStringLiteral("big.db")), 600);
    QELSQLiteStepBudget::ManualClock clock(kMillisecondPerThousand);
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path);
    ASSERT_TRUE(db.isOpen());
    const QELSQLiteStepBudget::Read read(kTestBudget);
    int seen = 0;
    for (int statement = 0; statement < 3; ++statement) {
        QELSQLiteStatement rows(db.handle(), QStringLiteral("SELECT id, v FROM t"));
        EXPECT_TRUE(rows.forEachRow([&](const QELSQLiteStatement&) {
            if (++seen % 600 == 300)
                clock.advance(kTestBudget);
            return true;
        })) << rows.errorMessage().toStdString();
    }
    EXPECT_EQ(seen, 1800);
    EXPECT_FALSE(read.failed());
}

// A sort spills its rows to temporary files. Over a view that builds huge
// texts it would write gigabytes within its time budget; the step stops once
// its temporary files grow far past what the file could need, and says why
// rather than "disk is full". An honest sort that spills still reads back
// every row in order through the same files.
TEST(SQLiteBudget, TemporaryFilesOfAStepStayWithinWhatItsFileCouldNeed)
{
    QTemporaryDir dir;
    const QString honestPath = dir.filePath(QStringLiteral("honest.db"));
    {
        QELSQLiteDatabase writer = QELSQLiteDatabase::openOrCreate(honestPath);
        ASSERT_TRUE(writer.execute(QStringLiteral(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t "
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 12000) "
            "SELECT x, printf('%08d', (x * 7919) % 12000) || printf('%.*c', 1000, 'v') FROM c;")));
    }
    const QELSQLiteDatabase honest = QELSQLiteDatabase::openCopyReadOnly(honestPath);
    ASSERT_TRUE(honest.isOpen());
    // Far more than the connection's cache: the sorter writes to its files.
    QELSQLiteStatement sorted(honest.handle(), QStringLiteral("SELECT v FROM t ORDER BY v"));
    int rows = 0;
    QString previous;
    bool ordered = true;
    EXPECT_TRUE(sorted.forEachRow([&](const QELSQLiteStatement& row) {
        const QString v = row.text(0);
        ordered = ordered && previous <= v && v.size() == 1008;
        previous = v;
        return ++rows > 0;
    })) << sorted.errorMessage().toStdString();
    EXPECT_EQ(rows, 12000);
    EXPECT_TRUE(ordered);

    const QString hostilePath = dir.filePath(QStringLiteral("hostile.db"));
    ASSERT_TRUE(QFile::copy(honestPath, hostilePath));
    ASSERT_TRUE(SQLiteDamage::inflateTexts(hostilePath, QStringLiteral("t"), 20'000'000));
    // The clock stands still: only the temporary space can end the sort.
    const QELSQLiteStepBudget::ManualClock clock;
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(hostilePath);
    ASSERT_TRUE(db.isOpen());
    QELSQLiteStatement walk(db.handle(), QStringLiteral("SELECT v FROM t ORDER BY v"));
    EXPECT_FALSE(walk.forEachRow([](const QELSQLiteStatement&) { return true; }));
    EXPECT_EQ(walk.lastStepCode(), SQLITE_FULL);
    EXPECT_EQ(walk.errorMessage(),
              QStringLiteral("a query needed far more temporary space than the file could; the "
                             "file is damaged or hostile"));
}

// A sort, a grouping or an aggregate runs inside one step, where the row
// bound does not reach: over pages that repeat it would walk billions of
// rows for the whole time budget. A step is held to a number of
// instructions from its file's size and fails with its reason instead.
// The clock stands still, so only that bound can end the walk, and the
// least bound is lowered to what the file itself allows.
TEST(SQLiteBudget, AStepThatWalksFarMoreThanItsFileHoldsIsStopped)
{
    const QELSQLiteStepBudget::ManualClock clock;
    const QELSQLiteStepBudget::InstructionBound least(1'000'000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("walk.db"));
    {
        QELSQLiteDatabase writer = QELSQLiteDatabase::openOrCreate(path);
        ASSERT_TRUE(writer.execute(
            QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER); INSERT INTO t "
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT "
                           "5000) SELECT x, x % 97 FROM c;")));
    }
    ASSERT_TRUE(SQLiteDamage::repeatRows(path, QStringLiteral("t"), 6, 40));
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path);
    ASSERT_TRUE(db.isOpen());
    for (const char* query : {"SELECT v FROM t ORDER BY v", "SELECT max(v) FROM t",
                              "SELECT v, count(*) FROM t GROUP BY v"}) {
        SCOPED_TRACE(query);
        QELSQLiteStatement walk(db.handle(), QString::fromLatin1(query));
        ASSERT_TRUE(walk.isPrepared()) << walk.errorMessage().toStdString();
        EXPECT_FALSE(walk.forEachRow([](const QELSQLiteStatement&) { return true; }));
        EXPECT_EQ(walk.lastStepCode(), SQLITE_INTERRUPT);
        EXPECT_EQ(walk.errorMessage(),
                  QStringLiteral("a query walked far more rows than the file could hold; the "
                                 "file is damaged or hostile"));
    }
    // The same queries over the whole file end as they should.
    const QString whole = writeBigTable(dir.filePath(QStringLiteral("whole.db")), 600);
    const QELSQLiteDatabase honest = QELSQLiteDatabase::openCopyReadOnly(whole);
    QELSQLiteStatement sorted(honest.handle(), QStringLiteral("SELECT v FROM t ORDER BY v"));
    int rows = 0;
    EXPECT_TRUE(sorted.forEachRow([&rows](const QELSQLiteStatement&) { return ++rows > 0; }));
    EXPECT_EQ(rows, 600);
}

// A bare count(*) is one instruction of SQLite that walks the table's whole
// b-tree inside itself: over interior pages whose cells all lead to one page
// it would count billions of rows where neither the budget nor the walk
// bound gets a turn, and answer them. On a device connection it counts row
// by row, so the walk bound ends it, whether a statement or a view of the
// file asks; the clock stands still, so nothing else can. Honest counts
// answer as SQLite's own, rows with NULL left out of count(v).
TEST(SQLiteBudget, ACountOverPagesThatRepeatIsStoppedNotAnswered)
{
    const QELSQLiteStepBudget::ManualClock clock;
    const QELSQLiteStepBudget::InstructionBound least(1'000'000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lattice.db"));
    {
        QELSQLiteDatabase writer = QELSQLiteDatabase::openOrCreate(path);
        ASSERT_TRUE(writer.execute(QStringLiteral(
            "CREATE TABLE kept (id INTEGER PRIMARY KEY, v INTEGER); INSERT INTO kept VALUES (1, "
            "7), (2, NULL), (3, 9); CREATE VIEW counted AS SELECT (SELECT count(*) FROM t) AS "
            "n;")));
    }
    ASSERT_TRUE(SQLiteDamage::addLatticeTable(path, QStringLiteral("t"), 3, 400));
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path);
    ASSERT_TRUE(db.isOpen());
    for (const char* query : {"SELECT count(*) FROM t", "SELECT n FROM counted"}) {
        SCOPED_TRACE(query);
        QELSQLiteStatement count(db.handle(), QString::fromLatin1(query));
        ASSERT_TRUE(count.isPrepared()) << count.errorMessage().toStdString();
        qint64 answered = -1;
        EXPECT_FALSE(count.forEachRow([&answered](const QELSQLiteStatement& row) {
            answered = row.int64(0);
            return true;
        })) << "answered "
            << answered;
        EXPECT_EQ(count.lastStepCode(), SQLITE_INTERRUPT);
        EXPECT_EQ(count.errorMessage(),
                  QStringLiteral("a query walked far more rows than the file could hold; the "
                                 "file is damaged or hostile"));
    }
    QELSQLiteStatement honest(
        db.handle(), QStringLiteral("SELECT count(*), count(v), count(DISTINCT v) FROM kept"));
    ASSERT_TRUE(honest.isPrepared()) << honest.errorMessage().toStdString();
    ASSERT_TRUE(honest.step());
    EXPECT_EQ(honest.int64(0), 3);
    EXPECT_EQ(honest.int64(1), 2);
    EXPECT_EQ(honest.int64(2), 2);
}

// A column probe of a view that cannot be read (it names a function a device
// file may not run) answers no, and ends the read that asked with the reason.
TEST(SQLiteProbes, AViewWhoseColumnsCannotBeReadEndsTheRead)
{
    QTemporaryDir dir;
    const QString path = writeBigTable(dir.filePath(QStringLiteral("probe.db")), 3);
    ASSERT_TRUE(SQLiteDamage::callUnsafeFunction(path, QStringLiteral("t")));
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path);
    ASSERT_TRUE(db.isOpen());
    QString error;
    {
        const QELSQLiteStepBudget::Read read;
        EXPECT_TRUE(QELSQLiteHelper::doesDatabaseContainTableOrView(db.handle(), "t"));
        EXPECT_FALSE(
            QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(db.handle(), "t", "v"));
        // The kept table answers as before.
        EXPECT_TRUE(
            QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(db.handle(), "t_kept", "v"));
        error = read.error();
    }
    EXPECT_EQ(error,
              QStringLiteral("this database is damaged: the columns of t could not be read: "
                             "unsafe use of load_extension()"));
}

// A device file's texts read as SQLite converts them on any other
// connection, whatever their bytes: plain ASCII, empty, NUL inside, the
// "(null)" text, other scripts and damaged UTF-8.
TEST(SQLiteDeviceText, ReadsEveryTextAsSQLiteConvertsIt)
{
    QTemporaryDir dir;
    const QString path = writeValueTable(
        dir.filePath(QStringLiteral("texts.db")),
        QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t(v) VALUES"
                       " ('plain ascii 123'), (''), (CAST(x'610062' AS TEXT)), ('(null)'),"
                       " ('Caf\u00e9 \u65e5\u672c \U0001F3B5'), (CAST(x'61ff62c3' AS TEXT)),"
                       " (CAST(x'7f01' AS TEXT)), (NULL)"));
    const QELSQLiteDatabase device = QELSQLiteDatabase::openCopyReadOnly(path);
    const QELSQLiteDatabase own = QELSQLiteDatabase::openExisting(path);
    ASSERT_TRUE(device.isOpen());
    ASSERT_TRUE(own.isOpen());
    QELSQLiteStatement fromDevice(device.handle(), QStringLiteral("SELECT v FROM t ORDER BY id"));
    QELSQLiteStatement fromOwn(own.handle(), QStringLiteral("SELECT v FROM t ORDER BY id"));
    int rows = 0;
    while (fromDevice.step()) {
        SCOPED_TRACE(rows);
        ASSERT_TRUE(fromOwn.step());
        EXPECT_EQ(fromDevice.text(0), fromOwn.text(0));
        EXPECT_EQ(fromDevice.text(0).isNull(), fromOwn.text(0).isNull());
        EXPECT_EQ(fromDevice.storedText(0), fromOwn.storedText(0));
        EXPECT_EQ(fromDevice.storedText(0).isNull(), fromOwn.storedText(0).isNull());
        ++rows;
    }
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(fromDevice.lastStepCode(), SQLITE_DONE);
}
