// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELNoteDatabaseReader.h"

#include "BackupFileSource.h"
#include "QELIOS9NoteDatabaseReader.h"
#include "QELLegacyNoteDatabaseReader.h"

namespace {

// Backup data types of the note databases.
constexpr int kNotesSqlite = 2;
constexpr int kNotesDb = 3;
constexpr int kNoteStore = 4;

} // namespace

// The base answer for a note that already holds its media: nothing is read, the answer is always
// true, and the view and the export take the note as whole.
bool QELNoteDatabaseReader::extractMediaForNote(QELNoteDetail& note)
{
    Q_UNUSED(note)
    return true;
}

// No session here, so extractMediaInSession() is handed null and falls back to
// extractMediaForNote().
std::unique_ptr<QELNoteDatabaseReader::MediaSession> QELNoteDatabaseReader::openMediaSession()
{
    return nullptr;
}

// The base reader has no session of its own, so the note is read just as a lone call would read
// it.
bool QELNoteDatabaseReader::extractMediaInSession(QELNoteDetail& note, MediaSession* session)
{
    Q_UNUSED(session)
    return extractMediaForNote(note);
}

// The base reader's notes hold their media in place, so no copy is made and null tells the caller
// to write the page from `note` itself. The read still runs so that `unreadable` follows its
// outcome: a false from extractMediaInSession() sets *unreadable to true.
std::unique_ptr<QELNoteDetail> QELNoteDatabaseReader::noteForPage(QELNoteDetail& note,
                                                                  MediaSession* session,
                                                                  bool* unreadable)
{
    const bool read = extractMediaInSession(note, session);
    if (unreadable)
        *unreadable = !read;
    return nullptr;
}

// No note is known here to be text alone, so callers always fall back to noteForPage().
std::optional<QELNoteDatabaseReader::TextLines> QELNoteDatabaseReader::linesOfTextOnlyNote(
    QELNoteDetail& note, MediaSession* session)
{
    Q_UNUSED(note)
    Q_UNUSED(session)
    return std::nullopt;
}

// Taken under the lock because the load's worker may set it while another thread reads it.
QString QELNoteDatabaseReader::lastError() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lastError;
}

void QELNoteDatabaseReader::setReadBudget(std::chrono::milliseconds budget)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_readBudget = budget;
}

std::chrono::milliseconds QELNoteDatabaseReader::readBudget() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_readBudget;
}

void QELNoteDatabaseReader::setLastError(const QString& error)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_lastError = error;
}

// Kept per thread, so two threads reading notes through one reader each see the cause of their own
// last failure. A thread with no entry gets an empty string.
QString QELNoteDatabaseReader::lastMediaError() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const auto found = m_mediaErrors.find(std::this_thread::get_id());
    return found == m_mediaErrors.end() ? QString() : found->second;
}

void QELNoteDatabaseReader::setLastMediaError(const QString& error)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An empty error removes the thread's entry instead of storing an empty one, so threads whose
    // reads succeeded leave nothing behind in the map.
    if (error.isEmpty())
        m_mediaErrors.erase(std::this_thread::get_id());
    else
        m_mediaErrors[std::this_thread::get_id()] = error;
}

std::unique_ptr<QELNoteDatabaseReader> QELNoteDatabaseReader::makeReader(BackupFileSource& source,
                                                                         QString* failure)
{
    // The note store is looked up first, and lookupFailure() is read straight after it, before
    // another lookup runs.
    const QString noteStore = source.GetPathToDataOfType(kNoteStore);
    // A notes database that could not be had is no "no notes", nor a reason
    // to show the older database's notes alone.
    if (const QString why = source.lookupFailure(); noteStore.isEmpty() && !why.isEmpty()) {
        if (failure)
            *failure = why;
        return nullptr;
    }
    const QString notesSqlite = source.GetPathToDataOfType(kNotesSqlite);
    // Kept now, before the notes.db lookup below runs; when both lookups fail, this cause is the
    // one reported.
    const QString notesSqliteFailure = source.lookupFailure();
    if (!noteStore.isEmpty()) {
        // notesSqlite may be empty here; the note store's reader is made with it all the same.
        auto reader = std::make_unique<QELIOS9NoteDatabaseReader>(noteStore, notesSqlite);
        // The reader keeps a pointer to `source` for copying attachments, so `source` must outlive
        // the reader.
        reader->setDeviceBackup(&source);
        return reader;
    }
    const QString legacy =
        notesSqlite.isEmpty() ? source.GetPathToDataOfType(kNotesDb) : notesSqlite;
    if (legacy.isEmpty()) {
        // Example: notes.sqlite could not be had and notes.db is absent, so the notes.sqlite cause
        // is reported. When the notes.sqlite lookup gave no cause, the latest lookup's cause is
        // taken instead.
        if (failure)
            *failure = notesSqliteFailure.isEmpty() ? source.lookupFailure() : notesSqliteFailure;
        return nullptr;
    }
    return std::make_unique<QELLegacyNoteDatabaseReader>(legacy);
}
