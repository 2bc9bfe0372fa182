/*
 * Exercises the QELSQLiteHelper probes against a small in-memory SQLite database shaped like a
 * media library. The probes cover table and column lookups, resolving a column name within a
 * prepared statement, reading a column as text, identifier quoting, columnOrNull and
 * columnsPresent. Raw sqlite3 handles are held in unique_ptrs with custom deleters, so every exit
 * path, including a failed ASSERT, finalizes statements and closes connections. Several cases
 * check that a probe leaves no prepared statement on the caller's connection, and that names
 * holding quotes or SQL fragments are matched literally and never executed.
 */
#include <memory>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"

namespace {

// Locals are destroyed in reverse order, so a Statement declared after its Database is finalized
// before the close. sqlite3_close answers SQLITE_BUSY while statements remain.
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A small in-memory database in the shape of a device's media library.
Database makeDatabase()
{
    sqlite3* db = nullptr;
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
    // value; on failure the returned Database may hold null.
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Row 2 is NULL in every column but pid, for the text tests. "it's" and "o'clock" carry
    // quotes. item_view is a view, letting the table probe reject it. empty_table has a column but
    // no rows.
    const char* schema = R"sql(
        CREATE TABLE item (pid INTEGER PRIMARY KEY, title TEXT, year INTEGER, rating REAL, artwork BLOB);
        CREATE TABLE album (pid INTEGER PRIMARY KEY, album TEXT);
        CREATE TABLE empty_table (only_column TEXT);
        CREATE TABLE "it's" ("o'clock" TEXT);
        CREATE VIEW item_view AS SELECT pid, title FROM item;
        INSERT INTO item VALUES (1, 'Grüße 🎵', 1999, 2.5, NULL);
        INSERT INTO item VALUES (2, NULL, NULL, NULL, NULL);
        INSERT INTO album VALUES (1, 'First');
    )sql";
    EXPECT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    return Database(db);
}

Statement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    // A length of -1 makes SQLite read the SQL up to its NUL terminator; on failure the returned
    // Statement holds null.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    return Statement(statement);
}

// Probes finalize what they prepare: the caller's connection has no statement left over.
void expectNoStatementLeft(sqlite3* db) { EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr); }

struct TableCase {
    const char* table;
    bool found;
};
// Lets gtest print each parameter by its name in failure output.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.table; }

class TableProbe : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableProbe, AnswersOnlyForTables)
{
    Database db = makeDatabase();
    EXPECT_EQ(
        QELSQLiteHelper::doesDatabaseContainTable(db.get(), QString::fromUtf8(GetParam().table)),
        GetParam().found);
    expectNoStatementLeft(db.get());
}

// A view does not count as a table, an empty name finds nothing, and names shaped like injected
// SQL simply name no table.
INSTANTIATE_TEST_SUITE_P(Names, TableProbe,
                         ::testing::Values(TableCase{"item", true}, TableCase{"empty_table", true},
                                           TableCase{"missing", false},
                                           TableCase{"item_view", false}, TableCase{"", false},
                                           // A name is looked up as it is, never run as SQL.
                                           TableCase{"it's", true},
                                           TableCase{"x' OR '1'='1", false},
                                           TableCase{"item' --", false}));

struct ColumnCase {
    const char* table;
    const char* column;
    bool found;
};
void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.table << "." << c.column; }

class ColumnProbe : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnProbe, AnswersWhenTableAndColumnExist)
{
    Database db = makeDatabase();
    const ColumnCase& c = GetParam();
    EXPECT_EQ(QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
                  db.get(), QString::fromUtf8(c.table), QString::fromUtf8(c.column)),
              c.found);
    expectNoStatementLeft(db.get());
    // Nothing a name holds runs: every table is still there.
    EXPECT_TRUE(QELSQLiteHelper::doesDatabaseContainTable(db.get(), QStringLiteral("item")));
}

// Unlike the table probe, the column probe answers for a view (item_view.title). album has no
// title column, only an album column.
INSTANTIATE_TEST_SUITE_P(
    Names, ColumnProbe,
    ::testing::Values(ColumnCase{"item", "title", true}, ColumnCase{"item", "missing", false},
                      ColumnCase{"missing", "title", false},
                      ColumnCase{"empty_table", "only_column", true},
                      // SQLite resolves column names without case, as a query would.
                      ColumnCase{"item", "TITLE", true}, ColumnCase{"album", "title", false},
                      ColumnCase{"item_view", "title", true}, ColumnCase{"it's", "o'clock", true},
                      ColumnCase{"item", "title is null; DROP TABLE item; --", false},
                      ColumnCase{"item; DROP TABLE item", "pid", false}));

TEST(SQLiteProbes, NoConnectionAnswersNo)
{
    EXPECT_FALSE(QELSQLiteHelper::doesDatabaseContainTable(nullptr, QStringLiteral("item")));
    EXPECT_FALSE(QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(
        nullptr, QStringLiteral("item"), QStringLiteral("pid")));
    // With no statement, the index probe answers -1 and the text probe answers an empty string.
    EXPECT_EQ(QELSQLiteHelper::indexOfColumnNamedWithinStatment(QStringLiteral("pid"), nullptr),
              -1);
    EXPECT_FALSE(QELSQLiteHelper::doesStatmentContainColumn(nullptr, QStringLiteral("pid")));
    EXPECT_EQ(QELSQLiteHelper::stringValueForColumnFromStatment(0, nullptr), QStringLiteral(""));
}

struct StatementColumnCase {
    const char* column;
    int index;
};
void PrintTo(const StatementColumnCase& c, std::ostream* os) { *os << c.column; }

class StatementColumns : public ::testing::TestWithParam<StatementColumnCase> {};

// As SQLite resolves names: the exact spelling first, then without regard to
// ASCII case.
TEST_P(StatementColumns, LastColumnOfThatExactNameElseOfThatNameInAnyCase)
{
    Database db = makeDatabase();
    // Result columns are 0 item.pid, 1 item.title, 2 album.pid and 3 Title. Tracing the cases:
    // "pid" matches 0 and 2 exactly, so the answer is 2. "TITLE" has no exact match, but matches 1
    // and 3 without case, so the answer is 3. "album" finds nothing, because that column is
    // aliased.
    Statement statement =
        prepare(db.get(),
                "SELECT item.pid, item.title, album.pid, album.album AS Title FROM item JOIN album "
                "ON item.pid = album.pid");
    const QString column = QString::fromUtf8(GetParam().column);
    EXPECT_EQ(QELSQLiteHelper::indexOfColumnNamedWithinStatment(column, statement.get()),
              GetParam().index);
    EXPECT_EQ(QELSQLiteHelper::doesStatmentContainColumn(statement.get(), column),
              GetParam().index >= 0);
    // The caller's statement is untouched and still steps.
    EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StatementColumns,
    ::testing::Values(StatementColumnCase{"pid", 2}, StatementColumnCase{"title", 1},
                      StatementColumnCase{"Title", 3}, StatementColumnCase{"TITLE", 3},
                      StatementColumnCase{"PID", 2}, StatementColumnCase{"album", -1},
                      StatementColumnCase{"", -1}));

TEST(SQLiteProbes, TextOfAColumn)
{
    Database db = makeDatabase();
    Statement statement =
        prepare(db.get(), "SELECT pid, title, year, rating, artwork FROM item ORDER BY pid");
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    auto text = [&](int column) {
        return QELSQLiteHelper::stringValueForColumnFromStatment(column, statement.get());
    };
    EXPECT_EQ(text(0), QStringLiteral("1"));
    EXPECT_EQ(text(1), QString::fromUtf8("Grüße 🎵"));
    EXPECT_EQ(text(2), QStringLiteral("1999"));
    EXPECT_EQ(text(3), QStringLiteral("2.5"));
    // A NULL blob reads as an empty string that is not a null QString.
    EXPECT_EQ(text(4), QStringLiteral(""));
    EXPECT_FALSE(text(4).isNull());
    // An index past the last column also answers an empty string.
    EXPECT_EQ(text(99), QStringLiteral(""));

    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    // The second row is NULL from column 1 on, and each of those reads as a non-null empty string.
    for (int column = 1; column < 5; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(text(column), QStringLiteral(""));
        EXPECT_FALSE(text(column).isNull());
    }
}

TEST(SQLiteProbes, QuotedIdentifierDoublesQuotes)
{
    // The name is wrapped in double quotes, and each embedded double quote is doubled.
    EXPECT_EQ(QELSQLiteHelper::quotedIdentifier(QStringLiteral("a\"b")),
              QStringLiteral("\"a\"\"b\""));
    Database db = makeDatabase();
    // The quoted names let SELECT "o'clock" FROM "it's" prepare; the table has no rows, so the
    // first step is SQLITE_DONE.
    const QString sql = QStringLiteral("SELECT %1 FROM %2")
                            .arg(QELSQLiteHelper::quotedIdentifier(QStringLiteral("o'clock")),
                                 QELSQLiteHelper::quotedIdentifier(QStringLiteral("it's")));
    Statement statement = prepare(db.get(), sql.toUtf8().constData());
    EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_DONE);
}

} // namespace

TEST(SQLiteHelperColumns, AColumnASystemLacksIsSelectedAsNull)
{
    const QELSQLiteDatabase db = QELSQLiteDatabase::openInMemory();
    ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE call(address TEXT, Duration REAL)")));
    struct Case {
        const char* table;
        const char* column;
        const char* alias;
        const char* expected;
    };
    // A present column comes back as given, prefixed "c." when an alias is passed. A missing
    // column or table comes back as the literal NULL, so the surrounding SELECT still prepares.
    for (const Case& c :
         {Case{"call", "address", "", "address"},
          Case{"call", "duration", "", "duration"}, // SQLite ignores case
          Case{"call", "address", "c", "c.address"}, Case{"call", "flags", "c", "NULL"},
          Case{"missing", "address", "", "NULL"}}) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        EXPECT_EQ(QELSQLiteHelper::columnOrNull(db.handle(), QLatin1String(c.table),
                                                QLatin1String(c.column), QLatin1String(c.alias)),
                  QLatin1String(c.expected));
    }
}

// Only the asked columns a table has, by the name asked (as SQLite takes it,
// without regard to case), so a statement reads no column it does not use.
TEST(SQLiteProbes, ColumnsPresentSelectsTheAskedColumnsTheTableHas)
{
    Database db = makeDatabase();
    // The table name matches without case. Each present column is written as its quoted spelling
    // AS that same spelling, as asked; missing ones are dropped; the rest are joined with ", ".
    EXPECT_EQ(QELSQLiteHelper::columnsPresent(
                  db.get(), QStringLiteral("ITEM"),
                  {QStringLiteral("Title"), QStringLiteral("missing"), QStringLiteral("PID")}),
              QStringLiteral("\"Title\" AS \"Title\", \"PID\" AS \"PID\""));
    EXPECT_EQ(QELSQLiteHelper::columnsPresent(db.get(), QStringLiteral("item"),
                                              {QStringLiteral("year")}, QStringLiteral("i")),
              QStringLiteral("i.\"year\" AS \"year\""));
    // A table that is not there gives an empty list, not NULL.
    EXPECT_TRUE(QELSQLiteHelper::columnsPresent(db.get(), QStringLiteral("missing"),
                                                {QStringLiteral("pid")})
                    .isEmpty());
    // The probe's answer steps as the file's names are spelt.
    QString error;
    const QString columns = QELSQLiteHelper::columnsPresent(
        db.get(), QStringLiteral("Item"), {QStringLiteral("TITLE")}, QString(), &error);
    EXPECT_TRUE(error.isEmpty());
    Statement statement =
        prepare(db.get(), ("SELECT " + columns + " FROM item ORDER BY pid").toUtf8().constData());
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    // The alias keeps the asked spelling "TITLE", and the index probe still finds it at 0 through
    // its case-blind match.
    EXPECT_EQ(
        QELSQLiteHelper::indexOfColumnNamedWithinStatment(QStringLiteral("title"), statement.get()),
        0);
}
