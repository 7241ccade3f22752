#pragma once

// The exact branches a reviewed deletion removes, as carried by the deletion commands. Each names its
// branch together with the commit the review saw, so a deletion never hits a branch that has moved.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <optional>
#include <tuple>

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

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("sourceReference", &BranchRemoteDeletionCandidate::sourceReference),
                          jsonField("sourceObjectID", &BranchRemoteDeletionCandidate::sourceObjectID),
                          jsonField("remote", &BranchRemoteDeletionCandidate::remote),
                          jsonField("reference", &BranchRemoteDeletionCandidate::reference),
                          jsonField("trackingReference", &BranchRemoteDeletionCandidate::trackingReference),
                          jsonField("destination", &BranchRemoteDeletionCandidate::destination)};
    }
    friend bool operator==(const BranchRemoteDeletionCandidate&,
                           const BranchRemoteDeletionCandidate&) = default;
};

extern template struct JSONForm<BranchRemoteDeletionCandidate>;

// A remote target with the commit the remote branch was read to point at; the deletion succeeds only
// while the remote branch still points there.
struct BranchRemoteDeletionTarget {
    BranchRemoteDeletionCandidate candidate;
    GitObjectID observedObjectID;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("candidate", &BranchRemoteDeletionTarget::candidate),
                          jsonField("observedObjectID", &BranchRemoteDeletionTarget::observedObjectID)};
    }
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

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("reference", &LocalBranchDeletionTarget::reference),
                          jsonField("expectedObjectID", &LocalBranchDeletionTarget::expectedObjectID),
                          jsonField("force", &LocalBranchDeletionTarget::force)};
    }
    friend bool operator==(const LocalBranchDeletionTarget&, const LocalBranchDeletionTarget&) = default;
};

extern template struct JSONForm<LocalBranchDeletionTarget>;

} // namespace vandrel
