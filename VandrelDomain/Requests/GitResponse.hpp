/*
 * Declares a value that holds exactly one kind of Git result behind a pointer to constant, shared
 * storage. A response comes from a static factory or from fromCase and isn't changed afterwards,
 * except by assigning another response to it. Code that only passes responses on, compares them or
 * switches over responseCase() needs this header alone; code that opens the variant from value()
 * also needs the case definitions. The JSON and hash specialisations at the end let a response be
 * coded and used as a key in unordered containers.
 */
#pragma once

// The answer to one GitRequest, as the Git runner returns it. A case names a kind of result, not a
// request: one case may answer several requests, and the receiver knows which case its request is
// answered by (GitResponsePairing.hpp).
//
// Light in the same way as GitRequest.hpp; the cases are defined in GitResponseCases.hpp.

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

// Declarations suffice from here down, because this header names the payload types only in
// function signatures and as template arguments. Calling a factory needs the complete type of its
// argument.
class FileURL;
class JSONDecoder;
class JSONEncoder;
// An enum can be declared without its enumerators since its underlying type is fixed, here int by
// default. The definition must keep that type.
enum class TagObjectType;
struct BranchDeletionRemoteMapping;
struct BranchDeletionWorktree;
struct CommitSummary;
struct CompareCommit;
struct ConflictIndexEntry;
struct DiffDocument;
struct DiffOverview;
struct FilePreviewAttributeValue;
struct FilePreviewChange;
struct GitConfigurationEntry;
struct GitObjectID;
struct GitReference;
struct GitRemote;
struct LFSFile;
struct MergeCommit;
struct MergeResolvedReference;
struct RebaseCommit;
struct RepositoryOperationContext;
struct RepositoryOperationState;
struct RecoveryIndexEntry;
struct RepositoryPath;
struct RepositoryStatus;
struct SemanticVersion;
struct StashEntry;
struct StashIndexEntry;
struct StashIndexFlags;
struct StashPreparedObjects;
struct SubmoduleStatus;
struct TagDetails;

// Only the declaration of the primary template is needed to specialise it for GitResponse further
// down.
template <class T>
struct JSONCoding;

// The nested structs are declared but not defined here, so Value can be named and pointed to while
// it can't yet be created or inspected.
struct GitResponse {
    // One struct per case, named after it (GitResponseCases.hpp). Every case but `Completed` carries one
    // unlabelled payload.
    struct ConfigurationRepositoryDirectory;
    struct AutomaticFetchURLs;
    struct Version;
    struct Status;
    struct IgnoreCommonDirectory;
    struct BranchDeletionWorktrees;
    // Hides the payload type of the same name inside this class. That is why some factories below
    // write vandrel:: in front of a parameter type.
    struct BranchDeletionRemoteMapping;
    struct ForcePushRemoteObjectID;
    struct BranchDeletionRemoteObjectID;
    struct References;
    struct Stashes;
    struct StashEntries;
    struct StashObjects;
    struct StashIntentToAddPaths;
    struct StashIndexFlags;
    struct Remotes;
    struct TagDetails;
    struct TagObjectDirectory;
    struct TagObjectType;
    struct TagPushURLs;
    struct TagRemoteObjectID;
    struct LFSFiles;
    struct Submodules;
    struct History;
    struct DiffOverview;
    struct Diff;
    struct FilePreviewHEAD;
    struct FilePreviewAttributes;
    struct FilePreviewChanges;
    struct Blob;
    struct ConflictIndex;
    struct Configuration;
    struct ObjectID;
    struct ObjectIDs;
    struct MergeReference;
    struct MergeCommits;
    struct CompareCommits;
    struct Boolean;
    struct Count;
    struct RebaseCommits;
    struct OperationContext;
    struct OperationState;
    struct WorkingTreeTop;
    struct Completed;
    struct IndexEntries;

    // In declaration order: the position is part of the hash.
    using Value =
        std::variant<ConfigurationRepositoryDirectory, AutomaticFetchURLs, Version, Status,
                     IgnoreCommonDirectory, BranchDeletionWorktrees, BranchDeletionRemoteMapping,
                     ForcePushRemoteObjectID, BranchDeletionRemoteObjectID, References, Stashes, StashEntries,
                     StashObjects, StashIntentToAddPaths, StashIndexFlags, Remotes, TagDetails,
                     TagObjectDirectory, TagObjectType, TagPushURLs, TagRemoteObjectID, LFSFiles, Submodules,
                     History, DiffOverview, Diff, FilePreviewHEAD, FilePreviewAttributes, FilePreviewChanges,
                     Blob, ConflictIndex, Configuration, ObjectID, ObjectIDs, MergeReference, MergeCommits,
                     CompareCommits, Boolean, Count, RebaseCommits, OperationContext, OperationState,
                     WorkingTreeTop, Completed, IndexEntries>;

    // The cases by name, in the order of `Value`, for code that does not include the case definitions.
    enum class Case {
        // Numbering starts at 0 and has no gaps, because responseCase() casts the variant's index
        // straight to this enum. Don't assign explicit values.
        configurationRepositoryDirectory,
        automaticFetchURLs,
        version,
        // Index 3 in both lists: Status is the fourth alternative of Value.
        status,
        ignoreCommonDirectory,
        branchDeletionWorktrees,
        branchDeletionRemoteMapping,
        forcePushRemoteObjectID,
        branchDeletionRemoteObjectID,
        references,
        stashes,
        stashEntries,
        stashObjects,
        stashIntentToAddPaths,
        stashIndexFlags,
        remotes,
        tagDetails,
        tagObjectDirectory,
        tagObjectType,
        tagPushURLs,
        tagRemoteObjectID,
        lfsFiles,
        submodules,
        history,
        diffOverview,
        diff,
        filePreviewHEAD,
        filePreviewAttributes,
        filePreviewChanges,
        blob,
        conflictIndex,
        configuration,
        objectID,
        objectIDs,
        mergeReference,
        mergeCommits,
        compareCommits,
        boolean,
        count,
        rebaseCommits,
        operationContext,
        operationState,
        workingTreeTop,
        completed,
        // Number 44, the last. A new case at the end goes after this one and after IndexEntries in
        // Value, and gets a row in the name table.
        indexEntries
    };

    // The factories share their names with the enumerators of Case. The enum is scoped, so
    // Case::status and status(...) don't collide.
    static GitResponse configurationRepositoryDirectory(FileURL directory);
    static GitResponse automaticFetchURLs(std::vector<std::string> urls);
    static GitResponse version(SemanticVersion version);
    static GitResponse status(RepositoryStatus status);
    static GitResponse ignoreCommonDirectory(FileURL directory);
    static GitResponse branchDeletionWorktrees(std::vector<BranchDeletionWorktree> worktrees);
    static GitResponse branchDeletionRemoteMapping(vandrel::BranchDeletionRemoteMapping mapping);
    // One of the factories that take an optional: std::nullopt is an answer in itself, not a
    // missing response.
    static GitResponse forcePushRemoteObjectID(std::optional<GitObjectID> objectID);
    static GitResponse branchDeletionRemoteObjectID(std::optional<GitObjectID> objectID);
    static GitResponse references(std::vector<GitReference> references);
    static GitResponse stashes(std::vector<StashEntry> stashes);
    static GitResponse stashEntries(std::vector<StashIndexEntry> entries);
    static GitResponse stashObjects(StashPreparedObjects objects);
    static GitResponse stashIntentToAddPaths(std::vector<RepositoryPath> paths);
    static GitResponse stashIndexFlags(std::vector<vandrel::StashIndexFlags> flags);
    static GitResponse remotes(std::vector<GitRemote> remotes);
    static GitResponse tagDetails(vandrel::TagDetails details);
    static GitResponse tagObjectDirectory(FileURL directory);
    static GitResponse tagObjectType(vandrel::TagObjectType type);
    static GitResponse tagPushURLs(std::vector<std::string> urls);
    static GitResponse tagRemoteObjectID(std::optional<GitObjectID> objectID);
    static GitResponse lfsFiles(std::vector<LFSFile> files);
    static GitResponse submodules(std::vector<SubmoduleStatus> submodules);
    static GitResponse history(std::vector<CommitSummary> commits);
    static GitResponse diffOverview(vandrel::DiffOverview overview);
    static GitResponse diff(DiffDocument document);
    static GitResponse filePreviewHEAD(std::optional<GitObjectID> objectID);
    static GitResponse filePreviewAttributes(std::vector<FilePreviewAttributeValue> attributes);
    static GitResponse filePreviewChanges(std::vector<FilePreviewChange> changes);
    // Meant for raw contents, so it takes bytes and not a string, and no text encoding is implied.
    static GitResponse blob(std::vector<std::uint8_t> bytes);
    static GitResponse conflictIndex(std::vector<ConflictIndexEntry> entries);
    static GitResponse configuration(std::vector<GitConfigurationEntry> entries);
    static GitResponse objectID(GitObjectID objectID);
    static GitResponse objectIDs(std::vector<GitObjectID> objectIDs);
    static GitResponse mergeReference(MergeResolvedReference reference);
    static GitResponse mergeCommits(std::vector<MergeCommit> commits);
    static GitResponse compareCommits(std::vector<CompareCommit> commits);
    static GitResponse boolean(bool value);
    static GitResponse count(std::int64_t count);
    static GitResponse rebaseCommits(std::vector<RebaseCommit> commits);
    static GitResponse operationContext(std::optional<RepositoryOperationContext> context);
    static GitResponse operationState(RepositoryOperationState state);
    static GitResponse workingTreeTop(std::optional<FileURL> directory);
    // For requests whose success is all there is to report.
    static GitResponse completed();
    // `conflictedPaths`: the unmerged paths among them, which carry no entry.
    static GitResponse indexEntries(std::vector<RecoveryIndexEntry> entries,
                                    std::vector<RepositoryPath> conflictedPaths);

    // From a case value (GitResponseCases.hpp). A named function, not a
    // constructor: a converting constructor from `Value` would make every copy of a GitResponse look
    // at the case definitions.
    static GitResponse fromCase(Value value);

    // A copy shares the cases. Declaring the copy leaves no implicit move, so a GitResponse is never left
    // empty by one.
    GitResponse(const GitResponse&) = default;
    // Assignment replaces the pointer only. Other responses that shared the former contents keep
    // them.
    GitResponse& operator=(const GitResponse&) = default;

    // std::get or std::visit on the result needs GitResponseCases.hpp. The reference lives no
    // longer than the last response that shares the contents.
    const Value& value() const;
    // The way to branch on a response without including the case definitions.
    Case responseCase() const;
    // The case's name as in the JSON form.
    std::string_view caseName() const;
    // The static form takes the case directly; the member form above calls it with its own case.
    static std::string_view caseName(Case responseCase);

    // Equal means the same case with an equal payload, whether or not the storage is shared.
    friend bool operator==(const GitResponse&, const GitResponse&);

private:
    // An empty private tag. Since outside code can't name it, responses come from the factories,
    // from fromCase or from copying.
    struct Shared {};
    // Can be inline although Value is incomplete here: a shared_ptr takes its deleter when the
    // object is created, so holding, copying and releasing it doesn't need the definition. A
    // unique_ptr with the default deleter would need it wherever a response is destroyed.
    GitResponse(Shared, std::shared_ptr<const Value> value) : value_(std::move(value)) {}

    // Only declared here, since the body needs the case definitions.
    template <class CaseType>
    static GitResponse make(CaseType payload);

    // Not null in a response made by fromCase, and the accessors dereference it without a test.
    // The const is what makes sharing between copies harmless to their values.
    std::shared_ptr<const Value> value_;
};

template <>
struct JSONCoding<GitResponse> {
    // The encoder is read-only here, while decode takes its decoder by a mutable reference.
    static nlohmann::json encode(const GitResponse& response, const JSONEncoder& encoder);
    static GitResponse decode(const nlohmann::json& json, JSONDecoder& decoder);
};

} // namespace vandrel

// Lets a response be a key in std::unordered_map and std::unordered_set. A specialisation of
// std::hash must give equal hashes for responses that compare equal, so it has to follow contents,
// not the pointer.
template <>
struct std::hash<vandrel::GitResponse> {
    std::size_t operator()(const vandrel::GitResponse& response) const;
};
