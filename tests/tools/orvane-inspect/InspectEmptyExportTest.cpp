// SPDX-License-Identifier: GPL-3.0-or-later
// An export of a phone that holds nothing of a kind (no contacts, notes or
// voicemail) is no failure: every subcommand's --export of an empty store
// exits 0, as its listing does, and only says on standard error that there
// was nothing to export.
#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "CalendarFixture.h"
#include "CallHistoryFixture.h"
#include "NoteStoreFixture.h"
#include "SafariFixture.h"
#include "SmsDbBuilder.h"
#include "ToolRun.h"
#include "VoicemailFixture.h"

namespace {

struct EmptyStore {
    const char* subcommand;
    // Writes the empty store into the folder of copies.
    std::function<bool(const QString&)> write;
    // Whether the run says "nothing to export" (the exports that are copy
    // runs; the others write nothing and say nothing).
    bool saysNothing;
};

TEST(InspectEmptyExport, AnExportOfNothingSucceedsAsTheListingDoes)
{
    const EmptyStore stores[] = {
        {"contacts",
         [](const QString& folder) {
             return AddressBookFixture().write(folder + QStringLiteral("/AddressBook.sqlitedb"));
         },
         true},
        {"messages", [](const QString& folder) { return SmsDbBuilder().write(folder + "/sms.db"); },
         true},
        {"notes",
         [](const QString& folder) {
             NoteStoreFixture::Store store;
             store.layout = NoteStoreFixture::Layout::Later;
             store.accounts = {{1, QStringLiteral("iCloud")}};
             store.folders = {{20, QStringLiteral("Notes")}};
             return NoteStoreFixture::writeNoteStore(folder + "/NoteStore.sqlite", store);
         },
         false},
        {"voicemail",
         [](const QString& folder) {
             return VoicemailFixture::writeVoicemailDb(folder + "/voicemail.db", {});
         },
         true},
        {"calendars",
         [](const QString& folder) {
             return CalendarFixture::write(folder + "/Calendar.sqlitedb", {});
         },
         true},
        {"calls",
         [](const QString& folder) {
             return CallHistoryFixture::writeCallHistoryDb(folder + "/call_history.db", {});
         },
         false},
        {"safari",
         [](const QString& folder) {
             return SafariFixture::writeBookmarksDb(folder + "/Bookmarks.db", {});
         },
         true},
    };
    for (const EmptyStore& store : stores) {
        SCOPED_TRACE(store.subcommand);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString copies = dir.filePath(QStringLiteral("copies"));
        ASSERT_TRUE(QDir().mkpath(copies));
        ASSERT_TRUE(store.write(copies));
        const ToolRun listing =
            runTool(QStringLiteral(ORVANE_INSPECT_PATH), {store.subcommand, copies});
        ASSERT_EQ(listing.exitCode, 0) << listing.err.constData();
        const QString exported = dir.filePath(QStringLiteral("exported"));
        const ToolRun run = runTool(QStringLiteral(ORVANE_INSPECT_PATH),
                                    {store.subcommand, copies, "--export", exported});
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_EQ(run.out, listing.out);
        EXPECT_FALSE(run.err.contains("There was nothing to copy")) << run.err.constData();
        if (store.saysNothing) {
            EXPECT_TRUE(run.err.contains("nothing to export")) << run.err.constData();
        }
    }
}

} // namespace
