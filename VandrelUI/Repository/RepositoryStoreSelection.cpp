/*
 * Keeps the Working Copy selection (a set of changes, one lead whose diff is shown, or folders) in
 * step with user input, the filter and each new status. Most lead changes end in selectChange,
 * which reduces the set to that one change and loads its review, so callers that keep several
 * files assign the full set afterwards. fileSelectionRevision_ counts selection moves; a
 * navigation planned for after a file action applies only while its recorded revision still
 * matches. Filtering derives a second file list from the snapshot, with its own revisions that
 * outdate action scopes taken earlier.
 */
#include "VandrelDomain/WorkingTree/WorkingCopySelectionRules.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QThread>
#include <algorithm>
#include <future>

namespace vandrel {
namespace {

// An empty `part` counts as a subset, so an empty selection never looks as if it had lost a file.
bool isSubset(const std::unordered_set<ChangeSelection>& part, const WorkingCopyAvailability& whole) {
    return std::all_of(part.begin(), part.end(),
                       [&](const ChangeSelection& selection) { return whole.contains(selection); });
}

// Compares paths only; the caller picks the side by passing the staged or the unstaged rows.
bool listsPath(const WorkingCopyChangeRows& list, const RepositoryPath& path) {
    return std::any_of(list.begin(), list.end(),
                       [&](const WorktreeChange& change) { return change.path == path; });
}

// The path a change was renamed from on the side under review; nothing for a change of another kind.
std::optional<RepositoryPath> renameSourceOnSide(const std::vector<WorktreeChange>& changes,
                                                 const RepositoryPath& path, bool staged) {
    // The status is read for the reviewed side alone: a file renamed in the index and then merely
    // edited in the worktree has a rename source when staged is true and none when it is false.
    for (const WorktreeChange& change : changes) {
        if (change.path == path &&
            (staged ? change.indexStatus : change.worktreeStatus) == GitDeltaStatus::renamed) {
            return change.originalPath;
        }
    }
    return std::nullopt;
}

// Runs `question` on the main thread and waits for its answer; false when the application is gone or
// drops the call unanswered.
bool askOnMainThread(std::function<bool()> question) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return false;
    }
    // On the main thread the question is answered directly; queueing it and then waiting would
    // block the very event loop that has to run it.
    if (QThread::currentThread() == application->thread()) {
        return question();
    }
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    QMetaObject::invokeMethod(
        application, [answer, question = std::move(question)] { answer->set_value(question()); },
        Qt::QueuedConnection);
    // Leaves the queued call as the owner of the promise. If that call is destroyed without
    // running, the promise goes with it and future.get() throws instead of waiting forever; the
    // catch turns that into false.
    answer.reset();
    try {
        return future.get();
    } catch (const std::future_error&) {
        return false;
    }
}

} // namespace

// ---- selecting changes ----

void RepositoryStore::selectChange(const std::optional<ChangeSelection>& change) {
    // Once the owning UI has closed, selection input is ignored, here and in the other setters.
    if (isUIOwnerClosed_) {
        return;
    }
    leaveShownConflict();
    // Bumped even when the same change is selected again, so a navigation recorded under the
    // earlier revision no longer matches in reconcileWorkingCopySelection.
    ++fileSelectionRevision_;
    // An explicit choice supersedes a restoration still waiting for the status; without these
    // three lines the remembered file could later replace what the user picked.
    didRestoreSelection_ = true;
    restoredPath_.reset();
    restoredChangeIsStaged_.reset();
    assign(selectedChange_, change, Change::selection);
    // Reduces a multiple selection to the lead. Callers that want to keep more files must assign
    // workingCopySelections_ after this method returns.
    syncSelectionWithSelectedChange();
    assign(selectedCommitID_, std::optional<GitObjectID>(), Change::selection);
    // Drops the old review first, so that selecting nothing leaves no diff behind; a real change
    // is loaded at the end.
    subStores_.diffReview->reset();
    persistPresentationState();
    if (change) {
        loadSelectedChange(change->path, change->staged, false);
    }
}

// Makes the set hold exactly the lead, or nothing. The folder context is cleared only when there
// is a lead, since files and folders exclude each other here; with no lead a folder selection
// stays as it is.
void RepositoryStore::syncSelectionWithSelectedChange() {
    std::unordered_set<ChangeSelection> selections;
    if (selectedChange_) {
        selections.insert(*selectedChange_);
        assign(workingCopyBrowserContext_, std::optional<WorkingCopyBrowserContext>(), Change::selection);
    }
    assign(workingCopySelections_, std::move(selections), Change::selection);
}

// Chooses how the lead is reviewed. A conflict is matched by path alone and comes first, so it
// opens the conflict document whichever side was selected. Otherwise the diff store gets the side,
// the untracked flag and the rename source, and, when restoring, the remembered line selection as
// well.
void RepositoryStore::loadSelectedChange(const RepositoryPath& path, bool staged, bool restoring) {
    const std::vector<WorktreeChange>& changes = snapshot_.status.changes;
    if (std::any_of(changes.begin(), changes.end(),
                    [&](const WorktreeChange& change) { return change.isConflict && change.path == path; })) {
        loadConflictDocumentOf(path);
        return;
    }
    // Only the worktree side can be untracked, so a staged selection skips the search.
    const bool untracked =
        !staged && std::any_of(changes.begin(), changes.end(), [&](const WorktreeChange& change) {
            return change.path == path && change.worktreeStatus == GitDeltaStatus::untracked;
        });
    const std::optional<RepositoryPath> originalPath = renameSourceOnSide(changes, path, staged);
    if (restoring) {
        subStores_.diffReview->restoreSelection(
            path, staged, untracked, originalPath,
            rememberedWorkingCopy_ ? rememberedWorkingCopy_->diffSelection : std::nullopt);
    } else {
        subStores_.diffReview->reviewWorkingCopyFile(path, staged, untracked, originalPath);
    }
}

// Replaces the selected files and settles on one lead among them. Entries that the current status
// no longer lists are dropped first, so a late call from the view cannot select a vanished file.
// Folders are deselected even when the files turn out unchanged.
void RepositoryStore::setWorkingCopySelection(const std::unordered_set<ChangeSelection>& selections,
                                              const std::optional<ChangeSelection>& lead) {
    if (isUIOwnerClosed_ || selectedSection_ != RepositorySection::workingCopy ||
        !snapshot_.isStatusLoaded()) {
        return;
    }
    assign(workingCopyBrowserContext_, std::optional<WorkingCopyBrowserContext>(), Change::selection);
    std::unordered_set<ChangeSelection> kept;
    for (const ChangeSelection& selection : selections) {
        if (workingCopyFiles_->available.contains(selection)) {
            kept.insert(selection);
        }
    }
    const auto isAdded = [&](const ChangeSelection& row) {
        return kept.contains(row) && !workingCopySelections_.contains(row);
    };
    const std::vector<ChangeSelection>& rows = workingCopyFiles_->occurrences;
    // The lead is the requested one if it was kept, else the lowest newly added row, else the
    // current lead, else the first kept row. With rows a, b, c, d and {a} selected, a new set {a,
    // b, c} without a lead gives c; shrinking {a, b, c} to {a, b} with b as lead keeps b.
    std::optional<ChangeSelection> newLead;
    if (lead && kept.contains(*lead)) {
        newLead = lead;
    } else if (const auto added = std::find_if(rows.rbegin(), rows.rend(), isAdded); added != rows.rend()) {
        newLead = *added;
    } else if (selectedChange_ && kept.contains(*selectedChange_)) {
        newLead = selectedChange_;
    } else if (const auto first = std::find_if(
                   rows.begin(), rows.end(), [&](const ChangeSelection& row) { return kept.contains(row); });
               first != rows.end()) {
        newLead = *first;
    }
    if (kept == workingCopySelections_ && newLead == selectedChange_) {
        return;
    }
    // The lead goes first: selectChange shrinks the set to one entry, and the assignment after it
    // puts the full set back.
    showSelectionLead(newLead);
    assign(workingCopySelections_, std::move(kept), Change::selection);
}

// Moves the lead without needless reloading. If it is unchanged and its diff is shown or pending,
// or its conflict is open, only the revision advances, which keeps the user's place in the review.
// If nothing shows it yet, selectChange loads it.
void RepositoryStore::showSelectionLead(const std::optional<ChangeSelection>& lead) {
    if (!lead || lead != selectedChange_) {
        selectChange(lead);
        return;
    }
    const RepositoryDiffStoreInterface& diff = *subStores_.diffReview;
    const bool shown = diff.selectedPath() == lead->path || diff.pendingPath() == lead->path;
    if (shownConflictPath() == lead->path) {
        ++fileSelectionRevision_;
        return;
    }
    // While the shown conflict is being refreshed, selecting the lead again would clear the
    // conflict document through leaveShownConflict.
    if (isRefreshingShownConflict() || shown) {
        ++fileSelectionRevision_;
        return;
    }
    selectChange(lead);
}

// Moves the lead to another file of the current selection while the whole set stays selected; a
// change outside the set is ignored.
void RepositoryStore::setChangeSelection(const ChangeSelection& change) {
    if (isUIOwnerClosed_ || selectedSection_ != RepositorySection::workingCopy ||
        !workingCopySelections_.contains(change)) {
        return;
    }
    // Copied beforehand because showSelectionLead may go through selectChange, which overwrites
    // the set.
    std::unordered_set<ChangeSelection> remembered = workingCopySelections_;
    showSelectionLead(change);
    assign(workingCopySelections_, std::move(remembered), Change::selection);
}

// Marks the selection as moved without changing it, which outdates navigation recorded under the
// previous revision.
void RepositoryStore::bumpFileSelectionRevision() {
    ++fileSelectionRevision_;
}

void RepositoryStore::requestConflictEditorFocus() {
    // A counter instead of a flag, so two requests in a row still differ in value.
    assign(conflictEditorFocusRequest_, conflictEditorFocusRequest_ + 1, Change::selection);
}

void RepositoryStore::setWorkingCopyDirectoryRevealReceipt(
    std::optional<WorkingCopyDirectoryRevealReceipt> receipt) {
    assign(workingCopyDirectoryRevealReceipt_, std::move(receipt), Change::selection);
}

// ---- folders ----

void RepositoryStore::setWorkingCopyBrowserContext(const std::optional<WorkingCopyBrowserContext>& context,
                                                   bool bumpsRevision) {
    if (isUIOwnerClosed_ || selectedSection_ != RepositorySection::workingCopy ||
        !snapshot_.isStatusLoaded()) {
        return;
    }
    std::optional<WorkingCopyBrowserContext> normalized = normalizedBrowserContext(context);
    // The same folders are already selected and no file is, so there is nothing to clear; at most
    // the revision moves.
    if (normalized == workingCopyBrowserContext_ && workingCopySelections_.empty() && !selectedChange_) {
        if (bumpsRevision) {
            ++fileSelectionRevision_;
        }
        return;
    }
    // Clearing the files must come before the context is assigned, because setWorkingCopySelection
    // resets the context. It may or may not advance the revision, depending on whether something
    // was selected; comparing with the remembered value avoids a second bump for one action.
    const std::uint64_t remembered = fileSelectionRevision_;
    setWorkingCopySelection({}, std::nullopt);
    assign(workingCopyBrowserContext_, std::move(normalized), Change::selection);
    if (bumpsRevision && fileSelectionRevision_ == remembered) {
        ++fileSelectionRevision_;
    }
}

std::optional<WorkingCopyBrowserContext>
RepositoryStore::normalizedBrowserContext(const std::optional<WorkingCopyBrowserContext>& context) const {
    if (!context) {
        return std::nullopt;
    }
    const auto& counts = workingCopyFiles_->directoryCounts;
    if (const WorkingCopyDirectoryID* directory = context->directory()) {
        return counts.contains(*directory) ? context : std::nullopt;
    }
    const auto& mixed = std::get<WorkingCopyBrowserContext::Mixed>(context->value);
    std::unordered_set<ChangeSelection> files;
    for (const ChangeSelection& file : mixed.files) {
        if (workingCopyFiles_->available.contains(file)) {
            files.insert(file);
        }
    }
    std::unordered_set<WorkingCopyDirectoryID> present;
    for (const WorkingCopyDirectoryID& directory : mixed.directories) {
        if (counts.contains(directory)) {
            present.insert(directory);
        }
    }
    // A folder adds nothing beside an ancestor that covers the same files.
    std::unordered_set<WorkingCopyDirectoryID> directories;
    for (const WorkingCopyDirectoryID& directory : present) {
        const std::string_view bytes = directory.path.bytes;
        const std::int64_t count = counts.at(directory);
        bool covered = false;
        // Tries each ancestor from the top: for a/b/c first a, then a/b. Equal counts mean the
        // ancestor holds no files beyond the folder's own. With src and src/ui both at 3 files,
        // src/ui is dropped; with src at 5, both stay. Looking in `present` first also guarantees
        // that counts.at finds the ancestor.
        for (std::size_t slash = bytes.find('/'); slash != std::string_view::npos && !covered;
             slash = bytes.find('/', slash + 1)) {
            const WorkingCopyDirectoryID ancestor{.path = RepositoryPath::fromBytes(bytes.substr(0, slash)),
                                                  .staged = directory.staged};
            covered = present.contains(ancestor) && counts.at(ancestor) == count;
        }
        if (!covered) {
            directories.insert(directory);
        }
    }
    // Without a folder left this is no folder context, even if some files survived.
    if (directories.empty()) {
        return std::nullopt;
    }
    if (directories.size() == 1 && files.empty()) {
        return WorkingCopyBrowserContext{WorkingCopyBrowserContext::Directory{*directories.begin()}};
    }
    return WorkingCopyBrowserContext{
        WorkingCopyBrowserContext::Mixed{.files = std::move(files), .directories = std::move(directories)}};
}

std::unordered_set<ChangeSelection>
RepositoryStore::filteredChangeSelections(const WorkingCopyDirectoryID& directory) const {
    // The trailing slash limits the match to real descendants: src/ takes src/a.cpp but not
    // src2/a.cpp.
    const std::string prefix = directory.path.bytes + "/";
    std::unordered_set<ChangeSelection> rows;
    for (const ChangeSelection& row : filteredWorkingCopyFiles_->occurrences) {
        if (row.staged == directory.staged && row.path.bytes.starts_with(prefix)) {
            rows.insert(row);
        }
    }
    return rows;
}

// Counts the files the filter leaves in the one selected folder; zero for a mixed context, for no
// folder, or when the filter hides the whole folder.
std::int64_t RepositoryStore::selectedDirectoryFileCount() const {
    const WorkingCopyDirectoryID* directory =
        workingCopyBrowserContext_ ? workingCopyBrowserContext_->directory() : nullptr;
    if (directory == nullptr) {
        return 0;
    }
    const auto found = filteredWorkingCopyFiles_->directoryCounts.find(*directory);
    return found == filteredWorkingCopyFiles_->directoryCounts.end() ? 0 : found->second;
}

std::unordered_set<ChangeSelection>
RepositoryStore::fileActionSelections(const ChangeSelection& change) const {
    if (workingCopySelections_.contains(change)) {
        return workingCopySelections_;
    }
    return {change};
}

// ---- filter ----

void RepositoryStore::setFileFilterQuery(std::string query) {
    setWorkingCopyFilterText(std::move(query));
}

// Keeps the text as typed apart from the trimmed query that does the filtering. Going from "src"
// to "src " updates the field but returns before the list is rebuilt, so folding, revisions and
// open reviews stay untouched.
void RepositoryStore::setWorkingCopyFilterText(std::string text) {
    if (isUIOwnerClosed_ || text == workingCopyFilterText_) {
        return;
    }
    std::string query(trimWhitespaceAndNewlines(text));
    assign(workingCopyFilterText_, std::move(text), Change::selection);
    if (query == fileFilterQuery_) {
        return;
    }
    if (nativePresentation_) {
        nativePresentation_->beginFilter();
    }
    // A file-action review made under the old filter no longer shows what would be acted on.
    subStores_.fileOperations->expireFileScope();
    assign(fileFilterQuery_, std::move(query), Change::selection);
    // Outdates the scopes handed out by workingCopyActionScope, whether or not they were taken
    // under a filter.
    ++filterQueryRevision_;
    filterCollapsedDirectories_.clear();
    // The set above was cleared directly and not through assign, so the change is announced here.
    announce(Change::selection);
    ++fileSelectionRevision_;
    rebuildFilteredWorkingCopyFiles();
    // Reported after the rebuild, since the identity carries the workingCopyFilterRevision_ that
    // the rebuild has just advanced.
    if (nativePresentation_ && nativePresentation_->filter) {
        nativePresentation_->filter->accept(
            NativePresentationIdentity{.generation = workingCopyFilesRevision_,
                                       .publication = workingCopyFilterRevision_,
                                       .scope = std::nullopt},
            static_cast<std::int64_t>(filteredWorkingCopyFiles_->occurrences.size()));
    }
}

void RepositoryStore::rebuildFilteredFiles() {
    rebuildFilteredWorkingCopyFiles();
}

// Derives the visible list from the snapshot. With no query it shares the full list; otherwise it
// builds a new one from a copy of the status that holds only matching changes.
void RepositoryStore::rebuildFilteredWorkingCopyFiles() {
    if (fileFilterQuery_.empty()) {
        filteredWorkingCopyFiles_ = workingCopyFiles_;
    } else {
        const QString query = QString::fromStdString(fileFilterQuery_);
        const auto matches = [&](const RepositoryPath& path) {
            // Git paths are bytes and need not be valid UTF-8, so they are repaired for matching
            // only; the stored path keeps its bytes.
            return QString::fromStdString(repairUTF8(path.bytes)).contains(query, Qt::CaseInsensitive);
        };
        RepositoryStatus filtered = snapshot_.status;
        filtered.changes.clear();
        for (const WorktreeChange& change : snapshot_.status.changes) {
            // A rename also matches by its old path, so searching for the former name still finds
            // the file.
            if (matches(change.path) || (change.originalPath && matches(*change.originalPath))) {
                filtered.changes.push_back(change);
            }
        }
        filteredWorkingCopyFiles_ =
            std::make_shared<const WorkingCopyFiles>(WorkingCopyFiles::build(filtered));
    }
    // Advances on each rebuild, even if the same rows result, so a scope taken under a filter
    // expires with it.
    ++workingCopyFilterRevision_;
    announce(Change::snapshot);
}

// Tells whether the filter hides part of the selection. With a query, both the lead and the whole
// set must be listed; having no lead, as with selected folders, counts as not visible.
bool RepositoryStore::isWorkingCopySelectionVisible() const {
    if (selectedSection_ != RepositorySection::workingCopy || fileFilterQuery_.empty()) {
        return true;
    }
    const auto& available = filteredWorkingCopyFiles_->available;
    return selectedChange_ && available.contains(*selectedChange_) &&
           isSubset(workingCopySelections_, available);
}

// Captures what the user saw when starting a file action, so the action can check later that it
// still holds. Without a filter only a new query outdates it; with one, a rebuild of the filtered
// list does too, and the status shown goes along as the expected one.
WorkingCopyActionScope RepositoryStore::workingCopyActionScope() {
    const bool filtered = !fileFilterQuery_.empty();
    WorkingCopyActionScope scope;
    if (filtered) {
        scope.expectedStatus = snapshot_.status;
    }
    scope.isCurrent = [store = QPointer<RepositoryStore>(this), queryRevision = filterQueryRevision_,
                       filterRevision = workingCopyFilterRevision_, filtered] {
        // The store is touched only inside the question, on the main thread. QPointer turns null
        // when the store is destroyed, which then answers false.
        return askOnMainThread([store, queryRevision, filterRevision, filtered] {
            if (!store || store->isUIOwnerClosed_ || store->filterQueryRevision_ != queryRevision) {
                return false;
            }
            return !filtered || store->workingCopyFilterRevision_ == filterRevision;
        });
    };
    return scope;
}

// ---- list mode and folding ----

void RepositoryStore::setWorkingCopyFileListMode(WorkingCopyFileListMode mode) {
    if (isUIOwnerClosed_ || workingCopyFileListState_.mode == mode) {
        return;
    }
    if (mode == WorkingCopyFileListMode::list && workingCopyBrowserContext_) {
        // A flat list has no folders to keep selected.
        setWorkingCopyBrowserContext(std::nullopt, true);
    }
    // Changed on a copy, so assign receives the old and the new state as a whole.
    WorkingCopyFileListState state = workingCopyFileListState_;
    state.mode = mode;
    assign(workingCopyFileListState_, std::move(state), Change::selection);
    if (persistWorkingCopyFileListState_) {
        persistWorkingCopyFileListState_(workingCopyFileListState_);
    }
}

void RepositoryStore::setCollapsedDirectories(std::unordered_set<WorkingCopyDirectoryID> directories) {
    if (isUIOwnerClosed_) {
        return;
    }
    if (!fileFilterQuery_.empty()) {
        // Folding while filtering is forgotten with the query and never saved.
        assign(filterCollapsedDirectories_, std::move(directories), Change::selection);
        return;
    }
    // Returns before the save when the folding is the same, so repeated reports from the view
    // write nothing.
    if (directories == workingCopyFileListState_.collapsedDirectories) {
        return;
    }
    WorkingCopyFileListState state = workingCopyFileListState_;
    state.collapsedDirectories = std::move(directories);
    assign(workingCopyFileListState_, std::move(state), Change::selection);
    if (persistWorkingCopyFileListState_) {
        persistWorkingCopyFileListState_(workingCopyFileListState_);
    }
}

// ---- returning to Working Copy ----

void RepositoryStore::restoreRememberedWorkingCopySelection() {
    if (!rememberedWorkingCopy_) {
        return;
    }
    const bool loaded = snapshot_.isStatusLoaded();
    std::unordered_set<ChangeSelection> kept;
    for (const ChangeSelection& selection : rememberedWorkingCopy_->selections) {
        if (!loaded || workingCopyFiles_->available.contains(selection)) {
            kept.insert(selection);
        }
    }
    std::optional<ChangeSelection> lead;
    if (rememberedWorkingCopy_->lead && kept.contains(*rememberedWorkingCopy_->lead)) {
        lead = rememberedWorkingCopy_->lead;
    } else {
        const auto& rows = workingCopyFiles_->occurrences;
        const auto first = std::find_if(rows.begin(), rows.end(),
                                        [&](const ChangeSelection& row) { return kept.contains(row); });
        if (first != rows.end()) {
            lead = *first;
        }
    }
    assign(selectedChange_, lead, Change::selection);
    // Synchronizing leaves only the lead in the set; the assignment that follows restores the
    // other files.
    syncSelectionWithSelectedChange();
    assign(workingCopySelections_, kept, Change::selection);
    // Stores the pruned selection again but carries over the line selection, which
    // loadSelectedChange hands to the diff store when restoring.
    rememberedWorkingCopy_ = WorkingCopyMemory{.selections = std::move(kept),
                                               .lead = lead,
                                               .diffSelection = rememberedWorkingCopy_->diffSelection};
    if (!loaded && lead) {
        // The one-time restoration selects it once the status arrives.
        didRestoreSelection_ = false;
        restoredPath_ = lead->path;
        restoredChangeIsStaged_ = lead->staged;
    }
}

// ---- after each snapshot ----

void RepositoryStore::reconcileWorkingCopySelection() {
    if (selectedSection_ == RepositorySection::workingCopy) {
        const auto& present = workingCopyFiles_->available;
        // Applies only if the selection has not moved since the action and at least one of its
        // files has left its old row; until then the plan waits for a later snapshot.
        if (multiFileNavigation_ && multiFileNavigation_->revision == fileSelectionRevision_ &&
            !isSubset(multiFileNavigation_->selections, present)) {
            const MultiFileNavigation navigation = *multiFileNavigation_;
            if (!navigation.destinationStaged) {
                // Cleared explicitly, because selectChange leaves the folder context in place when
                // it is given no change.
                assign(workingCopyBrowserContext_, std::optional<WorkingCopyBrowserContext>(),
                       Change::selection);
                selectChange(
                    workingCopySelectionAfterGroupMove(navigation.selections, navigation.occurrences,
                                                       currentNavigationOrder(navigation.nativeOrder)));
            } else {
                // Follows the files to their new side. After staging a and b, the unstaged entries
                // become staged ones; if only a arrived, only a is selected. An absent lead needs
                // no check here, as setWorkingCopySelection ignores one that was not kept.
                const bool side = *navigation.destinationStaged;
                std::unordered_set<ChangeSelection> moved;
                for (const ChangeSelection& selection : navigation.selections) {
                    const ChangeSelection landed{.path = selection.path, .staged = side};
                    if (present.contains(landed)) {
                        moved.insert(landed);
                    }
                }
                std::optional<ChangeSelection> lead;
                if (navigation.lead) {
                    lead = ChangeSelection{.path = navigation.lead->path, .staged = side};
                }
                setWorkingCopySelection(moved, lead);
            }
            return;
        }
        // Prunes files that disappeared from a multiple selection. With {a, b, c} selected and b
        // both lead and gone, {a, c} remains and the first of them in list order leads. A single
        // file is left to the steps further down, which can follow it to its other side.
        if (workingCopySelections_.size() >= 2 && !isSubset(workingCopySelections_, present)) {
            std::unordered_set<ChangeSelection> visible;
            for (const ChangeSelection& selection : workingCopySelections_) {
                if (present.contains(selection)) {
                    visible.insert(selection);
                }
            }
            std::optional<ChangeSelection> lead;
            if (selectedChange_ && visible.contains(*selectedChange_)) {
                lead = selectedChange_;
            } else {
                const auto& rows = workingCopyFiles_->occurrences;
                const auto first = std::find_if(rows.begin(), rows.end(), [&](const ChangeSelection& row) {
                    return visible.contains(row);
                });
                if (first != rows.end()) {
                    lead = *first;
                }
            }
            // Reloads only when the lead changed, so the open diff survives the loss of another
            // file.
            if (lead != selectedChange_) {
                selectChange(lead);
            }
            const bool remains = !visible.empty();
            assign(workingCopySelections_, std::move(visible), Change::selection);
            // If no file remains, the lead is already empty and the next check returns.
            if (remains) {
                return;
            }
        }
    }
    // An open conflict or a running resolution keeps its selection, even when the file has left
    // the list.
    if ((selectedSection_ != RepositorySection::workingCopy &&
         selectedSection_ != RepositorySection::operation) ||
        shownConflictPath() || isResolvingConflictWork() || !selectedChange_) {
        return;
    }
    const ChangeSelection selected = *selectedChange_;
    const auto& sameSide = selected.staged ? workingCopyFiles_->staged : workingCopyFiles_->unstaged;
    if (listsPath(sameSide, selected.path)) {
        return;
    }
    // After toggling the staging of the one shown change, the selection moves on from the old
    // position instead of following the file to its other side, unless the user has selected
    // something since.
    if (sectionStagingNavigation_ && selectedSection_ == RepositorySection::workingCopy &&
        sectionStagingNavigation_->revision == fileSelectionRevision_) {
        const SectionStagingNavigation navigation = *sectionStagingNavigation_;
        selectChange(workingCopySelectionAfterMove(navigation.selection.path, navigation.selection.staged,
                                                   navigation.occurrences,
                                                   currentNavigationOrder(navigation.nativeOrder)));
        return;
    }
    const auto& otherSide = selected.staged ? workingCopyFiles_->unstaged : workingCopyFiles_->staged;
    if (listsPath(otherSide, selected.path)) {
        // Staged or unstaged outside the window: the file stays selected on its new side.
        assign(selectedChange_,
               std::optional(ChangeSelection{.path = selected.path, .staged = !selected.staged}),
               Change::selection);
        syncSelectionWithSelectedChange();
        subStores_.diffReview->reviewWorkingCopyFile(
            selected.path, !selected.staged, false,
            renameSourceOnSide(snapshot_.status.changes, selected.path, !selected.staged));
        return;
    }
    // Gone from both sides, for example committed or reverted elsewhere: the lead and its diff are
    // cleared.
    assign(selectedChange_, std::optional<ChangeSelection>(), Change::selection);
    syncSelectionWithSelectedChange();
    subStores_.diffReview->reset();
}

void RepositoryStore::selectAdjacentChange(int direction) {
    if (selectedSection_ != RepositorySection::workingCopy) {
        return;
    }
    // Steps through the filtered rows, so files hidden by the query are skipped. Without a
    // neighbour the current selection stays.
    if (const std::optional<ChangeSelection> adjacent = adjacentWorkingCopySelection(
            filteredWorkingCopyFiles_->occurrences, selectedChange_, direction)) {
        selectChange(adjacent);
    }
}

// ---- conflict state ----
// The conflict resolver's fields join the store with the conflict actions; until then no conflict is
// shown, resolved or drafted, and selecting a conflicted change only reviews it.

bool RepositoryStore::isCommitSubmissionPending() const {
    return pendingCommitSubmission_ != nullptr;
}

bool RepositoryStore::isResolvingConflictWork() const {
    return isResolvingConflict_;
}

bool RepositoryStore::hasConflictDraftWork() const {
    return hasUnsavedConflictWork();
}

// Empty while no conflict document is open, so comparing it with a path is then simply false.
std::optional<RepositoryPath> RepositoryStore::shownConflictPath() const {
    return conflictDocument_ ? std::optional(conflictDocument_->path) : std::nullopt;
}

bool RepositoryStore::isRefreshingShownConflict() const {
    return isRefreshingConflict_;
}

void RepositoryStore::leaveShownConflict() {
    clearConflictDocument();
}

void RepositoryStore::loadConflictDocumentOf(const RepositoryPath& path) {
    // A conflict is reviewed on the worktree side whichever side was selected, and the diff review
    // starts before the conflict document is loaded.
    subStores_.diffReview->reviewWorkingCopyFile(path, false, false, std::nullopt);
    loadConflictDocument(path, false);
}

} // namespace vandrel
