#include "VandrelDomain/Stash/StashCreateReview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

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

bool contains(const std::vector<RepositoryPath>& sortedPaths, const RepositoryPath& path) {
    return std::binary_search(sortedPaths.begin(), sortedPaths.end(), path, precedesInByteOrder);
}

} // namespace

StashCreatePathSets stashCreatePathSets(const RepositoryStatus& status, const StashCreateScope& scope,
                                        bool includeUntracked) {
    std::set<std::string> selected;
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
    for (const std::string& bytes : selected) {
        sets.selectedPaths.push_back(RepositoryPath::fromBytes(bytes));
    }
    sets.selectedPaths = sortedUniquePaths(std::move(sets.selectedPaths));
    std::vector<RepositoryPath> saved;
    std::vector<RepositoryPath> mentioned;
    for (const WorktreeChange& change : status.changes) {
        mentioned.push_back(change.path);
        if (change.originalPath) {
            mentioned.push_back(*change.originalPath);
        }
        if (!selected.contains(change.path.bytes)) {
            continue;
        }
        sets.matchedChanges.push_back(change);
        if (isUntracked(change) && !includeUntracked) {
            continue;
        }
        sets.includedChanges.push_back(change);
        saved.push_back(change.path);
        if (change.originalPath) {
            saved.push_back(*change.originalPath);
        }
    }
    sets.savedPaths = sortedUniquePaths(std::move(saved));
    for (RepositoryPath& path : sortedUniquePaths(std::move(mentioned))) {
        if (!contains(sets.savedPaths, path)) {
            sets.outsidePaths.push_back(std::move(path));
        }
    }

    // One entry per path: a path can be in two changes (a staged deletion and an untracked file of the
    // same name).
    // Each path's changes in status order, found without walking every change for every path.
    std::unordered_map<std::string_view, std::vector<const WorktreeChange*>> changesOf;
    std::vector<RepositoryPath> filePaths;
    for (const WorktreeChange& change : sets.includedChanges) {
        changesOf[change.path.bytes].push_back(&change);
        filePaths.push_back(change.path);
    }
    for (RepositoryPath& path : sortedUniquePaths(std::move(filePaths))) {
        const std::vector<const WorktreeChange*>& changes = changesOf.at(path.bytes);
        StashPreviewFile file{.path = std::move(path),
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

    std::vector<RepositoryPath> remaining;
    for (const WorktreeChange& change : status.changes) {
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
