/*
 * Defines the structs that make GitResponse::Value complete, one for each alternative. Each has a
 * name for its JSON form and a defaulted comparison, and all but Completed add one payload member
 * with a jsonFields() that ties a JSON key to it. The comparisons feed the variant's own ==, and
 * the names are checked against the table in GitResponse.cpp. The order of definitions here has no
 * effect; the order of the alternatives in Value does. Including this header brings in every
 * payload type, so code that only passes responses along is better served by GitResponse.hpp.
 */
#pragma once

// The cases of GitResponse, for code that builds a response from case values or takes a payload out of
// one. Every payload is kept under "_0"; the five optional ones are left out when absent.

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Backend/SemanticVersion.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Remotes/GitRemote.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"
#include "VandrelDomain/Stash/StashGitOperation.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"
#include "VandrelDomain/WorkingTree/LFSFile.hpp"
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelDomain/WorkingTree/StashEntry.hpp"
#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vandrel {

// The pattern for the structs below. They are plain aggregates, and the factories fill them with
// braces; a constructor declared in one would end that and change what the braces mean.
struct GitResponse::ConfigurationRepositoryDirectory {
    // Must match this case's row in the name table letter for letter, or GitResponse.cpp doesn't
    // compile. It is part of the JSON form, so changing it in both places still changes what is
    // written and read.
    static constexpr std::string_view jsonCaseName = "configurationRepositoryDirectory";
    FileURL directory;
    // Pairs the key with a pointer to the member. The key is given separately, so the C++ member
    // can be renamed without touching the JSON.
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &ConfigurationRepositoryDirectory::directory)};
    }
    // Needed because comparing two variants compares their alternatives. A defaulted == is deleted
    // if the payload type has none, and the comparison of responses would then fail to compile.
    friend bool operator==(const ConfigurationRepositoryDirectory&,
                           const ConfigurationRepositoryDirectory&) = default;
};

// Has the same payload type as TagPushURLs. The struct keeps the two answers apart, so equal lists
// in the two cases aren't equal responses.
struct GitResponse::AutomaticFetchURLs {
    static constexpr std::string_view jsonCaseName = "automaticFetchURLs";
    // Order and duplicates are kept, and both count in the comparison: {a, b} differs from {b, a}.
    std::vector<std::string> urls;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &AutomaticFetchURLs::urls)}; }
    friend bool operator==(const AutomaticFetchURLs&, const AutomaticFetchURLs&) = default;
};

struct GitResponse::Version {
    static constexpr std::string_view jsonCaseName = "version";
    // The member and the nested struct differ only in the first letter; &Version::version below is
    // the member of this case.
    SemanticVersion version;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Version::version)}; }
    friend bool operator==(const Version&, const Version&) = default;
};

// Holds the whole RepositoryStatus by value. Once it is in a response, copies of that response
// share it.
struct GitResponse::Status {
    static constexpr std::string_view jsonCaseName = "status";
    RepositoryStatus status;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Status::status)}; }
    friend bool operator==(const Status&, const Status&) = default;
};

// Carries a directory just as ConfigurationRepositoryDirectory and TagObjectDirectory do; the case
// tells the receiver which directory it got.
struct GitResponse::IgnoreCommonDirectory {
    static constexpr std::string_view jsonCaseName = "ignoreCommonDirectory";
    FileURL directory;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &IgnoreCommonDirectory::directory)};
    }
    friend bool operator==(const IgnoreCommonDirectory&, const IgnoreCommonDirectory&) = default;
};

struct GitResponse::BranchDeletionWorktrees {
    static constexpr std::string_view jsonCaseName = "branchDeletionWorktrees";
    // An empty list is a normal payload and differs from having no response at all.
    std::vector<BranchDeletionWorktree> worktrees;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &BranchDeletionWorktrees::worktrees)};
    }
    friend bool operator==(const BranchDeletionWorktrees&, const BranchDeletionWorktrees&) = default;
};

struct GitResponse::BranchDeletionRemoteMapping {
    static constexpr std::string_view jsonCaseName = "branchDeletionRemoteMapping";
    // The qualification is required: inside this struct the bare name means the struct itself,
    // which can't contain itself.
    vandrel::BranchDeletionRemoteMapping mapping;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &BranchDeletionRemoteMapping::mapping)};
    }
    friend bool operator==(const BranchDeletionRemoteMapping&, const BranchDeletionRemoteMapping&) = default;
};

struct GitResponse::ForcePushRemoteObjectID {
    static constexpr std::string_view jsonCaseName = "forcePushRemoteObjectID";
    // Present or absent, the case is the same. Two absent IDs compare equal, and an absent one
    // differs from every present one.
    std::optional<GitObjectID> objectID;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &ForcePushRemoteObjectID::objectID)};
    }
    friend bool operator==(const ForcePushRemoteObjectID&, const ForcePushRemoteObjectID&) = default;
};

// Has the same shape as ForcePushRemoteObjectID and TagRemoteObjectID, yet a receiver waiting for
// one of them can't take another by mistake, since std::get asks for the exact struct.
struct GitResponse::BranchDeletionRemoteObjectID {
    static constexpr std::string_view jsonCaseName = "branchDeletionRemoteObjectID";
    std::optional<GitObjectID> objectID;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &BranchDeletionRemoteObjectID::objectID)};
    }
    friend bool operator==(const BranchDeletionRemoteObjectID&,
                           const BranchDeletionRemoteObjectID&) = default;
};

struct GitResponse::References {
    static constexpr std::string_view jsonCaseName = "references";
    // Full GitReference values, not just names, so the receiver can read their details from the
    // response alone.
    std::vector<GitReference> references;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &References::references)}; }
    friend bool operator==(const References&, const References&) = default;
};

// Holds StashEntry values, while StashEntries below holds StashIndexEntry values. The names are
// close, so check the element type when choosing a case.
struct GitResponse::Stashes {
    static constexpr std::string_view jsonCaseName = "stashes";
    std::vector<StashEntry> stashes;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Stashes::stashes)}; }
    friend bool operator==(const Stashes&, const Stashes&) = default;
};

struct GitResponse::StashEntries {
    static constexpr std::string_view jsonCaseName = "stashEntries";
    // StashIndexEntry describes entries of an index, not items of the stash list; those are in
    // Stashes.
    std::vector<StashIndexEntry> entries;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &StashEntries::entries)}; }
    friend bool operator==(const StashEntries&, const StashEntries&) = default;
};

// Several objects travel as one StashPreparedObjects, which keeps the case to a single payload.
struct GitResponse::StashObjects {
    static constexpr std::string_view jsonCaseName = "stashObjects";
    StashPreparedObjects objects;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &StashObjects::objects)}; }
    friend bool operator==(const StashObjects&, const StashObjects&) = default;
};

struct GitResponse::StashIntentToAddPaths {
    static constexpr std::string_view jsonCaseName = "stashIntentToAddPaths";
    // Paths only, without flags or object IDs.
    std::vector<RepositoryPath> paths;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &StashIntentToAddPaths::paths)}; }
    friend bool operator==(const StashIntentToAddPaths&, const StashIntentToAddPaths&) = default;
};

struct GitResponse::StashIndexFlags {
    static constexpr std::string_view jsonCaseName = "stashIndexFlags";
    // Qualified for the same reason as the mapping above: the bare name is the case, and the
    // vector is to hold the namespace's type.
    std::vector<vandrel::StashIndexFlags> flags;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &StashIndexFlags::flags)}; }
    friend bool operator==(const StashIndexFlags&, const StashIndexFlags&) = default;
};

struct GitResponse::Remotes {
    static constexpr std::string_view jsonCaseName = "remotes";
    // The vector keeps the order in which the remotes were given to the factory.
    std::vector<GitRemote> remotes;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Remotes::remotes)}; }
    friend bool operator==(const Remotes&, const Remotes&) = default;
};

struct GitResponse::TagDetails {
    static constexpr std::string_view jsonCaseName = "tagDetails";
    // The payload type shares its name with the case, so the prefix decides which one is meant.
    vandrel::TagDetails details;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagDetails::details)}; }
    friend bool operator==(const TagDetails&, const TagDetails&) = default;
};

struct GitResponse::TagObjectDirectory {
    static constexpr std::string_view jsonCaseName = "tagObjectDirectory";
    // A plain FileURL, not an optional: this case can't say that there is no directory, as
    // WorkingTreeTop can.
    FileURL directory;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagObjectDirectory::directory)}; }
    friend bool operator==(const TagObjectDirectory&, const TagObjectDirectory&) = default;
};

struct GitResponse::TagObjectType {
    static constexpr std::string_view jsonCaseName = "tagObjectType";
    // An enum from the namespace inside a struct of the same name. The receiver gets the enum
    // through this member, not from the case itself.
    vandrel::TagObjectType type;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagObjectType::type)}; }
    friend bool operator==(const TagObjectType&, const TagObjectType&) = default;
};

struct GitResponse::TagPushURLs {
    static constexpr std::string_view jsonCaseName = "tagPushURLs";
    // A list, since Git lets one remote have several push URLs.
    std::vector<std::string> urls;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagPushURLs::urls)}; }
    friend bool operator==(const TagPushURLs&, const TagPushURLs&) = default;
};

struct GitResponse::TagRemoteObjectID {
    static constexpr std::string_view jsonCaseName = "tagRemoteObjectID";
    // Check the optional before use; the case name alone doesn't say that an object was found.
    std::optional<GitObjectID> objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &TagRemoteObjectID::objectID)}; }
    friend bool operator==(const TagRemoteObjectID&, const TagRemoteObjectID&) = default;
};

struct GitResponse::LFSFiles {
    static constexpr std::string_view jsonCaseName = "lfsFiles";
    // Empty means an answer with no files, which differs from any other case with an empty list.
    std::vector<LFSFile> files;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &LFSFiles::files)}; }
    friend bool operator==(const LFSFiles&, const LFSFiles&) = default;
};

struct GitResponse::Submodules {
    static constexpr std::string_view jsonCaseName = "submodules";
    // One SubmoduleStatus for each element, in the order the factory received.
    std::vector<SubmoduleStatus> submodules;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Submodules::submodules)}; }
    friend bool operator==(const Submodules&, const Submodules&) = default;
};

struct GitResponse::History {
    static constexpr std::string_view jsonCaseName = "history";
    // The sequence is part of the value: the same commits in another order make an unequal
    // response.
    std::vector<CommitSummary> commits;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &History::commits)}; }
    friend bool operator==(const History&, const History&) = default;
};

struct GitResponse::DiffOverview {
    static constexpr std::string_view jsonCaseName = "diffOverview";
    // Refers to the overview type of the namespace; without the prefix the member would have the
    // type of the struct being defined.
    vandrel::DiffOverview overview;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &DiffOverview::overview)}; }
    friend bool operator==(const DiffOverview&, const DiffOverview&) = default;
};

struct GitResponse::Diff {
    static constexpr std::string_view jsonCaseName = "diff";
    // The whole document by value. Comparing two separately built responses compares the documents
    // in full, while copies of one response are settled by their shared pointer.
    DiffDocument document;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Diff::document)}; }
    friend bool operator==(const Diff&, const Diff&) = default;
};

struct GitResponse::FilePreviewHEAD {
    static constexpr std::string_view jsonCaseName = "filePreviewHEAD";
    // Absent is a valid answer here as well, so a receiver needs a path for a missing ID.
    std::optional<GitObjectID> objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &FilePreviewHEAD::objectID)}; }
    friend bool operator==(const FilePreviewHEAD&, const FilePreviewHEAD&) = default;
};

struct GitResponse::FilePreviewAttributes {
    static constexpr std::string_view jsonCaseName = "filePreviewAttributes";
    // An element per attribute value, not a map, so looking up one attribute means searching the
    // list.
    std::vector<FilePreviewAttributeValue> attributes;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("_0", &FilePreviewAttributes::attributes)};
    }
    friend bool operator==(const FilePreviewAttributes&, const FilePreviewAttributes&) = default;
};

struct GitResponse::FilePreviewChanges {
    static constexpr std::string_view jsonCaseName = "filePreviewChanges";
    // Holds the narrower FilePreviewChange, not a DiffDocument; the two cases aren't
    // interchangeable.
    std::vector<FilePreviewChange> changes;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &FilePreviewChanges::changes)}; }
    friend bool operator==(const FilePreviewChanges&, const FilePreviewChanges&) = default;
};

// Names a kind of result, not a source: whichever request is answered by raw contents can use it.
struct GitResponse::Blob {
    static constexpr std::string_view jsonCaseName = "blob";
    // Unsigned bytes, so values from 0 to 255 fit, including zero bytes and sequences that aren't
    // valid UTF-8.
    std::vector<std::uint8_t> bytes;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Blob::bytes)}; }
    friend bool operator==(const Blob&, const Blob&) = default;
};

struct GitResponse::ConflictIndex {
    static constexpr std::string_view jsonCaseName = "conflictIndex";
    // A path in conflict can have more than one entry in Git's index, one for each stage present,
    // so don't take the size of the list for a number of paths.
    std::vector<ConflictIndexEntry> entries;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &ConflictIndex::entries)}; }
    friend bool operator==(const ConflictIndex&, const ConflictIndex&) = default;
};

struct GitResponse::Configuration {
    static constexpr std::string_view jsonCaseName = "configuration";
    // A list and not a map because a Git configuration key may occur several times and the order
    // of its values matters.
    std::vector<GitConfigurationEntry> entries;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Configuration::entries)}; }
    friend bool operator==(const Configuration&, const Configuration&) = default;
};

struct GitResponse::ObjectID {
    static constexpr std::string_view jsonCaseName = "objectID";
    // Required, unlike the optional IDs elsewhere in this header. An answer that may lack an ID
    // belongs in one of those cases.
    GitObjectID objectID;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &ObjectID::objectID)}; }
    friend bool operator==(const ObjectID&, const ObjectID&) = default;
};

struct GitResponse::ObjectIDs {
    static constexpr std::string_view jsonCaseName = "objectIDs";
    // May hold none, one or several; a receiver that expects exactly one must check the size.
    std::vector<GitObjectID> objectIDs;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &ObjectIDs::objectIDs)}; }
    friend bool operator==(const ObjectIDs&, const ObjectIDs&) = default;
};

struct GitResponse::MergeReference {
    static constexpr std::string_view jsonCaseName = "mergeReference";
    // A MergeResolvedReference, so more than the bare object ID that the ObjectID case would give.
    MergeResolvedReference reference;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &MergeReference::reference)}; }
    friend bool operator==(const MergeReference&, const MergeReference&) = default;
};

struct GitResponse::MergeCommits {
    static constexpr std::string_view jsonCaseName = "mergeCommits";
    // The element type is what separates this from History, CompareCommits and RebaseCommits,
    // which are also lists of commits.
    std::vector<MergeCommit> commits;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &MergeCommits::commits)}; }
    friend bool operator==(const MergeCommits&, const MergeCommits&) = default;
};

struct GitResponse::CompareCommits {
    static constexpr std::string_view jsonCaseName = "compareCommits";
    // CompareCommit isn't convertible by name alone to the other commit types, so a receiver must
    // ask for this case.
    std::vector<CompareCommit> commits;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &CompareCommits::commits)}; }
    friend bool operator==(const CompareCommits&, const CompareCommits&) = default;
};

struct GitResponse::Boolean {
    static constexpr std::string_view jsonCaseName = "boolean";
    // The initialiser gives Boolean a definite value even when it is created without braces; the
    // factory sets it explicitly.
    bool value = false;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Boolean::value)}; }
    friend bool operator==(const Boolean&, const Boolean&) = default;
};

struct GitResponse::Count {
    static constexpr std::string_view jsonCaseName = "count";
    // Starts at 0 for the same reason. The fixed 64-bit width keeps the range equal on every
    // platform.
    std::int64_t count = 0;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Count::count)}; }
    friend bool operator==(const Count&, const Count&) = default;
};

struct GitResponse::RebaseCommits {
    static constexpr std::string_view jsonCaseName = "rebaseCommits";
    // Kept as a list in its given order, which the comparison takes into account.
    std::vector<RebaseCommit> commits;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &RebaseCommits::commits)}; }
    friend bool operator==(const RebaseCommits&, const RebaseCommits&) = default;
};

struct GitResponse::OperationContext {
    static constexpr std::string_view jsonCaseName = "operationContext";
    // An absent context is an answer of its own and equals only another absent one within this
    // case.
    std::optional<RepositoryOperationContext> context;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &OperationContext::context)}; }
    friend bool operator==(const OperationContext&, const OperationContext&) = default;
};

struct GitResponse::OperationState {
    static constexpr std::string_view jsonCaseName = "operationState";
    // Not optional, in contrast to OperationContext: a receiver of this case can read the state
    // directly.
    RepositoryOperationState state;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &OperationState::state)}; }
    friend bool operator==(const OperationState&, const OperationState&) = default;
};

struct GitResponse::WorkingTreeTop {
    static constexpr std::string_view jsonCaseName = "workingTreeTop";
    // Absent when there is no directory to give. Test it before use, and don't replace it by an
    // empty FileURL, which would be a present value and compare unequal.
    std::optional<FileURL> directory;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &WorkingTreeTop::directory)}; }
    friend bool operator==(const WorkingTreeTop&, const WorkingTreeTop&) = default;
};

// Stands before Completed here but after it in Value, where it is the last alternative. Value
// decides its number, 44.
struct GitResponse::IndexEntries {
    static constexpr std::string_view jsonCaseName = "indexEntries";
    // Entries and conflicted paths stay together in one object, so a receiver can't take the
    // entries without having the conflicts at hand.
    RecoveryStagedIndex index;
    static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &IndexEntries::index)}; }
    friend bool operator==(const IndexEntries&, const IndexEntries&) = default;
};

// The only case without a payload and without jsonFields(), so generic code can't assume that
// every alternative has that function.
struct GitResponse::Completed {
    static constexpr std::string_view jsonCaseName = "completed";
    // With no members to compare, two Completed values are always equal.
    friend bool operator==(const Completed&, const Completed&) = default;
};

} // namespace vandrel
