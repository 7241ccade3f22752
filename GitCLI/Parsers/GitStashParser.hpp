#pragma once

#include "VandrelDomain/WorkingTree/StashEntry.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::GitStashParser {

// The stash list format this parser reads: reflog name, commit, reflog subject and author time, the
// last ended by 0x1E instead of NUL.
inline constexpr std::string_view formatArgument = "--format=%gd%x00%H%x00%gs%x00%at%x1e";

// Reads the stash list read's output (four fields per entry, NUL between them, 0x1E after the last).
// Entries that cannot be read are left out; the others keep Git's order.
std::vector<StashEntry> parse(std::string_view bytes);

// One record's fields, or nothing when it names no stash.
std::optional<StashEntry> parseRecord(const std::vector<std::string_view>& fields);

// The number between the first "{" and the first "}" of a reflog name such as "stash@{3}".
std::optional<std::int64_t> stashIndex(std::string_view referenceName);

} // namespace vandrel::GitStashParser
