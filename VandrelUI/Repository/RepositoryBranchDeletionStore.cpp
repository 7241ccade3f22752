/*
 * Drives the review and deletion of one branch or of a cleanup list of local branches whose
 * upstream is gone. A review opens through present or presentCleanup, loads its preview on a
 * worker pool, may be narrowed or checked against the remote, and ends in deleteBranches, after
 * which refresh can start another pass over what is left. Each asynchronous step carries the
 * generation and stop token it began with, and its outcome is applied only while isCurrent accepts
 * both. Starting new work therefore goes through invalidate first, then beginTask. Fields that
 * views read are mostly written through assign, which announces real changes.
 */
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/TextComparison.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"

#include <QPointer>
#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <variant>

namespace vandrel {

namespace {

constexpr std::string_view headsPrefix = "refs/heads/";
constexpr std::string_view remotesPrefix = "refs/remotes/";

// Raised inside a workflow when a loaded preview no longer describes what is reviewed.
class ReviewChanged final : public std::runtime_error {
public:
    // Thrown from an applied step, this reaches the catch in onPool, which clears the busy flag
    // and puts the message into errorMessage_.
    ReviewChanged() : std::runtime_error(std::string(BranchDeletionReviewFailure::changedMessage)) {}
};

// Decides both whether canRefresh offers another pass and which branches or sides refresh carries
// into it. An outcome outside these three alternatives counts as settled and is not tried again.
bool isUnfinished(const BranchDeletionStepOutcome& outcome) {
    return std::holds_alternative<BranchDeletionStepOutcome::NotDeleted>(outcome.value) ||
           std::holds_alternative<BranchDeletionStepOutcome::NotAttempted>(outcome.value) ||
           std::holds_alternative<BranchDeletionStepOutcome::Unknown>(outcome.value);
}

bool isDeleted(const BranchDeletionStepOutcome& outcome) {
    return std::holds_alternative<BranchDeletionStepOutcome::Deleted>(outcome.value);
}

// Either reason alone is enough. A blocked candidate stays in candidates_ so that it can be
// listed, but the load, toggle and selectShown all keep it out of the selection.
bool isBlocked(const BranchDeletionCandidate& candidate) {
    return !candidate.blockers.empty() || !candidate.reservationPaths.empty();
}

// Equal names give false in both directions, as the standard sorts require. Distinct names may tie
// here, so callers use a stable sort.
bool ordersBefore(std::string_view lhs, std::string_view rhs) {
    return localizedStandardCompare(lhs, rhs) == std::weak_ordering::less;
}

} // namespace

// Removes at most one prefix: "refs/heads/feature/a" gives "feature/a" and
// "refs/remotes/origin/main" gives "origin/main", while "refs/tags/v1" comes back unchanged.
std::string branchDeletionShortName(std::string_view fullName) {
    for (const std::string_view prefix : {headsPrefix, remotesPrefix}) {
        if (fullName.starts_with(prefix)) {
            return std::string(fullName.substr(prefix.size()));
        }
    }
    return std::string(fullName);
}

// Names that compare equal keep the order in which they were loaded.
void sortBranchDeletionCandidates(std::vector<BranchDeletionCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BranchDeletionCandidate& lhs, const BranchDeletionCandidate& rhs) {
                         return ordersBefore(lhs.reference.text(), rhs.reference.text());
                     });
}

std::vector<GitReferenceName> branchDeletionReferenceOrder(const BranchReferenceSet& references) {
    std::vector<GitReferenceName> ordered(references.begin(), references.end());
    // Byte order first, so that names the comparison finds equal always reach the session alike.
    std::sort(ordered.begin(), ordered.end(), [](const GitReferenceName& lhs, const GitReferenceName& rhs) {
        return lhs.text() < rhs.text();
    });
    // This pass has to be stable: a plain sort could reorder tied names and undo the byte order
    // set up above.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const GitReferenceName& lhs, const GitReferenceName& rhs) {
                         return ordersBefore(lhs.text(), rhs.text());
                     });
    return ordered;
}

// What a review load captured when it started.
struct RepositoryBranchDeletionStore::ReviewLoad {
    // Compared with generation_ when a result arrives. A lower value means that newer work has
    // started since.
    std::uint64_t generation = 0;
    std::stop_token stop;
    bool isCleanup = false;
    std::optional<std::string> cleanupPrefix;
    // No value means no restriction, whereas an empty set lets no branch through.
    std::optional<BranchReferenceSet> remainingReferences;
    // When false, the cleanup load preselects every branch that is not blocked. When true, it
    // keeps to the candidates and selection captured below.
    bool hasLoadedCandidates = false;
    std::vector<BranchDeletionCandidate> candidates;
    BranchReferenceSet selectedReferences;
    // The branch as it looked when the review was opened or last refreshed. Its tip and upstream
    // state are what a single-branch preview is checked against.
    std::optional<GitReference> contextReference;
    bool deleteLocal = true;
    bool deleteRemote = false;
    // Set when the user asked for a fresh look, so a moved tip is accepted as the new starting
    // point instead of being rejected.
    bool afterRefresh = false;
};

// A null scheduler falls back to Qt timers and a null pool to the shared one. The pool is held as
// a raw pointer, so a pool passed in must outlive the store.
RepositoryBranchDeletionStore::RepositoryBranchDeletionStore(
    Operations operations, std::shared_ptr<RepositoryStoreScheduler> scheduler, WorkerPool* pool)
    : operations_(std::move(operations)),
      scheduler_(scheduler ? std::move(scheduler) : RepositoryStoreScheduler::qtTimers()),
      pool_(pool != nullptr ? pool : &WorkerPool::shared()) {}

// An empty function is allowed, since deleteBranches tests the handler before calling it.
void RepositoryBranchDeletionStore::setOnStaleGitLocks(
    std::function<void(const std::exception_ptr&)> onStaleGitLocks) {
    onStaleGitLocks_ = std::move(onStaleGitLocks);
}

// Stops the work and the pending pause directly instead of calling invalidate, which would also
// write fields and announce changes on an object being destroyed.
RepositoryBranchDeletionStore::~RepositoryBranchDeletionStore() {
    if (task_) {
        task_->stop.request_stop();
        if (task_->pause) {
            task_->pause->cancel();
        }
    }
}

// Announces only when the value really differs, so callers can assign freely. T is deduced from
// both arguments and must come out the same, which is why call sites spell out
// std::optional<...>() instead of std::nullopt.
template <class T>
void RepositoryBranchDeletionStore::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

void RepositoryBranchDeletionStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

// ---- tasks ----

void RepositoryBranchDeletionStore::invalidate() {
    // Raising the generation makes work in flight stale even if that work ignores its stop token.
    // If generation 4 is loading and this makes it 5, the late result fails isCurrent(4) and is
    // dropped.
    ++generation_;
    if (task_) {
        task_->stop.request_stop();
        if (task_->pause) {
            task_->pause->cancel();
        }
        task_.reset();
    }
    // A stale completion returns without touching its busy flag, so the flags must be cleared here
    // or the store would look busy for good. isDeleting_ is left alone because callers do not get
    // here while a deletion is running; shutdown clears it beforehand.
    assign(isLoading_, false);
    assign(isCheckingRemote_, false);
}

// Replacing the task does not by itself stop the previous one, so invalidate has to run first.
std::stop_token RepositoryBranchDeletionStore::beginTask() {
    task_.emplace();
    return task_->stop.get_token();
}

// A result counts only if its task was not stopped, the review is still open and no newer work has
// begun. Checking the token alone would miss a review that was closed after the task had been
// reset.
bool RepositoryBranchDeletionStore::isCurrent(std::uint64_t generation, const std::stop_token& stop) const {
    return !stop.stop_requested() && !isClosed_ && isPresented_ && generation == generation_;
}

// Lowers the busy flag even for a cancellation, so the view does not stay busy. Other errors are
// redacted before they become visible text.
void RepositoryBranchDeletionStore::fail(bool& busyFlag, const std::exception_ptr& error) {
    assign(busyFlag, false);
    // A stopped task is never reported.
    if (!isCancellation(error)) {
        assign(errorMessage_, std::optional(SensitiveDataRedactor::redact(describeException(error))));
    }
}

// Runs work on the pool and hands its result to applied if the task is still current. An exception
// thrown by applied is treated like one thrown by work, so applied steps can reject a result by
// throwing. busyFlag is captured by reference and used later, so it must be a member of this
// store, not a local variable.
template <class Result>
void RepositoryBranchDeletionStore::onPool(std::function<Result(std::stop_token)> work,
                                           std::uint64_t generation, std::stop_token stop,
                                           std::function<void(Result)> applied, bool& busyFlag) {
    runOnPool<Result>(
        *pool_, this, [work = std::move(work), stop] { return work(stop); },
        [this, generation, stop, applied = std::move(applied), &busyFlag](std::optional<Result> result,
                                                                          std::exception_ptr error) {
            if (!isCurrent(generation, stop)) {
                return;
            }
            if (!error) {
                try {
                    applied(std::move(*result));
                    return;
                } catch (...) {
                    // Kept for the check below instead of being reported at once, because applied
                    // may have called reload before it threw.
                    error = std::current_exception();
                }
            }
            // A step that started newer work has already made this one stale.
            if (isCurrent(generation, stop)) {
                fail(busyFlag, error);
            }
        });
}

// ---- entry points ----

void RepositoryBranchDeletionStore::resetReview() {
    // Comes first so that an earlier load cannot write into the fields being cleared.
    invalidate();
    assign(isCleanup_, false);
    assign(contextReference_, std::optional<GitReference>());
    assign(cleanupPrefix_, std::optional<std::string>());
    assign(navigatorSearchActive_, false);
    assign(candidates_, std::vector<BranchDeletionCandidate>());
    assign(reviewItems_, std::vector<BranchDeletionItem>());
    assign(preview_, std::optional<BranchDeletionPreview>());
    assign(result_, std::optional<BranchDeletionResult>());
    assign(confirmedPreview_, std::optional<BranchDeletionPreview>());
    assign(selectedReferences_, BranchReferenceSet());
    assign(deleteLocal_, true);
    assign(deleteRemote_, false);
    assign(riskAcknowledged_, false);
    assign(errorMessage_, std::optional<std::string>());
    assign(requiresFreshReview_, false);
    assign(remoteBranchMissing_, std::optional<std::string>());
    assign(searchQuery_, std::string());
    // Written without a change notice. Together they make the next cleanup load start afresh, with
    // no filter from an earlier pass and every unblocked branch preselected.
    remainingReferences_.reset();
    hasLoadedCandidates_ = false;
}

// Opens a review of one branch. It does nothing while another review is open, while a deletion
// runs or after shutdown.
void RepositoryBranchDeletionStore::present(const GitReference& reference) {
    if (isClosed_ || isPresented_ || isDeleting_) {
        return;
    }
    const bool local = reference.kind == GitReferenceKind::localBranch;
    // Symbolic references, names that GitReferenceName rejects and kinds other than local and
    // remote branches are refused. The test stands before resetReview, so a refused call leaves
    // the state as it was.
    if ((!local && reference.kind != GitReferenceKind::remoteBranch) || reference.symbolicTarget ||
        !GitReferenceName::make(reference.fullName)) {
        return;
    }
    resetReview();
    assign(contextReference_, std::optional(reference));
    // The starting choice follows the kind: a local branch begins with only the local side ticked,
    // a remote branch with only the remote side.
    assign(deleteLocal_, local);
    assign(deleteRemote_, !local);
    // Must precede reload, which returns at once while canEdit sees no open review.
    assign(isPresented_, true);
    reload(false);
}

// Opens a cleanup review limited to a folder, or covering all local branches when no folder is
// given.
void RepositoryBranchDeletionStore::presentCleanup(const std::optional<std::string>& folder,
                                                   bool navigatorSearchActive) {
    if (isClosed_ || isPresented_ || isDeleting_) {
        return;
    }
    resetReview();
    assign(isCleanup_, true);
    assign(navigatorSearchActive_, navigatorSearchActive);
    if (folder) {
        // The previous review has already been cleared here, so a refused folder leaves the store
        // empty and not presented.
        if (folder->empty() || !GitBranchName::make(*folder)) {
            return;
        }
        // Stored as a full reference without a trailing slash: folder "feature" becomes
        // "refs/heads/feature".
        assign(cleanupPrefix_, std::optional(std::string(headsPrefix) + *folder));
    }
    assign(isPresented_, true);
    reload(false);
}

// Ignored during a deletion. Closing then would make the result stale, and the user would not
// learn what was deleted.
void RepositoryBranchDeletionStore::close() {
    if (isDeleting_) {
        return;
    }
    invalidate();
    assign(isPresented_, false);
}

// Ends the store's work for good, as nothing here sets isClosed_ back. isDeleting_ has to be
// lowered before close, which would otherwise return early and leave the running task without a
// stop request.
void RepositoryBranchDeletionStore::shutdown() {
    isClosed_ = true;
    assign(isDeleting_, false);
    close();
}

// ---- review load ----

void RepositoryBranchDeletionStore::reload(bool afterRefresh) {
    if (!canEdit()) {
        return;
    }
    // Has to run before the snapshot below, so that the load carries the new generation and not
    // the one just retired.
    invalidate();
    if (afterRefresh) {
        // A refreshed review asks the remote again.
        assign(remoteBranchMissing_, std::optional<std::string>());
    }
    // Later steps compare against this copy, so a load is judged by what was asked for and not by
    // fields that changed while it ran. Members initialize in declaration order, so generation is
    // read before beginTask creates the token.
    ReviewLoad load{
        .generation = generation_,
        .stop = beginTask(),
        .isCleanup = isCleanup_,
        .cleanupPrefix = cleanupPrefix_,
        .remainingReferences = remainingReferences_,
        .hasLoadedCandidates = hasLoadedCandidates_,
        .candidates = candidates_,
        .selectedReferences = selectedReferences_,
        .contextReference = contextReference_,
        .deleteLocal = deleteLocal_,
        .deleteRemote = deleteRemote_,
        .afterRefresh = afterRefresh,
    };
    assign(preview_, std::optional<BranchDeletionPreview>());
    assign(errorMessage_, std::optional<std::string>());
    assign(riskAcknowledged_, false);
    assign(isLoading_, true);
    if (load.isCleanup) {
        onPool<std::vector<BranchDeletionCandidate>>(
            [operation = operations_.loadCandidates, prefix = load.cleanupPrefix](std::stop_token stop) {
                return operation(prefix, std::move(stop));
            },
            load.generation, load.stop,
            [this, load](std::vector<BranchDeletionCandidate> loaded) {
                continueCleanupLoad(load, std::move(loaded));
            },
            isLoading_);
        return;
    }
    const std::optional<GitReferenceName> name =
        load.contextReference ? GitReferenceName::make(load.contextReference->fullName) : std::nullopt;
    // Without a valid name there is nothing to preview, so the load ends quietly with no error
    // message.
    if (!name) {
        task_.reset();
        assign(isLoading_, false);
        return;
    }
    onPool<BranchDeletionPreview>(
        [operation = operations_.loadPreview, name = *name, local = load.deleteLocal,
         remote = load.deleteRemote](std::stop_token stop) {
            // No checked remote target is passed yet. If the remote side is chosen, canDelete
            // holds back until checkRemoteBranch has produced a preview with one.
            return operation({name}, local, remote, std::nullopt, std::move(stop));
        },
        load.generation, load.stop,
        [this, load, name = *name](BranchDeletionPreview preview) {
            finishSingleLoad(load, name, std::move(preview));
        },
        isLoading_);
}

void RepositoryBranchDeletionStore::continueCleanupLoad(const ReviewLoad& load,
                                                        std::vector<BranchDeletionCandidate> loaded) {
    std::vector<BranchDeletionCandidate> list;
    // Keeps only local branches whose upstream is gone. After a refresh it also drops those
    // outside the remaining set: with {b, c} remaining, a loaded list of a, b and d shrinks to b.
    for (BranchDeletionCandidate& candidate : loaded) {
        if (candidate.kind == GitReferenceKind::localBranch && candidate.isGone() &&
            (!load.remainingReferences || load.remainingReferences->contains(candidate.reference))) {
            list.push_back(std::move(candidate));
        }
    }
    sortBranchDeletionCandidates(list);
    // A reload never adds branches to a list the user is already reviewing.
    if (load.hasLoadedCandidates) {
        BranchReferenceSet reviewed;
        for (const BranchDeletionCandidate& candidate : load.candidates) {
            reviewed.insert(candidate.reference);
        }
        std::erase_if(list, [&](const BranchDeletionCandidate& candidate) {
            return !reviewed.contains(candidate.reference);
        });
    }
    BranchReferenceSet selection;
    // A first load selects every unblocked branch, and a later one keeps the user's choice. If a
    // and b were selected and b has since become blocked, only a stays selected.
    for (const BranchDeletionCandidate& candidate : list) {
        if (!isBlocked(candidate) &&
            (!load.hasLoadedCandidates || load.selectedReferences.contains(candidate.reference))) {
            selection.insert(candidate.reference);
        }
    }
    // The list is still published when nothing can be selected, so that blocked branches remain
    // visible. No preview is requested for an empty set.
    if (selection.empty()) {
        finishCleanupLoad(std::move(list), std::move(selection), std::nullopt);
        return;
    }
    // A second pool step under the same generation and token. isLoading_ stays set across both,
    // and the list and selection travel in the closure until the preview has been checked.
    onPool<BranchDeletionPreview>(
        [operation = operations_.loadPreview,
         references = branchDeletionReferenceOrder(selection)](std::stop_token stop) {
            // Cleanup works on local branches only, so the local side is always on and the remote
            // side off.
            return operation(references, true, false, std::nullopt, std::move(stop));
        },
        load.generation, load.stop,
        [this, list, selection](BranchDeletionPreview preview) mutable {
            finishCleanupLoad(std::move(list), std::move(selection), std::move(preview));
        },
        isLoading_);
}

// Publishes the list, selection and preview together. The check stands before the first write, so
// a preview that does not match leaves the earlier fields in place. With no preview, canDelete
// stays false.
void RepositoryBranchDeletionStore::finishCleanupLoad(std::vector<BranchDeletionCandidate> list,
                                                      BranchReferenceSet selection,
                                                      std::optional<BranchDeletionPreview> preview) {
    if (preview && !previewMatchesSelection(*preview, list, selection)) {
        throw ReviewChanged();
    }
    task_.reset();
    assign(candidates_, std::move(list));
    assign(selectedReferences_, std::move(selection));
    hasLoadedCandidates_ = true;
    // Copies the items out of preview before the next line moves it away.
    assign(reviewItems_, preview ? preview->items : std::vector<BranchDeletionItem>());
    assign(preview_, std::move(preview));
    assign(isLoading_, false);
}

void RepositoryBranchDeletionStore::finishSingleLoad(const ReviewLoad& load, const GitReferenceName& name,
                                                     BranchDeletionPreview preview) {
    // Exactly one item for the requested branch is expected, which is also what makes the later
    // uses of front() valid.
    if (preview.items.size() != 1 || preview.items.front().candidate.reference != name) {
        throw ReviewChanged();
    }
    const BranchDeletionCandidate& candidate = preview.items.front().candidate;
    if (!load.afterRefresh) {
        // A branch whose tip or upstream moved after the navigator showed it is never reviewed silently.
        if (!load.contextReference || load.contextReference->objectID != candidate.objectID ||
            load.contextReference->sync.upstreamState != candidate.upstreamState) {
            throw ReviewChanged();
        }
    } else if (load.contextReference) {
        // The refreshed branch becomes the new anchor. If the tip went from A to B, a plain load
        // would throw, but after a refresh the context holds B, and a later change of the local or
        // remote choice compares B with B.
        GitReference anchored = *load.contextReference;
        anchored.fullName = candidate.reference.text();
        anchored.objectID = candidate.objectID;
        anchored.sync =
            BranchSyncMetadata::make(candidate.upstreamState, std::nullopt, 0, 0, std::nullopt, std::nullopt);
        assign(contextReference_, std::optional(std::move(anchored)));
    }
    task_.reset();
    // Must be stored before localDeletionBlocker is called, since that reads reviewItems_. It is a
    // copy because preview is moved on the next line.
    assign(reviewItems_, preview.items);
    assign(preview_, std::optional(std::move(preview)));
    if (load.deleteLocal && localDeletionBlocker()) {
        // The branch is checked out somewhere: review it again without the local step.
        assign(deleteLocal_, false);
        assign(isLoading_, false);
        reload(false);
        return;
    }
    assign(isLoading_, false);
}

// ---- selection review ----

void RepositoryBranchDeletionStore::reviewSelection() {
    invalidate();
    const std::uint64_t generation = generation_;
    std::stop_token stop = beginTask();
    BranchReferenceSet selection = selectedReferences_;
    std::vector<BranchDeletionCandidate> candidates = candidates_;
    // Clearing the preview at once keeps canDelete false until one for the new selection arrives.
    // reviewItems_ is kept, so rows can go on showing their last known details.
    assign(preview_, std::optional<BranchDeletionPreview>());
    assign(riskAcknowledged_, false);
    assign(errorMessage_, std::optional<std::string>());
    // With nothing selected there is no preview to wait for, so the loading flag stays down.
    if (selection.empty()) {
        task_.reset();
        return;
    }
    assign(isLoading_, true);
    // A burst of changes cancels this pause each time, so that only the last asks for a preview.
    task_->pause = scheduler_->schedule(selectionPause, [self = QPointer<RepositoryBranchDeletionStore>(this),
                                                         generation, stop, selection = std::move(selection),
                                                         candidates = std::move(candidates)]() mutable {
        // The QPointer covers a timer that fires after the store is gone, and isCurrent covers one
        // that fires after a newer change.
        if (self && self->isCurrent(generation, stop)) {
            self->runSelectionPreview(generation, stop, std::move(selection), std::move(candidates));
        }
    });
}

void RepositoryBranchDeletionStore::runSelectionPreview(std::uint64_t generation, std::stop_token stop,
                                                        BranchReferenceSet selection,
                                                        std::vector<BranchDeletionCandidate> candidates) {
    onPool<BranchDeletionPreview>(
        [operation = operations_.loadPreview,
         references = branchDeletionReferenceOrder(selection)](std::stop_token token) {
            return operation(references, true, false, std::nullopt, std::move(token));
        },
        generation, stop,
        [this, selection, candidates](BranchDeletionPreview preview) {
            if (selectedReferences_ != selection) {
                return;
            }
            if (!previewMatchesSelection(preview, candidates, selection)) {
                throw ReviewChanged();
            }
            task_.reset();
            // Merges the new items into the old ones instead of replacing them. If a, b and c were
            // reviewed and only a and c are selected now, those two are updated while b keeps its
            // earlier item, so reviewItem still finds it.
            std::vector<BranchDeletionItem> items = reviewItems_;
            for (const BranchDeletionItem& item : preview.items) {
                const auto kept =
                    std::find_if(items.begin(), items.end(), [&](const BranchDeletionItem& held) {
                        return held.candidate.reference == item.candidate.reference;
                    });
                if (kept != items.end()) {
                    *kept = item;
                } else {
                    items.push_back(item);
                }
            }
            assign(preview_, std::optional(std::move(preview)));
            assign(reviewItems_, std::move(items));
            assign(isLoading_, false);
        },
        isLoading_);
}

// Works only on a loaded cleanup list, and only for a listed branch that is not blocked.
void RepositoryBranchDeletionStore::toggle(const GitReferenceName& reference, bool selected) {
    if (!canEdit() || !isCleanup_ || !hasLoadedCandidates_) {
        return;
    }
    const std::vector<BranchDeletionCandidate> deletable = deletableCandidates();
    if (std::none_of(deletable.begin(), deletable.end(), [&](const BranchDeletionCandidate& candidate) {
            return candidate.reference == reference;
        })) {
        return;
    }
    BranchReferenceSet selection = selectedReferences_;
    // Stops when the set would not change: insert reports false for a branch already selected, and
    // erase reports 0 for one that was not. Going on would discard a valid preview and start
    // another.
    if (selected ? !selection.insert(reference).second : selection.erase(reference) == 0) {
        return;
    }
    assign(selectedReferences_, std::move(selection));
    reviewSelection();
}

// Applies to the branches that the current search shows. With a and b selected and a search that
// shows only b, deselecting leaves a selected.
void RepositoryBranchDeletionStore::selectShown(bool select) {
    if (!canEdit() || !isCleanup_ || !hasLoadedCandidates_) {
        return;
    }
    BranchReferenceSet selection = selectedReferences_;
    for (const BranchDeletionCandidate& candidate : shownCandidates()) {
        if (select) {
            selection.insert(candidate.reference);
        } else {
            selection.erase(candidate.reference);
        }
    }
    // An unchanged selection keeps its preview and its risk acknowledgement.
    if (selection == selectedReferences_) {
        return;
    }
    assign(selectedReferences_, std::move(selection));
    reviewSelection();
}

// ---- single-branch choices ----

void RepositoryBranchDeletionStore::setDeleteLocal(bool value) {
    // The local side can be chosen only when the review began from a local branch.
    if (!canEdit() || isCleanup_ || !contextReference_ ||
        contextReference_->kind != GitReferenceKind::localBranch) {
        return;
    }
    if (value && localDeletionBlocker()) {
        return;
    }
    if (value == deleteLocal_) {
        return;
    }
    // The preview depends on which sides are deleted, so a changed choice needs a new one. The
    // reload also withdraws any risk acknowledgement.
    assign(deleteLocal_, value);
    reload(false);
}

// Cannot be switched on once a check has found the remote branch missing. A refresh clears that
// finding and allows it again.
void RepositoryBranchDeletionStore::setDeleteRemote(bool value) {
    if (!canEdit() || isCleanup_ || value == deleteRemote_ || (value && remoteBranchMissing_)) {
        return;
    }
    assign(deleteRemote_, value);
    reload(false);
}

// An acknowledgement belongs to the preview on display, so it is refused while another is being
// prepared, and each new load or check resets it.
void RepositoryBranchDeletionStore::setRiskAcknowledged(bool value) {
    if (!canEdit() || isLoading_ || isCheckingRemote_) {
        return;
    }
    assign(riskAcknowledged_, value);
}

void RepositoryBranchDeletionStore::setSearchQuery(std::string query) {
    assign(searchQuery_, std::move(query));
}

// ---- remote check ----

void RepositoryBranchDeletionStore::checkRemoteBranch() {
    // canCheckRemote already ensures that preview_ holds a value, which makes the dereference to
    // its right valid.
    if (!canCheckRemote() || !preview_->remoteCandidate || !contextReference_) {
        return;
    }
    const std::optional<GitReferenceName> name = GitReferenceName::make(contextReference_->fullName);
    if (!name) {
        return;
    }
    // Kept as a copy, since the worker uses it and finishRemoteCheck later compares the new
    // preview with it.
    const BranchRemoteDeletionCandidate candidate = *preview_->remoteCandidate;
    invalidate();
    const std::uint64_t generation = generation_;
    std::stop_token stop = beginTask();
    const bool local = deleteLocal_;
    assign(riskAcknowledged_, false);
    assign(errorMessage_, std::optional<std::string>());
    assign(isCheckingRemote_, true);
    // What the check found: the remote's tip, or the session's sentence when the server has no such
    // branch.
    using Checked = std::variant<BranchRemoteDeletionTarget, std::string>;
    onPool<Checked>(
        [operation = operations_.checkRemote, candidate](std::stop_token token) -> Checked {
            try {
                return operation(candidate, std::move(token));
            } catch (const GitCommandFailure& failure) {
                // Only the session's sentence for a missing branch becomes an ordinary result;
                // other failures are rethrown and end up in fail. The match is on the exact
                // message text, so both places must use the same constant.
                if (failure.message != RepositorySession::remoteBranchMissingMessage) {
                    throw;
                }
                return failure.message;
            }
        },
        generation, stop,
        [this, generation, stop, candidate, name = *name, local](Checked checked) {
            if (!deleteRemote_) {
                task_.reset();
                assign(isCheckingRemote_, false);
                return;
            }
            if (const std::string* missing = std::get_if<std::string>(&checked)) {
                // Nothing to delete on the remote: the review goes on without the remote branch.
                task_.reset();
                assign(isCheckingRemote_, false);
                // Set before the reload and kept by it, because only a reload after a refresh
                // clears this field. setDeleteRemote then refuses to switch the remote side back
                // on.
                assign(remoteBranchMissing_, std::optional(SensitiveDataRedactor::redact(*missing)));
                assign(deleteRemote_, false);
                reload(false);
                return;
            }
            const BranchRemoteDeletionTarget target =
                std::get<BranchRemoteDeletionTarget>(std::move(checked));
            // The check is followed by a fresh preview that includes the target found. Both steps
            // share one generation and isCheckingRemote_, so canDelete stays false until the
            // second has finished.
            onPool<BranchDeletionPreview>(
                [operation = operations_.loadPreview, name, local, target](std::stop_token token) {
                    return operation({name}, local, true, target, std::move(token));
                },
                generation, stop,
                [this, candidate, name, target](BranchDeletionPreview preview) {
                    finishRemoteCheck(candidate, name, target, std::move(preview));
                },
                isCheckingRemote_);
        },
        isCheckingRemote_);
}

// Accepts the new preview only if it still describes the same remote candidate, the target just
// found and the branch under review with its tip and upstream state unmoved. On a mismatch it
// throws before any field is written.
void RepositoryBranchDeletionStore::finishRemoteCheck(const BranchRemoteDeletionCandidate& candidate,
                                                      const GitReferenceName& name,
                                                      const BranchRemoteDeletionTarget& target,
                                                      BranchDeletionPreview preview) {
    if (!deleteRemote_) {
        task_.reset();
        assign(isCheckingRemote_, false);
        return;
    }
    // The emptiness test must stay ahead of the front() calls, and the contextReference_ test
    // ahead of its dereferences.
    const bool matches =
        preview.remoteCandidate == std::optional(candidate) &&
        preview.checkedRemote == std::optional(target) && !preview.items.empty() &&
        preview.items.front().candidate.reference == name && contextReference_ &&
        preview.items.front().candidate.objectID == contextReference_->objectID &&
        preview.items.front().candidate.upstreamState == contextReference_->sync.upstreamState;
    if (!matches) {
        throw ReviewChanged();
    }
    task_.reset();
    assign(reviewItems_, preview.items);
    assign(preview_, std::optional(std::move(preview)));
    assign(isCheckingRemote_, false);
}

// ---- deletion ----

void RepositoryBranchDeletionStore::deleteBranches() {
    if (!canDelete()) {
        return;
    }
    invalidate();
    const std::uint64_t generation = generation_;
    std::stop_token stop = beginTask();
    // The acknowledgement and preview are copied now, so the operation receives exactly what the
    // user confirmed.
    const bool acknowledged = riskAcknowledged_;
    const BranchDeletionPreview preview = *preview_;
    assign(confirmedPreview_, std::optional(preview));
    assign(isDeleting_, true);
    // Uses runOnPool directly because a failure here needs more than onPool does: it must also
    // require a fresh review.
    runOnPool<BranchDeletionRun>(
        *pool_, this,
        [operation = operations_.performDeletion, preview, acknowledged, stop] {
            return operation(preview, acknowledged, stop);
        },
        [this, generation, stop](std::optional<BranchDeletionRun> run, std::exception_ptr error) {
            if (!isCurrent(generation, stop)) {
                return;
            }
            task_.reset();
            if (error) {
                // What the failed call left behind is not known: nothing more until a fresh review.
                assign(requiresFreshReview_, true);
                fail(isDeleting_, error);
                return;
            }
            assign(isDeleting_, false);
            assign(result_, std::optional(std::move(run->result)));
            // Reported last, when the result is already in place and isDeleting_ is down, so the
            // handler sees a finished store. Locks can be reported along with a result, not just
            // with a failure.
            if (run->leftGitLocks && onStaleGitLocks_) {
                onStaleGitLocks_(run->leftGitLocks);
            }
        });
}

void RepositoryBranchDeletionStore::refresh() {
    if (!isPresented_ || isClosed_ || isBusy() || !canRefresh()) {
        return;
    }
    if (result_) {
        if (isCleanup_) {
            BranchReferenceSet remaining;
            // Only the local outcome matters for cleanup. If a was deleted, b was not and c was
            // not attempted, the next pass covers b and c.
            for (const BranchDeletionRowResult& row : result_->rows) {
                if (isUnfinished(row.local)) {
                    remaining.insert(row.reference);
                }
            }
            remainingReferences_ = std::move(remaining);
        } else {
            // Keeps only the sides that still have work. If the local step deleted its branch and
            // the remote outcome is unknown, deleteLocal_ becomes false and deleteRemote_ true.
            const auto any = [&](auto step) {
                return std::any_of(
                    result_->rows.begin(), result_->rows.end(),
                    [&](const BranchDeletionRowResult& row) { return isUnfinished(step(row)); });
            };
            assign(deleteLocal_, any([](const BranchDeletionRowResult& row) { return row.local; }));
            assign(deleteRemote_, any([](const BranchDeletionRowResult& row) { return row.remote; }));
        }
    } else if (isCleanup_) {
        // A failed call gave no rows to judge by, so the whole selection is carried over. A
        // single-branch review keeps its current choices in that case.
        remainingReferences_ = selectedReferences_;
    }
    // The result and the fresh-review flag must be cleared before reload, which returns at once
    // while canEdit is false. They are also read above, so they cannot be cleared any earlier.
    assign(result_, std::optional<BranchDeletionResult>());
    assign(confirmedPreview_, std::optional<BranchDeletionPreview>());
    assign(requiresFreshReview_, false);
    assign(riskAcknowledged_, false);
    assign(searchQuery_, std::string());
    // Makes the next load count as a first one: it is filtered by remainingReferences_, and every
    // unblocked branch that passes is selected again.
    hasLoadedCandidates_ = false;
    reload(true);
}

// ---- derived ----

bool RepositoryBranchDeletionStore::canEdit() const {
    // Once there is a result or a failed deletion, the review is frozen, and choices open up again
    // only after refresh.
    return isPresented_ && !isClosed_ && !isDeleting_ && !result_ && !requiresFreshReview_;
}

// True after a failed deletion, or when a row has at least one unfinished side. A fully settled
// result offers no further pass.
bool RepositoryBranchDeletionStore::canRefresh() const {
    if (requiresFreshReview_) {
        return true;
    }
    return result_ &&
           std::any_of(result_->rows.begin(), result_->rows.end(), [](const BranchDeletionRowResult& row) {
               return isUnfinished(row.local) || isUnfinished(row.remote);
           });
}

bool RepositoryBranchDeletionStore::canCheckRemote() const {
    return canEdit() && !isLoading_ && !isCheckingRemote_ && deleteRemote_ && preview_ &&
           preview_->remoteCandidate.has_value();
}

// An error message, a running load or a missing preview each hold deletion back, apart from what
// the preview itself decides.
bool RepositoryBranchDeletionStore::canDelete() const {
    if (!canEdit() || isLoading_ || isCheckingRemote_ || errorMessage_ || !preview_ ||
        !preview_->canDelete()) {
        return false;
    }
    if (isCleanup_ && selectedReferences_.empty()) {
        return false;
    }
    // A remote branch is deleted only from a preview that carries a checked target, so
    // checkRemoteBranch must have succeeded first.
    if (deleteRemote_ && !preview_->checkedRemote) {
        return false;
    }
    return !preview_->requiresRiskAcknowledgement() || riskAcknowledged_;
}

bool RepositoryBranchDeletionStore::requiresRiskAcknowledgement() const {
    return preview_ && preview_->requiresRiskAcknowledgement();
}

// Looks at the first item only, which suits a single-branch review, where finishSingleLoad admits
// just one. reviewItems_ survives a reload, so the answer is still available while the next
// preview loads.
std::optional<std::string> RepositoryBranchDeletionStore::localDeletionBlocker() const {
    if (reviewItems_.empty() || reviewItems_.front().candidate.reservationPaths.empty()) {
        return std::nullopt;
    }
    std::string paths;
    for (const std::string& path : reviewItems_.front().candidate.reservationPaths) {
        // The separator goes before each path except the first, so two paths read "x, y".
        paths += (paths.empty() ? "" : ", ") + isolatedNameText(path);
    }
    return "The local branch is checked out or reserved in a worktree and cannot be deleted: " + paths + ".";
}

std::vector<BranchDeletionCandidate> RepositoryBranchDeletionStore::deletableCandidates() const {
    std::vector<BranchDeletionCandidate> result;
    std::copy_if(candidates_.begin(), candidates_.end(), std::back_inserter(result),
                 [](const BranchDeletionCandidate& candidate) { return !isBlocked(candidate); });
    return result;
}

std::vector<BranchDeletionCandidate> RepositoryBranchDeletionStore::blockedCandidates() const {
    std::vector<BranchDeletionCandidate> result;
    std::copy_if(candidates_.begin(), candidates_.end(), std::back_inserter(result), isBlocked);
    return result;
}

// A query that is blank after trimming matches every name. Both sides are folded alike before the
// substring search, which runs over the full reference, so "heads" matches every name under
// refs/heads/.
bool RepositoryBranchDeletionStore::matchesSearch(std::string_view fullName, std::string_view query) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(query);
    if (trimmed.empty()) {
        return true;
    }
    return caseAndDiacriticFolded(fullName).find(caseAndDiacriticFolded(trimmed)) != std::string::npos;
}

std::vector<BranchDeletionCandidate> RepositoryBranchDeletionStore::shownCandidates() const {
    std::vector<BranchDeletionCandidate> result;
    for (const BranchDeletionCandidate& candidate : candidates_) {
        if (!isBlocked(candidate) && matchesSearch(candidate.reference.text(), searchQuery_)) {
            result.push_back(candidate);
        }
    }
    return result;
}

// Counts selected branches that the search hides, which a deletion would still include. With a, b
// and c selected and a search showing a and d, the count is 2.
std::int64_t RepositoryBranchDeletionStore::hiddenSelectionCount() const {
    BranchReferenceSet shown;
    for (const BranchDeletionCandidate& candidate : shownCandidates()) {
        shown.insert(candidate.reference);
    }
    return std::count_if(selectedReferences_.begin(), selectedReferences_.end(),
                         [&](const GitReferenceName& reference) { return !shown.contains(reference); });
}

// Returns null when the branch has no item. The pointer refers into reviewItems_, so it must not
// be kept past the next change to that list.
const BranchDeletionItem* RepositoryBranchDeletionStore::reviewItem(const GitReferenceName& reference) const {
    const auto found =
        std::find_if(reviewItems_.begin(), reviewItems_.end(),
                     [&](const BranchDeletionItem& item) { return item.candidate.reference == reference; });
    return found == reviewItems_.end() ? nullptr : &*found;
}

std::optional<std::string> RepositoryBranchDeletionStore::busyMessage() const {
    if (isDeleting_) {
        return "Deleting branches\u2026";
    }
    if (isCheckingRemote_) {
        return "Checking remote\u2026";
    }
    if (isLoading_) {
        return "Preparing review\u2026";
    }
    return std::nullopt;
}

// The count in cleanup covers the whole selection, including branches hidden by the search: 1
// gives "Delete 1 Local Branch" and 3 gives "Delete 3 Local Branches".
std::string RepositoryBranchDeletionStore::deleteButtonTitle() const {
    if (isCleanup_) {
        const std::size_t count = selectedReferences_.size();
        return "Delete " + std::to_string(count) + (count == 1 ? " Local Branch" : " Local Branches");
    }
    if (deleteLocal_ && deleteRemote_) {
        return "Delete Local & Remote";
    }
    return deleteRemote_ ? "Delete Remote Branch" : "Delete Local Branch";
}

std::string RepositoryBranchDeletionStore::cleanupScopeTitle() const {
    if (!cleanupPrefix_) {
        return "All local branches";
    }
    // Turns "refs/heads/feature" into "feature/ and its subfolders". A prefix of neither known
    // form is returned as it stands.
    std::string_view folder = *cleanupPrefix_;
    if (folder.starts_with(headsPrefix)) {
        folder.remove_prefix(headsPrefix.size());
    } else if (folder.starts_with(remotesPrefix)) {
        folder.remove_prefix(remotesPrefix.size());
    } else {
        return *cleanupPrefix_;
    }
    return std::string(folder) + "/ and its subfolders";
}

// Counts confirmed deletions only; a row whose local outcome is unknown is left out. Without a
// result the count is 0.
std::int64_t RepositoryBranchDeletionStore::deletedLocalCount() const {
    if (!result_) {
        return 0;
    }
    return std::count_if(result_->rows.begin(), result_->rows.end(),
                         [](const BranchDeletionRowResult& row) { return isDeleted(row.local); });
}

std::int64_t RepositoryBranchDeletionStore::deletedRemoteCount() const {
    if (!result_) {
        return 0;
    }
    return std::count_if(result_->rows.begin(), result_->rows.end(),
                         [](const BranchDeletionRowResult& row) { return isDeleted(row.remote); });
}

// True when the preview covers exactly the selected branches, each with the tip and upstream state
// that the list holds.
bool RepositoryBranchDeletionStore::previewMatchesSelection(
    const BranchDeletionPreview& preview, const std::vector<BranchDeletionCandidate>& candidates,
    const BranchReferenceSet& selection) {
    // Stores pointers into candidates, which remain valid because the map lives only for this
    // call. If a reference occurs twice, emplace keeps the first entry.
    std::unordered_map<GitReferenceName, const BranchDeletionCandidate*> byReference;
    for (const BranchDeletionCandidate& candidate : candidates) {
        byReference.emplace(candidate.reference, &candidate);
    }
    BranchReferenceSet items;
    for (const BranchDeletionItem& item : preview.items) {
        items.insert(item.candidate.reference);
        const auto match = byReference.find(item.candidate.reference);
        if (match == byReference.end() || match->second->objectID != item.candidate.objectID ||
            match->second->upstreamState != item.candidate.upstreamState) {
            return false;
        }
    }
    // Catches branches missing from the preview as well as extra ones. With a and b selected and
    // only a previewed, the loop finds no fault with a, but the sets differ.
    return items == selection;
}

} // namespace vandrel

#include "moc_RepositoryBranchDeletionStore.cpp"
