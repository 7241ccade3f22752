#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <span>
#include <vector>

namespace vandrel {

// The stash workflows save and restore plain files only: every entry must be merged (stage 0), a
// regular file ("100644" or "100755") and named by a full object ID. Symbolic links, submodules and
// conflict stages fail; an empty list passes.
bool allStashIndexEntriesSupported(std::span<const StashIndexEntry> entries) noexcept;

// The untracked changes, in order.
std::vector<WorktreeChange> untrackedChanges(std::span<const WorktreeChange> changes);

// The paths whose last non-empty component is exactly ".gitattributes" and that are not among
// `excluded`, in order.
std::vector<RepositoryPath> attributeFilePaths(std::span<const RepositoryPath> paths,
                                               std::span<const RepositoryPath> excluded);

// The paths not in `set` (byte equality), in order, duplicates kept.
std::vector<RepositoryPath> pathsOutsideSet(std::span<const RepositoryPath> paths,
                                            std::span<const RepositoryPath> set);
// The paths in `set` (byte equality), in order, duplicates kept.
std::vector<RepositoryPath> pathsInsideSet(std::span<const RepositoryPath> paths,
                                           std::span<const RepositoryPath> set);

} // namespace vandrel
