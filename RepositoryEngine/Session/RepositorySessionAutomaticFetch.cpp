// The session's automatic fetch: the target of the checked-out branch's upstream, verified to be
// fetchable without the user, and the queued silent fetch that checks that target again after every
// wait and keeps the shared coordinator's bookkeeping.

#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Sync/AutomaticFetchTarget.hpp"
#include "RepositoryEngine/Sync/FetchOutcome.hpp"
#include "RepositoryEngine/Sync/SilentFetchSafety.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <string>
#include <utility>

namespace vandrel {

namespace {

// A status can carry this text in place of a branch name. resolveAutomaticFetchContext treats it
// like a missing name and yields no target.
constexpr std::string_view detachedHeadName = "(detached)";
// The interval of a fetch started from the command gates.
constexpr std::chrono::duration<double> commandGateInterval = std::chrono::seconds(300);

// Because this never returns, callers can test a pointer, call it, and use the pointer on the next
// line without an else branch. The reason is copied into a string owned by the call, so the
// exception does not depend on the view.
[[noreturn]] void refuse(std::string_view reason) {
    throw AutomaticFetchUnavailable(std::string(reason));
}

} // namespace

// The fallback when a caller passes no coordinator. Sessions that use it share one set of
// bookkeeping, so a fetch begun by one counts when another asks whether its own is due.
AutomaticFetchCoordinator& RepositorySession::ownAutomaticFetchCoordinator() {
    return AutomaticFetchCoordinator::shared();
}

// Runs the same check that makeRemoteFetchContext starts with, for a caller that already holds the
// entries. It returns nothing, so a rejection can only reach the caller as an exception.
void RepositorySession::validateSilentFetchConfiguration(const std::vector<GitConfigurationEntry>& entries,
                                                         const GitRemoteName& remote) {
    SilentFetchSafety::validateConfiguration(entries, remote);
}

// Accepts reads made since the last turn boundary. The checks made for a fetch itself call the
// longer overload with sinceLastTurnEnded instead.
std::optional<AutomaticFetchContext>
RepositorySession::resolveAutomaticFetchContext(const TaskContext& context) {
    return resolveAutomaticFetchContext(context, TurnReads::sinceLastTurnBoundary);
}

// Works from the checked-out branch to its configured upstream and then to a verified remote. An
// empty result means there is nothing to fetch, such as no branch or no upstream; a target that
// exists but cannot be verified is refused with an exception instead. Callers must handle both.
std::optional<AutomaticFetchContext>
RepositorySession::resolveAutomaticFetchContext(const TaskContext& context, TurnReads turnReads) {
    throwIfClosedOrCancelled(context);
    // The status a refresh read serves while the watcher vouches for it: a window that just opened
    // reads the working tree once, not once more for each check of the fetch.
    std::optional<RepositoryStatus> status = unchangedStatusAfterRefreshes(context, turnReads);
    // Git is asked only when no vouched status is available. A response of another kind leaves the
    // status empty, which ends below as no target rather than as an error.
    if (!status) {
        GitResponse response =
            executor_->executeWithin(GitRequest::automaticFetchStatus(), repositoryURL_, backend_, context);
        if (const auto* read = std::get_if<GitResponse::Status>(&response.value())) {
            status = read->status;
        }
    }
    if (!status || !status->branch.headName || *status->branch.headName == detachedHeadName) {
        return std::nullopt;
    }
    const std::optional<GitBranchName> branch = GitBranchName::make(*status->branch.headName);
    if (!branch) {
        return std::nullopt;
    }
    // The full name is built from the short one: a branch named feature/login becomes
    // refs/heads/feature/login. A name that make rejects ends as no target.
    std::optional<GitReferenceName> localReference =
        GitReferenceName::make("refs/heads/" + branch->rawValue());
    if (!localReference) {
        return std::nullopt;
    }
    // The configuration is read through Git on each call, so a later call can notice an edit made
    // in between. This one reading serves both the choice of the target and its validation, which
    // therefore cannot disagree about what was configured.
    const std::vector<GitConfigurationEntry> entries = readAutomaticFetchConfiguration(context);
    const std::optional<AutomaticFetchTarget> target = AutomaticFetchTarget::select(entries, *branch);
    if (!target) {
        return std::nullopt;
    }
    return makeRemoteFetchContext(target->remote, entries, localReference, target->upstreamReference,
                                  context);
}

std::vector<GitConfigurationEntry>
RepositorySession::readAutomaticFetchConfiguration(const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    GitResponse response = executor_->executeWithin(GitRequest::automaticFetchConfiguration(), repositoryURL_,
                                                    backend_, context);
    auto* configuration = std::get_if<GitResponse::Configuration>(&response.value());
    if (!configuration) {
        refuse(AutomaticFetchTarget::configurationUnverifiedReason);
    }
    // The session may have been closed or the task cancelled while Git ran; the entries are then
    // dropped instead of being used.
    throwIfClosedOrCancelled(context);
    return std::move(configuration->entries);
}

// Turns a chosen remote into a context, throwing at the first thing that cannot be verified. The
// checks that need only the entries come first, so a rejected configuration costs no further Git
// calls.
AutomaticFetchContext RepositorySession::makeRemoteFetchContext(
    const GitRemoteName& remote, const std::vector<GitConfigurationEntry>& entries,
    const std::optional<GitReferenceName>& localReference,
    const std::optional<GitReferenceName>& upstreamReference, const TaskContext& context) {
    SilentFetchSafety::validateConfiguration(entries, remote);
    std::vector<std::string> refspecs = SilentFetchSafety::fetchRefspecs(entries, remote);
    const std::string tagOption = SilentFetchSafety::tagOption(entries, remote);
    SilentFetchSafety::validateMappingsAndTags(refspecs, tagOption, remote);

    const GitResponse urlsResponse =
        executor_->executeWithin(GitRequest::automaticFetchURLs(remote), repositoryURL_, backend_, context);
    const auto* urls = std::get_if<GitResponse::AutomaticFetchURLs>(&urlsResponse.value());
    // Exactly one fetch URL is accepted. With none there is nothing to validate, and with two the
    // single endpoint checked below would not cover the other.
    if (!urls || urls->urls.size() != 1) {
        refuse(SilentFetchSafety::fetchURLReason);
    }
    const GitResponse directoryResponse =
        executor_->executeWithin(GitRequest::ignoreCommonDirectory(), repositoryURL_, backend_, context);
    const auto* directory = std::get_if<GitResponse::IgnoreCommonDirectory>(&directoryResponse.value());
    if (!directory) {
        refuse(SilentFetchSafety::fetchURLReason);
    }
    // The endpoint is normalized before it is validated, and the same form goes into the
    // fingerprint and the context, so all three speak of one address.
    std::string endpoint = SilentFetchSafety::normalizedEndpoint(urls->urls.front(), repositoryURL_);
    SilentFetchSafety::validateEndpoint(endpoint, entries);

    std::string fingerprint = AutomaticFetchTarget::configurationFingerprint(entries, endpoint);
    throwIfClosedOrCancelled(context);
    // Tags count as wanted for every option except --no-tags, an empty option included.
    return AutomaticFetchContext::make(repositoryURL_, standardizedResolvedURL(directory->directory), remote,
                                       localReference, upstreamReference, std::move(endpoint),
                                       std::move(refspecs), std::move(fingerprint), tagOption != "--no-tags");
}

// This only sets the flag and interrupts nothing. A fetch that is already queued or preparing
// notices the change at its next call to isAutomaticFetchAllowed.
void RepositorySession::setAutomaticFetchAllowed(bool allowed) {
    Lock lock(actor_);
    automaticFetchAllowed_ = allowed;
}

bool RepositorySession::isAutomaticFetchAllowed() const {
    Lock lock(actor_);
    // A closed session never fetches, whatever was allowed before.
    return automaticFetchAllowed_ && !isClosed_;
}

bool RepositorySession::hasNoOperationInProgress(const TaskContext& context) {
    const GitResponse response =
        executor_->executeWithin(GitRequest::operationContext(), repositoryURL_, backend_, context);
    const auto* operation = std::get_if<GitResponse::OperationContext>(&response.value());
    // An answer that cannot be read counts as an operation in progress, so doubt holds the fetch
    // back.
    if (!operation) {
        return false;
    }
    if (!operation->context) {
        return true;
    }
    // Only the four listed kinds block a fetch. A kind added to the enumeration later falls under
    // default and does not block until it is listed here.
    switch (operation->context->kind) {
    case RepositoryOperationKind::merge:
    case RepositoryOperationKind::rebase:
    case RepositoryOperationKind::cherryPick:
    case RepositoryOperationKind::revert:
        return false;
    default:
        return true;
    }
}

// Waits for a turn in the session's queue, then takes the repository lease, and only then runs the
// checks and the fetch. The context may therefore be old by the time it is used, which is why
// runVerifiedAutomaticFetch resolves it again.
RepositorySnapshot RepositorySession::performAutomaticFetch(const AutomaticFetchContext& fetchContext,
                                                            std::chrono::duration<double> interval,
                                                            AutomaticFetchCoordinator* coordinator,
                                                            const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    AutomaticFetchCoordinator& chosen = coordinator ? *coordinator : ownAutomaticFetchCoordinator();
    return runQueuedMutation(
        [&](const TaskContext& turnContext) {
            return mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) {
                    // The turn's own context is passed on, not the caller's, so the checks and the
                    // lease follow the same stop signal.
                    return runVerifiedAutomaticFetch(fetchContext, interval, chosen, true, turnContext);
                },
                turnContext.stop);
        },
        context);
}

// Takes the same queue and lease as performAutomaticFetch but passes false for refresh, which is
// handed on to performMutation.
RepositorySnapshot RepositorySession::performLibraryAutomaticFetch(const AutomaticFetchContext& fetchContext,
                                                                   std::chrono::duration<double> interval,
                                                                   AutomaticFetchCoordinator* coordinator,
                                                                   const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    AutomaticFetchCoordinator& chosen = coordinator ? *coordinator : ownAutomaticFetchCoordinator();
    return runQueuedMutation(
        [&](const TaskContext& turnContext) {
            return mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) {
                    return runVerifiedAutomaticFetch(fetchContext, interval, chosen, false, turnContext);
                },
                turnContext.stop);
        },
        context);
}

// Takes neither a turn nor a lease itself, unlike the two methods above, so it must be called from
// inside a change's turn. The target is resolved here and again in runVerifiedAutomaticFetch.
RepositorySnapshot RepositorySession::automaticFetchContextForRemote(const GitRemoteName& remote,
                                                                     const TaskContext& context) {
    const std::optional<AutomaticFetchContext> target =
        resolveAutomaticFetchContext(context, TurnReads::sinceLastTurnEnded);
    // Having no target at all is refused with the same reason as having one on another remote.
    if (!target || target->remote != remote) {
        refuse(AutomaticFetchTarget::otherRemoteReason);
    }
    return runVerifiedAutomaticFetch(*target, commandGateInterval, ownAutomaticFetchCoordinator(), true,
                                     context);
}

// Returns the current snapshot without fetching when a fetch is not allowed, not due or blocked by
// an operation. It throws when the context no longer fits before the entry is begun, or when the
// fetch itself fails.
RepositorySnapshot RepositorySession::runVerifiedAutomaticFetch(const AutomaticFetchContext& fetchContext,
                                                                std::chrono::duration<double> interval,
                                                                AutomaticFetchCoordinator& coordinator,
                                                                bool refresh, const TaskContext& context) {
    // Phase one: nothing is told to the coordinator. Every check runs in this change's turn before its
    // Git, so what was read since the last change ended still counts where the watcher vouches for it.
    throwIfClosedOrCancelled(context);
    if (!isAutomaticFetchAllowed()) {
        return currentSnapshot();
    }
    // Both paths are standardized first, so two spellings of one folder still match. A context
    // made for another repository is refused before any Git runs.
    if (standardizedPath(fetchContext.repositoryURL) != standardizedPath(repositoryURL_)) {
        refuse(AutomaticFetchTarget::changedWhileWaitingReason);
    }
    {
        const std::optional<AutomaticFetchContext> current =
            resolveAutomaticFetchContext(context, TurnReads::sinceLastTurnEnded);
        // A changed target is an error here, while nothing has been recorded. The same finding in
        // phase two ends quietly as cancelled.
        if (!current || *current != fetchContext) {
            refuse(AutomaticFetchTarget::changedWhileWaitingReason);
        }
    }
    // The permission is asked again because it may have been withdrawn while Git answered the
    // checks above.
    if (!hasNoOperationInProgress(context) || !isAutomaticFetchAllowed()) {
        return currentSnapshot();
    }
    // A refusal here leaves no active entry, so this return must not call finish. From the next
    // line on, leaving without finish would leave the entry active.
    if (!coordinator.beginFetchIfDue(fetchContext, interval, clock_.now())) {
        return currentSnapshot();
    }

    // Phase two: the entry is active, and every way out finishes it exactly once.
    const auto finish = [&](const AutomaticFetchOutcome& outcome) {
        coordinator.finishFetch(fetchContext, outcome, true, AutomaticFetchCoverage::fullRemote(),
                                clock_.now());
    };
    const auto endQuietly = [&] {
        finish(AutomaticFetchOutcome::cancelled());
        return currentSnapshot();
    };
    try {
        throwIfClosedOrCancelled(context);
        if (!isAutomaticFetchAllowed()) {
            return endQuietly();
        }
        // The target is resolved a second time because the configuration or the branch may have
        // changed since phase one.
        const std::optional<AutomaticFetchContext> current =
            resolveAutomaticFetchContext(context, TurnReads::sinceLastTurnEnded);
        if (!current || *current != fetchContext) {
            return endQuietly();
        }
        if (!hasNoOperationInProgress(context)) {
            return endQuietly();
        }
        // The entry is read afresh from the coordinator, so a suspension recorded in the meantime
        // stops this fetch too.
        if (coordinator.effectiveState(coordinator.entry(fetchContext)).isSuspended ||
            !isAutomaticFetchAllowed()) {
            return endQuietly();
        }
        throwIfClosedOrCancelled(context);
        const RepositoryCommand command = RepositoryCommand::fetchTarget(
            FetchTarget::remote(fetchContext.remote), true, CredentialInteractionPolicy::silent);
        // performMutation receives a callback that repeats the checks once more. When the callback
        // throws, the exception arrives in the catch below and the entry is finished from there.
        RepositorySnapshot result =
            performMutation(
                command, true, std::nullopt, GitRequest::automaticFetch(fetchContext), refresh,
                [&](const TaskContext& checkContext) {
                    verifyAutomaticFetchBeforeExecution(fetchContext, coordinator, checkContext);
                },
                std::nullopt, context)
                .snapshot;
        finish(AutomaticFetchOutcome::succeeded());
        return result;
    } catch (...) {
        // The exception is translated into an outcome for the coordinator first; the bare throw
        // then passes the original on unchanged.
        finish(automaticFetchOutcome(std::current_exception()));
        throw;
    }
}

// Must be called with the session's lock held, as the helper it uses expects. It starts from a
// full refresh and strikes out what is known to be unchanged, so a component nobody vouches for is
// read again.
RepositoryRefreshImpact RepositorySession::impactAfterAutomaticFetchLocked() const {
    using enum RepositoryRefreshComponent;
    // A fetch writes references and objects only. The references are read again; the history they
    // reach and the branch's counts against its upstream follow when they moved. The configuration
    // lives partly outside the watched folders and is never vouched for.
    RepositoryRefreshImpact impact = RepositoryRefreshImpact::full();
    // For example, if status is unchanged but history is not, status is removed while history,
    // references and configuration stay.
    std::erase_if(impact.components, [&](RepositoryRefreshComponent component) {
        return component != references && component != configuration &&
               isUnchangedSinceReadLocked(component, TurnReads::sinceLastTurnEnded);
    });
    if (!impact.components.contains(status)) {
        // Neither the index nor the working tree changed: nothing cached about them goes stale.
        impact.worktreePaths = std::unordered_set<RepositoryPath>{};
        impact.indexChanged = false;
        impact.headChanged = false;
    }
    return impact;
}

// The last check, run as performMutation's callback. It has no snapshot to return, so it reports
// each mismatch by throwing CancellationError, which leads runVerifiedAutomaticFetch to finish the
// entry and rethrow.
void RepositorySession::verifyAutomaticFetchBeforeExecution(const AutomaticFetchContext& fetchContext,
                                                            AutomaticFetchCoordinator& coordinator,
                                                            const TaskContext& context) {
    // Called at the start and again after the Git reads, since closing, cancelling or withdrawing
    // permission can happen while they run.
    const auto throwIfStale = [&] {
        throwIfClosedOrCancelled(context);
        if (!isAutomaticFetchAllowed()) {
            throw CancellationError();
        }
    };
    throwIfStale();
    const std::optional<AutomaticFetchContext> current =
        resolveAutomaticFetchContext(context, TurnReads::sinceLastTurnEnded);
    if (!current || *current != fetchContext) {
        throw CancellationError();
    }
    if (!hasNoOperationInProgress(context)) {
        throw CancellationError();
    }
    const AutomaticFetchState state = coordinator.effectiveState(coordinator.entry(fetchContext));
    throwIfStale();
    if (state.isSuspended) {
        throw CancellationError();
    }
}

} // namespace vandrel
