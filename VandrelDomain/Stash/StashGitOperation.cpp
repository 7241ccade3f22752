/*
 * Gives the stash-building records and the Git operation cases their JSON form. Each table pairs a
 * key with a member pointer, and the explicit instantiations at the end turn the tables into the
 * coders that the header declares as extern. A case with a single payload uses the key "_0", while
 * one with several names each of them. Cases without fields, such as WriteTree or FileMode, need
 * no table. The keys are literals, so renaming a member leaves the JSON alone, but changing a key
 * changes it.
 */
#include "VandrelDomain/Stash/StashGitOperation.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto StashObjectPreparation::jsonFields() {
    using P = StashObjectPreparation;
    // Paths and entries are coded separately because a path may have no entry: a tracked path
    // missing from worktreeEntries is removed from the stash commit's tree and not put back.
    return std::tuple{jsonField("head", &P::head),
                      jsonField("indexEntries", &P::indexEntries),
                      jsonField("trackedPaths", &P::trackedPaths),
                      jsonField("untrackedPaths", &P::untrackedPaths),
                      jsonField("worktreeEntries", &P::worktreeEntries),
                      jsonField("untrackedEntries", &P::untrackedEntries),
                      jsonField("message", &P::message)};
}

constexpr auto StashPreparedObjects::jsonFields() {
    using O = StashPreparedObjects;
    return std::tuple{jsonField("index", &O::index), jsonField("worktree", &O::worktree),
                      jsonField("untracked", &O::untracked)};
}

// The object ID is optional here, unlike in TreeEntries and Parents: a command without one empties
// the index.
constexpr auto StashPrivateIndexCommand::ReadTree::jsonFields() {
    return std::tuple{jsonField("_0", &ReadTree::objectID)};
}

// The length is a field of its own because entries may be empty: two paths to remove with no
// entries still need a width, such as 40, for their removal records.
constexpr auto StashPrivateIndexCommand::ReplaceEntries::jsonFields() {
    return std::tuple{jsonField("paths", &ReplaceEntries::paths),
                      jsonField("entries", &ReplaceEntries::entries),
                      jsonField("objectIDLength", &ReplaceEntries::objectIDLength)};
}

constexpr auto StashPrivateIndexCommand::Add::jsonFields() {
    return std::tuple{jsonField("paths", &Add::paths), jsonField("trackedOnly", &Add::trackedOnly)};
}

constexpr auto StashPrivateIndexCommand::CommitTree::jsonFields() {
    return std::tuple{jsonField("tree", &CommitTree::tree), jsonField("parents", &CommitTree::parents),
                      jsonField("message", &CommitTree::message)};
}

constexpr auto StashGitOperation::TreeEntries::jsonFields() {
    return std::tuple{jsonField("_0", &TreeEntries::objectID)};
}

constexpr auto StashGitOperation::Parents::jsonFields() {
    return std::tuple{jsonField("_0", &Parents::objectID)};
}

constexpr auto StashGitOperation::ContentsOverview::jsonFields() {
    return std::tuple{jsonField("_0", &ContentsOverview::comparison)};
}

constexpr auto StashGitOperation::IntentToAdd::jsonFields() {
    return std::tuple{jsonField("_0", &IntentToAdd::path)};
}

constexpr auto StashGitOperation::Attributes::jsonFields() {
    return std::tuple{jsonField("_0", &Attributes::path)};
}

constexpr auto StashGitOperation::ConvertedBlob::jsonFields() {
    return std::tuple{jsonField("path", &ConvertedBlob::path), jsonField("bytes", &ConvertedBlob::bytes),
                      jsonField("write", &ConvertedBlob::write)};
}

constexpr auto StashGitOperation::BatchAttributes::jsonFields() {
    return std::tuple{jsonField("_0", &BatchAttributes::paths)};
}

// Unlike ConvertedBlob, no bytes are carried, since Git reads the files itself.
constexpr auto StashGitOperation::BatchConvertedBlobs::jsonFields() {
    return std::tuple{jsonField("paths", &BatchConvertedBlobs::paths),
                      jsonField("write", &BatchConvertedBlobs::write)};
}

constexpr auto StashGitOperation::PrepareObjects::jsonFields() {
    return std::tuple{jsonField("_0", &PrepareObjects::preparation)};
}

constexpr auto StashGitOperation::Publish::jsonFields() {
    return std::tuple{jsonField("objectID", &Publish::objectID), jsonField("message", &Publish::message)};
}

constexpr auto StashGitOperation::Apply::jsonFields() {
    return std::tuple{jsonField("objectID", &Apply::objectID),
                      jsonField("restoreIndex", &Apply::restoreIndex)};
}

constexpr auto StashGitOperation::Cleanup::jsonFields() {
    return std::tuple{jsonField("head", &Cleanup::head), jsonField("paths", &Cleanup::paths),
                      jsonField("worktree", &Cleanup::worktree)};
}

constexpr auto StashGitOperation::PrivateIndex::jsonFields() {
    return std::tuple{jsonField("_0", &PrivateIndex::command)};
}

// These must stay below the tables, because a function with a deduced return type cannot be used
// before its definition. Other sources rely on these instantiations, so dropping one can break
// linking.
template struct JSONForm<StashObjectPreparation>;
template struct JSONForm<StashPreparedObjects>;
template struct JSONForm<StashPrivateIndexCommand>;
template struct JSONForm<StashGitOperation>;

} // namespace vandrel
