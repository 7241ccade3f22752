/*
 * Wraps the error of a Pull that ran after the upstream was set into a new Git failure, made of a
 * fixed opening message and the redacted text of the cause.
 */
#include "RepositoryEngine/Sync/LibrarySyncFailureReport.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"

#include <string>

namespace vandrel {

namespace {

// A Git failure's message, any other error's description.
std::string describe(const std::exception_ptr& failure) {
    // The pointer must not be null. An exception that carries no text gets the general Git failure
    // message.
    try {
        std::rethrow_exception(failure);
    } catch (const GitCommandFailure& gitFailure) {
        return gitFailure.message;
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return std::string(gitCommandFailedMessage);
    }
}

} // namespace

GitCommandFailure upstreamSetPullFailure(const std::exception_ptr& failure) {
    // Redaction covers the whole description, whichever type of error it came from.
    return GitCommandFailure(GitRequest::status(false), std::nullopt,
                             std::string(RepositorySession::upstreamSetPullIncompleteMessage) +
                                 SensitiveDataRedactor::redact(describe(failure)));
}

} // namespace vandrel
