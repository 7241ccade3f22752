#pragma once

#include "RepositoryEngine/Session/OperationResetPaths.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The refusal of the abort of a cherry-pick or revert that is no longer in progress when the abort comes
// to run (it was continued, aborted or quit in a terminal while its confirmation was open): there is
// nothing left to abort, and nothing runs.
inline constexpr std::string_view cherryPickEndedMessage =
    "The cherry-pick is no longer in progress; there is nothing left to abort.";
inline constexpr std::string_view revertEndedMessage =
    "The revert is no longer in progress; there is nothing left to abort.";

// That refusal's sentence for an operation of `kind`; none for a rebase or merge.
constexpr std::optional<std::string_view> operationStopEndedMessage(RepositoryOperationKind kind) {
    switch (kind) {
    case RepositoryOperationKind::cherryPick:
        return cherryPickEndedMessage;
    case RepositoryOperationKind::revert:
        return revertEndedMessage;
    case RepositoryOperationKind::merge:
    case RepositoryOperationKind::rebase:
    case RepositoryOperationKind::bisectUnsupported:
        break;
    }
    return std::nullopt;
}

// One tracked file with uncommitted changes in a stopped operation, as it stood in the working tree.
struct OperationStopFile {
    RepositoryPath path;
    // SHA-256 of the working file's bytes; absent when there is no file. An entry that cannot be read as
    // a file (a symbolic link, a folder, a file past the size limit) holds a description instead that
    // changes whenever the entry does, so that it still compares as itself.
    std::optional<std::string> content;

    friend bool operator==(const OperationStopFile&, const OperationStopFile&) = default;
};

// One file the stopped operation keeps in the Git directory (the todo, the sequencer's files, the
// commit being picked): its path below that directory and the SHA-256 of its bytes.
struct OperationStateFile {
    std::string name;
    std::string checksum;

    friend bool operator==(const OperationStateFile&, const OperationStateFile&) = default;
};

// What the skip or abort confirmation of a stopped rebase, cherry-pick or revert showed, read from Git at
// one moment: the action runs only while the repository still shows exactly this. It holds everything a
// skip or an abort resets or moves: HEAD and the branch's tip, the todo and the sequencer's state, and
// every tracked path with uncommitted changes, its staged and its working bytes.
struct OperationStopReview {
    RepositoryOperationKind kind = RepositoryOperationKind::rebase;
    std::optional<GitReferenceName> branchReference;
    std::optional<GitObjectID> originalHEAD;
    std::optional<GitObjectID> headObjectID;
    // Where `branchReference` points; absent when it names no existing branch.
    std::optional<GitObjectID> branchObjectID;
    // The commit Git stopped at.
    std::optional<GitObjectID> stoppedCommitObjectID;
    // Git's status entries of every tracked path with uncommitted changes, conflicted ones included, in
    // Git's order. Untracked and ignored files are no part of it: neither action touches them.
    std::vector<WorktreeChange> changes;
    // SHA-256 of the staged changes, HEAD to the index, as Git writes them as a binary patch.
    std::string stagedChecksum;
    // In path order.
    std::vector<OperationStopFile> conflictedFiles;
    // The working files of the other paths of `changes`, in path order.
    std::vector<OperationStopFile> changedFiles;
    // Of those, the paths whose changes are not the stopped commit's own, in path order: edits the
    // action discards with the rest, named on the confirmation so that they can be kept first.
    std::vector<RepositoryPath> otherChangedPaths;
    // In order of their names.
    std::vector<OperationStateFile> stateFiles;
    // Untracked and ignored files and links that the abort's reset writes over or removes, in path
    // order: at paths the abort's commit tracks and HEAD does not, and in their way.
    std::vector<OperationStopFile> overwrittenFiles;
    // Untracked and ignored files and links in the way of the tracked paths either action writes (all
    // in a folder where a file is written, a file or link where a folder is), in path order; they are
    // named in `otherChangedPaths` in place of the folder.
    std::vector<OperationStopFile> inTheWayFiles;
    // Untracked and ignored files and links that the picks a skip goes on to make write over or remove,
    // at the paths the rebase's todo adds or changes and in their way, in path order.
    std::vector<OperationStopFile> pickedOverwrittenFiles;

    // What the skip (`skips`) or the abort discards besides the conflicted files, as its confirmation
    // names it: `otherChangedPaths` with the files its own writes go over, in path order.
    std::vector<RepositoryPath> discardedPaths(bool skips) const {
        std::vector<RepositoryPath> paths = otherChangedPaths;
        for (const OperationStopFile& file : skips ? pickedOverwrittenFiles : overwrittenFiles) {
            paths.push_back(file.path);
        }
        sortInPathOrder(paths);
        return paths;
    }

    // Whether `current` still shows what the skip or abort was confirmed on.
    bool holds(const OperationStopReview& current) const { return *this == current; }

    friend bool operator==(const OperationStopReview&, const OperationStopReview&) = default;
};

} // namespace vandrel
