// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhotoLibraryLoad.h"

#include <optional>

#include <QDir>

#include "Locations.h"
#include "Log.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceImagePhotosBinaryReader.h"
#include "QELDeviceImagePhotosDbReader.h"
#include "QELDeviceInterface.h"

namespace {

// The binary database is asked for first, so its path decides the library whenever it is present;
// the "-wal" and "-shm" side files are found by appending to the second path.
const QString kBinaryDatabase = QStringLiteral("/Photos/Photo Database");
const QString kPhotosSqlite = QStringLiteral("/PhotoData/Photos.sqlite");

// One device call; one whose connection was lost (no answer in time, a
// broken stream) is made once more, on the new connection the device
// interface opens for it.
template <class Call> bool askTwiceWhenLost(QELDeviceInterface* device, const Call& call)
{
    // Clearing first makes lastAfcError() describe this call alone, not a failure left over from
    // an earlier one.
    device->clearLastAfcError();
    if (call())
        return true;
    // Only a lost connection earns a second try; any other failure returns false with its error
    // still set, so callers such as deviceHas can read why.
    if (!device->lastAfcError().connectionLost())
        return false;
    qCInfo(lcOrvane) << "The device did not answer while the photo library was read: asking again";
    // Cleared again so that a failure of the second call is judged on its own error.
    device->clearLastAfcError();
    return call();
}

// Whether the device has the item; nothing when it did not say.
std::optional<bool> deviceHas(QELDeviceInterface* device, const QString& path)
{
    if (askTwiceWhenLost(device, [&] { return device->fileExistsAtPath(path); }))
        return true;
    // The error code tells the two kinds of false apart: code 0 after a false answer is taken as a
    // plain "not there", a nonzero code as a call that got no answer.
    if (device->lastAfcError().code != 0)
        return std::nullopt;
    return false;
}

} // namespace

PhotoLibraryLoad::Library PhotoLibraryLoad::libraryOf(QELDeviceInterface* device)
{
    if (!device)
        return Library::None;
    // Checking the binary database before anything else makes a device that holds both files load
    // through the binary reader.
    const std::optional<bool> binary = deviceHas(device, kBinaryDatabase);
    if (!binary)
        return Library::Unknown;
    if (*binary)
        return Library::BinaryDatabase;
    // Any other value of connectedDeviceOperatingSystem() ends at None without asking for
    // Photos.sqlite.
    if (device->connectedDeviceOperatingSystem() != 1)
        return Library::None;
    const std::optional<bool> photos = deviceHas(device, kPhotosSqlite);
    if (!photos)
        return Library::Unknown;
    return *photos ? Library::PhotosSqlite : Library::None;
}

void PhotoLibraryLoad::buildOutline(const QELDeviceImageLibraryReader& reader, Result& result)
{
    // The order of this list is the order of the headings.
    const QList<QPair<QString, QList<AlbumRecord>>> groups = {
        {QStringLiteral("library"), reader.getPhotoLibrary()},
        {QStringLiteral("streams"), reader.getStreamNames()},
        {QStringLiteral("events"), reader.getEventNames()},
        {QStringLiteral("faces"), reader.getFacesNames()},
        {QStringLiteral("albums"), reader.getAlbumNames()},
    };
    result.headings.clear();
    result.children.clear();
    for (const auto& [key, albums] : groups) {
        // A group is headed only when it has albums, but "library" is always put in children, even
        // when empty. Example: an empty library and two albums give headings ["albums"] and
        // children keyed "library" and "albums".
        if (!albums.isEmpty())
            result.headings.append(key);
        if (!albums.isEmpty() || key == QLatin1String("library"))
            result.children.insert(key, albums);
    }
    result.hasImages = !reader.isLibraryEmpty();
    result.albumImages.clear();
    // Only the library and streams groups are searched for whole-library albums; their images are
    // fetched now and keyed by album id.
    for (const QString& group : {QStringLiteral("library"), QStringLiteral("streams")})
        for (const AlbumRecord& album : result.children.value(group))
            if (isWholeLibraryAlbum(reader, album))
                result.albumImages.insert(*album.id, reader.getAssetsForAlbumWithId(album.id));
}

bool PhotoLibraryLoad::isWholeLibraryAlbum(const QELDeviceImageLibraryReader& reader,
                                           const AlbumRecord& album)
{
    // An album without an id never qualifies; with one, kind 1 or a match with the camera roll or
    // photo stream id is enough.
    return album.id
        && (album.kind == 1 || *album.id == reader.cameraAlbumId()
            || *album.id == reader.photoStreamAlbumId());
}

PhotoLibraryLoad::Result PhotoLibraryLoad::load(QELDeviceInterface* device,
                                                QELDeviceImageLibraryEventProtocol* delegate,
                                                const BinaryReaderFactory& binaryReader)
{
    Result result;
    const Library library = libraryOf(device);
    if (library == Library::None)
        return result;
    if (library == Library::Unknown) {
        result.error = QStringLiteral("the device did not say whether it has a photo library");
        qCWarning(lcOrvane) << "The device did not say whether it has a photo library";
        return result;
    }
    // A folder of its own per load: a reader of an earlier load may still be
    // in use by a running copy.
    const QString folder = Locations::makeScratchFolder(QStringLiteral("photos"));
    if (folder.isEmpty()) {
        result.error = QStringLiteral("no temporary folder");
        qCWarning(lcOrvane) << "no temporary folder for the photo library";
        return result;
    }
    std::unique_ptr<QELDeviceImageLibraryReader> reader;
    if (library == Library::BinaryDatabase) {
        const QString local = QDir(folder).filePath(QStringLiteral("Photo Database"));
        // The copy is retried once on the new connection if the first attempt lost it.
        if (!askTwiceWhenLost(device, [&] {
                return device->copyFileFromDeviceAtToLocalPath(kBinaryDatabase, local);
            })) {
            result.error = QStringLiteral("the photo database could not be copied");
            qCWarning(lcOrvane) << "the photo database could not be copied from the device";
            return result;
        }
        // The given factory is used when there is one, otherwise the built-in binary reader; both
        // get the same folder, file name and store name.
        reader = binaryReader
            ? binaryReader(folder, QStringLiteral("Photo Database"), QStringLiteral("Photos.DB"))
            : QELDeviceImagePhotosBinaryReader::create(folder, QStringLiteral("Photo Database"),
                                                       QStringLiteral("Photos.DB"));
        if (reader)
            reader->setLibraryDirectoryOnDevice(QStringLiteral("/Photos"));
    } else {
        const QString local = QDir(folder).filePath(QStringLiteral("Photos.sqlite"));
        if (!askTwiceWhenLost(device, [&] {
                return device->copyFileFromDeviceAtToLocalPath(kPhotosSqlite, local);
            })) {
            result.error = QStringLiteral("Photos.sqlite could not be copied");
            qCWarning(lcOrvane) << "Photos.sqlite could not be copied from the device";
            return result;
        }
        // Recent rows live in the "-wal" until the device checkpoints it.
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString from = kPhotosSqlite + QLatin1String(suffix);
            if (device->fileExistsAtPath(from)
                && !device->copyFileFromDeviceAtToLocalPath(from, local + QLatin1String(suffix)))
                qCWarning(lcOrvane) << "could not copy" << from << "from the device";
        }
        reader = QELDeviceImagePhotosDbReader::create(folder, kPhotosSqlite,
                                                      QStringLiteral("photos.db"));
    }
    if (!reader) {
        result.error = QStringLiteral("the image store could not be set up");
        return result;
    }
    reader->setDeviceInterface(device);
    // The delegate receives progress only during the read and is cleared afterwards, so the reader
    // kept in the result no longer calls it.
    reader->setDelegate(delegate);
    const bool read = reader->readImageDatabase();
    reader->setDelegate(nullptr);
    if (!read) {
        result.error = QStringLiteral("the photo library could not be read");
        qCWarning(lcOrvane) << "the photo library could not be read";
        return result;
    }
    // The SQLite reader can report success and still record a read error; such an error fails the
    // load, and result.reader stays empty.
    if (const auto* photos = dynamic_cast<const QELDeviceImagePhotosDbReader*>(reader.get());
        photos && !photos->readError().isEmpty()) {
        result.error = photos->readError();
        return result;
    }
    // The reader is moved into the result before the outline is built, and buildOutline reads
    // through result.reader.
    result.reader = std::move(reader);
    buildOutline(*result.reader, result);
    return result;
}
