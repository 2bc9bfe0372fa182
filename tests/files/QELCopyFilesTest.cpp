// SPDX-License-Identifier: GPL-3.0-or-later
// The file browser's copy job in both directions, on a simulated iOS device
// and on a disk-mode iPod's volume.
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "FilesTestDevice.h"
#include "LocalizedStrings.h"
#include "QELCopyEndMessage.h"
#include "QELCopyFiles.h"
#include "QELCopyItemBeginEventArgs.h"
#include "QELCopyOutcome.h"
#include "QELDeviceInterface.h"
#include "QtPrinters.h"
#include "RecordingCopyDelegate.h"
#include "RunningJobs.h"
#include "SmallDisk.h"

namespace {

// Keeps the failed count and the outcome the end event carries.
class CountingDelegate : public RecordingCopyDelegate {
public:
    void OnAllItemsCopiedEventWithOutcome(int copyType, quint32 notCopied,
                                          const QELCopyOutcome& outcome) override
    {
        outcomes.push_back(outcome);
        RecordingCopyDelegate::OnAllItemsCopiedEventWithOutcome(copyType, notCopied, outcome);
    }
    std::vector<QELCopyOutcome> outcomes;
    void OnAllItemsCopiedEventWithTypeNotCopied(int copyType, quint32 notCopied) override
    {
        failed.push_back(notCopied);
        RecordingCopyDelegate::OnAllItemsCopiedEventWithTypeNotCopied(copyType, notCopied);
    }
    std::vector<quint32> failed;
};

class QELCopyFilesTest : public ::testing::TestWithParam<DeviceKind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.connect());
        m_job.setDelegate(&m_events);
        m_job.setDeviceInteface(&m_device.device());
        m_target = m_device.scratch("target");
    }

    // Copies `selection` from `source` into the target folder and waits for the end.
    void copy(const QString& source, const QStringList& selection)
    {
        const size_t runs = m_events.allItemsCopied().size();
        m_job.cancelCopy();
        m_job.setSelection(selection);
        m_job.setDeviceSourceDirectory(source);
        m_job.setBaseCopyPath(m_target);
        m_job.startCopy();
        ASSERT_TRUE(m_events.waitForAllItemsCopied(runs + 1));
    }
    void put(const QString& localFolder, const QStringList& selection, const QString& deviceFolder)
    {
        const size_t runs = m_events.allItemsCopied().size();
        m_job.cancelCopy();
        m_job.setSelection(selection);
        m_job.setBaseCopyPath(localFolder);
        m_job.startPutToDeviceAtPath(deviceFolder);
        ASSERT_TRUE(m_events.waitForAllItemsCopied(runs + 1));
    }
    QStringList begins() const
    {
        QStringList descriptions;
        for (const auto& call : m_events.begins())
            descriptions << call.itemDescription;
        return descriptions;
    }

    FilesTestDevice m_device{GetParam()};
    CountingDelegate m_events;
    QELCopyFiles m_job;
    QString m_target;
};

TEST_P(QELCopyFilesTest, ACopyRebuildsTheFoldersBelowTheSourceFolder)
{
    struct Case {
        const char* name;
        QString source;
        QStringList selection;
        QStringList tree;
    };
    const std::vector<Case> cases = {
        {"a single file of the third column lands directly in the folder",
         "/DCIM/100APPLE",
         {"/DCIM/100APPLE/IMG_0001.JPG"},
         {"IMG_0001.JPG"}},
        {"a folder of the second column keeps its name",
         "/DCIM",
         {"/DCIM/100APPLE"},
         {"100APPLE/", "100APPLE/IMG_0001.JPG", "100APPLE/IMG_0002.JPG"}},
        {"items of the root, an empty folder among them (made as it is)",
         "/",
         {"/Empty", "/.profile", "/Downloads/Sub"},
         {".profile", "Downloads/", "Downloads/Sub/", "Downloads/Sub/deep.txt", "Empty/"}},
        {"non-ASCII names",
         "",
         {QStringLiteral("/café ünï.txt")},
         {QStringLiteral("café ünï.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_target).removeRecursively();
        QDir().mkpath(m_target);
        // An empty source folder is the root, as the browser's empty path is.
        copy(c.source.isEmpty() ? QStringLiteral("/") : c.source, c.selection);
        EXPECT_EQ(localTree(m_target), c.tree);
        EXPECT_EQ(m_events.failed.back(), 0u);
        // Each file and each empty folder is an item copied; the folders
        // made for the files are not counted apart.
        const QELCopyOutcome outcome = m_events.outcomes.back();
        quint32 items = 0;
        for (const QString& entry : c.tree)
            items += !entry.endsWith('/') || entry == "Empty/" ? 1 : 0;
        EXPECT_EQ(outcome.itemCount, items);
        EXPECT_EQ(outcome.copied, items);
        EXPECT_TRUE(outcome.complete());
    }
    EXPECT_EQ(readLocalFile(m_target + QStringLiteral("/café ünï.txt")), "accents");
}

TEST_P(QELCopyFilesTest, TheEventsNameEachFileAndEachEmptyFolderAfterTheOpeningEvent)
{
    copy("/DCIM", {"/DCIM/100APPLE", "/DCIM/Empty"});
    const auto calls = m_events.begins();
    ASSERT_EQ(calls.size(), 4u);
    // The opening event comes at once, on the main thread, without numbers.
    EXPECT_EQ(calls[0].itemDescription, L("COPYINGFILEFOLDER"));
    EXPECT_EQ(calls[0].itemNumber, 0u);
    EXPECT_EQ(
        begins().mid(1),
        (QStringList{"/DCIM/100APPLE/IMG_0001.JPG", "/DCIM/100APPLE/IMG_0002.JPG", "/DCIM/Empty"}));
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_TRUE(calls[i].onMainThread);
        EXPECT_EQ(calls[i].itemNumber, i);
        EXPECT_EQ(calls[i].itemCount, 3u);
        EXPECT_EQ(calls[i].senderClass, std::type_index(typeid(QELCopyFiles)));
    }
    EXPECT_EQ(m_events.allItemsCopied().size(), 1u);
    EXPECT_EQ(m_events.allItemsCopied().front().copyType, 0);
}

TEST_P(QELCopyFilesTest, AnEmptySelectionSendsOnlyTheOpeningAndTheEndEvents)
{
    copy("/", {});
    EXPECT_EQ(m_events.order(), (QStringList{"begin " + L("COPYINGFILEFOLDER"), "all done"}));
    put(m_device.scratch("empty"), {}, "/DCIM");
    EXPECT_EQ(m_events.order(),
              (QStringList{"begin " + L("COPYINGFILEFOLDER"), "all done", "all done"}));
}

// Each copy has its device file's date as the listing read it, for a file
// selected itself and for one found in a selected folder: the device is not
// asked about the file again once its copy begins.
TEST_P(QELCopyFilesTest, EachCopyHasTheDateTheListingRead)
{
    const auto setDate = [](const QString& path, const QDateTime& date) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite)
            && file.setFileTime(date, QFileDevice::FileModificationTime);
    };
    const QDateTime listed = QDateTime::fromSecsSinceEpoch(1'300'000'000, Qt::UTC);
    const QStringList files = {QStringLiteral("/Notes.txt"),
                               QStringLiteral("/Downloads/Sub/deep.txt")};
    for (const QString& file : files)
        ASSERT_TRUE(setDate(m_device.root() + file, listed));
    // Every file the copy starts on gets another date on the device.
    m_device.setOnCommunicating([&](const QString& devicePath) {
        setDate(m_device.root() + devicePath, listed.addYears(5));
    });
    copy(QStringLiteral("/"), {QStringLiteral("/Notes.txt"), QStringLiteral("/Downloads")});
    m_device.setOnCommunicating(nullptr);
    for (const QString& file : files) {
        SCOPED_TRACE(qPrintable(file));
        EXPECT_EQ(readLocalFile(m_target + file), readLocalFile(m_device.root() + file));
        EXPECT_EQ(QFileInfo(m_target + file).lastModified().toUTC(), listed);
    }
}

TEST_P(QELCopyFilesTest, AnExistingFileIsKeptAndCountedAsSkippedNotFailed)
{
    ASSERT_TRUE(writeLocalFile(m_target + "/100APPLE/IMG_0001.JPG", "mine"));
    copy("/DCIM", {"/DCIM/100APPLE"});
    EXPECT_EQ(readLocalFile(m_target + "/100APPLE/IMG_0001.JPG"), "mine");
    EXPECT_EQ(readLocalFile(m_target + "/100APPLE/IMG_0002.JPG"), "jpeg two");
    EXPECT_EQ(m_job.skippedItemCount(), 1u);
    EXPECT_EQ(m_events.failed.back(), 0u);
}

TEST_P(QELCopyFilesTest, APutMakesTheFoldersFirstAndASecondPutChangesNothing)
{
    const QString pictures = m_device.scratch("Pictures");
    ASSERT_TRUE(writeLocalFile(pictures + "/Trip/a.jpg", "trip a"));
    ASSERT_TRUE(writeLocalFile(pictures + "/Trip/.DS_Store", "ds"));
    ASSERT_TRUE(writeLocalFile(pictures + "/single.txt", "single"));
    put(pictures, {pictures + "/Trip", pictures + "/single.txt"}, "/DCIM");
    EXPECT_EQ(begins(),
              (QStringList{pictures + "/Trip", pictures + "/Trip/.DS_Store",
                           pictures + "/Trip/a.jpg", pictures + "/single.txt"}));
    EXPECT_EQ(readLocalFile(m_device.root() + "/DCIM/Trip/a.jpg"), "trip a");
    EXPECT_EQ(readLocalFile(m_device.root() + "/DCIM/Trip/.DS_Store"), "ds");
    EXPECT_EQ(readLocalFile(m_device.root() + "/DCIM/single.txt"), "single");
    EXPECT_EQ(m_events.failed.back(), 0u);

    const QStringList before = localTree(m_device.root());
    ASSERT_TRUE(writeLocalFile(pictures + "/Trip/a.jpg", "changed"));
    put(pictures, {pictures + "/Trip"}, "/DCIM");
    EXPECT_EQ(localTree(m_device.root()), before);
    EXPECT_EQ(readLocalFile(m_device.root() + "/DCIM/Trip/a.jpg"), "trip a");
    EXPECT_EQ(m_job.skippedItemCount(), 2u);
    EXPECT_EQ(m_events.failed.back(), 0u);
}

TEST_P(QELCopyFilesTest, FailedCopiesAndUploadsCountAsFailed)
{
    // A folder whose place is taken by a file, and an item that is gone.
    ASSERT_TRUE(writeLocalFile(m_target + "/100APPLE", "a file"));
    copy("/DCIM", {"/DCIM/100APPLE", "/DCIM/Gone.JPG"});
    EXPECT_EQ(m_events.failed.back(), 3u); // the folder's two files, the missing item
    EXPECT_EQ(readLocalFile(m_target + "/100APPLE"), "a file");

    // An upload into a device folder that is a file.
    const QString local = m_device.scratch("up");
    ASSERT_TRUE(writeLocalFile(local + "/x.txt", "x"));
    put(local, {local + "/x.txt", local + "/missing.txt"}, "/Notes.txt");
    EXPECT_EQ(m_events.failed.back(), 2u);
    EXPECT_EQ(readLocalFile(m_device.root() + "/Notes.txt"), "notes");
}

// A folder of the file's name is not the file there already, in either
// direction: the file fails, with that reason.
TEST_P(QELCopyFilesTest, AFileOverAFolderOfItsNameFailsWithItsReason)
{
    ASSERT_TRUE(QDir().mkpath(m_target + "/Notes.txt"));
    copy("/", {"/Notes.txt"});
    EXPECT_EQ(m_events.failed.back(), 1u);
    EXPECT_EQ(m_job.skippedItemCount(), 0u);
    EXPECT_EQ(m_job.outcome().firstFailure, CopyFailure::NameIsFolder);
    EXPECT_TRUE(QFileInfo(m_target + "/Notes.txt").isDir());

    const QString local = m_device.scratch("up");
    ASSERT_TRUE(writeLocalFile(local + "/DCIM", "not a folder"));
    ASSERT_TRUE(writeLocalFile(local + "/fine.txt", "fine"));
    put(local, {local + "/DCIM", local + "/fine.txt"}, "/");
    EXPECT_EQ(m_events.failed.back(), 1u);
    EXPECT_EQ(m_job.skippedItemCount(), 0u);
    const QELCopyOutcome outcome = m_job.outcome();
    EXPECT_EQ(outcome.firstFailure, CopyFailure::NameIsFolder);
    EXPECT_EQ(outcome.copied, 1u);
    EXPECT_EQ(QELCopyEndMessage::detail(outcome),
              "1 item could not be copied: a folder of the same name is there");
    EXPECT_TRUE(QFileInfo(m_device.root() + "/DCIM").isDir());
    EXPECT_EQ(readLocalFile(m_device.root() + "/fine.txt"), "fine");
}

// The bytes of the files below `paths` (files or folders), as a run counts them.
quint64 bytesBelow(const QStringList& paths)
{
    quint64 bytes = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile())
            bytes += quint64(info.size());
        QDirIterator files(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            bytes += quint64(QFileInfo(files.next()).size());
    }
    return bytes;
}

// The bar follows bytes both ways: the 12 MiB file moves it block by block
// while it is copied, and the run ends with it full.
TEST_P(QELCopyFilesTest, ProgressFollowsTheBytesOfTheFilesBothWays)
{
    const QString up = m_device.scratch("up");
    ASSERT_TRUE(writeLocalFile(up + "/Big/movie.mov", FilesTestDevice::bigFile()));
    ASSERT_TRUE(writeLocalFile(up + "/small.txt", "small"));
    const QString root = m_device.root();
    struct Case {
        const char* name;
        bool put;
        QString bigItem;
        quint64 total;
    };
    const std::vector<Case> cases{
        {"copy", false, "/Big/movie.mov",
         bytesBelow({root + "/Notes.txt", root + "/Big", root + "/Downloads"})},
        {"put", true, up + "/Big/movie.mov", bytesBelow({up + "/Big", up + "/small.txt"})},
    };
    const quint64 big = quint64(FilesTestDevice::bigFile().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_events.byteSteps().size();
        if (c.put)
            put(up, {up + "/Big", up + "/small.txt"}, "/Downloads");
        else
            copy("/", {"/Notes.txt", "/Big", "/Downloads"});
        EXPECT_EQ(m_events.failed.back(), 0u);

        const auto all = m_events.byteSteps();
        std::vector<RecordingCopyDelegate::ByteStep> steps;
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].itemNumber > 0) // not the opening event
                steps.push_back(all[i]);
        }
        ASSERT_FALSE(steps.empty());
        quint64 last = 0;
        for (const auto& step : steps) {
            EXPECT_EQ(step.byteCount, c.total);
            EXPECT_GE(step.bytesCopied, last);
            last = step.bytesCopied;
        }
        EXPECT_TRUE(steps.back().progress);
        EXPECT_EQ(steps.back().bytesCopied, c.total);

        // The big file's item: its start, then its blocks.
        const QStringList names = begins();
        const qsizetype bigAt = names.lastIndexOf(c.bigItem);
        ASSERT_GT(bigAt, 0);
        const quint32 bigNumber = m_events.begins()[size_t(bigAt)].itemNumber;
        quint64 startOfBig = 0;
        std::vector<quint64> inside;
        for (const auto& step : steps) {
            if (step.itemNumber != bigNumber)
                continue;
            if (!step.progress)
                startOfBig = step.bytesCopied;
            else if (step.bytesCopied < startOfBig + big)
                inside.push_back(step.bytesCopied - startOfBig);
        }
        EXPECT_GE(inside.size(), 2u) << "the bar did not move inside the 12 MiB file";
        for (quint64 bytes : inside)
            EXPECT_EQ(bytes % (4 * 1024 * 1024), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, QELCopyFilesTest,
                         ::testing::Values(DeviceKind::IOS, DeviceKind::DiskMode),
                         [](const auto& info) {
                             return info.param == DeviceKind::IOS ? "iOS" : "DiskMode";
                         });

// Names and links of a hostile device never put a file outside the chosen
// folder; each item that is refused counts as not copied.
TEST(QELCopyFilesHostile, NothingIsWrittenOutsideTheChosenFolder)
{
    for (DeviceKind kind : {DeviceKind::IOS, DeviceKind::DiskMode}) {
        SCOPED_TRACE(kind == DeviceKind::IOS ? "iOS" : "disk mode");
        FilesTestDevice device(kind, {true, {}});
        ASSERT_TRUE(device.connect());
        const QString outside = device.scratch("outside");
        const QString target = device.scratch("outside/target");
        CountingDelegate events;
        QELCopyFiles job;
        job.setDelegate(&events);
        job.setDeviceInteface(&device.device());
        job.setSelection({"/DCIM/../evil", "/etc/passwd", "/DCIM/a//b", "/DCIM/a/b", "/DCIM/..",
                          "/DCIM/100APPLE", "/Hostile"});
        job.setDeviceSourceDirectory("/DCIM");
        job.setBaseCopyPath(target);
        job.startCopy();
        ASSERT_TRUE(events.waitForAllItemsCopied());
        // Only 100APPLE is below /DCIM; /Hostile is not, nor any of its links.
        EXPECT_EQ(localTree(outside),
                  (QStringList{"target/", "target/100APPLE/", "target/100APPLE/IMG_0001.JPG",
                               "target/100APPLE/IMG_0002.JPG"}));
        // Five hostile paths (a/b is missing on the device), and /Hostile,
        // which is not below /DCIM (and is not listed).
        EXPECT_EQ(events.failed.back(), 6u);

        // From the root, the three links are refused (the device layer does not
        // offer the name that is not UTF-8).
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        job.cancelCopy();
        job.setSelection({"/Hostile"});
        job.setDeviceSourceDirectory("/");
        job.startCopy();
        ASSERT_TRUE(events.waitForAllItemsCopied(2));
        EXPECT_EQ(localTree(target), (QStringList{"Hostile/", "Hostile/plain.txt"}));
        // The names the device lists that no computer can hold ("../x", "a/b")
        // and, on a volume, the name that is not UTF-8, are told too.
        EXPECT_EQ(events.failed.back(), kind == DeviceKind::IOS ? 6u : 4u)
            << events.order().join("\n").toStdString();
        EXPECT_EQ(localTree(outside).size(), 3);
    }
}

// A long file stops in the middle when the copy is cancelled; no part of it
// stays, and the next item is not started.
TEST(QELCopyFilesCancel, ACancelDuringALongFileLeavesNoPartialFile)
{
    FilesTestDevice device(DeviceKind::IOS);
    ASSERT_TRUE(device.connect());
    const QString target = device.scratch("target");
    CountingDelegate events;
    QELCopyFiles job;
    job.setDelegate(&events);
    job.setDeviceInteface(&device.device());
    // The file copy has begun on the job's worker when the device reports it.
    device.setOnCommunicating([&job](const QString& path) {
        if (path.endsWith("movie.mov"))
            job.cancelCopy();
    });
    job.setSelection({"/Big/movie.mov", "/Notes.txt"});
    job.setDeviceSourceDirectory("/");
    job.setBaseCopyPath(target);
    job.startCopy();
    ASSERT_TRUE(events.waitForAllItemsCopied());
    // No part of the file, no next item, and not the folder made for it.
    EXPECT_EQ(localTree(target), QStringList{});
    EXPECT_EQ(events.failed.back(), 0u);
    device.setOnCommunicating({});

    // Not cancelled, the whole file arrives.
    job.startCopy();
    ASSERT_TRUE(events.waitForAllItemsCopied(2));
    EXPECT_EQ(readLocalFile(target + "/Big/movie.mov"), FilesTestDevice::bigFile());
    EXPECT_EQ(readLocalFile(target + "/Notes.txt"), "notes");
}

// A new request while a run lists its tree never mixes the two runs' items.
TEST(QELCopyFilesRestart, ARestartTakesOnlyTheNewRunsItems)
{
    FilesTestDevice device(DeviceKind::IOS);
    ASSERT_TRUE(device.connect());
    const QString target = device.scratch("target");
    CountingDelegate events;
    QELCopyFiles job;
    job.setDelegate(&events);
    job.setDeviceInteface(&device.device());
    job.setBaseCopyPath(target);
    job.setDeviceSourceDirectory("/");
    for (int i = 0; i < 5; ++i) {
        job.cancelCopy();
        job.setSelection({"/Downloads"});
        job.startCopy();
    }
    job.cancelCopy();
    job.setSelection({"/DCIM"});
    job.startCopy();
    ASSERT_TRUE(events.waitForAllItemsCopied());
    // The replaced runs' events are dropped; the last run reports its own two
    // files and its empty folder only.
    QStringList items;
    for (const auto& call : events.begins()) {
        if (call.itemDescription != L("COPYINGFILEFOLDER")) {
            items << call.itemDescription;
            EXPECT_EQ(call.itemCount, 3u);
        }
    }
    EXPECT_EQ(
        items,
        (QStringList{"/DCIM/100APPLE/IMG_0001.JPG", "/DCIM/100APPLE/IMG_0002.JPG", "/DCIM/Empty"}));
    EXPECT_EQ(events.allItemsCopied().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(target + "/DCIM/100APPLE/IMG_0002.JPG"));
}

// The end of a copy as the status panel shows it: "<top>|<detail>".
QString endText(const QELCopyOutcome& outcome)
{
    return QELCopyEndMessage::topLine(outcome, L("ALLFILECOPYINGCOMPLETE")) + QLatin1Char('|')
        + QELCopyEndMessage::detail(outcome);
}

// The files below `root` (hidden ones too) and its empty folders ("Empty/").
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.isDir()
            && QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            files << QDir(root).relativeFilePath(path) + QLatin1Char('/');
        else if (info.isFile() && info.fileName() != QLatin1String(".filler"))
            files << QDir(root).relativeFilePath(path);
    }
    files.sort();
    return files;
}

// Every way a copy to the computer ends, as the window tells it: the text,
// the count against the files and folders on disk (a folder empty on the
// device is made; one made for files that were not written goes), no partial
// file.
TEST(QELCopyFilesEndings, EachEndingSaysWhatIsOnDisk)
{
    enum class Disk { Roomy, ReadOnly, Full };
    struct Case {
        const char* name;
        Disk disk;
        QVariantMap simulation;
        QStringList selection;
        QString end;
        QStringList files;
    };
    const QList<Case> cases = {
        {"done",
         Disk::Roomy,
         {},
         {"/DCIM", "/Notes.txt"},
         "All files have been copied|",
         {"DCIM/100APPLE/IMG_0001.JPG", "DCIM/100APPLE/IMG_0002.JPG", "DCIM/Empty/", "Notes.txt"}},
        {"read error",
         Disk::Roomy,
         {{"ReadErrors", QVariantMap{{"/DCIM/100APPLE/IMG_0002.JPG", 0}}}},
         {"/DCIM", "/Notes.txt"},
         "3 of 4 items copied|1 item could not be copied: a read or a write failed",
         {"DCIM/100APPLE/IMG_0001.JPG", "DCIM/Empty/", "Notes.txt"}},
        {"no file of a folder written",
         Disk::Roomy,
         {{"ReadErrors",
           QVariantMap{{"/DCIM/100APPLE/IMG_0001.JPG", 0}, {"/DCIM/100APPLE/IMG_0002.JPG", 0}}}},
         {"/DCIM"},
         "1 of 3 items copied|2 items could not be copied: a read or a write failed",
         {"DCIM/Empty/"}},
        {"read-only folder",
         Disk::ReadOnly,
         {},
         {"/DCIM", "/Notes.txt"},
         "Nothing was copied|4 items could not be copied: the folder %1 is read-only",
         {}},
        {"full disk",
         Disk::Full,
         {},
         {"/Big", "/Notes.txt"},
         "Nothing was copied|2 items could not be copied: the disk holding %1 is full",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilesTestDevice device(DeviceKind::IOS, {false, c.simulation});
        ASSERT_TRUE(device.connect());
        std::unique_ptr<SmallDisk> disk;
        QString target = device.scratch("target");
        if (c.disk != Disk::Roomy) {
            disk = std::make_unique<SmallDisk>(target, 1024 * 1024);
            if (!disk->mounted())
                GTEST_SKIP() << SmallDisk::kNotMounted;
            ASSERT_TRUE(c.disk == Disk::ReadOnly ? disk->makeReadOnly() : true);
        } else {
            ASSERT_TRUE(QDir().mkpath(target));
        }
        CountingDelegate events;
        QELCopyFiles job;
        job.setDelegate(&events);
        job.setDeviceInteface(&device.device());
        job.setSelection(c.selection);
        job.setDeviceSourceDirectory("/");
        job.setBaseCopyPath(target);
        job.startCopy();
        ASSERT_TRUE(events.waitForAllItemsCopied());
        ASSERT_EQ(events.outcomes.size(), 1u);
        // The end names the folder it could not write into.
        EXPECT_EQ(endText(events.outcomes.front()),
                  c.end.contains("%1") ? c.end.arg(target) : c.end);
        EXPECT_EQ(filesBelow(target), c.files);
        EXPECT_EQ(events.outcomes.front().copied, quint32(c.files.size()));
    }
}

// A cancel while the device does not answer a listing ends the copy at once:
// the listing's connection is given up, nothing is written, and the next copy
// gets a new connection.
TEST(QELCopyFilesEndings, ACancelDuringAHeldListingEndsTheCopyWithoutIt)
{
    FilesTestDevice device(DeviceKind::IOS, {false, {{"ListingHoldFile", "hold"}}});
    ASSERT_TRUE(device.connect());
    const QString hold = QFileInfo(device.root()).dir().filePath("hold");
    ASSERT_TRUE(writeLocalFile(hold, "x"));
    const QString target = device.scratch("target");
    CountingDelegate events;
    QELCopyFiles job;
    job.setDelegate(&events);
    job.setDeviceInteface(&device.device());
    job.setSelection({"/DCIM", "/Notes.txt"});
    job.setDeviceSourceDirectory("/");
    job.setBaseCopyPath(target);
    job.startCopy();
    ASSERT_TRUE(RunningJobs::instance().isRunning(&job));
    // What Cancel Copy and Quit does; the window quits once no job runs.
    RunningJobs::instance().cancelAll();
    ASSERT_TRUE(events.waitForAllItemsCopied());
    // Ended while the device still holds its listing back.
    EXPECT_TRUE(QFile::exists(hold));
    EXPECT_FALSE(RunningJobs::instance().isRunning(&job));
    ASSERT_EQ(events.outcomes.size(), 1u);
    EXPECT_TRUE(events.outcomes.front().cancelled);
    EXPECT_EQ(endText(events.outcomes.front()), "Copy cancelled: 0 of 0 copied|");
    EXPECT_EQ(filesBelow(target), QStringList{});

    // Released, the next copy lists on a new connection and copies.
    QFile::remove(hold);
    job.startCopy();
    ASSERT_TRUE(events.waitForAllItemsCopied(2));
    EXPECT_EQ(events.outcomes.size(), 2u);
    EXPECT_EQ(filesBelow(target),
              (QStringList{"DCIM/100APPLE/IMG_0001.JPG", "DCIM/100APPLE/IMG_0002.JPG",
                           "DCIM/Empty/", "Notes.txt"}));
}

} // namespace
