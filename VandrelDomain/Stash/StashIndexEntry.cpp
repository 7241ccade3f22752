/*
 * Gives the three index record types their JSON forms and builds the per-path tokens that pin a
 * stash review. The field tables have deduced return types, so each must be defined before the
 * explicit instantiations at the end can use it.
 */
#include "VandrelDomain/Stash/StashIndexEntry.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto StashIndexEntry::jsonFields() {
    using E = StashIndexEntry;
    return std::tuple{jsonField("path", &E::path), jsonField("mode", &E::mode),
                      jsonField("objectID", &E::objectID), jsonField("stage", &E::stage)};
}

constexpr auto StashIndexFlags::jsonFields() {
    return std::tuple{jsonField("path", &StashIndexFlags::path), jsonField("flags", &StashIndexFlags::flags)};
}

constexpr auto StashPathToken::jsonFields() {
    using T = StashPathToken;
    return std::tuple{jsonField("path", &T::path), jsonField("indexEntries", &T::indexEntries),
                      jsonField("worktreeVersion", &T::worktreeVersion)};
}

bool precedesInByteOrder(const RepositoryPath& first, const RepositoryPath& second) noexcept {
    // Plain char may be signed, and then 0xC3 would compare as -61 and sort before "a"; the casts
    // make it 195, after all ASCII.
    return std::lexicographical_compare(
        first.bytes.begin(), first.bytes.end(), second.bytes.begin(), second.bytes.end(),
        [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
}

std::vector<RepositoryPath> sortedUniquePaths(std::vector<RepositoryPath> paths) {
    std::sort(paths.begin(), paths.end(), precedesInByteOrder);
    // std::unique drops only adjacent equals, so the sort must come first: b, a, b becomes a, b, b
    // and then a, b.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

StashPathToken makeStashPathToken(RepositoryPath path, std::span<const StashIndexEntry> allIndexEntries,
                                  std::optional<ConflictFileVersion> worktreeVersion) {
    std::vector<StashIndexEntry> entries;
    for (const auto& entry : allIndexEntries) {
        // Compares with `path`, so the loop must finish before `path` is moved into the token
        // below. A path in conflict can match up to three times, once for each of the stages 1, 2
        // and 3.
        if (entry.path == path) {
            entries.push_back(entry);
        }
    }
    return StashPathToken{.path = std::move(path),
                          .indexEntries = std::move(entries),
                          .worktreeVersion = std::move(worktreeVersion)};
}

template struct JSONForm<StashIndexEntry>;
template struct JSONForm<StashIndexFlags>;
template struct JSONForm<StashPathToken>;

} // namespace vandrel
