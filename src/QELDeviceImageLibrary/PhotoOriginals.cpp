// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhotoOriginals.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include "AfcFileInfo.h"
#include "AtomicFile.h"
#include "CopyFailure.h"
#include "ImageDetail.h"
#include "PhotoVideoRule.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"

namespace {

// The extension of a device path when it is a plain one.
QString plainExtension(const QString& path)
{
    // An extension counts as plain only when it is 1 to 8 ASCII letters or digits.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // This catches a path with no dot (-1), a dot that sits in a folder name, and a name that
    // starts with a dot. Example: "/DCIM/IMG_1.HEIC" gives "HEIC", while "/DCIM/.x" gives an empty
    // string.
    if (dot <= slash + 1)
        return {};
    const QString extension = path.mid(dot + 1);
    return plain.match(extension).hasMatch() ? extension : QString();
}

} // namespace

bool PhotoOriginals::isVideo(const ImageDetail& detail)
{
    // Any one of the flag, file name, title or device path is enough to count the image as a
    // video.
    return ImageDetail::isYes(detail.isVideo) || PhotoVideoRule::isVideo(detail.fileName)
        || PhotoVideoRule::isVideo(detail.title) || PhotoVideoRule::isVideo(detail.fullImagePath);
}

PhotoOriginals::Source PhotoOriginals::sourceOf(const ImageDetail& detail,
                                                QELDeviceInterface* device, Take take)
{
    Source source;
    // "jpg" is the answer whenever no device original is found, since a JPEG is then made.
    source.extension = QStringLiteral("jpg");
    if (!device || detail.fullImagePath.isEmpty())
        return source;
    // With JpegStills a still picture never gets a device path, so writeTo always makes it into a
    // JPEG.
    if (take == Take::JpegStills && !isVideo(detail))
        return source;
    const std::optional<QVariantMap> info = device->getFileInfo(detail.fullImagePath);
    // No file info from a device that is still there is taken as a missing file and falls back to
    // a JPEG; only a recorded disconnect sets deviceGone.
    if (!info) {
        // No answer from a device that left is no answer about the file.
        source.deviceGone = CopyFailures::last() == CopyFailure::DeviceDisconnected;
        return source;
    }
    source.devicePath = detail.fullImagePath;
    // The size stays -1 when the file info has no size in it.
    source.deviceSize = AfcFileInfo::fromMap(*info).size.value_or(-1);
    // This becomes empty when the device path's extension is not plain, replacing "jpg".
    source.extension = plainExtension(detail.fullImagePath);
    return source;
}

QString PhotoOriginals::nameStem(const ImageDetail& detail)
{
    QString name = detail.fileName.isEmpty() ? detail.title : detail.fileName;
    // Only the last extension goes: "a.mov.jpg" keeps "a.mov".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // Because dot must be above 0, a name such as ".jpg" is kept whole.
    if (dot > 0 && dot > slash + 1)
        name.truncate(dot);
    return name;
}

QByteArray PhotoOriginals::jpegOf(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    // A picture with transparency would otherwise turn black where it is clear.
    const QImage opaque = image.hasAlphaChannel()
        ? [&] {
              QImage flat(image.size(), QImage::Format_RGB32);
              flat.fill(Qt::white);
              QPainter(&flat).drawImage(0, 0, image);
              return flat;
          }()
        : image;
    if (!writer.write(opaque))
        return {};
    return bytes;
}

bool PhotoOriginals::writeTo(const ImageDetail& detail, const Source& source,
                             const QELDeviceImageLibraryReader& reader, QELDeviceInterface* device,
                             const QString& path, const std::atomic<bool>* cancel, QString* error)
{
    // A device already known to be gone fails at once, with no copy attempted.
    if (source.deviceGone) {
        *error = QStringLiteral("the device was disconnected");
        CopyFailures::note(CopyFailure::DeviceDisconnected);
        return false;
    }
    if (!source.devicePath.isEmpty()) {
        if (!device || !device->copyFileFromDeviceAtToLocalPath(source.devicePath, path, cancel)) {
            *error = QStringLiteral("the device file %1 could not be read").arg(source.devicePath);
            // A cause the copy knows (a full disk, a file gone) stays;
            // without one, it was the device's read that failed.
            if (const CopyFailure noted = CopyFailures::last();
                noted == CopyFailure::None || noted == CopyFailure::Failed)
                CopyFailures::note(CopyFailure::DeviceReadFailed);
            return false;
        }
        return true;
    }
    // A video is never stood in for by a decoded still.
    if (isVideo(detail)) {
        *error = QStringLiteral("the video's file is not on the device");
        return false;
    }
    const QByteArray jpeg = jpegOf(reader.getFullImageFromDetail(&detail));
    if (jpeg.isEmpty()) {
        *error = QStringLiteral("the picture could not be read from the device");
        CopyFailures::note(CopyFailure::DeviceReadFailed);
        return false;
    }
    return AtomicFile::writeNewFile(
        path,
        [&jpeg](QIODevice& out, QString* why) {
            // A short write fails and passes the device's error string back as the reason.
            if (out.write(jpeg) == jpeg.size())
                return true;
            *why = out.errorString();
            return false;
        },
        false, error);
}
