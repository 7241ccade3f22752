/*
 * Carries a commit checkout in RepositoryStore from preview to finished operation. Preparation
 * builds a preview through the session and publishes it with a default selection and branch name;
 * confirmation turns the current selection into a destination, clears the preview and launches the
 * checkout. Both steps hand their result to the completion through a shared optional and check
 * there that it still belongs to the current request. Confirmation does nothing unless a preview
 * is pending, so preparation has to finish first.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

namespace vandrel {
namespace {

constexpr std::string_view checkoutBranchPrefix = "refs/heads/";
constexpr std::string_view invalidBranchNameMessage = "Enter a valid new branch name.";

} // namespace

void RepositoryStore::setCommitCheckoutBranchName(std::string name) {
    assign(commitCheckoutBranchName_, std::move(name), Change::selection);
}

void RepositoryStore::prepareCommitCheckout(const GitObjectID& commit) {
    // A refused request returns before the generation changes, so a preparation already running
    // stays current.
    if (isUIOwnerClosed_ || isRepositoryMissing_ || isHistoryScopeLoading_) {
        return;
    }
    // The completion compares this number with the store's. If a second request raises it from 4
    // to 5 while the first is running, the first completion still holds 4 and returns without
    // changing anything.
    const std::uint64_t generation = ++commitCheckoutGeneration_;
    assign(isPreparingCommitCheckout_, true, Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    // The work fills this optional and the completion reads it; shared ownership keeps it alive
    // for both, whichever lambda is destroyed first.
    auto preview = std::make_shared<std::optional<CommitCheckoutPreview>>();
    const std::stop_token stop = commitCheckoutPreparation_.renew();
    launch(
        stop,
        [session = session_, commit, preview](std::stop_token) {
            *preview = session->makeCommitCheckoutPreview(commit);
        },
        [generation, preview, stop](RepositoryStore* store, std::exception_ptr error) {
            if (store == nullptr || store->commitCheckoutGeneration_ != generation) {
                return;
            }
            store->commitCheckoutPreparation_.running = false;
            if (!error && stop.stop_requested()) {
                return;
            }
            store->assign(store->isPreparingCommitCheckout_, false, Change::activity);
            if (error) {
                // Cancellation and errors from a stopped preparation end quietly; other errors
                // become the visible message.
                if (!isCancellation(error) && !stop.stop_requested()) {
                    store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                                  Change::activity);
                }
                return;
            }
            // The default must be computed before the next line moves the preview out of the
            // shared optional. Dereferencing both levels relies on the work having finished
            // without an error.
            const CommitCheckoutSelection selection = CommitCheckoutSelection::defaultFor(**preview);
            store->assign(store->pendingCommitCheckoutPreview_, std::move(*preview), Change::selection);
            store->assign(store->commitCheckoutBranchName_, std::string(), Change::selection);
            store->assign(store->commitCheckoutSelection_, selection, Change::selection);
            // The name was just cleared, so text from an earlier checkout can't linger. Only a
            // remote branch default fills it again, with the target's branch name as a suggestion.
            if (const auto* remote = std::get_if<CommitCheckoutSelection::RemoteBranch>(&selection.value)) {
                store->assign(store->commitCheckoutBranchName_, remote->target.branch.text(),
                              Change::selection);
            }
        });
}

void RepositoryStore::cancelCommitCheckout() {
    // Raising the generation makes a completion that is still to come return early, so it can't
    // bring the preview back. That is also why the activity flag is cleared here: the completion
    // won't do it.
    ++commitCheckoutGeneration_;
    commitCheckoutPreparation_.cancel();
    assign(isPreparingCommitCheckout_, false, Change::activity);
    assign(pendingCommitCheckoutPreview_, std::optional<CommitCheckoutPreview>(), Change::selection);
    assign(commitCheckoutBranchName_, std::string(), Change::selection);
}

BranchNameProposal RepositoryStore::commitCheckoutBranchNameStatus() const {
    std::vector<std::string> existing;
    if (pendingCommitCheckoutPreview_) {
        for (const GitReferenceName& branch : pendingCommitCheckoutPreview_->existingLocalBranches) {
            // Names are compared in short form, so "refs/heads/topic/a" is added as "topic/a".
            // References without the prefix are skipped, and with no preview the list stays empty.
            if (branch.text().starts_with(checkoutBranchPrefix)) {
                existing.push_back(branch.text().substr(checkoutBranchPrefix.size()));
            }
        }
    }
    return BranchNameProposal::make(commitCheckoutBranchName_, existing);
}

void RepositoryStore::confirmCommitCheckout() {
    if (isUIOwnerClosed_ || pendingCommitSubmission_ != nullptr || !pendingCommitCheckoutPreview_) {
        return;
    }
    std::optional<CommitCheckoutDestination> destination;
    // Shared by the two choices that create a branch. An unusable name publishes the error and
    // yields an empty optional, which makes the caller return with the preview still pending, so
    // the name can be corrected.
    const auto validatedName = [&]() -> std::optional<GitBranchName> {
        std::optional<GitBranchName> name = commitCheckoutBranchNameStatus().branchName;
        if (!name) {
            assign(errorMessage_, std::optional(std::string(invalidBranchNameMessage)), Change::activity);
        }
        return name;
    };
    const auto& choice = commitCheckoutSelection_.value;
    if (const auto* local = std::get_if<CommitCheckoutSelection::LocalBranch>(&choice)) {
        destination = CommitCheckoutDestination::localBranch(local->reference);
    } else if (const auto* remote = std::get_if<CommitCheckoutSelection::RemoteBranch>(&choice)) {
        const std::optional<GitBranchName> name = validatedName();
        if (!name) {
            return;
        }
        destination = CommitCheckoutDestination::createTrackingBranch(*name, remote->target);
    } else if (std::holds_alternative<CommitCheckoutSelection::CreateBranch>(choice)) {
        const std::optional<GitBranchName> name = validatedName();
        if (!name) {
            return;
        }
        destination = CommitCheckoutDestination::createBranch(*name);
    } else if (std::holds_alternative<CommitCheckoutSelection::Detached>(choice)) {
        destination = CommitCheckoutDestination::detached();
    } else {
        return;
    }
    // The destination is checked against the preview before any state changes, so a refusal leaves
    // the preview and selection as they were.
    if (!pendingCommitCheckoutPreview_->allowsDestination(*destination)) {
        return;
    }
    // Copied because the pending preview is cleared two lines below while the work still needs it.
    const CommitCheckoutPreview preview = *pendingCommitCheckoutPreview_;
    assign(isLoading_, true, Change::activity);
    assign(pendingCommitCheckoutPreview_, std::optional<CommitCheckoutPreview>(), Change::selection);
    const UUID operationID = beginOperation();
    multiStepOperationID_ = operationID;
    const UUID inFlightToken = UUID::random();
    RepositoryOperationsInFlight::shared().insert(inFlightToken);

    // The checked-out branch the navigator is told about; none for a detached HEAD.
    std::optional<std::string> checkedOut;
    if (const auto* local = std::get_if<CommitCheckoutDestination::LocalBranch>(&destination->value)) {
        checkedOut = local->reference.text();
    } else if (const auto* created =
                   std::get_if<CommitCheckoutDestination::CreateBranch>(&destination->value)) {
        // The navigator gets full reference names, so a new branch "topic" is passed as
        // "refs/heads/topic".
        checkedOut = std::string(checkoutBranchPrefix) + created->name.text();
    } else if (const auto* tracking =
                   std::get_if<CommitCheckoutDestination::CreateTrackingBranch>(&destination->value)) {
        checkedOut = std::string(checkoutBranchPrefix) + tracking->name.text();
    }
    auto returned = std::make_shared<std::optional<RepositorySnapshot>>();
    // The work isn't given this token; only the completion reads it. Stopping it therefore skips
    // the follow-up of a successful checkout without interrupting the checkout itself.
    const std::stop_token stop = operation_.renew();
    // A new tracking branch gets its upstream in a second step, which a later operation must not stop:
    // the branch would stay without it.
    launch(
        multiStepOperations_.get_token(),
        [session = session_, preview, destination = *destination, returned](std::stop_token token) {
            *returned =
                session->checkoutCommit(preview, destination, TaskContext{}.withStop(std::move(token)));
        },
        [operationID, inFlightToken, checkedOut, returned, stop](RepositoryStore* store,
                                                                 std::exception_ptr error) {
            // Runs before every early return, even when the store is gone, so the token inserted
            // at launch never stays registered after completion.
            RepositoryOperationsInFlight::shared().remove(inFlightToken);
            // The identifier is cleared only if it is still this operation's, since a later one
            // may have replaced it.
            if (store != nullptr && store->multiStepOperationID_ == operationID) {
                store->multiStepOperationID_.reset();
            }
            if (store == nullptr || !store->isOperationCurrent(operationID)) {
                return;
            }
            if (!error && stop.stop_requested()) {
                return;
            }
            store->operation_.running = false;
            store->assign(store->isLoading_, false, Change::activity);
            if (error) {
                if (!isCancellation(error)) {
                    store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                                  Change::activity);
                }
                return;
            }
            // A detached checkout leaves the name empty, so the navigator isn't notified.
            if (checkedOut && *returned) {
                store->subStores_.navigator->noteCheckedOutBranch(**returned, *checkedOut);
            }
            // The commit now checked out is no longer the one a focused review was showing.
            store->focusPaneGeometry_.reset();
            // The focus state is read here because endFocus() below ends it.
            if (store->reviewLayout_.isFocused()) {
                store->focusPaneGeometry_.invalidate();
            }
            store->reviewLayout_.endFocus();
        });
}

} // namespace vandrel
