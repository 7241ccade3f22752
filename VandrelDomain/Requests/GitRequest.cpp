/*
 * Wraps one alternative of the GitRequest::Value variant in a shared immutable object and reports
 * which alternative it holds, as an enum value or as a name. The variant index drives both:
 * requestCase() casts it to Case, and caseName() uses that Case as a position in a constant table.
 * The enum, the variant and the table must therefore agree position by position, which
 * compile-time checks enforce here, where the case definitions are included.
 */
#include "VandrelDomain/Requests/GitRequest.hpp"

#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <array>
#include <utility>

namespace vandrel {

namespace {

using Case = GitRequest::Case;

// Looked up by position, so a new case belongs at the same place here, in Case and in Value, and
// the array length must grow with it. More entries than the length do not compile. With fewer, the
// missing tail is value-initialized to Case zero and an empty name, which the check below rejects.
constexpr std::array<std::pair<Case, std::string_view>, 76> caseNames{{
    {GitRequest::Case::automaticFetch, "automaticFetch"},
    {GitRequest::Case::automaticFetchConfiguration, "automaticFetchConfiguration"},
    {GitRequest::Case::automaticFetchStatus, "automaticFetchStatus"},
    {GitRequest::Case::automaticFetchURLs, "automaticFetchURLs"},
    {GitRequest::Case::version, "version"},
    {GitRequest::Case::clone, "clone"},
    {GitRequest::Case::status, "status"},
    {GitRequest::Case::ignoreCommonDirectory, "ignoreCommonDirectory"},
    {GitRequest::Case::checkIgnored, "checkIgnored"},
    {GitRequest::Case::branchDeletionWorktrees, "branchDeletionWorktrees"},
    {GitRequest::Case::branchDeletionCount, "branchDeletionCount"},
    {GitRequest::Case::branchDeletionRemoteMapping, "branchDeletionRemoteMapping"},
    {GitRequest::Case::branchDeletionRemoteObjectID, "branchDeletionRemoteObjectID"},
    {GitRequest::Case::references, "references"},
    {GitRequest::Case::stashes, "stashes"},
    {GitRequest::Case::stashOperation, "stashOperation"},
    {GitRequest::Case::compareRead, "compareRead"},
    {GitRequest::Case::remotes, "remotes"},
    {GitRequest::Case::tagDetails, "tagDetails"},
    {GitRequest::Case::prepareTagObject, "prepareTagObject"},
    {GitRequest::Case::tagObjectDirectory, "tagObjectDirectory"},
    {GitRequest::Case::tagPreparationConfiguration, "tagPreparationConfiguration"},
    {GitRequest::Case::tagPeeledObjectID, "tagPeeledObjectID"},
    {GitRequest::Case::tagObjectType, "tagObjectType"},
    {GitRequest::Case::tagSigningRequired, "tagSigningRequired"},
    {GitRequest::Case::resolveTagCreationTarget, "resolveTagCreationTarget"},
    {GitRequest::Case::tagPushURLs, "tagPushURLs"},
    {GitRequest::Case::tagRemoteObjectID, "tagRemoteObjectID"},
    {GitRequest::Case::forcePushRemoteObjectID, "forcePushRemoteObjectID"},
    {GitRequest::Case::remoteTrackingUpdate, "remoteTrackingUpdate"},
    {GitRequest::Case::anyTrackedPath, "anyTrackedPath"},
    {GitRequest::Case::lfsFiles, "lfsFiles"},
    {GitRequest::Case::submodules, "submodules"},
    {GitRequest::Case::history, "history"},
    {GitRequest::Case::diffOverview, "diffOverview"},
    {GitRequest::Case::diff, "diff"},
    {GitRequest::Case::filePreviewHEAD, "filePreviewHEAD"},
    {GitRequest::Case::filePreviewFileMode, "filePreviewFileMode"},
    {GitRequest::Case::filePreviewAttributes, "filePreviewAttributes"},
    {GitRequest::Case::filePreviewAutoCRLF, "filePreviewAutoCRLF"},
    {GitRequest::Case::filePreviewChanges, "filePreviewChanges"},
    {GitRequest::Case::filePreviewBlobSize, "filePreviewBlobSize"},
    {GitRequest::Case::filePreviewBlob, "filePreviewBlob"},
    {GitRequest::Case::filePreviewRaw, "filePreviewRaw"},
    {GitRequest::Case::conflictBlob, "conflictBlob"},
    {GitRequest::Case::conflictIndex, "conflictIndex"},
    {GitRequest::Case::workingCopyIndex, "workingCopyIndex"},
    {GitRequest::Case::conflictObject, "conflictObject"},
    {GitRequest::Case::conflictWorkingTreeObject, "conflictWorkingTreeObject"},
    {GitRequest::Case::conflictResolutionObjectID, "conflictResolutionObjectID"},
    {GitRequest::Case::stageConflictVersion, "stageConflictVersion"},
    {GitRequest::Case::conflictMarkerSize, "conflictMarkerSize"},
    {GitRequest::Case::clearFinishedMerge, "clearFinishedMerge"},
    {GitRequest::Case::configuration, "configuration"},
    {GitRequest::Case::configurationRepositoryDirectory, "configurationRepositoryDirectory"},
    {GitRequest::Case::configurationFile, "configurationFile"},
    {GitRequest::Case::mergeBase, "mergeBase"},
    {GitRequest::Case::resolveMergeReference, "resolveMergeReference"},
    {GitRequest::Case::mergeBases, "mergeBases"},
    {GitRequest::Case::mergeIncomingCount, "mergeIncomingCount"},
    {GitRequest::Case::mergeIncomingCommits, "mergeIncomingCommits"},
    {GitRequest::Case::mergeCommitParents, "mergeCommitParents"},
    {GitRequest::Case::rebaseReplayCount, "rebaseReplayCount"},
    {GitRequest::Case::rebaseMergeCommitCount, "rebaseMergeCommitCount"},
    {GitRequest::Case::rebaseCommits, "rebaseCommits"},
    {GitRequest::Case::verifyCommit, "verifyCommit"},
    {GitRequest::Case::recoveryPatch, "recoveryPatch"},
    {GitRequest::Case::recoveryObjectID, "recoveryObjectID"},
    {GitRequest::Case::sparseCheckoutEnabled, "sparseCheckoutEnabled"},
    {GitRequest::Case::operationContext, "operationContext"},
    {GitRequest::Case::operationState, "operationState"},
    {GitRequest::Case::workingTreeTop, "workingTreeTop"},
    {GitRequest::Case::command, "command"},
    {GitRequest::Case::recoveryStagedEntries, "recoveryStagedEntries"},
    {GitRequest::Case::recoveryTree, "recoveryTree"},
    {GitRequest::Case::conflictMergeFile, "conflictMergeFile"},
}};

template <std::size_t... I>
constexpr bool caseNamesFollowTheCases(std::index_sequence<I...>) {
    // For I = 6 this requires that the row holds Case::status, that Case::status has the numeric
    // value 6, and that the seventh alternative of Value has the jsonCaseName "status". Swapping
    // two rows, two enumerators or two alternatives alone makes the fold false.
    return ((caseNames[I].first == static_cast<Case>(I) &&
             caseNames[I].second == std::variant_alternative_t<I, GitRequest::Value>::jsonCaseName) &&
            ...);
}

// The fold covers only as many alternatives as the table has rows, so without this check an
// alternative appended to Value alone would go unnoticed.
static_assert(std::variant_size_v<GitRequest::Value> == caseNames.size());
static_assert(caseNamesFollowTheCases(std::make_index_sequence<caseNames.size()>{}),
              "GitRequest::Case names the cases of GitRequest::Value in the same order");

} // namespace

// The factories of the cases and the comparison of all cases compile in units of their own
// (GitRequestFactories.cpp, GitRequestEquality.cpp).
GitRequest GitRequest::fromCase(Value value) {
    // The payload is moved into a single allocation that later copies of the request point to. The
    // empty Shared tag selects the private constructor that takes the pointer.
    return GitRequest(Shared{}, std::make_shared<const Value>(std::move(value)));
}

// The reference stays valid as long as some request sharing this value exists, so do not keep one
// taken from a temporary request.
const GitRequest::Value& GitRequest::value() const {
    return *value_;
}

GitRequest::Case GitRequest::requestCase() const {
    // A plain cast is enough because the checks above tie each variant index to the enumerator of
    // the same number.
    return static_cast<Case>(value_->index());
}

std::string_view GitRequest::caseName() const {
    return caseName(requestCase());
}

// Needs no request, only a Case. The returned view refers to a string literal, so it outlives any
// request it was asked about.
std::string_view GitRequest::caseName(Case requestCase) {
    // The bounds-checked at() throws std::out_of_range for a number cast to Case that lies beyond
    // the table, instead of reading past its end.
    return caseNames.at(static_cast<std::size_t>(requestCase)).second;
}

} // namespace vandrel
