/*
 * Checks the rules that decide what can be done with selected rows of the working copy, and which
 * row is selected afterwards. The evaluation turns a set of rows and a status into a count, four
 * permission flags and an optional message saying why nothing is allowed. The functions for the
 * next selection work on plain lists of rows in shown order, one from before the move and one from
 * after it. Most cases stand in tables that one loop runs through.
 */
#include "VandrelDomain/WorkingTree/WorkingCopySelectionRules.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace working_copy_selection_rules_tests {

using enum GitDeltaStatus;
namespace Text = WorkingCopySelectionText;

ChangeSelection row(std::string_view path, bool staged) {
    return ChangeSelection{.path = RepositoryPath::fromText(path), .staged = staged};
}

// The conflict and submodule flags keep their defaults; a test that needs one sets it on the
// result.
WorktreeChange change(std::string_view path, GitDeltaStatus index, GitDeltaStatus worktree) {
    return WorktreeChange{.path = RepositoryPath::fromText(path),
                          .originalPath = std::nullopt,
                          .indexStatus = index,
                          .worktreeStatus = worktree};
}

// The object identifier marks the branch as having a commit. A test removes it again to get a
// branch without one, where unstaging is refused.
RepositoryStatus statusWithCommit(std::vector<WorktreeChange> changes) {
    RepositoryStatus status;
    status.branch.headName = "main";
    status.branch.objectID = GitObjectID{std::string(40, 'a')};
    status.changes = std::move(changes);
    return status;
}

TEST(WorkingCopySelectionRulesTests, ReasonsComeInTheirOrder) {
    WorktreeChange rename = change("new.txt", renamed, unmodified);
    rename.originalPath = RepositoryPath::fromText("old.txt");
    // This change is in conflict and also has an original path like a rename. The message expected
    // for it below is the one for conflicts, so that reason has to come before the one for
    // unsupported files.
    WorktreeChange conflicted = change("both.txt", updatedButUnmerged, updatedButUnmerged);
    conflicted.isConflict = true;
    conflicted.originalPath = RepositoryPath::fromText("was.txt");
    WorktreeChange submodule = change("lib", unmodified, modified);
    submodule.isSubmodule = true;
    const RepositoryStatus status =
        statusWithCommit({change("m.txt", modified, modified), change("u.txt", unmodified, untracked), rename,
                          conflicted, submodule, change("t.txt", unmodified, typeChanged)});
    // A copy, so that removing the commit here leaves `status` as it is for the other cases.
    RepositoryStatus unborn = status;
    unborn.branch.objectID.reset();

    // `status` points to one of the two local statuses and `expected` views a text that lives
    // elsewhere, so both must outlive the table. No expected text means that the selection is
    // allowed.
    struct Case {
        std::unordered_set<ChangeSelection> selections;
        const RepositoryStatus* status;
        bool busy;
        std::optional<std::string> reason;
        std::optional<std::string_view> expected;
    };
    const std::string custom = "These rows cannot take file actions.";
    // The first three cases share an empty selection and take away one reason at a time: with a
    // custom reason that text wins, without it the busy message, and without that the empty one.
    // Without a commit a staged row is refused, while the last case shows that an unstaged one is
    // still allowed.
    const std::vector<Case> cases = {
        {{}, &status, true, custom, custom},
        {{}, &status, true, std::nullopt, Text::busy},
        {{}, &status, false, std::nullopt, Text::empty},
        {{row("gone.txt", false)}, &status, false, std::nullopt, Text::changed},
        {{row("m.txt", true), row("m.txt", false)}, &status, false, std::nullopt, Text::mixedSides},
        {{row("m.txt", true)}, &unborn, false, std::nullopt, Text::needsInitialCommit},
        {{row("both.txt", false)}, &status, false, std::nullopt, Text::conflicts},
        {{row("new.txt", true)}, &status, false, std::nullopt, Text::unsupported},
        {{row("lib", false)}, &status, false, std::nullopt, Text::unsupported},
        {{row("t.txt", false)}, &status, false, std::nullopt, Text::unsupported},
        {{row("m.txt", false)}, &unborn, false, std::nullopt, std::nullopt},
    };
    for (const Case& item : cases) {
        const WorkingCopySelectionEvaluation evaluation = evaluateWorkingCopySelection(
            item.selections, *item.status, item.busy, false, nullptr, item.reason);
        SCOPED_TRACE(item.expected.value_or("allowed"));
        // The count is given for refused selections too, and counts rows: the mixed case selects
        // one path on both sides and counts two.
        EXPECT_EQ(evaluation.count, static_cast<std::int64_t>(item.selections.size()));
        EXPECT_EQ(evaluation.message,
                  item.expected ? std::optional(std::string(*item.expected)) : std::nullopt);
        // A message and a permission exclude each other: where a reason is given, all four flags
        // must be off.
        if (item.expected) {
            EXPECT_FALSE(evaluation.canStage || evaluation.canUnstage || evaluation.canDiscard ||
                         evaluation.canMoveToTrash);
        }
    }
}

TEST(WorkingCopySelectionRulesTests, FlagsFollowTheSideAndTheFileKind) {
    const RepositoryStatus status =
        statusWithCommit({change("m.txt", modified, modified), change("u.txt", unmodified, untracked),
                          change("d.txt", unmodified, deleted)});
    struct Case {
        std::unordered_set<ChangeSelection> selections;
        bool operationInProgress;
        WorkingCopySelectionEvaluation expected;
    };
    // The message keeps its default, and the results are compared as whole values, so these cases
    // also check that no reason is given.
    const auto allows = [](std::int64_t count, bool stage, bool unstage, bool discard, bool trash) {
        WorkingCopySelectionEvaluation evaluation;
        evaluation.count = count;
        evaluation.canStage = stage;
        evaluation.canUnstage = unstage;
        evaluation.canDiscard = discard;
        evaluation.canMoveToTrash = trash;
        return evaluation;
    };
    // A group gets only what all its rows allow. The untracked file alone can be staged or trashed
    // and the deleted file staged or discarded, so the two together can only be staged.
    const std::vector<Case> cases = {
        {{row("m.txt", true)}, false, allows(1, false, true, false, false)},
        {{row("m.txt", false)}, false, allows(1, true, false, true, true)},
        {{row("u.txt", false)}, false, allows(1, true, false, false, true)},
        {{row("d.txt", false)}, false, allows(1, true, false, true, false)},
        {{row("u.txt", false), row("d.txt", false)}, false, allows(2, true, false, false, false)},
        // While an operation or unsaved conflict work could be lost, only staging is offered.
        {{row("m.txt", false)}, true, allows(1, true, false, false, false)},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(evaluateWorkingCopySelection(item.selections, status, false, item.operationInProgress),
                  item.expected);
    }
}

// The next row is looked for on the side the moved row came from. An unknown row such as x
// therefore gives a, the first unstaged row, and not s, which comes earlier in the list but is
// staged.
TEST(WorkingCopySelectionRulesTests, SelectionAfterMoveGoesOnDownTheSideThenUp) {
    const std::vector<ChangeSelection> before = {row("s", true), row("a", false), row("b", false),
                                                 row("c", false)};
    // Drops the unstaged row of the path and keeps the order of the rest, which gives the list as
    // shown after the move.
    const auto without = [&](std::string_view path) {
        std::vector<ChangeSelection> after;
        for (const ChangeSelection& occurrence : before) {
            if (occurrence != row(path, false)) {
                after.push_back(occurrence);
            }
        }
        return after;
    };
    EXPECT_EQ(workingCopySelectionAfterMove(row("b", false).path, false, before, without("b")),
              row("c", false));
    // Nothing follows c on its side, so the search turns upwards and finds b.
    EXPECT_EQ(workingCopySelectionAfterMove(row("c", false).path, false, before, without("c")),
              row("b", false));
    const std::vector<ChangeSelection> only = {row("a", false)};
    EXPECT_EQ(workingCopySelectionAfterMove(row("a", false).path, false, only, {}), std::nullopt);
    // A row that was not shown before picks the first row still shown.
    EXPECT_EQ(workingCopySelectionAfterMove(row("x", false).path, false, before, before), row("a", false));
}

// With 2 and 3 moved the walk starts at 3 and finds 4. With 4 and 5 moved nothing lies below 5, so
// it goes up, passes over 4, which has moved too, and stops at 3.
TEST(WorkingCopySelectionRulesTests, GroupMoveWalksFromTheLastMovedRow) {
    std::vector<ChangeSelection> before;
    for (const char* path : {"1", "2", "3", "4", "5"}) {
        before.push_back(row(path, false));
    }
    const auto after = [&](std::unordered_set<ChangeSelection> moved) {
        std::vector<ChangeSelection> rows;
        for (const ChangeSelection& occurrence : before) {
            if (!moved.contains(occurrence)) {
                rows.push_back(occurrence);
            }
        }
        return rows;
    };
    const std::unordered_set<ChangeSelection> middle = {row("2", false), row("3", false)};
    EXPECT_EQ(workingCopySelectionAfterGroupMove(middle, before, after(middle)), row("4", false));
    const std::unordered_set<ChangeSelection> last = {row("4", false), row("5", false)};
    EXPECT_EQ(workingCopySelectionAfterGroupMove(last, before, after(last)), row("3", false));
    const std::unordered_set<ChangeSelection> all(before.begin(), before.end());
    EXPECT_EQ(workingCopySelectionAfterGroupMove(all, before, {}), std::nullopt);
    // Rows from both sides give no next selection, even though the list is unchanged and row 1 is
    // still in it.
    EXPECT_EQ(workingCopySelectionAfterGroupMove({row("1", false), row("1", true)}, before, before),
              std::nullopt);
}

TEST(WorkingCopySelectionRulesTests, AdjacentSelectionStopsAtTheEnds) {
    const std::vector<ChangeSelection> rows = {row("a", true), row("b", false), row("c", false)};
    // The step goes over the border between the sides: the staged row a is followed by the
    // unstaged row b.
    EXPECT_EQ(adjacentWorkingCopySelection(rows, row("a", true), 1), row("b", false));
    EXPECT_EQ(adjacentWorkingCopySelection(rows, row("a", true), -1), std::nullopt);
    EXPECT_EQ(adjacentWorkingCopySelection(rows, row("c", false), 1), std::nullopt);
    // Without a current row, a step back starts at the end of the list. A current row that is no
    // longer listed is treated the same way, so in the next line a step forward gives the first
    // row.
    EXPECT_EQ(adjacentWorkingCopySelection(rows, std::nullopt, -1), row("c", false));
    EXPECT_EQ(adjacentWorkingCopySelection(rows, row("gone", false), 1), row("a", true));
    // A step of two from a would reach c, which exists, but the answer is still none.
    EXPECT_EQ(adjacentWorkingCopySelection(rows, row("a", true), 2), std::nullopt);
    EXPECT_EQ(adjacentWorkingCopySelection({}, std::nullopt, 1), std::nullopt);
}

} // namespace working_copy_selection_rules_tests
} // namespace vandrel
