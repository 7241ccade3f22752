/*
 * Keeps the state of the stash list, the selected stash's contents and the create or apply review,
 * and moves slow session calls to a worker pool. A snapshot rebuilds the list rows; selecting a
 * row starts a contents read, whose result picks a file and hands its comparison to the diff
 * review. A review runs in order: present, preview, confirm, outcome, and the outcome's snapshot
 * goes to the owner through a callback. A background result is accepted only if the revision
 * captured at its start is still current, so code that abandons a read or preview must raise that
 * revision.
 */
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"
#include "VandrelUI/Foundation/SnapshotAdoption.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

#include <algorithm>
#include <unordered_map>

namespace vandrel {

namespace {

// Cuts blanks from both ends and leaves inner ones: for "  a b " first is 2 and the last non-blank
// is 4, so substr(2, 3) gives "a b".
std::string stashTrimmed(const std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text made of blanks alone must leave here, because substr with npos as its start would
    // throw.
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string stashFailureMessage(const std::exception_ptr& error) {
    return describeException(error, "");
}

// The comparison that shows a file of the group; none for untracked files of a stash without them.
std::optional<DiffComparison> stashGroupComparison(const StashContents& contents, StashContentGroup group) {
    // The groups form a chain, base to index and then index to worktree, so a path changed in both
    // steps gets two separate diffs rather than one combined diff.
    switch (group) {
    case StashContentGroup::staged:
        return DiffComparison{
            DiffComparison::Commit{.parent = contents.baseObjectID, .commit = contents.indexObjectID}};
    case StashContentGroup::unstaged:
        return DiffComparison{
            DiffComparison::Commit{.parent = contents.indexObjectID, .commit = contents.worktreeObjectID}};
    case StashContentGroup::untracked:
        if (!contents.untrackedObjectID) {
            return std::nullopt;
        }
        // The untracked commit is compared without a parent, so there is no earlier commit to set
        // its files against.
        return DiffComparison{
            DiffComparison::Commit{.parent = std::nullopt, .commit = *contents.untrackedObjectID}};
    }
    return std::nullopt;
}

RepositoryDiffStore::SideCaptions stashGroupCaptions(StashContentGroup group) {
    const auto captions = [](std::string_view before, std::string_view after) {
        return RepositoryDiffStore::SideCaptions{.before = std::string(before), .after = std::string(after)};
    };
    switch (group) {
    case StashContentGroup::staged:
        return captions(StashStoreText::headSide, StashStoreText::indexSide);
    case StashContentGroup::unstaged:
        return captions(StashStoreText::indexSide, StashStoreText::worktreeSide);
    case StashContentGroup::untracked:
        // Untracked leaves the switch for the shared return below, which also covers a value
        // outside the enumerators.
        break;
    }
    return captions(StashStoreText::notTrackedSide, StashStoreText::untrackedSide);
}

bool stashSearchMatches(const QString& text, const QString& query) {
    return text.contains(query, Qt::CaseInsensitive);
}

} // namespace

std::string_view stashContentGroupTitle(StashContentGroup group) {
    switch (group) {
    case StashContentGroup::staged:
        return "Staged";
    case StashContentGroup::unstaged:
        return "Unstaged";
    case StashContentGroup::untracked:
        return "Untracked";
    }
    return "";
}

// The snapshot is copied rather than moved because the last statement of the body reads
// configuration.snapshot again. An absent window state leaves both options at their member
// defaults, which are true.
RepositoryStashStore::RepositoryStashStore(Configuration configuration)
    : snapshot_(configuration.snapshot), session_(std::move(configuration.session)),
      persistPreferences_(std::move(configuration.persistPreferences)),
      pool_(configuration.pool != nullptr ? configuration.pool : &WorkerPool::shared()) {
    // These options must be read before windowState is moved into the diff review's configuration
    // below.
    if (configuration.windowState) {
        includeUntracked_ = configuration.windowState->stashIncludesUntracked;
        restoreIndex_ = configuration.windowState->stashRestoresIndex;
    }
    // This is the one place where diffReview_ is set; the other methods dereference it without a
    // null check.
    diffReview_ = std::make_unique<RepositoryDiffStore>(RepositoryDiffStore::Configuration{
        .session = session_,
        .preferences = std::move(configuration.preferences),
        .windowState = std::move(configuration.windowState),
        .persistPresentation = {},
        .probe = std::move(configuration.probe),
        .pool = pool_,
    });
    // The first list: every entry is new, so all get fresh identities.
    applySnapshot(configuration.snapshot);
}

// Requests cancellation but does not wait for it. The lambdas that call the session own a shared
// session and a token instead of the store, so a call still running does not reach into destroyed
// members.
RepositoryStashStore::~RepositoryStashStore() {
    stop(contentTask_);
    stop(previewTask_);
    stop(operationTask_);
}

// Resetting drops the source alone: tokens already handed to a task share its stop state and go on
// reporting the request. An empty task is left as it is, so repeated calls do no harm.
void RepositoryStashStore::stop(std::optional<std::stop_source>& task) {
    if (task) {
        task->request_stop();
        task.reset();
    }
}

// Writes a field and announces it only when the value differs. T is deduced from both arguments,
// which is why callers clear a field with a typed empty optional: a bare std::nullopt would not
// compile. The value is taken as a copy of its own, so it may come from another member.
template <class T>
void RepositoryStashStore::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

// Marks a change instead of emitting at once, so a method that assigns several fields in a row can
// finish before observers look at the store.
void RepositoryStashStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

// ---- list and selection ----

void RepositoryStashStore::applySnapshot(const RepositorySnapshot& snapshot) {
    if (isClosed_) {
        return;
    }
    if (adoptSnapshot(snapshot_, snapshot)) {
        announce();
    }
    const std::vector<StashEntry>& entries = snapshot.stashes;
    // An equal list, order included, ends here, so row identities stay put. A mere reordering goes
    // on to the rebuild, where unique commits get their identities back.
    if (entries.size() == occurrences_.size() &&
        std::equal(entries.begin(), entries.end(), occurrences_.begin(),
                   [](const StashEntry& entry, const StashListOccurrence& occurrence) {
                       return entry == occurrence.entry;
                   })) {
        return;
    }
    // An identity carries over only when its commit is unique among the old entries and among the new.
    struct Side {
        int count = 0;
        // Points into occurrences_, so it may be used only until the rebuilt list is assigned.
        // With duplicates it holds the last one seen, which does no harm because it is read only
        // when count is 1.
        const UUID* id = nullptr;
    };
    std::unordered_map<std::string, Side> before;
    before.reserve(occurrences_.size());
    for (const StashListOccurrence& occurrence : occurrences_) {
        Side& side = before[occurrence.entry.objectID.text().str()];
        ++side.count;
        side.id = &occurrence.id;
    }
    std::unordered_map<std::string, int> after;
    after.reserve(entries.size());
    for (const StashEntry& entry : entries) {
        ++after[entry.objectID.text().str()];
    }
    std::vector<StashListOccurrence> rebuilt;
    rebuilt.reserve(entries.size());
    for (const StashEntry& entry : entries) {
        const std::string key = entry.objectID.text().str();
        const auto old = before.find(key);
        // With old commits [A, B, B] and new ones [B, A, C], A keeps its identity (1 and 1), B
        // gets a new one (2 before), and C gets a new one (not found). Guessing between duplicates
        // could move the selection to the wrong row.
        const bool keeps = old != before.end() && old->second.count == 1 && after[key] == 1;
        // The entry comes from the new list even when the identity is old, so a changed reference
        // name shows up without losing the selection.
        rebuilt.push_back(
            StashListOccurrence{.id = keeps ? *old->second.id : UUID::random(), .entry = entry});
    }
    assign(occurrences_, std::move(rebuilt));
    if (!selectedID_) {
        return;
    }
    if (std::any_of(occurrences_.begin(), occurrences_.end(),
                    [&](const StashListOccurrence& occurrence) { return occurrence.id == *selectedID_; })) {
        return;
    }
    // Reached when the selected commit left the list, and also when it became a duplicate, since
    // its rows then carry new identities.
    selectStash(std::nullopt);
}

// Stores the text as typed; trimming happens when the filter runs. The selection is left alone, so
// the selected stash may end up hidden.
void RepositoryStashStore::setSearchText(const std::string& text) {
    assign(searchText_, text);
}

std::vector<StashListOccurrence> RepositoryStashStore::visibleOccurrences() const {
    // A query of blanks counts as no query and returns the whole list.
    const QString query = qtText(stashTrimmed(searchText_));
    if (query.isEmpty()) {
        return occurrences_;
    }
    std::vector<StashListOccurrence> kept;
    for (const StashListOccurrence& occurrence : occurrences_) {
        const StashEntry& entry = occurrence.entry;
        // One match is enough, so a piece of the object ID finds a stash just as its subject does,
        // in either letter case.
        if (stashSearchMatches(qtText(entry.subject), query) ||
            stashSearchMatches(qtText(entry.objectID.text()), query) ||
            stashSearchMatches(qtText(entry.referenceName), query)) {
            kept.push_back(occurrence);
        }
    }
    return kept;
}

// Looks the row up each time instead of caching it, so the result follows the latest list. It is
// empty when the selected identity has no row, which can happen because selectStash does not check
// the ID against the list.
std::optional<StashListOccurrence> RepositoryStashStore::selectedOccurrence() const {
    if (!selectedID_) {
        return std::nullopt;
    }
    const auto found =
        std::find_if(occurrences_.begin(), occurrences_.end(),
                     [&](const StashListOccurrence& occurrence) { return occurrence.id == *selectedID_; });
    if (found == occurrences_.end()) {
        return std::nullopt;
    }
    return *found;
}

bool RepositoryStashStore::isSelectionHiddenBySearch() const {
    // A selection without a row is missing rather than hidden, so it answers false here.
    if (!selectedOccurrence()) {
        return false;
    }
    const std::vector<StashListOccurrence> visible = visibleOccurrences();
    return std::none_of(visible.begin(), visible.end(),
                        [&](const StashListOccurrence& occurrence) { return occurrence.id == *selectedID_; });
}

// Switches the selection and clears what belonged to the previous stash before reading the new
// one. Choosing the current ID again does nothing; a repeated read goes through reloadContents.
void RepositoryStashStore::selectStash(const std::optional<UUID>& id) {
    if (isClosed_ || id == selectedID_) {
        return;
    }
    assign(selectedID_, id);
    // The stop request alone is not enough: a read may already have finished with its result
    // waiting to be delivered. The raised revision makes that result stale.
    ++contentRevision_;
    stop(contentTask_);
    assign(contents_, std::optional<StashContents>());
    // Cleared so that applyContents starts from the first saved file instead of looking for the
    // previous stash's path.
    assign(selectedFile_, std::optional<StashFileSelection>());
    assign(contentsError_, std::optional<std::string>());
    // The abandoned read returns early in its completion and will not clear this flag, so it has
    // to be cleared here.
    assign(isLoadingContents_, false);
    diffReview_->reset();
    if (const std::optional<StashListOccurrence> occurrence = selectedOccurrence()) {
        loadContents(*occurrence);
    }
}

// Callers that must really deselect, such as applySnapshot after a row vanished, use selectStash
// directly, which has no such guard.
void RepositoryStashStore::setListSelection(const std::optional<UUID>& id) {
    if (!id && isSelectionHiddenBySearch()) {
        return;
    }
    selectStash(id);
}

// ---- saved contents ----

void RepositoryStashStore::loadContents(const StashListOccurrence& occurrence) {
    const std::uint64_t revision = contentRevision_;
    assign(isLoadingContents_, true);
    assign(contentsError_, std::optional<std::string>());
    contentTask_.emplace();
    const std::stop_token token = contentTask_->get_token();
    ++contentReadCount_;
    runOnPool<StashContents>(
        *pool_, this,
        [session = session_, objectID = occurrence.entry.objectID, token] {
            return session->verifyStashGraph(objectID, TaskContext{}.withStop(token));
        },
        [this, revision, token, id = occurrence.id](std::optional<StashContents> contents,
                                                    std::exception_ptr error) {
            // Drops a result that was cancelled, arrived after close, or belongs to an earlier
            // read or another selection.
            if (token.stop_requested() || isClosed_ || revision != contentRevision_ || selectedID_ != id) {
                return;
            }
            // Must follow the check above: a stale completion would otherwise discard the stop
            // source of the newer read, which could then no longer be cancelled.
            contentTask_.reset();
            if (error) {
                assign(isLoadingContents_, false);
                // contents_ is not cleared, so after a failed reload the earlier contents remain
                // beside the error.
                assign(contentsError_, std::optional(stashFailureMessage(error)));
                return;
            }
            applyContents(std::move(*contents));
        });
}

// Stores the contents and then chooses a file. contents_ has to be set first, because both files
// and selectFile read it.
void RepositoryStashStore::applyContents(StashContents contents) {
    assign(contents_, std::optional(std::move(contents)));
    assign(isLoadingContents_, false);
    // A file is still selected here after a reload; it is kept if its group still holds its path.
    if (selectedFile_) {
        const std::vector<DiffFileSummary>& group = files(selectedFile_->group);
        if (std::any_of(group.begin(), group.end(),
                        [&](const DiffFileSummary& file) { return file.path() == selectedFile_->path; })) {
            // A copy, because selectFile takes the path by reference and assigns the very field it
            // would otherwise refer to.
            const StashFileSelection kept = *selectedFile_;
            // The selection itself does not change, but this call still has the diff review show
            // the comparison of the new contents.
            selectFile(kept.group, kept.path);
            return;
        }
    }
    // Falls back to the first file in group order: with nothing staged and two unstaged files, the
    // first unstaged one is selected.
    for (const StashContentGroup group : allStashContentGroups) {
        const std::vector<DiffFileSummary>& list = files(group);
        if (!list.empty()) {
            selectFile(group, list.front().path());
            return;
        }
    }
}

void RepositoryStashStore::setFileSearchText(const std::string& text) {
    assign(fileSearchText_, text);
}

const std::vector<DiffFileSummary>& RepositoryStashStore::files(StashContentGroup group) const {
    // An empty list with static lifetime lets the method return a reference even without contents.
    // A reference into contents_ lasts only until the contents are replaced, so do not hold it
    // across a load or a selection change.
    static const std::vector<DiffFileSummary> none;
    if (!contents_) {
        return none;
    }
    switch (group) {
    case StashContentGroup::staged:
        return contents_->staged;
    case StashContentGroup::unstaged:
        return contents_->unstaged;
    case StashContentGroup::untracked:
        return contents_->untracked;
    }
    return none;
}

std::vector<StashFileOccurrence> RepositoryStashStore::fileOccurrences(StashContentGroup group) const {
    std::vector<StashFileOccurrence> result;
    const std::vector<DiffFileSummary>& list = files(group);
    result.reserve(list.size());
    for (const DiffFileSummary& file : list) {
        result.push_back(StashFileOccurrence{.group = group, .file = file});
    }
    return result;
}

std::vector<StashFileOccurrence> RepositoryStashStore::visibleFileOccurrences(StashContentGroup group) const {
    const std::string query = stashTrimmed(fileSearchText_);
    if (query.empty()) {
        // Every file is kept: no filtered copy of the group first.
        return fileOccurrences(group);
    }
    const std::vector<DiffFileSummary> kept = FileReviewFilter{.query = query}.filterFiles(files(group));
    std::vector<StashFileOccurrence> result;
    result.reserve(kept.size());
    for (const DiffFileSummary& file : kept) {
        result.push_back(StashFileOccurrence{.group = group, .file = file});
    }
    return result;
}

// Counts saved entries rather than distinct paths: a file saved both staged and unstaged adds 2.
int RepositoryStashStore::totalFileCount() const {
    if (!contents_) {
        return 0;
    }
    return static_cast<int>(contents_->staged.size() + contents_->unstaged.size() +
                            contents_->untracked.size());
}

// Gives the same number as filtering with a blank query would, but takes it from the list sizes
// without building any occurrences.
int RepositoryStashStore::visibleFileCount() const {
    if (stashTrimmed(fileSearchText_).empty()) {
        return totalFileCount();
    }
    int count = 0;
    for (const StashContentGroup group : allStashContentGroups) {
        count += static_cast<int>(visibleFileOccurrences(group).size());
    }
    return count;
}

// Tells whether the selected file is absent from the visible rows of its own group; the same path
// shown in another group does not count.
bool RepositoryStashStore::isSelectedFileHiddenBySearch() const {
    if (!selectedFile_) {
        return false;
    }
    // Without a query the group is searched in place, which avoids copying its files. The answer
    // can still be true if the group does not hold the path.
    if (stashTrimmed(fileSearchText_).empty()) {
        const std::vector<DiffFileSummary>& list = files(selectedFile_->group);
        return std::none_of(list.begin(), list.end(),
                            [&](const DiffFileSummary& file) { return file.path() == selectedFile_->path; });
    }
    const std::vector<StashFileOccurrence> visible = visibleFileOccurrences(selectedFile_->group);
    return std::none_of(visible.begin(), visible.end(), [&](const StashFileOccurrence& occurrence) {
        return occurrence.file.path() == selectedFile_->path;
    });
}

// Ignores a path that the group does not contain, so a click on a row from replaced contents has
// no effect.
void RepositoryStashStore::selectFile(StashContentGroup group, const RepositoryPath& path) {
    if (isClosed_ || !contents_) {
        return;
    }
    const std::vector<DiffFileSummary>& list = files(group);
    if (std::none_of(list.begin(), list.end(),
                     [&](const DiffFileSummary& file) { return file.path() == path; })) {
        return;
    }
    assign(selectedFile_, std::optional(StashFileSelection{.group = group, .path = path}));
    // Without a comparison the selection still moves, while the diff review keeps what it had.
    if (const std::optional<DiffComparison> comparison = stashGroupComparison(*contents_, group)) {
        diffReview_->reviewComparisonPath(path, *comparison, stashGroupCaptions(group));
    }
}

// Reads the selected stash again, which selectStash would refuse for an unchanged ID. The contents
// and the file selection stay in place meanwhile, so applyContents can return to the same file.
void RepositoryStashStore::reloadContents() {
    if (isClosed_) {
        return;
    }
    const std::optional<StashListOccurrence> occurrence = selectedOccurrence();
    if (!occurrence) {
        return;
    }
    ++contentRevision_;
    stop(contentTask_);
    loadContents(*occurrence);
}

// Names the group only when the diff review has settled without an error on the selected path.
// While it loads, fails or shows another path, the general read-only caption is used, so the label
// does not describe a diff that is not there.
std::string RepositoryStashStore::diffLabel() const {
    if (!diffReview_->isLoading() && !diffReview_->errorMessage() && selectedFile_ &&
        diffReview_->selectedPath() == selectedFile_->path) {
        switch (selectedFile_->group) {
        case StashContentGroup::staged:
            return std::string(StashStoreText::stagedCaption);
        case StashContentGroup::unstaged:
            return std::string(StashStoreText::unstagedCaption);
        case StashContentGroup::untracked:
            return std::string(StashStoreText::untrackedCaption);
        }
    }
    return std::string(StashStoreText::readOnlyCaption);
}

// ---- reviews ----

bool RepositoryStashStore::isStatusLoaded() const {
    // An explicit flag wins over the generation: false with generation 5 means not loaded, while
    // no flag with generation 5 means loaded.
    if (snapshot_.hasLoadedStatus) {
        return *snapshot_.hasLoadedStatus;
    }
    return snapshot_.generation != 0;
}

// Needs a loaded status, no open review and no operation in progress, then at least one change, no
// conflict, and a commit on the branch for the stash to build on.
bool RepositoryStashStore::canCreate() const {
    if (isClosed_ || isPerforming_ || review_ || !isStatusLoaded() || snapshot_.operationContext) {
        return false;
    }
    const std::vector<WorktreeChange>& changes = snapshot_.status.changes;
    if (std::any_of(changes.begin(), changes.end(),
                    [](const WorktreeChange& change) { return change.isConflict; })) {
        return false;
    }
    return !changes.empty() && snapshot_.status.branch.objectID.has_value();
}

// Requires a worktree without changes, where canCreate requires some, so one snapshot can never
// allow both.
bool RepositoryStashStore::canApply() const {
    return !isClosed_ && !isPerforming_ && !review_ && isStatusLoaded() && !snapshot_.operationContext &&
           snapshot_.status.changes.empty();
}

void RepositoryStashStore::setCreationMessage(const std::string& message) {
    assign(creationMessage_, message);
}

// Passes both options whichever one changed, so the receiver gets the full pair.
void RepositoryStashStore::persistOptions() const {
    if (persistPreferences_) {
        persistPreferences_(includeUntracked_, restoreIndex_);
    }
}

void RepositoryStashStore::setIncludeUntracked(bool include) {
    if (include == includeUntracked_) {
        return;
    }
    assign(includeUntracked_, include);
    persistOptions();
    // The preview shown was computed with the old option, so it is made again. With no open review
    // the comparison is false, and the new value waits for the next one.
    if (review_ == StashReviewDestination::create) {
        refreshReview();
    }
}

void RepositoryStashStore::setRestoreIndex(bool restore) {
    if (restore == restoreIndex_) {
        return;
    }
    assign(restoreIndex_, restore);
    persistOptions();
    // Only an apply review depends on this option; a create preview stays valid.
    if (review_ == StashReviewDestination::apply) {
        refreshReview();
    }
}

// Opens a create review with an empty message and no leftovers from an earlier one, then asks for
// a preview.
void RepositoryStashStore::presentCreateReview(const StashCreateScope& scope) {
    if (!canCreate()) {
        return;
    }
    // Set before refreshReview, which copies the scope into its task.
    createScope_ = scope;
    assign(creationMessage_, std::string());
    assign(review_, std::optional(StashReviewDestination::create));
    assign(applyEntry_, std::optional<StashEntry>());
    assign(createPreview_, std::optional<StashCreatePreview>());
    assign(reviewError_, std::optional<std::string>());
    assign(resultMessage_, std::optional<std::string>());
    // Must be false before the refresh, which returns at once for a finished operation.
    assign(didFinishOperation_, false);
    refreshReview();
}

void RepositoryStashStore::presentApplyReview(const StashEntry& entry) {
    // The whole entry must equal a listed one, so an entry whose reference name has since changed
    // is refused even though its commit is still listed.
    if (!canApply() ||
        std::none_of(occurrences_.begin(), occurrences_.end(),
                     [&](const StashListOccurrence& occurrence) { return occurrence.entry == entry; })) {
        return;
    }
    assign(applyEntry_, std::optional(entry));
    assign(applyPreview_, std::optional<StashApplyPreview>());
    assign(review_, std::optional(StashReviewDestination::apply));
    assign(reviewError_, std::optional<std::string>());
    assign(resultMessage_, std::optional<std::string>());
    assign(didFinishOperation_, false);
    refreshReview();
}

// Computes the preview for the open review from the current options. The old preview stays in
// place until the new result arrives, but isPreparingReview_ keeps it from being confirmed.
void RepositoryStashStore::refreshReview() {
    if (isClosed_ || isPerforming_ || didFinishOperation_ || !review_) {
        return;
    }
    // Each refresh takes a new revision, so when an option is toggled twice quickly only the last
    // preview is accepted.
    const std::uint64_t revision = ++reviewRevision_;
    stop(previewTask_);
    const StashReviewDestination kind = *review_;
    assign(isPreparingReview_, true);
    assign(reviewError_, std::optional<std::string>());
    previewTask_.emplace();
    const std::stop_token token = previewTask_->get_token();
    // Shared by both completions and copied into them, with the revision, token and kind as they
    // are now; the comparison with the members takes place when a result arrives.
    const auto accepts = [this, revision, token, kind] {
        return !token.stop_requested() && !isClosed_ && revision == reviewRevision_ && review_ == kind;
    };
    // Drops both previews, so confirming stays impossible until a later refresh succeeds.
    const auto fail = [this](const std::exception_ptr& error) {
        assign(createPreview_, std::optional<StashCreatePreview>());
        assign(applyPreview_, std::optional<StashApplyPreview>());
        assign(isPreparingReview_, false);
        assign(reviewError_, std::optional(stashFailureMessage(error)));
    };
    if (kind == StashReviewDestination::create) {
        runOnPool<StashCreatePreview>(
            *pool_, this,
            [session = session_, scope = createScope_, include = includeUntracked_, token] {
                return session->previewStashCreation(scope, include, TaskContext{}.withStop(token));
            },
            [this, accepts, fail](std::optional<StashCreatePreview> preview, std::exception_ptr error) {
                if (!accepts()) {
                    return;
                }
                previewTask_.reset();
                if (error) {
                    fail(error);
                    return;
                }
                assign(createPreview_, std::move(preview));
                assign(isPreparingReview_, false);
            });
        return;
    }
    if (!applyEntry_) {
        return;
    }
    runOnPool<StashApplyPreview>(
        *pool_, this,
        [session = session_, objectID = applyEntry_->objectID, restore = restoreIndex_, token] {
            return session->previewStashApply(objectID, restore, TaskContext{}.withStop(token));
        },
        [this, accepts, fail](std::optional<StashApplyPreview> preview, std::exception_ptr error) {
            if (!accepts()) {
                return;
            }
            previewTask_.reset();
            if (error) {
                fail(error);
                return;
            }
            assign(applyPreview_, std::move(preview));
            assign(isPreparingReview_, false);
        });
}

// A preview alone is not enough: while a newer one is being prepared, or after an error or a
// finished operation, the existing one must not be acted on.
bool RepositoryStashStore::canConfirmCreate() const {
    return review_ == StashReviewDestination::create && !isClosed_ && !isPerforming_ && !isPreparingReview_ &&
           !didFinishOperation_ && !reviewError_ && createPreview_ && createPreview_->canConfirm();
}

// Besides a settled preview, this asks that receivingHEAD is present and no blocking reason is
// given.
bool RepositoryStashStore::canConfirmApply() const {
    return review_ == StashReviewDestination::apply && !isClosed_ && !isPerforming_ && !isPreparingReview_ &&
           !didFinishOperation_ && !reviewError_ && applyPreview_ && applyPreview_->receivingHEAD &&
           !applyPreview_->blockingReason;
}

// Carries out the previewed creation. The revision is captured but not raised: refreshReview and
// closeReview both do nothing while isPerforming_ is set, so only close can make this result
// stale.
void RepositoryStashStore::confirmCreate() {
    if (!canConfirmCreate()) {
        return;
    }
    // Set before the work is queued, so a second confirmation fails the check above.
    assign(isPerforming_, true);
    assign(reviewError_, std::optional<std::string>());
    const std::uint64_t revision = reviewRevision_;
    std::optional<std::string> message;
    // A blank message is passed on as none. Other text goes through untrimmed: " fix " keeps both
    // of its spaces.
    if (!stashTrimmed(creationMessage_).empty()) {
        message = creationMessage_;
    }
    operationTask_.emplace();
    const std::stop_token token = operationTask_->get_token();
    runOnPool<StashCreateOutcome>(
        *pool_, this,
        [session = session_, preview = *createPreview_, message, token] {
            return session->createStash(preview, message, TaskContext{}.withStop(token));
        },
        [this, revision](std::optional<StashCreateOutcome> outcome, std::exception_ptr error) {
            if (isClosed_ || revision != reviewRevision_) {
                return;
            }
            operationTask_.reset();
            assign(isPerforming_, false);
            if (error) {
                assign(reviewError_, std::optional(stashFailureMessage(error)));
                // Without a preview the review cannot be confirmed again; it stays open with its
                // message and needs a refresh first.
                assign(createPreview_, std::optional<StashCreatePreview>());
                return;
            }
            // Handled like a failure in the review, yet the outcome's snapshot is still passed on
            // below.
            if (outcome->disposition == StashCreateDisposition::notPublished) {
                assign(reviewError_, std::optional(outcome->message));
                assign(createPreview_, std::optional<StashCreatePreview>());
            } else {
                // From here on, refresh and confirm are refused until the review is closed or a
                // new one is presented.
                assign(didFinishOperation_, true);
                assign(resultMessage_, std::optional(outcome->message));
            }
            // Called after the fields are updated, so a handler that reads the store sees the
            // finished result.
            if (onSnapshot) {
                onSnapshot(outcome->snapshot);
            }
        });
}

// Follows the same steps as confirmCreate, but any outcome that is not an exception finishes the
// review, conflicts included.
void RepositoryStashStore::confirmApply() {
    if (!canConfirmApply()) {
        return;
    }
    assign(isPerforming_, true);
    assign(reviewError_, std::optional<std::string>());
    const std::uint64_t revision = reviewRevision_;
    operationTask_.emplace();
    const std::stop_token token = operationTask_->get_token();
    runOnPool<StashApplyOutcome>(
        *pool_, this,
        [session = session_, preview = *applyPreview_, token] {
            return session->applyStash(preview, TaskContext{}.withStop(token));
        },
        [this, revision](std::optional<StashApplyOutcome> outcome, std::exception_ptr error) {
            if (isClosed_ || revision != reviewRevision_) {
                return;
            }
            operationTask_.reset();
            assign(isPerforming_, false);
            if (error) {
                assign(reviewError_, std::optional(stashFailureMessage(error)));
                assign(applyPreview_, std::optional<StashApplyPreview>());
                return;
            }
            assign(didFinishOperation_, true);
            assign(resultMessage_, std::optional(outcome->message));
            if (onSnapshot) {
                onSnapshot(outcome->snapshot);
            }
            // Comes after onSnapshot, so the owner has already received the snapshot with the new
            // state when it is told about conflicts.
            if (outcome->disposition == StashApplyDisposition::conflicts && onConflicts) {
                onConflicts();
            }
        });
}

// Refused while an operation runs, since its completion still has to report into this review.
void RepositoryStashStore::closeReview() {
    if (isPerforming_) {
        return;
    }
    // Turns away a preview that is already finished but not yet delivered; without this it could
    // fill fields of a closed review.
    ++reviewRevision_;
    stop(previewTask_);
    assign(review_, std::optional<StashReviewDestination>());
    assign(createPreview_, std::optional<StashCreatePreview>());
    assign(applyPreview_, std::optional<StashApplyPreview>());
    assign(applyEntry_, std::optional<StashEntry>());
    assign(creationMessage_, std::string());
    // The rejected preview returns before clearing this flag, so it is reset here.
    assign(isPreparingReview_, false);
    assign(reviewError_, std::optional<std::string>());
    assign(resultMessage_, std::optional<std::string>());
    assign(didFinishOperation_, false);
}

// ---- owner ----

void RepositoryStashStore::close() {
    if (isClosed_) {
        return;
    }
    // Set before the tasks are stopped, so a completion that still arrives is ignored. A running
    // operation then reports neither a result nor a snapshot, and isPerforming_ stays true.
    isClosed_ = true;
    ++contentRevision_;
    ++reviewRevision_;
    stop(contentTask_);
    stop(previewTask_);
    stop(operationTask_);
    diffReview_->close();
}

} // namespace vandrel

#include "moc_RepositoryStashStore.cpp"
