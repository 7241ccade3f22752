#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

template struct JSONForm<BranchRemoteDeletionCandidate>;
template struct JSONForm<BranchRemoteDeletionTarget>;
template struct JSONForm<LocalBranchDeletionTarget>;

} // namespace vandrel
