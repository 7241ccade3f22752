/*
 * Sets up a repository session and runs the machinery its other work shares: event subscriptions,
 * tracked background reads, the claim for library work, closing and inspection. The lock on actor_
 * guards the shared state, and methods whose names end in "Locked" rely on the caller holding it.
 * Hooks and read tasks keep only a weak reference to the session and look up their own entry by id
 * when they end, so an entry that is already gone is normal. Closing happens once: work is
 * cancelled, the closing event is published, the streams end, and only then is the lock released
 * for the remaining cleanup.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"

#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelPlatform/ApplicationFolders.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

constexpr std::string_view librarySessionInUseMessage =
    "Library operations require their own unopened repository session.";

// Undelivered events a subscription keeps; older ones are dropped for newer ones.
constexpr std::size_t subscriptionBufferLimit = 32;

// Nothing means the session has no recovery root. A given folder that is unusable is not replaced
// by the default one.
std::optional<std::filesystem::path> locateRecoveryRoot(const std::optional<std::filesystem::path>& given) {
    std::filesystem::path folder;
    if (given) {
        folder = *given;
    } else {
        // A data folder that cannot be found leaves the session without a recovery root instead of
        // making its construction fail.
        try {
            folder = ApplicationFolders::dataFolder() / "Recovery";
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // A relative path would depend on the process's current directory and could change its meaning
    // later.
    if (folder.empty() || !folder.is_absolute()) {
        return std::nullopt;
    }
    const std::optional<FileURL> url = FileURL::fromPath(folder.string());
    if (!url) {
        return std::nullopt;
    }
    return std::filesystem::path(standardizedPath(*url));
}

} // namespace

// One subscriber: the writing end of its stream, and the hook that forgets it once its reader has
// gone. The hook only submits a task; it never takes the actor lock itself.
struct RepositorySession::Subscription {
    explicit Subscription(EventStreamWriter<RepositoryEvent> writer) : writer(std::move(writer)) {}
    EventStreamWriter<RepositoryEvent> writer;
    std::optional<std::stop_callback<std::function<void()>>> onReaderEnded;
};

std::shared_ptr<RepositorySession> RepositorySession::make(const FileURL& repositoryURL,
                                                           GitBackendDescriptor backend,
                                                           Dependencies dependencies) {
    if (!dependencies.executor) {
        throw std::invalid_argument("A repository session needs a Git executor.");
    }
    // The session has to be owned by a shared_ptr: events() and startTrackedRead() use
    // weak_from_this(), which would be empty otherwise, and their callbacks would then never find
    // the session.
    return std::make_shared<RepositorySession>(ConstructionKey{}, repositoryURL, std::move(backend),
                                               std::move(dependencies));
}

// Most absent dependencies are replaced by a default here; the watcher is taken as given and may
// stay empty, and make() has already checked the executor. snapshot_ is built from clock_, so
// clock_ must stay declared before it in the class, because members are initialised in declaration
// order.
RepositorySession::RepositorySession(ConstructionKey, const FileURL& repositoryURL,
                                     GitBackendDescriptor backend, Dependencies dependencies)
    : repositoryURL_(standardizedRepositoryURL(repositoryURL)), backend_(std::move(backend)),
      executor_(std::move(dependencies.executor)),
      journal_(dependencies.journal ? std::move(dependencies.journal)
                                    : std::make_shared<NoOpOperationJournal>()),
      watcher_(std::move(dependencies.watcher)),
      fileTrashService_(dependencies.fileTrashService ? std::move(dependencies.fileTrashService)
                                                      : std::make_shared<SystemWorkingCopyTrashService>()),
      securityScopedAccess_(dependencies.securityScopedAccess ? std::move(dependencies.securityScopedAccess)
                                                              : std::make_shared<DirectFolderAccess>()),
      recoveryRoot_(locateRecoveryRoot(dependencies.recoveryFolder)), handedInURL_(repositoryURL),
      clock_(dependencies.clock ? *dependencies.clock : SystemClock::shared()),
      pool_(dependencies.pool ? *dependencies.pool : WorkerPool::shared()),
      snapshot_(RepositorySnapshot::starting(repositoryURL, clock_.now())),
      sleeper_(dependencies.sleeper ? std::move(dependencies.sleeper) : std::make_shared<SystemSleeper>()),
      mutationCoordinator_(dependencies.mutationCoordinator ? *dependencies.mutationCoordinator
                                                            : RepositoryMutationCoordinator::shared()) {
    // The result is remembered so that close() ends access only when it was really started.
    if (dependencies.requestsSecurityScopedAccess) {
        isSecurityScopedAccessActive_ = securityScopedAccess_->startAccessing(handedInURL_);
    }
    adoptFirstReadsAhead(std::move(dependencies.firstReadsAhead));
}

FileURL RepositorySession::standardizedRepositoryURL(const FileURL& url) {
    // Keeps the URL as given when its standardised path cannot be turned into a URL.
    return FileURL::fromPath(standardizedPath(url)).value_or(url);
}

RepositorySession::~RepositorySession() {
    // Tasks hold the session weakly, so nothing of ours runs any more; the handles only cancel.
    for (auto& [id, subscription] : eventContinuations_) {
        // The hook goes first, so it is no longer registered when the stream is finished.
        subscription->onReaderEnded.reset();
        subscription->writer.finish();
    }
}

RepositorySnapshot RepositorySession::currentSnapshot() const {
    Lock lock(actor_);
    return snapshot_;
}

bool RepositorySession::isClosed() const {
    Lock lock(actor_);
    return isClosed_;
}

EventStream<RepositoryEvent> RepositorySession::events() {
    auto [stream, writer] =
        EventStream<RepositoryEvent>::make(BufferingPolicy::keepNewest(subscriptionBufferLimit));
    const UUID id = UUID::random();
    // Held from the first snapshot until the subscription is registered. Otherwise an event
    // published in between would be missed, and the reader would keep an outdated snapshot.
    Lock lock(actor_);
    writer.yield(RepositoryEvent::snapshot(snapshot_));
    if (isClosed_) {
        // Nothing will ever be published to it.
        writer.finish();
        return std::move(stream);
    }
    auto subscription = std::make_shared<Subscription>(std::move(writer));
    const std::stop_token readerEnded = subscription->writer.stopToken();
    // The weak reference keeps a subscription from prolonging the session's life, which would be a
    // cycle because the session owns the subscription. The pool is captured by reference and must
    // outlive the hook.
    std::function<void()> forget = [weak = weak_from_this(), id, &pool = pool_] {
        try {
            // Submitted rather than called directly: the hook may run inside the registration
            // below, while events() still holds the lock that removeEventContinuation needs.
            pool.submit([weak, id] {
                if (const auto session = weak.lock()) {
                    session->removeEventContinuation(id);
                }
            });
        } catch (const std::exception&) {
            // The pool is shutting down with the program; nobody is left to forget the subscriber.
        }
    };
    eventContinuations_.emplace(id, subscription);
    // Registered last: a reader that has already gone runs the hook at once, after the entry exists.
    subscription->onReaderEnded.emplace(readerEnded, std::move(forget));
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

void RepositorySession::removeEventContinuation(const UUID& id) {
    // Takes over the map's reference, so erasing the entry under the lock does not yet destroy the
    // subscription. An id that close() has already removed is simply not found.
    std::shared_ptr<Subscription> removed;
    Lock lock(actor_);
    const auto found = eventContinuations_.find(id);
    if (found != eventContinuations_.end()) {
        removed = std::move(found->second);
        eventContinuations_.erase(found);
    }
    lock.unlock();
    // Destroyed outside the lock: the stop callback's destructor may wait for a running hook.
}

void RepositorySession::publishLocked(const RepositoryEvent& event, const PerformanceBindings* performance) {
    std::shared_ptr<PerformanceSpan> span;
    // Only snapshot events are measured, and only while the probe is enabled. The item count is a
    // sum: 3 changes, 5 references and 100 history entries give 108.
    if (performance && performance->probe.isEnabled()) {
        if (const auto* published = std::get_if<RepositoryEvent::Snapshot>(&event.value)) {
            const RepositorySnapshot& snapshot = published->snapshot;
            const auto items = static_cast<std::int64_t>(
                snapshot.status.changes.size() + snapshot.references.size() + snapshot.history.size());
            span = PerformanceMeasurement::beginStage(*performance, PerformanceStage::snapshotPublication,
                                                      PerformanceCounters({.items = items}));
        }
    }
    for (auto& [id, subscription] : eventContinuations_) {
        // A full buffer drops its oldest event; an ended reader simply does not receive it.
        subscription->writer.yield(event);
    }
    if (span) {
        span->finish(PerformanceOutcome::succeeded);
    }
}

// Reserves the session for library work. Claiming it again succeeds, even after the session has
// moved past the fresh state required of a first claim.
void RepositorySession::claimLibrarySyncUse() {
    Lock lock(actor_);
    if (isClosed_) {
        throw CancellationError();
    }
    if (isLibrarySyncSession_) {
        return;
    }
    // Only an untouched session qualifies: generation still 0, no watching and no queued mutation.
    // Any one of these being otherwise leads to the failure below.
    if (generation_ == 0 && !isWatching_ && !hasQueuedMutation_) {
        isLibrarySyncSession_ = true;
        return;
    }
    throw GitCommandFailure(GitRequest::status(false), std::nullopt, std::string(librarySessionInUseMessage));
}

// Runs the operation on the pool and returns the id under which finishTrackedRead() can end it
// early. The operation should watch its stop token and must deliver its own result, since
// exceptions are swallowed here.
UUID RepositorySession::startTrackedRead(std::function<void(std::stop_token)> operation) {
    const UUID id = UUID::random();
    Lock lock(actor_);
    // The task waits for the actor lock before it forgets itself, so its entry always exists by then.
    Task<void> task = startTask(
        pool_, [weak = weak_from_this(), id, operation = std::move(operation)](std::stop_token stop) {
            try {
                operation(stop);
            } catch (...) {
                // A tracked read reports through its own channel; its end only removes it.
            }
            if (const auto session = weak.lock()) {
                // Declared before the lock and filled by a move, so the task's handle is destroyed
                // only after the lock is released. If the session is already gone, there is no
                // entry left to remove.
                std::optional<Task<void>> finished;
                Lock relock(session->actor_);
                // The entry may be missing because finishTrackedRead(), cancelActiveReads() or
                // close() removed it first.
                const auto found = session->activeReadTasks_.find(id);
                if (found != session->activeReadTasks_.end()) {
                    finished.emplace(std::move(found->second));
                    session->activeReadTasks_.erase(found);
                }
                relock.unlock();
            }
        });
    activeReadTasks_.emplace(id, std::move(task));
    return id;
}

void RepositorySession::finishTrackedRead(const UUID& id) {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the lock is
    // released before the handle is destroyed.
    std::optional<Task<void>> finished;
    Lock lock(actor_);
    const auto found = activeReadTasks_.find(id);
    if (found == activeReadTasks_.end()) {
        return;
    }
    // Cancelled and erased under one lock, so the ending task finds no entry and does nothing
    // more. An unknown or finished id has already returned above.
    found->second.cancel();
    finished.emplace(std::move(found->second));
    activeReadTasks_.erase(found);
}

void RepositorySession::cancelActiveReads() {
    Lock lock(actor_);
    cancelActiveReadsLocked();
}

void RepositorySession::cancelActiveReadsLocked() {
    cancelHistoryScopeReadLocked();
    // The tasks may still be running when the map is emptied; each looks up its own id at its end
    // and accepts finding nothing.
    for (auto& [id, task] : activeReadTasks_) {
        task.cancel();
    }
    activeReadTasks_.clear();
}

// Ends the session; a second call returns at once. Everything up to the unlock happens in one
// locked step, so other callers see the session either open or fully closed.
void RepositorySession::close() {
    std::vector<std::shared_ptr<Subscription>> ended;
    Lock lock(actor_);
    if (isClosed_) {
        return;
    }
    // Set before anything is torn down. From here on events() hands out a stream with just the
    // last snapshot, and claimLibrarySyncUse() throws.
    isClosed_ = true;
    closeCommandsLocked();
    closeReviewedWorkflowsLocked();
    closeConflictResolutionLocked();
    closeMergePushLocked();
    closeWatchingLocked();
    if (localRefreshTask_) {
        localRefreshTask_->cancel();
        localRefreshTask_.reset();
    }
    pendingLocalRefresh_.reset();
    submoduleReadApart_.reset();
    // Wakes whoever waits for refresh progress, because the refresh they wait for has just been
    // cancelled or discarded.
    refreshProgress_.notify_all();
    closeHistoryLocked();
    closeMergeReadsLocked();
    for (auto& [id, task] : activeReadTasks_) {
        task.cancel();
    }
    activeReadTasks_.clear();
    closeReadsLocked();
    clearReadCachesLocked();
    closeComparisonsLocked();
    closeLibrarySyncLocked();

    // Must come before the streams are finished and the map is cleared, so that the closing event
    // is the last one subscribers are sent.
    publishLocked(RepositoryEvent::closed());
    for (auto& [id, subscription] : eventContinuations_) {
        subscription->writer.finish();
        // Moved out so that clearing the map destroys no subscription while the lock is held;
        // their hooks are removed at the end, after the unlock.
        ended.push_back(std::move(subscription));
    }
    eventContinuations_.clear();

    // Access stays open while stash writes still have owners: with stashWriteOwners_ at 1, closing
    // leaves it active. The stopped flag is set under the lock, so the decision to stop is made
    // here at most once.
    const bool stopsAccess =
        isSecurityScopedAccessActive_ && stashWriteOwners_ == 0 && !securityScopeStopped_;
    if (stopsAccess) {
        securityScopeStopped_ = true;
    }
    lock.unlock();
    if (stopsAccess) {
        securityScopedAccess_->stopAccessing(repositoryURL_);
    }
    // Removing a hook may wait for one that is running, so this too stays outside the lock.
    for (auto& subscription : ended) {
        subscription->onReaderEnded.reset();
    }
}

// Copies the internal state under a single lock, so all values belong to the same moment. The
// inspect...Locked helpers fill in their own fields and rely on that lock.
RepositorySession::Inspection RepositorySession::inspect() const {
    Lock lock(actor_);
    Inspection inspection{.generation = generation_,
                          .mutationReadGeneration = mutationReadGeneration_,
                          .publicationRevision = publicationRevision_,
                          .historyScopeGeneration = historyScopeGeneration_,
                          .historyScope = historyScope_,
                          .subscriberCount = eventContinuations_.size(),
                          .pendingLocalRefresh = pendingLocalRefresh_,
                          .isDrainingRefreshes = isDrainingRefreshes_,
                          .isMutationExecuting = isMutationExecuting_,
                          .refreshRequestedDuringMutation = refreshRequestedDuringMutation_,
                          .isAutomaticRefreshVisible = isAutomaticRefreshVisible_,
                          .isLibrarySyncSession = isLibrarySyncSession_,
                          .activeReadCount = activeReadTasks_.size(),
                          .isSecurityScopedAccessActive = isSecurityScopedAccessActive_,
                          .securityScopeStopped = securityScopeStopped_};
    inspectReadsLocked(inspection);
    inspectWatchingLocked(inspection);
    inspectComparisonsLocked(inspection);
    inspectMergeReadsLocked(inspection);
    inspection.mergePushTaskCount = mergePushTasks_.size();
    inspection.mergeTaskCount = mergeTasks_.size();
    inspection.conflictResolutionTaskCount = conflictResolutionTasks_.size();
    // Only workflows with an entry in the map are listed; one that is absent from the result has
    // no entry, rather than a count of 0.
    for (const auto& [workflow, tasks] : reviewedWorkflowTasks_) {
        inspection.reviewedWorkflowTaskCounts[workflow] = tasks.size();
    }
    inspection.stashWriteOwners = stashWriteOwners_;
    inspection.isAwaitingExactHistoryPage = exactHistoryPageWait_.has_value();
    inspectLibrarySyncLocked(inspection);
    return inspection;
}

} // namespace vandrel
