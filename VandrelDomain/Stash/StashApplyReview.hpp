#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

// What one stash holds. The stash commit records the saved working tree; its first parent is where
// HEAD stood, its second the saved staged state, and an optional third a root commit of the saved
// untracked files.
struct StashContents {
    GitObjectID objectID;
    // The first parent.
    GitObjectID baseObjectID;
    // The second parent.
    GitObjectID indexObjectID;
    // The stash commit itself: always `objectID` (see `make`).
    GitObjectID worktreeObjectID;
    // The third parent; absent when the stash saved no untracked file.
    std::optional<GitObjectID> untrackedObjectID;
    // From `baseObjectID` to `indexObjectID`.
    std::vector<DiffFileSummary> staged;
    // From `indexObjectID` to the stash commit.
    std::vector<DiffFileSummary> unstaged;
    // Every file of the untracked commit as a whole new file; empty without `untrackedObjectID`.
    std::vector<DiffFileSummary> untracked;

    // The stash commit is the commit of the saved working tree, so it is given once.
    static StashContents make(GitObjectID objectID, GitObjectID baseObjectID, GitObjectID indexObjectID,
                              std::optional<GitObjectID> untrackedObjectID,
                              std::vector<DiffFileSummary> staged, std::vector<DiffFileSummary> unstaged,
                              std::vector<DiffFileSummary> untracked);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashContents&, const StashContents&) = default;
};

extern template struct JSONForm<StashContents>;

// Every path the stash's saved changes touch: the old and the new path of each file of its staged,
// unstaged and untracked lists, in raw byte order, each once. The apply token pins one
// `StashPathToken` for each.
std::vector<RepositoryPath> stashTouchedPaths(const StashContents& contents);

// The receiving state an apply review was computed from; the stash is applied only while it still holds.
struct StashApplyToken {
    // The repository folder with every symbolic link resolved.
    std::string canonicalRepositoryPath;
    BranchState receivingBranch;
    // The whole receiving index, in index order.
    std::vector<StashIndexEntry> indexEntries;
    // One token per `stashTouchedPaths` member, in that order.
    std::vector<StashPathToken> paths;
    // `canonicalJSONDigest` of the configuration read for the review.
    std::string configurationDigest;
    // `canonicalJSONDigest` of the attributes of `paths`, in that order.
    std::string attributesDigest;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashApplyToken&, const StashApplyToken&) = default;
};

extern template struct JSONForm<StashApplyToken>;

// The apply review shown before a stash is applied.
struct StashApplyPreview {
    GitObjectID objectID;
    // Absent when the receiving branch has no commit yet.
    std::optional<GitObjectID> receivingHEAD;
    // Absent when HEAD is detached.
    std::optional<std::string> currentBranch;
    // The saved staged state goes back into the index too; otherwise only the working files change.
    bool restoreIndex = false;
    // A full sentence saying why the stash cannot be applied; absent when nothing blocks.
    std::optional<std::string> blockingReason;
    StashApplyToken token;

    // A detached HEAD may receive a stash; a branch without commits may not.
    bool canConfirm() const noexcept { return !blockingReason && receivingHEAD; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashApplyPreview&, const StashApplyPreview&) = default;
};

extern template struct JSONForm<StashApplyPreview>;

// How an apply ended. The stash stays in the stash list in every case.
enum class StashApplyDisposition {
    applied,
    // Applied, with unmerged paths left to resolve.
    conflicts,
    // Did not finish; the backups of the files' earlier contents are kept.
    failed,
    // Could not be confirmed; the backups are kept.
    unknown,
};

constexpr auto rawValueTable(StashApplyDisposition) {
    using enum StashApplyDisposition;
    return std::array{
        std::pair{applied, std::string_view("applied")},
        std::pair{conflicts, std::string_view("conflicts")},
        std::pair{failed, std::string_view("failed")},
        std::pair{unknown, std::string_view("unknown")},
    };
}

// The result of a reviewed apply.
struct StashApplyOutcome {
    StashApplyDisposition disposition = StashApplyDisposition::unknown;
    // The stash commit that was applied.
    GitObjectID sourceOID;
    // One fixed sentence per disposition.
    std::string message;
    RepositorySnapshot snapshot;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashApplyOutcome&, const StashApplyOutcome&) = default;
};

extern template struct JSONForm<StashApplyOutcome>;

} // namespace vandrel
