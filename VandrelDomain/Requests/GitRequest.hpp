#pragma once

// What the rest of the system asks the Git runner for: every read of a repository, a remote or the Git
// installation, every preparatory step of a reviewed workflow, and every change.
//
// This header is light on purpose: code that only builds a request and passes it along (a session, an
// event, a failure) sees the case list and the factories, not the payload types. The cases themselves
// are defined in GitRequestCases.hpp, which code that looks inside a request includes. The cases are
// shared between copies (a request is immutable), so copying one is cheap.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

class FileURL;
class GitReferenceName;
class GitRemoteName;
class JSONDecoder;
class JSONEncoder;
enum class CredentialInteractionPolicy;
struct AutomaticFetchContext;
struct BranchDeletionCountRequest;
struct BranchRemoteDeletionCandidate;
struct CloneRequest;
struct CompareGitRead;
struct DiffComparison;
struct DiffOverviewRequest;
struct DiffRequest;
struct FilePreviewRawRequest;
struct GitObjectID;
struct HistoryRequest;
struct MergeCommitRequest;
struct MergeRangeRequest;
struct RebaseCommitRequest;
struct RebaseRangeRequest;
struct RecoveryObjectIDRequest;
struct RecoveryIndexEntry;
struct ConflictMergeFileRequest;
struct RecoveryPatchRequest;
struct RepositoryCommand;
struct RepositoryPath;
struct StashGitOperation;
struct TagCreationRequest;
struct TagPushDestination;
struct TagPushTarget;

template <class T>
struct JSONCoding;

struct GitRequest {
    // One struct per case, named after it (GitRequestCases.hpp).
    struct AutomaticFetch;
    struct AutomaticFetchConfiguration;
    struct AutomaticFetchStatus;
    struct AutomaticFetchURLs;
    struct Version;
    struct Clone;
    struct Status;
    struct IgnoreCommonDirectory;
    struct CheckIgnored;
    struct BranchDeletionWorktrees;
    struct BranchDeletionCount;
    struct BranchDeletionRemoteMapping;
    struct BranchDeletionRemoteObjectID;
    struct References;
    struct Stashes;
    struct StashOperation;
    struct CompareRead;
    struct Remotes;
    struct TagDetails;
    struct PrepareTagObject;
    struct TagObjectDirectory;
    struct TagPreparationConfiguration;
    struct TagPeeledObjectID;
    struct TagObjectType;
    struct TagSigningRequired;
    struct ResolveTagCreationTarget;
    struct TagPushURLs;
    struct TagRemoteObjectID;
    struct ForcePushRemoteObjectID;
    struct RemoteTrackingUpdate;
    struct AnyTrackedPath;
    struct LFSFiles;
    struct Submodules;
    struct History;
    struct DiffOverview;
    struct Diff;
    struct FilePreviewHEAD;
    struct FilePreviewFileMode;
    struct FilePreviewAttributes;
    struct FilePreviewAutoCRLF;
    struct FilePreviewChanges;
    struct FilePreviewBlobSize;
    struct FilePreviewBlob;
    struct FilePreviewRaw;
    struct ConflictBlob;
    struct ConflictIndex;
    struct WorkingCopyIndex;
    struct ConflictObject;
    struct ConflictWorkingTreeObject;
    struct ConflictResolutionObjectID;
    struct StageConflictVersion;
    struct ConflictMarkerSize;
    struct ClearFinishedMerge;
    struct Configuration;
    struct ConfigurationRepositoryDirectory;
    struct ConfigurationFile;
    struct MergeBase;
    struct ResolveMergeReference;
    struct MergeBases;
    struct MergeIncomingCount;
    struct MergeIncomingCommits;
    struct MergeCommitParents;
    struct RebaseReplayCount;
    struct RebaseMergeCommitCount;
    struct RebaseCommits;
    struct VerifyCommit;
    struct RecoveryPatch;
    struct RecoveryObjectID;
    struct SparseCheckoutEnabled;
    struct OperationContext;
    struct OperationState;
    struct WorkingTreeTop;
    struct Command;
    struct RecoveryStagedEntries;
    struct RecoveryTree;
    struct ConflictMergeFile;

    // In declaration order: the position is part of the hash.
    using Value = std::variant<
        AutomaticFetch, AutomaticFetchConfiguration, AutomaticFetchStatus, AutomaticFetchURLs, Version, Clone,
        Status, IgnoreCommonDirectory, CheckIgnored, BranchDeletionWorktrees, BranchDeletionCount,
        BranchDeletionRemoteMapping, BranchDeletionRemoteObjectID, References, Stashes, StashOperation,
        CompareRead, Remotes, TagDetails, PrepareTagObject, TagObjectDirectory, TagPreparationConfiguration,
        TagPeeledObjectID, TagObjectType, TagSigningRequired, ResolveTagCreationTarget, TagPushURLs,
        TagRemoteObjectID, ForcePushRemoteObjectID, RemoteTrackingUpdate, AnyTrackedPath, LFSFiles,
        Submodules, History, DiffOverview, Diff, FilePreviewHEAD, FilePreviewFileMode, FilePreviewAttributes,
        FilePreviewAutoCRLF, FilePreviewChanges, FilePreviewBlobSize, FilePreviewBlob, FilePreviewRaw,
        ConflictBlob, ConflictIndex, WorkingCopyIndex, ConflictObject, ConflictWorkingTreeObject,
        ConflictResolutionObjectID, StageConflictVersion, ConflictMarkerSize, ClearFinishedMerge,
        Configuration, ConfigurationRepositoryDirectory, ConfigurationFile, MergeBase, ResolveMergeReference,
        MergeBases, MergeIncomingCount, MergeIncomingCommits, MergeCommitParents, RebaseReplayCount,
        RebaseMergeCommitCount, RebaseCommits, VerifyCommit, RecoveryPatch, RecoveryObjectID,
        SparseCheckoutEnabled, OperationContext, OperationState, WorkingTreeTop, Command, RecoveryStagedEntries,
        RecoveryTree, ConflictMergeFile>;

    // The cases by name, in the order of `Value`, for code that does not include the case definitions.
    enum class Case {
        automaticFetch,
        automaticFetchConfiguration,
        automaticFetchStatus,
        automaticFetchURLs,
        version,
        clone,
        status,
        ignoreCommonDirectory,
        checkIgnored,
        branchDeletionWorktrees,
        branchDeletionCount,
        branchDeletionRemoteMapping,
        branchDeletionRemoteObjectID,
        references,
        stashes,
        stashOperation,
        compareRead,
        remotes,
        tagDetails,
        prepareTagObject,
        tagObjectDirectory,
        tagPreparationConfiguration,
        tagPeeledObjectID,
        tagObjectType,
        tagSigningRequired,
        resolveTagCreationTarget,
        tagPushURLs,
        tagRemoteObjectID,
        forcePushRemoteObjectID,
        remoteTrackingUpdate,
        anyTrackedPath,
        lfsFiles,
        submodules,
        history,
        diffOverview,
        diff,
        filePreviewHEAD,
        filePreviewFileMode,
        filePreviewAttributes,
        filePreviewAutoCRLF,
        filePreviewChanges,
        filePreviewBlobSize,
        filePreviewBlob,
        filePreviewRaw,
        conflictBlob,
        conflictIndex,
        workingCopyIndex,
        conflictObject,
        conflictWorkingTreeObject,
        conflictResolutionObjectID,
        stageConflictVersion,
        conflictMarkerSize,
        clearFinishedMerge,
        configuration,
        configurationRepositoryDirectory,
        configurationFile,
        mergeBase,
        resolveMergeReference,
        mergeBases,
        mergeIncomingCount,
        mergeIncomingCommits,
        mergeCommitParents,
        rebaseReplayCount,
        rebaseMergeCommitCount,
        rebaseCommits,
        verifyCommit,
        recoveryPatch,
        recoveryObjectID,
        sparseCheckoutEnabled,
        operationContext,
        operationState,
        workingTreeTop,
        command,
        recoveryStagedEntries,
        recoveryTree,
        conflictMergeFile
    };

    // One factory per case, taking its payloads in order. Nothing is checked beyond what the payload
    // types guarantee: the runner checks object IDs, references and paths before it runs Git.
    static GitRequest automaticFetch(AutomaticFetchContext context);
    static GitRequest automaticFetchConfiguration();
    static GitRequest automaticFetchStatus();
    static GitRequest automaticFetchURLs(GitRemoteName remote);
    static GitRequest version();
    static GitRequest clone(CloneRequest request);
    static GitRequest status(bool includeIgnored);
    static GitRequest ignoreCommonDirectory();
    static GitRequest checkIgnored(RepositoryPath path);
    static GitRequest branchDeletionWorktrees();
    static GitRequest branchDeletionCount(BranchDeletionCountRequest request);
    static GitRequest branchDeletionRemoteMapping(GitReferenceName reference);
    static GitRequest branchDeletionRemoteObjectID(BranchRemoteDeletionCandidate candidate,
                                                   CredentialInteractionPolicy credentials);
    static GitRequest references();
    // The references without their tracking counts and tips' subjects and dates (see References).
    static GitRequest referenceListing();
    static GitRequest stashes();
    static GitRequest stashOperation(StashGitOperation operation);
    static GitRequest compareRead(CompareGitRead read);
    static GitRequest remotes();
    static GitRequest tagDetails(GitReferenceName reference);
    static GitRequest prepareTagObject(TagCreationRequest request);
    static GitRequest tagObjectDirectory();
    static GitRequest tagPreparationConfiguration();
    static GitRequest tagPeeledObjectID(GitReferenceName reference);
    static GitRequest tagObjectType(GitObjectID objectID);
    static GitRequest tagSigningRequired();
    static GitRequest resolveTagCreationTarget(std::string revision);
    static GitRequest tagPushURLs(GitRemoteName remote);
    static GitRequest tagRemoteObjectID(TagPushTarget target, CredentialInteractionPolicy credentials);
    static GitRequest forcePushRemoteObjectID(TagPushDestination destination, GitReferenceName reference,
                                              CredentialInteractionPolicy credentials);
    // Moves a remote-tracking reference to the object a confirmed push left on the remote, only while it
    // still holds `expectedObjectID`.
    static GitRequest remoteTrackingUpdate(GitReferenceName reference, GitObjectID newObjectID,
                                           GitObjectID expectedObjectID);
    // Deletes a remote-tracking reference once a push was seen to delete its branch on the remote, only
    // while it still holds `expectedObjectID`.
    static GitRequest remoteTrackingDeletion(GitReferenceName reference, GitObjectID expectedObjectID);
    // Whether the index holds a path matching any of `pathspecs` (which may carry pathspec magic).
    static GitRequest anyTrackedPath(std::vector<std::string> pathspecs);
    static GitRequest lfsFiles();
    static GitRequest submodules();
    static GitRequest history(HistoryRequest request);
    static GitRequest diffOverview(DiffOverviewRequest request);
    static GitRequest diff(DiffRequest request);
    static GitRequest filePreviewHEAD();
    static GitRequest filePreviewFileMode();
    static GitRequest filePreviewAttributes(RepositoryPath path);
    static GitRequest filePreviewAutoCRLF();
    static GitRequest filePreviewChanges(DiffComparison comparison);
    static GitRequest filePreviewBlobSize(GitObjectID objectID);
    static GitRequest filePreviewBlob(GitObjectID objectID);
    static GitRequest filePreviewRaw(FilePreviewRawRequest request);
    static GitRequest conflictBlob(RepositoryPath path, std::int64_t stage);
    static GitRequest conflictIndex(RepositoryPath path);
    static GitRequest workingCopyIndex(RepositoryPath path);
    static GitRequest conflictObject(GitObjectID objectID);
    static GitRequest conflictWorkingTreeObject(GitObjectID objectID, RepositoryPath path);
    static GitRequest conflictResolutionObjectID(RepositoryPath path, std::vector<std::uint8_t> bytes);
    static GitRequest stageConflictVersion(RepositoryPath path, std::string mode, GitObjectID objectID);
    static GitRequest conflictMarkerSize(RepositoryPath path);
    static GitRequest clearFinishedMerge();
    static GitRequest configuration();
    static GitRequest configurationRepositoryDirectory();
    static GitRequest configurationFile(FileURL fileURL);
    static GitRequest mergeBase(RebaseRangeRequest range);
    static GitRequest resolveMergeReference(GitReferenceName reference);
    static GitRequest mergeBases(MergeRangeRequest range);
    static GitRequest mergeIncomingCount(MergeRangeRequest range);
    static GitRequest mergeIncomingCommits(MergeCommitRequest request);
    static GitRequest mergeCommitParents(GitObjectID objectID);
    static GitRequest rebaseReplayCount(RebaseRangeRequest range);
    static GitRequest rebaseMergeCommitCount(RebaseRangeRequest range);
    static GitRequest rebaseCommits(RebaseCommitRequest request);
    static GitRequest verifyCommit(GitObjectID objectID);
    static GitRequest recoveryPatch(RecoveryPatchRequest request);
    static GitRequest recoveryObjectID(RecoveryObjectIDRequest request);
    static GitRequest sparseCheckoutEnabled();
    static GitRequest operationContext();
    static GitRequest operationState();
    static GitRequest workingTreeTop();
    static GitRequest command(RepositoryCommand command);
    static GitRequest recoveryStagedEntries();
    static GitRequest recoveryStagedEntriesAgainst(GitObjectID commit);
    static GitRequest recoveryTree(std::vector<RecoveryIndexEntry> entries);
    static GitRequest conflictMergeFile(ConflictMergeFileRequest request);

    // From a case value (GitRequestCases.hpp). A named function, not a
    // constructor: a converting constructor from `Value` would make every copy of a GitRequest look
    // at the case definitions.
    static GitRequest fromCase(Value value);

    // A copy shares the cases. Declaring the copy leaves no implicit move, so a GitRequest is never left
    // empty by one.
    GitRequest(const GitRequest&) = default;
    GitRequest& operator=(const GitRequest&) = default;

    const Value& value() const;
    Case requestCase() const;
    // The case's name as in the JSON form.
    std::string_view caseName() const;
    static std::string_view caseName(Case requestCase);

    friend bool operator==(const GitRequest&, const GitRequest&);

private:
    struct Shared {};
    GitRequest(Shared, std::shared_ptr<const Value> value) : value_(std::move(value)) {}

    template <class CaseType>
    static GitRequest make(CaseType payload);

    std::shared_ptr<const Value> value_;
};

template <>
struct JSONCoding<GitRequest> {
    static nlohmann::json encode(const GitRequest& request, const JSONEncoder& encoder);
    static GitRequest decode(const nlohmann::json& json, JSONDecoder& decoder);
};

} // namespace vandrel

template <>
struct std::hash<vandrel::GitRequest> {
    std::size_t operator()(const vandrel::GitRequest& request) const;
};
