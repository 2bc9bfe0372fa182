// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect safari FOLDER`: Safari's bookmarks and history as the
// internet category reads them, through the same lookups, and with --export
// the shortcut files the category saves.
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include "InspectExport.h"
#include "InspectJson.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "QELSafariBookmarksDbReader.h"
#include "QELWebHistoryReader.h"
#include "SafariBackupData.h"
#include "SafariShortcut.h"

namespace {

using InspectJson::text;

int inspectSafari(const InspectRequest& request)
{
    SafariBackupData::Loaded loaded = SafariBackupData::load(request.source);
    // A file that could not be had is a failure with its cause, never "no
    // bookmarks" or "no history", even when the other file was read.
    if (!loaded.bookmarksFailure.isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("Bookmarks.db"),
                                              loaded.bookmarksFailure);
    if (!loaded.historyFailure.isEmpty())
        return InspectSubcommands::failLookup(QStringLiteral("Safari's history"),
                                              loaded.historyFailure);
    if (!loaded.bookmarksFound && !loaded.historyFound)
        return InspectSubcommands::fail(
            QStringLiteral("%1 holds no Bookmarks.db, History.plist or History.db")
                .arg(request.input));
    // A file that was there but could not be read is a failure with its
    // cause too: its list would print as empty.
    if (!loaded.bookmarksError.isEmpty())
        return InspectSubcommands::fail(QStringLiteral("Bookmarks.db could not be read: ")
                                        + loaded.bookmarksError);
    if (!loaded.historyError.isEmpty())
        return InspectSubcommands::fail(QStringLiteral("Safari's history could not be read: ")
                                        + loaded.historyError);

    QList<SafariShortcut::Entry> shortcuts;
    if (!request.exportFolder.isNull()) {
        if (loaded.bookmarks) {
            loaded.bookmarks->walkTree(
                [&](const QELSafariBookmarkItem& item, const QELSafariBookmarkItem*, int) {
                    if (!item.isFolder())
                        shortcuts.append({item.title(), item.url()});
                });
        }
        for (const QELSafariHistoryItem& item : loaded.history->allItems())
            shortcuts.append({item.title(), item.address()});
    }

    int exported = InspectSubcommands::kSucceeded;
    if (!request.exportFolder.isNull()) {
        if (!QDir().mkpath(request.exportFolder))
            return InspectSubcommands::fail(
                QStringLiteral("cannot make %1").arg(request.exportFolder),
                InspectSubcommands::kWriteFailed);
        // Only web addresses become shortcuts, as in the window; a run ends
        // as the window's does.
        exported = InspectExport::ended(SafariShortcut::saveAll(request.exportFolder, shortcuts),
                                        QStringLiteral("the shortcuts"), request.exportFolder);
        shortcuts.clear();
    }

    // What was read is printed even when shortcuts could not be written.
    InspectJsonStream out;
    out.beginObject();
    out.beginArray(QStringLiteral("bookmarks"));
    if (loaded.bookmarks) {
        loaded.bookmarks->walkTree(
            [&](const QELSafariBookmarkItem& item, const QELSafariBookmarkItem* folder, int) {
                if (item.isFolder())
                    return;
                QJsonObject bookmark;
                bookmark.insert(QStringLiteral("title"), text(item.title()));
                bookmark.insert(QStringLiteral("url"), text(item.url()));
                bookmark.insert(QStringLiteral("folder"),
                                folder ? text(folder->title()) : QJsonValue(QJsonValue::Null));
                out.value(bookmark);
            });
    }
    out.end();
    out.beginArray(QStringLiteral("history"));
    for (const QELSafariHistoryItem& item : loaded.history->allItems()) {
        QJsonObject entry;
        entry.insert(QStringLiteral("url"), text(item.address()));
        entry.insert(QStringLiteral("title"), text(item.title()));
        entry.insert(QStringLiteral("date"), InspectJson::date(item.lastVisitied()));
        entry.insert(QStringLiteral("visits"), InspectJson::number(item.visitCount()));
        out.value(entry);
    }
    out.end();
    const int printed = out.finish();
    return exported != InspectSubcommands::kSucceeded ? exported : printed;
}

[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("safari"),
    QStringLiteral("Safari's bookmarks and history (FOLDER of Bookmarks.db, History.plist or "
                   "History.db); --export DIR writes the shortcut files"),
    InspectSubcommand::Input::FolderOrBackup,
    true,
    QString(),
    {},
    inspectSafari,
});

} // namespace
