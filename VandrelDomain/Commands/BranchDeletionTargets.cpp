#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

// The JSON forms are compiled here, once.

namespace vandrel {

bool BranchDeletionPreview::canDelete() const noexcept {
    return !items.empty() && (deleteLocal || deleteRemote) && blockers.empty() &&
           std::all_of(items.begin(), items.end(),
                       [](const BranchDeletionItem& item) { return item.blockers.empty(); });
}

bool BranchDeletionPreview::requiresRiskAcknowledgement() const noexcept {
    return std::any_of(items.begin(), items.end(),
                       [](const BranchDeletionItem& item) { return item.requiresRiskAcknowledgement; });
}

template struct JSONForm<BranchRemoteDeletionCandidate>;
template struct JSONForm<BranchRemoteDeletionTarget>;
template struct JSONForm<LocalBranchDeletionTarget>;
template struct JSONForm<BranchDeletionCandidate>;
template struct JSONForm<BranchDeletionComparison>;
template struct JSONForm<BranchDeletionItem>;
template struct JSONForm<BranchDeletionPreview>;
template struct JSONForm<BranchDeletionStepOutcome>;
template struct JSONForm<BranchDeletionRowResult>;
template struct JSONForm<BranchDeletionResult>;
template struct JSONForm<BranchDeletionWorktree>;
template struct JSONForm<BranchDeletionCountRequest>;
template struct JSONForm<BranchDeletionRemoteMapping>;

} // namespace vandrel
