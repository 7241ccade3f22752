#pragma once

#include "VandrelUI/Library/RepositoryLibraryTree.hpp"

#include <QAbstractItemModel>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vandrel {

// One outline row's item: made once per node id and kept while the id stays in the tree, so the tree
// view sees the same internal pointer for a node across rebuilds.
struct LibraryOutlineItem {
    // The node without its children, which are the items below.
    RepositoryLibraryNode node;
    std::vector<LibraryOutlineItem*> children;
    LibraryOutlineItem* parentItem = nullptr;
    int row = 0;
};

// The library tree as a Qt model keyed by node id: one column, the node in `nodeRole`. Drags carry
// repository ids; drops are validated and handed on through `dropHandler`.
class LibraryOutlineModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int nodeIDRole = Qt::UserRole + 1;

    // What the model asks of its owner for drag and drop.
    struct DropHandler {
        // A search is showing: nothing may be dropped.
        std::function<bool()> isSearching;
        std::function<void(const std::vector<UUID>&, std::optional<UUID> group, std::optional<int> index)>
            moveRepositories;
        std::function<void(const std::vector<FileURL>&, std::optional<UUID> group, int nonLocalCount)>
            acceptExternalURLs;
    };

    explicit LibraryOutlineModel(QObject* parent = nullptr);
    ~LibraryOutlineModel() override;

    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
    // What a row reads as to assistive technology: the label its row view composes from the node.
    void setRowLabel(std::function<QString(const QModelIndex&)> label) { rowLabel_ = std::move(label); }

    // Replaces the tree inside a reset.
    void resetTree(const std::vector<RepositoryLibraryNode>& tree);
    // Replaces the nodes of a tree of the same structure, announcing only the rows that changed.
    void updateTree(const std::vector<RepositoryLibraryNode>& tree);
    // Replaces one row's node (its children stay), announcing the row when it shows something new.
    // False when no row has the node's id.
    bool updateRow(const RepositoryLibraryNode& node);

    const std::vector<LibraryOutlineItem*>& roots() const { return roots_; }
    LibraryOutlineItem* item(const RepositoryLibraryNodeID& id) const;
    static LibraryOutlineItem* itemOf(const QModelIndex& index);
    QModelIndex indexOf(const LibraryOutlineItem* item) const;
    QModelIndex indexOf(const RepositoryLibraryNodeID& id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The group a drop onto `parent` lands in (none: ungrouped).
    std::optional<UUID> dropTargetGroup(const QModelIndex& parent) const;

private:
    LibraryOutlineItem* makeItem(const RepositoryLibraryNode& node, LibraryOutlineItem* parentItem, int row);
    void rebuild(const std::vector<RepositoryLibraryNode>& tree);

    std::unordered_map<RepositoryLibraryNodeID, std::unique_ptr<LibraryOutlineItem>> cache_;
    std::vector<LibraryOutlineItem*> roots_;
    DropHandler dropHandler_;
    std::function<QString(const QModelIndex&)> rowLabel_;
};

} // namespace vandrel
