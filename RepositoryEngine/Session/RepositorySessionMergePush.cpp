// Push after merge: the plan made before the merge, the checks that the merge and the destination are
// still those of the plan, and the push of the merged commit that reports only what the remote is seen
// to hold.

#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <string>
#include <utility>

namespace vandrel {

namespace {

// Fixes a push destination while the merge is still only a preview, then sends the merged commit
// there as a queued mutation under the repository lease. prepareMergePushPlan records endpoint and
// configuration token; revalidateMergedCommitPush resolves the destination again and compares
// both, and performMergedCommitPush calls it before the first remote read, after that read and
// again just before sending. A push in flight is registered in mergePushTasks_, guarded by actor_,
// so that closing the session can stop it. The result rests on the remote branch read back after
// the command, not on the command's exit alone.
constexpr std::string_view activityTitle = "Push Merged Commit";
// Journal diagnostics: fixed sentences, never Git's output.
constexpr std::string_view pushNotCompletedDiagnostics =
    "The merged commit remains local. Push did not complete; review the remote before retrying.";
constexpr std::string_view pushFailureReportedDiagnostics =
    "The remote contains the merged commit, but Git reported a push failure. Explicit verification is "
    "required.";

GitCommandFailure refusal(std::string_view message) {
    return GitCommandFailure(GitRequest::operationContext(), std::nullopt, std::string(message));
}

// The branch on the remote that the plan pushes to.
GitReferenceName remoteReferenceOf(const MergePushPlan& plan) {
    std::optional<GitReferenceName> reference =
        GitReferenceName::make(plan.pushTarget.remoteBranch.localReferenceName());
    // A branch name that does not form a valid reference becomes a refusal here, so the
    // dereference below never meets an empty optional.
    if (!reference) {
        throw refusal(MergedCommitPushTarget::inconsistentMessage);
    }
    return std::move(*reference);
}

} // namespace

// Resolves the destination before and after a read of the remote and returns a plan only when both
// agree. The merged commit does not exist yet, so the preview's expected HEAD is resolved in its
// place; after the merge, revalidateMergedCommitPush passes the receipt's resulting HEAD instead.
MergePushPlan RepositorySession::prepareMergePushPlan(const MergePreview& preview,
                                                      const PushTarget& pushTarget,
                                                      const TaskContext& context) {
    if (!MergePushPlan::canPlan(preview, pushTarget)) {
        throw refusal(MergePushPlan::pushOfAnotherBranchMessage);
    }
    const ExactPushDestination first = resolveExactPushDestination(
        pushTarget, preview.target.expectedHEADObjectID, pushAfterMergeOperationName, context);
    const GitReferenceName remoteReference =
        *GitReferenceName::make(pushTarget.remoteBranch.localReferenceName());
    // Only the branch's presence counts here. Its object ID is dropped, because
    // performMergedCommitPush reads it afresh before it pushes.
    if (!readRemoteBranchObjectID(first.endpoint, remoteReference, CredentialInteractionPolicy::interactive,
                                  context)) {
        throw refusal(MergePushPlan::missingRemoteBranchMessage);
    }
    // Asking the remote may have taken a while (a credential prompt); the destination is proved again.
    const ExactPushDestination second = resolveExactPushDestination(
        pushTarget, preview.target.expectedHEADObjectID, pushAfterMergeOperationName, context);
    if (first != second) {
        throw refusal(MergePushPlan::settingsChangedWhilePlanningMessage);
    }
    return MergePushPlan{.mergeTarget = preview.target,
                         .pushTarget = pushTarget,
                         .destination = first.endpoint,
                         .canonicalRepositoryPath = fromRepositoryURL(repositoryURL_).canonicalPath,
                         .configurationToken = first.configurationToken};
}

// Returns silently when the plan still holds and throws otherwise. It proves the local settings
// only; what the remote branch holds is read separately by performMergedCommitPush.
void RepositorySession::revalidateMergedCommitPush(const MergedCommitPushTarget& target,
                                                   const TaskContext& context) {
    if (!target.isConsistent(fromRepositoryURL(repositoryURL_).canonicalPath)) {
        throw refusal(MergedCommitPushTarget::inconsistentMessage);
    }
    const ExactPushDestination current = resolveExactPushDestination(
        target.plan.pushTarget, target.receipt.resultingHEAD, pushAfterMergeOperationName, context);
    if (!target.plan.hasSameDestination(current.endpoint, current.configurationToken)) {
        throw refusal(MergedCommitPushTarget::destinationChangedMessage);
    }
}

MergePushResult RepositorySession::pushMergedCommit(const MergedCommitPushTarget& target,
                                                    const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    // One ID serves as the key in mergePushTasks_ and as the ID of the journal activity.
    const UUID operationID = UUID::random();
    // The push's own stop: the caller's stop and close() both reach it.
    std::stop_source stop;
    // The callback holds a copy of the stop source, which shares its state with `stop`. If the
    // caller has already stopped, it runs during this construction.
    const std::stop_callback forwardCallerStop(context.stop,
                                               [stop]() mutable noexcept { stop.request_stop(); });
    {
        Lock lock(actor_);
        // Tested under the same lock that adds the entry: a close that came first is seen here,
        // and one that comes later finds the entry and stops it.
        if (isClosed_) {
            throw CancellationError();
        }
        mergePushTasks_.emplace(operationID, stop);
    }
    struct Registration {
        RepositorySession& session;
        const UUID& id;
        // Runs on an exception too. If closeMergePushLocked has already cleared the map, erasing
        // the absent key does nothing.
        ~Registration() {
            Lock lock(session.actor_);
            session.mergePushTasks_.erase(id);
        }
    } const registration{*this, operationID};

    // Carries the push's result out of the job, since the job itself has to return a snapshot,
    // which is discarded here.
    std::optional<MergePushResult> result;
    (void)runQueuedMutation(
        [&](const TaskContext& turnContext) {
            // The lease is waited for without giving up, as every change does: a stopped push finds out
            // at its first check, before anything is read from the remote.
            result = mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) {
                    return performMergedCommitPush(target, operationID, turnContext);
                },
                std::stop_token{});
            return currentSnapshot();
        },
        TaskContext{.stop = stop.get_token(), .performance = context.performance});
    return std::move(*result);
}

// Until the command is sent, a failure is thrown with the remote untouched. From then on the
// read-back chooses between published, held despite a failure, unconfirmed, and a thrown refusal.
MergePushResult RepositorySession::performMergedCommitPush(const MergedCommitPushTarget& target,
                                                           const UUID& operationID,
                                                           const TaskContext& context) {
    // Each way out ends the mutation state with endMutation and the refresh it wants; the scope's finish
    // follows, and is the only end of a way out nobody foresaw.
    const MutationExecutionScope mutation(*this);
    const MergePushPlan& plan = target.plan;
    const GitObjectID& mergedCommit = target.receipt.resultingHEAD;

    std::optional<GitReferenceName> checkedRemoteReference;
    std::optional<GitObjectID> before;
    try {
        revalidateMergedCommitPush(target, context);
        checkedRemoteReference = remoteReferenceOf(plan);
        before = readRemoteBranchObjectID(plan.destination, *checkedRemoteReference,
                                          CredentialInteractionPolicy::interactive, context);
        // The read above may have waited for credentials, so `before` counts only if the
        // destination is still the planned one.
        revalidateMergedCommitPush(target, context);
    } catch (...) {
        endMutation(false);
        throw;
    }
    const GitReferenceName& remoteReference = *checkedRemoteReference;
    if (!before) {
        endMutation(false);
        throw refusal(MergedCommitPushTarget::remoteBranchGoneMessage);
    }
    const RemoteBranchTarget& remoteBranch = plan.pushTarget.remoteBranch;
    // Read ahead of the push, which may itself move the remote-tracking branch;
    // followConfirmedPush needs the earlier value.
    const std::optional<GitObjectID> trackingBefore = readRemoteTrackingObjectID(remoteBranch);
    if (*before == mergedCommit) {
        // Pushed earlier: the remote-tracking branch may not have followed then.
        followConfirmedPush(remoteBranch, trackingBefore, mergedCommit);
        // A refresh is wanted only if a remote-tracking branch existed and stood at another
        // commit. With none, or one already at the merged commit, this passes false.
        endMutation(trackingBefore && *trackingBefore != mergedCommit);
        return MergePushResult::published();
    }

    journal_->upsertActivity(RepositoryActivityRecord::make(
        operationID, std::nullopt, fromRepositoryURL(repositoryURL_), RepositoryActivityKind::push,
        RepositoryActivitySource::user,
        ActivitySubject::make(activityTitle, plan.destination.remote.text() + ":" + remoteReference.text()),
        RepositoryActivityOutcome::running, clock_.now(), std::nullopt, std::nullopt, std::nullopt, before,
        std::nullopt, remoteReference, std::nullopt));
    // For the stretch between the journal entry and the command: the activity ends as failed, not
    // interrupted, because nothing was sent.
    const auto failBeforeSending = [&] {
        journal_->finishActivity(operationID, RepositoryActivityOutcome::failed,
                                 std::string(pushNotCompletedDiagnostics), std::nullopt);
        endMutation(false);
    };
    try {
        revalidateMergedCommitPush(target, context);
    } catch (...) {
        failBeforeSending();
        throw;
    }
    {
        Lock lock(actor_);
        if (isClosed_ || context.isCancelled()) {
            // Released first, so that the journal write and endMutation run without actor_ held.
            // This is the last check that can still keep the command from starting.
            lock.unlock();
            failBeforeSending();
            throw CancellationError();
        }
    }

    std::optional<std::string> pushError;
    try {
        (void)executor_->executeWithin(GitRequest::command(RepositoryCommand::pushMergedCommit(
                                           target, CredentialInteractionPolicy::interactive)),
                                       repositoryURL_, backend_, context);
    } catch (...) {
        // Kept as text instead of rethrown, because an error from the command does not tell
        // whether the remote took the commit.
        pushError = describeGitFailure(std::current_exception());
    }

    // Once the push was sent, the remote is always read back, also for a caller that stopped meanwhile:
    // only that read tells what the push did.
    std::optional<GitObjectID> after;
    try {
        after =
            readRemoteBranchObjectID(plan.destination, remoteReference, CredentialInteractionPolicy::silent,
                                     TaskContext{.stop = {}, .performance = context.performance});
    } catch (...) {
        // Without the read-back neither success nor failure is known, so the caller gets an
        // unconfirmed result instead of an exception, and a refresh is requested.
        journal_->finishActivity(operationID, RepositoryActivityOutcome::interrupted,
                                 std::string(MergePushResult::notConfirmedMessage), std::nullopt);
        endMutation(true);
        return MergePushResult::unconfirmed(std::string(MergePushResult::notConfirmedMessage));
    }
    // An empty `after`, meaning the branch is gone, compares unequal to the commit, as does a
    // branch at another commit.
    if (after == mergedCommit) {
        followConfirmedPush(remoteBranch, trackingBefore, mergedCommit);
    }
    if (after == mergedCommit && !pushError) {
        journal_->finishActivity(operationID, RepositoryActivityOutcome::completed, std::nullopt,
                                 mergedCommit);
        endMutation(true);
        return MergePushResult::published();
    }
    // The block above took the case without an error, so pushError is set here and can be
    // dereferenced.
    if (after == mergedCommit) {
        journal_->finishActivity(operationID, RepositoryActivityOutcome::interrupted,
                                 std::string(pushFailureReportedDiagnostics), mergedCommit);
        endMutation(true);
        return MergePushResult::remoteHoldsCommitDespiteFailure(*pushError);
    }
    journal_->finishActivity(operationID, RepositoryActivityOutcome::interrupted,
                             std::string(pushNotCompletedDiagnostics), std::nullopt);
    endMutation(true);
    // pushError may be empty here: the command can end without an error while the branch read back
    // is not at the merged commit.
    throw refusal(MergePushResult::commitNotOnRemoteFailure(pushError));
}

// Takes no lock itself, so the caller must hold actor_. Clearing the map loses no stop request,
// since a running push owns a source that shares the same state.
void RepositorySession::closeMergePushLocked() {
    for (auto& [id, stop] : mergePushTasks_) {
        stop.request_stop();
    }
    mergePushTasks_.clear();
}

} // namespace vandrel
