#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace vandrel {

// One entry of Git's index (the staging area), as the stash pipeline reads and writes it.
struct StashIndexEntry {
    RepositoryPath path;
    // Octal, as Git prints it ("100644", "100755", "120000", "160000").
    std::string mode;
    GitObjectID objectID;
    // 0 for a normal entry; 1, 2 or 3 for the base, our and their versions of an unresolved conflict.
    std::int64_t stage = 0;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashIndexEntry&, const StashIndexEntry&) = default;
};

extern template struct JSONForm<StashIndexEntry>;

// The flag word of one index entry, in Git's in-memory layout (what `ls-files --debug` prints for the
// loaded index), not the on-disk one: the extended flags sit in the high bits there.
struct StashIndexFlags {
    static constexpr std::uint32_t assumeUnchangedFlag = 0x0000'8000;
    static constexpr std::uint32_t intentToAddFlag = 0x2000'0000;
    static constexpr std::uint32_t skipWorktreeFlag = 0x4000'0000;
    // Entries with any of these do not show their working file's state in the index, so a stash
    // could save or clean something other than what the review showed.
    static constexpr std::uint32_t unsupportedFlags =
        assumeUnchangedFlag | intentToAddFlag | skipWorktreeFlag;

    RepositoryPath path;
    std::uint32_t flags = 0;

    // Registered with `add --intent-to-add`: listed in the index without staged content.
    bool isIntentToAdd() const noexcept { return (flags & intentToAddFlag) != 0; }
    bool hasUnsupportedFlags() const noexcept { return (flags & unsupportedFlags) != 0; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashIndexFlags&, const StashIndexFlags&) = default;
};

extern template struct JSONForm<StashIndexFlags>;

// The exact state of one path when a stash review was computed.
struct StashPathToken {
    RepositoryPath path;
    // Every index entry of the path, whatever its stage, in index order; empty when it is not indexed.
    std::vector<StashIndexEntry> indexEntries;
    // Absent when no file exists at the path.
    std::optional<ConflictFileVersion> worktreeVersion;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashPathToken&, const StashPathToken&) = default;
};

extern template struct JSONForm<StashPathToken>;

// Raw byte order, unsigned: "a/b" before "a/b/c" before "a0", and every byte above 0x7F after ASCII.
bool precedesInByteOrder(const RepositoryPath& first, const RepositoryPath& second) noexcept;

// The paths sorted in raw byte order, each once.
std::vector<RepositoryPath> sortedUniquePaths(std::vector<RepositoryPath> paths);

// The token of `path`: its entries taken from the whole index (`allIndexEntries`, every stage, in
// index order) and the version of its working file.
StashPathToken makeStashPathToken(RepositoryPath path, std::span<const StashIndexEntry> allIndexEntries,
                                  std::optional<ConflictFileVersion> worktreeVersion);

} // namespace vandrel
