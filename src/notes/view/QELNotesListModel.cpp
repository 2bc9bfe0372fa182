// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELNotesListModel.h"

#include <QFont>
#include <QSize>

#include "LocalizedStrings.h"
#include "PlainText.h"

QELNotesListModel::QELNotesListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void QELNotesListModel::setRows(const QELNotesTable::Rows& rows)
{
    // Reset instead of row inserts: the rows are replaced whole, and the indent flag is worked out
    // again with them.
    beginResetModel();
    m_rows = rows;
    m_indented = QELNotesTable::notesIndented(rows);
    endResetModel();
}

int QELNotesListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list, so only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QELNotesListModel::data(const QModelIndex& index, int role) const
{
    // A row past the end gives an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QELNoteTableObjectDefinition& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A note whose text is damaged is listed, marked as such.
        return row.unreadable() ? L("DAMAGEDNOTEMARK").arg(row.title()) : row.title();
    case Qt::ToolTipRole:
        return PlainText::toolTip(row.title());
    case RowTypeRole:
        return row.type();
    case IndentedRole:
        // The same for every row: one heading anywhere in the list indents all of them.
        return m_indented;
    case Qt::SizeHintRole:
        // Headings are taller than notes, 32 against 28; a width of 0 leaves the width to the
        // view.
        return QSize(0, row.type() == QELNoteTableObjectDefinition::kNote ? 28 : 32);
    case Qt::FontRole:
        if (row.type() != QELNoteTableObjectDefinition::kNote) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}
