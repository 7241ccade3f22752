/*
 * Feeds key, mouse and menu events to a file list and checks what becomes of them in the list, the
 * store and the Git index. The workspace tests first build a repository with a merge conflict,
 * then open it, then act. A choice travels in two steps: the list holds it as pending, and a later
 * turn of the event loop hands it to the store, so many checks depend on whether events have run
 * in between. The closing tests need no workspace: they fill a bare list through its inputs or
 * call the text functions directly.
 */
#include "VandrelUI/Operation/tests/OperationWorkspaceTestSupport.hpp"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>

namespace vandrel {
namespace operation_file_list_tests {

using operation_testing::OperationWorkspaceFixture;
using testing::eventually;

class OperationFileListTests : public OperationWorkspaceFixture {
protected:
    // Clicks the row of the file on its side.
    void clickRow(const std::string& path, bool staged = false) {
        // Outstanding work must finish first, because the row number and rectangle taken below
        // hold only for the rows as they stand now.
        settle();
        const std::optional<int> row = list()->rowOf({.path = RepositoryPath::fromText(path), .staged = staged});
        // A failed ASSERT leaves only this helper, not the test that called it; the caller carries
        // on without a click.
        ASSERT_TRUE(row) << path;
        const QModelIndex index = list()->fileModel()->index(*row);
        // A row outside the viewport has a rectangle outside it too, so without scrolling the
        // click would miss the row.
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString(),
                        autoRepeat);
        // sendEvent delivers directly and returns after the list has handled the key, so a caller
        // can look at the pending choice before the event loop has passed it on.
        QApplication::sendEvent(list(), &event);
    }

    // Settles before reading, so a pending choice has had its chance to reach the store. Tests
    // that check the moment before the handover read store_->selectedChange() directly instead.
    std::optional<ChangeSelection> shownChange() const {
        settle();
        return store_->selectedChange();
    }

    static ChangeSelection unstaged(const char* path) { return {.path = RepositoryPath::fromText(path), .staged = false}; }

    std::string cached() const { return git({"diff", "--cached", "--name-only"}); }
};

class StagedDisclosureTests : public OperationFileListTests, public ::testing::WithParamInterface<int> {};

// A first status with more than six staged files folds them; six stay open.
TEST_P(StagedDisclosureTests, MoreThanSixStagedFilesStartCollapsed) {
    const int staged = GetParam();
    std::vector<std::string> added;
    // With six or seven files the index stays a single digit, so name order matches creation order
    // and added.back() is also the last row of the section.
    for (int index = 0; index < staged; ++index) {
        added.push_back("new" + std::to_string(index) + ".txt");
    }
    conflictingTopic({"a.txt"}, added);
    mergedWithGit();
    opened();
    ASSERT_NE(list(), nullptr);
    const std::vector<std::string> shown = rows();
    const bool collapsed = staged > 6;
    EXPECT_EQ(list()->expandedSections().contains(OperationFileSection::staged), !collapsed);
    // The fixed four rows are the three headers and a.txt. Six staged files give 4 + 6 = 10 rows
    // ending in new5.txt; seven give just 4, ending in "Staged 7".
    EXPECT_EQ(shown.size(), 4U + (collapsed ? 0U : static_cast<std::size_t>(staged)));
    EXPECT_EQ(shown.back(), collapsed ? "Staged " + std::to_string(staged) : added.back());
    if (!collapsed) {
        return;
    }
    // The store choosing a file of the folded section opens it and selects the file.
    store_->selectChange(ChangeSelection{.path = RepositoryPath::fromText(added.back()), .staged = true});
    ASSERT_TRUE(eventually([&] { return list()->expandedSections().contains(OperationFileSection::staged); }));
    EXPECT_EQ(rows().back(), added.back());
    ASSERT_EQ(list()->selectionModel()->selectedRows().size(), 1);
    // Once opened, the list has 4 + 7 = 11 rows, so the chosen file sits on row 10.
    EXPECT_EQ(list()->selectionModel()->selectedRows().front().row(), static_cast<int>(rows().size()) - 1);
}

// Six and seven lie on either side of the folding limit, so a shift of the limit by one in either
// direction fails a case.
INSTANTIATE_TEST_SUITE_P(Counts, StagedDisclosureTests, ::testing::Values(6, 7));

// Up and Down move over file rows only; a click hands the file over one turn later; Space stages the
// chosen unstaged file once, however long it is held, and leaves a conflicted one alone.
TEST_F(OperationFileListTests, KeysMoveOverFilesAndSpaceStagesTheChosenFileOnce) {
    conflictingTopic({"a.txt"});
    mergedWithGit();
    repository_.writeFile("u.txt", "untracked\n");
    opened();
    ASSERT_EQ(rows(), (std::vector<std::string>{"Conflicts 1", "a.txt", "Needs Staging 1", "u.txt", "Staged 0"}));
    // The store selects the first conflict of the operation it opens on.
    ASSERT_TRUE(eventually([&] { return shownChange() == unstaged("a.txt"); }));
    list()->setFocus();

    // Return asks the conflict editor for the focus.
    const std::uint64_t focusRequests = store_->conflictEditorFocusRequest();
    press(Qt::Key_Return);
    EXPECT_EQ(store_->conflictEditorFocusRequest(), focusRequests + 1);

    // Space on a conflicted file does nothing.
    press(Qt::Key_Space);
    settle();
    EXPECT_FALSE(store_->isLoading());
    // ls-files -u prints only unmerged entries. Staging a.txt would have resolved them and left
    // this output empty.
    EXPECT_NE(git({"ls-files", "-u", "a.txt"}), "");

    // The row below a.txt is the "Needs Staging 1" header, so this one key press has to go from
    // row 1 to row 3.
    press(Qt::Key_Down);
    EXPECT_EQ(list()->pendingSelection(), unstaged("u.txt"));
    EXPECT_EQ(store_->selectedChange(), unstaged("a.txt"));
    ASSERT_TRUE(eventually([&] { return shownChange() == unstaged("u.txt"); }));
    // Below u.txt there is only the header of the empty staged section, so the choice has to stay
    // put. Up from a.txt meets the same limit at the top header.
    press(Qt::Key_Down);
    EXPECT_EQ(shownChange(), unstaged("u.txt"));
    press(Qt::Key_Up);
    ASSERT_TRUE(eventually([&] { return shownChange() == unstaged("a.txt"); }));
    press(Qt::Key_Up);
    EXPECT_EQ(shownChange(), unstaged("a.txt"));

    // A click is noted at once and handed over on the next turn.
    const std::uint64_t revision = store_->fileSelectionRevision();
    clickRow("u.txt");
    // The revision rises within the click itself, while the store still reports the old file; the
    // next checks pin down that gap.
    EXPECT_GT(store_->fileSelectionRevision(), revision);
    EXPECT_EQ(store_->selectedChange(), unstaged("a.txt"));
    // A single pass of the event loop, rather than settle(), shows that the handover takes no
    // longer than one turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(store_->selectedChange(), unstaged("u.txt"));
    settle();

    // Held down, Space stages once.
    press(Qt::Key_Space);
    // These repeats arrive straight after the first press, before the test has waited for any
    // staging to finish.
    press(Qt::Key_Space, Qt::NoModifier, true);
    press(Qt::Key_Space, Qt::NoModifier, true);
    ASSERT_TRUE(eventually([&] {
        return !store_->isLoading() && !store_->isBusy() && cached().find("u.txt") != std::string::npos;
    }));
    settle();
    // By now u.txt is in the index, so a repeat taken for a new press could toggle it back out.
    press(Qt::Key_Space, Qt::NoModifier, true);
    settle();
    EXPECT_FALSE(store_->isLoading());
    EXPECT_NE(cached().find("u.txt"), std::string::npos);
    // The index is already right here, but the rows may follow later, so they get a wait of their
    // own.
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> shown = rows();
        return std::find(shown.begin(), shown.end(), "Staged 1") != shown.end();
    }));
}

// Inserting rows above the first visible one keeps that row where it was on screen; a refresh that
// changes no row replaces none; the copy menu belongs to file rows only.
TEST_F(OperationFileListTests, RowsInsertedAboveKeepTheFirstVisibleRowInPlace) {
    conflictingTopic({"a.txt"});
    mergedWithGit();
    for (int index = 0; index < 60; ++index) {
        // Starting at 100 keeps three digits in every name, m100 to m159, so text order equals
        // number order. The b files written later sort ahead of all of them.
        repository_.writeFile("m" + std::to_string(100 + index) + ".txt", "untracked\n");
    }
    opened();
    ASSERT_GT(list()->verticalScrollBar()->maximum(), 0);
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum() / 2 + 7);
    settle();
    const QModelIndex top = list()->indexAt(QPoint(1, 1));
    ASSERT_TRUE(top.isValid());
    // The anchor is a copy, so it still identifies the file after the refresh has replaced the
    // model's rows.
    const OperationFileRow anchor = list()->fileModel()->rows()[static_cast<std::size_t>(top.row())];
    const int offset = list()->visualRect(top).top();
    ASSERT_FALSE(anchor.isGroup);

    const int resets = list()->fileModel()->resetCount();
    refreshedWindow();
    // The reset count is the evidence that an unchanged status left the model alone; comparing row
    // contents would not reveal a needless reset.
    EXPECT_EQ(list()->fileModel()->resetCount(), resets);

    for (int index = 0; index < 8; ++index) {
        repository_.writeFile("b" + std::to_string(index) + ".txt", "untracked\n");
    }
    refreshedWindow();
    ASSERT_TRUE(eventually([&] { return list()->fileModel()->resetCount() > resets; }));
    const std::optional<int> moved = list()->rowOf(anchor.selection());
    ASSERT_TRUE(moved);
    // The row number has to grow while the screen position stays the same: the two checks below
    // want the same file at the top, cut off by the same number of pixels.
    EXPECT_GT(*moved, top.row());
    EXPECT_EQ(list()->indexAt(QPoint(1, 1)).row(), *moved);
    EXPECT_EQ(list()->visualRect(list()->fileModel()->index(*moved)).top(), offset);

    // A header gives no menu; a file gives the two copy actions.
    EXPECT_EQ(list()->contextMenuForRow(0), nullptr);
    const QRect fileRect = list()->visualRect(list()->fileModel()->index(*moved));
    // The event goes to the viewport, whose coordinates visualRect uses; the global position is
    // derived from the same point.
    QContextMenuEvent event(QContextMenuEvent::Mouse, fileRect.center(), list()->viewport()->mapToGlobal(fileRect.center()));
    QApplication::sendEvent(list()->viewport(), &event);
    QMenu* menu = nullptr;
    ASSERT_TRUE(eventually([&] {
        menu = list()->findChild<QMenu*>("vandrel.operation.files.menu");
        return menu != nullptr;
    }));
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles << action->text();
    }
    EXPECT_EQ(titles, (QStringList{"Copy Filename", "Copy File Path"}));
    menu->close();
}

// Group rows are never selected: a click on one folds its section and drops a pending choice.
TEST_F(OperationFileListTests, AHeaderClickFoldsItsSectionAndDropsAPendingChoice) {
    conflictingTopic({"a.txt"});
    mergedWithGit();
    repository_.writeFile("u.txt", "untracked\n");
    opened();
    ASSERT_TRUE(eventually([&] { return shownChange() == unstaged("a.txt"); }));
    list()->setFocus();
    press(Qt::Key_Down);
    ASSERT_EQ(list()->pendingSelection(), unstaged("u.txt"));
    // Row 2 is the "Needs Staging 1" header. Nothing has settled since the Down key, so u.txt is
    // still pending when the click lands.
    const QRect header = list()->visualRect(list()->fileModel()->index(2));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(list()->pendingSelection(), std::nullopt);
    settle();
    EXPECT_EQ(store_->selectedChange(), unstaged("a.txt"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Conflicts 1", "a.txt", "Needs Staging 1", "Staged 0"}));
    EXPECT_EQ(list()->selectionModel()->selectedRows().size(), 1);
    // The selection returns to a.txt on row 1, in line with the store, which never received u.txt.
    EXPECT_EQ(list()->selectionModel()->selectedRows().front().row(), 1);
    // An empty section's header does nothing.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(list()->fileModel()->index(3)).center());
    EXPECT_TRUE(list()->expandedSections().contains(OperationFileSection::staged));
    // Headers and files are 28 and 44 high, 24 and 36 in compact density.
    EXPECT_EQ(list()->visualRect(list()->fileModel()->index(0)).height(), 28);
    EXPECT_EQ(list()->visualRect(list()->fileModel()->index(1)).height(), 44);
    // Taken before the density changes, so the wait below can tell that the model was reset before
    // the new heights are read.
    const int resets = list()->fileModel()->resetCount();
    theme_->setDensity(VandrelDensity::compact);
    ASSERT_TRUE(eventually([&] { return list()->fileModel()->resetCount() > resets; }));
    EXPECT_EQ(list()->visualRect(list()->fileModel()->index(0)).height(), 24);
    EXPECT_EQ(list()->visualRect(list()->fileModel()->index(1)).height(), 36);
}

// Space toggles the chosen file only without modifiers, only when staging may change, never for a repeat.
TEST(OperationFileListKeys, SpaceActsOnlyUnmodifiedOnceAndWhenStagingMayChange) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool canStage;
        bool autoRepeat;
        int toggles;
    };
    // The keypad flag counts as no modifier, so that case still expects one toggle. The last two
    // cases each alter one other condition: staging not allowed, and a repeated key.
    const std::vector<Case> cases{{Qt::NoModifier, true, false, 1},     {Qt::KeypadModifier, true, false, 1},
                                  {Qt::ControlModifier, true, false, 0}, {Qt::ShiftModifier, true, false, 0},
                                  {Qt::AltModifier, true, false, 0},     {Qt::MetaModifier, true, false, 0},
                                  {Qt::NoModifier, false, false, 0},     {Qt::NoModifier, true, true, 0}};
    const ChangeSelection chosen{.path = RepositoryPath::fromText("u.txt"), .staged = false};
    for (const Case& c : cases) {
        // Each case gets a new list, so neither selection nor key state carries over from the one
        // before.
        OperationFileList list;
        int toggles = 0;
        OperationFileList::Inputs inputs;
        inputs.files.needsStaging = {WorktreeChange{.path = chosen.path, .indexStatus = GitDeltaStatus::untracked,
                                                    .worktreeStatus = GitDeltaStatus::untracked}};
        inputs.selected = chosen;
        inputs.canStage = c.canStage;
        // The callback refers to the local counter, so it may run only within this pass of the
        // loop; the event below is delivered synchronously.
        inputs.toggleStaging = [&](const ChangeSelection& selection) {
            EXPECT_EQ(selection, chosen);
            ++toggles;
        };
        list.setInputs(std::move(inputs));
        // Without a selected row Space would have nothing to toggle, and the cases that expect
        // zero would pass for the wrong reason.
        ASSERT_EQ(list.selectionModel()->selectedRows().size(), 1);
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Space, c.modifiers, QStringLiteral(" "), c.autoRepeat);
        QApplication::sendEvent(&list, &event);
        EXPECT_EQ(toggles, c.toggles) << c.modifiers.toInt() << " " << c.canStage << " " << c.autoRepeat;
    }
}

TEST(OperationFileCells, TextsNameTheFolderAndTheState) {
    const auto cell = [](const char* path, OperationFileSection section, GitDeltaStatus index, GitDeltaStatus worktree) {
        return operationFileCellTexts(OperationFileRow::file(
            section, WorktreeChange{.path = RepositoryPath::fromText(path), .indexStatus = index, .worktreeStatus = worktree}));
    };
    const OperationFileCellTexts root =
        cell("top.txt", OperationFileSection::needsStaging, GitDeltaStatus::untracked, GitDeltaStatus::untracked);
    EXPECT_EQ(root.directory, "Repository root");
    EXPECT_EQ(root.state, "Untracked");
    // The path splits at its last slash, and the folder part keeps that slash: "src/ui/" and
    // "view.cpp".
    const OperationFileCellTexts deep =
        cell("src/ui/view.cpp", OperationFileSection::needsStaging, GitDeltaStatus::unmodified, GitDeltaStatus::modified);
    EXPECT_EQ(deep.name, "view.cpp");
    EXPECT_EQ(deep.directory, "src/ui/");
    EXPECT_EQ(deep.state, "Unstaged");
    EXPECT_EQ(deep.accessibilityLabel, "src/ui/view.cpp, Unstaged");
    EXPECT_EQ(cell("x", OperationFileSection::staged, GitDeltaStatus::added, GitDeltaStatus::unmodified).accessibilityHelp,
              "Press Space to unstage this file");
    // The bytes ff and fe can't occur in UTF-8, so each is shown as one replacement character
    // while the slash still splits folder from name. In the literal, the slash and the closing
    // quote also end the hex escapes; a hex digit there would be read as part of them.
    const OperationFileCellTexts invalid = operationFileCellTexts(OperationFileRow::file(
        OperationFileSection::conflicts, WorktreeChange{.path = RepositoryPath::fromBytes("d\xff/n\xfe"), .isConflict = true}));
    EXPECT_EQ(invalid.name, "n\uFFFD");
    EXPECT_EQ(invalid.directory, "d\uFFFD/");
    EXPECT_EQ(invalid.state, "Conflict");
    EXPECT_EQ(operationGroupAccessibilityLabel(OperationFileSection::conflicts, 1), "Conflicts, 1 file");
    // Zero takes the plural, so only a count of one reads "file".
    EXPECT_EQ(operationGroupAccessibilityLabel(OperationFileSection::staged, 0), "Staged, 0 files");
}

} // namespace operation_file_list_tests
} // namespace vandrel
