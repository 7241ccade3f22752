#pragma once

#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel {

// The rows of the working-copy outline: a Staged and an Unstaged section row, each holding a flat list
// of files or a folder tree, or one placeholder row. Every build is made against the tree it replaces,
// and a row that still shows the same thing keeps its row object, so the view keeps expansion and
// selection and can tell a structural change (a reload) from rows whose contents changed.
//
// Main thread only, like the outline that owns it.
class WorkingCopyFileTree {
public:
    struct Identity {
        enum class Kind { section, empty, file, directory };

        Kind kind = Kind::section;
        bool staged = false;
        // The file's path, or the full path of the deepest folder a folder row shows; empty otherwise.
        RepositoryPath path{};

        static Identity section(bool staged) { return {Kind::section, staged, {}}; }
        static Identity empty(bool staged) { return {Kind::empty, staged, {}}; }
        static Identity file(const ChangeSelection& change) {
            return {Kind::file, change.staged, change.path};
        }
        static Identity directory(const WorkingCopyDirectoryID& folder) {
            return {Kind::directory, folder.staged, folder.path};
        }

        ChangeSelection changeSelection() const { return ChangeSelection{.path = path, .staged = staged}; }
        WorkingCopyDirectoryID directoryID() const {
            return WorkingCopyDirectoryID{.path = path, .staged = staged};
        }

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    struct IdentityHash {
        std::size_t operator()(const Identity& identity) const noexcept;
    };

    // One row. Kept by identity from build to build; the outline's model uses its address.
    class Item {
    public:
        explicit Item(Identity identity) : identity_(std::move(identity)) {}
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;

        const Identity& identity() const noexcept { return identity_; }
        bool staged() const noexcept { return identity_.staged; }
        bool isSection() const noexcept { return identity_.kind == Identity::Kind::section; }
        bool isPlaceholder() const noexcept { return identity_.kind == Identity::Kind::empty; }
        bool isFile() const noexcept { return identity_.kind == Identity::Kind::file; }
        bool isDirectory() const noexcept { return identity_.kind == Identity::Kind::directory; }

        std::string title;
        std::optional<WorktreeChange> change;
        std::vector<std::shared_ptr<Item>> children;
        // The section or folder row above; null for section rows. Owned by the row above.
        Item* parent = nullptr;
        // The position among the parent's children (or among the roots).
        int row = 0;
        // Section: entries in its list; folder: files below it at any depth; file: 1; placeholder: 0.
        std::int64_t count = 0;

    private:
        Identity identity_;
    };

    using ItemPointer = std::shared_ptr<Item>;

    // An empty tree without rows.
    WorkingCopyFileTree() = default;
    // `previous` hands over its rows; it no longer describes the earlier state afterwards.
    WorkingCopyFileTree(const WorkingCopyFiles& files, bool tree, bool showsChanges, bool isFiltering,
                        const WorkingCopyFileTree* previous);

    const std::vector<ItemPointer>& roots() const noexcept { return roots_; }
    const std::unordered_map<Identity, ItemPointer, IdentityHash>& items() const noexcept { return items_; }
    const std::unordered_map<WorkingCopyDirectoryID, Item*>& directoryAliases() const noexcept {
        return directoryAliases_;
    }
    bool structureChanged() const noexcept { return structureChanged_; }
    const std::unordered_set<Identity, IdentityHash>& changedItems() const noexcept { return changedItems_; }

    // A folder is found through the folder aliases, so a folder merged into a chained row finds it.
    Item* item(const Identity& identity) const;
    // The folders a folder row stands for: its own and every ancestor folder merged into it.
    std::unordered_set<WorkingCopyDirectoryID> directoryIDs(const Item& item) const;
    // The row's own file, or every file below it, expanded or not.
    std::unordered_set<ChangeSelection> fileSelections(const Item& item) const;
    // The files in display order as far as they can be seen; everything below the revealed folder counts.
    std::vector<ChangeSelection> navigationOrder(const std::optional<WorkingCopyDirectoryID>& revealing,
                                                 const std::function<bool(const Item&)>& isExpanded) const;

    static constexpr std::string_view stagedTitle = "Staged";
    static constexpr std::string_view unstagedTitle = "Unstaged";
    static constexpr std::string_view noStagedChanges = "No staged changes";
    static constexpr std::string_view noUnstagedChanges = "No unstaged changes";
    static constexpr std::string_view noMatchingFiles = "No matching files";

private:
    ItemPointer reconcile(const ItemPointer& fresh, const WorkingCopyFileTree* previous);
    void registerItem(const ItemPointer& item);

    std::vector<ItemPointer> roots_;
    std::unordered_map<Identity, ItemPointer, IdentityHash> items_;
    std::unordered_map<WorkingCopyDirectoryID, Item*> directoryAliases_;
    bool structureChanged_ = true;
    std::unordered_set<Identity, IdentityHash> changedItems_;
};

} // namespace vandrel
