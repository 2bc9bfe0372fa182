// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELIOS9NoteDetail.h"

#include <algorithm>

#include "QELMediaNoteContent.h"
#include "QELTextNoteContent.h"
#include "TextEscaping.h"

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
    if (!m_plainBody || m_plainBody->row != bodyRow)
        return std::nullopt;
    ContentList parts;
    if (m_plainBody->lines == 0)
        return parts;
    const QString text = summary();
    parts.reserve(m_plainBody->lines);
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
    // A summary of other lines than the body's is no stand-in for it.
    if (parts.size() != m_plainBody->lines)
        return std::nullopt;
    return parts;
}

std::optional<QString> QELIOS9NoteDetail::plainBodyText(qint64 bodyRow) const
{
    if (!m_plainBody || m_plainBody->row != bodyRow)
        return std::nullopt;
    // No parts leave the note without content, whose text is empty.
    if (m_plainBody->lines == 0)
        return QString(QLatin1String(""));
    const QString text = summary();
    // The parts would be the summary's lines: joined, each followed by a line
    // feed and trimmed, they are the summary trimmed.
    if (std::count(text.cbegin(), text.cend(), u'\n') + 1 != m_plainBody->lines)
        return std::nullopt;
    return text.trimmed();
}

QString QELIOS9NoteDetail::page(const QString& title, Page kind, const QString& path,
                                int* notExported, AtomicFileBatch* files) const
{
    int missing = 0;
    // The encoding is declared: a browser that guesses reads "€" and "é" as
    // two or three other characters each.
    QString html =
        QStringLiteral("<!DOCTYPE HTML>\r\n<html>\n<head>\r\n\t<meta charset=\"utf-8\">\r\n"
                       "\t<title>%1</title>\r\n"
                       "\t<style>\r\n\t\timg{max-width:100%;margin-top:10px;}\r\n"
                       "\t</style>\r\n</head>\r\n<body>")
            .arg(TextEscaping::htmlText(title));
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
                partHtml = media ? media->htmlExportAtPath(path, files) : QStringLiteral("<br/>");
                if (partHtml == QLatin1String("<br/>"))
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
    html += QStringLiteral("\r\n</body>\r\n</html>");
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
