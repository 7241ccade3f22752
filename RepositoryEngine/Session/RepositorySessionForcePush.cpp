// Force Push with lease: the review that freezes the local commit, the exact destination and the remote
// branch's commit, and the execution that checks all of it again, pushes once with a lease on that remote
// commit and reports only what the remote is then seen to hold.

#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace vandrel {

namespace {

// Forms the journal subject together with the remote and the full branch reference, joined as
// "remote:refs/heads/name".
constexpr std::string_view activityTitle = "Force Push with Lease";
// Journal diagnostics: fixed sentences, never Git's output.
constexpr std::string_view preflightRejectedDiagnostics =
    "Force Push preflight rejected the changed repository; nothing was sent.";
// Written only after the push was attempted, so unlike the sentence above it does not claim that
// nothing was sent.
constexpr std::string_view notConfirmedDiagnostics =
    "Force Push was not confirmed. Review the remote before retrying.";

// Returns the failure instead of throwing it, so that every caller writes its own `throw` and the
// end of the path stays visible there. The reference request only fills the failure's request
// field; nothing is run here.
GitCommandFailure refusal(std::string message) {
    return GitCommandFailure(GitRequest::references(), std::nullopt, std::move(message));
}

// Takes the constant messages, while the overload above takes text built at run time. A bare
// string literal would be ambiguous between the two, so pass one of these types explicitly.
GitCommandFailure refusal(std::string_view message) {
    return refusal(std::string(message));
}

// The branch on the remote side: "refs/heads/" and the remote branch's name.
GitReferenceName remoteReferenceOf(const PushTarget& target) {
    std::optional<GitReferenceName> reference =
        GitReferenceName::make(target.remoteBranch.localReferenceName());
    // An empty result means the name was not accepted as a reference. It becomes a refusal here,
    // so callers can rely on having a valid reference.
    if (!reference) {
        throw refusal(RepositorySession::invalidPushInputMessage(RepositorySession::forcePushOperationName));
    }
    return std::move(*reference);
}

} // namespace

// Brackets the remote read between two resolutions of the destination and returns a target only
// when both agree. The returned target holds everything the execution later compares against, so a
// field added to one side needs its check in `verifyForcePushTarget`.
ForcePushTarget RepositorySession::reviewForcePush(const PushTarget& target, const GitObjectID& localObjectID,
                                                   const TaskContext& context) {
    const ExactPushDestination first =
        resolveExactPushDestination(target, localObjectID, forcePushOperationName, context);
    const GitReferenceName remoteReference = remoteReferenceOf(target);
    const std::optional<GitObjectID> remoteObjectID = readRemoteBranchObjectID(
        first.endpoint, remoteReference, CredentialInteractionPolicy::interactive, context);
    // Without a commit on the remote branch there is nothing for the lease to expect, so a branch
    // that does not exist there yet is refused rather than created.
    if (!remoteObjectID) {
        throw refusal(forcePushRemoteBranchMissingMessage);
    }
    // Asking the remote may have taken a while (a credential prompt); the destination is proved again.
    const ExactPushDestination second =
        resolveExactPushDestination(target, localObjectID, forcePushOperationName, context);
    // Remote, URL and configuration token must all match. The same remote name with a different
    // URL, for example, is already a refusal, because the commit read above would belong to
    // another place.
    if (second.endpoint.remote != first.endpoint.remote || second.endpoint.url != first.endpoint.url ||
        second.configurationToken != first.configurationToken) {
        throw refusal(forcePushSettingsChangedWhileCheckingMessage);
    }
    throwIfClosedOrCancelled(context);
    // Taking the destination and token from the first resolution is sound only because they were
    // just found equal to the second. The remote commit was read from that same endpoint.
    return ForcePushTarget{.pushTarget = target,
                           .localObjectID = localObjectID,
                           .expectedRemoteObjectID = *remoteObjectID,
                           .destination = first.endpoint,
                           .canonicalRepositoryPath = fromRepositoryURL(repositoryURL_).canonicalPath,
                           .configurationToken = first.configurationToken};
}

// Checks the local side of the review: repository, destination and settings. It does not compare
// the remote branch's commit, so the caller has to read that separately.
void RepositorySession::verifyForcePushTarget(const ForcePushTarget& target, const TaskContext& context) {
    // Runs before the destination is resolved, so a target reviewed for another repository is
    // never resolved against this one. The expected commit must also be a full object ID, since it
    // is what the lease is held against.
    if (target.canonicalRepositoryPath != fromRepositoryURL(repositoryURL_).canonicalPath ||
        !isFullObjectID(target.expectedRemoteObjectID.rawValue)) {
        throw refusal(forcePushOtherRepositoryMessage);
    }
    const ExactPushDestination current =
        resolveExactPushDestination(target.pushTarget, target.localObjectID, forcePushOperationName, context);
    if (current.endpoint.remote != target.destination.remote ||
        current.endpoint.url != target.destination.url ||
        current.configurationToken != target.configurationToken) {
        throw refusal(forcePushDestinationChangedMessage);
    }
}

// The workflow's task ID is passed on because it also serves as the ID of the journal activity.
ForcePushResult RepositorySession::executeForcePush(const ForcePushTarget& target,
                                                    const TaskContext& context) {
    return runReviewedWorkflow<ForcePushResult>(
        ReviewedWorkflow::forcePush, context,
        [&](const UUID& taskID, const RepositoryLeaseOwner&, const TaskContext& turn) {
            return forcePushTaskBody(target, taskID, turn);
        });
}

ForcePushResult RepositorySession::forcePushTaskBody(const ForcePushTarget& target, const UUID& taskID,
                                                     const TaskContext& context) {
    markWorkflowMutation(false);
    // `refresh` is false on the paths where nothing was sent and true once the push has been
    // attempted, whatever came of it.
    const auto endMutationWith = [this](bool refresh) {
        endMutation(refresh);
        finishMutationExecution();
    };

    // Until the remote is found unchanged, a refusal leaves no trace in the activity journal.
    std::optional<GitReferenceName> checkedRemoteReference;
    try {
        verifyForcePushTarget(target, context);
        checkedRemoteReference = remoteReferenceOf(target.pushTarget);
        const std::optional<GitObjectID> remoteObjectID = readRemoteBranchObjectID(
            target.destination, *checkedRemoteReference, CredentialInteractionPolicy::interactive, context);
        // If the review saw commit A and the remote now holds B, or the branch is gone, the
        // reviewed overwrite no longer applies. This has its own exception type, so a caller can
        // tell it from the other refusals.
        if (!remoteObjectID || *remoteObjectID != target.expectedRemoteObjectID) {
            throw ReviewChangedRefusal(GitRequest::references(), std::string(forcePushRemoteChangedMessage));
        }
    } catch (...) {
        endMutationWith(false);
        throw;
    }
    const GitReferenceName& remoteReference = *checkedRemoteReference;

    // Starts the activity as running under the task ID; every `finishActivity` below closes this
    // same record.
    journal_->upsertActivity(RepositoryActivityRecord::make(
        taskID, std::nullopt, fromRepositoryURL(repositoryURL_), RepositoryActivityKind::push,
        RepositoryActivitySource::user,
        ActivitySubject::make(activityTitle, target.destination.remote.text() + ":" + remoteReference.text()),
        RepositoryActivityOutcome::running, clock_.now(), std::nullopt, std::nullopt, std::nullopt,
        target.expectedRemoteObjectID, std::nullopt, remoteReference, std::nullopt));
    const auto stopBeforeSending = [&](RepositoryActivityOutcome outcome) {
        journal_->finishActivity(taskID, outcome, std::string(preflightRejectedDiagnostics), std::nullopt);
        endMutationWith(false);
    };
    // The last checks run right before the push, so that nothing that changed meanwhile is sent.
    try {
        // The cancellation handler must stand before the catch-all, or a cancelled check would be
        // recorded as failed instead of interrupted.
        verifyForcePushTarget(target, context);
    } catch (const CancellationError&) {
        stopBeforeSending(RepositoryActivityOutcome::interrupted);
        throw;
    } catch (...) {
        stopBeforeSending(RepositoryActivityOutcome::failed);
        throw;
    }
    try {
        throwIfClosedOrCancelled(context);
    } catch (...) {
        stopBeforeSending(RepositoryActivityOutcome::interrupted);
        throw;
    }

    const RemoteBranchTarget& remoteBranch = target.pushTarget.remoteBranch;
    // Read before the push because Git may move the tracking reference itself while pushing;
    // afterwards the old value could no longer be learned.
    const std::optional<GitObjectID> trackingBefore = readRemoteTrackingObjectID(remoteBranch);
    std::exception_ptr pushError;
    try {
        (void)executor_->executeWithin(GitRequest::command(RepositoryCommand::forcePushTarget(
                                           target, CredentialInteractionPolicy::interactive)),
                                       repositoryURL_, backend_, context);
    } catch (...) {
        // Kept rather than rethrown: a push that reports an error may still have reached the
        // remote, so the read below has to come first.
        pushError = std::current_exception();
    }

    // Git's own report is not trusted either way: only the remote, read without asking the user, tells
    // what the push did.
    std::optional<GitObjectID> after;
    // When the remote cannot be read, the outcome is unknown rather than failed, so the caller
    // gets an unconfirmed result instead of an exception.
    try {
        after = readRemoteBranchObjectID(target.destination, remoteReference,
                                         CredentialInteractionPolicy::silent, context);
    } catch (...) {
        journal_->finishActivity(taskID, RepositoryActivityOutcome::interrupted,
                                 std::string(forcePushUnconfirmedMessage), std::nullopt);
        endMutationWith(true);
        return ForcePushResult::unconfirmed(std::string(forcePushUnconfirmedMessage));
    }
    // An empty `after`, meaning the branch is missing, never equals the local commit and so falls
    // through to the failure at the end.
    if (after == target.localObjectID) {
        followConfirmedPush(remoteBranch, trackingBefore, target.localObjectID);
    }
    if (after == target.localObjectID && !pushError) {
        journal_->finishActivity(taskID, RepositoryActivityOutcome::completed, std::nullopt,
                                 target.localObjectID);
        endMutationWith(true);
        return ForcePushResult::published();
    }
    // The remote holds the commit although the push reported an error. The commit is journaled,
    // but the result stays unconfirmed.
    if (after == target.localObjectID) {
        journal_->finishActivity(taskID, RepositoryActivityOutcome::interrupted,
                                 std::string(forcePushFailureReportedMessage), target.localObjectID);
        endMutationWith(true);
        return ForcePushResult::unconfirmed(std::string(forcePushFailureReportedMessage));
    }
    // Reached whenever the remote shows another commit or none, even if the push reported no
    // error.
    journal_->finishActivity(taskID, RepositoryActivityOutcome::failed, std::string(notConfirmedDiagnostics),
                             std::nullopt);
    endMutationWith(true);
    std::string message(forcePushNotOnRemoteMessage);
    // Git's redacted description goes only into the thrown message; the journal entry above keeps
    // its fixed sentence.
    if (pushError) {
        message.append(" ").append(SensitiveDataRedactor::redact(describeGitFailure(pushError)));
    }
    throw refusal(std::move(message));
}

} // namespace vandrel
