#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::GitHistoryParser {

// The log format this parser reads: per commit 0x1E, then object ID, parents, author name, author
// e-mail, author time, decorations, subject, signature letter and committer time, each NUL-ended.
inline constexpr std::string_view formatArgument =
    "--format=%x1e%H%x00%P%x00%an%x00%ae%x00%at%x00%D%x00%s%x00%G?%x00%ct%x00";

// Reads the history read's output (records begun by 0x1E, nine NUL-ended fields each). Records that
// cannot be read are left out; the others keep Git's order.
std::vector<CommitSummary> parse(std::string_view bytes);

// One record's fields, or nothing when it names no commit.
std::optional<CommitSummary> parseRecord(const std::vector<std::string_view>& fields);

} // namespace vandrel::GitHistoryParser

namespace vandrel {

// Reads the rebase commit list (records begun by 0x1E: object ID, NUL, subject, NUL).
std::vector<RebaseCommit> parseSeparatedRecords(std::string_view bytes);

} // namespace vandrel
