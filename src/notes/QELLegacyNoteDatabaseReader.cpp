// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELLegacyNoteDatabaseReader.h"

#include <algorithm>

#include <sqlite3.h>

#include <QFileInfo>

#include "DeviceTime.h"
#include "Log.h"
#include "QELLegacyNoteDetail.h"
#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"

// Only keeps the path; nothing is opened or checked until getNotes() runs.
QELLegacyNoteDatabaseReader::QELLegacyNoteDatabaseReader(const QString& notesDbPath)
    : m_databasePath(notesDbPath)
{
}

// Picks one of two queries by which notes table the file holds and turns each row into a
// QELLegacyNoteDetail. On any failure it returns an empty list with lastError() set, never a
// partial one.
QELNoteDatabaseReader::NoteList QELLegacyNoteDatabaseReader::getNotes()
{
    assertNotOnGuiThread();
    // The mutex is recursive so that getAllNotes(), which already holds it, can call in here.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Cleared first, so a successful read leaves no error behind from an earlier call.
    setLastError(QString());
    // An empty path, a missing file and a folder all end here, before anything is opened.
    if (m_databasePath.isEmpty() || !QFileInfo(m_databasePath).isFile()) {
        setLastError(QStringLiteral("no notes database"));
        return {};
    }
    // One budget for the whole read; a statement that fails ends it.
    const QELSQLiteStepBudget::Read whole(readBudget());
    QString error;
    QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(m_databasePath, &error);
    if (!db.isOpen()) {
        setLastError(QStringLiteral("the notes database could not be opened: %1").arg(error));
        return {};
    }
    sqlite3* handle = db.handle();
    QString sql;
    // Both schemas give the same source, so a row key tells which reader made it, not which table
    // it came from.
    QELNoteRowKey::Source source = QELNoteRowKey::Source::OlderDatabase;
    // ZNOTE is looked for first: a file holding both tables is read through ZNOTE.
    if (QELSQLiteHelper::doesDatabaseContainTableOrView(handle, QStringLiteral("ZNOTE"))) {
        // The LEFT JOIN keeps notes that have no body row, and "bodyless" marks them. The optional
        // summary and date columns come through columnOrNull under fixed aliases, so the indexes
        // below find them by one name.
        sql =
            QStringLiteral(
                "SELECT b.ZCONTENT, a.ZTITLE, a.ZINTEGERID, %1 AS ZSUMMARY, "
                "%2 AS ZMODIFICATIONDATE, %3 AS ZCREATIONDATE, b.ZOWNER IS NULL AS bodyless "
                "FROM ZNOTE a LEFT JOIN ZNOTEBODY b ON b.ZOWNER = a.Z_PK ORDER BY a.Z_PK")
                .arg(QELSQLiteHelper::columnOrNull(handle, QStringLiteral("ZNOTE"),
                                                   QStringLiteral("ZSUMMARY"), QStringLiteral("a")),
                     QELSQLiteHelper::columnOrNull(handle, QStringLiteral("ZNOTE"),
                                                   QStringLiteral("ZMODIFICATIONDATE"),
                                                   QStringLiteral("a")),
                     QELSQLiteHelper::columnOrNull(handle, QStringLiteral("ZNOTE"),
                                                   QStringLiteral("ZCREATIONDATE"),
                                                   QStringLiteral("a")));
    } else if (QELSQLiteHelper::doesDatabaseContainTableOrView(handle, QStringLiteral("Note"))) {
        // This schema has no ZINTEGERID, so the note's id is its ROWID, aliased to keep that name.
        sql =
            QStringLiteral("SELECT Note.ROWID AS ROWID, body.data AS data, Note.title AS title, "
                           "%1 AS creation_date, %2 AS modification_date, "
                           "body.note_id IS NULL AS bodyless FROM Note LEFT JOIN note_bodies body "
                           "ON Note.ROWID = body.note_id ORDER BY Note.ROWID")
                .arg(QELSQLiteHelper::columnOrNull(handle, QStringLiteral("Note"),
                                                   QStringLiteral("creation_date"),
                                                   QStringLiteral("Note")),
                     QELSQLiteHelper::columnOrNull(handle, QStringLiteral("Note"),
                                                   QStringLiteral("modification_date"),
                                                   QStringLiteral("Note")));
    } else {
        // Every notes database keeps its notes in one of the two: a file
        // without either is not one without notes.
        QELSQLiteStepBudget::Read::failCurrent(
            QStringLiteral("the notes could not be read"),
            QStringLiteral("the notes database has no ZNOTE (or Note) table"));
        setLastError(whole.error());
        return {};
    }

    QELSQLiteStatement statement(handle, sql);
    if (!statement.isPrepared()) {
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("the notes could not be read"),
                                               statement.errorMessage());
        setLastError(whole.error());
        return {};
    }
    // columnIndex() is negative for a column the query lacks; each use below checks for that.
    const int rowId = statement.columnIndex(QStringLiteral("ROWID"));
    const int integerId = statement.columnIndex(QStringLiteral("ZINTEGERID"));
    const int zTitle = statement.columnIndex(QStringLiteral("ZTITLE"));
    const int title = statement.columnIndex(QStringLiteral("title"));
    const int content = statement.columnIndex(QStringLiteral("ZCONTENT"));
    const int data = statement.columnIndex(QStringLiteral("data"));
    // Only one of the two names exists in either query. With ZCREATIONDATE at 5 and creation_date
    // absent (negative), std::max gives 5.
    const int created = std::max(statement.columnIndex(QStringLiteral("ZCREATIONDATE")),
                                 statement.columnIndex(QStringLiteral("creation_date")));
    const int modified = std::max(statement.columnIndex(QStringLiteral("ZMODIFICATIONDATE")),
                                  statement.columnIndex(QStringLiteral("modification_date")));
    // A note whose body row is gone is listed as one whose text could not
    // be read, not left out of the list nor shown as an empty note.
    const int bodyless = statement.columnIndex(QStringLiteral("bodyless"));
    // A missing column or a NULL value gives an invalid QDateTime; otherwise the stored whole
    // seconds are counted from the device's reference date.
    auto dateAt = [&statement](int column) -> QDateTime {
        if (column < 0 || statement.isNull(column))
            return {};
        return DeviceTime::fromReferenceWholeSeconds(statement.wholeNumber(column));
    };

    NoteList notes;
    // The callback always returns true, so forEachRow() comes back false only when stepping
    // stopped on an error.
    const bool complete = statement.forEachRow([&](const QELSQLiteStatement& row) {
        Q_UNUSED(row)
        auto note = std::make_shared<QELLegacyNoteDetail>();
        // ZNOTE rows take ZINTEGERID and Note rows take ROWID; with neither column the id stays 0.
        qint64 id = 0;
        if (rowId >= 0)
            id = statement.int64(rowId);
        if (integerId >= 0)
            id = statement.int64(integerId);
        note->setNoteId(id);
        note->setRowKey({source, id});
        // A NULL title becomes an empty string, so every note has a non-null title for
        // getAllNotes() to sort.
        const QString text = zTitle >= 0 ? statement.text(zTitle) : statement.text(title);
        note->setTitle(text.isNull() ? QString(QLatin1String("")) : text);
        const QString body = content >= 0 ? statement.text(content) : statement.text(data);
        // The body's markup is stripped and its entities are decoded here, once. The summary is
        // that same cleaned text.
        note->setText(QELLegacyNoteDetail::cleanedBodyText(body.isNull() ? QString() : body));
        note->setSummary(note->text());
        note->setCreationDate(dateAt(created));
        note->setLastModified(dateAt(modified));
        // Set when the LEFT JOIN found no body row for the note.
        note->setBodyDamaged(bodyless >= 0 && statement.int64(bodyless) != 0);
        notes.append(note);
        return true;
    });
    // Notes already read are dropped, and the error is recorded under the same heading as the
    // other read failures.
    if (!complete) {
        qCWarning(lcOrvane) << "The notes database could not be read to its end:"
                            << statement.errorMessage();
        QELSQLiteStepBudget::Read::failCurrent(QStringLiteral("the notes could not be read"),
                                               statement.errorMessage());
        setLastError(whole.error());
        return {};
    }
    return notes;
}

// Sorted by title with QString's operator<, which compares UTF-16 code units, so "Zebra" comes
// before "apple". The sort is stable, so equal titles keep their row order.
QELNoteDatabaseReader::NoteList QELLegacyNoteDatabaseReader::getAllNotes()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    NoteList notes = getNotes();
    std::stable_sort(
        notes.begin(), notes.end(),
        [](const std::shared_ptr<QELNoteDetail>& a, const std::shared_ptr<QELNoteDetail>& b) {
            return a->title() < b->title();
        });
    return notes;
}
