#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <algorithm>

namespace vandrel {
namespace {

bool hasConflicts(const RepositoryStatus& status) {
    return std::any_of(status.changes.begin(), status.changes.end(),
                       [](const WorktreeChange& change) { return change.isConflict; });
}

} // namespace

// The merge and rebase stores share one presentation: either of them performing stops both controls.
bool RepositoryStore::isOperationControlIdle(RepositoryOperationKind kind) const {
    if (kind == RepositoryOperationKind::rebase) {
        return !subStores_.operations->isPerforming();
    }
    return !isLoading_;
}

bool RepositoryStore::canContinueActiveOperation() const {
    if (!snapshot_.operationContext || isRepositoryMissing_) {
        return false;
    }
    const RepositoryOperationStoresInterface& operations = *subStores_.operations;
    switch (snapshot_.operationContext->kind) {
    case RepositoryOperationKind::merge:
        return !operations.isPerforming() && !operations.mergeCompletionBlocker();
    case RepositoryOperationKind::rebase:
        return !hasConflicts(snapshot_.status) && isOperationControlIdle(RepositoryOperationKind::rebase);
    case RepositoryOperationKind::cherryPick:
    case RepositoryOperationKind::revert:
        return !hasConflicts(snapshot_.status) && !isLoading_;
    case RepositoryOperationKind::bisectUnsupported:
        return false;
    }
    return false;
}

bool RepositoryStore::canSkipActiveOperation() const {
    return snapshot_.operationContext && !isRepositoryMissing_ &&
           snapshot_.operationContext->kind == RepositoryOperationKind::rebase &&
           !subStores_.operations->isPerforming();
}

bool RepositoryStore::canAbortActiveOperation() const {
    if (!snapshot_.operationContext || isRepositoryMissing_) {
        return false;
    }
    switch (snapshot_.operationContext->kind) {
    case RepositoryOperationKind::merge:
        return subStores_.operations->canAbortMerge();
    case RepositoryOperationKind::rebase:
        return isOperationControlIdle(RepositoryOperationKind::rebase);
    case RepositoryOperationKind::cherryPick:
    case RepositoryOperationKind::revert:
        return !isLoading_;
    case RepositoryOperationKind::bisectUnsupported:
        return false;
    }
    return false;
}

void RepositoryStore::continueActiveOperation() {
    if (!canContinueActiveOperation()) {
        return;
    }
    switch (snapshot_.operationContext->kind) {
    case RepositoryOperationKind::merge:
        subStores_.operations->completeMerge();
        break;
    case RepositoryOperationKind::rebase:
        subStores_.operations->performRebase(RebaseAction{RebaseAction::ContinueRebase{}});
        break;
    case RepositoryOperationKind::cherryPick:
        run(RepositoryCommand::of(RepositoryCommand::CherryPickContinue{}));
        break;
    case RepositoryOperationKind::revert:
        run(RepositoryCommand::of(RepositoryCommand::RevertContinue{}));
        break;
    case RepositoryOperationKind::bisectUnsupported:
        break;
    }
}

void RepositoryStore::skipActiveOperation() {
    if (!canSkipActiveOperation()) {
        return;
    }
    // The rebase store closes the confirmation once the skip has run; one whose review no longer
    // holds stays open for the new one.
    if (rebase() == nullptr) {
        subStores_.operations->setSkipConfirmationPresented(false);
    }
    subStores_.operations->performRebase(RebaseAction{RebaseAction::Skip{}});
}

void RepositoryStore::abortActiveOperation() {
    if (!canAbortActiveOperation()) {
        return;
    }
    // Likewise for the abort of a rebase, a cherry-pick or a revert, each bound to its review.
    const RepositoryOperationKind kind = snapshot_.operationContext->kind;
    const bool reviewed = kind == RepositoryOperationKind::rebase ||
                          kind == RepositoryOperationKind::cherryPick ||
                          kind == RepositoryOperationKind::revert;
    if (!reviewed || rebase() == nullptr) {
        subStores_.operations->setAbortConfirmationPresented(false);
    }
    switch (snapshot_.operationContext->kind) {
    case RepositoryOperationKind::merge:
        subStores_.operations->abortMerge();
        break;
    case RepositoryOperationKind::rebase:
        subStores_.operations->performRebase(RebaseAction{RebaseAction::Abort{}});
        break;
    case RepositoryOperationKind::cherryPick:
        abortReviewedPick(RepositoryCommand::of(RepositoryCommand::CherryPickAbort{}));
        break;
    case RepositoryOperationKind::revert:
        abortReviewedPick(RepositoryCommand::of(RepositoryCommand::RevertAbort{}));
        break;
    case RepositoryOperationKind::bisectUnsupported:
        break;
    }
}

void RepositoryStore::abortReviewedPick(const RepositoryCommand& command) {
    RepositoryRebaseStore* reviews = rebase();
    if (reviews == nullptr) {
        run(command);
        return;
    }
    // Bound to what the confirmation showed, like a rebase's abort: Git resets every tracked file and
    // goes back to where the sequencer began, so a commit made or a file edited since would go unseen.
    if (!reviews->canConfirmStop()) {
        return;
    }
    RunOptions options;
    options.perform = [command, review = *reviews->stopReview()](RepositorySession& session,
                                                                 std::stop_token stop) {
        return session.performReviewedOperationStop(command, review, TaskContext{}.withStop(std::move(stop)));
    };
    const std::weak_ptr<RepositoryStore> weak = weak_from_this();
    const auto refused = std::make_shared<bool>(false);
    options.takesFailure = [weak, refused,
                            kind = reviews->stopReview()->kind](const std::exception_ptr& error) {
        const auto store = weak.lock();
        RepositoryRebaseStore* held = store ? store->rebase() : nullptr;
        if (held == nullptr) {
            return false;
        }
        // A pick that ended meanwhile has no review to read again: the confirmation stays open and says
        // there is nothing left to abort.
        if (isOperationStopEndedRefusal(error, kind)) {
            *refused = true;
            held->noteStopEnded();
            return true;
        }
        if (!isReviewChangedRefusal(error)) {
            return false;
        }
        // The confirmation stays open and shows the repository as it is now, to be confirmed again or
        // cancelled.
        *refused = true;
        held->reviewStopAgain(std::string(RebaseStoreText::stopReviewedAgain));
        return true;
    };
    options.onFinish = [weak, refused] {
        const auto store = weak.lock();
        RepositoryRebaseStore* held = store ? store->rebase() : nullptr;
        if (held != nullptr && !*refused) {
            held->setAbortConfirmationPresented(false);
        }
    };
    run(command, std::move(options));
}

void RepositoryStore::requestAbortActiveOperation() {
    if (snapshot_.operationContext && snapshot_.operationContext->kind == RepositoryOperationKind::merge) {
        subStores_.operations->requestMergeAbort();
        return;
    }
    // One confirmation in the operation workspace serves rebase, cherry-pick and revert.
    subStores_.operations->setAbortConfirmationPresented(true);
}

} // namespace vandrel
