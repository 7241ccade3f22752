/*
 * Works out which paths a reset writes and which untracked entries or nested repositories stand in
 * its way. The change list tells what Git tracks, and WorkingEntryAccess tells what is on disk
 * below the root. If a disk lookup gives no answer, the search returns nullopt instead of a
 * partial list. Path lists built here are sorted by bytes and free of duplicates, and
 * namedAsOnDisk finally merges the named paths with the entries found.
 */
#include "RepositoryEngine/Session/OperationResetPaths.hpp"

#include "RepositoryEngine/Readers/WorkingEntryAccess.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace vandrel {

namespace {

bool isUntracked(const WorktreeChange& change) {
    return change.worktreeStatus == GitDeltaStatus::untracked ||
           change.worktreeStatus == GitDeltaStatus::ignored;
}

} // namespace

// Sorting has to come first: std::unique drops only equal neighbours, and the byte order is what
// brings equal paths together.
void sortInPathOrder(std::vector<RepositoryPath>& paths) {
    std::sort(paths.begin(), paths.end(), [](const RepositoryPath& left, const RepositoryPath& right) {
        return left.bytes < right.bytes;
    });
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

// The size test keeps the index in range and means a path is not below itself. The slash test
// keeps "src2/a" from lying below "src". The folder has to come without a trailing slash, as the
// separator is looked for right after it.
bool liesBelow(const RepositoryPath& path, const RepositoryPath& folder) {
    return path.bytes.size() > folder.bytes.size() && path.bytes.starts_with(folder.bytes) &&
           path.bytes[folder.bytes.size()] == '/';
}

// With `rebases` set, every tracked change counts. Otherwise a file that is only modified in the
// worktree does not count, while a staged change with an unmodified worktree file does.
bool operationResetWrites(const WorktreeChange& change, bool rebases) {
    // A merge's reset writes back a staged file the user deleted since.
    return !isUntracked(change) &&
           (rebases || change.isConflict || change.worktreeStatus == GitDeltaStatus::unmodified ||
            (change.worktreeStatus == GitDeltaStatus::deleted && change.isStaged()));
}

std::vector<RepositoryPath> deletionsWrittenBack(std::span<const WorktreeChange> changes,
                                                 std::span<const RepositoryPath> changedByTarget) {
    // The views point into the strings of `changedByTarget`, which outlive this set.
    std::unordered_set<std::string_view> differs;
    for (const RepositoryPath& path : changedByTarget) {
        differs.insert(path.bytes);
    }
    std::vector<RepositoryPath> found;
    for (const WorktreeChange& change : changes) {
        // With `rebases` false, operationResetWrites already claims staged deletions, so those
        // left here are unstaged ones. They are reported only where the target changes the same
        // path.
        if (!change.isConflict && change.worktreeStatus == GitDeltaStatus::deleted &&
            !operationResetWrites(change, false) && differs.contains(change.path.bytes)) {
            found.push_back(change.path);
        }
    }
    sortInPathOrder(found);
    return found;
}

bool holdsUntrackedEntries(std::span<const WorktreeChange> changes) {
    return std::any_of(changes.begin(), changes.end(), isUntracked);
}

bool isListedUntracked(const RepositoryPath& path, std::span<const WorktreeChange> changes) {
    return std::any_of(changes.begin(), changes.end(), [&](const WorktreeChange& change) {
        if (!isUntracked(change)) {
            return false;
        }
        // The listed name may be a folder with a trailing slash. Stripped, "build/" covers "build"
        // and "build/out.o" but not "builder". The size limit keeps a lone "/" from becoming
        // empty, which would match far too much.
        std::string_view listed = change.path.bytes;
        while (listed.size() > 1 && listed.ends_with('/')) {
            listed.remove_suffix(1);
        }
        return path.bytes == listed || (path.bytes.size() > listed.size() && path.bytes.starts_with(listed) &&
                                        path.bytes[listed.size()] == '/');
    });
}

std::optional<std::vector<RepositoryPath>> untrackedEntriesInTheWay(int root,
                                                                    std::span<const RepositoryPath> paths,
                                                                    std::span<const WorktreeChange> changes) {
    // Git lists a folder whose entries are all untracked or ignored as the folder ("build/").
    std::unordered_set<std::string_view> untracked;
    // Trailing slashes are removed so that the lookup below, which cuts paths in front of a slash,
    // finds folders by the same spelling.
    for (const WorktreeChange& change : changes) {
        if (isUntracked(change)) {
            std::string_view path = change.path.bytes;
            while (path.size() > 1 && path.ends_with('/')) {
                path.remove_suffix(1);
            }
            untracked.insert(path);
        }
    }
    // Tries the path and then each parent: "build/obj/a.o", "build/obj", "build". A folder listed
    // as a whole thus covers everything below it, with one hash lookup per level instead of a pass
    // over all changes.
    const auto isUsers = [&](std::string_view path) {
        for (;;) {
            if (untracked.contains(path)) {
                return true;
            }
            const std::size_t slash = path.rfind('/');
            if (slash == std::string_view::npos) {
                return false;
            }
            path = path.substr(0, slash);
        }
    };
    std::vector<RepositoryPath> found;
    for (const RepositoryPath& path : paths) {
        // The name lookup runs first, so this disk check is made only for paths the change list
        // marks as untracked or ignored.
        if (isUsers(path.bytes) && WorkingEntryAccess::isFileOrLink(root, path)) {
            found.push_back(path);
        }
        const std::optional<std::vector<RepositoryPath>> inTheWay =
            WorkingEntryAccess::entriesInTheWay(root, path);
        if (!inTheWay) {
            return std::nullopt;
        }
        // Entries in the way that no untracked or ignored listing covers are left out.
        for (const RepositoryPath& each : *inTheWay) {
            if (isUsers(each.bytes)) {
                found.push_back(each);
            }
        }
    }
    // Several paths can be blocked by the same entry, which is reported once after this.
    sortInPathOrder(found);
    return found;
}

std::optional<std::vector<RepositoryPath>> repositoriesInTheWay(int root,
                                                                std::span<const RepositoryPath> paths,
                                                                std::span<const WorktreeChange> changes) {
    // Git lists a repository standing for a tracked file as that file changed in type (deleted, while
    // the repository has no commit), and one it does not track as an untracked or ignored folder
    // ("vendor/"); a submodule's checkout shows at most as modified.
    std::unordered_set<std::string_view> listed;
    for (const WorktreeChange& change : changes) {
        if (!change.isConflict && (change.worktreeStatus == GitDeltaStatus::typeChanged ||
                                   change.worktreeStatus == GitDeltaStatus::deleted || isUntracked(change))) {
            std::string_view path = change.path.bytes;
            while (path.size() > 1 && path.ends_with('/')) {
                path.remove_suffix(1);
            }
            listed.insert(path);
        }
    }
    std::vector<RepositoryPath> found;
    for (const RepositoryPath& path : paths) {
        const std::optional<std::vector<RepositoryPath>> inTheWay =
            WorkingEntryAccess::repositoriesInTheWay(root, path);
        if (!inTheWay) {
            return std::nullopt;
        }
        for (const RepositoryPath& repository : *inTheWay) {
            // A repository exactly at the path counts only when listed, which passes over a
            // submodule's unchanged or modified checkout. For the path "vendor", a repository at
            // "vendor" needs the listing, but one at "vendor/lib" is reported regardless.
            if (repository != path || listed.contains(repository.bytes)) {
                found.push_back(repository);
            }
        }
    }
    sortInPathOrder(found);
    return found;
}

std::vector<RepositoryPath> namedAsOnDisk(std::vector<RepositoryPath> named,
                                          std::span<const RepositoryPath> inTheWay) {
    // A named path gives way to the entries found below it: "build" with "build/a" in the way
    // leaves just "build/a". An entry equal to the named path doesn't lie below it, so both stay
    // until the final sort drops the duplicate.
    std::erase_if(named, [&](const RepositoryPath& path) {
        return std::any_of(inTheWay.begin(), inTheWay.end(),
                           [&](const RepositoryPath& entry) { return liesBelow(entry, path); });
    });
    named.insert(named.end(), inTheWay.begin(), inTheWay.end());
    sortInPathOrder(named);
    return named;
}

} // namespace vandrel
