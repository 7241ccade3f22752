#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vandrel {
namespace {

bool isMergeCommand(const RepositoryCommand& command) {
    return std::holds_alternative<RepositoryCommand::StartMerge>(command.value) ||
           std::holds_alternative<RepositoryCommand::CompleteMerge>(command.value) ||
           std::holds_alternative<RepositoryCommand::AbortMerge>(command.value);
}

bool startsRebase(const RepositoryCommand& command) {
    const auto* rebase = std::get_if<RepositoryCommand::Rebase>(&command.value);
    return rebase != nullptr && (std::holds_alternative<RebaseAction::Start>(rebase->action.value) ||
                                 std::holds_alternative<RebaseAction::StartTarget>(rebase->action.value));
}

bool isMergeContext(const std::optional<RepositoryOperationContext>& context) {
    return context && context->kind == RepositoryOperationKind::merge;
}

// Both absent counts as equal.
bool headMoved(const RepositoryStatus& held, const RepositoryStatus& incoming) {
    return held.branch.headName != incoming.branch.headName ||
           held.branch.objectID != incoming.branch.objectID;
}

} // namespace

// The reader copies its stop token for every next(), and g++ 12 takes each copy after the last one
// gave its share back for a use after free: it cannot see that the captured token keeps a share.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
void RepositoryStore::consumeEvents() {
    const std::stop_token stop = events_.renew();
    // The watch of the window's first refresh (a session begun ahead of the window opened it already).
    pool_->submit([session = session_] {
        try {
            session->openWatchForFirstRefresh();
        } catch (...) {
            // A watch that cannot open reports that itself, as a failed stream; nothing more to do here.
        }
    });
    // The reader keeps the session: its stream ends with the session's close, or when the store stops it.
    pool_->submit([session = session_, stop, store = QPointer<RepositoryStore>(this)] {
        try {
            EventStream<RepositoryEvent> stream = session->events();
            // The changes of the last lists built here: a snapshot with the same changes needs none.
            std::optional<WorktreeChanges> preparedChanges;
            while (std::optional<RepositoryEvent> event = stream.next(stop)) {
                QCoreApplication* application = QCoreApplication::instance();
                if (application == nullptr) {
                    return;
                }
                // Sorting a status of many thousand changes into its lists takes the main thread
                // milliseconds the list would wait for: it is done here, ahead of the snapshot.
                std::shared_ptr<const PreparedWorkingCopyFiles> prepared;
                if (const auto* snapshot = std::get_if<RepositoryEvent::Snapshot>(&event->value);
                    snapshot && preparedChanges != snapshot->snapshot.status.changes) {
                    preparedChanges = snapshot->snapshot.status.changes;
                    auto files = std::make_shared<const WorkingCopyFiles>(
                        WorkingCopyFiles::build(snapshot->snapshot.status));
                    const bool discardable =
                        judgeTrackedChangesDiscardable(*files, snapshot->snapshot.status);
                    prepared = std::make_shared<const PreparedWorkingCopyFiles>(PreparedWorkingCopyFiles{
                        .changes = *preparedChanges,
                        .files = std::move(files),
                        .trackedChangesDiscardable = discardable,
                    });
                }
                QMetaObject::invokeMethod(
                    application,
                    [store, stop, event = std::move(*event), prepared = std::move(prepared)]() mutable {
                        if (!stop.stop_requested() && store) {
                            store->preparedWorkingCopyFiles_ = prepared;
                            // The snapshot is handed over rather than copied, as `handle` would: a
                            // copy of a status with many thousand changes costs the main thread
                            // milliseconds.
                            auto* snapshot = std::get_if<RepositoryEvent::Snapshot>(&event.value);
                            if (snapshot && !store->isUIOwnerClosed_) {
                                store->followRepositoryFolder();
                                store->handleSnapshot(std::move(snapshot->snapshot));
                            } else {
                                store->handle(event);
                            }
                            store->preparedWorkingCopyFiles_.reset();
                        }
                    },
                    Qt::QueuedConnection);
            }
        } catch (...) {
            // Stopped by the store, or the session's stream failed: either way nothing more arrives.
        }
    });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void RepositoryStore::acceptStashSnapshot(const RepositorySnapshot& snapshot) {
    handle(RepositoryEvent{RepositoryEvent::Snapshot{snapshot}});
}

void RepositoryStore::handle(const RepositoryEvent& event) {
    if (isUIOwnerClosed_) {
        return;
    }
    // Progress lines come by the hundred and say nothing about the folder; everything else may follow
    // its removal (a failed refresh or command) or its return (a snapshot).
    if (!std::holds_alternative<RepositoryEvent::Progress>(event.value) &&
        !std::holds_alternative<RepositoryEvent::CredentialsRequired>(event.value)) {
        followRepositoryFolder();
    }
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, RepositoryEvent::Snapshot>) {
                handleSnapshot(value.snapshot);
            } else if constexpr (std::is_same_v<Case, RepositoryEvent::Closed>) {
                close();
            } else if constexpr (std::is_same_v<Case, RepositoryEvent::Progress>) {
                if (value.command && isMergeCommand(*value.command)) {
                    subStores_.operations->setDiagnostic(value.message);
                } else {
                    assign(progressMessage_, std::optional(value.message), Change::activity);
                }
            } else if constexpr (std::is_same_v<Case, RepositoryEvent::CredentialsRequired>) {
                assign(progressMessage_, std::optional(value.prompt), Change::activity);
            } else if constexpr (std::is_same_v<Case, RepositoryEvent::Failure>) {
                if (suppressNextRunFailure_) {
                    // The session also announces the failure of a command the window ran itself. That
                    // outcome reaches the window through `run`, which shows it only while its operation
                    // is still the current one and leaves the busy state to the current operation.
                    suppressNextRunFailure_ = false;
                    return;
                }
                if (suppressNextMergeFailure_) {
                    suppressNextMergeFailure_ = false;
                } else if (!errorMessage_ || errorMessage_->empty() || errorMessage_ == conflictReadError_) {
                    assign(errorMessage_, std::optional(value.message), Change::activity);
                }
                if (!isRunningMultiStepOperation()) {
                    assign(isLoading_, false, Change::activity);
                }
            } else if constexpr (std::is_same_v<Case, RepositoryEvent::AutomaticRefreshFailed>) {
                auto failures = automaticRefreshFailures_;
                failures[value.failure.component] = value.failure.message;
                assign(automaticRefreshFailures_, std::move(failures), Change::activity);
            } else if constexpr (std::is_same_v<Case, RepositoryEvent::HistoryReadFailed>) {
                handleHistoryReadFailure(value.scope, value.publicationRevision, value.message);
            } else if constexpr (std::is_same_v<Case, RepositoryEvent::Operation>) {
                const RepositoryOperationEvent& operation = value.event;
                subStores_.sync->handleOperationEvent(operation);
                subStores_.operations->handleOperationEvent(operation);
                const bool failed =
                    std::holds_alternative<RepositoryOperationPhase::Failed>(operation.phase.value);
                if (isMergeCommand(operation.command) && failed) {
                    suppressNextMergeFailure_ = true;
                }
                const bool ended =
                    failed ||
                    std::holds_alternative<RepositoryOperationPhase::Completed>(operation.phase.value) ||
                    std::holds_alternative<RepositoryOperationPhase::Paused>(operation.phase.value);
                const auto started =
                    std::find_if(runCommandsAwaitingEnd_.begin(), runCommandsAwaitingEnd_.end(),
                                 [&](const std::shared_ptr<const RepositoryCommand>& command) {
                                     return *command == operation.command;
                                 });
                if (ended && operation.source == RepositoryOperationSource::user &&
                    started != runCommandsAwaitingEnd_.end()) {
                    runCommandsAwaitingEnd_.erase(started);
                    suppressNextRunFailure_ = failed && !isMergeCommand(operation.command);
                }
                std::visit(
                    [&](const auto& phase) {
                        using Phase = std::decay_t<decltype(phase)>;
                        if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Paused>) {
                            assign(progressMessage_, std::optional<std::string>(), Change::activity);
                        } else if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Started>) {
                            if (startsRebase(operation.command)) {
                                selectSection(RepositorySection::operation);
                            }
                        } else if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Completed> ||
                                             std::is_same_v<Phase, RepositoryOperationPhase::Failed>) {
                            assign(progressMessage_, std::optional<std::string>(), Change::activity);
                            if (selectedSection_ == RepositorySection::operation &&
                                !snapshot_.operationContext && !hasUnsavedConflictWork()) {
                                selectSection(RepositorySection::workingCopy);
                            }
                        }
                    },
                    operation.phase.value);
                refreshNavigatorFetchStatus();
            }
        },
        event.value);
}

void RepositoryStore::followRepositoryFolder() {
    std::error_code error;
    const bool present = std::filesystem::is_directory(session_->repositoryURL().path(), error);
    // A folder that cannot be looked at (no permission on a parent) is not reported as gone.
    const bool gone = !present && (!error || error == std::errc::no_such_file_or_directory ||
                                   error == std::errc::not_a_directory);
    assign(isRepositoryMissing_, gone, Change::activity);
}

void RepositoryStore::handleHistoryReadFailure(const HistoryScope& scope, std::uint64_t publicationRevision,
                                               const std::string& message) {
    // Only a failure of the history shown now, as published, concerns the window.
    if (isHistoryScopeLoading_ || scope != snapshot_.historyScope || !snapshot_.publicationRevision ||
        *snapshot_.publicationRevision != publicationRevision) {
        return;
    }
    assign(historyScopeErrorMessage_, std::optional(message), Change::selection);
    const std::string history(RepositoryNavigatorItems::history);
    std::pair<HistoryScope, std::string> retry{scope, history};
    if (const auto* reference = std::get_if<HistoryScope::Reference>(&scope.value)) {
        const bool present =
            std::any_of(snapshot_.references.begin(), snapshot_.references.end(),
                        [&](const GitReference& held) { return held.fullName == reference->name.text(); });
        retry = present ? std::pair{scope, std::string(RepositoryNavigatorItems::referencePrefix) +
                                               reference->name.text()}
                        : std::pair{HistoryScope{HistoryScope::AllHistory{}}, history};
    }
    historyScopeRetry_ = std::move(retry);
    historyRetryTargetsHEAD_ = false;
}

void RepositoryStore::handleSnapshot(RepositorySnapshot incoming) {
    if (incoming.isOlderThan(snapshot_)) {
        return;
    }
    if (isPreparingOperationWorkspace_) {
        if (isMergeContext(incoming.operationContext)) {
            const bool older =
                pendingOperationSnapshot_ && (incoming.generation < pendingOperationSnapshot_->generation ||
                                              (pendingOperationSnapshot_->publicationRevision &&
                                               incoming.publicationRevision.value_or(0) <
                                                   *pendingOperationSnapshot_->publicationRevision));
            if (!older) {
                pendingOperationSnapshot_ = std::move(incoming);
            }
            return;
        }
        if (operationWorkspaceHandoff_) {
            operationWorkspaceHandoff_->cancel();
            operationWorkspaceHandoff_.reset();
        }
        pendingOperationSnapshot_.reset();
        assign(isPreparingOperationWorkspace_, false, Change::activity);
    }
    const bool opensMerge = !snapshot_.operationContext && isMergeContext(incoming.operationContext) &&
                            (incoming.operationContext->origin == RepositoryOperationOrigin::vandrel ||
                             (!didReceiveInitialSnapshot_ && incoming.generation != 0));
    if (opensMerge && selectedSection_ != RepositorySection::operation) {
        beginOperationWorkspaceHandoff(std::move(incoming));
        return;
    }

    // While a staging action waits for this state, its application is measured as part of that action.
    const std::shared_ptr<StagingPerformanceMeasurement> staging =
        isStagingMeasurementApplying() ? stagingPerformanceMeasurement_ : nullptr;
    const std::uint64_t revisionBefore = fileSelectionRevision_;
    const std::shared_ptr<PerformanceSpan>& stagingSpan = staging ? staging->span : PerformanceSpan::inert();
    const std::optional<PerformanceProbe> stagingProbe =
        staging ? std::optional(staging->probe) : std::optional<PerformanceProbe>();
    const std::shared_ptr<PerformanceSpan> publication =
        beginStagingStorePublication(stagingSpan, stagingProbe);
    // What applying the state starts (the diff review's reload) is measured as part of the action.
    std::optional<PerfContextScope> stagingContext;
    if (stagingSpan->isRecording()) {
        stagingContext.emplace(stagingMeasurementContext(stagingSpan, stagingProbe));
    }

    // Pages appended to the loaded history: every loaded row stays where it was.
    const bool extendsLoadedHistory = incoming.history.startsWith(snapshot_.history);
    // The selected commit left the loaded history of the same scope (a rewrite, a page that went):
    // read the scope again until it holds the commit, rather than showing a history without it.
    if (!isHistoryScopeLoading_ && selectedSection_ == RepositorySection::history && selectedCommitID_ &&
        incoming.historyScope == snapshot_.historyScope && !extendsLoadedHistory &&
        isInLoadedHistory(*selectedCommitID_) && !incoming.history.rowOf(*selectedCommitID_)) {
        const auto* reference = std::get_if<HistoryScope::Reference>(&incoming.historyScope.value);
        showHistory(incoming.historyScope,
                    reference ? "ref:" + reference->name.text()
                              : std::string(RepositoryNavigatorItems::history),
                    selectedCommitID_, HistoryNavigationOptions{.force = true});
        return;
    }

    const RepositorySnapshot held = std::move(snapshot_);
    if (incoming.historyScope != held.historyScope && !preservesPendingHistoryAnchor_) {
        historyScrollAnchorID_.reset();
        ++historyViewportResetRequest_;
        announce(Change::selection);
    }
    snapshot_ = std::move(incoming);
    applyWorkingCopyLists(held);
    if (held != snapshot_) {
        announce(Change::snapshot);
    }
    // A folder whose files all left its side is no longer selectable.
    assign(workingCopyBrowserContext_, normalizedBrowserContext(workingCopyBrowserContext_),
           Change::selection);
    if (nativePresentation_) {
        nativePresentation_->acceptPublication(snapshot_, false);
    }
    fanOut(snapshot_);
    reconcileWorkingCopySelection();

    const bool generationChanged = snapshot_.generation != held.generation;
    // A snapshot the diff review's read after a partial apply already follows is not read for again.
    if (generationChanged && snapshot_.generation != partialApplyReadGeneration_) {
        subStores_.diffReview->reloadIfAffected(
            snapshot_.refreshMetadata ? std::optional(snapshot_.refreshMetadata->impact) : std::nullopt);
    }
    // The whole first snapshot after the one shown from its status alone brings the other reads' outcome.
    const bool completesFirstReads = held.awaitsFirstReads && !snapshot_.awaitsFirstReads;
    if ((generationChanged || completesFirstReads) && snapshot_.refreshMetadata) {
        auto failures = automaticRefreshFailures_;
        for (const RepositoryRefreshComponent component : snapshot_.refreshMetadata->successfulComponents) {
            failures.erase(component);
        }
        for (const RepositoryRefreshFailure& failure : snapshot_.refreshMetadata->failures) {
            failures[failure.component] = failure.message;
        }
        assign(automaticRefreshFailures_, std::move(failures), Change::activity);
        // The session's first snapshot asks for the configuration because none was read yet: a read the
        // store has begun since it was made loads it. A refresh only for the window coming back asks
        // again for its files outside the tree, which a read begun since then has seen.
        // The whole first snapshot asks for nothing its status-alone predecessor did not ask for.
        const bool readBegunSince =
            !generationChanged ||
            (held.generation == 0 ? configurationReadRevision_ > 0
                                  : configurationReadRevision_ > configurationReadRevisionAtLifecycle_ &&
                                        areOnlyComingBack(snapshot_.refreshMetadata->reasons));
        if (!readBegunSince && snapshot_.refreshMetadata->impact.components.contains(
                                   RepositoryRefreshComponent::configuration)) {
            readConfiguration(true);
        }
    }
    if (selectedSection_ == RepositorySection::history && !isHistoryScopeLoading_) {
        if (selectedCommitID_ && !isInLoadedHistory(*selectedCommitID_)) {
            selectCommit(std::nullopt);
        }
        if (std::holds_alternative<HistoryScope::AllHistory>(snapshot_.historyScope.value) &&
            held.historyScope != snapshot_.historyScope) {
            subStores_.navigator->setSelectedItemID(std::string(RepositoryNavigatorItems::history));
            assign(historyScopeNotice_,
                   std::optional(std::string(RepositoryStoreText::historyFallbackNotice)), Change::selection);
        }
    }
    // An operation of several steps publishes a snapshot after each; the window stays busy until it returns.
    if (!isRunningMultiStepOperation()) {
        assign(isLoading_, false, Change::activity);
    }
    followConflictsOfSnapshot(generationChanged);

    if (!didReceiveInitialSnapshot_ && snapshot_.generation != 0) {
        didReceiveInitialSnapshot_ = true;
        if (snapshot_.operationContext) {
            selectSection(RepositorySection::operation);
        }
    } else if (!held.operationContext && snapshot_.operationContext &&
               snapshot_.operationContext->origin == RepositoryOperationOrigin::vandrel) {
        selectSection(RepositorySection::operation);
    } else if (held.operationContext && !snapshot_.operationContext &&
               selectedSection_ == RepositorySection::operation && !hasUnsavedConflictWork()) {
        selectSection(RepositorySection::workingCopy);
    }
    restoreInitialSelection();
    selectFirstConflictOfNewOperation(held);
    if (staging && fileSelectionRevision_ != revisionBefore) {
        staging->acceptedNavigationRevision = fileSelectionRevision_;
    }
    publication->finish(PerformanceOutcome::succeeded);
}

void RepositoryStore::selectFirstConflictOfNewOperation(const RepositorySnapshot& held) {
    if (held.operationContext || !snapshot_.operationContext ||
        selectedSection_ != RepositorySection::operation || selectedChange_) {
        return;
    }
    const std::vector<WorktreeChange> conflicts = snapshot_.status.conflicts();
    if (!conflicts.empty()) {
        startConflictSelectionTask(conflicts.front().path);
    }
}

void RepositoryStore::beginOperationWorkspaceHandoff(RepositorySnapshot held) {
    pendingOperationSnapshot_ = std::move(held);
    assign(isPreparingOperationWorkspace_, true, Change::activity);
    if (!didReceiveInitialSnapshot_) {
        // Nothing saved is restored over an operation the window opens on.
        didRestoreNavigatorSelection_ = true;
        didRestoreSelection_ = true;
        restoredPath_.reset();
        restoredChangeIsStaged_.reset();
        restoredCommitID_.reset();
    }
    selectSection(RepositorySection::operation);
    if (operationWorkspaceHandoff_) {
        operationWorkspaceHandoff_->cancel();
    }
    // The workspace is shown first; the merge state follows once it has been drawn.
    operationWorkspaceHandoff_ =
        scheduler_->schedule(operationWorkspaceHandoffDelay, [store = QPointer<RepositoryStore>(this)] {
            if (!store || !store->pendingOperationSnapshot_) {
                return;
            }
            RepositorySnapshot pending = *std::exchange(store->pendingOperationSnapshot_, std::nullopt);
            store->operationWorkspaceHandoff_.reset();
            store->assign(store->isPreparingOperationWorkspace_, false, Change::activity);
            store->handle(RepositoryEvent{RepositoryEvent::Snapshot{std::move(pending)}});
        });
}

void RepositoryStore::applyWorkingCopyLists(const RepositorySnapshot& held) {
    const bool changesEqual = held.status.changes == snapshot_.status.changes;
    const bool moved = headMoved(held.status, snapshot_.status);
    if (!fileFilterQuery_.empty() && !(changesEqual && !moved)) {
        subStores_.fileOperations->expireFileScope();
    }
    if (!changesEqual) {
        const std::shared_ptr<const PreparedWorkingCopyFiles> prepared =
            std::exchange(preparedWorkingCopyFiles_, nullptr);
        const bool isPrepared = prepared && prepared->changes == snapshot_.status.changes;
        workingCopyFiles_ =
            isPrepared ? prepared->files
                       : std::make_shared<const WorkingCopyFiles>(WorkingCopyFiles::build(snapshot_.status));
        if (isPrepared) {
            // Judged for this very file set, which the unfiltered list shows as it is.
            trackedChangesJudged_ = workingCopyFiles_;
            trackedChangesDiscardable_ = prepared->trackedChangesDiscardable;
        }
        ++workingCopyFilesRevision_;
        rebuildFilteredFiles();
    } else if (!fileFilterQuery_.empty() && moved) {
        ++workingCopyFilterRevision_;
        announce(Change::snapshot);
    }
}

void RepositoryStore::fanOut(const RepositorySnapshot& snapshot) {
    subStores_.sync->applySnapshot(snapshot);
    // The sidebar's tree is built on a worker from the snapshot and the fetch state: begun before the
    // other stores take the snapshot, it is built while they do.
    subStores_.navigator->applySnapshot(snapshot);
    subStores_.navigator->updateFetchStatus(subStores_.sync->fetchState());
    if (holdsHiddenStoreSnapshots_ && !drawsHeldStores(selectedSection_) && !snapshot.operationContext) {
        owesHiddenStoreSnapshot_ = true;
        return;
    }
    // They take this one now: a hold under way ends with it.
    holdsHiddenStoreSnapshots_ = false;
    owesHiddenStoreSnapshot_ = false;
    fanOutToHiddenStores(snapshot);
}

void RepositoryStore::fanOutToHiddenStores(const RepositorySnapshot& snapshot) {
    subStores_.operations->applySnapshot(snapshot);
    subStores_.tags->applySnapshot(snapshot);
    subStores_.stashes->applySnapshot(snapshot);
    subStores_.compare->updateSnapshot(snapshot);
}

void RepositoryStore::holdForFirstFrame() {
    defersAutomaticConfigurationReads_ = true;
    holdsHiddenStoreSnapshots_ = true;
    subStores_.sync->holdAutomaticFetchForFirstFrame();
}

void RepositoryStore::releaseAfterFirstFrame() {
    // A configuration read still running takes the pending one up when it ends.
    if (std::exchange(defersAutomaticConfigurationReads_, false) &&
        std::exchange(pendingAutomaticConfigurationRead_, false)) {
        readConfiguration(true);
    }
    releaseHiddenStores();
    subStores_.sync->releaseAutomaticFetchAfterFirstFrame();
}

void RepositoryStore::releaseHiddenStores() {
    holdsHiddenStoreSnapshots_ = false;
    if (std::exchange(owesHiddenStoreSnapshot_, false)) {
        fanOutToHiddenStores(snapshot_);
    }
}

} // namespace vandrel
