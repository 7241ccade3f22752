#include "VandrelDomain/Stash/StashCreateReview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto StashCreateScope::SelectedFiles::jsonFields() {
    return std::tuple{jsonField("_0", &SelectedFiles::paths)};
}

constexpr auto StashPreviewFile::jsonFields() {
    using F = StashPreviewFile;
    return std::tuple{jsonField("path", &F::path), jsonField("originalPath", &F::originalPath),
                      jsonField("isStaged", &F::isStaged), jsonField("isUnstaged", &F::isUnstaged),
                      jsonField("isUntracked", &F::isUntracked)};
}

constexpr auto StashCreateToken::jsonFields() {
    using T = StashCreateToken;
    return std::tuple{jsonField("canonicalRepositoryPath", &T::canonicalRepositoryPath),
                      jsonField("status", &T::status),
                      jsonField("operation", &T::operation),
                      jsonField("paths", &T::paths),
                      jsonField("indexEntries", &T::indexEntries),
                      jsonField("outsidePaths", &T::outsidePaths),
                      jsonField("configurationDigest", &T::configurationDigest),
                      jsonField("attributesDigest", &T::attributesDigest)};
}

constexpr auto StashCreatePreview::jsonFields() {
    using P = StashCreatePreview;
    return std::tuple{jsonField("scope", &P::scope),
                      jsonField("head", &P::head),
                      jsonField("currentBranch", &P::currentBranch),
                      jsonField("includeUntracked", &P::includeUntracked),
                      jsonField("files", &P::files),
                      jsonField("remainingPathCount", &P::remainingPathCount),
                      jsonField("blockingReason", &P::blockingReason),
                      jsonField("token", &P::token)};
}

constexpr auto StashCreateOutcome::jsonFields() {
    using O = StashCreateOutcome;
    return std::tuple{jsonField("disposition", &O::disposition), jsonField("objectID", &O::objectID),
                      jsonField("message", &O::message), jsonField("recoveryArtifact", &O::recoveryArtifact),
                      jsonField("snapshot", &O::snapshot)};
}

namespace {

bool isUntracked(const WorktreeChange& change) noexcept {
    return change.worktreeStatus == GitDeltaStatus::untracked;
}

bool isChange(GitDeltaStatus status) noexcept {
    return status != GitDeltaStatus::unmodified && status != GitDeltaStatus::untracked;
}

// The sets are worked out on views of the path bytes of the status and the scope, which outlive the
// call, so that each resulting path is copied once. Views compare as unsigned bytes, the paths' order.
using PathBytes = std::string_view;

void sortUnique(std::vector<PathBytes>& paths) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

std::vector<RepositoryPath> pathsOf(const std::vector<PathBytes>& views) {
    std::vector<RepositoryPath> paths;
    paths.reserve(views.size());
    for (const PathBytes view : views) {
        paths.push_back(RepositoryPath::fromBytes(view));
    }
    return paths;
}

} // namespace

StashCreatePathSets stashCreatePathSets(const RepositoryStatus& status, const StashCreateScope& scope,
                                        bool includeUntracked) {
    std::unordered_set<PathBytes> selected;
    if (const auto* files = std::get_if<StashCreateScope::SelectedFiles>(&scope.value)) {
        for (const RepositoryPath& path : files->paths) {
            selected.insert(path.bytes);
        }
    } else {
        for (const WorktreeChange& change : status.changes) {
            selected.insert(change.path.bytes);
        }
    }
    for (const WorktreeChange& change : status.changes) {
        if (selected.contains(change.path.bytes) ||
            (change.originalPath && selected.contains(change.originalPath->bytes))) {
            selected.insert(change.path.bytes);
            if (change.originalPath) {
                selected.insert(change.originalPath->bytes);
            }
        }
    }

    StashCreatePathSets sets;
    std::vector<PathBytes> selectedOrder(selected.begin(), selected.end());
    sortUnique(selectedOrder);
    sets.selectedPaths = pathsOf(selectedOrder);
    std::vector<PathBytes> saved;
    std::vector<PathBytes> mentioned;
    for (const WorktreeChange& change : status.changes) {
        mentioned.push_back(change.path.bytes);
        if (change.originalPath) {
            mentioned.push_back(change.originalPath->bytes);
        }
        if (!selected.contains(change.path.bytes)) {
            continue;
        }
        sets.matchedChanges.push_back(change);
        if (isUntracked(change) && !includeUntracked) {
            continue;
        }
        sets.includedChanges.push_back(change);
        saved.push_back(change.path.bytes);
        if (change.originalPath) {
            saved.push_back(change.originalPath->bytes);
        }
    }
    sortUnique(saved);
    sets.savedPaths = pathsOf(saved);
    const auto isSaved = [&](PathBytes path) { return std::binary_search(saved.begin(), saved.end(), path); };
    sortUnique(mentioned);
    for (const PathBytes path : mentioned) {
        if (!isSaved(path)) {
            sets.outsidePaths.push_back(RepositoryPath::fromBytes(path));
        }
    }

    // One entry per path: a path can be in two changes (a staged deletion and an untracked file of the
    // same name).
    // Each path's changes in status order, found without walking every change for every path.
    std::unordered_map<PathBytes, std::vector<const WorktreeChange*>> changesOf;
    std::vector<PathBytes> filePaths;
    for (const WorktreeChange& change : sets.includedChanges) {
        changesOf[change.path.bytes].push_back(&change);
        filePaths.push_back(change.path.bytes);
    }
    sortUnique(filePaths);
    sets.files.reserve(filePaths.size());
    for (const PathBytes path : filePaths) {
        const std::vector<const WorktreeChange*>& changes = changesOf.at(path);
        StashPreviewFile file{.path = RepositoryPath::fromBytes(path),
                              .originalPath = std::nullopt,
                              .isStaged = false,
                              .isUnstaged = false,
                              .isUntracked = false};
        for (const WorktreeChange* pathChange : changes) {
            const WorktreeChange& change = *pathChange;
            if (!file.originalPath && change.originalPath) {
                file.originalPath = change.originalPath;
            }
            file.isStaged = file.isStaged || isChange(change.indexStatus);
            file.isUnstaged = file.isUnstaged || isChange(change.worktreeStatus);
            file.isUntracked = file.isUntracked || isUntracked(change);
        }
        sets.files.push_back(std::move(file));
    }

    std::vector<PathBytes> remaining;
    for (const WorktreeChange& change : status.changes) {
        if (!isSaved(change.path.bytes) || (isUntracked(change) && !includeUntracked)) {
            remaining.push_back(change.path.bytes);
        }
    }
    sortUnique(remaining);
    sets.remainingPathCount = static_cast<std::int64_t>(remaining.size());
    return sets;
}

template struct JSONForm<StashCreateScope>;
template struct JSONForm<StashPreviewFile>;
template struct JSONForm<StashCreateToken>;
template struct JSONForm<StashCreatePreview>;
template struct JSONForm<StashCreateOutcome>;

} // namespace vandrel
