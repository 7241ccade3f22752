/*
 * Selects paths, changes and index entries for the stash workflows. The three path filters share
 * one helper that looks paths up by their bytes in a hash set, so their cost grows with the sum of
 * both lists and not with their product. Results are new vectors in input order, and the inputs
 * are left untouched.
 */
#include "VandrelDomain/Stash/StashUtilities.hpp"

#include "VandrelDomain/Names/ObjectIDChecks.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace vandrel {

namespace {

constexpr std::string_view attributeFileName = ".gitattributes";

// The last component of a path split at "/", empty components dropped; empty when there is none.
std::string_view lastComponent(std::string_view bytes) {
    // Trailing slashes go first, or "a/b/" would give an empty name instead of "b". A path of
    // slashes alone becomes empty here and is returned empty.
    while (!bytes.empty() && bytes.back() == '/') {
        bytes.remove_suffix(1);
    }
    const std::size_t slash = bytes.rfind('/');
    return slash == std::string_view::npos ? bytes : bytes.substr(slash + 1);
}

std::vector<RepositoryPath> filteredByMembership(std::span<const RepositoryPath> paths,
                                                 std::span<const RepositoryPath> set, bool keepMembers) {
    // The views point into the paths of `set` and are not copies; that holds because the table
    // lives no longer than this call.
    std::unordered_set<std::string_view> members;
    for (const RepositoryPath& path : set) {
        members.insert(path.bytes);
    }
    std::vector<RepositoryPath> kept;
    for (const RepositoryPath& path : paths) {
        // With `keepMembers` true this keeps the paths found in `set`, with false the others. For
        // a, b, a and the set {a}, true gives a, a and false gives b.
        if (members.contains(path.bytes) == keepMembers) {
            kept.push_back(path);
        }
    }
    return kept;
}

} // namespace

bool allStashIndexEntriesSupported(std::span<const StashIndexEntry> entries) noexcept {
    return std::all_of(entries.begin(), entries.end(), [](const StashIndexEntry& entry) {
        // The mode is compared as text, so another spelling of the same number, such as "0100644",
        // fails.
        return entry.stage == 0 && (entry.mode == "100644" || entry.mode == "100755") &&
               isFullObjectID(entry.objectID.text().view());
    });
}

std::vector<WorktreeChange> untrackedChanges(std::span<const WorktreeChange> changes) {
    std::vector<WorktreeChange> untracked;
    std::copy_if(
        changes.begin(), changes.end(), std::back_inserter(untracked),
        [](const WorktreeChange& change) { return change.worktreeStatus == GitDeltaStatus::untracked; });
    return untracked;
}

std::vector<RepositoryPath> attributeFilePaths(std::span<const RepositoryPath> paths,
                                               std::span<const RepositoryPath> excluded) {
    const std::vector<RepositoryPath> named = [&] {
        std::vector<RepositoryPath> result;
        for (const RepositoryPath& path : paths) {
            if (lastComponent(path.bytes) == attributeFileName) {
                result.push_back(path);
            }
        }
        return result;
    }();
    return filteredByMembership(named, excluded, false);
}

std::vector<RepositoryPath> pathsOutsideSet(std::span<const RepositoryPath> paths,
                                            std::span<const RepositoryPath> set) {
    return filteredByMembership(paths, set, false);
}

std::vector<RepositoryPath> pathsInsideSet(std::span<const RepositoryPath> paths,
                                           std::span<const RepositoryPath> set) {
    return filteredByMembership(paths, set, true);
}

} // namespace vandrel
