// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELFilesModel.h"

#include <QSize>

#include "FileTypeIcons.h"
#include "LocalizedStrings.h"
#include "PlainText.h"

// One node per device item in the tree, owned through its parent's `children`; the root is owned
// by `m_root`. `indexOf` hands out a node's address as the internal pointer of its model index, so
// a node must stay where it is while indexes to it may be used.
struct QELFilesModel::Node {
    // Unlisted until `startListing`, Listing while a worker asks the lister, then Listed or Failed
    // once `finishListing` accepts an answer; Failed is also set when no worker could be started.
    enum class State { Unlisted, Listing, Listed, Failed };

    DeviceFileEntry entry;
    Node* parent = nullptr;
    // The node's position among its parent's children, set once when it is appended; `indexOf`
    // uses it as the model row, so children are only appended in order or cleared all at once by
    // `reload`.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    State state = State::Unlisted;
    // The number of the last listing started for this folder, taken from `m_lastListing`, which
    // only grows; `finishListing` drops an answer that carries any other number.
    quint64 listing = 0;
    // The row that says in a folder's column that the folder could not be
    // listed: no device item, never selected.
    bool notice = false;
};

// The root stands for "/" as a folder and never gets a model index: `nodeOf` maps the invalid
// index to it.
QELFilesModel::QELFilesModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(std::make_unique<Node>())
{
    m_root->entry.path = QStringLiteral("/");
    m_root->entry.kind = FileEntryKind::Folder;
}

// The listing workers are stopped and joined while the node tree and `this`, which their lambdas
// hold, still exist.
QELFilesModel::~QELFilesModel() { m_workers.stopAndJoinAll(); }

void QELFilesModel::setLister(Lister lister)
{
    // The whole tree is replaced inside a reset, so no old index or node survives. `m_lastListing`
    // is not reset, so an answer still on its way for the old root carries a number the new root
    // never has, and is dropped.
    beginResetModel();
    m_lister = std::move(lister);
    m_root = std::make_unique<Node>();
    m_root->entry.path = QStringLiteral("/");
    m_root->entry.kind = FileEntryKind::Folder;
    endResetModel();
}

// Clears a folder's rows and lists it again; a file or an index of another model is ignored. The
// fresh listing number makes any answer still due for the previous listing stale.
void QELFilesModel::reload(const QModelIndex& folder)
{
    Node* node = nodeOf(folder);
    if (!node || node->entry.kind != FileEntryKind::Folder)
        return;
    // `beginRemoveRows` needs a non-empty range, so an empty folder skips it: three children give
    // rows 0 to 2.
    if (!node->children.empty()) {
        beginRemoveRows(folder, 0, static_cast<int>(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    startListing(node);
}

// The invalid index and an index of another model both give "/", because `nodeOf` maps the first
// to the root and the second to null.
QString QELFilesModel::pathOf(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node ? node->entry.path : QStringLiteral("/");
}

// An index of another model gives Missing; the invalid index gives the root's kind, Folder.
FileEntryKind QELFilesModel::kindOf(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node ? node->entry.kind : FileEntryKind::Missing;
}

bool QELFilesModel::isListing(const QModelIndex& folder) const
{
    const Node* node = nodeOf(folder);
    return node && node->state == Node::State::Listing;
}

bool QELFilesModel::listingFailed(const QModelIndex& folder) const
{
    const Node* node = nodeOf(folder);
    return node && node->state == Node::State::Failed;
}

// The root has no index, so "/" and a path not yet in the tree both give the invalid index.
QModelIndex QELFilesModel::indexOfPath(const QString& path) const
{
    const Node* node = findNode(path);
    return node && node != m_root.get() ? indexOf(node) : QModelIndex();
}

// The internal pointer was set by `createIndex` in `index` or `indexOf`; an index from another
// model gives null rather than a cast of a pointer that model owns.
QELFilesModel::Node* QELFilesModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return m_root.get();
    if (index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

// The root's index is invalid, so its children are the top-level rows.
QModelIndex QELFilesModel::indexOf(const Node* node) const
{
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

// Walks down from the root one name at a time among nodes already listed; `SkipEmptyParts` drops
// empty pieces, so "/" yields no names and returns the root. Notice rows are passed over, so a
// name equal to the notice's text never matches.
QELFilesModel::Node* QELFilesModel::findNode(const QString& path) const
{
    Node* node = m_root.get();
    for (const QString& name :
         FileListBuilder::normalisedPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        Node* next = nullptr;
        for (const auto& child : node->children) {
            if (!child->notice && child->entry.name == name) {
                next = child.get();
                break;
            }
        }
        // The name is not among the children: the folder is not listed yet, or the item has gone.
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

// The worker gets copies of the path, the listing number and the lister, never the node. Its
// answer goes back through a queued call to the main thread, where `finishListing` looks the node
// up again by path, since it may have been removed meanwhile.
void QELFilesModel::startListing(Node* node)
{
    node->state = Node::State::Listing;
    node->listing = ++m_lastListing;
    ++m_listingsStarted;
    const QString path = node->entry.path;
    const quint64 listing = node->listing;
    // A copy of the lister as it is now: a later `setLister` does not change a listing already
    // started.
    const Lister lister = m_lister;
    const bool started = m_workers.start([this, lister, path, listing] {
        std::optional<QList<DeviceFileEntry>> entries;
        // With no lister, `entries` stays empty, so the folder ends Failed with its notice row.
        if (lister)
            entries = lister(path);
        // The model is the context: an answer to a model that is gone is dropped.
        QMetaObject::invokeMethod(
            this, [this, path, listing, entries] { finishListing(path, listing, entries); },
            Qt::QueuedConnection);
    });
    // When no worker could be started, the folder is Failed at once, without a notice row and
    // without `folderListed`.
    if (!started)
        node->state = Node::State::Failed;
}

void QELFilesModel::finishListing(const QString& path, quint64 listing,
                                  const std::optional<QList<DeviceFileEntry>>& entries)
{
    Node* node = findNode(path);
    // A reload or a new lister since: this answer is stale.
    if (!node || node->listing != listing || node->state != Node::State::Listing)
        return;
    // An empty optional means the listing could not be made.
    if (!entries) {
        // Said in the folder's column, never an empty column that looks
        // like an empty folder.
        beginInsertRows(indexOf(node), 0, 0);
        // The notice is row 0 (the default `row`), of kind Missing. `flags` makes it neither
        // enabled nor selectable, and `findNode` skips it.
        auto notice = std::make_unique<Node>();
        notice->entry.name = L("FOLDERCOULDNOTBELISTED");
        notice->entry.kind = FileEntryKind::Missing;
        notice->parent = node;
        notice->notice = true;
        node->children.push_back(std::move(notice));
        node->state = Node::State::Failed;
        endInsertRows();
        emit folderListed(path, false);
        return;
    }
    // The folder has no children here, because `reload` clears them first and `ensureListed`
    // starts only Unlisted folders. That is why the rows start at 0: five entries become rows 0 to
    // 4, in the order the lister gave.
    if (!entries->isEmpty()) {
        beginInsertRows(indexOf(node), 0, static_cast<int>(entries->size()) - 1);
        int row = 0;
        for (const DeviceFileEntry& entry : *entries) {
            auto child = std::make_unique<Node>();
            child->entry = entry;
            child->parent = node;
            child->row = row++;
            node->children.push_back(std::move(child));
        }
        node->state = Node::State::Listed;
        endInsertRows();
    } else {
        node->state = Node::State::Listed;
    }
    emit folderListed(path, true);
}

// One column only; a row outside the parent's children gives the invalid index.
QModelIndex QELFilesModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (!node || column != 0 || row < 0 || row >= static_cast<int>(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
}

// For a top-level row the parent is the root, and `indexOf` turns that into the invalid index.
QModelIndex QELFilesModel::parent(const QModelIndex& child) const
{
    const Node* node = nodeOf(child);
    if (!node || node == m_root.get())
        return {};
    return indexOf(node->parent);
}

int QELFilesModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 holds children, as a tree model requires.
    if (parent.column() > 0)
        return 0;
    const Node* node = nodeOf(parent);
    return node ? static_cast<int>(node->children.size()) : 0;
}

int QELFilesModel::columnCount(const QModelIndex&) const { return 1; }

QVariant QELFilesModel::data(const QModelIndex& index, int role) const
{
    const Node* node = nodeOf(index);
    if (!index.isValid() || !node)
        return {};
    const DeviceFileEntry& entry = node->entry;
    // A notice row answers only text, tooltip, kind and size; it has no path, so `PathRole` gives
    // nothing.
    if (node->notice) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return entry.name;
        if (role == KindRole)
            return static_cast<int>(entry.kind);
        if (role == Qt::SizeHintRole)
            return QSize(160, 20);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return entry.name;
    case Qt::ToolTipRole:
        return PlainText::toolTip(entry.path);
    case PathRole:
        return entry.path;
    case KindRole:
        return static_cast<int>(entry.kind);
    case Qt::DecorationRole:
        return entry.kind == FileEntryKind::Folder ? FileTypeIcons::folderIcon()
                                                   : FileTypeIcons::fileIcon(entry.name);
    case Qt::SizeHintRole:
        // One fixed height for every row, matching the uniform item sizes each column is given.
        return QSize(160, 20);
    default:
        return {};
    }
}

Qt::ItemFlags QELFilesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A notice row gets no enabled or selectable flag, so it can never be part of a selection.
    if (const Node* node = nodeOf(index); node && node->notice)
        return Qt::ItemNeverHasChildren;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A file tells the views it never has children.
    if (kindOf(index) != FileEntryKind::Folder)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool QELFilesModel::hasChildren(const QModelIndex& parent) const
{
    // A folder is a branch even before (and after) its listing, so an empty
    // folder still opens its empty column.
    const Node* node = nodeOf(parent);
    return node && node->entry.kind == FileEntryKind::Folder;
}

// True only for an Unlisted folder while a lister is set, so with no lister every folder stays
// Unlisted.
bool QELFilesModel::needsListing(const QModelIndex& folder) const
{
    const Node* node = nodeOf(folder);
    return node && node->entry.kind == FileEntryKind::Folder && node->state == Node::State::Unlisted
        && m_lister;
}

// Called for each column the view makes; a folder already listing, listed or failed is not listed
// again here.
void QELFilesModel::ensureListed(const QModelIndex& folder)
{
    if (needsListing(folder))
        startListing(nodeOf(folder));
}
