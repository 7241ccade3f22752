#include "VandrelUI/Operation/OperationWorkspaceFiles.hpp"

namespace vandrel {

OperationWorkspaceFiles::OperationWorkspaceFiles(const RepositoryStatus& status) {
    for (const WorktreeChange& change : status.changes) {
        if (change.isConflict) {
            conflicts.push_back(change);
        }
    }
    for (const WorktreeChange& change : status.changes) {
        if (!change.isConflict && (change.worktreeStatus != GitDeltaStatus::unmodified ||
                                   change.indexStatus == GitDeltaStatus::untracked)) {
            needsStaging.push_back(change);
        }
    }
    for (const WorktreeChange& change : status.changes) {
        if (!change.isConflict && change.indexStatus != GitDeltaStatus::unmodified &&
            change.indexStatus != GitDeltaStatus::untracked) {
            staged.push_back(change);
        }
    }
}

std::optional<std::string> OperationWorkspaceFiles::summary() const {
    if (!conflicts.empty()) {
        return conflicts.size() == 1 ? std::string("1 file needs conflict resolution.")
                                     : std::to_string(conflicts.size()) + " files need conflict resolution.";
    }
    if (!needsStaging.empty()) {
        return needsStaging.size() == 1 ? std::string("1 file needs staging or removal.")
                                        : std::to_string(needsStaging.size()) + " files need staging or removal.";
    }
    return std::nullopt;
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
    case RepositoryOperationKind::bisectUnsupported:
        break;
    }
    return "Bisect";
}

}  // namespace vandrel
