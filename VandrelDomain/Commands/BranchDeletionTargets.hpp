#pragma once

// A reviewed deletion of branches, from the candidates offered to the outcome of every branch, and the
// exact branches the deletion commands remove. Each target names its branch together with the commit
// the review saw, so a deletion never hits a branch that has moved.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelPlatform/Date.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace vandrel {

// The remote branch a review would delete, and where the deletion would be sent.
struct BranchRemoteDeletionCandidate {
    // The reviewed branch this remote target was derived from, and its commit at that time.
    GitReferenceName sourceReference;
    GitObjectID sourceObjectID;
    GitRemoteName remote;
    // The branch's full reference name on the remote.
    GitReferenceName reference;
    // The local remote-tracking reference that mirrors it, when there is one.
    std::optional<GitReferenceName> trackingReference;
    TagPushDestination destination;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchRemoteDeletionCandidate&,
                           const BranchRemoteDeletionCandidate&) = default;
};

extern template struct JSONForm<BranchRemoteDeletionCandidate>;

// A remote target with the commit the remote branch was read to point at; the deletion succeeds only
// while the remote branch still points there.
struct BranchRemoteDeletionTarget {
    BranchRemoteDeletionCandidate candidate;
    GitObjectID observedObjectID;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchRemoteDeletionTarget&, const BranchRemoteDeletionTarget&) = default;
};

extern template struct JSONForm<BranchRemoteDeletionTarget>;

// One local branch to delete after review.
struct LocalBranchDeletionTarget {
    GitReferenceName reference;
    // The tip the review saw; the deletion is meant for this exact commit.
    GitObjectID expectedObjectID;
    // Delete even when Git does not consider the branch merged: set only after the user acknowledged
    // the risk of losing commits.
    bool force = false;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const LocalBranchDeletionTarget&, const LocalBranchDeletionTarget&) = default;
};

extern template struct JSONForm<LocalBranchDeletionTarget>;

// One branch offered for deletion, as read from the repository's references; identified by its
// reference.
struct BranchDeletionCandidate {
    // A local branch or a remote-tracking branch.
    GitReferenceName reference;
    // The tip when the branch was read.
    GitObjectID objectID;
    GitReferenceKind kind = GitReferenceKind::localBranch;
    std::optional<std::string> subject;
    std::optional<Date> date;
    BranchUpstreamState upstreamState;
    // Worktrees in which the branch is checked out or held by a Git operation in progress.
    std::vector<std::string> reservationPaths;
    // Full sentences, each a reason the branch cannot be deleted.
    std::vector<std::string> blockers;

    const GitReferenceName& id() const noexcept { return reference; }
    // The configured upstream is missing among the remote-tracking references, named or not.
    bool isGone() const noexcept {
        return std::holds_alternative<BranchUpstreamState::Gone>(upstreamState.value);
    }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionCandidate&, const BranchDeletionCandidate&) = default;
};

extern template struct JSONForm<BranchDeletionCandidate>;

// How much of a branch's history would be lost, against the checkout, the upstream and the rest of the
// repository. Counts are numbers of commits.
struct BranchDeletionComparison {
    // The local branch and the commit checked out in the current worktree, where known.
    std::optional<GitReferenceName> headReference;
    std::optional<GitObjectID> headOID;
    // No commit of the branch is missing from the checked-out commit's history.
    bool mergedIntoHEAD = false;
    // The upstream compared with; the three fields after it are absent when there was none.
    std::optional<GitReferenceName> upstreamReference;
    std::optional<GitObjectID> upstreamOID;
    std::optional<bool> mergedIntoUpstream;
    std::optional<std::int64_t> commitsNotInUpstream;
    // Commits of the branch that no other public branch, tag or HEAD retains once every selected
    // branch is gone.
    std::int64_t uniqueCommitCount = 0;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionComparison&, const BranchDeletionComparison&) = default;
};

extern template struct JSONForm<BranchDeletionComparison>;

// One branch in a deletion review; identified by its candidate's reference.
struct BranchDeletionItem {
    BranchDeletionCandidate candidate;
    std::optional<BranchDeletionComparison> comparison;
    // What blocks this branch in this review, the candidate's own blockers among them.
    std::vector<std::string> blockers;
    // Deleting the branch may lose commits retained nowhere else; the user must acknowledge that.
    bool requiresRiskAcknowledgement = false;

    const GitReferenceName& id() const noexcept { return candidate.reference; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionItem&, const BranchDeletionItem&) = default;
};

extern template struct JSONForm<BranchDeletionItem>;

// The exact review the user confirms and the engine executes. The engine computes it again before
// deleting and refuses unless every field, the token included, is still equal.
struct BranchDeletionPreview {
    std::string canonicalRepositoryPath;
    // One per branch, in the order the review was asked for.
    std::vector<BranchDeletionItem> items;
    bool deleteLocal = false;
    bool deleteRemote = false;
    // The remote branch a remote deletion would remove.
    std::optional<BranchRemoteDeletionCandidate> remoteCandidate;
    // That remote branch as read from the remote, when the review was computed with it.
    std::optional<BranchRemoteDeletionTarget> checkedRemote;
    // What blocks the deletion as a whole rather than one branch.
    std::vector<std::string> blockers;
    // The engine's fingerprint of the repository facts the review rests on.
    std::string validationToken;

    // Whether the review may run at all: something to delete, a step chosen and nothing blocking. A
    // remote target that was never read or has changed reaches this only as a blocker.
    bool canDelete() const noexcept;
    // Whether any branch may lose commits, so the user must acknowledge the risk first; blockers and
    // the chosen steps do not matter.
    bool requiresRiskAcknowledgement() const noexcept;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionPreview&, const BranchDeletionPreview&) = default;
};

extern template struct JSONForm<BranchDeletionPreview>;

// The outcome of the local or the remote step for one branch. The texts are full sentences or the
// credential-redacted message of the Git command that failed.
struct BranchDeletionStepOutcome {
    // The step was not part of the request.
    struct NotRequested {
        static constexpr std::string_view jsonCaseName = "notRequested";
        friend bool operator==(const NotRequested&, const NotRequested&) = default;
    };
    // The step ran and the branch is confirmed absent.
    struct Deleted {
        static constexpr std::string_view jsonCaseName = "deleted";
        friend bool operator==(const Deleted&, const Deleted&) = default;
    };
    // The step ran and the branch is still there; the message says why.
    struct NotDeleted {
        static constexpr std::string_view jsonCaseName = "notDeleted";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const NotDeleted&, const NotDeleted&) = default;
    };
    // The step did not run; the message says why.
    struct NotAttempted {
        static constexpr std::string_view jsonCaseName = "notAttempted";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const NotAttempted&, const NotAttempted&) = default;
    };
    // The step ran but its outcome was not confirmed; the message says what to verify before a retry.
    struct Unknown {
        static constexpr std::string_view jsonCaseName = "unknown";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    using Value = std::variant<NotRequested, Deleted, NotDeleted, NotAttempted, Unknown>;
    Value value;

    friend bool operator==(const BranchDeletionStepOutcome&, const BranchDeletionStepOutcome&) = default;
};

extern template struct JSONForm<BranchDeletionStepOutcome>;

// The result for one branch; identified by its reference.
struct BranchDeletionRowResult {
    GitReferenceName reference;
    BranchDeletionStepOutcome local;
    BranchDeletionStepOutcome remote;

    const GitReferenceName& id() const noexcept { return reference; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionRowResult&, const BranchDeletionRowResult&) = default;
};

extern template struct JSONForm<BranchDeletionRowResult>;

// One row per branch of the confirmed review.
struct BranchDeletionResult {
    std::vector<BranchDeletionRowResult> rows;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionResult&, const BranchDeletionResult&) = default;
};

extern template struct JSONForm<BranchDeletionResult>;

// The answer to running a confirmed review: its rows and, when a local deletion's Git was stopped
// holding lock files or met those a stopped Git left, the failure naming them (a GitCommandFailure that
// carries the files, to offer their removal; its message is that branch's row). It never leaves the
// process, so it has no JSON form.
struct BranchDeletionRun {
    BranchDeletionResult result;
    std::exception_ptr leftGitLocks{};

    friend bool operator==(const BranchDeletionRun&, const BranchDeletionRun&) = default;
};

// One worktree as Git lists it. Its JSON form is part of the facts a preview's token fingerprints.
struct BranchDeletionWorktree {
    std::string path;
    // Absent when Git lists no commit.
    std::optional<GitObjectID> head;
    // Absent when Git lists no branch (detached or bare).
    std::optional<GitReferenceName> branch;
    bool isBare = false;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionWorktree&, const BranchDeletionWorktree&) = default;
};

extern template struct JSONForm<BranchDeletionWorktree>;

// How many commits are reachable from `tip` and from none of `excluding`.
struct BranchDeletionCountRequest {
    GitObjectID tip;
    std::vector<GitObjectID> excluding;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionCountRequest&, const BranchDeletionCountRequest&) = default;
};

extern template struct JSONForm<BranchDeletionCountRequest>;

// A local branch's configured upstream and push targets as Git reports them; each optional is absent
// when Git reports nothing for it. Remote names are kept as Git printed them.
struct BranchDeletionRemoteMapping {
    GitReferenceName reference;
    std::optional<std::string> upstreamRemote;
    // The upstream branch's full name on its remote.
    std::optional<GitReferenceName> upstreamReference;
    std::optional<std::string> pushRemote;
    // The branch's full name on the push remote.
    std::optional<GitReferenceName> pushReference;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionRemoteMapping&, const BranchDeletionRemoteMapping&) = default;
};

extern template struct JSONForm<BranchDeletionRemoteMapping>;

} // namespace vandrel
