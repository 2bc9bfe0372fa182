// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELIOS9NoteDetail.h"

#include <algorithm>

#include "QELMediaNoteContent.h"
#include "QELTextNoteContent.h"
#include "TextEscaping.h"

namespace {

// A note's page up to its body, and after it.
QString pageHead(const QString& title)
{
    // The encoding is declared: a browser that guesses reads "€" and "é" as
    // two or three other characters each.
    return QStringLiteral("<!DOCTYPE HTML>\r\n<html>\n<head>\r\n\t<meta charset=\"utf-8\">\r\n"
                          "\t<title>%1</title>\r\n"
                          "\t<style>\r\n\t\timg{max-width:100%;margin-top:10px;}\r\n"
                          "\t</style>\r\n</head>\r\n<body>")
        .arg(TextEscaping::htmlText(title));
}

constexpr QLatin1String kPageTail("\r\n</body>\r\n</html>");

} // namespace

QString QELIOS9NoteDetail::plainTextRepresentation() const
{
    if (!m_content)
        return QString(QLatin1String(""));
    // Made in one piece of the right size, and trimmed in place.
    qsizetype size = 0;
    for (const std::shared_ptr<QELNoteContent>& part : *m_content)
        size += part->plainTextRepresentation().size() + 1;
    QString text;
    text.reserve(size);
    for (const std::shared_ptr<QELNoteContent>& part : *m_content) {
        text += part->plainTextRepresentation();
        text += QLatin1Char('\n');
    }
    return std::move(text).trimmed();
}

std::optional<QELIOS9NoteDetail::ContentList> QELIOS9NoteDetail::plainBodyParts(
    qint64 bodyRow) const
{
    const std::optional<qsizetype> lines = plainBodyLineCount(bodyRow);
    if (!lines)
        return std::nullopt;
    ContentList parts;
    if (*lines == 0)
        return parts;
    const QString text = summary();
    parts.reserve(*lines);
    qsizetype from = 0;
    for (;;) {
        qsizetype feed = text.indexOf(QLatin1Char('\n'), from);
        const bool last = feed < 0;
        if (last)
            feed = text.size();
        auto line = std::make_shared<QELTextNoteContent>();
        // Every line of such a body holds text, an empty one too.
        line->setTextData(feed == from ? QString(QLatin1String("")) : text.mid(from, feed - from));
        parts.append(std::move(line));
        if (last)
            break;
        from = feed + 1;
    }
    return parts;
}

std::optional<qsizetype> QELIOS9NoteDetail::plainBodyLineCount(qint64 bodyRow) const
{
    if (!m_plainBody || m_plainBody->row != bodyRow)
        return std::nullopt;
    // The summary's lines are the parts plainBodyParts() makes: a summary of
    // other lines than the body's is no stand-in for it.
    if (m_plainBody->lines > 0
        && std::count(summary().cbegin(), summary().cend(), u'\n') + 1 != m_plainBody->lines)
        return std::nullopt;
    return m_plainBody->lines;
}

QString QELIOS9NoteDetail::plainTextOfLines(const QString& joined, qsizetype count)
{
    // No parts leave the note without content, whose text is empty; its
    // lines, each followed by a line feed and trimmed, are the joined text
    // trimmed.
    const QString text = count == 0 ? QString() : joined.trimmed();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString QELIOS9NoteDetail::exportPageOfLines(const QString& title, const QString& joined,
                                             qsizetype count)
{
    QString html = pageHead(title);
    if (count > 0) {
        // A paragraph of the lines, each escaped as page() escapes a line (a
        // line feed is left as it is, so the joined text is escaped at once),
        // one break between each two.
        const QString escaped = TextEscaping::htmlText(joined);
        const QLatin1String between("<br/>\r\n\t");
        html.reserve(html.size() + escaped.size() + (count - 1) * (between.size() - 1) + 32);
        html += QLatin1String("\r\n\t<p>");
        qsizetype from = 0;
        for (qsizetype feed; (feed = escaped.indexOf(QLatin1Char('\n'), from)) >= 0;
             from = feed + 1) {
            html += QStringView(escaped).mid(from, feed - from);
            html += between;
        }
        html += QStringView(escaped).mid(from);
        html += QLatin1String("</p>");
    }
    html += kPageTail;
    return html;
}

QString QELIOS9NoteDetail::page(const QString& title, Page kind, const QString& path,
                                int* notExported, AtomicFileBatch* files) const
{
    int missing = 0;
    QString html = pageHead(title);
    if (m_content) {
        // Room for the lines and their markup up front, rather than the page
        // grown (and copied) a few times over.
        qsizetype size = html.size() + 32;
        for (const std::shared_ptr<QELNoteContent>& part : *m_content)
            size += part->plainTextRepresentation().size() + 16;
        html.reserve(size + size / 8);
        const QString closer = QStringLiteral("</p>");
        QString pending;
        for (const std::shared_ptr<QELNoteContent>& part : *m_content) {
            const int format = part->contentFormat();
            if (format < QELNoteContent::kTextLine
                || (format > QELNoteContent::kVideo && format != QELNoteContent::kFile
                    && format != QELNoteContent::kTable)) {
                if (QELMediaNoteContent::of(part.get()))
                    ++missing; // an attachment of a kind no page shows
                html += pending;
                pending.clear();
                continue;
            }
            QString partHtml;
            if (kind == Page::Export && format != QELNoteContent::kTextLine) {
                const auto* media = QELMediaNoteContent::of(part.get());
                partHtml = media ? media->htmlExportAtPath(path, files, lastModified())
                                 : QStringLiteral("<br/>");
                // An attachment without its file says so in its place, and
                // counts as one the page lacks all the same.
                if (partHtml == QLatin1String("<br/>") || (media && media->isUnavailable()))
                    ++missing;
            } else {
                partHtml = part->htmlRepresentation();
            }
            // Appended piece by piece: a page of a few hundred lines made a
            // joined copy of every line first.
            if (pending == closer) {
                html += kind == Page::Display ? QLatin1String("\r\n\t<br/>\r\n\t")
                                              : QLatin1String("<br/>\r\n\t");
            } else {
                html += pending;
                html += QLatin1String("\r\n\t<p>");
                pending = closer;
            }
            html += partHtml;
        }
        html += pending;
    }
    html += kPageTail;
    if (notExported)
        *notExported = missing;
    return html;
}

QString QELIOS9NoteDetail::htmlRepresentationWithTitle(const QString& title) const
{
    return page(title, Page::Display, QString());
}

QString QELIOS9NoteDetail::htmlExportToPath(const QString& path, const QString& title) const
{
    return page(title, Page::Export, path);
}

QString QELIOS9NoteDetail::htmlExportCounting(const QString& path, const QString& title,
                                              int* notExported, AtomicFileBatch* files) const
{
    return page(title, Page::Export, path, notExported, files);
}
