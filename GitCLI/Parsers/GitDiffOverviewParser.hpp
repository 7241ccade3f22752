#pragma once

#include "VandrelDomain/Diff/DiffRequest.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::GitDiffOverviewParser {

// Reads a diff with "--raw --numstat -z": one summary per raw record, with the counts of its numstat
// record. Never fails; paths are the raw bytes of the output.
std::vector<DiffFileSummary> parse(std::string_view bytes);

// The kind for a raw status token ("M", "R087", ...), by its first character.
DiffFileChangeKind changeKind(std::string_view token) noexcept;

// A numstat count: nothing for "-" (a binary file) or anything that is not a decimal integer.
std::optional<std::int64_t> parseCount(std::string_view text) noexcept;

} // namespace vandrel::GitDiffOverviewParser
