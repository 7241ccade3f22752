/*
 * Decides whether a destination the user chose may be confirmed for a checkout preview, and lists
 * the JSON fields of the checkout types. The decision rests on the preview's own snapshot: the
 * counts and running operation are judged first, then the branch lists and HEAD for the chosen
 * kind of destination. Nothing here reads or changes a repository.
 */
#include "VandrelDomain/WorkingTree/CommitCheckout.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto CommitCheckoutTarget::jsonFields() {
    return std::tuple{jsonField("objectID", &CommitCheckoutTarget::objectID),
                      jsonField("expectedCurrentHEAD", &CommitCheckoutTarget::expectedCurrentHEAD)};
}

// The key is a literal of its own, so renaming the member leaves the JSON key as it is, while
// editing the string changes it.
constexpr auto CommitCheckoutDestination::LocalBranch::jsonFields() {
    return std::tuple{jsonField("_0", &LocalBranch::reference)};
}

constexpr auto CommitCheckoutDestination::CreateBranch::jsonFields() {
    return std::tuple{jsonField("_0", &CreateBranch::name)};
}

constexpr auto CommitCheckoutDestination::CreateTrackingBranch::jsonFields() {
    return std::tuple{jsonField("name", &CreateTrackingBranch::name),
                      jsonField("source", &CreateTrackingBranch::source)};
}

constexpr auto CommitCheckoutPreview::jsonFields() {
    return std::tuple{jsonField("target", &CommitCheckoutPreview::target),
                      jsonField("targetSubject", &CommitCheckoutPreview::targetSubject),
                      jsonField("currentBranch", &CommitCheckoutPreview::currentBranch),
                      jsonField("matchingLocalBranches", &CommitCheckoutPreview::matchingLocalBranches),
                      jsonField("matchingRemoteBranches", &CommitCheckoutPreview::matchingRemoteBranches),
                      jsonField("existingLocalBranches", &CommitCheckoutPreview::existingLocalBranches),
                      jsonField("changedPathCount", &CommitCheckoutPreview::changedPathCount),
                      jsonField("conflictCount", &CommitCheckoutPreview::conflictCount),
                      jsonField("activeOperation", &CommitCheckoutPreview::activeOperation)};
}

bool CommitCheckoutPreview::allowsDestination(const CommitCheckoutDestination& destination) const {
    if (!isReadyForCheckout()) {
        return false;
    }
    // The alternatives hold different members, so each branch has to be chosen at compile time.
    // The final else serves Detached, and an alternative added to the variant later would land
    // there too unless it gets its own branch.
    return std::visit(
        [this](const auto& chosen) {
            using Case = std::decay_t<decltype(chosen)>;
            // With HEAD on main and both main and topic at the commit, topic is allowed and main
            // is not. An absent currentBranch differs from every reference, so on a detached HEAD
            // any matching branch passes.
            if constexpr (std::is_same_v<Case, CommitCheckoutDestination::LocalBranch>) {
                // Switching to the branch HEAD is already on would change nothing.
                return std::ranges::find(matchingLocalBranches, chosen.reference) !=
                           matchingLocalBranches.end() &&
                       currentBranch != chosen.reference;
            } else if constexpr (std::is_same_v<Case, CommitCheckoutDestination::CreateBranch>) {
                return true;
            } else if constexpr (std::is_same_v<Case, CommitCheckoutDestination::CreateTrackingBranch>) {
                // The source has to be one of the previewed remote branches; the new branch's name
                // plays no part in this answer.
                return std::ranges::find(matchingRemoteBranches, chosen.source) !=
                       matchingRemoteBranches.end();
            } else {
                // Detaching at the commit HEAD already points at changes something only when HEAD is on
                // a branch.
                return !targetsCurrentHEAD() || currentBranch.has_value();
            }
        },
        destination.value);
}

// These instantiations have to stay below the field tables, whose auto return types are known only
// once their bodies have been seen.
template struct JSONForm<CommitCheckoutTarget>;
template struct JSONForm<CommitCheckoutDestination>;
template struct JSONForm<CommitCheckoutPreview>;

} // namespace vandrel
