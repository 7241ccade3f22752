#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// What a new stash covers.
struct StashCreateScope {
    // Every change of the working copy.
    struct WorkingCopy {
        static constexpr std::string_view jsonCaseName = "workingCopy";
        friend bool operator==(const WorkingCopy&, const WorkingCopy&) = default;
    };
    // Only the changes whose path is one of these.
    struct SelectedFiles {
        static constexpr std::string_view jsonCaseName = "selectedFiles";
        std::vector<RepositoryPath> paths;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const SelectedFiles&, const SelectedFiles&) = default;
    };

    using Value = std::variant<WorkingCopy, SelectedFiles>;
    Value value;

    static StashCreateScope workingCopy() { return StashCreateScope{WorkingCopy{}}; }
    static StashCreateScope selectedFiles(std::vector<RepositoryPath> paths) {
        return StashCreateScope{SelectedFiles{std::move(paths)}};
    }

    friend bool operator==(const StashCreateScope&, const StashCreateScope&) = default;
};

extern template struct JSONForm<StashCreateScope>;

// One change the stash will save, as the review lists it.
struct StashPreviewFile {
    RepositoryPath path;
    // The path it was renamed from; absent when it was not renamed.
    std::optional<RepositoryPath> originalPath;
    // The index differs from HEAD.
    bool isStaged = false;
    // The working file differs from the index (never set for an untracked file).
    bool isUnstaged = false;
    bool isUntracked = false;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashPreviewFile&, const StashPreviewFile&) = default;
};

extern template struct JSONForm<StashPreviewFile>;

// The repository state a create review was computed from. The stash is saved, and each working file
// cleaned, only while the repository still matches it; the order of every list is part of the state.
struct StashCreateToken {
    // The repository folder with every symbolic link resolved.
    std::string canonicalRepositoryPath;
    RepositoryStatus status;
    // The merge, rebase, cherry-pick or revert in progress; absent when none.
    std::optional<RepositoryOperationContext> operation;
    // One token per saved path, in raw byte order (`StashCreatePathSets::savedPaths`).
    std::vector<StashPathToken> paths;
    // The whole index, in index order.
    std::vector<StashIndexEntry> indexEntries;
    // One token per changed path the stash leaves alone, in raw byte order; a path whose working file
    // could not be read safely has none.
    std::vector<StashPathToken> outsidePaths;
    // `canonicalJSONDigest` of the configuration read for the review.
    std::string configurationDigest;
    // `canonicalJSONDigest` of the attributes of `paths`, in that order.
    std::string attributesDigest;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashCreateToken&, const StashCreateToken&) = default;
};

extern template struct JSONForm<StashCreateToken>;

// The create review shown before a stash is saved. A preview is never changed; a changed repository
// needs a new one.
struct StashCreatePreview {
    StashCreateScope scope;
    // Absent when the branch has no commit yet.
    std::optional<GitObjectID> head;
    // Absent when HEAD is detached.
    std::optional<std::string> currentBranch;
    // Untracked files within the scope are saved, and then cleaned, too.
    bool includeUntracked = false;
    // One entry per change the stash saves.
    std::vector<StashPreviewFile> files;
    // Changed paths that stay in the working copy (`StashCreatePathSets::remainingPathCount`).
    std::int64_t remainingPathCount = 0;
    // A full sentence saying why the stash cannot be created; absent when nothing blocks. A preview
    // without files always carries one.
    std::optional<std::string> blockingReason;
    StashCreateToken token;

    // A stash needs a commit to be based on and something to save.
    bool canConfirm() const noexcept { return !blockingReason && head && !files.empty(); }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashCreatePreview&, const StashCreatePreview&) = default;
};

extern template struct JSONForm<StashCreatePreview>;

// How a reviewed creation ended.
enum class StashCreateDisposition {
    // Published, and every reviewed path cleaned after its saved version was verified.
    savedAndCleaned,
    // Published, but cleaning stopped or could not be verified; the stash and the backups are kept.
    savedCleanupIncomplete,
    // Nothing published and no working file cleaned. The review failed and needs a new preview.
    notPublished,
    // Publication, or the latest cleanup step, could not be confirmed; the object and backups are kept.
    unknown,
};

constexpr auto rawValueTable(StashCreateDisposition) {
    using enum StashCreateDisposition;
    return std::array{
        std::pair{savedAndCleaned, std::string_view("savedAndCleaned")},
        std::pair{savedCleanupIncomplete, std::string_view("savedCleanupIncomplete")},
        std::pair{notPublished, std::string_view("notPublished")},
        std::pair{unknown, std::string_view("unknown")},
    };
}

// The result of a reviewed creation.
struct StashCreateOutcome {
    StashCreateDisposition disposition = StashCreateDisposition::unknown;
    // The saved stash commit; absent when none was recorded.
    std::optional<GitObjectID> objectID;
    // The full sentence shown to the user.
    std::string message;
    // The backups of the files' earlier contents and the retained stash object; absent when none was made.
    std::optional<RecoveryArtifactManifest> recoveryArtifact;
    // The repository as read after the operation, whatever the disposition.
    RepositorySnapshot snapshot;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashCreateOutcome&, const StashCreateOutcome&) = default;
};

extern template struct JSONForm<StashCreateOutcome>;

// The paths a create review works on. The selection is closed over renames in one pass over the
// status: a change whose path or original path is selected brings both along, so that a rename is
// never split between the stash and the working copy.
struct StashCreatePathSets {
    // The selected paths after the closure over renames; raw byte order, each once.
    std::vector<RepositoryPath> selectedPaths;
    // The changes whose path is selected (after the closure), in status order.
    std::vector<WorktreeChange> matchedChanges;
    // The matched changes, without the untracked ones unless untracked files are included.
    std::vector<WorktreeChange> includedChanges;
    // The paths and original paths of the included changes; raw byte order, each once. The token pins
    // one `StashPathToken` for each.
    std::vector<RepositoryPath> savedPaths;
    // Every other path that occurs in the status as the path or original path of a change; raw byte
    // order, each once.
    std::vector<RepositoryPath> outsidePaths;
    // One entry per distinct path of the included changes, in raw byte order.
    std::vector<StashPreviewFile> files;
    // Distinct paths of changes the stash does not save: a change counts when its path is not saved,
    // or when it is untracked and untracked files are left out.
    std::int64_t remainingPathCount = 0;
};

// The selection is `scope`'s paths, or the path of every change for `workingCopy`.
StashCreatePathSets stashCreatePathSets(const RepositoryStatus& status, const StashCreateScope& scope,
                                        bool includeUntracked);

} // namespace vandrel
