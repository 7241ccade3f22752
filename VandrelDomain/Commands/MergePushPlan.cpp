#include "VandrelDomain/Commands/MergePushPlan.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"

namespace vandrel {

bool MergedCommitPushTarget::isConsistent(std::string_view currentCanonicalRepositoryPath) const {
    const MergeTarget& merge = plan.mergeTarget;
    return plan.canonicalRepositoryPath == currentCanonicalRepositoryPath &&
           (receipt.outcome == MergeReceiptOutcome::fastForward ||
            receipt.outcome == MergeReceiptOutcome::merged) &&
           isFullObjectID(receipt.resultingHEAD.text()) &&
           receipt.destinationReference == plan.pushTarget.localReference &&
           receipt.destinationReference == merge.destinationReference &&
           receipt.originalHEAD == merge.expectedHEADObjectID &&
           receipt.incomingCommitObjectID == merge.incomingCommitObjectID;
}

template struct JSONForm<MergePushPlan>;
template struct JSONForm<MergedCommitPushTarget>;

} // namespace vandrel
