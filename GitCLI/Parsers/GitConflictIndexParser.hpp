#pragma once

#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::GitConflictIndexParser {

// Reads "ls-files --unmerged -z" or "ls-files --stage -z" for one path: the entries sorted by stage, or
// nothing unless every entry is complete and exact (NUL-ended, the requested path, a full object name,
// an index mode, a stage from 1 to 3 or from 0 when `allowsStageZero`, no stage twice).
std::optional<std::vector<ConflictIndexEntry>> parse(std::string_view bytes, const RepositoryPath& path,
                                                     bool allowsStageZero);

// Reads "check-attr -z conflict-marker-size" for one path: the length of the markers Git writes, as
// Git takes it (the leading number of the value when positive, else the default of seven), or nothing
// unless the answer is one complete record for the requested path and attribute.
std::optional<std::int64_t> markerSize(std::string_view bytes, const RepositoryPath& path);

} // namespace vandrel::GitConflictIndexParser
