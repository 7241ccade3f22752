/*
 * Sorts a status's changes into conflicted, unstaged and staged lists and words what still blocks
 * a stopped operation. The constructor and the status overload of operationFilesSummary share
 * needsStagingOrRemoval, so a sentence made from bare counts agrees with one made from the lists.
 * Staged files play no part in that sentence.
 */
#include "VandrelUI/Operation/OperationWorkspaceFiles.hpp"

namespace vandrel {

namespace {

// An untracked index side counts even when the worktree side reads unmodified. Conflicts are left
// out here, so such a file is counted once.
bool needsStagingOrRemoval(const WorktreeChange& change) {
    return !change.isConflict && (change.worktreeStatus != GitDeltaStatus::unmodified ||
                                  change.indexStatus == GitDeltaStatus::untracked);
}

} // namespace

OperationWorkspaceFiles::OperationWorkspaceFiles(const RepositoryStatus& status) {
    for (const WorktreeChange& change : status.changes) {
        if (change.isConflict) {
            conflicts.push_back(change);
        }
    }
    for (const WorktreeChange& change : status.changes) {
        if (needsStagingOrRemoval(change)) {
            needsStaging.push_back(change);
        }
    }
    for (const WorktreeChange& change : status.changes) {
        // A file staged and then edited again passes this test and needsStagingOrRemoval, so it
        // lands in both lists; an untracked file goes to needsStaging alone.
        if (!change.isConflict && change.indexStatus != GitDeltaStatus::unmodified &&
            change.indexStatus != GitDeltaStatus::untracked) {
            staged.push_back(change);
        }
    }
}

std::optional<std::string> OperationWorkspaceFiles::summary() const {
    return operationFilesSummary(conflicts.size(), needsStaging.size());
}

std::optional<std::string> operationFilesSummary(std::size_t conflicts, std::size_t needsStaging) {
    // Conflicts hide the other count: 2 and 3 give "2 files need conflict resolution."
    if (conflicts > 0) {
        return conflicts == 1 ? std::string("1 file needs conflict resolution.")
                              : std::to_string(conflicts) + " files need conflict resolution.";
    }
    if (needsStaging > 0) {
        return needsStaging == 1 ? std::string("1 file needs staging or removal.")
                                 : std::to_string(needsStaging) + " files need staging or removal.";
    }
    return std::nullopt;
}

std::optional<std::string> operationFilesSummary(const RepositoryStatus& status) {
    std::size_t conflicts = 0;
    std::size_t needsStaging = 0;
    for (const WorktreeChange& change : status.changes) {
        conflicts += change.isConflict ? 1 : 0;
        needsStaging += needsStagingOrRemoval(change) ? 1 : 0;
    }
    return operationFilesSummary(conflicts, needsStaging);
}

std::string_view operationKindDisplayName(RepositoryOperationKind kind) {
    switch (kind) {
    case RepositoryOperationKind::merge:
        return "Merge";
    case RepositoryOperationKind::rebase:
        return "Rebase";
    case RepositoryOperationKind::cherryPick:
        return "Cherry-pick";
    case RepositoryOperationKind::revert:
        return "Revert";
    // Leaves the switch for the return below it, which also serves a value outside the enum.
    case RepositoryOperationKind::bisectUnsupported:
        break;
    }
    return "Bisect";
}

} // namespace vandrel
