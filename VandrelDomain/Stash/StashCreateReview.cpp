#include "VandrelDomain/Stash/StashCreateReview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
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
    const std::vector<WorktreeChange>& changes = status.changes;
    // The selection after its closure over renames, in byte order, and whether each change is matched.
    std::vector<PathBytes> selectedOrder;
    std::vector<char> matched(changes.size(), 1);
    const bool wholeWorkingCopy = std::holds_alternative<StashCreateScope::WorkingCopy>(scope.value);
    if (const auto* files = std::get_if<StashCreateScope::SelectedFiles>(&scope.value)) {
        std::unordered_set<PathBytes> selected;
        selected.reserve(files->paths.size() * 2);
        for (const RepositoryPath& path : files->paths) {
            selected.insert(path.bytes);
        }
        for (const WorktreeChange& change : changes) {
            if (selected.contains(change.path.bytes) ||
                (change.originalPath && selected.contains(change.originalPath->bytes))) {
                selected.insert(change.path.bytes);
                if (change.originalPath) {
                    selected.insert(change.originalPath->bytes);
                }
            }
        }
        selectedOrder.assign(selected.begin(), selected.end());
        for (std::size_t index = 0; index < changes.size(); ++index) {
            matched[index] = selected.contains(changes[index].path.bytes) ? 1 : 0;
        }
    } else {
        // Every change is selected, so the closure brings every original path along and every change
        // is matched.
        selectedOrder.reserve(changes.size());
        for (const WorktreeChange& change : changes) {
            selectedOrder.push_back(change.path.bytes);
            if (change.originalPath) {
                selectedOrder.push_back(change.originalPath->bytes);
            }
        }
    }

    StashCreatePathSets sets;
    sortUnique(selectedOrder);
    sets.selectedPaths = pathsOf(selectedOrder);
    // The paths and original paths of every change; for the whole working copy, the selection itself.
    std::vector<PathBytes> mentioned;
    if (wholeWorkingCopy) {
        mentioned = selectedOrder;
    } else {
        mentioned.reserve(changes.size());
        for (const WorktreeChange& change : changes) {
            mentioned.push_back(change.path.bytes);
            if (change.originalPath) {
                mentioned.push_back(change.originalPath->bytes);
            }
        }
        sortUnique(mentioned);
    }
    std::vector<PathBytes> saved;
    saved.reserve(changes.size());
    sets.matchedChanges.reserve(changes.size());
    sets.includedChanges.reserve(changes.size());
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const WorktreeChange& change = changes[index];
        if (matched[index] == 0) {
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
    if (wholeWorkingCopy && sets.includedChanges.size() == changes.size()) {
        // Every change is saved: its paths are the selection's.
        saved = selectedOrder;
        sets.savedPaths = sets.selectedPaths;
    } else {
        sortUnique(saved);
        sets.savedPaths = pathsOf(saved);
    }
    const auto isSaved = [&](PathBytes path) { return std::binary_search(saved.begin(), saved.end(), path); };
    // Both lists are in byte order and each path is in them once, so one walk finds the outside paths.
    std::vector<PathBytes> outside;
    std::set_difference(mentioned.begin(), mentioned.end(), saved.begin(), saved.end(),
                        std::back_inserter(outside));
    sets.outsidePaths = pathsOf(outside);

    // One entry per path: a path can be in two changes (a staged deletion and an untracked file of the
    // same name). The included changes sorted by path, each path's changes kept in status order.
    std::vector<const WorktreeChange*> byPath;
    byPath.reserve(sets.includedChanges.size());
    for (const WorktreeChange& change : sets.includedChanges) {
        byPath.push_back(&change);
    }
    std::stable_sort(byPath.begin(), byPath.end(), [](const WorktreeChange* a, const WorktreeChange* b) {
        return PathBytes(a->path.bytes) < PathBytes(b->path.bytes);
    });
    for (auto first = byPath.begin(); first != byPath.end();) {
        const PathBytes path = (*first)->path.bytes;
        StashPreviewFile file{.path = (*first)->path,
                              .originalPath = std::nullopt,
                              .isStaged = false,
                              .isUnstaged = false,
                              .isUntracked = false};
        for (; first != byPath.end() && PathBytes((*first)->path.bytes) == path; ++first) {
            const WorktreeChange& change = **first;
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
    remaining.reserve(changes.size());
    // With no outside path, every path of a change is saved.
    const bool allSaved = outside.empty();
    for (const WorktreeChange& change : changes) {
        if ((!allSaved && !isSaved(change.path.bytes)) || (isUntracked(change) && !includeUntracked)) {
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
