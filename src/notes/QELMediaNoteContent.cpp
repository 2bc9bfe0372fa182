// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMediaNoteContent.h"

#include <typeinfo>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "AtomicFile.h"
#include "AtomicFileBatch.h"
#include "Log.h"
#include "QELTextNoteContent.h"
#include "SafePath.h"
#include "TextEscaping.h"

namespace {

const QString kLineBreak = QStringLiteral("<br/>");

QString fileUrl(const QString& path)
{
    // An absolute file URL, fully percent-encoded and then escaped for use inside a quoted
    // attribute.
    return TextEscaping::htmlAttribute(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

// Each component percent-encoded: a folder named after a note title may hold
// spaces, "#" or "?", which would break a plain relative link.
QString relativeUrl(const QString& folderName, const QString& fileName)
{
    // toPercentEncoding leaves only letters, digits and "-._~" as they are, so "Trip -
    // Attachments" becomes "Trip%20-%20Attachments". A "/" inside either name is encoded too, so
    // it never splits the path.
    const QString url = QString::fromLatin1(QUrl::toPercentEncoding(folderName)) + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    return TextEscaping::htmlAttribute(url);
}

// Sizes are compared before either file is opened. A file that cannot be opened, or an empty read
// before the end, counts as different.
bool sameContents(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly)
        || !second.open(QIODevice::ReadOnly))
        return false;
    // 1 << 20 is 1,048,576 bytes read from each file per step.
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray left = first.read(kChunk);
        if (left.isEmpty() || left != second.read(kChunk))
            return false;
    }
    return second.atEnd();
}

// Streams the source in chunks through a producer. With a batch it goes through files->write();
// otherwise writeFileAtomically() writes it on its own. Both are given the note's modification
// time.
bool copyFile(const QString& source, const QString& target, AtomicFileBatch* files,
              const QDateTime& modified)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QString error;
    const AtomicFile::Producer produce = [&in](QIODevice& out, QString* why) {
        constexpr qint64 kChunk = 1 << 20;
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(kChunk);
            // An empty read before the end or a short write fails the producer, with a reason
            // given to the writer.
            if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
                if (why)
                    *why = QStringLiteral("the attachment could not be copied");
                return false;
            }
        }
        return true;
    };
    const bool written = files ? files->write(target, produce, &error, modified)
                               : writeFileAtomically(target, produce, &error, modified);
    if (!written)
        qCWarning(lcOrvane) << "A note attachment was not exported:" << error;
    return written;
}

} // namespace

// Text parts are ruled out by an exact type match before the dynamic_cast; a null part gives null.
const QELMediaNoteContent* QELMediaNoteContent::of(const QELNoteContent* part)
{
    if (!part || typeid(*part) == typeid(QELTextNoteContent))
        return nullptr;
    return dynamic_cast<const QELMediaNoteContent*>(part);
}

QELMediaNoteContent* QELMediaNoteContent::of(QELNoteContent* part)
{
    // Shares the const version's checks rather than repeating them.
    return const_cast<QELMediaNoteContent*>(of(static_cast<const QELNoteContent*>(part)));
}

// A new attachment stays unresolved until a format is set, so page() neither shows it nor exports
// it.
QELMediaNoteContent::QELMediaNoteContent() { setContentFormat(kUnresolved); }

QString QELMediaNoteContent::nameShownForFile() const
{
    // The media data's own file name is preferred. Otherwise it is the last component of the
    // stored path, which may be empty.
    if (m_mediaData && !m_mediaData->mediaFileName().isEmpty())
        return m_mediaData->mediaFileName();
    return QFileInfo(m_fileName).fileName();
}

bool QELMediaNoteContent::isUnavailable() const
{
    const int format = contentFormat();
    // Only the four file-backed formats can be unavailable, and only when they have no file path.
    // A table never is.
    return (format == kImage || format == kSketch || format == kVideo || format == kFile)
        && m_fileName.isEmpty();
}

QString QELMediaNoteContent::unavailableHtml() const
{
    // The reason's presence and the picture formats pick one of four texts. For example, an image
    // named "a.jpg" with reason "read error" shows as "Picture could not be copied out of the
    // backup: a.jpg (read error)".
    const bool picture = contentFormat() == kImage || contentFormat() == kSketch;
    // As a conversation's page says it of its attachments.
    QString text = !m_notHadBecause.isEmpty()
        ? (picture ? QStringLiteral("Picture could not be copied out of the backup")
                   : QStringLiteral("Attachment could not be copied out of the backup"))
        : (picture ? QStringLiteral("Picture not in the backup")
                   : QStringLiteral("Attachment not in the backup"));
    const QString name = nameShownForFile().trimmed();
    if (!name.isEmpty())
        text += QStringLiteral(": ") + name;
    if (!m_notHadBecause.isEmpty())
        text += QStringLiteral(" (") + m_notHadBecause + QLatin1Char(')');
    // Name and reason are escaped once, together, inside the italics.
    return QStringLiteral("<i>") + TextEscaping::htmlText(text) + QStringLiteral("</i>");
}

QString QELMediaNoteContent::tableHtml() const
{
    // A table with no rows shows as a single break.
    if (m_tableRows.isEmpty())
        return kLineBreak;
    QString html = QStringLiteral("<table border=\"1\" cellpadding=\"4\" "
                                  "style=\"border-collapse:collapse\">");
    for (const QStringList& row : m_tableRows) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : row) {
            // A cell's lines stay lines on the page.
            QString text = TextEscaping::htmlText(cell);
            text.replace(QLatin1Char('\n'), kLineBreak);
            html += QStringLiteral("<td>") + text + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// The display form links to files where they lie, through file URLs. The checks run in order:
// table, unavailable, formats without a file, file link, video, then image.
QString QELMediaNoteContent::htmlRepresentation() const
{
    const int format = contentFormat();
    if (format == kTable)
        return tableHtml();
    if (isUnavailable())
        return unavailableHtml();
    if (format != kImage && format != kSketch && format != kVideo && format != kFile)
        return kLineBreak;
    if (format == kFile)
        return QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(fileUrl(m_fileName), TextEscaping::htmlText(nameShownForFile()));
    if (format == kVideo) {
        if (!m_mediaData)
            return kLineBreak;
        // Sizes are printed without decimals (640.4 gives "640"). With no preview path the
        // fallback image's src is empty.
        return QStringLiteral("<video controls=\"controls\" width=\"%1\" height=\"%2\" "
                              "src=\"%3\"><img src=\"%4\" /><br />(Video not supported in "
                              "this browser).</video>")
            .arg(QString::number(m_mediaData->width(), 'f', 0),
                 QString::number(m_mediaData->height(), 'f', 0), fileUrl(m_fileName),
                 m_mediaData->previewPath().isEmpty() ? QString()
                                                      : fileUrl(m_mediaData->previewPath()));
    }
    // An image or sketch part not marked as a picture shows only its name.
    if (!m_isPicture)
        return TextEscaping::htmlText(nameShownForFile());
    return QStringLiteral("<img src=\"%1\" />").arg(fileUrl(m_fileName));
}

QString QELMediaNoteContent::plainTextRepresentation() const { return QString(QLatin1String("")); }

// "/out/Trip.html" gives "/out/Trip - Attachments". The match is case-sensitive, so "Trip.HTML"
// gives "Trip.HTML - Attachments".
QString QELMediaNoteContent::attachmentsFolderForPage(const QString& htmlPath)
{
    static const QString kSuffix = QStringLiteral(".html");
    const QString stem = htmlPath.endsWith(kSuffix) ? htmlPath.chopped(kSuffix.size()) : htmlPath;
    return stem + QStringLiteral(" - Attachments");
}

// The export form copies the file into a folder beside the page and links to it relatively.
QString QELMediaNoteContent::htmlExportAtPath(const QString& htmlPath, AtomicFileBatch* files,
                                              const QDateTime& modified) const
{
    const int format = contentFormat();
    if (format == kTable)
        return tableHtml();
    if (isUnavailable())
        return unavailableHtml();
    // Besides a file-backed format, export needs an existing source file and a file type to name
    // the copy with.
    if ((format != kImage && format != kSketch && format != kVideo && format != kFile)
        || !QFileInfo(m_fileName).isFile() || m_fileType.isEmpty())
        return kLineBreak;
    const QString folder = attachmentsFolderForPage(htmlPath);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qCWarning(lcOrvane) << "The attachments folder could not be made:" << folder;
        return kLineBreak;
    }
    const QString wanted = m_exportName + QLatin1Char('.') + m_fileType;
    QString name = wanted;
    const QString wantedPath = folder + QLatin1Char('/') + wanted;
    // exists() is false for a dangling symbolic link, so links are checked on their own. A regular
    // file with identical bytes is reused without copying. Anything else gets a new, numbered name
    // from the namer.
    if (QFileInfo::exists(wantedPath) || QFileInfo(wantedPath).isSymLink()) {
        if (sameContents(m_fileName, wantedPath) && !QFileInfo(wantedPath).isSymLink()) {
            name = wanted;
        } else {
            SafePath::UniqueNamer namer(folder, SafePath::Numbering::Spaced,
                                        SafePath::Taken::InFolder);
            name = namer.claim(m_exportName, m_fileType);
            // An empty claimed name or a failed copy leaves only the break.
            if (name.isEmpty()
                || !copyFile(m_fileName, folder + QLatin1Char('/') + name, files, modified))
                return kLineBreak;
        }
    } else if (!copyFile(m_fileName, wantedPath, files, modified)) {
        return kLineBreak;
    }
    // Only the folder's last component is used, since the folder always sits beside the page it
    // was derived from.
    const QString source = relativeUrl(QFileInfo(folder).fileName(), name);
    if (format == kVideo) {
        // Without media data a video is given width and height 0.
        const double width = m_mediaData ? m_mediaData->width() : 0;
        const double height = m_mediaData ? m_mediaData->height() : 0;
        return QStringLiteral("<video controls=\"controls\" width=\"%1\" height=\"%2\" "
                              "src=\"%3\"></video>")
            .arg(QString::number(width, 'f', 0), QString::number(height, 'f', 0), source);
    }
    // Files and non-picture images become a link named as shown for the file.
    if (!m_isPicture)
        return QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(source, TextEscaping::htmlText(nameShownForFile()));
    return QStringLiteral("<img src=\"%1\" />").arg(source);
}
