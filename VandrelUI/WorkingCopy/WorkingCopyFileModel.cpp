/*
 * Serves the rows of a `WorkingCopyFileTree` to Qt views as a single column. An index carries the
 * address of its tree row, so the other methods go straight from index to row and read position,
 * children and contents there. New content comes in through `setTree`, which swaps the tree and
 * picks between a model reset and `dataChanged` for single rows. Section counts join the tree's
 * numbers with the stored totals, so both are replaced together.
 */
#include "VandrelUI/WorkingCopy/WorkingCopyFileModel.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

namespace vandrel {
namespace {

using Item = WorkingCopyFileTree::Item;

// Needs a change on both sides: modified in the index and again in the worktree counts, modified
// on one side alone does not. An untracked index status is not staged content.
bool isPartiallyStaged(const WorktreeChange& change) {
    return change.indexStatus != GitDeltaStatus::unmodified &&
           change.indexStatus != GitDeltaStatus::untracked &&
           change.worktreeStatus != GitDeltaStatus::unmodified;
}

GitDeltaStatus shownStatus(const Item& item) {
    // A conflict outranks both sides, so the row shows the same status in either section.
    if (item.change->isConflict) {
        return GitDeltaStatus::updatedButUnmerged;
    }
    return item.staged() ? item.change->indexStatus : item.change->worktreeStatus;
}

} // namespace

// An empty tree stands in until the first `setTree`, because `index` and `rowCount` dereference
// `tree_` unchecked.
WorkingCopyFileModel::WorkingCopyFileModel(QObject* parent)
    : QAbstractItemModel(parent), tree_(std::make_unique<WorkingCopyFileTree>()) {}

WorkingCopyFileModel::~WorkingCopyFileModel() = default;

std::string WorkingCopyFileModel::filteredCountText(std::int64_t shown, std::int64_t total) {
    return std::to_string(shown) + " of " + std::to_string(total);
}

std::string WorkingCopyFileModel::directoryLine(const RepositoryPath& path) {
    const std::string text = path.text();
    const std::size_t slash = text.rfind('/');
    // A slash at position 0 counts as the top too. For `src/app/a.cpp` the last slash is at 7, so
    // the first 8 bytes are kept: `src/app/`.
    if (slash == std::string::npos || slash == 0) {
        return std::string(repositoryRoot);
    }
    return text.substr(0, slash + 1);
}

void WorkingCopyFileModel::setTree(std::unique_ptr<WorkingCopyFileTree> tree, bool isFiltering, Totals totals,
                                   bool refreshSections, bool forceReset) {
    // `structureChanged` compares with the tree the new one was built against, so it answers for
    // this model only if that was the tree held here. The first tree resets in any case.
    const bool reset = forceReset || !hasTree_ || tree->structureChanged();
    if (reset) {
        beginResetModel();
    }
    // Releases the earlier tree. Rows shared by both trees stay alive at the same address, which
    // keeps existing indexes usable without a reset; rows that only the earlier tree held can be
    // freed here, hence `beginResetModel` first.
    tree_ = std::move(tree);
    isFiltering_ = isFiltering;
    totals_ = totals;
    hasTree_ = true;
    if (reset) {
        endResetModel();
        return;
    }
    // Sent after the filter flag and totals are stored, since a view may call `data` while the
    // signal is delivered.
    for (const auto& identity : tree_->changedItems()) {
        if (const Item* item = tree_->item(identity)) {
            const QModelIndex changed = indexOf(item);
            emit dataChanged(changed, changed);
        }
    }
    // A section's text can change though its row did not: with 3 matches still listed and the
    // total going from 12 to 13, `count` stays 3 and the tree reports nothing.
    if (refreshSections) {
        for (const auto& root : tree_->roots()) {
            const QModelIndex section = indexOf(root.get());
            emit dataChanged(section, section);
        }
    }
}

// The pointer was stored by `createIndex`, so the cast holds for this model's own indexes, while
// their row is still in the tree.
Item* WorkingCopyFileModel::itemOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : nullptr;
}

// Relies on `item->row` matching the place among the siblings, which the tree renews on every
// build. Null gives the invalid index, which is how `parent` reports a section row as top level.
QModelIndex WorkingCopyFileModel::indexOf(const Item* item) const {
    return item == nullptr ? QModelIndex() : createIndex(item->row, 0, const_cast<Item*>(item));
}

QModelIndex WorkingCopyFileModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    const Item* above = itemOf(parent);
    const auto& rows = above != nullptr ? above->children : tree_->roots();
    if (row >= static_cast<int>(rows.size())) {
        return {};
    }
    return createIndex(row, 0, rows[static_cast<std::size_t>(row)].get());
}

QModelIndex WorkingCopyFileModel::parent(const QModelIndex& child) const {
    const Item* item = itemOf(child);
    return item == nullptr ? QModelIndex() : indexOf(item->parent);
}

int WorkingCopyFileModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) {
        return 0;
    }
    const Item* item = itemOf(parent);
    return static_cast<int>(item != nullptr ? item->children.size() : tree_->roots().size());
}

int WorkingCopyFileModel::columnCount(const QModelIndex& /*parent*/) const {
    return 1;
}

bool WorkingCopyFileModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

Qt::ItemFlags WorkingCopyFileModel::flags(const QModelIndex& index) const {
    const Item* item = itemOf(index);
    if (item == nullptr) {
        return Qt::NoItemFlags;
    }
    if (item->isFile() || item->isDirectory()) {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    // Sections and placeholders stay out of the selection, which therefore holds files and
    // folders.
    return Qt::ItemIsEnabled;
}

QVariant WorkingCopyFileModel::data(const QModelIndex& index, int role) const {
    const Item* item = itemOf(index);
    if (item == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return visibleName(item->title);
    case kindRole:
        return static_cast<int>(item->identity().kind);
    case stagedRole:
        return item->staged();
    case countTextRole:
        if (item->isSection()) {
            const std::int64_t total = item->staged() ? totals_.staged : totals_.unstaged;
            return qtText(isFiltering_ ? filteredCountText(item->count, total) : std::to_string(item->count));
        }
        return item->isDirectory() ? QVariant(qtText(std::to_string(item->count))) : QVariant();
    default:
        break;
    }
    // Only file rows carry a change, and this switch returns for every role, so the code below
    // sees the other kinds.
    if (item->change) {
        const WorktreeChange& change = *item->change;
        switch (role) {
        case statusLetterRole:
            return qtText(rawValue(shownStatus(*item)));
        case directoryLineRole:
            return visibleName(directoryLine(change.path));
        case badgeRole:
            return change.isConflict           ? QStringLiteral("Conflict")
                   : isPartiallyStaged(change) ? QStringLiteral("Partial")
                                               : QString();
        case isConflictRole:
            return change.isConflict;
        case Qt::ToolTipRole:
            return plainToolTip(change.originalPath
                                    ? visibleName(change.originalPath->text()) + QStringLiteral(" \u2192 ") +
                                          visibleName(change.path.text())
                                    : visibleName(change.path.text()));
        case Qt::AccessibleTextRole: {
            std::string label = visibleNameText(change.path.text()) + ", " +
                                (item->staged() ? "Staged" : "Unstaged") + ", " +
                                std::string(rawValue(shownStatus(*item)));
            if (isPartiallyStaged(change) && !change.isConflict) {
                label += ", Partially staged";
            }
            return qtText(label);
        }
        case Qt::AccessibleDescriptionRole:
            return change.isConflict ? QStringLiteral("Select to resolve this conflict")
                   : item->staged()
                       ? QStringLiteral("Select only Staged files, then press Space to unstage them.")
                       : QStringLiteral("Select only Unstaged files, then press Space to stage them.");
        default:
            return {};
        }
    }
    if (item->isDirectory()) {
        switch (role) {
        case Qt::ToolTipRole:
            // The full path, because the title may be just its last part, such as `app` for
            // `src/app`.
            return plainToolTip(visibleName(item->identity().path.text()));
        case Qt::AccessibleTextRole:
            return qtText(
                visibleNameText(item->identity().path.text()) + ", " +
                (item->staged() ? "Staged" : "Unstaged") + ", " +
                (item->count == 1 ? std::string("1 file") : std::to_string(item->count) + " files"));
        case Qt::AccessibleDescriptionRole:
            return isFiltering_
                       ? QStringLiteral("Space applies to matching files in this folder, including collapsed "
                                        "subfolders.")
                       : QStringLiteral("Select to inspect this folder. Use the disclosure triangle or "
                                        "Left/Right arrows to expand or collapse. Press Space to stage or "
                                        "unstage all its files, including collapsed subfolders. You can also "
                                        "use the context menu.");
        default:
            return {};
        }
    }
    if (role == Qt::AccessibleTextRole) {
        return qtText(item->title);
    }
    return {};
}

} // namespace vandrel

#include "moc_WorkingCopyFileModel.cpp"
