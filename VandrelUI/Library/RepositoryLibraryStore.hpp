#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelShell/VandrelDependencies.hpp"
#include "VandrelUI/Foundation/ReviewPerformanceMeasurement.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdateValues.hpp"
#include "VandrelUI/Library/Outline/LibraryQuickAction.hpp"
#include "VandrelUI/Library/RepositoryLibraryTree.hpp"

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel {

class LibraryAutomaticUpdates;
class LibraryNativePresentationState;
class ModelContext;
class RepositoryCatalog;
class RepositoryRecord;
class RepositoryMutationCoordinator;
class LibraryQuickActionStore;
class RepositoryRemovalService;
class UserDefaults;
class WorkerPool;

namespace RepositoryLibraryStoreText {
inline constexpr std::string_view chooseRepositoryRoot = "Choose a Git repository root.";
inline constexpr std::string_view folderAccessRequired =
    "Access to the repository folder is required. Use Grant Access\u2026 and try again.";
inline constexpr std::string_view folderNoLongerAvailable =
    "The repository folder is no longer available. Use Locate\u2026 to find it.";
inline constexpr std::string_view trashUnavailableInIsolation =
    "Repository Trash operations are unavailable in this isolated QA session.";
inline constexpr std::string_view restoreUnavailableInIsolation =
    "Repository restoration is unavailable in this isolated QA session.";
inline constexpr std::string_view removalRecordUnavailable = "This removal record is no longer available.";
inline constexpr std::string_view couldNotCloseWindow = "Vandrel could not close the repository window.";
inline constexpr std::string_view libraryOperationRunning =
    "A Library operation is running in this repository.";
inline constexpr std::string_view quickActionStale =
    "The branch, HEAD or upstream changed since the Library status was read. Review this repository before "
    "trying the operation again.";
} // namespace RepositoryLibraryStoreText

namespace RepositoryLibraryDefaultsKeys {
inline constexpr std::string_view expandedIDs = "repositoryLibrary.expandedIDs.v1";
inline constexpr std::string_view selection = "repositoryLibrary.selection.v1";
inline constexpr std::string_view scrollAnchor = "repositoryLibrary.scrollAnchor.v1";
} // namespace RepositoryLibraryDefaultsKeys

// The repository folder exists but this user may not enter it (EACCES or EPERM): there are no
// security-scoped grants on this platform, so this is what "permission required" means.
class RepositoryLibraryAccessError : public std::exception {
public:
    enum class Kind { permissionRequired };
    Kind kind = Kind::permissionRequired;
    const char* what() const noexcept override { return "The operation couldn\u2019t be completed."; }
    friend bool operator==(const RepositoryLibraryAccessError&, const RepositoryLibraryAccessError&) {
        return true;
    }
};

// Whether the folder exists but cannot be entered and read by this user.
bool isFolderAccessRefused(const FileURL& url);

// Moves folders to the Trash and back. The removal service provides it; the store only calls it, from
// a worker, so both may block.
struct RepositoryLibraryRemovalClient {
    // Returns where the folder now lies in the Trash.
    std::function<FileURL(const FileURL& folder)> moveToTrash;
    std::function<void(const FileURL& trashURL, const FileURL& destination)> restore;

    // Both calls made on the service, which serialises them.
    static RepositoryLibraryRemovalClient over(std::shared_ptr<RepositoryRemovalService> service);
};

// Closes the application's windows showing the repository at `url` (top-level widgets whose
// "representedPath" property names the same folder, compared after lexical standardisation and in
// canonical composition) and says whether they are all gone. Main thread only.
bool closeRepositoryWindows(const FileURL& url);
inline constexpr const char* representedPathProperty = "representedPath";

// What a window's scene gives its library store.
struct RepositoryLibraryStoreConfiguration {
    ModelContext* modelContext = nullptr;
    VandrelDependencies dependencies{};
    std::function<void(const FileURL&)> openRepository{};
    bool isWindowVisible = false;
    std::shared_ptr<UserDefaults> defaults{};
    VandrelRepositoryAdmission admission = VandrelRepositoryAdmission::unrestricted();
    // Whether automatic fetch is switched on in the settings; asked at each synchronisation.
    std::function<bool()> automaticFetchEnabled{};
    RepositoryLibraryRefreshScheduling scheduling{};
    // When it has no calls, the store makes them over `removalService` (a service of its own when null).
    RepositoryLibraryRemovalClient removalClient{};
    std::shared_ptr<RepositoryRemovalService> removalService{};
    // Whether a library quick action holds the repository and may be running Git in it; a folder so held
    // is not moved. Nothing is held when empty.
    std::function<bool(const FileURL&)> isHeldByLibraryOperation{};
    // The serialiser of repository changes a move to the Trash waits in; the process's when null.
    RepositoryMutationCoordinator* mutationCoordinator = nullptr;
    // closeRepositoryWindows when empty.
    std::function<bool(const FileURL&)> closeRepositoryWindows{};
    std::function<void(const std::vector<FileURL>&)> revealDirectories{};
    // The workers behind probes and automatic fetches; the shared pool when null.
    WorkerPool* pool = nullptr;
    // The measurement the probes run under; the process-wide probe when not given.
    PerformanceBindings performance{};
};

// The model of the Repository Library window: the library read from the catalog and its outline, the
// outline's remembered state, the live status of each repository and the automatic fetches of the rows
// on screen. Main thread only; engine work runs on workers and comes back under a QPointer.
class RepositoryLibraryStore final : public QObject {
    Q_OBJECT

public:
    using NodeIDs = std::set<RepositoryLibraryNodeID>;
    using RepositoryIDs = std::unordered_set<UUID>;

    // The main-thread copy of what a probe or quick action needs to reach one repository.
    struct ProbeInput {
        UUID id;
        FileURL url;
        // Always absent on this platform.
        std::optional<ByteBuffer> bookmark;
        std::optional<GitBackendKind> backendOverride;
        friend bool operator==(const ProbeInput&, const ProbeInput&) = default;
    };
    struct PendingProbe {
        bool force = false;
        bool bypassFreshness = false;
        friend bool operator==(const PendingProbe&, const PendingProbe&) = default;
    };
    struct DeferredSummary {
        FileURL url;
        RepositoryLauncherSummary summary;
        std::optional<RepositoryLauncherSummary> previousCatalogSummary;
    };
    struct DeferredAvailability {
        std::optional<RepositoryAvailability> previous;
        RepositoryAvailability current;
    };

    // The observed properties, named in `changed`.
    enum class Property {
        query,
        tree,
        // Rows of the tree changed in place, the tree's shape staying the same: `changedTreeRowIDs`.
        treeRows,
        snapshot,
        selectedItemIDs,
        expandedItemIDs,
        visibleRepositoryIDs,
        liveSummaries,
        availability,
        refreshingRepositoryIDs,
        remoteUpdateStates,
        isBatchWorking,
        batchProgressText,
        errorMessage,
        batchResult,
        quickAction,
    };

    static constexpr double receiptLifetimeSeconds = 2'592'000;
    static constexpr int recentLimit = 8;
    static constexpr std::chrono::milliseconds scrollAnchorSaveDelay{250};
    static constexpr std::chrono::seconds visibleRefreshInterval{15};
    static constexpr double freshnessSeconds = 15;
    static constexpr std::size_t maximumProbeTasks = 3;
    // Between closing a repository's windows and moving its folder, so their last writes settle.
    static constexpr std::chrono::milliseconds trashPause{120};

    explicit RepositoryLibraryStore(RepositoryLibraryStoreConfiguration configuration,
                                    QObject* parent = nullptr);
    ~RepositoryLibraryStore() override;

    // Observed state.
    const std::string& query() const noexcept { return query_; }
    const std::vector<RepositoryLibraryNode>& tree() const noexcept { return tree_; }
    // The rows the last `treeRows` announcement changed.
    const std::vector<RepositoryLibraryNodeID>& changedTreeRowIDs() const noexcept {
        return changedTreeRowIDs_;
    }
    // Where each of those rows stands in `tree()`: the index of its section or group, then its own.
    const std::vector<std::pair<std::size_t, std::size_t>>& changedTreeRowPlaces() const noexcept {
        return changedTreeRowPlaces_;
    }
    const RepositoryLibrarySnapshot& snapshot() const noexcept { return snapshot_; }
    const NodeIDs& selectedItemIDs() const noexcept { return selectedItemIDs_; }
    const NodeIDs& expandedItemIDs() const noexcept { return expandedItemIDs_; }
    const std::optional<RepositoryLibraryNodeID>& scrollAnchorItemID() const noexcept {
        return scrollAnchorItemID_;
    }
    const RepositoryIDs& visibleRepositoryIDs() const noexcept { return visibleRepositoryIDs_; }
    const std::unordered_map<UUID, RepositoryLauncherSummary>& liveSummaries() const noexcept {
        return liveSummaries_;
    }
    const std::unordered_map<UUID, RepositoryAvailability>& availability() const noexcept {
        return availability_;
    }
    const RepositoryIDs& refreshingRepositoryIDs() const noexcept { return refreshingRepositoryIDs_; }
    const std::unordered_map<UUID, LibraryAutomaticUpdateState>& remoteUpdateStates() const noexcept {
        return remoteUpdateStates_;
    }
    bool isBatchWorking() const noexcept { return isBatchWorking_; }
    const std::optional<std::string>& batchProgressText() const noexcept { return batchProgressText_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    const std::optional<RepositoryLibraryBatchResult>& batchResult() const noexcept { return batchResult_; }
    // The one open quick action, shown in the window's sheet while it is set.
    const std::shared_ptr<LibraryQuickActionStore>& quickAction() const noexcept { return quickAction_; }
    bool isWindowVisible() const noexcept { return isWindowVisible_; }
    RepositoryCatalog& catalog() noexcept { return *catalog_; }
    // The first-draw measurement of the rows; only while performance measurement records.
    LibraryNativePresentationState* nativePresentation() noexcept { return nativePresentation_.get(); }
    LibraryAutomaticUpdates* automaticUpdates() noexcept { return automaticUpdates_.get(); }

    void setQuery(std::string query);
    void setSelectedItemIDs(NodeIDs ids);
    void setExpandedItemIDs(NodeIDs ids);
    void setScrollAnchorItemID(std::optional<RepositoryLibraryNodeID> id);
    void setErrorMessage(std::optional<std::string> message);
    // Closing the batch's summary forgets it.
    void clearBatchResult();
    void setNetworkForeground(bool foreground);

    // Outline queries.
    std::optional<RepositoryLibrarySnapshot::Repository> repository(const UUID& id) const;
    std::optional<RepositoryGroupSnapshot> group(const UUID& id) const;
    std::optional<RemovedRepositoryReceipt> removedReceipt(const UUID& id) const;
    std::optional<UUID> selectedGroupID() const;
    NodeIDs outlineExpandedItemIDs() const;
    // The repositories behind a selection, each once in tree order; none when any id names no usable
    // repository row.
    std::optional<std::vector<RepositoryLibrarySnapshot::Repository>>
    selectedRepositories(const NodeIDs& ids) const;

    // Start-up, reload and visibility.
    void reload();
    void synchronizeAutomaticUpdates(bool force);
    void setWindowVisible(bool visible);
    void resumeVisibleWork();
    void probeVisibleRepositories(bool force, bool bypassFreshness);
    void persistScrollAnchor();
    void setExpanded(bool expanded, const RepositoryLibraryNodeID& id);

    // Editing.
    void saveGroup(std::string_view name);
    void removeGroupFromLibrary(const UUID& groupID);
    void moveRepositories(const std::vector<UUID>& ids, std::optional<UUID> toGroup,
                          std::optional<int> index);
    void addRepository(const FileURL& url, std::optional<UUID> group);
    // Returns the URLs skipped, as they were passed.
    std::vector<FileURL> addDroppedFolders(const std::vector<FileURL>& urls, std::optional<UUID> group);
    void locateRepository(const UUID& id, const FileURL& url);
    void openRepositories(const NodeIDs& ids);
    void removeRepositoriesFromLibrary(const std::vector<UUID>& ids);

    // Trash and restore. The batch returns at once and reports through isBatchWorking,
    // batchProgressText and batchResult; one batch at a time. With `deletingGroup`, that group goes too
    // when every repository moved.
    void moveRepositoriesToTrash(const std::vector<UUID>& ids, std::optional<UUID> deletingGroup);
    // Where the folder was, or into `destination` under its old name; failures go to errorMessage.
    void restoreRemovedRepository(const UUID& receiptID, std::optional<FileURL> destination);

    // Quick actions. Refresh Status probes the repository; the others open one quick action at a time.
    void beginQuickAction(const LibraryQuickActionRequest& request);
    // Leaves a running quick action in place.
    void dismissQuickAction();
    void openQuickActionRepository();
    // The window goes: the open quick action is closed, a running one included, and let go.
    void closeQuickAction();

    // Status.
    std::optional<ProbeInput> probeInput(const UUID& id);
    void refreshStatus(RepositoryIDs visible);
    void startProbe(const UUID& id, bool force, bool bypassFreshness);
    void checkAvailability(const NodeIDs& ids);
    void receiveAutomaticUpdates(std::unordered_map<UUID, LibraryAutomaticUpdateState> states,
                                 std::optional<UUID> id, std::optional<RepositoryLauncherSummary> summary);

    // Probe results and scrolling.
    void refreshVisibleRepositories();
    void applyProbeResults(bool scrolling);
    void flushDeferredSummaries();
    bool acceptProbeSummary(const RepositoryLauncherSummary& summary, const UUID& id, const FileURL& url);
    // As above, with the repository's record and its stored summary as just read (no record: refused).
    bool acceptProbeSummary(const RepositoryLauncherSummary& summary, const UUID& id, const FileURL& url,
                            const std::shared_ptr<RepositoryRecord>& record,
                            const std::optional<RepositoryLauncherSummary>& stored);
    void setAvailability(RepositoryAvailability value, const UUID& id);
    // The outline drew the repository's row; ends its first-draw measurement when the row showed the
    // summary the measurement waits for.
    void noteRowDrawn(const UUID& id, bool isVisiblyPresented);

    // Runs one step of the library inside a span of `operation` when the bound probe records; the body
    // gets the bindings to pass on (same operation and correlation, so nested steps of it join). The
    // span ends as the body does: succeeded, cancelled or failed.
    template <class Body>
    static auto measureLibraryStage(const PerformanceBindings& bindings, PerformanceOperation operation,
                                    Body&& body) -> decltype(body(bindings)) {
        return measureLogicalReturn(bindings, operation, std::forward<Body>(body));
    }

    // Observability for tests and the window.
    const std::unordered_map<UUID, PendingProbe>& pendingProbes() const noexcept { return pendingProbes_; }
    std::size_t probeTaskCount() const noexcept { return probeTasks_.size(); }
    // Whether results are recorded that the rows do not show yet.
    bool hasPendingRowChanges() const noexcept { return !changedRowRepositoryIDs_.empty(); }
    bool isScrollInteractionActive() const noexcept { return isScrollInteractionActive_; }

signals:
    void changed(vandrel::RepositoryLibraryStore::Property property);

private:
    struct ProbeTask;
    struct ProbeLanes;
    struct ProbeLaneRun;
    static void cancelProbeTask(ProbeTask& task);

    void notify(Property property);
    void rebuildTree();
    // A probe result changed the repository's row: its catalog summary is staged and its row is patched
    // at the end of the event-loop turn, together with every other row changed in that turn.
    void noteRepositoryRowChanged(const UUID& id);
    void scheduleRowChanges();
    void applyRowChanges();
    void patchTreeRows(const RepositoryIDs& ids);
    RepositoryLibrarySnapshot::Repository* snapshotRepository(const UUID& id);
    // Takes a fresh snapshot when it differs, with the index of its repositories made again when asked.
    void replaceSnapshot(RepositoryLibrarySnapshot fresh);
    const std::unordered_map<UUID, std::size_t>& snapshotPositions() const;
    void applyDefaultExpansion();
    void writeExpansion();
    void writeSelection();
    std::vector<UUID> visibleLibraryRepositoryIDs() const;
    std::optional<LibraryAutomaticUpdateInput> automaticUpdateInput(const UUID& id);
    void startVisibleRefreshLoop();
    void scheduleVisibleRefresh();
    void queuePendingProbe(const UUID& id, bool force, bool bypassFreshness);
    void startPendingProbes();
    void schedulePendingProbes();
    // Steps of a start shared by a probe started now and one armed to start when a lane frees: the
    // task, or none when the request ends here (no input, refused, fresh, or a missing folder).
    std::shared_ptr<ProbeTask> makeProbeTask(const UUID& id, bool force, bool bypassFreshness);
    // The measurement the task's worker runs in.
    void bindProbePerformance(ProbeTask& task);
    // The armed probes and the first probes of ready lanes, made at their first use.
    const std::shared_ptr<ProbeLanes>& probeLanes();
    WorkerPool& workers() const;
    void armProbe(const UUID& id, const PendingProbe& flags);
    // The armed probe of a pending request the store gives up (or holds back while scrolling): taken
    // back from the lanes, or, when a lane has just started it, cancelled and kept as a running task.
    void disarmProbe(const UUID& id);
    void withdrawArmedProbes();
    void adoptLaneProbe(const std::shared_ptr<ProbeTask>& task);
    VandrelDependencies::ProbeLane makeProbeLane() const;
    // Starts `count` lanes that make their Git ready while this thread makes the probes they run first;
    // runProbe hands those probes to them. Every ready lane is handed a probe or released.
    void startReadyLanes(std::size_t count);
    void releaseReadyLanes();
    void runProbe(const std::shared_ptr<ProbeTask>& task);
    // Runs the task now when it can read, else in a later turn.
    void startProbeTask(const std::shared_ptr<ProbeTask>& task);
    void finishProbe(const std::shared_ptr<ProbeTask>& task, std::optional<RepositoryLauncherSummary> summary,
                     std::exception_ptr failure, std::shared_ptr<ProbeTask> nextInLane = nullptr);
    void saveStagedSummaries();
    void finishRowChanges();
    // `record` and `stored` are the repository's record and its stored summary as just read.
    bool isProbeResultCurrent(const UUID& id, const FileURL& url, Date startedAt,
                              const std::optional<RepositoryLauncherSummary>& liveAtStart,
                              const std::optional<RepositoryLauncherSummary>& catalogAtStart,
                              const std::shared_ptr<RepositoryRecord>& record,
                              const std::optional<RepositoryLauncherSummary>& stored);
    std::optional<RepositoryLauncherSummary> catalogSummary(const UUID& id);
    // probeInput from a record already looked up (none for no record).
    std::optional<ProbeInput> probeInputOf(const UUID& id, const std::shared_ptr<RepositoryRecord>& record);
    void setAvailabilityEntry(const UUID& id, RepositoryAvailability value);
    void flushDeferredAvailability();
    Date now() const;
    struct TrashBatch;
    static void continueTrashBatch(const std::shared_ptr<TrashBatch>& batch);
    static void finishTrashBatch(const std::shared_ptr<TrashBatch>& batch);
    void registerRestoredRepository(const RemovedRepositoryReceipt& receipt, const FileURL& target);

    // Observed.
    std::string query_;
    std::vector<RepositoryLibraryNode> tree_;
    std::vector<RepositoryLibraryNodeID> changedTreeRowIDs_;
    std::vector<std::pair<std::size_t, std::size_t>> changedTreeRowPlaces_;
    // Where each repository's rows stand in `tree_`, made when first asked for after the tree was
    // replaced: a result patches its own rows without a walk of every row.
    std::unordered_map<UUID, std::vector<std::pair<std::size_t, std::size_t>>> repositoryRowPlaces_;
    bool repositoryRowPlacesMade_ = false;
    RepositoryLibrarySnapshot snapshot_;
    // Each repository's place in `snapshot_.repositories`, made when first asked for after the snapshot
    // was replaced: results and arming look repositories up by identifier, and a library holds
    // thousands.
    mutable std::unordered_map<UUID, std::size_t> snapshotPositions_;
    NodeIDs selectedItemIDs_;
    NodeIDs expandedItemIDs_;
    std::optional<RepositoryLibraryNodeID> scrollAnchorItemID_;
    RepositoryIDs visibleRepositoryIDs_;
    std::unordered_map<UUID, RepositoryLauncherSummary> liveSummaries_;
    std::unordered_map<UUID, RepositoryAvailability> availability_;
    RepositoryIDs refreshingRepositoryIDs_;
    std::unordered_map<UUID, LibraryAutomaticUpdateState> remoteUpdateStates_;
    bool isBatchWorking_ = false;
    std::optional<std::string> batchProgressText_;
    std::optional<std::string> errorMessage_;
    std::optional<RepositoryLibraryBatchResult> batchResult_;
    std::shared_ptr<LibraryQuickActionStore> quickAction_;

    // Collaborators.
    // Shared with a running Trash batch, which outlives the store when the window closes.
    std::shared_ptr<RepositoryCatalog> catalog_;
    VandrelDependencies dependencies_;
    std::shared_ptr<UserDefaults> defaults_;
    VandrelRepositoryAdmission admission_;
    std::function<void(const FileURL&)> openRepository_;
    std::function<void(const std::vector<FileURL>&)> revealDirectories_;
    RepositoryLibraryRemovalClient removalClient_;
    std::function<bool(const FileURL&)> isHeldByLibraryOperation_;
    RepositoryMutationCoordinator* mutationCoordinator_ = nullptr;
    std::function<bool(const FileURL&)> closeRepositoryWindows_;
    std::function<bool()> automaticFetchEnabled_;
    RepositoryLibraryRefreshScheduling scheduling_;
    WorkerPool* pool_ = nullptr;
    PerformanceBindings performance_;
    std::unique_ptr<LibraryNativePresentationState> nativePresentation_;

    // Probes.
    std::unordered_map<UUID, std::shared_ptr<ProbeTask>> probeTasks_;
    RepositoryIDs startedProbeIDs_;
    RepositoryIDs refreshAfterProbe_;
    std::unordered_map<UUID, PendingProbe> pendingProbes_;
    // Pending requests prepared and handed to the lanes, so that the worker whose probe ends starts the
    // next at once instead of waiting for this thread; each stays pending here until its lane reports it.
    std::unordered_map<UUID, std::shared_ptr<ProbeTask>> armedProbes_;
    std::shared_ptr<ProbeLanes> probeLanes_;
    // Lanes started by startReadyLanes that wait for their first probe.
    std::size_t readyLaneCount_ = 0;
    bool pendingProbesScheduled_ = false;
    std::shared_ptr<ScheduledCall> visibleRefreshTask_;
    bool refreshWhenRowsAppear_ = false;
    // Rows changed by probe results in this event-loop turn, and whether summaries await their save.
    RepositoryIDs changedRowRepositoryIDs_;
    bool stagedSummaries_ = false;
    bool rowChangesScheduled_ = false;
    // While probes run, their rows are repainted at most once a frame: a repaint per result would keep
    // this thread busy for the whole refresh, beside the probes' Git. The last result is shown at once.
    std::chrono::steady_clock::time_point lastRowChangeFrame_;
    bool rowChangeFrameArmed_ = false;
    bool rowChangesSaveScheduled_ = false;
    // Rows changed since the automatic updates last took their inputs.
    bool automaticUpdatesOwed_ = false;

    // Scrolling.
    bool isScrollInteractionActive_ = false;
    bool needsSummarySynchronization_ = false;
    bool needsAutomaticTreeRebuild_ = false;
    std::unordered_map<UUID, DeferredSummary> deferredSummaries_;
    std::unordered_map<UUID, DeferredAvailability> deferredAvailability_;

    bool isWindowVisible_ = false;
    bool isNetworkForeground_ = false;
    std::unique_ptr<LibraryAutomaticUpdates> automaticUpdates_;

    // Outline state.
    bool didApplyDefaultExpansion_ = false;
    std::optional<NodeIDs> selectionBeforeSearch_;
    std::optional<RepositoryLibraryNodeID> scrollAnchorBeforeSearch_;
    std::shared_ptr<ScheduledCall> scrollPersistenceTask_;
    std::uint64_t scrollPersistenceRevision_ = 0;
};

// The library's automatic fetch of one repository, run on a worker by the automatic updates.
RepositoryLibraryAutomaticFetchResult
runLibraryAutomaticFetch(const VandrelRepositoryAdmission& admission,
                         const VandrelDependencies::AutomaticallyFetchLibraryRepository& fetch,
                         const LibraryAutomaticUpdateInput& input, std::chrono::duration<double> interval,
                         std::stop_token stop);

// A folder holding ".git" (folder or file), or "HEAD" and "objects" (a bare repository).
bool isGitRepositoryRoot(const FileURL& url);
// "." and ".." removed, lexically.
FileURL standardizedFileURL(const FileURL& url);

} // namespace vandrel
