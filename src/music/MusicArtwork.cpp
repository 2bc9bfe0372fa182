// SPDX-License-Identifier: GPL-3.0-or-later
#include "MusicArtwork.h"

#include <limits>

#include "AfcFileInfo.h"
#include "ImageDetail.h"
#include "QELArtworkITunesPurchases.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"
#include "QELImageUtilities.h"
#include "ThreadCheck.h"

namespace MusicArtwork {

namespace {

// A cover above this is no cover; a hostile size must not be read into memory.
constexpr qint64 kMaxArtworkBytes = qint64(64) << 20;

// Reads the whole file in one request; a missing file has size 0 and is refused before any read.
QImage readImageFile(const QELDeviceInterface& device, const QString& path)
{
    const qint64 size = fileSize(device, path);
    // The limit also keeps the size within the quint32 passed to the read.
    if (size <= 0 || size > kMaxArtworkBytes)
        return {};
    const std::optional<QByteArray> bytes =
        device.getDataContentsAtPathStartingAtPostisionForLength(path, 0, quint32(size));
    if (!bytes)
        return {};
    return QELImageUtilities::imageFromFileData(*bytes);
}

bool exists(const QELDeviceInterface& device, const QString& path)
{
    // An empty path is never sent to the device.
    return !path.isEmpty() && device.fileExistsAtPath(path);
}

Result picture(Source source, const QImage& image)
{
    Result result;
    result.source = source;
    result.image = image;
    result.background = backgroundOf(image);
    return result;
}

} // namespace

qint64 fileSize(const QELDeviceInterface& device, const QString& path)
{
    // A missing file or one with no size gives 0 here, not -1 as in DeviceTrackFile.
    const std::optional<QVariantMap> info = device.getFileInfo(path);
    if (!info)
        return 0;
    return AfcFileInfo::fromMap(*info).size.value_or(0);
}

QColor backgroundOf(const QImage& image)
{
    // Pixel (20, 2) needs a width of at least 21 and a height of at least 3; a 20×20 image gets an
    // invalid colour.
    if (image.isNull() || image.width() <= 20 || image.height() <= 2)
        return {};
    return image.pixelColor(20, 2);
}

Result forTrack(const TrackDetail& track, const QELDeviceInterface* device,
                const QELDeviceImageLibraryReader* artwork)
{
    assertNotOnGuiThread();
    // An iCloud-only track gets the notice without the device being read at all.
    if (isYes(track.isICloudStreaming) && !isYes(track.isAppleMusic)) {
        Result notice;
        notice.source = Source::ICloudNotice;
        notice.background = Qt::white;
        return notice;
    }
    ImageDetailPtr record;
    if (artwork) {
        // An artworkId of 0 counts as none, and the persistent id is tried instead.
        if (track.artworkId)
            record = artwork->getImageDetailForId(track.artworkId);
        if (!record && !track.persistentID.isEmpty()) {
            bool ok = false;
            // Parsed as a signed decimal number; text that does not parse leaves the record null.
            const qint64 id = track.persistentID.toLongLong(&ok);
            if (ok)
                record = artwork->getImageDetailForId(id);
        }
    }
    if (device) {
        // The record's full image is tried only when the track has no artworkPath file; a cover
        // file that exists but does not decode moves straight on to the thumbnail.
        if (exists(*device, track.artworkPath)) {
            const QImage image = readImageFile(*device, track.artworkPath);
            if (!image.isNull())
                return picture(Source::ArtworkPath, image);
        } else if (record && exists(*device, record->fullImagePath)) {
            const QImage image = readImageFile(*device, record->fullImagePath);
            if (!image.isNull())
                return picture(Source::FullImage, image);
        }
        // The thumbnail is read only when the record gives a size above 0 and within the artwork
        // limit.
        if (record && exists(*device, record->thumbnailPath) && record->dataSize
            && *record->dataSize > 0 && *record->dataSize <= kMaxArtworkBytes) {
            const std::optional<QByteArray> bytes =
                device->getDataContentsAtPathStartingAtPostisionForLength(
                    record->thumbnailPath,
                    quint64(std::max<qint64>(0, record->thumbnailOffset.value_or(0))),
                    quint32(*record->dataSize));
            if (bytes) {
                const QImage image =
                    QELImageUtilities::getImageFromDataForImageDetail(*bytes, record.get());
                if (!image.isNull())
                    return picture(Source::RawThumbnail, image);
            }
        }
        const QString purchased =
            QELArtworkITunesPurchases::getArtworkForPurchasedFileName(track.path);
        if (exists(*device, purchased)) {
            const QImage image = readImageFile(*device, purchased);
            if (!image.isNull())
                return picture(Source::Purchased, image);
        }
    }
    // Nothing found: source None with a white fill, unlike forPlaylist's empty result, whose
    // colour is invalid.
    Result none;
    none.background = Qt::white;
    return none;
}

Result forPlaylist(const Playlist& playlist, const QELDeviceInterface* device)
{
    assertNotOnGuiThread();
    // No device or no picture path gives the default Result: source None and an invalid
    // background.
    if (!device || playlist.playlistImageRelativePath.isEmpty())
        return {};
    // The relative path comes from the device: it must stay below the folder.
    const QString relative = playlist.playlistImageRelativePath;
    // Any ".." refuses the path, even inside a name such as "a..b", as does a leading '/'.
    if (relative.contains(QLatin1String("..")) || relative.startsWith(QLatin1Char('/')))
        return {};
    const QString path =
        QStringLiteral("/iTunes_Control/iTunes/Artwork/Originals/%1").arg(relative);
    if (!device->fileExistsAtPath(path))
        return {};
    const QImage image = readImageFile(*device, path);
    if (image.isNull())
        return {};
    return picture(Source::Playlist, image);
}

} // namespace MusicArtwork
