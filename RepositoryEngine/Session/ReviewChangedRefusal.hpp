#pragma once

#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"

#include <exception>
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

// Whether `error` is the session's refusal of a reviewed change because the repository no longer shows
// what its review did (RepositorySession::reviewedStateChangedMessage), so that the review is read again.
bool isReviewChangedRefusal(const std::exception_ptr& error);
// Whether `error` is the session's refusal of the abort of a cherry-pick or revert of `kind` that is no
// longer in progress (operationStopEndedMessage), which leaves nothing to review again.
bool isOperationStopEndedRefusal(const std::exception_ptr& error, RepositoryOperationKind kind);

} // namespace vandrel
