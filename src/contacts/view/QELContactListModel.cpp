// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELContactListModel.h"

#include "PlainText.h"
#include "QELContactDetailToCategoryImageTransformer.h"
#include "QELContactDetailToDisplayNameTransformer.h"

using ImageTransformer = QELContactDetailToCategoryImageTransformer;

QELContactListModel::QELContactListModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_person(ImageTransformer::iconOf(ImageTransformer::Kind::Person))
    , m_group(ImageTransformer::iconOf(ImageTransformer::Kind::Group))
{
}

void QELContactListModel::setContacts(const QList<QELContactPtr>& contacts)
{
    // Resetting the whole model rather than inserting rows tells the filter model and the list
    // that every row and index is stale, so they read the count and order again.
    beginResetModel();
    m_contacts = contacts;
    endResetModel();
}

QELContactPtr QELContactListModel::contactAt(int row) const
{
    // A row outside the list, such as -1 from an invalid mapped index, gives a null pointer
    // instead of reaching QList::at; callers check for null.
    return row >= 0 && row < m_contacts.size() ? m_contacts.at(row) : nullptr;
}

int QELContactListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows, so any valid parent gets zero.
    return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant QELContactListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_contacts.size())
        return {};
    // The pointer can be null; the FN and organisation roles check for that, while the
    // display-name and kind lookups are handed it unchecked.
    const QELContact* contact = m_contacts.at(index.row()).get();
    switch (role) {
    case Qt::ToolTipRole:
        return PlainText::toolTip(
            QELContactDetailToDisplayNameTransformer::transformedValue(contact));
    case Qt::DisplayRole:
    // SortRole answers with the same display name as DisplayRole.
    case SortRole:
        return QELContactDetailToDisplayNameTransformer::transformedValue(contact);
    case Qt::DecorationRole:
        // Only a contact of the group kind gets the group icon; every other kind, null included,
        // gets the person icon.
        return ImageTransformer::kindOf(contact) == ImageTransformer::Kind::Group ? m_group
                                                                                  : m_person;
    case FNRole:
        // An unset FN gives an empty string rather than an empty QVariant.
        return contact ? contact->FN.value_or(QString()) : QString();
    case OrganisationRole:
        return contact ? contact->organisation.value_or(QString()) : QString();
    default:
        return {};
    }
}

Qt::ItemFlags QELContactListModel::flags(const QModelIndex& index) const
{
    // Rows can be selected but not edited; the invalid root gets no flags.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
