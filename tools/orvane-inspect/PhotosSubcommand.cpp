// SPDX-License-Identifier: GPL-3.0-or-later
// `orvane-inspect photos FOLDER`: the photo library as the photos view reads
// it, FOLDER standing for the device's file system (PhotoData/Photos.sqlite
// with its companions, the DCIM tree, the thumbnail files; or an iPod's
// Photos/Photo Database with its .ithmb files): every image once and every
// album in the order the view lists them. `--export DIR` copies every image
// once, as the photo copy job does for images listed through no album.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include "CopyFailure.h"
#include "InspectJson.h"
#include "InspectJsonStream.h"
#include "InspectSubcommand.h"
#include "Locations.h"
#include "PhotoVideoRule.h"
#include "QELCopyEndMessage.h"
#include "QELCopyPhotos.h"
#include "QELDeviceImagePhotosBinaryReader.h"
#include "QELDeviceImagePhotosDbReader.h"
#include "QELDeviceInterface.h"
#include "QELImageStore.h"

namespace {

using InspectJson::text;

// Tries PhotoData/Photos.sqlite first and then a Photos.sqlite at the folder's top, and answers
// the first that is a regular file; an empty string when neither is, which inspectPhotos reports
// as no library.
QString findDatabase(const QString& folder)
{
    for (const char* candidate : {"PhotoData/Photos.sqlite", "Photos.sqlite"}) {
        const QString path = QDir(folder).filePath(QLatin1String(candidate));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

// Writes the albums, then the images (which name the albums they are in),
// one at a time; answers the exit code.
int printLibrary(const QELDeviceImageLibraryReader& reader, const QString& readerName)
{
    // Albums go first so that albumsOfImage is complete before any image is written.
    InspectJsonStream out;
    out.beginObject();
    out.beginArray(QStringLiteral("albums"));
    // The albums are printed in this order of concatenation: the photo library, then streams,
    // events, faces and the user's albums.
    QList<AlbumRecord> albums = reader.getPhotoLibrary();
    albums += reader.getStreamNames();
    albums += reader.getEventNames();
    albums += reader.getFacesNames();
    albums += reader.getAlbumNames();

    // Maps an image ID to the titles of the albums holding it, gathered during the album pass so
    // that each image's record can name them without asking the reader again.
    QHash<qint64, QJsonArray> albumsOfImage;
    for (const AlbumRecord& album : albums) {
        QJsonArray ids;
        for (const ImageDetailPtr& image : reader.getAssetsForAlbumWithId(album.id)) {
            ids.append(InspectJson::id(image->imageID));
            // An image without an ID still appears in the album's imageIDs, as whatever
            // InspectJson::id makes of an empty optional, but it cannot be keyed here, so its
            // record lists no albums.
            if (image->imageID) {
                QJsonArray& titles = albumsOfImage[*image->imageID];
                // Each title is kept once per image: an image found in two albums both titled
                // "Trips", or twice in one album, gets ["Trips"], not two entries.
                if (!titles.contains(QJsonValue(album.title)))
                    titles.append(album.title);
            }
        }
        QJsonObject json;
        json.insert(QStringLiteral("id"), InspectJson::id(album.id));
        json.insert(QStringLiteral("title"), text(album.title));
        json.insert(QStringLiteral("kind"), InspectJson::number(album.kind));
        json.insert(QStringLiteral("imageIDs"), ids);
        // Each album is written as soon as its images are gathered, so no list of album objects is
        // held.
        out.value(json);
    }
    out.end();

    out.beginArray(QStringLiteral("images"));
    // Keeps an image ID from being printed twice when the store has one entry for each of its
    // sizes; images without an ID are never deduplicated and each is printed.
    QSet<qint64> listed;
    // The loop variable is its own pointer, so it can be pointed at another size of the same ID
    // that has a full-size path without touching the store's entries.
    for (ImageDetailPtr image : reader.store()->images()) {
        if (image->imageID) {
            if (listed.contains(*image->imageID))
                continue;
            listed.insert(*image->imageID);
            // An image stored in several sizes is shown by its full-size file.
            for (const ImageDetailPtr& size : reader.store()->imagesWithID(*image->imageID))
                if (image->fullImagePath.isEmpty() && !size->fullImagePath.isEmpty())
                    image = size;
        }
        QJsonObject json;
        json.insert(QStringLiteral("id"), InspectJson::id(image->imageID));
        json.insert(QStringLiteral("fileName"), text(image->fileName));
        json.insert(QStringLiteral("path"), text(image->fullImagePath));
        // An image counts as a video when its record says so or when its file name does under
        // PhotoVideoRule; otherwise it is a photo.
        json.insert(QStringLiteral("kind"),
                    ImageDetail::isYes(image->isVideo) || PhotoVideoRule::isVideo(image->fileName)
                        ? QStringLiteral("video")
                        : QStringLiteral("photo"));
        json.insert(QStringLiteral("created"), InspectJson::date(image->dateCreated));
        // The original dimension wins when it is nonzero: originalWidth 0 with width 640 prints
        // 640.
        json.insert(
            QStringLiteral("width"),
            InspectJson::number(image->originalWidth ? image->originalWidth : image->width));
        json.insert(
            QStringLiteral("height"),
            InspectJson::number(image->originalHeight ? image->originalHeight : image->height));
        // Images without an ID, or in no album, get an empty array.
        json.insert(QStringLiteral("albums"),
                    image->imageID ? albumsOfImage.value(*image->imageID) : QJsonArray());
        out.value(json);
    }
    out.end();
    // The reader's name follows both arrays; finish answers the exit code that the callers pass
    // on.
    out.member(QStringLiteral("reader"), readerName);
    return out.finish();
}

// Copies every image once into the export folder; false when any could
// not be copied (each is named on standard error).
bool exportPhotos(const QELDeviceImageLibraryReader& reader, QELDeviceInterface* device,
                  const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        InspectSubcommands::fail(QStringLiteral("the folder %1 could not be made").arg(folder),
                                 InspectSubcommands::kWriteFailed);
        return false;
    }
    // The run carries the destination folder and a batch of written files that is committed once
    // after the loop.
    QELCopyPhotos::Run run(folder);
    // Deduplicates by ID as printLibrary does, so each image is copied once; images without an ID
    // are each copied.
    QSet<qint64> copied;
    qsizetype photos = 0;
    qsizetype failed = 0;
    bool diskFull = false;
    for (const ImageDetailPtr& image : reader._getAllAssets()) {
        if (image->imageID) {
            if (copied.contains(*image->imageID))
                continue;
            copied.insert(*image->imageID);
        }
        // Counted before the disk-full skip, so the closing total covers every distinct image,
        // including those never tried.
        ++photos;
        // A full disk stays full: the photos after it are not copied either.
        if (diskFull) {
            ++failed;
            continue;
        }
        // Listed through no album: straight into the folder.
        image->setSingleInstanceAlbumName(QString());
        QString path;
        QString error;
        // Cleared before each copy so that CopyFailures::last afterwards describes this copy
        // alone, not an earlier one.
        CopyFailures::clear();
        if (QELCopyPhotos::copyPhoto(*image, reader, device, run, nullptr, &path, &error)
            == QELCopyPhotos::CopyResult::Failed) {
            ++failed;
            // The folder's side is told as it is, not as a file the device
            // could not give.
            const CopyFailure why = CopyFailures::last();
            // Once this is true, no later copy is tried, so nothing can set it back to false.
            diskFull = why == CopyFailure::DiskFull;
            // For these folder-side causes, copyPhoto's own error text is replaced with the end
            // message's wording.
            if (why == CopyFailure::DiskFull || why == CopyFailure::ReadOnlyFolder
                || why == CopyFailure::MissingFolder || why == CopyFailure::NotAFolder)
                error = QELCopyEndMessage::reasonText(why);
            // A photo without an ID is named as -1.
            InspectSubcommands::fail(QStringLiteral("photo %1 was not copied: %2")
                                         .arg(image->imageID.value_or(-1))
                                         .arg(error),
                                     InspectSubcommands::kWriteFailed);
        }
    }
    // Each copy that reached the disk stays; only what did not is counted.
    QString error;
    // Commits the whole batch; when it fails, each lost copy is named, or the batch's single error
    // when none is listed as lost.
    const bool synced = run.batch().commit(&error);
    if (!synced) {
        for (const AtomicFileBatch::Lost& lost : run.batch().lost())
            InspectSubcommands::fail(
                QStringLiteral("a copy is not in the folder: %1").arg(lost.error),
                InspectSubcommands::kWriteFailed);
        if (run.batch().lost().empty())
            InspectSubcommands::fail(
                QStringLiteral("the copies could not be synced: %1").arg(error),
                InspectSubcommands::kWriteFailed);
        // Lost copies join the failure count so that the summary counts them as not copied.
        failed += qsizetype(run.batch().lost().size());
    }
    // With 10 photos and 3 failures this prints "7 of 10 photos were copied into DIR", followed by
    // the disk-full reason when the disk filled up.
    if (failed > 0)
        InspectSubcommands::fail(
            QStringLiteral("%1 of %2 photos were copied into %3%4")
                .arg(photos - failed)
                .arg(photos)
                .arg(folder,
                     diskFull ? QStringLiteral(": ")
                             + QELCopyEndMessage::reasonText(CopyFailure::DiskFull)
                              : QString()),
            InspectSubcommands::kWriteFailed);
    // True only when every copy succeeded and the batch was committed.
    return failed == 0 && synced;
}

// An iPod's photo database, read as the photos view reads it.
int inspectPhotoDatabase(const InspectRequest& request, const QString& database)
{
    // The scratch folder holds a private copy of the database and is removed on every path once it
    // exists.
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("inspect"));
    if (scratch.isEmpty())
        return InspectSubcommands::fail(
            QStringLiteral("cannot make a scratch folder in the temporary folder"));
    // copyWithCompanions answers an empty string on success, otherwise the reason the copy failed.
    if (const QString why = InspectSubcommands::copyWithCompanions(
            database, scratch + QStringLiteral("/Photo Database"));
        !why.isEmpty()) {
        QDir(scratch).removeRecursively();
        return InspectSubcommands::fail(QStringLiteral("Photo Database: ") + why,
                                        InspectSubcommands::kWriteFailed);
    }
    int code = InspectSubcommands::kSucceeded;
    {
        // The device and the reader live in this inner block, so they are destroyed before the
        // scratch folder under them is removed.
        std::unique_ptr<QELDeviceInterface> device =
            QELDeviceInterface::createOverFolder(QFileInfo(request.folder).absoluteFilePath());
        std::unique_ptr<QELDeviceImagePhotosBinaryReader> reader =
            QELDeviceImagePhotosBinaryReader::create(scratch, QStringLiteral("Photo Database"),
                                                     QStringLiteral("inspect-photos.db"));
        if (!reader) {
            code = InspectSubcommands::fail(QStringLiteral("the image store could not be set up"));
        } else {
            // The device is attached only while reading, listing and exporting, and is detached
            // before it is shut down and destroyed.
            reader->setDeviceInterface(device.get());
            reader->setLibraryDirectoryOnDevice(QStringLiteral("/Photos"));
            if (reader->readImageDatabase()) {
                code = printLibrary(*reader, QStringLiteral("QELDeviceImagePhotosBinaryReader"));
                // Export runs only after a successful listing, and a failed export turns the exit
                // code into a write failure.
                if (code == InspectSubcommands::kSucceeded && !request.exportFolder.isNull()
                    && !exportPhotos(*reader, device.get(), request.exportFolder))
                    code = InspectSubcommands::kWriteFailed;
            } else
                code = InspectSubcommands::fail(
                    QStringLiteral("%1 cannot be read: %2").arg(database, reader->failureReason()));
            reader->setDeviceInterface(nullptr);
        }
        // The device is shut down whether or not the reader could be made.
        device->shutdown();
    }
    QDir(scratch).removeRecursively();
    return code;
}

int inspectPhotos(const InspectRequest& request)
{
    // An iPod's Photo Database takes precedence over any Photos.sqlite in the same folder.
    const QString photoDatabase =
        QDir(request.folder).filePath(QStringLiteral("Photos/Photo Database"));
    if (QFileInfo(photoDatabase).isFile())
        return inspectPhotoDatabase(request, photoDatabase);
    const QString database = findDatabase(request.folder);
    if (database.isEmpty())
        return InspectSubcommands::fail(
            QStringLiteral("no Photos.sqlite (PhotoData/Photos.sqlite) in %1").arg(request.input));
    // The reader opens a private copy with its companions, as the view does.
    const QString scratch = Locations::makeScratchFolder(QStringLiteral("inspect"));
    if (scratch.isEmpty())
        return InspectSubcommands::fail(
            QStringLiteral("cannot make a scratch folder in the temporary folder"));
    if (const QString why = InspectSubcommands::copyWithCompanions(
            database, scratch + QStringLiteral("/Photos.sqlite"));
        !why.isEmpty()) {
        QDir(scratch).removeRecursively();
        return InspectSubcommands::fail(QStringLiteral("Photos.sqlite: ") + why,
                                        InspectSubcommands::kWriteFailed);
    }
    int code = InspectSubcommands::kSucceeded;
    {
        std::unique_ptr<QELDeviceInterface> device =
            QELDeviceInterface::createOverFolder(QFileInfo(request.folder).absoluteFilePath());
        std::unique_ptr<QELDeviceImagePhotosDbReader> reader = QELDeviceImagePhotosDbReader::create(
            scratch, QStringLiteral("/PhotoData/Photos.sqlite"),
            QStringLiteral("inspect-photos.db"));
        if (!reader) {
            code = InspectSubcommands::fail(QStringLiteral("the image store could not be set up"));
        } else {
            reader->setDeviceInterface(device.get());
            // Its result alone is not enough: opening, a failure partway through reading, and
            // saving the store are checked in that order, and the first that failed decides the
            // message.
            const bool read = reader->readImageDatabase();
            if (!reader->databaseWasOpened())
                code = InspectSubcommands::fail(
                    QStringLiteral("%1 is not a photo library that opens").arg(database));
            else if (!reader->readError().isEmpty())
                // What was read before the failure is not the library: the
                // view says the file is damaged rather than show it.
                code = InspectSubcommands::fail(QStringLiteral("Photos.sqlite: ")
                                                + reader->readError());
            else if (!read)
                code =
                    InspectSubcommands::fail(QStringLiteral("the image store could not be saved"),
                                             InspectSubcommands::kWriteFailed);
            else
                code = printLibrary(*reader, QStringLiteral("QELDeviceImagePhotosDbReader"));
            // As with the iPod database, copying follows only a listing that succeeded.
            if (code == InspectSubcommands::kSucceeded && !request.exportFolder.isNull()
                && !exportPhotos(*reader, device.get(), request.exportFolder))
                code = InspectSubcommands::kWriteFailed;
            reader->setDeviceInterface(nullptr);
        }
        device->shutdown();
    }
    QDir(scratch).removeRecursively();
    return code;
}

// Registered during static initialisation; the input is a folder only, never a backup, and the
// command adds no options of its own.
[[maybe_unused]] const bool registered = InspectSubcommands::add({
    QStringLiteral("photos"),
    QStringLiteral("the photo library and its albums (FOLDER: the device's files, "
                   "PhotoData/Photos.sqlite with its companions and the DCIM tree, or "
                   "Photos/Photo Database with its .ithmb files)"),
    InspectSubcommand::Input::FolderOnly,
    true,
    QString(),
    {},
    inspectPhotos,
});

} // namespace
