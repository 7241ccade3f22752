// Checking out a reviewed commit: the queued entry point, the checks against what Git reports now, the
// switch, and for a tracking branch the verified upstream step that follows it inside the same lease.

#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Names/BranchNameProposal.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vandrel {

namespace {

constexpr std::string_view localBranchPrefix = "refs/heads/";
// The typographic quotes around the branch name are part of the sentence.
constexpr std::string_view retainedBranchOpening = "Local branch \u2018";
constexpr std::string_view retainedBranchClosing =
    "\u2019 was created at the reviewed commit, but upstream setup did not complete. The branch is "
    "retained; do not recreate it. Review Change Upstream before continuing. ";

[[noreturn]] void refuse(const RepositoryCommand& checkout, std::string_view message) {
    throw GitCommandFailure(GitRequest::command(checkout), std::nullopt, std::string(message));
}

template <class Case>
const Case* responseAs(const GitResponse& response) {
    return std::get_if<Case>(&response.value());
}

// The branch Git reports HEAD on; none when detached, unnamed, or not forming a valid reference.
std::optional<GitReferenceName> checkedOutBranch(const BranchState& branch) {
    if (!branch.headName || branch.isDetached()) {
        return std::nullopt;
    }
    return GitReferenceName::make(std::string(localBranchPrefix) + *branch.headName);
}

// The local branch HEAD is on after the checkout: the existing branch itself, or the new branch's
// reference; none for a detached HEAD.
std::optional<GitReferenceName> targetReference(const CommitCheckoutDestination& destination) {
    return std::visit(
        [](const auto& chosen) -> std::optional<GitReferenceName> {
            using Case = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Case, CommitCheckoutDestination::LocalBranch>) {
                return chosen.reference;
            } else if constexpr (std::is_same_v<Case, CommitCheckoutDestination::Detached>) {
                return std::nullopt;
            } else {
                return GitReferenceName::make(std::string(localBranchPrefix) + chosen.name.text());
            }
        },
        destination.value);
}

// A name read from Git counts only when it passes the reference-name rules.
bool namesReference(std::string_view fullName, const GitReferenceName& reference) {
    return GitReferenceName::make(fullName) == reference;
}

// The new branch's name must come out of the name proposal exactly as given: not taken, and neither
// above nor below an existing branch's path, compared byte for byte.
void requireUsableNewBranchName(const GitBranchName& name, const std::vector<GitReference>& references,
                                const RepositoryCommand& checkout) {
    std::vector<std::string> existing;
    for (const GitReference& reference : references) {
        if (reference.kind == GitReferenceKind::localBranch) {
            existing.push_back(reference.shortName);
        }
    }
    const BranchNameProposal proposal = BranchNameProposal::make(name.text(), existing);
    if (!proposal.branchName || proposal.branchName->text() != name.text()) {
        refuse(checkout, RepositorySession::checkoutBranchNameConflictMessage);
    }
}

} // namespace

std::string RepositorySession::retainedBranchMessage(const GitBranchName& name,
                                                     std::string_view description) {
    std::string message(retainedBranchOpening);
    message += name.text();
    message += retainedBranchClosing;
    message += description;
    return message;
}

RepositorySnapshot RepositorySession::checkoutCommit(const CommitCheckoutPreview& preview,
                                                     const CommitCheckoutDestination& destination,
                                                     const TaskContext& context) {
    return runQueuedMutation(
        [&](const TaskContext& turnContext) {
            // The key is found when the work begins: the repository may have been moved or repaired while
            // the change waited for its turn. A caller that stops while another window holds the lease
            // gives up the wait; nothing has been read or changed by then.
            return mutationCoordinator_.withLease(
                RepositoryMutationCoordinator::repositoryKey(repositoryURL_),
                RepositoryMutationCoordinator::LeaseKind::repository, RepositoryLeaseOwner{},
                [&](const RepositoryLeaseOwner&) {
                    return performCommitCheckout(preview, destination, turnContext);
                },
                turnContext.stop);
        },
        context);
}

RepositorySnapshot RepositorySession::performCommitCheckout(const CommitCheckoutPreview& preview,
                                                            const CommitCheckoutDestination& destination,
                                                            const TaskContext& context) {
    const CommitCheckoutTarget& target = preview.target;
    const RepositoryCommand checkout = RepositoryCommand::checkoutCommit(target, destination);
    throwIfClosedOrCancelled(context);

    if (!isFullObjectID(target.objectID.rawValue) || !isFullObjectID(target.expectedCurrentHEAD.rawValue) ||
        !preview.allowsDestination(destination)) {
        refuse(checkout, checkoutDestinationUnavailableMessage);
    }

    // Four reads at once, taken in a fixed order; a failure of one cancels and awaits those not taken.
    std::optional<GitResponse> statusResponse;
    std::optional<GitResponse> referencesResponse;
    std::optional<GitResponse> operationResponse;
    std::optional<GitResponse> verificationResponse;
    {
        const auto start = [&](GitRequest request) {
            return std::make_unique<ConcurrentGitRead>(pool_, executor_, repositoryURL_, backend_,
                                                       std::move(request), context.stop);
        };
        const auto status = start(GitRequest::status(false));
        const auto references = start(GitRequest::references());
        const auto operation = start(GitRequest::operationContext());
        const auto verification = start(GitRequest::verifyCommit(target.objectID));
        statusResponse = status->get(context.stop);
        referencesResponse = references->get(context.stop);
        operationResponse = operation->get(context.stop);
        verificationResponse = verification->get(context.stop);
    }
    throwIfClosedOrCancelled(context);

    const auto* status = responseAs<GitResponse::Status>(*statusResponse);
    const auto* references = responseAs<GitResponse::References>(*referencesResponse);
    const auto* operation = responseAs<GitResponse::OperationContext>(*operationResponse);
    const auto* verified = responseAs<GitResponse::ObjectID>(*verificationResponse);
    if (!status || !references || !operation || !verified || verified->objectID != target.objectID) {
        refuse(checkout, checkoutUnverifiedMessage);
    }
    if (operation->context) {
        refuse(checkout, checkoutActiveOperationMessage);
    }
    if (!status->status.changes.empty() || !status->status.conflicts().empty()) {
        refuse(checkout, checkoutChangesPresentMessage);
    }
    const BranchState& branch = status->status.branch;
    if (branch.objectID != target.expectedCurrentHEAD || checkedOutBranch(branch) != preview.currentBranch) {
        refuse(checkout, checkoutHEADChangedMessage);
    }

    std::visit(
        [&](const auto& chosen) {
            using Case = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Case, CommitCheckoutDestination::LocalBranch>) {
                const bool unchanged =
                    chosen.reference.localBranchName().has_value() &&
                    std::any_of(references->references.begin(), references->references.end(),
                                [&](const GitReference& reference) {
                                    return reference.kind == GitReferenceKind::localBranch &&
                                           namesReference(reference.fullName, chosen.reference) &&
                                           reference.objectID == target.objectID;
                                });
                if (!unchanged) {
                    refuse(checkout, checkoutLocalBranchChangedMessage);
                }
                requireBranchFreeInWorktrees(chosen.reference, checkout, context);
            } else if constexpr (std::is_same_v<Case, CommitCheckoutDestination::CreateBranch>) {
                requireUsableNewBranchName(chosen.name, references->references, checkout);
            } else if constexpr (std::is_same_v<Case, CommitCheckoutDestination::CreateTrackingBranch>) {
                requireUsableNewBranchName(chosen.name, references->references, checkout);
                // Nothing is fetched to bring the source up to date: the user reviewed it as it was.
                requireUnchangedRemoteTrackingBranch(chosen.source, target.objectID, references->references,
                                                     checkout);
            }
        },
        destination.value);
    throwIfClosedOrCancelled(context);

    const OperationJournalContext journalContext{.originalReference = preview.currentBranch,
                                                 .originalObjectID = target.expectedCurrentHEAD,
                                                 .targetReference = targetReference(destination),
                                                 .targetObjectID = target.objectID,
                                                 .mergeBaseObjectID = std::nullopt,
                                                 .replayCount = std::nullopt,
                                                 .merge = std::nullopt};
    MutationExecutionResult checkedOut =
        performMutation(checkout, false, journalContext, std::nullopt, true, {}, std::nullopt, context);

    if (const auto* tracking =
            std::get_if<CommitCheckoutDestination::CreateTrackingBranch>(&destination.value)) {
        return setUpCheckoutUpstream(*tracking, target.objectID, checkout, context);
    }
    return std::move(checkedOut.snapshot);
}

void RepositorySession::requireBranchFreeInWorktrees(const GitReferenceName& branch,
                                                     const RepositoryCommand& checkout,
                                                     const TaskContext& context) {
    const GitResponse response =
        executor_->executeWithin(GitRequest::branchDeletionWorktrees(), repositoryURL_, backend_, context);
    const auto* listed = responseAs<GitResponse::BranchDeletionWorktrees>(response);
    if (!listed) {
        refuse(checkout, checkoutWorktreesUnverifiedMessage);
    }
    for (const BranchDeletionWorktree& worktree : listed->worktrees) {
        if (worktree.branch == branch) {
            refuse(checkout, checkoutBranchInWorktreeMessage);
        }
        // A worktree in the middle of a rebase or bisect lists no branch, yet the branch it will return
        // to is as good as checked out there. Metadata that cannot be read adds nothing: Git refuses
        // such a branch in its own words when it switches.
        bool isReserved = false;
        try {
            const auto reservations = RepositoryGitLayout::reservations(worktree);
            isReserved = std::ranges::find(reservations.branches, branch) != reservations.branches.end();
        } catch (const std::exception&) {
        }
        if (isReserved) {
            refuse(checkout, checkoutBranchInWorktreeMessage);
        }
    }
}

RepositorySnapshot
RepositorySession::setUpCheckoutUpstream(const CommitCheckoutDestination::CreateTrackingBranch& branch,
                                         const GitObjectID& objectID, const RepositoryCommand& checkout,
                                         const TaskContext& context) {
    // The branch exists from here on and is never removed again: whatever stops this step is reported
    // as a branch kept without its upstream.
    try {
        throwIfClosedOrCancelled(context);
        const GitResponse referencesResponse =
            executor_->executeWithin(GitRequest::references(), repositoryURL_, backend_, context);
        const GitResponse statusResponse =
            executor_->executeWithin(GitRequest::status(false), repositoryURL_, backend_, context);
        const auto* references = responseAs<GitResponse::References>(referencesResponse);
        const auto* status = responseAs<GitResponse::Status>(statusResponse);
        const std::optional<GitReferenceName> newBranch =
            GitReferenceName::make(std::string(localBranchPrefix) + branch.name.text());
        const bool asCreated = references && status && status->status.branch.headName &&
                               !status->status.branch.isDetached() &&
                               *status->status.branch.headName == branch.name.text() &&
                               status->status.branch.objectID == objectID && newBranch &&
                               std::any_of(references->references.begin(), references->references.end(),
                                           [&](const GitReference& reference) {
                                               return namesReference(reference.fullName, *newBranch) &&
                                                      reference.objectID == objectID;
                                           });
        if (!asCreated) {
            refuse(checkout, checkoutNewBranchChangedMessage);
        }
        requireUnchangedRemoteTrackingBranch(branch.source, objectID, references->references, checkout);
        const RepositoryCommand upstream =
            RepositoryCommand::setUpstream(*newBranch, branch.source.remoteReferenceName());
        return performMutation(upstream, false, std::nullopt, std::nullopt, true, {}, std::nullopt, context)
            .snapshot;
    } catch (...) {
        throw GitCommandFailure(
            GitRequest::command(checkout), std::nullopt,
            retainedBranchMessage(branch.name, describeGitFailure(std::current_exception())));
    }
}

} // namespace vandrel
