#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

// How a merge that could fast-forward is carried out.
enum class MergeMode {
    // Move the destination branch when the incoming commit already contains its HEAD; otherwise commit.
    fastForwardWhenPossible,
    // Create a merge commit even when a fast-forward is possible.
    alwaysCreateCommit,
};

constexpr auto rawValueTable(MergeMode) {
    using enum MergeMode;
    return std::array{
        std::pair{fastForwardWhenPossible, std::string_view("fastForwardWhenPossible")},
        std::pair{alwaysCreateCommit, std::string_view("alwaysCreateCommit")},
    };
}

// The exact merge a preview describes and a start command performs. The merge runs only while HEAD and
// the incoming reference still point where they pointed when it was reviewed.
struct MergeTarget {
    // The checked-out local branch that receives the merge (under refs/heads/).
    GitReferenceName destinationReference;
    GitObjectID expectedHEADObjectID;
    // A local branch, remote-tracking branch or tag.
    GitReferenceName incomingReference;
    // For an annotated tag, the tag object itself.
    GitObjectID incomingReferenceObjectID;
    // The commit merged; for a tag, the commit it leads to (its message and signature are not merged).
    GitObjectID incomingCommitObjectID;

    // "destination@expectedHEAD<-incoming@incomingObject:incomingCommit", each part its exact text, so a
    // moved tag or branch gives another identifier.
    std::string id() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeTarget&, const MergeTarget&) = default;
};

extern template struct JSONForm<MergeTarget>;

// What merging the incoming commit into the destination means.
enum class MergeDisposition {
    // The destination already contains the incoming commit; there is nothing to merge.
    alreadyIncluded,
    // The destination can move forward to the incoming commit.
    fastForward,
    // Both sides have commits of their own; merging needs a merge commit.
    diverged,
    // The histories share no commit; merging them is not supported.
    unrelatedHistories,
};

constexpr auto rawValueTable(MergeDisposition) {
    using enum MergeDisposition;
    return std::array{
        std::pair{alreadyIncluded, std::string_view("alreadyIncluded")},
        std::pair{fastForward, std::string_view("fastForward")},
        std::pair{diverged, std::string_view("diverged")},
        std::pair{unrelatedHistories, std::string_view("unrelatedHistories")},
    };
}

// Decides the disposition from all merge bases of the expected HEAD and the incoming commit, comparing
// exact texts. The checks run in a fixed order that differs from the declaration order: an incoming
// commit that is itself a base is already included even when HEAD is a base too (both are the same
// commit), and only then does HEAD being a base mean a fast-forward.
MergeDisposition mergeDisposition(const std::vector<GitObjectID>& mergeBaseObjectIDs,
                                  const GitObjectID& expectedHEADObjectID,
                                  const GitObjectID& incomingCommitObjectID);

// An incoming reference resolved for a merge preview.
struct MergeResolvedReference {
    GitReferenceName reference;
    // For an annotated tag, the tag object.
    GitObjectID referenceObjectID;
    // The commit that object leads to.
    GitObjectID commitObjectID;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeResolvedReference&, const MergeResolvedReference&) = default;
};

extern template struct JSONForm<MergeResolvedReference>;

// The two commits of one merge: the engine asks for their merge bases and for the number of commits the
// incoming commit reaches and the destination does not.
struct MergeRangeRequest {
    // The expected HEAD.
    GitObjectID destinationObjectID;
    GitObjectID incomingObjectID;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeRangeRequest&, const MergeRangeRequest&) = default;
};

extern template struct JSONForm<MergeRangeRequest>;

// One page of the incoming commits of a range.
struct MergeCommitRequest {
    static constexpr std::int64_t maximumLimit = 100;

    MergeRangeRequest range;
    // 1 to 100 when built through `make`; a decoded value keeps what was stored.
    std::int64_t limit = 1;
    // At least 0 when built through `make`; a decoded value keeps what was stored.
    std::int64_t skip = 0;

    // Holds the limit to 1 to 100 and raises a negative skip to 0.
    static MergeCommitRequest make(MergeRangeRequest range, std::int64_t limit, std::int64_t skip);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeCommitRequest&, const MergeCommitRequest&) = default;
};

extern template struct JSONForm<MergeCommitRequest>;

// One incoming commit as a preview lists it.
struct MergeCommit {
    GitObjectID objectID;
    // The first line of its message.
    std::string subject;

    const GitObjectID& id() const noexcept { return objectID; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeCommit&, const MergeCommit&) = default;
};

extern template struct JSONForm<MergeCommit>;

// One page of the reviewed merge.
struct MergePreview {
    // The refusal to start a merge from a preview that cannot start.
    static constexpr std::string_view noMergeToPerformMessage = "This preview has no merge to perform.";
    // The failure when Git lists a merge base that is not a full object ID.
    static constexpr std::string_view incompleteMetadataMessage =
        "Git returned incomplete merge preview metadata.";

    MergeTarget target;
    // Every merge base as Git lists them; empty for unrelated histories.
    std::vector<GitObjectID> mergeBaseObjectIDs;
    MergeDisposition disposition;
    std::int64_t incomingCommitCount = 0;
    // This page of the incoming commits.
    std::vector<MergeCommit> commits;
    // How many incoming commits come before this page.
    std::int64_t commitPageSkip = 0;

    // Builds a preview with each count raised to at least 0.
    static MergePreview make(MergeTarget target, std::vector<GitObjectID> mergeBaseObjectIDs,
                             MergeDisposition disposition, std::int64_t incomingCommitCount,
                             std::vector<MergeCommit> commits, std::int64_t commitPageSkip);

    // The identifier of the target, so every page of one merge has the same identifier.
    std::string id() const { return target.id(); }
    // Only a fast-forward or a diverged destination has something to merge.
    bool canStart() const noexcept;
    // Whether merging in this mode creates a commit: always when diverged, when a fast-forward is
    // possible only if the mode asks for a commit, never when the merge cannot start.
    bool createsMergeCommit(MergeMode mode) const noexcept;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergePreview&, const MergePreview&) = default;
};

extern template struct JSONForm<MergePreview>;

// Guards completing or aborting a merge that Git stopped: made only from the repository's operation
// context (`RepositoryOperationContext::mergeToken`), and made again right before acting, so the two
// must agree.
struct MergeOperationToken {
    // Shown instead of completing when no token can be made for the stopped merge.
    static constexpr std::string_view unavailableMessage =
        "The merge metadata is unavailable or changed. Refresh the repository before continuing.";

    // The local branch the stopped merge belongs to.
    GitReferenceName destinationReference;
    // HEAD when the token was made.
    GitObjectID expectedHEADObjectID;
    // HEAD before the merge began; an abort must restore it.
    GitObjectID originalHEADObjectID;
    // Git's single merge head.
    GitObjectID incomingCommitObjectID;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeOperationToken&, const MergeOperationToken&) = default;
};

extern template struct JSONForm<MergeOperationToken>;

// How a verified merge ended.
enum class MergeReceiptOutcome {
    // The destination branch moved to the incoming commit; no commit was created.
    fastForward,
    // A merge commit of the former HEAD and the incoming commit was created.
    merged,
    // HEAD points again at the commit it pointed at before the merge.
    aborted,
};

constexpr auto rawValueTable(MergeReceiptOutcome) {
    using enum MergeReceiptOutcome;
    return std::array{
        std::pair{fastForward, std::string_view("fastForward")},
        std::pair{merged, std::string_view("merged")},
        std::pair{aborted, std::string_view("aborted")},
    };
}

// The verified end of a merge, fast-forward or abort. `id` is fresh for every receipt and is its
// identifier.
struct MergeReceipt {
    UUID id;
    MergeReceiptOutcome outcome;
    GitReferenceName destinationReference;
    // Absent when not known (for example after completing a merge that Git stopped).
    std::optional<GitReferenceName> incomingReference;
    std::optional<GitObjectID> incomingCommitObjectID;
    GitObjectID originalHEAD;
    // The incoming commit after a fast-forward, the new merge commit after `merged`, `originalHEAD` after
    // an abort.
    GitObjectID resultingHEAD;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeReceipt&, const MergeReceipt&) = default;
};

extern template struct JSONForm<MergeReceipt>;

} // namespace vandrel
