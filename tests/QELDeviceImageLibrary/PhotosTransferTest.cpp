// SPDX-License-Identifier: GPL-3.0-or-later
// The photo transfer into the computer's photo library: temporary copies
// under names of their own, one import per album with its favourites, the
// copies gone afterwards, failures counted, a cancel that imports nothing;
// and the folder library that imports into the pictures folder.
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "FolderPhotoLibraryHost.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "PhotoQueue.h"
#include "PhotosTestSupport.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELTransferPhotos.h"
#include "QELTransferPhotosDelegate.h"
#include "QELTransferPhotosPhotos.h"
#include "RecordingCopyDelegate.h"
#include "RecordingPhotoLibraryHost.h"
#include "SafePath.h"
#include "SmallDisk.h"

using PhotosDbFixture::Asset;
using PhotosDbFixture::Schema;
using PhotosTest::Library;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

Asset asset(qint64 pk, const QString& name, const QString& directory = "DCIM/100APPLE")
{
    Asset a;
    a.pk = pk;
    a.fileName = name;
    a.directory = directory;
    a.sortToken = double(pk);
    return a;
}

// Cancels its job as soon as the import begins.
class CancelAtImport : public QELTransferPhotosDelegate {
public:
    void OnImportingToIPhotosStarted() override
    {
        ++started;
        if (job)
            job->cancelCopy();
    }
    QELCopy* job = nullptr;
    std::atomic<int> started{0};
};

// A library of four images over a device folder: two of one name in two
// camera folders (one a favourite) listed through "Trip", a PNG and a video
// listed through no album.
struct TransferFixture {
    TransferFixture()
    {
        library.deviceFile("DCIM/100APPLE/IMG_0001.JPG", jpegA);
        library.deviceFile("DCIM/101APPLE/IMG_0001.JPG", jpegB);
        library.deviceFile("DCIM/100APPLE/IMG_0002.PNG", png);
        library.deviceFile("DCIM/100APPLE/IMG_0003.MOV", movie);
        Asset favourite = asset(2, "IMG_0001.JPG", "DCIM/101APPLE");
        favourite.favorite = 1;
        library.database(Schema{},
                         {asset(1, "IMG_0001.JPG"), favourite, asset(3, "IMG_0002.PNG"),
                          asset(4, "IMG_0003.MOV")});
        EXPECT_TRUE(library.read());
        library.image(1)->setSingleInstanceAlbumName("Trip");
        library.image(2)->setSingleInstanceAlbumName("Trip");
        reader = std::shared_ptr<QELDeviceImageLibraryReader>(&library.reader(), [](auto*) {});
    }
    void run(QELTransferPhotos& job, QELTransferPhotosDelegate* transferDelegate = nullptr)
    {
        job.setDelegate(&events);
        job.setDeviceInteface(&library.device());
        job.setImageLibraryReader(reader);
        job.setPhotoLibraryHost(host);
        job.setPhotoTransferDelegate(transferDelegate);
        job.setItemQueue(PhotoQueue::itemsOf(
            {library.image(1), library.image(2), library.image(3), library.image(4)}));
        job.startCopy();
        ASSERT_TRUE(events.waitForAllItemsCopied());
    }
    // What the runs left in the temporary folder (the store is the reader's).
    QStringList leftOver() const
    {
        return QDir(Locations::temporaryFolder()).entryList({"transfer*"}, QDir::AllEntries);
    }

    Library library;
    std::shared_ptr<QELDeviceImageLibraryReader> reader;
    std::shared_ptr<RecordingPhotoLibraryHost> host = std::make_shared<RecordingPhotoLibraryHost>();
    RecordingCopyDelegate events;
    const QByteArray jpegA = PhotosTest::jpegBytes(QSize(10, 10), Qt::red) + "A";
    const QByteArray jpegB = PhotosTest::jpegBytes(QSize(12, 10), Qt::blue) + "B";
    const QByteArray png = [] {
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    const QByteArray movie = QByteArray(5000, 'm');
};

} // namespace

// The library that keeps originals gets every file as the device has it,
// one import per album, the favourite by its position; two images of one
// name never share a copy; the copies are gone afterwards.
TEST(PhotoTransfer, OriginalsGoIntoTheirAlbumOnceEachWithTheirFavourites)
{
    TransferFixture f;
    QELTransferPhotosPhotos job;
    f.run(job);
    const auto imports = f.host->imports();
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[0].album, std::optional<QString>("Trip"));
    EXPECT_EQ(imports[0].names, (QStringList{"IMG_0001.JPG", "IMG_0001.JPG"}));
    EXPECT_NE(imports[0].paths[0], imports[0].paths[1]);
    EXPECT_EQ(imports[0].bytes, (QList<QByteArray>{f.jpegA, f.jpegB}));
    EXPECT_EQ(imports[0].favourites, QList<int>{2});
    EXPECT_EQ(imports[1].album, std::nullopt);
    EXPECT_EQ(imports[1].names, (QStringList{"IMG_0002.PNG", "IMG_0003.MOV"}));
    EXPECT_EQ(imports[1].bytes, (QList<QByteArray>{f.png, f.movie}));
    EXPECT_TRUE(imports[1].favourites.isEmpty());
    EXPECT_EQ(job.failedItemCount(), 0u);
    EXPECT_EQ(f.events.begins().size(), 4u);
    EXPECT_TRUE(f.leftOver().isEmpty()) << f.leftOver().join(", ").toStdString();
}

// The library that takes still pictures as JPEG gets a JPEG of each photo
// and the video as it is.
TEST(PhotoTransfer, AJpegStillsLibraryGetsJpegsAndTheVideoAsItIs)
{
    TransferFixture f;
    f.host = std::make_shared<RecordingPhotoLibraryHost>(PhotoLibraryHost::Kind::TakesJpegStills);
    QELTransferPhotos job;
    f.run(job);
    const auto imports = f.host->imports();
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[1].names, (QStringList{"IMG_0002.jpg", "IMG_0003.MOV"}));
    QImage still;
    ASSERT_TRUE(still.loadFromData(imports[1].bytes[0], "JPEG"));
    EXPECT_EQ(still.size(), QSize(6, 4));
    EXPECT_EQ(imports[1].bytes[1], f.movie);
}

// A cancel once the copies are made still reports the import's start and
// the end, imports nothing and leaves no copy; the end counts what is in the
// library, not the copies that were made and thrown away.
TEST(PhotoTransfer, ACancelBeforeTheImportImportsNothing)
{
    TransferFixture f;
    QELTransferPhotosPhotos job;
    CancelAtImport cancel;
    cancel.job = &job;
    f.run(job, &cancel);
    EXPECT_EQ(cancel.started.load(), 1);
    EXPECT_TRUE(f.host->imports().empty());
    EXPECT_EQ(f.events.allItemsCopied().size(), 1u);
    EXPECT_TRUE(f.leftOver().isEmpty());
    const QELCopyOutcome outcome = f.events.lastOutcome();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.copied, 0u);
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_EQ(QELCopyEndMessage::title(outcome, "All photos have been copied."),
              "Copy cancelled: 0 of 4 copied");
}

namespace {

// The folder library, with the job's cancel landing between two files of
// one import: the first `before` files go in, then the job is cancelled, then
// the rest is handed to the library, which must see the cancel.
class CancelInsideImport : public PhotoLibraryHost {
public:
    CancelInsideImport(const QString& folder, int before)
        : m_inner(folder)
        , m_before(before)
    {
    }
    bool available() const override { return true; }
    Kind kind() const override { return Kind::KeepsOriginals; }
    ImportResult importFiles(const QStringList& files, const std::optional<QString>& album,
                             const QList<int>& favourites) override
    {
        ImportResult first = m_inner.importFiles(files.mid(0, m_before), album, favourites);
        if (files.size() > m_before && job)
            job->cancelCopy();
        const ImportResult rest = m_inner.importFiles(files.mid(m_before), album, {});
        first.imported += rest.imported;
        first.duplicates += rest.duplicates;
        first.failed += rest.failed;
        first.cancelled = rest.cancelled;
        restSawTheCancel = rest.cancelled;
        return first;
    }
    QELCopy* job = nullptr;
    std::atomic<bool> restSawTheCancel{false};

private:
    FolderPhotoLibraryHost m_inner;
    int m_before;
};

} // namespace

// A cancel in the middle of the import: the photos already in the library
// stay and are what the end counts, nothing else is added, no empty album
// folder and no scratch copy is left; each copy in the library carries the
// moment its photo was taken.
TEST(PhotoTransfer, ACancelDuringTheImportCountsThePhotosInTheLibrary)
{
    TransferFixture f;
    QTemporaryDir pictures;
    const QString libraryFolder = pictures.path() + "/Library";
    auto host = std::make_shared<CancelInsideImport>(libraryFolder, 1);
    QELTransferPhotosPhotos job;
    host->job = &job;
    const QDateTime taken = QDateTime(QDate(2019, 7, 14), QTime(9, 30), Qt::UTC);
    for (qint64 pk = 1; pk <= 4; ++pk)
        f.library.image(pk)->dateCreated = taken.addDays(pk);
    job.setDelegate(&f.events);
    job.setDeviceInteface(&f.library.device());
    job.setImageLibraryReader(f.reader);
    job.setPhotoLibraryHost(host);
    job.setItemQueue(PhotoQueue::itemsOf(
        {f.library.image(1), f.library.image(2), f.library.image(3), f.library.image(4)}));
    job.startCopy();
    ASSERT_TRUE(f.events.waitForAllItemsCopied());

    EXPECT_TRUE(host->restSawTheCancel.load());
    const QELCopyOutcome outcome = f.events.lastOutcome();
    // "Trip" comes first: its first photo went in, then the cancel.
    const QStringList inLibrary = filesBelow(libraryFolder);
    EXPECT_EQ(inLibrary, QStringList{"Trip/IMG_0001.JPG"});
    EXPECT_EQ(readFile(libraryFolder + "/Trip/IMG_0001.JPG"), f.jpegA);
    EXPECT_EQ(QFileInfo(libraryFolder + "/Trip/IMG_0001.JPG").lastModified().toUTC(),
              taken.addDays(1));
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.copied, quint32(inLibrary.size()));
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_EQ(QELCopyEndMessage::title(outcome, "All photos have been copied."),
              "Copy cancelled: 1 of 4 copied");
    EXPECT_EQ(QELCopyEndMessage::detail(outcome), QString());
    // The folder of the album that got nothing was never made, or is gone.
    EXPECT_EQ(QDir(libraryFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Trip"});
    EXPECT_TRUE(f.leftOver().isEmpty());
}

// The same photos added again are there already: said so, not counted as
// copied, and the library keeps one copy of each.
TEST(PhotoTransfer, PhotosAddedAgainAreThereAlready)
{
    TransferFixture f;
    QTemporaryDir pictures;
    auto host = std::make_shared<FolderPhotoLibraryHost>(pictures.path() + "/Library");
    f.host.reset();
    QELTransferPhotosPhotos job;
    job.setDelegate(&f.events);
    job.setDeviceInteface(&f.library.device());
    job.setImageLibraryReader(f.reader);
    job.setPhotoLibraryHost(host);
    const QVariantList items = PhotoQueue::itemsOf(
        {f.library.image(1), f.library.image(2), f.library.image(3), f.library.image(4)});
    struct Round {
        const char* name;
        quint32 copied;
        QString title;
        QString detail;
    };
    const Round rounds[] = {
        {"first", 4, "All photos have been copied.", ""},
        {"again", 0, "0 of 4 items copied",
         "4 photos were there already and were left as they were."},
    };
    size_t runs = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        job.setItemQueue(items);
        job.startCopy();
        ASSERT_TRUE(f.events.waitForAllItemsCopied(++runs));
        const QELCopyOutcome outcome = f.events.lastOutcome();
        EXPECT_EQ(outcome.copied, round.copied);
        EXPECT_TRUE(outcome.finishedRightly());
        EXPECT_EQ(QELCopyEndMessage::title(outcome, "All photos have been copied."), round.title);
        EXPECT_EQ(QELCopyEndMessage::detail(outcome), round.detail);
        EXPECT_EQ(QELCopyEndMessage::heading(outcome), L("COPYCOMPLETE"));
    }
    EXPECT_EQ(filesBelow(host->folder()).size(), 5); // four photos and a favourite's sidecar
}

namespace {

// The folder library, where before each import after the first something
// else moves or removes the first file the run placed.
class TakeAwayBeforeNextImport : public PhotoLibraryHost {
public:
    TakeAwayBeforeNextImport(const QString& folder, const QString& away, bool remove)
        : m_inner(folder)
        , m_away(away)
        , m_remove(remove)
    {
    }
    bool available() const override { return true; }
    QString location() const override { return m_inner.location(); }
    Kind kind() const override { return Kind::KeepsOriginals; }
    ImportResult importFiles(const QStringList& files, const std::optional<QString>& album,
                             const QList<int>& favourites) override
    {
        if (!m_first.isEmpty()) {
            if (m_remove)
                QFile::remove(m_first);
            else
                QFile::rename(m_first, m_away + "/" + QFileInfo(m_first).fileName());
        }
        ImportResult result = m_inner.importFiles(files, album, favourites);
        if (m_first.isEmpty() && !result.imported.isEmpty())
            m_first = result.imported.first();
        return result;
    }

private:
    FolderPhotoLibraryHost m_inner;
    QString m_away;
    bool m_remove;
    QString m_first;
};

} // namespace

// A photo the run added that something else moved or removed from the
// library before the run ended is not counted as added: the end tells it,
// never "All photos have been copied."
TEST(PhotoTransfer, APhotoMovedAwayDuringTheRunIsNotCountedAsAdded)
{
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "moved");
        TransferFixture f;
        QTemporaryDir pictures;
        QTemporaryDir away;
        const QString libraryFolder = pictures.path() + "/Library";
        auto host = std::make_shared<TakeAwayBeforeNextImport>(libraryFolder, away.path(), remove);
        QELTransferPhotosPhotos job;
        job.setDelegate(&f.events);
        job.setDeviceInteface(&f.library.device());
        job.setImageLibraryReader(f.reader);
        job.setPhotoLibraryHost(host);
        job.setItemQueue(PhotoQueue::itemsOf(
            {f.library.image(1), f.library.image(2), f.library.image(3), f.library.image(4)}));
        job.startCopy();
        ASSERT_TRUE(f.events.waitForAllItemsCopied());
        // "Trip" came first; its first photo went away during the second import.
        EXPECT_EQ(filesBelow(libraryFolder),
                  (QStringList{"IMG_0002.PNG", "IMG_0003.MOV", "Trip/IMG_0001 (1).JPG",
                               "Trip/IMG_0001 (1).JPG.xmp"}));
        const QELCopyOutcome outcome = f.events.lastOutcome();
        EXPECT_EQ(outcome.copied, 3u);
        EXPECT_FALSE(outcome.complete());
        EXPECT_EQ(QELCopyEndMessage::title(outcome, "All photos have been copied."),
                  "3 of 4 items copied");
        EXPECT_TRUE(QELCopyEndMessage::detail(outcome).contains("moved or removed"))
            << QELCopyEndMessage::detail(outcome).toStdString();
        EXPECT_TRUE(f.leftOver().isEmpty());
    }
}

// A library folder that cannot be used is named with the cause: a read-only
// disk (a real one, where the test may mount it) or a file in its place;
// never "a read or a write failed".
TEST(PhotoTransfer, ALibraryFolderThatCannotBeUsedIsNamedWithTheCause)
{
    struct Case {
        const char* name;
        bool readOnlyDisk; // else a file stands where the library folder goes
        QString reason;    // %1: the library folder
    };
    const Case cases[] = {
        {"read-only disk", true, "the folder %1 is read-only"},
        {"a file in its place", false, "%1 is a file, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferFixture f;
        QTemporaryDir pictures;
        const QString library = pictures.path() + "/Library";
        std::unique_ptr<SmallDisk> disk;
        if (c.readOnlyDisk) {
            disk = std::make_unique<SmallDisk>(library, 1 << 20);
            if (!disk->mounted() || !disk->makeReadOnly()) {
                std::cout << "skipped: " << SmallDisk::kNotMounted << "\n";
                continue;
            }
        } else {
            writeFile(library, "not a folder");
        }
        auto host = std::make_shared<FolderPhotoLibraryHost>(library);
        QELTransferPhotosPhotos job;
        job.setDelegate(&f.events);
        job.setDeviceInteface(&f.library.device());
        job.setImageLibraryReader(f.reader);
        job.setPhotoLibraryHost(host);
        job.setItemQueue(PhotoQueue::itemsOf(
            {f.library.image(1), f.library.image(2), f.library.image(3), f.library.image(4)}));
        job.startCopy();
        ASSERT_TRUE(f.events.waitForAllItemsCopied());
        const QELCopyOutcome outcome = f.events.lastOutcome();
        EXPECT_EQ(outcome.copied, 0u);
        EXPECT_EQ(QELCopyEndMessage::heading(outcome), L("NOTHINGCOPIED"));
        EXPECT_EQ(QELCopyEndMessage::detail(outcome).toStdString(),
                  ("4 items could not be copied: " + c.reason.arg(library)).toStdString());
        EXPECT_TRUE(f.leftOver().isEmpty());
    }
}

// Files the library refuses and images without a file are counted.
TEST(PhotoTransfer, RefusedAndMissingFilesAreCounted)
{
    TransferFixture f;
    QFile::remove(f.library.deviceRoot() + "/DCIM/100APPLE/IMG_0003.MOV");
    f.host->setRefuseAll(true);
    QELTransferPhotosPhotos job;
    f.run(job);
    // The video is lost before the import, the other three are refused.
    EXPECT_EQ(job.failedItemCount(), 4u);
    EXPECT_TRUE(f.leftOver().isEmpty());
}

// The folder library: album subfolders (names made safe), the library
// itself for no album, never an overwrite, no second copy of a file it
// holds, favourites with a rating sidecar.
TEST(FolderPhotoLibrary, ImportsIntoAlbumFoldersWithoutOverwritingOrRepeating)
{
    QTemporaryDir sources;
    const QString a = sources.path() + "/1/IMG_0001.JPG";
    const QString b = sources.path() + "/2/IMG_0001.JPG";
    const QString c = sources.path() + "/3/IMG_0002.HEIC";
    writeFile(a, "first photo");
    writeFile(b, "second photo, other bytes");
    writeFile(c, "heic bytes");
    FolderPhotoLibraryHost host;
    ASSERT_TRUE(host.available());
    EXPECT_EQ(host.folder(),
              QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                  + "/Orvane Photos");
    EXPECT_EQ(host.kind(), PhotoLibraryHost::Kind::KeepsOriginals);
    writeFile(host.folder() + "/Trip/IMG_0001.JPG", "the user's own file");

    struct Case {
        std::optional<QString> album;
        QStringList files;
        QList<int> favourites;
        int imported;
        int duplicates;
    };
    const QList<Case> cases = {
        {QString("Trip"), {a, b}, {2}, 2, 0}, {QString("Trip"), {a, b}, {}, 0, 2},
        {std::nullopt, {a, c}, {1}, 2, 0},    {std::nullopt, {c}, {}, 0, 1},
        {QString("../x"), {c}, {}, 1, 0},     {QString("a/b"), {c}, {}, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.album.value_or("<main>").toStdString());
        const PhotoLibraryHost::ImportResult result =
            host.importFiles(k.files, k.album, k.favourites);
        EXPECT_EQ(result.imported.size(), k.imported);
        EXPECT_EQ(result.duplicates, k.duplicates);
        EXPECT_EQ(result.failed, 0);
        for (const QString& path : result.imported)
            EXPECT_TRUE(SafePath::isInside(host.folder(), path));
    }
    EXPECT_EQ(
        filesBelow(host.folder()),
        (QStringList{"IMG_0001.JPG", "IMG_0001.JPG.xmp", "IMG_0002.HEIC", "Trip/IMG_0001 (1).JPG",
                     "Trip/IMG_0001 (2).JPG", "Trip/IMG_0001 (2).JPG.xmp", "Trip/IMG_0001.JPG",
                     "___x/IMG_0002.HEIC", "a_b/IMG_0002.HEIC"}));
    EXPECT_EQ(readFile(host.folder() + "/Trip/IMG_0001.JPG"), QByteArray("the user's own file"));
    EXPECT_EQ(readFile(host.folder() + "/Trip/IMG_0001 (1).JPG"), QByteArray("first photo"));
    EXPECT_TRUE(readFile(host.folder() + "/IMG_0001.JPG.xmp").contains("xmp:Rating=\"5\""));
    // The sources stay where they are.
    EXPECT_TRUE(QFileInfo(a).isFile());
}
