// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELAlbumOutlineModel.h"

#include <QFont>

#include "PlainText.h"

namespace {

// Group rows carry this as their internal id; album rows the index of
// their group.
constexpr quintptr kGroup = ~quintptr(0);

} // namespace

// Outside any namespace: the resource's registration function is global.
static void initPhotoResources() { Q_INIT_RESOURCE(photos); }

// Registers the compiled "photos" resource before any icon is asked for, so the
// ":/photos/<name>.svg" paths built by iconForKind resolve.
QELAlbumOutlineModel::QELAlbumOutlineModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    initPhotoResources();
}

// Rebuilds m_children as a list parallel to m_headings: the list at position g holds the albums of
// heading g. A heading with no entry in children gets an empty list from QHash::value, and a
// repeated heading gets its own copy of the same albums. The reset makes attached views drop every
// index they hold.
void QELAlbumOutlineModel::setOutline(const QStringList& headings,
                                      const QHash<QString, QList<AlbumRecord>>& children)
{
    beginResetModel();
    m_headings = headings;
    m_children.clear();
    for (const QString& heading : headings)
        m_children.append(children.value(heading));
    endResetModel();
}

// Returns a pointer into m_children for an album row, or null for group rows, invalid indexes and
// stale rows. The pointer stays valid only until the next setOutline.
const AlbumRecord* QELAlbumOutlineModel::albumAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == kGroup)
        return nullptr;
    // An album row's internal id is its group's row, so it selects the list in m_children.
    const auto group = qsizetype(index.internalId());
    if (group >= m_children.size() || index.row() >= m_children[group].size())
        return nullptr;
    return &m_children[group][index.row()];
}

// Unlisted kinds, including the 0 that data() passes for an album without a kind, fall back to
// "album"; 20 and 24 share one icon.
QString QELAlbumOutlineModel::iconNameForKind(qint64 kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("photoLibrary");
    case 6:
        return QStringLiteral("album");
    case 12:
        return QStringLiteral("calendar");
    case 15:
        return QStringLiteral("contact");
    case 20:
    case 24:
        return QStringLiteral("globe");
    case 22:
        return QStringLiteral("camera");
    case 500:
        return QStringLiteral("iCloudLibrary");
    case 501:
        return QStringLiteral("favorite");
    case 502:
        return QStringLiteral("panoramicLibrary");
    case 503:
        return QStringLiteral("trashed");
    case 504:
        return QStringLiteral("video");
    case 505:
        return QStringLiteral("clock");
    case 506:
        return QStringLiteral("Selfie");
    case 507:
        return QStringLiteral("screenshot");
    default:
        return QStringLiteral("album");
    }
}

QIcon QELAlbumOutlineModel::iconForKind(qint64 kind)
{
    // For example, kind 22 gives ":/photos/camera.svg".
    return QIcon(QStringLiteral(":/photos/%1.svg").arg(iconNameForKind(kind)));
}

// A two-level tree with one column. Top-level rows are groups and carry kGroup. Their children are
// albums and carry the group's row, so index(2, 0, <group 1>) yields createIndex(2, 0, 1). Album
// rows have no children, because their internal id is never kGroup.
QModelIndex QELAlbumOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_headings.size() ? createIndex(row, 0, kGroup) : QModelIndex();
    if (parent.internalId() != kGroup || parent.row() >= m_children.size()
        || row >= m_children[parent.row()].size())
        return {};
    return createIndex(row, 0, quintptr(parent.row()));
}

QModelIndex QELAlbumOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kGroup)
        return {};
    // Reverses index(): an album's internal id is its group's row, so the parent is that group
    // row.
    return createIndex(int(child.internalId()), 0, kGroup);
}

int QELAlbumOutlineModel::rowCount(const QModelIndex& parent) const
{
    // At the top level, one row per heading.
    if (!parent.isValid())
        return int(m_headings.size());
    // Only group rows have children; album rows and stale groups report 0.
    if (parent.internalId() == kGroup && parent.row() < m_children.size())
        return int(m_children[parent.row()].size());
    return 0;
}

int QELAlbumOutlineModel::columnCount(const QModelIndex&) const { return 1; }

QVariant QELAlbumOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == kGroup) {
        switch (role) {
        case Qt::DisplayRole:
            // QStringList::value gives an empty heading for a row out of range.
            return m_headings.value(index.row()).toUpper();
        case IsGroupRole:
            return true;
        case Qt::FontRole: {
            QFont font;
            font.setBold(true);
            // Group headings use bold at 85% of the default font size.
            font.setPointSizeF(font.pointSizeF() * 0.85);
            return font;
        }
        default:
            return {};
        }
    }
    const AlbumRecord* album = albumAt(index);
    if (!album)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return album->title;
    case Qt::ToolTipRole:
        return PlainText::toolTip(album->title);
    case Qt::DecorationRole:
        // An album without a kind is drawn with the fallback icon for 0.
        return iconForKind(album->kind.value_or(0));
    case IsGroupRole:
        return false;
    case AlbumIdRole:
        // An unset id or kind gives an invalid QVariant, so callers can tell "missing" from 0.
        return album->id ? QVariant(*album->id) : QVariant();
    case AlbumKindRole:
        return album->kind ? QVariant(*album->kind) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags QELAlbumOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Group rows are enabled but not selectable, so the outline's selection only ever holds album
    // rows.
    if (index.internalId() == kGroup)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
