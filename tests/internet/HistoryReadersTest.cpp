// SPDX-License-Identifier: GPL-3.0-or-later
// The history readers over History.plist (both encodings) and History.db
// (with and without load_successful): which visits count, the day they fall
// on in the reader's time zone, and bad files.
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DeviceTime.h"
#include "QELSQLiteDatabase.h"
#include "QELWebHistoryFromDBReader.h"
#include "QELWebHistoryFromPlistReader.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "SafariFixture.h"

namespace {

// Midnight of 2024-01-02 in this zone is 725839200 seconds after 2001.
const QTimeZone kZone(2 * 3600);
// The locale is fixed so that day() gives the same short date text on any machine; the reader is
// built with this locale too, so its day keys and these strings match.
const QLocale kLocale(QLocale::English, QLocale::UnitedStates);

// Builds a day key the way the readers are checked against it: the date in kLocale's short format,
// not an ISO date.
QString day(int year, int month, int d)
{
    return kLocale.toString(QDate(year, month, d), QLocale::ShortFormat);
}

// A null pointer gives an empty list, so a day the reader does not know compares as empty instead
// of dereferencing null.
QStringList titles(const QList<QELSafariHistoryItem>* items)
{
    QStringList list;
    if (items) {
        for (const QELSafariHistoryItem& item : *items)
            list << item.title();
    }
    return list;
}

// False if the file cannot be opened or fewer bytes are written than given, so ASSERT_TRUE stops a
// case whose input never reached the disk.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The base reader has no file format: populating it throws std::logic_error, and the throw leaves
// no dates behind.
TEST(WebHistoryReader, TheBaseHasNoFormatAndSaysSo)
{
    QELWebHistoryReader reader;
    try {
        reader.populateWebHistoryFromPath(QStringLiteral("/nowhere"));
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        const QString what = QString::fromLatin1(error.what());
        EXPECT_TRUE(what.contains(QStringLiteral("Method not overriden")));
        EXPECT_TRUE(what.contains(
            QStringLiteral("populateWebHistoryFromPath should be overriden in subclass")));
    }
    EXPECT_TRUE(reader.getAllDates().isEmpty());
}

// Visits are added directly, without a file, so only the day grouping and ordering are tested
// here.
TEST(WebHistoryReader, DaysFollowTheReadersZoneAndComeNewestFirst)
{
    QELWebHistoryReader reader(kZone, kLocale);
    auto visit = [](const char* title) {
        QELSafariHistoryItem item;
        item.setTitle(QString::fromLatin1(title));
        return item;
    };
    // Added oldest day last and out of order: the list is sorted by date, a
    // day's visits keep the order they came in.
    reader.addHistoryItemToStore(visit("before midnight"), 725839200.0 - 120);
    // The text overload parses the timestamp: 725839320 is 120 seconds after the zone's midnight,
    // so it lands on 2024-01-02.
    reader.addHistoryItemToStore(visit("after midnight"), QStringLiteral("725839320"));
    reader.addHistoryItemToStore(visit("first of the year before"), 694224000.0 - 7300);
    reader.addHistoryItemToStore(visit("later after midnight"), 725839400.0);
    // "soon" is no number, and getAllDates below has no day for it: three days from four dated
    // visits.
    reader.addHistoryItemToStore(visit("not a number"), QStringLiteral("soon"));
    EXPECT_EQ(reader.getAllDates(),
              (QStringList{day(2024, 1, 2), day(2024, 1, 1), day(2022, 12, 31)}));
    EXPECT_EQ(titles(reader.getHistoryItemsForDateString(day(2024, 1, 2))),
              (QStringList{"after midnight", "later after midnight"}));
    EXPECT_EQ(titles(reader.getHistoryItemsForDateString(day(2024, 1, 1))),
              (QStringList{"before midnight"}));
    // Both an empty key and a day with no visits answer nullptr, not an empty list.
    EXPECT_EQ(reader.getHistoryItemsForDateString(QString()), nullptr);
    EXPECT_EQ(reader.getHistoryItemsForDateString(day(2024, 1, 3)), nullptr);
    // In UTC both visits around that midnight fall on the first of January.
    QELWebHistoryReader utc(QTimeZone::utc(), kLocale);
    utc.addHistoryItemToStore(visit("before"), 725839200.0 - 120);
    utc.addHistoryItemToStore(visit("after"), 725839320.0);
    EXPECT_EQ(utc.getAllDates(), QStringList{day(2024, 1, 1)});
}

// Parameterised on the plist encoding, so the XML and binary files must give the same items.
class HistoryPlist : public ::testing::TestWithParam<Plist::Format> {};

// Both encodings are built from the same fixture visits, so every expectation below holds for
// either.
TEST_P(HistoryPlist, KeepsTitledDatedElementsWithTheirAddressAndCount)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("History.plist"));
    ASSERT_TRUE(writeFile(
        path, SafariFixture::historyPlist(SafariFixture::edgeCasePlistVisits(), GetParam())));
    QELWebHistoryFromPlistReader reader(kZone, kLocale);
    ASSERT_TRUE(reader.populateWebHistoryFromPath(path));
    EXPECT_TRUE(reader.lastError().isEmpty()) << reader.lastError().toStdString();
    const QStringList days = reader.getAllDates();
    // Newest day first, as in the base reader.
    ASSERT_EQ(days, (QStringList{day(2024, 1, 2), day(2024, 1, 1), day(2023, 12, 23)}));
    // Without "title" or without "lastVisitedDate" an element adds nothing.
    EXPECT_EQ(titles(reader.getHistoryItemsForDateString(days[0])),
              (QStringList{"a/b", "No address"}));
    // An element whose title is present but empty is kept here; History.db drops empty titles,
    // which is why its third day has "Passwd" where this has "".
    EXPECT_EQ(titles(reader.getHistoryItemsForDateString(days[2])), (QStringList{"..", "", "App"}));
    // allItems keeps the read order, not the day order: all[0] is the newest day's first item.
    const QList<QELSafariHistoryItem> all = reader.allItems();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[0].address(), QStringLiteral("https://example.org/late"));
    // The fraction survives: 725839320.75 is compared as is, while History.db cuts to whole
    // seconds.
    EXPECT_EQ(all[0].lastVisitied(), DeviceTime::fromReferenceSeconds(725839320.75));
    // An element with no visit count gives nullopt, not zero.
    EXPECT_EQ(all[0].visitCount(), std::nullopt);
    EXPECT_TRUE(all[1].address().isEmpty());
    EXPECT_EQ(all[2].title(), QStringLiteral("News"));
    EXPECT_EQ(all[2].address(), QStringLiteral("https://example.org/ä"));
    EXPECT_EQ(all[2].visitCount(), 4);
    EXPECT_EQ(all[5].address(), QStringLiteral("x-app://open"));
}

// The name generator gives readable test names, "Xml" and "Binary", instead of indices.
INSTANTIATE_TEST_SUITE_P(Formats, HistoryPlist,
                         ::testing::Values(Plist::Format::Xml, Plist::Format::Binary),
                         [](const auto& info) {
                             return info.param == Plist::Format::Xml ? "Xml" : "Binary";
                         });

// newestDay is the expected title list of the newest day, which depends on whether the schema has
// load_successful.
struct DbCase {
    const char* name;
    bool withLoadSuccessful;
    QStringList newestDay;
};

class HistoryDb : public ::testing::TestWithParam<DbCase> {};

// The same edge-case visits are written with or without the load_successful column.
TEST_P(HistoryDb, KeepsTitledVisitsThatLoadedInWholeSeconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("History.db"));
    QString error;
    ASSERT_TRUE(SafariFixture::writeHistoryDb(path, SafariFixture::edgeCaseDbVisits(),
                                              GetParam().withLoadSuccessful, &error))
        << error.toStdString();
    QELWebHistoryFromDBReader reader(kZone, kLocale);
    ASSERT_TRUE(reader.populateWebHistoryFromPath(path));
    EXPECT_TRUE(reader.lastError().isEmpty()) << reader.lastError().toStdString();
    const QStringList days = reader.getAllDates();
    // The same three days as the plist fixture.
    ASSERT_EQ(days, (QStringList{day(2024, 1, 2), day(2024, 1, 1), day(2023, 12, 23)}));
    // Empty and NULL titles are left out; failed loads only where the file records them.
    EXPECT_EQ(titles(reader.getHistoryItemsForDateString(days[0])), GetParam().newestDay);
    // Only one visit lands on 2024-01-01, which is checked for its time, address and count.
    const QList<QELSafariHistoryItem>* lastEvening = reader.getHistoryItemsForDateString(days[1]);
    ASSERT_NE(lastEvening, nullptr);
    ASSERT_EQ(lastEvening->size(), 1);
    // 725839199.9 is cut to 725839199, a second before midnight; rounded it
    // would be the next day.
    EXPECT_EQ(lastEvening->first().lastVisitied(),
              QDateTime(QDate(2024, 1, 1), QTime(21, 59, 59), Qt::UTC));
    EXPECT_EQ(lastEvening->first().address(), QStringLiteral("https://example.org/ä"));
    // The page's stored count: two visits of that address.
    EXPECT_EQ(lastEvening->first().visitCount(), 2);
    // Here "Passwd" stands where the plist kept an empty title.
    EXPECT_EQ(titles(reader.getHistoryItemsForDateString(days[2])),
              (QStringList{"..", "Passwd", "App"}));
}

// With load_successful the visit titled "Failed" is dropped; without the column nothing marks it
// as failed, so it is kept.
INSTANTIATE_TEST_SUITE_P(
    Schemas, HistoryDb,
    ::testing::Values(DbCase{"WithLoadSuccessful", true, {"a/b", "News again"}},
                      DbCase{"WithoutLoadSuccessful", false, {"a/b", "Failed", "News again"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A visit written only to the -wal file of a copied database must still be read.
TEST(HistoryDb, ReadsVisitsThatLiveOnlyInTheWal)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("History.db"));
    ASSERT_TRUE(SafariFixture::writeHistoryDb(
        path, {{QStringLiteral("https://a.example/"), QStringLiteral("Old"), 725000000, true}}));
    {
        // This connection stays open until the block ends, so the WAL is not folded back into the
        // main file before the copies are taken.
        QELSQLiteDatabase db = QELSQLiteDatabase::openExisting(path);
        // WAL mode with automatic checkpoints off keeps the insert in History.db-wal, out of
        // History.db.
        ASSERT_TRUE(db.execute(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA "
                                              "wal_autocheckpoint=0;")));
        ASSERT_TRUE(db.execute(QStringLiteral(
            "INSERT INTO history_visits (history_item, visit_time, title, load_successful) "
            "VALUES (1, 725000100, 'Recent', 1)")));
        // Copy the database with its WAL while the connection still holds it
        // open, as a backup copy is taken.
        ASSERT_TRUE(QFile::copy(path, dir.filePath(QStringLiteral("copy.db"))));
        // The copy's WAL must sit beside it as copy.db-wal, since SQLite finds a WAL by the
        // database file's name.
        ASSERT_TRUE(QFile::copy(path + QStringLiteral("-wal"),
                                dir.filePath(QStringLiteral("copy.db-wal"))));
    }
    QELWebHistoryFromDBReader reader(kZone, kLocale);
    ASSERT_TRUE(reader.populateWebHistoryFromPath(dir.filePath(QStringLiteral("copy.db"))));
    // Two items: "Old" from the main file and "Recent" found only in the copied WAL.
    ASSERT_EQ(reader.allItems().size(), 2);
    EXPECT_EQ(reader.allItems()[1].title(), QStringLiteral("Recent"));
}

// A damaged or hostile History.db fails the read with its reason, and
// nothing of it is answered: the visits read before the failure are not
// the history.
TEST(HistoryDb, ADamagedOrHostileFileFailsWholeWithItsReason)
{
    // 600 visits with long addresses and titles make history_visits span many pages, so the damage
    // below lands among visit rows.
    QList<SafariFixture::DbVisit> visits;
    for (int i = 0; i < 600; ++i)
        visits << SafariFixture::DbVisit{
            QStringLiteral("https://example.org/a/page/with/a/long/address/%1").arg(i),
            QStringLiteral("A page whose title is long enough to fill pages %1").arg(i),
            725000000.0 + i * 3600, true};
    // reason is a substring that lastError must contain for that damage.
    const struct {
        const char* name;
        std::function<bool(const QString&)> damage;
        const char* reason;
    } cases[] = {
        {"visit pages that repeat",
         [](const QString& p) {
             return SQLiteDamage::repeatRows(p, QStringLiteral("history_visits"), 3, 40);
         },
         "more rows than the file could hold"},
        {"a damaged page among the visits",
         [](const QString& p) {
             return SQLiteDamage::damageMiddleOf(p, QStringLiteral("history_visits"));
         },
         "malformed"},
        {"visits behind a function the file may not run",
         [](const QString& p) {
             return SQLiteDamage::callUnsafeFunction(p, QStringLiteral("history_visits"));
         },
         "unsafe use of load_extension()"},
    };
    // Each case writes a fresh database into its own folder, so one damage never meets another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("History.db"));
        ASSERT_TRUE(SafariFixture::writeHistoryDb(path, visits));
        ASSERT_TRUE(c.damage(path));
        QELWebHistoryFromDBReader reader(kZone, kLocale);
        // A failed read must also clear what was read so far: no dates and no items.
        EXPECT_FALSE(reader.populateWebHistoryFromPath(path));
        EXPECT_TRUE(reader.lastError().contains(QLatin1String(c.reason)))
            << reader.lastError().toStdString();
        EXPECT_TRUE(reader.getAllDates().isEmpty());
        EXPECT_TRUE(reader.allItems().isEmpty());
    }
}

// Bad input: a clear answer and an empty reader, never a crash.
TEST(HistoryReaders, BadFilesLeaveTheReaderEmpty)
{
    // answer is what populateWebHistoryFromPath must return; whatever it returns, lastError must
    // be set and the reader left empty.
    struct Case {
        const char* name;
        bool database;
        std::optional<QByteArray> bytes; // none: no file
        bool answer;
    };
    // A binary plist with its second half cut off.
    QByteArray truncatedBinary =
        SafariFixture::historyPlist(SafariFixture::edgeCasePlistVisits(), Plist::Format::Binary);
    truncatedBinary.chop(truncatedBinary.size() / 2);
    QString error;
    // A bookmarks database is valid SQLite but has none of the history tables.
    const QByteArray noTables = SafariFixture::bookmarksDbBytes({}, &error);
    ASSERT_FALSE(noTables.isEmpty()) << error.toStdString();
    QByteArray truncatedDb =
        SafariFixture::historyDbBytes(SafariFixture::edgeCaseDbVisits(), true, &error);
    // Only the first 100 bytes are kept, the size of SQLite's file header, with no page after it.
    truncatedDb.truncate(100);
    // The plist reader answers true for a file that exists but is unusable, and false only when
    // the file is missing; the database reader answers false unless the file opens as SQLite, as
    // the bookmarks file does.
    const Case cases[] = {
        {"plist: missing", false, std::nullopt, false},
        {"plist: empty file", false, QByteArray(), true},
        {"plist: truncated binary", false, truncatedBinary, true},
        {"plist: not a list", false, QByteArray("WebHistoryDates"), true},
        {"plist: an array at the top", false, Plist::serialize(QVariantList{1, 2}), true},
        {"plist: dates not an array", false,
         Plist::serialize(QVariantMap{{QStringLiteral("WebHistoryDates"), QStringLiteral("x")}}),
         true},
        {"db: missing", true, std::nullopt, false},
        {"db: empty file", true, QByteArray(), false},
        {"db: not a database", true, QByteArray(4096, 'x'), false},
        {"db: truncated", true, truncatedDb, false},
        {"db: without the history tables", true, noTables, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Both readers get the same name without an extension, so only the bytes decide the
        // outcome.
        const QString path = dir.filePath(QStringLiteral("History"));
        // No bytes means no file is written: the missing-file cases.
        if (c.bytes) {
            ASSERT_TRUE(writeFile(path, *c.bytes));
        }
        // Held through the base type so the virtual populate call picks the format.
        std::unique_ptr<QELWebHistoryReader> reader;
        if (c.database)
            reader = std::make_unique<QELWebHistoryFromDBReader>(kZone, kLocale);
        else
            reader = std::make_unique<QELWebHistoryFromPlistReader>(kZone, kLocale);
        EXPECT_EQ(reader->populateWebHistoryFromPath(path), c.answer);
        EXPECT_FALSE(reader->lastError().isEmpty());
        EXPECT_TRUE(reader->getAllDates().isEmpty());
        // An asked-for day must give nullptr after a bad file, not a leftover list.
        EXPECT_EQ(reader->getHistoryItemsForDateString(day(2024, 1, 1)), nullptr);
    }
}

} // namespace
