#pragma once

// Readers of the index and tree listings the stash pipeline builds its commits from. They accept only
// output that reads in full: one bad record refuses the whole listing, so a stash is never built from
// part of an index.

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vandrel::GitStashObjectParser {

inline constexpr std::string_view incompleteRecordMessage = "The stash index/tree record is incomplete.";
inline constexpr std::string_view malformedRecordMessage = "The stash index/tree record is malformed.";
inline constexpr std::string_view unsupportedRecordMessage = "The stash index/tree record is unsupported.";
inline constexpr std::string_view duplicateRecordsMessage =
    "The stash index/tree contains duplicate records.";
inline constexpr std::string_view incompleteIndexFlagsMessage = "The index flags record is incomplete.";
inline constexpr std::string_view unsafeIndexFlagsPathMessage = "The index flags path is unsafe.";
inline constexpr std::string_view unverifiedIndexFlagsMessage = "The index flags could not be verified.";

// What makes two listing entries the same entry.
struct Key {
    RepositoryPath path;
    std::int64_t stage = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
};

// Reads "ls-tree -r -z --full-tree" (`isTreeListing`) or "ls-files --stage -z" output, in output order.
// Throws GitCommandFailure of the stash list request at the first record that does not read.
std::vector<StashIndexEntry> parseTreeEntries(std::string_view bytes, bool isTreeListing);

// One record without its NUL: "mode type object<TAB>path" in a tree listing, "mode object stage<TAB>path"
// in an index listing. Throws GitCommandFailure.
StashIndexEntry parseEntryRecord(std::string_view record, bool isTreeListing);

// A path the stash may write: not empty, no NUL, and no empty, ".", ".." or ".git" component.
bool isSafePath(std::string_view path) noexcept;

// Reads "ls-files --debug -z": per entry its path, a NUL and five lines, the last carrying the flags.
// Throws GitCommandFailure.
std::vector<StashIndexFlags> parseIndexFlags(std::string_view bytes);

// The paths whose index entries were registered with intent to add, in output order.
std::vector<RepositoryPath> parseIntentToAddPaths(std::string_view bytes);

// Reads "ls-files --debug -z -- <path>": false when the path is not in the index. The path in the output
// is not compared with the one asked for. Throws GitCommandFailure.
bool isIntentToAdd(std::string_view bytes);

} // namespace vandrel::GitStashObjectParser
