#pragma once

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Session/LocalRefreshRequest.hpp"
#include "RepositoryEngine/Session/RepositoryWatching.hpp"
#include "RepositoryEngine/Session/SecurityScopedAccess.hpp"
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Records/OperationJournalEntry.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_set>
#include <vector>

namespace vandrel {

// The owner of one repository for one window, or for one short-lived library task. Every read and
// every change of that repository goes through it; it publishes snapshots and events to any number of
// subscribers and keeps its snapshot fresh through one refresh queue.
//
// An actor: all state sits behind one mutex, the actor lock. Each stretch between two waits runs under
// it; Git never runs under it. A wait (a Git run, a lease, a sleep) unlocks, blocks, re-locks and
// re-checks what may have changed meanwhile: `isClosed`, and the counters the read noted before it
// waited. Work the session starts that outlives a call runs as a Task holding the session weakly, kept
// in a registry or a field, where close() finds and cancels it.
//
// Always owned by a std::shared_ptr (make()): tasks hold it weakly.
class RepositorySession : public std::enable_shared_from_this<RepositorySession> {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    // What a session is built from besides its folder and Git. Pointers left empty take the defaults
    // named on each.
    struct Dependencies {
        // Runs every Git request of the session. Required.
        std::shared_ptr<GitCommandExecuting> executor{};
        // Where every change is recorded; a journal that keeps nothing when empty.
        std::shared_ptr<OperationJournaling> journal{};
        // The file-system watcher; without one the session never watches.
        std::shared_ptr<const RepositoryWatching> watcher{};
        // Moves working-copy files to the Trash; the system's freedesktop Trash when empty.
        std::shared_ptr<const WorkingCopyTrashing> fileTrashService{};
        // Where recovery artifacts are kept; the data folder's "Recovery" when absent.
        std::optional<std::filesystem::path> recoveryFolder{};
        // Whether to ask for access to the folder as handed in (a folder the user chose).
        bool requestsSecurityScopedAccess = false;
        // DirectFolderAccess when empty.
        std::shared_ptr<SecurityScopedAccess> securityScopedAccess{};
        // The system clock when null; must outlive the session.
        const Clock* clock = nullptr;
        // The shared pool when null; must outlive the session.
        WorkerPool* pool = nullptr;
        // The process's coordinator when null; must outlive the session.
        RepositoryMutationCoordinator* mutationCoordinator = nullptr;
    };

    // Never fails and reads nothing; the first snapshot with content comes from the first refresh.
    static std::shared_ptr<RepositorySession> make(const FileURL& repositoryURL, GitBackendDescriptor backend,
                                                   Dependencies dependencies);

    RepositorySession(ConstructionKey, const FileURL& repositoryURL, GitBackendDescriptor backend,
                      Dependencies dependencies);
    ~RepositorySession();
    RepositorySession(const RepositorySession&) = delete;
    RepositorySession& operator=(const RepositorySession&) = delete;

    // The standardized working-tree folder, passed with every Git request.
    const FileURL& repositoryURL() const noexcept { return repositoryURL_; }
    const GitBackendDescriptor& backend() const noexcept { return backend_; }
    // Absent when no recovery folder could be located.
    const std::optional<std::filesystem::path>& recoveryRoot() const noexcept { return recoveryRoot_; }

    // ---- state and events ----

    RepositorySnapshot currentSnapshot() const;

    // A new subscription: its first element is the snapshot current now, then every published event.
    // Keeps the newest 32 undelivered events. A subscription made after close() gets the snapshot and
    // then ends.
    [[nodiscard]] EventStream<RepositoryEvent> events();

    // Makes this session the one of a library quick operation. A second claim succeeds; a session that
    // has refreshed, watched or queued a change is refused with a GitCommandFailure; a closed one
    // throws CancellationError.
    void claimLibrarySyncUse();

    // ---- refresh queue ----
    // None of these throws; a closed session answers with its current snapshot.

    RepositorySnapshot refreshForReason(const RepositoryRefreshReason& reason,
                                        const TaskContext& context = {});
    RepositorySnapshot refreshForReasons(const std::unordered_set<RepositoryRefreshReason>& reasons,
                                         const TaskContext& context = {});
    // A full manual refresh; during a mutation it is queued and the current snapshot returned at once.
    RepositorySnapshot refreshAll(const TaskContext& context = {});
    // Queues the request and, when it may run now, waits until it has been performed (not until the
    // whole queue has drained: under constant file churn that might never happen) and returns the
    // snapshot of that moment. A request that must wait returns the current snapshot at once.
    RepositorySnapshot requestLocalRefresh(const LocalRefreshRequest& request,
                                           const TaskContext& context = {});
    void startLocalRefreshTaskIfNeeded();
    // The window became visible or hidden; automatic refreshes wait while it is hidden.
    void setAutomaticRefreshVisible(bool visible);

    // ---- tracked reads and close ----

    // Runs `operation` as a task the session tracks until it returns; close() and cancelActiveReads()
    // cancel it through its stop token.
    UUID startTrackedRead(std::function<void(std::stop_token)> operation);
    // Cancels and forgets a running read; an unknown or finished one is ignored.
    void finishTrackedRead(const UUID& id);
    // A change of the repository begins: the reads running now would answer for the old state.
    void cancelActiveReads();

    // Ends the session without waiting: cancels everything it started, publishes `closed` and ends the
    // subscribers' streams, gives up folder access. Final; a second call does nothing.
    void close();
    bool isClosed() const;

    // A consistent look at the session's counters and flags, for diagnostics and tests.
    struct Inspection {
        std::uint64_t generation = 0;
        std::uint64_t mutationReadGeneration = 0;
        std::uint64_t publicationRevision = 0;
        std::uint64_t historyScopeGeneration = 0;
        HistoryScope historyScope;
        std::size_t subscriberCount = 0;
        std::optional<LocalRefreshRequest> pendingLocalRefresh;
        bool isDrainingRefreshes = false;
        bool isMutationExecuting = false;
        bool refreshRequestedDuringMutation = false;
        bool isAutomaticRefreshVisible = true;
        bool isLibrarySyncSession = false;
        std::size_t activeReadCount = 0;
        std::size_t filePreviewTaskCount = 0;
        bool isSecurityScopedAccessActive = false;
        bool securityScopeStopped = false;
        std::size_t cachedDiffCount = 0;
        std::size_t cachedOverviewCount = 0;
    };
    Inspection inspect() const;

    // ---- diff reads and caches ----
    // Drops the cached reads that a change of this impact can have affected.
    void invalidateReadCaches(const RepositoryRefreshImpact& impact);
    void clearReadCaches();

    // ---- history ----

    // ---- refresh pipeline ----

    // ---- watching ----

    // ---- changes (command runner) ----

    // What the runner of one command gives back.
    struct MutationExecutionResult {
        // The repository after the command.
        RepositorySnapshot snapshot;
        // The HEAD the merge verification confirmed; only for the typed merge commands, and never after a
        // pause.
        std::optional<GitObjectID> verifiedMergeHEAD;
    };

    // Checked right before Git runs; throws to stop the command.
    using MutationPrecondition = std::function<void(const TaskContext&)>;

    // Runs `command` after every change queued before it on this session, under the repository lease
    // shared by every worktree and window of the repository, and returns the snapshot it produced.
    // Refuses the command forms that only the reviewed workflows may run. `automatic` marks a command
    // the system started by itself. Throws CancellationError on a closed session (nothing is queued)
    // and when the caller is stopped: then only after the changes queued before it have ended, and
    // without running Git for it.
    RepositorySnapshot execute(const RepositoryCommand& command, bool automatic = false,
                               const TaskContext& context = {});
    // The commands in order as one queued change (another session may still take the repository between
    // two of them); stops at the first error. An empty list returns the current snapshot.
    RepositorySnapshot executeSequence(const std::vector<RepositoryCommand>& commands, bool automatic = false,
                                       const TaskContext& context = {});

    // The runner of one command. The caller holds the repository lease and its turn in the mutation
    // queue; the runner relies on both. Journals the command, publishes its operation events, runs it
    // through Git and re-reads the repository. A failure is journaled and published, then rethrown,
    // except when Git stopped in the middle of an operation this command started or continued: the
    // operation is then recorded as paused and the run returns normally.
    MutationExecutionResult performMutation(const RepositoryCommand& command, bool automatic,
                                            const std::optional<OperationJournalContext>& journalContext,
                                            const std::optional<GitRequest>& request,
                                            bool refreshAfterAutomaticFetch,
                                            const MutationPrecondition& precondition,
                                            const TaskContext& context = {});

    // Enters the mutation state for a workflow that runs its Git work itself: automatic refreshes and
    // file reviews hold back, and reads that started before it are refused or cancelled.
    void beginMutation();
    // Leaves the mutation state; when `refresh` is true or a refresh was asked for meanwhile, runs one
    // full refresh and waits for it. Never throws.
    void endMutation(bool refresh = false);
    // Leaves the mutation state and makes sure a refresh that waited for it gets to run. The last step
    // on every way out of a workflow that entered the state; never waits.
    void finishMutationExecution();

    // ---- recovery preparation and working-copy checks ----

private:
    using Lock = std::unique_lock<std::mutex>;

    // ---- state and events ----
    struct Subscription;
    // Hands the event to every subscriber, in subscription order. Under the actor lock, so events of
    // one call reach everybody before a later call delivers anything. A snapshot is measured as
    // `snapshotPublication` when `performance` has a recorder.
    void publishLocked(const RepositoryEvent& event, const PerformanceBindings* performance = nullptr);
    void removeEventContinuation(const UUID& id);

    // ---- refresh queue ----
    void mergePendingLocalRefreshLocked(const LocalRefreshRequest& request);
    void startLocalRefreshTaskIfNeededLocked();
    RepositorySnapshot drainLocalRefreshes(std::stop_token stop);
    // Re-reads what the request names and publishes the new snapshot; never throws. Called by the
    // queue only, one at a time, without the actor lock.
    RepositorySnapshot performRefresh(const LocalRefreshRequest& request, const TaskContext& context);

    // ---- tracked reads and close ----
    void cancelActiveReadsLocked();

    // Each area's share of close() and inspect(), in the area's own source file.
    void closeWatchingLocked();
    void closeHistoryLocked();
    void closeReadsLocked();
    void inspectReadsLocked(Inspection& inspection) const;

    // ---- diff reads and caches ----
    void clearReadCachesLocked();

    // ---- history ----
    // Cancels and forgets the running read of a newly chosen history scope.
    void cancelHistoryScopeReadLocked();

    // ---- watching ----
    // Restarts the watcher when the repository's Git folders moved (a configuration change).
    void restartWatcherIfRootsChanged();

    // Fixed at construction.
    const FileURL repositoryURL_;
    const GitBackendDescriptor backend_;
    const std::shared_ptr<GitCommandExecuting> executor_;
    const std::shared_ptr<OperationJournaling> journal_;
    const std::shared_ptr<const RepositoryWatching> watcher_;
    const std::shared_ptr<const WorkingCopyTrashing> fileTrashService_;
    const std::shared_ptr<SecurityScopedAccess> securityScopedAccess_;
    const std::optional<std::filesystem::path> recoveryRoot_;
    const FileURL handedInURL_;
    const Clock& clock_;
    WorkerPool& pool_;
    bool isSecurityScopedAccessActive_ = false;

    // The actor lock. Everything below is read and written only under it.
    mutable std::mutex actor_;

    RepositorySnapshot snapshot_;
    std::uint64_t generation_ = 0;
    std::uint64_t mutationReadGeneration_ = 0;
    std::uint64_t publicationRevision_ = 0;
    bool isClosed_ = false;
    bool isLibrarySyncSession_ = false;
    bool securityScopeStopped_ = false;
    int stashWriteOwners_ = 0;

    std::map<UUID, std::shared_ptr<Subscription>> eventContinuations_;

    // The refresh queue. Every request merged into the pending one takes the next ticket; the drain
    // records which tickets each refresh it performed covered, and a waiting caller wakes once its own
    // ticket is done or the drain stopped leaving it pending.
    std::optional<LocalRefreshRequest> pendingLocalRefresh_;
    std::uint64_t pendingRefreshTicket_ = 0;
    std::uint64_t lastRefreshTicket_ = 0;
    std::uint64_t completedRefreshTicket_ = 0;
    std::optional<Task<RepositorySnapshot>> localRefreshTask_;
    bool isDrainingRefreshes_ = false;
    std::condition_variable_any refreshProgress_;
    bool isMutationExecuting_ = false;
    bool refreshRequestedDuringMutation_ = false;
    bool isAutomaticRefreshVisible_ = true;
    bool hasQueuedMutation_ = false;

    std::map<UUID, Task<void>> activeReadTasks_;

    // ---- diff reads and caches ----

    // ---- history ----
    HistoryScope historyScope_;
    std::uint64_t historyScopeGeneration_ = 0;

    // ---- refresh pipeline ----

    // ---- watching ----
    bool isWatching_ = false;

    // ---- changes (command runner) ----
    // One queued change: the next one waits until it has ended, however it ended.
    struct MutationTurn;
    // Puts `body` behind every change queued before it, then runs it on this thread; throws
    // CancellationError on a closed session without queueing.
    RepositorySnapshot runQueuedMutation(const std::function<RepositorySnapshot(const TaskContext&)>& body,
                                         const TaskContext& context);
    // The command's gate, then its route under the repository lease.
    RepositorySnapshot runCommandUnderLease(const RepositoryCommand& command, bool automatic, Date acceptedAt,
                                            const TaskContext& context);
    // What runs under the repository lease: the closed and cancelled checks, then the route to the
    // runner. Work that holds the lease itself and is already in its queue turn calls this directly.
    RepositorySnapshot routeCommandUnderLease(const RepositoryCommand& command, bool automatic,
                                              Date acceptedAt, const MutationPrecondition& precondition,
                                              const TaskContext& context);
    void finishMutationExecutionLocked();
    void closeCommandsLocked();

    RepositoryMutationCoordinator& mutationCoordinator_;
    // The last queued change; empty before the first and after close().
    std::shared_ptr<MutationTurn> mutationTail_;
    // PENDING-REFRESH: these two come with the refresh pipeline.
    std::optional<MergeActivityContext> activeMergeActivity_;
    std::optional<GitReferenceName> vandrelOperationTargetReference_;

    // ---- recovery preparation and working-copy checks ----
};

} // namespace vandrel
