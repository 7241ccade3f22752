#pragma once

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the merge, rebase, cherry-pick, revert or bisect that Git has stopped in the middle of, from the
// marker files Git leaves in the Git directory, without running Git. Nothing here fails: a missing,
// unreadable, oversized or non-UTF-8 file counts as absent.
namespace vandrel::GitOperationStateReader {

// The largest marker file read; a larger one counts as absent.
inline constexpr std::size_t maximumMarkerFileBytes = 16'384;

inline constexpr std::string_view malformedMergeMessage =
    "Merge metadata is malformed or exceeds the supported size. Inspect the repository before continuing.";
inline constexpr std::string_view unavailableMergeDestinationMessage =
    "The original HEAD or destination branch is unavailable. Vandrel cannot complete or abort this merge "
    "safely.";
inline constexpr std::string_view multipleMergeHeadsMessage =
    "This external merge has multiple incoming heads. Vandrel cannot complete or abort it safely.";

// The operation in progress in the (per-worktree) Git directory, or nothing when none is. Markers are
// tested in a fixed order, merge, cherry-pick, revert, rebase-merge, rebase-apply, bisect, and the
// first one present decides.
std::optional<RepositoryOperationContext> readOperationState(const std::filesystem::path& gitDirectory);

// The file readers beneath it.
std::optional<std::string> readSmallTextFile(const std::filesystem::path& file);
std::optional<std::string> readObjectIDFile(const std::filesystem::path& file);
std::optional<GitReferenceName> readReferenceFile(const std::filesystem::path& file);
std::optional<std::string> readFirstLine(const std::filesystem::path& file);
std::optional<std::int64_t> readIntegerFile(const std::filesystem::path& file);

// The first non-empty line of the text, split at every line break Unicode knows; untrimmed.
std::optional<std::string_view> firstNonEmptyLine(std::string_view text);

// The commits a rebase's todo ("rebase-merge/git-rebase-todo") still picks, in order: the object of
// every pick, reword, edit, squash and fixup line, by full object ID. Other lines (exec, label, merge,
// comments) pick no commit of their own and are passed over.
std::vector<std::string> rebaseTodoCommits(std::string_view todo);

} // namespace vandrel::GitOperationStateReader
