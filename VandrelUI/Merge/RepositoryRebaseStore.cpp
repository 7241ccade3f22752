/*
 * Carries a repository window's rebase from the choice of a target branch, through a preview, to
 * the receipt of how it ended. Reads and commands run on the worker pool and bring their results
 * back to the store, where a generation number or a stop token tells an answer that still counts
 * from one that was overtaken. The snapshot is the shared state: applySnapshot replaces it,
 * rebuilds the targets, judges the preview and notices that a rebase has ended. Skipping and
 * aborting first need a review of the stopped operation, and that review is handed to the session
 * with the command. The presentation holds the lock against a second command, so it is set before
 * work is queued and released when the result or a matching event arrives.
 */
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/TextComparison.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"
#include "VandrelUI/Foundation/SnapshotAdoption.hpp"

#include <QDateTime>
#include <QScopeGuard>
#include <QString>
#include <QTimer>
#include <algorithm>

namespace vandrel {

namespace {

// A preview read the session gave up because something overtook it (a refresh of the repository, say)
// is asked again this many times, this far apart, before its cancellation ends the read.
constexpr int rebaseOvertakenReadRetries = 10;
// With 10 retries a read is attempted at most 11 times, and the waits between them add up to about
// 400 ms before the cancellation is accepted.
constexpr int rebaseOvertakenReadRetryMilliseconds = 40;

// Text made of blanks alone gives an empty string, which the target search takes as no filter.
std::string rebaseTrimmed(const std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    // At least one character is not blank here, so the last position exists. For two blanks,
    // "main" and one blank, first is 2 and last is 5, which gives a length of 4.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text ends up in the preview sheet, the confirmation or the receipt bar, so it passes the
// redactor before it is stored anywhere.
std::string rebaseFailureMessage(const std::exception_ptr& error) {
    return SensitiveDataRedactor::redact(describeException(error));
}

// Absent when the full name does not make a reference name, so callers compare or test the result
// before they use it.
std::optional<GitReferenceName> rebaseReferenceName(const GitReference& reference) {
    return GitReferenceName::make(reference.fullName);
}

// The pointer leads into the snapshot's own list and holds only until that snapshot is replaced or
// changed. Null means that no reference has the name, or that the one found is symbolic and the
// caller did not allow that.
const GitReference* rebaseFindReference(const RepositorySnapshot& snapshot, const GitReferenceName& name,
                                        bool allowSymbolic) {
    for (const GitReference& reference : snapshot.references) {
        // A reference whose name could not be made compares unequal to any real name, so it is
        // passed over without a check of its own.
        if ((allowSymbolic || !reference.symbolicTarget) && rebaseReferenceName(reference) == name) {
            return &reference;
        }
    }
    return nullptr;
}

// The branch at `objectID`: a local one before a remote one, never `except` (the branch being rebased).
std::optional<GitReferenceName> rebaseBranchAt(const RepositorySnapshot& snapshot,
                                               const std::optional<GitObjectID>& objectID,
                                               const std::optional<GitReferenceName>& except) {
    if (!objectID) {
        return std::nullopt;
    }
    // The kind is the outer loop so that a local branch wins even when a remote one at the same
    // commit stands earlier in the snapshot.
    for (const GitReferenceKind kind : {GitReferenceKind::localBranch, GitReferenceKind::remoteBranch}) {
        for (const GitReference& reference : snapshot.references) {
            std::optional<GitReferenceName> name = rebaseReferenceName(reference);
            // With `except` absent the last test excludes nothing, because a present name differs
            // from an absent one.
            if (reference.kind == kind && !reference.symbolicTarget && reference.objectID == *objectID &&
                name && name != except) {
                return name;
            }
        }
    }
    return std::nullopt;
}

// Null for a command that is no rebase. The pointer leads into the event, so it must not be kept
// longer than the event.
const RebaseAction* rebaseEventAction(const RepositoryOperationEvent& event) {
    const auto* rebase = std::get_if<RepositoryCommand::Rebase>(&event.command.value);
    return rebase ? &rebase->action : nullptr;
}

bool isRebaseContext(const std::optional<RepositoryOperationContext>& context) {
    return context && context->kind == RepositoryOperationKind::rebase;
}

// The operations whose skip or abort confirmation is bound to a review read here.
bool isReviewedStopContext(const std::optional<RepositoryOperationContext>& context) {
    return context && (context->kind == RepositoryOperationKind::rebase ||
                       context->kind == RepositoryOperationKind::cherryPick ||
                       context->kind == RepositoryOperationKind::revert);
}

// What a failed skip, abort or continue says. A confirmation refused because its review no longer holds
// reads it again by itself (it has no Refresh button), and says so instead of the session's sentence.
std::string stopFailureMessage(const std::exception_ptr& error, bool reviewedAgain) {
    return reviewedAgain ? std::string(RebaseStoreText::stopReviewedAgain) : rebaseFailureMessage(error);
}

// Divided as a double so that the fraction of a second stays: 1500 ms becomes 1.5 s.
Date rebaseNow() {
    return Date::fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000);
}

} // namespace

// Each call the configuration leaves empty is replaced by the session's own. Those replacements
// hold the shared session and not the store, so work still on the pool keeps the session alive
// whatever happens to the store.
RepositoryRebaseStore::RepositoryRebaseStore(Configuration configuration)
    : presentation_(configuration.presentation ? std::move(configuration.presentation)
                                               : std::make_shared<RepositoryOperationPresentation>()),
      session_(std::move(configuration.session)), snapshot_(std::move(configuration.snapshot)),
      readPreview_(std::move(configuration.readPreview)), runRebase_(std::move(configuration.runRebase)),
      execute_(std::move(configuration.execute)), reviewStop_(std::move(configuration.reviewStop)),
      executeReviewed_(std::move(configuration.executeReviewed)),
      resultSnapshot_(std::move(configuration.resultSnapshot)),
      pool_(configuration.pool != nullptr ? configuration.pool : &WorkerPool::shared()) {
    if (!readPreview_) {
        readPreview_ = [session = session_](const RebaseTarget& target, std::int64_t limit,
                                            std::stop_token stop) {
            return session->readRebasePreview(target, limit, 0, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!runRebase_) {
        runRebase_ = [session = session_](const RebasePreview& preview, std::stop_token stop) {
            return session->runRebase(preview, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!execute_) {
        execute_ = [session = session_](const RebaseAction& action, std::stop_token stop) {
            return session->execute(RepositoryCommand::rebase(action), false, std::nullopt,
                                    TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!reviewStop_) {
        reviewStop_ = [session = session_](std::stop_token stop) {
            return session->reviewOperationStop(TaskContext{}.withStop(std::move(stop)));
        };
    }
    // Unlike `execute_`, this one passes the review along with the command, so that the session
    // can refuse when the review no longer holds.
    if (!executeReviewed_) {
        executeReviewed_ = [session = session_](const RepositoryCommand& command,
                                                const OperationStopReview& review, std::stop_token stop) {
            return session->performReviewedOperationStop(command, review,
                                                         TaskContext{}.withStop(std::move(stop)));
        };
    }
    // applySnapshot rebuilds the targets only when references or the branch name differ, so the
    // first snapshot needs its list built here.
    refreshCandidates();
}

// Asks the outstanding work to stop and does not wait for it here. The functions queued on the
// pool own copies of what they need and do not touch the store; the result handlers do.
RepositoryRebaseStore::~RepositoryRebaseStore() {
    stop(previewTask_);
    stop(operationTask_);
    stop(stopReviewTask_);
}

// The stop source stays in place after the request. A later emplace starts a new stop state, while
// tokens handed out before remain stopped.
void RepositoryRebaseStore::stop(std::optional<std::stop_source>& task) {
    if (task) {
        task->request_stop();
    }
}

// Both parameters deduce the same T, which is why callers spell out an empty optional of the exact
// type and cannot pass std::nullopt. An equal value is dropped, so observers hear nothing about a
// write that changes nothing.
template <class T>
void RepositoryRebaseStore::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

// Goes through the notice and not straight to the signal, so that the many fields one step writes
// do not each raise their own signal.
void RepositoryRebaseStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

// Absent without a branch name or with a detached HEAD. A name does not prove that the branch has
// a commit, so loadPreview and presentPreview check the object ID as well.
std::optional<GitReferenceName> RepositoryRebaseStore::currentBranchReference() const {
    const std::optional<std::string>& head = snapshot_.status.branch.headName;
    if (!head || *head == BranchState::detachedHeadName) {
        return std::nullopt;
    }
    // The status holds the short name, while references are compared by full name: "main" becomes
    // "refs/heads/main".
    return GitReferenceName::make("refs/heads/" + *head);
}

// Stored as typed, blanks included. targetCandidateRows trims and folds its own copy when it
// searches.
void RepositoryRebaseStore::setTargetQuery(std::string value) {
    assign(targetQuery_, std::move(value));
}

// Only the flag changes. Closing the sheet neither stops a read under way nor drops the preview.
void RepositoryRebaseStore::setPreviewPresented(bool value) {
    assign(isPreviewPresented_, value);
}

// Opening the confirmation starts the read of a review, and closing it ends the review unless the
// abort confirmation is still open, since the two share one.
void RepositoryRebaseStore::setSkipConfirmationPresented(bool value) {
    // Taken before the flag is written. Setting true on a confirmation that is already open must
    // not throw away the review on show and read it again.
    const bool opens = value && !isSkipConfirmationPresented_;
    assign(isSkipConfirmationPresented_, value);
    if (opens) {
        beginStopReview();
    } else if (!value && !isAbortConfirmationPresented_) {
        endStopReview();
    }
}

// The counterpart of the skip confirmation: the shared review ends only when neither of the two is
// open.
void RepositoryRebaseStore::setAbortConfirmationPresented(bool value) {
    const bool opens = value && !isAbortConfirmationPresented_;
    assign(isAbortConfirmationPresented_, value);
    if (opens) {
        beginStopReview();
    } else if (!value && !isSkipConfirmationPresented_) {
        endStopReview();
    }
}

// ---- the review of a stopped rebase ----

void RepositoryRebaseStore::beginStopReview() {
    // Replaces whatever review is there or being read. The setters call it when a confirmation
    // opens, and reviewStopAgain calls it when a review was refused as out of date.
    stop(stopReviewTask_);
    // The handler below keeps this number. If read 4 is still out when read 5 begins, the answer
    // to 4 finds 5 in the field and is dropped.
    const std::uint64_t generation = ++stopReviewGeneration_;
    // The former review goes before the new one is asked for, so that a confirmation given
    // meanwhile is not paired with a state that may have passed.
    assign(stopReview_, std::optional<OperationStopReview>());
    assign(stopReviewMessage_, std::optional<std::string>());
    // The abort confirmation serves cherry-pick and revert too; a merge has a sheet of its own.
    if (!isReviewedStopContext(snapshot_.operationContext)) {
        // The raised generation keeps an overtaken read from clearing this flag, so it is cleared
        // here when no new read follows.
        assign(isStopReviewLoading_, false);
        return;
    }
    // Remembered because the snapshot may lose its operation while the confirmation is open.
    // stopEndedMessage compares the two.
    assign(stopConfirmationKind_, std::optional(snapshot_.operationContext->kind));
    assign(isStopReviewLoading_, true);
    stopReviewTask_.emplace();
    const std::stop_token token = stopReviewTask_->get_token();
    runOnPool<OperationStopReview>(
        *pool_, this, [review = reviewStop_, token] { return review(token); },
        [this, generation](std::optional<OperationStopReview> review, std::exception_ptr error) {
            // Checked before anything is written. An overtaken answer would otherwise switch off
            // the loading state of the read that replaced it.
            if (generation != stopReviewGeneration_) {
                return;
            }
            assign(isStopReviewLoading_, false);
            if (error) {
                // A cancelled read leaves neither a review nor a message, since nothing was
                // learned about the repository.
                if (!isCancellation(error)) {
                    assign(stopReviewMessage_, std::optional(rebaseFailureMessage(error)));
                }
                return;
            }
            assign(stopReview_, std::move(review));
        });
}

void RepositoryRebaseStore::reviewStopAgain(std::optional<std::string> message) {
    // With both confirmations closed there is nobody to show a new review to, and a read would
    // leave state that no closing setter clears.
    if (!isSkipConfirmationPresented_ && !isAbortConfirmationPresented_) {
        return;
    }
    // Must come before the message is set, because beginStopReview clears the message. A read that
    // succeeds leaves the given message in place; one that fails puts its own there.
    beginStopReview();
    if (message) {
        assign(stopReviewMessage_, std::move(message));
    }
}

// Tells the open abort confirmation that what it asked about is over. Absent while the skip
// confirmation alone is open, or for a kind of operation that has no such sentence.
std::optional<std::string_view> RepositoryRebaseStore::stopEndedMessage() const {
    if (!isAbortConfirmationPresented_ || !stopConfirmationKind_) {
        return std::nullopt;
    }
    const std::optional<std::string_view> ended = operationStopEndedMessage(*stopConfirmationKind_);
    const std::optional<RepositoryOperationContext>& context = snapshot_.operationContext;
    // If the confirmation opened for a cherry-pick, a snapshot that still has a cherry-pick gives
    // no message, while one with no operation or with a rebase does. The refusal flag gives it
    // even though the snapshot still shows the old operation.
    if (!ended || (!isStopRefusedAsEnded_ && context && context->kind == *stopConfirmationKind_)) {
        return std::nullopt;
    }
    return ended;
}

// Remembers an ending that the snapshot may not show yet. Ignored with the abort confirmation
// closed; endStopReview clears it.
void RepositoryRebaseStore::noteStopEnded() {
    if (isAbortConfirmationPresented_) {
        assign(isStopRefusedAsEnded_, true);
    }
}

// Clears the remembered kind and the ended flag too, which beginStopReview leaves alone so that
// reading again does not forget them. Raising the generation makes the answer still on its way
// count for nothing.
void RepositoryRebaseStore::endStopReview() {
    stop(stopReviewTask_);
    ++stopReviewGeneration_;
    assign(stopReview_, std::optional<OperationStopReview>());
    assign(isStopReviewLoading_, false);
    assign(stopReviewMessage_, std::optional<std::string>());
    assign(stopConfirmationKind_, std::optional<RepositoryOperationKind>());
    assign(isStopRefusedAsEnded_, false);
}

// Writes both flags directly and not through their setters, so that the shared review is ended
// once, whichever confirmation was open.
void RepositoryRebaseStore::closeStopConfirmations() {
    assign(isSkipConfirmationPresented_, false);
    assign(isAbortConfirmationPresented_, false);
    endStopReview();
}

// ---- targets and the preview ----

void RepositoryRebaseStore::refreshCandidates() {
    // The branch being rebased cannot be its own target, so it is left out of the local and remote
    // branches gathered below. With a detached HEAD there is no such branch to leave out.
    const std::optional<GitReferenceName> current = currentBranchReference();
    std::vector<GitReference> kept;
    for (const GitReference& reference : snapshot_.references) {
        const bool branch = reference.kind == GitReferenceKind::localBranch ||
                            reference.kind == GitReferenceKind::remoteBranch;
        if (branch && !reference.symbolicTarget && rebaseReferenceName(reference) != current) {
            kept.push_back(reference);
        }
    }
    // Stable, so that branches whose short names compare equal keep the order the snapshot gave
    // them.
    std::stable_sort(kept.begin(), kept.end(), [](const GitReference& left, const GitReference& right) {
        return localizedStandardCompare(left.shortName, right.shortName) < 0;
    });
    // Built from the sorted list, one entry for each branch in the same order. A row found in this
    // text is therefore directly an index into the sorted candidates.
    JoinedSearchText<QString> keys;
    keys.ends.reserve(kept.size());
    for (const GitReference& reference : kept) {
        const QString full = QString::fromStdString(reference.fullName).toCaseFolded();
        const QString shortName = QString::fromStdString(reference.shortName).toCaseFolded();
        keys.addPart(full);
        // For "refs/heads/main" the short name "main" is already inside the full one, so adding it
        // again would only lengthen the text to be searched.
        if (!full.contains(shortName)) {
            keys.addPart(shortName);
        }
        keys.endEntry();
    }
    // The keys and the list change together, since a row of one must mean the same branch in the
    // other. The list is a new vector, so anyone still holding the former pointer keeps an
    // unchanged one.
    candidateKeys_ = std::move(keys);
    sortedCandidates_ = std::make_shared<const std::vector<GitReference>>(std::move(kept));
}

// Gives indices into the sorted candidates in rising order, so the filtered list keeps the sort
// order. The full names are searched too: "heads" finds the local branches, and " MAIN " finds
// "refs/heads/main".
std::vector<int> RepositoryRebaseStore::targetCandidateRows() const {
    // Both sides case-folded once, so that the rows cost one exact search over all of their names
    // (Qt's case-insensitive comparison folds the same way, character by character).
    const QString needle = QString::fromStdString(rebaseTrimmed(targetQuery_)).toCaseFolded();
    const std::size_t count = candidateKeys_.ends.size();
    std::vector<int> rows;
    rows.reserve(count);
    // An empty or blank query shows every candidate, without a search.
    if (needle.isEmpty()) {
        for (std::size_t row = 0; row < count; ++row) {
            rows.push_back(static_cast<int>(row));
        }
        return rows;
    }
    std::vector<char> matched(count, 0);
    markEntriesHolding(QStringView(candidateKeys_.text), candidateKeys_.ends, QStringView(needle), matched);
    for (std::size_t row = 0; row < count; ++row) {
        if (matched[row] != 0) {
            rows.push_back(static_cast<int>(row));
        }
    }
    return rows;
}

// Copies the references out, so the result stays usable after a new snapshot has replaced the
// candidates.
std::vector<GitReference> RepositoryRebaseStore::targetCandidates() const {
    std::vector<GitReference> shown;
    for (const int row : targetCandidateRows()) {
        shown.push_back((*sortedCandidates_)[static_cast<std::size_t>(row)]);
    }
    return shown;
}

// Ignores the current branch, a symbolic reference and a name that cannot be made, and keeps the
// former choice in those cases. The choice is recorded by name, which lets showAllCommits and
// refreshPreview find the branch again after it has moved.
void RepositoryRebaseStore::selectTarget(const GitReference& reference) {
    const std::optional<GitReferenceName> name = rebaseReferenceName(reference);
    if (!name || name == currentBranchReference() || reference.symbolicTarget) {
        return;
    }
    assign(selectedTargetReference_, name);
    loadPreview(reference, firstCommitLimit);
}

// Reads the whole preview again with the larger limit; it does not append to the shown commits.
// The branch is looked up in the current snapshot, so its present commit is used.
void RepositoryRebaseStore::showAllCommits() {
    if (!selectedTargetReference_) {
        return;
    }
    if (const GitReference* reference = rebaseFindReference(snapshot_, *selectedTargetReference_, true)) {
        loadPreview(*reference, allCommitsLimit);
    }
}

// Goes back to the first limit, even if all commits were shown before.
void RepositoryRebaseStore::refreshPreview() {
    if (!selectedTargetReference_) {
        return;
    }
    if (const GitReference* reference = rebaseFindReference(snapshot_, *selectedTargetReference_, true)) {
        loadPreview(*reference, firstCommitLimit);
    } else {
        // The chosen branch has left the snapshot. The message joins a preview that may still be
        // there, which isPreviewStale then reports as stale.
        assign(previewErrorMessage_, std::optional(std::string(RebaseStoreText::targetUnavailable)));
    }
}

void RepositoryRebaseStore::loadPreview(const GitReference& reference, std::int64_t limit) {
    const std::optional<GitReferenceName> source = currentBranchReference();
    const std::optional<GitObjectID>& sourceObject = snapshot_.status.branch.objectID;
    const std::optional<GitReferenceName> targetName = rebaseReferenceName(reference);
    // A preview needs a current branch that has a commit, which rules out a detached HEAD and a
    // branch without commits.
    if (!source || !sourceObject || !targetName) {
        assign(previewErrorMessage_, std::optional(std::string(RebaseStoreText::targetUnavailable)));
        return;
    }
    // Fixes both ends by name and by commit. isPreviewStale later compares these commits with the
    // snapshot to see whether either branch moved.
    const RebaseTarget target{.sourceReference = *source,
                              .expectedSourceObjectID = *sourceObject,
                              .targetReference = *targetName,
                              .targetObjectID = reference.objectID};
    stop(previewTask_);
    const std::uint64_t generation = ++previewGeneration_;
    // The former preview stays on show during the read. canStartRebase refuses while this flag is
    // set, so it cannot be started in that time.
    assign(isPreviewLoading_, true);
    assign(previewErrorMessage_, std::optional<std::string>());
    previewTask_.emplace();
    const std::stop_token token = previewTask_->get_token();

    // One attempt; an attempt the session gave up because it was overtaken is made again a little later.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [this, weakAttempt = std::weak_ptr(attempt), target, limit, generation,
                token](int retriesLeft) {
        // Counts attempts and not calls of loadPreview, so a read that is overtaken twice and then
        // succeeds adds 3.
        ++previewReadCount_;
        // The stored function knows itself by a weak pointer, because a strong one would be a
        // cycle that is never freed. The result handler takes a strong one, which keeps the
        // function alive once loadPreview has returned.
        runOnPool<RebasePreview>(
            *pool_, this, [read = readPreview_, target, limit, token] { return read(target, limit, token); },
            [this, self = weakAttempt.lock(), generation, token,
             retriesLeft](std::optional<RebasePreview> preview, std::exception_ptr error) {
                // Errors are judged by the generation alone: a stopped read can still end with one.
                if (generation != previewGeneration_) {
                    return;
                }
                if (error) {
                    // Past the generation check, a cancellation with this read's own token
                    // unstopped came from the session, and that is the case worth another attempt.
                    if (isCancellation(error)) {
                        if (retriesLeft > 0 && self && !token.stop_requested()) {
                            // The store is the timer's context object, so Qt drops the call if the
                            // store is destroyed during the wait.
                            QTimer::singleShot(rebaseOvertakenReadRetryMilliseconds, this,
                                               [self, retriesLeft, token] {
                                                   // A newer loadPreview may have stopped this read
                                                   // during the wait. Nothing is reset then, because
                                                   // the loading state belongs to the newer one.
                                                   if (!token.stop_requested()) {
                                                       (*self)(retriesLeft - 1);
                                                   }
                                               });
                            return;
                        }
                        // The retries are used up. Loading ends without an error message, and the
                        // preview shown before stays.
                        assign(isPreviewLoading_, false);
                        return;
                    }
                    // A real failure takes the old preview away, so that no rebase can be started
                    // from it beneath an error.
                    assign(preview_, std::optional<RebasePreview>());
                    assign(isPreviewLoading_, false);
                    assign(previewErrorMessage_, std::optional(rebaseFailureMessage(error)));
                    return;
                }
                if (token.stop_requested()) {
                    return;
                }
                assign(preview_, std::move(preview));
                assign(isPreviewLoading_, false);
            });
    };
    // Each outstanding read holds the attempt, so that it can schedule the next one.
    (*attempt)(rebaseOvertakenReadRetries);
}

void RepositoryRebaseStore::presentPreview(const std::optional<GitReference>& reference) {
    const std::optional<GitReferenceName> current = currentBranchReference();
    // A rebase cannot begin during another operation, or without a current branch that has a
    // commit and is among the references. The sheet opens all the same, to show the reason.
    if (snapshot_.operationContext || !current || !snapshot_.status.branch.objectID ||
        rebaseFindReference(snapshot_, *current, true) == nullptr) {
        assign(previewErrorMessage_, std::optional(std::string(RebaseStoreText::checkOutLocalBranch)));
        assign(isPreviewPresented_, true);
        return;
    }
    // Cleared before the candidates are asked for further down; a leftover query would restrict
    // the branch picked by default.
    assign(targetQuery_, std::string());
    assign(preview_, std::optional<RebasePreview>());
    assign(previewErrorMessage_, std::optional<std::string>());
    assign(isPreviewPresented_, true);
    // Asked to rebase the current branch onto itself, it falls through to the default target
    // instead.
    if (reference && rebaseReferenceName(*reference) != current) {
        selectTarget(*reference);
        return;
    }
    // The default target is the tracked upstream if the snapshot still has it. Symbolic references
    // are excluded in that lookup, since selectTarget would refuse one.
    if (const GitReference* branch = rebaseFindReference(snapshot_, *current, true)) {
        if (const auto* tracked =
                std::get_if<BranchUpstreamState::Tracked>(&branch->sync.upstreamState.value)) {
            if (const GitReference* upstream = rebaseFindReference(snapshot_, tracked->upstream, false)) {
                selectTarget(*upstream);
                return;
            }
        }
    }
    // Without a usable upstream, the first branch in sorted order is chosen, if there is one.
    const std::vector<GitReference> candidates = targetCandidates();
    if (!candidates.empty()) {
        selectTarget(candidates.front());
    }
}

// No preview counts as not stale. Otherwise both branches must still stand at the commits the
// preview was read for: one new commit on the target is enough to make it stale.
bool RepositoryRebaseStore::isPreviewStale() const {
    if (!preview_) {
        return false;
    }
    const RebaseTarget& target = preview_->target;
    const bool sourceHolds = std::any_of(
        snapshot_.references.begin(), snapshot_.references.end(), [&](const GitReference& reference) {
            return rebaseReferenceName(reference) == target.sourceReference &&
                   reference.objectID == target.expectedSourceObjectID;
        });
    const GitReference* onto = rebaseFindReference(snapshot_, target.targetReference, false);
    return !sourceHolds || onto == nullptr || onto->objectID != target.targetObjectID;
}

// ---- the rebase ----

bool RepositoryRebaseStore::canStartRebase() const {
    // A preview of another disposition cannot be started. Any entry in the status changes blocks
    // the start as well, as does a read that is about to replace the preview.
    return preview_ &&
           (preview_->disposition == RebaseDisposition::fastForward ||
            preview_->disposition == RebaseDisposition::diverged) &&
           !isPreviewStale() && snapshot_.status.changes.empty() && !snapshot_.operationContext &&
           !isPreviewLoading_ && !presentation_->isPerforming();
}

void RepositoryRebaseStore::startRebase() {
    // Asked again here, because the snapshot or the lock may have changed since the caller last
    // looked.
    if (!canStartRebase()) {
        return;
    }
    // A copy, since the field can be replaced while the rebase runs. The worker and the later
    // receipt must both speak of the preview that was started.
    const RebasePreview preview = *preview_;
    // The receipts of earlier rebases and merges go, so that an old outcome is not read as that of
    // the rebase now running.
    presentation_->setRebaseReceipt(std::nullopt);
    presentation_->setMergeReceipt(std::nullopt);
    // The lock is taken before the work is queued, so a second call in the meantime is turned away
    // by canStartRebase.
    presentation_->setPerforming(true);
    assign(previewErrorMessage_, std::optional<std::string>());
    // Kept for applySnapshot and finishRebase. A rebase that runs through without stopping may
    // never appear in a snapshot, and these two fields are then the only sign that one took place.
    startedPreview_ = preview;
    lastAction_ = RebaseAction::startTarget(preview.target);
    stop(operationTask_);
    operationTask_.emplace();
    const std::stop_token token = operationTask_->get_token();
    ++rebaseStartCount_;
    runOnPool<RepositorySnapshot>(
        *pool_, this, [run = runRebase_, preview, token] { return run(preview, token); },
        [this, token](std::optional<RepositorySnapshot> snapshot, std::exception_ptr error) {
            // Looked at before the stop token, so that a failure releases the lock even if a stop
            // was requested. The sheet stays open and shows the message.
            if (error) {
                presentation_->setPerforming(false);
                assign(previewErrorMessage_, std::optional(rebaseFailureMessage(error)));
                // A start refused before any rebase began leaves nothing to end: a later snapshot
                // without a rebase must not read as this rebase's end.
                if (!isRebaseContext(snapshot_.operationContext) &&
                    std::holds_alternative<RebaseAction::StartTarget>(
                        lastAction_.value_or(RebaseAction::abort()).value)) {
                    // The last action may already be gone, as forgetRebase clears it. The abort
                    // given as fallback in the test above just makes it false and is not run.
                    startedPreview_.reset();
                    lastAction_.reset();
                }
                return;
            }
            if (token.stop_requested()) {
                return;
            }
            presentation_->setPerforming(false);
            assign(isPreviewPresented_, false);
            takeResult(*snapshot);
        });
}

void RepositoryRebaseStore::takeResult(const RepositorySnapshot& snapshot) {
    // The store takes the result first, so a receipt for a finished rebase is already in place
    // when the window is told.
    applySnapshot(snapshot);
    if (resultSnapshot_) {
        resultSnapshot_(snapshot);
    }
}

// Continue, skip and abort of a rebase that the snapshot shows as under way. Skip and abort also
// need a confirmed review; an action that is neither goes without one.
void RepositoryRebaseStore::perform(const RebaseAction& action) {
    if (!isRebaseContext(snapshot_.operationContext) || presentation_->isPerforming()) {
        return;
    }
    const bool skips = std::holds_alternative<RebaseAction::Skip>(action.value);
    const bool aborts = std::holds_alternative<RebaseAction::Abort>(action.value);
    std::optional<OperationStopReview> review;
    if (skips || aborts) {
        if (!canConfirmStop()) {
            return;
        }
        // Copied, because closing the confirmation clears the field while the command may still
        // need the review.
        review = stopReview_;
    }
    if (skips) {
        // Notes where the rebase stands before the command runs. settlePendingSkip can only tell
        // that the skip took effect by comparing with this.
        pendingSkip_ = PendingSkip{.commit = snapshot_.operationContext->currentCommitObjectID,
                                   .step = snapshot_.operationContext->step};
    }
    lastAction_ = action;
    presentation_->setPerforming(true);
    presentation_->setDiagnostic(std::nullopt);
    // While it is above zero, finishRebase gives a receipt even to a rebase begun elsewhere,
    // because an action of this window may have ended it.
    ++runningActions_;
    stop(operationTask_);
    operationTask_.emplace();
    const std::stop_token token = operationTask_->get_token();
    std::function<RepositorySnapshot()> run;
    if (review) {
        run = [execute = executeReviewed_, command = RepositoryCommand::rebase(action), review = *review,
               token] { return execute(command, review, token); };
    } else {
        run = [execute = execute_, action, token] { return execute(action, token); };
    }
    runOnPool<RepositorySnapshot>(*pool_, this, std::move(run),
                                  [this, token, reviewed = review.has_value()](
                                      std::optional<RepositorySnapshot> snapshot, std::exception_ptr error) {
                                      // Runs on every way out of the handler and only at its end.
                                      // Counting down before takeResult would make finishRebase
                                      // miss that this action ended the rebase.
                                      const auto returned = qScopeGuard([this] { --runningActions_; });
                                      if (error) {
                                          // A refused skip skipped nothing.
                                          pendingSkip_.reset();
                                          presentation_->setPerforming(false);
                                          // Only a command sent with a review can be refused
                                          // because that review changed, and only then is it read
                                          // again.
                                          const bool changed = reviewed && isReviewChangedRefusal(error);
                                          const std::string message = stopFailureMessage(error, changed);
                                          presentation_->setDiagnostic(message);
                                          if (changed) {
                                              // The confirmation stays open and shows the repository as it is
                                              // now, to be confirmed again or cancelled.
                                              reviewStopAgain(message);
                                          } else if (reviewed) {
                                              // After any other failure the confirmation closes,
                                              // and the message remains as the diagnostic.
                                              closeStopConfirmations();
                                          }
                                          return;
                                      }
                                      if (token.stop_requested()) {
                                          return;
                                      }
                                      presentation_->setPerforming(false);
                                      if (reviewed) {
                                          closeStopConfirmations();
                                      }
                                      // Applying the snapshot settles the pending skip, so the
                                      // skip is counted here before the line below drops one that
                                      // had no effect.
                                      takeResult(*snapshot);
                                      // Still at the commit it stopped at: Git refused the skip.
                                      pendingSkip_.reset();
                                  });
}

// Counts a skip once the repository shows that it happened. A snapshot with the same commit and
// step leaves it pending.
void RepositoryRebaseStore::settlePendingSkip(const RepositorySnapshot& snapshot) {
    if (!pendingSkip_) {
        return;
    }
    const std::optional<RepositoryOperationContext>& context = snapshot.operationContext;
    // A change of either commit or step is enough: step 3 becoming step 4 counts one skip. The end
    // of the rebase counts too, which covers skipping its last commit.
    const bool moved = !isRebaseContext(context) || context->currentCommitObjectID != pendingSkip_->commit ||
                       context->step != pendingSkip_->step;
    if (moved) {
        pendingSkip_.reset();
        ++skippedCount_;
        // The counter is raised directly and not through assign, so the change has to be announced
        // here.
        announce();
    }
}

void RepositoryRebaseStore::applySnapshot(const RepositorySnapshot& snapshot) {
    // Copied before the snapshot is adopted, because the end of a rebase shows only in the
    // difference between the old context and the new.
    const std::optional<RepositoryOperationContext> oldContext = snapshot_.operationContext;
    // Also compared before adoption. Sorting and folding all names again is spared when neither
    // the references nor the branch name changed.
    const bool candidatesMayDiffer = snapshot.references != snapshot_.references ||
                                     snapshot.status.branch.headName != snapshot_.status.branch.headName;
    if (adoptSnapshot(snapshot_, snapshot)) {
        announce();
    }
    if (candidatesMayDiffer) {
        refreshCandidates();
    }
    // Comes before finishRebase, so that a skip which ended the rebase is still in the receipt's
    // count.
    settlePendingSkip(snapshot_);
    // The preview stays on show with the reason beneath it, while canStartRebase refuses it by the
    // same test.
    if (preview_ && isPreviewStale()) {
        assign(previewErrorMessage_, std::optional(std::string(RebaseStoreText::sourceOrTargetChanged)));
    }
    if (isRebaseContext(oldContext)) {
        // Any operation still in the snapshot means that nothing is told yet. Once it is gone, the
        // receipt is written and the lock released, whether or not the command's own result has
        // arrived.
        if (!snapshot_.operationContext) {
            finishRebase(oldContext, snapshot_);
            presentation_->setDiagnostic(std::nullopt);
            presentation_->setPerforming(false);
        }
        return;
    }
    // Covers a rebase started here that was over before any snapshot showed it as active.
    if (startedPreview_ && !snapshot_.operationContext && lastAction_ &&
        std::holds_alternative<RebaseAction::StartTarget>(lastAction_->value)) {
        const RebaseTarget& target = startedPreview_->target;
        // Only a branch that left the commit the rebase started from was rebased; one still there was
        // never touched (a refused start, say), and one that is gone cannot be told about.
        const GitReference* branch = rebaseFindReference(snapshot_, target.sourceReference, true);
        // If the branch started at commit A and still stands at A, everything is forgotten; if it
        // now stands at B, a receipt follows.
        if (branch == nullptr || branch->objectID == target.expectedSourceObjectID) {
            forgetRebase();
            return;
        }
        // No snapshot held a context for this rebase, so one is put together from the started
        // target. Its origin lets it pass finishRebase's first check, and the number of replayed
        // commits comes from the preview, as the total is absent.
        finishRebase(RepositoryOperationContext{.kind = RepositoryOperationKind::rebase,
                                                .phase = RepositoryOperationContextPhase::active,
                                                .origin = RepositoryOperationOrigin::vandrel,
                                                .branchReference = target.sourceReference,
                                                .originalHEAD = target.expectedSourceObjectID,
                                                .targetReference = target.targetReference,
                                                .targetObjectID = target.targetObjectID,
                                                .currentCommitObjectID = std::nullopt,
                                                .currentCommitSubject = std::nullopt,
                                                .step = std::nullopt,
                                                .total = std::nullopt,
                                                .merge = std::nullopt},
                     snapshot_);
    }
}

// finishRebase ends with this on each of its ways out, so the next rebase starts with no skips
// counted and no earlier preview or action.
void RepositoryRebaseStore::forgetRebase() {
    startedPreview_.reset();
    pendingSkip_.reset();
    assign(skippedCount_, 0);
    lastAction_.reset();
}

void RepositoryRebaseStore::finishRebase(const std::optional<RepositoryOperationContext>& context,
                                         const RepositorySnapshot& snapshot) {
    // A rebase begun elsewhere (in a terminal, or by a pull) gets a receipt only when an action of this
    // window ended it; one ended elsewhere tells nothing here.
    if (!context || context->kind != RepositoryOperationKind::rebase ||
        (context->origin != RepositoryOperationOrigin::vandrel && runningActions_ == 0)) {
        forgetRebase();
        return;
    }
    // The names and commits below come from the operation's context first, and from this started
    // target where the context lacks them.
    const std::optional<RebaseTarget> started =
        startedPreview_ ? std::optional(startedPreview_->target) : std::nullopt;
    const std::optional<GitReferenceName> branchReference =
        context->branchReference ? context->branchReference
                                 : (started ? std::optional(started->sourceReference) : std::nullopt);
    // A rebase begun elsewhere has no target of this window's: Git's own state names the commit it
    // replays onto, told by the branch that points at it where one does.
    const std::optional<GitReferenceName> targetReference =
        context->targetReference ? context->targetReference
        : started                ? std::optional(started->targetReference)
                                 : rebaseBranchAt(snapshot, context->targetObjectID, branchReference);
    const std::optional<GitObjectID> originalHEAD =
        context->originalHEAD ? context->originalHEAD
                              : (started ? std::optional(started->expectedSourceObjectID) : std::nullopt);
    // The repository decides how the rebase ended, whoever ended it: a branch back at the commit it
    // started from was aborted, a branch elsewhere was rebased, a branch that is gone tells nothing.
    bool aborted = lastAction_ && std::holds_alternative<RebaseAction::Abort>(lastAction_->value);
    // The last action decides only when the branch name or its original commit is unknown.
    // Otherwise the commits do: after a continue, a branch found back at its original commit is
    // told as aborted.
    if (branchReference) {
        const GitReference* branch = rebaseFindReference(snapshot, *branchReference, true);
        if (branch == nullptr) {
            forgetRebase();
            return;
        }
        if (originalHEAD) {
            aborted = branch->objectID == *originalHEAD;
        }
    }
    const OperationReceiptOutcome outcome =
        aborted ? OperationReceiptOutcome::aborted : OperationReceiptOutcome::completed;
    // Stays 0 for an aborted rebase, and when neither a preview nor a total is known. From a total
    // of 5 with 2 skipped it becomes 3, and it does not fall below 0.
    std::int64_t replayed = 0;
    if (!aborted && startedPreview_) {
        replayed = std::max<std::int64_t>(0, startedPreview_->replayCount);
    } else if (!aborted && context->total) {
        // Without a preview of its own, the commits Git applied: those of its list not skipped.
        replayed = std::max<std::int64_t>(0, *context->total - skippedCount_);
    }
    // Setting a receipt also removes that of the last other command from the bar. The random
    // identifier keeps two rebases with the same outcome from comparing equal, so the second one
    // is announced as well.
    presentation_->setRebaseReceipt(OperationReceipt::make(
        UUID::random(), RepositoryOperationKind::rebase, outcome, branchReference, targetReference, replayed,
        std::max(0, skippedCount_), snapshot.status.branch.objectID, rebaseNow()));
    forgetRebase();
}

// Follows the session's rebase events, including those of commands this store did not send, so the
// lock and the diagnostic reflect them too. Other commands' events are ignored.
void RepositoryRebaseStore::handleOperationEvent(const RepositoryOperationEvent& event) {
    const RebaseAction* action = rebaseEventAction(event);
    if (action == nullptr) {
        return;
    }
    // Recorded for each phase, so that finishRebase knows the last action even if it did not come
    // through perform.
    lastAction_ = *action;
    std::visit(
        [this](const auto& phase) {
            using Phase = std::decay_t<decltype(phase)>;
            if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Started>) {
                presentation_->setPerforming(true);
            } else if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Progress>) {
                presentation_->setDiagnostic(phase.message);
            } else if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Paused> ||
                                 std::is_same_v<Phase, RepositoryOperationPhase::Failed>) {
                // A pause releases the lock as a failure does, since perform refuses to continue,
                // skip or abort while the lock is held.
                presentation_->setDiagnostic(phase.message);
                presentation_->setPerforming(false);
            } else if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Completed>) {
                // A completed command leaves no progress line behind. The outcome itself is told
                // by the receipt, which comes from the snapshot and not from this event.
                presentation_->setDiagnostic(std::nullopt);
                presentation_->setPerforming(false);
            }
        },
        event.phase.value);
}

} // namespace vandrel

#include "moc_RepositoryRebaseStore.cpp"
