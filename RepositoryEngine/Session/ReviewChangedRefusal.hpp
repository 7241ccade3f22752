#pragma once

#include "VandrelDomain/Requests/GitExecution.hpp"

#include <string>
#include <utility>

namespace vandrel {

// A change refused before Git ran because what its confirmation showed no longer holds: a tag or HEAD
// that moved since, a remote branch someone else pushed to. Git did not fail; `message` says what to
// review again.
class ReviewChangedRefusal : public GitCommandFailure {
public:
    ReviewChangedRefusal(GitRequest request, std::string message)
        : GitCommandFailure(std::move(request), std::nullopt, std::move(message)) {}
};

} // namespace vandrel
