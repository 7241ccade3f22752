/*
 * Runs automatic fetches one at a time. A request or the timer leaves a pending reason,
 * startPendingAutomaticFetch turns it into a run, and the run first resolves its target and then
 * fetches, with afterContext and afterFetch deciding what follows each step. A run that was not
 * cancelled ends in finishAutomaticFetch, which starts a pending reason or sets the next timer.
 * schedulingGeneration_ ties runs and timers to the scheduling they began under: cancelling raises
 * it, and a late result with an old number no longer changes the schedule.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <cmath>
#include <utility>

// The automatic-fetch half of the sync store: when a window may fetch its current upstream in the
// background, at most one run at a time, the timer for the next due fetch, and the back-off for
// failures to work out the fetch target. The fetch itself and the timing every window shares are the
// engine's (the session and the coordinator).

namespace vandrel {
namespace {

// Picks out the one exception type that gets no retry time; any other gives none. The pointer must
// not be null, because rethrowing a null one is undefined.
std::optional<AutomaticFetchUnavailable> unavailability(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AutomaticFetchUnavailable& unavailable) {
        return unavailable;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

void RepositorySyncStore::mergePendingReason(AutomaticFetchReason reason) {
    // Reasons compare by their interval only: a shorter pending interval stays, anything else gives way.
    if (!pendingFetchReason_ || minimumInterval(*pendingFetchReason_) >= minimumInterval(reason)) {
        pendingFetchReason_ = reason;
    }
}

// Asked again at several points of a run, not just at its start, because the window, the snapshot
// or a user operation may change while the target is being resolved.
bool RepositorySyncStore::canFetchAutomatically() const {
    return automaticFetchEnabled && isApplicationActive && isVisible && !isClosed_ &&
           didReceiveInitialSnapshot_ && !isAutomaticFetchSuspended && activeUserOperations_.empty() &&
           !snapshot_.operationContext;
}

// Works from the snapshot alone, so a failure can be shown on a remote even when no fetch context
// could be resolved. A gone upstream still names its remote.
std::optional<GitRemoteName> RepositorySyncStore::automaticFetchRemote() const {
    const std::optional<GitReference> branch = currentBranch();
    if (!branch) {
        return std::nullopt;
    }
    std::optional<GitReferenceName> name;
    if (const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&branch->sync.upstreamState.value)) {
        name = tracked->upstream;
    } else if (const auto* gone = std::get_if<BranchUpstreamState::Gone>(&branch->sync.upstreamState.value)) {
        name = gone->upstream;
    }
    if (!name) {
        return std::nullopt;
    }
    const std::optional<RemoteBranchTarget> target =
        RemoteBranchTarget::parse(name->text(), snapshot_.remotes);
    return target ? std::optional(target->remote) : std::nullopt;
}

void RepositorySyncStore::requestAutomaticFetch(AutomaticFetchReason reason) {
    // This test is shorter than canFetchAutomatically on purpose of waiting: a reason asked for
    // during a suspension, a user operation or before the first snapshot stays pending, while one
    // for a hidden or inactive window is dropped.
    if (!automaticFetchEnabled || !isApplicationActive || !isVisible || isClosed_) {
        return;
    }
    // A window shown and made active at once asks twice for one look at the remote: a look under way,
    // begun at the start or at focus a moment ago, answers the second.
    if (reason == AutomaticFetchReason::focus && automaticFetchTask_ &&
        (activeFetchReason_ == AutomaticFetchReason::focus ||
         activeFetchReason_ == AutomaticFetchReason::initial)) {
        return;
    }
    mergePendingReason(reason);
    startPendingAutomaticFetch();
}

void RepositorySyncStore::startPendingAutomaticFetch() {
    // Returning here leaves the reason pending, so a later call can start it.
    if (holdsForFirstFrame_ || !canFetchAutomatically() || automaticFetchTask_ || !pendingFetchReason_) {
        return;
    }
    const AutomaticFetchReason reason = *pendingFetchReason_;
    activeFetchReason_ = reason;
    pendingFetchReason_.reset();
    // The timer is no longer needed: the end of the run sets a new one or starts another run.
    if (periodicTask_) {
        periodicTask_->cancel();
        periodicTask_.reset();
    }
    // Set before the run begins, so that a further request finds a run under way and only leaves
    // its reason pending.
    automaticFetchTask_ = std::make_shared<Task>();
    runAutomaticFetch(reason, schedulingGeneration_, automaticFetchTask_);
}

void RepositorySyncStore::releaseAutomaticFetchAfterFirstFrame() {
    // Reads and clears the hold in one step, so a second release does nothing.
    if (std::exchange(holdsForFirstFrame_, false)) {
        startPendingAutomaticFetch();
    }
}

// With keepActiveReason and a window that may still ask, the interrupted run's reason goes back to
// pending and can be started again. Otherwise the pending reason is dropped as well.
void RepositorySyncStore::cancelAutomaticFetchScheduling(bool keepActiveReason) {
    if (keepActiveReason && automaticFetchEnabled && isApplicationActive && isVisible && !isClosed_) {
        if (activeFetchReason_) {
            mergePendingReason(*activeFetchReason_);
        }
    } else {
        pendingFetchReason_.reset();
    }
    activeFetchReason_.reset();
    // From here on, the end of the cancelled run and a timer callback already on its way carry an
    // old number and are ignored.
    ++schedulingGeneration_;
    if (periodicTask_) {
        periodicTask_->cancel();
        periodicTask_.reset();
    }
    if (automaticFetchTask_) {
        // The run's own lambdas share this task, so they still see the stop request after the
        // pointer here is reset.
        automaticFetchTask_->stop.request_stop();
        automaticFetchTask_.reset();
    }
}

void RepositorySyncStore::schedulePeriodicFetch() {
    if (periodicTask_) {
        periodicTask_->cancel();
        periodicTask_.reset();
    }
    if (!canFetchAutomatically() || automaticFetchTask_) {
        return;
    }
    const bool failed = automaticFetchState_.lastFailure.has_value();
    // One minute after a recorded failure, five minutes otherwise.
    const std::chrono::seconds interval{failed ? 60 : 300};
    std::optional<Date> target;
    AutomaticFetchReason reason = AutomaticFetchReason::recovery;
    // Without a context, the only time to wait for is the retry after a failed resolution. An
    // unavailable target leaves no such time, so no timer is set and the next attempt needs a new
    // request.
    if (!fetchContext_) {
        target = contextRetryAt_;
    } else {
        target = automaticFetchState_.nextEligibleAt(interval, now());
        reason = failed ? AutomaticFetchReason::recovery : AutomaticFetchReason::periodic;
    }
    if (!target) {
        return;
    }
    const double seconds = target->secondsSince2001 - now().secondsSince2001;
    // Rounding up keeps the timer from firing before the target: 0.2504 s becomes 251 ms. A target
    // already past gives a negative number, which is raised to 1 ms so that the fetch still goes
    // through the scheduler.
    const auto delay =
        std::max(std::chrono::milliseconds{1},
                 std::chrono::milliseconds{static_cast<std::int64_t>(std::ceil(seconds * 1000))});
    const std::uint64_t generation = schedulingGeneration_;
    periodicFireTime_ = scheduling_.scheduler->now() + delay;
    periodicTask_ = scheduling_.scheduler->schedule(
        delay, [store = QPointer<RepositorySyncStore>(this), generation, reason] {
            // An outdated callback must return before it touches periodicTask_, which may hold a
            // newer timer by then.
            if (!store || store->schedulingGeneration_ != generation) {
                return;
            }
            store->periodicTask_.reset();
            store->requestAutomaticFetch(reason);
        });
}

void RepositorySyncStore::publishAutomaticFetchGate() {
    // Both answers are worked out now and captured by value, so the queued report carries the
    // state of this moment and reads no member of the store later. A closed store reports no
    // suspension, so its hold does not outlast it.
    const bool allowed = canFetchAutomatically();
    const bool suspended = isAutomaticFetchSuspended && !isClosed_;
    enqueueGateReport([session = session_, coordinator = coordinator_, url = snapshot_.repositoryURL,
                       owner = suspensionOwner_, allowed, suspended] {
        if (session) {
            session->setAutomaticFetchAllowed(allowed);
        }
        if (coordinator) {
            coordinator->setSuspended(url, owner, suspended);
        }
    });
}

// ---- one run ----

void RepositorySyncStore::runAutomaticFetch(AutomaticFetchReason reason, std::uint64_t generation,
                                            const std::shared_ptr<Task>& task) {
    // Shared by the two lambdas: the work fills it and the completion reads it. With neither a
    // resolver nor a session it stays empty, which afterContext takes as nothing to fetch.
    auto context = std::make_shared<std::optional<AutomaticFetchContext>>();
    const std::stop_token stop = task->stop.get_token();
    launch(
        [resolve = scheduling_.context, session = session_, context, stop] {
            throwIfStopRequested(stop);
            if (resolve) {
                *context = resolve(stop);
            } else if (session) {
                *context = session->resolveAutomaticFetchContext(TaskContext{}.withStop(stop));
            }
        },
        [this, reason, generation, task, context](std::exception_ptr error) {
            afterContext(reason, generation, task, *context, error);
        });
}

void RepositorySyncStore::afterContext(AutomaticFetchReason reason, std::uint64_t generation,
                                       const std::shared_ptr<Task>& task,
                                       const std::optional<AutomaticFetchContext>& context,
                                       std::exception_ptr error) {
    // Every early return below goes through finishAutomaticFetch first; without that,
    // automaticFetchTask_ would stay set and block later runs.
    if (task->stop.stop_requested() || (error && isCancellation(error))) {
        finishAutomaticFetch(generation);
        return;
    }
    if (error) {
        recordAutomaticFetchContextFailure(error, generation);
        finishAutomaticFetch(generation);
        return;
    }
    if (!context) {
        clearAutomaticFetchContext(generation);
        finishAutomaticFetch(generation);
        return;
    }
    const std::optional<Acceptance> acceptance = acceptAutomaticFetchContext(*context, generation);
    if (!acceptance) {
        clearAutomaticFetchContext(generation);
        finishAutomaticFetch(generation);
        return;
    }
    // The remembered success is given to the coordinator before its state is read, so that the due
    // test can take it into account.
    if (acceptance->restoredSuccessfulAt) {
        coordinator_->restoreLastSuccess(*context, *acceptance->restoredSuccessfulAt, now());
    }
    const AutomaticFetchState state = coordinator_->state(*context);
    if (!isAutomaticFetchDue(*context, state, reason, generation)) {
        // When nothing is due, the state is read afresh and applied, so that finishAutomaticFetch
        // times the next attempt from it.
        applyAutomaticFetchState(*context, coordinator_->state(*context));
        finishAutomaticFetch(generation);
        return;
    }
    const std::stop_token stop = task->stop.get_token();
    // Both lambdas get their own copy of the context, because fetchContext_ may be replaced or
    // cleared while the fetch runs.
    launch(
        [perform = scheduling_.perform, session = session_, coordinator = coordinator_, gates = gates_,
         context = *context, interval = std::chrono::duration<double>(minimumInterval(reason)), stop] {
            // The engine holds this window's latest gate report before the fetch.
            waitForGateReports(gates);
            // The wait above may take a while, so a stop requested meanwhile is honoured before
            // the fetch begins.
            throwIfStopRequested(stop);
            if (perform) {
                perform(context, interval, stop);
            } else if (session) {
                static_cast<void>(session->performAutomaticFetch(context, interval, coordinator.get(),
                                                                 TaskContext{}.withStop(stop)));
            }
        },
        [this, generation, task, context = *context](std::exception_ptr error) {
            afterFetch(generation, task, context, error);
        });
}

void RepositorySyncStore::afterFetch(std::uint64_t generation, const std::shared_ptr<Task>& task,
                                     const AutomaticFetchContext& context, std::exception_ptr error) {
    if (task->stop.stop_requested() || (error && isCancellation(error))) {
        finishAutomaticFetch(generation);
        return;
    }
    // Only an unavailable target is recorded from the exception, which also drops the context.
    if (error && unavailability(error)) {
        recordAutomaticFetchContextFailure(error, generation);
    } else {
        // The coordinator has recorded the outcome, with its back-off after a failure.
        applyAutomaticFetchState(context, coordinator_->state(context));
    }
    finishAutomaticFetch(generation);
}

// Makes a newly resolved context the current one, or returns none when the scheduling or the
// window's conditions changed during the resolution. A remembered success is kept only under the
// same configuration fingerprint; a new or different one clears the success time, the status and
// the authentication block.
std::optional<RepositorySyncStore::Acceptance>
RepositorySyncStore::acceptAutomaticFetchContext(const AutomaticFetchContext& context,
                                                 std::uint64_t generation) {
    if (schedulingGeneration_ != generation || !canFetchAutomatically()) {
        return std::nullopt;
    }
    const std::string remote = context.remote.text();
    Acceptance acceptance;
    const auto fingerprint = fingerprints_.find(remote);
    if (fingerprint != fingerprints_.end() && fingerprint->second == context.configurationFingerprint) {
        acceptance.restoredSuccessfulAt = lastSuccessfulFetch(remote);
    } else {
        // A changed fetch configuration starts from scratch.
        if (lastSuccessfulFetchByRemote_.erase(remote) > 0) {
            announce();
        }
        setStatus(remote, RemoteFetchStatus::idle());
        authenticationBlockedRemotes_.erase(remote);
    }
    fingerprints_[remote] = context.configurationFingerprint;
    fetchContext_ = context;
    // A resolved target ends the back-off, so a later failure starts again from the base delay.
    contextRetryAt_.reset();
    contextFailures_ = 0;
    return acceptance;
}

// More than a query: it applies the given state and may put the reason back to pending.
bool RepositorySyncStore::isAutomaticFetchDue(const AutomaticFetchContext& context,
                                              const AutomaticFetchState& state, AutomaticFetchReason reason,
                                              std::uint64_t generation) {
    if (schedulingGeneration_ != generation || !canFetchAutomatically()) {
        return false;
    }
    applyAutomaticFetchState(context, state);
    if (state.isActive || state.isSuspended) {
        // Started again by the coordinator's update once the target is free.
        mergePendingReason(reason);
    }
    // Tested after the state was applied, since that step can add or lift the block.
    if (authenticationBlockedRemotes_.contains(context.remote.text())) {
        return false;
    }
    const std::optional<Date> next = state.nextEligibleAt(minimumInterval(reason), now());
    // A time equal to now is due; no time at all is not.
    return next && next->secondsSince2001 <= now().secondsSince2001;
}

void RepositorySyncStore::applyAutomaticFetchState(const AutomaticFetchContext& context,
                                                   const AutomaticFetchState& state) {
    if (isClosed_) {
        return;
    }
    // The state belongs to another configuration of the current remote and must not overwrite what
    // is known for this one.
    if (fetchContext_ && fetchContext_->remote == context.remote &&
        fetchContext_->configurationFingerprint != context.configurationFingerprint) {
        return;
    }
    // This state drives the window's timer, so only the current target may replace it. A state for
    // another remote still updates that remote's status below.
    if (fetchContext_ && fetchContext_->coordinationKey() == context.coordinationKey()) {
        automaticFetchState_ = state;
    }
    const std::string remote = context.remote.text();
    // The first match wins: a running fetch hides an earlier block or failure, and a block hides
    // the kind of the last failure.
    if (state.isActive) {
        const auto found = remoteFetchStatus_.find(remote);
        // A status that already says fetching is left as it is, so repeated updates of one fetch
        // do not set it again.
        if (found == remoteFetchStatus_.end() || !found->second.isFetching()) {
            setStatus(remote, RemoteFetchStatus::fetching());
        }
    } else if (state.authenticationBlocked) {
        setStatus(remote, RemoteFetchStatus::authenticationRequired());
        authenticationBlockedRemotes_.insert(remote);
    } else if (!state.lastFailure) {
        if (state.lastSuccessfulAt) {
            setStatus(remote, RemoteFetchStatus::succeeded(*state.lastSuccessfulAt));
            // A success lifts the block, whereas the idle case below leaves it in place.
            authenticationBlockedRemotes_.erase(remote);
        } else {
            setStatus(remote, RemoteFetchStatus::idle());
        }
    } else {
        switch (*state.lastFailure) {
        case RepositoryOperationFailureKind::network:
            setStatus(remote, RemoteFetchStatus::offline());
            break;
        case RepositoryOperationFailureKind::authenticationRequired:
            setStatus(remote, RemoteFetchStatus::authenticationRequired());
            break;
        case RepositoryOperationFailureKind::rejected:
        case RepositoryOperationFailureKind::unknown:
            setStatus(remote, RemoteFetchStatus::failed());
            break;
        }
    }
    // Applies whichever status was chosen above, but only for a new success time, so repeated
    // updates neither announce nor save again.
    if (state.lastSuccessfulAt && lastSuccessfulFetch(remote) != state.lastSuccessfulAt) {
        lastSuccessfulFetchByRemote_[remote] = *state.lastSuccessfulAt;
        // Stored together with the time, because acceptAutomaticFetchContext uses that time only
        // when the fingerprint matches.
        fingerprints_[remote] = context.configurationFingerprint;
        announce();
        if (persist_) {
            // The full maps are handed over, so the entries of the other remotes stay in the saved
            // record.
            persist_(
                RepositorySyncRestorationState{.version = RepositorySyncRestorationState::currentVersion,
                                               .lastSuccessfulFetchByRemote = lastSuccessfulFetchByRemote_,
                                               .fetchConfigurationFingerprintByRemote = fingerprints_});
        }
    }
}

// With neither a context nor a retry time left, schedulePeriodicFetch sets no timer until another
// request resolves a target.
void RepositorySyncStore::clearAutomaticFetchContext(std::uint64_t generation) {
    if (schedulingGeneration_ != generation) {
        return;
    }
    fetchContext_.reset();
    contextRetryAt_.reset();
    contextFailures_ = 0;
}

void RepositorySyncStore::recordAutomaticFetchContextFailure(std::exception_ptr error,
                                                             std::uint64_t generation) {
    if (schedulingGeneration_ != generation || isClosed_) {
        return;
    }
    const std::optional<GitRemoteName> remote = automaticFetchRemote();
    std::optional<Date> retryAt;
    // An unavailable target gets no retry time and does not count as a failure for the back-off.
    if (const std::optional<AutomaticFetchUnavailable> unavailable = unavailability(error)) {
        if (remote) {
            setStatus(remote->text(), RemoteFetchStatus::unavailable(unavailable->reason));
        }
    } else {
        if (remote) {
            setStatus(remote->text(), RemoteFetchStatus::failed());
        }
        // The delay doubles with each failure in a row: the base after the first, twice the base
        // after the second, four times after the third, never above contextRetryLimit. Capping the
        // count also bounds the shift.
        contextFailures_ = std::min(contextFailures_ + 1, maximumContextFailures);
        const auto delay = std::min(contextRetryLimit, contextRetryBase * (1 << (contextFailures_ - 1)));
        retryAt = Date{now().secondsSince2001 + static_cast<double>(delay.count())};
    }
    contextRetryAt_ = retryAt;
    // Without a context, schedulePeriodicFetch waits for contextRetryAt_ instead of the shared
    // fetch state.
    fetchContext_.reset();
}

void RepositorySyncStore::finishAutomaticFetch(std::uint64_t generation) {
    if (schedulingGeneration_ != generation) {
        return;
    }
    // Must be cleared before the pending reason is tried, since startPendingAutomaticFetch refuses
    // while a task is set.
    automaticFetchTask_.reset();
    activeFetchReason_.reset();
    const AutomaticFetchState& state = automaticFetchState_;
    // While the target is active or suspended the reason keeps waiting, and
    // applyAutomaticFetchUpdate starts it once neither holds.
    if (pendingFetchReason_ && !state.isActive && !state.isSuspended && !state.authenticationBlocked) {
        startPendingAutomaticFetch();
        // The start may have been refused, for instance during a user operation, so the timer is
        // skipped only when a run really began.
        if (automaticFetchTask_) {
            return;
        }
    }
    schedulePeriodicFetch();
}

// ---- the coordinator's updates ----

// The reader copies its stop token for every next(), and g++ 12 takes each copy after the last one
// gave its share back for a use after free: it cannot see that the captured token keeps a share.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
void RepositorySyncStore::consumeAutomaticFetchUpdates() {
    if (!coordinator_) {
        return;
    }
    // Waiting for the next update blocks, so the loop runs on a pool worker and leaves the store's
    // members to the application's thread.
    pool_->submit([coordinator = coordinator_, stop = coordinatorTask_.get_token(),
                   store = QPointer<RepositorySyncStore>(this)] {
        EventStream<AutomaticFetchUpdate> updates = coordinator->updates();
        try {
            while (std::optional<AutomaticFetchUpdate> update = updates.next(stop)) {
                QCoreApplication* application = QCoreApplication::instance();
                // Without an application object there is no event loop to post to, so the reader
                // ends.
                if (application == nullptr) {
                    return;
                }
                // The call is posted to the application rather than the store, because the store
                // may be destroyed while the worker runs. The pointer is tested only when the call
                // arrives.
                QMetaObject::invokeMethod(
                    application,
                    [store, update = std::move(*update)] {
                        if (store) {
                            store->applyAutomaticFetchUpdate(update);
                        }
                    },
                    Qt::QueuedConnection);
            }
        } catch (...) {
            // Stopped: the store closed or went away.
        }
    });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void RepositorySyncStore::applyAutomaticFetchUpdate(const AutomaticFetchUpdate& update) {
    if (isClosed_ || !fetchContext_) {
        return;
    }
    // Another repository's update is ignored, but one for a different remote of this repository
    // passes, since its status is kept here too.
    if (update.context.commonGitDirectoryURL != fetchContext_->commonGitDirectoryURL) {
        return;
    }
    if (update.context.remote == fetchContext_->remote &&
        update.context.configurationFingerprint != fetchContext_->configurationFingerprint) {
        return;
    }
    applyAutomaticFetchState(update.context, update.state);
    // Only the current target decides when this window fetches next, so updates for other remotes
    // end here.
    if (update.context.coordinationKey() != fetchContext_->coordinationKey()) {
        return;
    }
    if (pendingFetchReason_ && !update.state.isActive && !update.state.isSuspended) {
        startPendingAutomaticFetch();
    }
    // A run under way sets the timer when it finishes; otherwise the waiting time is worked out
    // again from the new state.
    if (!automaticFetchTask_) {
        schedulePeriodicFetch();
    }
}

} // namespace vandrel
