// A user's Fetch and Pull: run exactly as given, but booked with the automatic-fetch coordinator that
// every window and the library share, so a fetch that just happened is not repeated and the outcome
// steers the next automatic fetch. Fetch All fetches its remotes one by one through the same road.

#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Sync/FetchAllSelection.hpp"
#include "RepositoryEngine/Sync/FetchOutcome.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <string>
#include <utility>

namespace vandrel {

namespace {

using Command = RepositoryCommand;

// Packs a refusal text as a GitCommandFailure, so callers of refreshLibrarySyncSnapshot meet the
// same exception type as for a failed command. The status request is only carried inside the
// failure; it is not run here.
GitCommandFailure libraryRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::status(false), std::nullopt, std::string(message));
}

// Both the coordination key and the endpoint have to match. performSyncCommand uses this to notice
// a remote whose description changed while the command ran.
bool sameTarget(const AutomaticFetchContext& before, const AutomaticFetchContext& after) {
    return before.coordinationKey() == after.coordinationKey() && before.endpoint == after.endpoint;
}

} // namespace

// Single-remote fetches and pulls go to performSyncCommand to be booked, a fetch of several
// remotes goes to performFetchAll, and everything else runs as an unbooked mutation.
RepositorySnapshot RepositorySession::dispatchCommand(const RepositoryCommand& command, Date requestedAt,
                                                      const MutationPrecondition& beforeExecution,
                                                      const TaskContext& context) {
    if (const auto* pull = std::get_if<Command::PullTarget>(&command.value)) {
        const RemoteBranchTarget& target = pull->target.remoteBranch;
        // The local reference name is what makes performSyncCommand treat the command as a pull;
        // the fetch below passes none.
        return performSyncCommand(command, target.remote, GitReferenceName::make(target.localReferenceName()),
                                  requestedAt, beforeExecution, context);
    }
    if (const auto* fetch = std::get_if<Command::FetchTarget>(&command.value)) {
        if (const auto* remote = std::get_if<FetchTarget::Remote>(&fetch->target.value)) {
            return performSyncCommand(command, remote->remote, std::nullopt, requestedAt, beforeExecution,
                                      context);
        }
        // performFetchAll comes back to dispatchCommand with one named remote at a time, so the
        // recursion goes a single level deep.
        return performFetchAll(command, requestedAt, beforeExecution, context);
    }
    return performMutation(command, false, std::nullopt, std::nullopt, true, beforeExecution, std::nullopt,
                           context)
        .snapshot;
}

// An empty result is read twice by performSyncCommand: before the run it means running without a
// booking, after the run it means the success cannot be tied to the target.
std::optional<AutomaticFetchContext> RepositorySession::coordinatedFetchContext(const GitRemoteName& remote,
                                                                                const TaskContext& context) {
    try {
        const std::vector<GitConfigurationEntry> entries = readAutomaticFetchConfiguration(context);
        return makeRemoteFetchContext(remote, entries, std::nullopt, std::nullopt, context);
    } catch (...) {
        // Whatever stops the description (a remote that needs the user, an unreadable configuration, a
        // stop) only means this run is not booked.
        return std::nullopt;
    }
}

// The order matters: describe the remote, begin the booking, run, describe the remote again, then
// finish. A booking that began is finished on the failing path as well as on the normal one,
// because the coordinator is shared and would otherwise be left with an open fetch.
RepositorySnapshot
RepositorySession::performSyncCommand(const RepositoryCommand& command, const GitRemoteName& remote,
                                      const std::optional<GitReferenceName>& localReference, Date requestedAt,
                                      const MutationPrecondition& beforeExecution,
                                      const TaskContext& context) {
    const auto run = [&] {
        return performMutation(command, false, std::nullopt, std::nullopt, true, beforeExecution,
                               std::nullopt, context)
            .snapshot;
    };
    const std::optional<AutomaticFetchContext> fetchContext = coordinatedFetchContext(remote, context);
    if (!fetchContext) {
        return run();
    }
    AutomaticFetchCoordinator& coordinator = ownAutomaticFetchCoordinator();
    const bool began = coordinator.beginFetch(*fetchContext, requestedAt);
    const bool isPull = localReference.has_value();
    // A refused booking ends a plain fetch here without running it. A pull goes on regardless,
    // since it also has to bring the local branch up to date.
    if (!began && !isPull) {
        bool isLibrarySync = false;
        {
            // The lock covers only the flag and the snapshot copy. It is released before the
            // precondition and the refresh, which takes actor_ itself further on.
            Lock lock(actor_);
            isLibrarySync = isLibrarySyncSession_;
            if (!isLibrarySync) {
                return snapshot_;
            }
        }
        // This path never reaches performMutation, which would otherwise receive the precondition,
        // so it is called here. An empty one is skipped.
        if (beforeExecution) {
            beforeExecution(context);
        }
        return refreshLibrarySyncSnapshot(context);
    }

    // A pull vouches only for the branch it updated, while a fetch vouches for the whole remote.
    const AutomaticFetchCoverage coverage =
        isPull ? AutomaticFetchCoverage::branch(*localReference) : AutomaticFetchCoverage::fullRemote();
    std::optional<RepositorySnapshot> result;
    try {
        result = run();
    } catch (...) {
        // A pull that ran although its booking was refused has nothing to finish, so the error
        // just passes through.
        if (began) {
            coordinator.finishFetch(*fetchContext, automaticFetchOutcome(std::current_exception()), false,
                                    coverage, clock_.now());
        }
        throw;
    }

    // The success counts only for the target that was fetched: the remote's description must be what it
    // was, and the command must not have left Git in the middle of an operation.
    const std::optional<AutomaticFetchContext> after = coordinatedFetchContext(remote, context);
    // A second description that could not be made counts as a change, so the success is not
    // claimed.
    const bool unchanged = after && sameTarget(*fetchContext, *after) && !result->operationContext;
    // A command that succeeded against a changed target is booked as cancelled, yet the caller
    // still gets its snapshot.
    if (began) {
        coordinator.finishFetch(*fetchContext,
                                unchanged ? AutomaticFetchOutcome::succeeded()
                                          : AutomaticFetchOutcome::cancelled(),
                                false, coverage, clock_.now());
    } else if (unchanged) {
        // Only a pull can get here without a booking, because a refused fetch has already
        // returned; that is why the local reference can be dereferenced.
        coordinator.recordBranchFetchSuccess(*fetchContext, *localReference, clock_.now());
    }
    return std::move(*result);
}

// One remote's failure does not keep the others from being tried; the first failure is thrown once
// the loop is done. A cancellation ends the loop at once.
RepositorySnapshot RepositorySession::performFetchAll(const RepositoryCommand& command, Date requestedAt,
                                                      const MutationPrecondition& beforeExecution,
                                                      const TaskContext& context) {
    const auto& fetchAll = std::get<Command::FetchTarget>(command.value);
    const GitResponse response =
        executor_->executeWithin(GitRequest::remotes(), repositoryURL_, backend_, context);
    const auto* remotes = std::get_if<GitResponse::Remotes>(&response.value());
    if (!remotes) {
        throw AutomaticFetchUnavailable(std::string(FetchAllSelection::remotesUnresolvedReason));
    }
    const std::vector<GitConfigurationEntry> entries = readAutomaticFetchConfiguration(context);
    // This is what the caller gets when no remote is eligible. Otherwise each successful fetch
    // replaces it, so the last success decides the returned snapshot.
    RepositorySnapshot result = currentSnapshot();
    std::vector<std::string> names;
    names.reserve(remotes->remotes.size());
    for (const GitRemote& remote : remotes->remotes) {
        names.push_back(remote.name);
    }
    throwIfClosedOrCancelled(context);
    const std::vector<GitRemoteName> eligible = FetchAllSelection::eligibleRemotes(names, entries);

    std::exception_ptr firstFailure;
    for (const GitRemoteName& remote : eligible) {
        throwIfClosedOrCancelled(context);
        // Prune and credentials are carried over from the original command, and naming a single
        // remote gives each fetch its own booking.
        const RepositoryCommand fetch =
            RepositoryCommand::fetchTarget(FetchTarget::remote(remote), fetchAll.prune, fetchAll.credentials);
        try {
            result = dispatchCommand(fetch, requestedAt, beforeExecution, context);
        } catch (const CancellationError&) {
            // Caught ahead of the catch-all, or a stop would be kept as one remote's failure.
            throw CancellationError();
        } catch (...) {
            // With four remotes of which the second and third fail, the fourth is still fetched,
            // then the second's error is thrown and the snapshots gathered so far are dropped.
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
    return result;
}

// Stands in for a fetch that was not repeated: the library gets a fresh snapshot, but only if
// every part it relies on was read.
RepositorySnapshot RepositorySession::refreshLibrarySyncSnapshot(const TaskContext& context) {
    claimLibrarySyncUse();
    RepositorySnapshot snapshot = refreshAll(context);
    throwIfClosedOrCancelled(context);
    {
        // The caller read this flag under an earlier lock that has since been released, so it is
        // read again after the refresh.
        Lock lock(actor_);
        if (!isLibrarySyncSession_) {
            throw libraryRefusal(libraryOperationRequiredMessage);
        }
    }
    static constexpr RepositoryRefreshComponent libraryComponents[] = {
        RepositoryRefreshComponent::status, RepositoryRefreshComponent::references,
        RepositoryRefreshComponent::remotes, RepositoryRefreshComponent::operation};
    // The metadata has to be present before the block below dereferences it.
    bool complete = snapshot.isStatusLoaded() && snapshot.refreshMetadata.has_value();
    if (complete) {
        const auto failed = snapshot.refreshMetadata->failedComponents();
        for (const RepositoryRefreshComponent component : libraryComponents) {
            // A component has to be listed as successful and must not be listed as failed. If
            // status, references and operation pass but remotes failed, complete turns false and
            // stays false.
            complete = complete && snapshot.refreshMetadata->successfulComponents.contains(component) &&
                       !failed.contains(component);
        }
    }
    if (!complete) {
        throw libraryRefusal(libraryStatusUnverifiedMessage);
    }
    return snapshot;
}

} // namespace vandrel
