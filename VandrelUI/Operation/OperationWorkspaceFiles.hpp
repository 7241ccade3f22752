#pragma once

#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The files that still stand between a stopped operation and its continuation, derived afresh from a
// status wherever they are needed: conflicted files, files with something left to stage or remove, and
// staged files. Each list keeps the status's order; an unconflicted change can stand in both of the
// last two lists.
struct OperationWorkspaceFiles {
    std::vector<WorktreeChange> conflicts;
    std::vector<WorktreeChange> needsStaging;
    std::vector<WorktreeChange> staged;

    OperationWorkspaceFiles() = default;
    explicit OperationWorkspaceFiles(const RepositoryStatus& status);

    // Why the operation cannot continue yet: the conflicts first, then the files to stage; none when
    // only staged files (or nothing) remain.
    std::optional<std::string> summary() const;

    friend bool operator==(const OperationWorkspaceFiles&, const OperationWorkspaceFiles&) = default;
};

// The same sentence from the counts alone, and from a status without copying its changes.
std::optional<std::string> operationFilesSummary(std::size_t conflicts, std::size_t needsStaging);
std::optional<std::string> operationFilesSummary(const RepositoryStatus& status);

// "Merge", "Rebase", "Cherry-pick", "Revert" or "Bisect".
std::string_view operationKindDisplayName(RepositoryOperationKind kind);

} // namespace vandrel
