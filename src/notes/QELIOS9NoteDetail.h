// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include <QList>

#include "QELNoteContent.h"
#include "QELNoteDetail.h"

// A note of the note store (NoteStore.sqlite), whose body is a list of parts:
// lines of text and attachments. Non-Apple notes read through the note
// store's reader are of this kind too, with their lines as text parts.
class QELIOS9NoteDetail : public QELNoteDetail {
public:
    using ContentList = QList<std::shared_ptr<QELNoteContent>>;

    // Each part's plain text followed by a line feed, trimmed at both ends.
    QString plainTextRepresentation() const override;
    QString htmlRepresentationWithTitle(const QString& title) const override;
    QString htmlExportToPath(const QString& path, const QString& title) const override;
    QString htmlExportCounting(const QString& path, const QString& title, int* notExported,
                               AtomicFileBatch* files = nullptr) const override;

    // Set once the body is decoded into content() and its attachments are copied.
    bool mediaExtracted() const { return m_mediaExtracted; }
    void setMediaExtracted(bool extracted) { m_mediaExtracted = extracted; }
    // None until the body is decoded (or when it could not be).
    const std::optional<ContentList>& content() const { return m_content; }
    void setContent(const std::optional<ContentList>& content) { m_content = content; }

    // The list's read found the body in row `bodyRow` of the store to decode
    // to nothing but `lines` lines of text, which the summary holds joined by
    // line feeds: its parts are then made from the summary, not decoded again.
    void setPlainBody(qint64 bodyRow, qsizetype lines) { m_plainBody = PlainBody{bodyRow, lines}; }
    // Those parts, when the body came from `bodyRow`; none otherwise.
    std::optional<ContentList> plainBodyParts(qint64 bodyRow) const;
    // How many parts those would be, without making them; none otherwise.
    std::optional<qsizetype> plainBodyLineCount(qint64 bodyRow) const;
    // What plainTextRepresentation() and htmlExportCounting() give for a note
    // whose content is `count` lines of text joined by line feeds in
    // `joined`, made without the parts.
    static QString plainTextOfLines(const QString& joined, qsizetype count);
    static QString exportPageOfLines(const QString& title, const QString& joined, qsizetype count);

private:
    enum class Page { Display, Export };
    QString page(const QString& title, Page kind, const QString& path, int* notExported = nullptr,
                 AtomicFileBatch* files = nullptr) const;

    struct PlainBody {
        qint64 row = 0;
        qsizetype lines = 0;
    };
    bool m_mediaExtracted = false;
    std::optional<PlainBody> m_plainBody;
    std::optional<ContentList> m_content;
};
