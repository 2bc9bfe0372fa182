// SPDX-License-Identifier: GPL-3.0-or-later
// The "-wal" check over a real WAL written by SQLite, damaged as a flipped
// byte or a torn write leaves it: a WAL SQLite would stop replaying before a
// committed transaction fails, and what SQLite legitimately drops (a torn
// last transaction, frames of an earlier cycle) does not.
#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>

#include "SqliteWalCheck.h"

namespace {

constexpr int kPageSize = 1024;
constexpr int kFrameSize = 24 + kPageSize;
constexpr int kTransactions = 5;

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Writes `path` with one row in the file and kTransactions more rows only in
// its "-wal" (each over several pages), copied before the connection closes
// and checkpoints them.
bool writeDatabaseWithWal(const QString& written, const QString& path)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(written).constData(), &db) == SQLITE_OK
        && exec(db,
                "PRAGMA page_size=1024; CREATE TABLE t(n INTEGER, body BLOB);"
                "INSERT INTO t VALUES(0, zeroblob(10));"
                "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    for (int i = 1; ok && i <= kTransactions; ++i)
        ok = exec(db,
                  QStringLiteral("INSERT INTO t VALUES(%1, randomblob(3000))")
                      .arg(i)
                      .toLatin1()
                      .constData());
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
        ok = ok && QFile::copy(written + suffix, path + suffix);
    sqlite3_close_v2(db);
    return ok;
}

// The rows SQLite reads of the database at `path`.
int rowsSqliteReads(const QString& path)
{
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return rows;
}

quint32 bigEndian(const QByteArray& bytes, qsizetype at)
{
    return (quint32(quint8(bytes.at(at))) << 24) | (quint32(quint8(bytes.at(at + 1))) << 16)
        | (quint32(quint8(bytes.at(at + 2))) << 8) | quint32(quint8(bytes.at(at + 3)));
}

// The indexes of the frames that commit a transaction.
QList<qsizetype> commitFrames(const QByteArray& wal)
{
    QList<qsizetype> commits;
    for (qsizetype frame = 0; 32 + (frame + 1) * kFrameSize <= wal.size(); ++frame) {
        if (bigEndian(wal, 32 + frame * kFrameSize + 4) != 0)
            commits.append(frame);
    }
    return commits;
}

void flip(QByteArray& bytes, qsizetype at) { bytes[at] = char(bytes.at(at) ^ 0x20); }

} // namespace

TEST(SqliteWalCheck, OnlyAWalThatLosesCommittedTransactionsFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = dir.filePath(QStringLiteral("made.db"));
    ASSERT_TRUE(writeDatabaseWithWal(dir.filePath(QStringLiteral("written.db")), made));
    QFile madeWal(made + QStringLiteral("-wal"));
    ASSERT_TRUE(madeWal.open(QIODevice::ReadOnly));
    const QByteArray wal = madeWal.readAll();
    const QList<qsizetype> commits = commitFrames(wal);
    ASSERT_EQ(commits.size(), kTransactions);
    ASSERT_GT(commits.at(1) - commits.at(0), 1); // each transaction over several frames
    const qsizetype frames = (wal.size() - 32) / kFrameSize;
    ASSERT_EQ(commits.last(), frames - 1);
    const auto frameAt = [](qsizetype frame) { return 32 + frame * kFrameSize; };

    using Verdict = SqliteWalCheck::Verdict;
    const struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
        Verdict verdict;
        int rowsSqliteReads;
    } cases[] = {
        {"as written", [](QByteArray&) {}, Verdict::Whole, 1 + kTransactions},
        {"a byte flipped in a middle frame's page",
         [&](QByteArray& bytes) { flip(bytes, frameAt(commits.at(1) - 1) + 24 + 500); },
         Verdict::LosesCommits, 2},
        {"a byte flipped in a middle frame's salt",
         [&](QByteArray& bytes) { flip(bytes, frameAt(commits.at(2)) + 9); }, Verdict::LosesCommits,
         3},
        {"a byte flipped in the header", [](QByteArray& bytes) { flip(bytes, 13); },
         Verdict::LosesCommits, 1},
        {"a byte flipped in the last, uncommitted frame",
         [&](QByteArray& bytes) { flip(bytes, frameAt(frames - 1) + 24 + 700); }, Verdict::Whole,
         kTransactions},
        {"stale frames of an earlier cycle after the valid ones",
         [&](QByteArray& bytes) {
             QByteArray stale = wal.mid(32, 3 * kFrameSize);
             for (qsizetype frame = 0; frame < 3; ++frame)
                 flip(stale, frame * kFrameSize + 8); // an older salt
             bytes += stale;
         },
         Verdict::Whole, 1 + kTransactions},
        {"a final frame cut short", [](QByteArray& bytes) { bytes.chop(kPageSize / 2); },
         Verdict::Whole, kTransactions},
        {"the header alone", [](QByteArray& bytes) { bytes.truncate(32); }, Verdict::Whole, 1},
        {"empty", [](QByteArray& bytes) { bytes.clear(); }, Verdict::Whole, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = dir.filePath(QString::fromLatin1(test.name).replace(' ', '-'));
        ASSERT_TRUE(QFile::copy(made, path));
        QByteArray bytes = wal;
        test.damage(bytes);
        QFile damaged(path + QStringLiteral("-wal"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        ASSERT_EQ(damaged.write(bytes), bytes.size());
        damaged.close();
        QString detail;
        EXPECT_EQ(SqliteWalCheck::check(damaged.fileName(), &detail), test.verdict)
            << detail.toStdString();
        // What SQLite itself reads of it: fewer rows than were committed
        // before the damage only where the check fails.
        EXPECT_EQ(rowsSqliteReads(path), test.rowsSqliteReads);
    }
    EXPECT_EQ(SqliteWalCheck::check(dir.filePath(QStringLiteral("none-wal"))), Verdict::Unreadable);
}
