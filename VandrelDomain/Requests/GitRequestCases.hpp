#pragma once

// The cases of GitRequest, for code that builds a request from case values or looks inside one. Each
// payload is kept in its own type's JSON form under its label ("_0" for an unlabelled payload).

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Remotes/CloneRequest.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Stash/StashGitOperation.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

namespace vandrel {

// Fetches the one remote the verified context names, from its exact endpoint and with its refspecs.
struct GitRequest::AutomaticFetch {
    static constexpr std::string_view jsonCaseName = "automaticFetch";
    AutomaticFetchContext context;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &AutomaticFetch::context)}; }
    friend bool operator==(const AutomaticFetch&, const AutomaticFetch&) = default;
};

// The whole effective configuration, checked entry by entry before an automatic fetch.
struct GitRequest::AutomaticFetchConfiguration {
    static constexpr std::string_view jsonCaseName = "automaticFetchConfiguration";
    friend bool operator==(const AutomaticFetchConfiguration&, const AutomaticFetchConfiguration&) = default;
};

// The status without ignored files, read on behalf of an automatic fetch.
struct GitRequest::AutomaticFetchStatus {
    static constexpr std::string_view jsonCaseName = "automaticFetchStatus";
    friend bool operator==(const AutomaticFetchStatus&, const AutomaticFetchStatus&) = default;
};

// Every fetch URL configured for the remote.
struct GitRequest::AutomaticFetchURLs {
    static constexpr std::string_view jsonCaseName = "automaticFetchURLs";
    GitRemoteName remote;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &AutomaticFetchURLs::remote)}; }
    friend bool operator==(const AutomaticFetchURLs&, const AutomaticFetchURLs&) = default;
};

struct GitRequest::Version {
    static constexpr std::string_view jsonCaseName = "version";
    friend bool operator==(const Version&, const Version&) = default;
};

// Creates a repository; the only request that acts on no repository yet.
struct GitRequest::Clone {
    static constexpr std::string_view jsonCaseName = "clone";
    CloneRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Clone::request)}; }
    friend bool operator==(const Clone&, const Clone&) = default;
};

// Branch state, ahead/behind counts and every untracked file; ignored files too when asked.
struct GitRequest::Status {
    static constexpr std::string_view jsonCaseName = "status";
    bool includeIgnored = false;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("includeIgnored", &Status::includeIgnored)};
    }
    friend bool operator==(const Status&, const Status&) = default;
};

// The common Git directory, where the local exclude file lies.
struct GitRequest::IgnoreCommonDirectory {
    static constexpr std::string_view jsonCaseName = "ignoreCommonDirectory";
    friend bool operator==(const IgnoreCommonDirectory&, const IgnoreCommonDirectory&) = default;
};

// True when Git ignores the path.
struct GitRequest::CheckIgnored {
    static constexpr std::string_view jsonCaseName = "checkIgnored";
    RepositoryPath path;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &CheckIgnored::path)}; }
    friend bool operator==(const CheckIgnored&, const CheckIgnored&) = default;
};

struct GitRequest::BranchDeletionWorktrees {
    static constexpr std::string_view jsonCaseName = "branchDeletionWorktrees";
    friend bool operator==(const BranchDeletionWorktrees&, const BranchDeletionWorktrees&) = default;
};

struct GitRequest::BranchDeletionCount {
    static constexpr std::string_view jsonCaseName = "branchDeletionCount";
    BranchDeletionCountRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &BranchDeletionCount::request)}; }
    friend bool operator==(const BranchDeletionCount&, const BranchDeletionCount&) = default;
};

// The upstream and push mapping of one local branch.
struct GitRequest::BranchDeletionRemoteMapping {
    static constexpr std::string_view jsonCaseName = "branchDeletionRemoteMapping";
    GitReferenceName reference;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &BranchDeletionRemoteMapping::reference)};
    }
    friend bool operator==(const BranchDeletionRemoteMapping&, const BranchDeletionRemoteMapping&) = default;
};

// Asks the remote, at the candidate's exact push destination, what its branch names now.
struct GitRequest::BranchDeletionRemoteObjectID {
    static constexpr std::string_view jsonCaseName = "branchDeletionRemoteObjectID";
    BranchRemoteDeletionCandidate candidate;
    CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &BranchDeletionRemoteObjectID::candidate),
                          jsonField("credentials", &BranchDeletionRemoteObjectID::credentials)};
    }
    friend bool operator==(const BranchDeletionRemoteObjectID&,
                           const BranchDeletionRemoteObjectID&) = default;
};

struct GitRequest::References {
    static constexpr std::string_view jsonCaseName = "references";
    // True for the listing alone: names, objects, symbolic targets, upstreams and push destinations,
    // without the tracking counts against the upstreams or the tips' subjects and dates, for which Git
    // walks the history and reads every object. Absent for the whole read.
    std::optional<bool> listingOnly;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("listingOnly", &References::listingOnly)};
    }
    bool isListingOnly() const noexcept { return listingOnly.value_or(false); }
    friend bool operator==(const References&, const References&) = default;
};

struct GitRequest::Stashes {
    static constexpr std::string_view jsonCaseName = "stashes";
    friend bool operator==(const Stashes&, const Stashes&) = default;
};

// One step of the reviewed stash pipeline; the step decides the answer.
struct GitRequest::StashOperation {
    static constexpr std::string_view jsonCaseName = "stashOperation";
    StashGitOperation operation;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &StashOperation::operation)}; }
    friend bool operator==(const StashOperation&, const StashOperation&) = default;
};

// One read of a two-endpoint comparison; the read decides the answer.
struct GitRequest::CompareRead {
    static constexpr std::string_view jsonCaseName = "compareRead";
    CompareGitRead read;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &CompareRead::read)}; }
    friend bool operator==(const CompareRead&, const CompareRead&) = default;
};

struct GitRequest::Remotes {
    static constexpr std::string_view jsonCaseName = "remotes";
    friend bool operator==(const Remotes&, const Remotes&) = default;
};

struct GitRequest::TagDetails {
    static constexpr std::string_view jsonCaseName = "tagDetails";
    GitReferenceName reference;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagDetails::reference)}; }
    friend bool operator==(const TagDetails&, const TagDetails&) = default;
};

// Adds the reviewed tag's object to the repository's objects through a private reference store; no
// reference of the repository changes.
struct GitRequest::PrepareTagObject {
    static constexpr std::string_view jsonCaseName = "prepareTagObject";
    TagCreationRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &PrepareTagObject::request)}; }
    friend bool operator==(const PrepareTagObject&, const PrepareTagObject&) = default;
};

struct GitRequest::TagObjectDirectory {
    static constexpr std::string_view jsonCaseName = "tagObjectDirectory";
    friend bool operator==(const TagObjectDirectory&, const TagObjectDirectory&) = default;
};

struct GitRequest::TagPreparationConfiguration {
    static constexpr std::string_view jsonCaseName = "tagPreparationConfiguration";
    friend bool operator==(const TagPreparationConfiguration&, const TagPreparationConfiguration&) = default;
};

struct GitRequest::TagPeeledObjectID {
    static constexpr std::string_view jsonCaseName = "tagPeeledObjectID";
    GitReferenceName reference;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagPeeledObjectID::reference)}; }
    friend bool operator==(const TagPeeledObjectID&, const TagPeeledObjectID&) = default;
};

struct GitRequest::TagObjectType {
    static constexpr std::string_view jsonCaseName = "tagObjectType";
    GitObjectID objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagObjectType::objectID)}; }
    friend bool operator==(const TagObjectType&, const TagObjectType&) = default;
};

// The setting tag.gpgSign.
struct GitRequest::TagSigningRequired {
    static constexpr std::string_view jsonCaseName = "tagSigningRequired";
    friend bool operator==(const TagSigningRequired&, const TagSigningRequired&) = default;
};

// The full ID of the commit the revision text names.
struct GitRequest::ResolveTagCreationTarget {
    static constexpr std::string_view jsonCaseName = "resolveTagCreationTarget";
    std::string revision;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &ResolveTagCreationTarget::revision)};
    }
    friend bool operator==(const ResolveTagCreationTarget&, const ResolveTagCreationTarget&) = default;
};

struct GitRequest::TagPushURLs {
    static constexpr std::string_view jsonCaseName = "tagPushURLs";
    GitRemoteName remote;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagPushURLs::remote)}; }
    friend bool operator==(const TagPushURLs&, const TagPushURLs&) = default;
};

struct GitRequest::TagRemoteObjectID {
    static constexpr std::string_view jsonCaseName = "tagRemoteObjectID";
    TagPushTarget target;
    CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &TagRemoteObjectID::target),
                          jsonField("credentials", &TagRemoteObjectID::credentials)};
    }
    friend bool operator==(const TagRemoteObjectID&, const TagRemoteObjectID&) = default;
};

struct GitRequest::ForcePushRemoteObjectID {
    static constexpr std::string_view jsonCaseName = "forcePushRemoteObjectID";
    TagPushDestination destination;
    GitReferenceName reference;
    CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("destination", &ForcePushRemoteObjectID::destination),
                          jsonField("reference", &ForcePushRemoteObjectID::reference),
                          jsonField("credentials", &ForcePushRemoteObjectID::credentials)};
    }
    friend bool operator==(const ForcePushRemoteObjectID&, const ForcePushRemoteObjectID&) = default;
};

struct GitRequest::RemoteTrackingUpdate {
    static constexpr std::string_view jsonCaseName = "remoteTrackingUpdate";
    GitReferenceName reference;
    // Absent when the push deleted the branch: the reference goes too.
    std::optional<GitObjectID> newObjectID;
    GitObjectID expectedObjectID;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("reference", &RemoteTrackingUpdate::reference),
                          jsonField("newObjectID", &RemoteTrackingUpdate::newObjectID),
                          jsonField("expectedObjectID", &RemoteTrackingUpdate::expectedObjectID)};
    }
    friend bool operator==(const RemoteTrackingUpdate&, const RemoteTrackingUpdate&) = default;
};

struct GitRequest::AnyTrackedPath {
    static constexpr std::string_view jsonCaseName = "anyTrackedPath";
    std::vector<std::string> pathspecs;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("pathspecs", &AnyTrackedPath::pathspecs)};
    }
    friend bool operator==(const AnyTrackedPath&, const AnyTrackedPath&) = default;
};

struct GitRequest::LFSFiles {
    static constexpr std::string_view jsonCaseName = "lfsFiles";
    friend bool operator==(const LFSFiles&, const LFSFiles&) = default;
};

struct GitRequest::Submodules {
    static constexpr std::string_view jsonCaseName = "submodules";
    friend bool operator==(const Submodules&, const Submodules&) = default;
};

struct GitRequest::History {
    static constexpr std::string_view jsonCaseName = "history";
    HistoryRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &History::request)}; }
    friend bool operator==(const History&, const History&) = default;
};

struct GitRequest::DiffOverview {
    static constexpr std::string_view jsonCaseName = "diffOverview";
    DiffOverviewRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &DiffOverview::request)}; }
    friend bool operator==(const DiffOverview&, const DiffOverview&) = default;
};

struct GitRequest::Diff {
    static constexpr std::string_view jsonCaseName = "diff";
    DiffRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Diff::request)}; }
    friend bool operator==(const Diff&, const Diff&) = default;
};

struct GitRequest::FilePreviewHEAD {
    static constexpr std::string_view jsonCaseName = "filePreviewHEAD";
    friend bool operator==(const FilePreviewHEAD&, const FilePreviewHEAD&) = default;
};

// The setting core.filemode.
struct GitRequest::FilePreviewFileMode {
    static constexpr std::string_view jsonCaseName = "filePreviewFileMode";
    friend bool operator==(const FilePreviewFileMode&, const FilePreviewFileMode&) = default;
};

struct GitRequest::FilePreviewAttributes {
    static constexpr std::string_view jsonCaseName = "filePreviewAttributes";
    RepositoryPath path;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &FilePreviewAttributes::path)}; }
    friend bool operator==(const FilePreviewAttributes&, const FilePreviewAttributes&) = default;
};

// The setting core.autocrlf as a Boolean.
struct GitRequest::FilePreviewAutoCRLF {
    static constexpr std::string_view jsonCaseName = "filePreviewAutoCRLF";
    friend bool operator==(const FilePreviewAutoCRLF&, const FilePreviewAutoCRLF&) = default;
};

struct GitRequest::FilePreviewChanges {
    static constexpr std::string_view jsonCaseName = "filePreviewChanges";
    DiffComparison comparison;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &FilePreviewChanges::comparison)};
    }
    friend bool operator==(const FilePreviewChanges&, const FilePreviewChanges&) = default;
};

struct GitRequest::FilePreviewBlobSize {
    static constexpr std::string_view jsonCaseName = "filePreviewBlobSize";
    GitObjectID objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &FilePreviewBlobSize::objectID)}; }
    friend bool operator==(const FilePreviewBlobSize&, const FilePreviewBlobSize&) = default;
};

struct GitRequest::FilePreviewBlob {
    static constexpr std::string_view jsonCaseName = "filePreviewBlob";
    GitObjectID objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &FilePreviewBlob::objectID)}; }
    friend bool operator==(const FilePreviewBlob&, const FilePreviewBlob&) = default;
};

// Compares two captured byte contents as one file's diff.
struct GitRequest::FilePreviewRaw {
    static constexpr std::string_view jsonCaseName = "filePreviewRaw";
    FilePreviewRawRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &FilePreviewRaw::request)}; }
    friend bool operator==(const FilePreviewRaw&, const FilePreviewRaw&) = default;
};

// One index stage (1 to 3) of a conflicted path.
struct GitRequest::ConflictBlob {
    static constexpr std::string_view jsonCaseName = "conflictBlob";
    RepositoryPath path;
    std::int64_t stage = 0;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("path", &ConflictBlob::path), jsonField("stage", &ConflictBlob::stage)};
    }
    friend bool operator==(const ConflictBlob&, const ConflictBlob&) = default;
};

struct GitRequest::ConflictIndex {
    static constexpr std::string_view jsonCaseName = "conflictIndex";
    RepositoryPath path;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &ConflictIndex::path)}; }
    friend bool operator==(const ConflictIndex&, const ConflictIndex&) = default;
};

struct GitRequest::WorkingCopyIndex {
    static constexpr std::string_view jsonCaseName = "workingCopyIndex";
    RepositoryPath path;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &WorkingCopyIndex::path)}; }
    friend bool operator==(const WorkingCopyIndex&, const WorkingCopyIndex&) = default;
};

struct GitRequest::ConflictObject {
    static constexpr std::string_view jsonCaseName = "conflictObject";
    GitObjectID objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &ConflictObject::objectID)}; }
    friend bool operator==(const ConflictObject&, const ConflictObject&) = default;
};

// A blob as Git would write it to the working file at `path`: through the path's filters, line-ending
// conversion and working-tree encoding.
struct GitRequest::ConflictWorkingTreeObject {
    static constexpr std::string_view jsonCaseName = "conflictWorkingTreeObject";
    GitObjectID objectID;
    RepositoryPath path;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("objectID", &ConflictWorkingTreeObject::objectID),
                          jsonField("path", &ConflictWorkingTreeObject::path)};
    }
    friend bool operator==(const ConflictWorkingTreeObject&, const ConflictWorkingTreeObject&) = default;
};

// The object ID of `bytes` converted as the working file at `path` is converted for staging, the object
// written as staging would write it; a conversion Git cannot make at all fails here. Git reads no index
// for it, so it can differ from what staging gives where automatic line-ending conversion leaves a file
// alone because its index entry already holds CR.
struct GitRequest::ConflictResolutionObjectID {
    static constexpr std::string_view jsonCaseName = "conflictResolutionObjectID";
    RepositoryPath path;
    std::vector<std::uint8_t> bytes;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("path", &ConflictResolutionObjectID::path),
                          jsonField("bytes", &ConflictResolutionObjectID::bytes)};
    }
    friend bool operator==(const ConflictResolutionObjectID&, const ConflictResolutionObjectID&) = default;
};

// Resolves the conflict at `path` to exactly `objectID` with `mode` (an index entry's mode, "100644"),
// without reading the working file: no filter or line-ending conversion decides what is staged.
struct GitRequest::StageConflictVersion {
    static constexpr std::string_view jsonCaseName = "stageConflictVersion";
    RepositoryPath path;
    std::string mode;
    GitObjectID objectID;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("path", &StageConflictVersion::path),
                          jsonField("mode", &StageConflictVersion::mode),
                          jsonField("objectID", &StageConflictVersion::objectID)};
    }
    friend bool operator==(const StageConflictVersion&, const StageConflictVersion&) = default;
};

// The length of the conflict markers Git writes into `path`, from its conflict-marker-size attribute.
struct GitRequest::ConflictMarkerSize {
    static constexpr std::string_view jsonCaseName = "conflictMarkerSize";
    RepositoryPath path;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &ConflictMarkerSize::path)}; }
    friend bool operator==(const ConflictMarkerSize&, const ConflictMarkerSize&) = default;
};

// Forgets the merge state Git left beside a merge commit it had already made ("merge --quit"): the
// index and the working tree stay as they are. Only ever run once HEAD is verified to be that commit.
struct GitRequest::ClearFinishedMerge {
    static constexpr std::string_view jsonCaseName = "clearFinishedMerge";
    friend bool operator==(const ClearFinishedMerge&, const ClearFinishedMerge&) = default;
};

struct GitRequest::Configuration {
    static constexpr std::string_view jsonCaseName = "configuration";
    friend bool operator==(const Configuration&, const Configuration&) = default;
};

struct GitRequest::ConfigurationRepositoryDirectory {
    static constexpr std::string_view jsonCaseName = "configurationRepositoryDirectory";
    friend bool operator==(const ConfigurationRepositoryDirectory&,
                           const ConfigurationRepositoryDirectory&) = default;
};

struct GitRequest::ConfigurationFile {
    static constexpr std::string_view jsonCaseName = "configurationFile";
    FileURL fileURL;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &ConfigurationFile::fileURL)}; }
    friend bool operator==(const ConfigurationFile&, const ConfigurationFile&) = default;
};

struct GitRequest::MergeBase {
    static constexpr std::string_view jsonCaseName = "mergeBase";
    RebaseRangeRequest range;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &MergeBase::range)}; }
    friend bool operator==(const MergeBase&, const MergeBase&) = default;
};

struct GitRequest::ResolveMergeReference {
    static constexpr std::string_view jsonCaseName = "resolveMergeReference";
    GitReferenceName reference;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &ResolveMergeReference::reference)};
    }
    friend bool operator==(const ResolveMergeReference&, const ResolveMergeReference&) = default;
};

struct GitRequest::MergeBases {
    static constexpr std::string_view jsonCaseName = "mergeBases";
    MergeRangeRequest range;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &MergeBases::range)}; }
    friend bool operator==(const MergeBases&, const MergeBases&) = default;
};

struct GitRequest::MergeIncomingCount {
    static constexpr std::string_view jsonCaseName = "mergeIncomingCount";
    MergeRangeRequest range;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &MergeIncomingCount::range)}; }
    friend bool operator==(const MergeIncomingCount&, const MergeIncomingCount&) = default;
};

struct GitRequest::MergeIncomingCommits {
    static constexpr std::string_view jsonCaseName = "mergeIncomingCommits";
    MergeCommitRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &MergeIncomingCommits::request)}; }
    friend bool operator==(const MergeIncomingCommits&, const MergeIncomingCommits&) = default;
};

struct GitRequest::MergeCommitParents {
    static constexpr std::string_view jsonCaseName = "mergeCommitParents";
    GitObjectID objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &MergeCommitParents::objectID)}; }
    friend bool operator==(const MergeCommitParents&, const MergeCommitParents&) = default;
};

struct GitRequest::RebaseReplayCount {
    static constexpr std::string_view jsonCaseName = "rebaseReplayCount";
    RebaseRangeRequest range;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &RebaseReplayCount::range)}; }
    friend bool operator==(const RebaseReplayCount&, const RebaseReplayCount&) = default;
};

struct GitRequest::RebaseMergeCommitCount {
    static constexpr std::string_view jsonCaseName = "rebaseMergeCommitCount";
    RebaseRangeRequest range;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &RebaseMergeCommitCount::range)}; }
    friend bool operator==(const RebaseMergeCommitCount&, const RebaseMergeCommitCount&) = default;
};

struct GitRequest::RebaseCommits {
    static constexpr std::string_view jsonCaseName = "rebaseCommits";
    RebaseCommitRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &RebaseCommits::request)}; }
    friend bool operator==(const RebaseCommits&, const RebaseCommits&) = default;
};

struct GitRequest::VerifyCommit {
    static constexpr std::string_view jsonCaseName = "verifyCommit";
    GitObjectID objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &VerifyCommit::objectID)}; }
    friend bool operator==(const VerifyCommit&, const VerifyCommit&) = default;
};

struct GitRequest::RecoveryPatch {
    static constexpr std::string_view jsonCaseName = "recoveryPatch";
    RecoveryPatchRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &RecoveryPatch::request)}; }
    friend bool operator==(const RecoveryPatch&, const RecoveryPatch&) = default;
};

// Every path whose stage-0 index entry differs from HEAD, or from the commit `against`, with that entry
// (none for a staged deletion, and none for an unmerged path, which is marked so); full object IDs, no
// rename detection.
struct GitRequest::RecoveryStagedEntries {
    static constexpr std::string_view jsonCaseName = "recoveryStagedEntries";
    std::optional<GitObjectID> against;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("against", &RecoveryStagedEntries::against)};
    }
    friend bool operator==(const RecoveryStagedEntries&, const RecoveryStagedEntries&) = default;
};

// A tree written into the repository that holds each present entry's object, so that one hidden reference
// keeps them all; the entries' paths are not its names.
struct GitRequest::RecoveryTree {
    static constexpr std::string_view jsonCaseName = "recoveryTree";
    std::vector<RecoveryIndexEntry> entries;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &RecoveryTree::entries)}; }
    friend bool operator==(const RecoveryTree&, const RecoveryTree&) = default;
};

// The three-way merge of three files, as Git writes a conflicted file: its bytes, markers included.
struct GitRequest::ConflictMergeFile {
    static constexpr std::string_view jsonCaseName = "conflictMergeFile";
    ConflictMergeFileRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &ConflictMergeFile::request)}; }
    friend bool operator==(const ConflictMergeFile&, const ConflictMergeFile&) = default;
};

struct GitRequest::RecoveryObjectID {
    static constexpr std::string_view jsonCaseName = "recoveryObjectID";
    RecoveryObjectIDRequest request;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &RecoveryObjectID::request)}; }
    friend bool operator==(const RecoveryObjectID&, const RecoveryObjectID&) = default;
};

// The setting core.sparseCheckout as a Boolean.
struct GitRequest::SparseCheckoutEnabled {
    static constexpr std::string_view jsonCaseName = "sparseCheckoutEnabled";
    friend bool operator==(const SparseCheckoutEnabled&, const SparseCheckoutEnabled&) = default;
};

// Read from the repository's in-progress operation files, without running Git.
struct GitRequest::OperationContext {
    static constexpr std::string_view jsonCaseName = "operationContext";
    friend bool operator==(const OperationContext&, const OperationContext&) = default;
};

// Read from the same files as `OperationContext`, without running Git.
struct GitRequest::OperationState {
    static constexpr std::string_view jsonCaseName = "operationState";
    friend bool operator==(const OperationState&, const OperationState&) = default;
};

// The top of the working tree that holds the folder the request runs in, as Git finds it from there
// (within GIT_CEILING_DIRECTORIES and the file system it starts on); none when Git finds the folder
// outside any repository.
struct GitRequest::WorkingTreeTop {
    static constexpr std::string_view jsonCaseName = "workingTreeTop";
    friend bool operator==(const WorkingTreeTop&, const WorkingTreeTop&) = default;
};

struct GitRequest::Command {
    static constexpr std::string_view jsonCaseName = "command";
    RepositoryCommand command;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Command::command)}; }
    friend bool operator==(const Command&, const Command&) = default;
};

} // namespace vandrel
