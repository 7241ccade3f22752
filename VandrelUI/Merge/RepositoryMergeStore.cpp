/*
 * Keeps the state behind a merge sheet and behind a merge that stopped part-way, and runs the Git
 * work for both on a worker pool. Choosing a source starts a paged preview read, the preview can
 * lead to a push plan, and starting the merge uses both; a merge that lands with a plan goes
 * straight on to its push. Reads carry a stop token and a generation number, so that the end of an
 * overtaken read changes nothing. Commands are kept apart by the performing flag of the
 * presentation object, which is shared with the rebase store. Command results and outside
 * refreshes both enter through applySnapshot, which recomputes the sources and the token of the
 * stopped merge.
 */
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/TextComparison.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Foundation/SnapshotAdoption.hpp"

#include <QString>
#include <QTimer>
#include <algorithm>

namespace vandrel {

namespace {

// A read the session gave up because something overtook it (a refresh of the repository, say) is asked
// again this many times, this far apart, before its cancellation is shown as the failure.
constexpr int mergeOvertakenReadRetries = 10;
// With ten retries the waits alone add up to 400 ms, and one request can make up to eleven reads.
constexpr int mergeOvertakenReadRetryMilliseconds = 40;

// Text made only of blanks gives an empty string. Otherwise the second search must find something,
// because a non-blank exists: for "  ab \n" the first is at 2 and the last at 3, so 3 - 2 + 1 = 2
// characters are kept.
std::string mergeTrimmed(const std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text ends up in fields the user sees, so it is redacted here, before it is stored.
std::string mergeFailureMessage(const std::exception_ptr& error) {
    return SensitiveDataRedactor::redact(describeException(error));
}

// The session's refusal after a push that did not land already says that the merge stayed local.
std::string pushFailureMessage(const std::exception_ptr& error) {
    std::string message = mergeFailureMessage(error);
    if (message.starts_with(MergeStoreText::mergeSucceededLocally)) {
        return message;
    }
    return std::string(MergeStoreText::pushFailedPrefix) + message;
}

// Pushes and rebases give false, so their phases never reach the merge diagnostics set in
// handleOperationEvent.
bool mergeStoreCommandEvent(const RepositoryCommand& command) {
    return std::holds_alternative<RepositoryCommand::StartMerge>(command.value) ||
           std::holds_alternative<RepositoryCommand::CompleteMerge>(command.value) ||
           std::holds_alternative<RepositoryCommand::AbortMerge>(command.value);
}

// Empty when make does not accept the full name. Two empty results compare equal, which callers
// have to keep in mind when they match references by this name.
std::optional<GitReferenceName> mergeSourceName(const GitReference& reference) {
    return GitReferenceName::make(reference.fullName);
}

} // namespace

// Each function in the configuration stands in for a session call; those left empty are filled in
// below. The defaults capture a copy of the session handle and not the store, so the work on the
// pool never touches the store's fields.
RepositoryMergeStore::RepositoryMergeStore(Configuration configuration)
    : presentation_(configuration.presentation ? std::move(configuration.presentation)
                                               : std::make_shared<RepositoryOperationPresentation>()),
      session_(std::move(configuration.session)), snapshot_(std::move(configuration.snapshot)),
      readPreview_(std::move(configuration.readPreview)),
      readPreviewPage_(std::move(configuration.readPreviewPage)),
      startMerge_(std::move(configuration.startMerge)),
      preparePushPlan_(std::move(configuration.preparePushPlan)),
      pushMergedCommit_(std::move(configuration.pushMergedCommit)),
      completeMerge_(std::move(configuration.completeMerge)),
      abortMerge_(std::move(configuration.abortMerge)),
      resultSnapshot_(std::move(configuration.resultSnapshot)),
      leftGitLocks_(std::move(configuration.leftGitLocks)),
      pool_(configuration.pool != nullptr ? configuration.pool : &WorkerPool::shared()) {
    // Built from the members and not from the configuration, whose values were already moved out
    // above. Both stores get the same presentation, so the performing flag and the diagnostics are
    // common to merge and rebase.
    rebase_ = configuration.rebase
                  ? std::move(configuration.rebase)
                  : std::make_shared<RepositoryRebaseStore>(RepositoryRebaseStore::Configuration{
                        .session = session_,
                        .snapshot = snapshot_,
                        .presentation = presentation_,
                        .resultSnapshot = resultSnapshot_,
                        .pool = pool_,
                    });
    // Has to come before the default for readPreview_ is set. After it, readPreview_ would never
    // be empty, and further pages would always go through this wrapper instead of the session's
    // readMergePreviewPage.
    if (!readPreviewPage_ && readPreview_) {
        readPreviewPage_ = [read = readPreview_](const MergePreview& shown, std::int64_t limit,
                                                 std::int64_t skip, std::stop_token stop) {
            return read(shown.target.incomingReference, limit, skip, std::move(stop));
        };
    }
    if (!readPreview_) {
        readPreview_ = [session = session_](const GitReferenceName& reference, std::int64_t limit,
                                            std::int64_t skip, std::stop_token stop) {
            return session->readMergePreview(reference, limit, skip, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!readPreviewPage_) {
        readPreviewPage_ = [session = session_](const MergePreview& shown, std::int64_t limit,
                                                std::int64_t skip, std::stop_token stop) {
            return session->readMergePreviewPage(shown, limit, skip, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!startMerge_) {
        startMerge_ = [session = session_](const MergePreview& preview, MergeMode mode,
                                           const std::optional<std::string>& message, std::stop_token stop) {
            return session->startMerge(preview, mode, message, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!preparePushPlan_) {
        preparePushPlan_ = [session = session_](const MergePreview& preview, const PushTarget& target,
                                                std::stop_token stop) {
            return session->prepareMergePushPlan(preview, target, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!pushMergedCommit_) {
        pushMergedCommit_ = [session = session_](const MergedCommitPushTarget& target, std::stop_token stop) {
            return session->pushMergedCommit(target, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!completeMerge_) {
        completeMerge_ = [session = session_](const MergeOperationToken& token, const std::string& message,
                                              std::stop_token stop) {
            return session->completeMerge(token, message, TaskContext{}.withStop(std::move(stop)));
        };
    }
    if (!abortMerge_) {
        abortMerge_ = [session = session_](const MergeOperationToken& token, std::stop_token stop) {
            return session->abortMerge(token, TaskContext{}.withStop(std::move(stop)));
        };
    }
    // Both work from the initial snapshot, so a store created while a merge is already stopped has
    // its token and its message from the start.
    refreshSources();
    syncRestoredOperationToken();
}

RepositoryMergeStore::~RepositoryMergeStore() {
    // This only asks the work to stop and does not wait for it; the work holds its own copies of
    // what it needs.
    stop(previewTask_);
    stop(operationTask_);
    stop(pushPreviewTask_);
    // Their ends will not come back to a store that is gone.
    for (const UUID& operation : inFlight_) {
        RepositoryOperationsInFlight::shared().remove(operation);
    }
}

// The id is kept twice: in the shared registry, and in the store's own set so that the destructor
// can withdraw what is still open. Each call needs a leaveInFlight in the end callback, on failure
// as well as on success.
UUID RepositoryMergeStore::enterInFlight() {
    const UUID operation = UUID::random();
    inFlight_.insert(operation);
    RepositoryOperationsInFlight::shared().insert(operation);
    return operation;
}

void RepositoryMergeStore::leaveInFlight(const UUID& operation) {
    // The shared entry is removed only if this store still held the id, so a second call for the
    // same id does nothing.
    if (inFlight_.erase(operation) > 0) {
        RepositoryOperationsInFlight::shared().remove(operation);
    }
}

// Leaves the stop source in place. Callers that start over reset or replace it themselves, and
// tokens already handed out keep reporting the stop.
void RepositoryMergeStore::stop(std::optional<std::stop_source>& task) {
    if (task) {
        task->request_stop();
    }
}

// An equal value causes no notice, which lets callers reset many fields without checking them
// first. T is deduced from both arguments, so a caller has to pass the field's exact type: an
// empty std::optional<std::string>, for example, and not std::nullopt.
template <class T>
void RepositoryMergeStore::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

// The signal does not say which field changed, so a listener has to read back whatever it shows.
void RepositoryMergeStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

void RepositoryMergeStore::setHasUnsavedResolutionDrafts(bool value) {
    assign(hasUnsavedResolutionDrafts_, value);
}

void RepositoryMergeStore::setQuery(std::string value) {
    assign(query_, std::move(value));
}

// No new read is needed for another mode: requiresMergeCommit puts the mode to the preview already
// held.
void RepositoryMergeStore::setMode(MergeMode value) {
    assign(mode_, value);
}

void RepositoryMergeStore::setMessage(std::string value) {
    assign(message_, std::move(value));
}

// ---- the window's interface ----

void RepositoryMergeStore::applySnapshot(const RepositorySnapshot& snapshot) {
    rebase_->applySnapshot(snapshot);
    // Has to be worked out before adoptSnapshot, which may replace the very snapshot_ it is
    // compared with. The branch name counts as well as the references, because the current branch
    // is left out of the sources.
    const bool sourcesMayDiffer = snapshot.references != snapshot_.references ||
                                  snapshot.status.branch.headName != snapshot_.status.branch.headName;
    if (adoptSnapshot(snapshot_, snapshot)) {
        announce();
    }
    if (sourcesMayDiffer) {
        refreshSources();
    }
    // Runs for every snapshot; when the token is the same as before it returns at once and leaves
    // the typed message alone.
    syncRestoredOperationToken();
}

void RepositoryMergeStore::handleOperationEvent(const RepositoryOperationEvent& event) {
    // The rebase store gets every event, before the filter below drops those that do not belong to
    // a merge.
    rebase_->handleOperationEvent(event);
    if (!mergeStoreCommandEvent(event.command)) {
        return;
    }
    // A merge that starts and stops for conflicts did what it could; a completion or an abort that leaves
    // the merge stopped did not.
    const bool starts = std::holds_alternative<RepositoryCommand::StartMerge>(event.command.value);
    std::visit(
        [this, starts](const auto& phase) {
            using Phase = std::decay_t<decltype(phase)>;
            // The result of the run decides when it ends: a start or a line that arrives after it would
            // show a finished command as still running.
            if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Started>) {
                // The count goes up before the work is queued and down first thing in its end
                // callback. At zero, a Started event is either late or from a merge this store did
                // not run, and no end callback would clear the flag again.
                if (mergeRunsUnderWay_ > 0) {
                    presentation_->setPerforming(true);
                }
            } else if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Progress>) {
                setDiagnostic(phase.message);
            } else if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Paused>) {
                // The choice of setter matters later: completionStatus offers a retry only when
                // the diagnostic is marked as a failure.
                if (starts) {
                    presentation_->setDiagnostic(phase.message);
                } else {
                    presentation_->setFailureDiagnostic(phase.message);
                }
            } else if constexpr (std::is_same_v<Phase, RepositoryOperationPhase::Failed>) {
                presentation_->setFailureDiagnostic(phase.message);
            }
        },
        event.phase.value);
}

// ---- sources and the sheet ----

std::optional<std::string> RepositoryMergeStore::currentBranchName() const {
    // A detached HEAD arrives in the same field under a special name. Without this check
    // currentBranchReference would build a branch reference out of it.
    const std::optional<std::string>& head = snapshot_.status.branch.headName;
    if (!head || *head == BranchState::detachedHeadName) {
        return std::nullopt;
    }
    return head;
}

// For "main" this gives refs/heads/main. It is empty without a branch, and also when make refuses
// the name, which startBlocker reports as having no local branch.
std::optional<GitReferenceName> RepositoryMergeStore::currentBranchReference() const {
    const std::optional<std::string> name = currentBranchName();
    return name ? GitReferenceName::make("refs/heads/" + *name) : std::nullopt;
}

// Rebuilds the list of branches and tags that can be merged, and has to run whenever the
// references or the current branch change.
void RepositoryMergeStore::refreshSources() {
    const std::optional<GitReferenceName> current = currentBranchReference();
    // Indexes into the snapshot's list, which the store keeps instead of a copy of every source.
    const GitReferenceList& references = snapshot_.references;
    std::vector<std::uint32_t> kept;
    for (std::size_t index = 0; index < references.size(); ++index) {
        const GitReference& reference = references[index];
        const bool mergeable = reference.kind == GitReferenceKind::localBranch ||
                               reference.kind == GitReferenceKind::remoteBranch ||
                               reference.kind == GitReferenceKind::tag;
        // Symbolic references only point at another entry, and the current branch cannot be merged
        // into itself. With a detached HEAD current is empty, so every branch with an accepted
        // name stays in the list.
        if (mergeable && !reference.symbolicTarget && mergeSourceName(reference) != current) {
            kept.push_back(static_cast<std::uint32_t>(index));
        }
    }
    // Sorting by full name keeps local branches, remote branches and tags in separate groups,
    // since the names begin with refs/heads/, refs/remotes/ and refs/tags/. Names that compare
    // equal keep the snapshot's order.
    std::stable_sort(kept.begin(), kept.end(), [&](std::uint32_t left, std::uint32_t right) {
        return localizedStandardCompare(references[left].fullName, references[right].fullName) < 0;
    });
    GitReferenceSelection sources(references, std::move(kept));
    // Compared before the move below, which overwrites the old list.
    const bool changed = sources != sortedSources_;
    // Kept even when equal, so that the store holds the new snapshot's list rather than the old one.
    sortedSources_ = std::move(sources);
    if (changed) {
        announce();
    }
}

// An empty name would match a source whose own name was not accepted, so selectSource rules out an
// empty name before it asks here.
bool RepositoryMergeStore::isListedSource(const std::optional<GitReferenceName>& name) const {
    return std::any_of(sortedSources_.begin(), sortedSources_.end(),
                       [&](const GitReference& source) { return mergeSourceName(source) == name; });
}

std::vector<GitReference> RepositoryMergeStore::filteredSources() const {
    // A blank query shows every source. Otherwise either name may contain the text in any letter
    // case: "  Feat " finds feature/x, and "tags/" finds the tags through their full names.
    const QString needle = QString::fromStdString(mergeTrimmed(query_));
    if (needle.isEmpty()) {
        return sortedSources_.copied();
    }
    std::vector<GitReference> shown;
    for (const GitReference& source : sortedSources_) {
        if (QString::fromStdString(source.shortName).contains(needle, Qt::CaseInsensitive) ||
            QString::fromStdString(source.fullName).contains(needle, Qt::CaseInsensitive)) {
            shown.push_back(source);
        }
    }
    return shown;
}

// Searches the current list each time, so it is empty once a refresh has dropped the chosen
// source, even though selectedReference_ still names it.
std::optional<GitReference> RepositoryMergeStore::selectedSource() const {
    for (const GitReference& source : sortedSources_) {
        if (mergeSourceName(source) == selectedReference_) {
            return source;
        }
    }
    return std::nullopt;
}

void RepositoryMergeStore::present(const std::optional<GitReference>& source) {
    // Done first, so that reads still running belong to an old generation and cannot write into
    // the fields cleared below.
    cancelPreview();
    resetPushState();
    assign(query_, std::string());
    assign(mode_, MergeMode::fastForwardWhenPossible);
    assign(message_, std::string());
    // Must be cleared before selectSource runs, which ignores a source that is already selected;
    // reopening the sheet on the same branch would otherwise load nothing.
    assign(selectedReference_, std::optional<GitReferenceName>());
    assign(preview_, std::optional<MergePreview>());
    assign(commits_, std::vector<MergeCommit>());
    assign(previewError_, std::optional<std::string>());
    assign(isPresented_, true);
    // A source that is not in the list, such as the current branch, still opens the sheet, only
    // with nothing chosen.
    if (source && isListedSource(mergeSourceName(*source))) {
        selectSource(*source);
    }
}

void RepositoryMergeStore::selectSource(const GitReference& source) {
    // While a command runs the selection has to stay with the merge it was started for.
    if (presentation_->isPerforming()) {
        return;
    }
    const std::optional<GitReferenceName> name = mergeSourceName(source);
    if (!name || name == currentBranchReference() || source.symbolicTarget || !isListedSource(name) ||
        name == selectedReference_) {
        return;
    }
    assign(selectedReference_, name);
    // A push plan belongs to one preview and goes with it. pushAfterMerge_ stays as it was, and
    // loadPreview asks for a new plan once the new preview is there.
    assign(pushPlan_, std::optional<MergePushPlan>());
    assign(pushError_, std::optional<std::string>());
    cancelPushPreview();
    assign(preview_, std::optional<MergePreview>());
    assign(commits_, std::vector<MergeCommit>());
    const std::optional<std::string> branch = currentBranchName();
    // Replaces whatever was typed for the previous source. With the short name feature and the
    // branch main the text is "Merge 'feature' into main".
    assign(message_, "Merge '" + source.shortName + "' into " +
                         (branch ? *branch : std::string(MergeStoreText::currentBranch)));
    // Comes last because it reads selectedReference_, set above.
    loadPreview(false);
}

void RepositoryMergeStore::dismiss() {
    // The sheet cannot be closed under a running command, since a failed merge or push writes its
    // message to it.
    if (presentation_->isPerforming()) {
        return;
    }
    // The selection, the preview and a completed merge are left as they are; present clears them
    // when the sheet opens again.
    assign(isPresented_, false);
    cancelPreview();
    cancelPushPreview();
}

// ---- the preview ----

void RepositoryMergeStore::cancelPreview() {
    // A read started at generation 4 finds 5 when it ends and drops its result, even if it
    // finished before noticing the stop. Since such a read returns without touching the loading
    // flags, they have to be cleared here.
    ++generation_;
    stop(previewTask_);
    previewTask_.reset();
    assign(isPreviewLoading_, false);
    assign(isLoadingMore_, false);
}

void RepositoryMergeStore::loadPreview(bool loadMore) {
    if (presentation_->isPerforming() || !selectedReference_) {
        return;
    }
    const GitReferenceName reference = *selectedReference_;
    // Must come before the generation is copied on the next line, or the new read would count as
    // overtaken from the start.
    cancelPreview();
    const std::uint64_t generation = generation_;
    // Remembered so that a further page can be checked against the state the list began with.
    const std::optional<MergeTarget> shownTarget =
        preview_ ? std::optional(preview_->target) : std::optional<MergeTarget>();
    // The list itself is the position: with 120 commits held, the next page skips 120. A fresh
    // preview starts at 0 and replaces the list.
    const std::int64_t skip = loadMore ? static_cast<std::int64_t>(commits_.size()) : 0;
    const std::int64_t limit = loadMore ? furtherPageLimit : firstPageLimit;
    // A further page of the preview shown is read from it; its commits are not needed for that.
    std::optional<MergePreview> shown;
    // If shown stays empty, the attempt falls back to readPreview_ with the same limit and skip.
    if (loadMore && preview_ && preview_->target.incomingReference == reference) {
        shown = MergePreview::make(preview_->target, preview_->mergeBaseObjectIDs, preview_->disposition,
                                   preview_->incomingCommitCount, {}, preview_->commitPageSkip);
    }
    assign(isPreviewLoading_, !loadMore);
    assign(isLoadingMore_, loadMore);
    assign(previewError_, std::optional<std::string>());
    previewTask_.emplace();
    const std::stop_token token = previewTask_->get_token();

    // One attempt; an attempt the session gave up because it was overtaken is made again a little later.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [this, weakAttempt = std::weak_ptr(attempt), reference, limit, skip, loadMore, shownTarget,
                shown, generation, token](int retriesLeft) {
        // The function holds only a weak pointer to itself, because a shared one in its own
        // capture would keep it alive for good. The lock below hands a shared hold to the end
        // callback of this read.
        ++previewReadCount_;
        runOnPool<MergePreview>(
            *pool_, this,
            [read = readPreview_, readPage = readPreviewPage_, reference, shown, limit, skip, token] {
                return shown ? readPage(*shown, limit, skip, token) : read(reference, limit, skip, token);
            },
            [this, self = weakAttempt.lock(), loadMore, shownTarget, generation, token,
             retriesLeft](std::optional<MergePreview> page, std::exception_ptr error) {
                // Whoever stopped or overtook this read has already dealt with the loading flags
                // and may have set them for a newer one, so nothing is touched here.
                if (token.stop_requested() || generation != generation_ || !isPresented_) {
                    return;
                }
                if (error) {
                    // The store's own stop was ruled out above, so a cancellation here means the
                    // session gave the read up. With no retries left it falls through and is shown
                    // like any other error.
                    if (isCancellation(error) && retriesLeft > 0 && self) {
                        // The loading flags stay set during the wait, so the sheet shows one
                        // continuous load. With this as the timer's context, the call is dropped
                        // if the store is destroyed first.
                        QTimer::singleShot(mergeOvertakenReadRetryMilliseconds, this,
                                           [self, retriesLeft, token] {
                                               // The read may have been cancelled during the wait,
                                               // for instance because another source was chosen.
                                               if (!token.stop_requested()) {
                                                   (*self)(retriesLeft - 1);
                                               }
                                           });
                        return;
                    }
                    assign(isPreviewLoading_, false);
                    assign(isLoadingMore_, false);
                    // After a failed further page the preview and its commits stay visible, but
                    // canStartMerge is false for as long as this error is set.
                    assign(previewError_, std::optional(mergeFailureMessage(error)));
                    previewTask_.reset();
                    return;
                }
                if (!loadMore) {
                    // Copied before the page is moved into preview_ on the next line.
                    std::vector<MergeCommit> first = page->commits;
                    assign(preview_, std::move(page));
                    assign(commits_, std::move(first));
                    // Only now is there a preview to plan for; if the option was switched on
                    // earlier, its request found none and returned.
                    if (pushAfterMerge_) {
                        preparePushPlan();
                    }
                } else if (shownTarget && page->target == *shownTarget) {
                    // Appended in place: the commits already held are neither copied nor compared.
                    if (!page->commits.empty()) {
                        commits_.insert(commits_.end(), page->commits.begin(), page->commits.end());
                        announce();
                    }
                    // From here on preview_ carries only the latest page's commits; the full list
                    // is in commits_. The move has to follow the insert, which reads from the
                    // page.
                    assign(preview_, std::move(page));
                } else {
                    // The branch or the source moved between the two reads. The page is dropped,
                    // because its commits would be joined to a list that was counted from another
                    // state.
                    assign(previewError_, std::optional(std::string(MergeStoreText::sourceChanged)));
                }
                assign(isPreviewLoading_, false);
                assign(isLoadingMore_, false);
                previewTask_.reset();
            });
    };
    // Each outstanding read holds the attempt, so that it can schedule the next one.
    (*attempt)(mergeOvertakenReadRetries);
}

bool RepositoryMergeStore::canLoadMoreCommits() const {
    // With 100 commits held of an incoming count of 250 there is more to load; at 250 there is
    // not. A stale preview is refused, because its next page would no longer belong to the list.
    return preview_ && static_cast<std::int64_t>(commits_.size()) < preview_->incomingCommitCount &&
           !isLoadingMore_ && !isPreviewStale();
}

bool RepositoryMergeStore::isPreviewStale() const {
    if (!preview_) {
        return false;
    }
    // Compares with the snapshot held and asks Git nothing: the same branch must be checked out,
    // HEAD must be where it was, and the source must still point at the same commit.
    const MergeTarget& target = preview_->target;
    if (currentBranchReference() != target.destinationReference) {
        return true;
    }
    const std::optional<GitObjectID>& head = snapshot_.status.branch.objectID;
    if (!head || *head != target.expectedHEADObjectID) {
        return true;
    }
    // A fetch that moves the source branch, or its deletion, leaves no matching reference and
    // makes the preview stale.
    return std::none_of(
        snapshot_.references.begin(), snapshot_.references.end(), [&](const GitReference& reference) {
            return mergeSourceName(reference) == target.incomingReference &&
                   reference.objectID == target.incomingReferenceObjectID && !reference.symbolicTarget;
        });
}

// ---- starting ----

std::optional<std::string> RepositoryMergeStore::startBlocker() const {
    // The first reason that applies is the one shown, so the order goes from the state of the
    // whole repository down to the working files.
    const BranchState& branch = snapshot_.status.branch;
    if (snapshot_.operationContext) {
        return std::string(MergeStoreText::activeOperation);
    }
    if (branch.headName && *branch.headName == BranchState::detachedHeadName) {
        return std::string(MergeStoreText::detachedHead);
    }
    if (!branch.objectID) {
        return std::string(MergeStoreText::unbornBranch);
    }
    // Reached with a HEAD commit and no detached HEAD, so the name is either missing or not
    // accepted as a reference name.
    if (!currentBranchReference()) {
        return std::string(MergeStoreText::noLocalBranch);
    }
    if (!snapshot_.status.changes.empty()) {
        return std::string(MergeStoreText::localChanges);
    }
    return std::nullopt;
}

bool RepositoryMergeStore::requiresMergeCommit() const {
    // False without a preview, so canStartMerge has to check for the preview itself.
    return preview_ && preview_->createsMergeCommit(mode_);
}

bool RepositoryMergeStore::canStartMerge() const {
    // completedMerge_ is set when the merge is done and its push has begun. The sheet is still
    // open then, and this keeps the same merge from being started twice.
    if (!preview_ || !preview_->canStart() || startBlocker() || isPreviewStale() || previewError_ ||
        isPreviewLoading_ || presentation_->isPerforming() || completedMerge_) {
        return false;
    }
    // With a push asked for, the plan has to be ready and made for exactly the target shown; a
    // plan for another source or another HEAD does not count.
    if (pushAfterMerge_ &&
        (!pushPlan_ || pushPlan_->mergeTarget != preview_->target || isPreparingPush_ || pushError_)) {
        return false;
    }
    // A blank message blocks only a merge that writes a commit; a fast-forward needs none.
    return !requiresMergeCommit() || !mergeTrimmed(message_).empty();
}

void RepositoryMergeStore::startMerge() {
    if (!canStartMerge()) {
        return;
    }
    // Copied, like the plan below, because the pool needs values that no longer depend on the
    // store's fields.
    const MergePreview preview = *preview_;
    const std::optional<MergePushPlan> plan = pushAfterMerge_ ? pushPlan_ : std::nullopt;
    cancelPreview();
    const MergeMode mode = mode_;
    // The message is passed as typed, and only when the mode chosen will create a commit.
    const std::optional<std::string> message =
        preview.createsMergeCommit(mode) ? std::optional(message_) : std::nullopt;
    // Set before the work is queued, so a second click is already refused by canStartMerge. The
    // old receipts go too, so that nothing from an earlier run appears beside this one.
    presentation_->setPerforming(true);
    presentation_->setDiagnostic(std::nullopt);
    presentation_->setRebaseReceipt(std::nullopt);
    presentation_->setMergeReceipt(std::nullopt);
    // A merge under way is never stopped by the store, only by its own end.
    operationTask_.emplace();
    const std::stop_token token = operationTask_->get_token();
    ++mergeStartCount_;
    const UUID inFlight = enterInFlight();
    ++mergeRunsUnderWay_;
    runOnPool<MergeExecutionResult>(
        *pool_, this,
        [start = startMerge_, preview, mode, message, token] { return start(preview, mode, message, token); },
        [this, plan, inFlight](std::optional<MergeExecutionResult> result, std::exception_ptr error) {
            // Both counters are settled before the error check, so a failed merge leaves no entry
            // behind either.
            leaveInFlight(inFlight);
            --mergeRunsUnderWay_;
            if (error) {
                presentation_->setPerforming(false);
                // The sheet stays open with this text, and the merge cannot be started again until
                // a new preview read or present clears it.
                assign(previewError_, std::optional(mergeFailureMessage(error)));
                return;
            }
            applyMergeResult(*result);
            // Without a receipt, or with an aborted one, there is no merged commit to push; the
            // sheet closes and the push option is dropped.
            if (plan && result->receipt && result->receipt->outcome != MergeReceiptOutcome::aborted) {
                assign(completedMerge_, result->receipt);
                // The plan the merge was started with is put back, so that retryPush uses that one
                // whatever happened to the field in the meantime.
                assign(pushPlan_, plan);
                pushCompletedMerge(*plan, *result->receipt);
                return;
            }
            assign(pushAfterMerge_, false);
            assign(isPresented_, false);
        });
}

void RepositoryMergeStore::applyMergeResult(const MergeExecutionResult& result) {
    // Adopted before the performing flag is cleared, so that the commands that become available
    // again are judged by the new state.
    applySnapshot(result.snapshot);
    presentation_->setPerforming(false);
    // Without a receipt the diagnostic is kept, so what was said when a merge stopped remains
    // readable.
    if (result.receipt) {
        presentation_->setMergeReceipt(result.receipt);
        presentation_->setDiagnostic(std::nullopt);
    }
    if (resultSnapshot_) {
        resultSnapshot_(result.snapshot);
    }
    if (result.leftGitLocks && leftGitLocks_) {
        leftGitLocks_(result.leftGitLocks);
    }
}

// ---- the stopped merge ----

std::optional<MergeOperationToken> RepositoryMergeStore::currentOperationToken() const {
    // Empty without an operation, and also when the context yields no merge token for the present
    // HEAD. The callers treat both as nothing to complete or abort.
    if (!snapshot_.operationContext) {
        return std::nullopt;
    }
    return snapshot_.operationContext->mergeToken(snapshot_.status.branch.objectID);
}

void RepositoryMergeStore::syncRestoredOperationToken() {
    if (!snapshot_.operationContext) {
        // Forgetting the token means that the next stopped merge counts as new and brings its own
        // message.
        restoredOperationToken_.reset();
        return;
    }
    std::optional<MergeOperationToken> current = currentOperationToken();
    // The same merge seen again in a refresh must not overwrite the message being edited.
    if (current == restoredOperationToken_) {
        return;
    }
    // The merge seen before is only unreadable for now (HEAD moved, say): what the user typed for it
    // stays, and so does the merge it belongs to, so that its return finds the text as it was left.
    if (!current && restoredOperationToken_) {
        return;
    }
    // Past the checks above current is always set: this is a merge not seen before. Its message is
    // the recorded one if there is one, else the text from the sheet.
    restoredOperationToken_ = std::move(current);
    const std::optional<MergeOperationMetadata>& metadata = snapshot_.operationContext->merge;
    assign(completionMessage_, metadata && metadata->message ? *metadata->message : message_);
}

void RepositoryMergeStore::setCompletionMessage(std::string value) {
    assign(completionMessage_, std::move(value));
}

std::string RepositoryMergeStore::completionStatus() const {
    // The checks follow the order of completionBlocker, so that the status and the reason for a
    // disabled button agree. A running command comes first, because it makes the rest out of date.
    if (presentation_->isPerforming()) {
        return std::string(MergeStoreText::updatingMerge);
    }
    if (!currentOperationToken()) {
        return std::string(MergeStoreText::metadataNeedsAttention);
    }
    if (std::optional<std::string> files = operationFilesSummary(snapshot_.status)) {
        return *std::move(files);
    }
    if (hasUnsavedResolutionDrafts_) {
        return std::string(MergeStoreText::reviewDrafts);
    }
    if (mergeTrimmed(completionMessage_).empty()) {
        return std::string(MergeStoreText::enterMessage);
    }
    // What Git said as the merge stopped for conflicts is no failed attempt: once they are resolved, the
    // merge is ready.
    if (presentation_->diagnostic() && presentation_->isFailureDiagnostic()) {
        return std::string(MergeStoreText::retryAvailable);
    }
    return std::string(MergeStoreText::readyToCommit);
}

std::optional<std::string> RepositoryMergeStore::completionBlocker() const {
    const std::optional<RepositoryOperationContext>& context = snapshot_.operationContext;
    // Asked first because it is more exact than the general message for a missing token, which
    // would otherwise hide it.
    if (context && context->merge && context->merge->unsupportedReason) {
        return context->merge->unsupportedReason;
    }
    if (!currentOperationToken()) {
        return std::string(MergeOperationToken::unavailableMessage);
    }
    if (std::optional<std::string> files = operationFilesSummary(snapshot_.status)) {
        return files;
    }
    if (hasUnsavedResolutionDrafts_) {
        return std::string(MergeStoreText::draftsBlock);
    }
    if (mergeTrimmed(completionMessage_).empty()) {
        return std::string(MergeStoreText::messageBlocks);
    }
    return std::nullopt;
}

bool RepositoryMergeStore::canCompleteMerge() const {
    return !presentation_->isPerforming() && !completionBlocker();
}

bool RepositoryMergeStore::canAbortMerge() const {
    // Unlike completing, aborting does not depend on resolved files, drafts or a message; a
    // readable token is enough.
    return !presentation_->isPerforming() && currentOperationToken().has_value();
}

bool RepositoryMergeStore::canConfirmAbort() const {
    // The merge the user was asked about must still be the current one. If it ended or changed
    // while the question was open, the tokens differ and the confirmation is refused. Two empty
    // tokens do not pass either.
    return canAbortMerge() && abortToken_ && abortToken_ == currentOperationToken();
}

void RepositoryMergeStore::setMergeAbortConfirmationPresented(bool value) {
    assign(isMergeAbortConfirmationPresented_, value);
}

void RepositoryMergeStore::requestAbortMerge() {
    if (!canAbortMerge()) {
        return;
    }
    // The token is fixed before the question appears, so the answer applies to the merge that was
    // current at that moment.
    assign(abortToken_, currentOperationToken());
    assign(isMergeAbortConfirmationPresented_, true);
}

void RepositoryMergeStore::completeMerge() {
    if (presentation_->isPerforming() || completionBlocker()) {
        return;
    }
    const std::optional<MergeOperationToken> token = currentOperationToken();
    if (!snapshot_.operationContext || !token) {
        return;
    }
    // Exactly as typed: Git's notes and blank lines are the user's to keep or delete.
    finishStoppedMerge(false,
                       [complete = completeMerge_, token = *token, message = completionMessage_](
                           std::stop_token stop) { return complete(token, message, std::move(stop)); });
}

void RepositoryMergeStore::abortMerge() {
    if (!canConfirmAbort()) {
        return;
    }
    // The token recorded with the question goes to the session, not one read afresh;
    // canConfirmAbort has just found them equal.
    const MergeOperationToken token = *abortToken_;
    finishStoppedMerge(
        true, [abort = abortMerge_, token](std::stop_token stop) { return abort(token, std::move(stop)); });
}

// The common path of completing and aborting; they differ only in the call they pass and in
// whether the question is closed. Callers check their own conditions first, as none are checked
// here.
void RepositoryMergeStore::finishStoppedMerge(bool closesConfirmation,
                                              std::function<MergeExecutionResult(std::stop_token)> run) {
    presentation_->setPerforming(true);
    presentation_->setDiagnostic(std::nullopt);
    if (closesConfirmation) {
        assign(isMergeAbortConfirmationPresented_, false);
    }
    // Like a merge under way, its end is never cancelled by the store.
    operationTask_.emplace();
    const std::stop_token token = operationTask_->get_token();
    ++mergeFinishCount_;
    const UUID inFlight = enterInFlight();
    ++mergeRunsUnderWay_;
    runOnPool<MergeExecutionResult>(
        *pool_, this, [run = std::move(run), token] { return run(token); },
        [this, inFlight](std::optional<MergeExecutionResult> result, std::exception_ptr error) {
            leaveInFlight(inFlight);
            --mergeRunsUnderWay_;
            if (error) {
                presentation_->setPerforming(false);
                // Goes to the presentation and not to previewError_, which belongs to the sheet.
                // As a failure diagnostic it makes completionStatus offer a retry once nothing
                // else blocks.
                presentation_->setFailureDiagnostic(mergeFailureMessage(error));
                return;
            }
            applyMergeResult(*result);
        });
}

// ---- push after merge ----

void RepositoryMergeStore::setPushAfterMerge(bool value) {
    // Once the merge is done its push is under way or waiting for a retry, and switching the
    // option would throw away the plan that needs.
    if (presentation_->isPerforming() || completedMerge_) {
        return;
    }
    assign(pushAfterMerge_, value);
    // The old plan is dropped even if the value is the same, so switching on again asks for a
    // fresh one.
    cancelPushPreview();
    assign(pushPlan_, std::optional<MergePushPlan>());
    assign(pushError_, std::optional<std::string>());
    if (value) {
        // Does nothing while there is no preview yet; loadPreview asks again when the first page
        // arrives.
        preparePushPlan();
    }
}

void RepositoryMergeStore::cancelPushPreview() {
    // Counted apart from generation_, so that a push plan can be given up without losing the
    // preview read.
    ++pushGeneration_;
    stop(pushPreviewTask_);
    pushPreviewTask_.reset();
    assign(isPreparingPush_, false);
}

void RepositoryMergeStore::resetPushState() {
    cancelPushPreview();
    assign(pushAfterMerge_, false);
    assign(pushPlan_, std::optional<MergePushPlan>());
    assign(pushError_, std::optional<std::string>());
    assign(completedMerge_, std::optional<MergeReceipt>());
    assign(wasPushed_, false);
    assign(isPushing_, false);
}

void RepositoryMergeStore::preparePushPlan() {
    if (!pushAfterMerge_ || presentation_->isPerforming() || completedMerge_ || !preview_) {
        return;
    }
    cancelPushPreview();
    assign(pushPlan_, std::optional<MergePushPlan>());
    assign(pushError_, std::optional<std::string>());
    const MergePreview preview = *preview_;
    std::optional<RemoteBranchTarget> remoteBranch;
    // The destination is looked up in the snapshot's references, because the preview names the
    // branch but not where it is pushed.
    const auto receiving = std::find_if(
        snapshot_.references.begin(), snapshot_.references.end(), [&](const GitReference& reference) {
            return mergeSourceName(reference) == preview.target.destinationReference;
        });
    if (receiving != snapshot_.references.end()) {
        if (const auto* tracked =
                std::get_if<BranchUpstreamState::Tracked>(&receiving->sync.upstreamState.value)) {
            // A branch may follow one remote branch and push to another: following upstream/main
            // and pushing to origin/main, it gets origin/main here. Only without a push reference
            // of its own is the upstream used.
            const GitReferenceName& pushReference =
                receiving->sync.pushReference ? *receiving->sync.pushReference : tracked->upstream;
            remoteBranch = RemoteBranchTarget::parse(pushReference.text(), snapshot_.remotes);
        }
    }
    // Reached when the branch is not in the snapshot, tracks nothing, or names a remote branch
    // that could not be parsed against the known remotes. The error also keeps canStartMerge false
    // while the push option is on.
    if (!remoteBranch) {
        assign(pushError_, std::optional(std::string(MergePushPlan::noPushDestinationMessage)));
        return;
    }
    assign(isPreparingPush_, true);
    // Read after cancelPushPreview above has raised it, so that this request counts as the current
    // one.
    const std::uint64_t pushGeneration = pushGeneration_;
    pushPreviewTask_.emplace();
    const std::stop_token token = pushPreviewTask_->get_token();
    const PushTarget target{.localReference = preview.target.destinationReference,
                            .remoteBranch = *remoteBranch};
    ++pushPlanRequestCount_;
    runOnPool<MergePushPlan>(
        *pool_, this,
        [prepare = preparePushPlan_, preview, target, token] { return prepare(preview, target, token); },
        [this, pushGeneration, token, checked = preview.target](std::optional<MergePushPlan> plan,
                                                                std::exception_ptr error) {
            // cancelPushPreview has already cleared the flag for a request that was overtaken.
            if (token.stop_requested() || pushGeneration != pushGeneration_ || !isPresented_) {
                return;
            }
            if (error) {
                assign(isPreparingPush_, false);
                assign(pushError_, std::optional(mergeFailureMessage(error)));
                pushPreviewTask_.reset();
                return;
            }
            if (!pushAfterMerge_ || !preview_ || preview_->target != checked) {
                return;
            }
            assign(pushPlan_, std::move(plan));
            assign(isPreparingPush_, false);
            pushPreviewTask_.reset();
        });
}

void RepositoryMergeStore::pushCompletedMerge(const MergePushPlan& plan, const MergeReceipt& receipt) {
    // Needed on both ways in: after a merge applyMergeResult has just cleared the flag, and a
    // retry has set it already.
    presentation_->setPerforming(true);
    assign(isPushing_, true);
    assign(pushError_, std::optional<std::string>());
    operationTask_.emplace();
    const std::stop_token token = operationTask_->get_token();
    const UUID inFlight = enterInFlight();
    runOnPool<MergePushResult>(
        *pool_, this,
        [push = pushMergedCommit_, target = MergedCommitPushTarget{.plan = plan, .receipt = receipt}, token] {
            return push(target, token);
        },
        [this, inFlight, mergeReceiptID = receipt.id](std::optional<MergePushResult> result,
                                                      std::exception_ptr error) {
            leaveInFlight(inFlight);
            if (error) {
                assign(pushError_, std::optional(pushFailureMessage(error)));
            } else if (std::holds_alternative<MergePushResult::Published>(result->value)) {
                assign(wasPushed_, true);
            } else if (const auto* unconfirmed = std::get_if<MergePushResult::Unconfirmed>(&result->value)) {
                // Shown without the prefix for a failed push, since whether it landed is not
                // known. wasPushed_ stays false, so a retry remains possible.
                assign(pushError_, std::optional(unconfirmed->message));
            }
            // The window's bar tells of the merge and of its push together.
            presentation_->setMergePushFailure(mergeReceiptID, wasPushed_ ? std::nullopt : pushError_);
            assign(isPushing_, false);
            // Cleared after the outcome is stored, because canRetryPush depends on both: cleared
            // earlier, a retry could be offered for a push that had landed.
            presentation_->setPerforming(false);
        });
}

bool RepositoryMergeStore::canRetryPush() const {
    return completedMerge_ && pushPlan_ && !wasPushed_ && !presentation_->isPerforming();
}

void RepositoryMergeStore::retryPush() {
    if (!canRetryPush()) {
        return;
    }
    const MergePushPlan plan = *pushPlan_;
    const MergeReceipt receipt = *completedMerge_;
    // Set at once, although the push begins only when the event loop comes round, so that a second
    // click in between is refused by canRetryPush.
    presentation_->setPerforming(true);
    // The plan and the receipt are captured by value, so the push does not depend on the fields
    // still holding them when the timer fires.
    QTimer::singleShot(0, this, [this, plan, receipt] { pushCompletedMerge(plan, receipt); });
}

} // namespace vandrel

#include "moc_RepositoryMergeStore.cpp"
