#pragma once

#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::GitConflictIndexParser {

// Reads "ls-files --unmerged -z" or "ls-files --stage -z" for one path: the entries sorted by stage, or
// nothing unless every entry is complete and exact (NUL-ended, the requested path, a full object name,
// an index mode, a stage from 1 to 3 or from 0 when `allowsStageZero`, no stage twice).
std::optional<std::vector<ConflictIndexEntry>> parse(std::string_view bytes, const RepositoryPath& path,
                                                     bool allowsStageZero);

} // namespace vandrel::GitConflictIndexParser
