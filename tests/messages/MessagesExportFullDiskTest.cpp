// SPDX-License-Identifier: GPL-3.0-or-later
// A messages export that runs out of room: a page is there only with every
// attachment it refers to, and a conversation not copied leaves nothing.
#include <cerrno>
#include <cstring>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "CopyFailure.h"
#include "MessagesPageSupport.h"
#include "QELCopyMessages.h"
#include "QELMessagesDBReaderProtocol.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"

using namespace MessagesTest;

namespace {

// Each conversation's messages: one picture each, named after the conversation.
class PictureReader : public QELMessagesDBReaderProtocol {
public:
    // Stores how many pictures each conversation's message list holds; with zero every
    // conversation comes back with no messages, since the loop below never runs.
    explicit PictureReader(int picturesEach)
        : m_picturesEach(picturesEach)
    {
    }
    // Loading always succeeds and the reader lists no conversations itself: the test hands the
    // export its three conversations through the item queue instead.
    bool loadMessages() override { return true; }
    QList<QELMessagesConversation> getConversationList() override { return {}; }
    // The date range is ignored. Picture i becomes a message stamped 9:i UTC, one minute apart, so
    // i must stay below 60 for QTime to be valid. Each message carries a single image/png piece at
    // the location pictureLocation gives for that conversation and index.
    QList<QELMessageDetail> getMessagesFromConversationWithStartDateAndEndDate(
        const QELMessagesConversation& conversation, const QDateTime&, const QDateTime&) override
    {
        QList<QELMessageDetail> messages;
        for (int i = 0; i < m_picturesEach; ++i) {
            QELMessageDetail message;
            message.setTime(QDateTime(QDate(2014, 3, 10), QTime(9, i), QTimeZone::utc()));
            message.setMessagePieces({QELMessagePiece(
                QStringLiteral("image/png"), 0, pictureLocation(conversation.conversationId(), i))});
            messages.append(message);
        }
        return messages;
    }
    // The conversation id fills both %1 placeholders and the picture index fills %2. For example,
    // conversation 2, picture 1 gives "~/Library/SMS/Attachments/2/IMG_21.PNG".
    static QString pictureLocation(qint64 conversation, int picture)
    {
        return QStringLiteral("~/Library/SMS/Attachments/%1/IMG_%1%2.PNG")
            .arg(conversation)
            .arg(picture);
    }

private:
    int m_picturesEach;
};

// A picture of `bytes` that no two share.
QByteArray picture(qint64 conversation, int number, qint64 bytes)
{
    // Eight fixed header bytes come first, then the decimal of conversation*100+number, which
    // makes each picture's bytes distinct while number stays below 100. The rest is padded with
    // one letter up to exactly `bytes`. For example, conversation 3, picture 1, 100000 bytes gives
    // 8 header bytes, "301" and 99989 'b's. `bytes` must exceed the header and digits.
    QByteArray data("\x89PNG\r\n\x1a\n", 8);
    data += QByteArray::number(conversation * 100 + number);
    data += QByteArray(bytes - data.size(), char('a' + number));
    return data;
}

// Pairs the job's outcome with the folder's file names, sorted by name; the names are printed when
// a count check fails.
struct Export {
    QELCopyOutcome outcome;
    QStringList files;
};

class MessagesExportOutOfRoom : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Three conversations of `picturesEach` pictures of `bytes` each, exported into `folder`.
    Export exportInto(const QString& folder, int picturesEach, qint64 bytes)
    {
        // Each run numbers its own copies folder (copies-1, copies-2, …), so two exports in one
        // test keep their extracted files apart.
        auto source = std::make_shared<FakeAttachmentSource>(
            m_dir.filePath(QStringLiteral("copies-%1").arg(++m_runs)));
        auto reader = std::make_shared<PictureReader>(picturesEach);
        QVariantList items;
        // Conversation ids 1 to 3. Each picture is registered in MediaDomain under its location
        // minus the leading "~/", which is the path relative to the home folder.
        for (qint64 id = 1; id <= 3; ++id) {
            for (int i = 0; i < picturesEach; ++i)
                source->add(QStringLiteral("MediaDomain"),
                            PictureReader::pictureLocation(id, i).mid(2), picture(id, i, bytes));
            QELMessagesConversation conversation;
            QELMessageParticipant person;
            person.setAddress(QStringLiteral("+155501%1").arg(id));
            person.setName(QStringLiteral("Person %1").arg(id));
            conversation.setParticipants({person});
            conversation.setConversationId(id);
            // The reader is passed as a raw pointer; the shared_ptr held here and by the job keeps
            // it alive for the whole export.
            conversation.setConversationDBReader(reader.get());
            items.append(QVariant::fromValue(conversation));
        }
        RecordingCopyDelegate delegate;
        QELCopyMessages job;
        job.setDelegate(&delegate);
        job.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        job.setTimeZone(QTimeZone::utc());
        job.setReaders({reader});
        job.setDeviceBackup(source);
        job.setBaseCopyPath(folder);
        job.setItemQueue(items);
        job.startCopy();
        // The outcome and file list are returned even if the wait reports failure, so the caller's
        // checks still run and print what was left.
        EXPECT_TRUE(delegate.waitForAllItemsCopied());
        return {job.outcome(), QDir(folder).entryList(QDir::Files, QDir::Name)};
    }

    QTemporaryDir m_dir;
    int m_runs = 0;
};

// Every file a page refers to is beside it, and every picture beside the
// pages is one a page refers to.
void expectWholePages(const QString& folder)
{
    // Only single-quoted src values are collected. Each is percent-decoded before the existence
    // check, e.g. "IMG_0001%20%281%29.jpg" is checked as "IMG_0001 (1).jpg".
    static const QRegularExpression reference(QStringLiteral("src='([^']+)'"));
    QStringList referred;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.html")}, QDir::Files)) {
        const QString page = readPage(folder + QLatin1Char('/') + name);
        for (auto match = reference.globalMatch(page); match.hasNext();) {
            const QString file = QUrl::fromPercentEncoding(match.next().captured(1).toUtf8());
            EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + file)) << name.toStdString() << ": " << file.toStdString();
            referred << file;
        }
    }
    // Only upper-case .PNG files are checked for a referring page, matching the names
    // pictureLocation gives.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.PNG")}, QDir::Files))
        EXPECT_TRUE(referred.contains(name)) << "a picture no page refers to: " << name.toStdString();
}

TEST_F(MessagesExportOutOfRoom, ADiskThatFillsLeavesNoPageWithoutItsPicturesNorPicturesWithoutPage)
{
    struct Case {
        const char* name;
        // Where the disk fills: within which conversation's pictures or page.
        qint64 afterBytes;
        // The number of conversations expected to be exported whole, counted in the outcome.
        quint32 copied;
    };
    // Each conversation is two pictures of 100,000 bytes and a page of a few kilobytes.
    const Case cases[] = {
        {"in the first picture of the second conversation", 210000, 1},
        {"in the second picture of the second conversation", 310000, 1},
        {"in the first picture of the first conversation", 50000, 0},
        {"in the pictures of the third conversation", 505000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = m_dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        Export done;
        {
            // The block limits the injected failure's lifetime to the export, so the directory
            // reads that follow run after it is destroyed.
            CopyFailures::ScopedInjectedWriteFailure full(ENOSPC, c.afterBytes);
            done = exportInto(folder, 2, 100000);
        }
        EXPECT_EQ(done.outcome.copied, c.copied);
        EXPECT_TRUE(done.outcome.stopped);
        EXPECT_EQ(done.outcome.firstFailure, CopyFailure::DiskFull);
        // A page is there only for each conversation counted as copied; a cut conversation must
        // leave no page.
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.html")}, QDir::Files).size(),
                  qsizetype(c.copied))
            << done.files.join(QLatin1Char(' ')).toStdString();
        // Two pictures per conversation copied, none of the others.
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.PNG")}, QDir::Files).size(),
                  qsizetype(2 * c.copied))
            << done.files.join(QLatin1Char(' ')).toStdString();
        expectWholePages(folder);
    }
}

// The same on a real small disk: each page that is there is the very page
// an export with room writes.
TEST_F(MessagesExportOutOfRoom, OnASmallDiskEveryPageThereIsTheOneARoomyExportWrites)
{
    // Mounting tmpfs needs privileges, so where the mount fails the test skips instead of failing.
    const QString small = m_dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(small));
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=4m,mode=0700")
        != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno)
                     << "); the injected full disk above stands in for it";
    // Detaches the mount when the test returns, including the early returns of a failed ASSERT, so
    // the temporary folder can then be removed.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(small)};

    const QString roomy = m_dir.filePath(QStringLiteral("roomy"));
    ASSERT_TRUE(QDir().mkpath(roomy));
    // 2,093,056 bytes, 4096 short of 2 MiB; one picture per conversation, so three conversations
    // cannot fit on the 4 MiB disk and the cut export must stop early.
    constexpr qint64 kPicture = 2 * 1024 * 1024 - 4096;
    // The roomy export runs first as the reference. picture() depends only on the ids, number and
    // size, so both exports write the same content.
    const Export all = exportInto(roomy, 1, kPicture);
    ASSERT_EQ(all.outcome.copied, 3u);
    const Export cut = exportInto(small, 1, kPicture);
    EXPECT_LT(cut.outcome.copied, 3u);
    EXPECT_EQ(cut.outcome.firstFailure, CopyFailure::DiskFull);
    EXPECT_EQ(QDir(small).entryList({QStringLiteral("*.html")}, QDir::Files).size(),
              qsizetype(cut.outcome.copied));
    // Each page left on the small disk must equal, byte for byte, the page of the same name
    // written with room.
    for (const QString& name : QDir(small).entryList({QStringLiteral("*.html")}, QDir::Files))
        EXPECT_EQ(readPage(small + QLatin1Char('/') + name),
                  readPage(roomy + QLatin1Char('/') + name))
            << name.toStdString();
    expectWholePages(small);
}

} // namespace
