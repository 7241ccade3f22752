#pragma once

#include "RepositoryEngine/Session/StaleGitLock.hpp"
#include "RepositoryEngine/Session/WorkingCopyActionScope.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Backend/GitIdentity.hpp"
#include "VandrelDomain/Diff/ConflictDrafts.hpp"
#include "VandrelDomain/Names/BranchNameProposal.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Configuration/GitConfigurationRecords.hpp"
#include "VandrelUI/Conflict/ConflictDocumentTexts.hpp"
#include "VandrelUI/Foundation/RepositoryContentPaneRestorationIntent.hpp"
#include "VandrelUI/Foundation/RepositoryFocusPaneGeometryState.hpp"
#include "VandrelUI/Foundation/RepositoryNativePresentationState.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"
#include "VandrelUI/Repository/BranchDraft.hpp"
#include "VandrelUI/Repository/HistoryPageGrowth.hpp"
#include "VandrelUI/Repository/RepositoryReviewLayoutStore.hpp"
#include "VandrelUI/Repository/RepositoryStoreRecords.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"
#include "VandrelUI/Repository/RepositoryToolbarActions.hpp"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

class DiffPreferences;
class RepositoryMergeStore;
class RepositoryRebaseStore;
class RepositoryOperationPresentation;

class RepositorySession;
class WorkerPool;
struct PendingCommitSubmission;
struct CommitActionState;
struct RepositoryCommand;
struct RepositoryEvent;
struct PatchSelection;

namespace RepositoryStoreText {
inline constexpr std::string_view operationCancelled = "The operation was cancelled.";
inline constexpr std::string_view historyFallbackNotice =
    "The selected branch is no longer available. Showing All History.";
inline constexpr std::string_view automaticFetchHelpEnabled =
    "Check this repository's current upstream in the background, including in the Library. Never pulls or "
    "changes your files. Local changes still update when this is off.";
inline constexpr std::string_view automaticFetchHelpPaused =
    "Automatic Fetch is paused in Vandrel Settings. This repository's choice is remembered; local changes "
    "still update.";
// The session's refusal of a change whose review no longer holds asks for the preview to be refreshed;
// a change that ends in the window's alert (a reset, cherry-pick or revert of a commit) has no preview.
inline constexpr std::string_view reviewChangedWithoutPreview =
    "The repository changed after review. Review it as it is now and try again.";
// The receipt of a cherry-pick that Git stopped for conflicts, completed by the commit and the branch.
inline constexpr std::string_view cherryPickOfPrefix = "Cherry-pick of ";
inline constexpr std::string_view stoppedWithConflicts = " stopped with conflicts";
inline constexpr std::string_view onBranch = " on ";
} // namespace RepositoryStoreText

// Why a sidebar command cannot run, as the pane shows it.
struct NavigatorRefusal {
    std::string reason;
    friend bool operator==(const NavigatorRefusal&, const NavigatorRefusal&) = default;
};

namespace RepositoryNavigationText {
inline constexpr std::string_view noLFSPushRemote =
    "Choose a push destination for the current branch first: this repository has more than one remote.";
inline constexpr std::string_view noRemote = "This repository has no remote.";
} // namespace RepositoryNavigationText

// The sidebar items the window names itself.
namespace RepositoryNavigatorItems {
inline constexpr std::string_view history = "destination:history";
inline constexpr std::string_view referencePrefix = "ref:";
inline constexpr std::string_view pinnedReferencePrefix = "pinned:ref:";
inline constexpr std::string_view recentReferencePrefix = "recent:ref:";
// The reference name of a reference item ("ref:", "pinned:ref:" or "recent:ref:" and a valid name).
std::optional<GitReferenceName> referenceName(std::string_view item);
} // namespace RepositoryNavigatorItems

// What a window's scene gives its store: the session, the restored presentation and window state, the
// switches, the closures through which the store saves and launches, and the sub-stores.
struct RepositoryStoreConfiguration {
    using LaunchExternalTool = std::function<void(const ExternalToolTemplate& tool, const FileURL& target,
                                                  const FileURL& repository)>;
    using PersistPresentation = std::function<void(
        RepositorySection section, const std::optional<ChangeSelection>& change,
        const std::optional<GitObjectID>& commit, const std::optional<GitObjectID>& historyScrollAnchor,
        double sidebarWidth, double contentWidth, const RepositoryNavigatorRestorationState& navigator)>;

    std::shared_ptr<RepositorySession> session{};
    // When the session's first refresh was begun before the store (the launch begins it while the
    // window is built): waits for it to end, or for the stop. The store's start then waits for that
    // refresh instead of asking for one of its own.
    std::function<void(std::stop_token stop)> awaitFirstRefresh{};
    std::optional<GitBackendKind> backendOverride{};
    std::vector<GitBackendKind> availableBackendKinds{};
    std::vector<ExternalToolTemplate> externalToolTemplates{};
    // Runs off the main thread; a thrown error's description is shown.
    LaunchExternalTool launchExternalTool{};

    double sidebarWidth = RepositoryWindowState::defaultSidebarWidth;
    double contentWidth = RepositoryWindowState::defaultContentWidth;
    RepositorySection selectedSection = RepositorySection::workingCopy;
    std::optional<RepositoryPath> restoredPath{};
    std::optional<bool> restoredChangeIsStaged{};
    std::optional<GitObjectID> restoredCommitID{};
    std::optional<GitObjectID> historyScrollAnchorID{};
    std::optional<RepositoryNavigatorRestorationState> navigatorRestoration{};
    std::optional<RepositoryReviewLayoutState> reviewLayout{};
    // Read for the sidebar visibility, the composer and the file list.
    std::optional<RepositoryWindowState> windowState{};

    bool globalAutomaticFetchEnabled = true;
    bool repositoryAutomaticFetchEnabled = true;

    // May throw; its description is shown and the switch keeps its value.
    std::function<void(bool)> persistAutomaticFetchEnabled{};
    std::function<void(RepositorySidebarVisibility)> persistSidebarVisibility{};
    std::function<void(bool)> persistCommitComposerExpanded{};
    std::function<void(const WorkingCopyFileListState&)> persistWorkingCopyFileListState{};
    std::function<void(bool)> persistHistoryKeepsContentWidth{};
    PersistPresentation persistPresentation{};
    RepositoryReviewLayoutStore::Persist persistReviewLayout{};
    // The compare review's diff: where its context is kept and how split, wrapping and ignored
    // whitespace are kept; nothing is kept when empty.
    std::shared_ptr<DiffPreferences> compareDiffPreferences{};
    std::function<void(bool split, bool wrapsLines, bool ignoresWhitespace)> persistCompareDiffPresentation{};
    // The saved stash diff's context, and how the two stash options are kept with the window's state;
    // nothing is kept when empty.
    std::shared_ptr<DiffPreferences> stashDiffPreferences{};
    std::function<void(bool includeUntracked, bool restoreIndex)> persistStashOptions{};
    std::function<void(std::optional<GitBackendKind>)> changeBackendOverride{};

    RepositorySubStores subStores{};
    // Qt timers when empty.
    std::shared_ptr<RepositoryStoreScheduler> scheduler{};
    // The shared pool when null; must outlive the store's work.
    WorkerPool* pool = nullptr;

    // The restored presentation taken from a window state.
    static RepositoryStoreConfiguration restoring(std::shared_ptr<RepositorySession> session,
                                                  const std::optional<RepositoryWindowState>& state);
};

// The model of one repository window: it follows its session's snapshots, runs the window's commands as
// its one current operation, refreshes on focus, visibility and wake, gates automatic fetch, and keeps
// and saves the window's presentation. It knows no widget.
//
// Main thread only. Session calls run on the worker pool, each under the stop source of its task slot;
// their results come back as queued calls that check the store still exists and the slot's stamp
// (operation identifier, revision) is still current. Observed values announce a change through the
// grouped signals at most once per event-loop turn, and only when a value really changed.
//
// Always owned by a std::shared_ptr (make()): the focus-pane bookkeeping holds it weakly. Releasing it
// closes the session.
class RepositoryStore final : public QObject,
                              public RepositoryFocusPaneStore,
                              public std::enable_shared_from_this<RepositoryStore> {
    Q_OBJECT
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    // The change groups, each with its signal.
    enum class Change : unsigned {
        snapshot = 1U << 0U,
        selection = 1U << 1U,
        activity = 1U << 2U,
        layout = 1U << 3U,
        settings = 1U << 4U,
    };

    // What a caller of `run` may add to its command.
    struct RunOptions {
        std::optional<WorkingCopyActionScope> actionScope{};
        // Hand the snapshot the command returns to `handle` at once (the staging actions).
        bool appliesReturnedSnapshot = false;
        // When the operation ends while still current, just before `onFinish`.
        std::function<void()> onCurrent{};
        // Exactly once: at once when refused, else when the operation ends, whatever happened.
        std::function<void()> onFinish{};
        // After a successful run, while the window is open and the operation current.
        std::function<void()> onSuccess{};
        // As `onSuccess`, with the snapshot the command returned.
        std::function<void(const RepositorySnapshot&)> onSuccessWithSnapshot{};
        // The failure's message instead of the error line, under the same conditions.
        std::function<void(const std::string&)> onFailure{};
        // The staging measurement the command ends when it does.
        std::shared_ptr<StagingPerformanceMeasurement> stagingMeasurement{};
        // The session's call that runs the command, in place of `execute` (a run bound to a review).
        std::function<RepositorySnapshot(RepositorySession&, std::stop_token)> perform{};
        // Handed a failure first, under the conditions of `onFailure`; one it takes (true) shows no
        // error line and reaches no `onFailure`.
        std::function<bool(const std::exception_ptr&)> takesFailure{};
    };

    static constexpr std::chrono::milliseconds operationWorkspaceHandoffDelay{100};
    static constexpr std::chrono::milliseconds presentationPersistenceDelay{250};
    static constexpr std::chrono::milliseconds contentWidthSettleDelay{250};
    // Several times a held key's repeat interval.
    static constexpr std::chrono::milliseconds commitSelectionRestDelay{200};
    static constexpr double minimumSidebarWidth = 200;
    static constexpr double minimumHistoryContentWidth = 180;
    static constexpr double minimumContentWidth = 240;
    static constexpr double minimumOperationContentWidth = 240;
    static constexpr double widthTolerance = 1;
    static constexpr double initialOperationContentWidth = 340;

    [[nodiscard]] static std::shared_ptr<RepositoryStore> make(RepositoryStoreConfiguration configuration);
    RepositoryStore(ConstructionKey, RepositoryStoreConfiguration configuration);
    ~RepositoryStore() override;
    RepositoryStore(const RepositoryStore&) = delete;
    RepositoryStore& operator=(const RepositoryStore&) = delete;

    // ---- state ----

    const std::shared_ptr<RepositorySession>& session() const noexcept { return session_; }
    // The window's waits; the views of the window debounce with it too.
    const std::shared_ptr<RepositoryStoreScheduler>& scheduler() const noexcept { return scheduler_; }
    const RepositorySnapshot& snapshot() const noexcept { return snapshot_; }
    const WorkingCopyFiles& workingCopyFiles() const noexcept { return *workingCopyFiles_; }
    std::uint64_t workingCopyFilesRevision() const noexcept { return workingCopyFilesRevision_; }
    const WorkingCopyFiles& filteredWorkingCopyFiles() const noexcept { return *filteredWorkingCopyFiles_; }
    std::uint64_t workingCopyFilterRevision() const noexcept { return workingCopyFilterRevision_; }
    const std::string& fileFilterQuery() const noexcept { return fileFilterQuery_; }
    const WorkingCopyFileListState& workingCopyFileListState() const noexcept {
        return workingCopyFileListState_;
    }
    const std::unordered_set<WorkingCopyDirectoryID>& filterCollapsedDirectories() const noexcept {
        return filterCollapsedDirectories_;
    }
    // The file list's mode with the folders folded while filtering, or the persisted state unfiltered.
    WorkingCopyFileListState effectiveFileListState() const;

    RepositorySection selectedSection() const override { return selectedSection_; }
    const std::optional<ChangeSelection>& selectedChange() const noexcept { return selectedChange_; }
    const std::unordered_set<ChangeSelection>& workingCopySelections() const noexcept {
        return workingCopySelections_;
    }
    const std::optional<GitObjectID>& selectedCommitID() const noexcept { return selectedCommitID_; }
    // False while a held key moves the selected commit: its review waits until the selection rests.
    bool isCommitSelectionResting() const noexcept { return !commitSelectionRest_; }
    std::uint64_t fileSelectionRevision() const noexcept { return fileSelectionRevision_; }

    bool isLoading() const noexcept { return isLoading_; }
    const std::optional<std::string>& progressMessage() const noexcept { return progressMessage_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    // The window's alert was closed.
    void dismissErrorMessage();
    // The lock files a stopped Git left that the shown failure offers to remove; empty when it offers
    // none.
    std::vector<StaleGitLock> offeredStaleGitLocks() const;
    // The shown failure is a refusal, before Git ran, because what the user reviewed changed since.
    bool isErrorReviewChange() const;
    // Removes the offered lock files (the session checks first that no Git process runs in the
    // repository and that each file is still the one offered), then refreshes. A refusal or failure is
    // shown as the window's failure.
    void removeOfferedStaleGitLocks();
    // The repository's folder is gone (moved or deleted) since the window opened: the window shows its
    // last-known state and no action may change the repository until the folder is back.
    bool isRepositoryMissing() const noexcept { return isRepositoryMissing_; }
    const std::map<RepositoryRefreshComponent, std::string>& automaticRefreshFailures() const noexcept {
        return automaticRefreshFailures_;
    }
    bool isPreparingOperationWorkspace() const noexcept { return isPreparingOperationWorkspace_; }
    const std::optional<std::string>& historyScopeNotice() const noexcept { return historyScopeNotice_; }
    const std::optional<std::string>& historyScopeErrorMessage() const noexcept {
        return historyScopeErrorMessage_;
    }
    // What Retry loads after a failed history read: the scope and the sidebar item to select.
    const std::optional<std::pair<HistoryScope, std::string>>& historyScopeRetry() const noexcept {
        return historyScopeRetry_;
    }
    std::int64_t historyViewportResetRequest() const noexcept { return historyViewportResetRequest_; }
    const std::optional<GitObjectID>& historyScrollAnchorID() const noexcept {
        return historyScrollAnchorID_;
    }

    double sidebarWidth() const override { return sidebarWidth_; }
    double contentWidth() const override { return contentWidth_; }
    double operationContentWidth() const noexcept { return operationContentWidth_; }
    RepositorySidebarVisibility sidebarVisibility() const override { return sidebarVisibility_; }
    void setSidebarVisibility(RepositorySidebarVisibility visibility);
    // Once the user moves a divider in History, History keeps the content width, in this window and
    // when it opens again, instead of taking the width its rows ask for.
    bool historyKeepsContentWidth() const noexcept { return historyKeepsContentWidth_; }
    void keepContentWidthInHistory();
    const std::shared_ptr<RepositoryContentPaneRestorationIntent>& contentPaneRestoration() const noexcept {
        return contentPaneRestoration_;
    }
    RepositoryFocusPaneGeometryState& focusPaneGeometry() override { return focusPaneGeometry_; }
    RepositoryReviewLayoutStore& reviewLayout() noexcept { return reviewLayout_; }
    bool isReviewFocused() const override { return reviewLayout_.isFocused(); }

    bool commitComposerExpanded() const noexcept { return commitComposerExpanded_; }
    bool repositoryAutomaticFetchEnabled() const noexcept { return repositoryAutomaticFetchEnabled_; }
    bool globalAutomaticFetchEnabled() const noexcept { return globalAutomaticFetchEnabled_; }
    const std::unordered_set<UUID>& automaticFetchReviewOwners() const noexcept {
        return automaticFetchReviewOwners_;
    }
    const GitBackendDescriptor& backend() const noexcept { return backend_; }
    const std::optional<GitBackendKind>& backendOverride() const noexcept { return backendOverride_; }
    const std::vector<GitBackendKind>& availableBackendKinds() const noexcept {
        return availableBackendKinds_;
    }
    const std::vector<ExternalToolTemplate>& externalTools() const noexcept { return externalTools_; }
    const RepositorySubStores& subStores() const noexcept { return subStores_; }
    // What the window's merge and rebase workflows show together; made with the store.
    RepositoryOperationPresentation& operationPresentation() const noexcept {
        return *operationPresentation_;
    }
    // The window's merge workflow; null when the window was given other operation stores.
    RepositoryMergeStore* merge() const;
    // The window's rebase workflow, beside its merge workflow; null with other operation stores.
    RepositoryRebaseStore* rebase() const;
    const CommitCheckoutSelection& commitCheckoutSelection() const noexcept {
        return commitCheckoutSelection_;
    }

    bool isUIOwnerClosed() const override { return isUIOwnerClosed_; }
    const UUID& uiOwnerID() const noexcept { return uiOwnerID_; }
    const UUID& operationUIID() const noexcept { return operationUIID_; }
    bool didReceiveInitialSnapshot() const noexcept { return didReceiveInitialSnapshot_; }
    bool didRestoreSelection() const noexcept { return didRestoreSelection_; }

    // ---- start and close ----

    // Starts reading the session's events and asks for the first refresh; once.
    void start();
    // Closes the window's side once: later results are dropped and every action refuses. The session
    // stays open until the store is released.
    void close();
    // Deletes the tag while it still points where the reference says.
    void deleteTag(const GitReference& tag);
    static constexpr std::string_view tagWithoutHistoryMessage =
        "This tag does not target a commit and has no commit history.";
    static constexpr std::string_view tagChangedMessage =
        "The tag changed. Refresh Tags before opening its history.";
    // History of the tag with its commit selected, once the tag is read again and still holds what the
    // list showed; nothing for a reference that is no valid name.
    void showTagHistory(const GitReference& tag);
    // The Remotes section, with its sidebar row selected.
    void showRemotes();
    // Create Tag…: the editor on the commit selected in History, else on HEAD; nothing while a stash
    // review is open or a stash or tag operation runs, or while the window loads.
    void beginCreateTag();
    // Push for the tag selected in the Tags section.
    void beginPushSelectedTag();

    // ---- events ----

    // Applies one session event, or a snapshot that arrived by another road.
    void handle(const RepositoryEvent& event);
    void acceptStashSnapshot(const RepositorySnapshot& snapshot);

    // ---- commands ----

    void run(const RepositoryCommand& command);
    void run(const RepositoryCommand& command, RunOptions options);
    // Runs the toolbar's pull or push, whose success puts its own receipt in the window's bar.
    // Runs a command whose receipt's headline is made from the snapshot it returns; the receipt before
    // goes as it starts, and a success without a headline leaves none.
    void runWithSyncReceipt(const RepositoryCommand& command,
                            std::function<std::optional<std::string>(const RepositorySnapshot&)> headline);
    // Cherry-picks the commit onto the checked-out branch; when Git stops it for conflicts, the bar
    // says so.
    void cherryPick(const GitObjectID& commit);
    // Makes a new operation the window's current one, cancelling the one before.
    UUID beginOperation();

    // ---- refresh and activity ----

    void refresh();
    void requestAutomaticRefresh(const RepositoryRefreshReason& reason);
    void handleLifecycleReason(RepositoryLifecycleReason reason);
    void updateWindowActivity(RepositoryWindowActivity activity);
    void setReviewGate(const UUID& owner, bool presented);
    bool isReviewPresented() const;
    void setRepositoryAutomaticFetchEnabled(bool enabled, bool persist);
    void setGlobalAutomaticFetchEnabled(bool enabled);
    std::string automaticFetchHelp() const;
    void refreshNavigatorFetchStatus();

    // ---- sections and selection ----

    void selectSection(RepositorySection section);
    // Shows Compare, with endpoint B set to the given one (the "Compare with…" of a reference or commit).
    void showCompare(const std::optional<CompareEndpoint>& endpointB = std::nullopt);
    // Open the merge sheet with this source, or with the reference selected in the sidebar; nothing while
    // a stash review is open or the stash store is busy. Each answers whether the sheet opened.
    bool beginMerge(const std::optional<GitReference>& source);
    bool beginMergeIntoCurrentBranch();
    // Shows the commit of the merge receipt in All History, leaving the receipt; nothing without one.
    void showMergeReceiptInHistory();
    // Opens the rebase preview of the current branch, with this target chosen when one is given; nothing
    // while a stash review is open or the stash store is busy. Answers whether the preview opened.
    bool beginRebase(const std::optional<GitReference>& target = std::nullopt);
    // The preview's start: shows the operation section at once and starts the rebase a moment later,
    // unless the window closed meanwhile or the preview may no longer start.
    void beginRebaseFromPreview();
    void startRebaseAfterDelay();
    static constexpr std::chrono::milliseconds rebaseStartDelay{100};
    void selectChange(const std::optional<ChangeSelection>& change);
    // `isMovedByHeldKey`: the selection moves with a key's repeats. It rests once the key is let go
    // (`restCommitSelection`), once it has stayed on one commit for `commitSelectionRestDelay` while the
    // key is still held, or as soon as it is on the oldest commit of the whole history (End held there).
    void selectCommit(const std::optional<GitObjectID>& commit, bool isMovedByHeldKey = false);
    void restCommitSelection();
    void setFileFilterQuery(std::string query);
    void setFilterDirectoryCollapsed(const WorkingCopyDirectoryID& directory, bool collapsed);
    void setCommitCheckoutSelection(CommitCheckoutSelection selection);

    // ---- pane geometry and persistence ----

    void updateSidebarWidth(double width) override;
    void updateContentWidth(double width) override;
    // Whether the content column may restore this intent now.
    bool permitsContentRestoration(const std::shared_ptr<RepositoryContentPaneRestorationIntent>& intent,
                                   RepositorySection section, const UUID& epoch) const;
    void persistPresentationState();
    void schedulePresentationPersistence();
    void flushPresentation();
    bool hasPendingPresentationPersistence() const noexcept { return presentationPersistence_ != nullptr; }
    void restoreInitialSelection();

    // ---- tools and backend ----

    void setBackendOverride(const std::optional<GitBackendKind>& kind);
    void openInExternalTool(const FileURL& target, const ExternalToolTemplate& tool);

    // ---- working-copy selection, staging and stamps ----

    const std::string& workingCopyFilterText() const noexcept { return workingCopyFilterText_; }
    std::uint64_t filterQueryRevision() const noexcept { return filterQueryRevision_; }
    const std::optional<WorkingCopyBrowserContext>& workingCopyBrowserContext() const noexcept {
        return workingCopyBrowserContext_;
    }
    const std::optional<WorkingCopyDirectoryRevealReceipt>&
    workingCopyDirectoryRevealReceipt() const noexcept {
        return workingCopyDirectoryRevealReceipt_;
    }
    void setWorkingCopyDirectoryRevealReceipt(std::optional<WorkingCopyDirectoryRevealReceipt> receipt);
    std::uint64_t conflictEditorFocusRequest() const noexcept { return conflictEditorFocusRequest_; }
    // Raised when a saved resolution moved the selection on to the next conflicted file (or, with none
    // left, to the saved one): the file list that shows the selection takes the keyboard, or the
    // operation's footer once no conflict is left.
    std::uint64_t conflictFileFocusRequest() const noexcept { return conflictFileFocusRequest_; }
    bool isChangingFileStaging() const noexcept { return isChangingFileStaging_; }
    // Where staging actions are measured; the process's probe unless set.
    void setPerformanceProbe(PerformanceProbe probe) { performanceProbe_ = std::move(probe); }
    const std::shared_ptr<StagingPerformanceMeasurement>& stagingPerformanceMeasurement() const noexcept {
        return stagingPerformanceMeasurement_;
    }
    // The window's first-draw measurements, while measurement is on; the scene gives them before start.
    void setNativePresentation(std::shared_ptr<RepositoryNativePresentationState> presentation) {
        nativePresentation_ = std::move(presentation);
    }
    const std::shared_ptr<RepositoryNativePresentationState>& nativePresentation() const noexcept {
        return nativePresentation_;
    }

    // What selecting a change shows: its conflict, or its diff on its side.
    void loadSelectedChange(const RepositoryPath& path, bool staged, bool restoring);
    // The list's multi-selection; rows no longer listed are dropped and the lead re-chosen.
    void setWorkingCopySelection(const std::unordered_set<ChangeSelection>& selections,
                                 const std::optional<ChangeSelection>& lead);
    // Shows one row of the multi-selection, keeping the multi-selection.
    void setChangeSelection(const ChangeSelection& change);
    void showSelectionLead(const std::optional<ChangeSelection>& lead);
    void setWorkingCopyBrowserContext(const std::optional<WorkingCopyBrowserContext>& context,
                                      bool bumpsRevision);
    // The context reduced to the files and folders the working copy still has.
    std::optional<WorkingCopyBrowserContext>
    normalizedBrowserContext(const std::optional<WorkingCopyBrowserContext>& context) const;
    // The filtered rows below the folder, on its side.
    std::unordered_set<ChangeSelection>
    filteredChangeSelections(const WorkingCopyDirectoryID& directory) const;
    std::int64_t selectedDirectoryFileCount() const;
    // The rows an action invoked on one row applies to.
    std::unordered_set<ChangeSelection> fileActionSelections(const ChangeSelection& change) const;
    void setWorkingCopyFilterText(std::string text);
    // Rebuilds the filtered model from the snapshot's status.
    void rebuildFilteredWorkingCopyFiles();
    // False while the file filter hides the selected change or part of the selection.
    bool isWorkingCopySelectionVisible() const;
    // What a working-copy action decided under the current filter hands the session, so that it refuses
    // once the filter or the filtered list has moved on.
    WorkingCopyActionScope workingCopyActionScope();
    void setWorkingCopyFileListMode(WorkingCopyFileListMode mode);
    void setCollapsedDirectories(std::unordered_set<WorkingCopyDirectoryID> directories);
    void restoreRememberedWorkingCopySelection();
    void toggleStagingIfSelected(const RepositoryPath& path, bool staged);
    void bumpFileSelectionRevision();
    void requestConflictEditorFocus();
    bool canStageSelection() const;
    // Applies the selection rules to the working copy the last snapshot left; called after every
    // applied snapshot.
    void reconcileWorkingCopySelection();
    // -1 for the previous change, +1 for the next.
    void selectAdjacentChange(int direction);

    WorkingCopyFileActionAvailability
    fileActionAvailability(const std::unordered_set<ChangeSelection>& changes) const;
    // For the one selected change; stage or unstage only.
    bool canChangeStaging(WorkingCopyFileAction action = WorkingCopyFileAction::unstage) const;
    bool canChangeStagingInOperation() const;
    // Stage All, Unstage All, their Matching forms and Discard All Tracked Unstaged Changes.
    bool isWorkingCopyActionAvailable() const;
    bool canDiscardAllTrackedUnstagedChanges() const;
    std::unordered_set<ChangeSelection> trackedUnstagedChanges() const;
    std::string stageAllMenuTitle() const;
    std::string unstageAllMenuTitle() const;
    void stageChanges(const std::unordered_set<ChangeSelection>& changes);
    void unstageChanges(const std::unordered_set<ChangeSelection>& changes);
    // Discard or Move to Trash, through the review sheet.
    void requestDestructiveFileAction(WorkingCopyFileAction action,
                                      const std::unordered_set<ChangeSelection>& changes);
    void discardUnstagedPath(const RepositoryPath& path);
    void discardAllTrackedUnstagedChanges();
    // Stage All and Unstage All, or their Matching forms under a file filter.
    void stageFilteredChanges();
    void unstageFilteredChanges();
    // The common path of every per-file action; callers have checked `fileActionAvailability`.
    void applyFileAction(WorkingCopyFileAction action, const std::unordered_set<ChangeSelection>& changes,
                         bool advancesSelection,
                         const std::optional<std::vector<RepositoryPath>>& retainedUntrackedPaths,
                         const std::optional<WorkingCopyDirectoryID>& directory,
                         const std::optional<std::vector<ChangeSelection>>& nativeOrder);
    void applyHunkSelection(const FileDiff& file, const DiffHunk& hunk);
    void applyLineSelection(const FileDiff& file, const DiffHunk& hunk,
                            const std::unordered_set<std::int64_t>& lineIDs);
    void applySingleLineSelection(const FileDiff& file, const DiffHunk& hunk, std::int64_t lineID);
    // Applies part of a diff to the index as the window's operation; its progress and failure show in
    // the diff only.
    void applyPartialChange(const PatchSelection& patch, const DiffPartialApplyTarget& target);
    // The diff gutter's one line.
    void applyDiffLine(const FileDiff& file, const DiffHunk& hunk, std::int64_t lineID);
    void stashSelectedFiles(const std::unordered_set<ChangeSelection>& changes);
    // The outline's order restricted to the filtered rows, or the filtered rows' own order.
    std::vector<ChangeSelection>
    currentNavigationOrder(const std::optional<std::vector<ChangeSelection>>& nativeOrder) const;

    WorkingCopyNativeSelectionStamp workingCopySelectionStamp() const;
    bool isSelectionStampCurrent(const WorkingCopyNativeSelectionStamp& stamp) const;
    bool canApplyNativeSelection(std::uint64_t receiptRevision, const WorkingCopyDirectoryID& directory,
                                 std::uint64_t selectionRevision) const;
    // Space on the outline's selected files, and on its selected folder.
    void toggleStagingForStamp(const std::unordered_set<ChangeSelection>& files,
                               const WorkingCopyNativeSelectionStamp& stamp,
                               const std::optional<std::vector<ChangeSelection>>& nativeOrder);
    void changeStagingForStamp(const WorkingCopyDirectoryID& directory,
                               const WorkingCopyNativeSelectionStamp& stamp,
                               const std::optional<std::vector<ChangeSelection>>& nativeOrder);
    void
    toggleStagingOfSelection(const std::optional<std::vector<ChangeSelection>>& nativeOrder = std::nullopt);
    // Stage Selected File and Unstage Selected File.
    void stageSelection();
    void unstageSelection();
    void changeStagingOfSelectedChange(bool stage, bool inWorkingCopy,
                                       const std::optional<std::vector<ChangeSelection>>& nativeOrder);

    // ---- commit, conflicts, operation controls and toolbar actions ----

    // The commit composer's draft. A change to a different value counts as an edit of the draft.
    const std::string& commitMessage() const noexcept { return commitMessage_; }
    void setCommitMessage(std::string message);
    bool amend() const noexcept { return amend_; }
    void setAmend(bool amend);
    bool pushAfterCommit() const noexcept { return pushAfterCommit_; }
    void setPushAfterCommit(bool pushAfterCommit);
    const std::optional<GitIdentity>& commitIdentityOverride() const noexcept {
        return commitIdentityOverride_;
    }
    void setCommitIdentityOverride(std::optional<GitIdentity> identity);
    std::uint64_t commitDraftRevision() const noexcept { return commitDraftRevision_; }
    std::uint64_t commitIdentityEditRevision() const noexcept { return commitIdentityEditRevision_; }
    bool isUpdatingCommitIdentity() const noexcept { return isUpdatingCommitIdentity_; }
    // The submitted commit that has not ended yet.
    const std::shared_ptr<const PendingCommitSubmission>& pendingCommitSubmission() const noexcept {
        return pendingCommitSubmission_;
    }
    const std::optional<UUID>& pendingCommitUpstreamReviewID() const noexcept {
        return pendingCommitUpstreamReviewID_;
    }
    const std::optional<UpstreamDraft>& deferredCommitUpstreamReview() const noexcept {
        return deferredCommitUpstreamReview_;
    }
    CommitActionState commitActionState() const;
    // Why no commit may be made whatever the draft says.
    std::optional<std::string> commitBlocker() const;
    std::string receivingBranchName() const;
    // The command palette's wait, so that it closes before a destination review opens.
    static constexpr std::chrono::milliseconds palettePresentationDelay{180};
    void submitCommit(std::chrono::milliseconds presentationDelay = std::chrono::milliseconds{0});
    void setCommitComposerExpanded(bool expanded);

    // The effective Git configuration, read on request, and the identity it gives the next commit.
    const std::vector<GitConfigurationEntry>& configurationEntries() const noexcept {
        return configurationEntries_;
    }
    bool isLoadingConfiguration() const noexcept { return isLoadingConfiguration_; }
    // Whether a read of the configuration has ended with its entries; a read after it only refreshes them.
    bool hasReadConfiguration() const noexcept { return hasReadConfiguration_; }
    void readConfiguration(bool automatic);
    // For a window that draws nothing until its first snapshot, from `holdForFirstFrame` until
    // `releaseAfterFirstFrame`, so that the first frame waits for none of these:
    // - the configuration reads its refreshes ask for wait, and their Git does not run beside the frame.
    //   Several asked for meanwhile make one read. A read the user asks for goes at once.
    // - while History or the Working Copy is shown with no operation under way, the stores that only
    //   other sections and the sheets draw (merge and rebase, tags, stashes, compare) take the snapshots
    //   that come meanwhile at the release, the latest one only. Choosing another section, or a snapshot
    //   of an operation under way, gives it to them at once and ends that part of the hold.
    // - the automatic fetch's look at the remote waits, and begins at the release when one was asked for.
    void holdForFirstFrame();
    void releaseAfterFirstFrame();
    // The last-defined entry of the key, letter case ignored.
    std::optional<GitConfigurationEntry> configurationEntry(std::string_view key) const;
    std::optional<GitIdentity> configuredIdentity() const;

    // The conflict on screen, its Result editor and the unsaved Results of other conflicted files.
    const std::optional<ConflictDocument>& conflictDocument() const noexcept { return conflictDocument_; }
    // Counts the changes of `conflictDocument`, so that a view can tell one without comparing the
    // file's versions.
    std::uint64_t conflictDocumentRevision() const noexcept { return conflictDocumentRevision_; }
    // The document's versions decoded, and whether it is binary: set with the document (none without
    // one), made once where it was read.
    const std::shared_ptr<const ConflictDocumentTexts>& conflictDocumentTexts() const noexcept {
        return conflictDocumentTexts_;
    }
    // ConflictDocument::isBinary of the shown document, without a pass over its versions.
    bool isConflictDocumentBinary() const noexcept {
        return conflictDocumentTexts_ && conflictDocumentTexts_->isBinary;
    }
    const std::string& conflictResult() const noexcept { return conflictResult_; }
    // Counts the changes of `conflictResult`, as the document's revision does.
    std::uint64_t conflictResultRevision() const noexcept { return conflictResultRevision_; }
    void setConflictResult(std::string result);
    const ConflictDrafts& conflictDrafts() const noexcept { return conflictDrafts_; }
    bool conflictChangedOnDisk() const noexcept { return conflictChangedOnDisk_; }
    bool conflictWasUpdatedFromDisk() const noexcept { return conflictWasUpdatedFromDisk_; }
    const std::optional<std::string>& conflictRefreshError() const noexcept { return conflictRefreshError_; }
    bool isRefreshingConflict() const noexcept { return isRefreshingConflict_; }
    bool isResolvingConflict() const noexcept { return isResolvingConflict_; }
    bool hasUnsavedConflictResult() const;
    bool hasUnsavedConflictWork() const;
    std::vector<RepositoryPath> unsavedConflictResultPaths() const;
    void saveCurrentConflictDraft();
    // Keeps the shown Result as a draft, then empties the editor: what a selection, section or commit
    // change does before the document goes.
    void clearConflictDocument();
    void loadConflictDocument(const RepositoryPath& path, bool keepsCurrent);
    void showConflictDraft(const RepositoryPath& path);
    // The commit blocker's review: the operation section during a merge, otherwise the first file whose
    // Result draft is unsaved; nothing without either.
    void openActiveOperation();
    // Reload from Disk: drops the shown document's draft and reads the file again.
    void discardConflictDraft();
    void discardConflictDraftForPath(const RepositoryPath& path);
    std::optional<std::string> conflictSaveBlocker() const;
    // Writes and stages the bytes as the resolution of the shown conflict. Bytes that are still exactly
    // the whole version taken into the Result by takeOurs or takeTheirs are saved as that version, in
    // the form Git writes it, and checked to stage as exactly its object.
    void resolveConflict(std::vector<std::uint8_t> result);
    void saveConflictResult();
    // A binary document saves the whole version at once; a text document takes it into the Result.
    void takeOurs();
    void takeTheirs();
    void showStashConflicts();

    // Continue, Skip and Abort of a stopped merge, rebase, cherry-pick or revert.
    bool isOperationControlIdle(RepositoryOperationKind kind) const;
    bool canContinueActiveOperation() const;
    bool canSkipActiveOperation() const;
    bool canAbortActiveOperation() const;
    void continueActiveOperation();
    void skipActiveOperation();
    void abortActiveOperation();
    void requestAbortActiveOperation();

    // The repository-wide actions of the toolbar, the main menu and the command palette.
    RepositoryActionState actionState(RepositoryToolbarAction action) const;
    // False when the action is disabled or nothing acted on it.
    bool perform(RepositoryToolbarAction action);
    // Some repository work of the window runs (the window's own `isLoading` is tested apart).
    bool isBusy() const;
    // A repository sheet or review of the window is open.
    bool hasOpenRepositoryAction() const;
    bool canBeginStash() const;
    bool isConfigurationInspectorPresented() const noexcept { return isConfigurationInspectorPresented_; }
    void setConfigurationInspectorPresented(bool presented);

    // ---- sync actions and force push ----
    // Fetch, Pull and Push of the toolbar: with an upstream or push destination they run at once,
    // without one they open the fetch chooser or an upstream review. False when the action is disabled.
    bool fetch();
    bool pull(bool rebase);
    bool push();
    // The fetch chooser's confirmation: hides it and fetches the chosen remote, if the snapshot has it.
    void fetchSelectedRemote();
    // Fetches the remote of exactly that name with pruning; false when the snapshot has no such remote.
    bool fetchRemoteWithPruning(const std::string& remoteName);
    // Carries out the pending upstream review according to its intent; a review whose remote or branch
    // does not resolve stays open.
    void confirmUpstreamDraft();
    // Closes the review, dropping a Commit & Push that waited for it.
    void dismissUpstreamDraft();
    // The commands in order as the window's one current operation.
    void runSequence(std::vector<RepositoryCommand> commands, std::function<void()> onSuccess = {});
    // An operation of several steps (a sequence, a checkout that also sets an upstream) is the current
    // operation and has not returned: the snapshots published between its steps leave the window busy.
    bool isRunningMultiStepOperation() const;

    // Force Push with Lease: the review opens at once and the session prepares the exact push; confirming
    // runs exactly the reviewed push.
    bool beginForcePush();
    void cancelForcePushPreparation();
    void confirmForcePush();
    bool isForcePushPresented() const noexcept { return isForcePushPresented_; }
    bool isPreparingForcePush() const noexcept { return isPreparingForcePush_; }
    const std::optional<std::string>& forcePushError() const noexcept { return forcePushError_; }

    // ---- commit checkout and Git configuration ----
    // The commit checkout sheet is shown while a preview is pending.
    const std::optional<CommitCheckoutPreview>& pendingCommitCheckoutPreview() const noexcept {
        return pendingCommitCheckoutPreview_;
    }
    bool isPreparingCommitCheckout() const noexcept { return isPreparingCommitCheckout_; }
    const std::string& commitCheckoutBranchName() const noexcept { return commitCheckoutBranchName_; }
    void setCommitCheckoutBranchName(std::string name);
    void prepareCommitCheckout(const GitObjectID& commit);
    void cancelCommitCheckout();
    BranchNameProposal commitCheckoutBranchNameStatus() const;
    void confirmCommitCheckout();

    // Sets the value (or, with none, removes every value of the key in the scope) as the window's
    // operation; the configuration is read again afterwards whatever happened. `answered` gets none on
    // success and otherwise the failure's message, which then does not reach the window's error line.
    void setConfigurationValue(const std::string& key, const std::optional<std::string>& value,
                               ConfigurationScope scope,
                               std::function<void(const std::optional<std::string>& failure)> answered = {});
    const std::optional<ConfigurationImportPreview>& pendingConfigurationImport() const noexcept {
        return pendingConfigurationImport_;
    }
    void importGlobalConfiguration(const FileURL& file);
    // Merges the pending import. Values that run programs or read other files are written only when
    // `confirmsRisks` says the user confirmed them; otherwise the engine refuses the whole import.
    void confirmConfigurationImport(bool confirmsRisks);
    void cancelConfigurationImport();
    void exportGlobalConfiguration(const FileURL& file);
    std::string commitIdentitySourceDescription() const;
    void updateCommitIdentity(std::string_view name, std::string_view email,
                              CommitIdentityDestination destination);

    bool isCommandPalettePresented() const noexcept { return isCommandPalettePresented_; }
    void setCommandPalettePresented(bool presented);

    // ---- sidebar navigation ----

    // Everything the sidebar's rows and controls ask for.
    void handleNavigatorAction(const RepositoryNavigatorAction& action);
    void selectNavigatorItem(const std::string& item, bool restoring);
    void activateNavigatorItem(const std::string& item);
    // The snapshot's reference that a "ref:", "pinned:ref:" or "recent:ref:" item names.
    std::optional<GitReference> navigatorReference(const std::string& item) const;
    void focusNavigatorFilter();
    std::uint64_t navigatorFilterFocusRequest() const noexcept { return navigatorFilterFocusRequest_; }
    // A section asked for by a command of the user's (its key, its menu item): the keyboard goes to what the
    // section shows from where no section's content holds it, also when the section was shown already.
    void focusSelectedSection();
    std::uint64_t sectionFocusRequest() const noexcept { return sectionFocusRequest_; }
    // A value presents the new-branch sheet; none dismisses it.
    const std::optional<BranchDraft>& pendingBranchDraft() const noexcept { return pendingBranchDraft_; }
    void setPendingBranchDraft(std::optional<BranchDraft> draft);
    // Answers exactly once: none after success, the reason otherwise (also when the command is refused).
    void createBranch(const BranchDraft& draft, std::function<void(std::optional<std::string>)> completion);
    void createBranchNamed(std::string name, std::optional<std::string> startPoint, bool checkout,
                           std::function<void()> onSuccess,
                           std::function<void(const std::string&)> onFailure);
    void fetchRemote(const std::string& remoteName);
    void checkOutBranch(const std::string& name);
    void unsetUpstream(const GitReference& reference);
    void installLFS();
    void pullLFSObjects();
    // Pushes to the remote of the current branch's push target, or to the only remote; otherwise the
    // sentence that says why not (`lfsPushRemote`) and nothing is run.
    void pushLFSObjects();
    std::variant<std::string, NavigatorRefusal> lfsPushRemote() const;
    void initializeSubmodule(const RepositoryPath& path);
    void updateSubmodule(const RepositoryPath& path);
    void syncSubmodule(const RepositoryPath& path);

    // ---- history navigation ----

    // How `showHistory` goes about its scope.
    struct HistoryNavigationOptions {
        // Go to HEAD: the commit is the HEAD the load started from, and a HEAD that moved meanwhile
        // leaves a notice in place of a selection.
        bool findingHEAD = false;
        bool selectsCommit = false;
        // Read the scope again even when it is the one shown.
        bool force = false;
        // A start-up restoration: a change of scope keeps the remembered scroll anchor.
        bool restoring = false;
    };
    // The first page of a scope; the pages after it grow while the user scrolls on without a pause.
    static constexpr std::int64_t historyPageSize = HistoryPageGrowth::firstPageSize;
    static constexpr std::chrono::milliseconds historyReadRetryDelay{40};
    static constexpr std::string_view headChangedWhileLoadingNotice =
        "HEAD changed while loading. Use Go to HEAD again.";

    // Shows the scope's history in the History section and selects `item` in the sidebar: at once when
    // the scope is already loaded (and holds `commit`), otherwise through a scope read of the session.
    void showHistory(const HistoryScope& scope, const std::string& item,
                     const std::optional<GitObjectID>& commit, HistoryNavigationOptions options);
    void retryHistoryScope();
    bool canGoToHEAD() const;
    void goToHEAD();
    // The next page of the scope shown, after the `shownRows` rows the caller shows, while one may
    // follow and nothing else loads. Nothing when the loaded history holds other than `shownRows` rows:
    // a view that has not caught up with the last page would otherwise have the page after it loaded.
    void loadMoreHistory(std::size_t shownRows);
    void selectAdjacentCommit(std::int64_t offset);
    // The focused review of the selected commit: entering records the pane widths to come back to and
    // asks the review's file list for the keyboard; leaving prepares the widths' return and hands the
    // keyboard back to the history table. Both refuse while a history scope loads, outside History and
    // without a selected commit.
    void toggleFocusReview();
    void exitFocusReview();
    void setHistoryRevealsGraph(bool reveals);
    void setHistoryScrollAnchor(const std::optional<GitObjectID>& commit);
    void dismissHistoryScopeNotice();

    bool isHistoryScopeLoading() const noexcept { return isHistoryScopeLoading_; }
    const std::optional<HistoryScope>& pendingHistoryScope() const noexcept { return pendingHistoryScope_; }
    bool isFindingHEAD() const noexcept { return isFindingHEAD_; }
    bool isLoadingMoreHistory() const noexcept { return isLoadingMoreHistory_; }
    bool hasMoreHistory() const noexcept { return hasMoreHistory_; }
    bool historyRetryTargetsHEAD() const noexcept { return historyRetryTargetsHEAD_; }
    std::uint64_t historyNavigationGeneration() const noexcept { return historyNavigationGeneration_; }
    std::int64_t historyFocusRequest() const noexcept { return historyFocusRequest_; }
    std::int64_t historyColumnRevealRequest() const noexcept { return historyColumnRevealRequest_; }
    std::int64_t reviewFileFocusRequest() const noexcept { return reviewFileFocusRequest_; }
    bool historyRevealsGraph() const noexcept { return historyRevealsGraph_; }

signals:
    void snapshotChanged();
    void selectionChanged();
    void activityChanged();
    void layoutChanged();
    void settingsChanged();

private:
    // A slot for the store's background work: a new start stops the one before.
    struct TaskSlot {
        std::stop_source stop;
        bool running = false;

        std::stop_token renew() {
            stop.request_stop();
            stop = std::stop_source();
            running = true;
            return stop.get_token();
        }
        void cancel() {
            stop.request_stop();
            running = false;
        }
    };

    template <class T>
    void assign(T& field, T value, Change change);
    void assignWidth(double& field, double value);
    void announce(Change change);
    void emitPendingChanges();

    // Runs `work` on the pool and `done` on the main thread; `done` runs even when the store is gone
    // (then with a null store).
    void launch(std::stop_token stop, std::function<void(std::stop_token)> work,
                std::function<void(RepositoryStore* store, std::exception_ptr error)> done);
    void consumeEvents();
    void deliver(const RepositoryEvent& event);

    void handleSnapshot(RepositorySnapshot incoming);
    // Looks whether the repository's folder is still there, after what may follow its removal or its
    // return: a snapshot, a failure, a refresh.
    void followRepositoryFolder();
    void handleHistoryReadFailure(const HistoryScope& scope, std::uint64_t publicationRevision,
                                  const std::string& message);
    void beginOperationWorkspaceHandoff(RepositorySnapshot held);
    void applyWorkingCopyLists(const RepositorySnapshot& incoming);
    void fanOut(const RepositorySnapshot& snapshot);
    void fanOutToHiddenStores(const RepositorySnapshot& snapshot);
    // Ends the hold of the stores only other sections draw, giving them the snapshot they are owed.
    void releaseHiddenStores();
    // History and the Working Copy draw none of the stores held for a first frame.
    static bool drawsHeldStores(RepositorySection section) noexcept {
        return section != RepositorySection::history && section != RepositorySection::workingCopy;
    }

    void finishOperation(const UUID& operationID, const std::shared_ptr<RepositoryCommand>& command,
                         const std::optional<RepositorySnapshot>& result, std::exception_ptr error,
                         bool taskCancelled, const RunOptions& options);
    void noteCheckedOutBranch(const RepositoryCommand& command, const RepositorySnapshot& result);
    void drainAutomaticRefreshes();
    // A full refresh under the store's operation; `watchesFirst` opens the session's watch first.
    void startRefresh(bool watchesFirst);
    // The first refresh begun before the store, until start() waits for it.
    std::function<void(std::stop_token)> awaitFirstRefresh_;
    void applyAutomaticFetchEnabled(bool effective);
    void rebuildFilteredFiles();
    bool isOperationCurrent(const UUID& operationID) const;

    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<RepositoryOperationPresentation> operationPresentation_;
    RepositorySubStores subStores_;
    std::shared_ptr<RepositoryStoreScheduler> scheduler_;
    WorkerPool* pool_ = nullptr;

    // Observed.
    RepositorySnapshot snapshot_;
    // Shared, never changed in place: without a filter query the filtered files are the same object, so
    // that a new status of many thousand changes is not copied on the main thread.
    std::shared_ptr<const WorkingCopyFiles> workingCopyFiles_;
    std::uint64_t workingCopyFilesRevision_ = 0;
    // The lists of the snapshot being handled, built by the reader of the session's events off this
    // thread, with the changes they were built from: taken only for a status with exactly those changes.
    struct PreparedWorkingCopyFiles {
        WorktreeChanges changes;
        std::shared_ptr<const WorkingCopyFiles> files;
        // The judgement of `trackedChangesDiscardable_` for `files`, made beside them.
        bool trackedChangesDiscardable = false;
    };
    static bool judgeTrackedChangesDiscardable(const WorkingCopyFiles& files, const RepositoryStatus& status);
    std::shared_ptr<const PreparedWorkingCopyFiles> preparedWorkingCopyFiles_;
    std::shared_ptr<const WorkingCopyFiles> filteredWorkingCopyFiles_;
    // Whether every tracked unstaged change of these files could be discarded while nothing else
    // blocks it: judged once per file set, since the menus and the list ask on every change of the
    // store, and on a large working copy the judgement takes milliseconds.
    mutable std::shared_ptr<const WorkingCopyFiles> trackedChangesJudged_;
    mutable bool trackedChangesDiscardable_ = false;
    std::uint64_t workingCopyFilterRevision_ = 0;
    std::string fileFilterQuery_;
    std::unordered_set<WorkingCopyDirectoryID> filterCollapsedDirectories_;
    WorkingCopyFileListState workingCopyFileListState_;
    RepositorySection selectedSection_ = RepositorySection::workingCopy;
    bool sectionTransitionIncludesOperation_ = false;
    std::optional<ChangeSelection> selectedChange_;
    std::unordered_set<ChangeSelection> workingCopySelections_;
    std::optional<GitObjectID> selectedCommitID_;
    // While a held key moves the selection: the call that rests it.
    std::shared_ptr<ScheduledCall> commitSelectionRest_;
    bool isLoading_ = false;
    std::optional<std::string> progressMessage_;
    std::optional<std::string> errorMessage_;
    // The lock files of a change's failure, offered while its message is the one shown.
    struct StaleGitLockOffer {
        std::string message;
        std::vector<StaleGitLock> locks;
        friend bool operator==(const StaleGitLockOffer&, const StaleGitLockOffer&) = default;
    };
    std::optional<StaleGitLockOffer> staleGitLockOffer_;
    // The message of the last failure that was a refusal because the review changed.
    std::optional<std::string> reviewChangedRefusal_;
    // Shows `error` as the window's failure, with the removal of the lock files it names, or as a
    // changed review when it is one.
    void showFailure(const std::exception_ptr& error);
    // The abort of a stopped cherry-pick or revert, bound to the review its confirmation read.
    void abortReviewedPick(const RepositoryCommand& command);
    std::map<RepositoryRefreshComponent, std::string> automaticRefreshFailures_;
    bool isRepositoryMissing_ = false;
    std::unordered_set<UUID> automaticFetchReviewOwners_;
    bool isPreparingOperationWorkspace_ = false;
    std::optional<std::string> historyScopeNotice_;
    std::optional<std::string> historyScopeErrorMessage_;
    bool isHistoryScopeLoading_ = false;
    std::int64_t historyViewportResetRequest_ = 0;
    double sidebarWidth_ = 0;
    double contentWidth_ = 0;
    double operationContentWidth_ = initialOperationContentWidth;
    RepositorySidebarVisibility sidebarVisibility_ = RepositorySidebarVisibility::all;
    bool historyKeepsContentWidth_ = false;
    bool commitComposerExpanded_ = false;
    bool repositoryAutomaticFetchEnabled_ = true;
    bool globalAutomaticFetchEnabled_ = true;
    std::optional<GitBackendKind> backendOverride_;
    CommitCheckoutSelection commitCheckoutSelection_;
    bool isUIOwnerClosed_ = false;

    // Plain.
    GitBackendDescriptor backend_;
    std::vector<GitBackendKind> availableBackendKinds_;
    std::vector<ExternalToolTemplate> externalTools_;
    RepositoryStoreConfiguration::LaunchExternalTool launchExternalTool_;
    std::function<void(bool)> persistAutomaticFetchEnabled_;
    std::function<void(RepositorySidebarVisibility)> persistSidebarVisibility_;
    std::function<void(bool)> persistCommitComposerExpanded_;
    std::function<void(const WorkingCopyFileListState&)> persistWorkingCopyFileListState_;
    std::function<void(bool)> persistHistoryKeepsContentWidth_;
    RepositoryStoreConfiguration::PersistPresentation persistPresentation_;
    std::function<void(std::optional<GitBackendKind>)> changeBackendOverride_;
    RepositoryReviewLayoutStore reviewLayout_;
    std::shared_ptr<RepositoryContentPaneRestorationIntent> contentPaneRestoration_;
    RepositoryFocusPaneGeometryState focusPaneGeometry_;
    std::optional<RepositoryStoreScheduler::Clock::time_point> contentWidthSettlesAfter_;
    std::optional<WorkingCopyMemory> rememberedWorkingCopy_;
    std::optional<MultiFileNavigation> multiFileNavigation_;
    std::optional<SectionStagingNavigation> sectionStagingNavigation_;
    std::uint64_t fileSelectionRevision_ = 0;
    std::optional<GitObjectID> historyScrollAnchorID_;
    bool preservesPendingHistoryAnchor_ = false;
    std::optional<std::pair<HistoryScope, std::string>> historyScopeRetry_;
    bool historyRetryTargetsHEAD_ = false;
    bool suppressNextMergeFailure_ = false;
    // Commands `run` started whose operation has not yet reported its end on the event stream.
    std::vector<std::shared_ptr<const RepositoryCommand>> runCommandsAwaitingEnd_;
    // The generation of the state a finished partial apply published, when the diff review began
    // reading the file again after it.
    std::optional<std::uint64_t> partialApplyReadGeneration_;
    bool suppressNextRunFailure_ = false;
    std::optional<RepositorySnapshot> pendingOperationSnapshot_;
    std::shared_ptr<ScheduledCall> operationWorkspaceHandoff_;
    std::shared_ptr<ScheduledCall> rebaseStart_;
    std::shared_ptr<ScheduledCall> presentationPersistence_;
    bool didReceiveInitialSnapshot_ = false;
    std::optional<RepositoryPath> restoredPath_;
    std::optional<bool> restoredChangeIsStaged_;
    std::optional<GitObjectID> restoredCommitID_;
    bool didRestoreSelection_ = false;
    bool didRestoreNavigatorSelection_ = false;
    std::optional<std::string> initialHistoryReferenceSelection_;

    // ---- events, pane geometry and persistence ----

    void selectFirstConflictOfNewOperation(const RepositorySnapshot& held);
    // One yield after a section switch, re-applies the selection the switch kept.
    void followSectionInSidebar(RepositorySection section);
    void startSectionFileTask(RepositorySection section);
    void settleSectionFile(RepositorySection section, std::uint64_t revision, const ChangeSelection& change);
    // One yield later, selects the conflict unless the selection changed meanwhile.
    void startConflictSelectionTask(const RepositoryPath& conflict);
    std::shared_ptr<ScheduledCall> sectionFileTask_;

    UUID uiOwnerID_ = UUID::random();
    UUID operationUIID_ = UUID::random();
    UUID externalToolUIID_ = UUID::random();
    TaskSlot events_;
    TaskSlot operation_;
    // Every started operation of several steps runs all of them: a later operation takes over the
    // window's busy state but does not stop one half-way. Only closing the window stops them.
    std::stop_source multiStepOperations_;
    // The latest operation of several steps, until it returns.
    std::optional<UUID> multiStepOperationID_;
    TaskSlot automaticRefresh_;
    TaskSlot automaticVisibility_;
    std::unordered_set<RepositoryRefreshReason> pendingAutomaticRefreshReasons_;
    std::uint64_t automaticVisibilityRevision_ = 0;

    unsigned pendingChanges_ = 0;
    bool changeFlushQueued_ = false;

    // ---- working-copy selection, staging and stamps ----

    // What the file-operation store hands back to the action that started it.
    struct FileActionRun {
        WorkingCopyFileAction action = WorkingCopyFileAction::stage;
        std::unordered_set<ChangeSelection> changes{};
        std::vector<ChangeSelection> orderedChanges{};
        std::vector<ChangeSelection> order{};
        std::optional<std::vector<ChangeSelection>> nativeOrder{};
        std::optional<WorkingCopyDirectoryID> directory{};
        bool advancesSelection = false;
        std::uint64_t revision = 0;
        std::optional<ChangeSelection> lead{};
        // The staging flag this run set, by its token; none when it set none.
        std::optional<std::uint64_t> stagingToken{};
        std::shared_ptr<StagingPerformanceMeasurement> stagingMeasurement{};
    };

    void syncSelectionWithSelectedChange();
    bool fileActionGateClosed() const;
    bool hasOperationOrConflictDraft() const;
    bool blocksRepositoryActions() const;
    void fileOperationWillExecute(const FileActionRun& run);
    void fileOperationDidFinish(const FileActionRun& run, const std::optional<WorkingCopyFilesResult>& result,
                                const std::optional<RepositorySnapshot>& snapshot,
                                const std::optional<std::string>& message);
    void moveSelectionAfterFileAction(const FileActionRun& run);
    void applyFileActionToFiltered(const RepositoryCommand& command);
    void reloadSelectedChangeAfterBatch(const std::unordered_set<RepositoryPath>& batch);
    void applyPartialSelection(const FileDiff& file, const DiffHunk& hunk,
                               const std::optional<std::unordered_set<std::int64_t>>& lineIDs);
    void navigateAfterSingleFileStaging(RepositorySection section, std::uint64_t revision, bool inWorkingCopy,
                                        const ChangeSelection& change,
                                        const std::vector<ChangeSelection>& order,
                                        const std::optional<std::vector<ChangeSelection>>& nativeOrder,
                                        bool stage);
    void endSingleFileStaging();
    std::uint64_t beginFileStaging();
    void endFileStaging(std::uint64_t token);
    // A measurement of the staging action about to start, when measuring is on and the review is seen.
    std::shared_ptr<StagingPerformanceMeasurement> startStagingMeasurement();
    void finishStagingMeasurement(const std::shared_ptr<StagingPerformanceMeasurement>& measurement,
                                  PerformanceOutcome outcome, std::int64_t items = 0);
    // Succeeded while the window still shows what the action left selected, superseded otherwise.
    void endStagingMeasurement(const std::shared_ptr<StagingPerformanceMeasurement>& measurement,
                               std::int64_t items);
    bool isStagingMeasurementApplying() const;

    // The conflict resolver's state as these actions consult it: a commit being submitted, a conflict
    // being resolved or saved, kept drafts or an unsaved Result, and the conflict document shown.
    bool isCommitSubmissionPending() const;
    bool isResolvingConflictWork() const;
    bool hasConflictDraftWork() const;
    std::optional<RepositoryPath> shownConflictPath() const;
    bool isRefreshingShownConflict() const;
    // Keeps the shown Result as a draft and lets the conflict go, before another change is shown.
    void leaveShownConflict();
    void loadConflictDocumentOf(const RepositoryPath& path);

    std::string workingCopyFilterText_;
    std::uint64_t filterQueryRevision_ = 0;
    std::optional<WorkingCopyBrowserContext> workingCopyBrowserContext_;
    std::optional<WorkingCopyDirectoryRevealReceipt> workingCopyDirectoryRevealReceipt_;
    std::uint64_t conflictEditorFocusRequest_ = 0;
    std::uint64_t conflictFileFocusRequest_ = 0;
    bool isChangingFileStaging_ = false;
    std::uint64_t fileStagingToken_ = 0;
    PerformanceProbe performanceProbe_ = PerformanceProbe::shared();
    std::shared_ptr<StagingPerformanceMeasurement> stagingPerformanceMeasurement_;
    std::shared_ptr<RepositoryNativePresentationState> nativePresentation_;

    // ---- commit, conflicts, operation controls and toolbar actions ----

    void assignDraft(auto& field, auto value);
    bool isCurrentCommitSubmission(const PendingCommitSubmission& submission) const;
    void scheduleCommitPresentation(const std::shared_ptr<const PendingCommitSubmission>& submission,
                                    std::chrono::milliseconds delay);
    void resumeCommitSubmission(const std::shared_ptr<const PendingCommitSubmission>& submission);
    void startCommitSubmission(const std::shared_ptr<const PendingCommitSubmission>& submission);
    void runCommitPush(const std::shared_ptr<const PendingCommitSubmission>& submission,
                       const UUID& operationID);
    void consumeCommitDraft(const PendingCommitSubmission& submission);
    void finishCommitSubmission(const PendingCommitSubmission& submission, const UUID& operationID);
    void clearCommitSubmission(const PendingCommitSubmission& submission);
    // Without `texts`, they are made here, on the main thread.
    void setConflictDocument(std::optional<ConflictDocument> document,
                             std::shared_ptr<const ConflictDocumentTexts> texts = nullptr);
    void publishUnsavedResolutionDrafts();
    void followUnsavedConflictResult();
    void finishConflictSave(const ConflictDocument& saved, const std::vector<std::uint8_t>& result,
                            std::uint64_t selectionRevision, RepositorySection section);
    void takeSide(std::int64_t stage);
    // Saves `result`, or the whole version of `wholeStage` (then `result` is what the draft compares with).
    void startConflictSave(std::vector<std::uint8_t> result, std::optional<std::int64_t> wholeStage);
    // After an applied snapshot: shows a file whose conflict went away afresh, and rereads the selected
    // conflict from disk when the repository was read again.
    void followConflictsOfSnapshot(bool generationChanged);
    // Cancels the window's commit and conflict work when it closes.
    void closeCommitAndConflicts();

    std::string commitMessage_;
    bool amend_ = false;
    bool pushAfterCommit_ = false;
    std::optional<GitIdentity> commitIdentityOverride_;
    std::uint64_t commitDraftRevision_ = 0;
    std::uint64_t commitIdentityEditRevision_ = 0;
    bool isResettingConsumedCommitDraft_ = false;
    bool isUpdatingCommitIdentity_ = false;
    std::shared_ptr<const PendingCommitSubmission> pendingCommitSubmission_;
    std::optional<UUID> pendingCommitUpstreamReviewID_;
    std::optional<UpstreamDraft> deferredCommitUpstreamReview_;
    std::shared_ptr<ScheduledCall> commitSubmissionPresentation_;

    std::vector<GitConfigurationEntry> configurationEntries_;
    // Whether a read has brought the entries: the first one loads them, only later ones change them.
    bool hasReadConfiguration_ = false;
    bool isLoadingConfiguration_ = false;
    bool pendingAutomaticConfigurationRead_ = false;
    bool defersAutomaticConfigurationReads_ = false;
    bool holdsHiddenStoreSnapshots_ = false;
    bool owesHiddenStoreSnapshot_ = false;
    std::uint64_t configurationReadRevision_ = 0;
    // The read revision when a refresh for the window coming back was last asked for: a read begun
    // since has seen the files outside the tree that the refresh would read the configuration again for.
    std::uint64_t configurationReadRevisionAtLifecycle_ = 0;
    TaskSlot configurationRead_;

    std::optional<ConflictDocument> conflictDocument_;
    // Present exactly while `conflictDocument_` is; its working text is what every Result edit is
    // compared with.
    std::shared_ptr<const ConflictDocumentTexts> conflictDocumentTexts_;
    std::uint64_t conflictDocumentRevision_ = 0;
    // The whole version last taken into the Result of a text document, while that document is shown
    // and its Result is still that version.
    struct ConflictWholeChoice {
        std::uint64_t documentRevision = 0;
        std::int64_t stage = 0;
        std::uint64_t resultRevision = 0;
    };
    std::optional<ConflictWholeChoice> conflictWholeChoice_;
    std::string conflictResult_;
    std::uint64_t conflictResultRevision_ = 0;
    // Whether `conflictResult_` differs from the working text, as both last changed.
    bool isConflictResultUnsaved_ = false;
    ConflictDrafts conflictDrafts_;
    bool conflictChangedOnDisk_ = false;
    bool conflictWasUpdatedFromDisk_ = false;
    std::optional<std::string> conflictRefreshError_;
    // The window's error as a conflict's first read set it: the failure of a command the user ran
    // afterwards (a skip whose run overtook that read) replaces it.
    std::optional<std::string> conflictReadError_;
    bool isRefreshingConflict_ = false;
    bool isResolvingConflict_ = false;
    std::uint64_t conflictReadRevision_ = 0;
    TaskSlot conflictRead_;

    bool isConfigurationInspectorPresented_ = false;

    // ---- sync actions and force push ----

    // The push stage of a Commit & Push announces itself.
    void beginCommitPush(const PendingCommitSubmission& submission, const UUID& operationID);

    bool isForcePushPresented_ = false;
    bool isPreparingForcePush_ = false;
    std::optional<std::string> forcePushError_;
    std::uint64_t forcePushPreparationGeneration_ = 0;
    TaskSlot forcePushPreparation_;

    // ---- commit checkout and Git configuration ----

    void closeCheckoutAndConfiguration();
    void startConfigurationTransfer(std::string_view progress, std::function<void(std::stop_token)> work,
                                    std::function<void(RepositoryStore& store)> succeeded);

    std::optional<CommitCheckoutPreview> pendingCommitCheckoutPreview_;
    std::string commitCheckoutBranchName_;
    bool isPreparingCommitCheckout_ = false;
    std::uint64_t commitCheckoutGeneration_ = 0;
    TaskSlot commitCheckoutPreparation_;
    std::optional<ConfigurationImportPreview> pendingConfigurationImport_;
    TaskSlot configurationTransfer_;
    UUID configurationTransferUIID_ = UUID::random();
    TaskSlot identityWrite_;
    UUID identityUIID_ = UUID::random();
    bool isCommandPalettePresented_ = false;

    // ---- sidebar navigation ----

    std::optional<BranchDraft> pendingBranchDraft_;
    std::uint64_t navigatorFilterFocusRequest_ = 0;
    std::uint64_t sectionFocusRequest_ = 0;

    // ---- history navigation ----

    void startHistoryScopeLoad(const HistoryScope& scope, const std::string& item,
                               const std::optional<GitObjectID>& commit, HistoryNavigationOptions options);
    void runHistoryScopeRead(std::uint64_t generation, const HistoryScope& scope, const std::string& item,
                             const std::optional<GitObjectID>& commit, HistoryNavigationOptions options);
    void applyHistoryScopeRead(RepositorySnapshot returned, const HistoryScope& scope,
                               const std::string& item, const std::optional<GitObjectID>& commit,
                               HistoryNavigationOptions options);
    void endHistoryScopeLoad();
    bool isInLoadedHistory(const GitObjectID& commit) const;
    // The row of the commit in the loaded history, through an index of the rows that follows appended
    // pages and is built on first use: a selected commit is looked up at every page, and a scan of the
    // history for it would make loading the history to its end quadratic.
    std::optional<std::size_t> loadedHistoryRow(const GitObjectID& commit) const;
    // Section and sidebar of a history navigation.
    void showHistorySection(const std::string& item);

    std::optional<HistoryScope> pendingHistoryScope_;
    bool isFindingHEAD_ = false;
    bool isLoadingMoreHistory_ = false;
    bool hasMoreHistory_ = true;
    bool historyRevealsGraph_ = true;
    bool isNavigatingReference_ = false;
    std::uint64_t historyNavigationGeneration_ = 0;
    std::int64_t historyFocusRequest_ = 0;
    std::int64_t historyColumnRevealRequest_ = 0;
    std::int64_t reviewFileFocusRequest_ = 0;
    TaskSlot historyScopeTask_;
    TaskSlot historyTask_;
    TaskSlot tagNavigationTask_;
    HistoryPageGrowth historyPageGrowth_;
    std::shared_ptr<ScheduledCall> historyReadRetry_;
};

template <class T>
void RepositoryStore::assign(T& field, T value, Change change) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce(change);
}

} // namespace vandrel
