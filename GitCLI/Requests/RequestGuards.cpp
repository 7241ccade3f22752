/*
 * Screens Git requests and interprets how a finished Git command ended. The validating functions
 * look at which case a request holds, test the object IDs, reference names and argument texts
 * inside it, and throw on the first rule it breaks; a request that matches none of their cases
 * passes untouched. The remaining functions bound how much output is kept and decide whether a
 * non-zero exit status is a legitimate answer for that particular request. Nothing here keeps
 * state, so the functions can be called independently, and a request of one family passes through
 * the validators of the others unchanged.
 */
#include "GitCLI/Requests/RequestGuards.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace vandrel {

namespace {

using Request = GitRequest;
using Command = RepositoryCommand;

// The thrown failure carries the request and an empty exit status, which marks a refusal made
// without any result from Git.
[[noreturn]] void refuseRequest(const GitRequest& request, std::string_view message) {
    throw GitCommandFailure(request, std::nullopt, std::string(message));
}

// Two conditions must hold: the reference yields a local branch name, and parsing that name gives
// back exactly the same text. The equality matters because a parsed name that differed from the
// input would mean checking one branch and naming another.
bool isLocalBranchReference(const GitReferenceName& reference) {
    const auto name = reference.localBranchName();
    return name && GitBranchName::make(*name).has_value() && GitBranchName::make(*name)->text() == *name;
}

// The prefix has to be present and the rest has to survive parsing unchanged. For "refs/tags/v1"
// the ten prefix characters are cut off and "v1" must parse to a tag whose raw value is again
// "v1"; "refs/heads/v1" fails at the prefix.
bool isTagReference(const GitReferenceName& reference) {
    constexpr std::string_view prefix = "refs/tags/";
    const std::string& text = reference.text();
    if (!text.starts_with(prefix)) {
        return false;
    }
    const auto tag = GitTagName::make(std::string_view(text).substr(prefix.size()));
    return tag && tag->rawValue() == text.substr(prefix.size());
}

// Takes pointers so that the IDs are not copied into the list; each pointer is dereferenced
// without a test, so none may be null. An empty list gives true.
bool allFull(std::initializer_list<const GitObjectID*> objectIDs) {
    return std::all_of(objectIDs.begin(), objectIDs.end(),
                       [](const GitObjectID* objectID) { return isFullObjectID(objectID->rawValue); });
}

// Same contract as allFull: non-null pointers, and true for an empty list. Only the success of the
// parse counts here, not the parsed value.
bool allValid(std::initializer_list<const GitReferenceName*> references) {
    return std::all_of(references.begin(), references.end(), [](const GitReferenceName* reference) {
        return validatedReferenceName(reference->text()).has_value();
    });
}

// Unwraps two nested variants: first the request must hold a command, then that command must hold
// the wanted case. Either mismatch gives null, so callers can chain these calls with plain
// std::get_if tests. The pointer refers into the request and is valid only as long as the request
// is.
template <class Case>
const Case* commandCase(const GitRequest& request) {
    const auto* command = std::get_if<Request::Command>(&request.value());
    return command != nullptr ? std::get_if<Case>(&command->command.value) : nullptr;
}

// Shared by the preparation of a tag object and the creation of the tag, so that both steps accept
// exactly the same input.
bool passesTagCreationRule(const TagCreationRequest& creation) {
    const auto name = GitTagName::make(creation.name);
    if (!name || name->rawValue() != creation.name ||
        !isFullObjectID(creation.preview.targetObjectID.rawValue)) {
        return false;
    }
    // Having no annotation differs from having an empty one. Without an annotation the tag is
    // refused as soon as signing is required, because a Git signature needs a tag object to live
    // in.
    if (!creation.annotation) {
        return !creation.preview.signingRequired;
    }
    // A NUL would end the text early wherever it is handled as a C string, so the stored message
    // could differ from the one given.
    if (creation.annotation->find('\0') != std::string::npos) {
        return false;
    }
    // When either signing flag is set, the message must contain something besides whitespace. An
    // annotation of two spaces and a newline trims to nothing and is refused here, yet the same
    // text passes when neither flag is set.
    if (creation.preview.signingRequired || creation.preview.annotationSigningRequired) {
        return !trimWhitespaceAndNewlines(*creation.annotation).empty();
    }
    return true;
}

// Used both for reading the remote's tag and for pushing it, so the lookup cannot accept a target
// that the push would refuse.
bool passesTagPushRule(const TagPushTarget& target) {
    return isTagReference(target.reference) && isFullObjectID(target.objectID.rawValue) &&
           isSafeArgumentText(target.destination.url);
}

// The destination must be the push target's own remote, named exactly, with a branch Git accepts.
bool namesItsOwnRemote(const TagPushDestination& destination, const RemoteBranchTarget& remoteBranch) {
    // Without the remote comparison, the URL of one remote could be combined with a branch that
    // belongs to another.
    return destination.remote.text() == remoteBranch.remote.text() &&
           GitBranchName::make(remoteBranch.branch.text()).has_value();
}

// Whether some line of Git's standard error is an error or a fatal message rather than a warning.
bool reportsGitError(std::string_view standardError) {
    // Walks the text line by line, so only the start of a line counts. For "warning: x\nfatal: y"
    // the first line ends at index 10, start becomes 11, and the second line matches. The same
    // word in the middle of a line is ignored.
    std::size_t start = 0;
    while (start < standardError.size()) {
        std::size_t end = standardError.find('\n', start);
        if (end == std::string_view::npos) {
            end = standardError.size();
        }
        const std::string_view line = standardError.substr(start, end - start);
        if (line.starts_with("error:") || line.starts_with("fatal:")) {
            return true;
        }
        // Steps over the newline. For a last line without one, end equals the size, so start moves
        // past it and the loop stops.
        start = end + 1;
    }
    return false;
}

} // namespace

// Demands full object IDs and valid reference names wherever a merge request carries them, since
// an abbreviated ID or a loose name could resolve to something else by the time Git runs.
void validateMergeRequest(const GitRequest& request) {
    // One helper serves all the branches below; a branch with nothing to test on one side passes
    // an empty list, which always succeeds.
    const auto check = [&](std::initializer_list<const GitObjectID*> objectIDs,
                           std::initializer_list<const GitReferenceName*> references) {
        if (!allFull(objectIDs) || !allValid(references)) {
            refuseRequest(request, mergeExactValuesMessage);
        }
    };
    const auto& value = request.value();
    if (const auto* read = std::get_if<Request::ConflictObject>(&value)) {
        check({&read->objectID}, {});
    } else if (const auto* filtered = std::get_if<Request::ConflictWorkingTreeObject>(&value)) {
        check({&filtered->objectID}, {});
    } else if (const auto* parents = std::get_if<Request::MergeCommitParents>(&value)) {
        check({&parents->objectID}, {});
    } else if (const auto* resolve = std::get_if<Request::ResolveMergeReference>(&value)) {
        check({}, {&resolve->reference});
    } else if (const auto* bases = std::get_if<Request::MergeBases>(&value)) {
        check({&bases->range.destinationObjectID, &bases->range.incomingObjectID}, {});
    } else if (const auto* count = std::get_if<Request::MergeIncomingCount>(&value)) {
        check({&count->range.destinationObjectID, &count->range.incomingObjectID}, {});
    } else if (const auto* commits = std::get_if<Request::MergeIncomingCommits>(&value)) {
        check({&commits->request.range.destinationObjectID, &commits->request.range.incomingObjectID}, {});
    } else if (const auto* start = commandCase<Command::StartMerge>(request)) {
        const MergeTarget& target = start->target;
        // Tested before the IDs, so a destination that is not a local branch gets its own message
        // rather than the general one about exact values.
        if (!target.destinationReference.localBranchName()) {
            refuseRequest(request, mergeDestinationMessage);
        }
        check(
            {&target.expectedHEADObjectID, &target.incomingReferenceObjectID, &target.incomingCommitObjectID},
            {&target.destinationReference, &target.incomingReference});
    } else if (const auto* complete = commandCase<Command::CompleteMerge>(request)) {
        // Completing and aborting carry the same token and must meet the same conditions: three
        // full IDs and a valid destination reference. A change to one branch belongs in the other
        // as well.
        const MergeOperationToken& token = complete->token;
        check({&token.expectedHEADObjectID, &token.originalHEADObjectID, &token.incomingCommitObjectID},
              {&token.destinationReference});
    } else if (const auto* abort = commandCase<Command::AbortMerge>(request)) {
        const MergeOperationToken& token = abort->token;
        check({&token.expectedHEADObjectID, &token.originalHEADObjectID, &token.incomingCommitObjectID},
              {&token.destinationReference});
    } else if (commandCase<Command::Merge>(request) || commandCase<Command::MergeContinue>(request) ||
               commandCase<Command::MergeAbort>(request)) {
        // These three forms are refused whatever they contain; merges go through StartMerge,
        // CompleteMerge and AbortMerge, which name the expected commits.
        refuseRequest(request, mergeUnreviewedFormMessage);
    }
}

// Previews may read only content pinned by a full object ID. Comparison kinds not mentioned below
// are let through.
void validatePreviewRequest(const GitRequest& request) {
    const auto& value = request.value();
    if (const auto* size = std::get_if<Request::FilePreviewBlobSize>(&value)) {
        if (!isFullObjectID(size->objectID.rawValue)) {
            refuseRequest(request, previewObjectIDsMessage);
        }
    } else if (const auto* blob = std::get_if<Request::FilePreviewBlob>(&value)) {
        if (!isFullObjectID(blob->objectID.rawValue)) {
            refuseRequest(request, previewObjectIDsMessage);
        }
    } else if (const auto* changes = std::get_if<Request::FilePreviewChanges>(&value)) {
        const auto& comparison = changes->comparison.value;
        // Both kinds read files from the working tree, so they are refused outright and with a
        // different message from a malformed ID.
        if (std::holds_alternative<DiffComparison::WorktreeToIndex>(comparison) ||
            std::holds_alternative<DiffComparison::UntrackedFile>(comparison)) {
            refuseRequest(request, previewWorkingTreeMessage);
        }
        // The parent may be absent, but if one is given it must be a full ID, as the commit itself
        // must be.
        if (const auto* commit = std::get_if<DiffComparison::Commit>(&comparison)) {
            if ((commit->parent && !isFullObjectID(commit->parent->rawValue)) ||
                !isFullObjectID(commit->commit.rawValue)) {
                refuseRequest(request, previewObjectIDsMessage);
            }
        }
    }
}

// Each branch only sets the result; the single throw at the end gives every refused tag request
// the same message.
void validateTagRequest(const GitRequest& request) {
    const auto& value = request.value();
    // Starts as true so that requests unrelated to tags pass.
    bool passes = true;
    if (const auto* details = std::get_if<Request::TagDetails>(&value)) {
        passes = isTagReference(details->reference);
    } else if (const auto* peeled = std::get_if<Request::TagPeeledObjectID>(&value)) {
        passes = isTagReference(peeled->reference);
    } else if (const auto* type = std::get_if<Request::TagObjectType>(&value)) {
        passes = isFullObjectID(type->objectID.rawValue);
    } else if (const auto* target = std::get_if<Request::ResolveTagCreationTarget>(&value)) {
        passes = isSafeArgumentText(target->revision);
    } else if (const auto* urls = std::get_if<Request::TagPushURLs>(&value)) {
        passes = isSafeArgumentText(urls->remote.text());
    } else if (const auto* prepare = std::get_if<Request::PrepareTagObject>(&value)) {
        passes = passesTagCreationRule(prepare->request);
    } else if (const auto* remoteObject = std::get_if<Request::TagRemoteObjectID>(&value)) {
        passes = passesTagPushRule(remoteObject->target);
    } else if (const auto* create = commandCase<Command::CreateVerifiedTag>(request)) {
        passes = passesTagCreationRule(create->request);
    } else if (const auto* push = commandCase<Command::PushTag>(request)) {
        passes = passesTagPushRule(push->target);
    } else if (const auto* move = commandCase<Command::MoveVerifiedTag>(request)) {
        // Moving needs both the old and the new ID, deleting only the old one.
        passes = isTagReference(move->reference) && isFullObjectID(move->expectedObjectID.rawValue) &&
                 isFullObjectID(move->newObjectID.rawValue);
    } else if (const auto* deletion = commandCase<Command::DeleteVerifiedTag>(request)) {
        passes = isTagReference(deletion->reference) && isFullObjectID(deletion->expectedObjectID.rawValue);
    }
    if (!passes) {
        refuseRequest(request, tagTargetMessage);
    }
}

// Forced pushes are accepted only in forms that state the exact commits involved. The ordinary
// push commands are inspected too, so that they cannot carry a force option past these checks.
void validateForcePushRequest(const GitRequest& request) {
    bool passes = true;
    if (const auto* read = std::get_if<Request::ForcePushRemoteObjectID>(&request.value())) {
        passes = isSafeArgumentText(read->destination.url) && isLocalBranchReference(read->reference);
    } else if (const auto* tracking = std::get_if<Request::RemoteTrackingUpdate>(&request.value())) {
        // The prefix confines updates to remote-tracking references, so a local branch or tag
        // cannot be altered this way. The new ID may be absent; the expected one is always
        // required. The test for absence must come before the dereference in the same condition.
        passes = tracking->reference.text().starts_with("refs/remotes/") &&
                 allValid({&tracking->reference}) &&
                 (!tracking->newObjectID || allFull({&*tracking->newObjectID})) &&
                 allFull({&tracking->expectedObjectID});
    } else if (const auto* push = commandCase<Command::Push>(request)) {
        // A plain push passes only without the lease flag; the same holds for the mode of
        // PushTarget below. A forced push has to arrive as ForcePushTarget, which brings the
        // expected remote ID.
        passes = !push->forceWithLease;
    } else if (const auto* target = commandCase<Command::PushTarget>(request)) {
        passes = !std::holds_alternative<PushMode::ForceWithLease>(target->mode.value);
    } else if (const auto* force = commandCase<Command::ForcePushTarget>(request)) {
        const vandrel::ForcePushTarget& value = force->target;
        // The destination URL, local branch, remote and both IDs must all hold. The expected
        // remote ID is what ties the overwrite to a known remote state.
        passes = isSafeArgumentText(value.destination.url) &&
                 isLocalBranchReference(value.pushTarget.localReference) &&
                 namesItsOwnRemote(value.destination, value.pushTarget.remoteBranch) &&
                 GitRemoteName::make(value.destination.remote.text()).has_value() &&
                 isFullObjectID(value.localObjectID.rawValue) &&
                 isFullObjectID(value.expectedRemoteObjectID.rawValue);
    } else if (const auto* merged = commandCase<Command::PushMergedCommit>(request)) {
        const MergePushPlan& plan = merged->target.plan;
        // The commit comes from the merge receipt instead of the plan. A receipt whose outcome is
        // aborted is refused even when its resulting ID is full.
        passes = isSafeArgumentText(plan.destination.url) &&
                 isLocalBranchReference(plan.pushTarget.localReference) &&
                 namesItsOwnRemote(plan.destination, plan.pushTarget.remoteBranch) &&
                 isFullObjectID(merged->target.receipt.resultingHEAD.rawValue) &&
                 merged->target.receipt.outcome != MergeReceiptOutcome::aborted;
    }
    if (!passes) {
        refuseRequest(request, forcePushMessage);
    }
}

// Requests other than a comparison read return at once; for the others, the rule depends on the
// kind of read.
void validateCompareRequest(const GitRequest& request) {
    const auto* compare = std::get_if<Request::CompareRead>(&request.value());
    if (compare == nullptr) {
        return;
    }
    const auto full = [](const GitObjectID& objectID) { return isFullObjectID(objectID.rawValue); };
    const auto fullRange = [&](const CompareRangeRequest& range) {
        return full(range.objectIDA) && full(range.objectIDB);
    };
    // The visitor handles each kind at compile time. The last branch expects a member named range,
    // so a new kind of read without one fails to compile until it gets its own branch.
    const bool passes = std::visit(
        [&](const auto& read) {
            using Read = std::decay_t<decltype(read)>;
            if constexpr (std::is_same_v<Read, CompareGitRead::ResolveEndpoint>) {
                if (const auto* reference = std::get_if<CompareEndpoint::Reference>(&read.endpoint.value)) {
                    return validatedReferenceName(reference->reference.text()).has_value();
                }
                // An endpoint that is not a reference must be a commit here; std::get throws
                // std::bad_variant_access for anything else, so a further endpoint kind needs its
                // own test first.
                return full(std::get<CompareEndpoint::Commit>(read.endpoint.value).objectID);
            } else if constexpr (std::is_same_v<Read, CompareGitRead::PeelCommit>) {
                return full(read.objectID);
            } else if constexpr (std::is_same_v<Read, CompareGitRead::UniqueCommits>) {
                const CompareCommitRequest& page = read.request;
                // A page holds 1 to 100 commits, so limits of 0 and 101 are both refused, as is a
                // negative skip.
                return page.limit >= 1 && page.limit <= 100 && page.skip >= 0 && fullRange(page.range);
            } else if constexpr (std::is_same_v<Read, CompareGitRead::Overview>) {
                return full(read.from) && full(read.to);
            } else {
                return fullRange(read.range);
            }
        },
        compare->read.value);
    if (!passes) {
        refuseRequest(request, compareReadMessage);
    }
}

// The results of the first two calls are not used, so a refusal from them can reach the caller
// only as an exception. This function throws AutomaticFetchUnavailable rather than
// GitCommandFailure, because it has a context and no request.
void validateAutomaticFetchContext(const AutomaticFetchContext& context) {
    AutomaticFetchSafety::validateRefspecs(context.fetchRefspecs, context.remote);
    AutomaticFetchSafety::validateEndpoint(context.endpoint);
    // An empty fingerprint or path leaves nothing to identify the repository or its configuration
    // by, so the fetch counts as unverified.
    if (context.configurationFingerprint.empty() || context.repositoryURL.path().empty() ||
        context.commonGitDirectoryURL.path().empty()) {
        throw AutomaticFetchUnavailable(std::string(automaticFetchUnverifiedReason));
    }
}

// Returns the smaller of the caller's maximum and a bound that fits the request; it never raises
// the maximum.
std::int64_t outputLimit(const GitRequest& request, std::int64_t maximum) {
    const auto& value = request.value();
    if (std::holds_alternative<Request::FilePreviewBlob>(value)) {
        // The extra byte makes an oversized blob recognizable: with a limit of 10, reading 11
        // bytes proves the blob is too large, whereas stopping at 10 would look the same as an
        // exact fit.
        return std::min(maximum, filePreviewBlobLimit + 1);
    }
    if (const auto* compare = std::get_if<Request::CompareRead>(&value)) {
        const auto& read = compare->read.value;
        if (std::holds_alternative<CompareGitRead::ResolveEndpoint>(read) ||
            std::holds_alternative<CompareGitRead::PeelCommit>(read) ||
            std::holds_alternative<CompareGitRead::UniqueCount>(read)) {
            // These reads answer with a single ID or number, so a small bound is enough. The
            // explicit template argument is needed because the literal is an int and std::min
            // wants both types equal.
            return std::min<std::int64_t>(maximum, 256);
        }
        if (std::holds_alternative<CompareGitRead::MergeBases>(read)) {
            return std::min<std::int64_t>(maximum, 1024 * 1024);
        }
        if (std::holds_alternative<CompareGitRead::UniqueCommits>(read)) {
            return std::min<std::int64_t>(maximum, 2 * 1024 * 1024);
        }
    }
    // Reached by ordinary requests and also by comparison reads without a bound of their own, such
    // as Overview.
    return maximum;
}

// Answers only for non-zero statuses: zero falls through to false, so the caller has to treat
// plain success separately. A missing status is never accepted.
bool isAcceptedExitStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus) {
    if (!exitStatus) {
        return false;
    }
    const auto& value = request.value();
    // For these requests status 1 is an answer, such as "not ignored" or "not set", rather than a
    // failure. The block must not end by returning false, because ConflictMergeFile with status 1
    // is accepted further down.
    if (*exitStatus == 1) {
        if (std::holds_alternative<Request::CheckIgnored>(value) ||
            std::holds_alternative<Request::MergeBases>(value) ||
            std::holds_alternative<Request::TagSigningRequired>(value) ||
            std::holds_alternative<Request::SparseCheckoutEnabled>(value) ||
            std::holds_alternative<Request::FilePreviewHEAD>(value) ||
            std::holds_alternative<Request::FilePreviewFileMode>(value) ||
            std::holds_alternative<Request::FilePreviewAutoCRLF>(value)) {
            return true;
        }
        if (const auto* stash = std::get_if<Request::StashOperation>(&value)) {
            return std::holds_alternative<StashGitOperation::FileMode>(stash->operation.value);
        }
    }
    // "merge-file" exits with the number of conflicts it left, up to 127.
    if (std::holds_alternative<Request::ConflictMergeFile>(value) && *exitStatus > 0 && *exitStatus < 128) {
        return true;
    }
    if (*exitStatus == 2) {
        return std::holds_alternative<Request::BranchDeletionRemoteObjectID>(value) ||
               std::holds_alternative<Request::TagRemoteObjectID>(value) ||
               std::holds_alternative<Request::ForcePushRemoteObjectID>(value);
    }
    return false;
}

// Status 1 counts as "no remotes" only when both streams are empty; a single byte on either one
// makes it an ordinary failure. A missing status compares unequal to 1.
bool isEmptyRemoteListStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus,
                             std::string_view standardOutput, std::string_view standardError) {
    return std::holds_alternative<Request::Remotes>(request.value()) && exitStatus == 1 &&
           standardOutput.empty() && standardError.empty();
}

// Git's comparison without an index exits with 1 when the files differ, but failures can end with
// 1 too. The output therefore has to be non-empty and standard error free of error lines. A patch
// accompanied by a "warning:" line is accepted; the same patch with an "error:" line is not.
bool isNoIndexDifferenceStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus,
                               std::string_view standardOutput, std::string_view standardError) {
    const auto& value = request.value();
    const auto* diff = std::get_if<Request::Diff>(&value);
    const bool comparesWithoutIndex =
        std::holds_alternative<Request::FilePreviewRaw>(value) ||
        (diff != nullptr &&
         std::holds_alternative<DiffComparison::UntrackedFile>(diff->request.comparison.value));
    return comparesWithoutIndex && exitStatus == 1 && !standardOutput.empty() &&
           !reportsGitError(standardError);
}

// Status 128 covers many fatal errors, so the message must match as well. The comparison is
// against the English text, which means a translated message would not be recognized.
bool isOutsideRepositoryStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus,
                               std::string_view standardOutput, std::string_view standardError) {
    return std::holds_alternative<Request::WorkingTreeTop>(request.value()) && exitStatus == 128 &&
           standardOutput.empty() && standardError.starts_with("fatal: not a git repository");
}

// Two commits without common history make Git exit with 1 in silence. Requiring both streams to be
// empty keeps that answer apart from a real failure. This covers comparison reads; the separate
// MergeBases request is handled in isAcceptedExitStatus, which looks at the status alone.
bool isMissingMergeBaseStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus,
                              std::string_view standardOutput, std::string_view standardError) {
    const auto* compare = std::get_if<Request::CompareRead>(&request.value());
    return compare != nullptr && std::holds_alternative<CompareGitRead::MergeBases>(compare->read.value) &&
           exitStatus == 1 && standardOutput.empty() && standardError.empty();
}

} // namespace vandrel
