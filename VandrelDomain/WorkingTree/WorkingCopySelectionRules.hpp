#pragma once

// What a selection of working-copy rows allows, and where the selection goes once rows leave their
// side. Pure functions: they read their arguments and change nothing.

#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vandrel {

namespace WorkingCopySelectionText {
inline constexpr std::string_view busy = "Wait for the current operation to finish.";
inline constexpr std::string_view empty = "Select one or more files.";
inline constexpr std::string_view changed = "The selected files changed. Select them again.";
inline constexpr std::string_view mixedSides = "Select files from either Staged or Unstaged, not both.";
inline constexpr std::string_view needsInitialCommit =
    "This repository needs an initial commit before these files can be unstaged together.";
inline constexpr std::string_view conflicts = "Resolve the selected conflicts individually first.";
inline constexpr std::string_view unsupported =
    "Review renames, submodules and unsupported file types separately.";
} // namespace WorkingCopySelectionText

// Which file actions a selection allows; with a message, none.
struct WorkingCopySelectionEvaluation {
    std::int64_t count = 0;
    bool canStage = false;
    bool canUnstage = false;
    bool canDiscard = false;
    bool canMoveToTrash = false;
    std::optional<std::string> message;

    friend bool operator==(const WorkingCopySelectionEvaluation&,
                           const WorkingCopySelectionEvaluation&) = default;
};

// `files` is the model the rows were chosen from (built from `status` when absent). `isBusy` stands for
// every reason of the caller's own to refuse; `operationInProgress` withholds Discard and Move to Trash
// while an operation or unsaved conflict work could be lost. A `blockedReason` wins over every test.
WorkingCopySelectionEvaluation
evaluateWorkingCopySelection(const std::unordered_set<ChangeSelection>& selections,
                             const RepositoryStatus& status, bool isBusy, bool operationInProgress,
                             const WorkingCopyFiles* files = nullptr,
                             const std::optional<std::string>& blockedReason = std::nullopt);

// The row to select after the row (path, staged) left its side: the next row of that side that is
// still shown, else the nearest one before it, else the first row of that side now shown.
std::optional<ChangeSelection> workingCopySelectionAfterMove(const RepositoryPath& path, bool staged,
                                                             std::span<const ChangeSelection> before,
                                                             std::span<const ChangeSelection> after);

// The same after several rows of one side left it, walking from the last of them; none for a
// selection that spans both sides.
std::optional<ChangeSelection>
workingCopySelectionAfterGroupMove(const std::unordered_set<ChangeSelection>& selections,
                                   std::span<const ChangeSelection> before,
                                   std::span<const ChangeSelection> after);

// The previous (-1) or next (+1) row; from no row or a row not listed, the last or the first.
std::optional<ChangeSelection> adjacentWorkingCopySelection(std::span<const ChangeSelection> occurrences,
                                                            const std::optional<ChangeSelection>& current,
                                                            int offset);

} // namespace vandrel
