// Watching the repository's folders, and the refreshes of a visible window.
//
// Changes the watcher reports are gathered into one pending impact and refreshed together at the end
// of a short batching window. A stream that fails is reopened after a delay that doubles with every
// failure in a row. While the window is visible, a timer re-checks the watcher and refreshes once a
// minute, which also catches what a watcher cannot see.
//
// Each stream belongs to the watcher epoch it was opened for, and its events are handled with that
// epoch; giving up a stream advances the epoch, so its late events change nothing.
//
// A change's own refresh first has the watch catch up, and reads what the watcher gathered until then
// with the rest: the watch holds back changes that follow one another closely, and reported after that
// refresh began, the change's own writes would bring another refresh of what it read. What changes
// after the catch-up is refreshed as ever.
//
// The watcher also vouches for reads: a component read while an open stream reported no change to it
// need not be read again for focus, visibility, wake or the minute's tick. The tick still reads what
// the watcher cannot vouch for (everything, once a stream failed or was reopened); the user's Refresh
// reads everything, and so does any refresh the watcher itself asks for.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <utility>

namespace vandrel {

namespace {

using namespace std::chrono_literals;

// Fixed by the first event of a batch: later events do not move it, so a steady trickle of changes
// still refreshes at this pace.
constexpr std::chrono::nanoseconds watchBatchWindow = 180ms;
constexpr std::chrono::nanoseconds firstWatcherRetryDelay = 1s;
constexpr std::chrono::nanoseconds longestWatcherRetryDelay = 60s;
constexpr std::chrono::nanoseconds visibleRefreshInterval = 60s;
// How long a change's refresh waits for the watch to catch up. The answer takes well under a millisecond
// on a quiet machine; past the limit the refresh goes on, and a change reported late is refreshed again.
constexpr std::chrono::nanoseconds watchCatchUpLimit = 2s;
RepositoryWatchEvent failedWatchEvent() {
    return RepositoryWatchEvent{.value = RepositoryWatchEvent::Failed{}};
}

// Refreshes the window asks for by itself: coming back (focus, activation, a tab chosen, visibility,
// wake) and the visible window's minute tick. The user's Refresh is none of them.
bool isOnlyWindowActivity(const std::unordered_set<RepositoryRefreshReason>& reasons) {
    return !reasons.empty() && std::ranges::all_of(reasons, [](const RepositoryRefreshReason& reason) {
        const auto* lifecycle = std::get_if<RepositoryRefreshReason::Lifecycle>(&reason.value);
        return lifecycle != nullptr && lifecycle->event != RepositoryRefreshLifecycle::manualRetry;
    });
}

} // namespace

RepositoryWatchRoots RepositorySession::resolveWatchRoots() const {
    try {
        return RepositoryWatchRoots::resolve(repositoryURL_);
    } catch (const std::exception&) {
        // Without readable metadata the working tree alone is watched.
        return RepositoryWatchRoots::fallback(repositoryURL_);
    }
}

// The kernel's coarse clock, which lags the real time by up to a tick (a file system that stamps finer
// times stamps no earlier). Nothing changed after this moment carries an earlier time.
std::chrono::system_clock::time_point RepositorySession::fileSystemNow() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
        return std::chrono::system_clock::now() - 10ms;
    }
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

void RepositorySession::startWatching(bool afterNextRefresh) {
    openWatchStream(std::nullopt, true, afterNextRefresh);
}

void RepositorySession::openWatchStream(std::optional<RepositoryWatchRoots> roots, bool unlessOpening,
                                        bool afterNextRefresh) {
    // Ends the opening on every way out.
    struct OpeningEnd {
        RepositorySession& session;
        bool isOpening = false;
        ~OpeningEnd() {
            if (isOpening) {
                Lock lock(session.actor_);
                session.isOpeningWatch_ = false;
            }
        }
    } openingEnd{*this};
    Lock lock(actor_);
    if (watcherTask_ || isClosed_ || isLibrarySyncSession_ || !watcher_ ||
        (unlessOpening && isOpeningWatch_)) {
        return;
    }
    isWatching_ = true;
    isOpeningWatch_ = true;
    openingEnd.isOpening = true;
    // Reads that begin from here on are covered by this stream once it is open.
    const std::uint64_t epoch = ++watcherEpoch_;
    const std::chrono::system_clock::time_point openingBegan = fileSystemNow();
    const std::uint64_t refreshesRequested = lastRefreshTicket_;
    refreshProgress_.notify_all();
    std::optional<std::chrono::system_clock::time_point> changedSince;
    if (afterNextRefresh) {
        refreshProgress_.wait(lock, [&] {
            return isClosed_ || watcherEpoch_ != epoch || completedRefreshTicket_ > refreshesRequested;
        });
        if (isClosed_ || watcherEpoch_ != epoch) {
            return;
        }
        // Reads begun before the session was made count from when they began.
        changedSince = std::min(openingBegan, firstReadsBegan_.value_or(openingBegan));
        firstReadsBegan_.reset();
    }
    if (!roots) {
        lock.unlock();
        roots = resolveWatchRoots();
        lock.lock();
        if (watcherTask_ || isClosed_ || watcherEpoch_ != epoch) {
            return;
        }
    }
    watchedRoots_ = *roots;
    lock.unlock();

    // Setting up the watches walks the whole working tree: never under the actor lock.
    std::optional<EventStream<RepositoryWatchEvent>> stream;
    auto catchUp = std::make_shared<RepositoryWatchCatchUp>();
    try {
        stream.emplace(watcher_->watchCatchingUp(*roots, changedSince, catchUp));
    } catch (const std::exception&) {
        handleWatchEvent(failedWatchEvent(), epoch);
        return;
    }

    lock.lock();
    if (isClosed_ || watcherEpoch_ != epoch || watcherTask_) {
        // Given up while it opened; dropping the stream ends its watch.
        lock.unlock();
        return;
    }
    watchCatchUp_ = std::move(catchUp);
    watcherTask_.emplace(startTask(
        pool_, [weak = weak_from_this(), stream = std::move(*stream), epoch](std::stop_token stop) mutable {
            while (true) {
                std::optional<RepositoryWatchEvent> event;
                try {
                    event = stream.next(stop);
                } catch (...) {
                    // Cancelled, or the stream ended with an error, which counts as its end.
                }
                if (stop.stop_requested()) {
                    return;
                }
                if (!event) {
                    break;
                }
                const auto session = weak.lock();
                if (!session) {
                    // Let go without being closed: nobody is left to refresh for.
                    return;
                }
                session->handleWatchEvent(*event, epoch);
            }
            // A stream that ends by itself no longer reports anything: handled as a failed one.
            if (const auto session = weak.lock()) {
                session->handleWatchEvent(failedWatchEvent(), epoch);
            }
        }));
}

void RepositorySession::handleWatchEvent(const RepositoryWatchEvent& event, std::uint64_t epoch) {
    Lock lock(actor_);
    if (isClosed_ || epoch != watcherEpoch_) {
        return;
    }
    if (const auto* caughtUp = std::get_if<RepositoryWatchEvent::CaughtUp>(&event.value)) {
        watchCaughtUp_ = std::max(watchCaughtUp_, caughtUp->number);
        refreshProgress_.notify_all();
        return;
    }
    bool checksRoots = false;
    if (const auto* changed = std::get_if<RepositoryWatchEvent::Changed>(&event.value)) {
        for (const RepositoryRefreshComponent component : changed->impact.components) {
            ++componentChanges_[component];
        }
        watcherRetryDelay_ = firstWatcherRetryDelay;
        watcherPendingImpact_ =
            watcherPendingImpact_ ? watcherPendingImpact_->unionWith(changed->impact) : changed->impact;
        checksRoots = changed->impact.components.contains(RepositoryRefreshComponent::configuration);
    } else {
        // Changes were lost, or will be until the stream is reopened: everything is re-read.
        watcherPendingImpact_ = RepositoryRefreshImpact::full();
        scheduleWatcherRestartLocked(epoch);
    }
    startWatchDebounceIfNeededLocked();
    lock.unlock();
    // A configuration change may have moved the Git directory (".git" now names another folder).
    if (checksRoots) {
        restartWatcherIfRootsChanged();
    }
}

void RepositorySession::startWatchDebounceIfNeededLocked() {
    if (watchDebounceTask_) {
        return;
    }
    watchDebounceTask_.emplace(
        startTask(pool_, [weak = weak_from_this(), sleeper = sleeper_](std::stop_token stop) {
            if (!sleeper->sleep(watchBatchWindow, stop)) {
                return;
            }
            if (const auto session = weak.lock()) {
                session->flushWatcherImpact(stop);
            }
        }));
}

void RepositorySession::flushWatcherImpact(std::stop_token stop) {
    // Our own handle; released after the lock, once nothing here uses our stop token any more.
    std::optional<Task<void>> ownTask;
    Lock lock(actor_);
    if (stop.stop_requested()) {
        // Cancelled by close(), which took the field itself.
        return;
    }
    // From here on, events start a new window.
    ownTask = std::move(watchDebounceTask_);
    watchDebounceTask_.reset();
    if (isClosed_ || !watcherPendingImpact_) {
        return;
    }
    RepositoryRefreshImpact impact = std::move(*watcherPendingImpact_);
    watcherPendingImpact_.reset();
    lock.unlock();
    refreshForReason(
        RepositoryRefreshReason{.value = RepositoryRefreshReason::Filesystem{.impact = std::move(impact)}});
}

std::optional<RepositoryRefreshImpact> RepositorySession::catchUpWithWatcherLocked(Lock& lock,
                                                                                   std::stop_token stop) {
    if (watcherTask_ && watchCatchUp_ && !isClosed_) {
        const std::uint64_t epoch = watcherEpoch_;
        const std::uint64_t number = ++watchCatchUpsAsked_;
        if (watchCatchUp_->ask(number)) {
            // The answer comes after the changes it follows, through handleWatchEvent.
            (void)refreshProgress_.wait_for(lock, std::move(stop), watchCatchUpLimit, [&] {
                return isClosed_ || watcherEpoch_ != epoch || watchCaughtUp_ >= number;
            });
        }
    }
    if (isClosed_ || !watcherPendingImpact_) {
        return std::nullopt;
    }
    // The batch's window closes with it: what comes next opens one of its own.
    watchDebounceTask_.reset();
    return std::exchange(watcherPendingImpact_, std::nullopt);
}

void RepositorySession::scheduleWatcherRestartLocked(std::uint64_t epoch) {
    if (isClosed_ || epoch != watcherEpoch_) {
        return;
    }
    watcherEpoch_ = epoch + 1;
    // Ending the loop drops the stream, which ends its watch.
    watcherTask_.reset();
    if (watcherRecoveryTask_) {
        return;
    }
    const std::chrono::nanoseconds delay = watcherRetryDelay_;
    watcherRetryDelay_ = std::min(2 * delay, longestWatcherRetryDelay);
    watcherRecoveryTask_.emplace(
        startTask(pool_, [weak = weak_from_this(), sleeper = sleeper_, delay](std::stop_token stop) {
            if (!sleeper->sleep(delay, stop)) {
                return;
            }
            if (const auto session = weak.lock()) {
                session->restartWatcherAfterDelay(stop);
            }
        }));
}

void RepositorySession::restartWatcherAfterDelay(std::stop_token stop) {
    std::optional<Task<void>> ownTask;
    Lock lock(actor_);
    if (stop.stop_requested()) {
        // Replaced meanwhile (a visible tick, moved roots, close): the field is no longer ours.
        return;
    }
    ownTask = std::move(watcherRecoveryTask_);
    watcherRecoveryTask_.reset();
    if (isClosed_) {
        return;
    }
    lock.unlock();
    startWatching();
}

void RepositorySession::restartWatcherIfRootsChanged() {
    {
        Lock lock(actor_);
        if (isClosed_ || !watchedRoots_) {
            return;
        }
    }
    RepositoryWatchRoots roots = resolveWatchRoots();
    {
        Lock lock(actor_);
        if (isClosed_ || !watchedRoots_ || roots == *watchedRoots_) {
            return;
        }
        ++watcherEpoch_;
        watcherTask_.reset();
        watcherRecoveryTask_.reset();
        watcherRetryDelay_ = firstWatcherRetryDelay;
    }
    openWatchStream(std::move(roots));
}

void RepositorySession::setAutomaticRefreshVisible(bool visible) {
    Lock lock(actor_);
    if (isClosed_) {
        return;
    }
    isAutomaticRefreshVisible_ = visible;
    if (!visible) {
        visibleRefreshTask_.reset();
        return;
    }
    if (!visibleRefreshTask_) {
        visibleRefreshTask_.emplace(
            startTask(pool_, [weak = weak_from_this(), sleeper = sleeper_](std::stop_token stop) {
                while (sleeper->sleep(visibleRefreshInterval, stop)) {
                    const auto session = weak.lock();
                    if (!session) {
                        return;
                    }
                    session->refreshWhileVisible(stop);
                }
            }));
    }
    // Automatic refreshes held back while the window was hidden run now.
    if (pendingLocalRefresh_) {
        startLocalRefreshTaskIfNeededLocked();
    }
}

void RepositorySession::refreshWhileVisible(std::stop_token stop) {
    {
        Lock lock(actor_);
        if (!isAutomaticRefreshVisible_ || isClosed_ || stop.stop_requested()) {
            return;
        }
    }
    // The tick also looks after the watcher: one waiting out its back-off, or watching folders that
    // are no longer the repository's, is reopened now.
    RepositoryWatchRoots roots = resolveWatchRoots();
    bool reopens = false;
    {
        Lock lock(actor_);
        if (isClosed_ || stop.stop_requested()) {
            return;
        }
        reopens = !(watcherTask_ && watchedRoots_ == roots);
        if (reopens) {
            if (watcherTask_) {
                ++watcherEpoch_;
                watcherTask_.reset();
            }
            watcherRecoveryTask_.reset();
        }
    }
    if (reopens) {
        openWatchStream(std::move(roots));
    }
    refreshForReason(
        RepositoryRefreshReason{
            .value = RepositoryRefreshReason::Lifecycle{.event = RepositoryRefreshLifecycle::manualFallback}},
        TaskContext{.stop = stop, .performance = {}});
}

void RepositorySession::closeWatchingLocked() {
    watcherTask_.reset();
    watchCatchUp_.reset();
    visibleRefreshTask_.reset();
    watchDebounceTask_.reset();
    watcherRecoveryTask_.reset();
    watcherPendingImpact_.reset();
    ++watcherEpoch_;
}

void RepositorySession::inspectWatchingLocked(Inspection& inspection) const {
    inspection.watcherEpoch = watcherEpoch_;
    inspection.watchedRoots = watchedRoots_;
    inspection.isWatcherRunning = watcherTask_.has_value();
    inspection.watcherPendingImpact = watcherPendingImpact_;
    inspection.isCollectingWatchEvents = watchDebounceTask_.has_value();
    inspection.watcherRetryDelay = watcherRetryDelay_;
    inspection.isWatcherRestartPending = watcherRecoveryTask_.has_value();
    inspection.isVisibleRefreshRunning = visibleRefreshTask_.has_value();
}

std::map<RepositoryRefreshComponent, RepositorySession::UnchangedRead>
RepositorySession::beginUnchangedReadsLocked() const {
    std::map<RepositoryRefreshComponent, UnchangedRead> began;
    if (!watcherTask_ && !isOpeningWatch_) {
        return began;
    }
    for (const RepositoryRefreshComponent component : RepositoryRefreshImpact::full().components) {
        began[component] = UnchangedRead{.watcherEpoch = watcherEpoch_,
                                         .turnEpoch = turnEpoch_,
                                         .changes = componentChangesLocked(component)};
    }
    return began;
}

void RepositorySession::finishUnchangedReadsLocked(
    const std::map<RepositoryRefreshComponent, UnchangedRead>& began,
    const std::unordered_set<RepositoryRefreshComponent>& read,
    const std::unordered_set<RepositoryRefreshComponent>& successful) {
    for (const RepositoryRefreshComponent component : read) {
        const auto start = began.find(component);
        if (start != began.end() && successful.contains(component)) {
            unchangedReads_[component] = start->second;
        } else {
            unchangedReads_.erase(component);
        }
    }
}

bool RepositorySession::isUnchangedSinceReadLocked(RepositoryRefreshComponent component,
                                                   TurnReads turnReads) const {
    // A stream still opening counts: a change from here on reaches it, and one that fails to open
    // asks for everything to be read again.
    const auto read = unchangedReads_.find(component);
    if (read == unchangedReads_.end() || (!watcherTask_ && !isOpeningWatch_)) {
        return false;
    }
    // While a change runs, the count before its start is the one the last change left as it ended.
    const bool isInTurn = turnEpoch_ % 2 == 1;
    const bool turnHolds =
        read->second.turnEpoch == turnEpoch_ ||
        (turnReads == TurnReads::sinceLastTurnEnded && isInTurn && read->second.turnEpoch == turnEpoch_ - 1);
    return read->second.watcherEpoch == watcherEpoch_ && turnHolds &&
           read->second.changes == componentChangesLocked(component);
}

std::uint64_t RepositorySession::componentChangesLocked(RepositoryRefreshComponent component) const {
    const auto changes = componentChanges_.find(component);
    return changes == componentChanges_.end() ? 0 : changes->second;
}

LocalRefreshRequest RepositorySession::withoutUnchangedReadsLocked(const LocalRefreshRequest& request) const {
    if (!request.automatic || !isOnlyWindowActivity(request.reasons)) {
        return request;
    }
    LocalRefreshRequest narrowed = request;
    std::erase_if(narrowed.impact.components, [&](RepositoryRefreshComponent component) {
        // The configuration also lives in files outside the watched folders (the user's and the
        // system's), so it is read again.
        return component != RepositoryRefreshComponent::configuration &&
               isUnchangedSinceReadLocked(component);
    });
    if (!narrowed.impact.components.contains(RepositoryRefreshComponent::status)) {
        // Neither the index nor the working tree changed: nothing cached about them goes stale.
        narrowed.impact.worktreePaths = std::unordered_set<RepositoryPath>{};
        narrowed.impact.indexChanged = false;
        narrowed.impact.headChanged = false;
    }
    return narrowed;
}

std::optional<RepositoryStatus> RepositorySession::unchangedStatusAfterRefreshes(const TaskContext& context,
                                                                                 TurnReads turnReads) {
    Lock lock(actor_);
    refreshProgress_.wait(lock, context.stop, [&] { return isClosed_ || !isDrainingRefreshes_; });
    if (isClosed_ || context.isCancelled()) {
        throw CancellationError();
    }
    return unchangedStatusLocked(turnReads);
}

std::optional<RepositoryStatus> RepositorySession::unchangedStatusLocked(TurnReads turnReads) const {
    if (!isUnchangedSinceReadLocked(RepositoryRefreshComponent::status, turnReads)) {
        return std::nullopt;
    }
    return snapshot_.status;
}

void RepositorySession::awaitWatchingBegun(std::stop_token stop) {
    Lock lock(actor_);
    refreshProgress_.wait(lock, stop,
                          [&] { return isWatching_ || isClosed_ || isLibrarySyncSession_ || !watcher_; });
}

void RepositorySession::openWatchForFirstRefresh() {
    startWatching(true);
}

RepositorySnapshot RepositorySession::refreshOnceWatching(const TaskContext& context) {
    awaitWatchingBegun(context.stop);
    return refreshAll(context);
}

void RepositorySession::noteChangeTurn() {
    Lock lock(actor_);
    const std::uint64_t before = turnEpoch_++;
    if (!std::exchange(turnKeepsUnchangedReads_, false)) {
        return;
    }
    // The change ending re-read all it changed: the reads begun since the last one ended still hold.
    for (auto& [component, read] : unchangedReads_) {
        if (read.turnEpoch == before || read.turnEpoch + 1 == before) {
            read.turnEpoch = turnEpoch_;
        }
    }
}

} // namespace vandrel
