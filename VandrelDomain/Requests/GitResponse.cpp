/*
 * Builds GitResponse values and answers which case they hold. The static factories wrap their
 * argument in a case struct and pass it through make to fromCase, which places the variant in
 * shared, constant storage. Reading goes the other way: the variant's index is cast to Case, and
 * Case indexes a table of names. That works only while the variant, the enum and the table agree
 * in order, which static assertions check when this source is compiled.
 */
#include "VandrelDomain/Requests/GitResponse.hpp"

#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <array>
#include <utility>

namespace vandrel {

namespace {

using Case = GitResponse::Case;

// The row number is the case's number, so a row must stand where its alternative stands in Value.
// Each row repeats its enumerator so that the check below can compare it with the position. A new
// case needs a row here and a larger array size.
constexpr std::array<std::pair<Case, std::string_view>, 45> caseNames{{
    {GitResponse::Case::configurationRepositoryDirectory, "configurationRepositoryDirectory"},
    {GitResponse::Case::automaticFetchURLs, "automaticFetchURLs"},
    {GitResponse::Case::version, "version"},
    {GitResponse::Case::status, "status"},
    {GitResponse::Case::ignoreCommonDirectory, "ignoreCommonDirectory"},
    {GitResponse::Case::branchDeletionWorktrees, "branchDeletionWorktrees"},
    {GitResponse::Case::branchDeletionRemoteMapping, "branchDeletionRemoteMapping"},
    {GitResponse::Case::forcePushRemoteObjectID, "forcePushRemoteObjectID"},
    {GitResponse::Case::branchDeletionRemoteObjectID, "branchDeletionRemoteObjectID"},
    {GitResponse::Case::references, "references"},
    {GitResponse::Case::stashes, "stashes"},
    {GitResponse::Case::stashEntries, "stashEntries"},
    {GitResponse::Case::stashObjects, "stashObjects"},
    {GitResponse::Case::stashIntentToAddPaths, "stashIntentToAddPaths"},
    {GitResponse::Case::stashIndexFlags, "stashIndexFlags"},
    {GitResponse::Case::remotes, "remotes"},
    {GitResponse::Case::tagDetails, "tagDetails"},
    {GitResponse::Case::tagObjectDirectory, "tagObjectDirectory"},
    {GitResponse::Case::tagObjectType, "tagObjectType"},
    {GitResponse::Case::tagPushURLs, "tagPushURLs"},
    {GitResponse::Case::tagRemoteObjectID, "tagRemoteObjectID"},
    {GitResponse::Case::lfsFiles, "lfsFiles"},
    {GitResponse::Case::submodules, "submodules"},
    {GitResponse::Case::history, "history"},
    {GitResponse::Case::diffOverview, "diffOverview"},
    {GitResponse::Case::diff, "diff"},
    {GitResponse::Case::filePreviewHEAD, "filePreviewHEAD"},
    {GitResponse::Case::filePreviewAttributes, "filePreviewAttributes"},
    {GitResponse::Case::filePreviewChanges, "filePreviewChanges"},
    {GitResponse::Case::blob, "blob"},
    {GitResponse::Case::conflictIndex, "conflictIndex"},
    {GitResponse::Case::configuration, "configuration"},
    {GitResponse::Case::objectID, "objectID"},
    {GitResponse::Case::objectIDs, "objectIDs"},
    {GitResponse::Case::mergeReference, "mergeReference"},
    {GitResponse::Case::mergeCommits, "mergeCommits"},
    {GitResponse::Case::compareCommits, "compareCommits"},
    {GitResponse::Case::boolean, "boolean"},
    {GitResponse::Case::count, "count"},
    {GitResponse::Case::rebaseCommits, "rebaseCommits"},
    {GitResponse::Case::operationContext, "operationContext"},
    {GitResponse::Case::operationState, "operationState"},
    {GitResponse::Case::workingTreeTop, "workingTreeTop"},
    {GitResponse::Case::completed, "completed"},
    {GitResponse::Case::indexEntries, "indexEntries"},
}};

// Expands to one comparison for each index in the sequence and runs entirely in the compiler. It
// needs the case definitions, since it reads jsonCaseName from every alternative.
template <std::size_t... I>
constexpr bool caseNamesFollowTheCases(std::index_sequence<I...>) {
    // For I = 3 this asks whether row 3 holds Case::status and whether its text equals
    // Status::jsonCaseName, "status". The fold over && is true only if both halves hold for every
    // row.
    return ((caseNames[I].first == static_cast<Case>(I) &&
             caseNames[I].second == std::variant_alternative_t<I, GitResponse::Value>::jsonCaseName) &&
            ...);
}

// Catches an alternative added to Value without a row, or the reverse: both sides must come to 45.
static_assert(std::variant_size_v<GitResponse::Value> == caseNames.size());
// Catches what the size can't show, such as two swapped rows or a name spelled differently from
// the one in the case struct. A row left out of the braces would be filled with Case 0 and an
// empty name, and would fail here too.
static_assert(caseNamesFollowTheCases(std::make_index_sequence<caseNames.size()>{}),
              "GitResponse::Case names the cases of GitResponse::Value in the same order");

} // namespace

// The one place where the shared storage is made, for the factories as well as for callers with a
// case value of their own.
GitResponse GitResponse::fromCase(Value value) {
    // The variant becomes const as it is stored, so copies of a response can share it without
    // seeing each other change. make_shared either returns a pointer to an object or throws, so
    // value_ isn't null.
    return GitResponse(Shared{}, std::make_shared<const Value>(std::move(value)));
}

// Private, and defined only in this source file, so the instantiations stay with the factories
// below.
template <class CaseType>
GitResponse GitResponse::make(CaseType payload) {
    // Naming the alternative matters because several cases carry the same payload type; the
    // struct, not the payload, decides the case.
    return fromCase(Value(std::in_place_type<CaseType>, std::move(payload)));
}

GitResponse GitResponse::configurationRepositoryDirectory(FileURL directory) {
    return make(ConfigurationRepositoryDirectory{std::move(directory)});
}
GitResponse GitResponse::automaticFetchURLs(std::vector<std::string> urls) {
    return make(AutomaticFetchURLs{std::move(urls)});
}
GitResponse GitResponse::version(SemanticVersion version) {
    return make(Version{std::move(version)});
}
GitResponse GitResponse::status(RepositoryStatus status) {
    return make(Status{std::move(status)});
}
GitResponse GitResponse::ignoreCommonDirectory(FileURL directory) {
    return make(IgnoreCommonDirectory{std::move(directory)});
}
GitResponse GitResponse::branchDeletionWorktrees(std::vector<BranchDeletionWorktree> worktrees) {
    return make(BranchDeletionWorktrees{std::move(worktrees)});
}
// The namespace is spelled out because the nested case of the same name hides the payload type
// inside GitResponse. The unqualified name in the body is the case.
GitResponse GitResponse::branchDeletionRemoteMapping(vandrel::BranchDeletionRemoteMapping mapping) {
    return make(BranchDeletionRemoteMapping{std::move(mapping)});
}
// An absent ID is a valid payload. The case is still forcePushRemoteObjectID, and a receiver must
// check the optional before using it.
GitResponse GitResponse::forcePushRemoteObjectID(std::optional<GitObjectID> objectID) {
    return make(ForcePushRemoteObjectID{std::move(objectID)});
}
GitResponse GitResponse::branchDeletionRemoteObjectID(std::optional<GitObjectID> objectID) {
    return make(BranchDeletionRemoteObjectID{std::move(objectID)});
}
GitResponse GitResponse::references(std::vector<GitReference> references) {
    return make(References{std::move(references)});
}
GitResponse GitResponse::stashes(std::vector<StashEntry> stashes) {
    return make(Stashes{std::move(stashes)});
}
GitResponse GitResponse::stashEntries(std::vector<StashIndexEntry> entries) {
    return make(StashEntries{std::move(entries)});
}
GitResponse GitResponse::stashObjects(StashPreparedObjects objects) {
    return make(StashObjects{std::move(objects)});
}
GitResponse GitResponse::stashIntentToAddPaths(std::vector<RepositoryPath> paths) {
    return make(StashIntentToAddPaths{std::move(paths)});
}
GitResponse GitResponse::stashIndexFlags(std::vector<vandrel::StashIndexFlags> flags) {
    return make(StashIndexFlags{std::move(flags)});
}
GitResponse GitResponse::remotes(std::vector<GitRemote> remotes) {
    return make(Remotes{std::move(remotes)});
}
GitResponse GitResponse::tagDetails(vandrel::TagDetails details) {
    return make(TagDetails{std::move(details)});
}
GitResponse GitResponse::tagObjectDirectory(FileURL directory) {
    return make(TagObjectDirectory{std::move(directory)});
}
// An enum is copied at no cost, so this payload isn't moved.
GitResponse GitResponse::tagObjectType(vandrel::TagObjectType type) {
    return make(TagObjectType{type});
}
GitResponse GitResponse::tagPushURLs(std::vector<std::string> urls) {
    return make(TagPushURLs{std::move(urls)});
}
GitResponse GitResponse::tagRemoteObjectID(std::optional<GitObjectID> objectID) {
    return make(TagRemoteObjectID{std::move(objectID)});
}
GitResponse GitResponse::lfsFiles(std::vector<LFSFile> files) {
    return make(LFSFiles{std::move(files)});
}
GitResponse GitResponse::submodules(std::vector<SubmoduleStatus> submodules) {
    return make(Submodules{std::move(submodules)});
}
GitResponse GitResponse::history(std::vector<CommitSummary> commits) {
    return make(History{std::move(commits)});
}
GitResponse GitResponse::diffOverview(vandrel::DiffOverview overview) {
    return make(DiffOverview{std::move(overview)});
}
GitResponse GitResponse::diff(DiffDocument document) {
    return make(Diff{std::move(document)});
}
GitResponse GitResponse::filePreviewHEAD(std::optional<GitObjectID> objectID) {
    return make(FilePreviewHEAD{std::move(objectID)});
}
GitResponse GitResponse::filePreviewAttributes(std::vector<FilePreviewAttributeValue> attributes) {
    return make(FilePreviewAttributes{std::move(attributes)});
}
GitResponse GitResponse::filePreviewChanges(std::vector<FilePreviewChange> changes) {
    return make(FilePreviewChanges{std::move(changes)});
}
// Takes the buffer over when the caller moves it in; later copies of the response share it and
// don't duplicate the bytes.
GitResponse GitResponse::blob(std::vector<std::uint8_t> bytes) {
    return make(Blob{std::move(bytes)});
}
GitResponse GitResponse::conflictIndex(std::vector<ConflictIndexEntry> entries) {
    return make(ConflictIndex{std::move(entries)});
}
GitResponse GitResponse::configuration(std::vector<GitConfigurationEntry> entries) {
    return make(Configuration{std::move(entries)});
}
GitResponse GitResponse::objectID(GitObjectID objectID) {
    return make(ObjectID{std::move(objectID)});
}
GitResponse GitResponse::objectIDs(std::vector<GitObjectID> objectIDs) {
    return make(ObjectIDs{std::move(objectIDs)});
}
GitResponse GitResponse::mergeReference(MergeResolvedReference reference) {
    return make(MergeReference{std::move(reference)});
}
GitResponse GitResponse::mergeCommits(std::vector<MergeCommit> commits) {
    return make(MergeCommits{std::move(commits)});
}
GitResponse GitResponse::compareCommits(std::vector<CompareCommit> commits) {
    return make(CompareCommits{std::move(commits)});
}
GitResponse GitResponse::boolean(bool value) {
    return make(Boolean{value});
}
// The number is stored unchanged, with its sign, and has the same width in the parameter and the
// field.
GitResponse GitResponse::count(std::int64_t count) {
    return make(Count{count});
}
GitResponse GitResponse::rebaseCommits(std::vector<RebaseCommit> commits) {
    return make(RebaseCommits{std::move(commits)});
}
GitResponse GitResponse::operationContext(std::optional<RepositoryOperationContext> context) {
    return make(OperationContext{std::move(context)});
}
GitResponse GitResponse::operationState(RepositoryOperationState state) {
    return make(OperationState{std::move(state)});
}
GitResponse GitResponse::workingTreeTop(std::optional<FileURL> directory) {
    return make(WorkingTreeTop{std::move(directory)});
}
// The one factory without a parameter: the case itself is the whole answer.
GitResponse GitResponse::completed() {
    return make(Completed{});
}

// Takes two lists but makes one payload, so the case keeps to the rule of a single field.
GitResponse GitResponse::indexEntries(std::vector<RecoveryIndexEntry> entries,
                                      std::vector<RepositoryPath> conflictedPaths) {
    // The inner braces build the RecoveryStagedIndex, entries first and conflicted paths second;
    // the outer ones put it in the case.
    return make(IndexEntries{RecoveryStagedIndex{std::move(entries), std::move(conflictedPaths)}});
}

// The reference points into the shared storage. It stays valid as long as some GitResponse still
// holds that storage, so don't keep it from a temporary response.
const GitResponse::Value& GitResponse::value() const {
    return *value_;
}

// Tells the case without touching the payload, which lets callers switch over it with the light
// header alone.
GitResponse::Case GitResponse::responseCase() const {
    // A response holding Blob has index 29, and Case::blob is enumerator 29. The cast has no check
    // of its own and rests on the assertions above.
    return static_cast<Case>(value_->index());
}

std::string_view GitResponse::caseName() const {
    return caseName(responseCase());
}

// Works without a response, for example to name an expected case in a message.
std::string_view GitResponse::caseName(Case responseCase) {
    // at() throws std::out_of_range for a number beyond the table, such as a Case cast from 45.
    // The view refers to a string literal and stays valid for the whole run.
    return caseNames.at(static_cast<std::size_t>(responseCase)).second;
}

// Compares contents, not identity: two responses built separately from equal payloads are equal.
bool operator==(const GitResponse& first, const GitResponse& second) {
    // Copies share their storage, so equal pointers settle the matter without walking a long
    // history or blob. Otherwise the variants are compared, first by index and then by payload, so
    // equal IDs in two different cases don't make equal responses.
    return first.value_ == second.value_ || *first.value_ == *second.value_;
}

} // namespace vandrel
