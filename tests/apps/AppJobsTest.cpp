// SPDX-License-Identifier: GPL-3.0-or-later
// The apps copy jobs over the simulated device: Copy to the computer and the
// transfer into the music library.
#include <gtest/gtest.h>

#include <QSettings>
#include <QUrl>

#include "AppsTestSupport.h"
#include "FolderMediaLibraryHost.h"
#include "Plist.h"
#include "QELAppDetailSummary.h"
#include "QELCopyApps.h"
#include "QELTransferApps.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"

using namespace AppsTest;

namespace {

// Wraps each summary in a QVariant, in the given order, because the jobs take their queue as a
// QVariantList; an empty list gives an empty queue.
QVariantList queue(const QList<QELAppDetailSummary>& apps)
{
    QVariantList items;
    for (const QELAppDetailSummary& app : apps)
        items.append(QVariant::fromValue(app));
    return items;
}

// Gives empty bytes when the file cannot be opened, so a missing file shows up as a failed
// comparison and does not stop the test here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so a file can be put into the device's archives folder or the
// library's Apps folder before anything else has made them. It returns true only when the whole
// buffer was written.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each test gets a fresh temporary folder that holds the chosen output folder, the Music library
// folder and the simulated phone.
class AppJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The folder the user chose: it exists (a missing one is told, not made).
        m_out = m_dir.filePath(QStringLiteral("out"));
        QDir().mkpath(m_out);
        m_music = m_dir.filePath(QStringLiteral("Music"));
        // Two apps share the name "Notes" under different identifiers, so a second file must be
        // numbered. One name climbs out of the folder. "ArchiveFailures" makes the device fail to
        // archive the broken one.
        device()
            .builder()
            .app(QStringLiteral("com.example.notes"), app(QStringLiteral("Notes")))
            .app(QStringLiteral("com.other.notes"), app(QStringLiteral("Notes")))
            .app(QStringLiteral("com.example.evil"), app(QStringLiteral("../../evil")))
            .app(QStringLiteral("com.example.broken"), app(QStringLiteral("Broken")))
            .simulation(QStringLiteral("ArchiveFailures"),
                        QStringList{QStringLiteral("com.example.broken")});
    }
    Device& device() { return m_device; }

    // Runs the job over the apps and waits for the end of its run.
    template <class Job> void run(Job& job, const QList<QELAppDetailSummary>& apps)
    {
        // The delegate and device are set before the queue and the start. The wait ends at the
        // job's all-items-copied event. An ASSERT here returns only from this helper, not from the
        // test.
        job.setDelegate(&m_events);
        job.setDeviceInteface(&device().interface());
        job.setItemQueue(queue(apps));
        job.startCopy();
        ASSERT_TRUE(waitUntil([this] { return !m_events.allItemsCopied().empty(); }));
    }
    QString archivesFolder() const
    {
        // The simulated device leaves its archives here. The tests expect it to be empty after a
        // run and seed a leftover archive into it.
        return m_device.folder() + QStringLiteral("/afc/ApplicationArchives");
    }

    QTemporaryDir m_dir;
    QString m_out;
    QString m_music;
    // This is declared after m_dir, so m_dir is already made when its path is taken here.
    Device m_device{m_dir.filePath(QStringLiteral("phone"))};
    RecordingCopyDelegate m_events;
};

const QELAppDetailSummary kNotes{QStringLiteral("Notes"), QStringLiteral("com.example.notes")};
const QELAppDetailSummary kOtherNotes{QStringLiteral("Notes"), QStringLiteral("com.other.notes")};
const QELAppDetailSummary kEvil{QStringLiteral("../../evil"), QStringLiteral("com.example.evil")};
const QELAppDetailSummary kBroken{QStringLiteral("Broken"), QStringLiteral("com.example.broken")};
// This one has neither name nor identifier. In a copy run it counts as the one failed item, yet it
// still gets a begin event.
const QELAppDetailSummary kUnknown{};

TEST_F(AppJobs, CopyNamesFilesSafelyAndNumbersThemWithinARun)
{
    ASSERT_TRUE(device().connect());
    QELCopyApps job;
    job.setBaseCopyPath(m_out);
    // The two "Notes" apps give "Notes.ipa" and "Notes 1.ipa". The climbing name gives a flat name
    // inside m_out. The unknown app writes nothing.
    run(job, {kNotes, kOtherNotes, kEvil, kUnknown});
    QStringList files = QDir(m_out).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    EXPECT_EQ(files,
              (QStringList{QStringLiteral("Notes 1.ipa"), QStringLiteral("Notes.ipa"),
                           QStringLiteral("___.._evil.ipa")}));
    // This checks that the climbing name put no file beside the output folder.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("evil.ipa"))));
    EXPECT_TRUE(
        SimulatedInstallationProxy::isWholeZip(readAll(m_out + QStringLiteral("/Notes.ipa"))));
    EXPECT_TRUE(QDir(archivesFolder()).entryList(QDir::Files).isEmpty())
        << "every archive is removed";
    // There are four begins, one for each queued item, the failing one included.
    EXPECT_EQ(m_events.begins().size(), 4u);
    EXPECT_EQ(job.failedItemCount(), 1u) << "the app without an identifier";
    // The job closes the device's apps connection when its run ends.
    EXPECT_FALSE(device().interface().appsConnectionIsOpen());
}

TEST_F(AppJobs, CopyKeepsTheFileOfAnEarlierRunNumbersTheNewOneAndRemovesALeftoverArchiveFirst)
{
    // A file from an earlier run takes "Notes.ipa", so the new copy must become "Notes 1.ipa" and
    // the old bytes must stay. A leftover archive for the evil app is also waiting on the device.
    ASSERT_TRUE(writeBytes(m_out + QStringLiteral("/Notes.ipa"), "earlier"));
    ASSERT_TRUE(
        writeBytes(archivesFolder() + QStringLiteral("/com.example.evil.zip"), "left over"));
    ASSERT_TRUE(device().connect());
    QELCopyApps job;
    job.setBaseCopyPath(m_out);
    run(job, {kNotes, kEvil, kBroken});
    EXPECT_EQ(readAll(m_out + QStringLiteral("/Notes.ipa")), QByteArray("earlier"));
    EXPECT_TRUE(
        SimulatedInstallationProxy::isWholeZip(readAll(m_out + QStringLiteral("/Notes 1.ipa"))));
    EXPECT_TRUE(
        SimulatedInstallationProxy::isWholeZip(readAll(m_out + QStringLiteral("/___.._evil.ipa"))));
    EXPECT_EQ(job.failedItemCount(), 1u) << "the one the device could not archive";
    const QStringList calls = device().appCalls();
    // In the recorded device calls, the leftover archive must be removed before the new one is
    // made.
    EXPECT_LT(calls.indexOf(QStringLiteral("RemoveArchive com.example.evil")),
              calls.indexOf(QStringLiteral("Archive com.example.evil")));
}

TEST_F(AppJobs, TransferReplacesOnlyWithAWholeArchiveAndAddsToTheLibrary)
{
    // Both transfer jobs in this test share one host, so the second run sees the library the first
    // one wrote.
    auto host = std::make_shared<FolderMediaLibraryHost>(m_music);
    // The library folder's "Apps": a folder the user finds, not another system's.
    const QString folder = m_music + QStringLiteral("/Apps");
    // Older files sit in Apps. Notes must be replaced by a whole zip, and Broken must keep its
    // bytes because its archive fails.
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/Notes.ipa"), "older"));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/Broken.ipa"), "older broken"));
    ASSERT_TRUE(device().connect());
    QELTransferApps job;
    job.setMediaLibraryHost(host);
    EXPECT_EQ(job.mobileApplicationsFolder(), folder);
    run(job, {kNotes, kBroken});
    EXPECT_EQ(job.lastFolder(), folder);
    EXPECT_TRUE(
        SimulatedInstallationProxy::isWholeZip(readAll(folder + QStringLiteral("/Notes.ipa"))));
    EXPECT_EQ(readAll(folder + QStringLiteral("/Broken.ipa")), QByteArray("older broken"))
        << "a failed archive keeps the older file";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "no partial file is left";
    const QVariantMap library =
        Plist::readFile(m_music + QStringLiteral("/Orvane Library.xml")).toMap();
    const QVariantMap tracks = library.value(QStringLiteral("Tracks")).toMap();
    // Only Notes enters the library; the failed Broken app adds no track.
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(
        tracks.first().toMap().value(QStringLiteral("Location")).toString(),
        QUrl::fromLocalFile(folder + QStringLiteral("/Notes.ipa")).toString(QUrl::FullyEncoded));
    EXPECT_EQ(job.failedItemCount(), 1u);

    // Again: the file is replaced and the library keeps one entry for it.
    QELTransferApps again;
    // A second job gets a delegate of its own, because m_events already holds the first run's end
    // event and waiting on it would return at once.
    again.setMediaLibraryHost(host);
    RecordingCopyDelegate events;
    again.setDelegate(&events);
    again.setDeviceInteface(&device().interface());
    again.setItemQueue(queue({kNotes}));
    again.startCopy();
    ASSERT_TRUE(waitUntil([&] { return !events.allItemsCopied().empty(); }));
    // The replaced file still has a single track entry, not a second one.
    EXPECT_EQ(Plist::readFile(m_music + QStringLiteral("/Orvane Library.xml"))
                  .toMap()
                  .value(QStringLiteral("Tracks"))
                  .toMap()
                  .size(),
              1);
}

// Another system's library settings ("iTunesRecentDatabases") name folders
// no program here reads: the apps still go into the library folder's "Apps".
TEST_F(AppJobs, TransferGoesIntoTheLibraryFolderWhateverOlderSettingsSay)
{
    const QString first = m_dir.filePath(QStringLiteral("First"));
    const QString second = m_dir.filePath(QStringLiteral("Second"));
    // The recent-databases setting names two folders that are never created.
    QSettings().setValue(
        QLatin1String(FolderMediaLibraryHost::kRecentDatabasesKey),
        QStringList{
            QUrl::fromLocalFile(first + QStringLiteral("/iTunes Library.itl")).toString(),
            QUrl::fromLocalFile(second + QStringLiteral("/iTunes Library.itl")).toString()});
    QELTransferApps job;
    job.setMediaLibraryHost(std::make_shared<FolderMediaLibraryHost>(m_music));
    // The folder comes from the host's library folder alone.
    EXPECT_EQ(job.mobileApplicationsFolder(), m_music + QStringLiteral("/Apps"));
}

TEST_F(AppJobs, CancelEndsTheRunWithTheEndEventAndLeavesNoArchive)
{
    ASSERT_TRUE(device().connect());
    QELCopyApps job;
    job.setBaseCopyPath(m_out);
    job.setDelegate(&m_events);
    job.setDeviceInteface(&device().interface());
    job.setItemQueue(queue({kNotes, kOtherNotes, kEvil}));
    job.startCopy();
    // Cancel comes right after start, yet the run must still send its end event.
    job.cancelCopy();
    ASSERT_TRUE(waitUntil([this] { return !m_events.allItemsCopied().empty(); }));
    // At most one file may have been written before the cancel took effect.
    EXPECT_LE(QDir(m_out).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QDir(archivesFolder()).entryList(QDir::Files).isEmpty());
}

} // namespace
