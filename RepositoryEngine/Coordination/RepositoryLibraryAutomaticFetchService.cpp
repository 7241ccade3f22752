/*
 * Runs one automatic fetch for a repository through a session made just for that run and turns
 * what happened into a result. The run resolves the fetch context, asks the coordinator's state
 * whether a fetch is due, fetches if so, then compares the state before and after to pick the
 * outcome. A new success is followed by a fresh summary read and a second look at the context, so
 * the summary is reported only for the configuration that was fetched. Cancellation leaves as an
 * exception, while other errors caught during the run become results. The session is closed before
 * either reaches the caller.
 */
#include "RepositoryEngine/Coordination/RepositoryLibraryAutomaticFetchService.hpp"

#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"

#include <exception>
#include <utility>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryLibraryAutomaticFetchOutcome::Failed::jsonFields() {
    return std::tuple{jsonField("kind", &Failed::kind)};
}

constexpr auto RepositoryLibraryAutomaticFetchResult::jsonFields() {
    using R = RepositoryLibraryAutomaticFetchResult;
    // Pairs each JSON name with its member. A member added to the result stays out of this table
    // until it gets a line here.
    return std::tuple{jsonField("summary", &R::summary),
                      jsonField("outcome", &R::outcome),
                      jsonField("remote", &R::remote),
                      jsonField("localReference", &R::localReference),
                      jsonField("upstreamReference", &R::upstreamReference),
                      jsonField("configurationFingerprint", &R::configurationFingerprint),
                      jsonField("coordinationKey", &R::coordinationKey),
                      jsonField("lastSuccessfulAt", &R::lastSuccessfulAt),
                      jsonField("nextEligibleAt", &R::nextEligibleAt),
                      jsonField("retryAt", &R::retryAt)};
}

namespace {

using Outcome = RepositoryLibraryAutomaticFetchOutcome;
using Result = RepositoryLibraryAutomaticFetchResult;

// The watcher the session is built with. The run never starts it; the latency is what a window's
// session would use.
constexpr double watcherLatency = 0.15;

// An exception pointer does not expose its type, so the error is rethrown and sorted by the
// handler that catches it.
bool isAutomaticFetchUnavailable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AutomaticFetchUnavailable&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The kind the error's own description is classified as: a Git failure's message, a refusal's reason,
// any other error's text.
RepositoryOperationFailureKind classifiedKind(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return classifyGitFailureMessage(failure.what());
    } catch (...) {
        return classifyGitFailureMessage({});
    }
}

// Closes the session on the ways out that skip the explicit close, an exception thrown past the run
// included. Closing twice does nothing.
class SessionCloser {
public:
    explicit SessionCloser(std::shared_ptr<RepositorySession> session) : session_(std::move(session)) {}
    ~SessionCloser() { session_->close(); }
    SessionCloser(const SessionCloser&) = delete;
    SessionCloser& operator=(const SessionCloser&) = delete;

private:
    // Shared ownership keeps the session alive until the destructor has closed it.
    std::shared_ptr<RepositorySession> session_;
};

// Everything a run does with its session between making it and closing it. Throws what ends the run
// without a result of its own: the first context request's errors and the cancellation error.
class Run {
public:
    Run(RepositorySession& session, AutomaticFetchCoordinator& coordinator, GitCommandExecuting& executor,
        const Clock& clock, std::chrono::duration<double> interval, const TaskContext& context)
        : session_(session), coordinator_(coordinator), executor_(executor), clock_(clock),
          interval_(interval), context_(context) {}

    // Returns early when there is no upstream or no fetch is due. Otherwise it fetches once and
    // judges the fetch by the coordinator's state, not by what the call returns.
    Result perform() {
        const std::optional<AutomaticFetchContext> first = session_.resolveAutomaticFetchContext(context_);
        if (!first) {
            // Without a context there is no remote or reference to report, so this result skips
            // completed().
            return Result{.outcome = Outcome::noUpstream()};
        }
        throwIfStopRequested(context_.stop);

        // Kept for the comparison after the fetch, which needs the success date from before it.
        const AutomaticFetchState before = stateOf(*first);
        const Date now = clock_.now();
        const std::optional<Date> due = before.nextEligibleAt(interval_, now);
        // With now at 12:00, a due date of 12:05 ends the run here with what the state already
        // says, and so does no date at all. A due date of exactly 12:00 goes on to fetch.
        if (!due || *due > now) {
            return completed(RepositoryLibraryAutomaticFetchService::stateRule(before, now), *first, before);
        }

        // Reached only when a fetch is due; the early returns above leave without allowing one.
        session_.setAutomaticFetchAllowed(true);
        try {
            (void)session_.performLibraryAutomaticFetch(*first, interval_, &coordinator_, context_);
        } catch (...) {
            // A failed fetch still yields a result that names the remote and references, so its
            // error does not leave perform() unless the caller has stopped the run.
            return afterFailedFetch(std::current_exception(), *first);
        }

        throwIfStopRequested(context_.stop);
        const AutomaticFetchState after = stateOf(*first);
        // Another fetch of the same key may have begun first and this one never ran: only a success
        // date later than the one seen before counts.
        const bool newSuccess =
            after.lastSuccessfulAt &&
            (!before.lastSuccessfulAt || *after.lastSuccessfulAt > *before.lastSuccessfulAt);
        // If the last success was 10:00 both before and after, nothing new was fetched and the
        // state alone decides the outcome. No date before and 10:00 after counts as new.
        if (!newSuccess) {
            return completed(RepositoryLibraryAutomaticFetchService::stateRule(after, clock_.now()), *first,
                             after);
        }
        return completed(afterNewSuccess(*first, after), *first, after);
    }

private:
    // Asks the coordinator anew on each call, so a call after the fetch sees what the fetch
    // changed.
    AutomaticFetchState stateOf(const AutomaticFetchContext& fetchContext) {
        return coordinator_.effectiveState(coordinator_.entry(fetchContext));
    }

    // Uses the service's reported interval, not the run's own `interval_` that decides whether to
    // fetch, so the two dates can differ for the same state.
    std::optional<Date> reportedNextEligibleAt(const AutomaticFetchState& state) const {
        return state.nextEligibleAt(RepositoryLibraryAutomaticFetchService::reportedInterval, clock_.now());
    }

    // Leaves the remote, references and success date to completed(), which fills them in for each
    // outcome returned here.
    Result afterNewSuccess(const AutomaticFetchContext& first, const AutomaticFetchState& after) {
        std::optional<RepositoryLauncherSummary> summary;
        std::optional<AutomaticFetchContext> second;
        try {
            summary = RepositoryLauncherProbeCoordinator::readSummary(
                session_.repositoryURL(), session_.backend(), executor_, clock_, context_.stop);
            // A stop that arrives during the read is noticed here, before the context is resolved
            // a second time.
            throwIfStopRequested(context_.stop);
            second = session_.resolveAutomaticFetchContext(context_);
        } catch (...) {
            // The context is checked as well as the error, because a stopped read may fail with an
            // error that is not a cancellation.
            if (context_.isCancelled() || isCancellation(std::current_exception())) {
                throw CancellationError();
            }
            // Whatever the read's own error, the row only learns that its summary is unknown.
            return Result{.outcome = Outcome::failed(RepositoryOperationFailureKind::unknown),
                          .nextEligibleAt = reportedNextEligibleAt(after)};
        }
        // Also taken when the upstream has gone since the first look and no context comes back.
        if (!second || *second != first) {
            // The summary may describe a configuration the fetch did not serve.
            return Result{.outcome = Outcome::unavailable()};
        }
        return Result{.summary = std::move(summary),
                      .outcome = Outcome::updated(),
                      .nextEligibleAt = reportedNextEligibleAt(after)};
    }

    // The order of the checks matters: cancellation comes first, then a block on authentication,
    // and only what is left is classified by its text.
    Result afterFailedFetch(const std::exception_ptr& error, const AutomaticFetchContext& first) {
        throwIfStopRequested(context_.stop);
        const AutomaticFetchState after = stateOf(first);
        Result result;
        if (isCancellation(error)) {
            // The caller's own stop was ruled out above, so this cancellation came from elsewhere
            // and the fetch counts as put off, not failed.
            result.outcome = Outcome::deferred();
        } else if (after.authenticationBlocked) {
            result.outcome = Outcome::authenticationRequired();
        } else if (isAutomaticFetchUnavailable(error)) {
            result.outcome = Outcome::unavailable();
        } else {
            result.outcome = Outcome::failed(classifiedKind(error));
            result.nextEligibleAt = reportedNextEligibleAt(after);
        }
        return completed(std::move(result), first, after);
    }

    // Adds what each outcome shares. It leaves `nextEligibleAt` and the summary alone, since only
    // some outcomes carry them.
    static Result completed(Result result, const AutomaticFetchContext& first,
                            const AutomaticFetchState& state) {
        result.remote = first.remote;
        result.localReference = first.localReference;
        result.upstreamReference = first.upstreamReference;
        result.configurationFingerprint = first.configurationFingerprint;
        result.coordinationKey = first.coordinationKey();
        result.lastSuccessfulAt = state.lastSuccessfulAt;
        result.retryAt = state.retryAt;
        return result;
    }

    // Held by reference, so a Run must not outlive the call that makes it; run() uses it as a
    // temporary.
    RepositorySession& session_;
    AutomaticFetchCoordinator& coordinator_;
    GitCommandExecuting& executor_;
    const Clock& clock_;
    const std::chrono::duration<double> interval_;
    const TaskContext& context_;
};

// A run that ended without a result of its own, its session already closed.
Result failedRun(const std::exception_ptr& error, const TaskContext& context) {
    // Checks the caller's stop before the error's type, so a stopped run ends as cancelled
    // whatever error it ended with.
    if (context.isCancelled() || isCancellation(error)) {
        throw CancellationError();
    }
    if (isAutomaticFetchUnavailable(error)) {
        return Result{.outcome = Outcome::unavailable()};
    }
    return Result{.outcome = Outcome::failed(classifiedKind(error))};
}

} // namespace

// Reads an outcome from the state alone, for runs that fetched nothing new. The first match wins:
// a state that is both blocked and failed reports that authentication is required, and an active
// one with an old failure reports deferred.
RepositoryLibraryAutomaticFetchResult
RepositoryLibraryAutomaticFetchService::stateRule(const AutomaticFetchState& state, Date now) {
    if (state.authenticationBlocked) {
        return Result{.outcome = Outcome::authenticationRequired()};
    }
    if (state.isActive || state.isSuspended) {
        return Result{.outcome = Outcome::deferred()};
    }
    // Comes before the success check, so a recorded failure is reported even when a success date
    // is present too.
    if (state.lastFailure) {
        return Result{.outcome = Outcome::failed(*state.lastFailure),
                      .nextEligibleAt = state.nextEligibleAt(reportedInterval, now)};
    }
    // Neither a failure nor a success is recorded, so there is nothing yet to call up to date.
    if (!state.lastSuccessfulAt) {
        return Result{.outcome = Outcome::deferred()};
    }
    return Result{.outcome = Outcome::upToDate(),
                  .nextEligibleAt = state.nextEligibleAt(reportedInterval, now)};
}

RepositoryLibraryAutomaticFetchResult
RepositoryLibraryAutomaticFetchService::run(const FileURL& repositoryURL, const GitBackendDescriptor& backend,
                                            std::shared_ptr<GitCommandExecuting> executor,
                                            std::chrono::duration<double> interval,
                                            const TaskContext& context) const {
    throwIfStopRequested(context.stop);
    const Clock& runClock = clock ? *clock : SystemClock::shared();
    // The executor must not be null. The session shares its ownership, while the run borrows it
    // for the summary read.
    GitCommandExecuting& runExecutor = *executor;
    const std::shared_ptr<RepositorySession> session =
        RepositorySession::make(repositoryURL, backend,
                                {.executor = executor,
                                 .journal = journal,
                                 .watcher = std::make_shared<RepositoryFileWatcher>(watcherLatency),
                                 .fileTrashService = std::make_shared<SystemWorkingCopyTrashService>(),
                                 .recoveryFolder = std::nullopt,
                                 .clock = &runClock,
                                 .mutationCoordinator = mutationCoordinator});
    // Set up before `sessionMade` is called, so the session is closed even if that callback
    // throws.
    const SessionCloser closer(session);
    if (sessionMade) {
        sessionMade(session);
    }

    Result result;
    try {
        result =
            Run(*session, *automaticFetchCoordinator, runExecutor, runClock, interval, context).perform();
    } catch (...) {
        // Closed before the error is sorted, because failedRun() may itself throw.
        session->close();
        return failedRun(std::current_exception(), context);
    }
    session->close();
    // A run stopped while it finished must not report a result the caller no longer expects.
    throwIfStopRequested(context.stop);
    return result;
}

// The field tables have deduced return types and can be used only after their definitions, so the
// hash is instantiated here, where both are visible.
template std::size_t
JSONForm<RepositoryLibraryAutomaticFetchResult>::hash(const RepositoryLibraryAutomaticFetchResult&);

} // namespace vandrel
