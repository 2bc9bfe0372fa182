// SPDX-License-Identifier: GPL-3.0-or-later
#include "SQLiteDamage.h"

#include <algorithm>

#include <sqlite3.h>

#include <QFile>
#include <QStringList>

#include "QELSQLiteStepBudget.h"

namespace SQLiteDamage {

namespace {

// Reads the page size from the 100-byte SQLite file header, a big-endian 16-bit value at offsets
// 16 and 17. A stored 1 means 65536, which does not fit in 16 bits. Example: bytes 0x10, 0x00 give
// 4096. The function answers 0 when the file cannot be opened or is shorter than a header, and
// every caller takes 0 as failure.
int pageSizeOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return 0;
    const int size = (static_cast<unsigned char>(header.at(16)) << 8)
        | static_cast<unsigned char>(header.at(17));
    return size == 1 ? 65536 : size;
}

// Answers 0 when the file cannot be opened, the query fails or no table of that name exists (a
// view is of type 'view' and is not matched); latticeOver refuses a root of 0.
int rootPageOf(const QString& path, const QString& table)
{
    int root = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT rootpage FROM sqlite_master WHERE type='table' AND name=?1",
                               -1, &statement, nullptr)
            == SQLITE_OK) {
            const QByteArray name = table.toUtf8();
            sqlite3_bind_text(statement, 1, name.constData(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                root = sqlite3_column_int(statement, 0);
        }
        // Finalizing a null statement or closing a null handle does nothing in SQLite, so the
        // cleanup runs on every path. sqlite3_close_v2 also releases a handle left by a failed
        // open.
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return root;
}

// Writes the low `width` bytes of value, most significant first. Example: value 0x0102 with width
// 2 writes 0x01, 0x02, and value 7 with width 4 writes 00 00 00 07. The caller keeps at + width
// inside bytes.
void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
}

// An interior page of a table b-tree whose `fanout` cells and right-most
// pointer all lead to `child`; keys 1 to fanout, each a one-byte varint.
QByteArray interiorPage(int pageSize, bool first, int fanout, int child)
{
    QByteArray page(pageSize, '\0');
    const int header = first ? 100 : 0; // page 1 begins with the file header
    constexpr int kCell = 5;            // child page number and a one-byte key
    // Cells are packed at the page's end, with offsets counted from the page's start even on page
    // 1. Example: pageSize 4096 and fanout 3 give contentStart 4081, cells at 4081, 4086 and 4091,
    // and their pointers at header+12, +14 and +16.
    const int contentStart = pageSize - fanout * kCell;
    // In the SQLite file format, 0x05 marks an interior table b-tree page. Its header holds the
    // cell count at +3, the content start at +5 and the right-most child at +8, and the cell
    // pointer array begins at +12.
    page[header] = 0x05;
    putBigEndian(page, header + 3, static_cast<quint32>(fanout), 2);
    putBigEndian(page, header + 5, static_cast<quint32>(contentStart), 2);
    putBigEndian(page, header + 8, static_cast<quint32>(child), 4);
    for (int i = 0; i < fanout; ++i) {
        const int cell = contentStart + i * kCell;
        putBigEndian(page, header + 12 + 2 * i, static_cast<quint32>(cell), 2);
        putBigEndian(page, cell, static_cast<quint32>(child), 4);
        page[cell + 4] = static_cast<char>(i + 1);
    }
    return page;
}

// Refuses a page that does not lie wholly inside the file, so the file never grows. Example: page
// 3 of 4096 bytes starts at 8192 and needs a file of at least 12288 bytes.
bool writePage(const QString& path, int pageSize, int page, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 offset = static_cast<qint64>(page - 1) * pageSize;
    if (offset + pageSize > file.size() || !file.seek(offset))
        return false;
    // Page 1 keeps its file header.
    const QByteArray kept = page == 1 ? file.read(100) + bytes.mid(100) : bytes;
    // Seeks again because reading the kept header moved the position 100 bytes on.
    return file.seek(offset) && file.write(kept) == pageSize;
}

// Counts to `steps` before the rows come; an uncorrelated subquery, so once
// per statement, however many rows follow.
QString counting(qint64 steps)
{
    // The recursive CTE yields 1 to steps, and "max(x) > 0" turns the count into a condition.
    // Example: steps 3 gives rows 1, 2, 3, max 3, true. With steps 1 or less, only the row 1 is
    // made.
    return QStringLiteral("(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r "
                          "WHERE x < %1) SELECT max(x) FROM r) > 0")
        .arg(steps);
}

// Renames `table` and puts a view of its name in its place: the columns of
// the table (and its ROWID) as "kept", joined after `before`; each column
// through `column` ("%1" its quoted name) when one is given.
bool replaceWithView(const QString& path, const QString& table, const QString& before,
                     const QString& where, const QString& column = QString(),
                     const QString& extra = QString())
{
    sqlite3* db = nullptr;
    bool done = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK) {
        bool hasRowIdColumn = false;
        bool found = false;
        QStringList columns;
        sqlite3_stmt* info = nullptr;
        // table_info answers one row per column, with the name in its column 1. No rows come when
        // no table of that name exists, which leaves found false, and the file is then left
        // unchanged.
        const QByteArray pragma = QStringLiteral("PRAGMA table_info(\"%1\")").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, pragma.constData(), -1, &info, nullptr) == SQLITE_OK) {
            while (sqlite3_step(info) == SQLITE_ROW) {
                found = true;
                const QString name =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 1)));
                // A column of its own named rowid (in any case) would be what kept.rowid names, so
                // no extra ROWID column is added then.
                hasRowIdColumn = hasRowIdColumn
                    || name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0;
                // Embedded double quotes are doubled, so a column named a"b is written "a""b".
                const QString quoted = QLatin1Char('"')
                    + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                    + QLatin1Char('"');
                // Example: template printf('%s', %1) and column a give printf('%s', kept."a") AS
                // "a". Only the "%1" text is replaced, so other % signs in the template stay as
                // written.
                columns.append(
                    QString(column).replace(QStringLiteral("%1"), QStringLiteral("kept.") + quoted)
                    + QStringLiteral(" AS ") + quoted);
            }
        }
        sqlite3_finalize(info);
        const QString kept = table + QStringLiteral("_kept");
        // Gives the view a column named ROWID that carries the stored rowids of the renamed table.
        const QString rowId = hasRowIdColumn ? QString() : QStringLiteral("kept.rowid AS ROWID, ");
        const QString selected =
            (column.isEmpty() ? QStringLiteral("kept.*") : columns.join(QStringLiteral(", ")))
            + extra;
        // Markers are filled in argument order: %3 rowId, %4 before, %5 where, %6 selected.
        // Example for slowDown on t: ALTER TABLE "t" RENAME TO "t_kept"; CREATE VIEW "t" AS SELECT
        // kept.rowid AS ROWID, kept.* FROM "t_kept" kept WHERE (counting...) > 0;
        const QString sql =
            QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"; "
                           "CREATE VIEW \"%1\" AS SELECT %3%6 FROM %4\"%2\" kept WHERE %5;")
                .arg(table, kept, rowId, before, where, selected);
        // sqlite3_exec runs the rename and the view in order and stops at the first that fails;
        // nothing runs when the table was not found.
        done = found
            && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close_v2(db);
    return done;
}

} // namespace

// Relies on SQLite's dbstat virtual table, which exists only in builds that include it; without it
// the prepare fails and the list is empty. A table that fits in one page lists its root as its
// only leaf.
QList<int> leafPagesOf(const QString& path, const QString& table)
{
    QList<int> pages;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT pageno FROM dbstat WHERE name=?1 AND pagetype='leaf' ORDER BY pageno",
                -1, &statement, nullptr)
            == SQLITE_OK) {
            const QByteArray name = table.toUtf8();
            sqlite3_bind_text(statement, 1, name.constData(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            while (sqlite3_step(statement) == SQLITE_ROW)
                pages.append(sqlite3_column_int(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return pages;
}

bool overwritePage(const QString& path, int page)
{
    const int pageSize = pageSizeOf(path);
    QFile file(path);
    // A page size of 0 (an unreadable header) or a page number below 1 is refused before any byte
    // is written.
    if (pageSize == 0 || page < 1 || !file.open(QIODevice::ReadWrite))
        return false;
    const qint64 offset = static_cast<qint64>(page - 1) * pageSize;
    if (offset + pageSize > file.size() || !file.seek(offset))
        return false;
    // Example: page 2 of a 4096-byte file covers bytes 4096 to 8191, each set to the same value.
    return file.write(QByteArray(pageSize, '\xA5')) == pageSize;
}

bool damageMiddleOf(const QString& path, const QString& table)
{
    const QList<int> pages = leafPagesOf(path, table);
    // Example: leaves [5, 6, 7, 8] give index 2, so page 7 is overwritten. With fewer than three
    // leaves, no page has rows on both sides of it.
    if (pages.size() < 3)
        return false;
    return overwritePage(path, pages.at(pages.size() / 2));
}

namespace {

// `root`, then leaves 2 to `levels` become interior pages whose every cell
// leads to the next of them; the last leads to leaf 1.
bool latticeOver(const QString& path, int root, const QList<int>& leaves, int levels, int fanout)
{
    const int pageSize = pageSizeOf(path);
    // Each cell costs its 5 bytes plus a 2-byte pointer. On a 4096-byte page 1, 100 + 12 + 7 ×
    // fanout must stay within 4096, so fanout is at most 569.
    constexpr int kCell = 7; // the cell and its pointer
    const int header = root == 1 ? 100 : 0;
    // A root that is itself among the leaves means the whole table sits in one page, with no
    // interior root to rewrite.
    if (pageSize == 0 || root == 0 || leaves.contains(root) || levels < 1 || levels > 18
        || leaves.size() < levels || fanout < 1 || header + 12 + fanout * kCell > pageSize)
        return false;
    // Example: root 2, leaves [10, 11, 12, 13] and levels 3 give rungs [2, 11, 12], written as
    // 2→11, 11→12 and 12→10. Leaf 10 stays a leaf, so the walk ends on real rows. With levels 1,
    // the root alone points at leaf 10.
    QList<int> rungs{root};
    for (int i = 1; i < levels; ++i)
        rungs.append(leaves.at(i));
    for (qsizetype i = 0; i < rungs.size(); ++i) {
        const int child = i + 1 < rungs.size() ? rungs.at(i + 1) : leaves.first();
        // A rung on page 1 keeps the file header, both in interiorPage and in writePage.
        if (!writePage(path, pageSize, rungs.at(i),
                       interiorPage(pageSize, rungs.at(i) == 1, fanout, child)))
            return false;
    }
    return true;
}

// Runs `sql` on the file and folds any write-ahead log into it, so that the
// pages written next by hand are the ones SQLite reads.
bool runAndFold(const QString& path, const QString& sql)
{
    // A TRUNCATE checkpoint copies the log into the main file and empties it; in rollback-journal
    // mode it does nothing and still succeeds. The && skips it when the SQL failed.
    sqlite3* db = nullptr;
    bool done = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK)
        done = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr)
                == SQLITE_OK;
    sqlite3_close_v2(db);
    return done;
}

} // namespace

bool repeatRows(const QString& path, const QString& table, int levels, int fanout)
{
    // Both the root and the leaves are read from the file as it stands; a missing table gives root
    // 0 and is refused.
    return latticeOver(path, rootPageOf(path, table), leafPagesOf(path, table), levels, fanout);
}

bool addLatticeTable(const QString& path, const QString& table, int levels, int fanout)
{
    // Rows of a kilobyte: a few to a page, so a few dozen fill the leaves.
    const QString sql =
        QStringLiteral(
            "CREATE TABLE \"%1\"(x); "
            "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < %2) "
            "INSERT INTO \"%1\"(x) SELECT zeroblob(1000) FROM r;")
            .arg(table)
            .arg(4 * (levels + 1));
    // Example: levels 3 inserts 16 rows. The fold must come first, so the leaves dbstat lists are
    // the pages that will be rewritten.
    return runAndFold(path, sql) && repeatRows(path, table, levels, fanout);
}

bool latticeSchema(const QString& path, int levels, int fanout)
{
    // Rows of five NULLs, hundreds to a page: SQLite takes each for a
    // damaged entry of its schema and goes on to the next.
    const QString table = QStringLiteral("lattice_schema_rows");
    const QString sql = QStringLiteral("CREATE TABLE \"%1\"(a, b, c, d, e); "
                                       "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                                       "FROM r WHERE n < %2) "
                                       "INSERT INTO \"%1\" SELECT NULL, NULL, NULL, NULL, NULL "
                                       "FROM r;")
                            .arg(table)
                            .arg(400 * (levels + 1));
    // Example: levels 2 inserts 1200 rows. Root 1 is the schema table's page, so the schema now
    // leads into this table's leaves, and its own entries on page 1 are replaced.
    return runAndFold(path, sql) && latticeOver(path, 1, leafPagesOf(path, table), levels, fanout);
}

bool truncateTo(const QString& path, qint64 bytes)
{
    QFile file(path);
    // False when the file does not exist; QFile::resize pads with zeros if bytes is past the end.
    return file.exists() && file.resize(bytes);
}

bool slowDown(const QString& path, const QString& table, qint64 steps)
{
    return replaceWithView(path, table, QString(), counting(steps));
}

bool makeEndless(const QString& path, const QString& table)
{
    // Each row of the endless CTE is cross-joined with every stored row, so the table's rows
    // repeat with no end. WHERE 1 keeps them all, and x is not selected because only kept.* is.
    return replaceWithView(path, table,
                           QStringLiteral("(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL "
                                          "SELECT x + 1 FROM r) SELECT x FROM r) CROSS JOIN "),
                           QStringLiteral("1"));
}

bool callUnsafeFunction(const QString& path, const QString& table)
{
    return replaceWithView(path, table, QString(),
                           QStringLiteral("load_extension('/nonexistent/extension') IS NULL"));
}

bool computeTextsWithPrintf(const QString& path, const QString& table)
{
    // The '%s' is SQL printf's own format, untouched by replaceWithView, which only substitutes
    // "%1".
    return replaceWithView(
        path, table, QString(), QStringLiteral("1"),
        QStringLiteral("CASE WHEN typeof(%1) = 'text' THEN printf('%s', %1) ELSE %1 END"));
}

bool computeTextsWith(const QString& path, const QString& table, const QString& expression)
{
    // The expression is inserted as written and may use "%1" for the stored text.
    return replaceWithView(path, table, QString(), QStringLiteral("1"),
                           QStringLiteral("CASE WHEN typeof(%1) = 'text' THEN ") + expression
                               + QStringLiteral(" ELSE %1 END"));
}

QStringList tablesOf(const QString& path)
{
    QStringList tables;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // LIKE ignores ASCII case, so the filter drops every table whose name begins with sqlite
        // in any case, user tables included.
        if (sqlite3_prepare_v2(db,
                               "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                               "LIKE 'sqlite%' ORDER BY name",
                               -1, &statement, nullptr)
            == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                tables.append(QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return tables;
}

bool inflateTexts(const QString& path, const QString& table, qint64 bytes)
{
    // replace is used for %2 rather than arg, because arg would fill the lowest marker, %1, which
    // replaceWithView still needs. Example: bytes 8 gives CAST(zeroblob(8) AS TEXT).
    return replaceWithView(
        path, table, QString(), QStringLiteral("1"),
        QStringLiteral("CASE WHEN typeof(%1) = 'text' THEN CAST(zeroblob(%2) AS TEXT) ELSE %1 END")
            .replace(QStringLiteral("%2"), QString::number(bytes)));
}

bool inflateEveryColumn(const QString& path, const QString& table, int extraColumns, qint64 bytes)
{
    const QString huge = QStringLiteral("CAST(zeroblob(%1) AS TEXT)").arg(bytes);
    QString extra;
    for (int i = 0; i < extraColumns; ++i)
        extra += QStringLiteral(", %1 AS huge_%2").arg(huge).arg(i);
    return replaceWithView(path, table, QString(), QStringLiteral("1"),
                           QStringLiteral("CASE WHEN typeof(%1) IN ('text', 'null') THEN ") + huge
                               + QStringLiteral(" ELSE %1 END"),
                           extra);
}

bool addHugeColumns(const QString& path, const QString& table, int extraColumns, qint64 bytes)
{
    QString extra;
    for (int i = 0; i < extraColumns; ++i)
        extra += QStringLiteral(", CAST(zeroblob(%1) AS TEXT) AS huge_%2").arg(bytes).arg(i);
    // The template "%1" lists each column as itself rather than using kept.*, and the extra
    // columns follow.
    return replaceWithView(path, table, QString(), QStringLiteral("1"), QStringLiteral("%1"),
                           extra);
}

bool upperCaseNames(const QString& path)
{
    sqlite3* db = nullptr;
    bool done = false;
    // ESCAPE '!' makes "!_" a literal underscore, because a bare _ in LIKE matches any character.
    // The second UPDATE leaves the automatic indexes' names alone but points their tbl_name at the
    // renamed table.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK) {
        // SQLite's own names (sqlite_sequence, the automatic indexes) stay.
        done = sqlite3_exec(db,
                            "PRAGMA writable_schema = ON;"
                            "UPDATE sqlite_schema SET sql = upper(sql), name = upper(name), "
                            "tbl_name = upper(tbl_name) WHERE name NOT LIKE 'sqlite!_%' ESCAPE '!';"
                            "UPDATE sqlite_schema SET tbl_name = upper(tbl_name) "
                            "WHERE name LIKE 'sqlite!_autoindex!_%' ESCAPE '!';"
                            "PRAGMA writable_schema = OFF;",
                            nullptr, nullptr, nullptr)
            == SQLITE_OK;
        int version = 0;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        const QByteArray bump =
            QByteArray("PRAGMA schema_version = ") + QByteArray::number(version + 1);
        done = done && sqlite3_exec(db, bump.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close_v2(db);
    if (!done)
        return false;
    // The file still reads as a whole database.
    db = nullptr;
    bool whole = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        // integrity_check answers the single row "ok" only when it finds nothing wrong; any other
        // first row means false.
        whole = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK
            && sqlite3_step(check) == SQLITE_ROW
            && qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
        sqlite3_finalize(check);
    }
    sqlite3_close_v2(db);
    return whole;
}

std::chrono::milliseconds timeToCount(qint64 steps)
{
    sqlite3* db = nullptr;
    std::chrono::nanoseconds quickest{-1};
    // An in-memory database, so that no file's pages affect the count.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // On the budgets' own clock, which the tests make one of
        // instructions: a device file's steps are measured by it.
        QELSQLiteStepBudget::guard(db, std::chrono::hours(1));
        const QByteArray sql = (QStringLiteral("SELECT ") + counting(steps)).toUtf8();
        // Three runs are made and the quickest is kept. Example: 40, 35 and 38 ms give 35 ms.
        for (int run = 0; run < 3; ++run) {
            const QELSQLiteStepBudget::Scope scope;
            const auto start = QELSQLiteStepBudget::clockNow();
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
            const auto elapsed = QELSQLiteStepBudget::clockNow() - start;
            if (quickest.count() < 0 || elapsed < quickest)
                quickest = elapsed;
        }
    }
    sqlite3_close_v2(db);
    // The answer is at least 1 ms. Example: 0.4 ms truncates to 0 and becomes 1. If the open
    // failed, the -1 ns start also truncates to 0 and becomes 1.
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(quickest),
                    std::chrono::milliseconds(1));
}

bool atSteadyPace(qint64 steps, double share,
                  const std::function<bool(std::chrono::milliseconds budget)>& run)
{
    // The pace is measured anew before each attempt; after three failed runs the answer is false.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Example: share 0.5 of 30 ms is 15 ms, while share 0.01 of 30 ms truncates to 0 and is
        // raised to 1 ms.
        const auto budget = std::chrono::milliseconds(
            std::max<qint64>(1, static_cast<qint64>(double(timeToCount(steps).count()) * share)));
        if (run(budget))
            return true;
    }
    return false;
}

bool reshape(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    bool done = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK) {
        // Example: "ALTER TABLE a RENAME COLUMN x TO y" becomes "BEGIN;ALTER TABLE a RENAME COLUMN
        // x TO y;COMMIT;".
        const QByteArray text = QByteArrayLiteral("BEGIN;") + sql.toUtf8() + ";COMMIT;";
        done = sqlite3_exec(db, text.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        // sqlite3_exec stops at the first failing statement, so COMMIT is never reached and the
        // open transaction is rolled back, undoing any statements that already ran.
        if (!done)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
    return done;
}

} // namespace SQLiteDamage
