// SPDX-License-Identifier: GPL-3.0-or-later
// Where the category finds Safari's files in a backup (a folder of copies
// here), and both read through that one lookup.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BackupFixtures.h"
#include "BackupToolSettings.h"
#include "FolderBackupFileSource.h"
#include "Locations.h"
#include "QELDeviceBackup.h"
#include "QELSafariBookmarksDbReader.h"
#include "QELWebHistoryFromDBReader.h"
#include "QELWebHistoryFromPlistReader.h"
#include "QtPrinters.h"
#include "SafariBackupData.h"
#include "SafariFixture.h"

namespace {

using SafariBackupData::HistoryFormat;

// Bit flags, each a distinct power of two, so one int can name any set of files and writeFiles can
// test each with &. "Top" files lie at the folder's root, "InDomain" ones under Library/Safari/.
enum File {
    PlistTop = 1,
    PlistInDomain = 2,
    DbTop = 4,
    DbInDomain = 8,
    BookmarksTop = 16,
    BookmarksInDomain = 32
};

// Writes each file whose flag is set in files into folder; a value of 0 writes nothing.
void writeFiles(const QString& folder, int files)
{
    // Creates the file's parent folders first, because Library/Safari does not exist in a fresh
    // temporary folder. The ASSERT returns only from this lambda, so a file that cannot be opened
    // skips its write while the test goes on.
    auto put = [&](const QString& relative, const QByteArray& bytes) {
        const QString path = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // One visit, told apart by its title, in each history file.
    auto plist = [](const char* title) {
        // A binary property list with one visit, whose title names which history file it came
        // from.
        return SafariFixture::historyPlist(
            {{QStringLiteral("https://example.org/"), QString::fromLatin1(title),
              QStringLiteral("725000000"), 1}},
            Plist::Format::Binary);
    };
    // A history database with the same single visit, its title again naming the file.
    auto db = [](const char* title) {
        return SafariFixture::historyDbBytes({{QStringLiteral("https://example.org/"),
                                               QString::fromLatin1(title), 725000000, true}});
    };
    if (files & PlistTop)
        put(QStringLiteral("History.plist"), plist("plist of type 11"));
    if (files & PlistInDomain)
        put(QStringLiteral("Library/Safari/History.plist"), plist("plist in the domain"));
    if (files & DbTop)
        put(QStringLiteral("History.db"), db("db by name"));
    if (files & DbInDomain)
        put(QStringLiteral("Library/Safari/History.db"), db("db in the domain"));
    // The two bookmark files hold different fixtures, so the first top-level title tells which one
    // was read.
    if (files & BookmarksTop)
        put(QStringLiteral("Bookmarks.db"),
            SafariFixture::bookmarksDbBytes(SafariFixture::edgeCaseBookmarks()));
    if (files & BookmarksInDomain)
        put(QStringLiteral("Library/Safari/Bookmarks.db"),
            SafariFixture::bookmarksDbBytes(SafariFixture::demoBookmarks()));
}

// With several history files present, exactly one is read, by the reader of its format. In these
// cases the root plist wins over all others, the plist in the domain wins over the database there,
// and each database alone is found.
TEST(SafariSources, TheFirstHistoryFileFoundIsReadByItsReader)
{
    struct Case {
        const char* name;
        int files;
        HistoryFormat format;
        QString title; // of the one visit read; empty: none
    };
    // "none" writes only a bookmarks file, so the folder is not empty yet holds no history.
    const Case cases[] = {
        {"all of them: the plist of type 11", PlistTop | PlistInDomain | DbTop | DbInDomain,
         HistoryFormat::Plist, QStringLiteral("plist of type 11")},
        {"the plist in the domain before the db", PlistInDomain | DbInDomain, HistoryFormat::Plist,
         QStringLiteral("plist in the domain")},
        {"only the db in Safari's domain", DbInDomain, HistoryFormat::Database,
         QStringLiteral("db in the domain")},
        {"only a db by name", DbTop, HistoryFormat::Database, QStringLiteral("db by name")},
        {"none", BookmarksTop, HistoryFormat::None, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeFiles(dir.path(), c.files);
        FolderBackupFileSource source(dir.path());
        const SafariBackupData::Loaded loaded = SafariBackupData::load(source, QTimeZone::utc());
        EXPECT_EQ(loaded.historyFormat, c.format);
        // A history reader exists in every case, "none" included, so callers need not test for
        // null.
        ASSERT_NE(loaded.history, nullptr);
        // The database reader's type comes back exactly when the format is Database; the plist and
        // "none" cases get some other reader.
        EXPECT_EQ(dynamic_cast<QELWebHistoryFromDBReader*>(loaded.history.get()) != nullptr,
                  c.format == HistoryFormat::Database);
        const QList<QELSafariHistoryItem> items = loaded.history->allItems();
        if (c.title.isEmpty()) {
            EXPECT_TRUE(items.isEmpty());
            EXPECT_FALSE(loaded.historyFound);
        } else {
            // Exactly one item: only the chosen file is read, never merged with the others, which
            // each hold their own visit.
            ASSERT_EQ(items.size(), 1);
            EXPECT_EQ(items.first().title(), c.title);
        }
        // Not finding history is no error: every case, "none" included, leaves the error list
        // empty.
        EXPECT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join(QLatin1Char(';')).toStdString();
    }
}

// When both bookmark files exist, the root one is read; otherwise the one in Safari's domain is
// read, and with neither, bookmarks stay null.
TEST(SafariSources, BookmarksComeFromTheirDataTypeElseSafarisDomain)
{
    struct Case {
        const char* name;
        int files;
        QString firstTopTitle; // empty: no bookmarks
    };
    // QStringLiteral("") is empty but not null: it means bookmarks were found and the edge-case
    // fixture's first top-level item has an empty title. QString() is null and means none found,
    // as isNull tells below.
    const Case cases[] = {
        {"both: the data type's", BookmarksTop | BookmarksInDomain, QStringLiteral("")},
        {"only in the domain", BookmarksInDomain, QStringLiteral("City Library")},
        {"none", DbTop, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeFiles(dir.path(), c.files);
        FolderBackupFileSource source(dir.path());
        SafariBackupData::Loaded loaded = SafariBackupData::load(source);
        EXPECT_EQ(loaded.bookmarksFound, !c.firstTopTitle.isNull());
        if (c.firstTopTitle.isNull()) {
            EXPECT_EQ(loaded.bookmarks, nullptr);
            continue;
        }
        ASSERT_NE(loaded.bookmarks, nullptr);
        // Parent id 0 asks for the top level. The answer is optional, so it must be both present
        // and non-empty before first() is taken.
        const auto top = loaded.bookmarks->getBookmarksForParentId(0);
        ASSERT_TRUE(top && !top->isEmpty());
        EXPECT_EQ(top->first().title(), c.firstTopTitle);
    }
}

// A device backup (Manifest.db) as current systems write it: Safari's
// History.db and Bookmarks.db in "HomeDomain", not in Safari's own domain.
TEST(SafariSources, TheHistoryDatabaseIsFoundInSafarisDomainThenInTheHomeDomain)
{
    struct Case {
        const char* name;
        QStringList domains; // holding Library/Safari/History.db
        QString title;       // of the one visit read
    };
    // Safari's domain name as the load itself gives it, so the cases use the same string as the
    // code under test.
    const QString safari = SafariBackupData::safariDomain();
    const QString home = QStringLiteral("HomeDomain");
    const Case cases[] = {
        {"the home domain only, as iOS 14 keeps it", {home}, QStringLiteral("visit in HomeDomain")},
        {"both: Safari's domain first", {home, safari}, QStringLiteral("visit in ") + safari},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder name carries the number of domains, so the two cases write separate backups
        // under the backup root.
        const QString udid = QStringLiteral("safari-phone-%1").arg(c.domains.size());
        ManifestDbBackupBuilder backup(Locations::backupRoot() + QLatin1Char('/') + udid);
        // Bookmarks always go to HomeDomain, so bookmarksFound checks that they are found there
        // too.
        backup.file(home, QStringLiteral("Library/Safari/Bookmarks.db"),
                    SafariFixture::bookmarksDbBytes(SafariFixture::demoBookmarks()));
        // One history database per listed domain, each holding a single visit titled after its
        // domain.
        for (const QString& domain : c.domains)
            backup.file(domain, QStringLiteral("Library/Safari/History.db"),
                        SafariFixture::historyDbBytes(
                            {{QStringLiteral("https://example.org/"),
                              QStringLiteral("visit in ") + domain, 725000000, true}}));
        backup.write();
        BackupToolSettings tool;
        tool.executablePath = QStringLiteral("/nonexistent/orvane-mobilebackup");
        QELDeviceBackup source(tool);
        // Points the device backup at the folder written above under the backup root.
        source.setDeviceUID(udid);
        const SafariBackupData::Loaded loaded = SafariBackupData::load(source, QTimeZone::utc());
        EXPECT_TRUE(loaded.bookmarksFound);
        EXPECT_EQ(loaded.historyFormat, HistoryFormat::Database);
        ASSERT_NE(loaded.history, nullptr);
        const QList<QELSafariHistoryItem> items = loaded.history->allItems();
        // One item only: with both domains present, one database is read, not the two merged.
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().title(), c.title);
        EXPECT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join(QLatin1Char(';')).toStdString();
    }
}

// The bookmarks tree still answers for nested folders after its files are deleted.
TEST(SafariSources, TheLoadReadsEveryFolderSoTheTreeNeedsNoFileAfterwards)
{
    QTemporaryDir dir;
    writeFiles(dir.path(), BookmarksTop);
    FolderBackupFileSource source(dir.path());
    // First checks that the bookmarks file is found at all, so the reads after deletion prove
    // something.
    const SafariBackupData::Located found = SafariBackupData::locate(source);
    ASSERT_FALSE(found.bookmarksPath.isEmpty());
    SafariBackupData::Loaded loaded = SafariBackupData::load(source);
    ASSERT_NE(loaded.bookmarks, nullptr);
    // Deletes the whole folder, and the bookmarks file with it, before the tree is asked anything.
    QDir(dir.path()).removeRecursively();
    // Its copy goes too (as the temporary folder is emptied): the folders
    // were all read during the load.
    const auto nested = loaded.bookmarks->getBookmarksForParentId(13);
    // The children of parent id 13 must come back, as one item, with no file left to read them
    // from.
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->size(), 1);
}

} // namespace
