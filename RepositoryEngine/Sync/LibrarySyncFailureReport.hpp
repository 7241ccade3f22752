#pragma once

#include "VandrelDomain/Requests/GitExecution.hpp"

#include <exception>

namespace vandrel {

// What the user is told when the Pull that follows a set upstream fails in any way, cancellation
// included: that the upstream stays set and nothing was retried, then the cause's description without
// credentials. The cause's request and exit status are not passed on.
GitCommandFailure upstreamSetPullFailure(const std::exception_ptr& failure);

} // namespace vandrel
