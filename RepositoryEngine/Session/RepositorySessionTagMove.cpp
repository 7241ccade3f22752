// Moving a local tag to another commit: the replacement object is prepared and verified before any
// reference changes, the original stays reachable under a hidden reference, and the tag's reference is
// moved in one compare-and-swap from the reviewed object to the prepared one.

#include "RepositoryEngine/Session/RecoveryPreparation.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/TagSessionSupport.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Names/BranchNameProposal.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel {

namespace {

// The move only ever retargets the reviewed tag: same exact name, a different commit.
bool movesTheReviewedTagElsewhere(const TagMoveRequest& request) {
    const TagDetails& existing = request.existing;
    const TagCreationRequest& replacement = request.replacement;
    const std::optional<GitTagName> name = GitTagName::make(replacement.name);
    if (!name ||
        !utf8BytesEqual(std::string(tagReferencePrefix) + replacement.name, existing.reference.rawValue())) {
        return false;
    }
    if (!existing.objectID.isFullObjectID() || !existing.targetObjectID.isFullObjectID()) {
        return false;
    }
    return existing.targetType != TagObjectType::commit ||
           existing.targetObjectID.text() != replacement.preview.targetObjectID.text();
}

// An annotated or signed tag is never replaced by a lightweight one, and no policy that signs gets an
// empty message to sign.
bool hasRequiredAnnotation(const TagDetails& existing, const TagCreationRequest& effective) {
    const std::optional<std::string>& annotation = effective.annotation;
    if (annotation && annotation->find('\0') != std::string::npos) {
        return false;
    }
    if (existing.objectType == TagObjectType::tag || effective.preview.signingRequired) {
        return annotation && !hasBlankText(*annotation);
    }
    if (annotation && effective.preview.annotationSigningRequired) {
        return !hasBlankText(*annotation);
    }
    return true;
}

bool samePreview(const TagCreationPreview& fresh, const TagCreationPreview& reviewed) {
    return fresh.targetObjectID.text() == reviewed.targetObjectID.text() &&
           fresh.signingRequired == reviewed.signingRequired &&
           fresh.annotationSigningRequired == reviewed.annotationSigningRequired;
}

// The prepared object is what the effective request describes, under the reviewed tag's name.
bool isVerifiedReplacement(const TagDetails& prepared, const TagDetails& existing,
                           const TagCreationRequest& effective) {
    const bool expectsTagObject = effective.annotation.has_value() || effective.preview.signingRequired;
    return prepared.reference.rawValue() == existing.reference.rawValue() &&
           prepared.objectID.isFullObjectID() && prepared.targetType == TagObjectType::commit &&
           prepared.targetObjectID.text() == effective.preview.targetObjectID.text() &&
           (prepared.objectType == TagObjectType::tag) == expectsTagObject &&
           tagAnnotationMatchesRequest(prepared, effective);
}

} // namespace

TagDetails RepositorySession::moveVerifiedTag(const TagMoveRequest& request, const TaskContext& context) {
    // Git would read a short ID as a revision, a branch of that name first.
    if (!request.replacement.preview.targetObjectID.isFullObjectID()) {
        refuseTag(exactTagTargetRequiredMessage);
    }
    return runReviewedWorkflow<TagDetails>(
        ReviewedWorkflow::tagCreation, context,
        [&](const UUID& activityID, const RepositoryLeaseOwner&, const TaskContext& turn) {
            markWorkflowMutation(false);
            // Every way out ends the change with a refresh before the caller hears of it.
            struct MutationEnd {
                RepositorySession& session;
                ~MutationEnd() {
                    session.endMutation(true);
                    session.finishMutationExecution();
                }
            } mutationEnd{*this};
            return performTagMove(request, activityID, turn);
        });
}

TagDetails RepositorySession::performTagMove(const TagMoveRequest& request, const UUID& activityID,
                                             const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    const TagDetails& existing = request.existing;
    const TagCreationRequest effective = request.effectiveReplacement();
    if (!isExactLocalTag(existing.reference.rawValue())) {
        refuseTag(chooseExactTagMessage);
    }
    if (!movesTheReviewedTagElsewhere(request)) {
        refuseTag(tagMoveNothingToMoveMessage);
    }
    if (!hasRequiredAnnotation(existing, effective)) {
        refuseTag(replacementAnnotationRequiredMessage);
    }
    // The flags compared are the ones the user reviewed, not the effective ones.
    const auto reviewedStateHolds = [&] {
        return readExactTagDetails(existing.reference, context) == existing &&
               samePreview(resolveTagTarget(request.replacement.preview.targetObjectID.text(), context),
                           request.replacement.preview);
    };
    if (readExactTagDetails(existing.reference, context) != existing) {
        refuseTag(tagMoveReviewChangedMessage);
    }
    if (!samePreview(resolveTagTarget(request.replacement.preview.targetObjectID.text(), context),
                     request.replacement.preview)) {
        refuseTag(tagMoveReviewChangedMessage);
    }

    const GitResponse preparation =
        executor_->executeWithin(GitRequest::prepareTagObject(effective), repositoryURL_, backend_, context);
    const auto* prepared = std::get_if<GitResponse::TagDetails>(&preparation.value());
    if (!prepared || !isVerifiedReplacement(prepared->details, existing, effective)) {
        refuseTag(replacementTagUnverifiedMessage);
    }
    const TagDetails& replacement = prepared->details;
    throwIfClosedOrCancelled(context);

    const RepositoryCommand moveCommand =
        RepositoryCommand::moveVerifiedTag(existing.reference, existing.objectID, replacement.objectID);
    // Keeps the original under refs/vandrel/recovery/<activity>/original and records it in a movedTag
    // artifact; both are released again when the artifact cannot be written.
    RecoveryPreparation retained =
        retainOriginalObject(existing.objectID, existing.reference, RecoveryArtifactKind::movedTag,
                             moveCommand, activityID, context);
    journal_->beginEntry(OperationJournalEntry{.id = activityID,
                                               .repositoryURL = repositoryURL_,
                                               .command = moveCommand,
                                               .originalHEAD = std::nullopt,
                                               .recoveryPatchURL = std::nullopt,
                                               .startedAt = clock_.now(),
                                               .finishedAt = std::nullopt,
                                               .sanitizedDiagnostics = std::nullopt,
                                               .context = std::move(retained.context),
                                               .outcome = std::nullopt,
                                               .result = std::nullopt,
                                               .recoveryArtifact = std::move(retained.manifest)},
                         RepositoryActivitySource::user);

    // Checked once more right before the update: another program may have changed the tag or the
    // policy while the replacement was prepared.
    try {
        if (!reviewedStateHolds()) {
            refuseTag(tagChangedDuringMovePreparationMessage);
        }
        throwIfClosedOrCancelled(context);
    } catch (...) {
        journal_->finishActivity(activityID, RepositoryActivityOutcome::failed,
                                 std::string(tagMoveStoppedDiagnostics), std::nullopt);
        throw;
    }

    // From here Git may have moved the reference whatever it reports, so no failure is final.
    std::optional<TagDetails> moved;
    // The failure naming the lock files the update's stopped Git left, or met from one, once the tag is
    // read back as the user reviewed it: the move then changed nothing, and every retry fails the same
    // way until the locks are removed.
    std::optional<StaleGitLockFailure> unmovedLockFailure;
    try {
        advanceGenerationForTagChange();
        std::optional<StaleGitLockFailure> lockFailure;
        try {
            (void)executeNamingStaleGitLocks(GitRequest::command(moveCommand), context);
        } catch (const StaleGitLockFailure& failure) {
            lockFailure = failure;
        }
        TagDetails reread = readExactTagDetails(existing.reference, context);
        if (lockFailure) {
            // A Git stopped in the update leaves the tag where it was, or already moved.
            if (reread == existing) {
                unmovedLockFailure = std::move(lockFailure);
            }
        } else if (reread.objectID.text() == replacement.objectID.text() &&
                   reread.targetType == TagObjectType::commit &&
                   reread.targetObjectID.text() == replacement.targetObjectID.text()) {
            moved = std::move(reread);
        }
    } catch (...) {
    }
    if (unmovedLockFailure) {
        journal_->finishActivity(activityID, RepositoryActivityOutcome::failed, unmovedLockFailure->message,
                                 std::nullopt);
        throw *unmovedLockFailure;
    }
    if (!moved) {
        journal_->finishActivity(activityID, RepositoryActivityOutcome::interrupted,
                                 std::string(tagMoveUnconfirmedDiagnostics), std::nullopt);
        throw TagMoveFailure(std::string(tagMoveUnconfirmedMessage), true);
    }
    journal_->finishActivity(activityID, RepositoryActivityOutcome::completed, std::nullopt, moved->objectID);
    return std::move(*moved);
}

} // namespace vandrel
