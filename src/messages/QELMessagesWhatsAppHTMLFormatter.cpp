// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMessagesWhatsAppHTMLFormatter.h"

#include <QDir>

#include "BackupFileSource.h"
#include "LocalizedStrings.h"
#include "MessagesAttachmentFiles.h"

namespace {

using namespace MessagesAttachmentFiles;

// The backup domains of WhatsApp's own container and of its shared group container; lookUpMedia
// tries the first, then the second.
const QString kAppDomain = QStringLiteral("AppDomain-net.whatsapp.WhatsApp");
const QString kSharedDomain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
// Every HTML fragment this file appends ends in a CRLF line break.
const QString kCrLf = QStringLiteral("\r\n");

// Gives the path exactly one leading slash so that "Library" or "Message" can be put before it:
// "Media/a.jpg" becomes "/Media/a.jpg", while "/Media/a.jpg" is kept as it is.
QString rooted(const QString& location)
{
    return location.startsWith(QLatin1Char('/')) ? location : QLatin1Char('/') + location;
}

// The text after the last slash, passed through safeName; a path without a slash is taken whole,
// so "Media/x/IMG.jpg" gives safeName("IMG.jpg").
QString lastComponent(const QString& location)
{
    return safeName(location.section(QLatin1Char('/'), -1));
}

} // namespace

// Looks for "Library" plus the path in the app domain, then "Message" plus the path in the shared
// domain, and answers the first local copy found, or an empty string.
QString QELMessagesWhatsAppHTMLFormatter::lookUpMedia(const QString& contentLocation,
                                                      QString* failure) const
{
    const QString location = rooted(contentLocation);
    QString local = lookUp(backup(), QStringLiteral("Library") + location, kAppDomain);
    // The first lookup's failure is read now, because the second lookup can replace what
    // lookupFailure answers. It is kept only when the first lookup found nothing and there is a
    // backup.
    const QString first = local.isEmpty() && backup() ? backup()->lookupFailure() : QString();
    // Newer versions keep their media in the shared group container.
    if (local.isEmpty())
        local = lookUp(backup(), QStringLiteral("Message") + location, kSharedDomain);
    // The reported reason follows this order: empty when the file was found; else the first
    // lookup's reason; else the backup's reason after the second lookup; empty when there is no
    // backup at all.
    if (failure)
        *failure = !local.isEmpty() ? QString()
            : !first.isEmpty()      ? first
            : backup()              ? backup()->lookupFailure()
                                    : QString();
    return local;
}

// Only a path with ".mp4" or ".MOV" has a thumbnail. Every occurrence is replaced, so
// "/Media/v.mp4" becomes "/Media/v.thumb".
QString QELMessagesWhatsAppHTMLFormatter::lookUpThumbnail(const QString& contentLocation) const
{
    QString thumbnail = rooted(contentLocation);
    thumbnail.replace(QStringLiteral(".mp4"), QStringLiteral(".thumb"));
    thumbnail.replace(QStringLiteral(".MOV"), QStringLiteral(".thumb"));
    // An unchanged path held neither extension, so there is no thumbnail name to look for.
    if (thumbnail == rooted(contentLocation))
        return {};
    // Three places are tried in turn: the path without its leading slash in the app domain, the
    // path under "Library" in the app domain, and the path under "Message" in the shared domain.
    QString local = lookUp(backup(), thumbnail.mid(1), kAppDomain);
    if (local.isEmpty())
        local = lookUp(backup(), QStringLiteral("Library") + thumbnail, kAppDomain);
    if (local.isEmpty())
        local = lookUp(backup(), QStringLiteral("Message") + thumbnail, kSharedDomain);
    return local;
}

// Builds the bubble in a fixed order: the text pieces (or, without them, the caption), then notes
// for missing records, then the media grouped by kind. The selected text is not used.
QString QELMessagesWhatsAppHTMLFormatter::
    formatHTMLForMessageForDestinationAndSelectedTextIsCopyFormat(const QELMessageDetail& message,
                                                                  const QString& destination,
                                                                  const QString& selectedText,
                                                                  bool isCopyFormat)
{
    (void)selectedText;
    QString html;
    bool hasText = false;
    for (const QELMessagePiece& piece : message.messagePieces()) {
        // The type is matched by containment, and a text piece's contentLocation is its text.
        if (piece.contentType().contains(QLatin1String("text"))) {
            html += htmlTextWithLineBreaks(piece.contentLocation()) + kCrLf;
            hasText = true;
        }
    }
    // The caption of a picture or a video is the message's own text.
    if (!hasText && !message.message().trimmed().isEmpty())
        html += htmlTextWithLineBreaks(message.message()) + QStringLiteral("<br/>") + kCrLf;
    // Media whose record is gone from the chat database is said, backup or not.
    for (const QELMessagePiece& piece : message.messagePieces()) {
        // These notes come before the backup check, so they appear even without a backup; the
        // media loop below skips these pieces.
        if (piece.isMissingRecord())
            html += QStringLiteral("<br/><i>%1</i><br/>")
                        .arg(piece.contentType() == QLatin1String("image")
                                 ? QStringLiteral("Picture not found in the chat database")
                                 : QStringLiteral("Attachment not found in the chat database"))
                + kCrLf;
    }
    // Without a backup only the text and the missing-record notes are shown.
    if (!backup())
        return html;

    // A copy writes media into the destination and links to them relatively; a shown page uses the
    // attachment folder and absolute file URLs.
    const QString folder = isCopyFormat ? destination : attachmentFolder();
    auto reference = [&](const QString& placed) {
        return isCopyFormat ? relativeUrlAttribute(placed)
                            : fileUrlAttribute(QDir(folder).filePath(placed));
    };
    // Media go out by kind: all images first, then videos, audio and files, whatever their order
    // in the message.
    for (const char* kind : {"image", "video", "audio", "file"}) {
        const QString type = QString::fromLatin1(kind);
        for (const QELMessagePiece& piece : message.messagePieces()) {
            if (!piece.contentType().contains(type) || piece.isMissingRecord())
                continue;
            QString notHad;
            const QString local = lookUpMedia(piece.contentLocation(), &notHad);
            if (local.isEmpty()) {
                // One the backup may well hold but that could not be copied
                // out is said so; one it lacks, as not in it (media never
                // downloaded has no path and its message's text says so).
                if (!notHad.isEmpty())
                    noteAttachmentNotHad(notHad);
                const bool picture = type == QLatin1String("image");
                // A reason from the lookup gets the localized "could not be had" text; no reason
                // means the file simply is not in the backup.
                const QString what = !notHad.isEmpty()
                    ? L(picture ? "PICTURENOTHAD" : "ATTACHMENTNOTHAD")
                    : (picture ? QStringLiteral("Picture not in the backup")
                               : QStringLiteral("Attachment not in the backup"));
                // The file's name is added after a colon when the path has one.
                const QString name = lastComponent(piece.contentLocation());
                html += QStringLiteral("<br/><i>%1</i><br/>")
                            .arg(htmlTextWithLineBreaks(
                                name.isEmpty() ? what : what + QStringLiteral(": ") + name))
                    + kCrLf;
                continue;
            }
            // These tests use exact equality while the loop above uses containment, so a type that
            // merely contains a kind's name ends in the plain-link branch.
            const bool isImage = piece.contentType() == QLatin1String("image");
            const bool isVideo = piece.contentType() == QLatin1String("video");
            const bool isAudio = piece.contentType() == QLatin1String("audio");
            // Only videos look for a thumbnail, and it is fetched before the video is placed.
            const QString thumbnail =
                isVideo ? lookUpThumbnail(piece.contentLocation()) : QString();
            QString name = lastComponent(piece.contentLocation());
            // A file keeps the extension the device gave it (a voice note's
            // ".opus" plays as what it is); one without gets its kind's.
            if (isImage) {
                // An image without a jpg or jpeg extension gets ".jpg" added: "IMG" becomes
                // "IMG.jpg", and "a.png" becomes "a.png.jpg".
                if (!hasExtension(name, {"jpg", "jpeg"}))
                    name += QStringLiteral(".jpg");
            } else if (extensionOf(name).isEmpty() && (isVideo || isAudio)) {
                // A video or sound without an extension gets ".MOV" or ".aac": "clip" becomes
                // "clip.MOV", and "voice" becomes "voice.aac".
                name += isVideo ? QStringLiteral(".MOV") : QStringLiteral(".aac");
            }
            // The local copy is moved into the folder under the chosen name, stamped with the
            // message's time. An empty answer means nothing was placed, and the piece adds no
            // HTML.
            const QString placed = place(local, folder, name, Placing::Move, message.time());
            if (placed.isEmpty())
                continue;
            if (isImage) {
                // In a copy the picture is also a link to its file.
                if (isCopyFormat)
                    html += QStringLiteral("<br/><a href='%1' border=0><img src='%1' "
                                           "width='179px'/></a>")
                                .arg(reference(placed))
                        + kCrLf + QStringLiteral("<br/>") + kCrLf;
                else
                    html +=
                        QStringLiteral("<br/><img src='%1' width='179px'/>").arg(reference(placed))
                        + kCrLf + QStringLiteral("<br/>") + kCrLf;
            } else if (isVideo) {
                // The poster stays beside the page, so that an exported page
                // still shows it once the program's temporary folder is gone.
                const QString poster = thumbnail.isEmpty()
                    ? QString()
                    : place(thumbnail, folder,
                            lastComponent(piece.contentLocation()) + QStringLiteral(".jpg"),
                            Placing::Move, message.time());
                // The poster attribute is written only when the thumbnail was placed.
                html += QStringLiteral("<br/><video src='%1'%2 width='220px' controls "
                                       "preload='metadata'></video><br/>")
                            .arg(reference(placed),
                                 poster.isEmpty()
                                     ? QString()
                                     : QStringLiteral(" poster='%1'").arg(reference(poster)))
                    + kCrLf;
            } else if (isAudio) {
                html += QStringLiteral("<br/><audio src='%1' controls preload='metadata'>"
                                       "</audio><br/>")
                            .arg(reference(placed))
                    + kCrLf;
            } else {
                // Any other file shows as a link whose text is the placed path.
                html += QStringLiteral("<br/><a href='%1'>%2</a><br/>")
                            .arg(reference(placed), htmlTextWithLineBreaks(placed))
                    + kCrLf;
            }
        }
    }
    // The text comes first, then the missing-record notes, then the media.
    return html;
}
