/*
 * Decides which staging, discard, trash and stash actions on changed files are allowed, starts
 * them, and puts the selection where it belongs afterwards. Actions on a set of files go through
 * applyFileAction to the file-operation sub-store and return through two callbacks; a single file
 * or a whole filtered section becomes a command passed to run; hunks and lines become a patch
 * executed in the session. File actions note fileSelectionRevision_ when they start and move the
 * selection at the end if that number is unchanged, so a newer choice by the user wins.
 * isChangingFileStaging_ marks staging in progress and is guarded by a token, so an older run
 * cannot clear the flag of a newer one. Callbacks hold the store through a QPointer or are given a
 * pointer that may be null, and check it before use.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Diff/PatchBuilder.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopySelectionRules.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QPointer>
#include <algorithm>
#include <map>

namespace vandrel {
namespace {

constexpr std::string_view stageAllTitle = "Stage All";
constexpr std::string_view unstageAllTitle = "Unstage All";

// applyFileAction uses this twice: stage and unstage raise the staging flag and run unpresented,
// while the other actions take no token and ask to be presented.
bool isStagingAction(WorkingCopyFileAction action) {
    return action == WorkingCopyFileAction::stage || action == WorkingCopyFileAction::unstage;
}

// One row with another outcome makes the whole action count as incomplete. An empty result counts
// as completed, because all_of is true for an empty range.
bool allCompleted(const WorkingCopyFilesResult& result) {
    return std::all_of(result.rows.begin(), result.rows.end(), [](const WorkingCopyFileResult& row) {
        return std::holds_alternative<WorkingCopyFileOutcome::Completed>(row.outcome.value);
    });
}

// Returns a pointer into the given list, so it is valid just as long as that list is neither
// changed nor destroyed. Null means the path is not listed.
const WorktreeChange* entryOf(const WorkingCopyChangeRows& list, const RepositoryPath& path) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const WorktreeChange& change) { return change.path == path; });
    return found == list.end() ? nullptr : &*found;
}

} // namespace

// ---- availability ----

bool RepositoryStore::fileActionGateClosed() const {
    const RepositoryFileOperationStoreInterface& fileOperations = *subStores_.fileOperations;
    // All of these must hold for the gate to be open. Since the working copy section is one of
    // them, the gate is closed in the operation section, which is why canChangeStaging does not
    // use it for a single file there.
    const bool open = !isUIOwnerClosed_ && !isRepositoryMissing_ && !isCommitSubmissionPending() &&
                      !subStores_.stashes->hasOpenReview() && !subStores_.stashes->isPerforming() &&
                      selectedSection_ == RepositorySection::workingCopy && !isLoading_ &&
                      !isChangingFileStaging_ && !isResolvingConflictWork() &&
                      !subStores_.operations->isPerforming() &&
                      !subStores_.diffReview->partialApplyState().isApplying() &&
                      !fileOperations.isLoading() && !fileOperations.isExecuting();
    // A presented file operation closes the gate even when the conditions above hold, so a second
    // action cannot start behind it.
    return !open || fileOperations.isPresented();
}

// Kept apart from the gate because evaluateWorkingCopySelection takes the two as separate
// arguments and returns one message for the result.
bool RepositoryStore::hasOperationOrConflictDraft() const {
    return snapshot_.operationContext.has_value() || hasConflictDraftWork();
}

// The part of the blocking state that does not depend on the section or on loading. Callers that
// work outside the working copy section start from this and add the checks they need.
bool RepositoryStore::blocksRepositoryActions() const {
    return isUIOwnerClosed_ || isRepositoryMissing_ || isCommitSubmissionPending() ||
           subStores_.stashes->hasOpenReview() || subStores_.stashes->isPerforming();
}

WorkingCopyFileActionAvailability
RepositoryStore::fileActionAvailability(const std::unordered_set<ChangeSelection>& changes) const {
    // The judgement is made against the filtered files, so the answer fits the rows the filter
    // leaves. The evaluation's message is passed on as the reason an action is disabled.
    const WorkingCopySelectionEvaluation evaluation =
        evaluateWorkingCopySelection(changes, snapshot_.status, fileActionGateClosed(),
                                     hasOperationOrConflictDraft(), filteredWorkingCopyFiles_.get());
    return WorkingCopyFileActionAvailability{.selectionCount = evaluation.count,
                                             .canStage = evaluation.canStage,
                                             .canUnstage = evaluation.canUnstage,
                                             .canDiscard = evaluation.canDiscard,
                                             .canMoveToTrash = evaluation.canMoveToTrash,
                                             .disabledReason = evaluation.message};
}

// Judges by one of two routes. With two or more files selected in the working copy section the
// group is evaluated as a whole; otherwise the answer rests on selectedChange_ alone, which also
// serves the operation section.
bool RepositoryStore::canChangeStaging(WorkingCopyFileAction action) const {
    const bool stage = action == WorkingCopyFileAction::stage;
    if (blocksRepositoryActions() || !isWorkingCopySelectionVisible()) {
        return false;
    }
    if (selectedSection_ == RepositorySection::workingCopy && workingCopySelections_.size() >= 2) {
        const WorkingCopyFileActionAvailability availability = fileActionAvailability(workingCopySelections_);
        return stage ? availability.canStage : availability.canUnstage;
    }
    if (selectedSection_ != RepositorySection::workingCopy &&
        selectedSection_ != RepositorySection::operation) {
        return false;
    }
    // These checks repeat much of fileActionGateClosed without its section test, so that a single
    // file can be staged while the operation section is shown.
    const RepositoryFileOperationStoreInterface& fileOperations = *subStores_.fileOperations;
    if (isLoading_ || isChangingFileStaging_ || isResolvingConflictWork() ||
        subStores_.operations->isPerforming() || fileOperations.isLoading() || fileOperations.isExecuting() ||
        fileOperations.isPresented() || subStores_.diffReview->partialApplyState().isApplying()) {
        return false;
    }
    // A change can only move to the other side. For a staged row and the stage action, staged and
    // stage are both true, so the answer is no; the same row passes for unstage.
    if (!selectedChange_ || selectedChange_->staged == stage) {
        return false;
    }
    // The filter is consulted in the working copy section alone; in the operation section a
    // selected change is accepted without this test.
    if (selectedSection_ == RepositorySection::workingCopy &&
        !filteredWorkingCopyFiles_->available.contains(*selectedChange_)) {
        return false;
    }
    // The list searched is the side the file would leave: unstaged for staging, staged for
    // unstaging. A selection whose entry has gone, or whose entries there are conflicts, is
    // refused.
    const auto& list = stage ? workingCopyFiles_->unstaged : workingCopyFiles_->staged;
    return std::any_of(list.begin(), list.end(), [&](const WorktreeChange& change) {
        return change.path == selectedChange_->path && !change.isConflict;
    });
}

// In the operation section canChangeStaging takes its single-file route, where the selected row's
// side rules out one of the two actions. At most one of these calls can therefore be true, and
// either is enough.
bool RepositoryStore::canChangeStagingInOperation() const {
    return selectedSection_ == RepositorySection::operation && snapshot_.operationContext &&
           (canChangeStaging(WorkingCopyFileAction::stage) ||
            canChangeStaging(WorkingCopyFileAction::unstage));
}

bool RepositoryStore::canStageSelection() const {
    return canChangeStaging(WorkingCopyFileAction::stage);
}

bool RepositoryStore::isWorkingCopyActionAvailable() const {
    const RepositoryFileOperationStoreInterface& fileOperations = *subStores_.fileOperations;
    // Conflicts are read from workingCopyFiles_ rather than from the filtered files, so narrowing
    // the filter does not by itself make the section-wide actions available.
    return !blocksRepositoryActions() && !workingCopyFiles_->hasConflicts && !isLoading_ &&
           !isChangingFileStaging_ && !fileOperations.isLoading() && !fileOperations.isExecuting() &&
           !fileOperations.isPresented();
}

namespace {

// Collects the unstaged side without untracked files. With a modified file a and an untracked file
// b the result holds just a, marked as unstaged.
std::unordered_set<ChangeSelection> trackedUnstagedChangesOf(const WorkingCopyFiles& files) {
    std::unordered_set<ChangeSelection> tracked;
    for (const WorktreeChange& change : files.unstaged) {
        if (change.worktreeStatus != GitDeltaStatus::untracked) {
            tracked.insert(ChangeSelection{.path = change.path, .staged = false});
        }
    }
    return tracked;
}

// Whether all tracked unstaged changes of `files` could be discarded while nothing else blocks it.
bool trackedChangesDiscardable(const WorkingCopyFiles& files, const RepositoryStatus& status) {
    // The two false arguments say that the gate is open and that no operation or conflict draft
    // exists. canDiscardAllTrackedUnstagedChanges tests both live before it uses this value, which
    // keeps the cached part independent of them.
    return evaluateWorkingCopySelection(trackedUnstagedChangesOf(files), status, false, false, &files)
        .canDiscard;
}

} // namespace

// Reads no member of the store, so the answer depends on the two arguments alone.
bool RepositoryStore::judgeTrackedChangesDiscardable(const WorkingCopyFiles& files,
                                                     const RepositoryStatus& status) {
    return trackedChangesDiscardable(files, status);
}

// Takes the unfiltered files. discardAllTrackedUnstagedChanges returns early under a filter, so
// there the set matches what the user can see.
std::unordered_set<ChangeSelection> RepositoryStore::trackedUnstagedChanges() const {
    return trackedUnstagedChangesOf(*workingCopyFiles_);
}

bool RepositoryStore::canDiscardAllTrackedUnstagedChanges() const {
    // Discarding everything is refused under a filter, since it would reach beyond the shown rows.
    // The gate and the operation state change without the files changing, so they are tested on
    // each call and never cached.
    if (!fileFilterQuery_.empty() || fileActionGateClosed() || hasOperationOrConflictDraft()) {
        return false;
    }
    // The rest of the judgement depends on the files alone.
    if (trackedChangesJudged_ != filteredWorkingCopyFiles_) {
        trackedChangesDiscardable_ = trackedChangesDiscardable(*filteredWorkingCopyFiles_, snapshot_.status);
        trackedChangesJudged_ = filteredWorkingCopyFiles_;
    }
    return trackedChangesDiscardable_;
}

// Without a filter the title is fixed. With one it is built from the number of matching rows: four
// unstaged matches pass false for the unstaged side and 4 as the count.
std::string RepositoryStore::stageAllMenuTitle() const {
    if (fileFilterQuery_.empty()) {
        return std::string(stageAllTitle);
    }
    return workingCopyMatchingActionTitle(
        false, static_cast<std::int64_t>(filteredWorkingCopyFiles_->unstaged.size()));
}

std::string RepositoryStore::unstageAllMenuTitle() const {
    if (fileFilterQuery_.empty()) {
        return std::string(unstageAllTitle);
    }
    return workingCopyMatchingActionTitle(
        true, static_cast<std::int64_t>(filteredWorkingCopyFiles_->staged.size()));
}

// ---- per-file actions ----

void RepositoryStore::stageChanges(const std::unordered_set<ChangeSelection>& changes) {
    // Availability is evaluated again here, so a caller with an outdated menu state cannot start
    // the action. The false argument makes the selection follow the files to the staged side
    // instead of advancing to a neighbour.
    if (fileActionAvailability(changes).canStage) {
        applyFileAction(WorkingCopyFileAction::stage, changes, false, std::nullopt, std::nullopt,
                        std::nullopt);
    }
}

void RepositoryStore::unstageChanges(const std::unordered_set<ChangeSelection>& changes) {
    if (fileActionAvailability(changes).canUnstage) {
        applyFileAction(WorkingCopyFileAction::unstage, changes, false, std::nullopt, std::nullopt,
                        std::nullopt);
    }
}

// Pairs each destructive action with its own permission, so being allowed to discard does not
// allow moving to the trash. A stage or unstage passed in matches neither pair and does nothing.
// The true argument advances the selection, because these rows are expected to leave the list.
void RepositoryStore::requestDestructiveFileAction(WorkingCopyFileAction action,
                                                   const std::unordered_set<ChangeSelection>& changes) {
    const WorkingCopyFileActionAvailability availability = fileActionAvailability(changes);
    const bool allowed = (action == WorkingCopyFileAction::discard && availability.canDiscard) ||
                         (action == WorkingCopyFileAction::moveToTrash && availability.canMoveToTrash);
    if (allowed) {
        applyFileAction(action, changes, true, std::nullopt, std::nullopt, std::nullopt);
    }
}

void RepositoryStore::discardUnstagedPath(const RepositoryPath& path) {
    requestDestructiveFileAction(WorkingCopyFileAction::discard,
                                 {ChangeSelection{.path = path, .staged = false}});
}

void RepositoryStore::discardAllTrackedUnstagedChanges() {
    if (!fileFilterQuery_.empty()) {
        return;
    }
    // The set is built and judged again at the moment of the action instead of relying on the
    // cached verdict behind the menu item.
    const std::unordered_set<ChangeSelection> tracked = trackedUnstagedChanges();
    if (!fileActionAvailability(tracked).canDiscard) {
        return;
    }
    // Untracked files are passed along as paths to retain. With a modified file a and an untracked
    // file b, the action covers a and the retained list holds b. Passing the list, even an empty
    // one, also tells applyFileAction to leave the selection as it is.
    std::vector<RepositoryPath> retained;
    for (const WorktreeChange& change : workingCopyFiles_->unstaged) {
        if (change.worktreeStatus == GitDeltaStatus::untracked) {
            retained.push_back(change.path);
        }
    }
    applyFileAction(WorkingCopyFileAction::discard, tracked, true, std::move(retained), std::nullopt,
                    std::nullopt);
}

// Gives the order of rows after an action. A view's own order is kept but loses the rows that are
// no longer available: order A, B, C with A and C available gives A, C. Without such an order the
// filtered occurrences are used.
std::vector<ChangeSelection> RepositoryStore::currentNavigationOrder(
    const std::optional<std::vector<ChangeSelection>>& nativeOrder) const {
    if (!nativeOrder) {
        return filteredWorkingCopyFiles_->occurrences;
    }
    std::vector<ChangeSelection> order;
    for (const ChangeSelection& row : *nativeOrder) {
        if (filteredWorkingCopyFiles_->available.contains(row)) {
            order.push_back(row);
        }
    }
    return order;
}

// Raises the flag and returns a new token. If one run holds token 5 and a later one takes 6,
// ending 5 does nothing, and the flag stays up until 6 is ended.
std::uint64_t RepositoryStore::beginFileStaging() {
    assign(isChangingFileStaging_, true, Change::activity);
    return ++fileStagingToken_;
}

void RepositoryStore::endFileStaging(std::uint64_t token) {
    if (token == fileStagingToken_) {
        assign(isChangingFileStaging_, false, Change::activity);
    }
}

// ---- staging measurement ----

std::shared_ptr<StagingPerformanceMeasurement> RepositoryStore::startStagingMeasurement() {
    const RepositoryDiffStoreInterface& diff = *subStores_.diffReview;
    // A null measurement is a normal result: it means nothing is being timed. The finishing
    // functions accept null, so callers pass it on without a check.
    if (!performanceProbe_.isEnabled() || diff.isClosed() || !diff.isPerformanceVisible()) {
        return nullptr;
    }
    // At most one measurement is current. The earlier one is closed as superseded before the
    // member is overwritten; otherwise its span would be left without an outcome from here.
    finishStagingMeasurement(stagingPerformanceMeasurement_, PerformanceOutcome::superseded);
    stagingPerformanceMeasurement_ =
        std::make_shared<StagingPerformanceMeasurement>(StagingPerformanceMeasurement{
            .probe = performanceProbe_,
            .span = performanceProbe_.begin(PerformanceOperation::staging, PerformanceStage::inputToState, {},
                                            true),
            .selectionRevision = fileSelectionRevision_});
    return stagingPerformanceMeasurement_;
}

void RepositoryStore::finishStagingMeasurement(
    const std::shared_ptr<StagingPerformanceMeasurement>& measurement, PerformanceOutcome outcome,
    std::int64_t items) {
    if (!measurement) {
        return;
    }
    measurement->span->finish(
        outcome, PerformanceCounters(PerformanceCounters::Counts{.items = std::max<std::int64_t>(items, 0)}));
    // The member is cleared only if it still refers to this measurement, so a late finish of an
    // older one does not drop its successor.
    if (stagingPerformanceMeasurement_ == measurement) {
        stagingPerformanceMeasurement_.reset();
    }
}

// Succeeds only if the selection is still the one the action started with or the one accepted as
// its navigation. Started at revision 8 with 9 accepted, a current revision of 8 or 9 reports the
// items; revision 10 means the user moved on, and the outcome is superseded with 0 items.
void RepositoryStore::endStagingMeasurement(const std::shared_ptr<StagingPerformanceMeasurement>& measurement,
                                            std::int64_t items) {
    if (!measurement) {
        return;
    }
    const bool followed = selectedSection_ == RepositorySection::workingCopy &&
                          (fileSelectionRevision_ == measurement->selectionRevision ||
                           measurement->acceptedNavigationRevision == fileSelectionRevision_);
    finishStagingMeasurement(measurement,
                             followed ? PerformanceOutcome::succeeded : PerformanceOutcome::superseded,
                             followed ? items : 0);
}

// True while the timed staging is still running and the selection has not changed since it began.
bool RepositoryStore::isStagingMeasurementApplying() const {
    return stagingPerformanceMeasurement_ && isChangingFileStaging_ &&
           stagingPerformanceMeasurement_->selectionRevision == fileSelectionRevision_;
}

// Common start of all file-set actions. It fixes the order, revision and lead in a FileActionRun,
// raises the staging flag if needed, and hands a request to the file-operation sub-store. The two
// callbacks then continue in fileOperationWillExecute and fileOperationDidFinish with that same
// run.
void RepositoryStore::applyFileAction(
    WorkingCopyFileAction action, const std::unordered_set<ChangeSelection>& changes, bool advancesSelection,
    const std::optional<std::vector<RepositoryPath>>& retainedUntrackedPaths,
    const std::optional<WorkingCopyDirectoryID>& directory,
    const std::optional<std::vector<ChangeSelection>>& nativeOrder) {
    // The order is copied before anything changes, because choosing a neighbour afterwards needs
    // the old position of rows that have left.
    FileActionRun run{.action = action,
                      .changes = changes,
                      .order = nativeOrder ? *nativeOrder : filteredWorkingCopyFiles_->occurrences,
                      .nativeOrder = nativeOrder,
                      .directory = directory,
                      .advancesSelection = advancesSelection};
    // Walks the displayed rows rather than the set, which has no order, so the request lists the
    // paths as they are shown.
    for (const ChangeSelection& row : filteredWorkingCopyFiles_->occurrences) {
        if (changes.contains(row)) {
            run.orderedChanges.push_back(row);
        }
    }
    // A change the filter hides is never acted on unseen.
    if (run.orderedChanges.empty() || run.orderedChanges.size() < changes.size()) {
        return;
    }
    // The selection becomes the set being acted on, except when untracked files are retained or a
    // directory is the target; those two leave it alone.
    if (!retainedUntrackedPaths && !directory) {
        setWorkingCopySelection(changes, std::nullopt);
    }
    // Read after the selection is set. Taken earlier, the change made by the call above could look
    // like a move by the user, and the selection would then not be updated at the end.
    run.revision = fileSelectionRevision_;
    run.lead = selectedChange_;

    RepositoryFileOperationStoreInterface& fileOperations = *subStores_.fileOperations;
    // This return has to stay ahead of beginFileStaging. Once the flag is raised, it is the
    // completion callback that lowers it, and no request is sent from here.
    if (fileOperations.isClosed() || fileOperations.isLoading() || fileOperations.isExecuting() ||
        fileOperations.isPresented()) {
        return;
    }
    if (isStagingAction(action)) {
        run.stagingMeasurement = startStagingMeasurement();
        run.stagingToken = beginFileStaging();
    }
    // An empty path list cannot tell "retain none" from "no retention asked for", so
    // retainsUntracked carries that difference separately.
    RepositoryFileOperationRequest request{.action = action,
                                           .retainedUntrackedPaths =
                                               retainedUntrackedPaths.value_or(std::vector<RepositoryPath>{}),
                                           .retainsUntracked = retainedUntrackedPaths.has_value(),
                                           .actionScope = workingCopyActionScope(),
                                           .presented = !isStagingAction(action)};
    for (const ChangeSelection& row : run.orderedChanges) {
        request.paths.push_back(row.path);
    }
    // The run is moved into shared read-only storage, so both callbacks see the same values and
    // the local variable must not be used after this. The QPointer turns null if the store is
    // destroyed before a callback arrives.
    const auto shared = std::make_shared<const FileActionRun>(std::move(run));
    request.willExecute = [store = QPointer<RepositoryStore>(this), shared] {
        if (store) {
            store->fileOperationWillExecute(*shared);
        }
    };
    request.completion = [store = QPointer<RepositoryStore>(this),
                          shared](const std::optional<WorkingCopyFilesResult>& result,
                                  const std::optional<RepositorySnapshot>& snapshot,
                                  const std::optional<std::string>& message) {
        if (store) {
            store->fileOperationDidFinish(*shared, result, snapshot, message);
        }
    };
    fileOperations.begin(std::move(request));
}

// Records how to navigate while the operation runs. Nothing is recorded if the user has changed
// the selection or section since the request was made.
void RepositoryStore::fileOperationWillExecute(const FileActionRun& run) {
    if (isUIOwnerClosed_ || fileSelectionRevision_ != run.revision ||
        selectedSection_ != RepositorySection::workingCopy) {
        return;
    }
    // An empty destination means the selection advances to a neighbour. Otherwise it names the
    // side the files go to: true for stage, false for unstage. A directory action that does not
    // advance records nothing and is handled at the end by moveSelectionAfterFileAction.
    std::optional<bool> destination;
    if (!run.advancesSelection) {
        if (run.directory) {
            return;
        }
        destination = run.action == WorkingCopyFileAction::stage;
    }
    multiFileNavigation_ = MultiFileNavigation{.selections = run.changes,
                                               .revision = run.revision,
                                               .occurrences = run.order,
                                               .nativeOrder = run.nativeOrder,
                                               .destinationStaged = destination,
                                               .lead = run.lead};
}

// The steps depend on their order. The snapshot is handled first, because moving the selection
// needs the file lists as they are after the action; the staging flag is lowered next; the
// navigation record is dropped last, after the selection has moved.
void RepositoryStore::fileOperationDidFinish(const FileActionRun& run,
                                             const std::optional<WorkingCopyFilesResult>& result,
                                             const std::optional<RepositorySnapshot>& snapshot,
                                             const std::optional<std::string>& message) {
    if (isUIOwnerClosed_) {
        return;
    }
    if (snapshot) {
        handle(RepositoryEvent{RepositoryEvent::Snapshot{*snapshot}});
    }
    if (run.stagingToken) {
        endFileStaging(*run.stagingToken);
    }
    if (message) {
        assign(errorMessage_, message, Change::activity);
    }
    // A missing result counts as not completed. If some rows did not complete, the selection stays
    // where it is and the measurement ends as failed, though the snapshot has already been taken
    // over.
    const bool completed = result && allCompleted(*result);
    if (completed && selectedSection_ == RepositorySection::workingCopy &&
        fileSelectionRevision_ == run.revision) {
        moveSelectionAfterFileAction(run);
    }
    if (completed) {
        endStagingMeasurement(run.stagingMeasurement, static_cast<std::int64_t>(run.orderedChanges.size()));
    } else {
        finishStagingMeasurement(run.stagingMeasurement, PerformanceOutcome::failed);
    }
    multiFileNavigation_.reset();
}

// Picks one of three endings: advance to a neighbour, follow a directory to its other side, or
// follow the individual files.
void RepositoryStore::moveSelectionAfterFileAction(const FileActionRun& run) {
    const std::vector<ChangeSelection> current = currentNavigationOrder(run.nativeOrder);
    const bool destination = run.action == WorkingCopyFileAction::stage;
    // Compares the order from before the action with the present one to find the next row. Any
    // folder context is cleared first, so a file and a folder are not both the target.
    if (run.advancesSelection) {
        assign(workingCopyBrowserContext_, std::optional<WorkingCopyBrowserContext>(), Change::selection);
        selectChange(workingCopySelectionAfterGroupMove(run.changes, run.order, current));
        return;
    }
    if (run.directory) {
        if (workingCopyFileListState_.mode != WorkingCopyFileListMode::tree) {
            return;
        }
        // The same folder on the side the files went to: staging the unstaged folder src leads to
        // src with staged set to true. If no filtered file is found there, the context is cleared
        // instead of pointing at an empty folder.
        const WorkingCopyDirectoryID landed{.path = run.directory->path, .staged = destination};
        const WorkingCopyBrowserContext folder{WorkingCopyBrowserContext::Directory{landed}};
        if (filteredChangeSelections(landed).empty()) {
            assign(workingCopyBrowserContext_, std::optional<WorkingCopyBrowserContext>(), Change::selection);
        } else {
            setWorkingCopyBrowserContext(folder, false);
        }
        // A receipt is issued only if the folder really became the context. Its revision goes up
        // by one from the last receipt, so 4 is followed by 5, and the first is 1;
        // canApplyNativeSelection later compares all three of its fields.
        if (workingCopyBrowserContext_ == folder) {
            const std::uint64_t revision =
                workingCopyDirectoryRevealReceipt_ ? workingCopyDirectoryRevealReceipt_->revision + 1 : 1;
            setWorkingCopyDirectoryRevealReceipt(WorkingCopyDirectoryRevealReceipt{
                .revision = revision, .directory = landed, .selectionRevision = fileSelectionRevision_});
        }
        return;
    }
    // Selects the files on their new side as far as they are shown there. If a and b were staged
    // and just a appears on the staged side, the selection holds a alone.
    const std::unordered_set<ChangeSelection> shown(current.begin(), current.end());
    std::unordered_set<ChangeSelection> selections;
    for (const ChangeSelection& change : run.orderedChanges) {
        const ChangeSelection landed{.path = change.path, .staged = destination};
        if (shown.contains(landed)) {
            selections.insert(landed);
        }
    }
    std::optional<ChangeSelection> lead;
    if (run.lead) {
        lead = ChangeSelection{.path = run.lead->path, .staged = destination};
    }
    setWorkingCopySelection(selections, lead);
}

// ---- Stage All and the Matching forms ----

void RepositoryStore::stageFilteredChanges() {
    if (isWorkingCopyActionAvailable() && !filteredWorkingCopyFiles_->unstaged.empty()) {
        applyFileActionToFiltered(RepositoryCommand::of(
            RepositoryCommand::Stage{.paths = filteredWorkingCopyFiles_->sectionPaths(false)}));
    }
}

void RepositoryStore::unstageFilteredChanges() {
    if (isWorkingCopyActionAvailable() && !filteredWorkingCopyFiles_->staged.empty()) {
        applyFileActionToFiltered(RepositoryCommand::of(
            RepositoryCommand::Unstage{.paths = filteredWorkingCopyFiles_->sectionPaths(true)}));
    }
}

// Takes stage and unstage commands and ignores others. The paths are copied into a set up front,
// because the success callback needs them after the command has run.
void RepositoryStore::applyFileActionToFiltered(const RepositoryCommand& command) {
    const std::vector<RepositoryPath>* paths = nullptr;
    if (const auto* stage = std::get_if<RepositoryCommand::Stage>(&command.value)) {
        paths = &stage->paths;
    } else if (const auto* unstage = std::get_if<RepositoryCommand::Unstage>(&command.value)) {
        paths = &unstage->paths;
    } else {
        return;
    }
    std::unordered_set<RepositoryPath> batch(paths->begin(), paths->end());
    std::shared_ptr<StagingPerformanceMeasurement> measurement = startStagingMeasurement();
    run(command, RunOptions{.actionScope = workingCopyActionScope(),
                            .appliesReturnedSnapshot = true,
                            .onSuccess =
                                [store = QPointer<RepositoryStore>(this), batch = std::move(batch)] {
                                    if (store) {
                                        store->reloadSelectedChangeAfterBatch(batch);
                                    }
                                },
                            .stagingMeasurement = std::move(measurement)});
}

// A batch can change the diff of the selected file while its row stays listed, so the file is
// loaded again. Nothing happens if the selection was outside the batch or conflict work is shown.
void RepositoryStore::reloadSelectedChangeAfterBatch(const std::unordered_set<RepositoryPath>& batch) {
    if ((selectedSection_ != RepositorySection::workingCopy &&
         selectedSection_ != RepositorySection::operation) ||
        !selectedChange_ || !batch.contains(selectedChange_->path) || shownConflictPath() ||
        isResolvingConflictWork()) {
        return;
    }
    const std::vector<WorktreeChange>& changes = snapshot_.status.changes;
    bool listed = false;
    // Goes through the entire list instead of stopping at the first match, because a conflict
    // entry for the path cancels the reload wherever it stands.
    for (const WorktreeChange& change : changes) {
        if (change.path == selectedChange_->path) {
            if (change.isConflict) {
                return;
            }
            listed = true;
        }
    }
    if (listed) {
        loadSelectedChange(selectedChange_->path, selectedChange_->staged, false);
    }
}

// ---- partial staging ----

void RepositoryStore::applyHunkSelection(const FileDiff& file, const DiffHunk& hunk) {
    // No set of line IDs means the whole hunk. An empty set is different: it would ask for a line
    // patch with no lines chosen.
    applyPartialSelection(file, hunk, std::nullopt);
}

void RepositoryStore::applyLineSelection(const FileDiff& file, const DiffHunk& hunk,
                                         const std::unordered_set<std::int64_t>& lineIDs) {
    applyPartialSelection(file, hunk, lineIDs);
}

void RepositoryStore::applySingleLineSelection(const FileDiff& file, const DiffHunk& hunk,
                                               std::int64_t lineID) {
    applyPartialSelection(file, hunk, std::unordered_set<std::int64_t>{lineID});
}

// Finds the line by its ID and stops at the match, so an unknown ID or a context line does
// nothing. applySingleLineSelection passes its ID on without this check.
void RepositoryStore::applyDiffLine(const FileDiff& file, const DiffHunk& hunk, std::int64_t lineID) {
    // After a refresh the gutter may hand over a line that is context now; only a change is applied.
    for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
        if (hunk.lineID(index) == lineID) {
            const DiffLineKind kind = hunk.lines[index].kind();
            if (kind == DiffLineKind::addition || kind == DiffLineKind::deletion) {
                applyPartialSelection(file, hunk, std::unordered_set<std::int64_t>{lineID});
            }
            return;
        }
    }
}

void RepositoryStore::applyPartialSelection(const FileDiff& file, const DiffHunk& hunk,
                                            const std::optional<std::unordered_set<std::int64_t>>& lineIDs) {
    if (!isWorkingCopySelectionVisible() || !selectedChange_) {
        return;
    }
    // The review has to accept the target before a patch is built; without one, nothing is
    // applied. For a whole hunk it receives an empty set of line IDs.
    const std::optional<DiffPartialApplyTarget> target = subStores_.diffReview->makePartialApplyTarget(
        file, hunk, lineIDs.value_or(std::unordered_set<std::int64_t>{}));
    if (!target) {
        return;
    }
    // A staged selection gives a reverse patch, so the same gesture stages a hunk on the unstaged
    // side and unstages it on the staged side.
    const bool reverse = selectedChange_->staged;
    const std::optional<PatchSelection> patch = lineIDs
                                                    ? PatchBuilder::linePatch(file, hunk, *lineIDs, reverse)
                                                    : PatchBuilder::hunkPatch(file, hunk, reverse);
    if (patch) {
        applyPartialChange(*patch, *target);
    }
}

void RepositoryStore::applyPartialChange(const PatchSelection& patch, const DiffPartialApplyTarget& target) {
    if (blocksRepositoryActions()) {
        return;
    }
    // The scope is filled in the working copy section alone; elsewhere the command runs without
    // one.
    std::optional<WorkingCopyActionScope> scope;
    if (selectedSection_ == RepositorySection::workingCopy) {
        scope = workingCopyActionScope();
    }
    RepositoryDiffStoreInterface& diff = *subStores_.diffReview;
    if (!diff.isClosed()) {
        diff.beginPartialApply(target);
    }
    // Identifies this apply, so the completion can tell whether a later operation has taken its
    // place.
    const UUID operationID = beginOperation();
    // Registered before launch and removed as the first step of the completion, ahead of its early
    // returns, so the shared registry does not keep the token when the store is gone.
    const UUID inFlightToken = UUID::random();
    RepositoryOperationsInFlight::shared().insert(inFlightToken);
    auto command = std::make_shared<RepositoryCommand>(RepositoryCommand::applyPatch(patch, true));
    // The session reports the failure of a command the window ran on its stream too; the diff shows it
    // instead of the window's error line.
    runCommandsAwaitingEnd_.push_back(command);
    const std::stop_token stop = operation_.renew();
    // The generation of the state the session published once the patch was applied.
    const auto published = std::make_shared<std::uint64_t>(0);
    // The file read again once the apply is published is read beside the refresh after it.
    std::optional<DiffRequest> reread = diff.partialApplyReread(target);
    // The work captures the session and shared values but not the store, so it does not depend on
    // the store staying alive. The generation it writes reaches the completion through the shared
    // published pointer.
    launch(
        stop,
        [session = session_, command, scope, published, reread = std::move(reread)](std::stop_token token) {
            const TaskContext context = TaskContext{}.withStop(std::move(token));
            *published = session->execute(*command, false, scope, context, reread).generation;
        },
        [operationID, target, stop, inFlightToken, command, published](RepositoryStore* store,
                                                                       std::exception_ptr error) {
            RepositoryOperationsInFlight::shared().remove(inFlightToken);
            // Entries are matched by pointer, so exactly this command is taken off the list. For
            // other errors the entry stays, to be matched with the end that arrives on the stream.
            if (store != nullptr && error && isCancellation(error)) {
                // Stopped before it reached Git: no end of it will arrive on the stream.
                std::erase(store->runCommandsAwaitingEnd_, command);
            }
            // If another operation has become current, the review state belongs to that one and
            // must not be finished, cancelled or failed from here.
            if (store == nullptr || !store->isOperationCurrent(operationID)) {
                return;
            }
            RepositoryDiffStoreInterface& reviewed = *store->subStores_.diffReview;
            if (!error && !stop.stop_requested()) {
                reviewed.finishPartialApply();
                // The review reads the file again only now, after that state was published: should its
                // snapshot arrive after this, it has nothing newer to show.
                if (reviewed.pendingPath() == target.path) {
                    store->partialApplyReadGeneration_ = *published;
                }
                return;
            }
            if (reviewed.isClosed()) {
                return;
            }
            // Tested before the failure branch so that a stopped apply is not shown as an error.
            // Past the success branch, error can be null only if a stop was requested, so
            // isCancellation is reached with a real error.
            if (stop.stop_requested() || isCancellation(error)) {
                reviewed.cancelPartialApply();
                return;
            }
            reviewed.failPartialApply(target, describeException(error, ""));
        });
}

// ---- stash of selected files ----

void RepositoryStore::stashSelectedFiles(const std::unordered_set<ChangeSelection>& changes) {
    if (!canBeginStash() || changes.empty()) {
        return;
    }
    // The map both sorts and removes duplicates: a file selected on its staged and its unstaged
    // side has one key and is stashed as one path.
    std::map<std::string, RepositoryPath> sorted;
    for (const ChangeSelection& change : changes) {
        if (!filteredWorkingCopyFiles_->available.contains(change)) {
            return;
        }
        // UTF-8 bytes compare in code point order, so the composed text sorts by scalar value.
        sorted.emplace(canonicallyComposed(repairUTF8(change.path.bytes)) + std::string(1, '\0') +
                           change.path.bytes,
                       change.path);
    }
    std::vector<RepositoryPath> paths;
    // Bound by non-const reference so that each path can be moved out of the map; the keys stay
    // const and are not needed afterwards.
    for (auto& [key, path] : sorted) {
        paths.push_back(std::move(path));
    }
    subStores_.stashes->presentCreateReview(StashCreateScope::selectedFiles(std::move(paths)));
}

// ---- stamps and Space ----

WorkingCopyNativeSelectionStamp RepositoryStore::workingCopySelectionStamp() const {
    // A folder counts only in tree mode. In another mode the directory stays empty even while a
    // browser context is set, yet allowsFileActions is still false then.
    const WorkingCopyDirectoryID* folder =
        workingCopyBrowserContext_ && workingCopyFileListState_.mode == WorkingCopyFileListMode::tree
            ? workingCopyBrowserContext_->directory()
            : nullptr;
    // Captures the state a view's selection was based on. A later action passes the stamp back,
    // and comparing it with a fresh one shows whether anything moved in between.
    return WorkingCopyNativeSelectionStamp{
        .owner = this,
        .isActive = !isUIOwnerClosed_ && selectedSection_ == RepositorySection::workingCopy &&
                    snapshot_.isStatusLoaded(),
        .generation = snapshot_.generation,
        .selectionRevision = fileSelectionRevision_,
        .selections = workingCopySelections_,
        .lead = selectedChange_,
        .available = filteredWorkingCopyFiles_->available,
        .filterRevision = workingCopyFilterRevision_,
        .allowsFileActions = !workingCopyBrowserContext_,
        .directory = folder != nullptr ? std::optional(*folder) : std::nullopt};
}

// Compares the selection by size and revision instead of element by element, and leaves the
// available set to the generation and filter revision. The toggling methods compare complete
// stamps instead.
bool RepositoryStore::isSelectionStampCurrent(const WorkingCopyNativeSelectionStamp& stamp) const {
    return stamp.isActive && !isUIOwnerClosed_ && stamp.owner == this &&
           selectedSection_ == RepositorySection::workingCopy && snapshot_.isStatusLoaded() &&
           snapshot_.generation == stamp.generation && workingCopyFilterRevision_ == stamp.filterRevision &&
           fileSelectionRevision_ == stamp.selectionRevision && selectedChange_ == stamp.lead &&
           workingCopySelections_.size() == stamp.selections.size();
}

// Accepts a reveal only while its receipt is the latest one and the selection has not changed
// since. A receipt with revision 4 is refused once 5 has been issued, even for the same folder.
bool RepositoryStore::canApplyNativeSelection(std::uint64_t receiptRevision,
                                              const WorkingCopyDirectoryID& directory,
                                              std::uint64_t selectionRevision) const {
    const WorkingCopyBrowserContext folder{WorkingCopyBrowserContext::Directory{directory}};
    return !isUIOwnerClosed_ && selectedSection_ == RepositorySection::workingCopy &&
           snapshot_.isStatusLoaded() && workingCopyFileListState_.mode == WorkingCopyFileListMode::tree &&
           workingCopyDirectoryRevealReceipt_ &&
           workingCopyDirectoryRevealReceipt_->revision == receiptRevision &&
           workingCopyDirectoryRevealReceipt_->directory == directory &&
           workingCopyDirectoryRevealReceipt_->selectionRevision == selectionRevision &&
           fileSelectionRevision_ == selectionRevision && workingCopyBrowserContext_ == folder;
}

void RepositoryStore::toggleStagingForStamp(const std::unordered_set<ChangeSelection>& files,
                                            const WorkingCopyNativeSelectionStamp& stamp,
                                            const std::optional<std::vector<ChangeSelection>>& nativeOrder) {
    const auto within = [&] {
        return std::all_of(files.begin(), files.end(),
                           [&](const ChangeSelection& file) { return stamp.available.contains(file); });
    };
    // The files must be the entire current selection, not part of it, and must include the lead. A
    // request made from rows that have since changed is dropped without any effect.
    if (!stamp.isActive || workingCopySelectionStamp() != stamp || files != workingCopySelections_ ||
        files.empty() || !within() || !selectedChange_ || !files.contains(*selectedChange_)) {
        return;
    }
    toggleStagingOfSelection(nativeOrder);
}

// The folder counterpart of toggleStagingForStamp. It requires the opposite state: a folder as the
// context, with no file selected and no lead.
void RepositoryStore::changeStagingForStamp(const WorkingCopyDirectoryID& directory,
                                            const WorkingCopyNativeSelectionStamp& stamp,
                                            const std::optional<std::vector<ChangeSelection>>& nativeOrder) {
    const WorkingCopyBrowserContext folder{WorkingCopyBrowserContext::Directory{directory}};
    if (!stamp.isActive || stamp.allowsFileActions || stamp.directory != directory ||
        workingCopySelectionStamp() != stamp ||
        workingCopyFileListState_.mode != WorkingCopyFileListMode::tree ||
        workingCopyBrowserContext_ != folder || !workingCopySelections_.empty() || selectedChange_) {
        return;
    }
    const std::unordered_set<ChangeSelection> files = filteredChangeSelections(directory);
    if (files.empty()) {
        return;
    }
    const WorkingCopyFileActionAvailability availability = fileActionAvailability(files);
    // The side of the folder decides the action: a staged folder needs permission to unstage, an
    // unstaged one to stage.
    if (directory.staged ? !availability.canUnstage : !availability.canStage) {
        return;
    }
    setWorkingCopyBrowserContext(folder, false);
    // Under a filter the selection advances to a neighbouring row. Without one it follows the
    // folder to its other side. Passing the directory also keeps applyFileAction from selecting
    // the individual files.
    applyFileAction(directory.staged ? WorkingCopyFileAction::unstage : WorkingCopyFileAction::stage, files,
                    !fileFilterQuery_.empty(), std::nullopt, directory, nativeOrder);
}

void RepositoryStore::toggleStagingOfSelection(
    const std::optional<std::vector<ChangeSelection>>& nativeOrder) {
    // While a folder is the context there is no file to toggle; folders go through
    // changeStagingForStamp.
    if (workingCopyBrowserContext_) {
        return;
    }
    if (selectedSection_ == RepositorySection::workingCopy && workingCopySelections_.size() >= 2) {
        const WorkingCopyFileActionAvailability availability = fileActionAvailability(workingCopySelections_);
        if (!availability.canStage && !availability.canUnstage) {
            return;
        }
        // If both actions are possible, staging wins. The true argument advances to a neighbouring
        // row, unlike stageSelection, which follows the files.
        applyFileAction(availability.canStage ? WorkingCopyFileAction::stage : WorkingCopyFileAction::unstage,
                        workingCopySelections_, true, std::nullopt, std::nullopt, nativeOrder);
        return;
    }
    if ((!canChangeStaging(WorkingCopyFileAction::stage) &&
         !canChangeStaging(WorkingCopyFileAction::unstage)) ||
        !selectedChange_) {
        return;
    }
    // The new side is the opposite of the present one. In the working copy section the selection
    // then goes to a neighbour; in the operation section it follows the file.
    changeStagingOfSelectedChange(!selectedChange_->staged,
                                  selectedSection_ == RepositorySection::workingCopy, nativeOrder);
}

// Acts only if the caller's path and side still match the selection, so a late request cannot
// toggle another file. Limited to the operation section by canChangeStagingInOperation.
void RepositoryStore::toggleStagingIfSelected(const RepositoryPath& path, bool staged) {
    if (selectedChange_ && selectedChange_->path == path && selectedChange_->staged == staged &&
        canChangeStagingInOperation()) {
        toggleStagingOfSelection(std::nullopt);
    }
}

void RepositoryStore::stageSelection() {
    if (selectedSection_ == RepositorySection::workingCopy && workingCopySelections_.size() >= 2) {
        if (fileActionAvailability(workingCopySelections_).canStage) {
            applyFileAction(WorkingCopyFileAction::stage, workingCopySelections_, false, std::nullopt,
                            std::nullopt, std::nullopt);
        }
        return;
    }
    // Reached with fewer than two selected files or in another section. The false argument means
    // no neighbour is chosen: the selection goes with the file to the staged side.
    if (canChangeStaging(WorkingCopyFileAction::stage)) {
        changeStagingOfSelectedChange(true, false, std::nullopt);
    }
}

void RepositoryStore::unstageSelection() {
    if (selectedSection_ == RepositorySection::workingCopy && workingCopySelections_.size() >= 2) {
        if (fileActionAvailability(workingCopySelections_).canUnstage) {
            applyFileAction(WorkingCopyFileAction::unstage, workingCopySelections_, false, std::nullopt,
                            std::nullopt, std::nullopt);
        }
        return;
    }
    if (canChangeStaging(WorkingCopyFileAction::unstage)) {
        changeStagingOfSelectedChange(false, false, std::nullopt);
    }
}

// Stages or unstages the selected file through run. What the callbacks need is copied here, and
// each stage of the run has its own task: onCurrent lowers the flag, onFinish covers a run that
// did not get that far, and onSuccess moves the selection.
void RepositoryStore::changeStagingOfSelectedChange(
    bool stage, bool inWorkingCopy, const std::optional<std::vector<ChangeSelection>>& nativeOrder) {
    if (!selectedChange_) {
        return;
    }
    // Copied because selectedChange_ can change before the callbacks run, which must still refer
    // to the file that was acted on.
    const ChangeSelection selected = *selectedChange_;
    const std::uint64_t revision = fileSelectionRevision_;
    const RepositorySection section = selectedSection_;
    std::vector<ChangeSelection> order = nativeOrder ? *nativeOrder : filteredWorkingCopyFiles_->occurrences;
    if (inWorkingCopy) {
        sectionStagingNavigation_ = SectionStagingNavigation{
            .selection = selected, .revision = revision, .occurrences = order, .nativeOrder = nativeOrder};
    } else {
        // Clears the record of an earlier staging, so its neighbour choice is not applied to a run
        // that follows the file.
        sectionStagingNavigation_.reset();
    }
    std::shared_ptr<StagingPerformanceMeasurement> measurement = startStagingMeasurement();
    const std::uint64_t token = beginFileStaging();

    // A rename is staged or unstaged as a whole: its source path goes with it.
    std::vector<RepositoryPath> paths;
    const auto& list = selected.staged ? workingCopyFiles_->staged : workingCopyFiles_->unstaged;
    for (const WorktreeChange& change : list) {
        // Rename status is read from the side being changed: the index for a staged file, the
        // worktree for an unstaged one. When old.txt was renamed to new.txt, the command gets
        // old.txt followed by new.txt.
        const GitDeltaStatus sideStatus = selected.staged ? change.indexStatus : change.worktreeStatus;
        if (change.path == selected.path && !change.isConflict && sideStatus == GitDeltaStatus::renamed &&
            change.originalPath) {
            paths.push_back(*change.originalPath);
            break;
        }
    }
    paths.push_back(selected.path);
    const RepositoryCommand command = stage
                                          ? RepositoryCommand::of(RepositoryCommand::Stage{.paths = paths})
                                          : RepositoryCommand::of(RepositoryCommand::Unstage{.paths = paths});
    std::optional<WorkingCopyActionScope> scope;
    if (section == RepositorySection::workingCopy) {
        scope = workingCopyActionScope();
    }
    const QPointer<RepositoryStore> store(this);
    run(command,
        RunOptions{.actionScope = std::move(scope),
                   .appliesReturnedSnapshot = true,
                   .onCurrent =
                       [store] {
                           if (store) {
                               store->endSingleFileStaging();
                           }
                       },
                   .onFinish =
                       [store, token] {
                           // A superseded run still gives up the staging flag it took.
                           if (store && token == store->fileStagingToken_ && store->isChangingFileStaging_) {
                               store->endFileStaging(token);
                               store->sectionStagingNavigation_.reset();
                           }
                       },
                   .onSuccess =
                       [store, section, revision, inWorkingCopy, selected, order = std::move(order),
                        nativeOrder, stage] {
                           if (store) {
                               store->navigateAfterSingleFileStaging(section, revision, inWorkingCopy,
                                                                     selected, order, nativeOrder, stage);
                           }
                       },
                   .stagingMeasurement = std::move(measurement)});
}

// Gives up if the section or the selection changed while the command ran. Otherwise it selects a
// neighbour of the old position, or follows the file to its new side.
void RepositoryStore::navigateAfterSingleFileStaging(
    RepositorySection section, std::uint64_t revision, bool inWorkingCopy, const ChangeSelection& change,
    const std::vector<ChangeSelection>& order, const std::optional<std::vector<ChangeSelection>>& nativeOrder,
    bool stage) {
    if (selectedSection_ != section || fileSelectionRevision_ != revision) {
        return;
    }
    if (inWorkingCopy) {
        // change still names the side the file came from, and order is from before the move, so
        // together they give the old position. The present order gives the rows that can be chosen
        // now.
        selectChange(workingCopySelectionAfterMove(change.path, change.staged, order,
                                                   currentNavigationOrder(nativeOrder)));
        return;
    }
    const auto& files = stage ? workingCopyFiles_->staged : workingCopyFiles_->unstaged;
    // The file is looked up on its new side first; if it is not listed there, the selection stays
    // unchanged.
    if (entryOf(files, change.path) != nullptr) {
        selectChange(ChangeSelection{.path = change.path, .staged = stage});
    }
}

void RepositoryStore::endSingleFileStaging() {
    // Runs while the staging flag and the navigation record are still set. Both are cleared
    // afterwards, so this order must be kept if the reconciliation is to see them.
    reconcileWorkingCopySelection();
    assign(isChangingFileStaging_, false, Change::activity);
    sectionStagingNavigation_.reset();
}

} // namespace vandrel
