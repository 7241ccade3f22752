#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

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

    static constexpr auto jsonFields() {
        using T = MergeTarget;
        return std::tuple{jsonField("destinationReference", &T::destinationReference),
                          jsonField("expectedHEADObjectID", &T::expectedHEADObjectID),
                          jsonField("incomingReference", &T::incomingReference),
                          jsonField("incomingReferenceObjectID", &T::incomingReferenceObjectID),
                          jsonField("incomingCommitObjectID", &T::incomingCommitObjectID)};
    }

    friend bool operator==(const MergeTarget&, const MergeTarget&) = default;
};

extern template struct JSONForm<MergeTarget>;

// Guards completing or aborting a merge that Git stopped: made only from the repository's operation
// context, and made again right before acting, so the two must agree.
struct MergeOperationToken {
    // The local branch the stopped merge belongs to.
    GitReferenceName destinationReference;
    // HEAD when the token was made.
    GitObjectID expectedHEADObjectID;
    // HEAD before the merge began; an abort must restore it.
    GitObjectID originalHEADObjectID;
    // Git's single merge head.
    GitObjectID incomingCommitObjectID;

    static constexpr auto jsonFields() {
        using T = MergeOperationToken;
        return std::tuple{jsonField("destinationReference", &T::destinationReference),
                          jsonField("expectedHEADObjectID", &T::expectedHEADObjectID),
                          jsonField("originalHEADObjectID", &T::originalHEADObjectID),
                          jsonField("incomingCommitObjectID", &T::incomingCommitObjectID)};
    }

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

    static constexpr auto jsonFields() {
        using T = MergeReceipt;
        return std::tuple{jsonField("id", &T::id),
                          jsonField("outcome", &T::outcome),
                          jsonField("destinationReference", &T::destinationReference),
                          jsonField("incomingReference", &T::incomingReference),
                          jsonField("incomingCommitObjectID", &T::incomingCommitObjectID),
                          jsonField("originalHEAD", &T::originalHEAD),
                          jsonField("resultingHEAD", &T::resultingHEAD)};
    }

    friend bool operator==(const MergeReceipt&, const MergeReceipt&) = default;
};

extern template struct JSONForm<MergeReceipt>;

} // namespace vandrel
