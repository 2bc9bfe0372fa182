// SPDX-License-Identifier: GPL-3.0-or-later
#include "InternetHistoryModel.h"

#include "InternetImages.h"
#include "PlainText.h"
#include "QELWebHistoryReader.h"

InternetHistoryModel::InternetHistoryModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_folderIcon(InternetImages::folder())
    , m_bookmarkIcon(InternetImages::bookmark())
{
}

// One Day per date name, in the order getAllDates gives them; a date whose list is null or empty
// is skipped, so every day row has at least one visit under it.
QList<InternetHistoryModel::Day> InternetHistoryModel::rowsFrom(const QELWebHistoryReader& reader)
{
    QList<Day> days;
    for (const QString& name : reader.getAllDates()) {
        const QList<QELSafariHistoryItem>* visits = reader.getHistoryItemsForDateString(name);
        if (visits && !visits->isEmpty())
            days.append(Day{name, *visits});
    }
    return days;
}

// The reset makes views drop their indexes before the day list is replaced, as indexes carry row
// numbers into the old list.
void InternetHistoryModel::setRows(QList<Day> days)
{
    beginResetModel();
    m_days = std::move(days);
    endResetModel();
}

// A day row has internal id 0; a visit carries its day's row plus one. Example: the third visit of
// the second day has row 2 and id 2, so day 1 and visits[2]. Day rows and out-of-range rows give
// null.
const QELSafariHistoryItem* InternetHistoryModel::visitAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() == 0)
        return nullptr;
    const qsizetype day = qsizetype(index.internalId()) - 1;
    if (day >= m_days.size() || index.row() >= m_days[day].visits.size())
        return nullptr;
    return &m_days[day].visits[index.row()];
}

QModelIndex InternetHistoryModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_days.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // Only day rows (id 0) have children, so a visit passed as parent gives no index.
    if (parent.internalId() != 0 || parent.row() >= m_days.size())
        return {};
    if (row >= m_days[parent.row()].visits.size())
        return {};
    // Storing the day's row plus one keeps id 0 free to mark days.
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex InternetHistoryModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // A visit's parent comes from its id alone: id minus one is the day's row, and days have no
    // parent.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int InternetHistoryModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_days.size());
    // A visit, another column or a day row past the list has no children.
    if (parent.column() != 0 || parent.internalId() != 0 || parent.row() >= m_days.size())
        return 0;
    return int(m_days[parent.row()].visits.size());
}

int InternetHistoryModel::columnCount(const QModelIndex&) const { return 1; }

QVariant InternetHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Id 0 marks a day row, which has no visit behind it; visit rows must resolve through visitAt
    // or give nothing.
    const bool isDay = index.internalId() == 0;
    const QELSafariHistoryItem* visit = visitAt(index);
    if (!isDay && !visit)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return isDay ? m_days[index.row()].name : visit->title();
    case Qt::ToolTipRole:
        return isDay ? QVariant() : QVariant(PlainText::toolTip(visit->address()));
    case Qt::DecorationRole:
        // A day always holds visits: the folder picture, as for a folder with children.
        return isDay ? m_folderIcon : m_bookmarkIcon;
    case AddressRole:
        return isDay ? QVariant() : QVariant(visit->address());
    case IsDayRole:
        return isDay;
    default:
        return {};
    }
}
