// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMessageHTMLFormatter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "BackupFileSource.h"
#include "CopyFailure.h"
#include "LocalizedStrings.h"
#include "MessagesAttachmentFiles.h"
#include "QELDeviceBackupListingItem.h"
#include "QELImageUtilities.h"

namespace {

using namespace MessagesAttachmentFiles;

const QString kMediaDomain = QStringLiteral("MediaDomain");
const QString kCrLf = QStringLiteral("\r\n");

enum class Kind { Picture, Video, Audio, Other };

// By its type, or, where the database left none, by its file's extension.
Kind kindOf(const QELMessagePiece& piece)
{
    const QString type = piece.contentType();
    if (type.contains(QLatin1String("image")))
        return Kind::Picture;
    if (type.contains(QLatin1String("video")))
        return Kind::Video;
    if (type.contains(QLatin1String("audio")))
        return Kind::Audio;
    const QString extension = extensionOf(piece.contentLocation()).toLower();
    static const QStringList videos = {QStringLiteral("mov"), QStringLiteral("mp4"),
                                       QStringLiteral("m4v"), QStringLiteral("3gp")};
    static const QStringList sounds = {QStringLiteral("caf"),  QStringLiteral("amr"),
                                       QStringLiteral("opus"), QStringLiteral("m4a"),
                                       QStringLiteral("aac"),  QStringLiteral("mp3")};
    if (videos.contains(extension))
        return Kind::Video;
    if (sounds.contains(extension))
        return Kind::Audio;
    return Kind::Other;
}

bool isHeif(const QELMessagePiece& piece, const QByteArray& start)
{
    const QString type = piece.contentType().toLower();
    if (type.contains(QLatin1String("heic")) || type.contains(QLatin1String("heif")))
        return true;
    return QELImageUtilities::isHeifData(start);
}

// A JPEG rendition of a HEIC picture beside the original; null when it does
// not decode.
QString jpegRendition(const QString& localFile)
{
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QImage image = QELImageUtilities::imageFromFileData(file.readAll());
    const QString target = localFile + QStringLiteral(".jpg");
    if (image.isNull() || !QELImageUtilities::SaveImage(image, target))
        return {};
    return target;
}

// What a bubble says of an attachment the backup does not hold: "Picture
// not in the backup: IMG_0066.HEIC"; or of one it may well hold but that
// could not be copied out of it (`notHad`): "Picture could not be copied
// out of the backup: IMG_0066.HEIC", the cause told once at the page's end.
QString missingText(const QELMessagePiece& piece, const QString& devicePath, Kind kind, bool notHad)
{
    QString name = piece.name().trimmed();
    if (name.isEmpty())
        name = devicePath.section(QLatin1Char('/'), -1);
    const QString what = notHad
        ? L(kind == Kind::Picture ? "PICTURENOTHAD" : "ATTACHMENTNOTHAD")
        : (kind == Kind::Picture ? QStringLiteral("Picture not in the backup")
                                 : QStringLiteral("Attachment not in the backup"));
    return name.isEmpty() ? what : what + QStringLiteral(": ") + name;
}

// What a bubble says of an attachment the database names for a message but
// whose record is gone from it.
QString notInDatabaseText(const QELMessagePiece& piece)
{
    const QString what = QStringLiteral("Attachment not found in the messages database");
    const QString name = piece.name().trimmed();
    return name.isEmpty() ? what : what + QStringLiteral(": ") + name;
}

const QString kPartsFolder = QStringLiteral("Library/SMS/Parts/");

} // namespace

bool QELMessageHTMLFormatter::isMessagePartName(const QString& location)
{
    static const QRegularExpression part(QStringLiteral("^[0-9]+-[0-9]+(\\.[A-Za-z0-9]+)?$"));
    return part.match(location).hasMatch();
}

std::pair<QString, QString> QELMessageHTMLFormatter::messagePartPath(const QString& name)
{
    if (!backup())
        return {};
    if (!m_parts) {
        QHash<QString, std::pair<QString, QString>> parts;
        for (const QString& domain : {kMediaDomain, QStringLiteral("HomeDomain")}) {
            for (const QELDeviceBackupListingItem& item : backup()->GetAllFilesInDomain(domain)) {
                const QString path = item.relativePath();
                if (!path.startsWith(kPartsFolder))
                    continue;
                const QString file = path.section(QLatin1Char('/'), -1);
                const std::pair<QString, QString> where{domain, path};
                if (!parts.contains(file))
                    parts.insert(file, where);
                // "42-4" of a PNG part is kept as "42-4.png".
                const QString stem = file.section(QLatin1Char('.'), 0, 0);
                if (!parts.contains(stem))
                    parts.insert(stem, where);
            }
        }
        m_parts = parts;
    }
    if (const auto found = m_parts->constFind(name); found != m_parts->cend())
        return *found;
    return m_parts->value(name.section(QLatin1Char('.'), 0, 0));
}

QString QELMessageHTMLFormatter::viewDataPath() const
{
    std::lock_guard lock(m_mutex);
    return m_viewDataPath;
}

void QELMessageHTMLFormatter::setViewDataPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_viewDataPath = path;
}

QString QELMessageHTMLFormatter::devicePathOf(const QString& contentLocation)
{
    QString path = contentLocation;
    path.remove(QStringLiteral("/var/mobile/"));
    path = path.trimmed();
    qsizetype start = 0;
    qsizetype end = path.size();
    auto trimmed = [](QChar c) { return c == QLatin1Char('~') || c == QLatin1Char('/'); };
    while (start < end && trimmed(path.at(start)))
        ++start;
    while (end > start && trimmed(path.at(end - 1)))
        --end;
    return path.mid(start, end - start);
}

QString QELMessageHTMLFormatter::_rotateImage(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path;
    return rotatedCopy(path, file.readAll());
}

QString QELMessageHTMLFormatter::rotatedCopy(const QString& path, const QByteArray& bytes) const
{
    // Only an EXIF block turns a JPEG; most pictures of a conversation have
    // none, and need no decoder to tell.
    if (!bytes.contains("Exif") || !QELImageUtilities::exifOrientation(bytes))
        return path;
    // Two pictures of one name (IMG_0001.JPG of two folders) each get their
    // own copy: the copies are kept by the picture's content.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(20));
    const QString folder = temporaryFolder() + QStringLiteral("/rotateImagesTemp/") + hash;
    const QString target = folder + QLatin1Char('/') + QFileInfo(path).fileName();
    if (QFileInfo(target).isFile())
        return target;
    // Decoded upright by its orientation; the copy carries none, so nothing
    // turns it a second time.
    const QImage image = QELImageUtilities::imageFromFileData(bytes);
    if (image.isNull() || !QDir().mkpath(folder) || !QELImageUtilities::SaveImage(image, target))
        return path;
    return target;
}

QString QELMessageHTMLFormatter::formatHTMLForMessageForDestinationAndSelectedTextIsCopyFormat(
    const QELMessageDetail& message, const QString& destination, const QString& selectedText,
    bool isCopyFormat)
{
    (void)selectedText;
    QString html;
    if (!message.subject().isEmpty())
        html += QStringLiteral("<B>") + htmlTextWithLineBreaks(message.subject())
            + QStringLiteral("</B><BR/>");
    bool hasMedia = false;
    for (const QELMessagePiece& piece : message.messagePieces()) {
        if (piece.contentType().contains(QLatin1String("text"))) {
            html += htmlTextWithLineBreaks(piece.contentLocation());
            html += kCrLf;
        } else {
            hasMedia = true;
        }
    }
    // Most messages are their text alone.
    if (!hasMedia)
        return html;

    QList<QELMessagePiece> media;
    for (Kind kind : {Kind::Picture, Kind::Video, Kind::Audio, Kind::Other}) {
        for (const QELMessagePiece& piece : message.messagePieces()) {
            if (!piece.contentType().contains(QLatin1String("text")) && kindOf(piece) == kind)
                media.append(piece);
        }
    }
    const QString folder = isCopyFormat ? destination : attachmentFolder();
    for (const QELMessagePiece& piece : std::as_const(media)) {
        // A cancel stops between attachments: one message may hold gigabytes.
        if (CopyFailures::cancelRequested())
            break;
        if (piece.isMissingRecord()) {
            html += QStringLiteral("<br/><i>%1</i><br/>")
                        .arg(htmlTextWithLineBreaks(notInDatabaseText(piece)))
                + kCrLf;
            continue;
        }
        QString devicePath = devicePathOf(piece.contentLocation());
        QString domain = kMediaDomain;
        // An MMS part of iOS 5 and earlier is named by its message and part
        // alone; the backup keeps it in a folder below Library/SMS/Parts.
        if (isMessagePartName(devicePath)) {
            const auto [partDomain, partPath] = messagePartPath(devicePath);
            if (!partPath.isEmpty()) {
                devicePath = partPath;
                domain = partDomain;
            }
        }
        const QString local = lookUp(backup(), devicePath, domain);
        const QString type = piece.contentType();
        const Kind kind = kindOf(piece);
        if (local.isEmpty()) {
            // A picture the message names but the backup lacks (not kept
            // on the device, or left in the cloud) is said, never dropped;
            // one that could not be copied out is never said to be absent.
            const QString notHad =
                backup() && !devicePath.isEmpty() ? backup()->lookupFailure() : QString();
            if (!notHad.isEmpty())
                noteAttachmentNotHad(notHad);
            html += QStringLiteral("<br/><i>%1</i><br/>")
                        .arg(htmlTextWithLineBreaks(
                            missingText(piece, devicePath, kind, !notHad.isEmpty())))
                + kCrLf;
            continue;
        }
        QString name = safeName(devicePath.section(QLatin1Char('/'), -1));
        // A file whose name lacks its type's extension gets it; one that has
        // it in any case ("IMG_2041.JPG", "clip.mov") keeps its name.
        if (type == QLatin1String("image/jpeg") && !hasExtension(name, {"jpg", "jpeg"}))
            name += QStringLiteral(".jpg");
        else if (type == QLatin1String("image/png") && !hasExtension(name, {"png"}))
            name += QStringLiteral(".png");
        else if (isCopyFormat && type == QLatin1String("video/quicktime")
                 && !hasExtension(name, {"mov"}))
            name += QStringLiteral(".MOV");
        const QDateTime sent = message.time();
        auto reference = [&](const QString& placed) {
            return isCopyFormat ? relativeUrlAttribute(placed)
                                : fileUrlAttribute(QDir(folder).filePath(placed));
        };

        // A picture is read once: for what it is and for how it stands.
        QByteArray picture;
        if (kind == Kind::Picture) {
            QFile file(local);
            if (file.open(QIODevice::ReadOnly))
                picture = type == QLatin1String("image/jpeg") ? file.readAll() : file.read(64);
        }
        if (kind == Kind::Picture && isHeif(piece, picture.left(64))) {
            const QString rendition = jpegRendition(local);
            const QString original = place(local, folder, name, Placing::Move, sent);
            if (original.isEmpty()) {
                QFile::remove(rendition);
                continue;
            }
            const QString shown = rendition.isEmpty()
                ? QString()
                : place(rendition, folder, safeName(original + QStringLiteral(".jpg")),
                        Placing::Move, sent);
            html += QStringLiteral("<br/><a href='%1' border=0><img src='%2' width='179px'/></a>")
                        .arg(reference(original), reference(shown.isEmpty() ? original : shown))
                + kCrLf + QStringLiteral("<br/>") + kCrLf;
            continue;
        }

        const QString shownFile =
            type == QLatin1String("image/jpeg") ? rotatedCopy(local, picture) : local;
        const QString placed = place(shownFile, folder, name,
                                     shownFile == local ? Placing::Move : Placing::Copy, sent);
        if (shownFile != local)
            QFile::remove(local);
        if (placed.isEmpty())
            continue;
        const QString ref = reference(placed);
        if (kind == Kind::Other) {
            html += QStringLiteral("<br/><a href='%1'>%2</a><br/>")
                        .arg(ref, htmlTextWithLineBreaks(placed))
                + kCrLf;
        } else if (kind == Kind::Video) {
            // Every kind of film (MP4 as well as QuickTime) plays in the page.
            html += QStringLiteral("<br/><video src='%1' width='220px' controls "
                                   "preload='metadata'></video><br/>")
                        .arg(ref)
                + kCrLf;
        } else if (kind == Kind::Audio) {
            html += QStringLiteral("<br/><audio src='%1' controls preload='metadata'></audio><br/>")
                        .arg(ref)
                + kCrLf;
        } else if (!isCopyFormat) {
            html += QStringLiteral("<br/><img src='%1' width='179px'/>").arg(ref) + kCrLf
                + QStringLiteral("<br/>") + kCrLf;
        } else {
            html += QStringLiteral("<br/><a href='%1' border=0><img src='%1' width='179px'/></a>")
                        .arg(ref)
                + kCrLf + QStringLiteral("<br/>") + kCrLf;
        }
    }
    return html;
}
