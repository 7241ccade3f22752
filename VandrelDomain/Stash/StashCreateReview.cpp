#include "VandrelDomain/Stash/StashCreateReview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

namespace {

bool isUntracked(const WorktreeChange& change) noexcept {
    return change.worktreeStatus == GitDeltaStatus::untracked;
}

// A copy's source is left as it is, so only a rename takes its original path along.
bool isRenamed(const WorktreeChange& change) noexcept {
    return change.indexStatus == GitDeltaStatus::renamed || change.worktreeStatus == GitDeltaStatus::renamed;
}

bool contains(const std::vector<RepositoryPath>& sortedPaths, const RepositoryPath& path) {
    return std::binary_search(sortedPaths.begin(), sortedPaths.end(), path, precedesInByteOrder);
}

// The selected paths in raw byte order; absent for the whole working copy.
std::optional<std::vector<RepositoryPath>> selectedPaths(const StashCreateScope& scope) {
    if (const auto* selected = std::get_if<StashCreateScope::SelectedFiles>(&scope.value)) {
        return sortedUniquePaths(selected->paths);
    }
    return std::nullopt;
}

} // namespace

StashCreatePathSets stashCreatePathSets(const RepositoryStatus& status, const StashCreateScope& scope,
                                        bool includeUntracked) {
    StashCreatePathSets sets;
    const auto selected = selectedPaths(scope);
    std::vector<RepositoryPath> saved;
    std::vector<RepositoryPath> mentioned;
    for (const auto& change : status.changes) {
        mentioned.push_back(change.path);
        if (change.originalPath) {
            mentioned.push_back(*change.originalPath);
        }
        const bool untracked = isUntracked(change);
        if ((selected && !contains(*selected, change.path)) || (untracked && !includeUntracked)) {
            continue;
        }
        saved.push_back(change.path);
        if (change.originalPath && isRenamed(change)) {
            saved.push_back(*change.originalPath);
        }
        sets.files.push_back(StashPreviewFile{.path = change.path,
                                              .originalPath = change.originalPath,
                                              .isStaged = change.isStaged(),
                                              .isUnstaged = !untracked && change.isUnstaged(),
                                              .isUntracked = untracked});
    }
    sets.savedPaths = sortedUniquePaths(std::move(saved));

    for (auto& path : sortedUniquePaths(std::move(mentioned))) {
        if (!contains(sets.savedPaths, path)) {
            sets.outsidePaths.push_back(std::move(path));
        }
    }

    // A path can occur in two changes (a staged deletion and an untracked file of the same name); it
    // stays behind once.
    std::vector<RepositoryPath> remaining;
    for (const auto& change : status.changes) {
        if (!contains(sets.savedPaths, change.path) || (isUntracked(change) && !includeUntracked)) {
            remaining.push_back(change.path);
        }
    }
    sets.remainingPathCount = static_cast<std::int64_t>(sortedUniquePaths(std::move(remaining)).size());
    return sets;
}

template struct JSONForm<StashCreateScope>;
template struct JSONForm<StashPreviewFile>;
template struct JSONForm<StashCreateToken>;
template struct JSONForm<StashCreatePreview>;
template struct JSONForm<StashCreateOutcome>;

} // namespace vandrel
