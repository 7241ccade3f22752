// What a new tag will name and how it is signed, and the reviewed creation of a local tag that is
// confirmed from the repository afterwards.

#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/TagSessionSupport.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Names/BranchNameProposal.hpp"
#include "VandrelDomain/Names/ControlCharacters.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/TextCase.hpp"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel {

namespace {

// Kept in lower case because it is compared with lowercased entry keys.
constexpr std::string_view forceSignAnnotatedKey = "tag.forcesignannotated";
constexpr std::string_view createTagTitle = "Create Tag";

// A leading dash could be taken by Git for an option instead of a revision, so it is turned away
// with empty text and control characters.
bool isAcceptableRevision(std::string_view revision) {
    return !revision.empty() && !revision.starts_with('-') && !containsControlCharacter(revision);
}

// Git's boolean words, matched without trimming: a value Git would read differently (" true", "2")
// must not be guessed at.
bool annotationSigningRequired(const std::vector<GitConfigurationEntry>& entries) {
    // Git lists the scopes from the widest to the narrowest, so the last entry is the one in effect.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        // Git ignores case in section and variable names, so "tag.forceSignAnnotated" has to match
        // as well.
        if (lowercasedText(entry->key) != forceSignAnnotatedKey) {
            continue;
        }
        const std::string value = lowercasedText(entry->value);
        static constexpr std::array trueWords{std::string_view(""), std::string_view("true"),
                                              std::string_view("yes"), std::string_view("on"),
                                              std::string_view("1")};
        static constexpr std::array falseWords{std::string_view("false"), std::string_view("no"),
                                               std::string_view("off"), std::string_view("0")};
        for (const std::string_view word : trueWords) {
            if (value == word) {
                return true;
            }
        }
        for (const std::string_view word : falseWords) {
            if (value == word) {
                return false;
            }
        }
        // The search does not fall back to a wider scope. With "true" in the global file and "2"
        // in the repository's own, the "2" is met first and the tag is refused.
        refuseTag(RepositorySession::annotationSigningSettingInvalidMessage);
    }
    // Reached only when no entry has the key, which means signing is not asked for.
    return false;
}

} // namespace

// Runs three reads side by side and builds the preview only when all of them gave an answer of the
// expected kind. performTagCreation calls it again to compare the result with what was reviewed.
TagCreationPreview RepositorySession::resolveTagTarget(std::string_view revision,
                                                       const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    if (!isAcceptableRevision(revision)) {
        refuseTag(invalidTagRevisionMessage);
    }
    // Declared in the order their answers are awaited; whichever way the call ends, the reads still
    // running are stopped and awaited first.
    ConcurrentGitRead targetRead(pool_, executor_, repositoryURL_, backend_,
                                 GitRequest::resolveTagCreationTarget(std::string(revision)), context.stop);
    ConcurrentGitRead signingRead(pool_, executor_, repositoryURL_, backend_,
                                  GitRequest::tagSigningRequired(), context.stop);
    ConcurrentGitRead configurationRead(pool_, executor_, repositoryURL_, backend_,
                                        GitRequest::configuration(), context.stop);

    const GitResponse target = targetRead.get(context.stop);
    const auto* targetAnswer = std::get_if<GitResponse::ObjectID>(&target.value());
    // An abbreviated ID is refused, since the preview has to pin down one exact object.
    if (!targetAnswer || !targetAnswer->objectID.isFullObjectID()) {
        refuseTag(tagTargetUnverifiedMessage);
    }
    const GitResponse signing = signingRead.get(context.stop);
    const auto* signingAnswer = std::get_if<GitResponse::Boolean>(&signing.value());
    // A missing answer is refused and not taken as "no signing", which would let the signing
    // policy be skipped.
    if (!signingAnswer) {
        refuseTag(tagTargetUnverifiedMessage);
    }
    const GitResponse configuration = configurationRead.get(context.stop);
    const auto* configurationAnswer = std::get_if<GitResponse::Configuration>(&configuration.value());
    if (!configurationAnswer) {
        refuseTag(tagTargetUnverifiedMessage);
    }
    const bool annotationSigning = annotationSigningRequired(configurationAnswer->entries);
    throwIfClosedOrCancelled(context);
    return TagCreationPreview{.targetObjectID = targetAnswer->objectID,
                              .signingRequired = signingAnswer->value,
                              .annotationSigningRequired = annotationSigning};
}

// The target is checked before the workflow starts, so an inexact request never enters it. Inside,
// the work runs with the context handed in by the workflow, not with the caller's.
TagDetails RepositorySession::createVerifiedTag(const TagCreationRequest& request,
                                                const TaskContext& context) {
    if (!request.preview.targetObjectID.isFullObjectID()) {
        refuseTag(exactTagTargetRequiredMessage);
    }
    return runReviewedWorkflow<TagDetails>(
        ReviewedWorkflow::tagCreation, context,
        [&](const UUID& activityID, const RepositoryLeaseOwner&, const TaskContext& turn) {
            return performTagCreation(request, activityID, turn);
        });
}

// Both steps happen under one hold of actor_, so another holder of the lock cannot see the new
// generation with the older reads still uncancelled.
void RepositorySession::advanceGenerationForTagChange() {
    Lock lock(actor_);
    ++generation_;
    cancelActiveReadsLocked();
}

// Everything up to markWorkflowMutation only reads and checks, so a refusal there leaves the
// repository and the journal untouched. After the journal record is opened, success and failure
// alike close the record, end the mutation and finish its execution, in that order.
TagDetails RepositorySession::performTagCreation(const TagCreationRequest& request, const UUID& activityID,
                                                 const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    const std::optional<GitTagName> name = GitTagName::make(request.name);
    const std::optional<GitReferenceName> fullName =
        GitReferenceName::make(std::string(tagReferencePrefix) + request.name);
    // The name must come back from make exactly as given, so a tag is never created under an
    // adjusted name. An annotation holding a NUL byte is refused because C strings end there.
    if (!name || name->rawValue() != request.name || !fullName ||
        (request.annotation && request.annotation->find('\0') != std::string::npos)) {
        refuseTag(invalidTagRequestMessage);
    }

    // Under the lease now: the policy and the names are checked against the repository as it is.
    const TagCreationPreview fresh = resolveTagTarget(request.preview.targetObjectID.text(), context);
    // The whole preview is compared: target, signing and annotation signing. A changed policy is
    // refused, not silently adopted, because the user agreed to the earlier one.
    if (fresh != request.preview) {
        refuseTag(tagCreationPolicyChangedMessage);
    }
    if (request.preview.signingRequired && !request.annotation) {
        refuseTag(signedTagNeedsAnnotationMessage);
    }
    // Blank text passes the check above, which only asks whether an annotation is present.
    if (request.createsSignedTag() && hasBlankText(*request.annotation)) {
        refuseTag(signedTagNeedsAnnotationMessage);
    }

    const GitResponse listing =
        executor_->executeWithin(GitRequest::references(), repositoryURL_, backend_, context);
    const auto* references = std::get_if<GitResponse::References>(&listing.value());
    if (!references) {
        refuseTag(existingTagNamesUncheckedMessage);
    }
    const std::string_view newName = fullName->rawValue();
    for (const GitReference& reference : references->references) {
        if (utf8BytesEqual(reference.fullName, newName)) {
            // An exact match gets its own exception with the existing tag's details, so the caller
            // can tell it from a mere name conflict.
            throw TagAlreadyExists(readExactTagDetails(*fullName, context));
        }
    }
    // Git keeps references as files and folders, so "a" and "a/b" cannot both exist.
    for (const GitReference& reference : references->references) {
        const std::string_view existing = reference.fullName;
        // The size test comes first to keep the index in range. For a new "refs/tags/v1", 12 bytes
        // long, an existing "refs/tags/v1/rc" has a slash at index 12 and conflicts, while
        // "refs/tags/v10" has a "0" there and does not.
        const bool below = existing.size() > newName.size() && existing.starts_with(newName) &&
                           existing[newName.size()] == '/';
        const bool above = newName.size() > existing.size() && newName.starts_with(existing) &&
                           newName[existing.size()] == '/';
        if (below || above) {
            refuseTag(tagNameConflictMessage);
        }
    }
    throwIfClosedOrCancelled(context);

    // The stop check just above is the last point at which the call can end without a trace; from
    // here on the attempt is announced and recorded.
    markWorkflowMutation(false);
    advanceGenerationForTagChange();
    // The record is written as running before Git is started, so the attempt is already in the
    // journal while its outcome is open. finishActivity later closes it by the same activityID.
    journal_->upsertActivity(RepositoryActivityRecord::make(
        activityID, std::nullopt, fromRepositoryURL(repositoryURL_), RepositoryActivityKind::tag,
        RepositoryActivitySource::user, ActivitySubject::make(createTagTitle, newName),
        RepositoryActivityOutcome::running, clock_.now(), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, *fullName, std::nullopt));

    std::optional<TagDetails> confirmed;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        // Checked inside the try, so that a stop arriving by now still closes the journal record
        // and ends the mutation.
        throwIfClosedOrCancelled(context);
        (void)executor_->executeWithin(GitRequest::command(RepositoryCommand::createVerifiedTag(request)),
                                       repositoryURL_, backend_, context);
        // The command's own answer is dropped; only what is read back from the repository counts
        // as confirmation.
        TagDetails details = readExactTagDetails(*fullName, context);
        // A lightweight tag is the commit itself; an annotated or signed one is a tag object.
        const bool expectsTagObject = request.annotation.has_value() || request.preview.signingRequired;
        // An annotated request must yield a tag object that points at the reviewed commit. For a
        // lightweight one objectType must not be tag, so finding a tag object gives true against
        // false and is refused. The refusal lands in the catch-all below and is reported as an
        // unconfirmed creation.
        if (details.targetType != TagObjectType::commit ||
            details.targetObjectID.text() != request.preview.targetObjectID.text() ||
            (details.objectType == TagObjectType::tag) != expectsTagObject ||
            !tagAnnotationMatchesRequest(details, request)) {
            refuseTag(createdTagUnconfirmedMessage);
        }
        confirmed = std::move(details);
    } catch (const CancellationError&) {
        // The flag only selects the journal outcome. The caller gets a TagCreationFailure for a
        // stop too, because Git may already have written the tag.
        cancelled = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }

    if (confirmed) {
        // The record keeps the ID of the object the tag reference names, which for an annotated
        // tag is the tag object and not the commit.
        journal_->finishActivity(activityID, RepositoryActivityOutcome::completed, std::nullopt,
                                 confirmed->objectID);
        endMutation(true);
        finishMutationExecution();
        return std::move(*confirmed);
    }
    journal_->finishActivity(
        activityID, cancelled ? RepositoryActivityOutcome::interrupted : RepositoryActivityOutcome::failed,
        std::string(tagCreationUnconfirmedDiagnostics), std::nullopt);
    // The mutation is ended here with the same argument as on success, since a failed or
    // interrupted command may still have changed the repository.
    endMutation(true);
    finishMutationExecution();
    std::string cause;
    try {
        // Rethrown only to read its message. One of the handlers above must have filled failure,
        // because confirmed is empty.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        cause = error.what();
    } catch (...) {
        cause = "Git command failed.";
    }
    // The message asks for an inspection first because the tag may exist despite the error. The
    // cause can quote Git's output, so it goes through the redactor before it is shown.
    throw TagCreationFailure(*fullName, "Tag creation was not confirmed. Inspect " + request.name +
                                            " before trying to create it again. " +
                                            SensitiveDataRedactor::redact(cause));
}

} // namespace vandrel
