/*
 * Builds the outline's rows from the staged and unstaged changes while reusing rows of the tree
 * being replaced. The constructor works in a fixed order: `sectionRow` makes the sections with
 * their files and folders, `reconcile` swaps in earlier section, placeholder and folder rows of
 * the same identity, and `registerItem` indexes the final rows for lookup. Earlier file rows are
 * already taken over in the first step. Along the way `structureChanged_` and `changedItems_`
 * gather the differences that decide how the model informs its view.
 */
#include "VandrelUI/WorkingCopy/WorkingCopyFileTree.hpp"

#include <algorithm>
#include <map>

namespace vandrel {
namespace {

using Item = WorkingCopyFileTree::Item;
using ItemPointer = WorkingCopyFileTree::ItemPointer;
using Identity = WorkingCopyFileTree::Identity;

// One folder of the tree being built: the folders below it by name (raw bytes, ordered as bytes, a
// proper prefix first) and the files whose last folder it is, in the order they came.
struct Directory {
    std::map<std::string, std::unique_ptr<Directory>> directories;
    // Point into the change list being built from, so a `Directory` must not outlive it.
    std::vector<const WorktreeChange*> files;
};

// The parts are views into `bytes`, which must outlive them. Empty parts are dropped, so `a//b/`
// gives `a` and `b`.
std::vector<std::string_view> components(std::string_view bytes) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        // Without a further slash `find` gives `npos`, and the minimum turns that into the end.
        // For `src/a` the slashes are 3 and then 5, the size; `start` becomes 6 and the loop ends.
        const std::size_t slash = std::min(bytes.find('/', start), bytes.size());
        if (slash > start) {
            parts.push_back(bytes.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return parts;
}

std::string decoded(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes).text();
}

// The tree a build replaces, whose file rows it takes over in place, and where the build notes the rows
// whose contents changed and a file row the earlier tree did not have.
struct EarlierRows {
    // Null on a first build; `fileRow` then leaves the other two pointers alone and makes new rows
    // throughout.
    const WorkingCopyFileTree* previous = nullptr;
    std::unordered_set<Identity, WorkingCopyFileTree::IdentityHash>* changed = nullptr;
    bool* structureChanged = nullptr;
};

// A file row of the earlier tree is brought up to date and kept, so that a list of many thousand files
// that mostly stayed as they were costs no new row for each of them.
ItemPointer fileRow(const WorktreeChange& change, bool staged, const EarlierRows& earlier) {
    Identity identity = Identity::file(ChangeSelection{.path = change.path, .staged = staged});
    if (earlier.previous != nullptr) {
        const auto found = earlier.previous->items().find(identity);
        if (found != earlier.previous->items().end() && found->second->isFile()) {
            // Its title comes from its path, which is the same.
            Item& old = *found->second;
            // The row is shared with the earlier tree and updated in place, so a differing change
            // is noted before it is overwritten. The row itself stays, which makes this a content
            // change and not a structural one.
            if (old.change != change) {
                earlier.changed->insert(std::move(identity));
                old.change = change;
            }
            return found->second;
        }
        *earlier.structureChanged = true;
    }
    auto item = std::make_shared<Item>(std::move(identity));
    item->title = change.path.lastComponent();
    item->change = change;
    item->count = 1;
    return item;
}

// Hands over the children and renews their back pointer and position. Reused rows need this as
// much as new ones, as they may have moved or still point to another parent.
void adopt(Item& parent, std::vector<ItemPointer> children) {
    parent.children = std::move(children);
    for (std::size_t index = 0; index < parent.children.size(); ++index) {
        parent.children[index]->parent = &parent;
        parent.children[index]->row = static_cast<int>(index);
    }
}

std::vector<ItemPointer> folderRows(const Directory& directory, const std::string& path, bool staged,
                                    const EarlierRows& earlier) {
    std::vector<ItemPointer> rows;
    for (const auto& [component, subdirectory] : directory.directories) {
        std::string name = component;
        const Directory* child = subdirectory.get();
        // Merges a folder that holds nothing but one subfolder into a single row. If `src` holds
        // only `app`, and `app` holds `main.cpp`, the name grows from `src` to `src/app` and the
        // loop stops there, because `app` has a file.
        while (child->files.empty() && child->directories.size() == 1) {
            const auto& only = *child->directories.begin();
            name += "/";
            name += only.first;
            child = only.second.get();
        }
        const std::string folderPath = path.empty() ? name : path + "/" + name;
        auto row = std::make_shared<Item>(Identity::directory(
            WorkingCopyDirectoryID{.path = RepositoryPath::fromBytes(folderPath), .staged = staged}));
        row->title = decoded(name);
        std::vector<ItemPointer> children = folderRows(*child, folderPath, staged, earlier);
        // The children are complete by now, so adding their counts covers files at any depth.
        for (const ItemPointer& below : children) {
            row->count += below->count;
        }
        adopt(*row, std::move(children));
        rows.push_back(std::move(row));
    }
    std::vector<const WorktreeChange*> files = directory.files;
    // Byte order, not language order: `Z` comes before `a`. Folders were added above, so they
    // precede the files.
    std::stable_sort(files.begin(), files.end(), [](const WorktreeChange* left, const WorktreeChange* right) {
        return left->path.bytes < right->path.bytes;
    });
    for (const WorktreeChange* change : files) {
        rows.push_back(fileRow(*change, staged, earlier));
    }
    return rows;
}

ItemPointer sectionRow(const WorkingCopyChangeRows& list, bool staged, bool tree, bool isFiltering,
                       bool hasNoFiles, const EarlierRows& earlier) {
    auto section = std::make_shared<Item>(Identity::section(staged));
    section->title =
        std::string(staged ? WorkingCopyFileTree::stagedTitle : WorkingCopyFileTree::unstagedTitle);
    section->count = static_cast<std::int64_t>(list.size());
    std::vector<ItemPointer> children;
    if (!list.empty()) {
        if (tree) {
            Directory root;
            for (const WorktreeChange& change : list) {
                const std::vector<std::string_view> parts = components(change.path.bytes);
                Directory* folder = &root;
                // Walks all parts but the last, which is the file name: `src/app/main.cpp` creates
                // or finds `src` and `app` and lands in `app`. Adding 1 to `index` instead of
                // subtracting from the size avoids wrapping around when there are no parts.
                for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
                    auto& slot = folder->directories[std::string(parts[index])];
                    if (!slot) {
                        slot = std::make_unique<Directory>();
                    }
                    folder = slot.get();
                }
                folder->files.push_back(&change);
            }
            children = folderRows(root, "", staged, earlier);
        } else {
            children.reserve(list.size());
            for (const WorktreeChange& change : list) {
                children.push_back(fileRow(change, staged, earlier));
            }
        }
    } else if (!isFiltering || (!staged && hasNoFiles)) {
        // Without a filter, either empty section gets this row. While filtering, only Unstaged
        // does, and only if `files.available` is empty; otherwise an empty section has no
        // children.
        auto placeholder = std::make_shared<Item>(Identity::empty(staged));
        placeholder->title = std::string(isFiltering ? WorkingCopyFileTree::noMatchingFiles
                                         : staged    ? WorkingCopyFileTree::noStagedChanges
                                                     : WorkingCopyFileTree::noUnstagedChanges);
        children.push_back(std::move(placeholder));
    }
    adopt(*section, std::move(children));
    return section;
}

// Compares pairwise and in order, so a mere reordering counts as a difference.
bool sameIdentities(const std::vector<ItemPointer>& left, const std::vector<ItemPointer>& right) {
    return std::equal(
        left.begin(), left.end(), right.begin(), right.end(),
        [](const ItemPointer& a, const ItemPointer& b) { return a->identity() == b->identity(); });
}

void collectFiles(const Item& item, std::unordered_set<ChangeSelection>& files) {
    if (item.isFile()) {
        files.insert(item.identity().changeSelection());
        return;
    }
    for (const ItemPointer& child : item.children) {
        collectFiles(*child, files);
    }
}

} // namespace

std::size_t WorkingCopyFileTree::IdentityHash::operator()(const Identity& identity) const noexcept {
    std::size_t seed = static_cast<std::size_t>(identity.kind);
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6U) + (seed >> 2U);
    };
    // The path is left out for sections and placeholders, whose factories leave it empty; equal
    // identities still hash alike.
    if (identity.kind == Identity::Kind::file || identity.kind == Identity::Kind::directory) {
        mix(std::hash<std::string>{}(identity.path.bytes));
    }
    mix(identity.staged ? 1U : 0U);
    return seed;
}

WorkingCopyFileTree::WorkingCopyFileTree(const WorkingCopyFiles& files, bool tree, bool showsChanges,
                                         bool isFiltering, const WorkingCopyFileTree* previous) {
    if (previous != nullptr) {
        // Set again by the first row that is new or holds other rows than before.
        structureChanged_ = false;
        items_.reserve(previous->items_.size());
    }
    std::vector<ItemPointer> fresh;
    const EarlierRows earlier{
        .previous = previous, .changed = &changedItems_, .structureChanged = &structureChanged_};
    if (showsChanges) {
        fresh.push_back(sectionRow(files.staged, true, tree, isFiltering, false, earlier));
        fresh.push_back(
            sectionRow(files.unstaged, false, tree, isFiltering, files.available.empty(), earlier));
    }
    // `reconcile` compares children below a row, so the list of sections itself is checked here,
    // for instance when `showsChanges` turns off and no section is left.
    if (previous != nullptr && !sameIdentities(fresh, previous->roots_)) {
        structureChanged_ = true;
    }
    for (std::size_t index = 0; index < fresh.size(); ++index) {
        ItemPointer root = reconcile(fresh[index], previous);
        root->parent = nullptr;
        root->row = static_cast<int>(index);
        roots_.push_back(std::move(root));
    }
    // Waits until every row is final: `directoryAliases_` holds plain pointers, and a fresh row
    // that `reconcile` replaced would leave one dangling.
    for (const ItemPointer& root : roots_) {
        registerItem(root);
    }
}

// Works from the bottom up, so that the children compared and adopted are already the rows that
// stay.
ItemPointer WorkingCopyFileTree::reconcile(const ItemPointer& fresh, const WorkingCopyFileTree* previous) {
    std::vector<ItemPointer> children;
    children.reserve(fresh->children.size());
    for (const ItemPointer& child : fresh->children) {
        children.push_back(reconcile(child, previous));
    }
    if (previous != nullptr) {
        if (fresh->isFile()) {
            // Taken over and brought up to date, or found new, by fileRow already.
            return fresh;
        }
        // Looks for the exact folder, not an alias. If a row `src/app` splits because `src` gains
        // a file, `src` is new and makes the change structural, while the row for `src/app` is
        // kept and its title becomes `app`.
        const auto found = previous->items_.find(fresh->identity());
        if (found != previous->items_.end()) {
            const ItemPointer& old = found->second;
            // Must come before `adopt`, which overwrites the old children.
            if (!sameIdentities(old->children, children)) {
                structureChanged_ = true;
            }
            if (old->title != fresh->title || old->change != fresh->change || old->count != fresh->count) {
                changedItems_.insert(fresh->identity());
            }
            old->title = fresh->title;
            old->change = fresh->change;
            old->count = fresh->count;
            // The children still point to the fresh row, which is about to be dropped, so they are
            // linked to the kept one.
            adopt(*old, std::move(children));
            return old;
        }
    }
    structureChanged_ = true;
    adopt(*fresh, std::move(children));
    return fresh;
}

void WorkingCopyFileTree::registerItem(const ItemPointer& item) {
    items_[item->identity()] = item;
    if (item->isDirectory()) {
        std::string prefix;
        // Enters each leading path of the folder: a row `src/app` answers for `src` and `src/app`.
        // Parents are registered before their children and `try_emplace` keeps the first entry, so
        // a `src` with its own row is not displaced by `src/app` below it.
        for (const std::string_view part : components(item->identity().path.bytes)) {
            if (!prefix.empty()) {
                prefix += "/";
            }
            prefix += part;
            directoryAliases_.try_emplace(
                WorkingCopyDirectoryID{.path = RepositoryPath::fromBytes(prefix), .staged = item->staged()},
                item.get());
        }
    }
    for (const ItemPointer& child : item->children) {
        registerItem(child);
    }
}

WorkingCopyFileTree::Item* WorkingCopyFileTree::item(const Identity& identity) const {
    if (identity.kind == Identity::Kind::directory) {
        const auto found = directoryAliases_.find(identity.directoryID());
        return found == directoryAliases_.end() ? nullptr : found->second;
    }
    const auto found = items_.find(identity);
    return found == items_.end() ? nullptr : found->second.get();
}

std::unordered_set<WorkingCopyDirectoryID> WorkingCopyFileTree::directoryIDs(const Item& row) const {
    std::unordered_set<WorkingCopyDirectoryID> folders;
    if (!row.isDirectory()) {
        return folders;
    }
    const std::string& path = row.identity().path.bytes;
    // Tries each shorter path and keeps those whose alias is this row. For a row `src/app/ui`
    // below a separate `src` row, `src` leads elsewhere and is skipped, while `src/app` is added.
    // The full path has no slash after it, so it is added after the loop.
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const WorkingCopyDirectoryID prefix{.path = RepositoryPath::fromBytes(path.substr(0, slash)),
                                            .staged = row.staged()};
        const auto found = directoryAliases_.find(prefix);
        if (found != directoryAliases_.end() && found->second == &row) {
            folders.insert(prefix);
        }
    }
    folders.insert(row.identity().directoryID());
    return folders;
}

std::unordered_set<ChangeSelection> WorkingCopyFileTree::fileSelections(const Item& row) const {
    std::unordered_set<ChangeSelection> files;
    collectFiles(row, files);
    return files;
}

std::vector<ChangeSelection>
WorkingCopyFileTree::navigationOrder(const std::optional<WorkingCopyDirectoryID>& revealing,
                                     const std::function<bool(const Item&)>& isExpanded) const {
    const Item* revealed = nullptr;
    // The lookup goes through the aliases, so a folder merged into a longer row also reveals that
    // row. An unknown folder reveals nothing.
    if (revealing) {
        const auto found = directoryAliases_.find(*revealing);
        revealed = found == directoryAliases_.end() ? nullptr : found->second;
    }
    std::vector<ChangeSelection> order;
    // `inside` passes down, so `isExpanded` is no longer asked below the revealed folder. Its
    // ancestors are still asked: a collapsed one ends the walk before the revealed folder is
    // reached. A `std::function` lets the lambda call itself by name.
    const std::function<void(const Item&, bool)> visit = [&](const Item& row, bool inside) {
        if (row.isFile()) {
            order.push_back(row.identity().changeSelection());
            return;
        }
        const bool entersAll = inside || &row == revealed;
        if (!entersAll && !isExpanded(row)) {
            return;
        }
        for (const ItemPointer& child : row.children) {
            visit(*child, entersAll);
        }
    };
    for (const ItemPointer& root : roots_) {
        visit(*root, false);
    }
    return order;
}

} // namespace vandrel
