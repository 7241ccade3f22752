/*
 * Keeps a queue of due checks moving: ids in pending_ wait for a slot, startQueuedChecks gives
 * them one, runCheck hands the operation to a worker, and storeResult and finishCheck bring the
 * outcome back, after which the queue is served again. One timer, armed for the earliest due date,
 * refills the queue. Members are touched on the main thread alone; workers get copies and return
 * through onMainThread. Two token maps keep late answers apart: tokens_ says whose result may
 * still be stored, taskTokens_ says which run holds the slot. Stopping a check therefore disowns
 * its result at once but frees its slot only when the run ends.
 */
#include "VandrelUI/Library/LibraryAutomaticUpdates.hpp"

#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stop_token>

namespace vandrel {

// The stop handle of one started check. Its entry in tasks_ is the occupied slot, so it stays
// there after a stop request until finishCheck removes it.
struct LibraryAutomaticUpdates::Task {
    std::stop_source stop;
};

namespace {

using Weak = std::weak_ptr<LibraryAutomaticUpdates*>;

// Runs `work` on the main thread when the updater still exists then.
template <class Work>
void onMainThread(Weak weak, Work work) {
    // The queued connection defers the work even when the caller is already on the main thread, so
    // a check posted by startQueuedChecks cannot run inside that method's loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = std::move(weak), work = std::move(work)]() mutable {
            // Two ways to be gone: the shared pointer has expired, or the destructor has already
            // written null into it.
            if (const auto held = weak.lock(); held && *held != nullptr) {
                work(**held);
            }
        },
        Qt::QueuedConnection);
}

double seconds(std::chrono::duration<double> duration) {
    return duration.count();
}

// Tells whether a report from the coordinator makes a row's stored result outdated and worth
// checking again. A state that is active, suspended or blocked on authentication never does. With
// a stored success at 100, a reported success at 160 supersedes it, while one at 100 does not.
bool sharedStateSupersedes(const RepositoryLibraryAutomaticFetchResult& result,
                           const AutomaticFetchState& state) {
    if (state.isActive || state.isSuspended || state.authenticationBlocked) {
        return false;
    }
    // A deferred check brought no fetch of its own, so an idle, unblocked state is reason enough
    // to ask again, even without a newer success date.
    if (std::holds_alternative<RepositoryLibraryAutomaticFetchOutcome::Deferred>(result.outcome.value)) {
        return true;
    }
    // A result without a success counts as older than real dates, so a reported success beats it.
    const Date resultSuccess = result.lastSuccessfulAt.value_or(Date{-1e18});
    return state.lastSuccessfulAt && *state.lastSuccessfulAt > resultSuccess;
}

} // namespace

// Without a coordinator the updater runs on its timer alone. With one, a pool worker is held by
// the listening loop below until the stream ends, throws or is cancelled.
LibraryAutomaticUpdates::LibraryAutomaticUpdates(Operation operation,
                                                 RepositoryLibraryRefreshScheduling scheduling,
                                                 AutomaticFetchCoordinator* coordinator, Publish publish,
                                                 WorkerPool* pool)
    : operation_(std::move(operation)), scheduling_(std::move(scheduling)), publish_(std::move(publish)),
      pool_(pool), alive_(std::make_shared<LibraryAutomaticUpdates*>(this)) {
    if (coordinator == nullptr) {
        return;
    }
    auto stream = std::make_shared<EventStream<AutomaticFetchUpdate>>(coordinator->updates());
    std::stop_source stop;
    // Both halves are needed: the stop request ends the loop's condition and the token passed to
    // next, and cancel ends the stream itself.
    unsubscribe_ = [stream, stop]() mutable {
        stop.request_stop();
        stream->cancel();
    };
    WorkerPool& workers = pool_ != nullptr ? *pool_ : WorkerPool::shared();
    workers.submit([stream, token = stop.get_token(), weak = Weak(alive_)] {
        while (!token.stop_requested()) {
            std::optional<AutomaticFetchUpdate> update;
            try {
                update = stream->next(token);
            } catch (...) {
                // A failing stream ends the listening quietly; the timed checks go on without it.
                return;
            }
            if (!update) {
                return;
            }
            onMainThread(weak, [update = std::move(*update)](LibraryAutomaticUpdates& updates) {
                updates.applySharedUpdate(update);
            });
        }
    });
}

// Nulling the shared pointer comes first, so calls already queued for the main thread find no
// updater. Running operations are asked to stop but not waited for; they hold their own copies of
// what they use.
LibraryAutomaticUpdates::~LibraryAutomaticUpdates() {
    *alive_ = nullptr;
    if (timer_) {
        timer_->cancel();
    }
    if (unsubscribe_) {
        unsubscribe_();
    }
    for (auto& [id, task] : tasks_) {
        task->stop.request_stop();
    }
}

// Replaces the watched set. A row whose input is unchanged keeps its state, due date and running
// check; a changed or dropped row loses them and, if still watched, starts over as a new one.
void LibraryAutomaticUpdates::reschedule(const std::vector<Input>& inputs, bool foreground, bool enabled) {
    std::unordered_map<UUID, Input> fresh;
    std::vector<UUID> ordered;
    for (const Input& input : inputs) {
        // When an id occurs twice the first input wins, and the order of first occurrence decides
        // who is checked first.
        if (fresh.emplace(input.id, input).second) {
            ordered.push_back(input.id);
        }
    }
    for (const auto& [id, input] : inputs_) {
        const auto replacement = fresh.find(id);
        if (replacement != fresh.end() && replacement->second == input) {
            continue;
        }
        if (const auto task = tasks_.find(id); task != tasks_.end()) {
            task->second->stop.request_stop();
        }
        // Without its token the running check can no longer store a result. Its tasks_ entry
        // remains, so the replacement waits in pending_ until finishCheck frees the slot.
        tokens_.erase(id);
        pending_.erase(id);
        states_.erase(id);
        nextChecks_.erase(id);
    }
    inputs_ = std::move(fresh);
    orderedIDs_ = std::move(ordered);
    // Must be worked out before the two fields are overwritten, as it compares them with the new
    // values.
    const bool becameActive = (foreground && !foreground_) || (enabled && !enabled_);
    foreground_ = foreground;
    enabled_ = enabled;
    if (foreground_ && enabled_) {
        for (const UUID& id : orderedIDs_) {
            // A row gets its state when its check starts, so a missing one marks a new or changed
            // row. Rows with a state wait for their due date.
            if (inputs_.at(id).enabled && !states_.contains(id)) {
                pending_[id] = soonInterval;
            }
        }
        if (becameActive) {
            resume();
        } else {
            startQueuedChecks();
            armTimer();
        }
    } else {
        pause();
    }
    publishStates(std::nullopt, std::nullopt);
}

// Narrows the watched set to the visible rows, in their present order. It cannot add rows: an id
// that reschedule was not given is ignored.
void LibraryAutomaticUpdates::update(const std::unordered_set<UUID>& visible, bool foreground, bool enabled) {
    std::vector<Input> kept;
    for (const UUID& id : orderedIDs_) {
        if (visible.contains(id)) {
            if (const auto input = inputs_.find(id); input != inputs_.end()) {
                kept.push_back(input->second);
            }
        }
    }
    reschedule(kept, foreground, enabled);
}

// Queues every enabled row whether due or not, passing the shorter interval on to the operation.
void LibraryAutomaticUpdates::resume() {
    if (!foreground_ || !enabled_) {
        return;
    }
    for (const UUID& id : orderedIDs_) {
        if (inputs_.at(id).enabled) {
            pending_[id] = soonInterval;
        }
    }
    startQueuedChecks();
    armTimer();
}

// Drops the queue and disowns running checks, while results and due dates are kept. The stopped
// checks still hold their slots until they finish. Publishing the cleared flags is left to the
// caller.
void LibraryAutomaticUpdates::pause() {
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    pending_.clear();
    for (auto& [id, task] : tasks_) {
        task->stop.request_stop();
    }
    tokens_.clear();
    for (auto& [id, state] : states_) {
        state.isChecking = false;
    }
}

// Holds back new checks during a scroll. Those already on a worker go on, and their results are
// still stored and published.
void LibraryAutomaticUpdates::beginScrollInteraction() {
    if (isScrollInteractionActive_) {
        return;
    }
    isScrollInteractionActive_ = true;
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

void LibraryAutomaticUpdates::endScrollInteraction() {
    if (!isScrollInteractionActive_) {
        return;
    }
    // Cleared before the queue is served, because startQueuedChecks and armTimer both return while
    // it is set.
    isScrollInteractionActive_ = false;
    queueDueChecks();
}

void LibraryAutomaticUpdates::queueDueChecks() {
    timer_.reset();
    if (!foreground_ || !enabled_) {
        return;
    }
    const Date now = scheduling_.now();
    for (const UUID& id : orderedIDs_) {
        const auto next = nextChecks_.find(id);
        // A row is due when its date equals now or lies before it. try_emplace leaves an earlier
        // entry alone, so a row queued with the 60-second interval is not set back to 300.
        if (inputs_.at(id).enabled && next != nextChecks_.end() && !(next->second > now) &&
            !tasks_.contains(id)) {
            pending_.try_emplace(id, periodicInterval);
        }
    }
    startQueuedChecks();
    armTimer();
}

void LibraryAutomaticUpdates::startQueuedChecks() {
    if (!foreground_ || !enabled_ || isScrollInteractionActive_) {
        return;
    }
    for (const UUID& id : orderedIDs_) {
        // Stopped checks that have not ended count too, which keeps the number of operations
        // within the limit after a quick change of rows.
        if (tasks_.size() >= concurrentChecks) {
            return;
        }
        if (tasks_.contains(id)) {
            continue;
        }
        const auto queued = pending_.find(id);
        if (queued == pending_.end()) {
            continue;
        }
        const std::chrono::duration<double> interval = queued->second;
        pending_.erase(queued);
        const auto input = inputs_.find(id);
        if (input == inputs_.end() || !input->second.enabled) {
            continue;
        }
        const UUID token = UUID::random();
        // Both maps start with the same token. tokens_ may lose it early, to disown the result;
        // taskTokens_ keeps it so that finishCheck can recognise the run and free the slot.
        tokens_[id] = token;
        taskTokens_[id] = token;
        // Remembered so that finishCheck can tell a report that arrived during this check from one
        // known before it.
        requestEventRevisions_[id] = sharedEventRevision_;
        states_[id].isChecking = true;
        publishStates(std::nullopt, std::nullopt);
        tasks_[id] = std::make_shared<Task>();
        onMainThread(Weak(alive_),
                     [id, token, interval, checked = input->second](LibraryAutomaticUpdates& updates) {
                         updates.runCheck(id, token, interval, checked);
                     });
    }
}

// Runs on a later turn of the event loop than the one that queued it, so a pause, a changed row or
// a scroll may have come in between. Each of these ends in finishCheck, without which the slot
// would stay taken.
void LibraryAutomaticUpdates::runCheck(const UUID& id, const UUID& token,
                                       std::chrono::duration<double> interval, const Input& input) {
    const auto task = tasks_.find(id);
    const bool cancelled = task == tasks_.end() || task->second->stop.stop_requested();
    const auto owner = tokens_.find(id);
    if (owner == tokens_.end() || owner->second != token || cancelled) {
        finishCheck(id, token);
        return;
    }
    if (isScrollInteractionActive_) {
        // The token goes before the row is queued again: finishCheck clears the pending entry of a
        // check that still owns its row, and would lose this one.
        tokens_.erase(id);
        pending_.try_emplace(id, interval);
        if (const auto state = states_.find(id); state != states_.end()) {
            state->second.isChecking = false;
        }
        publishStates(std::nullopt, std::nullopt);
        finishCheck(id, token);
        return;
    }
    WorkerPool& workers = pool_ != nullptr ? *pool_ : WorkerPool::shared();
    workers.submit([operation = operation_, input, interval, stop = task->second->stop.get_token(), id, token,
                    weak = Weak(alive_)] {
        std::optional<RepositoryLibraryAutomaticFetchResult> result;
        try {
            result = operation(input, interval, stop);
        } catch (...) {
            // An exception turns into an empty result, which storeResult records as unavailable.
            result.reset();
        }
        onMainThread(weak, [id, token, input, result = std::move(result)](LibraryAutomaticUpdates& updates) {
            updates.storeResult(id, token, input, result);
            updates.finishCheck(id, token);
        });
    });
}

// Must run before finishCheck, which removes the task and token examined here. Results of stopped
// or disowned checks are dropped.
void LibraryAutomaticUpdates::storeResult(const UUID& id, const UUID& token, const Input& input,
                                          std::optional<RepositoryLibraryAutomaticFetchResult> result) {
    const auto task = tasks_.find(id);
    const bool cancelled = task == tasks_.end() || task->second->stop.stop_requested();
    const auto owner = tokens_.find(id);
    if (cancelled || owner == tokens_.end() || owner->second != token) {
        return;
    }
    const Date now = scheduling_.now();
    const Date periodic{now.secondsSince2001 + seconds(periodicInterval)};
    if (result) {
        const auto current = inputs_.find(id);
        if (current == inputs_.end() || !(current->second == input) || !foreground_ || !enabled_) {
            return;
        }
        // A date given by the operation takes precedence; otherwise the next check is 300 seconds
        // away, so one stored at 1000 falls due at 1300.
        nextChecks_[id] = result->nextEligibleAt.value_or(periodic);
        // Copied out first because the next statement moves the result away.
        std::optional<RepositoryLauncherSummary> summary = result->summary;
        states_[id] = State{.isChecking = false, .result = std::move(*result)};
        publishStates(id, std::move(summary));
        return;
    }
    states_[id] = State{.isChecking = false,
                        .result = RepositoryLibraryAutomaticFetchResult{
                            .outcome = RepositoryLibraryAutomaticFetchOutcome::unavailable()}};
    nextChecks_[id] = periodic;
    publishStates(id, std::nullopt);
}

// Frees the slot of one run and serves the queue again. The token comparison makes a call for a
// run that no longer holds the slot do nothing.
void LibraryAutomaticUpdates::finishCheck(const UUID& id, const UUID& token) {
    const auto taskToken = taskTokens_.find(id);
    if (taskToken == taskTokens_.end() || taskToken->second != token) {
        return;
    }
    std::optional<std::uint64_t> revision;
    if (const auto found = requestEventRevisions_.find(id); found != requestEventRevisions_.end()) {
        revision = found->second;
        requestEventRevisions_.erase(found);
    }
    taskTokens_.erase(taskToken);
    tasks_.erase(id);
    // Only a check that still owns its row clears the pending entry. For a disowned one that entry
    // belongs to the row's next check and has to survive.
    if (const auto owner = tokens_.find(id); owner != tokens_.end() && owner->second == token) {
        tokens_.erase(owner);
        pending_.erase(id);
        const auto input = inputs_.find(id);
        const auto state = states_.find(id);
        if (foreground_ && enabled_ && input != inputs_.end() && input->second.enabled &&
            state != states_.end() && state->second.result && state->second.result->coordinationKey) {
            const auto shared = sharedUpdates_.find(*state->second.result->coordinationKey);
            // Makes up for reports that applySharedUpdate passed over while the row was being
            // checked. If the check began at revision 4 and its key was reported at revision 5,
            // the row is queued again when that state supersedes the fresh result.
            if (shared != sharedUpdates_.end() && revision && *revision < shared->second.revision &&
                sharedStateSupersedes(*state->second.result, shared->second.state)) {
                pending_[id] = soonInterval;
            }
        }
    }
    startQueuedChecks();
    armTimer();
}

// Records the report even while inactive, then queues idle rows with the same coordination key
// whose result it supersedes. Rows being checked are left to finishCheck, which compares
// revisions.
void LibraryAutomaticUpdates::applySharedUpdate(const AutomaticFetchUpdate& update) {
    ++sharedEventRevision_;
    const std::string key = update.context.coordinationKey();
    sharedUpdates_.insert_or_assign(key,
                                    SharedUpdate{.revision = sharedEventRevision_, .state = update.state});
    if (!foreground_ || !enabled_) {
        return;
    }
    for (const UUID& id : orderedIDs_) {
        const auto state = states_.find(id);
        if (!inputs_.at(id).enabled || tasks_.contains(id) || state == states_.end() ||
            !state->second.result || state->second.result->coordinationKey != key) {
            continue;
        }
        if (sharedStateSupersedes(*state->second.result, update.state)) {
            pending_[id] = soonInterval;
        }
    }
    startQueuedChecks();
    armTimer();
}

// The earliest due date among idle, enabled rows, or none. It may lie in the past; armTimer sets
// the lower limit.
std::optional<Date> LibraryAutomaticUpdates::nextCheckDate() const {
    std::optional<Date> earliest;
    for (const UUID& id : orderedIDs_) {
        const auto next = nextChecks_.find(id);
        // A queued row waits for a slot, which only a finishing check frees: no wake-up serves it.
        if (!inputs_.at(id).enabled || tasks_.contains(id) || pending_.contains(id) ||
            next == nextChecks_.end()) {
            continue;
        }
        if (!earliest || next->second < *earliest) {
            earliest = next->second;
        }
    }
    return earliest;
}

// Replaces the single timer, so it can be called after each change without leaving an older one
// behind.
void LibraryAutomaticUpdates::armTimer() {
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    if (!foreground_ || !enabled_ || isScrollInteractionActive_) {
        return;
    }
    const auto next = nextCheckDate();
    if (!next) {
        return;
    }
    // The one-second floor keeps an overdue row from firing the timer in a tight loop: a date 20
    // seconds ago waits 1 second. Rounding up avoids waking just before the date, so 12.3404
    // seconds become 12341 milliseconds.
    const double wait =
        std::max(next->secondsSince2001 - scheduling_.now().secondsSince2001, seconds(minimumTimerDelay));
    timer_ = scheduling_.timers->schedule(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(wait * 1000))), [weak = Weak(alive_)] {
            if (const auto held = weak.lock(); held && *held != nullptr) {
                (*held)->queueDueChecks();
            }
        });
}

void LibraryAutomaticUpdates::publishStates(std::optional<UUID> id,
                                            std::optional<RepositoryLauncherSummary> summary) {
    // General announcements are skipped when nothing differs from the last one. A call naming a
    // row goes through regardless, since its summary may be new although the states are equal.
    if (!id && lastPublishedStates_ && *lastPublishedStates_ == states_) {
        return;
    }
    lastPublishedStates_ = states_;
    if (publish_) {
        publish_(states_, id, std::move(summary));
    }
}

} // namespace vandrel
