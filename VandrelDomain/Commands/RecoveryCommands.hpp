#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// Where hidden recovery references live: one folder per activity record, inside the user's repository.
inline constexpr std::string_view hiddenRecoveryReferencePrefix = "refs/vandrel/recovery/";

// The reference a recovery step changes.
struct RecoveryReferenceTarget {
    // A local branch, by its full reference name.
    struct LocalBranch {
        static constexpr std::string_view jsonCaseName = "localBranch";
        GitReferenceName reference;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const LocalBranch&, const LocalBranch&) = default;
    };
    // A tag, by its full reference name.
    struct Tag {
        static constexpr std::string_view jsonCaseName = "tag";
        GitReferenceName reference;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Tag&, const Tag&) = default;
    };
    // The hidden reference that keeps one object for an activity record; the engine uses the component
    // "original".
    struct Hidden {
        static constexpr std::string_view jsonCaseName = "hidden";
        UUID activityID;
        std::string component;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Hidden&, const Hidden&) = default;
    };

    using Value = std::variant<LocalBranch, Tag, Hidden>;
    Value value;

    static RecoveryReferenceTarget localBranch(GitReferenceName reference) {
        return {LocalBranch{std::move(reference)}};
    }
    static RecoveryReferenceTarget tag(GitReferenceName reference) { return {Tag{std::move(reference)}}; }
    static RecoveryReferenceTarget hidden(UUID activityID, std::string component) {
        return {Hidden{activityID, std::move(component)}};
    }

    // The full name of the reference: a branch's or tag's name unchanged, or the hidden reference name.
    std::string canonicalName() const;

    // Whether a recovery update may change this reference: a local branch only under refs/heads/, a tag
    // only under refs/tags/ (exact, case-sensitive prefixes), a hidden reference always.
    bool isValidMutationTarget() const;

    // The component as it stands in a hidden reference name: letters, marks, numbers (any script) and
    // "-" are kept, every other scalar becomes one "-". Nothing is collapsed, trimmed or normalised, so
    // the result has as many scalars as the component and never adds a level to the name.
    static std::string sanitizeComponent(std::string_view component);

    // "refs/vandrel/recovery/", the activity ID in lower case, "/", and the sanitised component.
    static std::string hiddenReferenceName(const UUID& activityID, std::string_view component);

    friend bool operator==(const RecoveryReferenceTarget&, const RecoveryReferenceTarget&) = default;
};

extern template struct JSONForm<RecoveryReferenceTarget>;

// A recovery reference update that must not become a Git command; `what()` is a full sentence.
class RecoveryReferenceUpdateRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One guarded change of one reference. Only a target that passes `isValidMutationTarget` is ever turned
// into a Git command, and only through `updateRefArguments`.
struct RecoveryReferenceUpdate {
    static constexpr std::string_view invalidTargetMessage =
        "Recovery changes only local branches, tags and its own hidden references. The reference was left "
        "unchanged.";
    static constexpr std::string_view incompleteObjectIDMessage =
        "Recovery acts only on full object IDs. The reference was left unchanged.";
    static constexpr std::string_view unguardedChangeMessage =
        "Recovery deletes a reference, or changes a branch or tag, only while it still points at the object "
        "recorded for it. No recorded object was given, so the reference was left unchanged.";

    RecoveryReferenceTarget target;
    // Present: the reference is created or moved to this object. Absent: the reference is deleted.
    std::optional<GitObjectID> newObjectID;
    // Present: Git changes the reference only while it points at this object; all zeros means it must
    // not exist yet. Absent: the change is unconditional.
    std::optional<GitObjectID> expectedOldObjectID;

    // Keeps `objectID` under the hidden reference of (activity, component), creating it only: the
    // expected old object is all zeros of the object ID's length, so an existing reference is never
    // overwritten.
    static RecoveryReferenceUpdate keeping(const UUID& activityID, std::string component,
                                           GitObjectID objectID);
    // Deletes that hidden reference again, only while it still holds the object it kept.
    static RecoveryReferenceUpdate releasing(const UUID& activityID, std::string component,
                                             GitObjectID keptObjectID);
    // Creates a branch or tag that must not exist yet.
    static RecoveryReferenceUpdate recreating(RecoveryReferenceTarget target, GitObjectID objectID);
    // Moves a reference from the object it is expected to hold to another one.
    static RecoveryReferenceUpdate moving(RecoveryReferenceTarget target, GitObjectID newObjectID,
                                          GitObjectID expectedOldObjectID);

    // The object ID that tells Git a reference must not exist yet: all zeros, as long as `objectID`, so it
    // fits the repository's object format (40 for SHA-1, 64 for SHA-256).
    static GitObjectID nonexistentObjectID(const GitObjectID& objectID);

    // Why this update must not run, as a full sentence; absent when it may. An invalid target, an object
    // ID that is not a full one, and a deletion or a change of a user's branch or tag without an expected
    // old object are refused: without that guard a stale or replayed update could erase work.
    std::optional<std::string_view> refusal() const;

    // The arguments (after "git") of the one `update-ref` this update becomes. `--no-deref` makes Git
    // change the named reference itself, never the one a symbolic reference leads to. Throws
    // RecoveryReferenceUpdateRefused when `refusal()` gives a reason.
    std::vector<std::string> updateRefArguments() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryReferenceUpdate&, const RecoveryReferenceUpdate&) = default;
};

extern template struct JSONForm<RecoveryReferenceUpdate>;

// An object to resolve to its full object ID.
struct RecoveryObjectIDRequest {
    // The commit HEAD points at.
    struct Head {
        static constexpr std::string_view jsonCaseName = "head";
        friend bool operator==(const Head&, const Head&) = default;
    };
    // The object a full reference points at.
    struct Reference {
        static constexpr std::string_view jsonCaseName = "reference";
        GitReferenceName reference;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    // The object kept under a hidden recovery reference, named as for `RecoveryReferenceTarget`.
    struct Hidden {
        static constexpr std::string_view jsonCaseName = "hidden";
        UUID activityID;
        std::string component;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Hidden&, const Hidden&) = default;
    };

    using Value = std::variant<Head, Reference, Hidden>;
    Value value;

    static RecoveryObjectIDRequest head() { return {Head{}}; }
    static RecoveryObjectIDRequest reference(GitReferenceName reference) {
        return {Reference{std::move(reference)}};
    }
    static RecoveryObjectIDRequest hidden(UUID activityID, std::string component) {
        return {Hidden{activityID, std::move(component)}};
    }

    // The revision handed to Git: "HEAD", the reference name unchanged, or the hidden reference name, so
    // a reference written through a `RecoveryReferenceTarget` resolves through the same activity and
    // component. It never begins with "-".
    std::string revision() const;

    friend bool operator==(const RecoveryObjectIDRequest&, const RecoveryObjectIDRequest&) = default;
};

extern template struct JSONForm<RecoveryObjectIDRequest>;

// A dropped stash to put back as the newest stash entry.
struct RecoveryStashRestore {
    // The stash commit as the activity record recorded it.
    GitObjectID objectID;
    // The activity that dropped it; written into the restored entry's message.
    UUID activityID;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryStashRestore&, const RecoveryStashRestore&) = default;
};

extern template struct JSONForm<RecoveryStashRestore>;

// Which changes a recovery patch holds.
struct RecoveryPatchScope {
    // The staged changes: HEAD to the index.
    struct HeadToIndex {
        static constexpr std::string_view jsonCaseName = "headToIndex";
        friend bool operator==(const HeadToIndex&, const HeadToIndex&) = default;
    };
    // The unstaged changes of tracked files: the index to the working tree.
    struct IndexToWorktree {
        static constexpr std::string_view jsonCaseName = "indexToWorktree";
        friend bool operator==(const IndexToWorktree&, const IndexToWorktree&) = default;
    };
    // The unstaged changes of these paths only, taken literally, never as patterns; asked for only with at
    // least one path.
    struct TrackedWorktreePaths {
        static constexpr std::string_view jsonCaseName = "trackedWorktreePaths";
        std::vector<RepositoryPath> paths;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const TrackedWorktreePaths&, const TrackedWorktreePaths&) = default;
    };

    // Everything that makes these paths differ from a commit, staged or not: the commit to the working
    // tree, paths taken literally as above. Unlike the index, a commit holds one version of a conflicted
    // path, so its working file is kept as a patch that applies.
    struct CommitToWorktreePaths {
        static constexpr std::string_view jsonCaseName = "commitToWorktreePaths";
        GitObjectID commit;
        std::vector<RepositoryPath> paths;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CommitToWorktreePaths&, const CommitToWorktreePaths&) = default;
    };

    using Value = std::variant<HeadToIndex, IndexToWorktree, TrackedWorktreePaths, CommitToWorktreePaths>;
    Value value;

    static RecoveryPatchScope headToIndex() { return {HeadToIndex{}}; }
    static RecoveryPatchScope indexToWorktree() { return {IndexToWorktree{}}; }
    static RecoveryPatchScope trackedWorktreePaths(std::vector<RepositoryPath> paths) {
        return {TrackedWorktreePaths{std::move(paths)}};
    }
    static RecoveryPatchScope commitToWorktreePaths(GitObjectID commit, std::vector<RepositoryPath> paths) {
        return {CommitToWorktreePaths{std::move(commit), std::move(paths)}};
    }

    friend bool operator==(const RecoveryPatchScope&, const RecoveryPatchScope&) = default;
};

extern template struct JSONForm<RecoveryPatchScope>;

// Asks Git for a recovery patch: binary content included, full object names, no rename detection, no
// external diff or text conversion, no colour, submodule changes never ignored.
struct RecoveryPatchRequest {
    RecoveryPatchScope scope;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryPatchRequest&, const RecoveryPatchRequest&) = default;
};

extern template struct JSONForm<RecoveryPatchRequest>;

// Where a recovery patch is applied.
enum class RecoveryPatchDestination {
    // The working tree only (unstaged changes).
    worktree,
    // The index and the working tree together (staged changes).
    indexAndWorktree,
};

constexpr auto rawValueTable(RecoveryPatchDestination) {
    using enum RecoveryPatchDestination;
    return std::array{
        std::pair{worktree, std::string_view("worktree")},
        std::pair{indexAndWorktree, std::string_view("indexAndWorktree")},
    };
}

// A saved patch to check or apply. The recovery service sends each patch first with `checksOnly` and
// applies it only when the check succeeded.
struct RecoveryPatchApplication {
    // The patch exactly as it was produced and stored.
    std::vector<std::uint8_t> bytes;
    RecoveryPatchDestination destination;
    // True: Git only checks that the patch would apply, and changes nothing.
    bool checksOnly;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryPatchApplication&, const RecoveryPatchApplication&) = default;
};

extern template struct JSONForm<RecoveryPatchApplication>;

// One stage-0 index entry as a recovery keeps it or puts it back: the mode and object the index holds
// for the path, or neither for a path the index does not hold.
struct RecoveryIndexEntry {
    RepositoryPath path;
    // Octal, as Git prints it ("100644", "100755", "120000", "160000"); absent for a path the index does
    // not hold.
    std::optional<std::string> mode;
    // The entry's object; for an absent entry, when present, any object ID of the repository's format
    // (its length is what a removal needs).
    std::optional<GitObjectID> objectID;

    bool isPresent() const noexcept { return mode && objectID; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryIndexEntry&, const RecoveryIndexEntry&) = default;
};

extern template struct JSONForm<RecoveryIndexEntry>;

// The stage-0 entries that differ from a commit, in Git's order, and the unmerged paths, which carry
// none.
struct RecoveryStagedIndex {
    std::vector<RecoveryIndexEntry> entries;
    std::vector<RepositoryPath> conflictedPaths;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryStagedIndex&, const RecoveryStagedIndex&) = default;
};

extern template struct JSONForm<RecoveryStagedIndex>;

// Index entries to put back exactly: each entry's mode and object, or its removal where it has none;
// then the paths the index held only as intended to be added, each given that mark again.
struct RecoveryIndexRestore {
    std::vector<RecoveryIndexEntry> entries;
    std::vector<RepositoryPath> intentToAddPaths;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryIndexRestore&, const RecoveryIndexRestore&) = default;
};

extern template struct JSONForm<RecoveryIndexRestore>;

// Three files merged as Git merges a conflicted path: "ours" (`current`), the common ancestor and
// "theirs", each a private file; the labels and marker size of the markers, and whether the ancestor's
// side is shown ("diff3" or "zdiff3") or not ("merge").
struct ConflictMergeFileRequest {
    std::string currentFile;
    std::string baseFile;
    std::string otherFile;
    std::string currentLabel;
    std::string baseLabel;
    std::string otherLabel;
    std::int64_t markerSize = 7;
    std::string style = "merge";

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ConflictMergeFileRequest&, const ConflictMergeFileRequest&) = default;
};

extern template struct JSONForm<ConflictMergeFileRequest>;

} // namespace vandrel
