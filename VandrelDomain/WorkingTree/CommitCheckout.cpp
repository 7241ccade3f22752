#include "VandrelDomain/WorkingTree/CommitCheckout.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace vandrel {

bool CommitCheckoutPreview::allowsDestination(const CommitCheckoutDestination& destination) const {
    if (!isReadyForCheckout()) {
        return false;
    }
    return std::visit(
        [this](const auto& chosen) {
            using Case = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Case, CommitCheckoutDestination::LocalBranch>) {
                // Switching to the branch HEAD is already on would change nothing.
                return std::ranges::find(matchingLocalBranches, chosen.reference) !=
                           matchingLocalBranches.end() &&
                       currentBranch != chosen.reference;
            } else if constexpr (std::is_same_v<Case, CommitCheckoutDestination::CreateBranch>) {
                return true;
            } else if constexpr (std::is_same_v<Case, CommitCheckoutDestination::CreateTrackingBranch>) {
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

template struct JSONForm<CommitCheckoutTarget>;
template struct JSONForm<CommitCheckoutDestination>;
template struct JSONForm<CommitCheckoutPreview>;

} // namespace vandrel
