// SPDX-License-Identifier: GPL-3.0-or-later
// Where a voicemail's audio comes from and what the copy job names and writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FailingCacheFolder.h"
#include "FolderBackupFileSource.h"
#include "Locations.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELCopyVoiceMails.h"
#include "QELVoiceMailItem.h"
#include "QELVoiceMailUtilities.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "VoicemailTestSupport.h"

using namespace VoicemailTest;

namespace {

// A fixed British locale, so the date part of each copy name is day, month name and year whatever
// the test machine's own locale is.
const QLocale kBritish(QLocale::English, QLocale::UnitedKingdom);

// Gives the whole file, or an empty array when it cannot be opened, so a missing copy fails the
// comparison with expected audio instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers one prepared file for every question, as a backup that hands out
// a file under its own name would.
class OneFileSource : public BackupFileSource {
public:
    explicit OneFileSource(QString path)
        : m_path(std::move(path))
    {
    }
    // The tests here use only the domain file lookup, so the other queries answer nothing.
    QString GetPathToDataOfType(int) override { return {}; }
    // Records each request as "domain:path" and returns the prepared path whatever was asked;
    // built with an empty path, it stands for a backup that lacks the file.
    QString GetPathForDeviceFileNameInDomain(const QString& path, const QString& domain) override
    {
        asked << domain + QLatin1Char(':') + path;
        return m_path;
    }
    QList<QELDeviceBackupListingItem> GetAllFilesInDomain(const QString&) override { return {}; }
    // Requests in the order they came, checked to see which device path the lookup built from an
    // id.
    QStringList asked;

private:
    QString m_path;
};

TEST(VoicemailAudio, ComesAsAnAmrCopyAndLeavesTheSourceAsItWas)
{
    QTemporaryDir dir;
    // Voicemail 7's audio goes into the folder-backed backup; the size argument picks the fixture
    // audio compared below.
    ASSERT_TRUE(writeAudio(dir.path(), 7, 10));
    FolderBackupFileSource source(dir.path());
    const QString path = QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(7, &source);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(QStringLiteral(".amr")));
    EXPECT_TRUE(path.startsWith(Locations::temporaryFolder()));
    EXPECT_EQ(readAll(path), VoicemailFixture::amrAudio(10));
    // The backup's own file is still there, so the lookup copied it rather than moving it.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Library/Voicemail/7.amr"))));
    // Each call makes a copy of its own.
    const QString again = QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(7, &source);
    // Two lookups of one id give two different paths, and the second does not remove the first
    // copy.
    EXPECT_NE(again, path);
    EXPECT_TRUE(QFile::exists(path));
}

// An id the backup lacks and a null source both come back as an empty path, not as an error.
TEST(VoicemailAudio, MissingAudioIsNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeAudio(dir.path(), 1));
    FolderBackupFileSource source(dir.path());
    EXPECT_TRUE(QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(2, &source).isEmpty());
    EXPECT_TRUE(QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(2, nullptr).isEmpty());
}

TEST(VoicemailAudio, AnAnswerWithoutTheExtensionGetsAFreeAmrName)
{
    // The backup's copy is named by its backup file name; "<name>.amr" is
    // already taken beside it.
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("test"));
    ASSERT_FALSE(scratch.isEmpty());
    // The source answers with this name, which has no extension, so the lookup must add ".amr";
    // that name is already taken beside it, so the expected result is numbered as "3f2a 1.amr",
    // with a space before the number.
    const QString answer = scratch + QStringLiteral("/3f2a");
    ASSERT_TRUE(VoicemailFixture::writeAmrFile(answer, 4));
    ASSERT_TRUE(VoicemailFixture::writeAmrFile(answer + QStringLiteral(".amr"), 1));
    OneFileSource source(answer);
    const QString path = QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(12, &source);
    // Exactly one request is made: the home-domain path built from id 12.
    EXPECT_EQ(source.asked, QStringList{QStringLiteral("HomeDomain:Library/Voicemail/12.amr")});
    EXPECT_EQ(path, scratch + QStringLiteral("/3f2a 1.amr"));
    EXPECT_EQ(readAll(path), VoicemailFixture::amrAudio(4));
    // The file that held the name is untouched.
    EXPECT_EQ(readAll(answer + QStringLiteral(".amr")), VoicemailFixture::amrAudio(1));
}

TEST(VoicemailAudio, AFileOutsideTheTemporaryFolderIsCopiedNeverMoved)
{
    QTemporaryDir backup;
    const QString inBackup = backup.filePath(QStringLiteral("3f2a"));
    ASSERT_TRUE(VoicemailFixture::writeAmrFile(inBackup, 4));
    OneFileSource source(inBackup);
    const QString path = QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(12, &source);
    ASSERT_FALSE(path.isEmpty());
    // The copy lands in the temporary folder although the source lies outside it, and the source
    // keeps its content.
    EXPECT_TRUE(path.startsWith(Locations::temporaryFolder()));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".amr")));
    EXPECT_EQ(readAll(inBackup), VoicemailFixture::amrAudio(4));
}

// Builds a queue item in which only id, sender name and date vary; duration, phone number and the
// third contact argument are the same for every item.
QELVoiceMailItem item(qint64 id, const QString& name, const QDateTime& date)
{
    QELVoiceMailItem v;
    v.id = id;
    v.dateRecorded = date;
    v.duration = 3;
    v.contact = QELVoiceMailContact(QStringLiteral("+1 555 0100"), name, true);
    return v;
}

QDateTime at(int hour, int minute, int second)
{
    // Local time, as the names show it.
    return QDateTime(QDate(2023, 5, 3), QTime(hour, minute, second));
}

// Each test gets a fresh temporary folder holding "copies" (the target) and "device" (the backup),
// plus a job wired to the recording delegate. Members are destroyed in reverse order, so the job
// goes before the delegate it points to, and the folder goes last.
class VoicemailCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_target = m_dir.filePath(QStringLiteral("copies"));
        m_device = m_dir.filePath(QStringLiteral("device"));
        ASSERT_TRUE(QDir().mkpath(m_target));
        ASSERT_TRUE(QDir().mkpath(m_device));
        m_job.setDelegate(&m_events);
        m_job.setLocale(kBritish);
        // Tests can replace this backup before calling run, as the cancel and no-backup tests do.
        m_job.setDeviceBackUp(std::make_shared<FolderBackupFileSource>(m_device));
    }
    // Wraps the items in QVariant, queues them, starts the copy and waits for the delegate's end
    // event, then returns the target's file names sorted, hidden ones included so a leftover
    // partial file would show.
    QStringList run(const QList<QELVoiceMailItem>& items)
    {
        QVariantList queue;
        for (const QELVoiceMailItem& v : items)
            queue.append(QVariant::fromValue(v));
        m_job.setItemQueue(queue);
        m_job.setBaseCopyPath(m_target);
        m_job.startCopy();
        // A non-fatal check, because gtest's ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(m_events.waitForAllItemsCopied());
        QStringList names = QDir(m_target).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }

    QTemporaryDir m_dir;
    QString m_target;
    QString m_device;
    RecordingCopyDelegate m_events;
    QELCopyVoiceMails m_job;
};

TEST_F(VoicemailCopy, NamesEachFileBySenderAndDateAndNumbersRepeats)
{
    struct Case {
        QString name;
        QDateTime date;
        QString expected;
    };
    // Each case gives sender, recording time and expected name. Seconds are dropped, so the second
    // case falls in the first's minute and gets " 1". Slashes become underscores, as do the two
    // leading dots, so "../../escape" cannot climb out of the target. An empty date leaves just
    // the sender.
    const QList<Case> cases = {
        {QStringLiteral("Ann Lee"), at(15, 56, 5), QStringLiteral("Ann Lee 3 May 2023 15_56.amr")},
        // The same minute: numbered, never replacing the first.
        {QStringLiteral("Ann Lee"), at(15, 56, 40),
         QStringLiteral("Ann Lee 3 May 2023 15_56 1.amr")},
        {QStringLiteral("AC/DC"), at(9, 5, 0), QStringLiteral("AC_DC 3 May 2023 09_05.amr")},
        {QStringLiteral("../../escape"), at(10, 0, 0),
         QStringLiteral("___.._escape 3 May 2023 10_00.amr")},
        {QStringLiteral("No Date"), QDateTime(), QStringLiteral("No Date.amr")},
    };
    QList<QELVoiceMailItem> items;
    QStringList expected;
    for (int i = 0; i < cases.size(); ++i) {
        // Ids start at 1, and the audio size 2 + i differs per case, so each file can be matched
        // to its own recording below.
        ASSERT_TRUE(writeAudio(m_device, i + 1, 2 + i));
        items.append(item(i + 1, cases[i].name, cases[i].date));
        expected.append(cases[i].expected);
    }
    // Sorted because run returns a sorted listing.
    expected.sort();
    EXPECT_EQ(run(items), expected);
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].expected.toStdString());
        EXPECT_EQ(readAll(m_target + QLatin1Char('/') + cases[i].expected),
                  VoicemailFixture::amrAudio(2 + i));
    }
    EXPECT_EQ(m_job.failedItemCount(), 0u);
    // One begin per item, in queue order and with the raw sender name, then a single end event.
    EXPECT_EQ(m_events.order(),
              (QStringList{"begin Ann Lee", "begin Ann Lee", "begin AC/DC", "begin ../../escape",
                           "begin No Date", "all done"}));
    // Nothing left outside the chosen folder.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(VoicemailCopy, AnEarlierCopyStaysAndMissingAudioCountsAsNotCopied)
{
    // A file already holding the name that voicemail 1 would take.
    const QString earlier = m_target + QStringLiteral("/Ann Lee 3 May 2023 15_56.amr");
    QFile old(earlier);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older copy");
    old.close();
    // Only voicemail 1 gets audio; voicemail 2 is queued without any.
    ASSERT_TRUE(writeAudio(m_device, 1, 6));
    // Voicemail 2 has no audio in the backup.
    EXPECT_EQ(run({item(1, QStringLiteral("Ann Lee"), at(15, 56, 0)),
                   item(2, QStringLiteral("Bob"), at(16, 0, 0))}),
              (QStringList{QStringLiteral("Ann Lee 3 May 2023 15_56 1.amr"),
                           QStringLiteral("Ann Lee 3 May 2023 15_56.amr")}));
    // The earlier file keeps its content, and the new copy takes the " 1" name instead.
    EXPECT_EQ(readAll(earlier), QByteArray("older copy"));
    EXPECT_EQ(readAll(m_target + QStringLiteral("/Ann Lee 3 May 2023 15_56 1.amr")),
              VoicemailFixture::amrAudio(6));
    // The item without audio is one failure, yet it still sent a begin, so begins counts both
    // items.
    EXPECT_EQ(m_job.failedItemCount(), 1u);
    EXPECT_EQ(m_events.begins().size(), 2u);
}

namespace {

// The backup of the folder, which cancels the job when the audio of one
// voicemail is asked for: the cancel lands while that voicemail is in hand.
class CancelAtAudio : public FolderBackupFileSource {
public:
    CancelAtAudio(const QString& folder, qint64 id)
        : FolderBackupFileSource(folder)
        , m_id(id)
    {
    }
    // Cancels when the requested path contains "/<id>.", as in "Library/Voicemail/2.amr", and
    // still answers normally, so the job finds the file and must drop it because of the cancel.
    QString GetPathForDeviceFileNameInDomain(const QString& path, const QString& domain) override
    {
        if (job && path.contains(QStringLiteral("/%1.").arg(m_id)))
            job->cancelCopy();
        return FolderBackupFileSource::GetPathForDeviceFileNameInDomain(path, domain);
    }
    // Set after construction; while it is null, no cancel is made.
    QELCopy* job = nullptr;

private:
    qint64 m_id;
};

} // namespace

// A cancel abandons the recording in hand as the other copies do: no partial
// or hidden file, not counted as copied and not as failed.
TEST_F(VoicemailCopy, ACancelAbandonsTheRecordingInHand)
{
    // Three recordings with distinct audio sizes.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(writeAudio(m_device, i, 40 * (i + 1)));
    // The cancel comes while voicemail 2's audio is being fetched.
    auto backup = std::make_shared<CancelAtAudio>(m_device, 2);
    backup->job = &m_job;
    m_job.setDeviceBackUp(backup);
    const QStringList names = run({item(1, QStringLiteral("Ann"), at(9, 0, 0)),
                                   item(2, QStringLiteral("Bob"), at(10, 0, 0)),
                                   item(3, QStringLiteral("Cy"), at(11, 0, 0))});
    // Only the first copy exists: the second was in hand at the cancel, and the third never
    // started.
    EXPECT_EQ(names, QStringList{QStringLiteral("Ann 3 May 2023 09_00.amr")});
    const QELCopyOutcome outcome = m_events.lastOutcome();
    EXPECT_TRUE(outcome.cancelled);
    // The copied count equals the files present, here 1.
    EXPECT_EQ(outcome.copied, quint32(names.size()));
    EXPECT_EQ(outcome.failed, 0u);
    // The title gives the cancel and the count copied out of those queued; the detail is empty
    // because nothing failed.
    EXPECT_EQ(QELCopyEndMessage::title(outcome, QStringLiteral("done")),
              QStringLiteral("Copy cancelled: 1 of 3 copied"));
    EXPECT_EQ(QELCopyEndMessage::detail(outcome), QString());
    // Begins for items 1 and 2 only.
    EXPECT_EQ(m_events.begins().size(), 2u);
}

TEST_F(VoicemailCopy, WithoutABackupTheRunEndsAtOnce)
{
    // With no backup, run still returns, because the end event arrives although no item began.
    m_job.setDeviceBackUp(nullptr);
    EXPECT_TRUE(run({item(1, QStringLiteral("Ann"), at(1, 0, 0))}).isEmpty());
    EXPECT_TRUE(m_events.begins().empty());
}

TEST_F(VoicemailCopy, ARestartedRunTakesNothingOfTheOldQueue)
{
    QList<QELVoiceMailItem> first;
    // Thirty items, so the first run may still be copying when it is cancelled.
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE(writeAudio(m_device, i, 2));
        first.append(item(i, QStringLiteral("First"), at(1, i, 0)));
    }
    QVariantList queue;
    for (const QELVoiceMailItem& v : first)
        queue.append(QVariant::fromValue(v));
    m_job.setItemQueue(queue);
    m_job.setBaseCopyPath(m_target);
    m_job.startCopy();
    // A new request while the first run may still go: cancel, refill, start.
    m_job.cancelCopy();
    const QStringList names = run({item(1, QStringLiteral("Second"), at(2, 0, 0))});
    // Checked with contains: some of the first run's files may have been written before the
    // cancel.
    EXPECT_TRUE(names.contains(QStringLiteral("Second 3 May 2023 02_00.amr")));
    // Only the new run reports: the old one's events are dropped.
    EXPECT_EQ(m_events.order(), (QStringList{"begin Second", "all done"}));
    EXPECT_EQ(m_job.failedItemCount(), 0u);
}

} // namespace

// Audio the backup holds that could not be copied out because the
// computer's temporary folder is full or read-only is not copied, and never
// told as a file the device no longer has.
TEST_F(VoicemailCopy, AudioThatCouldNotBeHadOnTheComputerIsNeverSaidMissing)
{
    ASSERT_TRUE(writeAudio(m_device, 1, 6));
    // Runs the body once for each fault, with full telling which one; a false result means the
    // faults could not be set up, and the test is skipped.
    const bool made =
        FailingCacheFolder::forEachFault(m_dir.path(), [&](const QString&, bool full) {
            SCOPED_TRACE(full ? "full" : "read-only");
            RecordingCopyDelegate events;
            // A fresh job and delegate for each fault, so counts from one fault do not carry into
            // the next.
            QELCopyVoiceMails job;
            job.setDelegate(&events);
            job.setLocale(kBritish);
            job.setDeviceBackUp(std::make_shared<FolderBackupFileSource>(m_device));
            job.setItemQueue(
                {QVariant::fromValue(item(1, QStringLiteral("Ann Lee"), at(15, 56, 0)))});
            job.setBaseCopyPath(m_target);
            job.startCopy();
            ASSERT_TRUE(events.waitForAllItemsCopied());
            // No file at all in the target, hidden ones included.
            EXPECT_EQ(QDir(m_target).entryList(QDir::Files | QDir::Hidden), QStringList());
            EXPECT_EQ(job.failedItemCount(), 1u);
            // The backup does hold this audio, so the failure must not be reported as missing on
            // the device.
            EXPECT_NE(job.outcome().firstFailure, CopyFailure::MissingOnDevice);
            FolderBackupFileSource source(m_device);
            QString error;
            // A namer for the target, as one run would use, passed straight to copyVoiceMail.
            SafePath::UniqueNamer namer = QELCopyVoiceMails::namerForRun(m_target);
            EXPECT_EQ(
                QELCopyVoiceMails::copyVoiceMail(item(1, QStringLiteral("Ann Lee"), QDateTime()),
                                                 &source, namer, kBritish, nullptr, &error),
                QELCopyVoiceMails::CopyResult::NoAudio);
            // The error text names the fault: "is full" for a full disk, "cannot be written" for a
            // read-only one.
            EXPECT_TRUE(error.contains(full ? QStringLiteral("is full")
                                            : QStringLiteral("cannot be written")))
                << error.toStdString();
        });
    if (!made)
        GTEST_SKIP() << FailingCacheFolder::kNotReady;
}

// Audio a backup hands out in place (outside the computer's temporary
// folder) is copied into a private folder made there: when that folder's
// disk is full or read-only, the audio is said to be had not with the
// folder's cause, by the job and by the look-up alike, never as audio the
// device lacks; audio the backup has not is still none.
TEST_F(VoicemailCopy, AudioWhosePrivateFolderCouldNotBeMadeIsToldWithItsCause)
{
    // The backup's file sits outside the temporary folder, so the lookup must make a private
    // folder to copy it into.
    const QString inBackup = m_dir.filePath(QStringLiteral("in-place/3f2a"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(inBackup).path()));
    ASSERT_TRUE(VoicemailFixture::writeAmrFile(inBackup, 4));
    const bool made =
        FailingCacheFolder::forEachFault(m_dir.path(), [&](const QString& cache, bool full) {
            SCOPED_TRACE(full ? "full" : "read-only");
            const QString said =
                full ? QStringLiteral("is full") : QStringLiteral("cannot be written");
            struct Case {
                const char* what;
                bool held;
            };
            // The source either hands back the in-place file or an empty path for audio the backup
            // lacks.
            for (const Case& c : {Case{"held in place", true}, Case{"not held", false}}) {
                SCOPED_TRACE(c.what);
                OneFileSource source(c.held ? inBackup : QString());
                // Starts out non-empty, so the test sees the lookup overwrite it, clearing it when
                // there is no audio.
                QString failure = QStringLiteral("stale");
                EXPECT_TRUE(
                    QELVoiceMailUtilities::getVoiceMailPathFromIdFromBackUp(5, &source, &failure)
                        .isEmpty());
                if (c.held) {
                    // Held audio fails with both the fault wording and the cache folder's path.
                    EXPECT_TRUE(failure.contains(said)) << failure.toStdString();
                    EXPECT_TRUE(failure.contains(cache)) << failure.toStdString();
                } else {
                    EXPECT_EQ(failure, QString());
                }
                QString error;
                SafePath::UniqueNamer namer = QELCopyVoiceMails::namerForRun(m_target);
                // Clears the recorded failure kind, so last() reflects only this call.
                CopyFailures::clear();
                EXPECT_EQ(QELCopyVoiceMails::copyVoiceMail(
                              item(5, QStringLiteral("Ann Lee"), at(9, 0, 0)), &source, namer,
                              kBritish, nullptr, &error),
                          QELCopyVoiceMails::CopyResult::NoAudio);
                // For held audio, the job's error puts a fixed prefix before the lookup's failure
                // text; for absent audio it gives a separate no-audio message.
                EXPECT_EQ(error,
                          c.held ? QStringLiteral("the audio of voicemail 5 could not be copied "
                                                  "out of the backup: ")
                                  + failure
                                 : QStringLiteral("the backup has no audio for voicemail 5"));
                // Held audio that cannot be copied out is Failed; absent audio is MissingOnDevice.
                EXPECT_EQ(CopyFailures::last(),
                          c.held ? CopyFailure::Failed : CopyFailure::MissingOnDevice);
            }
            // Neither case leaves any file in the target.
            EXPECT_EQ(QDir(m_target).entryList(QDir::Files | QDir::Hidden), QStringList());
            // The backup's file is only read.
            EXPECT_EQ(readAll(inBackup), VoicemailFixture::amrAudio(4));
        });
    if (!made)
        GTEST_SKIP() << FailingCacheFolder::kNotReady;
}
