/*
 * Maps each request payload type to one response case through the overload set `answer`. The type
 * alone decides, except for the wrappers that carry a further variant, which are visited again
 * until a plain payload is reached. answeringResponseCase starts that walk from the request, and
 * requireAnsweringResponse compares its result with the case received, leaving through
 * throwUnexpectedResponse on a mismatch. Nothing here keeps state between calls. A payload type
 * that no overload accepts stops the build, because a visitor must compile for every alternative
 * of its variant.
 */
#include "VandrelDomain/Requests/GitResponsePairing.hpp"

#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <optional>

namespace vandrel {

namespace {

using Answer = GitResponse::Case;

// The parameter stays unnamed because no field is read. `completed` also answers Clone,
// RemoteTrackingUpdate, Command and others, so the case alone does not tell a receiver which of
// them ran.
constexpr Answer answer(const GitRequest::AutomaticFetch&) {
    return Answer::completed;
}
// Shares `configuration` with TagPreparationConfiguration, Configuration and ConfigurationFile. A
// response to one of these passes the check for another, so the pairing cannot detect a mix-up
// among them.
constexpr Answer answer(const GitRequest::AutomaticFetchConfiguration&) {
    return Answer::configuration;
}
constexpr Answer answer(const GitRequest::AutomaticFetchStatus&) {
    return Answer::status;
}
constexpr Answer answer(const GitRequest::AutomaticFetchURLs&) {
    return Answer::automaticFetchURLs;
}
constexpr Answer answer(const GitRequest::Version&) {
    return Answer::version;
}
constexpr Answer answer(const GitRequest::Clone&) {
    return Answer::completed;
}
constexpr Answer answer(const GitRequest::Status&) {
    return Answer::status;
}
constexpr Answer answer(const GitRequest::IgnoreCommonDirectory&) {
    return Answer::ignoreCommonDirectory;
}
constexpr Answer answer(const GitRequest::CheckIgnored&) {
    return Answer::boolean;
}
constexpr Answer answer(const GitRequest::BranchDeletionWorktrees&) {
    return Answer::branchDeletionWorktrees;
}
constexpr Answer answer(const GitRequest::BranchDeletionCount&) {
    return Answer::count;
}
constexpr Answer answer(const GitRequest::BranchDeletionRemoteMapping&) {
    return Answer::branchDeletionRemoteMapping;
}
// Separate from `objectID`, `tagRemoteObjectID` and `forcePushRemoteObjectID`: a response of any
// of those cases is refused for this request.
constexpr Answer answer(const GitRequest::BranchDeletionRemoteObjectID&) {
    return Answer::branchDeletionRemoteObjectID;
}
constexpr Answer answer(const GitRequest::References&) {
    return Answer::references;
}
constexpr Answer answer(const GitRequest::Stashes&) {
    return Answer::stashes;
}
constexpr Answer answer(const GitRequest::Remotes&) {
    return Answer::remotes;
}
constexpr Answer answer(const GitRequest::TagDetails&) {
    return Answer::tagDetails;
}
// Answered with the same case as TagDetails, so a bare `completed` is refused here.
constexpr Answer answer(const GitRequest::PrepareTagObject&) {
    return Answer::tagDetails;
}
constexpr Answer answer(const GitRequest::TagObjectDirectory&) {
    return Answer::tagObjectDirectory;
}
constexpr Answer answer(const GitRequest::TagPreparationConfiguration&) {
    return Answer::configuration;
}
constexpr Answer answer(const GitRequest::TagPeeledObjectID&) {
    return Answer::objectID;
}
constexpr Answer answer(const GitRequest::TagObjectType&) {
    return Answer::tagObjectType;
}
constexpr Answer answer(const GitRequest::TagSigningRequired&) {
    return Answer::boolean;
}
constexpr Answer answer(const GitRequest::ResolveTagCreationTarget&) {
    return Answer::objectID;
}
constexpr Answer answer(const GitRequest::TagPushURLs&) {
    return Answer::tagPushURLs;
}
constexpr Answer answer(const GitRequest::TagRemoteObjectID&) {
    return Answer::tagRemoteObjectID;
}
constexpr Answer answer(const GitRequest::ForcePushRemoteObjectID&) {
    return Answer::forcePushRemoteObjectID;
}
constexpr Answer answer(const GitRequest::RemoteTrackingUpdate&) {
    return Answer::completed;
}
constexpr Answer answer(const GitRequest::AnyTrackedPath&) {
    return Answer::boolean;
}
constexpr Answer answer(const GitRequest::LFSFiles&) {
    return Answer::lfsFiles;
}
constexpr Answer answer(const GitRequest::Submodules&) {
    return Answer::submodules;
}
constexpr Answer answer(const GitRequest::History&) {
    return Answer::history;
}
constexpr Answer answer(const GitRequest::DiffOverview&) {
    return Answer::diffOverview;
}
constexpr Answer answer(const GitRequest::Diff&) {
    return Answer::diff;
}
constexpr Answer answer(const GitRequest::FilePreviewHEAD&) {
    return Answer::filePreviewHEAD;
}
// The case is `boolean`, so a receiver has to take the boolean payload and gets no mode value from
// this request.
constexpr Answer answer(const GitRequest::FilePreviewFileMode&) {
    return Answer::boolean;
}
constexpr Answer answer(const GitRequest::FilePreviewAttributes&) {
    return Answer::filePreviewAttributes;
}
constexpr Answer answer(const GitRequest::FilePreviewAutoCRLF&) {
    return Answer::boolean;
}
constexpr Answer answer(const GitRequest::FilePreviewChanges&) {
    return Answer::filePreviewChanges;
}
// `count` here and `blob` for FilePreviewBlob: the two requests are answered by different cases,
// and neither response can stand in for the other.
constexpr Answer answer(const GitRequest::FilePreviewBlobSize&) {
    return Answer::count;
}
constexpr Answer answer(const GitRequest::FilePreviewBlob&) {
    return Answer::blob;
}
// Paired with `diff`, as Diff is, and not with `blob` like FilePreviewBlob.
constexpr Answer answer(const GitRequest::FilePreviewRaw&) {
    return Answer::diff;
}
constexpr Answer answer(const GitRequest::ConflictBlob&) {
    return Answer::blob;
}
constexpr Answer answer(const GitRequest::ConflictIndex&) {
    return Answer::conflictIndex;
}
// Shares its case with ConflictIndex, so both are received through the same payload type.
constexpr Answer answer(const GitRequest::WorkingCopyIndex&) {
    return Answer::conflictIndex;
}
constexpr Answer answer(const GitRequest::ConflictObject&) {
    return Answer::blob;
}
constexpr Answer answer(const GitRequest::ConflictWorkingTreeObject&) {
    return Answer::blob;
}
constexpr Answer answer(const GitRequest::ConflictResolutionObjectID&) {
    return Answer::objectID;
}
constexpr Answer answer(const GitRequest::StageConflictVersion&) {
    return Answer::completed;
}
constexpr Answer answer(const GitRequest::ConflictMarkerSize&) {
    return Answer::count;
}
constexpr Answer answer(const GitRequest::ClearFinishedMerge&) {
    return Answer::completed;
}
constexpr Answer answer(const GitRequest::Configuration&) {
    return Answer::configuration;
}
constexpr Answer answer(const GitRequest::ConfigurationRepositoryDirectory&) {
    return Answer::configurationRepositoryDirectory;
}
constexpr Answer answer(const GitRequest::ConfigurationFile&) {
    return Answer::configuration;
}
// One `objectID`, whereas MergeBases below takes `objectIDs`. A list is refused here even if it
// holds a single entry, since cases are compared and not contents.
constexpr Answer answer(const GitRequest::MergeBase&) {
    return Answer::objectID;
}
constexpr Answer answer(const GitRequest::ResolveMergeReference&) {
    return Answer::mergeReference;
}
constexpr Answer answer(const GitRequest::MergeBases&) {
    return Answer::objectIDs;
}
constexpr Answer answer(const GitRequest::MergeIncomingCount&) {
    return Answer::count;
}
// `mergeCommits`, `rebaseCommits`, `compareCommits` and `history` are distinct cases, so code that
// receives one cannot be reused for another request without changing the payload type.
constexpr Answer answer(const GitRequest::MergeIncomingCommits&) {
    return Answer::mergeCommits;
}
constexpr Answer answer(const GitRequest::MergeCommitParents&) {
    return Answer::objectIDs;
}
constexpr Answer answer(const GitRequest::RebaseReplayCount&) {
    return Answer::count;
}
constexpr Answer answer(const GitRequest::RebaseMergeCommitCount&) {
    return Answer::count;
}
constexpr Answer answer(const GitRequest::RebaseCommits&) {
    return Answer::rebaseCommits;
}
constexpr Answer answer(const GitRequest::VerifyCommit&) {
    return Answer::objectID;
}
// The patch is received as `blob`; a `diff` response would be refused.
constexpr Answer answer(const GitRequest::RecoveryPatch&) {
    return Answer::blob;
}
constexpr Answer answer(const GitRequest::RecoveryStagedEntries&) {
    return Answer::indexEntries;
}
constexpr Answer answer(const GitRequest::ConflictMergeFile&) {
    return Answer::blob;
}
constexpr Answer answer(const GitRequest::RecoveryTree&) {
    return Answer::objectID;
}
constexpr Answer answer(const GitRequest::RecoveryObjectID&) {
    return Answer::objectID;
}
constexpr Answer answer(const GitRequest::SparseCheckoutEnabled&) {
    return Answer::boolean;
}
constexpr Answer answer(const GitRequest::OperationContext&) {
    return Answer::operationContext;
}
constexpr Answer answer(const GitRequest::OperationState&) {
    return Answer::operationState;
}
constexpr Answer answer(const GitRequest::WorkingTreeTop&) {
    return Answer::workingTreeTop;
}
// Whatever command the payload holds, `completed` is the only accepted answer.
constexpr Answer answer(const GitRequest::Command&) {
    return Answer::completed;
}

// The overloads for the private-index commands have to stand above the PrivateIndex overload,
// whose visitor looks them up by name.
constexpr Answer answer(const StashPrivateIndexCommand::ReadTree&) {
    return Answer::completed;
}
constexpr Answer answer(const StashPrivateIndexCommand::ReplaceEntries&) {
    return Answer::completed;
}
constexpr Answer answer(const StashPrivateIndexCommand::Add&) {
    return Answer::completed;
}
// WriteTree and CommitTree each answer with an `objectID`, while the other private-index commands
// answer `completed`.
constexpr Answer answer(const StashPrivateIndexCommand::WriteTree&) {
    return Answer::objectID;
}
constexpr Answer answer(const StashPrivateIndexCommand::CommitTree&) {
    return Answer::objectID;
}

constexpr Answer answer(const StashGitOperation::IndexEntries&) {
    return Answer::stashEntries;
}
constexpr Answer answer(const StashGitOperation::TreeEntries&) {
    return Answer::stashEntries;
}
constexpr Answer answer(const StashGitOperation::Parents&) {
    return Answer::objectIDs;
}
constexpr Answer answer(const StashGitOperation::ContentsOverview&) {
    return Answer::diffOverview;
}
constexpr Answer answer(const StashGitOperation::IntentToAdd&) {
    return Answer::boolean;
}
constexpr Answer answer(const StashGitOperation::IntentToAddPaths&) {
    return Answer::stashIntentToAddPaths;
}
constexpr Answer answer(const StashGitOperation::IndexFlags&) {
    return Answer::stashIndexFlags;
}
constexpr Answer answer(const StashGitOperation::FileMode&) {
    return Answer::boolean;
}
constexpr Answer answer(const StashGitOperation::Attributes&) {
    return Answer::filePreviewAttributes;
}
constexpr Answer answer(const StashGitOperation::ConvertedBlob&) {
    return Answer::objectID;
}
// The batch form keeps the case of the single Attributes step, unlike BatchConvertedBlobs, which
// moves from `objectID` to `objectIDs`.
constexpr Answer answer(const StashGitOperation::BatchAttributes&) {
    return Answer::filePreviewAttributes;
}
constexpr Answer answer(const StashGitOperation::BatchConvertedBlobs&) {
    return Answer::objectIDs;
}
constexpr Answer answer(const StashGitOperation::PrepareObjects&) {
    return Answer::stashObjects;
}
constexpr Answer answer(const StashGitOperation::Publish&) {
    return Answer::completed;
}
constexpr Answer answer(const StashGitOperation::Apply&) {
    return Answer::completed;
}
constexpr Answer answer(const StashGitOperation::Cleanup&) {
    return Answer::completed;
}
// The step itself has no fixed answer; the command inside decides. Names in this unnamed namespace
// are found by ordinary lookup at the lambda's definition, not through the argument's namespace,
// so an overload for a new command must be declared above this point.
Answer answer(const StashGitOperation::PrivateIndex& step) {
    return std::visit([](const auto& command) { return answer(command); }, step.command.value);
}

constexpr Answer answer(const CompareGitRead::ResolveEndpoint&) {
    return Answer::objectID;
}
constexpr Answer answer(const CompareGitRead::PeelCommit&) {
    return Answer::objectID;
}
constexpr Answer answer(const CompareGitRead::MergeBases&) {
    return Answer::objectIDs;
}
constexpr Answer answer(const CompareGitRead::UniqueCount&) {
    return Answer::count;
}
constexpr Answer answer(const CompareGitRead::UniqueCommits&) {
    return Answer::compareCommits;
}
constexpr Answer answer(const CompareGitRead::Overview&) {
    return Answer::diffOverview;
}

// Follows the same declaration-order rule for the StashGitOperation overloads. For example, a
// PrivateIndex step carrying WriteTree goes from here to the PrivateIndex overload, then to the
// WriteTree one, and yields `objectID`; a Publish step yields `completed` after one visit.
Answer answer(const GitRequest::StashOperation& request) {
    return std::visit([](const auto& step) { return answer(step); }, request.operation.value);
}
// Comparison reads need one further visit: a UniqueCount read gives `count`, a MergeBases read
// gives `objectIDs`.
Answer answer(const GitRequest::CompareRead& request) {
    return std::visit([](const auto& read) { return answer(read); }, request.read.value);
}

} // namespace

// A part name of "status" gives "Git returned an unexpected local status response." The view is
// turned into a std::string first so that the pieces can be joined with `+`.
std::string unexpectedLocalResponseMessage(std::string_view partName) {
    return "Git returned an unexpected local " + std::string(partName) + " response.";
}

// Outermost visit, over the request's own payload. The result depends on the request alone, so it
// can be worked out before any response exists.
GitResponse::Case answeringResponseCase(const GitRequest& request) {
    return std::visit([](const auto& payload) { return answer(payload); }, request.value());
}

// The empty optional stands for the exit code, as the failure is about the kind of answer and not
// about a process result. answeringResponse relies on this never returning, because it
// dereferences its payload pointer right after the check.
void throwUnexpectedResponse(const GitRequest& request, std::string_view unexpectedResponseMessage) {
    throw GitCommandFailure(request, std::nullopt, std::string(unexpectedResponseMessage));
}

// For receivers that need the check but not the payload; answeringResponse does the same check and
// hands the payload back.
void requireAnsweringResponse(const GitRequest& request, const GitResponse& response,
                              std::string_view unexpectedResponseMessage) {
    // Only the cases are compared. A Clone request with a `completed` response returns normally,
    // and with a `status` response it throws; the contents of a matching response are not
    // examined.
    if (response.responseCase() != answeringResponseCase(request)) {
        throwUnexpectedResponse(request, unexpectedResponseMessage);
    }
}

} // namespace vandrel
