// SPDX-License-Identifier: GPL-3.0-or-later
// An export of a phone that holds nothing of a kind (no contacts, notes or
// voicemail) is no failure: every subcommand's --export of an empty store
// exits 0, as its listing does, and says on standard error, in the same line
// for all, that there was nothing to export.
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
    // What the run names in its "<what>: nothing to export" line.
    const char* what;
};

TEST(InspectEmptyExport, AnExportOfNothingSucceedsAsTheListingDoes)
{
    const EmptyStore stores[] = {
        {"contacts",
         [](const QString& folder) {
             return AddressBookFixture().write(folder + QStringLiteral("/AddressBook.sqlitedb"));
         },
         "the vCards"},
        {"messages", [](const QString& folder) { return SmsDbBuilder().write(folder + "/sms.db"); },
         "the conversations"},
        {"notes",
         [](const QString& folder) {
             NoteStoreFixture::Store store;
             store.layout = NoteStoreFixture::Layout::Later;
             store.accounts = {{1, QStringLiteral("iCloud")}};
             store.folders = {{20, QStringLiteral("Notes")}};
             return NoteStoreFixture::writeNoteStore(folder + "/NoteStore.sqlite", store);
         },
         "the notes"},
        {"voicemail",
         [](const QString& folder) {
             return VoicemailFixture::writeVoicemailDb(folder + "/voicemail.db", {});
         },
         "the voicemail audio"},
        {"calendars",
         [](const QString& folder) {
             return CalendarFixture::write(folder + "/Calendar.sqlitedb", {});
         },
         "the calendar files"},
        {"calls",
         [](const QString& folder) {
             return CallHistoryFixture::writeCallHistoryDb(folder + "/call_history.db", {});
         },
         "the call log page"},
        {"safari",
         [](const QString& folder) {
             return SafariFixture::writeBookmarksDb(folder + "/Bookmarks.db", {});
         },
         "the shortcuts"},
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
        EXPECT_TRUE(
            run.err.contains(QByteArray("orvane-inspect: ") + store.what + ": nothing to export\n"))
            << run.err.constData();
        // Nothing was there to write, so nothing is written.
        EXPECT_TRUE(QDir(exported).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
            << QDir(exported).entryList(QDir::Files).join(' ').toStdString();
    }
}

} // namespace
