// SPDX-License-Identifier: GPL-3.0-or-later
// The call log copy job: the file it names, what it reports, and that an
// older page is replaced only by a complete new one.
#include <cerrno>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AddressBookFixture.h"
#include "CallLogTestSupport.h"
#include "CopyFailure.h"
#include "HtmlReading.h"
#include "QELCallLogHTMLGenerator.h"
#include "QELCallLogStoreDataReader.h"
#include "QELCopyCallLogs.h"
#include "QELCopyEndMessage.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "SmallDisk.h"

using namespace CallLogTest;

namespace {

// Builds a call on day `day` of April 2024 whose address ends in the day and whose duration is day
// × 10; for example, day 3 gives "+15550003" and 30.
QELCallLogEntryDetail call(const QString& name, int day)
{
    QELCallLogEntryDetail entry;
    entry.setName(name);
    entry.setAddress(QStringLiteral("+1555000") + QString::number(day));
    entry.setDate(utc(2024, 4, day));
    entry.setDuration(day * 10);
    return entry;
}

// Days are numbered from 1 in list order, so each call gets its own date, address and duration; an
// empty list gives no calls.
QList<QELCallLogEntryDetail> callsOf(const QStringList& names)
{
    QList<QELCallLogEntryDetail> calls;
    int day = 0;
    for (const QString& name : names)
        calls.append(call(name, ++day));
    return calls;
}

// Wraps each call in a QVariant for the job's item queue.
QVariantList items(const QList<QELCallLogEntryDetail>& calls)
{
    QVariantList list;
    for (const QELCallLogEntryDetail& c : calls)
        list.append(QVariant::fromValue(c));
    return list;
}

TEST(CallLogCopyFileName, IsTheOneParticipantsSafeNameOrCallLogs)
{
    struct Case {
        QStringList names;
        const char* file;
    };
    // One name, even given twice, names the page. Several names, none, an empty one or ".." fall
    // back to "Call Logs.html". Slashes become underscores, and "../x" has its dots replaced as
    // well. The 300-character name has no exact file expected; it is held only to the checks
    // below: at most 255 UTF-8 bytes, a ".html" ending and no slash.
    const Case cases[] = {
        {{"Ann Lee"}, "Ann Lee.html"},
        {{"Ann Lee", "Ann Lee"}, "Ann Lee.html"},
        {{"Ann Lee", "Bo"}, "Call Logs.html"},
        {{}, "Call Logs.html"},
        {{"+44 20 7946 0018"}, "+44 20 7946 0018.html"},
        {{"a/b"}, "a_b.html"},
        {{"../x"}, "___x.html"},
        {{".."}, "Call Logs.html"},
        {{""}, "Call Logs.html"},
        {{"<script>O'Brien"}, "<script>O'Brien.html"},
        {{QString(300, QLatin1Char('x'))}, nullptr},
    };
    for (const Case& c : cases) {
        // The trace keeps the first 40 characters of the names joined by '|', which is enough to
        // tell the cases apart.
        SCOPED_TRACE(c.names.join(QLatin1Char('|')).left(40).toStdString());
        const QString name = QELCopyCallLogs::fileNameForCalls(callsOf(c.names));
        if (c.file) {
            EXPECT_EQ(name, QString::fromUtf8(c.file));
        }
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_TRUE(name.endsWith(QStringLiteral(".html")));
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
    }
}

class CallLogCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_job.setDelegate(&m_delegate);
    }
    // Cancels any earlier copy before setting the queue and folder and starting. It then waits on
    // the delegate with the number of runs made so far. A failed wait fails the test, but the
    // folder is still returned.
    QString run(const QList<QELCallLogEntryDetail>& calls, const QString& folder)
    {
        m_job.cancelCopy();
        m_job.setItemQueue(items(calls));
        m_job.setBaseCopyPath(folder);
        m_job.startCopy();
        EXPECT_TRUE(m_delegate.waitForAllItemsCopied(++m_runs));
        return folder;
    }
    // A file that cannot be opened reads as empty, so a missing page differs from any written one.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QELCopyCallLogs m_job;
    RecordingCopyDelegate m_delegate;
    size_t m_runs = 0;
};

// Two calls with the same name make one page, and each call is reported. A second copy under the
// same name goes to "Ann 1.html" and leaves the first page as it was.
TEST_F(CallLogCopy, WritesOnePageReportsEachCallAndASecondCopyIsNumberedBesideIt)
{
    const QList<QELCallLogEntryDetail> first = callsOf({"Ann", "Ann"});
    run(first, m_dir.path());
    const QString path = m_dir.filePath(QStringLiteral("Ann.html"));
    EXPECT_EQ(contents(path), QELCallLogHTMLGenerator::generateHTMLForCallLogs(first).toUtf8());
    EXPECT_EQ(m_delegate.order(), (QStringList{"begin Ann", "begin Ann", "all done"}));
    const auto begins = m_delegate.begins();
    ASSERT_EQ(begins.size(), 2u);
    // Items are numbered from 1, so the second of two reports 2 of 2.
    EXPECT_EQ(begins[1].itemNumber, 2u);
    EXPECT_EQ(begins[1].itemCount, 2u);
    EXPECT_TRUE(begins[1].senderClass == typeid(QELCopyCallLogs));
    EXPECT_EQ(m_job.failedItemCount(), 0u);

    const QList<QELCallLogEntryDetail> second = callsOf({"Ann"});
    run(second, m_dir.path());
    EXPECT_EQ(contents(path), QELCallLogHTMLGenerator::generateHTMLForCallLogs(first).toUtf8());
    EXPECT_EQ(contents(m_dir.filePath(QStringLiteral("Ann 1.html"))),
              QELCallLogHTMLGenerator::generateHTMLForCallLogs(second).toUtf8());
    // Nothing but the pages: no temporary file is left beside them.
    QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    // entryList is unsorted by default, so the list is sorted before comparing. Hidden files are
    // listed so that a dot-named temporary file would show.
    files.sort();
    EXPECT_EQ(files, (QStringList{"Ann 1.html", "Ann.html"}));
}

// Even with nothing to copy, the job reports its ending once. Without a folder, both calls are
// counted as failed and the ending is reported a second time.
TEST_F(CallLogCopy, AnEmptyQueueOrNoFolderWritesNothingAndStillEnds)
{
    run({}, m_dir.path());
    EXPECT_EQ(m_delegate.allItemsCopied().size(), 1u);
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
    EXPECT_EQ(m_job.failedItemCount(), 0u);
    // Calls without a folder could not be saved, and say so.
    run(callsOf({"Ann", "Bo"}), QString());
    EXPECT_EQ(m_delegate.allItemsCopied().size(), 2u);
    EXPECT_EQ(m_job.failedItemCount(), 2u);
}

TEST_F(CallLogCopy, APageThatCannotBeWrittenCountsItsCallsAndLeavesTheOlderFileWhole)
{
    // The disk fills up while the page is written: nothing is left of it.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Call Logs.html")));
    {
        // The injected ENOSPC failure is active only inside this block. A directory already holds
        // the page's name, and after the failure it must still be a directory with no file left
        // beside it.
        CopyFailures::ScopedInjectedWriteFailure full(ENOSPC, 100);
        run(callsOf({"Ann", "Bo", "Cy"}), m_dir.path());
    }
    EXPECT_EQ(m_job.failedItemCount(), 3u);
    EXPECT_EQ(m_job.outcome().firstFailure, CopyFailure::DiskFull);
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("Call Logs.html"))).isDir());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // A folder that does not exist.
    run(callsOf({"Ann"}), m_dir.filePath(QStringLiteral("missing/deeper")));
    // A folder path that does not exist fails its one call.
    EXPECT_EQ(m_job.failedItemCount(), 1u);
}

// Each way the copy ends, as the window tells it, on a real small disk: the
// text, nothing of the page left where it was not written whole.
TEST_F(CallLogCopy, EachEndingOnASmallDiskSaysWhatIsOnDisk)
{
    // room is the bytes left free on the disk; end is the expected top line and detail joined by
    // '|', with %1 standing for the disk's path.
    struct Case {
        const char* name;
        bool readOnly;
        qint64 room;
        QString end;
        QStringList files;
    };
    const QList<Case> cases = {
        {"done", false, 64 * 1024, QStringLiteral("done|"), {"Call Logs.html"}},
        {"read-only",
         true,
         0,
         QStringLiteral("Nothing was copied|3 items could not be copied: the folder %1 is "
                        "read-only"),
         {}},
        {"full",
         false,
         0,
         QStringLiteral("Nothing was copied|3 items could not be copied: the disk holding %1 is "
                        "full"),
         {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own 256 KiB disk under a numbered folder.
        SmallDisk disk(m_dir.filePath(QString::number(index++)), 256 * 1024);
        // Without a mounted disk, the rest of the test is skipped, including any remaining cases.
        if (!disk.mounted())
            GTEST_SKIP() << SmallDisk::kNotMounted;
        ASSERT_TRUE(c.readOnly ? disk.makeReadOnly() : disk.fillLeaving(c.room));
        run(callsOf({"Ann", "Bo", "Cy"}), disk.path());
        const QELCopyOutcome outcome = m_job.outcome();
        // The end names the folder it could not write into.
        EXPECT_EQ(QELCopyEndMessage::topLine(outcome, QStringLiteral("done")) + QLatin1Char('|')
                      + QELCopyEndMessage::detail(outcome),
                  c.end.contains("%1") ? c.end.arg(disk.path()) : c.end);
        QStringList files = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        // The filler file is left out, so only pages are compared.
        files.removeAll(QStringLiteral(".filler"));
        EXPECT_EQ(files, c.files);
    }
}

} // namespace

namespace {

// The saved page, read back: a contact's calls under the name with the number
// beside it, a stranger's under the number, withheld calls as "No Caller ID".
TEST_F(CallLogCopy, TheSavedPageNamesEveryPartyAsThePageDoes)
{
    // The person's number is stored as "+90 212 555 0134", while the history records it as "011 90
    // 212 555 01 34". The page must show the name with the number as recorded.
    AddressBookFixture book;
    book.phone(book.person(AddressBookFixture::Person::named("Elif", "Yılmaz")),
               QStringLiteral("+90 212 555 0134"));
    const QString bookPath = m_dir.filePath(QStringLiteral("AddressBook.sqlitedb"));
    ASSERT_TRUE(book.write(bookPath));
    using namespace CallLogTest;
    const QString history =
        writeHistory(Generation::StoreWithTextAddress, m_dir.path(),
                     {{QStringLiteral("011 90 212 555 01 34"), utc(2024, 1, 1), 10, false, false},
                      {QStringLiteral("+15550000134"), utc(2024, 1, 2), 20, false, false},
                      {QString(), utc(2024, 1, 3), 30, false, true}});
    QELCallLogStoreDataReader reader(history, bookPath, QString());
    ASSERT_TRUE(reader.loadCallLog());
    const QList<QELCallLogEntryDetail> calls =
        reader.getCallLogForParticipants(reader.getCallLogParticipantList());
    ASSERT_EQ(calls.size(), 3);
    const QString out = m_dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    run(calls, out);
    const QString page = QString::fromUtf8(contents(out + QStringLiteral("/Call Logs.html")));
    EXPECT_TRUE(page.contains(QStringLiteral("Elif Yılmaz (011 90 212 555 01 34) on")))
        << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("from +15550000134 on")));
    EXPECT_TRUE(page.contains(QStringLiteral("</div>No Caller ID on")));
    // One separator for each call.
    EXPECT_EQ(page.count(QStringLiteral("<hr size=1 noshade/>")), 3);
}

} // namespace

// The saved page as a browser reads it: UTF-8 it says, every element closed.
TEST_F(CallLogCopy, TheSavedPageDeclaresItsEncodingAndIsWellFormed)
{
    // The same name twice gives exactly one page. Its non-ASCII characters and markup must come
    // back as plain text in the page's text.
    run(callsOf({"Zoë € <b>", "Zoë € <b>"}), m_dir.path());
    const QStringList pages = QDir(m_dir.path()).entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_EQ(pages.size(), 1);
    const HtmlReading page = readHtmlFile(m_dir.filePath(pages.first()));
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    EXPECT_TRUE(page.declared);
    EXPECT_EQ(page.encoding, QStringLiteral("utf-8"));
    EXPECT_TRUE(page.hasHead);
    EXPECT_EQ(page.unbalanced, QStringList()) << page.unbalanced.join(", ").toStdString();
    EXPECT_TRUE(page.text.contains(QStringLiteral("Zoë € <b>"))) << page.text.toStdString();
}
