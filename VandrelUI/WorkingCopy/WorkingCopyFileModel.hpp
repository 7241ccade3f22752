#pragma once

#include "VandrelUI/WorkingCopy/WorkingCopyFileTree.hpp"

#include <QAbstractItemModel>
#include <memory>

namespace vandrel {

// The outline's item model over a `WorkingCopyFileTree`: the internal pointer of an index is the tree's
// row object, which a rebuild keeps, so that only a structural change resets the model and changed rows
// are announced with `dataChanged`.
class WorkingCopyFileModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        // The row's kind as the int of `WorkingCopyFileTree::Identity::Kind`.
        kindRole = Qt::UserRole + 1,
        stagedRole,
        // File rows: the status letter shown, the parent folder line, the "Partial" or "Conflict" badge.
        statusLetterRole,
        directoryLineRole,
        badgeRole,
        // Section rows: the count ("3", or "3 of 12" while filtering); folders: their file count.
        countTextRole,
        isConflictRole,
    };

    struct Totals {
        std::int64_t staged = 0;
        std::int64_t unstaged = 0;
    };

    explicit WorkingCopyFileModel(QObject* parent = nullptr);
    ~WorkingCopyFileModel() override;

    // Takes the next tree: a reset when its structure changed (or when asked), otherwise `dataChanged`
    // for its changed rows and for the section rows when `refreshSections`.
    void setTree(std::unique_ptr<WorkingCopyFileTree> tree, bool isFiltering, Totals totals,
                 bool refreshSections, bool forceReset = false);
    const WorkingCopyFileTree& tree() const noexcept { return *tree_; }
    bool isFiltering() const noexcept { return isFiltering_; }
    bool hasTree() const noexcept { return hasTree_; }

    static WorkingCopyFileTree::Item* itemOf(const QModelIndex& index);
    QModelIndex indexOf(const WorkingCopyFileTree::Item* item) const;

    // "3 of 12": the rows shown and the section's whole list.
    static std::string filteredCountText(std::int64_t shown, std::int64_t total);
    // "src/app/", or "Repository root" for a file at the top.
    static std::string directoryLine(const RepositoryPath& path);
    static constexpr std::string_view repositoryRoot = "Repository root";

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::unique_ptr<WorkingCopyFileTree> tree_;
    bool isFiltering_ = false;
    bool hasTree_ = false;
    Totals totals_;
};

} // namespace vandrel
