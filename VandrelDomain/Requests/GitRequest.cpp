#include "VandrelDomain/Requests/GitRequest.hpp"

#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <array>
#include <utility>

namespace vandrel {

namespace {

using Case = GitRequest::Case;

constexpr std::array<std::pair<Case, std::string_view>, 66> caseNames{{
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
    {GitRequest::Case::command, "command"},
}};

template <std::size_t... I>
constexpr bool caseNamesFollowTheCases(std::index_sequence<I...>) {
    return ((caseNames[I].first == static_cast<Case>(I) &&
             caseNames[I].second == std::variant_alternative_t<I, GitRequest::Value>::jsonCaseName) &&
            ...);
}

static_assert(std::variant_size_v<GitRequest::Value> == caseNames.size());
static_assert(caseNamesFollowTheCases(std::make_index_sequence<caseNames.size()>{}),
              "GitRequest::Case names the cases of GitRequest::Value in the same order");

} // namespace

GitRequest GitRequest::fromCase(Value value) {
    return GitRequest(Shared{}, std::make_shared<const Value>(std::move(value)));
}

template <class CaseType>
GitRequest GitRequest::make(CaseType payload) {
    return fromCase(Value(std::in_place_type<CaseType>, std::move(payload)));
}

GitRequest GitRequest::automaticFetch(AutomaticFetchContext context) {
    return make(AutomaticFetch{std::move(context)});
}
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
GitRequest GitRequest::branchDeletionRemoteObjectID(BranchRemoteDeletionCandidate candidate,
                                                    CredentialInteractionPolicy credentials) {
    return make(BranchDeletionRemoteObjectID{std::move(candidate), credentials});
}
GitRequest GitRequest::references() {
    return make(References{});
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
GitRequest GitRequest::tagObjectType(GitObjectID objectID) {
    return make(TagObjectType{std::move(objectID)});
}
GitRequest GitRequest::tagSigningRequired() {
    return make(TagSigningRequired{});
}
GitRequest GitRequest::resolveTagCreationTarget(std::string revision) {
    return make(ResolveTagCreationTarget{std::move(revision)});
}
GitRequest GitRequest::tagPushURLs(GitRemoteName remote) {
    return make(TagPushURLs{std::move(remote)});
}
GitRequest GitRequest::tagRemoteObjectID(TagPushTarget target, CredentialInteractionPolicy credentials) {
    return make(TagRemoteObjectID{std::move(target), credentials});
}
GitRequest GitRequest::forcePushRemoteObjectID(TagPushDestination destination, GitReferenceName reference,
                                               CredentialInteractionPolicy credentials) {
    return make(ForcePushRemoteObjectID{std::move(destination), std::move(reference), credentials});
}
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
GitRequest GitRequest::configuration() {
    return make(Configuration{});
}
GitRequest GitRequest::configurationRepositoryDirectory() {
    return make(ConfigurationRepositoryDirectory{});
}
GitRequest GitRequest::configurationFile(FileURL fileURL) {
    return make(ConfigurationFile{std::move(fileURL)});
}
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
GitRequest GitRequest::command(RepositoryCommand command) {
    return make(Command{std::move(command)});
}

const GitRequest::Value& GitRequest::value() const {
    return *value_;
}

GitRequest::Case GitRequest::requestCase() const {
    return static_cast<Case>(value_->index());
}

std::string_view GitRequest::caseName() const {
    return caseName(requestCase());
}

std::string_view GitRequest::caseName(Case requestCase) {
    return caseNames.at(static_cast<std::size_t>(requestCase)).second;
}

bool operator==(const GitRequest& first, const GitRequest& second) {
    return first.value_ == second.value_ || *first.value_ == *second.value_;
}

} // namespace vandrel
