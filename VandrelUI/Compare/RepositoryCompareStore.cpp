/*
 * Holds a comparison draft of two endpoints and a mode, reads its result on a worker pool, and
 * keeps that result frozen while the draft and the repository move on. compare() loads the draft
 * and recompare() the displayed request; both go through load() to applyComparison(), which
 * replaces the result and hands one file to the diff store. Stale reads are dropped by stop tokens
 * and two counters: revision_ guards the comparison being read, snapshotRevision_ the commit pages
 * of the result shown. Fields mostly change through assign(), which announces real changes. After
 * close(), loading and selecting do nothing.
 */
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Foundation/NaturalNameOrder.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"
#include "VandrelUI/Foundation/SnapshotAdoption.hpp"

#include <QString>
#include <algorithm>

namespace vandrel {

namespace {

// Strips blanks at both ends and keeps those inside: for " a b " the first kept index is 1 and the
// last 3, so 3 - 1 + 1 = 3 characters remain, "a b". Text made only of blanks gives an empty
// string, which also keeps npos out of the subtraction.
std::string compareTrimmed(const std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Both comparison and page failures pass through here, so the exception's text is redacted before
// it reaches errorMessage_.
std::string compareFailureMessage(const std::exception_ptr& error) {
    return SensitiveDataRedactor::redact(describeException(error, ""));
}

// Symbolic references, such as a remote's HEAD, are left out, as are names GitReferenceName
// rejects and kinds other than branches and tags. defaultEndpoint() relies on the same filter
// through references_.
bool isOfferedEndpoint(const GitReference& reference) {
    return !reference.symbolicTarget && GitReferenceName::make(reference.fullName).has_value() &&
           (reference.kind == GitReferenceKind::localBranch ||
            reference.kind == GitReferenceKind::remoteBranch || reference.kind == GitReferenceKind::tag);
}

} // namespace

// A reader given in the configuration is used as it is; the session stands in for a missing one.
// The fallback readers hold their own copy of session_ instead of this, so the work on the pool
// does not reach into the store.
RepositoryCompareStore::RepositoryCompareStore(Configuration configuration)
    : repositorySnapshot_(std::move(configuration.snapshot)), session_(std::move(configuration.session)),
      readComparison_(std::move(configuration.readComparison)),
      readCommitPage_(std::move(configuration.readCommitPage)),
      pool_(configuration.pool != nullptr ? configuration.pool : &WorkerPool::shared()) {
    if (!readComparison_) {
        readComparison_ = [session = session_](const CompareRequest& request, std::stop_token stop) {
            return session->readComparison(request, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!readCommitPage_) {
        readCommitPage_ = [session = session_](const CompareSnapshot& snapshot, CompareSide side,
                                               std::int64_t skip, std::int64_t limit, std::stop_token stop) {
            return session->readCompareCommitPage(snapshot, side, skip, limit,
                                                  TaskContext{}.withStop(std::move(stop)));
        };
    }
    diffReview_ = std::make_unique<RepositoryDiffStore>(RepositoryDiffStore::Configuration{
        .session = session_,
        .preferences = std::move(configuration.preferences),
        .windowState = std::move(configuration.windowState),
        .persistPresentation = std::move(configuration.persistPresentation),
        .probe = std::move(configuration.probe),
        .pool = pool_,
    });
    // A layout passed in is only pointed to. Without one the store makes its own, and ownLayout_
    // keeps it alive behind the same pointer.
    if (configuration.reviewLayout != nullptr) {
        reviewLayout_ = configuration.reviewLayout;
    } else {
        ownLayout_ = std::make_unique<RepositoryReviewLayoutStore>();
        reviewLayout_ = ownLayout_.get();
    }
    updateReferences(repositorySnapshot_.references);
}

// The reads are asked to stop but not waited for; each one ends when it next heeds its token.
RepositoryCompareStore::~RepositoryCompareStore() {
    stop(task_);
    stop(pageTaskA_);
    stop(pageTaskB_);
}

// Only requests the stop and leaves the handle in place, so calling it twice does no harm. Callers
// that want the handle gone reset it themselves.
void RepositoryCompareStore::stop(std::optional<std::stop_source>& task) {
    if (task) {
        task->request_stop();
    }
}

namespace {

// What a page of unique commits is read from: the request, the resolved endpoints and the counts. The
// file list and first pages stay behind, so that a page never copies the whole result.
CompareSnapshot commitPageBasis(const CompareSnapshot& snapshot) {
    return CompareSnapshot{.request = snapshot.request,
                           .endpointA = snapshot.endpointA,
                           .endpointB = snapshot.endpointB,
                           .mergeBaseObjectIDs = {},
                           .diffBaseObjectID = std::nullopt,
                           .diffTargetObjectID = snapshot.diffTargetObjectID,
                           .overview = {},
                           .unsupportedReason = std::nullopt,
                           .uniqueToACount = snapshot.uniqueToACount,
                           .uniqueToBCount = snapshot.uniqueToBCount,
                           .commitsUniqueToA = {},
                           .commitsUniqueToB = {}};
}

} // namespace

// Both parameters deduce the same T, so callers must pass the field's exact type, such as an empty
// std::optional<std::string> rather than std::nullopt. Taking the value by copy lets one member be
// assigned from another. An equal value neither replaces the field nor announces anything.
template <class T>
void RepositoryCompareStore::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

void RepositoryCompareStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

// The base takes the parent's place in the pair, although in endpoint mode it can be a commit
// unrelated to the target's history. An empty result means there is nothing to review file by
// file, and applyComparison() then clears the selection.
std::optional<DiffComparison>
RepositoryCompareStore::reviewComparison(const std::optional<CompareSnapshot>& snapshot) {
    if (!snapshot || snapshot->unsupportedReason || !snapshot->diffBaseObjectID) {
        return std::nullopt;
    }
    return DiffComparison{
        DiffComparison::Commit{.parent = snapshot->diffBaseObjectID, .commit = snapshot->diffTargetObjectID}};
}

// The before side depends on the mode: the ancestor's label with its short ID, or endpoint A. The
// after side is endpoint B in both modes. A side without a commit shows its label alone.
RepositoryDiffStore::SideCaptions RepositoryCompareStore::previewCaptions(const CompareSnapshot& snapshot) {
    const auto caption = [](std::string label, const std::optional<GitObjectID>& commit) {
        return commit ? label + " \u00B7 " + commit->abbreviated() : label;
    };
    // An endpoint chosen by its hash is named by the short form of the commit shown, not by the whole
    // hash followed by its own short form.
    const auto endpointCaption = [&](const CompareResolvedEndpoint& endpoint,
                                     const std::optional<GitObjectID>& commit) {
        if (std::holds_alternative<CompareEndpoint::Commit>(endpoint.selection.value) && commit) {
            return commit->abbreviated();
        }
        // A reference name is shown with its reordering controls made visible.
        return caption(visibleNameText(endpoint.displayName()), commit);
    };
    // The ancestor's label is ours.
    return RepositoryDiffStore::SideCaptions{
        .before = snapshot.request.mode == CompareMode::commonAncestor
                      ? caption(snapshot.fromLabel(), snapshot.diffBaseObjectID)
                      : endpointCaption(snapshot.endpointA, snapshot.diffBaseObjectID),
        .after = endpointCaption(snapshot.endpointB, snapshot.diffTargetObjectID)};
}

// ---- the draft ----

void RepositoryCompareStore::invalidatePendingLoad() {
    // Raising the revision makes the callback of a read already under way drop its result even if
    // that read has finished. The comparison on display is left alone: a changed draft only ends
    // the pending load and clears the error.
    ++revision_;
    stop(task_);
    task_.reset();
    assign(isLoading_, false);
    assign(errorMessage_, std::optional<std::string>());
}

// An equal endpoint returns before the invalidation, so choosing the same one again does not
// cancel a load in progress.
void RepositoryCompareStore::setEndpointA(const std::optional<CompareEndpoint>& endpoint) {
    if (endpoint == endpointA_) {
        return;
    }
    assign(endpointA_, endpoint);
    invalidatePendingLoad();
}

void RepositoryCompareStore::setEndpointB(const std::optional<CompareEndpoint>& endpoint) {
    if (endpoint == endpointB_) {
        return;
    }
    assign(endpointB_, endpoint);
    invalidatePendingLoad();
}

void RepositoryCompareStore::setMode(CompareMode mode) {
    if (mode == mode_) {
        return;
    }
    assign(mode_, mode);
    invalidatePendingLoad();
}

void RepositoryCompareStore::swapEndpoints() {
    // A is copied first because the next line overwrites it. With equal endpoints both setters
    // return early and a running load goes on.
    const std::optional<CompareEndpoint> formerA = endpointA_;
    setEndpointA(endpointB_);
    setEndpointB(formerA);
}

bool RepositoryCompareStore::canCompare() const {
    return !isClosed_ && !isLoading_ && endpointA_ && endpointB_;
}

std::optional<CompareRequest> RepositoryCompareStore::draftRequest() const {
    if (!endpointA_ || !endpointB_) {
        return std::nullopt;
    }
    return CompareRequest{.endpointA = *endpointA_, .endpointB = *endpointB_, .mode = mode_};
}

// An incomplete draft counts as different from a displayed result, while without a result there is
// nothing to differ from. Swapping the endpoints of a result from A to B gives true; swapping them
// back gives false again.
bool RepositoryCompareStore::draftDiffersFromResult() const {
    if (!comparison_) {
        return false;
    }
    const std::optional<CompareRequest> draft = draftRequest();
    return !draft || *draft != comparison_->request;
}

// ---- loading ----

void RepositoryCompareStore::compare() {
    if (!canCompare()) {
        return;
    }
    if (const std::optional<CompareRequest> draft = draftRequest()) {
        load(*draft);
    }
}

void RepositoryCompareStore::recompare() {
    if (isClosed_ || isLoading_ || !comparison_) {
        return;
    }
    // The request comes from the displayed result, not the draft, so edits made since neither
    // enter this load nor get lost.
    load(comparison_->request);
}

void RepositoryCompareStore::load(const CompareRequest& request) {
    if (isClosed_) {
        return;
    }
    // The callback keeps this number and compares it with revision_ on arrival, so only the latest
    // load may apply its result.
    const std::uint64_t revision = ++revision_;
    stop(task_);
    task_.emplace();
    const std::stop_token token = task_->get_token();
    assign(isLoading_, true);
    assign(errorMessage_, std::optional<std::string>());
    ++comparisonReadCount_;
    // The work captures copies of the reader, request and token, so later changes to the draft or
    // to task_ cannot alter a read that has begun.
    runOnPool<CompareSnapshot>(
        *pool_, this, [read = readComparison_, request, token] { return read(request, token); },
        [this, revision, token](std::optional<CompareSnapshot> snapshot, std::exception_ptr error) {
            // Nothing is tidied up here, because whoever stopped the read has already settled
            // isLoading_ and task_.
            if (token.stop_requested() || isClosed_) {
                return;
            }
            if (revision != revision_) {
                return;
            }
            if (error) {
                // A failure ends the load but leaves comparison_ as it was, so the previous result
                // stays on display beside the error.
                assign(isLoading_, false);
                task_.reset();
                assign(errorMessage_, std::optional(compareFailureMessage(error)));
                return;
            }
            applyComparison(std::move(*snapshot));
        });
}

void RepositoryCompareStore::applyComparison(CompareSnapshot snapshot) {
    // Pages still being read belong to the old result and would be appended to the wrong lists.
    // Their tokens are stopped, their flags cleared here since their callbacks will return early,
    // and snapshotRevision_ moves on.
    stop(pageTaskA_);
    stop(pageTaskB_);
    assign(isLoadingMoreA_, false);
    assign(isLoadingMoreB_, false);
    ++snapshotRevision_;

    // Must be taken before comparison_ is replaced below: comparing old and new commit pairs
    // decides whether the diff store can keep what it shows.
    const std::optional<DiffComparison> oldReview = reviewComparison(comparison_);
    std::optional<CompareSnapshot> result(std::move(snapshot));
    const std::optional<DiffComparison> newReview = reviewComparison(result);
    if (oldReview != newReview) {
        diffReview_->reset();
    }
    // Copied out because result is moved into comparison_ a few lines down, while onCompared_
    // still needs the request.
    const CompareRequest request = result->request;
    // These lists start as the result's first pages and grow with loadMoreCommits(), while
    // comparison_ keeps the pages it came with. Applying a result therefore drops any further
    // pages loaded earlier.
    assign(commitsUniqueToA_, result->commitsUniqueToA);
    assign(commitsUniqueToB_, result->commitsUniqueToB);
    assign(comparison_, std::move(result));
    assign(isLoading_, false);
    task_.reset();
    // Runs once comparison_ holds the new result, since a reference may have moved while the read
    // was under way.
    refreshOutdatedReferences();
    if (onCompared_) {
        onCompared_(request);
    }
    if (!newReview) {
        assign(selectedFile_, std::optional<RepositoryPath>());
        diffReview_->reset();
        return;
    }
    const std::vector<DiffFileSummary>& files = comparison_->overview.files;
    std::optional<RepositoryPath> target;
    // The selected file survives if the new result still lists it; otherwise the first file is
    // taken, and an empty list leaves no target. With files x and y and y selected, a result
    // listing x and z selects x.
    if (selectedFile_ && std::any_of(files.begin(), files.end(), [&](const DiffFileSummary& file) {
            return file.path() == *selectedFile_;
        })) {
        target = selectedFile_;
    } else if (!files.empty()) {
        target = files.front().path();
    }
    if (!target) {
        assign(selectedFile_, std::optional<RepositoryPath>());
        diffReview_->reset();
        return;
    }
    assign(selectedFile_, target);
    // The same commit pair and the same path mean the diff store already has this file, so a
    // recompare that finds nothing new does not load it again.
    if (oldReview == newReview && diffReview_->selectedPath() == target) {
        return;
    }
    selectFile(*target);
}

void RepositoryCompareStore::setLoadingMore(CompareSide side, bool loading) {
    assign(side == CompareSide::a ? isLoadingMoreA_ : isLoadingMoreB_, loading);
}

void RepositoryCompareStore::loadMoreCommits(CompareSide side) {
    if (isClosed_ || !comparison_) {
        return;
    }
    // The number already loaded doubles as the offset of the next page: with 100 of 250 commits
    // held, the read skips 100. At 250 of 250 the guard below returns without reading.
    const std::int64_t loaded = static_cast<std::int64_t>(commitsUniqueTo(side).size());
    const std::int64_t total =
        side == CompareSide::a ? comparison_->uniqueToACount : comparison_->uniqueToBCount;
    if (loaded >= total || isLoadingMore(side)) {
        return;
    }
    setLoadingMore(side, true);
    // The page is tied to snapshotRevision_ and not to revision_, because editing the draft raises
    // revision_ while the displayed result, and so this page, stays valid.
    const std::uint64_t revision = snapshotRevision_;
    std::optional<std::stop_source>& task = side == CompareSide::a ? pageTaskA_ : pageTaskB_;
    // The handle replaced is released, not stopped: the flag above keeps two pages of a side apart.
    task.emplace();
    const std::stop_token token = task->get_token();
    ++pageReadCount_;
    runOnPool<CompareCommitPage>(
        *pool_, this,
        [read = readCommitPage_, basis = commitPageBasis(*comparison_), side, loaded, token] {
            return read(basis, side, loaded, pageLimit, token);
        },
        [this, side, revision, token](std::optional<CompareCommitPage> page, std::exception_ptr error) {
            // A page dropped here leaves its flag alone: applyComparison() and cancelLoading()
            // have cleared it already, and it may by now belong to a newer page.
            if (token.stop_requested() || isClosed_ || revision != snapshotRevision_) {
                return;
            }
            if (error) {
                // The commits already held stay, and clearing the flag lets the same page be asked
                // for again.
                setLoadingMore(side, false);
                assign(errorMessage_, std::optional(compareFailureMessage(error)));
                return;
            }
            if (!page->commits.empty()) {
                // Appended in place: the commits already held are neither copied nor compared.
                std::vector<CompareCommit>& commits = side == CompareSide::a ? commitsUniqueToA_ : commitsUniqueToB_;
                commits.insert(commits.end(), std::make_move_iterator(page->commits.begin()),
                               std::make_move_iterator(page->commits.end()));
                // The insertion bypasses assign(), so the change has to be announced by hand.
                announce();
            }
            setLoadingMore(side, false);
        });
}

void RepositoryCompareStore::cancelLoading() {
    // Ends the comparison read and both page reads but keeps the displayed result. Both counters
    // rise so that finished reads whose callbacks are still to come are dropped too. The diff
    // store is suspended, not closed, and present() can reload it.
    ++revision_;
    stop(task_);
    task_.reset();
    stop(pageTaskA_);
    stop(pageTaskB_);
    assign(isLoading_, false);
    assign(isLoadingMoreA_, false);
    assign(isLoadingMoreB_, false);
    ++snapshotRevision_;
    diffReview_->suspendLoading();
}

// ---- the result ----

void RepositoryCompareStore::setFileSearchText(const std::string& text) {
    assign(fileSearchText_, text);
}

std::vector<DiffFileSummary> RepositoryCompareStore::visibleFiles() const {
    if (!comparison_) {
        return {};
    }
    // Trimming happens only for the filter; fileSearchText_ keeps the text as typed, blanks
    // included.
    return FileReviewFilter{.query = compareTrimmed(fileSearchText_)}.filterFiles(
        comparison_->overview.files);
}

void RepositoryCompareStore::selectFile(const RepositoryPath& path) {
    if (isClosed_ || !comparison_) {
        return;
    }
    const std::optional<DiffComparison> review = reviewComparison(comparison_);
    if (!review) {
        return;
    }
    const std::vector<DiffFileSummary>& files = comparison_->overview.files;
    // A path missing from the frozen result is ignored, which leaves the selection and the shown
    // diff unchanged.
    if (std::none_of(files.begin(), files.end(),
                     [&](const DiffFileSummary& file) { return file.path() == path; })) {
        return;
    }
    assign(selectedFile_, std::optional(path));
    diffReview_->reviewComparisonPath(path, *review, previewCaptions(*comparison_));
}

// ---- references and the window ----

void RepositoryCompareStore::updateReferences(const GitReferenceList& references) {
    // Indexes into the snapshot's list, which the store keeps instead of a copy of every reference.
    std::vector<std::pair<QString, std::uint32_t>> keyed;
    for (std::size_t index = 0; index < references.size(); ++index) {
        if (isOfferedEndpoint(references[index])) {
            keyed.emplace_back(QString::fromStdString(references[index].fullName),
                               static_cast<std::uint32_t>(index));
        }
    }
    // Names equal in that order still need one: their code units decide.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& left, const auto& right) {
        const int order = compareNaturalOrder(left.first, right.first);
        return order != 0 ? order < 0 : left.first < right.first;
    });
    // Positions in the original list, arranged in name order. If a symbolic reference is at 0,
    // refs/heads/b at 1 and refs/heads/a at 2, keyed holds 1 and 2 and the result is 2, 1.
    std::vector<std::uint32_t> sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : keyed) {
        sorted.push_back(entry.second);
    }
    GitReferenceSelection offered(references, std::move(sorted));
    // Has to be computed before offered is moved into references_.
    const bool changed = offered != references_;
    // Kept even when equal, so that the store holds the new snapshot's list rather than the old one.
    references_ = std::move(offered);
    if (changed) {
        announce();
    }
}

// Prefers the checked-out branch: a head named "topic" becomes "refs/heads/topic" if that name is
// among the offered references. Otherwise, as with a detached HEAD, the current commit is used,
// and without a commit there is no default.
std::optional<CompareEndpoint> RepositoryCompareStore::defaultEndpoint() const {
    const BranchState& branch = repositorySnapshot_.status.branch;
    if (branch.headName) {
        const std::string name = "refs/heads/" + *branch.headName;
        if (const std::optional<GitReferenceName> reference = GitReferenceName::make(name);
            reference && std::any_of(references_.begin(), references_.end(),
                                     [&](const GitReference& offered) { return offered.fullName == name; })) {
            return CompareEndpoint::reference(*reference);
        }
    }
    if (branch.objectID) {
        return CompareEndpoint::commit(*branch.objectID);
    }
    return std::nullopt;
}

void RepositoryCompareStore::present(const std::optional<CompareEndpoint>& endpointB) {
    if (isClosed_) {
        return;
    }
    // Picks up a diff read that cancelLoading() suspended.
    if (!diffReview_->isClosed() && diffReview_->hasSuspendedRead()) {
        diffReview_->reload();
    }
    // The default only fills an empty A, so an endpoint chosen earlier is kept. B is replaced only
    // when the caller names one.
    if (!endpointA_) {
        setEndpointA(defaultEndpoint());
    }
    if (endpointB) {
        setEndpointB(endpointB);
    }
}

void RepositoryCompareStore::updateSnapshot(const RepositorySnapshot& snapshot) {
    if (isClosed_) {
        return;
    }
    // The comparison needs the old snapshot, so it comes before adoptSnapshot(). The outdated
    // check comes last because it looks names up in the adopted references.
    if (snapshot.references != repositorySnapshot_.references) {
        updateReferences(snapshot.references);
    }
    adoptSnapshot(repositorySnapshot_, snapshot);
    refreshOutdatedReferences();
}

std::optional<std::string>
RepositoryCompareStore::outdatedReferenceName(const CompareResolvedEndpoint& endpoint) const {
    const auto* reference = std::get_if<CompareEndpoint::Reference>(&endpoint.selection.value);
    // An endpoint chosen by commit hash has no name that could move, so it never counts as
    // outdated.
    if (reference == nullptr) {
        return std::nullopt;
    }
    const std::string name(reference->reference.text());
    const std::vector<GitReference>& current = repositorySnapshot_.references;
    const auto found = std::find_if(current.begin(), current.end(), [&](const GitReference& candidate) {
        return candidate.fullName == name;
    });
    // A reference that was deleted counts as outdated just like one that now points to another
    // object.
    if (found == current.end() || found->objectID != endpoint.rawObjectID) {
        return name;
    }
    return std::nullopt;
}

void RepositoryCompareStore::refreshOutdatedReferences() {
    std::vector<std::string> outdated;
    if (comparison_) {
        // Names are listed with A's before B's, and a reference used for both endpoints appears
        // twice.
        for (const CompareResolvedEndpoint* endpoint : {&comparison_->endpointA, &comparison_->endpointB}) {
            if (std::optional<std::string> name = outdatedReferenceName(*endpoint)) {
                outdated.push_back(std::move(*name));
            }
        }
    }
    assign(outdatedReferences_, std::move(outdated));
}

void RepositoryCompareStore::close() {
    // Set first so that loads, pages and selections are refused, and callbacks ignored, while the
    // state is cleared below.
    isClosed_ = true;
    cancelLoading();
    ++snapshotRevision_;
    assign(comparison_, std::optional<CompareSnapshot>());
    assign(selectedFile_, std::optional<RepositoryPath>());
    assign(outdatedReferences_, std::vector<std::string>());
    assign(commitsUniqueToA_, std::vector<CompareCommit>());
    assign(commitsUniqueToB_, std::vector<CompareCommit>());
    diffReview_->close();
    // Releases the callback together with whatever it captured.
    onCompared_ = nullptr;
}

} // namespace vandrel

#include "moc_RepositoryCompareStore.cpp"
