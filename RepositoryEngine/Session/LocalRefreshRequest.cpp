/*
 * Folds a newer refresh request into an older one and returns the result, leaving both inputs
 * unchanged.
 */
#include "RepositoryEngine/Session/LocalRefreshRequest.hpp"

namespace vandrel {

LocalRefreshRequest LocalRefreshRequest::merging(const LocalRefreshRequest& newer) const {
    LocalRefreshRequest merged{.impact = impact.unionWith(newer.impact),
                               .reasons = reasons,
                               .automatic = automatic && newer.automatic,
                               .allowsDuringMutation = allowsDuringMutation || newer.allowsDuringMutation,
                               .diffRead = newer.diffRead ? newer.diffRead : diffRead};
    // The newer reasons join a copy of the older ones; being a set, it holds a reason given by
    // both once.
    merged.reasons.insert(newer.reasons.begin(), newer.reasons.end());
    return merged;
}

} // namespace vandrel
