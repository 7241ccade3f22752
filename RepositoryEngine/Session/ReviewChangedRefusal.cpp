#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"

#include "RepositoryEngine/Session/OperationStopReview.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"

namespace vandrel {

namespace {

// A refusal before Git ran: no exit status, and the sentence the session refuses with.
bool isRefusalSaying(const std::exception_ptr& error, std::string_view message) {
    try {
        std::rethrow_exception(error);
    } catch (const GitCommandFailure& failure) {
        return !failure.exitCode && failure.message == message;
    } catch (...) {
        return false;
    }
}

} // namespace

bool isReviewChangedRefusal(const std::exception_ptr& error) {
    return isRefusalSaying(error, RepositorySession::reviewedStateChangedMessage);
}

bool isOperationStopEndedRefusal(const std::exception_ptr& error, RepositoryOperationKind kind) {
    const std::optional<std::string_view> ended = operationStopEndedMessage(kind);
    return ended && isRefusalSaying(error, *ended);
}

} // namespace vandrel
