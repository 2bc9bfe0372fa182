// SPDX-License-Identifier: GPL-3.0-or-later
#include "InternetBookmarksModel.h"

#include "InternetImages.h"
#include "PlainText.h"
#include "QELSafariBookmarksDbReader.h"

InternetBookmarksModel::InternetBookmarksModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_folderIcon(InternetImages::folder())
    , m_bookmarkIcon(InternetImages::bookmark())
{
}

// Turns the reader's depth-first walk into a flat node list in which a node's position is its id,
// and parent and children hold positions. Example: A at depth 0, B and C at depth 1, D at depth 0
// gives A=0 and top=[0], then B=1 and C=2 with parent 0 and A's children [1,2], then D=3 with
// parent -1 and top=[0,3].
InternetBookmarksModel::Tree InternetBookmarksModel::nodesFrom(QELSafariBookmarksDbReader& reader)
{
    Tree tree;
    // The walk is depth first: an item's folder is the last node one level up.
    std::vector<int> lastAtDepth;
    reader.walkTree([&](const QELSafariBookmarkItem& item, const QELSafariBookmarkItem*,
                        int depth) {
        const int index = int(tree.nodes.size());
        Node node;
        node.item = item;
        // A depth with no recorded level above it puts the node at top level instead of reading
        // past the end of lastAtDepth.
        node.parent = depth > 0 && depth <= int(lastAtDepth.size()) ? lastAtDepth[depth - 1] : -1;
        std::vector<int>& siblings =
            node.parent < 0 ? tree.top : tree.nodes[std::size_t(node.parent)].children;
        // The row is the sibling count before the push, so it is the row that index() will give
        // this node and that parent() reports for it.
        node.row = int(siblings.size());
        // The sibling list is filled before the node is pushed, because pushing onto tree.nodes
        // may reallocate it and invalidate the reference taken above.
        siblings.push_back(index);
        tree.nodes.push_back(std::move(node));
        // Shrinking to depth+1 forgets the deeper levels when the walk climbs back up, so later
        // items cannot attach to a folder that has already ended.
        lastAtDepth.resize(std::size_t(depth) + 1);
        lastAtDepth[std::size_t(depth)] = index;
    });
    return tree;
}

// The reset makes views drop every index they hold, since internal ids are positions in the old
// node list and mean nothing in the new one.
void InternetBookmarksModel::setTree(Tree tree)
{
    beginResetModel();
    m_tree = std::move(tree);
    endResetModel();
}

// Indexes of another model and ids past the node list give null; the pointer stays good only until
// the next setTree.
const QELSafariBookmarkItem* InternetBookmarksModel::itemAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() >= m_tree.nodes.size())
        return nullptr;
    return &m_tree.nodes[index.internalId()].item;
}

// An invalid parent stands for the root and gets the top-level list; only column 0 has children,
// any other column gives null.
const std::vector<int>* InternetBookmarksModel::childrenOf(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return &m_tree.top;
    if (parent.column() != 0 || parent.internalId() >= m_tree.nodes.size())
        return nullptr;
    return &m_tree.nodes[parent.internalId()].children;
}

QModelIndex InternetBookmarksModel::index(int row, int column, const QModelIndex& parent) const
{
    const std::vector<int>* children = childrenOf(parent);
    if (!children || column != 0 || row < 0 || std::size_t(row) >= children->size())
        return {};
    // The internal id is the node's position in tree.nodes, not its row, so itemAt and parent
    // reach the node directly.
    return createIndex(row, 0, quintptr((*children)[std::size_t(row)]));
}

QModelIndex InternetBookmarksModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() >= m_tree.nodes.size())
        return {};
    const int parent = m_tree.nodes[child.internalId()].parent;
    if (parent < 0)
        return {};
    // The parent's row was stored at build time, so no search through the grandparent's children
    // is needed.
    return createIndex(m_tree.nodes[std::size_t(parent)].row, 0, quintptr(parent));
}

int InternetBookmarksModel::rowCount(const QModelIndex& parent) const
{
    const std::vector<int>* children = childrenOf(parent);
    return children ? int(children->size()) : 0;
}

int InternetBookmarksModel::columnCount(const QModelIndex&) const { return 1; }

QVariant InternetBookmarksModel::data(const QModelIndex& index, int role) const
{
    const QELSafariBookmarkItem* item = itemAt(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->title();
    case Qt::ToolTipRole:
        // Folders get no tooltip; a bookmark shows its address through PlainText::toolTip.
        return item->isFolder() ? QVariant() : QVariant(PlainText::toolTip(item->url()));
    case Qt::DecorationRole:
        // Only a folder that holds something gets the folder picture.
        return m_tree.nodes[index.internalId()].children.empty() ? m_bookmarkIcon : m_folderIcon;
    case UrlRole:
        return item->isFolder() ? QVariant() : QVariant(item->url());
    case IsFolderRole:
        return item->isFolder();
    default:
        return {};
    }
}
