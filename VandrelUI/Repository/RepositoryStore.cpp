/*
 * Holds the main-thread state of one repository window and joins the session, the sub-stores and
 * the worker pool. The constructor builds the sub-stores the configuration lacks and connects
 * them; start begins the event reader and the first refresh; close is final and sets a flag that
 * navigation and selection check. Background work goes through launch, whose completion returns to
 * the main thread and tests whether it is still wanted. Changes are collected by announce and sent
 * as signals in a later turn. Section, selection and widths are also handed to a persistence
 * callback, and saved ones are restored once the snapshot can answer for them.
 */
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"
#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"
#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace vandrel {

namespace RepositoryNavigatorItems {

// Cuts off the first prefix that matches and validates the rest, so a reference listed in several
// places of the sidebar yields the same name. An item without such a prefix, or with a remainder
// that is not a valid name, yields none.
std::optional<GitReferenceName> referenceName(std::string_view item) {
    for (const std::string_view prefix : {referencePrefix, pinnedReferencePrefix, recentReferencePrefix}) {
        if (item.starts_with(prefix)) {
            return GitReferenceName::make(item.substr(prefix.size()));
        }
    }
    return std::nullopt;
}

} // namespace RepositoryNavigatorItems

// Defined beside the window's store, which builds the branch deletion store from its session.
RepositoryBranchDeletionStore::Operations
RepositoryBranchDeletionStore::Operations::forSession(std::shared_ptr<RepositorySession> session) {
    // Each operation holds the session by shared pointer, so the session object lives on while the
    // deletion store or one of its running jobs still has a copy. The stop token goes into a new
    // task context per call, so stopping one request leaves the others running.
    Operations operations;
    operations.loadCandidates = [session](const std::optional<std::string>& prefix, std::stop_token stop) {
        return session->previewBranchFolderCleanup(prefix, TaskContext{}.withStop(std::move(stop)));
    };
    operations.loadPreview =
        [session](const std::vector<GitReferenceName>& references, bool deleteLocal, bool deleteRemote,
                  const std::optional<BranchRemoteDeletionTarget>& checkedRemote, std::stop_token stop) {
            return session->previewBranchDeletion(references, deleteLocal, deleteRemote, checkedRemote,
                                                  TaskContext{}.withStop(std::move(stop)));
        };
    operations.checkRemote = [session](const BranchRemoteDeletionCandidate& candidate, std::stop_token stop) {
        return session->checkRemoteBranchForDeletion(candidate, TaskContext{}.withStop(std::move(stop)));
    };
    operations.performDeletion = [session](const BranchDeletionPreview& preview, bool acknowledged,
                                           std::stop_token stop) {
        return session->deleteReviewedBranches(preview, acknowledged,
                                               TaskContext{}.withStop(std::move(stop)));
    };
    return operations;
}

// Works on a copy and replaces only null entries, so stores that were handed in are kept. The
// branch deletion and tag stores are not filled here: the constructor builds them, because they
// need the session or its operations.
RepositorySubStores RepositorySubStores::completed() const {
    RepositorySubStores stores = *this;
    const auto fill = [](auto& pointer) {
        if (!pointer) {
            pointer = std::make_shared<typename std::decay_t<decltype(pointer)>::element_type>();
        }
    };
    fill(stores.navigator);
    fill(stores.sync);
    fill(stores.operations);
    fill(stores.stashes);
    fill(stores.compare);
    fill(stores.ignore);
    fill(stores.fileOperations);
    fill(stores.diffReview);
    return stores;
}

RepositoryStoreConfiguration
RepositoryStoreConfiguration::restoring(std::shared_ptr<RepositorySession> session,
                                        const std::optional<RepositoryWindowState>& state) {
    // Without a saved state the configuration carries the session alone and its other values keep
    // their defaults. With one, single fields are unpacked for this store and the whole state is
    // passed along as well, since the comparison and stash stores receive it too.
    RepositoryStoreConfiguration configuration{.session = std::move(session)};
    if (state) {
        configuration.sidebarWidth = state->sidebarWidth;
        configuration.contentWidth = state->contentWidth;
        configuration.selectedSection = state->selectedSection;
        configuration.restoredPath = state->selectedPath;
        configuration.restoredChangeIsStaged = state->selectedChangeIsStaged;
        configuration.restoredCommitID = state->selectedCommitID;
        configuration.historyScrollAnchorID = state->historyScrollAnchorID;
        configuration.reviewLayout = state->reviewLayout;
        configuration.windowState = state;
    }
    return configuration;
}

// Local branches come before remote ones, and the current branch does not count. If the commit
// matches main, which is checked out, and feature, the choice is feature. If it matches main alone
// and one remote branch, the choice is that remote branch. Two candidates of the deciding kind
// leave the choice to the user, and none at all proposes a new branch.
CommitCheckoutSelection CommitCheckoutSelection::defaultFor(const CommitCheckoutPreview& preview) {
    std::vector<GitReferenceName> others;
    for (const GitReferenceName& branch : preview.matchingLocalBranches) {
        if (!preview.currentBranch || branch != *preview.currentBranch) {
            others.push_back(branch);
        }
    }
    if (others.size() == 1) {
        return CommitCheckoutSelection{LocalBranch{others.front()}};
    }
    if (others.size() > 1) {
        return CommitCheckoutSelection{ChooseBranch{}};
    }
    switch (preview.matchingRemoteBranches.size()) {
    case 0:
        return CommitCheckoutSelection{CreateBranch{}};
    case 1:
        return CommitCheckoutSelection{RemoteBranch{preview.matchingRemoteBranches.front()}};
    default:
        return CommitCheckoutSelection{ChooseBranch{}};
    }
}

std::shared_ptr<RepositoryStore> RepositoryStore::make(RepositoryStoreConfiguration configuration) {
    return std::make_shared<RepositoryStore>(ConstructionKey{}, std::move(configuration));
}

// The session must not be null, because the initialisers ask it for its URL and its backend.
// Members are initialised in the order of their declaration, so session_ has to be declared ahead
// of the members that read it here.
RepositoryStore::RepositoryStore(ConstructionKey, RepositoryStoreConfiguration configuration)
    : session_(std::move(configuration.session)),
      operationPresentation_(std::make_shared<RepositoryOperationPresentation>()),
      subStores_(configuration.subStores.completed()),
      scheduler_(configuration.scheduler ? std::move(configuration.scheduler)
                                         : RepositoryStoreScheduler::qtTimers()),
      pool_(configuration.pool != nullptr ? configuration.pool : &WorkerPool::shared()),
      snapshot_(RepositorySnapshot::starting(session_->repositoryURL(), SystemClock::shared().now())),
      workingCopyFiles_(
          std::make_shared<const WorkingCopyFiles>(WorkingCopyFiles::build(RepositoryStatus{}))),
      filteredWorkingCopyFiles_(workingCopyFiles_), selectedSection_(configuration.selectedSection),
      sidebarWidth_(configuration.sidebarWidth), contentWidth_(configuration.contentWidth),
      repositoryAutomaticFetchEnabled_(configuration.repositoryAutomaticFetchEnabled),
      globalAutomaticFetchEnabled_(configuration.globalAutomaticFetchEnabled),
      backendOverride_(configuration.backendOverride), backend_(session_->backend()),
      availableBackendKinds_(std::move(configuration.availableBackendKinds)),
      launchExternalTool_(std::move(configuration.launchExternalTool)),
      persistAutomaticFetchEnabled_(std::move(configuration.persistAutomaticFetchEnabled)),
      persistSidebarVisibility_(std::move(configuration.persistSidebarVisibility)),
      persistCommitComposerExpanded_(std::move(configuration.persistCommitComposerExpanded)),
      persistWorkingCopyFileListState_(std::move(configuration.persistWorkingCopyFileListState)),
      persistHistoryKeepsContentWidth_(std::move(configuration.persistHistoryKeepsContentWidth)),
      persistPresentation_(std::move(configuration.persistPresentation)),
      changeBackendOverride_(std::move(configuration.changeBackendOverride)),
      reviewLayout_(configuration.reviewLayout, std::move(configuration.persistReviewLayout)),
      contentPaneRestoration_(std::make_shared<RepositoryContentPaneRestorationIntent>(
          configuration.selectedSection, nullptr, configuration.contentWidth)),
      historyScrollAnchorID_(configuration.historyScrollAnchorID), restoredPath_(configuration.restoredPath),
      restoredChangeIsStaged_(configuration.restoredChangeIsStaged),
      restoredCommitID_(configuration.restoredCommitID) {
    awaitFirstRefresh_ = std::move(configuration.awaitFirstRefresh);
    // The review views read the arrangement through the store's layout signal.
    reviewLayout_.changed = [this] { announce(Change::layout); };
    // A template that reports a validation message is left out without an error, so externalTools_
    // holds the ones that passed.
    for (ExternalToolTemplate& tool : configuration.externalToolTemplates) {
        if (!tool.validationMessage()) {
            externalTools_.push_back(std::move(tool));
        }
    }
    // Tests the configuration and not subStores_: completed has already put a default store into
    // each empty slot, so the member is no longer null and would hide that nothing was handed in.
    // The merge, ignore, comparison and stash stores below are tested in the same way for the same
    // reason.
    if (!configuration.subStores.fileOperations) {
        subStores_.fileOperations = std::make_shared<RepositoryFileOperationStore>(
            [session = session_](const std::vector<RepositoryPath>& paths, WorkingCopyFileAction action,
                                 std::stop_token stop) {
                return session->previewWorkingCopyFileAction(paths, action,
                                                             TaskContext{}.withStop(std::move(stop)));
            },
            [session = session_](const WorkingCopyFilePreview& preview,
                                 const std::optional<WorkingCopyActionScope>& scope, std::stop_token stop) {
                return session->performWorkingCopyFileAction(preview, scope,
                                                             TaskContext{}.withStop(std::move(stop)));
            },
            [session = session_] { return std::optional(session->currentSnapshot()); }, pool_);
    }
    // The merge, tag move and branch deletion run their Git themselves; the lock files a stopped Git
    // left that they name are offered for removal with the window's failure alert.
    const auto offerStaleGitLockRemoval =
        [window = QPointer<RepositoryStore>(this)](const std::exception_ptr& failure) {
            // The callback is kept by sub-stores that others may share, so it can be called after
            // this window is gone. QPointer is null by then, and a window that is closed but still
            // exists shows no more failures.
            if (window && !window->isUIOwnerClosed_) {
                window->showFailure(failure);
            }
        };
    if (!configuration.subStores.operations) {
        // A finished merge or rebase hands its snapshot to handle as a snapshot event, so
        // snapshot_ is not written from here and the result is processed like other repository
        // events.
        const auto followResult = [window =
                                       QPointer<RepositoryStore>(this)](const RepositorySnapshot& snapshot) {
            if (window && !window->isUIOwnerClosed_) {
                window->handle(RepositoryEvent{RepositoryEvent::Snapshot{snapshot}});
            }
        };
        // Merge and rebase share one presentation object, the one connected just below, so either
        // of them can change the activity state of the window.
        subStores_.operations = std::make_shared<RepositoryMergeStore>(RepositoryMergeStore::Configuration{
            .session = session_,
            .snapshot = snapshot_,
            .presentation = operationPresentation_,
            .resultSnapshot = followResult,
            .leftGitLocks = offerStaleGitLockRemoval,
            .pool = pool_,
            .rebase = std::make_shared<RepositoryRebaseStore>(RepositoryRebaseStore::Configuration{
                .session = session_,
                .snapshot = snapshot_,
                .presentation = operationPresentation_,
                .resultSnapshot = followResult,
                .pool = pool_,
            }),
        });
    }
    // The toolbar, menus and sheets read the merge workflow's state through the window's own signals.
    connect(operationPresentation_.get(), &RepositoryOperationPresentation::changed, this,
            [this] { announce(Change::activity); });
    // Of the merge store the window reads only whether its sheet is up and whether something blocks
    // completing a stopped merge (its menu command); its other changes (it takes every snapshot) are the
    // sheet's and the workspace's.
    if (RepositoryMergeStore* mergeStore = merge()) {
        // The raw pointer is used in a slot connected to this same store, and Qt ends that
        // connection when the store is destroyed.
        const auto read = [mergeStore] {
            return std::pair(mergeStore->isPresented(), mergeStore->completionBlocker().has_value());
        };
        connect(mergeStore, &RepositoryMergeStore::changed, this, [this, read, shown = read()]() mutable {
            // The lambda keeps the pair seen at the previous signal. A signal that leaves both
            // values as they were, such as one for a new snapshot, causes no announcement.
            if (std::exchange(shown, read()) != shown) {
                announce(Change::activity);
            }
        });
    }
    // Of the rebase store the window reads only whether one of its sheets is up.
    if (RepositoryRebaseStore* rebaseStore = rebase()) {
        connect(rebaseStore, &RepositoryRebaseStore::changed, this,
                [this, presented = subStores_.operations->isRebasePresented()]() mutable {
                    if (std::exchange(presented, subStores_.operations->isRebasePresented()) != presented) {
                        announce(Change::activity);
                    }
                });
    }
    if (!configuration.subStores.ignore) {
        subStores_.ignore = RepositoryIgnoreStore::forSession(session_, pool_);
    }
    // Tested on subStores_ itself, since completed leaves this slot empty when nothing was handed
    // in.
    if (!subStores_.branchDeletion) {
        subStores_.branchDeletion = std::make_shared<RepositoryBranchDeletionStore>(
            RepositoryBranchDeletionStore::Operations::forSession(session_), scheduler_, pool_);
    }
    // Placed outside the block above, so a deletion store that came with the configuration reports
    // leftover lock files to this window too.
    subStores_.branchDeletion->setOnStaleGitLocks(offerStaleGitLockRemoval);
    // The window's busy state and open reviews include the branch deletion review's.
    connect(subStores_.branchDeletion.get(), &RepositoryBranchDeletionStore::changed, this,
            [this] { announce(Change::activity); });
    if (!configuration.subStores.compare) {
        subStores_.compare = std::make_shared<RepositoryCompareStore>(RepositoryCompareStore::Configuration{
            .session = session_,
            .snapshot = snapshot_,
            .preferences = std::move(configuration.compareDiffPreferences),
            .windowState = configuration.windowState,
            .persistPresentation = std::move(configuration.persistCompareDiffPresentation),
            .reviewLayout = &reviewLayout_,
            .pool = pool_,
        });
    }
    if (!configuration.subStores.stashes) {
        auto stashes = std::make_shared<RepositoryStashStore>(RepositoryStashStore::Configuration{
            .session = session_,
            .snapshot = snapshot_,
            .preferences = std::move(configuration.stashDiffPreferences),
            .windowState = configuration.windowState,
            .persistPreferences = std::move(configuration.persistStashOptions),
            .pool = pool_,
        });
        // What the window may begin depends on the stash review and its command.
        connect(stashes.get(), &RepositoryStashStore::changed, this, [this] { announce(Change::activity); });
        // The stash store can outlive the window if someone else holds it, so its callbacks check
        // the owner before they touch it.
        const QPointer<RepositoryStore> owner(this);
        stashes->onSnapshot = [owner](const RepositorySnapshot& snapshot) {
            if (owner) {
                owner->acceptStashSnapshot(snapshot);
            }
        };
        stashes->onConflicts = [owner] {
            if (owner) {
                owner->showStashConflicts();
            }
        };
        subStores_.stashes = std::move(stashes);
    }
    if (!subStores_.tags) {
        subStores_.tags = std::make_shared<RepositoryTagStore>(session_, snapshot_, pool_);
    }
    subStores_.tags->setOnStaleGitLocks(offerStaleGitLockRemoval);
    {
        const QPointer<RepositoryStore> self(this);
        subStores_.tags->configureCallbacks(
            [self](const GitReference& tag) {
                if (self) {
                    self->showTagHistory(tag);
                }
            },
            [self](const GitReference& tag) {
                if (self) {
                    self->deleteTag(tag);
                }
            },
            [self] {
                if (self) {
                    self->showRemotes();
                }
            });
    }
    // Every reference a comparison resolved goes to the front of the sidebar's recent references.
    subStores_.compare->setOnCompared([this](const CompareRequest& request) {
        for (const CompareEndpoint* endpoint : {&request.endpointA, &request.endpointB}) {
            // An endpoint that holds something other than a reference gives null here and is
            // passed over, so one comparison can note two references, one or none.
            if (const auto* reference = std::get_if<CompareEndpoint::Reference>(&endpoint->value)) {
                subStores_.navigator->noteRecentReference(std::string(reference->reference.text()));
            }
        }
    });
    // Either switch alone is enough to turn automatic fetching off.
    subStores_.sync->automaticFetchEnabled = repositoryAutomaticFetchEnabled_ && globalAutomaticFetchEnabled_;
    if (selectedSection_ != RepositorySection::operation && restoredPath_) {
        // The saved file is remembered before any status has been read. A window that opens in
        // another section can thus write it back when it persists, and offer it again on entering
        // Working Copy. A missing staged flag counts as unstaged.
        const ChangeSelection remembered{.path = *restoredPath_,
                                         .staged = restoredChangeIsStaged_.value_or(false)};
        rememberedWorkingCopy_ = WorkingCopyMemory{.selections = {remembered}, .lead = remembered};
    }
    if (selectedSection_ == RepositorySection::history && configuration.navigatorRestoration &&
        configuration.navigatorRestoration->selectedItemID &&
        RepositoryNavigatorItems::referenceName(*configuration.navigatorRestoration->selectedItemID)) {
        // Kept apart from the navigator's own selection, which may change before the first
        // snapshot arrives. restoreInitialSelection prefers this value, and choosing a section
        // clears it, so that the user's choice is not undone by the saved one.
        initialHistoryReferenceSelection_ = configuration.navigatorRestoration->selectedItemID;
    }
    if (configuration.navigatorRestoration) {
        subStores_.navigator->setSelectedItemID(configuration.navigatorRestoration->selectedItemID);
    }
    if (configuration.windowState) {
        sidebarVisibility_ = configuration.windowState->sidebarVisibility;
        commitComposerExpanded_ = configuration.windowState->commitComposerExpanded;
        historyKeepsContentWidth_ = configuration.windowState->historyKeepsContentWidth;
        workingCopyFileListState_ = configuration.windowState->workingCopyFileList;
    }
}

RepositoryStore::~RepositoryStore() {
    // The store can be destroyed without close having run, so its work and its scheduled calls are
    // cancelled here as well.
    for (TaskSlot* slot : {&events_, &operation_, &automaticRefresh_, &automaticVisibility_}) {
        slot->cancel();
    }
    if (operationWorkspaceHandoff_) {
        operationWorkspaceHandoff_->cancel();
    }
    if (presentationPersistence_) {
        presentationPersistence_->cancel();
    }
    // The session lives as long as its window's store and closes, without the window waiting, once the
    // store is gone.
    pool_->submit([session = std::move(session_)] { session->close(); });
}

// ---- observed values ----

void RepositoryStore::assignWidth(double& field, double value) {
    // A width that is not a number never counts as equal, so it always announces.
    if (field == value && !std::isnan(value)) {
        return;
    }
    field = value;
    announce(Change::layout);
}

// Collects the kinds of change as bits and queues one flush for all of them. Two selection changes
// and one layout change in the same turn end in one selectionChanged and one layoutChanged.
void RepositoryStore::announce(Change change) {
    pendingChanges_ |= static_cast<unsigned>(change);
    if (changeFlushQueued_) {
        return;
    }
    changeFlushQueued_ = true;
    QMetaObject::invokeMethod(this, &RepositoryStore::emitPendingChanges, Qt::QueuedConnection);
}

void RepositoryStore::emitPendingChanges() {
    // The bits are taken and the flag is cleared before the first signal. A slot that changes the
    // store again then queues a new flush; clearing them afterwards would lose that change. The
    // signals go out in a fixed order, with the snapshot first and the settings last.
    const unsigned changes = std::exchange(pendingChanges_, 0U);
    changeFlushQueued_ = false;
    const auto has = [&](Change change) { return (changes & static_cast<unsigned>(change)) != 0U; };
    if (has(Change::snapshot)) {
        emit snapshotChanged();
    }
    if (has(Change::selection)) {
        emit selectionChanged();
    }
    if (has(Change::activity)) {
        emit activityChanged();
    }
    if (has(Change::layout)) {
        emit layoutChanged();
    }
    if (has(Change::settings)) {
        emit settingsChanged();
    }
}

// The callback gets a visibility only when it differs from the present one, so a view may report
// its state repeatedly without causing writes.
void RepositoryStore::setSidebarVisibility(RepositorySidebarVisibility visibility) {
    if (visibility == sidebarVisibility_) {
        return;
    }
    assign(sidebarVisibility_, visibility, Change::layout);
    if (persistSidebarVisibility_) {
        persistSidebarVisibility_(visibility);
    }
}

// While a filter text is set, the folded folders come from a separate set. Folding a folder among
// the search results therefore leaves the saved list as it was, and clearing the text brings the
// old folds back. The list mode is the same in both cases.
WorkingCopyFileListState RepositoryStore::effectiveFileListState() const {
    if (fileFilterQuery_.empty()) {
        return workingCopyFileListState_;
    }
    return WorkingCopyFileListState{.mode = workingCopyFileListState_.mode,
                                    .collapsedDirectories = filterCollapsedDirectories_};
}

void RepositoryStore::setFilterDirectoryCollapsed(const WorkingCopyDirectoryID& directory, bool collapsed) {
    // Changes a copy and hands it to assign, so that the new set is stored and announced together.
    auto folded = filterCollapsedDirectories_;
    if (collapsed) {
        folded.insert(directory);
    } else {
        folded.erase(directory);
    }
    assign(filterCollapsedDirectories_, std::move(folded), Change::selection);
}

void RepositoryStore::setCommitCheckoutSelection(CommitCheckoutSelection selection) {
    // Choosing another remote branch proposes its name for the new local branch, replacing what was typed.
    if (const auto* remote = std::get_if<CommitCheckoutSelection::RemoteBranch>(&selection.value);
        remote != nullptr && selection != commitCheckoutSelection_) {
        // Has to happen before the selection is moved below, because `remote` points into it.
        assign(commitCheckoutBranchName_, remote->target.branch.text(), Change::selection);
    }
    assign(commitCheckoutSelection_, std::move(selection), Change::selection);
}

// ---- background work ----

void RepositoryStore::launch(std::stop_token stop, std::function<void(std::stop_token)> work,
                             std::function<void(RepositoryStore* store, std::exception_ptr error)> done) {
    // Runs the work on the pool and brings its end back to the main thread. An exception is caught
    // and passed on as a pointer, so `done` is called for success and failure alike and has to
    // test `error` itself. The work gets no access to the store: what it needs has to be captured,
    // and what it finds has to be left in something both functions share.
    pool_->submit([stop = std::move(stop), work = std::move(work), done = std::move(done),
                   store = QPointer<RepositoryStore>(this)]() mutable {
        std::exception_ptr error;
        try {
            work(stop);
        } catch (...) {
            error = std::current_exception();
        }
        // Without an application object there is no event loop to return to, so the outcome is
        // dropped.
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            return;
        }
        // Posted to the application and not to the store, because a worker thread could meet the
        // store during its destruction. The pointer is read on the main thread, so `done` still
        // runs when the store is gone and then receives null.
        QMetaObject::invokeMethod(
            application, [store, done = std::move(done), error] { done(store.data(), error); },
            Qt::QueuedConnection);
    });
}

// ---- start and close ----

void RepositoryStore::start() {
    // A second call while events are being read would start a second reader, so it returns. A
    // closed store cannot be started again.
    if (isUIOwnerClosed_ || events_.running) {
        return;
    }
    // The reader is set up ahead of the refresh, so that it is in place when the refresh begins to
    // change the repository state.
    consumeEvents();
    startRefresh(true);
}

void RepositoryStore::close() {
    if (isUIOwnerClosed_) {
        return;
    }
    // The intent is shared with the splitter's filter, which restores nothing once it finds the
    // phase retired.
    if (contentPaneRestoration_->phase == RepositoryContentPaneRestorationIntent::Phase::pending) {
        contentPaneRestoration_->phase = RepositoryContentPaneRestorationIntent::Phase::retired;
    }
    focusPaneGeometry_.invalidate();
    // Set before the sub-stores are closed: a callback they make on their way down, such as a
    // failure or a merge result, finds the flag and returns.
    assign(isUIOwnerClosed_, true, Change::activity);
    operationUIID_ = UUID::random();
    operation_.stop.request_stop();
    multiStepOperations_.request_stop();
    events_.stop.request_stop();
    // The Git these start has nobody left to read it.
    historyTask_.cancel();
    forcePushPreparation_.cancel();
    // A write that was still waiting is dropped, not carried out. Widths changed just before
    // closing are therefore kept only if flushPresentation ran first.
    if (presentationPersistence_) {
        presentationPersistence_->cancel();
        presentationPersistence_.reset();
    }
    automaticRefresh_.cancel();
    automaticVisibility_.cancel();
    if (sectionFileTask_) {
        sectionFileTask_->cancel();
        sectionFileTask_.reset();
    }
    pendingAutomaticRefreshReasons_.clear();
    subStores_.sync->dismissDrafts();
    subStores_.sync->close();
    subStores_.diffReview->close();
    subStores_.tags->close();
    subStores_.stashes->close();
    subStores_.compare->close();
    subStores_.ignore->close();
    subStores_.branchDeletion->shutdown();
    subStores_.fileOperations->close();
    multiFileNavigation_.reset();
    assign(isChangingFileStaging_, false, Change::activity);
    sectionStagingNavigation_.reset();
    runCommandsAwaitingEnd_.clear();
    suppressNextRunFailure_ = false;
    if (operationWorkspaceHandoff_) {
        operationWorkspaceHandoff_->cancel();
    }
    pendingOperationSnapshot_.reset();
    closeCommitAndConflicts();
    if (nativePresentation_) {
        nativePresentation_->finishAll(PerformanceOutcome::cancelled);
    }
    finishStagingMeasurement(stagingPerformanceMeasurement_, PerformanceOutcome::cancelled);
    closeCheckoutAndConfiguration();
    assign(isPreparingOperationWorkspace_, false, Change::activity);
    assign(isLoading_, false, Change::activity);
    assign(progressMessage_, std::optional<std::string>(), Change::activity);
    historyScopeTask_.cancel();
    tagNavigationTask_.cancel();
    if (historyReadRetry_) {
        historyReadRetry_->cancel();
        historyReadRetry_.reset();
    }
    // Reads that noted the earlier number, such as the one in showTagHistory, find it changed and
    // navigate nowhere.
    ++historyNavigationGeneration_;
    endHistoryScopeLoad();
}

// The object id shown with the tag goes along as the expected one, which ties the deletion to the
// tag the user saw and not to its name alone. A full name that is not a valid reference name does
// nothing.
void RepositoryStore::deleteTag(const GitReference& tag) {
    const std::optional<GitReferenceName> name = GitReferenceName::make(tag.fullName);
    if (!name) {
        return;
    }
    run(RepositoryCommand::of(
        RepositoryCommand::DeleteVerifiedTag{.reference = *name, .expectedObjectID = tag.objectID}));
}

// Reads the tag's details on the pool and opens the history of its commit once they are back. The
// section, the selected tag and the navigation number must all be as they were at the start. A
// user who picked another tag during the read is therefore left where they are.
void RepositoryStore::showTagHistory(const GitReference& tag) {
    if (isUIOwnerClosed_) {
        return;
    }
    std::optional<GitReferenceName> name = GitReferenceName::make(tag.fullName);
    if (!name) {
        return;
    }
    // The tag list may be older than the tag: what the reference holds now is read before its history
    // is shown, and only while the user is still on that tag in Tags.
    const std::uint64_t generation = historyNavigationGeneration_;
    const std::optional<std::string> selected = subStores_.tags->selectedID();
    // The worker fills this optional before the completion is posted, and the main thread reads it
    // afterwards, so the two never use it at the same time.
    auto details = std::make_shared<std::optional<TagDetails>>();
    const std::stop_token stop = tagNavigationTask_.renew();
    launch(
        stop,
        [session = session_, reference = *name, details](std::stop_token token) {
            *details = session->readExactTagDetails(reference, TaskContext{}.withStop(std::move(token)));
        },
        [tag, name = *name, generation, selected, details, stop](RepositoryStore* store,
                                                                 std::exception_ptr error) {
            if (store == nullptr || stop.stop_requested()) {
                return;
            }
            store->tagNavigationTask_.running = false;
            if (store->isUIOwnerClosed_ || store->selectedSection_ != RepositorySection::tags ||
                store->historyNavigationGeneration_ != generation ||
                store->subStores_.tags->selectedID() != selected) {
                return;
            }
            if (error) {
                // A read that was cancelled is no failure to the user and leaves the error line as
                // it is.
                if (!isCancellation(error)) {
                    store->assign(store->errorMessage_,
                                  std::optional(SensitiveDataRedactor::redact(describeException(error, ""))),
                                  Change::activity);
                }
                return;
            }
            // The first star follows the shared pointer, the second opens the optional. It holds a
            // value here, since the case of an error has returned above.
            const TagDetails& read = **details;
            // If the list showed the tag at one object and the reference now names another, the
            // user is told so and no history opens for a tag they have not seen.
            if (read.objectID != tag.objectID) {
                store->assign(store->errorMessage_, std::optional(std::string(tagChangedMessage)),
                              Change::activity);
                return;
            }
            // Git allows tags on trees and blobs, and those have no commit history to show.
            if (read.targetType != TagObjectType::commit) {
                store->assign(store->errorMessage_, std::optional(std::string(tagWithoutHistoryMessage)),
                              Change::activity);
                return;
            }
            // The commit passed on is the target of the tag. An annotated tag has an object of its
            // own, whose id would not be found among the commits.
            store->showHistory(HistoryScope::reference(name), std::string(RepositoryNavigatorItems::history),
                               read.targetObjectID, HistoryNavigationOptions{.selectsCommit = true});
        });
}

void RepositoryStore::showRemotes() {
    if (isUIOwnerClosed_) {
        return;
    }
    // followSectionInSidebar knows no row for Remotes, so the item is chosen here. It comes first
    // because selectSection persists the state of the navigator along with the section.
    subStores_.navigator->setSelectedItemID(std::string("section:remotes"));
    selectSection(RepositorySection::remotes);
}

void RepositoryStore::beginCreateTag() {
    // An open stash review, a running stash or tag command and a loading window each refuse the
    // new tag, so that two pieces of work do not compete for the repository.
    if (isUIOwnerClosed_ || isLoading_ || subStores_.stashes->hasOpenReview() ||
        subStores_.stashes->isPerforming() || subStores_.tags->isPerforming()) {
        return;
    }
    // In History with a commit selected, the draft names that commit and fixes it as the target.
    // In another section, or in History without a commit, it starts from HEAD and leaves the
    // target open.
    const bool fromHistory = selectedSection_ == RepositorySection::history && selectedCommitID_.has_value();
    TagDraft draft;
    draft.target = fromHistory ? std::string(selectedCommitID_->text()) : std::string("HEAD");
    draft.fixesTarget = fromHistory;
    subStores_.tags->presentCreate(draft, selectedSection_ == RepositorySection::tags);
}

void RepositoryStore::beginPushSelectedTag() {
    // The tag store keeps its selection while Tags is hidden: only the tag the user sees is pushed.
    if (isUIOwnerClosed_ || subStores_.stashes->hasOpenReview() || subStores_.stashes->isPerforming() ||
        selectedSection_ != RepositorySection::tags || isLoading_) {
        return;
    }
    if (const std::optional<GitReference> tag = subStores_.tags->selectedReference()) {
        subStores_.tags->presentPush(*tag);
    }
}

// ---- sections and selection ----

void RepositoryStore::selectSection(RepositorySection section) {
    if (isUIOwnerClosed_) {
        return;
    }
    // History is always entered through a history navigation, which comes back here for the section.
    if (section == RepositorySection::history && !isNavigatingReference_) {
        initialHistoryReferenceSelection_.reset();
        showHistory(HistoryScope::allHistory(), std::string(RepositoryNavigatorItems::history),
                    selectedCommitID_, {});
        return;
    }
    // Stands after the branch for History, so choosing History again while it is shown still
    // navigates back to the whole history. For the other sections a repeated choice ends here.
    if (section == selectedSection_) {
        return;
    }
    const RepositorySection previous = selectedSection_;
    const bool includesOperation =
        previous == RepositorySection::operation || section == RepositorySection::operation;
    // A chosen folder belongs to the Working Copy's list; the memory below keeps only its files.
    assign(workingCopyBrowserContext_, std::optional<WorkingCopyBrowserContext>(), Change::selection);
    if (previous == RepositorySection::workingCopy) {
        // Taken before the steps below reset the diff review and, on the way to History, clear the
        // selected file. Later there would be no selection and no chosen diff lines left to
        // remember.
        rememberedWorkingCopy_ = WorkingCopyMemory{
            .selections = workingCopySelections_,
            .lead = selectedChange_,
            .diffSelection = selectedChange_ ? subStores_.diffReview->workingCopySelection(
                                                   selectedChange_->path, selectedChange_->staged)
                                             : std::nullopt};
    }
    // The saved content width was meant for the section the window opened in, so leaving it gives
    // the restoration up.
    if (contentPaneRestoration_->phase == RepositoryContentPaneRestorationIntent::Phase::pending) {
        contentPaneRestoration_->phase = RepositoryContentPaneRestorationIntent::Phase::retired;
    }
    focusPaneGeometry_.invalidate();
    if (nativePresentation_) {
        // A list the new section does not show is never drawn for what its measurement waits for.
        const auto hide = [](const std::shared_ptr<NativePresentationMeasurement>& measurement) {
            if (measurement) {
                measurement->finish(PerformanceOutcome::hidden);
            }
        };
        if (section != RepositorySection::workingCopy) {
            hide(nativePresentation_->status);
            hide(nativePresentation_->filter);
        }
        if (section != RepositorySection::history) {
            hide(nativePresentation_->history);
        }
    }
    if (previous == RepositorySection::compare) {
        subStores_.compare->cancelLoading();
    }
    // Kept as a draft: a Result typed in the resolver comes back when its file is chosen again.
    clearConflictDocument();
    if (!isNavigatingReference_) {
        initialHistoryReferenceSelection_.reset();
    }
    if (includesOperation) {
        // updateContentWidth ignores widths until this moment. The layout passes through
        // intermediate sizes when the operation workspace comes or goes, and these would otherwise
        // be stored as if the user had chosen them.
        contentWidthSettlesAfter_ = scheduler_->now() + contentWidthSettleDelay;
    }
    assign(sectionTransitionIncludesOperation_, includesOperation, Change::layout);
    assign(selectedSection_, section, Change::selection);
    if (drawsHeldStores(section)) {
        releaseHiddenStores();
    }
    // A file task queued for the section left behind compares this number and returns when it has
    // moved.
    ++fileSelectionRevision_;
    // What the diff showed belongs to the section left; returning to Working Copy loads its file again.
    subStores_.diffReview->reset();
    // History reviews commits: neither the working copy's file, whose diff offers staging, nor a stopped
    // operation's conflict is taken along.
    if (section == RepositorySection::history) {
        assign(selectedChange_, std::optional<ChangeSelection>(), Change::selection);
        syncSelectionWithSelectedChange();
    }
    // Comes before the state is persisted at the end, so the saved sidebar row and the saved
    // section agree.
    followSectionInSidebar(section);
    if (previous == RepositorySection::history) {
        // Leaving History makes every history task that is still running stale.
        ++historyNavigationGeneration_;
        // Stopping the tasks ends their work, while the number raised above also discards outcomes
        // that are already on their way back to the main thread.
        historyScopeTask_.cancel();
        historyTask_.cancel();
        if (isHistoryScopeLoading_) {
            endHistoryScopeLoad();
        }
        assign(isLoadingMoreHistory_, false, Change::activity);
        assign(selectedCommitID_, std::optional<GitObjectID>(), Change::selection);
        // Focus belongs to the review of a commit, and the selected commit has just been cleared.
        reviewLayout_.endFocus();
    }
    if (section == RepositorySection::workingCopy) {
        // Runs after the diff review was reset, which would wipe what is restored here, and before
        // startSectionFileTask, which does nothing without a selected file.
        restoreRememberedWorkingCopySelection();
    }
    if (section == RepositorySection::compare) {
        subStores_.compare->present(std::nullopt);
    }
    persistPresentationState();
    startSectionFileTask(section);
}

// A section entered without the sidebar (a stopped operation at launch, the merge hand-over, a finished
// operation, a menu item) is marked in the sidebar too, so its selected row names what the window shows.
// Sections reached through a reference or remote row (History, Branches, Remotes) keep the row the
// user chose.
void RepositoryStore::followSectionInSidebar(RepositorySection section) {
    static const std::map<RepositorySection, std::string_view> rows{
        {RepositorySection::operation, "operation:active"},
        {RepositorySection::workingCopy, "destination:workingCopy"},
        {RepositorySection::compare, "destination:compare"},
        {RepositorySection::tags, "destination:tags"},
        {RepositorySection::stashes, "destination:stashes"},
        {RepositorySection::submodules, "destination:submodules"},
        {RepositorySection::lfs, "destination:lfs"},
    };
    const auto row = rows.find(section);
    // A section without a row of its own leaves the sidebar alone, and a row that is already
    // marked is not set again.
    if (row == rows.end() ||
        subStores_.navigator->selectedItemID() == std::optional(std::string(row->second))) {
        return;
    }
    subStores_.navigator->setSelectedItemID(std::string(row->second));
}

void RepositoryStore::showCompare(const std::optional<CompareEndpoint>& endpointB) {
    if (isUIOwnerClosed_) {
        return;
    }
    subStores_.navigator->setSelectedItemID(std::string("destination:compare"));
    // Entering Compare calls present without an endpoint, so the endpoint has to follow
    // afterwards. If Compare is already shown, selectSection returns early and the call below is
    // the one that brings the new endpoint in.
    selectSection(RepositorySection::compare);
    if (endpointB) {
        subStores_.compare->present(endpointB);
    }
}

void RepositoryStore::selectCommit(const std::optional<GitObjectID>& commit, bool isMovedByHeldKey) {
    // While a new history scope is loading, the rows on show may belong to the old one, so no
    // commit is accepted until it has finished.
    if (isUIOwnerClosed_ || isHistoryScopeLoading_ || commit == selectedCommitID_) {
        return;
    }
    // On the oldest commit of the whole history a held key can move the selection no further: it rests
    // there at once rather than a moment later.
    const bool isOldest = commit && !hasMoreHistory_ && !snapshot_.history.empty() &&
                          snapshot_.history.objectIDAt(snapshot_.history.size() - 1) == *commit;
    if (isMovedByHeldKey && !isOldest) {
        // Replacing the handle cancels the earlier call: the rest is timed from the latest move.
        commitSelectionRest_ =
            scheduler_->schedule(commitSelectionRestDelay, [store = QPointer<RepositoryStore>(this)] {
                if (store) {
                    store->restCommitSelection();
                }
            });
    } else {
        // A choice that needs no rest drops the waiting call, so an earlier key movement cannot
        // announce a rest after it.
        commitSelectionRest_.reset();
    }
    // The selection moves at once in both cases. For a held key, the rest scheduled above only
    // adds a second announcement when the movement has stopped, which spares readers from loading
    // each commit passed on the way.
    assign(selectedCommitID_, commit, Change::selection);
    if (!commit) {
        // A focused review with no commit would show nothing, and its way out with it.
        focusPaneGeometry_.reset();
        // Read before endFocus clears it. An invalidation makes registered panes register anew,
        // which is needed only if a focused review is really being left.
        if (reviewLayout_.isFocused()) {
            focusPaneGeometry_.invalidate();
        }
        reviewLayout_.endFocus();
    }
    persistPresentationState();
}

void RepositoryStore::restCommitSelection() {
    // No handle means that the rest was already settled or that a later choice dropped it. The
    // handle is released before the announcement, so readers already find the selection at rest.
    if (!commitSelectionRest_) {
        return;
    }
    commitSelectionRest_.reset();
    if (!isUIOwnerClosed_) {
        announce(Change::selection);
    }
}

// ---- pane geometry ----

void RepositoryStore::updateSidebarWidth(double width) {
    // Accepts widths from the ordinary layout alone. In a focused review, or with columns hidden,
    // the size comes from the window and not from the user. Values that are not finite, too small
    // or within the tolerance of the stored width are ignored too, so rounding does not lead to
    // writes.
    if (isUIOwnerClosed_ || isReviewFocused() || sidebarVisibility_ != RepositorySidebarVisibility::all ||
        !std::isfinite(width) || width < minimumSidebarWidth ||
        std::abs(width - sidebarWidth_) < widthTolerance) {
        return;
    }
    assignWidth(sidebarWidth_, width);
    // Delayed, because a drag reports many widths and one write after the last of them is enough.
    schedulePresentationPersistence();
}

void RepositoryStore::updateContentWidth(double width) {
    if (isUIOwnerClosed_ || (contentWidthSettlesAfter_ && scheduler_->now() < *contentWidthSettlesAfter_)) {
        return;
    }
    // A stopped operation has a content width of its own. It is kept apart from contentWidth_, so
    // the wide workspace does not change the column of the other sections, and no write is
    // scheduled for it.
    if (selectedSection_ == RepositorySection::operation) {
        if (std::isfinite(width) && width >= minimumOperationContentWidth &&
            std::abs(width - operationContentWidth_) >= widthTolerance) {
            assignWidth(operationContentWidth_, width);
        }
        return;
    }
    const double minimum =
        selectedSection_ == RepositorySection::history ? minimumHistoryContentWidth : minimumContentWidth;
    // The limit depends on the section: a width that is too narrow for History may still be
    // accepted in Working Copy. A focused review reports the width it gave the pane, so nothing is
    // taken from it.
    if (!std::isfinite(width) || isReviewFocused() || width < minimum ||
        std::abs(width - contentWidth_) < widthTolerance) {
        return;
    }
    assignWidth(contentWidth_, width);
    schedulePresentationPersistence();
}

void RepositoryStore::keepContentWidthInHistory() {
    // The first call sets the flag and persists it; later calls return here, so a long drag writes
    // once.
    if (isUIOwnerClosed_ || historyKeepsContentWidth_) {
        return;
    }
    historyKeepsContentWidth_ = true;
    if (persistHistoryKeepsContentWidth_) {
        persistHistoryKeepsContentWidth_(true);
    }
}

bool RepositoryStore::permitsContentRestoration(
    const std::shared_ptr<RepositoryContentPaneRestorationIntent>& intent, RepositorySection section,
    const UUID& epoch) const {
    // A different epoch means that the request was made for an earlier section or focus state.
    if (!intent || focusPaneGeometry_.epoch != epoch) {
        return false;
    }
    // The way back from a focused review uses an intent of its own, and the focus bookkeeping
    // decides about it, since the rules below are those for the width saved with the window.
    if (intent == focusPaneGeometry_.returnIntent) {
        return focusPaneGeometry_.permitsReturnRestoration(intent, *this);
    }
    // The last condition compares the stored width with the one the intent was made for. If the
    // two have drifted apart, a newer width has been recorded, and restoring would bring the older
    // one back. The operation section is excluded because it has its own width.
    return !isUIOwnerClosed_ && selectedSection_ == section && selectedSection_ == intent->section &&
           selectedSection_ != RepositorySection::operation && !isReviewFocused() &&
           sidebarVisibility_ == RepositorySidebarVisibility::all &&
           std::abs(contentWidth_ - intent->width) < widthTolerance;
}

// ---- persistence and first-snapshot restoration ----

void RepositoryStore::persistPresentationState() {
    if (isUIOwnerClosed_) {
        return;
    }
    // The file comes from the first source that has one: the remembered Working Copy lead while
    // another section is shown, then the present selection, then the saved path that has not been
    // looked for yet. The last one matters when a write happens before the first status is read:
    // the selection is still empty, and saving that would lose the file from the previous run.
    std::optional<ChangeSelection> change;
    const bool showsWorkingCopy = selectedSection_ == RepositorySection::workingCopy ||
                                  selectedSection_ == RepositorySection::operation;
    if (!showsWorkingCopy && rememberedWorkingCopy_ && rememberedWorkingCopy_->lead) {
        change = rememberedWorkingCopy_->lead;
    } else if (selectedChange_) {
        change = selectedChange_;
    } else if (!didRestoreSelection_ && restoredPath_) {
        change = ChangeSelection{.path = *restoredPath_, .staged = restoredChangeIsStaged_.value_or(false)};
    }
    if (!persistPresentation_) {
        return;
    }
    std::optional<GitObjectID> commit = selectedCommitID_;
    // Likewise, a saved commit that has not been looked for yet is written back and not replaced
    // by nothing.
    if (!commit && !didRestoreSelection_) {
        commit = restoredCommitID_;
    }
    persistPresentation_(selectedSection_, change, commit, historyScrollAnchorID_, sidebarWidth_,
                         contentWidth_, subStores_.navigator->restorationState());
}

void RepositoryStore::schedulePresentationPersistence() {
    // Each new change restarts the delay, so the write follows the last change and not the first.
    if (presentationPersistence_) {
        presentationPersistence_->cancel();
    }
    // The scheduler runs the call on the main thread; a store released meanwhile drops its handle,
    // which cancels the call.
    presentationPersistence_ =
        scheduler_->schedule(presentationPersistenceDelay, [store = QPointer<RepositoryStore>(this)] {
            if (store) {
                // The handle has done its work and is released first, so a width change that
                // follows starts a new delay.
                store->presentationPersistence_.reset();
                store->persistPresentationState();
            }
        });
}

// Writes at once what the delayed call would have written later. It must run before close, since
// persistPresentationState does nothing after it.
void RepositoryStore::flushPresentation() {
    if (presentationPersistence_) {
        presentationPersistence_->cancel();
        presentationPersistence_.reset();
    }
    persistPresentationState();
}

// Restores in two steps, each with its own flag: first the sidebar item, then the selected file or
// commit. They wait for different data, the first for references and the second for the status or
// the history. An early return leaves the flag unset, so a later call tries again, and a step that
// is done is not repeated.
void RepositoryStore::restoreInitialSelection() {
    if (snapshot_.generation == 0) {
        return;
    }
    // A state shown from its status alone holds no references or history to find a selection in yet.
    if (!didRestoreNavigatorSelection_ && !snapshot_.awaitsFirstReads) {
        // Set before the navigation below, so that a call made on the way does not start it a
        // second time.
        didRestoreNavigatorSelection_ = true;
        // The reference kept at construction wins over the navigator's present item. Exchanging it
        // with nothing makes sure it is used once.
        std::optional<std::string> item = std::exchange(initialHistoryReferenceSelection_, std::nullopt);
        if (!item) {
            item = subStores_.navigator->selectedItemID();
        }
        if (item) {
            if (const auto name = RepositoryNavigatorItems::referenceName(*item)) {
                // The reference may have been deleted since the state was saved, so it is looked
                // up in the snapshot. If it is missing, the sidebar falls back to the history row.
                const bool found = std::any_of(
                    snapshot_.references.begin(), snapshot_.references.end(),
                    [&](const GitReference& reference) { return reference.fullName == name->text(); });
                if (found && selectedSection_ == RepositorySection::history) {
                    // The history shown is the one of the reference the sidebar marks.
                    selectNavigatorItem(*item, true);
                } else {
                    subStores_.navigator->setSelectedItemID(
                        found ? *item : std::string(RepositoryNavigatorItems::history));
                    // Only History itself has to change what it shows. In another section the
                    // corrected sidebar row is enough, and the user is not moved away.
                    if (!found && selectedSection_ == RepositorySection::history) {
                        showHistory(HistoryScope::allHistory(),
                                    std::string(RepositoryNavigatorItems::history), std::nullopt,
                                    HistoryNavigationOptions{.restoring = true});
                    }
                }
            }
        }
        if (selectedSection_ == RepositorySection::compare) {
            // Reopened in Compare, the window shows it from the start: endpoint A is offered once the
            // branch and the references are known.
            subStores_.compare->present(std::nullopt);
        }
    }
    if (didRestoreSelection_) {
        return;
    }
    const bool showsWorkingCopy = selectedSection_ == RepositorySection::workingCopy ||
                                  selectedSection_ == RepositorySection::operation;
    // A saved commit is looked for in the history of the scope restored above, once it is read.
    if ((showsWorkingCopy && !snapshot_.isStatusLoaded()) ||
        (!showsWorkingCopy && snapshot_.awaitsFirstReads) ||
        (selectedSection_ == RepositorySection::history && isHistoryScopeLoading_)) {
        return;
    }
    // Set whether or not something is found, so the search happens once and a file that turns up
    // later is not selected unasked. It is also set before the selection, because selecting
    // persists the state, which from now on must come from the real selection and not from the
    // saved values.
    didRestoreSelection_ = true;
    if (selectedSection_ == RepositorySection::history && restoredCommitID_) {
        // Only rows that have been read are searched; a commit further back leaves the selection
        // empty.
        if (snapshot_.history.rowOf(*restoredCommitID_)) {
            selectCommit(restoredCommitID_);
        }
    } else if (showsWorkingCopy && restoredPath_) {
        const ChangeSelection wanted{.path = *restoredPath_,
                                     .staged = restoredChangeIsStaged_.value_or(false)};
        // Path and staged flag must both match. A file saved as staged that is now listed only as
        // unstaged is not selected.
        if (workingCopyFiles_->available.contains(wanted)) {
            selectChange(wanted);
        }
    }
    restoredPath_.reset();
    restoredChangeIsStaged_.reset();
    restoredCommitID_.reset();
}

void RepositoryStore::startSectionFileTask(RepositorySection section) {
    // Cancelled for each section, including those that start no new task, so that a call waiting
    // for the previous section does not run in this one.
    if (sectionFileTask_) {
        sectionFileTask_->cancel();
        sectionFileTask_.reset();
    }
    // Only these two sections work on a file of the working tree, and without a selected one there
    // is nothing to apply again.
    if ((section != RepositorySection::workingCopy && section != RepositorySection::operation) ||
        !selectedChange_) {
        return;
    }
    // Yields once, so that the section's views are in place before the selection is applied again.
    sectionFileTask_ = scheduler_->schedule(std::chrono::milliseconds(0),
                                            [store = QPointer<RepositoryStore>(this), section,
                                             revision = fileSelectionRevision_, change = *selectedChange_] {
                                                if (store) {
                                                    store->sectionFileTask_.reset();
                                                    store->settleSectionFile(section, revision, change);
                                                }
                                            });
}

void RepositoryStore::settleSectionFile(RepositorySection section, std::uint64_t revision,
                                        const ChangeSelection& change) {
    // The user may choose something else between the scheduling and this call. The section, the
    // revision and the file captured then must all still hold, or the newer choice would be
    // overwritten.
    if (isUIOwnerClosed_ || selectedSection_ != section || fileSelectionRevision_ != revision ||
        selectedChange_ != change) {
        return;
    }
    const auto showsItsConflict = [this](const RepositoryPath& path) {
        // Both parts are needed. A loaded document alone is not enough, because the conflict may
        // have been resolved outside the window since; the file then takes the ordinary way.
        const std::vector<WorktreeChange>& changes = snapshot_.status.changes;
        return conflictDocument_ && conflictDocument_->path == path &&
               std::any_of(changes.begin(), changes.end(), [&](const WorktreeChange& listed) {
                   return listed.isConflict && listed.path == path;
               });
    };
    // Selecting a conflicted file again would drop its document until the read is back, and the
    // resolver with it would start over at the first block. Reading it in place, as a refresh does, keeps
    // the block the user is on and still brings in what changed on disk meanwhile.
    const auto showConflictAgain = [this](const RepositoryPath& path) {
        subStores_.diffReview->reviewWorkingCopyFile(path, false, false, std::nullopt);
        loadConflictDocument(path, true);
    };
    // Handled ahead of the status check below, since the workspace of an operation needs no
    // filtered list and selects its file directly.
    if (section == RepositorySection::operation) {
        if (showsItsConflict(change.path)) {
            showConflictAgain(change.path);
            return;
        }
        selectChange(change);
        return;
    }
    // Until the status has been read the list of files is empty, and filtering by it would throw
    // the whole selection away.
    if (!snapshot_.isStatusLoaded()) {
        return;
    }
    // Only selections still in the list survive; the lead stays when it is one of them, else the first
    // survivor in display order leads.
    std::unordered_set<ChangeSelection> kept;
    for (const ChangeSelection& selection : workingCopySelections_) {
        if (workingCopyFiles_->available.contains(selection)) {
            kept.insert(selection);
        }
    }
    std::optional<ChangeSelection> lead;
    if (kept.contains(change)) {
        lead = change;
    } else {
        // Say A, B and C were selected with B as the lead, and B is no longer listed. A and C
        // survive, and if C stands above A in the list, C becomes the lead. Walking the displayed
        // order, and not the unordered set, makes the result the same each time.
        const auto first =
            std::find_if(workingCopyFiles_->occurrences.begin(), workingCopyFiles_->occurrences.end(),
                         [&](const ChangeSelection& occurrence) { return kept.contains(occurrence); });
        if (first != workingCopyFiles_->occurrences.end()) {
            lead = *first;
        }
    }
    // If nothing survived, the lead is empty and so is the set: the selection is cleared and no
    // file is loaded below.
    assign(selectedChange_, lead, Change::selection);
    assign(workingCopySelections_, std::move(kept), Change::selection);
    persistPresentationState();
    if (lead && showsItsConflict(lead->path)) {
        showConflictAgain(lead->path);
    } else if (lead) {
        loadSelectedChange(lead->path, lead->staged, true);
    }
}

void RepositoryStore::startConflictSelectionTask(const RepositoryPath& conflict) {
    // Shares its handle with startSectionFileTask, so at most one of the two calls is waiting and
    // the one scheduled last counts.
    if (sectionFileTask_) {
        sectionFileTask_->cancel();
    }
    sectionFileTask_ =
        scheduler_->schedule(std::chrono::milliseconds(0), [store = QPointer<RepositoryStore>(this),
                                                            revision = fileSelectionRevision_, conflict] {
            if (!store) {
                return;
            }
            store->sectionFileTask_.reset();
            // A file the user picked in the meantime takes precedence, which is why the selection
            // must still be empty. The revision rules out a section change there and back in
            // between.
            if (store->selectedSection_ == RepositorySection::operation &&
                store->fileSelectionRevision_ == revision && !store->selectedChange_) {
                store->selectChange(ChangeSelection{.path = conflict, .staged = false});
            }
        });
}

// ---- tools and backend ----

void RepositoryStore::setBackendOverride(const std::optional<GitBackendKind>& kind) {
    if (isUIOwnerClosed_ || kind == backendOverride_) {
        return;
    }
    assign(backendOverride_, kind, Change::settings);
    if (changeBackendOverride_) {
        changeBackendOverride_(kind);
    }
}

void RepositoryStore::openInExternalTool(const FileURL& target, const ExternalToolTemplate& tool) {
    // Without a launcher in the configuration the request is ignored and no error is shown.
    if (isUIOwnerClosed_ || !launchExternalTool_) {
        return;
    }
    // Copied on the main thread, because the launcher runs on the pool and must not read snapshot_
    // while a refresh replaces it.
    const FileURL repository = snapshot_.repositoryURL;
    const UUID launchID = UUID::random();
    // If a second tool is started before the first one fails, the id differs by then and the first
    // failure is not shown over the newer launch.
    externalToolUIID_ = launchID;
    // A launch still running is not stopped; it only loses its claim on the error line.
    launch(
        std::stop_token(),
        [launcher = launchExternalTool_, tool, target, repository](std::stop_token) {
            launcher(tool, target, repository);
        },
        [launchID](RepositoryStore* store, std::exception_ptr error) {
            if (!error || store == nullptr || store->isUIOwnerClosed_ ||
                store->externalToolUIID_ != launchID) {
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                store->assign(store->errorMessage_, std::optional<std::string>(failure.what()),
                              Change::activity);
            }
        });
}

} // namespace vandrel

#include "moc_RepositoryStore.cpp"
