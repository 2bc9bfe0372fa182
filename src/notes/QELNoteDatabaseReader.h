// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <QList>
#include <QString>

#include "QELNoteDetail.h"

class BackupFileSource;

// What both note readers answer; the view and the export hold their reader
// through it. One reader is shared by the view's load, its note pages and the
// export's worker, so every call takes the reader's lock: two threads never
// use its database or change a note at once.
class QELNoteDatabaseReader {
public:
    using NoteList = QList<std::shared_ptr<QELNoteDetail>>;

    virtual ~QELNoteDatabaseReader() = default;
    QELNoteDatabaseReader(const QELNoteDatabaseReader&) = delete;
    QELNoteDatabaseReader& operator=(const QELNoteDatabaseReader&) = delete;

    // Every note, in display order, read as one read with one step budget.
    // Empty when the database could not be read; lastError() then says why
    // ("this database is damaged: ..." when a statement failed or ran out of
    // the budget: a list read in part would look whole). Blocking: worker
    // threads.
    virtual NoteList getAllNotes() = 0;
    // Decodes a note's body and copies its attachments, once per note, as one
    // read with one step budget; true when the note has its media (a note of
    // the older databases always has). False when the database could not be
    // opened or a statement of the read failed or ran out of the budget: the
    // note is then not taken for complete, and is read again when asked. Afterwards the note does
    // not change again, so its pages may be made without the lock.
    // Blocking: worker threads.
    virtual bool extractMediaForNote(QELNoteDetail& note);

    // What a run over many notes (an export) opens once for all of them: the
    // database, and the indexes of its bodies and inline texts. Made, used and
    // dropped on one worker thread (it holds that thread's connection).
    class MediaSession {
    public:
        virtual ~MediaSession() = default;
    };
    // Null when the reader needs none (its notes always have their media).
    virtual std::unique_ptr<MediaSession> openMediaSession();
    // extractMediaForNote() within a session of this reader (null: none).
    virtual bool extractMediaInSession(QELNoteDetail& note, MediaSession* session);
    // For writing one page of a run: null when `note` itself holds its media
    // (read now, as extractMediaInSession() reads them, when it did not);
    // else a copy of the note with its media, for that page alone, which
    // leaves the note as it was: a run over every note then keeps none of
    // their bodies, and a note shown later reads its own. Blocking: worker
    // threads. `unreadable` tells a note whose body could not be read now:
    // its page would hold none of its text.
    virtual std::unique_ptr<QELNoteDetail> noteForPage(QELNoteDetail& note, MediaSession* session,
                                                       bool* unreadable = nullptr);
    // The lines of a note the list's read found to be lines of text alone:
    // `count` lines, joined by line feeds in `joined`.
    struct TextLines {
        QString joined;
        qsizetype count = 0;
    };
    // Those lines, taken from the list with nothing read: the content the
    // note noteForPage() gives would hold. None when the note is not known to
    // be such a note (read it with noteForPage()); such a note has no
    // attachments.
    virtual std::optional<TextLines> linesOfTextOnlyNote(QELNoteDetail& note,
                                                         MediaSession* session);
    // The reader's class name, as orvane-inspect prints it.
    virtual QString className() const = 0;

    // Why the last getAllNotes() could not read the database; empty when it
    // read everything.
    QString lastError() const;
    // Why the last extractMediaForNote() (or extractMediaInSession()) this
    // thread made of this reader answered false; empty after one that read
    // its note whole.
    QString lastMediaError() const;
    // The budget of one read when it is shorter than the connections' own
    // (tests, tools that must answer quickly); 0: theirs.
    void setReadBudget(std::chrono::milliseconds budget);
    std::chrono::milliseconds readBudget() const;

    // The reader for a backup's notes: the note store's when the backup holds
    // NoteStore.sqlite (with notes.sqlite for the non-Apple accounts), else
    // the older database's (notes.sqlite, else notes.db); null when the backup
    // holds none of them. The note store's reader copies attachments through
    // `source`, which must outlive it. Blocking: worker threads.
    // `failure`: when no reader is answered, why a notes database the source
    // may hold could not be had (BackupFileSource::lookupFailure); left
    // alone when the source holds none.
    static std::unique_ptr<QELNoteDatabaseReader> makeReader(BackupFileSource& source,
                                                             QString* failure = nullptr);

protected:
    QELNoteDatabaseReader() = default;
    void setLastError(const QString& error);
    // For the calling thread.
    void setLastMediaError(const QString& error);

    // Held by every public call; recursive so that a call may use another.
    mutable std::recursive_mutex m_lock;

private:
    QString m_lastError;
    std::unordered_map<std::thread::id, QString> m_mediaErrors;
    std::chrono::milliseconds m_readBudget{0};
};
