// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELNotesTable.h"

#include <algorithm>

#include "TextMatch.h"

// Builds the rows in one pass over notes that are already in display order. A heading is added
// only when the account or folder id differs from that of the last heading of its kind, so notes
// of one account must lie together or its heading repeats. Example: accounts 1,1,2 with folders
// 10,10,20 give Account 1, Folder 10, note, note, Account 2, Folder 20, note.
QELNotesTable::Rows QELNotesTable::processNotesForTable(
    const QELNoteDatabaseReader::NoteList& notes)
{
    Rows rows;
    std::optional<qint64> lastAccount;
    std::optional<qint64> lastFolder;
    for (const std::shared_ptr<QELNoteDetail>& note : notes) {
        const std::optional<QELNoteAccountDetail>& account = note->accountDetail();
        // A missing account, or an account id of 0, gets no heading and leaves lastAccount as it
        // was.
        if (account && account->accountId() != 0
            && (!lastAccount || *lastAccount != account->accountId())) {
            QELNoteTableObjectDefinition row;
            row.setTitle(account->name());
            row.setIdentifier(account->accountId());
            row.setType(QELNoteTableObjectDefinition::kAccount);
            rows.append(row);
            lastAccount = account->accountId();
        }
        const std::optional<QELNoteFolderDetail>& folder = note->folderDetail();
        // lastFolder is not reset when the account changes, so a folder id is compared only with
        // the last folder heading made.
        if (folder && folder->folderId() != 0
            && (!lastFolder || *lastFolder != folder->folderId())) {
            QELNoteTableObjectDefinition row;
            row.setTitle(folder->name());
            row.setIdentifier(folder->folderId());
            row.setType(QELNoteTableObjectDefinition::kFolder);
            rows.append(row);
            lastFolder = folder->folderId();
        }
        QELNoteTableObjectDefinition row;
        row.setTitle(note->title());
        row.setIdentifier(note->noteId());
        row.setType(QELNoteTableObjectDefinition::kNote);
        row.setRowKey(note->rowKey());
        row.setUnreadable(note->bodyDamaged());
        rows.append(row);
    }
    return rows;
}

// True when any heading exists, which makes the list indent its notes under the headings; an empty
// list gives false.
bool QELNotesTable::notesIndented(const Rows& rows)
{
    return std::any_of(rows.cbegin(), rows.cend(), [](const QELNoteTableObjectDefinition& row) {
        return row.type() != QELNoteTableObjectDefinition::kNote;
    });
}

QELNotesTable::Selection QELNotesTable::expandSelection(const Rows& rows,
                                                        const QList<int>& selected,
                                                        std::optional<int> current)
{
    // Out-of-range indices and headings are never taken as notes.
    auto isNote = [&rows](int i) {
        return i >= 0 && i < rows.size()
            && rows.at(i).type() == QELNoteTableObjectDefinition::kNote;
    };
    QList<int> chosen;
    // A duplicate index is kept once, and headings are dropped here.
    for (int i : selected)
        if (isNote(i) && !chosen.contains(i))
            chosen.append(i);
    if (current && *current >= 0 && *current < rows.size()) {
        const int type = rows.at(*current).type();
        if (type == QELNoteTableObjectDefinition::kFolder) {
            // A folder heading stands for the notes right below it, up to the next heading of any
            // kind.
            for (int i = *current + 1; isNote(i); ++i)
                if (!chosen.contains(i))
                    chosen.append(i);
        } else if (type == QELNoteTableObjectDefinition::kAccount) {
            // An account heading stands for every note up to the next account heading, across its
            // folders. Example: rows Account 0, Folder 1, note 2, Folder 3, note 4, Account 5;
            // current 0 adds rows 2 and 4.
            for (int i = *current + 1;
                 i < rows.size() && rows.at(i).type() != QELNoteTableObjectDefinition::kAccount;
                 ++i)
                if (isNote(i) && !chosen.contains(i))
                    chosen.append(i);
        }
    }
    // Sorted so that shownRow is the topmost chosen note, whatever the order of the clicks; with
    // no notes chosen, shownRow stays empty.
    std::sort(chosen.begin(), chosen.end());
    Selection selection;
    selection.rows = chosen;
    if (!chosen.isEmpty())
        selection.shownRow = chosen.first();
    return selection;
}

QELNoteDatabaseReader::NoteList QELNotesTable::filterNotes(
    const QELNoteDatabaseReader::NoteList& notes, const QString& text)
{
    if (text.isEmpty())
        return notes;
    // Folded once here, so each note's folder name, summary and title are matched against the same
    // needle; an empty search returns the list unchanged.
    const QString needle = TextMatch::fold(text);
    QELNoteDatabaseReader::NoteList found;
    for (const std::shared_ptr<QELNoteDetail>& note : notes) {
        const bool inFolder = note->folderDetail() && !note->folderDetail()->name().isEmpty()
            && TextMatch::containsFolded(note->folderDetail()->name(), needle);
        if (inFolder || TextMatch::containsFolded(note->summary(), needle)
            || TextMatch::containsFolded(note->title(), needle))
            found.append(note);
    }
    return found;
}

// Finds the note by row key, because the note id alone does not name a note across both databases.
// It scans the list in order; a heading row, or a key not found in `notes`, gives null.
std::shared_ptr<QELNoteDetail> QELNotesTable::noteForRow(
    const QELNoteDatabaseReader::NoteList& notes, const QELNoteTableObjectDefinition& row)
{
    if (row.type() != QELNoteTableObjectDefinition::kNote)
        return nullptr;
    for (const std::shared_ptr<QELNoteDetail>& note : notes)
        if (note->rowKey() == row.rowKey())
            return note;
    return nullptr;
}
