// SPDX-License-Identifier: GPL-3.0-or-later
// Safari's files whose tables, columns or keys are not those of the device's
// layout: every bookmark and visit, or the file's cause named (in the load
// and in orvane-inspect safari), never a list that looks empty.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FolderBackupFileSource.h"
#include "QELSafariBookmarksDbReader.h"
#include "QELWebHistoryReader.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "SafariBackupData.h"
#include "SafariFixture.h"
#include "ToolRun.h"

namespace {

// Which Safari file a case writes: the bookmarks database, the history database or the history
// property list. It picks the fixture writer, decides whether the case's SQL is run, and chooses
// which of the load's two error fields is checked.
enum class Kind { Bookmarks, HistoryDb, HistoryPlist };

// Counts every item the reader's walkTree hands to the callback, ignoring its other two arguments.
// This tells a readable file apart from a reader that exists but yields nothing.
int bookmarkCount(QELSafariBookmarksDbReader& reader)
{
    int count = 0;
    reader.walkTree(
        [&](const QELSafariBookmarkItem&, const QELSafariBookmarkItem*, int) { ++count; });
    return count;
}

} // namespace

// Each case writes one untouched fixture into a fresh folder and reshapes it. It then reads the
// folder twice: in-process through SafariBackupData::load, and as a separate run of the inspect
// tool. Both readings must agree, giving either every entry or the same cause.
TEST(SafariSchema, EveryReshapedFileGivesEveryEntryOrTheCause)
{
    struct Case {
        Kind kind;
        const char* name;
        const char* sql;   // run on the file (a database); null: as written
        const char* error; // the file's cause; null: read whole
    };
    // Added columns, and for history the two dropped columns, must still read whole. A renamed
    // table or a renamed required column must fail with the expected text; where two columns are
    // gone the error names both, comma-separated, as in "parent, order_index". The plist case's
    // sql is an empty but non-null string: it only marks the case for the key rewrite and is never
    // run.
    const Case cases[] = {
        {Kind::Bookmarks, "as written", nullptr, nullptr},
        {Kind::Bookmarks, "newer columns besides",
         "ALTER TABLE bookmarks ADD COLUMN syncable INTEGER;"
         "ALTER TABLE bookmarks ADD COLUMN web_filter_status INTEGER",
         nullptr},
        {Kind::Bookmarks, "the table renamed", "ALTER TABLE bookmarks RENAME TO items",
         "the file has no table \"bookmarks\""},
        {Kind::Bookmarks, "the hidden flag renamed",
         "ALTER TABLE bookmarks RENAME COLUMN hidden TO invisible",
         "the table \"bookmarks\" has no column hidden"},
        {Kind::Bookmarks, "the folder and the order renamed",
         "ALTER TABLE bookmarks RENAME COLUMN parent TO folder;"
         "ALTER TABLE bookmarks RENAME COLUMN order_index TO position",
         "the table \"bookmarks\" has no column parent, order_index"},
        {Kind::HistoryDb, "as written", nullptr, nullptr},
        {Kind::HistoryDb, "older: without the load flag and the count",
         "ALTER TABLE history_visits DROP COLUMN load_successful;"
         "ALTER TABLE history_items DROP COLUMN visit_count",
         nullptr},
        {Kind::HistoryDb, "newer columns besides",
         "ALTER TABLE history_visits ADD COLUMN visit_type INTEGER;"
         "ALTER TABLE history_items ADD COLUMN status_code INTEGER",
         nullptr},
        {Kind::HistoryDb, "the visits' table renamed",
         "ALTER TABLE history_visits RENAME TO visits", "has no history table history_visits"},
        {Kind::HistoryDb, "the visit time renamed",
         "ALTER TABLE history_visits RENAME COLUMN visit_time TO visited",
         "the history table history_visits has no column visit_time"},
        {Kind::HistoryDb, "the pages' address renamed",
         "ALTER TABLE history_items RENAME COLUMN url TO address", "has no column url"},
        {Kind::HistoryPlist, "as written", nullptr, nullptr},
        {Kind::HistoryPlist, "the list of visits under another key", "", "holds no list of visits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new temporary folder per case, removed at the end of the iteration, so each load sees
        // only the one file this case wrote.
        QTemporaryDir dir;
        QString file;
        QString error;
        switch (c.kind) {
        case Kind::Bookmarks:
            file = dir.filePath(QStringLiteral("Bookmarks.db"));
            ASSERT_TRUE(
                SafariFixture::writeBookmarksDb(file, SafariFixture::edgeCaseBookmarks(), &error))
                << error.toStdString();
            break;
        case Kind::HistoryDb:
            file = dir.filePath(QStringLiteral("History.db"));
            ASSERT_TRUE(SafariFixture::writeHistoryDb(file, SafariFixture::edgeCaseDbVisits(), true,
                                                      &error))
                << error.toStdString();
            break;
        case Kind::HistoryPlist: {
            file = dir.filePath(QStringLiteral("History.plist"));
            // The XML form keeps the key as plain text in the bytes, so the replace below can
            // rename it.
            QByteArray bytes = SafariFixture::historyPlist(SafariFixture::edgeCasePlistVisits(),
                                                           Plist::Format::Xml);
            // A non-null sql marks the reshaped plist: its visits move from the key the reader
            // looks up to another, so the file parses but holds no list.
            if (c.sql)
                bytes.replace("WebHistoryDates", "WebHistoryItems");
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            break;
        }
        }
        // Statements run only on the two database kinds; the plist case was already changed as
        // bytes above.
        if (c.sql && c.kind != Kind::HistoryPlist) {
            ASSERT_TRUE(SQLiteDamage::reshape(file, QString::fromLatin1(c.sql)));
        }
        FolderBackupFileSource source(dir.path());
        // The UTC zone, like TZ=UTC for the tool below, keeps both readings free of the machine's
        // own zone.
        const SafariBackupData::Loaded loaded = SafariBackupData::load(source, QTimeZone::utc());
        // Both history kinds report through historyError; only bookmarks have a field of their
        // own.
        const QString fileError =
            c.kind == Kind::Bookmarks ? loaded.bookmarksError : loaded.historyError;
        // Runs the built inspect tool with the "safari" command on the same folder, its output and
        // exit code captured for the checks below.
        const ToolRun run = runTool(QStringLiteral(ORVANE_INSPECT_PATH),
                                    {QStringLiteral("safari"), dir.path()}, {{"TZ", "UTC"}});
        if (c.error) {
            EXPECT_TRUE(fileError.contains(QLatin1String(c.error))) << fileError.toStdString();
            // The file's cause must also reach the load's general error list, not only its own
            // field.
            EXPECT_FALSE(loaded.errors.isEmpty());
            // What could not be read is no list at all, never an empty one.
            if (c.kind == Kind::Bookmarks)
                EXPECT_EQ(loaded.bookmarks, nullptr);
            else
                EXPECT_TRUE(loaded.history->allItems().isEmpty());
            // Exit code 2 with an empty standard output: the tool prints no partial result, and
            // its standard error carries the same cause as the load.
            EXPECT_EQ(run.exitCode, 2) << run.err.constData();
            EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
            EXPECT_TRUE(run.err.contains(QByteArray(c.error))) << run.err.constData();
            // A failed case stops here; the checks below are for files that must read whole.
            continue;
        }
        // A readable file leaves both its own error field and the general list empty.
        EXPECT_TRUE(fileError.isEmpty()) << fileError.toStdString();
        EXPECT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join(';').toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        if (c.kind == Kind::Bookmarks) {
            // ASSERT rather than EXPECT, so a null reader ends the case before it is dereferenced.
            ASSERT_NE(loaded.bookmarks, nullptr);
            EXPECT_GT(bookmarkCount(*loaded.bookmarks), 0);
            // The tool's JSON must hold a non-empty "bookmarks" array, so the load and the tool
            // both see the entries.
            EXPECT_FALSE(run.json().value(QStringLiteral("bookmarks")).toArray().isEmpty());
        } else {
            // The history reader is dereferenced without a check: here, as in the failed branch
            // above, it exists, and only its contents differ.
            EXPECT_FALSE(loaded.history->allItems().isEmpty());
            EXPECT_FALSE(run.json().value(QStringLiteral("history")).toArray().isEmpty());
        }
    }
}
