// The reviewed rebase: queued behind the session's changes, it takes the repository lease first and only
// then reads the repository and compares it with the preview, so that nothing another window, worktree
// or library operation changes while the rebase waits for the lease goes unseen. The rebase itself is one
// command of the ordinary runner, onto the exact commit the preview showed. A stopped rebase is skipped
// or aborted the same way: only while the repository still shows what its confirmation showed.

#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Readers/FileAccessError.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace vandrel {

namespace {

[[noreturn]] void refuse(const RepositoryCommand& command, std::string_view message) {
    throw GitCommandFailure(GitRequest::command(command), std::nullopt, std::string(message));
}

// Ignored files are never read: they cannot stand in a rebase's way, and listing them costs most.
GitRequest verificationStatusRequest() {
    return GitRequest::status(false);
}

// What stands in for the content of a conflicted file that cannot be read safely.
constexpr std::string_view unreadableContentPrefix = "unreadable: ";

} // namespace

GitResponse RepositorySession::readVerificationStatus(const TaskContext& context) {
    return executor_->execute(verificationStatusRequest(), repositoryURL_, backend_, context.stop);
}

GitResponse RepositorySession::readVerificationReferences(const TaskContext& context) {
    return executor_->execute(GitRequest::references(), repositoryURL_, backend_, context.stop);
}

RepositorySnapshot RepositorySession::runRebase(const RebasePreview& preview, const TaskContext& context) {
    return runQueuedMutation([&](const TaskContext& turn) { return performRebase(preview, turn); }, context);
}

RepositorySnapshot RepositorySession::performRebase(const RebasePreview& preview,
                                                    const TaskContext& context) {
    const RebaseTarget& target = preview.target;
    const RepositoryCommand command = RepositoryCommand::rebase(RebaseAction::startTarget(target));
    if (!preview.hasExecutableAction()) {
        refuse(command, RebasePreview::noExecutableActionMessage);
    }
    // The lease is waited for without giving up; a session closed meanwhile is found once it is held.
    return mutationCoordinator_.withRepositoryLease(
        repositoryURL_,
        [&](const RepositoryLeaseOwner&) {
            // A caller that stops before the rebase begins (while it waits behind other changes or for
            // the lease) gives it up with nothing run. From here on the rebase is the session's own: a
            // caller that stops still waits for its outcome, because a rebase given up half-way between
            // the checks and Git would leave the user guessing.
            throwIfClosedOrCancelled(context);
            const TaskContext work = context.withStop(std::stop_token{});
            {
                // Automatic refreshes and reviews hold back from here on: the checks decide on what
                // they read, and a refresh must not clear the rebase's target before Git runs.
                Lock lock(actor_);
                isMutationExecuting_ = true;
                ++mutationReadGeneration_;
            }
            struct Finish {
                RepositorySession& session;
                ~Finish() { session.finishMutationExecution(); }
            } const finish{*this};

            verifyRebaseUnderLease(preview, command, work);
            {
                Lock lock(actor_);
                if (isClosed_) {
                    throw CancellationError();
                }
                vandrelOperationTargetReference_ = target.targetReference;
                // A refresh that read the repository before now would find no operation in progress and
                // clear the target again; this makes it stale.
                ++generation_;
            }
            const OperationJournalContext journalContext{.originalReference = target.sourceReference,
                                                         .originalObjectID = target.expectedSourceObjectID,
                                                         .targetReference = target.targetReference,
                                                         .targetObjectID = target.targetObjectID,
                                                         .mergeBaseObjectID = preview.mergeBaseObjectID,
                                                         .replayCount = preview.replayCount,
                                                         .merge = std::nullopt};
            // What the runner's route under the lease does for a plain user command, with the rebase's
            // journal context, which that route does not carry.
            return performMutation(command, false, journalContext, std::nullopt, true, {}, std::nullopt, work)
                .snapshot;
        },
        std::stop_token{});
}

void RepositorySession::verifyRebaseUnderLease(const RebasePreview& preview, const RepositoryCommand& command,
                                               const TaskContext& context) {
    // Declared in the order their answers are awaited: on the way out of an error the reads still
    // running are stopped and awaited before the error leaves.
    ConcurrentGitRead statusRead(pool_, executor_, repositoryURL_, backend_, verificationStatusRequest(),
                                 context.stop);
    ConcurrentGitRead referencesRead(pool_, executor_, repositoryURL_, backend_, GitRequest::references(),
                                     context.stop);
    ConcurrentGitRead operationRead(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
    const GitResponse status = statusRead.get(context.stop);
    const GitResponse references = referencesRead.get(context.stop);
    const GitResponse operation = operationRead.get(context.stop);
    throwIfClosedOrCancelled(context);

    const auto* statusAnswer = std::get_if<GitResponse::Status>(&status.value());
    const auto* referencesAnswer = std::get_if<GitResponse::References>(&references.value());
    const auto* operationAnswer = std::get_if<GitResponse::OperationContext>(&operation.value());
    if (!statusAnswer || !referencesAnswer || !operationAnswer) {
        refuse(command, rebaseUnverifiedMessage);
    }
    if (operationAnswer->context) {
        refuse(command, rebaseOperationInProgressMessage);
    }
    if (!statusAnswer->status.changes.empty()) {
        refuse(command, rebaseWorkingCopyNotCleanMessage);
    }
    revalidateRebasePreview(preview.target, statusAnswer->status.branch, referencesAnswer->references);
}

// ---- the stopped rebase ----

RebaseStopReview RepositorySession::reviewRebaseStop(const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    ConcurrentGitRead statusRead(pool_, executor_, repositoryURL_, backend_, verificationStatusRequest(),
                                 context.stop);
    ConcurrentGitRead operationRead(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
    const GitResponse status = statusRead.get(context.stop);
    const GitResponse operation = operationRead.get(context.stop);
    throwIfClosedOrCancelled(context);

    const auto* statusAnswer = std::get_if<GitResponse::Status>(&status.value());
    const auto* operationAnswer = std::get_if<GitResponse::OperationContext>(&operation.value());
    if (!statusAnswer || !operationAnswer || !operationAnswer->context ||
        operationAnswer->context->kind != RepositoryOperationKind::rebase) {
        throw GitCommandFailure(GitRequest::operationContext(), std::nullopt,
                                std::string(rebaseStopUnreadableMessage));
    }
    const RepositoryOperationContext& rebase = *operationAnswer->context;
    RebaseStopReview review{.branchReference = rebase.branchReference,
                            .originalHEAD = rebase.originalHEAD,
                            .headObjectID = statusAnswer->status.branch.objectID,
                            .stoppedCommitObjectID = rebase.currentCommitObjectID,
                            .conflictedFiles = {}};
    for (const WorktreeChange& change : statusAnswer->status.conflicts()) {
        RebaseStopFile file{.path = change.path, .content = std::nullopt};
        try {
            const ConflictFileAccess::Snapshot snapshot =
                ConflictFileAccess::snapshot(repositoryURL_, change.path, /*allowsMissingParent=*/true);
            if (snapshot.version) {
                file.content = snapshot.version->checksum;
            }
        } catch (const FileAccessError& error) {
            file.content = std::string(unreadableContentPrefix) + error.message;
        }
        review.conflictedFiles.push_back(std::move(file));
    }
    std::sort(review.conflictedFiles.begin(), review.conflictedFiles.end(),
              [](const RebaseStopFile& left, const RebaseStopFile& right) {
                  return left.path.bytes < right.path.bytes;
              });
    return review;
}

RepositorySnapshot RepositorySession::performReviewedRebaseStop(const RebaseAction& action,
                                                                const RebaseStopReview& review,
                                                                const TaskContext& context) {
    const RepositoryCommand command = RepositoryCommand::rebase(action);
    if (!std::holds_alternative<RebaseAction::Skip>(action.value) &&
        !std::holds_alternative<RebaseAction::Abort>(action.value)) {
        refuse(command, rebaseStopActionMessage);
    }
    return runQueuedMutation(
        [&](const TaskContext& turn) {
            // The lease is waited for without giving up; a session closed meanwhile is found once it is
            // held.
            return mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) { return performRebaseStopAction(command, review, turn); },
                std::stop_token{});
        },
        context);
}

RepositorySnapshot RepositorySession::performRebaseStopAction(const RepositoryCommand& command,
                                                              const RebaseStopReview& review,
                                                              const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    {
        // Automatic refreshes and reviews hold back while the review is read again, as for any change.
        Lock lock(actor_);
        isMutationExecuting_ = true;
        ++mutationReadGeneration_;
    }
    struct Finish {
        RepositorySession& session;
        ~Finish() { session.finishMutationExecution(); }
    } const finish{*this};

    // Read under the lease, so that nothing another window or worktree does while the action waits goes
    // unseen. A commit made elsewhere would be dropped from the branch by an abort, and an edit of a
    // conflicted file reset by a skip, without a word.
    const RebaseStopReview current = [&] {
        try {
            return reviewRebaseStop(context);
        } catch (const GitCommandFailure& failure) {
            // No rebase in progress any more is a change like any other; a failing Git read stays what
            // it is.
            if (failure.exitCode || failure.message != rebaseStopUnreadableMessage) {
                throw;
            }
            throw ReviewChangedRefusal(GitRequest::command(command),
                                       std::string(reviewedStateChangedMessage));
        }
    }();
    const auto& action = std::get<RepositoryCommand::Rebase>(command.value).action.value;
    const bool holds = std::holds_alternative<RebaseAction::Skip>(action) ? review.holdsForSkip(current)
                                                                          : review.holdsForAbort(current);
    if (!holds) {
        throw ReviewChangedRefusal(GitRequest::command(command), std::string(reviewedStateChangedMessage));
    }
    return performMutation(command, false, std::nullopt, std::nullopt, true, {}, std::nullopt, context)
        .snapshot;
}

} // namespace vandrel
