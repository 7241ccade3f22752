// What a change at one path makes stale, from where Git keeps each kind of state. Compares bytes only:
// Linux names are bytes, and the roots were resolved to the same real paths the kernel reports.
#include "RepositoryEngine/Session/RepositoryWatchRoots.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>

namespace vandrel {
namespace {

using Components = std::initializer_list<RepositoryRefreshComponent>;

// Folders and files Git keeps only while a merge, rebase, cherry-pick, revert or bisect is under way.
constexpr std::array<std::string_view, 9> operationMarkers = {
    "MERGE_HEAD",   "MERGE_MSG", "CHERRY_PICK_HEAD", "REVERT_HEAD", "rebase-merge",
    "rebase-apply", "sequencer", "BISECT_LOG",       "BISECT_START"};
// Written without the dot, because submoduleMetadataImpact compares the text after the last one.
constexpr std::array<std::string_view, 7> packFileSuffixes = {"pack", "idx",      "rev",   "bitmap",
                                                              "keep", "promisor", "mtimes"};
// U+FFFD in UTF-8: stands where a name could not be decoded.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The flags and the path set steer different parts of the read cache: either flag drops staged and
// unstaged diffs, while the set drops unstaged and untracked diffs of the paths it covers.
RepositoryRefreshImpact refreshImpactOf(Components components,
                                        std::optional<std::unordered_set<RepositoryPath>> paths,
                                        bool indexChanged, bool headChanged) {
    return {.components = std::unordered_set<RepositoryRefreshComponent>(components),
            .worktreePaths = std::move(paths),
            .indexChanged = indexChanged,
            .headChanged = headChanged};
}

// An absent set and an empty one are opposites: absent means that any worktree path may have
// changed, empty means that none did. Swapping them would either drop working-tree diffs
// needlessly or keep stale ones.
const std::optional<std::unordered_set<RepositoryPath>> allPaths = std::nullopt;
std::optional<std::unordered_set<RepositoryPath>> noPaths() {
    return std::unordered_set<RepositoryPath>{};
}
std::optional<std::unordered_set<RepositoryPath>> onePath(std::string_view relativePath) {
    return std::unordered_set<RepositoryPath>{RepositoryPath::fromBytes(relativePath)};
}

template <class Candidates>
bool isIn(std::string_view text, const Candidates& candidates) {
    return std::find(std::begin(candidates), std::end(candidates), text) != std::end(candidates);
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> candidates) {
    return isIn(text, candidates);
}

// `path` is `folder` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view folder) {
    // The byte after the folder name must be "/", so "refs/stash/x" lies below "refs/stash" but
    // "refs/stashes" does not. The size test keeps the index in range.
    return path == folder ||
           (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// The "/"-separated parts, empty ones dropped.
std::vector<std::string_view> parts(std::string_view path) {
    std::vector<std::string_view> result;
    // "a//b/" gives "a" and "b": the empty part between the slashes is skipped, and the last slash
    // leaves an empty path that ends the loop. The results are views into the caller's text and
    // must not outlive it.
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            result.push_back(part);
        }
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would never end.
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return result;
}

// Accepts lower-case digits only, and only the exact lengths given.
bool isHexadecimalName(std::string_view text, std::initializer_list<std::size_t> lengths) {
    return std::find(lengths.begin(), lengths.end(), text.size()) != lengths.end() &&
           std::all_of(text.begin(), text.end(), [](char digit) {
               return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
           });
}

// The relative path of `path` below `root`: empty for the root itself, nothing outside it.
std::optional<std::string_view> relativePath(std::string_view path, std::string_view root) {
    if (path == root) {
        return std::string_view();
    }
    // For the root "/repo" the prefix is 6 bytes: "/repo/a" gives "a", while "/repository" fails
    // because its sixth byte is not "/". A root that already ends in "/", such as "/" itself, must
    // not have a second slash counted.
    const std::size_t prefixLength = root.ends_with('/') ? root.size() : root.size() + 1;
    if (path.size() >= prefixLength && path.starts_with(root) && path[prefixLength - 1] == '/') {
        return path.substr(prefixLength);
    }
    return std::nullopt;
}

// Below "modules", where the Git directories of submodules live: everything counts except their object
// stores and lock files.
std::optional<RepositoryRefreshImpact> submoduleMetadataImpact(std::string_view relative, bool isDirectory) {
    using enum RepositoryRefreshComponent;
    const auto submoduleChange = [] {
        return refreshImpactOf({status, submodules, operation}, allPaths, false, false);
    };
    // The filters below recognise files by name, so an event for a directory counts even inside an
    // object store.
    if (isDirectory) {
        return submoduleChange();
    }
    // Git writes a new version to a ".lock" file and renames it into place, so the change that
    // matters appears under the final name.
    if (relative.ends_with(".lock")) {
        return std::nullopt;
    }
    const std::vector<std::string_view> split = parts(relative);
    const std::size_t count = split.size();
    bool namesObject = false;
    // Counted from the end, because a submodule's name may itself contain slashes and "objects"
    // then has no fixed depth. The count test keeps all three indexes in range.
    if (count >= 3 && split[count - 3] == "objects") {
        const std::string_view folder = split[count - 2];
        const std::string_view name = split[count - 1];
        // The folder holds the first 2 digits of the object name and the file the rest: 2 + 38 =
        // 40 for SHA-1, 2 + 62 = 64 for SHA-256.
        const bool looseObject = isHexadecimalName(folder, {2}) && isHexadecimalName(name, {38, 62});
        bool packFile = false;
        if (folder == "pack" && name.starts_with("pack-")) {
            const std::size_t dot = name.rfind('.');
            // "pack-" takes 5 bytes, so in "pack-" + 40 digits + ".idx" the dot is at 45 and dot -
            // 5 = 40 digits are checked. A dot before position 5 would make that subtraction wrap.
            packFile = dot != std::string_view::npos && dot >= 5 &&
                       isIn(name.substr(dot + 1), packFileSuffixes) &&
                       isHexadecimalName(name.substr(5, dot - 5), {40, 64});
        }
        namesObject = looseObject || packFile;
    }
    // A branch can look like an object: "modules/lib/refs/heads/objects/ab/" followed by 38 digits
    // is a reference, and its change must still count.
    const bool touchesReferences = std::any_of(
        split.begin(), split.end(), [](std::string_view part) { return part == "refs" || part == "logs"; });
    if (namesObject && !touchesReferences) {
        return std::nullopt;
    }
    return submoduleChange();
}

// Names are mostly matched whole, and whatever no test recognises, such as "objects/..." or
// "index.lock", makes nothing stale.
std::optional<RepositoryRefreshImpact> metadataImpact(std::string_view relative, bool isDirectory) {
    using enum RepositoryRefreshComponent;
    if (relative.empty()) {
        return RepositoryRefreshImpact::full();
    }
    // No worktree file changed, hence the empty set; the index flag alone makes the cache drop
    // staged and unstaged diffs. The "sharedindex." prefix covers the base files of a split index.
    if (relative == "index" || relative.starts_with("sharedindex.")) {
        return refreshImpactOf({status, operation}, noPaths(), true, false);
    }
    if (isOneOf(relative, {"HEAD", "ORIG_HEAD"})) {
        return refreshImpactOf({status, references, history, operation}, noPaths(), true, true);
    }
    if (isOneOf(relative, {"config", "config.worktree", "commondir"})) {
        return RepositoryRefreshReason{.value = RepositoryRefreshReason::ConfigurationChanged{}}.impact();
    }
    // Ignore and attribute rules can apply to any file, so no path is singled out. The
    // configuration component also empties the whole read cache.
    if (isOneOf(relative, {"info/exclude", "info/attributes"})) {
        return refreshImpactOf({status, configuration}, allPaths, false, false);
    }
    if (isOneOf(relative, {"packed-refs", "refs", "logs", "logs/refs", "logs/HEAD"}) ||
        relative.starts_with("refs/") || relative.starts_with("logs/refs/")) {
        RepositoryRefreshImpact result =
            refreshImpactOf({status, references, history}, noPaths(), false, false);
        // Git keeps stashes in "refs/stash" and its log. The packed file and the bare folder names
        // do not say which reference changed, so they count as stash changes too;
        // "refs/heads/main" does not.
        if (isOneOf(relative, {"packed-refs", "refs", "logs", "logs/refs"}) ||
            isAtOrBelow(relative, "refs/stash") || isAtOrBelow(relative, "logs/refs/stash")) {
            result.components.insert(stashes);
        }
        return result;
    }
    if (isAtOrBelow(relative, "modules")) {
        return submoduleMetadataImpact(relative, isDirectory);
    }
    // Other worktrees' metadata can move branches but not this worktree's index or files, so
    // neither flag is set and cached diffs stay.
    if (isAtOrBelow(relative, "worktrees")) {
        return refreshImpactOf({status, references, history, operation}, noPaths(), false, false);
    }
    const std::vector<std::string_view> split = parts(relative);
    // Only the first part is compared, so "rebase-merge/done" counts through its folder.
    if (!split.empty() && isIn(split.front(), operationMarkers)) {
        return refreshImpactOf({status, operation}, noPaths(), false, false);
    }
    return std::nullopt;
}

RepositoryRefreshImpact worktreeImpact(std::string_view relative, bool isDirectory) {
    using enum RepositoryRefreshComponent;
    // The metadata roots are tried before this function, so ".git" arrives here when neither
    // covers it, as with the ".git" file of a linked worktree.
    if (relative.empty() || isAtOrBelow(relative, ".git")) {
        return RepositoryRefreshImpact::full();
    }
    const std::vector<std::string_view> split = parts(relative);
    const auto hasPart = [&](std::initializer_list<std::string_view> names) {
        return std::any_of(split.begin(), split.end(),
                           [&](std::string_view part) { return isOneOf(part, names); });
    };
    // The top-level ".git" has already returned, so this is a nested one such as "lib/.git/HEAD",
    // belonging to a submodule or another repository.
    if (hasPart({".git"})) {
        return refreshImpactOf({status, submodules, operation}, allPaths, false, false);
    }
    if (relative == ".gitmodules") {
        return refreshImpactOf({status, submodules}, onePath(relative), false, false);
    }
    // Matched at any depth, since Git reads these files in each folder and their rules reach
    // everything below it.
    if (hasPart({".gitignore", ".gitattributes"})) {
        return refreshImpactOf({status, configuration}, allPaths, false, false);
    }
    // An event for a directory does not say which files inside it changed.
    if (isDirectory) {
        return refreshImpactOf({status, operation}, allPaths, false, false);
    }
    return refreshImpactOf({status, operation}, onePath(relative), false, false);
}

} // namespace

std::optional<RepositoryRefreshImpact> RepositoryWatchRoots::refreshImpact(std::string_view path,
                                                                           bool isDirectory) const {
    // The real bytes of such a name are lost, so comparing it with the roots or reporting it as a
    // path would mislead.
    if (path.find(replacementCharacter) != std::string_view::npos) {
        return RepositoryRefreshImpact::full();
    }
    // The order matters. A linked worktree's Git directory lies inside the common one:
    // "worktrees/w/index" must be read as "index" to set the index flag. Both come before the
    // worktree, which usually contains them. The first root that matches decides, even when its
    // answer is nothing.
    for (const auto& root : {gitDirectoryURL, commonDirectoryURL}) {
        if (!root) {
            continue;
        }
        if (const auto relative = relativePath(path, root->path())) {
            return metadataImpact(*relative, isDirectory);
        }
    }
    if (const auto relative = relativePath(path, worktreeURL.path())) {
        return worktreeImpact(*relative, isDirectory);
    }
    return std::nullopt;
}

} // namespace vandrel
