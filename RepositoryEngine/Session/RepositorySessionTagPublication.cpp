// What a remote holds for one local tag, and the publication of that tag to one exact destination: the
// remote is asked by URL, the configuration that names the URL is proved unchanged around every
// question, and only the remote's answer after the push decides what happened.

#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/TagSessionSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace vandrel {

namespace {

// Reading and pushing share one check: readRemoteTagState resolves the destination, asks the
// remote and sorts the answer into absent, matching or different. performTagPush calls it before
// the push to decide whether to go on, and again afterwards to decide the outcome. Before the
// push, a failed check throws and leaves no activity record from this code. Once the record is
// running, errors from the push and the second read are held back, so that the record and the
// mutation are closed before the caller gets a result or an exception.
constexpr std::string_view pushTagActivityTitle = "Push Tag";

// A failed ending's sentence, followed by what Git said about the push, without credentials.
GitCommandFailure publicationFailure(std::string_view sentence, const std::exception_ptr& pushError) {
    std::string message(sentence);
    // Null when the push returned normally and the remote still does not hold the tag; the message
    // is then the sentence alone.
    if (pushError) {
        message.append(" ").append(SensitiveDataRedactor::redact(describeGitFailure(pushError)));
    }
    return GitCommandFailure(GitRequest::references(), std::nullopt, std::move(message));
}

} // namespace

TagRemoteState RepositorySession::readRemoteTagState(const TagPushTarget& target,
                                                     const TaskContext& context) {
    return readRemoteTagState(target, CredentialInteractionPolicy::interactive, context);
}

// Checks run from cheap to costly: the form of the reference and ID, then the configured endpoint,
// then the network. It throws when no trustworthy answer can be had, so absent means that the
// remote was asked and named no object.
TagRemoteState RepositorySession::readRemoteTagState(const TagPushTarget& target,
                                                     CredentialInteractionPolicy credentials,
                                                     const TaskContext& context) {
    if (!isExactLocalTag(target.reference)) {
        throw tagRefusal(chooseExactTagMessage);
    }
    if (!isFullObjectID(target.objectID.rawValue)) {
        throw tagRefusal(tagObjectIDRequiredMessage);
    }
    if (resolveTagPushEndpoint(target.destination.remote, context) != target.destination) {
        throw tagRefusal(tagDestinationChangedMessage);
    }
    const GitResponse response = executor_->executeWithin(GitRequest::tagRemoteObjectID(target, credentials),
                                                          repositoryURL_, backend_, context);
    const auto* answer = std::get_if<GitResponse::TagRemoteObjectID>(&response.value());
    if (!answer) {
        throw tagRefusal(remoteTagStateUnreadableMessage);
    }
    // The configuration may have changed while Git talked to the remote: the answer would then be about
    // another destination than the one reviewed.
    if (resolveTagPushEndpoint(target.destination.remote, context) != target.destination) {
        throw tagRefusal(tagDestinationChangedWhileCheckingMessage);
    }
    throwIfClosedOrCancelled(context);
    if (!answer->objectID) {
        return TagRemoteState::absent();
    }
    if (!isFullObjectID(answer->objectID->rawValue)) {
        throw tagRefusal(invalidRemoteTagObjectIDMessage);
    }
    // The object IDs themselves are compared, not the commits behind them: an annotated tag
    // recreated on the same commit has a new object ID and counts as different.
    if (answer->objectID->rawValue == target.objectID.rawValue) {
        return TagRemoteState::matching();
    }
    return TagRemoteState::different(*answer->objectID);
}

TagPushResult RepositorySession::pushVerifiedTag(const TagPushTarget& target, const TaskContext& context) {
    return runReviewedWorkflow<TagPushResult>(
        ReviewedWorkflow::tagPush, context,
        [&](const UUID& taskID, const RepositoryLeaseOwner&, const TaskContext& turn) {
            return performTagPush(target, taskID, turn);
        });
}

TagPushResult RepositorySession::performTagPush(const TagPushTarget& target, const UUID& taskID,
                                                const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    // Reads the tag afresh on each call. It is asked again after each slow step, since another
    // program can move or delete the tag while the remote answers.
    const auto localTagIsTarget = [&] {
        return readExactTagDetails(target.reference, context).objectID.rawValue == target.objectID.rawValue;
    };
    if (!localTagIsTarget()) {
        throw tagRefusal(localTagChangedMessage);
    }
    const TagRemoteState before =
        readRemoteTagState(target, CredentialInteractionPolicy::interactive, context);
    // A different object under this name stops the work here, before any record is written or push
    // started.
    if (std::holds_alternative<TagRemoteState::Different>(before.value)) {
        throw tagRefusal(differentRemoteTagMessage);
    }
    // Nothing needs to be sent, so this path returns without marking a mutation or writing a
    // record. The local tag is read again because the match was made against target.objectID,
    // which the tag may have left meanwhile.
    if (std::holds_alternative<TagRemoteState::Matching>(before.value)) {
        if (!localTagIsTarget()) {
            throw tagRefusal(localTagChangedMessage);
        }
        return TagPushResult::alreadyPublished();
    }
    // From here the remote is known to lack the tag. This is the last comparison of tag and
    // destination with what was reviewed; the push below works from target without reading either
    // again.
    if (!localTagIsTarget() ||
        resolveTagPushEndpoint(target.destination.remote, context) != target.destination) {
        throw tagRefusal(localTagOrDestinationChangedMessage);
    }
    throwIfClosedOrCancelled(context);

    // From this point each way out after the push must go through finish, which closes both the
    // mutation marked here and the running record stored under taskID.
    markWorkflowMutation(false);
    journal_->upsertActivity(RepositoryActivityRecord::make(
        taskID, std::nullopt, fromRepositoryURL(repositoryURL_), RepositoryActivityKind::tag,
        RepositoryActivitySource::user, ActivitySubject::make(pushTagActivityTitle, target.reference.text()),
        RepositoryActivityOutcome::running, clock_.now(), std::nullopt, std::nullopt, std::nullopt,
        target.objectID, std::nullopt, target.reference, std::nullopt));

    // A push that fails is not reported on its own: what the remote holds afterwards decides.
    std::exception_ptr pushError;
    try {
        // Inside the try on purpose: a cancellation noticed here is kept as pushError like a
        // failed push, and the running record still gets its ending instead of being left open.
        throwIfClosedOrCancelled(context);
        (void)executor_->executeWithin(
            GitRequest::command(RepositoryCommand::pushTag(target, CredentialInteractionPolicy::interactive)),
            repositoryURL_, backend_, context);
    } catch (...) {
        pushError = std::current_exception();
    }

    std::optional<TagRemoteState> after;
    try {
        // Asks with the silent credential policy, where the read before the push was interactive.
        // The same endpoint and cancellation checks apply, so a configuration changed during the
        // push, or a task cancelled by now, leaves after empty and ends as unconfirmed.
        after = readRemoteTagState(target, CredentialInteractionPolicy::silent, context);
    } catch (...) {
        // Neither the push's nor the read's error tells what the remote holds.
    }
    // Called once on each path below, and before the throw on the failing one, so that the journal
    // entry has its outcome before the mutation is ended.
    const auto finish = [&](RepositoryActivityOutcome outcome, std::optional<std::string_view> diagnostics,
                            std::optional<GitObjectID> afterObjectID) {
        journal_->finishActivity(taskID, outcome,
                                 diagnostics ? std::optional<std::string>(*diagnostics) : std::nullopt,
                                 std::move(afterObjectID));
        endMutation(false);
        finishMutationExecution();
    };
    // With no answer, neither success nor failure can be claimed. The caller gets a result instead
    // of an exception, and pushError is dropped.
    if (!after) {
        finish(RepositoryActivityOutcome::interrupted, tagPublicationUnconfirmedMessage, std::nullopt);
        return TagPushResult::unconfirmed(std::string(tagPublicationUnconfirmedMessage));
    }
    // Tested without looking at pushError: if the connection breaks after the remote has stored
    // the tag, the push throws, yet the remote now reports target.objectID and the tag counts as
    // published.
    if (std::holds_alternative<TagRemoteState::Matching>(after->value)) {
        finish(RepositoryActivityOutcome::completed, std::nullopt, target.objectID);
        return TagPushResult::published();
    }
    // Also reached when the push reported no error. Absent means that the tag did not arrive; the
    // remaining case is Different, where another object took the name after the first read found
    // none.
    const std::string_view sentence = std::holds_alternative<TagRemoteState::Absent>(after->value)
                                          ? tagNotPublishedMessage
                                          : remoteTagReplacedMessage;
    // The journal keeps the plain sentence, while the exception adds Git's redacted text.
    finish(RepositoryActivityOutcome::failed, sentence, std::nullopt);
    throw publicationFailure(sentence, pushError);
}

} // namespace vandrel
