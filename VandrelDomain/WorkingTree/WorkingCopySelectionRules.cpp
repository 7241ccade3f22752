/*
 * Decides what a selection of working-copy rows may do and which row to select next. The
 * evaluation runs its checks in a fixed order and the first refusal gives the message; later steps
 * rely on what earlier checks ruled out. After rows move, the next selection is sought on the same
 * side, first below the old position, then above it, then at the top of the new list. The
 * functions keep no state, so the caller supplies the row lists from before and after the change.
 */
#include "VandrelDomain/WorkingTree/WorkingCopySelectionRules.hpp"

#include <algorithm>
#include <vector>

namespace vandrel {
namespace {

// Both statuses count, whichever side is selected: a file renamed in the index is refused even
// when just its unstaged edit is chosen.
bool isUnsupportedForBatch(const WorktreeChange& change) {
    const auto unsupported = [](GitDeltaStatus status) {
        return status == GitDeltaStatus::copied || status == GitDeltaStatus::renamed ||
               status == GitDeltaStatus::typeChanged || status == GitDeltaStatus::ignored ||
               status == GitDeltaStatus::unknown;
    };
    return change.originalPath || change.isSubmodule || unsupported(change.indexStatus) ||
           unsupported(change.worktreeStatus);
}

// Keeps the display order, which the searches for a neighbouring row depend on.
std::vector<ChangeSelection> rowsOfSide(std::span<const ChangeSelection> rows, bool staged) {
    std::vector<ChangeSelection> kept;
    for (const ChangeSelection& row : rows) {
        if (row.staged == staged) {
            kept.push_back(row);
        }
    }
    return kept;
}

} // namespace

WorkingCopySelectionEvaluation
evaluateWorkingCopySelection(const std::unordered_set<ChangeSelection>& selections,
                             const RepositoryStatus& status, bool isBusy, bool operationInProgress,
                             const WorkingCopyFiles* files, const std::optional<std::string>& blockedReason) {
    // Declared outside the branch so that the file set lives to the end of the function; the files
    // pointer and the entries below point into it.
    std::optional<WorkingCopyFiles> built;
    if (files == nullptr) {
        built = WorkingCopyFiles::build(status);
        files = &*built;
    }
    std::vector<const WorktreeChange*> entries;
    entries.reserve(selections.size());
    for (const ChangeSelection& selection : selections) {
        // A path the status no longer holds is skipped here and refused by the availability check
        // below. A path selected on both sides gives the same entry twice.
        if (const WorktreeChange* found = files->changeFor(selection.path)) {
            entries.push_back(found);
        }
    }
    const bool anyStaged = std::any_of(selections.begin(), selections.end(),
                                       [](const ChangeSelection& selection) { return selection.staged; });
    const bool anyUnstaged = std::any_of(selections.begin(), selections.end(),
                                         [](const ChangeSelection& selection) { return !selection.staged; });
    const auto anyEntry = [&](auto predicate) {
        return std::any_of(entries.begin(), entries.end(), predicate);
    };

    WorkingCopySelectionEvaluation evaluation;
    // Set before any check, so a refusal still reports how many rows are selected.
    evaluation.count = static_cast<std::int64_t>(selections.size());
    const auto refuse = [&](std::string_view message) {
        evaluation.message = std::string(message);
        return evaluation;
    };
    // The caller's reason comes before every other message, even for a busy repository or an empty
    // selection.
    if (blockedReason) {
        evaluation.message = blockedReason;
        return evaluation;
    }
    if (isBusy) {
        return refuse(WorkingCopySelectionText::busy);
    }
    if (selections.empty()) {
        return refuse(WorkingCopySelectionText::empty);
    }
    // The side is checked as well as the path: a file selected as staged that now has just
    // unstaged edits counts as changed. Past this point every selection has its entry.
    if (std::any_of(selections.begin(), selections.end(), [&](const ChangeSelection& selection) {
            return !files->available.contains(selection);
        })) {
        return refuse(WorkingCopySelectionText::changed);
    }
    // With empty and mixed selections refused, exactly one of the two flags is true from here on.
    if (anyStaged && anyUnstaged) {
        return refuse(WorkingCopySelectionText::mixedSides);
    }
    // Unstaging needs a HEAD commit, and without an object ID the branch has none.
    if (anyStaged && !status.branch.objectID) {
        return refuse(WorkingCopySelectionText::needsInitialCommit);
    }
    if (anyEntry([](const WorktreeChange* change) { return change->isConflict; })) {
        return refuse(WorkingCopySelectionText::conflicts);
    }
    if (anyEntry([](const WorktreeChange* change) { return isUnsupportedForBatch(*change); })) {
        return refuse(WorkingCopySelectionText::unsupported);
    }
    // An operation in progress does not block staging or unstaging, just the two actions below.
    evaluation.canStage = anyUnstaged;
    evaluation.canUnstage = anyStaged;
    if (anyUnstaged && !operationInProgress) {
        // An untracked file has no index version to restore, and a deleted one leaves no file to
        // move. One modified and one untracked file together can be staged or moved to Trash, but
        // not discarded.
        evaluation.canDiscard = !anyEntry(
            [](const WorktreeChange* change) { return change->worktreeStatus == GitDeltaStatus::untracked; });
        evaluation.canMoveToTrash = !anyEntry(
            [](const WorktreeChange* change) { return change->worktreeStatus == GitDeltaStatus::deleted; });
    }
    return evaluation;
}

std::optional<ChangeSelection> workingCopySelectionAfterMove(const RepositoryPath& path, bool staged,
                                                             std::span<const ChangeSelection> before,
                                                             std::span<const ChangeSelection> after) {
    const std::vector<ChangeSelection> oldRows = rowsOfSide(before, staged);
    const std::vector<ChangeSelection> newRows = rowsOfSide(after, staged);
    const std::unordered_set<ChangeSelection> shown(newRows.begin(), newRows.end());
    const auto firstShown = [&]() -> std::optional<ChangeSelection> {
        return newRows.empty() ? std::nullopt : std::optional(newRows.front());
    };
    const auto position =
        std::find(oldRows.begin(), oldRows.end(), ChangeSelection{.path = path, .staged = staged});
    // Without an old position there are no neighbours to look for.
    if (position == oldRows.end()) {
        return firstShown();
    }
    // With old rows a, b, c, d, moving b picks c if it is still shown, otherwise d. If neither is,
    // the loop below tries a.
    for (auto next = position + 1; next != oldRows.end(); ++next) {
        if (shown.contains(*next)) {
            return *next;
        }
    }
    // Steps back before testing, so the moved row itself is passed over by both loops. It can
    // still be returned by the fallback if it heads the new list.
    for (auto previous = position; previous != oldRows.begin();) {
        --previous;
        if (shown.contains(*previous)) {
            return *previous;
        }
    }
    return firstShown();
}

std::optional<ChangeSelection>
workingCopySelectionAfterGroupMove(const std::unordered_set<ChangeSelection>& selections,
                                   std::span<const ChangeSelection> before,
                                   std::span<const ChangeSelection> after) {
    if (selections.empty()) {
        return std::nullopt;
    }
    // The set has no order, so this may be any element. That is enough, because a selection with
    // both sides is refused next.
    const bool staged = selections.begin()->staged;
    if (std::any_of(selections.begin(), selections.end(),
                    [&](const ChangeSelection& selection) { return selection.staged != staged; })) {
        return std::nullopt;
    }
    const std::vector<ChangeSelection> oldRows = rowsOfSide(before, staged);
    const std::vector<ChangeSelection> newRows = rowsOfSide(after, staged);
    const std::unordered_set<ChangeSelection> shown(newRows.begin(), newRows.end());
    // Searching backwards finds the selected row lowest in the list. With rows a to e and b and d
    // selected, d is the anchor, so e is tried first, then c, then a.
    const auto anchor = std::find_if(oldRows.rbegin(), oldRows.rend(),
                                     [&](const ChangeSelection& row) { return selections.contains(row); });
    if (anchor == oldRows.rend()) {
        return std::nullopt;
    }
    const auto candidate = [&](const ChangeSelection& row) {
        // Selected rows are passed over even if they are still shown, as when a file stayed on its
        // side.
        return shown.contains(row) && !selections.contains(row);
    };
    // The base of a reverse iterator is one past its element, so an anchor at index 3 has base 4,
    // and subtracting one returns to 3.
    const auto anchorPosition = anchor.base() - 1;
    for (auto next = anchorPosition + 1; next != oldRows.end(); ++next) {
        if (candidate(*next)) {
            return *next;
        }
    }
    for (auto previous = anchorPosition; previous != oldRows.begin();) {
        --previous;
        if (candidate(*previous)) {
            return *previous;
        }
    }
    // With no unselected neighbour left, the top row is taken, even if it belongs to the
    // selection.
    return newRows.empty() ? std::nullopt : std::optional(newRows.front());
}

std::optional<ChangeSelection> adjacentWorkingCopySelection(std::span<const ChangeSelection> occurrences,
                                                            const std::optional<ChangeSelection>& current,
                                                            int offset) {
    // Only single steps are accepted; another offset gives no selection, as an empty list does.
    if (occurrences.empty() || (offset != 1 && offset != -1)) {
        return std::nullopt;
    }
    const auto position =
        current ? std::find(occurrences.begin(), occurrences.end(), *current) : occurrences.end();
    // With no current row, or one that is gone, a step forward starts at the first row and a step
    // back at the last.
    if (position == occurrences.end()) {
        return offset == 1 ? occurrences.front() : occurrences.back();
    }
    // The sum is signed, so stepping back from row 0 gives -1 and is refused instead of wrapping.
    // With three rows, a step from index 2 to 3 is refused too, so the selection stops at the
    // ends.
    const auto index = (position - occurrences.begin()) + offset;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(occurrences.size())) {
        return std::nullopt;
    }
    return occurrences[static_cast<std::size_t>(index)];
}

} // namespace vandrel
