/*
 * Turns a tree of library nodes into the rows of a one-column Qt item model and turns drags and
 * drops into calls on a handler. The cache owns one item per node ID, while the roots, the child
 * lists and the model indexes hold plain pointers into it. A new tree arrives through a full reset
 * or an in-place update, and both relink the items from the given nodes. Drops change nothing in
 * the model itself: the handler is told what was dropped and where, and rows move only when a new
 * tree is set.
 */
#include "VandrelUI/Library/Outline/LibraryOutlineModel.hpp"

#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"

#include <QMimeData>
#include <QUrl>
#include <unordered_set>

namespace vandrel {

namespace {

QString rowMimeType() {
    return QString::fromLatin1(RepositoryLibraryOutlineView::rowMimeType.data(),
                               static_cast<qsizetype>(RepositoryLibraryOutlineView::rowMimeType.size()));
}

// Null for a node of any other kind, so callers can test the kind and read it in one step.
const RepositoryLibraryNodeKind::Repository* repositoryKind(const RepositoryLibraryNode& node) {
    return std::get_if<RepositoryLibraryNodeKind::Repository>(&node.kind.value);
}

// Walks the whole subtree, since nested rows live in the same flat cache as the top-level ones.
void collectIDs(const std::vector<RepositoryLibraryNode>& nodes,
                std::unordered_set<RepositoryLibraryNodeID>& ids) {
    for (const auto& node : nodes) {
        ids.insert(node.id);
        collectIDs(node.children, ids);
    }
}

// Whether a row shows the same thing: every field but the children, whose count alone is shown.
bool sameRowContent(const RepositoryLibraryNode& item, std::size_t childCount,
                    const RepositoryLibraryNode& node) {
    return item.id == node.id && item.kind == node.kind && item.title == node.title &&
           item.subtitle == node.subtitle && item.repository == node.repository &&
           item.receipt == node.receipt && item.remoteUpdate == node.remoteUpdate &&
           childCount == node.children.size();
}

} // namespace

LibraryOutlineModel::LibraryOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}
LibraryOutlineModel::~LibraryOutlineModel() = default;

// Reuses the cached item of a known ID, so its address, and with it any index that points to it,
// survives a rebuild. IDs must be unique in the tree: a second node with the same ID would
// overwrite the first one's content, parent and row.
LibraryOutlineItem* LibraryOutlineModel::makeItem(const RepositoryLibraryNode& node,
                                                  LibraryOutlineItem* parentItem, int row) {
    auto& slot = cache_[node.id];
    if (!slot) {
        slot = std::make_unique<LibraryOutlineItem>();
    }
    LibraryOutlineItem* item = slot.get();
    item->node = node;
    // The item's own child list replaces the copied subtree, so nodes are not held twice.
    item->node.children.clear();
    item->parentItem = parentItem;
    item->row = row;
    item->children.clear();
    for (std::size_t index = 0; index < node.children.size(); ++index) {
        item->children.push_back(makeItem(node.children[index], item, static_cast<int>(index)));
    }
    return item;
}

void LibraryOutlineModel::rebuild(const std::vector<RepositoryLibraryNode>& tree) {
    std::unordered_set<RepositoryLibraryNodeID> ids;
    collectIDs(tree, ids);
    // Items whose ID has left the tree are destroyed here, so the old roots and child lists may
    // dangle until they are relinked below. Nothing may read them in between.
    std::erase_if(cache_, [&](const auto& entry) { return !ids.contains(entry.first); });
    roots_.clear();
    for (std::size_t index = 0; index < tree.size(); ++index) {
        roots_.push_back(makeItem(tree[index], nullptr, static_cast<int>(index)));
    }
}

// For any change of rows or their order: the reset makes views drop their indexes before items are
// destroyed.
void LibraryOutlineModel::resetTree(const std::vector<RepositoryLibraryNode>& tree) {
    beginResetModel();
    rebuild(tree);
    endResetModel();
}

// Only announces changed content, never inserted, removed or moved rows, so the new tree must have
// the same IDs in the same places as the current one. Anything else needs resetTree.
void LibraryOutlineModel::updateTree(const std::vector<RepositoryLibraryNode>& tree) {
    std::vector<RepositoryLibraryNodeID> changed;
    // Must run before the rebuild, which overwrites the cached nodes in place and would leave no
    // difference to find. The lambda receives itself as an argument in order to recurse.
    const auto walk = [&](const auto& self, const std::vector<RepositoryLibraryNode>& nodes) -> void {
        for (const auto& node : nodes) {
            const LibraryOutlineItem* old = item(node.id);
            if (old == nullptr || !sameRowContent(old->node, old->children.size(), node)) {
                changed.push_back(node.id);
            }
            self(self, node.children);
        }
    };
    walk(walk, tree);
    rebuild(tree);
    // Signals go out after the rebuild, so a view that reads back at once gets the new content.
    for (const auto& id : changed) {
        const QModelIndex index = indexOf(id);
        if (index.isValid()) {
            emit dataChanged(index, index);
        }
    }
}

// False means that the ID is unknown; an unchanged row counts as success but sends no signal.
// Child items stay linked as they are.
bool LibraryOutlineModel::updateRow(const RepositoryLibraryNode& node) {
    LibraryOutlineItem* row = item(node.id);
    if (row == nullptr) {
        return false;
    }
    if (sameRowContent(row->node, row->children.size(), node)) {
        return true;
    }
    row->node = node;
    row->node.children.clear();
    const QModelIndex index = indexOf(row);
    emit dataChanged(index, index);
    return true;
}

LibraryOutlineItem* LibraryOutlineModel::item(const RepositoryLibraryNodeID& id) const {
    const auto found = cache_.find(id);
    return found == cache_.end() ? nullptr : found->second.get();
}

// The pointer is good only while the cache still holds the item, so an index must not be kept
// across a reset.
LibraryOutlineItem* LibraryOutlineModel::itemOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<LibraryOutlineItem*>(index.internalPointer()) : nullptr;
}

// Relies on the row number stored by the last rebuild. A null item gives the invalid index, which
// is how a top-level row gets the root as its parent.
QModelIndex LibraryOutlineModel::indexOf(const LibraryOutlineItem* item) const {
    return item == nullptr ? QModelIndex() : createIndex(item->row, 0, const_cast<LibraryOutlineItem*>(item));
}

QModelIndex LibraryOutlineModel::indexOf(const RepositoryLibraryNodeID& id) const {
    return indexOf(item(id));
}

QModelIndex LibraryOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    const auto& children = parent.isValid() ? itemOf(parent)->children : roots_;
    if (row >= static_cast<int>(children.size())) {
        return {};
    }
    return createIndex(row, 0, children[static_cast<std::size_t>(row)]);
}

QModelIndex LibraryOutlineModel::parent(const QModelIndex& child) const {
    const LibraryOutlineItem* item = itemOf(child);
    return item == nullptr ? QModelIndex() : indexOf(item->parentItem);
}

int LibraryOutlineModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 carries children, by Qt's convention for trees; the invalid root index has
    // column -1 and passes.
    if (parent.column() > 0) {
        return 0;
    }
    return static_cast<int>(parent.isValid() ? itemOf(parent)->children.size() : roots_.size());
}

int LibraryOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool LibraryOutlineModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return !roots_.empty();
    }
    // Header rows are expandable even when empty, so an empty group still shows its triangle.
    const auto& kind = itemOf(parent)->node.kind.value;
    return std::holds_alternative<RepositoryLibraryNodeKind::Group>(kind) ||
           std::holds_alternative<RepositoryLibraryNodeKind::Section>(kind);
}

QVariant LibraryOutlineModel::data(const QModelIndex& index, int role) const {
    const LibraryOutlineItem* item = itemOf(index);
    if (item == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(item->node.title);
    case Qt::AccessibleTextRole:
        // An empty std::function throws when called, so without a label callback the role stays
        // unset.
        return rowLabel_ ? QVariant(rowLabel_(index)) : QVariant();
    case nodeIDRole:
        return QString::fromStdString(item->node.id.rawValue);
    default:
        return {};
    }
}

Qt::ItemFlags LibraryOutlineModel::flags(const QModelIndex& index) const {
    const LibraryOutlineItem* item = itemOf(index);
    // The invalid index stands for the empty area of the view, where drops are accepted too.
    if (item == nullptr) {
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto* repository = repositoryKind(item->node);
    // A repository can be listed under other occurrences as well; only its library row can be
    // dragged.
    if (repository != nullptr && item->node.repository &&
        repository->item.occurrence == RepositoryLibraryItemOccurrence::library) {
        flags |= Qt::ItemIsDragEnabled;
    }
    if (item->node.id != RepositoryLibraryNodeID::recentSection() &&
        item->node.id != RepositoryLibraryNodeID::removedSection()) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

QStringList LibraryOutlineModel::mimeTypes() const {
    return {rowMimeType(), QStringLiteral("text/uri-list")};
}

// Writes one repository ID per line, the form dropMimeData splits again. With a group header and
// two library rows selected, the header is skipped and two lines result.
QMimeData* LibraryOutlineModel::mimeData(const QModelIndexList& indexes) const {
    QStringList lines;
    for (const QModelIndex& index : indexes) {
        const LibraryOutlineItem* item = itemOf(index);
        // The drag flag also guarantees that the node has a repository, which is read below
        // without a check.
        if (item == nullptr || !(flags(index) & Qt::ItemIsDragEnabled)) {
            continue;
        }
        lines.append(QString::fromStdString(item->node.repository->id.text()));
    }
    // Null tells the view that there is nothing to drag. Otherwise the caller takes ownership of
    // the returned object.
    if (lines.isEmpty()) {
        return nullptr;
    }
    auto* data = new QMimeData;
    data->setData(rowMimeType(), lines.join(QLatin1Char('\n')).toUtf8());
    return data;
}

Qt::DropActions LibraryOutlineModel::supportedDragActions() const {
    return Qt::MoveAction;
}
Qt::DropActions LibraryOutlineModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

// Refuses everything while a search is on, then repeats the section rule from flags, because
// dropMimeData relies on this check alone.
bool LibraryOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                          const QModelIndex& parent) const {
    if (data == nullptr || (dropHandler_.isSearching && dropHandler_.isSearching())) {
        return false;
    }
    if (const LibraryOutlineItem* target = itemOf(parent);
        target != nullptr && (target->node.id == RepositoryLibraryNodeID::recentSection() ||
                              target->node.id == RepositoryLibraryNodeID::removedSection())) {
        return false;
    }
    return data->hasFormat(rowMimeType()) || data->hasUrls();
}

// A drop on a repository row aims at the group that row belongs to. The root and the sections give
// no group.
std::optional<UUID> LibraryOutlineModel::dropTargetGroup(const QModelIndex& parent) const {
    const LibraryOutlineItem* target = itemOf(parent);
    if (target == nullptr) {
        return std::nullopt;
    }
    if (const auto* group = std::get_if<RepositoryLibraryNodeKind::Group>(&target->node.kind.value)) {
        return group->groupID;
    }
    if (repositoryKind(target->node) != nullptr && target->node.repository) {
        return target->node.repository->groupID;
    }
    return std::nullopt;
}

bool LibraryOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                       const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) {
        return false;
    }
    const std::optional<UUID> group = dropTargetGroup(parent);
    std::vector<UUID> ids;
    // The model's own format goes first; lines that are not UUIDs are skipped, and if none is left
    // the URLs are tried.
    if (data->hasFormat(rowMimeType())) {
        for (const QByteArray& line : data->data(rowMimeType()).split('\n')) {
            if (auto id = UUID::parse(line.trimmed().toStdString())) {
                ids.push_back(*id);
            }
        }
    }
    if (!ids.empty()) {
        // The index counts the rows of the group or the ungrouped section; at the top level there is
        // no place among the sections to keep.
        std::optional<int> index;
        const LibraryOutlineItem* target = itemOf(parent);
        const bool container =
            target != nullptr &&
            (std::holds_alternative<RepositoryLibraryNodeKind::Group>(target->node.kind.value) ||
             target->node.id == RepositoryLibraryNodeID::ungroupedSection());
        // Qt passes row -1 for a drop onto the item itself, which leaves the index empty. A drop
        // between rows 2 and 3 of a group gives 3, counted with the dragged rows still in place.
        if (container && row >= 0) {
            index = row;
        }
        if (dropHandler_.moveRepositories) {
            dropHandler_.moveRepositories(ids, group, index);
        }
        return true;
    }
    std::vector<FileURL> folders;
    int nonLocal = 0;
    // Two local folders and a web link give two folders and a count of 1.
    for (const QUrl& url : data->urls()) {
        std::optional<FileURL> file;
        if (url.isLocalFile()) {
            file = FileURL::fromPath(url.toLocalFile().toStdString());
        }
        if (file) {
            folders.push_back(*file);
        } else {
            ++nonLocal;
        }
    }
    // A drop of web links alone still reaches the handler, with no folders and their count.
    if (folders.empty() && nonLocal == 0) {
        return false;
    }
    if (dropHandler_.acceptExternalURLs) {
        dropHandler_.acceptExternalURLs(folders, group, nonLocal);
    }
    return true;
}

} // namespace vandrel

#include "moc_LibraryOutlineModel.cpp"
