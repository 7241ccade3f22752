/*
 * Rethrows a stored exception to find its type, then reports it as cancelled or as a failure
 * classified by its text.
 */
#include "RepositoryEngine/Sync/FetchOutcome.hpp"

#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <string>

namespace vandrel {

AutomaticFetchOutcome automaticFetchOutcome(const std::exception_ptr& error) {
    std::string description;
    try {
        // Needs a non-null pointer; rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return AutomaticFetchOutcome::cancelled();
    } catch (const GitCommandFailure& failure) {
        description = failure.message;
    } catch (const AutomaticFetchUnavailable& refusal) {
        description = refusal.reason;
    } catch (const std::exception& other) {
        description = other.what();
    } catch (...) {
    }
    // An exception of an unknown type arrives here with an empty description and still counts as a
    // failure.
    return AutomaticFetchOutcome::failed(classifyGitFailureMessage(description));
}

} // namespace vandrel
