#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"

#include <string>
#include <string_view>
#include <tuple>

namespace vandrel {

// "Push after merge", fixed before the merge: the reviewed merge, the one exact push destination the
// engine resolved for the branch, and a digest of the branch's push settings, so that a push after the
// merge goes only where the user reviewed and only while the settings are unchanged.
struct MergePushPlan {
    MergeTarget mergeTarget;
    // Its `localReference` is the merge's destination branch.
    PushTarget pushTarget;
    // The remote and the one push URL resolved for the branch.
    TagPushDestination destination;
    // The repository folder with symbolic links resolved, when the plan was made.
    std::string canonicalRepositoryPath;
    // SHA-256 (lower-case hex) of the push settings read when `destination` was resolved.
    std::string configurationToken;

    static constexpr auto jsonFields() {
        using P = MergePushPlan;
        return std::tuple{jsonField("mergeTarget", &P::mergeTarget), jsonField("pushTarget", &P::pushTarget),
                          jsonField("destination", &P::destination),
                          jsonField("canonicalRepositoryPath", &P::canonicalRepositoryPath),
                          jsonField("configurationToken", &P::configurationToken)};
    }

    friend bool operator==(const MergePushPlan&, const MergePushPlan&) = default;
};

extern template struct JSONForm<MergePushPlan>;

// The plan paired with the receipt of the merge it was made for; the push acts on this pair. Retrying
// sends the same pair again and never merges again.
struct MergedCommitPushTarget {
    MergePushPlan plan;
    MergeReceipt receipt;

    // Whether the receipt is the successful merge the plan was reviewed for, in the same repository
    // folder (both paths with symbolic links resolved). Every comparison is exact text, letter case
    // included; nothing is pushed for a pair that is not consistent.
    bool isConsistent(std::string_view currentCanonicalRepositoryPath) const;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("plan", &MergedCommitPushTarget::plan),
                          jsonField("receipt", &MergedCommitPushTarget::receipt)};
    }

    friend bool operator==(const MergedCommitPushTarget&, const MergedCommitPushTarget&) = default;
};

extern template struct JSONForm<MergedCommitPushTarget>;

} // namespace vandrel
