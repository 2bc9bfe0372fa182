// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafariBackupData.h"

#include "BackupFileSource.h"
#include "QELSafariBookmarksDbReader.h"
#include "QELWebHistoryFromDBReader.h"
#include "QELWebHistoryFromPlistReader.h"
#include "ThreadCheck.h"

namespace SafariBackupData {

namespace {

// The backup's data types asked for first (10 is Bookmarks.db, 11 is History.plist); when
// GetPathToDataOfType answers empty, a lookup by file name in Safari's domain follows.
constexpr int kBookmarksType = 10;
constexpr int kHistoryPlistType = 11;

// The first failure of a file's lookups, kept while no later lookup found it.
void noteFailure(QString& kept, const BackupFileSource& source)
{
    // Only the first reason is kept: when the data-type lookup fails with a reason and the name
    // lookup fails with another, the data-type lookup's reason stays.
    if (kept.isEmpty())
        kept = source.lookupFailure();
}

} // namespace

QString safariDomain() { return QStringLiteral("AppDomain-com.apple.mobilesafari"); }

Located locate(BackupFileSource& source)
{
    assertNotOnGuiThread();
    Located found;
    found.bookmarksPath = source.GetPathToDataOfType(kBookmarksType);
    if (found.bookmarksPath.isEmpty()) {
        noteFailure(found.bookmarksFailure, source);
        found.bookmarksPath = source.GetPathForDeviceFileNameInDomain(
            QStringLiteral("Library/Safari/Bookmarks.db"), safariDomain());
        // A later lookup that finds the file clears the reason kept from the earlier one, since
        // the file was had after all.
        if (found.bookmarksPath.isEmpty())
            noteFailure(found.bookmarksFailure, source);
        else
            found.bookmarksFailure.clear();
    }

    found.historyPath = source.GetPathToDataOfType(kHistoryPlistType);
    if (found.historyPath.isEmpty()) {
        noteFailure(found.historyFailure, source);
        found.historyPath = source.GetPathForDeviceFileNameInDomain(
            QStringLiteral("Library/Safari/History.plist"), safariDomain());
        if (found.historyPath.isEmpty())
            noteFailure(found.historyFailure, source);
    }
    // A plist found by either lookup wins, and any reason noted on the way is dropped; only a
    // missing plist goes on to the database lookups, which add to the same kept reason.
    if (!found.historyPath.isEmpty()) {
        found.historyFailure.clear();
        found.historyFormat = HistoryFormat::Plist;
        return found;
    }
    // Safari's own domain first; current systems (iOS 14 and later among
    // them) back the database up in the home domain instead.
    for (const QString& domain : {safariDomain(), QStringLiteral("HomeDomain")}) {
        // Each domain is tried in turn; when both answer empty, historyPath stays empty and
        // historyFormat stays None.
        found.historyPath = source.GetPathForDeviceFileNameInDomain(
            QStringLiteral("Library/Safari/History.db"), domain);
        if (!found.historyPath.isEmpty()) {
            found.historyFailure.clear();
            found.historyFormat = HistoryFormat::Database;
            break;
        }
        noteFailure(found.historyFailure, source);
    }
    return found;
}

Loaded load(BackupFileSource& source, const QTimeZone& zone)
{
    const Located found = locate(source);
    Loaded loaded;
    loaded.bookmarksFailure = found.bookmarksFailure;
    loaded.historyFailure = found.historyFailure;
    if (!found.bookmarksPath.isEmpty()) {
        loaded.bookmarksFound = true;
        loaded.bookmarks = std::make_shared<QELSafariBookmarksDbReader>();
        if (loaded.bookmarks->loadSafariBookmarksFromDbPath(found.bookmarksPath)) {
            // The empty visitor only makes the walk read every folder now; each folder lands in
            // the reader's cache, so later getBookmarksForParentId calls answer from memory.
            loaded.bookmarks->walkTree(
                [](const QELSafariBookmarkItem&, const QELSafariBookmarkItem*, int) {});
            // lastError is set by any folder read that failed during the walk, even though loading
            // the file succeeded.
            if (!loaded.bookmarks->lastError().isEmpty())
                loaded.bookmarksError = loaded.bookmarks->lastError();
        } else {
            loaded.bookmarksError = loaded.bookmarks->lastError();
        }
        // A folder that could not be read holds no bookmarks that can be
        // trusted: none are shown rather than a tree with holes.
        if (!loaded.bookmarksError.isEmpty()) {
            loaded.errors << QStringLiteral("bookmarks: ") + loaded.bookmarksError;
            // bookmarksFound stays true while bookmarks becomes null, which tells a file that was
            // found but unreadable from one that was absent.
            loaded.bookmarks.reset();
        }
    }
    loaded.historyFormat = found.historyFormat;
    switch (found.historyFormat) {
    case HistoryFormat::Database:
        loaded.history = std::make_shared<QELWebHistoryFromDBReader>(zone);
        break;
    case HistoryFormat::Plist:
    // None gets a plist reader too, so history is never null; that reader is never populated.
    case HistoryFormat::None:
        loaded.history = std::make_shared<QELWebHistoryFromPlistReader>(zone);
        break;
    }
    if (found.historyFormat != HistoryFormat::None) {
        loaded.historyFound = true;
        // The boolean answer is not used: lastError decides. The database reader answers true for
        // a file without a needed table or column but still sets lastError, so that case lands in
        // historyError too.
        loaded.history->populateWebHistoryFromPath(found.historyPath);
        if (!loaded.history->lastError().isEmpty()) {
            loaded.historyError = loaded.history->lastError();
            loaded.errors << QStringLiteral("history: ") + loaded.historyError;
        }
    }
    return loaded;
}

} // namespace SafariBackupData
