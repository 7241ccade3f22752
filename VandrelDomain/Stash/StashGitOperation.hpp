#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace vandrel {

// The complete description of one stash to build in a private index.
struct StashObjectPreparation {
    // The working copy's HEAD: parent of the index commit and first parent of the stash commit.
    GitObjectID head;
    // The staged entries of the saved tracked paths; in `head`'s tree they replace `trackedPaths` to
    // make the index commit's tree.
    std::vector<StashIndexEntry> indexEntries;
    // Removed from the tree before `indexEntries` (index commit) and `worktreeEntries` (stash commit)
    // are put in.
    std::vector<RepositoryPath> trackedPaths;
    // Saved in a commit of their own; empty when no untracked file is included.
    std::vector<RepositoryPath> untrackedPaths;
    // The saved working-tree content of the tracked paths, on top of the index commit's tree.
    std::vector<StashIndexEntry> worktreeEntries;
    // The whole tree of the untracked commit.
    std::vector<StashIndexEntry> untrackedEntries;
    std::string message;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashObjectPreparation&, const StashObjectPreparation&) = default;
};

extern template struct JSONForm<StashObjectPreparation>;

// The commits built for one stash.
struct StashPreparedObjects {
    // The index commit.
    GitObjectID index;
    // The stash commit (parents: head, `index`, then `untracked` when present): the object published
    // to the stash list and recorded as a checkpoint's source.
    GitObjectID worktree;
    // A commit without parents holding the untracked files; absent when none was saved.
    std::optional<GitObjectID> untracked;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashPreparedObjects&, const StashPreparedObjects&) = default;
};

extern template struct JSONForm<StashPreparedObjects>;

// One step on the runner's own private index (GIT_INDEX_FILE pointing into a private folder).
struct StashPrivateIndexCommand {
    // Loads the index from the object's tree, or empties it without one.
    struct ReadTree {
        static constexpr std::string_view jsonCaseName = "readTree";
        std::optional<GitObjectID> objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ReadTree&, const ReadTree&) = default;
    };
    // Removes every listed path, then inserts the entries, in one step.
    struct ReplaceEntries {
        static constexpr std::string_view jsonCaseName = "replaceEntries";
        std::vector<RepositoryPath> paths;
        std::vector<StashIndexEntry> entries;
        // 40 or 64: the width of the all-zero object ID of the removal records.
        std::int64_t objectIDLength = 0;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ReplaceEntries&, const ReplaceEntries&) = default;
    };
    // Adds the paths' working-tree content, only of tracked paths when `trackedOnly`.
    struct Add {
        static constexpr std::string_view jsonCaseName = "add";
        std::vector<RepositoryPath> paths;
        bool trackedOnly = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Add&, const Add&) = default;
    };
    // Writes the index as a tree; answered with the tree's object ID.
    struct WriteTree {
        static constexpr std::string_view jsonCaseName = "writeTree";
        friend bool operator==(const WriteTree&, const WriteTree&) = default;
    };
    // Commits the tree with the parents in the given order; answered with the commit's object ID.
    struct CommitTree {
        static constexpr std::string_view jsonCaseName = "commitTree";
        GitObjectID tree;
        std::vector<GitObjectID> parents;
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CommitTree&, const CommitTree&) = default;
    };

    using Value = std::variant<ReadTree, ReplaceEntries, Add, WriteTree, CommitTree>;
    Value value;

    friend bool operator==(const StashPrivateIndexCommand&, const StashPrivateIndexCommand&) = default;
};

extern template struct JSONForm<StashPrivateIndexCommand>;

// Everything the reviewed stash workflows ask of Git, carried by one request case. The runner checks
// each value before it starts anything.
struct StashGitOperation {
    // Lists the entries of the repository's index.
    struct IndexEntries {
        static constexpr std::string_view jsonCaseName = "indexEntries";
        friend bool operator==(const IndexEntries&, const IndexEntries&) = default;
    };
    // Lists every entry of the object's tree, recursively.
    struct TreeEntries {
        static constexpr std::string_view jsonCaseName = "treeEntries";
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const TreeEntries&, const TreeEntries&) = default;
    };
    // Reads the object's parents, in order.
    struct Parents {
        static constexpr std::string_view jsonCaseName = "parents";
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Parents&, const Parents&) = default;
    };
    // The file overview of a comparison of two frozen commits.
    struct ContentsOverview {
        static constexpr std::string_view jsonCaseName = "contentsOverview";
        DiffComparison comparison;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ContentsOverview&, const ContentsOverview&) = default;
    };
    // Whether the path's index entry carries the intent-to-add flag.
    struct IntentToAdd {
        static constexpr std::string_view jsonCaseName = "intentToAdd";
        RepositoryPath path;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const IntentToAdd&, const IntentToAdd&) = default;
    };
    // The paths whose index entries carry the intent-to-add flag.
    struct IntentToAddPaths {
        static constexpr std::string_view jsonCaseName = "intentToAddPaths";
        friend bool operator==(const IntentToAddPaths&, const IntentToAddPaths&) = default;
    };
    // Every index entry's flags.
    struct IndexFlags {
        static constexpr std::string_view jsonCaseName = "indexFlags";
        friend bool operator==(const IndexFlags&, const IndexFlags&) = default;
    };
    // Git's core.filemode setting (true when absent).
    struct FileMode {
        static constexpr std::string_view jsonCaseName = "fileMode";
        friend bool operator==(const FileMode&, const FileMode&) = default;
    };
    // Every Git attribute of the path.
    struct Attributes {
        static constexpr std::string_view jsonCaseName = "attributes";
        RepositoryPath path;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Attributes&, const Attributes&) = default;
    };
    // The object ID Git gives `bytes` as the content of `path` under the path's conversion settings,
    // written into the object database when `write`.
    struct ConvertedBlob {
        static constexpr std::string_view jsonCaseName = "convertedBlob";
        RepositoryPath path;
        std::vector<std::uint8_t> bytes;
        bool write = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ConvertedBlob&, const ConvertedBlob&) = default;
    };
    // The `attributes` read of many paths in one Git run: for each path, in order, the six values the
    // single-path read gives.
    struct BatchAttributes {
        static constexpr std::string_view jsonCaseName = "batchAttributes";
        std::vector<RepositoryPath> paths;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const BatchAttributes&, const BatchAttributes&) = default;
    };
    // The `convertedBlob` of many working files in one Git run, Git reading each file itself: one object
    // ID per path, in order. The files may change while Git reads them, so a caller trusts the answer
    // only after finding every file unchanged afterwards.
    struct BatchConvertedBlobs {
        static constexpr std::string_view jsonCaseName = "batchConvertedBlobs";
        std::vector<RepositoryPath> paths;
        bool write = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const BatchConvertedBlobs&, const BatchConvertedBlobs&) = default;
    };
    // Builds the stash's commits in a private index, leaving the repository's index and working tree
    // untouched.
    struct PrepareObjects {
        static constexpr std::string_view jsonCaseName = "prepareObjects";
        StashObjectPreparation preparation;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const PrepareObjects&, const PrepareObjects&) = default;
    };
    // Stores the commit in the stash list with the message.
    struct Publish {
        static constexpr std::string_view jsonCaseName = "publish";
        GitObjectID objectID;
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Publish&, const Publish&) = default;
    };
    // Applies the stash commit to the working copy, and to the index too when `restoreIndex`.
    struct Apply {
        static constexpr std::string_view jsonCaseName = "apply";
        GitObjectID objectID;
        bool restoreIndex = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Apply&, const Apply&) = default;
    };
    // Restores the paths' index entries, and their working files when `worktree`, from `head`.
    struct Cleanup {
        static constexpr std::string_view jsonCaseName = "cleanup";
        GitObjectID head;
        std::vector<RepositoryPath> paths;
        bool worktree = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Cleanup&, const Cleanup&) = default;
    };
    // One step on the runner's own private index; refused from any runner that holds none.
    struct PrivateIndex {
        static constexpr std::string_view jsonCaseName = "privateIndex";
        StashPrivateIndexCommand command;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const PrivateIndex&, const PrivateIndex&) = default;
    };

    // Declaration order is the order of the JSON case keys.
    using Value =
        std::variant<IndexEntries, TreeEntries, Parents, ContentsOverview, IntentToAdd, IntentToAddPaths,
                     IndexFlags, FileMode, Attributes, ConvertedBlob, PrepareObjects, Publish, Apply, Cleanup,
                     PrivateIndex, BatchAttributes, BatchConvertedBlobs>;
    Value value;

    friend bool operator==(const StashGitOperation&, const StashGitOperation&) = default;
};

extern template struct JSONForm<StashGitOperation>;

} // namespace vandrel
