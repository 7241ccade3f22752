#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <optional>
#include <span>
#include <vector>

namespace vandrel {

// `paths` in path order, each once.
void sortInPathOrder(std::vector<RepositoryPath>& paths);

// Whether `path` lies inside the folder `folder`, at any depth (not at `folder` itself).
bool liesBelow(const RepositoryPath& path, const RepositoryPath& folder);

// Whether the reset of a skip or abort writes the paths of the tracked `change`: a rebase resets hard,
// a cherry-pick or revert as a merge does, keeping a file's unstaged changes but not the deletion of a
// file with staged changes.
bool operationResetWrites(const WorktreeChange& change, bool rebases);

// The tracked files of `changes` the user deleted, and did not stage, that the reset of a cherry-pick's
// or revert's abort writes back, as a merge's reset writes back every file that differs between HEAD
// and its commit: those among `changedByTarget`, the paths that differ (a pick or revert already made
// changed them). In path order.
std::vector<RepositoryPath> deletionsWrittenBack(std::span<const WorktreeChange> changes,
                                                 std::span<const RepositoryPath> changedByTarget);

// Whether Git's status entries list any untracked or ignored entry: without one, nothing a write
// could go over is the user's alone.
bool holdsUntrackedEntries(std::span<const WorktreeChange> changes);

// Whether Git's status entries `changes` list `path` as untracked or ignored, itself or a folder that
// holds it.
bool isListedUntracked(const RepositoryPath& path, std::span<const WorktreeChange> changes);

// The user's untracked and ignored files and links that writing `paths` removes or writes over: at
// those paths, and in their way (a folder where a path is written, with everything in it; a file or
// link where a folder is). `changes` are Git's status entries, ignored ones included, which tell an
// untracked or ignored entry from one Git tracks (a whole folder when Git lists the folder). In path
// order, each once; nothing when a folder cannot be listed.
std::optional<std::vector<RepositoryPath>> untrackedEntriesInTheWay(int root,
                                                                    std::span<const RepositoryPath> paths,
                                                                    std::span<const WorktreeChange> changes);

// The repositories of the user's (folders holding a ".git") that writing `paths` removes with the folder
// in its way, where Git writes a file: one below a written path, or one at it that `changes` list as
// standing for a tracked file or as untracked or ignored. A submodule's checkout at a written path is
// Git's own, listed as modified at most. In path order, each once; nothing when a folder cannot be
// listed.
std::optional<std::vector<RepositoryPath>> repositoriesInTheWay(int root,
                                                                std::span<const RepositoryPath> paths,
                                                                std::span<const WorktreeChange> changes);

// `named` in path order with every path that has an entry of `inTheWay` below it (a folder that stood
// where a file is written) given as those entries instead, what the user sees on disk; each once.
std::vector<RepositoryPath> namedAsOnDisk(std::vector<RepositoryPath> named,
                                          std::span<const RepositoryPath> inTheWay);

} // namespace vandrel
