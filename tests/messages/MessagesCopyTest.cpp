// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of conversations into a folder: one page each, their names, the
// range, cancelling and what the end of the run counts.
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include "MessagesPageSupport.h"
#include "MessagesTestSupport.h"
#include "QELCopyMessages.h"
#include "QELMessagesDBReaderProtocol.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"

using namespace MessagesTest;

namespace {

// Answers each conversation with one message of its number; can hold a read
// until the test lets it go.
class ScriptedReader : public QELMessagesDBReaderProtocol {
public:
    // Always succeeds; the job gets its conversations from its queue, so the list here stays
    // empty.
    bool loadMessages() override { return true; }
    QList<QELMessagesConversation> getConversationList() override { return {}; }
    // Called by the copy job while the test thread may read askedDates, hence the mutex. The id is
    // recorded before the hold, so a test can wait on a read that is still blocked.
    QList<QELMessageDetail> getMessagesFromConversationWithStartDateAndEndDate(
        const QELMessagesConversation& conversation, const QDateTime& startDate,
        const QDateTime& endDate) override
    {
        {
            QMutexLocker lock(&m_mutex);
            asked.append({startDate, endDate});
        }
        reads.record(conversation.conversationId());
        // Spins while the test holds the read, which keeps the job inside one conversation until
        // the test lets go.
        while (hold.load())
            std::this_thread::yield();
        // One message per conversation at a fixed UTC time, with text "message <id>", so a page
        // shows which conversation it came from.
        QELMessageDetail message;
        message.setTime(utc(2014, 3, 10));
        message.setMessage(QStringLiteral("message %1").arg(conversation.conversationId()));
        return {message};
    }
    // Returns a copy taken under the lock, so it can be iterated while the job may still append.
    QList<std::pair<QDateTime, QDateTime>> askedDates()
    {
        QMutexLocker lock(&m_mutex);
        return asked;
    }
    // Set and cleared by the test thread and polled inside the read, hence atomic.
    std::atomic<bool> hold{false};
    EventRecorder<qint64> reads;

private:
    QMutex m_mutex;
    QList<std::pair<QDateTime, QDateTime>> asked;
};

// Each test gets a job writing into its own temporary folder, through a delegate that records each
// announcement in order. m_job is declared last, so it is destroyed before the delegate and reader
// it was given.
class CopyMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_job.setDelegate(&m_delegate);
        // A fixed locale and the UTC zone keep dates in page names, such as "01 Mar 2014", the
        // same on every machine.
        m_job.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        m_job.setTimeZone(QTimeZone::utc());
        m_job.setReaders({m_reader});
        m_job.setBaseCopyPath(m_dir.path());
    }
    // Every item has the address "+1555" with the title as the participant's name. withReader
    // false leaves the conversation without a reader, which the job counts as not copied.
    QVariant item(const QString& title, qint64 id, bool withReader = true)
    {
        QELMessagesConversation c;
        QELMessageParticipant p;
        p.setAddress(QStringLiteral("+1555"));
        p.setName(title);
        c.setParticipants({p});
        c.setConversationId(id);
        if (withReader)
            c.setConversationDBReader(m_reader.get());
        return QVariant::fromValue(c);
    }
    // File names only, sorted by name, so the expectations can be written as one ordered list.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_dir;
    // The job holds the reader as a shared pointer through setReaders, while each conversation
    // carries only its raw pointer.
    std::shared_ptr<ScriptedReader> m_reader = std::make_shared<ScriptedReader>();
    RecordingCopyDelegate m_delegate;
    QELCopyMessages m_job;
};

// Three conversations titled "T" get "T.html", "T (1).html" and "T (2).html", and the third one's
// message lands in "T (2).html". Every item is announced with "begin", followed by one "all done".
TEST_F(CopyMessages, ConversationsOfOneTitleGetNumberedPagesAndEachIsAnnounced)
{
    m_job.setItemQueue({item("T", 1), item("T", 2), item("T", 3), item("Zoë", 4)});
    m_job.startCopy();
    ASSERT_TRUE(m_delegate.waitForAllItemsCopied());
    EXPECT_EQ(files(), (QStringList{"T (1).html", "T (2).html", "T.html", "Zoë.html"}));
    EXPECT_TRUE(readPage(m_dir.filePath(QStringLiteral("T (2).html")))
                    .contains(QStringLiteral("message 3")));
    EXPECT_EQ(m_delegate.order(),
              (QStringList{"begin T", "begin T", "begin T", "begin Zoë", "all done"}));
    EXPECT_EQ(m_job.failedItemCount(), 0u);
    // Without a range, each read gets two invalid dates, meaning no bounds.
    for (const auto& asked : m_reader->askedDates()) {
        EXPECT_FALSE(asked.first.isValid());
        EXPECT_FALSE(asked.second.isValid());
    }
}

// One person's SMS and WhatsApp conversations: the second page says which it is.
TEST_F(CopyMessages, TwoServicesOfOnePersonNameTheirServiceNotANumber)
{
    auto ofService = [&](qint64 id, quint64 type, bool iMessage) {
        QVariant v = item(QStringLiteral("Alice Moreau"), id);
        auto c = v.value<QELMessagesConversation>();
        c.setConversationType(type);
        c.setIsIMessage(iMessage);
        return QVariant::fromValue(c);
    };
    m_job.setItemQueue({ofService(1, 0, false), ofService(2, 1, false), ofService(3, 0, true),
                        ofService(4, 0, false)});
    m_job.startCopy();
    ASSERT_TRUE(m_delegate.waitForAllItemsCopied());
    EXPECT_EQ(files(),
              (QStringList{"Alice Moreau (1).html", "Alice Moreau (WhatsApp).html",
                           "Alice Moreau (iMessage).html", "Alice Moreau.html"}));
    EXPECT_TRUE(readPage(m_dir.filePath(QStringLiteral("Alice Moreau (WhatsApp).html")))
                    .contains(QStringLiteral("message 2")));
    EXPECT_EQ(m_job.failedItemCount(), 0u);
}

TEST_F(CopyMessages, ARangeLimitsTheReadsAndNamesThePages)
{
    // The page name gives only the days of the range, in "dd MMM yyyy", while the reader is asked
    // with the exact times passed, 08:00 and 20:00 included.
    m_job.setStartDate(utc(2014, 3, 1, 8));
    m_job.setEndDate(utc(2014, 3, 31, 20));
    m_job.setItemQueue({item("T", 1)});
    m_job.startCopy();
    ASSERT_TRUE(m_delegate.waitForAllItemsCopied());
    EXPECT_EQ(files(), QStringList{"T (01 Mar 2014 - 31 Mar 2014).html"});
    ASSERT_EQ(m_reader->askedDates().size(), 1);
    EXPECT_EQ(m_reader->askedDates().first(),
              std::make_pair(utc(2014, 3, 1, 8), utc(2014, 3, 31, 20)));
}

TEST_F(CopyMessages, CancellingStopsTheConversationInHandLeavesNothingAndStillEnds)
{
    // Set before starting, so the first read blocks until it is released below.
    m_reader->hold = true;
    m_job.setItemQueue({item("A", 1), item("B", 2), item("C", 3)});
    m_job.startCopy();
    // Waits until the job is inside conversation A, then cancels while that read is still held.
    ASSERT_TRUE(m_reader->reads.waitForCount(1));
    m_job.cancelCopy();
    m_reader->hold = false;
    // A cancelled run still ends with its "all done", so this wait returns.
    ASSERT_TRUE(m_delegate.waitForAllItemsCopied());
    // One conversation may hold gigabytes: a cancel stops inside it, and its
    // page is not left half-written.
    EXPECT_EQ(files(), QStringList());
    // Only A was read; B and C were never started.
    EXPECT_EQ(m_reader->reads.count(), 1u);
}

TEST_F(CopyMessages, UnwrittenConversationsAreCountedAtTheEnd)
{
    struct Case {
        const char* name;
        bool folderUsable;
        QVariantList items;
        quint32 notCopied;
        QStringList files;
    };
    const QList<Case> cases = {
        {"a conversation without reader", true, {item("A", 1, false), item("B", 2)}, 1, {"B.html"}},
        {"a folder that cannot be made", false, {item("A", 1), item("B", 2)}, 2, {}},
        {"nothing queued", true, {}, 0, {}},
    };
    // Each case builds its own job, delegate and folder; only the reader is shared with the
    // fixture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QString folder = dir.path();
        // A regular file named "file" stands where the base folder's parent would have to be, so
        // "file/sub" cannot be created and every queued item fails.
        if (!c.folderUsable) {
            QFile blocker(dir.filePath(QStringLiteral("file")));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            folder = blocker.fileName() + QStringLiteral("/sub");
        }
        RecordingCopyDelegate delegate;
        QELCopyMessages job;
        job.setDelegate(&delegate);
        job.setReaders({m_reader});
        job.setBaseCopyPath(folder);
        job.setItemQueue(c.items);
        job.startCopy();
        ASSERT_TRUE(delegate.waitForAllItemsCopied());
        EXPECT_EQ(job.failedItemCount(), c.notCopied);
        if (c.folderUsable) {
            // Only a usable folder has files to list.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), c.files);
        }
    }
}

} // namespace
