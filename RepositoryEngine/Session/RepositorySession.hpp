#pragma once

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Session/BranchDeletionState.hpp"
#include "RepositoryEngine/Session/ConfigurationImportReview.hpp"
#include "RepositoryEngine/Session/LocalRefreshRequest.hpp"
#include "RepositoryEngine/Session/OperationStopReview.hpp"
#include "RepositoryEngine/Session/RefreshAssembly.hpp"
#include "RepositoryEngine/Session/RepositoryReadCache.hpp"
#include "RepositoryEngine/Session/RepositoryWatching.hpp"
#include "RepositoryEngine/Session/SecurityScopedAccess.hpp"
#include "RepositoryEngine/Session/StaleGitLocks.hpp"
#include "RepositoryEngine/Session/StashCreation.hpp"
#include "RepositoryEngine/Session/WorkingCopyActionScope.hpp"
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "RepositoryEngine/Sync/LibrarySyncRecords.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Commands/MergeExecutionResult.hpp"
#include "VandrelDomain/Commands/MergePushPlan.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelDomain/Records/OperationJournalEntry.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Remotes/ForcePushTarget.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelDomain/Stash/StashApplyReview.hpp"
#include "VandrelDomain/Stash/StashCreateReview.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopyFileAction.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/Sleeper.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vandrel {

struct WorkingEntry;

struct ConflictResolutionBackup;
struct IgnoreRuleMetadata;
struct IgnorePreview;
struct IgnoreResult;
struct IgnoreRule;
enum class IgnoreDestination;
struct WorkingCopyFilePreview;
struct WorkingCopyFilesResult;

struct RecoveryPreparation;
struct RepositoryCommand;
struct AutomaticFetchContext;
class AutomaticFetchCoordinator;
class ConcurrentGitRead;
struct GitConfigurationEntry;

// Until when a session's reads held back while its window draws the first frame wait to start (see
// RepositorySession::deferReadsBehindFirstFrame); no time: they start at once.
struct FirstFrameReadDeferral {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::optional<std::chrono::steady_clock::time_point> until;

    // Returns at once without a deferral; otherwise once it is released (which clears the time), the
    // time comes, `stop` is asked for, or `isWanted` (checked under the lock) holds.
    template <typename Wanted>
    void waitForRelease(std::stop_token stop, Wanted isWanted) {
        std::unique_lock lock(mutex);
        if (const auto time = until) {
            changed.wait_until(lock, stop, *time, [&] { return !until || isWanted(); });
        }
    }
};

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
    // Reads of a first refresh begun before their session was made; see `beginFirstReads`.
    struct FirstReadsAhead;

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
        // What the watcher's batching window, its restarts and the visible window's timer wait on; the
        // system's when empty.
        std::shared_ptr<const Sleeper> sleeper{};
        // Reads its first refresh takes instead of making them again, when they were begun on this
        // folder with this Git (its Git LFS answer aside).
        std::shared_ptr<FirstReadsAhead> firstReadsAhead{};
    };

    // Never fails and reads nothing; the first snapshot with content comes from the first refresh.
    static std::shared_ptr<RepositorySession> make(const FileURL& repositoryURL, GitBackendDescriptor backend,
                                                   Dependencies dependencies);

    // Begins the reads of a session's first refresh that do not depend on the Git's LFS answer (all but
    // the LFS files and the submodules, which share one look at the index, and the configuration, which
    // a refresh does not read), so that Git reads while the Git's probes are awaited: of `backend` they
    // use its kind and executable alone, since nothing else goes into their command lines. A session
    // made with them on the same folder, with a backend of the same kind and executable (whatever its
    // version and capabilities), takes their parts in its first refresh and reads only the rest; any
    // other session drops them, which ends their Git. Its watch reports what changed
    // from the moment they began. The references are read as their listing alone (see
    // GitRequest::References): the session reads their details after its first snapshot. Never fails;
    // nothing while the pool closes, and the refresh then reads for itself.
    static std::shared_ptr<FirstReadsAhead> beginFirstReads(std::shared_ptr<GitCommandExecuting> executor,
                                                            const FileURL& repositoryURL,
                                                            GitBackendDescriptor backend,
                                                            WorkerPool* pool = nullptr);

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

    // Ends the session without waiting: cancels everything it started (the change running in its
    // queue turn included, whose Git is stopped as a stop of its caller would), publishes `closed` and
    // ends the subscribers' streams, gives up folder access. Final; a second call does nothing.
    void close();
    bool isClosed() const;

    // The kinds of reviewed workflow, each with its own registry of running requests.
    enum class ReviewedWorkflow {
        stashCreate,
        stashApply,
        forcePush,
        ignore,
        tagCreation,
        tagPush,
        workingCopyFiles,
        branchDeletion
    };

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
        std::size_t cachedDiffBytes = 0;
        // Watching.
        std::uint64_t watcherEpoch = 0;
        std::optional<RepositoryWatchRoots> watchedRoots{};
        bool isWatcherRunning = false;
        std::optional<RepositoryRefreshImpact> watcherPendingImpact{};
        bool isCollectingWatchEvents = false;
        std::chrono::nanoseconds watcherRetryDelay{0};
        bool isWatcherRestartPending = false;
        bool isVisibleRefreshRunning = false;
        // Merge reads.
        std::uint64_t mergePreviewGeneration = 0;
        // Pushes after merge.
        std::size_t mergePushTaskCount = 0;
        // Comparisons.
        std::size_t compareTaskCount = 0;
        std::size_t compareCommitTaskCount = 0;
        // Typed merges waiting for their turn or running.
        std::size_t mergeTaskCount = 0;
        // Conflict-resolution saves waiting for their turn or running.
        std::size_t conflictResolutionTaskCount = 0;
        // Library sync operations.
        std::size_t librarySyncPreviewCount = 0;
        std::uint64_t librarySyncPreviewRevision = 0;
        // Reviewed workflows waiting for their turn or running, by kind.
        std::map<ReviewedWorkflow, std::size_t> reviewedWorkflowTaskCounts{};
        int stashWriteOwners = 0;
        // A provisional history page waits for its ordered page.
        bool isAwaitingExactHistoryPage = false;
    };
    Inspection inspect() const;

    // ---- diff reads and caches ----
    static constexpr std::string_view chooseOneFileToPreviewMessage = "Choose one file to preview.";

    // Reads a diff, from the cache when it holds the request (without any check of the counters).
    // Throws CancellationError when cancelled or closed, RepositoryReadInvalidated when the repository
    // was refreshed or changed while Git ran (a diff of fixed commits survives a refresh), and the
    // runner's errors.
    DiffDocument readDiff(const DiffRequest& request, const TaskContext& context = {});
    // The changed files of a comparison, kept until the configuration changes or the session closes.
    // A stale answer is a CancellationError.
    DiffOverview readDiffOverview(const DiffOverviewRequest& request, const TaskContext& context = {});
    // The two sides of one file, read by a FilePreviewReader in a task of its own that close() cancels.
    FilePreviewSnapshot readFilePreview(const FilePreviewRequest& request, const TaskContext& context = {});
    // The preview of the request's file with its Raw comparison document. A request without a path
    // throws FileReadError with chooseOneFileToPreviewMessage and reads nothing.
    FileReviewSnapshot readFileReview(const DiffRequest& request, const TaskContext& context = {});
    // Refused with CancellationError while a change runs, both at its start and when its result
    // arrives, and when the session closed or the answer went stale; the reader's errors pass on.
    FileReviewSnapshot loadFileReview(const FilePreviewRequest& request,
                                      const std::optional<DiffRequest>& diff,
                                      const TaskContext& context = {});
    // Drops the cached reads that a change of this impact can have affected.
    void invalidateReadCaches(const RepositoryRefreshImpact& impact);
    void clearReadCaches();

    // ---- history ----

    // Appends the next page of at most `limit` commits of the current scope to the published history
    // and publishes the result; returns how many commits were appended (commits already loaded are
    // left out). Returns 0 at once for a limit below 1. Throws CancellationError when the session is
    // closed, a change is running, a page is already loading, a scope switch is under way or the
    // published page is provisional, and when the page went stale while Git ran; Git's failures as the
    // executor throws them.
    std::int64_t loadMoreHistory(std::int64_t limit, const TaskContext& context = {});

    // Shows the history of `scope`: reads its first page, or, with `revealCommit`, page after page
    // until that commit is loaded (all of the scope when it is not in it), and publishes the result.
    // Without `force`, a scope already shown that holds the commit is returned as it is. A newer switch
    // cancels this one; a failed switch goes back to the scope shown.
    RepositorySnapshot selectHistoryScope(const HistoryScope& scope,
                                          const std::optional<GitObjectID>& revealCommit = std::nullopt,
                                          bool force = false, const TaskContext& context = {});

    // How long a refresh waits for Git's ordered first page of history before it publishes a
    // provisional page from Git's walk; the ordered page follows in a later snapshot.
    static constexpr std::chrono::milliseconds defaultProvisionalHistoryDeadline{150};
    void setProvisionalHistoryDeadline(std::chrono::milliseconds deadline);
    // For a window that draws nothing until its first snapshot: the reads that state does not wait for
    // then do not run beside that drawing. These are Git's ordered read behind a provisional first page,
    // which may walk long, and a first refresh's submodule status read beside it (see
    // `publishAheadOfSubmodules`), whose own Git processes would run beside the drawing. From this call
    // on, such a read starts once `releaseReadsBehindFirstFrame` is called, or `limit` after this call at
    // the latest. A first page that cannot be shown provisionally (a history shorter than a page) is never
    // held back. Either may be called from any thread.
    static constexpr std::chrono::milliseconds defaultFirstFrameReadDeferral{3000};
    void deferReadsBehindFirstFrame(std::chrono::milliseconds limit = defaultFirstFrameReadDeferral);
    void releaseReadsBehindFirstFrame();
    // For a window that shows its Working Copy from the status alone: from this call on, a first refresh
    // (nothing read yet) whose status and operation are read while its other reads go on publishes them
    // at once, in a snapshot that awaits the rest (`RepositorySnapshot::awaitsFirstReads`) and only while
    // no operation is in progress; the whole snapshot follows at the same generation. Any thread.
    void publishStatusAhead();
    // For a window whose first screen needs no submodules: from this call on, a first refresh (nothing
    // read yet) in a work tree with a .gitmodules file reads the submodule status beside its other reads
    // rather than among them, and when that read is the last to end, publishes the rest without it, in a
    // snapshot that awaits it (`RepositorySnapshot::awaitsSubmodules`); the submodules follow at the same
    // generation. Held back by `deferReadsBehindFirstFrame` like the ordered history read. Any thread.
    void publishAheadOfSubmodules();

    // ---- refresh pipeline ----

    // ---- watching ----
    // Starts watching the repository's folders (the window began to listen); every change reported
    // leads to a refresh after a short batching window. Does nothing while watching or while another
    // call opens the watch, on a closed session, on a library sync session, or without a watcher.
    // With `afterNextRefresh` the watch counts as opening at once, but its folders are walked only
    // once the next refresh has ended (the window's first, which reads a large working tree in the
    // time the walk would contend with it); the walk then reports what changed from the opening on.
    void startWatching(bool afterNextRefresh = false);
    // Returns once a watch began to open (what is read from then on is covered by it), or at once when
    // the session will not watch. Returns early when `stop` is requested.
    void awaitWatchingBegun(std::stop_token stop);
    // A window's first refresh and the watch beside it, the two run on workers of their own: the watch
    // counts as open from the first call on, so that it vouches for what the refresh reads, and walks the
    // folders only once that refresh ended (the walk would contend with its `git status` over the same
    // folders); the refresh begins once the watch began to open. Each blocks until its part is done.
    void openWatchForFirstRefresh();
    RepositorySnapshot refreshOnceWatching(const TaskContext& context = {});

    // ---- changes (command runner) ----

    // What the runner of one command gives back.
    struct MutationExecutionResult {
        // The repository after the command.
        RepositorySnapshot snapshot;
        // The HEAD the merge verification confirmed; only for the typed merge commands, and never after a
        // pause.
        std::optional<GitObjectID> verifiedMergeHEAD;
        // A merge completed although its Git died: the StaleGitLockFailure naming the lock files that Git
        // left, when it left any; null otherwise.
        std::exception_ptr leftGitLocks;
    };

    // Checked right before Git runs; throws to stop the command.
    using MutationPrecondition = std::function<void(const TaskContext&)>;

    // Runs `command` after every change queued before it on this session, under the repository lease
    // shared by every worktree and window of the repository, and returns the snapshot it produced.
    // Refuses the command forms that only the reviewed workflows may run. `automatic` marks a command
    // the system started by itself. A caller acting on a reviewed view of the working copy passes its
    // `actionScope`, checked right before Git runs. Throws CancellationError on a closed session
    // (nothing is queued) and when the caller is stopped: then only after the changes queued before it
    // have ended, and without running Git for it. A stop or a close() while its Git runs tears that
    // Git's process group down; the call ends with CancellationError only once the group has ended,
    // so the next change never meets what the stopped Git left locked. A caller that reviews
    // `diffAfter` once the change is done has that diff read beside the refresh after the change and
    // kept in the read cache when the refresh is published, so that readDiff of it then runs no Git of
    // its own; a change that fails reads nothing more.
    RepositorySnapshot execute(const RepositoryCommand& command, bool automatic = false,
                               const std::optional<WorkingCopyActionScope>& actionScope = std::nullopt,
                               const TaskContext& context = {},
                               const std::optional<DiffRequest>& diffAfter = std::nullopt);
    // The commands in order as one queued change (another session may still take the repository between
    // two of them); stops at the first error. An empty list returns the current snapshot.
    RepositorySnapshot executeSequence(const std::vector<RepositoryCommand>& commands, bool automatic = false,
                                       const TaskContext& context = {});

    // The runner of one command. The caller holds the repository lease and its turn in the mutation
    // queue; the runner relies on both. Journals the command, publishes its operation events, runs it
    // through Git and re-reads the repository. A failure is journaled and published, then rethrown,
    // except when Git stopped in the middle of an operation this command started or continued: the
    // operation is then recorded as paused and the run returns normally. A Git that left lock files, or
    // met those a stopped Git left, fails as a StaleGitLockFailure (see below) and never pauses. A
    // discard checks `discardScope` before it moves any untracked file to the Trash.
    MutationExecutionResult
    performMutation(const RepositoryCommand& command, bool automatic,
                    const std::optional<OperationJournalContext>& journalContext,
                    const std::optional<GitRequest>& request, bool refreshAfterAutomaticFetch,
                    const MutationPrecondition& precondition,
                    const std::optional<WorkingCopyActionScope>& discardScope = std::nullopt,
                    const TaskContext& context = {},
                    const std::optional<DiffRequest>& diffAfter = std::nullopt);

    // ---- lock files a stopped Git left ----
    // A change whose Git was ended by a signal and left lock files fails with a StaleGitLockFailure
    // (StaleGitLockText::stoppedGitLeftLock…), as does one whose Git could not create a lock file that
    // exists while no Git process works on the repository (leftOverLock…, see gitProcessPresenceIn);
    // either is journaled and published with that message and is never taken for a paused operation.
    // Its `locks` are every lock file of this program's user found in the repository then, to be
    // offered for removal. One whose Git could not create a lock file of another user
    // (anotherUsersLock…), or one of this user while Git processes run that this program may not look
    // into (unseenGitLock…, hiddenProcessesLock…), fails likewise but as a plain GitCommandFailure
    // with that message: nothing is offered.

    // The lock files in the repository's Git directory and common directory now (see findGitLocks),
    // those directories read from Git. Git's failures pass on.
    std::vector<StaleGitLock> staleGitLocks(const TaskContext& context = {});
    // Removes the offered lock files, after every change queued before it and under the repository
    // lease, once no Git process works on the repository and each file is still the one offered (see
    // removeGitLocks). Refused with StaleGitLockRemovalRefused while a Git process runs there or may run
    // unseen, for a lock file of another user, or when a file is not the one offered or no lock file;
    // nothing is removed then. CancellationError on a closed
    // session. Refreshes nothing: the caller refreshes when it wants to see the result.
    void removeStaleGitLocks(const std::vector<StaleGitLock>& offered, const TaskContext& context = {});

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
    // The records kept beside a file's original bytes before a conflict resolution is saved and
    // before an ignore rule is added (SessionBackupRecords.hpp).
    using Backup = ConflictResolutionBackup;
    using Metadata = IgnoreRuleMetadata;
    // Each of these runs under the repository lease of the change it belongs to, after the change's
    // mutation bracket has opened and before the change reaches Git; each reads what it decides on from
    // Git at that moment, never from the published snapshot.

    // Refusals with no Git run of their own.
    static constexpr std::string_view workingCopyChangedMessage =
        "The working copy changed. Review the matching files and try again.";
    static constexpr std::string_view actionScopeNotCurrentMessage =
        "The file filter or working copy changed. Review the files and try again.";
    static constexpr std::string_view discardOutsideRepositoryMessage =
        "Refusing to discard a path outside the repository.";
    static constexpr std::string_view reviewedStateChangedMessage =
        "The repository changed after review. Refresh the preview.";
    static constexpr std::string_view hardResetPreconditionsMessage =
        "Hard Reset requires a named branch, no active operation, no conflicts, no untracked files, and "
        "clean submodules.";
    static constexpr std::string_view hardResetSparseCheckoutMessage =
        "Hard Reset recovery is unavailable while sparse checkout is enabled.";
    static constexpr std::string_view recoveryPatchUnavailableMessage =
        "Could not create an exact recovery artifact. The operation was cancelled.";
    static constexpr std::string_view retainFailedMessage =
        "Could not retain the original Git object. The operation was cancelled.";
    static constexpr std::string_view recoveryStorageUnavailableMessage =
        "Could not locate Vandrel recovery storage. The operation was cancelled.";
    // The component of the hidden reference every operation keeps its original object under.
    static constexpr std::string_view retainedComponent = "original";

    // Re-reads the status through Git and checks it, then the caller's own test, against the scope.
    // Without a scope nothing is checked. Throws GitCommandFailure (request: status without ignored
    // files) with workingCopyChangedMessage or actionScopeNotCurrentMessage, or the status read's error.
    void verifyActionScope(const std::optional<WorkingCopyActionScope>& scope,
                           const TaskContext& context = {});

    // For a discard: checks the scope first, then reads the status and moves the paths it lists as
    // untracked to the Trash through the session's trash service (each reached from the working tree
    // without following a link), and returns the discard of the remaining paths, or nothing when none
    // remains. Every other command comes back unchanged and nothing is checked. Throws the scope's
    // refusals, GitCommandFailure discardOutsideRepositoryMessage for a path that leaves the working tree
    // or passes a linked folder, or the trash service's error; files moved before a failure stay moved.
    std::optional<RepositoryCommand> validatedDiscardPaths(const RepositoryCommand& command,
                                                           const std::optional<WorkingCopyActionScope>& scope,
                                                           const TaskContext& context = {});

    // Keeps what a later recovery of `command` needs: a recovery artifact in the catalog and, for the
    // commands that move or remove a reference or HEAD, the hidden reference of `activityID` (component
    // "original") keeping the original object reachable. The artifact's identifier is `activityID`.
    // Commands that need nothing get an empty preparation. HEAD and the status are read from Git and
    // must still be those of the published snapshot the command was reviewed against, else
    // reviewedStateChangedMessage. Throws GitCommandFailure (request: the command) with the sentences
    // above, or an error of Git or of the catalog unchanged; a hidden reference made before a failure is
    // released again. Touches no branch, index or working-tree file.
    RecoveryPreparation prepareRecovery(const RepositoryCommand& command, const UUID& activityID,
                                        const TaskContext& context = {});

    // Keeps `object` under the hidden reference of `activityID` (created only, never overwritten) and
    // writes an artifact of `kind` whose one component names the original reference ("detached" for
    // none) and the object. `command` is only the request of the failures made here.
    RecoveryPreparation retainOriginalObject(const GitObjectID& object,
                                             const std::optional<GitReferenceName>& originalReference,
                                             RecoveryArtifactKind kind, const RepositoryCommand& command,
                                             const UUID& activityID, const TaskContext& context = {});
    // The bytes Git gives for the recovery patch of `scope`, possibly none.
    std::string readRecoveryPatch(const RecoveryPatchScope& scope, const RepositoryCommand& command,
                                  const TaskContext& context = {});
    // Deletes the hidden reference of (`activityID`, `component`) while it still names `object`. Git's
    // refusal passes through.
    void releaseRetainedObject(const GitObjectID& object, const UUID& activityID, std::string_view component,
                               const TaskContext& context = {});

    // ---- configuration ----
    static constexpr std::string_view unexpectedConfigurationResponseMessage =
        "Git returned an unexpected configuration response.";
    static constexpr std::string_view unexpectedConfigurationFileResponseMessage =
        "Git returned an unexpected configuration-file response.";

    // Every configuration entry Git lists for the repository, with its scope and origin. Answered on a
    // closed session too. Throws CancellationError when the caller stops or the session is refreshed or
    // changed while Git runs, a GitCommandFailure with unexpectedConfigurationResponseMessage when Git
    // answers anything else, and the runner's errors unchanged.
    std::vector<GitConfigurationEntry> readConfiguration(const TaskContext& context = {});
    // The entries of the configuration file at `fileURL`. Throws CancellationError on a closed session
    // or when the caller stops, a GitCommandFailure with unexpectedConfigurationFileResponseMessage when
    // Git answers anything else, and the runner's errors unchanged.
    std::vector<GitConfigurationEntry> readConfigurationFile(const FileURL& fileURL,
                                                             const TaskContext& context = {});

    // Importing entries into the user's global configuration takes two steps, because a file the user
    // picked may hold values that make every later Git run start a program or read another file:
    //  1. reviewConfigurationImport(entries) lists those values; show them to the user.
    //  2. importConfigurationEntries(entries, review.risks) once the user has confirmed them. An import
    //     whose risky values are not all among `confirmedRisks` is refused before anything is queued or
    //     written: a GitCommandFailure without exit status, with
    //     ConfigurationImportReview::unconfirmedRiskMessage and the refused write as its request.
    // Entries without risk need no confirmation, so step 1 may be skipped when the review is empty.
    static ConfigurationImportReview
    reviewConfigurationImport(const std::vector<GitConfigurationEntry>& entries);

    // Writes every key of `entries` to the global configuration, with all of its values in the order
    // given (the first replacing the values the key has, the others added after it), keys in ascending
    // order, whatever scope or origin the entries name; entries with an empty key are skipped. Runs after
    // the session's changes queued before it, under the global-configuration lease, then refreshes the
    // whole repository. Returns the number of keys written. Throws CancellationError on a closed session
    // (nothing queued); once queued it runs to its end even when the caller stops, except that a
    // session closed meanwhile stops it between two writes. A failing write stops the import; the keys
    // written before stay written.
    std::int64_t importConfigurationEntries(const std::vector<GitConfigurationEntry>& entries,
                                            const std::vector<ConfigurationImportRisk>& confirmedRisks = {},
                                            const TaskContext& context = {});
    // Writes every value of the global scope, repeated keys in their order, to the file at `fileURL`,
    // replacing it whole: the values go to a temporary file created readable by the owner only in the
    // same folder, which is renamed over `fileURL` once complete, so a failure leaves the destination as
    // it was. Queued like an import; returns the number of values written.
    std::int64_t exportGlobalConfiguration(const FileURL& fileURL, const TaskContext& context = {});

    // ---- review previews ----
    static constexpr std::string_view conflictSourceBlobUnreadableMessage =
        "Could not read a conflict source blob.";
    static constexpr std::string_view conflictChangedWhileLoadingMessage =
        "The conflict changed while loading. Reload it before resolving.";
    static constexpr std::string_view unexpectedMergeBaseMessage =
        "Git returned an unexpected merge-base response.";
    static constexpr std::string_view incompleteRebasePreviewMessage =
        "Git returned incomplete rebase preview metadata.";
    static constexpr std::string_view checkoutCommitUnavailableMessage =
        "The selected commit is no longer available in the current repository snapshot.";
    static constexpr std::string_view checkoutNeedsFirstCommitMessage =
        "Create the first commit before checking out repository history.";
    static constexpr std::string_view unsupportedConflictMessage =
        "This conflict is unavailable or is not a supported regular-file conflict. Refresh the repository.";
    static constexpr std::string_view unsupportedMergeMetadataMessage =
        "The merge metadata is unavailable or unsupported. The resolution was not written.";

    // The three sides of a conflicted path, its working file and the token of the moment they were all
    // read. Sides of `earlier` whose index entry is unchanged are taken over without reading them again.
    // Refused with CancellationError on a closed session or while a change runs; with
    // conflictChangedWhileLoadingMessage when the repository moved while the sides were read.
    ConflictDocument readConflictDocument(const RepositoryPath& path,
                                          const std::optional<ConflictDocument>& earlier,
                                          const TaskContext& context = {});

    // How the checked-out branch relates to the target, and one page of the commits a rebase would
    // replay. The target must still match the published snapshot. A newer preview read, a change, close()
    // or the caller's stop ends this one with CancellationError; closing or a newer read also stops its Git.
    RebasePreview readRebasePreview(const RebaseTarget& target, std::int64_t limit, std::int64_t skip,
                                    const TaskContext& context = {});

    // Where the commit can be checked out and what stands in the way, from the published snapshot alone.
    // Runs no Git.
    CommitCheckoutPreview makeCommitCheckoutPreview(const GitObjectID& objectID) const;

    // A conflicted working file as read at one moment: both absent when there is no file.
    using ConflictWorkingFile = ConflictFileAccess::Snapshot;
    struct ConflictResolutionState {
        ConflictWorkingFile workingFile;
        ConflictResolutionToken token;
    };
    // The working file of a conflicted path and the token that pins the repository state around it: HEAD,
    // the operation in progress and the path's unmerged index entries. Only a plain regular-file conflict
    // is accepted (unsupportedConflictMessage, or unsupportedMergeMetadataMessage for a merge Git cannot
    // describe); ConflictFileAccess's FileAccessError and Git's errors pass on unchanged.
    ConflictResolutionState readConflictResolutionState(const RepositoryPath& path,
                                                        const TaskContext& context = {});

    // ---- merge reads ----
    // Every merge workflow decides on facts read straight from Git at the moment it decides, never on
    // the published snapshot. Each refusal below is a GitCommandFailure whose request is
    // `operationContext` and that carries no exit status.

    static constexpr std::string_view mergeStateUnverifiedMessage =
        "Could not verify HEAD, refs, status, and active operation before merging.";
    static constexpr std::string_view mergeReferenceUnresolvedMessage =
        "The selected ref does not resolve to a complete local commit. Fetch missing objects explicitly.";
    static constexpr std::string_view mergeOperationInProgressMessage =
        "Finish the active Git operation before merging.";
    static constexpr std::string_view mergeWorkingCopyNotCleanMessage =
        "Commit or remove all staged, unstaged, untracked and conflicting changes before merging. Vandrel "
        "never auto-stashes.";
    static constexpr std::string_view mergeSourceNotMergeableMessage =
        "Choose an existing local branch, remote-tracking branch, or commit tag other than the checked-out "
        "branch.";
    static constexpr std::string_view mergeHEADIncompleteMessage =
        "The checked-out HEAD is not a complete commit object ID.";

    // The status (without ignored files), the references and the operation in progress, read together.
    struct MergeState {
        RepositoryStatus status;
        std::vector<GitReference> references;
        // Absent when no merge, rebase, cherry-pick or revert is in progress.
        std::optional<RepositoryOperationContext> operation;

        friend bool operator==(const MergeState&, const MergeState&) = default;
    };

    // Runs the three reads at once. Throws the error of the first read, in the order status, references,
    // operation, that failed (the others are stopped and awaited first); CancellationError when the
    // caller was stopped or the session closed while they ran; mergeStateUnverifiedMessage when Git
    // answered one of them with another case. `takesUnchangedStatus`: the status of the last refresh,
    // where the watcher vouches that it still holds, in place of its read.
    MergeState readMergeState(const TaskContext& context = {}, bool takesUnchangedStatus = false);
    // Git's answer to `operationContext`, as it comes; the caller checks its case.
    GitResponse readOperationContext(const TaskContext& context = {});
    // The object `reference` names (for an annotated tag, the tag object) and the commit it peels to.
    // Throws mergeReferenceUnresolvedMessage unless Git names exactly this reference and two full object
    // IDs; Git's own failure unchanged.
    MergeResolvedReference resolveMergeReference(const GitReferenceName& reference,
                                                 const TaskContext& context = {});

    // How merging `reference` into the checked-out branch would go, with one page of the commits it
    // brings: at most `limit` (held to 1...100) after the first `skip` (at least 0). Refuses a detached or
    // unborn HEAD, an operation in progress, any working-copy change, and a source that is not an
    // existing, non-symbolic branch, remote-tracking branch or tag other than the checked-out branch.
    // Throws CancellationError when the session is closed or a change runs when it is asked, and when
    // the request was overtaken before it could answer: by the caller's stop, a newer preview request,
    // a refresh or change of the repository, or close(). Git's failures pass on unchanged.
    MergePreview readMergePreview(const GitReferenceName& reference, std::int64_t limit, std::int64_t skip,
                                  const TaskContext& context = {});
    // A further page of `shown`'s incoming commits, read as readMergePreview of its incoming reference
    // reads one, with every check and refusal of it; but the page is read beside the state and the
    // source, from `shown`'s two commits. When the state and the source still give `shown`'s target, the
    // merge bases and the count, which those two commits alone decide, are `shown`'s; otherwise the
    // page read beside is dropped and the preview of the target found is read as readMergePreview would.
    MergePreview readMergePreviewPage(const MergePreview& shown, std::int64_t limit, std::int64_t skip,
                                      const TaskContext& context = {});
    // How many incoming commits either read asks Git for beyond its page. Git walks the whole range
    // before it lists the first commit of it, so listing these costs little beside the walk; a later
    // page of the same two commits that they hold is taken from them instead of walking again, until
    // the session refreshes or changes the repository.
    static constexpr std::int64_t mergeCommitsReadAhead = 1000;

    // ---- typed merge ----
    // Refusals of the typed merge. Each is a GitCommandFailure without an exit status whose request is
    // the merge command, unless noted.
    static constexpr std::string_view unsupportedTypedMergeMessage =
        "This is not a supported typed merge command.";
    static constexpr std::string_view mergeNeedsCleanWorktreeMessage =
        "The worktree must be completely clean with no active Git operation. Nothing was merged.";
    static constexpr std::string_view mergeTargetChangedMessage =
        "The checked-out branch or selected ref changed. Refresh the Merge preview.";
    static constexpr std::string_view incomingReferenceChangedMessage =
        "The incoming ref or peeled tag changed. Refresh the Merge preview.";
    static constexpr std::string_view mergeBasesUnreadableMessage = "Could not revalidate the merge bases.";
    static constexpr std::string_view incomingAlreadyIncludedMessage =
        "The incoming commit is already included; no merge was run.";
    static constexpr std::string_view unrelatedHistoriesMessage = "Unrelated histories are unsupported.";
    static constexpr std::string_view mergeMessageRequiredMessage =
        "Enter a merge commit message before starting.";
    static constexpr std::string_view activeMergeChangedMessage =
        "The active merge changed or is unsupported. Refresh its workspace before continuing or aborting.";
    static constexpr std::string_view mergeCompletionNotReadyMessage =
        "Resolve and explicitly stage every file, remove unstaged/untracked changes, and enter a message "
        "before completing the merge.";
    // Failures of the check after Git ran.
    static constexpr std::string_view mergeNotFinishedMessage =
        "Git did not finish the expected merge. Inspect the active operation before retrying.";
    static constexpr std::string_view abortDidNotRestoreMessage =
        "Abort did not restore the original HEAD; no success receipt was recorded.";
    static constexpr std::string_view unexpectedMergeParentsMessage =
        "The resulting commit does not have the expected merge parents; no success receipt was recorded.";

    // Merges the preview's incoming commit into the checked-out branch, after every change queued before
    // it and under the repository lease, once a fresh read of the repository shows that nothing the
    // preview was made from has moved. A preview with nothing to merge is refused at once (request:
    // operationContext) with MergePreview::noMergeToPerformMessage. A merge Git stops for conflicts
    // returns the stopped state without a receipt; only a verified result carries one. A merge (or a
    // completion) whose Git died after it made the reviewed result is completed, and its receipt comes
    // with the StaleGitLockFailure naming the lock files that Git left, if any (`leftGitLocks`). Closing
    // the session cancels a merge that waits or runs.
    MergeExecutionResult startMerge(const MergePreview& preview, MergeMode mode,
                                    const std::optional<std::string>& message,
                                    const TaskContext& context = {});
    // Commits the stopped merge `token` describes once every file is resolved and staged.
    MergeExecutionResult completeMerge(const MergeOperationToken& token, const std::string& message,
                                       const TaskContext& context = {});
    // Abandons the stopped merge `token` describes; HEAD must come back to where the merge began.
    MergeExecutionResult abortMerge(const MergeOperationToken& token, const TaskContext& context = {});
    // Reads the repository after Git ran a typed merge command and returns HEAD once it is exactly what
    // the command had to leave: the original HEAD after an abort, the incoming commit after a
    // fast-forward, else a merge commit of the original HEAD and the incoming commit, in that parent
    // order. Absent, with nothing read, for every other command. Replaces the session's snapshot (not
    // published) with what it read.
    // After a typed merge's Git failed: the merge commit when Git made exactly the reviewed merge anyway
    // (killed before it removed its merge state, which is then cleared), else nothing.
    std::optional<GitObjectID> mergeMadeDespiteFailure(const RepositoryCommand& command,
                                                       const TaskContext& context);
    std::optional<GitObjectID> verifyMergeResult(const RepositoryCommand& command,
                                                 const TaskContext& context = {});

    // ---- merge push and push destination ----

    // Where a push of one local branch goes, proved against Git's state of the moment.
    struct ExactPushDestination {
        // The push target's remote and its single push URL.
        TagPushDestination endpoint;
        // A digest of the repository's whole Git configuration when the endpoint was proved; two
        // proofs with equal tokens saw the same configuration.
        std::string configurationToken;

        friend bool operator==(const ExactPushDestination&, const ExactPushDestination&) = default;
    };

    // Refusals of the exact push destination. The operation name is quoted where the sentence builders
    // place it.
    static constexpr std::string_view pushMappingUnverifiedMessage =
        "The exact push mapping could not be verified.";
    static constexpr std::string_view pushDestinationAmbiguousMessage =
        "The branch's configured push destination changed or is ambiguous. Review its upstream and push "
        "settings.";
    static constexpr std::string_view remoteBranchUnverifiedMessage =
        "The exact remote branch could not be verified.";
    static std::string invalidPushInputMessage(std::string_view operationName);
    static std::string pushEndpointUnsupportedMessage(std::string_view operationName);
    static std::string checkedOutBranchChangedMessage(std::string_view operationName);
    static std::string activeOperationBlocksPushMessage(std::string_view operationName);

    // Proves that pushing `target` goes exactly where the local branch's own configuration sends it: the
    // branch is checked out at `expectedCommit`, its push (or upstream) remote and remote branch are the
    // target's, the remote has one supported push URL, and no Git operation is in progress. Changes
    // nothing. Throws CancellationError when cancelled or closed, GitCommandFailure (request:
    // references) with the sentences above, the push-tracking mapping's own refusals, and Git's errors
    // unchanged.
    ExactPushDestination resolveExactPushDestination(const PushTarget& target,
                                                     const GitObjectID& expectedCommit,
                                                     std::string_view operationName,
                                                     const TaskContext& context = {});
    // The object the remote at the endpoint's URL holds for `remoteReference`; nothing when it has no
    // such reference. Throws remoteBranchUnverifiedMessage for an answer that is no full object ID, and
    // Git's errors unchanged.
    std::optional<GitObjectID> readRemoteBranchObjectID(const TagPushDestination& endpoint,
                                                        const GitReferenceName& remoteReference,
                                                        CredentialInteractionPolicy credentials,
                                                        const TaskContext& context = {});
    // What the local remote-tracking reference of `remoteBranch` names now, read before a push to it;
    // nothing when it does not exist, is symbolic, cannot be named or cannot be read.
    std::optional<GitObjectID> readRemoteTrackingObjectID(const RemoteBranchTarget& remoteBranch);
    std::optional<GitObjectID> readRemoteTrackingObjectID(const std::optional<GitReferenceName>& tracking);
    // Once the remote was seen to hold `pushed`: moves that remote-tracking reference from `before`, the
    // value read before the push, to `pushed`, and only while it still holds `before`. A push by URL
    // leaves the reference where it was, so that the branch would read as ahead until the next fetch.
    // Nothing happens without a reference before; a failure leaves the reference for the next fetch.
    void followConfirmedPush(const RemoteBranchTarget& remoteBranch, const std::optional<GitObjectID>& before,
                             const GitObjectID& pushed);
    // Once the remote was seen to no longer hold the branch: deletes its remote-tracking reference, only
    // while it still holds `before`, the value read before the push; a push by URL leaves it listed
    // until a pruning fetch. Nothing happens without a reference before; a failure leaves it to that fetch.
    void followConfirmedRemoteDeletion(const std::optional<GitReferenceName>& tracking,
                                       const std::optional<GitObjectID>& before);
    // The remote's one push URL, when Git would use it as it stands: exactly one, of a supported
    // transport, not rewritten again by a URL rule, and without transport settings that a push by URL
    // would lose. A local path comes back absolute and standardised against the repository folder.
    TagPushDestination resolveTagPushEndpoint(const GitRemoteName& remote, const TaskContext& context = {});
    // SHA-256, as 64 lower-case hexadecimal digits, of the entries in the order given. Every field is
    // hashed as its exact bytes behind its length, so values that are not UTF-8 count too and no two
    // different lists share an encoding.
    static std::string configurationToken(std::span<const GitConfigurationEntry> entries);

    // The name the push after merge gives its destination checks.
    static constexpr std::string_view pushAfterMergeOperationName = "Push after merge";

    // Plans pushing the merge of `preview` to `pushTarget` once it has succeeded: the push must be of the
    // branch receiving the merge, its destination exact (proved twice, with the same outcome), and the
    // remote branch must exist. Only reads. Refusals are GitCommandFailure (request: operationContext)
    // with the sentences of MergePushPlan; the destination's refusals and Git's errors pass unchanged.
    MergePushPlan prepareMergePushPlan(const MergePreview& preview, const PushTarget& pushTarget,
                                       const TaskContext& context = {});
    // Pushes the receipt's merged commit as the plan reviewed it, after every change queued before it
    // and under the repository lease. Never merges again and never retries: called again with the same
    // target it checks the remote first and reports `published` without pushing when the remote already
    // holds the commit. Records a "Push Merged Commit" activity once the push is about to be sent.
    // Throws CancellationError when cancelled or closed; the refusals of MergedCommitPushTarget, the
    // failure of MergePushResult::commitNotOnRemoteFailure, and Git's errors before the push.
    MergePushResult pushMergedCommit(const MergedCommitPushTarget& target, const TaskContext& context = {});
    // Refuses unless the receipt is the successful merge the plan was made for, in this repository, and
    // the destination and the whole Git configuration are still those of the plan.
    void revalidateMergedCommitPush(const MergedCommitPushTarget& target, const TaskContext& context = {});

    // ---- comparisons ----

    // One exact comparison of two endpoints, read by a CompareReader in a task of its own that close()
    // and a stop of the caller cancel; calls are independent of each other and of changes. Throws
    // CancellationError when the session is closed or the caller stopped, at the start or when the
    // result arrives (a finished result is then dropped); the reader's errors pass on unchanged.
    CompareSnapshot readComparison(const CompareRequest& request, const TaskContext& context = {});
    // A further page of one side of `snapshot`, in the same way; the compare screen asks for 100.
    CompareCommitPage readCompareCommitPage(const CompareSnapshot& snapshot, CompareSide side,
                                            std::int64_t skip, std::int64_t limit,
                                            const TaskContext& context = {});

    // ---- automatic fetch ----

    // The target of a silent fetch of the checked-out branch's upstream: its remote, with that remote's
    // own branch mappings and one verified fetch URL, read afresh from Git. Nothing when there is no
    // upstream to fetch (a detached HEAD, no remote setting or a local one). Throws
    // AutomaticFetchUnavailable when the branch's upstream settings or the remote cannot be fetched
    // silently, CancellationError when cancelled or closed, and the runner's errors unchanged.
    std::optional<AutomaticFetchContext> resolveAutomaticFetchContext(const TaskContext& context = {});
    // The effective configuration entries as Git lists them, in order.
    std::vector<GitConfigurationEntry> readAutomaticFetchConfiguration(const TaskContext& context = {});
    // The context of `remote` built from `entries` (all of them go into the fingerprint) and the URL
    // Git reports for it; the references are absent for a fetch of the whole remote.
    AutomaticFetchContext makeRemoteFetchContext(const GitRemoteName& remote,
                                                 const std::vector<GitConfigurationEntry>& entries,
                                                 const std::optional<GitReferenceName>& localReference,
                                                 const std::optional<GitReferenceName>& upstreamReference,
                                                 const TaskContext& context = {});
    // The configuration rules of a silent fetch of `remote`; reads no state.
    static void validateSilentFetchConfiguration(const std::vector<GitConfigurationEntry>& entries,
                                                 const GitRemoteName& remote);

    // A window's silent fetch of `fetchContext` (resolved by the caller), queued behind every change
    // of this session and run under the repository lease. It runs only while automatic fetch is allowed,
    // no operation is in progress, the target is unchanged and `coordinator` finds it due after
    // `interval`; it is then recorded there exactly once. Returns the snapshot after the fetch, or the
    // current one when nothing was fetched. Throws AutomaticFetchUnavailable with
    // AutomaticFetchTarget::changedWhileWaitingReason when the target changed before the fetch began,
    // and the fetch's own failure after recording it. The session's own coordinator when none is given.
    RepositorySnapshot performAutomaticFetch(const AutomaticFetchContext& fetchContext,
                                             std::chrono::duration<double> interval,
                                             AutomaticFetchCoordinator* coordinator = nullptr,
                                             const TaskContext& context = {});
    // The library's silent fetch: as above, and without re-reading the repository afterwards.
    RepositorySnapshot performLibraryAutomaticFetch(const AutomaticFetchContext& fetchContext,
                                                    std::chrono::duration<double> interval,
                                                    AutomaticFetchCoordinator* coordinator = nullptr,
                                                    const TaskContext& context = {});
    // The command gate's automatic fetch of one remote; the caller holds the queue turn and the lease.
    // Refuses any remote but the configured upstream's with AutomaticFetchTarget::otherRemoteReason.
    RepositorySnapshot automaticFetchContextForRemote(const GitRemoteName& remote,
                                                      const TaskContext& context = {});
    // Off when the session is made; a queued or running automatic fetch stops at its next check.
    void setAutomaticFetchAllowed(bool allowed);

    // ---- tag details ----
    static constexpr std::string_view chooseExactTagMessage = "Choose an exact local tag reference.";
    static constexpr std::string_view tagDetailsUnreadableMessage =
        "The exact tag details could not be read. Refresh Tags.";
    static constexpr std::string_view nestedTagUnresolvedMessage =
        "The nested tag target could not be resolved.";
    static constexpr std::string_view tagChangedWhileLoadingMessage =
        "The tag changed while its details were loading. Refresh Tags.";

    // What the local tag `reference` ("refs/tags/<name>") is right now, as full object IDs. For a tag of
    // a tag, the target is the object reached by peeling every level, and the tag is read a second time
    // to catch a move meanwhile. Refusals are GitCommandFailures of the references request with the
    // sentences above; no Git runs for a reference that is no valid local tag. Takes no lease and
    // changes nothing.
    TagDetails readExactTagDetails(const GitReferenceName& reference, const TaskContext& context = {});

    // ---- fetch and pull dispatch ----
    static constexpr std::string_view libraryOperationRequiredMessage =
        "Open a dedicated Library operation before preparing its target.";
    static constexpr std::string_view libraryStatusUnverifiedMessage =
        "Repository status could not be verified. Refresh before trying the operation again.";

    // A user's Fetch or Pull, run exactly as given, with the shared automatic-fetch bookkeeping: a Fetch
    // of a remote whose target can be described silently is skipped when a fetch of that target runs
    // or succeeded at or after `requestedAt`, and every coordinated outcome is recorded. Fetch All
    // fetches each remote that takes part this way, one after another. Any other command goes to the
    // runner unchanged. The caller holds the queue turn and the repository lease; `beforeExecution` is
    // checked right before Git runs.
    RepositorySnapshot dispatchCommand(const RepositoryCommand& command, Date requestedAt,
                                       const MutationPrecondition& beforeExecution,
                                       const TaskContext& context = {});
    // Claims this session for a library operation, refreshes it and returns the snapshot once status,
    // references, remotes and the operation in progress were all read without failure.
    RepositorySnapshot refreshLibrarySyncSnapshot(const TaskContext& context = {});

    // ---- rebase ----
    // Refusals of a reviewed rebase, each a GitCommandFailure without an exit status whose request is the
    // rebase command.
    static constexpr std::string_view rebaseUnverifiedMessage =
        "Could not verify the repository before rebasing.";
    static constexpr std::string_view rebaseOperationInProgressMessage =
        "Another Git operation is already in progress.";
    static constexpr std::string_view rebaseWorkingCopyNotCleanMessage =
        "Commit, stage, or discard all staged, unstaged, and untracked changes before rebasing. Vandrel does "
        "not auto-stash.";
    static constexpr std::string_view operationStopUnreadableMessage =
        "Could not read the stopped operation. Refresh the repository before continuing.";
    static constexpr std::string_view operationStopActionMessage =
        "Only a skip or an abort is bound to a review.";
    // Follows the path of a repository that stands where a skip or abort writes a file.
    static constexpr std::string_view repositoryInTheWayMessage =
        " holds a Git repository that Git would delete; move it and try again.";

    // Rebases the checked-out branch onto the exact commit the preview showed, after every change queued
    // before it on this session. Under the repository lease it reads the repository afresh and refuses
    // when the preview has nothing to do (RebasePreview::noExecutableActionMessage), another operation is
    // in progress, the working copy holds any change (untracked files included; nothing is ever stashed),
    // or the branch, HEAD, source or target moved since the preview (the WorkflowGuardMessages
    // sentences). Then runs the one rebase command through the command runner, journaled with the
    // preview's context. A rebase Git stops part-way (a conflict) returns the snapshot with the operation
    // paused rather than failing. Throws CancellationError at once on a closed session (nothing queued)
    // and when the session closes before the rebase's Git run begins. A caller that stops while the
    // rebase waits for its turn or for the lease gets CancellationError, and nothing of the rebase runs;
    // once the lease is held, a stop changes nothing: the rebase runs to its end and the caller still
    // gets its outcome.
    RepositorySnapshot runRebase(const RebasePreview& preview, const TaskContext& context = {});

    // What a skip or abort confirmation of the stopped rebase, cherry-pick or revert shows, read from Git
    // and the Git directory now (OperationStopReview). Takes no lease, publishes nothing. Throws
    // GitCommandFailure (request: operation context) with operationStopUnreadableMessage when the status,
    // the staged changes, the references or the operation cannot be read, no such operation is in
    // progress, or a file of its state is no plain file; the runner's errors pass through.
    OperationStopReview reviewOperationStop(const TaskContext& context = {});
    // Runs `command`, the skip or abort of a stopped rebase or the abort of a stopped cherry-pick or
    // revert, of the kind `review` was read for, after every change queued before it and under the
    // repository lease, once a fresh review shows exactly what `review` showed. Otherwise refuses, with
    // nothing run, with reviewedStateChangedMessage (a GitCommandFailure without an exit status whose
    // request is the command); a cherry-pick or revert that is no longer in progress at all is refused
    // the same way with cherryPickEndedMessage or revertEndedMessage (OperationStopReview.hpp), as there
    // is nothing left to review again. A repository of the user's where Git would write a file (a
    // folder holding a ".git" that Git deletes with the folder in its way) refuses the command with its
    // path followed by repositoryInTheWayMessage, nothing run. Then runs the command as `execute` does, its
    // journal entry carrying the recovery artifact of what the reset discards. Any other command is
    // refused with operationStopActionMessage.
    RepositorySnapshot performReviewedOperationStop(const RepositoryCommand& command,
                                                    const OperationStopReview& review,
                                                    const TaskContext& context = {});

    // The working copy's status without ignored files, as Git answers now; the caller checks the case.
    // Takes no lease, publishes nothing; the runner's errors pass through.
    GitResponse readVerificationStatus(const TaskContext& context = {});
    // Every reference, as Git answers now; the same rules.
    GitResponse readVerificationReferences(const TaskContext& context = {});

    // ---- commit checkout ----
    static constexpr std::string_view checkoutDestinationUnavailableMessage =
        "This checkout destination is unavailable. Review the branch choice, working copy and active "
        "operation before trying again.";
    static constexpr std::string_view checkoutUnverifiedMessage =
        "Could not verify the repository before checkout.";
    static constexpr std::string_view checkoutActiveOperationMessage =
        "Finish the active Git operation before checking out a commit.";
    static constexpr std::string_view checkoutChangesPresentMessage =
        "Commit, stage, or discard all staged, unstaged, untracked, and conflicted changes before checkout. "
        "Vandrel never stashes or discards them implicitly.";
    static constexpr std::string_view checkoutHEADChangedMessage =
        "HEAD changed after the checkout preview. Open the preview again.";
    static constexpr std::string_view checkoutLocalBranchChangedMessage =
        "The selected local branch changed after the checkout preview. Open the preview again.";
    static constexpr std::string_view checkoutWorktreesUnverifiedMessage =
        "Could not verify linked worktrees before checkout.";
    static constexpr std::string_view checkoutBranchInWorktreeMessage =
        "This branch is already checked out in a worktree. Open that worktree instead.";
    static constexpr std::string_view checkoutBranchNameConflictMessage =
        "The local branch name is invalid or conflicts with an existing branch. Open the preview again.";
    static constexpr std::string_view checkoutNewBranchChangedMessage = "The new local branch changed.";

    // Checks out the commit of `preview` onto `destination`, after every change queued before it on this
    // session and under the repository lease for the whole run. Everything the preview promised is read
    // again from Git first; a difference refuses with one of the sentences above (a GitCommandFailure
    // carrying the checkout command and no exit status) before anything changes. A new branch is made
    // without an upstream; a tracking branch then gets its upstream in a second journaled change, and
    // when that step fails the branch stays and the failure says so (retainedBranchMessage). Throws
    // CancellationError on a closed session (nothing queued) and when the caller stops before the change
    // is made; the runner's and Git's errors unchanged.
    RepositorySnapshot checkoutCommit(const CommitCheckoutPreview& preview,
                                      const CommitCheckoutDestination& destination,
                                      const TaskContext& context = {});
    // What a failed upstream step reports: the branch was created and must not be created again.
    static std::string retainedBranchMessage(const GitBranchName& name, std::string_view description);

    // ---- conflict resolution ----
    // Refusals of the conflict-resolution save. Each is a GitCommandFailure without an exit status whose
    // request is `conflictIndex` with the conflicted path.
    static constexpr std::string_view resolutionPreviewRequiredMessage =
        "Reload this conflict before saving. An exact resolution preview is required.";
    static constexpr std::string_view conflictMarkersRemainMessage =
        "Result still contains conflict markers. Remove them before saving and staging.";
    static constexpr std::string_view conflictChangedSinceLoadingMessage =
        "The file, index, HEAD, or Git operation changed. Reload the conflict before saving your resolution.";
    static constexpr std::string_view conflictChangedDuringRecoveryMessage =
        "The conflict changed during recovery preparation. Reload before saving.";
    static constexpr std::string_view conflictChangedBeforeWritingMessage =
        "The conflict changed. Reload before saving.";
    static constexpr std::string_view stagingUnconfirmedMessage =
        "The resolution was saved, but Git did not confirm staging. Review the working copy.";
    static constexpr std::string_view unresolvedIndexEntryMessage =
        "Git still reports an unresolved index entry. Review the working copy.";
    static constexpr std::string_view wholeVersionUnavailableMessage =
        "This version of the file is not part of the conflict. Reload the conflict.";
    static constexpr std::string_view wholeVersionNotExactMessage =
        "Git cannot write this version to the working file in a form that stages as the same content. "
        "Nothing was written; resolve this file outside Vandrel.";
    static constexpr std::string_view wholeVersionNotStagedMessage =
        "Git staged different content than the chosen version. The original working file is kept in "
        "Activity & Recovery; review the working copy.";
    // A write FileAccessError, not a Git refusal.
    static constexpr std::string_view resolutionTooLargeMessage =
        "The resolution is too large to save safely.";
    // What the journal records of a save that failed once it had begun.
    static constexpr std::string_view conflictResolutionIncompleteDiagnostics =
        "Conflict resolution did not complete. Review the working copy and the saved original file.";
    // The largest result written; a result of exactly this size is accepted.
    static constexpr std::size_t maximumResolutionBytes = 134'217'728;
    // The artifact component holding the working file as it was before the save.
    static constexpr std::string_view originalWorktreeFileName = "original-worktree";

    // Paths in byte order.
    struct ConflictPathOrder {
        bool operator()(const RepositoryPath& a, const RepositoryPath& b) const noexcept {
            return a.bytes < b.bytes;
        }
    };
    // The unmerged index entries of each conflicted path, each list in Git's order.
    using ConflictIndexEntriesByPath =
        std::map<RepositoryPath, std::vector<ConflictIndexEntry>, ConflictPathOrder>;

    // The conflicts a stash application left behind, as recorded when it stopped. While HEAD stays where it
    // was, no operation is in progress and a path's unmerged entries are still these, a resolution token
    // of that path names the application.
    struct StashConflictObservation {
        GitObjectID head;
        StashConflictCorrelation correlation;
        // Never empty in a kept observation.
        ConflictIndexEntriesByPath entries;

        friend bool operator==(const StashConflictObservation&, const StashConflictObservation&) = default;
    };

    // The unmerged index entries of every conflicted path, read one path after another between two reads
    // of the status and of the operation in progress. Nothing unless HEAD is `expectedHEAD` in both
    // status reads, there is at least one conflict, no operation is in progress in either read, every
    // path's entries are a supported regular-file conflict, and the conflicted paths did not change
    // meanwhile. Never throws: a Git failure, a cancellation or a closed session give nothing.
    std::optional<ConflictIndexEntriesByPath> readConflictIndexEntries(const GitObjectID& expectedHEAD,
                                                                       const TaskContext& context = {});
    // Replaces what the session knows of a stash application's conflicts; an observation without entries
    // is dropped. Refreshes and conflict reads narrow or clear it from then on.
    void recordStashConflictObservation(std::optional<StashConflictObservation> observation);
    std::optional<StashConflictObservation> stashConflictObservation() const;

    // Writes `result` over the document's conflicted file and stages it, after every change queued before
    // it on this session and under the repository lease, once the file, index, HEAD, operation and stash
    // correlation are still exactly those of the document's token; the working file as it was is kept as
    // a recovery artifact first. Returns the snapshot of a full refresh after staging. A document without
    // a token, or whose token names another path, is refused with resolutionPreviewRequiredMessage before
    // anything else, even on a closed session. Throws CancellationError on a closed session (nothing is
    // queued), and when the caller stops or the session closes before the file is written.
    RepositorySnapshot
    saveConflictResolution(const ConflictDocument& document, std::span<const std::uint8_t> result,
                           const std::optional<WorkingCopyActionScope>& scope = std::nullopt,
                           const TaskContext& context = {});
    // Writes the whole version of index stage `stage` (2 ours, 3 theirs) over the document's conflicted
    // file, as saveConflictResolution does, in the form Git itself writes to the working file (its
    // filters, line endings and working-tree encoding applied) and with the stage's mode, and stages
    // exactly the stage's object and mode, whatever staging the written file would give. Refused before
    // anything is written with wholeVersionUnavailableMessage when the stage is not part of the conflict,
    // and with wholeVersionNotExactMessage when Git cannot read that form back for staging at all; a
    // staged entry that is not the stage's object afterwards fails with wholeVersionNotStagedMessage
    // (the original working file is kept in the recovery artifact).
    RepositorySnapshot
    saveConflictWholeVersion(const ConflictDocument& document, std::int64_t stage,
                             const std::optional<WorkingCopyActionScope>& scope = std::nullopt,
                             const TaskContext& context = {});
    // A save without a resolution preview: always refused with resolutionPreviewRequiredMessage.
    [[noreturn]] void saveConflictResolutionWithoutPreview(const RepositoryPath& path) const;

    // ---- library sync operations ----
    static constexpr std::string_view chooseQuickOperationMessage = "Choose one supported quick operation.";
    static constexpr std::string_view upstreamBeforePullOnlyMessage =
        "Only a confirmed upstream choice may precede Pull.";
    static constexpr std::string_view forcePushNeedsReviewMessage =
        "Force Push requires its dedicated review.";
    static constexpr std::string_view unavailableFromLibraryMessage =
        "This command is unavailable from Library.";
    static constexpr std::string_view repositoryUnverifiedMessage =
        "The exact repository and configuration could not be verified.";
    static constexpr std::string_view pushDestinationUnverifiedMessage =
        "The push destination could not be verified.";
    static constexpr std::string_view fetchDestinationUnverifiedMessage =
        "The fetch destination could not be verified.";
    static constexpr std::string_view oneExactEndpointMessage =
        "Quick operations need one exact remote endpoint. Review this remote in the repository window.";
    static constexpr std::string_view branchChangedWhilePreparingMessage =
        "The checked-out branch changed while preparing this operation. Refresh before continuing.";
    static constexpr std::string_view chooseOperationFirstMessage = "Choose an operation first.";
    static constexpr std::string_view checkOutLocalBranchMessage =
        "Check out a local branch and finish the active operation before continuing.";
    static constexpr std::string_view upstreamChoiceOtherBranchMessage =
        "The upstream choice belongs to a different branch.";
    static constexpr std::string_view configuredUpstreamChangedMessage =
        "The configured upstream changed while preparing this operation. Review its destination again.";
    static constexpr std::string_view pushSourceChangedMessage =
        "The push source is no longer the checked-out branch.";
    static constexpr std::string_view configuredPushBranchChangedMessage =
        "The configured push branch changed while preparing this operation. Review its destination again.";
    static constexpr std::string_view reviewNoLongerCurrentMessage =
        "This review is no longer current. Review the operation again.";
    static constexpr std::string_view changedAfterReviewMessage =
        "The branch, HEAD, upstream or remote configuration changed after review. The operation was stopped; "
        "review it again before continuing.";
    static constexpr std::string_view upstreamChangedBeforePullMessage =
        "Upstream changed, but the receiving branch or configuration changed before Pull. Review the "
        "repository; Pull was not retried.";
    // Stands before the cause of every failure of the Pull that follows a set upstream; the blank at
    // its end separates the two.
    static constexpr std::string_view upstreamSetPullIncompleteMessage =
        "The upstream was set, but Pull did not complete. The upstream change was kept. Pull was not "
        "retried. Review the repository before trying again. ";

    // A library quick operation takes three steps on a session of its own: refreshLibrarySyncSnapshot,
    // then prepareLibrarySyncPreview, whose preview the user reviews, then runLibrarySyncPreview with
    // that preview. Every refusal is a GitCommandFailure (request: status without ignored files, no exit
    // status) with one of the sentences above.

    // Reads the repository, checks that the commands (one Fetch, Pull or Push, or setting the checked-out
    // branch's upstream followed by Pull) fit it and keeps the facts read for the run. Only reads. The
    // session's earlier previews can no longer run, whatever the outcome. Throws CancellationError when
    // cancelled or closed, or when another preparation or a run began meanwhile; Git's errors unchanged.
    LibrarySyncPreview prepareLibrarySyncPreview(const std::vector<RepositoryCommand>& commands,
                                                 const TaskContext& context = {});
    // The remote and remote branch of the commands, when the library may run them.
    static LibrarySyncTarget librarySyncTarget(const std::vector<RepositoryCommand>& commands);
    // Whether the commands fit the facts: a checked-out branch, and the configured upstream or push
    // branch the command names.
    static void verifyLibrarySyncCommands(const std::vector<RepositoryCommand>& commands,
                                          const LibrarySyncFacts& facts);
    // Runs a preview this session prepared, once: behind the session's queued changes and under the
    // repository lease, after reading the facts again and finding them unchanged, and once more right
    // before Git starts for each command. Stops without an error, returning the snapshot, when a command
    // leaves an operation in progress or conflicts. A failure after the upstream was set is reported as
    // such, with the cause's credentials removed.
    RepositorySnapshot runLibrarySyncPreview(const LibrarySyncPreview& preview,
                                             const TaskContext& context = {});

    // ---- reviewed workflow frame ----
    // Leaves the mutation state of a stash write: the last step on every way out of a stash creation
    // or apply that marked its change. Gives up the folder access that close() left to it.
    void finishStashWrite();

    // ---- working-copy file actions ----
    // Refusals of the file-action review and its execution. Each is a GitCommandFailure without an exit
    // status whose request is the status read without ignored files, except the missing recovery
    // storage (recoveryStorageUnavailableMessage), whose request is the command about to run.
    static constexpr std::string_view distinctFileOccurrencesMessage =
        "Select one or more distinct file occurrences.";
    static constexpr std::string_view batchUnstageNeedsHEADMessage =
        "Batch unstaging needs an existing HEAD commit.";
    static constexpr std::string_view staleFileSelectionMessage =
        "The selected set includes a stale file, conflict, submodule or rename. Review those separately.";
    static constexpr std::string_view fileActionSectionMessage =
        "Every selected occurrence must support this action in the same section. No file was changed.";
    static constexpr std::string_view unsupportedFileIndexEntryMessage =
        "The selected file has an unsupported or conflicted index entry.";
    static constexpr std::string_view exactTrashPathsMessage =
        "Move to Trash requires existing regular files with exact supported paths.";
    static constexpr std::string_view selectionChangedWhilePreparingMessage =
        "The working copy changed while preparing the selection. Select the files again.";
    static constexpr std::string_view trashWithoutRestoreMessage =
        "Move to Trash cannot use a Git restore command.";
    static constexpr std::string_view discardNotPreservedMessage =
        "Could not preserve the selected changes before discarding them.";
    // What the journal keeps of a batch whose files were not all confirmed.
    static constexpr std::string_view fileActionUnconfirmedDiagnostics =
        "The selected-file operation was not fully confirmed.";
    // The artifact component that keeps the discarded edits of tracked files.
    static constexpr std::string_view trackedDiscardPatchFileName = "tracked-worktree.patch";
    // From this many paths on, a review reads the whole index once instead of once per path.
    static constexpr std::size_t wholeIndexReadThreshold = 8;

    // Reviews `action` on the files at `paths` (in that order) and binds it to what was read: each
    // file's status entry, index entries and working-file version, HEAD's branch state and the
    // operation in progress. Only reads; takes no lease and does not wait for changes. Refused with the
    // sentences above (and WorkingCopyFilePreview::activeOperationMessage) when the action cannot take
    // the batch as a whole or the status moved while the files were read; CancellationError when the
    // caller stopped or the session closed; the errors of Git and of the file reader unchanged.
    WorkingCopyFilePreview previewWorkingCopyFileAction(const std::vector<RepositoryPath>& paths,
                                                        WorkingCopyFileAction action,
                                                        const TaskContext& context = {});
    // Carries out a reviewed batch after every change queued before it on this session and under the
    // repository lease, once the same review made again equals `preview`
    // (WorkingCopyFilePreview::changedMessage otherwise). Discard keeps the tracked edits as a recovery
    // artifact first. Once Git has been asked to act, the answer is one verified row per file, never an
    // error: a failure of Git or a file that did not reach the requested state shows in its row. The
    // repository is refreshed before any outcome is returned. Throws CancellationError on a closed
    // session (nothing queued) and when stopped before the journal entry.
    WorkingCopyFilesResult
    performWorkingCopyFileAction(const WorkingCopyFilePreview& preview,
                                 const std::optional<WorkingCopyActionScope>& scope = std::nullopt,
                                 const TaskContext& context = {});

    // ---- move to trash and ignore rules ----
    // Refusals of Move to Trash; their request is the status without ignored files.
    static constexpr std::string_view trashRecoveryStorageRequiredMessage =
        "Recovery storage is required before moving files to Trash.";
    static constexpr std::string_view trashFileChangedBeforeBackupMessage =
        "A selected file changed before backup. No file was moved.";
    static constexpr std::string_view trashFileOrRepositoryChangedMessage =
        "This file or the repository changed. Remaining files were kept.";
    static constexpr std::string_view trashPathNotRepresentableMessage =
        "This file path cannot be represented exactly for the system Trash.";
    // What the activity of each file says when it did not complete.
    static constexpr std::string_view trashPreparationStoppedDiagnostics =
        "Preparation stopped before any file was moved.";
    static constexpr std::string_view trashNotConfirmedDiagnostics = "Move to Trash was not fully confirmed.";
    static constexpr std::string_view trashFileNotMovedDiagnostics = "This file was not moved.";
    static constexpr std::string_view trashActivityTitle = "Move File to Trash";

    // Refusals of Add Ignore Rule; their request is the status without ignored files.
    static constexpr std::string_view ignoreFileNotUntrackedMessage =
        "This file is no longer untracked. Refresh the working copy. Ignoring never stops tracking a file.";
    static constexpr std::string_view ignoreLocalExcludeUnresolvedMessage =
        "Git's local exclude location could not be resolved.";
    static constexpr std::string_view ignoreFileChangedMessage =
        "The ignore file changed. Refresh the preview.";
    static constexpr std::string_view ignoreRecoveryUnavailableMessage =
        "Recovery storage is unavailable. The ignore file was not changed.";
    static constexpr std::string_view ignoreChangedDuringPreparationMessage =
        "The file or ignore destination changed during preparation. Refresh the preview.";
    static constexpr std::string_view ignoreDestinationChangedMessage =
        "The file or ignore destination changed. Refresh the preview.";
    static constexpr std::string_view ignoreNotInstalledDiagnostics =
        "No ignore rule was installed. Refresh its preview before retrying.";
    static constexpr std::string_view ignoreNeedsReviewDiagnostics =
        "The ignore rule was saved; its effect requires review.";
    static constexpr std::string_view ignoreActivityTitle = "Add Ignore Rule";
    static constexpr std::string_view ignoreSharedDetail = "Shared .gitignore";
    static constexpr std::string_view ignoreLocalDetail = "Local exclude file";

    // The exact line that ignores `path` by `rule` in `destination`, and what that file holds now. Only
    // an untracked file with nothing of it staged qualifies, never the root ".gitignore" itself. A read:
    // not queued behind changes. Throws GitCommandFailure with the sentences above or the rule's
    // unsupported-rule sentence, IgnoreFileAccess's FileAccessError, Git's errors, or CancellationError.
    IgnorePreview previewIgnoreRule(const RepositoryPath& path, const IgnoreRule& rule,
                                    IgnoreDestination destination, const TaskContext& context = {});
    // Adds the reviewed line, as a reviewed workflow under the repository lease and the ignore-policy
    // lease of the file, while every preview made again equals `preview` and the file still has the
    // reviewed version; the original file is kept as an `ignoreRules` artifact and the change recorded
    // as an activity first. Nothing is written when the line is present already. Git's answer on the
    // effect becomes the result's warning, never a failure.
    IgnoreResult applyIgnoreRule(const IgnorePreview& preview, const TaskContext& context = {});

    // ---- stash reviews and apply ----
    // Refusals of the stash reviews and of stash apply: GitCommandFailure values without an exit status
    // whose request is `stashes`.
    static constexpr std::string_view stashWorkingCopyUnverifiedMessage =
        "Could not verify the working copy for Stashes. Refresh and try again.";
    static constexpr std::string_view stashTreeUnreadableMessage = "The exact stash tree could not be read.";
    static constexpr std::string_view stashIndexFlagsUnverifiedMessage =
        "The index flags could not be verified.";
    static constexpr std::string_view stashConversionPolicyUnreadableMessage =
        "The selected files' Git conversion policy could not be read.";
    static constexpr std::string_view stashWorkingFileChangedMessage =
        "A working file changed. Review the stash again without overwriting the newer file.";
    static constexpr std::string_view stashCreationSparseCheckoutUnverifiedMessage =
        "Could not verify sparse-checkout state.";
    static constexpr std::string_view stashCreationStateChangedMessage =
        "The working copy changed while preparing the stash. Refresh Preview.";
    static constexpr std::string_view stashSourceUnavailableMessage =
        "The stash source no longer exists or is not a commit.";
    static constexpr std::string_view stashFilesUnreadableMessage =
        "The saved stash files could not be read.";
    static constexpr std::string_view unsupportedStashGraphMessage =
        "This object does not have a supported standard stash graph.";
    static constexpr std::string_view unsupportedUntrackedParentMessage =
        "The stash's untracked parent is not a supported root commit.";
    static constexpr std::string_view stashApplySparseCheckoutUnverifiedMessage =
        "Could not verify sparse checkout.";
    static constexpr std::string_view stashApplyStateChangedMessage =
        "The receiving working copy changed. Refresh Apply Preview.";

    // The four reads every stash review and re-check starts from, made at once.
    struct StashWorkingCopyState {
        RepositoryStatus status;
        std::optional<RepositoryOperationContext> operation;
        // The whole index, in index order.
        std::vector<StashIndexEntry> indexEntries;
        std::vector<GitConfigurationEntry> configuration;
    };

    // Status, operation in progress, index and configuration. Throws CancellationError when cancelled
    // or closed, stashWorkingCopyUnverifiedMessage for an answer of another kind, the runner's errors
    // unchanged.
    StashWorkingCopyState readStashWorkingCopyState(const TaskContext& context = {});
    // Every file entry of the commit's tree, recursively, at stage 0. stashTreeUnreadableMessage for an
    // object ID that is not full or an answer of another kind.
    std::vector<StashIndexEntry> readExactStashTree(const GitObjectID& objectID,
                                                    const TaskContext& context = {});
    // False when one of `paths` carries the assume-unchanged, intent-to-add or skip-worktree flag.
    bool stashPathsHaveSupportedIndexFlags(const std::vector<RepositoryPath>& paths,
                                           const TaskContext& context = {});
    // The canonical digest of each path's conversion attributes, in the order given.
    std::string stashAttributesDigest(const std::vector<RepositoryPath>& paths,
                                      const TaskContext& context = {});
    // Each token's working file must still have its version (none for the paths in `mustBeMissing`);
    // throws stashWorkingFileChangedMessage at the first that has not, the reader's errors unchanged.
    void verifyStashWorkingFiles(const std::vector<StashPathToken>& tokens,
                                 const std::vector<RepositoryPath>& mustBeMissing,
                                 const TaskContext& context = {});

    // The review of saving `scope` as a stash. Only reads; does not wait for running changes. What
    // keeps the stash from being created is the preview's blocking reason (the last failing check);
    // a repository that changed between the review's two state reads, or a working file changed after
    // them, throws instead.
    StashCreatePreview previewStashCreation(const StashCreateScope& scope, bool includeUntracked,
                                            const TaskContext& context = {});

    // The parents of a commit, in Git's order; stashSourceUnavailableMessage for an object ID that is
    // not full or an answer of another kind.
    std::vector<GitObjectID> readStashCommitParents(const GitObjectID& objectID,
                                                    const TaskContext& context = {});
    // The files changed from `parent` (nothing: the empty tree) to `commit`.
    std::vector<DiffFileSummary> readStashContentsOverview(const std::optional<GitObjectID>& parent,
                                                           const GitObjectID& commit,
                                                           const TaskContext& context = {});
    // Checks that `objectID` has the graph Git's stash command writes and lists its saved files.
    StashContents verifyStashGraph(const GitObjectID& objectID, const TaskContext& context = {});

    // The review of applying the stash `objectID` to this working copy. Only reads; does not wait for
    // running changes. Blocking findings become the preview's blocking reason (the last failing check);
    // a receiving repository changed between the two state reads, or a working file changed after them,
    // throws instead.
    StashApplyPreview previewStashApply(const GitObjectID& objectID, bool restoreIndex,
                                        const TaskContext& context = {});

    // The status read that never fails: Git's answer whatever its case, or nothing when the read
    // failed.
    std::optional<GitResponse> readStatusIfAvailable(const TaskContext& context = {});

    // Refusals of stash apply before anything is written (request `stashes`, no exit status).
    static constexpr std::string_view stashApplyReviewChangedMessage =
        "The receiving checkout or stash changed. Review Apply again.";
    static constexpr std::string_view stashApplyRecoveryRequiredMessage =
        "Recovery storage is required before applying a stash.";
    static constexpr std::string_view stashApplyFileChangedBeforeBackupMessage =
        "A receiving file changed before backup. Apply did not start.";
    static constexpr std::string_view stashApplyChangedBeforeApplyMessage =
        "The receiving checkout changed before Apply. Nothing was applied.";
    // What the activity of an apply records.
    static constexpr std::string_view stashApplyStaleDiagnostics =
        "Apply preparation became stale before any working-file write.";
    static constexpr std::string_view stashApplyDiagnostics =
        "Apply did not finish cleanly. The source stash and private backups are retained.";
    // The outcome's message, one per disposition.
    static constexpr std::string_view stashAppliedMessage = "Stash applied. The source stash is retained.";
    static constexpr std::string_view stashAppliedWithConflictsMessage =
        "Stash applied with conflicts. Resolve the actual unmerged files; the source stash is retained.";
    static constexpr std::string_view stashApplyFailedMessage =
        "Apply did not finish. Inspect Working Copy before retrying; the source stash and original-file "
        "backups are retained.";
    static constexpr std::string_view stashApplyUnconfirmedMessage =
        "Apply is unconfirmed. Inspect Working Copy before retrying; the source stash and original-file "
        "backups are retained.";

    // Applies a confirmed apply review with Git's stash apply, behind every change queued before it and
    // under the repository lease, once the review still holds and every touched file is backed up in a
    // recovery artifact. Refusals and errors before Git runs are thrown (the activity, once written, is
    // finished as failed, or interrupted when stopped); once Git has run, every ending is an outcome.
    // The stash always stays in the stash list.
    StashApplyOutcome applyStash(const StashApplyPreview& preview, const TaskContext& context = {});

    // ---- stash creation ----
    // Saves the confirmed changes of `preview` as a stash and cleans them from the working copy, behind
    // every earlier change and under the repository lease. Once the frame has let it run it always
    // returns an outcome stating the last confirmed effect; it throws only a CancellationError for a
    // request stopped or closed before that.
    StashCreateOutcome createStash(const StashCreatePreview& preview,
                                   const std::optional<std::string>& message,
                                   const TaskContext& context = {});

    // The steps that prove, at fixed points of a creation, that the repository is still the reviewed
    // one and that the built objects hold exactly the reviewed content. Refusals are GitCommandFailure
    // (request: stashes, no exit status); the errors of the reads they make pass unchanged.
    void revalidateStashCreationPreview(const StashCreatePreview& preview, const TaskContext& context = {});
    // Keeps the object under the activity's hidden recovery reference "original", which must not exist.
    void retainOriginalStashObject(const GitObjectID& objectID, const UUID& activityID,
                                   const TaskContext& context = {});
    // The Git-converted content of the files to save, each checked against its reviewed version before
    // and after Git converts them all in one run.
    StashSavedContent captureSavedStashContent(const StashCreatePreview& preview,
                                               const std::vector<StashIndexEntry>& indexEntries,
                                               const std::vector<RepositoryPath>& untrackedPaths,
                                               const TaskContext& context = {});
    void verifyPreparedStashObjects(const StashPreparedObjects& objects,
                                    const StashObjectPreparation& preparation,
                                    const TaskContext& context = {});

    // Before each cleanup step: nothing changed since the review but what the cleanup did itself.
    // `completedPaths` are no longer checked; `trashedPaths` must have no working file.
    void guardStashCleanupStep(const StashCreatePreview& preview,
                               const std::vector<RepositoryPath>& completedPaths,
                               const std::vector<RepositoryPath>& trashedPaths, bool checkAttributes,
                               const TaskContext& context = {});
    // After the last cleanup step: the selected paths are back at HEAD, except the kept untracked files,
    // and nothing else changed.
    void verifyStashCleanupResult(const StashCreatePreview& preview,
                                  const std::vector<RepositoryPath>& keptUntrackedPaths,
                                  const TaskContext& context = {});

    // ---- force push and tag publication ----

    // Refusals of the remote tag state read and of tag publication (request: references, no exit
    // status).
    static constexpr std::string_view tagObjectIDRequiredMessage = "An exact tag object ID is required.";
    static constexpr std::string_view tagDestinationChangedMessage =
        "The remote push destination changed. Refresh the publication preview.";
    static constexpr std::string_view remoteTagStateUnreadableMessage =
        "The remote tag state could not be read.";
    static constexpr std::string_view tagDestinationChangedWhileCheckingMessage =
        "The remote push destination changed while checking its tags. Refresh the publication preview.";
    static constexpr std::string_view invalidRemoteTagObjectIDMessage =
        "The remote returned an invalid tag object ID.";
    static constexpr std::string_view localTagChangedMessage =
        "The local tag changed. Refresh its publication preview.";
    static constexpr std::string_view localTagOrDestinationChangedMessage =
        "The local tag or push destination changed. Refresh its publication preview.";
    static constexpr std::string_view differentRemoteTagMessage =
        "A different tag object already exists on this remote. Vandrel will not replace it.";
    static constexpr std::string_view tagNotPublishedMessage =
        "The tag was not published. The local tag is retained. Retry Push after resolving the remote error.";
    static constexpr std::string_view remoteTagReplacedMessage =
        "The remote now contains a different tag object. The local tag is retained and Vandrel will not "
        "replace the remote tag.";
    static constexpr std::string_view tagPublicationUnconfirmedMessage =
        "Tag publication is unconfirmed. The local tag is retained. Check this remote before retrying.";

    // What the exact destination of `target` holds for its reference, asked through the destination's
    // URL while the remote's configuration is proved unchanged before and after. Git may ask the user for
    // credentials. Only reads; takes no lease. Throws CancellationError when cancelled or closed, the
    // sentences above, the destination's refusals and Git's errors unchanged.
    TagRemoteState readRemoteTagState(const TagPushTarget& target, const TaskContext& context = {});
    // Publishes the object the local tag names to the same reference at the exact destination, never
    // replacing another object there; the remote, read back afterwards, decides the outcome. A reviewed
    // workflow: after every earlier change and under the repository lease. Records a "Push Tag" activity
    // once it is about to send. Throws CancellationError, the sentences above (the failed endings with
    // Git's redacted failure appended), the destination's and the tag reads' refusals, and Git's errors
    // before the push.
    TagPushResult pushVerifiedTag(const TagPushTarget& target, const TaskContext& context = {});

    // Refusals of force push (request: references, no exit status).
    static constexpr std::string_view forcePushOperationName = "Force Push";
    static constexpr std::string_view forcePushRemoteBranchMissingMessage =
        "The remote branch does not exist. Use Publish instead of Force Push.";
    static constexpr std::string_view forcePushSettingsChangedWhileCheckingMessage =
        "The branch or push configuration changed while checking the remote. Review Force Push again.";
    static constexpr std::string_view forcePushOtherRepositoryMessage =
        "This Force Push review does not belong to the current repository.";
    static constexpr std::string_view forcePushDestinationChangedMessage =
        "The push destination or configuration changed. Review Force Push again; nothing was sent.";
    static constexpr std::string_view forcePushRemoteChangedMessage =
        "The remote branch changed after review. Force Push was not attempted; review the new remote commit "
        "first.";
    static constexpr std::string_view forcePushFailureReportedMessage =
        "The remote contains the reviewed commit, but Git reported a Force Push failure. Inspect the command "
        "error and remote before starting a new review; Vandrel will not retry automatically.";
    static constexpr std::string_view forcePushNotOnRemoteMessage =
        "The remote does not contain the reviewed local commit. No retry was made. Review the remote state "
        "before trying again.";
    static constexpr std::string_view forcePushUnconfirmedMessage =
        "Force Push could not be confirmed. Check the remote branch before starting a new review; Vandrel "
        "will not retry automatically.";

    // Freezes a force push of `localObjectID` to the target's remote branch: the exact destination (proved
    // twice, with the same outcome) and the remote branch's commit as the lease. Git may ask the user for
    // credentials. Only reads. Throws CancellationError, the sentences above, the exact destination's
    // refusals and Git's errors unchanged.
    ForcePushTarget reviewForcePush(const PushTarget& target, const GitObjectID& localObjectID,
                                    const TaskContext& context = {});
    // Replaces the remote branch with the reviewed commit, with a lease on the reviewed remote commit, once
    // everything reviewed still holds. A reviewed workflow: after every earlier change and under the
    // repository lease. Records a "Force Push with Lease" activity only once the remote was found
    // unchanged; the remote, read back afterwards, decides the outcome. Never retries.
    ForcePushResult executeForcePush(const ForcePushTarget& target, const TaskContext& context = {});

    // ---- tag creation and move ----
    static constexpr std::string_view invalidTagRevisionMessage =
        "Enter a valid commit or revision for the tag.";
    static constexpr std::string_view tagTargetUnverifiedMessage =
        "The tag target or signing policy could not be verified.";
    static constexpr std::string_view annotationSigningSettingInvalidMessage =
        "The effective annotation-signing setting is invalid.";
    static constexpr std::string_view invalidTagRequestMessage = "The tag name or annotation is invalid.";
    // A target that is not a full object ID never came from a preview; it is refused before Git runs.
    static constexpr std::string_view exactTagTargetRequiredMessage =
        "The exact tag target is invalid. Refresh the tag preview.";
    static constexpr std::string_view tagCreationPolicyChangedMessage =
        "The target or tag signing policy changed. Refresh the creation preview.";
    static constexpr std::string_view signedTagNeedsAnnotationMessage =
        "Tag signing is enabled. Enter an annotation before creating this signed tag.";
    static constexpr std::string_view existingTagNamesUncheckedMessage =
        "Existing tag names could not be checked.";
    static constexpr std::string_view tagNameConflictMessage =
        "This tag name already exists or conflicts with another tag's hierarchy.";
    static constexpr std::string_view createdTagUnconfirmedMessage =
        "Git created the tag, but its resulting target or annotation could not be confirmed.";
    static constexpr std::string_view tagCreationUnconfirmedDiagnostics =
        "Tag creation was not confirmed. Inspect the exact local tag before retrying.";
    static constexpr std::string_view tagMoveNothingToMoveMessage =
        "The tag already points to this commit, or its exact name is invalid. Nothing was moved.";
    static constexpr std::string_view replacementAnnotationRequiredMessage =
        "Enter an annotation for the replacement tag. An annotated or signed tag cannot silently become "
        "lightweight.";
    static constexpr std::string_view tagMoveReviewChangedMessage =
        "The tag or signing policy changed. Review the move again.";
    static constexpr std::string_view replacementTagUnverifiedMessage =
        "The replacement tag object could not be verified. The local tag was not moved.";
    static constexpr std::string_view tagChangedDuringMovePreparationMessage =
        "The tag or signing policy changed during preparation. Review the move again.";
    static constexpr std::string_view tagMoveStoppedDiagnostics =
        "Local tag move stopped before ref update. The original object was retained.";
    static constexpr std::string_view tagMoveUnconfirmedDiagnostics =
        "Local tag move was not confirmed. Inspect the exact ref; the original object was retained.";
    static constexpr std::string_view tagMoveUnconfirmedMessage =
        "The local tag move was not confirmed. Inspect its current object before trying again. The original "
        "object is retained in Activity. Nothing was pushed.";

    // The commit a new or moved tag will name (the revision peeled to a commit) and the repository's
    // signing policy for new tags, read at once. Only reads: no queue, no lease. Refusals are
    // GitCommandFailures of the references request with the sentences above; a read's own failure passes
    // through; CancellationError when the caller stops or the session closes, before or after the reads.
    // No read outlives the call.
    TagCreationPreview resolveTagTarget(std::string_view revision, const TaskContext& context = {});

    // Creates the reviewed local tag behind every earlier change, under the repository lease, and
    // returns it as read back. Every check that can be made before Git runs is made before anything is
    // journaled; from then on a failure is a TagCreationFailure (the tag may exist: it is left for the
    // user to inspect). Also throws TagAlreadyExists, the refusals above, a read's failure and
    // CancellationError.
    TagDetails createVerifiedTag(const TagCreationRequest& request, const TaskContext& context = {});

    // Points an existing local tag at another commit: a complete replacement object is prepared and
    // verified first, the original is kept under the hidden reference of this change and in a recovery
    // artifact, and the reference is then moved in one compare-and-swap from the reviewed object to the
    // prepared one. Returns the tag as read back. A failure at or after that update is a TagMoveFailure
    // with an uncertain outcome, or, when the update's Git was stopped holding lock files or met those a
    // stopped Git left and the tag reads back unmoved, the StaleGitLockFailure naming them (journaled as
    // failed); before it, a refusal, a read's failure or CancellationError.
    TagDetails moveVerifiedTag(const TagMoveRequest& request, const TaskContext& context = {});

    // ---- branch deletion ----
    // Refusals of the review and the run: GitCommandFailure (request: branchDeletionWorktrees, no exit
    // status) with these sentences.
    static constexpr std::string_view branchFactsUnverifiedMessage =
        "Could not verify branches, worktrees and repository configuration.";
    static constexpr std::string_view staleWorktreeMetadataMessage =
        "A worktree or its operation metadata cannot be safely read. Repair or remove stale worktree "
        "metadata before deleting branches.";
    static constexpr std::string_view sharedGitDirectoryChangedMessage =
        "The repository's shared Git directory changed. Refresh the review.";
    static constexpr std::string_view notAnExactBranchMessage =
        "Choose an exact local or remote branch, not a symbolic reference.";
    static constexpr std::string_view unsupportedLocalBranchNameMessage =
        "The local branch name is not supported for safe deletion.";
    static constexpr std::string_view cleanupFolderInvalidMessage =
        "Choose an exact local branch folder for cleanup.";
    static constexpr std::string_view branchSelectedTwiceMessage = "A branch can only be selected once.";
    static constexpr std::string_view selectedBranchGoneMessage =
        "A selected branch no longer exists. Refresh the review.";
    static constexpr std::string_view reviewFactsChangedMessage =
        "Branches or worktrees changed while reviewing. Refresh the preview.";
    static constexpr std::string_view branchReservedByWorktreePrefix =
        "This branch is reserved by worktree: ";
    static constexpr std::string_view activeOperationBlocksDeletionMessage =
        "Finish or abort the active Git operation in the repository's worktrees before deleting branches.";
    static constexpr std::string_view selectBranchMessage = "Select a branch to delete.";
    static constexpr std::string_view chooseDeletionStepMessage = "Choose local or remote deletion.";
    static constexpr std::string_view remoteDeletionOfSeveralMessage =
        "Cleanup deletes local branches only. Review remote deletion one branch at a time.";
    static constexpr std::string_view remoteBranchHasNoLocalMessage =
        "A remote branch has no selected local branch to delete.";
    static constexpr std::string_view checkRemoteFirstMessage =
        "Check Remote to review its exact current tip before deleting it.";
    static constexpr std::string_view remoteTargetChangedMessage =
        "The remote target changed. Check Remote again.";
    static constexpr std::string_view symbolicRemoteReferenceMessage =
        "Symbolic remote references cannot be deleted.";
    static constexpr std::string_view negativeFetchRefspecMessage =
        "Negative fetch refspecs require manual remote-branch review.";
    static constexpr std::string_view remoteMappingUnreadableMessage =
        "The exact branch remote mapping could not be read.";
    static constexpr std::string_view noSingleRemoteBranchMessage =
        "No single exact remote branch is configured for this branch. Ambiguous or missing mappings cannot "
        "be deleted remotely.";
    static constexpr std::string_view remotePushEndpointMessage =
        "The remote needs one supported, unambiguous push endpoint before a branch can be deleted.";
    static constexpr std::string_view remoteSourceChangedMessage =
        "The source branch or remote destination changed. Refresh the review.";
    static constexpr std::string_view remoteBranchMissingMessage =
        "The remote branch does not exist. Local deletion remains a separate option.";
    static constexpr std::string_view commitCountUnreadableMessage =
        "Commit safety comparisons could not be read.";
    static constexpr std::string_view deletionNotAcknowledgedMessage =
        "Review the blockers and explicitly acknowledge the selected branches' commit risk before deleting.";
    static constexpr std::string_view deletionPreviewStaleMessage =
        "This deletion preview is stale. Refresh it and review the exact branches again.";

    // The facts a branch deletion review rests on, read now from five concurrent Git reads and the
    // worktrees' own metadata. Takes no lease. Throws CancellationError when stopped or closed, the
    // sentences above, and Git's errors unchanged.
    BranchDeletionState readBranchDeletionState(const TaskContext& context = {});
    // The local branches whose upstream is gone, in the whole repository or under the folder `prefix`
    // (such as "refs/heads/feature"), each with what blocks its deletion.
    std::vector<BranchDeletionCandidate> previewBranchFolderCleanup(const std::optional<std::string>& prefix,
                                                                    const TaskContext& context = {});
    // The exact review of deleting `references` locally and/or (one branch only) on its remote, bound
    // to the facts it was computed from by its token. Changes nothing.
    BranchDeletionPreview
    previewBranchDeletion(const std::vector<GitReferenceName>& references, bool deleteLocal,
                          bool deleteRemote, const std::optional<BranchRemoteDeletionTarget>& checkedRemote,
                          const TaskContext& context = {});
    // One listed branch with its reservations and blockers; refuses anything but an exact local or
    // remote branch.
    static BranchDeletionCandidate makeBranchDeletionCandidate(const GitReference& reference,
                                                               const BranchDeletionState& facts);
    // The one server branch, remote and push endpoint that `reference` stands for; refuses anything
    // ambiguous.
    BranchRemoteDeletionCandidate resolveRemoteDeletionCandidate(const GitReference& reference,
                                                                 const BranchDeletionState& facts,
                                                                 const TaskContext& context = {});
    // Refuses unless `candidate` still resolves exactly so from fresh facts.
    void revalidateRemoteDeletionCandidate(const BranchRemoteDeletionCandidate& candidate,
                                           const TaskContext& context = {});
    // Asks the server for the candidate's current tip (credentials may be asked for), between two
    // rechecks of the candidate. Changes nothing.
    BranchRemoteDeletionTarget checkRemoteBranchForDeletion(const BranchRemoteDeletionCandidate& candidate,
                                                            const TaskContext& context = {});
    // Whether `reference` keeps commits alive for the safety counts, once the branches in `leftOut`
    // and `further` are gone.
    static bool isComparisonReference(const GitReference& reference,
                                      const std::vector<GitReferenceName>& leftOut,
                                      const std::optional<GitReferenceName>& further);
    // The number of commits reachable from `tip` and from none of `excluding`.
    std::int64_t countBranchDeletionCommits(const GitObjectID& tip, std::vector<GitObjectID> excluding,
                                            const TaskContext& context = {});
    // Runs a confirmed review: after every change queued before it and under the repository lease,
    // refuses a review that is not acknowledged or no longer true, then deletes branch by branch
    // (remote first, every local tip retained before), one verified row per branch. Throws only before
    // the first branch. A local deletion whose Git was stopped holding lock files, or met those a stopped
    // Git left, has the StaleGitLockFailure's message as its row (while the branch is still there) and
    // the failure as `leftGitLocks`.
    BranchDeletionRun deleteReviewedBranches(const BranchDeletionPreview& preview, bool acknowledged,
                                             const TaskContext& context = {});

    // ---- recovery service ----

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
    // A status read for changes that may lie in a submodule (or anywhere: the index, no paths named)
    // reads the submodules too, when the repository has any.
    void addSubmodulesTouchedLocked(RepositoryRefreshImpact& impact) const;
    // The draining task measures its refreshes as part of what `performance` measures: the operation of
    // the request that started it (the window's refresh, say), or of none.
    void startLocalRefreshTaskIfNeededLocked(const PerformanceBindings& performance = {});
    RepositorySnapshot drainLocalRefreshes(std::stop_token stop, const PerformanceBindings& performance);
    // Re-reads what the request names and publishes the new snapshot; never throws. Called by the
    // queue only, one at a time, without the actor lock.
    RepositorySnapshot performRefresh(const LocalRefreshRequest& request, const TaskContext& context);
    // Waits for the diff a refresh read beside its own reads and keeps it in the read cache while the
    // state is still the one of `generation`; a failed read keeps nothing.
    void keepDiffRead(ConcurrentGitRead& read, const DiffRequest& request, std::uint64_t generation,
                      std::stop_token stop);

    // ---- tracked reads and close ----
    void cancelActiveReadsLocked();

    // Each area's share of close() and inspect(), in the area's own source file.
    void closeWatchingLocked();
    void closeHistoryLocked();
    void closeReadsLocked();
    void inspectReadsLocked(Inspection& inspection) const;

    // ---- diff reads and caches ----
    void clearReadCachesLocked();
    // Whether a read that noted these counters before it waited may still keep its answer: nothing was
    // refreshed or changed since, or it compares fixed commits and no change was made.
    bool isReadCurrentLocked(const DiffComparison& comparison, std::uint64_t generation,
                             std::uint64_t mutationReadGeneration) const;

    // ---- history ----
    // Cancels and forgets the reads that would replace the published history: that of a newly chosen
    // scope, and the ordered page a provisional one waits for.
    void cancelHistoryScopeReadLocked();
    // The published history is replaced by `history` of `scope`, or extended by `appended`; either way
    // under a new publication revision, then published.
    void publishHistoryLocked(const HistoryScope& scope, std::vector<CommitSummary> history,
                              const TaskContext& context, bool isProvisional = false);
    void publishAppendedHistoryLocked(std::vector<CommitSummary> appended, const TaskContext& context);
    void finishHistoryPublicationLocked(const TaskContext& context);
    // Whether the published history holds the commit, asked of the index its pages share.
    bool isPublishedHistoryCommitLocked(const GitObjectID& id) const;
    // Hands a cursor that may still hold a running Git to the pool to be ended off the actor.
    void discardHistoryCursorLocked(std::unique_ptr<HistoryCursor> cursor);

    // The ordered first page a refresh still waits for after it published a provisional one. Dropping
    // it ends its Git.
    struct ExactHistoryPageRead;
    // What a refresh's history read gave: the part to merge, and the ordered read still running when
    // the part is a provisional page.
    struct FirstHistoryPage;
    // The reads begun ahead, for a first refresh pass that reads all of them, the history among the
    // rest, with the same scope and limit while nothing is shown (`readsWalkOrderAtOnce`); dropped
    // (ending their Git) by any other first pass. Taken once.
    std::shared_ptr<FirstReadsAhead> takeFirstReadsAhead(const RefreshComponents& components,
                                                         const HistoryScope& scope, std::int64_t historyLimit,
                                                         bool readsWalkOrderAtOnce);
    // The folder a session works in, as every Git request names it.
    static FileURL standardizedRepositoryURL(const FileURL& url);
    // Keeps reads begun ahead on this session's folder for the first refresh (at construction).
    void adoptFirstReadsAhead(std::shared_ptr<FirstReadsAhead> ahead);
    // The time file systems stamp a change made now with.
    static std::chrono::system_clock::time_point fileSystemNow();
    // One pass of a refresh: every component read at the same time, the history through its first-page
    // read. Without the lock; `exactRead` is set when the history part is provisional.
    // `readsWalkOrderAtOnce`: nothing of the history is shown yet, so the walk-ordered page is read
    // first instead of after the deadline. With `statusRead`, such a pass reads the status and the
    // operation apart from the rest and hands their parts to it, on this thread, as soon as they are there
    // while anything else is still being read; the returned parts hold them too. `referenceRead` is how
    // the pass reads the references itself (the reads begun ahead list them only); `referencesListed` is
    // set when the references part it returns is a listing. Its Git runs are measured under `performance`.
    using StatusReadAhead = std::function<void(const std::vector<RefreshPart>&)>;
    std::vector<RefreshPart>
    readRefreshPass(const RefreshComponents& components, const HistoryScope& scope, std::int64_t historyLimit,
                    std::chrono::milliseconds deadline, bool readsWalkOrderAtOnce,
                    std::shared_ptr<ExactHistoryPageRead>& exactRead, const PerformanceBindings& performance,
                    std::stop_token stop, const StatusReadAhead& statusRead = {},
                    ReferenceRead referenceRead = ReferenceRead::whole, bool* referencesListed = nullptr);
    // After a refresh of `generation` published references that await their details: reads them whole
    // in a task and publishes their details while the references shown are still the ones listed (a
    // later refresh that left them alone included); a refresh while the read runs does not read them.
    void readReferenceDetailsLocked(std::uint64_t generation);
    void publishReferenceDetails(std::optional<std::vector<GitReference>> details, std::uint64_t generation);
    // A first refresh's submodule read, run beside the rest of the refresh (see publishAheadOfSubmodules).
    struct SubmoduleReadApart;
    // Starts that read in a work tree where it runs Git's submodule status; null where the refresh reads
    // the submodules itself (without a .gitmodules file they are a glance at the index, shared with the
    // LFS read), or when no read could start. Without the lock.
    std::shared_ptr<SubmoduleReadApart> startSubmoduleReadApart();
    // After a refresh published a snapshot that awaits the submodules from `read`: merges its part into
    // the snapshot shown and publishes the result, while that snapshot still awaits them and no refresh
    // since read the submodules itself.
    void publishSubmodulesReadApart(RefreshPart part, const SubmoduleReadApart& read);
    // After the refresh of `generation` published a provisional page of `scope`: waits in a task for the
    // ordered page and publishes it while nothing newer replaced that history.
    void awaitExactHistoryPageLocked(std::shared_ptr<ExactHistoryPageRead> exactRead,
                                     std::uint64_t generation, const HistoryScope& scope,
                                     std::uint64_t scopeGeneration);
    void publishExactHistoryPage(RefreshPart part, std::uint64_t generation, const HistoryScope& scope,
                                 std::uint64_t scopeGeneration, std::uint64_t waitID);
    void cancelExactHistoryPageLocked();
    // Ends the wait for the ordered page but keeps its read running, for a refresh that reads no history
    // to wait for it again at its own generation. Nothing when no wait runs.
    std::shared_ptr<ExactHistoryPageRead> detachExactHistoryPageLocked();
    // The first page of a newly chosen scope as Git's walk lists it, with the ordered read of the same
    // page started after it: given only when the walk's page may be shown until the ordered one comes (a
    // full page in the order a history is shown, holding `revealCommit` when one is given) and is worth
    // it: some of `scopeTips`, the commits the scope's references point to, lie below the page. Without
    // tips nothing is read.
    struct ProvisionalScopePage {
        std::vector<CommitSummary> commits;
        std::shared_ptr<ExactHistoryPageRead> exactRead;
    };
    static std::optional<ProvisionalScopePage>
    readProvisionalScopePage(WorkerPool& pool, const std::shared_ptr<GitCommandExecuting>& executor,
                             const FileURL& repositoryURL, const GitBackendDescriptor& backend,
                             const HistoryScope& scope, const std::vector<GitObjectID>& scopeTips,
                             const std::optional<GitObjectID>& revealCommit, std::int64_t limit,
                             std::stop_token stop);

    // ---- watching ----
    // Restarts the watcher when the repository's Git folders moved (a configuration change).
    void restartWatcherIfRootsChanged();
    // Opens a stream on `roots` (resolved here when absent) unless one runs already, or, with
    // `unlessOpening`, one is being opened.
    void openWatchStream(std::optional<RepositoryWatchRoots> roots, bool unlessOpening = false,
                         bool afterNextRefresh = false);
    RepositoryWatchRoots resolveWatchRoots() const;
    // One event of the stream opened for `epoch`; dropped when that stream was given up.
    void handleWatchEvent(const RepositoryWatchEvent& event, std::uint64_t epoch);
    void scheduleWatcherRestartLocked(std::uint64_t epoch);
    void startWatchDebounceIfNeededLocked();
    // The batching window ended: one refresh for everything gathered in it.
    void flushWatcherImpact(std::stop_token stop);
    // Before a change's own refresh: the running watch reports what changed until now at once, and what
    // the watcher gathered is taken out of its batch, for that refresh to read. Waits at most a while
    // for the watch's answer; a watch that cannot catch up is not waited for.
    std::optional<RepositoryRefreshImpact> catchUpWithWatcherLocked(Lock& lock, std::stop_token stop);

    // ---- reads the watcher vouches for ----
    // A component's last successful read still holds when the watcher was open before that read began
    // and is the same stream now, it reported no change to the component since, and no queued change
    // of the session began or ended since. An automatic refresh for a lifecycle reason (focus,
    // visibility, wake, the visible tick) then leaves the component out: the watcher, not a timer,
    // says whether the folder changed. A refresh the user asks for reads everything.
    struct UnchangedRead {
        std::uint64_t watcherEpoch = 0;
        std::uint64_t turnEpoch = 0;
        std::uint64_t changes = 0;
    };
    std::map<RepositoryRefreshComponent, UnchangedRead> beginUnchangedReadsLocked() const;
    void finishUnchangedReadsLocked(const std::map<RepositoryRefreshComponent, UnchangedRead>& began,
                                    const std::unordered_set<RepositoryRefreshComponent>& read,
                                    const std::unordered_set<RepositoryRefreshComponent>& successful);
    // Which reads a check may take the watcher's word for.
    enum class TurnReads {
        // Those begun since the last queued change began or ended.
        sinceLastTurnBoundary,
        // Also those begun before the change running now began, after the one before it ended: for a
        // check inside a change that has not changed the repository yet.
        sinceLastTurnEnded,
    };
    bool isUnchangedSinceReadLocked(RepositoryRefreshComponent component,
                                    TurnReads turnReads = TurnReads::sinceLastTurnBoundary) const;
    // How many changes the watcher reported for the component so far.
    std::uint64_t componentChangesLocked(RepositoryRefreshComponent component) const;
    // The request without the components whose reads still hold, when only lifecycle reasons ask
    // for it; unchanged otherwise.
    LocalRefreshRequest withoutUnchangedReadsLocked(const LocalRefreshRequest& request) const;
    // Waits for the refreshes queued or running, then gives the status they read when it still
    // holds. Throws CancellationError when stopped or closed.
    std::optional<RepositoryStatus>
    unchangedStatusAfterRefreshes(const TaskContext& context,
                                  TurnReads turnReads = TurnReads::sinceLastTurnBoundary);
    // The status the last refresh read, when it still holds; without waiting.
    std::optional<RepositoryStatus> unchangedStatusLocked(TurnReads turnReads) const;
    void noteChangeTurn();
    // The restart delay ended.
    void restartWatcherAfterDelay(std::stop_token stop);
    // A tick of the visible window's timer: re-checks the watcher, then refreshes.
    void refreshWhileVisible(std::stop_token stop);
    void inspectWatchingLocked(Inspection& inspection) const;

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
    // The activity of the skip or abort whose reset was prepared last, and the tree whose hidden reference
    // keeps its staged entries: what is taken back when Git refuses the action. Its artifact and the
    // user's untracked and ignored entries it kept: what the action left there is added once Git has run.
    struct PreparedOperationReset {
        UUID activityID;
        std::optional<GitObjectID> tree;
        RecoveryArtifactManifest manifest;
        std::vector<RepositoryPath> untrackedPaths;
    };
    std::optional<PreparedOperationReset> preparedOperationReset_;
    // The reads begun ahead until the first refresh takes or drops them, and the moment they began
    // until the first watch is opened.
    std::shared_ptr<FirstReadsAhead> firstReadsAhead_;
    std::optional<std::chrono::system_clock::time_point> firstReadsBegan_;
    std::uint64_t generation_ = 0;
    std::uint64_t mutationReadGeneration_ = 0;
    std::uint64_t publicationRevision_ = 0;
    bool isClosed_ = false;
    bool isLibrarySyncSession_ = false;
    // The session's sweep of expired hidden recovery references has run.
    bool hasSweptRecoveryReferences_ = false;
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
    RepositoryReadCache readCache_;
    // Running file-review reads. Shared with the call that awaits each, so that close() can cancel a
    // read whose caller still waits for it.
    std::map<UUID, std::shared_ptr<Task<FileReviewSnapshot>>> filePreviewTasks_;

    // ---- history ----
    HistoryScope historyScope_;
    std::uint64_t historyScopeGeneration_ = 0;
    // The running read of a scope switch; shared with the switch that waits for it without the lock.
    std::shared_ptr<Task<std::vector<CommitSummary>>> historyScopeReadTask_;
    bool isLoadingHistoryPage_ = false;
    // The cursor the history pages come from. It is used again only while it still stands right after
    // the published history: opened for the shown scope, at the published count, and the last commit it
    // delivered (or the one it was opened after) is the published history's last one. Anything that
    // replaced the published history meanwhile breaks that, and the next page opens a new cursor.
    struct HistoryPageCursor {
        std::unique_ptr<HistoryCursor> cursor;
        HistoryScope scope;
        std::optional<GitObjectID> standsAfter;
    };
    std::optional<HistoryPageCursor> historyPageCursor_;
    std::chrono::milliseconds provisionalHistoryDeadline_ = defaultProvisionalHistoryDeadline;
    std::atomic<bool> publishesStatusAhead_ = false;
    std::optional<Task<void>> referenceDetailsRead_;
    std::atomic<bool> publishesAheadOfSubmodules_ = false;
    // The submodule read the published snapshot awaits; its part publishes itself.
    std::shared_ptr<SubmoduleReadApart> submoduleReadApart_;
    // Shared with the held reads that wait on it.
    const std::shared_ptr<FirstFrameReadDeferral> firstFrameReadDeferral_ =
        std::make_shared<FirstFrameReadDeferral>();
    // The wait for the ordered page behind a provisional one, and the number that tells it from the
    // waits before it.
    std::optional<Task<void>> exactHistoryPageWait_;
    std::uint64_t exactHistoryPageWaitID_ = 0;
    // The read that wait waits for.
    std::shared_ptr<ExactHistoryPageRead> awaitedExactHistoryRead_;

    // ---- refresh pipeline ----
    // Matches the operation in progress with a merge this session or its journal knows, and stamps
    // the working copy's context with its origin and target reference. May wait; false when the
    // refresh was overtaken meanwhile.
    bool reconcileOperationContext(RefreshWorkingCopy& workingCopy, Lock& lock, const TaskContext& context);
    // The open merge activity recorded for this repository and token.
    std::optional<MergeActivityContext> findMergeActivity(const MergeOperationToken& token,
                                                          const TaskContext& context);
    // Reconciles what the session knows of a stash conflict with a freshly read status.
    void stashConflictCorrelation(const RepositoryStatus& status,
                                  const std::optional<RepositoryOperationContext>& operationContext);

    // When each component was last read successfully, by any refresh.
    std::map<RepositoryRefreshComponent, Date> lastSuccessfulRead_;
    // The merge this session started or found in its journal, while Git shows it in progress.
    std::optional<MergeActivityContext> activeMergeActivity_;
    // The incoming reference of that merge, which Git's own state does not name.
    std::optional<GitReferenceName> vandrelOperationTargetReference_;

    // ---- watching ----
    // Set at the first start and never cleared: a session that has watched is no library session.
    bool isWatching_ = false;
    std::shared_ptr<const Sleeper> sleeper_;
    std::optional<RepositoryWatchRoots> watchedRoots_;
    // The generation of the watch stream; events of any other are dropped.
    std::uint64_t watcherEpoch_ = 0;
    std::optional<Task<void>> watcherTask_;
    // Attached to the running stream's watch when it can catch up; the numbers of the catch-ups asked
    // for and of the last answered, counted across streams.
    std::shared_ptr<RepositoryWatchCatchUp> watchCatchUp_;
    std::uint64_t watchCatchUpsAsked_ = 0;
    std::uint64_t watchCaughtUp_ = 0;
    std::optional<RepositoryRefreshImpact> watcherPendingImpact_;
    std::optional<Task<void>> watchDebounceTask_;
    std::chrono::nanoseconds watcherRetryDelay_ = std::chrono::seconds(1);
    std::optional<Task<void>> watcherRecoveryTask_;
    std::optional<Task<void>> visibleRefreshTask_;
    // Set while a stream opens (it walks the working tree).
    bool isOpeningWatch_ = false;
    // Reads the watcher vouches for, as they stood when each began.
    std::map<RepositoryRefreshComponent, UnchangedRead> unchangedReads_;
    // How many changes the watcher reported for each component.
    std::map<RepositoryRefreshComponent, std::uint64_t> componentChanges_;
    // Counts the queued changes of the session that began or ended. Changes run one at a time, so the
    // count is odd exactly while one runs.
    std::uint64_t turnEpoch_ = 0;
    // Set by a change that read again, after its Git, everything its Git can have changed: as it ends,
    // the reads the watcher vouched for since the change before it ended go on counting.
    bool turnKeepsUnchangedReads_ = false;

    // ---- changes (command runner) ----
    // One queued change: the next one waits until it has ended, however it ended.
    struct MutationTurn;
    // Puts `body` behind every change queued before it, then runs it on this thread; throws
    // CancellationError on a closed session without queueing.
    // `acceptLocked`, when given, runs under the actor lock right before the change is queued, in the
    // same stretch; what it throws ends the call with nothing queued.
    RepositorySnapshot runQueuedMutation(const std::function<RepositorySnapshot(const TaskContext&)>& body,
                                         const TaskContext& context,
                                         const std::function<void()>& acceptLocked = {});
    // The same for a change that gives no snapshot back.
    void runQueuedTurn(const std::function<void(const TaskContext&)>& body, const TaskContext& context,
                       const std::function<void()>& acceptLocked = {});
    // The command's gate, then its route under the repository lease.
    RepositorySnapshot runCommandUnderLease(const RepositoryCommand& command, bool automatic, Date acceptedAt,
                                            const std::optional<WorkingCopyActionScope>& actionScope,
                                            const TaskContext& context,
                                            const std::optional<DiffRequest>& diffAfter = std::nullopt);
    // What runs under the repository lease: the closed and cancelled checks, then the route to the
    // runner. Work that holds the lease itself and is already in its queue turn calls this directly.
    RepositorySnapshot routeCommandUnderLease(const RepositoryCommand& command, bool automatic,
                                              Date acceptedAt,
                                              const std::optional<WorkingCopyActionScope>& actionScope,
                                              const TaskContext& context,
                                              const std::optional<DiffRequest>& diffAfter = std::nullopt);
    void finishMutationExecutionLocked();
    // The mutation state of one change, from its entry to its finish: automatic refreshes and file
    // reviews hold back meanwhile, and reads begun before the entry are stale. A scope enters the state
    // as it is made and finishes it as it ends, on every way out. The state is no count: a change run
    // inside another's scope enters it again and finishes it at its own end, before the outer scope
    // finishes it once more. A scope handed over leaves the finish to a later call.
    class MutationExecutionScope {
    public:
        // Takes the actor lock for the entry, and again for the finish.
        explicit MutationExecutionScope(RepositorySession& session);
        // Enters under `lock`, which holds the actor lock and outlives the scope. The finish runs under
        // `lock` when it holds the lock then, and takes the lock otherwise.
        MutationExecutionScope(RepositorySession& session, Lock& lock);
        MutationExecutionScope(const MutationExecutionScope&) = delete;
        MutationExecutionScope& operator=(const MutationExecutionScope&) = delete;
        ~MutationExecutionScope();

        // The finish is left to a later finishMutationExecution, endMutation or finishStashWrite.
        void handOver() noexcept { finishes_ = false; }

    private:
        void enterLocked();

        RepositorySession& session_;
        Lock* lock_ = nullptr;
        bool finishes_ = true;
    };
    void closeCommandsLocked();
    // The Git directory and common directory, from Git.
    GitLockDirectories readGitLockDirectories(const TaskContext& context);
    // Those directories with every worktree Git lists. Git's failures pass on.
    GitRepositoryFolders readGitRepositoryFolders(const GitLockDirectories& directories,
                                                  const TaskContext& context);
    // The StaleGitLockFailure to report instead of `failure` (a change's Git run) when that Git was ended
    // by a signal (`gitStopped`) and lock files are left, or when it could not create a lock file that
    // exists while no other Git process runs; the GitCommandFailure saying why nothing is offered when
    // that lock file is another user's or a Git process may run unseen; null otherwise. Never throws.
    std::exception_ptr staleGitLockFailure(const std::exception_ptr& failure, bool gitStopped,
                                           const TaskContext& context);
    // Runs one change's Git outside the command runner, as a workflow that runs its Git work itself does;
    // a failure whose Git was ended by a signal holding lock files, or met those a stopped Git left, is
    // the StaleGitLockFailure naming them (see staleGitLockFailure). Other failures pass on.
    GitResponse executeNamingStaleGitLocks(const GitRequest& request, const TaskContext& context);

    RepositoryMutationCoordinator& mutationCoordinator_;
    // The last queued change; empty before the first and after close().
    std::shared_ptr<MutationTurn> mutationTail_;
    // Stopped by close(): stops the change running in its turn as its caller's stop would.
    std::stop_source closing_;

    // ---- recovery preparation and working-copy checks ----
    // CancellationError once the session has closed or the caller has stopped.
    void throwIfClosedOrCancelled(const TaskContext& context) const;
    // The status without ignored files as Git reports it now; nothing when Git answers another case.
    std::optional<RepositoryStatus> readStatusNow(const TaskContext& context);
    RecoveryPreparation prepareTrackedDiscard(const RepositoryCommand& command,
                                              const std::vector<RepositoryPath>& paths,
                                              const UUID& activityID, const TaskContext& context);
    RecoveryPreparation prepareHardReset(const RepositoryCommand& command, const std::string& target,
                                         const UUID& activityID, const TaskContext& context);
    // Keeps, for every path the skip or abort of a stopped operation may write or remove (every tracked
    // path with uncommitted changes for a rebase; for a cherry-pick or revert the conflicted paths and
    // those only staged; and untracked or ignored files where the reset writes), the index entry the
    // user staged and the working entry byte for byte, for the restore of discarded changes. Nothing
    // when no such path holds anything of the user's.
    RecoveryPreparation prepareOperationReset(const RepositoryCommand& command, const UUID& activityID,
                                              const TaskContext& context);
    // Where the skip or abort of the stopped operation `state` leaves the files: HEAD for a skip (unless
    // more commits follow), the branch's original commit for the abort of a rebase, the sequencer's
    // first HEAD for the abort of a series of picks.
    std::optional<GitObjectID> operationResetTarget(bool rebases, bool aborts,
                                                    const std::optional<RepositoryOperationContext>& state,
                                                    const std::optional<GitObjectID>& head) const;
    // The paths a reset from `head` to `target` writes.
    struct ResetTargetPaths {
        // Those `target` holds and `head` lacks: the reset writes over whatever file stands there,
        // untracked and ignored ones included.
        std::vector<RepositoryPath> added;
        // Every path that differs between the two.
        std::vector<RepositoryPath> changed;
    };
    // Nothing when Git's answer cannot be read.
    std::optional<ResetTargetPaths> pathsChangedBy(const GitObjectID& head, const GitObjectID& target,
                                                   const TaskContext& context);
    // The untracked and ignored links among Git's status entries `changes` that Git cannot look through
    // (a link to a link to itself) and below which Git tracks paths: its status reports nothing of those
    // paths, yet a rebase's hard reset writes them, removing the link. In path order; nothing when Git's
    // answer cannot be read.
    std::optional<std::vector<RepositoryPath>>
    loopingLinksOverTrackedPaths(int root, std::span<const WorktreeChange> changes,
                                 const TaskContext& context);
    // The paths the commits a stopped rebase will still pick add or change, read from its todo: a skip goes
    // on to write them, over untracked and ignored files too. Empty for a cherry-pick or revert, and for
    // a rebase without a todo of that form; nothing when Git's answer cannot be read.
    std::optional<std::vector<RepositoryPath>> pathsPickedByTodo(const TaskContext& context);
    // Whether the working file of the unmerged `path` is still exactly what Git wrote when the operation
    // stopped (the merge of its stages with Git's markers, or one side as it is checked out): Git's, not
    // the user's, and not kept. False wherever that cannot be shown.
    bool isConflictAsGitWroteIt(const RepositoryPath& path, const WorkingEntry& working,
                                const TaskContext& context);
    // Deletes this repository's hidden recovery references whose artifact the catalog no longer holds
    // (purged once expired), except those of `kept`; the caller holds the repository's lease. Reads
    // Git's reference files, and only where they hold any purges the catalog first when `purgesFirst`
    // and runs Git for each reference to delete; never throws, and runs to its end once begun.
    void releaseReferencesOfPurgedArtifacts(const std::optional<UUID>& kept, bool purgesFirst) noexcept;
    // Once a session, at the first refresh that finds the repository's lease free: the same, purging
    // first. Never throws.
    void sweepExpiredRecoveryReferencesOnce() noexcept;
    // Keeps HEAD as it is now, when it is the HEAD the command was reviewed against.
    RecoveryPreparation retainCurrentHead(const RepositoryCommand& command, const UUID& activityID,
                                          const TaskContext& context);

    // Absent without recovery storage. Fixed at construction; the catalog runs its calls under its own
    // lock, so it is used without the actor lock.
    const std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog_ =
        recoveryRoot_ ? std::make_shared<RecoveryArtifactCatalog>(
                            *recoveryRoot_, RecoveryArtifactCatalog::defaultRetentionDays, clock_)
                      : nullptr;

    // ---- configuration ----
    // The bodies of the two changes, run in their turn of the mutation queue.
    std::int64_t performConfigurationImport(const std::vector<ConfigurationImportKey>& keys,
                                            const TaskContext& context);
    std::int64_t performGlobalConfigurationExport(const FileURL& fileURL, const TaskContext& context);

    // ---- review previews ----
    // Advanced by every rebase preview read that passes its checks; only the newest read may answer.
    std::uint64_t rebasePreviewGeneration_ = 0;
    // The tracked read of the newest rebase preview, stopped when a newer one starts.
    std::optional<UUID> rebasePreviewReadID_;

    // ---- merge reads ----
    // Ends the running preview, so that it cannot answer for a closed session.
    void closeMergeReadsLocked();
    void inspectMergeReadsLocked(Inspection& inspection) const;
    // CancellationError when the preview that noted these counters has been overtaken.
    void throwIfMergePreviewOvertaken(std::uint64_t previewGeneration, std::uint64_t generation,
                                      const TaskContext& context) const;
    // readMergePreview, or with `shown` its further page.
    MergePreview readMergePreviewFrom(const GitReferenceName& reference, const MergePreview* shown,
                                      std::int64_t limit, std::int64_t skip, const TaskContext& context);

    // Advanced by every preview request that passes its first check, and by close().
    std::uint64_t mergePreviewGeneration_ = 0;
    // Stops the Git reads of the newest preview request: once a newer request or close() has overtaken
    // it, their answers can no longer be returned.
    struct RunningMergePreview {
        std::uint64_t previewGeneration = 0;
        std::stop_source stop;
    };
    std::optional<RunningMergePreview> runningMergePreview_;
    // Incoming commits that a page read took from Git beyond its page, so that the next pages of the
    // same two commits need no walk of their own. Only a read that began at `generation` takes pages
    // from them: a refresh or a change of the repository may change what Git lists for the same two
    // commits (replacements, grafts, a shallow boundary).
    struct MergeCommitReadAhead {
        MergeRangeRequest range;
        std::uint64_t generation = 0;
        // How many incoming commits come before the first one held.
        std::int64_t skip = 0;
        std::vector<MergeCommit> commits;
        // Whether Git listed no commit after them.
        bool reachesEnd = false;
    };
    std::optional<MergeCommitReadAhead> mergeCommitReadAhead_;
    // The page that `page` asks for, when the commits read ahead hold all of it.
    std::optional<std::vector<MergeCommit>> readAheadMergeCommits(const MergeCommitRequest& page,
                                                                  std::uint64_t generation) const;
    // The page that `page` asks for out of Git's answer to mergeCommitsReadingAhead(page); the rest is
    // kept for the next pages.
    std::vector<MergeCommit> keepMergeCommitReadAhead(const MergeCommitRequest& page,
                                                      std::uint64_t generation,
                                                      std::vector<MergeCommit> read);

    // ---- typed merge ----
    // A merge command behind the session's previous change, under the repository lease, as a task of
    // its own that close() cancels.
    MergeExecutionResult runMergeCommand(const RepositoryCommand& command, const TaskContext& context);
    // Revalidates against a fresh read, runs the command through the runner and builds the result. The
    // caller holds the repository lease and its turn in the mutation queue.
    MergeExecutionResult performTypedMerge(const RepositoryCommand& command, const TaskContext& context);
    // The session's snapshot rebuilt from what a merge read from Git, keeping what it did not read.
    RepositorySnapshot mergeStateSnapshotLocked(const MergeState& state) const;
    void closeTypedMergesLocked();
    // The stop of each merge entry point's task while it waits or runs.
    std::map<UUID, std::shared_ptr<std::stop_source>> mergeTasks_;

    // ---- merge push and push destination ----
    // The body of pushMergedCommit, run in its queue turn under the repository lease.
    MergePushResult performMergedCommitPush(const MergedCommitPushTarget& target, const UUID& operationID,
                                            const TaskContext& context);
    // Cancels the running pushes; part of close().
    void closeMergePushLocked();

    // The running pushes after merge, by operation id; close() stops them.
    std::map<UUID, std::stop_source> mergePushTasks_;

    // ---- comparisons ----
    // Runs `job` in a task kept under a new identifier in `registry` until its caller resumes.
    template <class Result, class Job>
    Result runComparisonTask(std::map<UUID, std::shared_ptr<Task<Result>>> RepositorySession::*registry,
                             Job job, const TaskContext& context);
    void closeComparisonsLocked();
    void inspectComparisonsLocked(Inspection& inspection) const;

    // Running comparisons and pages. Shared with the call that awaits each, so that close() can cancel
    // a task whose caller still waits for it.
    std::map<UUID, std::shared_ptr<Task<CompareSnapshot>>> compareTasks_;
    std::map<UUID, std::shared_ptr<Task<CompareCommitPage>>> compareCommitTasks_;

    // ---- automatic fetch ----
    // The target, taking the status of the last refresh where the watcher vouches for it since
    // `turnReads`.
    std::optional<AutomaticFetchContext> resolveAutomaticFetchContext(const TaskContext& context,
                                                                      TurnReads turnReads);
    // Phase one checks without telling the coordinator; once it has begun the fetch, phase two finishes
    // it exactly once on every way out.
    RepositorySnapshot runVerifiedAutomaticFetch(const AutomaticFetchContext& fetchContext,
                                                 std::chrono::duration<double> interval,
                                                 AutomaticFetchCoordinator& coordinator, bool refresh,
                                                 const TaskContext& context);
    // What the refresh after an automatic fetch reads: what the fetch can have changed, and whatever
    // the watcher does not vouch for as read since the last change ended.
    RepositoryRefreshImpact impactAfterAutomaticFetchLocked() const;
    // The last check, right before Git runs: throws CancellationError when anything moved.
    void verifyAutomaticFetchBeforeExecution(const AutomaticFetchContext& fetchContext,
                                             AutomaticFetchCoordinator& coordinator,
                                             const TaskContext& context);
    // Whether no merge, rebase, cherry-pick or revert is in progress, read from Git now; false when Git
    // answers another case.
    bool hasNoOperationInProgress(const TaskContext& context);
    bool isAutomaticFetchAllowed() const;

    // The session's own coordinator: the one the application shares.
    static AutomaticFetchCoordinator& ownAutomaticFetchCoordinator();

    bool automaticFetchAllowed_ = false;

    // ---- fetch and pull dispatch ----
    // One coordinated Fetch of `remote` (no `localReference`) or Pull into `localReference`.
    RepositorySnapshot performSyncCommand(const RepositoryCommand& command, const GitRemoteName& remote,
                                          const std::optional<GitReferenceName>& localReference,
                                          Date requestedAt, const MutationPrecondition& beforeExecution,
                                          const TaskContext& context);
    RepositorySnapshot performFetchAll(const RepositoryCommand& command, Date requestedAt,
                                       const MutationPrecondition& beforeExecution,
                                       const TaskContext& context);
    // The context of the whole remote, or nothing when it cannot be built for any reason.
    std::optional<AutomaticFetchContext> coordinatedFetchContext(const GitRemoteName& remote,
                                                                 const TaskContext& context);

    // ---- rebase ----
    // The body of runRebase, run in its queue turn: takes the repository lease, checks the repository
    // against the preview under it, and runs the rebase through the command runner.
    RepositorySnapshot performRebase(const RebasePreview& preview, const TaskContext& context);
    // The checks of performRebase against fresh reads; the caller holds the lease.
    void verifyRebaseUnderLease(const RebasePreview& preview, const RepositoryCommand& command,
                                const TaskContext& context);
    // The paths `commit` changes against its first parent (every path of a root commit), old and new
    // paths of a rename both. Throws the unreadable-stop refusal for an answer of the wrong case.
    std::vector<RepositoryPath> readCommitPaths(const GitObjectID& commit, const TaskContext& context);
    // After a skip or abort failed: where the repository still shows `review`, Git refused before it
    // changed anything, so its record keeps no artifact that claims something was discarded, and the
    // hidden reference of the artifact's staged entries goes.
    void withdrawRefusedOperationReset(const OperationStopReview& review, const TaskContext& context);
    // After a skip or abort ran: adds to its artifact what stands now at each untracked or ignored path
    // it kept, and gives the activity record the manifest that lists it. Never fails the action: without
    // it the restore judges those paths by Git's status alone.
    void recordWhatTheOperationResetLeft();
    // The body of performReviewedOperationStop, run in its queue turn.
    RepositorySnapshot performOperationStopAction(const RepositoryCommand& command,
                                                  const OperationStopReview& review,
                                                  const TaskContext& context);
    // Refuses `command` with the sentence of operationStopEndedMessage when the repository shows no
    // operation of `kind` (a cherry-pick or revert) in progress any more; returns otherwise.
    void refuseEndedPick(const RepositoryCommand& command, RepositoryOperationKind kind,
                         const TaskContext& context);

    // ---- commit checkout ----
    // The checkout itself; the caller holds the repository lease and its turn in the mutation queue.
    RepositorySnapshot performCommitCheckout(const CommitCheckoutPreview& preview,
                                             const CommitCheckoutDestination& destination,
                                             const TaskContext& context);
    // Refuses a local-branch destination that some worktree, this one included, holds.
    void requireBranchFreeInWorktrees(const GitReferenceName& branch, const RepositoryCommand& checkout,
                                      const TaskContext& context);
    // After a tracking branch was created and checked out: verifies it and sets its upstream.
    RepositorySnapshot setUpCheckoutUpstream(const CommitCheckoutDestination::CreateTrackingBranch& branch,
                                             const GitObjectID& objectID, const RepositoryCommand& checkout,
                                             const TaskContext& context);

    // ---- conflict resolution ----
    // One side of a conflicted path in its working-tree form, or its repository bytes where Git cannot
    // convert it.
    std::vector<std::uint8_t> readConflictSide(const RepositoryPath& path, const ConflictIndexEntry& entry,
                                               const TaskContext& context);
    // What a save writes: the user's bytes, or the whole version of one index stage in the form Git
    // writes to the working file.
    struct ConflictResolutionContent {
        std::span<const std::uint8_t> bytes;
        std::optional<std::int64_t> wholeStage;
    };
    // The working-tree form of a whole version, checked to be readable by Git's staging conversions.
    std::vector<std::uint8_t> readWholeConflictVersion(const ConflictResolutionToken& token,
                                                       std::int64_t stage, const TaskContext& context);
    // Queues a save of `content` for the document's conflict.
    RepositorySnapshot saveConflictContent(const ConflictDocument& document,
                                           ConflictResolutionContent content,
                                           const std::optional<WorkingCopyActionScope>& scope,
                                           const TaskContext& context);
    // After staging a whole version: the path's one index entry is that stage's object and mode.
    void verifyWholeVersionStaged(const ConflictResolutionToken& token, std::int64_t stage,
                                  const TaskContext& context);
    // The save itself, in its queue turn under the repository lease.
    RepositorySnapshot performConflictResolutionSave(const ConflictResolutionToken& token,
                                                     ConflictResolutionContent content,
                                                     const std::optional<WorkingCopyActionScope>& scope,
                                                     const TaskContext& context);
    // Stops every save that waits or runs; part of close().
    void closeConflictResolutionLocked();

    std::optional<StashConflictObservation> stashConflictObservation_;
    // The stop of each save from the moment it is queued until its caller has its outcome.
    std::map<UUID, std::shared_ptr<std::stop_source>> conflictResolutionTasks_;

    // ---- library sync operations ----
    // Lets the tests reach the reads below, which hold the configured endpoint; nothing else may.
    friend struct LibrarySyncTestAccess;
    // What the session's library operations are bound to, read one request after another with the
    // status and configuration read first and again last, so that a change in between is noticed.
    LibrarySyncFacts readLibrarySyncFacts(const GitRemoteName& remote, bool isPush,
                                          const TaskContext& context = {});
    // Between setting the upstream and the Pull (under the run's lease): reads the facts again and
    // requires everything but the branch's upstream to be as `expected`, and the upstream to be the
    // Pull's source. Returns the facts read.
    LibrarySyncFacts verifyUpstreamBeforePull(const std::vector<RepositoryCommand>& commands,
                                              std::size_t pullPosition, const LibrarySyncFacts& expected,
                                              const LibrarySyncTarget& target,
                                              const TaskContext& context = {});
    // The run's work under the repository lease.
    RepositorySnapshot performLibrarySyncRun(const LibrarySyncFrozenState& frozen, Date requestedAt,
                                             const TaskContext& context);
    // The last check before Git runs a command of the run.
    void verifyLibrarySyncFactsUnchanged(const LibrarySyncFacts& expected, const LibrarySyncTarget& target,
                                         const TaskContext& context);
    // CancellationError when cancelled or closed; the refusal of a session not claimed for the library.
    void throwUnlessLibrarySyncUsable(const TaskContext& context) const;
    void closeLibrarySyncLocked();
    void inspectLibrarySyncLocked(Inspection& inspection) const;

    // The frozen states of the prepared previews (never more than one), by preview id.
    std::map<UUID, LibrarySyncFrozenState> librarySyncPreviews_;
    // Advanced when a preparation starts and when a run accepts a preview.
    std::uint64_t librarySyncPreviewRevision_ = 0;

    // ---- reviewed workflow frame ----
    friend struct ReviewedWorkflowTestAccess;
    // Runs a reviewed workflow's body: registered under a fresh identifier, queued behind every change
    // the session accepted before it, then run under the repository lease with that identifier and a
    // context that the caller's stop and close() both stop. A closed session or a stopped caller throws
    // CancellationError without queueing; a request stopped while it waits throws it before the lease.
    template <class Result, class Body>
    Result runReviewedWorkflow(ReviewedWorkflow workflow, const TaskContext& context, Body&& body) {
        std::optional<Result> result;
        runReviewedWorkflowTurn(workflow, context,
                                [&](const UUID& taskID, const RepositoryLeaseOwner& lease,
                                    const TaskContext& turn) { result.emplace(body(taskID, lease, turn)); });
        return std::move(*result);
    }
    void runReviewedWorkflowTurn(
        ReviewedWorkflow workflow, const TaskContext& context,
        const std::function<void(const UUID&, const RepositoryLeaseOwner&, const TaskContext&)>& body);
    // Marks a workflow's change: the session is executing a mutation and reads begun before it are
    // stale; a stash write is also counted, so that close() leaves the folder access to it.
    void markWorkflowMutation(bool stashWrite);
    // Stops every registered request; part of close().
    void closeReviewedWorkflowsLocked();

    // The stop of each request from its entry until its caller has the outcome, by workflow and id.
    std::map<ReviewedWorkflow, std::map<UUID, std::shared_ptr<std::stop_source>>> reviewedWorkflowTasks_;

    // ---- working-copy file actions ----
    // The review made again with the preview's paths and action; refused unless it equals `preview`.
    void revalidateWorkingCopyFileAction(const WorkingCopyFilePreview& preview, const TaskContext& context);
    // Stage, unstage or discard as one Git command, journaled, then each file verified against a fresh
    // status read.
    WorkingCopyFilesResult performWorkingCopyFileCommand(const WorkingCopyFilePreview& preview,
                                                         const std::optional<WorkingCopyActionScope>& scope,
                                                         const TaskContext& context);
    // The status after the command, read whatever the workflow's stop says; nothing when it fails.
    std::optional<GitResponse> readFileActionStatus();

    // ---- move to trash and ignore rules ----
    friend struct TrashTestAccess;
    // One file saved for Move to Trash: its artifact (whose identifier is also its activity's), the
    // reviewed target and the artifact's latest manifest.
    struct Prepared;
    // Move to Trash of a reviewed preview, in the file-action workflow's body under the repository lease
    // after its first re-check: every file is saved and recorded first, then moved one at a time after
    // checking it and the repository again; the first file that cannot be confirmed stops the batch.
    // Throws only before the first move.
    WorkingCopyFilesResult moveWorkingCopyFilesToTrash(const WorkingCopyFilePreview& preview,
                                                       const std::optional<WorkingCopyActionScope>& scope,
                                                       const TaskContext& context);
    // The folder that holds the destination's ignore file, links resolved: the working tree for
    // `shared`, the Git common directory for `local`.
    FileURL resolveIgnoreDirectory(IgnoreDestination destination, const TaskContext& context);
    IgnoreResult performIgnoreRule(const IgnorePreview& preview, const UUID& taskID,
                                   const TaskContext& context);

    // ---- stash reviews and apply ----
    // The body of applyStash, in its queue turn under the repository lease.
    StashApplyOutcome performStashApply(const StashApplyPreview& preview, const UUID& activityID,
                                        const TaskContext& context);

    // ---- stash creation ----
    StashCreateOutcome performStashCreation(StashCreationRun& run, const std::optional<std::string>& message,
                                            const TaskContext& context);
    static void verifyPreparedContents(const StashContents& contents, const StashPreparedObjects& objects,
                                       const StashCreationPlan& plan, const StashCreatePreview& preview);
    // Takes the backups of the reviewed working files, writes the recovery artifact and checks the
    // review again; the manifest is kept with the run even when that check fails.
    void storeStashCreationBackups(StashCreationRun& run, const TaskContext& context);
    // Appends the next checkpoint and rewrites the activity record with the new manifest.
    void appendStashCreationCheckpoint(StashCreationRun& run, StashRecoveryPhase phase);
    void writeStashCreationActivity(const StashCreationRun& run);
    // The stash list, or nothing when Git answered with something else.
    std::optional<std::vector<StashEntry>> readStashList(const TaskContext& context);
    StashCreateOutcome cleanStashedChanges(StashCreationRun& run, const StashCreationPlan& plan,
                                           const TaskContext& context);
    // The one tail of every run: failure checkpoint, activity completion, end of the mutation, outcome.
    StashCreateOutcome finishStashCreation(StashCreationRun& run, StashCreationStop stop,
                                           const TaskContext& context);

    // ---- force push and tag publication ----
    // The remote tag state read with the given credential policy: publication reads the remote without
    // asking the user once the push was sent.
    TagRemoteState readRemoteTagState(const TagPushTarget& target, CredentialInteractionPolicy credentials,
                                      const TaskContext& context);
    // The body of pushVerifiedTag under the lease.
    TagPushResult performTagPush(const TagPushTarget& target, const UUID& taskID, const TaskContext& context);
    // The body of executeForcePush under the lease.
    ForcePushResult forcePushTaskBody(const ForcePushTarget& target, const UUID& taskID,
                                      const TaskContext& context);
    // Refuses a target of another repository, or whose destination or configuration changed.
    void verifyForcePushTarget(const ForcePushTarget& target, const TaskContext& context);

    // ---- tag creation and move ----
    TagDetails performTagCreation(const TagCreationRequest& request, const UUID& activityID,
                                  const TaskContext& context);
    TagDetails performTagMove(const TagMoveRequest& request, const UUID& activityID,
                              const TaskContext& context);
    // A tag reference is about to change: reads begun before now answer for the old repository.
    void advanceGenerationForTagChange();

    // ---- branch deletion ----
    BranchDeletionRun runReviewedBranchDeletion(const BranchDeletionPreview& preview, bool acknowledged,
                                                const TaskContext& context);
    // The rows; `leftGitLocks` is set to the StaleGitLockFailure of a local deletion that met lock files.
    std::vector<BranchDeletionRowResult> deleteBranchesInTurn(const BranchDeletionPreview& preview,
                                                              bool acknowledged, BranchDeletionState expected,
                                                              const TaskContext& context,
                                                              std::exception_ptr& leftGitLocks);
    // The remote step of one branch; never throws.
    BranchDeletionStepOutcome deleteCheckedRemoteBranch(const BranchRemoteDeletionTarget& target,
                                                        const TaskContext& context);
    // Reads that decide what a command did; the run's stop does not reach them, and their errors give
    // nothing.
    std::optional<GitResponse> readReferencesForDeletionCheck();
    std::optional<GitResponse> readRemoteBranchForDeletionCheck(const BranchRemoteDeletionTarget& target);

    // ---- recovery service ----
};

} // namespace vandrel
