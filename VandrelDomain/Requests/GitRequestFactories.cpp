// The factories of GitRequest's cases, compiled apart from the rest of the type: each builds the
// variant of all cases.
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <utility>

namespace vandrel {

// Every factory below ends here, so this is the one step that turns a case struct into a
// GitRequest. CaseType is deduced from the argument: a factory picks its case by the struct it
// names, not by an index or a tag. The body is visible only in this source file, so a new factory
// that uses it belongs here as well.
template <class CaseType>
GitRequest GitRequest::make(CaseType payload) {
    // std::in_place_type names the alternative exactly, so no implicit conversion can select
    // another one, and it compiles only if CaseType occurs exactly once in Value. Moving the
    // payload keeps the strings and vectors inside it from being copied again.
    return fromCase(Value(std::in_place_type<CaseType>, std::move(payload)));
}

// Parameters are taken by value and moved on, here and in the factories below. A caller that
// passes a temporary or a moved object avoids a copy; one that passes a named object pays for one
// copy and keeps its own.
GitRequest GitRequest::automaticFetch(AutomaticFetchContext context) {
    return make(AutomaticFetch{std::move(context)});
}
// A factory without parameters brace-initialises its case with nothing, so any fields the struct
// has keep their defaults.
GitRequest GitRequest::automaticFetchConfiguration() {
    return make(AutomaticFetchConfiguration{});
}
GitRequest GitRequest::automaticFetchStatus() {
    return make(AutomaticFetchStatus{});
}
GitRequest GitRequest::automaticFetchURLs(GitRemoteName remote) {
    return make(AutomaticFetchURLs{std::move(remote)});
}
GitRequest GitRequest::version() {
    return make(Version{});
}
GitRequest GitRequest::clone(CloneRequest request) {
    return make(Clone{std::move(request)});
}
// The flag is data inside the case: status(true) and status(false) are the same alternative with
// different contents, so code that looks only at the alternative can't tell them apart.
GitRequest GitRequest::status(bool includeIgnored) {
    return make(Status{includeIgnored});
}
GitRequest GitRequest::ignoreCommonDirectory() {
    return make(IgnoreCommonDirectory{});
}
GitRequest GitRequest::checkIgnored(RepositoryPath path) {
    return make(CheckIgnored{std::move(path)});
}
GitRequest GitRequest::branchDeletionWorktrees() {
    return make(BranchDeletionWorktrees{});
}
GitRequest GitRequest::branchDeletionCount(BranchDeletionCountRequest request) {
    return make(BranchDeletionCount{std::move(request)});
}
GitRequest GitRequest::branchDeletionRemoteMapping(GitReferenceName reference) {
    return make(BranchDeletionRemoteMapping{std::move(reference)});
}
// The braces fill the struct's fields by position, so the arguments must stay in the order in
// which the case declares them. The policy is copied while the candidate is moved.
GitRequest GitRequest::branchDeletionRemoteObjectID(BranchRemoteDeletionCandidate candidate,
                                                    CredentialInteractionPolicy credentials) {
    return make(BranchDeletionRemoteObjectID{std::move(candidate), credentials});
}
// Shares the References case with referenceListing() and leaves every field at its default.
GitRequest GitRequest::references() {
    return make(References{});
}
// Same alternative as references(), told apart only by listingOnly. The designated initialiser
// ties the value to the field's name, so a bare true can't land in another field.
GitRequest GitRequest::referenceListing() {
    return make(References{.listingOnly = true});
}
GitRequest GitRequest::stashes() {
    return make(Stashes{});
}
GitRequest GitRequest::stashOperation(StashGitOperation operation) {
    return make(StashOperation{std::move(operation)});
}
GitRequest GitRequest::compareRead(CompareGitRead read) {
    return make(CompareRead{std::move(read)});
}
GitRequest GitRequest::remotes() {
    return make(Remotes{});
}
GitRequest GitRequest::tagDetails(GitReferenceName reference) {
    return make(TagDetails{std::move(reference)});
}
GitRequest GitRequest::prepareTagObject(TagCreationRequest request) {
    return make(PrepareTagObject{std::move(request)});
}
GitRequest GitRequest::tagObjectDirectory() {
    return make(TagObjectDirectory{});
}
GitRequest GitRequest::tagPreparationConfiguration() {
    return make(TagPreparationConfiguration{});
}
GitRequest GitRequest::tagPeeledObjectID(GitReferenceName reference) {
    return make(TagPeeledObjectID{std::move(reference)});
}
// TagObjectType means the nested case here. The enum of the same name in the namespace is hidden
// inside GitRequest, and it couldn't be built from an object ID.
GitRequest GitRequest::tagObjectType(GitObjectID objectID) {
    return make(TagObjectType{std::move(objectID)});
}
GitRequest GitRequest::tagSigningRequired() {
    return make(TagSigningRequired{});
}
// The revision is a plain string, where neighbouring factories take a GitReferenceName or a
// GitObjectID, so the parameter type promises nothing about its form.
GitRequest GitRequest::resolveTagCreationTarget(std::string revision) {
    return make(ResolveTagCreationTarget{std::move(revision)});
}
GitRequest GitRequest::tagPushURLs(GitRemoteName remote) {
    return make(TagPushURLs{std::move(remote)});
}
GitRequest GitRequest::tagRemoteObjectID(TagPushTarget target, CredentialInteractionPolicy credentials) {
    return make(TagRemoteObjectID{std::move(target), credentials});
}
// Needs the destination and the reference separately, unlike tagRemoteObjectID, whose target is a
// single value. The two build different cases, although both carry a credential policy.
GitRequest GitRequest::forcePushRemoteObjectID(TagPushDestination destination, GitReferenceName reference,
                                               CredentialInteractionPolicy credentials) {
    return make(ForcePushRemoteObjectID{std::move(destination), std::move(reference), credentials});
}
// The last two parameters have the same type, so the compiler accepts them in either order. The
// new ID comes first and the expected one second, matching the positions in RemoteTrackingUpdate.
GitRequest GitRequest::remoteTrackingUpdate(GitReferenceName reference, GitObjectID newObjectID,
                                            GitObjectID expectedObjectID) {
    return make(
        RemoteTrackingUpdate{std::move(reference), std::move(newObjectID), std::move(expectedObjectID)});
}
// A deletion is an update without a new object ID: it builds the same RemoteTrackingUpdate case
// with std::nullopt in the second position. Code that handles that case must therefore look at
// whether the new ID is present before it reads it.
GitRequest GitRequest::remoteTrackingDeletion(GitReferenceName reference, GitObjectID expectedObjectID) {
    return make(RemoteTrackingUpdate{std::move(reference), std::nullopt, std::move(expectedObjectID)});
}
// The list is passed on as it is, in the caller's order, with duplicates kept; an empty list still
// makes a request.
GitRequest GitRequest::anyTrackedPath(std::vector<std::string> pathspecs) {
    return make(AnyTrackedPath{std::move(pathspecs)});
}
GitRequest GitRequest::lfsFiles() {
    return make(LFSFiles{});
}
GitRequest GitRequest::submodules() {
    return make(Submodules{});
}
GitRequest GitRequest::history(HistoryRequest request) {
    return make(History{std::move(request)});
}
GitRequest GitRequest::diffOverview(DiffOverviewRequest request) {
    return make(DiffOverview{std::move(request)});
}
GitRequest GitRequest::diff(DiffRequest request) {
    return make(Diff{std::move(request)});
}
GitRequest GitRequest::filePreviewHEAD() {
    return make(FilePreviewHEAD{});
}
GitRequest GitRequest::filePreviewFileMode() {
    return make(FilePreviewFileMode{});
}
GitRequest GitRequest::filePreviewAttributes(RepositoryPath path) {
    return make(FilePreviewAttributes{std::move(path)});
}
GitRequest GitRequest::filePreviewAutoCRLF() {
    return make(FilePreviewAutoCRLF{});
}
GitRequest GitRequest::filePreviewChanges(DiffComparison comparison) {
    return make(FilePreviewChanges{std::move(comparison)});
}
GitRequest GitRequest::filePreviewBlobSize(GitObjectID objectID) {
    return make(FilePreviewBlobSize{std::move(objectID)});
}
GitRequest GitRequest::filePreviewBlob(GitObjectID objectID) {
    return make(FilePreviewBlob{std::move(objectID)});
}
GitRequest GitRequest::filePreviewRaw(FilePreviewRawRequest request) {
    return make(FilePreviewRaw{std::move(request)});
}
// The stage goes in as given, with no range applied here. In Git's index the stages of an unmerged
// path are 1 for the common ancestor, 2 for ours and 3 for theirs.
GitRequest GitRequest::conflictBlob(RepositoryPath path, std::int64_t stage) {
    return make(ConflictBlob{std::move(path), stage});
}
GitRequest GitRequest::conflictIndex(RepositoryPath path) {
    return make(ConflictIndex{std::move(path)});
}
GitRequest GitRequest::workingCopyIndex(RepositoryPath path) {
    return make(WorkingCopyIndex{std::move(path)});
}
GitRequest GitRequest::conflictObject(GitObjectID objectID) {
    return make(ConflictObject{std::move(objectID)});
}
GitRequest GitRequest::conflictWorkingTreeObject(GitObjectID objectID, RepositoryPath path) {
    return make(ConflictWorkingTreeObject{std::move(objectID), std::move(path)});
}
// The bytes are held in the request itself, so a caller with a large buffer should move it in.
GitRequest GitRequest::conflictResolutionObjectID(RepositoryPath path, std::vector<std::uint8_t> bytes) {
    return make(ConflictResolutionObjectID{std::move(path), std::move(bytes)});
}
// The mode is text, not a number, and sits between the path and the object ID, in the order the
// case expects.
GitRequest GitRequest::stageConflictVersion(RepositoryPath path, std::string mode, GitObjectID objectID) {
    return make(StageConflictVersion{std::move(path), std::move(mode), std::move(objectID)});
}
GitRequest GitRequest::conflictMarkerSize(RepositoryPath path) {
    return make(ConflictMarkerSize{std::move(path)});
}
GitRequest GitRequest::clearFinishedMerge() {
    return make(ClearFinishedMerge{});
}
GitRequest GitRequest::configuration() {
    return make(Configuration{});
}
GitRequest GitRequest::configurationRepositoryDirectory() {
    return make(ConfigurationRepositoryDirectory{});
}
GitRequest GitRequest::configurationFile(FileURL fileURL) {
    return make(ConfigurationFile{std::move(fileURL)});
}
// Takes a RebaseRangeRequest and builds MergeBase; mergeBases takes a MergeRangeRequest and builds
// MergeBases. The two cases differ by one letter but not by accident of type: a range of one kind
// isn't declared as the parameter of the other.
GitRequest GitRequest::mergeBase(RebaseRangeRequest range) {
    return make(MergeBase{std::move(range)});
}
GitRequest GitRequest::resolveMergeReference(GitReferenceName reference) {
    return make(ResolveMergeReference{std::move(reference)});
}
GitRequest GitRequest::mergeBases(MergeRangeRequest range) {
    return make(MergeBases{std::move(range)});
}
GitRequest GitRequest::mergeIncomingCount(MergeRangeRequest range) {
    return make(MergeIncomingCount{std::move(range)});
}
GitRequest GitRequest::mergeIncomingCommits(MergeCommitRequest request) {
    return make(MergeIncomingCommits{std::move(request)});
}
GitRequest GitRequest::mergeCommitParents(GitObjectID objectID) {
    return make(MergeCommitParents{std::move(objectID)});
}
GitRequest GitRequest::rebaseReplayCount(RebaseRangeRequest range) {
    return make(RebaseReplayCount{std::move(range)});
}
GitRequest GitRequest::rebaseMergeCommitCount(RebaseRangeRequest range) {
    return make(RebaseMergeCommitCount{std::move(range)});
}
GitRequest GitRequest::rebaseCommits(RebaseCommitRequest request) {
    return make(RebaseCommits{std::move(request)});
}
GitRequest GitRequest::verifyCommit(GitObjectID objectID) {
    return make(VerifyCommit{std::move(objectID)});
}
GitRequest GitRequest::recoveryPatch(RecoveryPatchRequest request) {
    return make(RecoveryPatch{std::move(request)});
}
GitRequest GitRequest::recoveryObjectID(RecoveryObjectIDRequest request) {
    return make(RecoveryObjectID{std::move(request)});
}
GitRequest GitRequest::sparseCheckoutEnabled() {
    return make(SparseCheckoutEnabled{});
}
GitRequest GitRequest::operationContext() {
    return make(OperationContext{});
}
GitRequest GitRequest::operationState() {
    return make(OperationState{});
}
GitRequest GitRequest::workingTreeTop() {
    return make(WorkingTreeTop{});
}
// Wraps a whole RepositoryCommand as one case, so the kinds of command don't appear as
// alternatives of GitRequest.
GitRequest GitRequest::command(RepositoryCommand command) {
    return make(Command{std::move(command)});
}

// Same case as recoveryStagedEntriesAgainst, with no commit to compare with. The absent optional
// is the only mark of this form.
GitRequest GitRequest::recoveryStagedEntries() {
    return make(RecoveryStagedEntries{std::nullopt});
}
// The commit is moved into the optional, so it is present here for any ID given, and the result
// differs from recoveryStagedEntries().
GitRequest GitRequest::recoveryStagedEntriesAgainst(GitObjectID commit) {
    return make(RecoveryStagedEntries{std::move(commit)});
}
// Takes the same entry type that GitResponse::indexEntries carries, so entries read from such a
// response can be passed on without conversion.
GitRequest GitRequest::recoveryTree(std::vector<RecoveryIndexEntry> entries) {
    return make(RecoveryTree{std::move(entries)});
}

GitRequest GitRequest::conflictMergeFile(ConflictMergeFileRequest request) {
    return make(ConflictMergeFile{std::move(request)});
}

} // namespace vandrel
