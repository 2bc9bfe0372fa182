// SPDX-License-Identifier: GPL-3.0-or-later
// The functions a device file's statements may call: one call of most of
// SQLite's runs inside one instruction, where no budget reaches, so a file
// that computes its values with them is refused as the statement is prepared.
#include <cctype>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include "QELSQLiteDatabase.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"

namespace {

struct HostileShape {
    const char* name;
    const char* schema;  // after the table t(id, v) with a few rows
    const char* refused; // the call the refusal names: the outermost one
    bool atPrepare = true;
};

// A file of a few kilobytes whose statement, read through SQLite alone,
// would run for minutes to hours inside one call (or build a value of the
// cap in one go). The sizes are a thousandth of a hostile file's, so that a
// toolkit that let them through still ends, with the wrong reason.
const HostileShape kShapes[] = {
    {"instr of two texts of megabytes",
     "CREATE VIEW album AS SELECT id, instr(hex(zeroblob(40000)), hex(zeroblob(20000)) || '1') "
     "AS v FROM t",
     "instr()"},
    {"hex of a zeroblob near the cap, as in a media library's albums",
     "CREATE VIEW album AS SELECT id, hex(zeroblob(16700)) AS v FROM t", "hex()"},
    {"replace that multiplies a text",
     "CREATE VIEW album AS SELECT id, replace(replace(v, 'a', 'aaaaaaaaaa'), 'a', 'aaaaaaaaaa') "
     "AS v FROM t",
     "replace()"},
    {"printf of a huge width",
     "CREATE VIEW album AS SELECT id, printf('%.*c', 40000, 'x') AS v FROM t", "printf()"},
    {"randomblob", "CREATE VIEW album AS SELECT id, randomblob(40000) AS v FROM t", "randomblob()"},
    {"group_concat over a self-join",
     "CREATE VIEW album AS SELECT a.id AS id, (SELECT group_concat(b.v || c.v) FROM t b, t c) "
     "AS v FROM t a",
     "group_concat()"},
    {"a pattern of wildcards",
     "CREATE VIEW album AS SELECT id, v LIKE '%a%a%a%a%a%a%a%a%b' AS v FROM t", "like()", false},
    {"a view under a view",
     "CREATE VIEW inner_album AS SELECT id, upper(v) AS v FROM t;"
     "CREATE VIEW album AS SELECT id, v FROM inner_album",
     "upper()"},
    {"a generated column",
     "CREATE TABLE album(id, w, v AS (instr(w || w || w || w, w || '1')));"
     "INSERT INTO album(id, w) SELECT id, v FROM t",
     "instr()", false},
};

class HostileFunctions : public ::testing::TestWithParam<HostileShape> {};

QString writeFile(const QString& path, const char* schema)
{
    QELSQLiteDatabase db = QELSQLiteDatabase::openOrCreate(path);
    QString error;
    EXPECT_TRUE(db.execute(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                                          "INSERT INTO t(v) VALUES ('aaaa'), ('bbbb'), ('cccc');")
                               + QString::fromUtf8(schema),
                           &error))
        << error.toStdString();
    return path;
}

} // namespace

// The clock stands still, so no time limit can end the statement: it ends
// because it is refused, and says which calls and that the file is hostile.
// The connection reads the file's honest table after it.
TEST_P(HostileFunctions, AreRefusedWithTheirNamesBeforeTheyRun)
{
    const HostileShape& shape = GetParam();
    const QELSQLiteStepBudget::ManualClock clock;
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("hostile.db")), shape.schema);
    QString error;
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
    ASSERT_TRUE(db.isOpen()) << error.toStdString();
    const QELSQLiteStepBudget::Read read;
    {
        QELSQLiteStatement album(db.handle(),
                                 QStringLiteral("SELECT t.id, album.v FROM t LEFT OUTER JOIN "
                                                "album ON album.id = t.id"));
        EXPECT_EQ(album.isPrepared(), !shape.atPrepare);
        EXPECT_FALSE(album.forEachRow([](const QELSQLiteStatement&) { return true; }));
        const QString reason = album.errorMessage();
        EXPECT_TRUE(reason.contains(QLatin1String(shape.refused))) << reason.toStdString();
        EXPECT_TRUE(reason.endsWith(QStringLiteral("the file is damaged or hostile")))
            << reason.toStdString();
    }
    // The read that made the statement fails with it.
    EXPECT_TRUE(read.error().contains(QStringLiteral("the file is damaged or hostile")))
        << read.error().toStdString();
    QELSQLiteStatement honest(db.handle(), QStringLiteral("SELECT count(*) FROM t"));
    ASSERT_TRUE(honest.step()) << honest.errorMessage().toStdString();
    EXPECT_EQ(honest.int64(0), 3);
}

INSTANTIATE_TEST_SUITE_P(SQLiteFunctions, HostileFunctions, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<HostileShape>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// What our statements of device files call works on them; a schema that
// calls any function where we never compute it (a default, a check, an index
// of an expression, a trigger that a read never fires) reads as before;
// SQLite's own refusal of an unsafe function keeps its own words; our own
// databases keep every function.
TEST(SQLiteFunctions, OurStatementsAndAnHonestSchemaStillRead)
{
    QTemporaryDir dir;
    const QString path = writeFile(
        dir.filePath(QStringLiteral("honest.db")),
        "CREATE TABLE stamped(id INTEGER PRIMARY KEY, made REAL DEFAULT (julianday('now')),"
        " code TEXT CHECK (length(code) < 9 AND instr(code, ' ') = 0) DEFAULT "
        "(hex(randomblob(2))));"
        "INSERT INTO stamped(id) VALUES (1), (2);"
        "CREATE INDEX stamped_code ON stamped(lower(code));"
        "CREATE TRIGGER stamped_touch AFTER UPDATE ON stamped BEGIN "
        " UPDATE stamped SET code = upper(hex(randomblob(3))) WHERE id = new.id; END;"
        "CREATE VIEW unsafe AS SELECT load_extension('/nonexistent/extension') AS v FROM t;");
    QString error;
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
    ASSERT_TRUE(db.isOpen()) << error.toStdString();

    QELSQLiteStatement ours(
        db.handle(),
        QStringLiteral("SELECT count(*), max(id), min(id), coalesce(NULL, v), ifnull(NULL, v), "
                       "nullif(v, 'x'), length(v) FROM t WHERE id = 1"));
    ASSERT_TRUE(ours.step()) << ours.errorMessage().toStdString();
    EXPECT_EQ(ours.int64(0), 1);
    EXPECT_EQ(ours.text(3), QStringLiteral("aaaa"));
    EXPECT_EQ(ours.int64(6), 4);

    QELSQLiteStatement stamped(db.handle(),
                               QStringLiteral("SELECT id, code FROM stamped ORDER BY id"));
    int rows = 0;
    EXPECT_TRUE(stamped.forEachRow([&rows](const QELSQLiteStatement& row) {
        EXPECT_EQ(row.text(1).size(), 4);
        return ++rows > 0;
    })) << stamped.errorMessage().toStdString();
    EXPECT_EQ(rows, 2);

    QELSQLiteStatement unsafe(db.handle(), QStringLiteral("SELECT v FROM unsafe"));
    EXPECT_FALSE(unsafe.isPrepared());
    EXPECT_EQ(unsafe.errorMessage(), QStringLiteral("unsafe use of load_extension()"));

    const QELSQLiteDatabase own = QELSQLiteDatabase::openExisting(path);
    QELSQLiteStatement anything(own.handle(),
                                QStringLiteral("SELECT hex(zeroblob(2)), upper(v) "
                                               "FROM t WHERE id = 1"));
    ASSERT_TRUE(anything.step()) << anything.errorMessage().toStdString();
    EXPECT_EQ(anything.text(0), QStringLiteral("0000"));
    EXPECT_EQ(anything.text(1), QStringLiteral("AAAA"));
}

// like() on a device file answers as SQLite's own for the patterns our
// statements bind (a literal, its escapes taken, after at most a leading
// "%"), without regard to the case of ASCII letters only; an escape is any
// one character, of however many bytes, and one that ends the pattern
// matches nothing. What SQLite's own refuses is refused in its words.
TEST(SQLiteFunctions, LikeAnswersAsSQLitesOwnForThePatternsOurStatementsUse)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("like.db")), "");
    const QELSQLiteDatabase device = QELSQLiteDatabase::openCopyReadOnly(path);
    const QELSQLiteDatabase own = QELSQLiteDatabase::openExisting(path);
    ASSERT_TRUE(device.isOpen());
    const struct {
        const char* pattern;
        const char* text;
        const char* escape = "\\";
    } cases[] = {
        {"%1234", "+1 (555) 010-1234"},
        {"%1234", "1234"},
        {"%1234", "234"},
        {"%1234", "12345"},
        {"bob@example.com", "BOB@Example.COM"},
        {"bob@example.com", "bob@example.co"},
        {"a\\%b", "a%b"},
        {"a\\%b", "axb"},
        {"a\\_b", "a_b"},
        {"a\\_b", "axb"},
        {"a\\\\b", "a\\b"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
        {"%", ""},
        {"", ""},
        {"%x", "X"},
        // An escape of two bytes: "é".
        {"a\xC3\xA9%b", "a%b", "\xC3\xA9"},
        {"a\xC3\xA9%b", "axb", "\xC3\xA9"},
        {"%\xC3\xA9_1", "IMG_1", "\xC3\xA9"},
        {"a\xC3\xA9\xC3\xA9z", "a\xC3\xA9z", "\xC3\xA9"},
        {"a\xC3\xA9\xC3\xA9z", "a\xC3\x89z", "\xC3\xA9"},
        {"\\\xC3\xA9", "\\\xC3\xA9", "\xC3\xA9"},
        // An escape of three and four bytes, taking a character of several.
        {"\xE2\x82\xAC%\xE2\x82\xAC\xF0\x9F\x93\xB7", "%\xF0\x9F\x93\xB7", "\xE2\x82\xAC"},
        {"\xF0\x9F\x93\xB7_", "_", "\xF0\x9F\x93\xB7"},
        // An escaped character of several bytes, matched as it stands.
        {"a\\\xC3\xA9", "a\xC3\xA9"},
        {"a\\\xC3\xA9", "a\xC3\x89"},
        // An escape that ends the pattern.
        {"ab\\", "ab\\"},
        {"ab\\", "ab"},
        {"%ab\\", "xab\\"},
        {"\\", "\\"},
        {"\\", ""},
        {"ab\xC3\xA9", "ab\xC3\xA9", "\xC3\xA9"},
        {"%\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
        // Escapes SQLite's own refuses: none, or more than one character.
        {"ab", "ab", ""},
        {"ab", "ab", "\\\\"},
        {"ab", "ab", "\xC3\xA9\xC3\xA9"},
        {"ab", "ab", "\xC3\xA9x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text + " ESCAPE " + c.escape);
        std::string answers[2];
        int i = 0;
        for (const QELSQLiteDatabase* db : {&device, &own}) {
            QELSQLiteStatement like(db->handle(), QStringLiteral("SELECT ?2 LIKE ?1 ESCAPE ?3"));
            like.bindText(1, QString::fromUtf8(c.pattern));
            like.bindText(2, QString::fromUtf8(c.text));
            like.bindText(3, QString::fromUtf8(c.escape));
            answers[i++] = like.step() ? std::to_string(like.int64(0))
                                       : "refused: " + like.errorMessage().toStdString();
        }
        EXPECT_EQ(answers[0], answers[1]);
    }
    QELSQLiteStatement null(device.handle(), QStringLiteral("SELECT NULL LIKE 'a', 'a' LIKE NULL"));
    ASSERT_TRUE(null.step());
    EXPECT_TRUE(null.isNull(0));
    EXPECT_TRUE(null.isNull(1));
}
