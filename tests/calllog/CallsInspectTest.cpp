// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect calls` run as a program over a folder of copies of each
// call history generation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "CallLogTestSupport.h"
#include "FolderBackupFileSource.h"
#include "QELCallLogReader.h"
#include "QELCopyCallLogs.h"
#include "QtPrinters.h"
#include "SQLiteDamage.h"
#include "SmallDisk.h"
#include "ToolRun.h"

using namespace CallLogTest;

namespace {

ToolRun inspect(const QStringList& arguments)
{
    return runTool(QStringLiteral(ORVANE_INSPECT_PATH), arguments);
}

class InspectCalls : public ::testing::TestWithParam<Generation> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("copies"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }
    QTemporaryDir m_dir;
    QString m_folder;
};

// Each generation writes the same four calls, and the program's JSON and exported page must both
// come out the same for every layout.
TEST_P(InspectCalls, PrintsEachParticipantsCallsAndExportsTheCopysPage)
{
    // Each call is address, time, duration, then two flags; the expected JSON shows the first flag
    // as outgoing and the second as a FaceTime call. Answered follows a non-zero duration: 65 and
    // 30 seconds are answered, 0 is not. A time given without an hour is printed as 12:00Z.
    ASSERT_FALSE(
        writeHistory(GetParam(), m_folder,
                     {{QStringLiteral("+15550100"), utc(2010, 6, 1, 8), 65, true, false},
                      {QStringLiteral("ann@example.com"), utc(2011, 2, 3), 0, false, true},
                      {QStringLiteral("+15550199"), utc(2012, 7, 4, 20, 15), 30, false, false},
                      {QStringLiteral("+15550100"), utc(2012, 1, 1), 0, true, false}})
            .isEmpty());
    AddressBookFixture book;
    const qint64 ann = book.person(AddressBookFixture::Person::named("Ann", "Lee"));
    // The book stores the number as "+1 555 0100", yet the history's "+15550100" must still
    // resolve to Ann. Ann's FaceTime call to her email also lands under her, so a phone and an
    // email of one person merge into one participant.
    book.phone(ann, QStringLiteral("+1 555 0100"));
    book.email(ann, QStringLiteral("ann@example.com"));
    ASSERT_TRUE(book.write(m_folder + QStringLiteral("/AddressBook.sqlitedb")));
    const qint64 cara = book.person(AddressBookFixture::Person::named("Cara", "May"));
    book.email(cara, QStringLiteral("cara@example.com"));
    // The book is written a second time so the file now holds Cara as well as Ann. Cara has only
    // an email in it, so her name for +15550199 can come only from the messages cache below.
    ASSERT_TRUE(book.write(m_folder + QStringLiteral("/AddressBook.sqlitedb")));
    // Only the messages cache names this number.
    ASSERT_TRUE(CallHistoryFixture::writeMobileSMSPlist(
        m_folder + QStringLiteral("/com.apple.MobileSMS.plist"),
        {{QStringLiteral("+15550199"), cara}}));

    const QString exportFolder = m_dir.filePath(QStringLiteral("export"));
    const ToolRun run =
        inspect({QStringLiteral("calls"), m_folder, QStringLiteral("--export"), exportFolder});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // Calls inside a participant are listed newest first. Ann's address is her number, not the
    // email her FaceTime call used.
    const QJsonObject expected = QJsonDocument::fromJson(R"({"participants": [
        {"name": "Ann Lee", "address": "+15550100", "calls": [
            {"date": "2012-01-01T12:00:00Z", "durationSeconds": 0, "direction": "outgoing",
             "answered": false, "service": "Phone"},
            {"date": "2011-02-03T12:00:00Z", "durationSeconds": 0, "direction": "incoming",
             "answered": false, "service": "FaceTime"},
            {"date": "2010-06-01T08:00:00Z", "durationSeconds": 65, "direction": "outgoing",
             "answered": true, "service": "Phone"}]},
        {"name": "Cara May", "address": "+15550199", "calls": [
            {"date": "2012-07-04T20:15:00Z", "durationSeconds": 30, "direction": "incoming",
             "answered": true, "service": "Phone"}]}]})")
                                     .object();
    EXPECT_EQ(run.json(), expected) << run.out.constData();

    // The page of every call, as the view's copy writes it with nothing selected.
    QFile page(exportFolder + QStringLiteral("/Call Logs.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The reference page is built in-process from the same folder, through the reader and
    // writePage, with every participant chosen. The tool's export must match it byte for byte.
    FolderBackupFileSource source(m_folder);
    auto reader = QELCallLogReader::makeReader(source);
    ASSERT_TRUE(reader && reader->loadCallLog());
    QTemporaryDir ours;
    QString ourPath;
    ASSERT_TRUE(QELCopyCallLogs::writePage(
        ours.path(), reader->getCallLogForParticipants(reader->getCallLogParticipantList()),
        &ourPath));
    QFile expectedPage(ourPath);
    ASSERT_TRUE(expectedPage.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll(), expectedPage.readAll());
}

// The suite runs once per history layout: one Call History database, three stores that keep the
// address differently or come from later systems, and one whose calls sit in the write-ahead log.
// generationName labels each case, so a failure names its layout.
INSTANTIATE_TEST_SUITE_P(EachGeneration, InspectCalls,
                         ::testing::Values(Generation::CallHistoryDb,
                                           Generation::StoreWithTextAddress,
                                           Generation::StoreWithBlobAddress,
                                           Generation::StoreOfLaterSystems,
                                           Generation::StoreWithCallsInWal),
                         [](const auto& info) { return generationName(info.param); });

TEST(InspectCallsInput, WithoutACallHistoryOrWithADamagedOneItRefusesWithAReason)
{
    QTemporaryDir dir;
    // Only an address book is present, so the run has names but no calls to read.
    ASSERT_TRUE(AddressBookFixture().write(dir.filePath(QStringLiteral("AddressBook.sqlitedb"))));
    ToolRun run = inspect({QStringLiteral("calls"), dir.path()});
    // A missing history and an unreadable one both end with exit code 2. Only the stderr text
    // tells them apart.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("no call history")) << run.err.constData();

    QFile damaged(dir.filePath(QStringLiteral("CallHistory.storedata")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The 16 bytes are the SQLite header text with its NUL, so the file passes as a database. Its
    // 200 0xff bytes cannot be read as pages, which gives "could not be read" rather than "no call
    // history".
    damaged.write(QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\xff'));
    damaged.close();
    run = inspect({QStringLiteral("calls"), dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("could not be read")) << run.err.constData();
}

// An export that cannot write its page ends as every export does: every
// call counted as not copied with the cause, no scratch file's name, and
// nothing left in the folder.
TEST(InspectCallsInput, AnExportIntoAFullOrReadOnlyDiskSaysWhyAndLeavesNothing)
{
    QTemporaryDir dir;
    // Two calls, so the expected "2 items" counts every call, not the participants.
    ASSERT_FALSE(writeHistory(Generation::CallHistoryDb, dir.path(),
                              {{QStringLiteral("+1111"), utc(2012, 1, 1), 1, false, false},
                               {QStringLiteral("+2222"), utc(2012, 1, 2), 5, true, false}})
                     .isEmpty());
    struct Case {
        const char* name;
        bool readOnly;
        QString end;
    };
    // %1 is the copied count; it is filled with 0 below because nothing can be written in either
    // case. The full-disk message leads with its cause and also ends with it.
    const QList<Case> cases = {
        {"read-only", true,
         QStringLiteral(
             "%1 of 2 items copied: 2 items could not be copied: the folder is read-only")},
        {"full", false,
         QStringLiteral("The disk is full: %1 of 2 items copied: 2 items could not be copied: the "
                        "disk is full")},
    };
    // The index gives each case its own mount point, so the second disk never reuses the first
    // one's path.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        SmallDisk disk(out.filePath(QString::number(index++)), 256 * 1024);
        // Without a mountable small disk the whole test is skipped, not just this case.
        if (!disk.mounted())
            GTEST_SKIP() << SmallDisk::kNotMounted;
        // One disk is made read-only; the other is filled to zero free bytes. Either way the page
        // write fails.
        ASSERT_TRUE(c.readOnly ? disk.makeReadOnly() : disk.fillLeaving(0));
        const ToolRun run =
            inspect({QStringLiteral("calls"), dir.path(), QStringLiteral("--export"), disk.path()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        // The whole of stderr is compared, so any extra line, such as a scratch file's name, fails
        // the case.
        EXPECT_EQ(QString::fromUtf8(run.err),
                  QStringLiteral("orvane-inspect: the call log page into %1: %2\n")
                      .arg(disk.path(), c.end.arg(0)));
        // Hidden files are listed too, so a leftover dot-file scratch counts. Only the .filler
        // that fillLeaving put there is allowed to stay.
        QStringList files = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral(".filler"));
        EXPECT_TRUE(files.isEmpty()) << files.join(QLatin1Char(',')).toStdString();
    }
}

TEST(InspectCallsInput, AnEmptyHistoryPrintsNoParticipants)
{
    QTemporaryDir dir;
    // With no calls a history file is still written; its path is non-empty, so the run has a
    // history to read.
    ASSERT_FALSE(writeHistory(Generation::CallHistoryDb, dir.path(), {}).isEmpty());
    const ToolRun run = inspect({QStringLiteral("calls"), dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // Success with no calls prints an empty participants array rather than failing.
    EXPECT_EQ(run.json().value(QStringLiteral("participants")).toArray().size(), 0);
}

// A history damaged mid-table ends the run as the messages' damage does:
// exit code 2, the file and "this database is damaged" on standard error,
// nothing on standard output. Damaged messages preferences only cost the
// names they give: the calls print, and standard error says which file.
TEST(InspectCallsInput, ADamagedHistoryFailsAndDamagedPreferencesAreAWarning)
{
    QTemporaryDir dir;
    QList<Call> calls;
    // The address is "+1555", i padded to seven digits, then 80 x's. The long addresses spread 600
    // distinct rows over many pages, so damage in the middle of the table hits rows the reader
    // must cross. For example, i = 42 gives "+15550000042xxx…".
    for (int i = 0; i < 600; ++i)
        calls.append({QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')) + QString(80, 'x'),
                      utc(2020, 1, 1), i});
    const QString store = writeHistory(Generation::StoreWithTextAddress, dir.path(), calls);
    // An intact copy is kept so the second half can restore the store after damaging it.
    ASSERT_TRUE(QFile::copy(store, dir.filePath(QStringLiteral("whole.storedata"))));
    ASSERT_TRUE(SQLiteDamage::damageMiddleOf(store, QStringLiteral("ZCALLRECORD")));
    ToolRun run = inspect({QStringLiteral("calls"), dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(
        run.err.startsWith("orvane-inspect: CallHistory.storedata: this database is damaged: "))
        << run.err.constData();

    // The damaged store is swapped back for the whole copy. The second run then fails, if at all,
    // only because of the preferences.
    ASSERT_TRUE(QFile::remove(store));
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("whole.storedata")), store));
    QFile plist(dir.filePath(QStringLiteral("com.apple.MobileSMS.plist")));
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    // A binary plist header followed by two 0xff bytes is too short to parse. The messages cache
    // is therefore damaged, not missing.
    plist.write("bplist00\xff\xff");
    plist.close();
    // The global preferences file is created and left empty, which is reported apart from damage
    // and falls back to region US.
    QFile preferences(dir.filePath(QStringLiteral(".GlobalPreferences.plist")));
    ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
    preferences.close();
    run = inspect({QStringLiteral("calls"), dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // Each of the 600 addresses is distinct, so losing the cache's names still leaves 600
    // participants.
    EXPECT_EQ(run.json().value(QStringLiteral("participants")).toArray().size(), 600);
    EXPECT_TRUE(run.err.contains("orvane-inspect: warning: the messages preferences "
                                 "com.apple.MobileSMS.plist are damaged"))
        << run.err.constData();
    EXPECT_TRUE(run.err.contains("orvane-inspect: warning: the global preferences "
                                 ".GlobalPreferences.plist are empty; numbers are read as of "
                                 "the region US"))
        << run.err.constData();
}

} // namespace
