/*
 * Runs the Stashes section in a real window: stashes are made with Git, reviewed and applied
 * through clicks and keys, and the result is checked in the widgets, the stores and the
 * repository. Most tests shape the repository, call opened(), wait with eventually() for work that
 * finishes later, and then act. After Git has run outside the window, refresh() brings the window
 * up to date. The tests at the end need no repository: one checks the words for a stash's age, the
 * other paints a single row into an image.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Diff/ReadOnlyDiffControls.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleRowChoiceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Stashes/tests/StashTestSupport.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vandrel {
namespace stash_view_tests {

using stash_testing::StashFixture;
using testing::eventually;

class StashViewTests : public StashFixture {
protected:
    // Staged a.txt, unstaged b.txt and untracked c.txt, saved with `git stash push -u`.
    std::string pushThreeKinds(const std::string& message) {
        // After the push the working copy is clean again, so the three files are found only in the
        // stash. The returned commit ID lets a test search for the stash by its short form.
        repository_.writeFile("a.txt", "alpha staged\n");
        repository_.stage({"a.txt"});
        repository_.writeFile("b.txt", "bravo unstaged\n");
        repository_.writeFile("c.txt", "charlie untracked\n");
        git({"stash", "push", "-u", "-m", message});
        return repository_.revParse("stash@{0}");
    }

    // The rows of the saved-file list as shown: headers with their counts, files and empty lines.
    std::vector<std::string> fileRows() const {
        // Headers get a "# " and their count, so the groups, their order and their sizes can be
        // compared as one list, as in "# Staged 1", "a.txt".
        std::vector<std::string> rows;
        for (const StashFileListModel::Row& row : detail()->fileRows()->allRows()) {
            std::string text = row.text.toStdString();
            if (row.kind == StashFileListModel::Kind::header) {
                text = "# " + text + " " + std::to_string(row.count);
            }
            rows.push_back(text);
        }
        return rows;
    }

    // The file rows marked selected.
    std::vector<std::string> selectedFileRows() const {
        // Returns every marked row and not just the first, so a mark left behind on an earlier
        // file shows up as a second name.
        std::vector<std::string> rows;
        for (const StashFileListModel::Row& row : detail()->fileRows()->allRows()) {
            if (row.selected) {
                rows.push_back(row.text.toStdString());
            }
        }
        return rows;
    }

    std::string scopeCaption() const {
        return detail()->surface()->findChild<QLabel*>("vandrel.diff.scope")->text().toStdString();
    }

    void clickFile(const std::string& path, StashContentGroup group) const {
        // Looked up by group and path together, because one path can be listed in more than one
        // group.
        const int row = detail()->fileRows()->fileRow(
            StashFileSelection{.group = group, .path = RepositoryPath::fromText(path)});
        // A failed assertion leaves only this helper, not the calling test; the caller's following
        // wait then fails as well.
        ASSERT_GE(row, 0);
        QListView* files = detail()->fileList();
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                          files->visualRect(files->model()->index(row, 0)).center());
    }

    bool diffLoaded(const std::string& path) const {
        const RepositoryDiffStore& diff = stashes().diffReview();
        // The selected path is not proof that its diff has arrived, so the document is required
        // too. The group is not compared: for a path saved in two groups, a caller must check
        // something more, such as a version label.
        return !diff.isLoading() && diff.selectedPath() == RepositoryPath::fromText(path) && diff.document();
    }

    void search(const std::string& text) const {
        QLineEdit* field = list()->searchField();
        // The text is typed key by key, so the search passes through each prefix. Callers wait for
        // the final result instead of reading it at once.
        field->clear();
        QTest::keyClicks(field, QString::fromStdString(text));
    }
};

// A saved file chosen through its accessible row (its Toggle action, or the list's row selection) after a
// click on another is the file whose diff is shown, and the one row the bus reports selected.
TEST_F(StashViewTests, ASavedFileChosenThroughItsAccessibleRowIsTheFileShown) {
    opened();
    pushThreeKinds("three kinds");
    refresh();
    ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));
    clickRow(0);
    // No file has been clicked yet: a.txt, the first file of the first group, is shown of its own
    // accord.
    ASSERT_TRUE(eventually([&] { return stashes().contents().has_value() && diffLoaded("a.txt"); }));
    QListView* files = detail()->fileList();
    for (const testing::AccessibleRowRoad road :
         {testing::AccessibleRowRoad::toggle, testing::AccessibleRowRoad::selectRow}) {
        SCOPED_TRACE(testing::roadName(road));
        // Both passes start from b.txt, so a diff of c.txt cannot be left over from the pass
        // before.
        clickFile("b.txt", StashContentGroup::unstaged);
        ASSERT_TRUE(eventually([&] { return diffLoaded("b.txt"); }));
        const int row = detail()->fileRows()->fileRow(StashFileSelection{
            .group = StashContentGroup::untracked, .path = RepositoryPath::fromText("c.txt")});
        ASSERT_GE(row, 0);
        ASSERT_TRUE(testing::chooseAccessibleRow(files, row, road));
        ASSERT_TRUE(eventually([&] { return diffLoaded("c.txt"); }));
        EXPECT_EQ(selectedFileRows(), std::vector<std::string>{"c.txt"});
        // The loop covers the header rows as well, so a header reported as selected would fail
        // too.
        for (int other = 0; other < files->model()->rowCount(); ++other) {
            EXPECT_EQ(testing::accessibleRowSelected(files, other), other == row) << other;
        }
    }
}

// The list keeps a stash's identity across a push, finds it by its short ID, keeps a selection the
// search hides, and says when there is nothing to list or nothing matches.
TEST_F(StashViewTests, ListKeepsIdentitiesAcrossAPushAndSearchesWithoutLosingTheSelection) {
    opened();
    StashListView& view = *list();
    ASSERT_TRUE(eventually([&] { return view.overlay()->isVisible(); }));
    EXPECT_EQ(view.overlayTitle()->text(), "No stashes");
    EXPECT_EQ(view.overlayDescription()->text(), "Save working-copy changes to return to them later.");
    // A screen reader reads the search field by its label, and the titles of the empty list and the empty
    // detail without the symbols drawn above them.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view.findChild<QLineEdit*>("vandrel.stashes.search"))
                  ->text(QAccessible::Name),
              "Search stashes");
    // Collects texts of a single symbol character, the form in which a drawn icon would reach a
    // screen reader.
    const auto glyphs = [] {
        return testing::accessibleTextsOnScreen(
            [](const QString& text) { return text.size() == 1 && text.front().isSymbol(); });
    };
    EXPECT_EQ(glyphs(), std::vector<std::string>{});
    // Nothing is listed at all, so even with a search typed the title must stay "No stashes" and
    // not speak of matches.
    search("anything");
    EXPECT_TRUE(eventually([&] { return stashes().searchText() == "anything"; }));
    EXPECT_EQ(view.overlayTitle()->text(), "No stashes");
    search("");

    const std::string first = pushThreeKinds("first <b>stash</b>");
    refresh();
    ASSERT_TRUE(eventually([&] { return view.rows()->rowCount() == 1 && view.overlay()->isHidden(); }));
    EXPECT_EQ(view.countLabel()->text(), "1");
    // A narrow row keeps the reference and short ID and drops the relative time.
    const QModelIndex row = view.rows()->index(0);
    // 2000 pixels leave room for the whole line. One pixel less than that line needs forces the
    // shortening, whatever the font.
    const QFontMetrics metrics(view.font());
    const QString wide = StashRowDelegate::detailLine(row, metrics, 2000);
    const QString narrow = StashRowDelegate::detailLine(row, metrics, metrics.horizontalAdvance(wide) - 1);
    EXPECT_TRUE(wide.startsWith("stash@{0}  " + QString::fromStdString(first.substr(0, 8)) + "  "));
    EXPECT_EQ(narrow, "stash@{0}  " + QString::fromStdString(first.substr(0, 8)));
    clickRow(0);
    ASSERT_TRUE(eventually([&] { return stashes().contents().has_value() && diffLoaded("a.txt"); }));
    const UUID firstID = stashes().selectedID().value();
    EXPECT_EQ(fileRows(), (std::vector<std::string>{"# Staged 1", "a.txt", "# Unstaged 1", "b.txt",
                                                    "# Untracked 1", "c.txt"}));
    // The caption follows the group of the selected file, so the three clicks here go through all
    // three of its forms.
    EXPECT_TRUE(eventually([&] { return scopeCaption() == "SAVED STAGED \u00B7 HEAD \u2192 INDEX"; }));
    clickFile("b.txt", StashContentGroup::unstaged);
    ASSERT_TRUE(eventually([&] { return diffLoaded("b.txt"); }));
    EXPECT_TRUE(eventually([&] { return scopeCaption() == "SAVED UNSTAGED \u00B7 INDEX \u2192 WORKTREE"; }));
    EXPECT_EQ(selectedFileRows(), std::vector<std::string>{"b.txt"});
    clickFile("c.txt", StashContentGroup::untracked);
    ASSERT_TRUE(eventually([&] { return diffLoaded("c.txt"); }));
    EXPECT_TRUE(eventually([&] { return scopeCaption() == "SAVED UNTRACKED \u00B7 FULL FILE"; }));
    EXPECT_EQ(selectedFileRows(), std::vector<std::string>{"c.txt"});
    // The subject is shown as it was typed.
    EXPECT_EQ(detail()->subjectLabel()->text().toStdString(), "On main: first <b>stash</b>");
    EXPECT_EQ(detail()->subjectLabel()->textFormat(), Qt::PlainText);

    // Taken before the second push, to show below that the move from index 0 to 1 does not read
    // the saved contents again.
    const int reads = stashes().contentReadCount();
    repository_.writeFile("a.txt", "alpha again\n");
    git({"stash", "push", "-m", "second"});
    refresh();
    ASSERT_TRUE(eventually([&] { return view.rows()->rowCount() == 2; }));
    EXPECT_EQ(view.countLabel()->text(), "2");
    EXPECT_EQ(stashes().selectedID(), firstID);
    // The identity is the old one but the entry is fresh: its index is now 1, and the list's own
    // selection has moved to row 1 with it.
    EXPECT_EQ(stashes().selectedOccurrence()->entry.index, 1);
    EXPECT_EQ(stashes().contentReadCount(), reads);
    EXPECT_TRUE(stashes().contents().has_value());
    EXPECT_EQ(view.list()->selectionModel()->selectedRows().value(0).row(), 1);

    // The match is the selected stash itself, so the mark for a hidden selection stays off.
    search(first.substr(0, 8));
    ASSERT_TRUE(eventually([&] { return view.rows()->rowCount() == 1; }));
    EXPECT_EQ(view.rows()->occurrences().front().id, firstID);
    EXPECT_FALSE(view.hiddenSelectionMark()->property("markShown").toBool());
    // What a screen reader reads of the mark: nothing while nothing is hidden.
    QAccessibleInterface* mark = QAccessible::queryAccessibleInterface(view.hiddenSelectionMark());
    // Tells an invisible mark from a visible one without a name, which would both read as empty
    // text.
    const auto spokenMark = [&] {
        return mark->state().invisible ? std::string("<hidden>")
                                       : mark->text(QAccessible::Name).toStdString();
    };
    EXPECT_EQ(spokenMark(), "<hidden>");
    EXPECT_EQ(mark->text(QAccessible::Name), QString());

    // From here the selected stash is filtered out. Its identity, its contents, the page in the
    // detail and the read count must all stay as they were.
    search("second");
    ASSERT_TRUE(eventually(
        [&] { return view.rows()->rowCount() == 1 && view.rows()->occurrences().front().id != firstID; }));
    EXPECT_TRUE(view.hiddenSelectionMark()->property("markShown").toBool());
    EXPECT_EQ(spokenMark(), "Selected stash is hidden by search");
    EXPECT_EQ(
        view.hiddenSelectionMark()->toolTip().toStdString().find("The selected stash is hidden by search."),
        0U);
    EXPECT_EQ(stashes().selectedID(), firstID);
    EXPECT_TRUE(stashes().contents().has_value());
    // The detail is still on the page that holds the splitter, two parents up, and has not changed
    // to another page.
    EXPECT_EQ(detail()->area()->currentWidget(), detail()->splitter()->parentWidget()->parentWidget());
    EXPECT_EQ(stashes().contentReadCount(), reads);
    EXPECT_EQ(view.overlay()->isVisible(), false);

    search("no stash says this");
    ASSERT_TRUE(eventually([&] { return view.overlay()->isVisible(); }));
    EXPECT_EQ(view.overlayTitle()->text(), "No matching stashes");
    // The label counts all stashes and not the matches, so it says 2 while the list shows none.
    EXPECT_EQ(view.countLabel()->text(), "2");
    search("");
    ASSERT_TRUE(eventually([&] { return view.rows()->rowCount() == 2; }));
    EXPECT_EQ(stashes().selectedID(), firstID);
    EXPECT_FALSE(view.hiddenSelectionMark()->property("markShown").toBool());
    EXPECT_EQ(spokenMark(), "<hidden>");
}

// Stash Changes… reviews every change with its badges and rename, follows Include untracked, and saves
// the whole working copy under the typed message; a conflicted change keeps it from opening.
TEST_F(StashViewTests, StashChangesReviewsTheFilesAndCreatesTheStash) {
    // The setup gives three rows: new.txt as a staged rename, a.txt both staged and changed again,
    // and u.txt untracked. The old name has to be committed first, or there would be nothing to
    // rename from.
    repository_.writeFile("old.txt", "old name\n");
    repository_.stageAll();
    repository_.commit("Add old");
    git({"mv", "old.txt", "new.txt"});
    repository_.writeFile("a.txt", "alpha staged\n");
    repository_.stage({"a.txt"});
    repository_.writeFile("a.txt", "alpha staged and more\n");
    repository_.writeFile("u.txt", "untracked\n");
    opened();
    QPushButton* stashChanges = list()->stashChangesButton();
    ASSERT_TRUE(eventually([&] { return stashChanges->isEnabled(); }));
    QTest::mouseClick(stashChanges, Qt::LeftButton);
    ASSERT_TRUE(reviewReady());
    // Refers to the sheet of this one review and may not be used after Done has closed it. The
    // name also hides the fixture's method, hence "this->sheet()" below.
    StashReviewSheet& sheet = *review();
    EXPECT_EQ(sheet.minimumSize(), QSize(560, 440));
    // The keyboard is in the message field, so a message typed at once names the stash.
    EXPECT_TRUE(eventually([&] { return sheet.window()->focusWidget() == sheet.messageField(); }));
    // The field is read by the title shown above it.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet.messageField())->text(QAccessible::Name),
              QStringLiteral("Message (optional)"));
    // An open review holds the window's automatic fetch and its other repository actions.
    EXPECT_TRUE(store_->isReviewPresented());
    EXPECT_TRUE(store_->hasOpenRepositoryAction());
    // Only the end is compared, because a symbol stands before the words.
    EXPECT_EQ(sheet.titleLabel()->text().endsWith("Stash Changes"), true);
    // Its symbol is drawn, not read.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet.titleLabel())->text(QAccessible::Name),
              "Stash Changes");
    EXPECT_EQ(this->sheet()->windowTitle(), QStringLiteral("Stash Changes"));
    ASSERT_TRUE(eventually([&] { return sheet.fileRows()->rowCount() == 3; }));
    EXPECT_EQ(sheet.countLabel()->text(), "3 files to save");
    EXPECT_EQ(sheet.scopeLabel()->text(), "Save the whole working copy");
    // The files it saves are read with the sheet, and every Tab stop has a name.
    QStringList saved;
    // Gathers the names in the order of the model, so the expected sentence below names the files
    // in the order the sheet lists them.
    for (int row = 0; row < sheet.fileRows()->rowCount(); ++row) {
        saved << sheet.fileRows()->index(row).data(Qt::DisplayRole).toString();
    }
    EXPECT_TRUE(testing::readWithTheDialog(*this->sheet())
                    .contains(QStringLiteral("3 files to save: ") + saved.join(QStringLiteral(", "))))
        << testing::readWithTheDialog(*this->sheet()).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(testing::namelessTabStops(*this->sheet()), std::vector<std::string>{});
    // Finds a row by path, so the checks do not depend on the order of the files. For a path not
    // listed it returns an invalid index, which is how the absence of u.txt is checked later.
    const auto rowOf = [&](const std::string& path) {
        const std::vector<StashPreviewFile>& files = sheet.fileRows()->files();
        for (std::size_t index = 0; index < files.size(); ++index) {
            if (files[index].path == RepositoryPath::fromText(path)) {
                return sheet.fileRows()->index(static_cast<int>(index));
            }
        }
        return QModelIndex();
    };
    EXPECT_EQ(rowOf("a.txt").data(StashPreviewFileModel::badgesRole).toString(), "Staged  Unstaged");
    EXPECT_EQ(rowOf("new.txt").data(StashPreviewFileModel::badgesRole).toString(), "Staged");
    // The two escapes are Unicode's first-strong isolate and its end. They keep a path with
    // right-to-left letters from reordering the words around it.
    EXPECT_EQ(rowOf("new.txt").data(StashPreviewFileModel::renamedFromRole).toString(),
              "Renamed from \u2068old.txt\u2069");
    EXPECT_EQ(rowOf("u.txt").data(StashPreviewFileModel::badgesRole).toString(), "Untracked");
    EXPECT_FALSE(rowOf("u.txt").data(StashPreviewFileModel::renamedFromRole).isValid());
    // A path can be taken from its row, like the sheet's other texts.
    QApplication::clipboard()->setText("earlier");
    // The signal is emitted directly, with the middle of the row as the point, so no real right
    // click is needed. The menu is then looked up as a child of the sheet.
    emit sheet.fileList()->customContextMenuRequested(
        sheet.fileList()->visualRect(rowOf("new.txt")).center());
    auto* fileMenu = sheet.findChild<QMenu*>("vandrel.stashes.reviewFileMenu");
    ASSERT_NE(fileMenu, nullptr);
    QAction* copyPath = fileMenu->findChild<QAction*>("vandrel.stashes.copyReviewPath");
    ASSERT_NE(copyPath, nullptr);
    EXPECT_EQ(copyPath->text(), "Copy");
    // The clipboard held "earlier" until now, so "new.txt" can only have come from this action.
    copyPath->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "new.txt");
    fileMenu->close();

    // Without untracked files u.txt drops out: three rows become two, and the label below counts
    // one path that will remain.
    toggle(sheet.includeUntrackedToggle());
    EXPECT_FALSE(stashes().includeUntracked());
    ASSERT_TRUE(
        eventually([&] { return !stashes().isPreparingReview() && sheet.fileRows()->rowCount() == 2; }));
    EXPECT_FALSE(rowOf("u.txt").isValid());
    EXPECT_EQ(sheet.remainderLabel()->text().startsWith("1 changed path will remain"), true);
    // Turned on again so that the stash takes everything; the empty status checked after the
    // creation depends on it.
    toggle(sheet.includeUntrackedToggle());
    ASSERT_TRUE(
        eventually([&] { return !stashes().isPreparingReview() && sheet.fileRows()->rowCount() == 3; }));

    // The ampersand must reach both the store and Git as typed, without being taken for a
    // mnemonic.
    QTest::keyClicks(sheet.messageField(), "Park the rename & more");
    EXPECT_EQ(stashes().creationMessage(), "Park the rename & more");
    ASSERT_TRUE(eventually([&] { return sheet.confirmButton()->isEnabled(); }));
    // Set up before the click, so that it is already listening when the result is announced.
    testing::ToldToAScreenReader told;
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return stashes().didFinishOperation(); }));
    EXPECT_TRUE(eventually([&] { return sheet.resultMessage()->isVisible(); }));
    // No output from Git means that neither staged, unstaged nor untracked changes are left, u.txt
    // included.
    EXPECT_EQ(git({"status", "--porcelain"}), "");
    EXPECT_NE(git({"stash", "list"}).find("Park the rename & more"), std::string::npos);
    EXPECT_EQ(sheet.cancelButton()->text(), "Done");
    EXPECT_FALSE(sheet.confirmButton()->isVisible());
    // The result is told, and the keyboard is on Done, not left where the confirming button was.
    EXPECT_TRUE(eventually([&] { return told.toldStatus(sheet.resultTitle()->accessibleName()); }));
    EXPECT_EQ(sheet.window()->focusWidget(), sheet.cancelButton());
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return this->sheet() == nullptr && !stashes().review(); }));
    ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));

    // A stash applied over a conflicting commit leaves conflicted files without a stopped operation.
    repository_.writeFile("a.txt", "alpha committed differently\n");
    repository_.stageAll();
    repository_.commit("Conflicting change");
    // Both the stash and the new commit changed the same line of a.txt, so the apply must end with
    // a conflict. Here the failing exit code is the expected outcome.
    EXPECT_NE(repository_.tryGit({"stash", "apply"}).exitCode, 0);
    refresh();
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().status.conflicts().empty(); }));
    // With no operation under way, the conflicted file alone must be what keeps Stash Changes…
    // off.
    EXPECT_FALSE(store_->snapshot().operationContext.has_value());
    EXPECT_TRUE(eventually([&] { return !list()->stashChangesButton()->isEnabled(); }));
    EXPECT_FALSE(store_->canBeginStash());
}

// Apply… waits for a clean working copy, applies while keeping the stash, and a conflicting apply
// leaves its result up while the window shows the first conflicted file.
TEST_F(StashViewTests, ApplyNeedsACleanTreeKeepsTheStashAndShowsConflictsInTheResolver) {
    // The edit is stashed before stray.txt is written, so that one untracked file is all that
    // stands in the way of applying.
    repository_.writeFile("a.txt", "alpha stashed\n");
    git({"stash", "push", "-m", "to apply"});
    repository_.writeFile("stray.txt", "untracked\n");
    opened();
    ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));
    clickRow(0);
    QPushButton* apply = detail()->applyButton();
    ASSERT_TRUE(eventually([&] { return apply->isVisible(); }));
    // The button is shown but disabled, and its tooltip gives the reason. The context menu must
    // agree with it, while copying the hash stays possible.
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(apply->toolTip(), "Apply requires a clean working copy and no active operation.");
    // The menu is built without being opened, and the test deletes it itself once the actions have
    // been checked.
    QMenu* menu = list()->makeContextMenu(0, list());
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->findChild<QAction*>("vandrel.stashes.rowApply")->isEnabled());
    QAction* copy = menu->findChild<QAction*>("vandrel.stashes.copyHash");
    EXPECT_TRUE(copy->isEnabled());
    QApplication::clipboard()->setText("earlier");
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), repository_.revParse("stash@{0}"));
    delete menu;

    // With the stray file gone and the window refreshed, the same button turns on and its tooltip
    // changes.
    repository_.removeFile("stray.txt");
    refresh();
    ASSERT_TRUE(eventually([&] { return apply->isEnabled(); }));
    EXPECT_EQ(apply->toolTip(), "Apply this stash and keep its saved copy.");
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_TRUE(reviewReady());
    StashReviewSheet& sheet = *review();
    EXPECT_EQ(sheet.minimumSize(), QSize(560, 360));
    EXPECT_EQ(this->sheet()->windowTitle(), QStringLiteral("Apply Stash"));
    // The branch name is wrapped in the same isolates as the path of a renamed file.
    EXPECT_EQ(sheet.branchLabel()->text(), "Current branch \u00B7 \u2068main\u2069");
    ASSERT_TRUE(eventually([&] { return sheet.confirmButton()->isEnabled(); }));
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return stashes().didFinishOperation(); }));
    // The store's message is compared here and the sentence shown by the sheet just after; the two
    // are separate texts.
    EXPECT_EQ(stashes().resultMessage(), std::string(RepositorySession::stashAppliedMessage));
    EXPECT_TRUE(eventually(
        [&] { return sheet.resultMessage()->text() == "Stash applied. The source stash is retained."; }));
    EXPECT_EQ(repository_.readFile("a.txt"), "alpha stashed\n");
    EXPECT_NE(git({"stash", "list"}).find("to apply"), std::string::npos);
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !stashes().review().has_value() && this->sheet() == nullptr; }));

    // Discards the applied edit first. The commit then changes the same line as the stash, so the
    // second apply conflicts while the working copy is still clean enough to start it.
    git({"checkout", "--", "a.txt"});
    repository_.writeFile("a.txt", "alpha committed differently\n");
    repository_.stageAll();
    repository_.commit("Conflicting change");
    refresh();
    ASSERT_TRUE(eventually([&] { return apply->isEnabled(); }));
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_TRUE(reviewReady());
    // Asked for anew each time: the reference taken above belonged to the first review, whose
    // sheet has closed.
    ASSERT_TRUE(eventually([&] { return review()->confirmButton()->isEnabled(); }));
    QTest::mouseClick(review()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return stashes().didFinishOperation(); }));
    EXPECT_EQ(stashes().resultMessage(), std::string(RepositorySession::stashAppliedWithConflictsMessage));
    // Nothing in the test selects this section or the conflicted file. Both must follow from the
    // result of the apply.
    ASSERT_TRUE(eventually([&] { return store_->selectedSection() == RepositorySection::workingCopy; }));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange().has_value(); }));
    EXPECT_EQ(store_->selectedChange()->path, RepositoryPath::fromText("a.txt"));
    EXPECT_TRUE(eventually([&] { return store_->conflictDocument().has_value(); }));
    // The result stays up until Done.
    EXPECT_TRUE(review() != nullptr && review()->resultMessage()->isVisible());
    EXPECT_NE(git({"stash", "list"}).find("to apply"), std::string::npos);
}

// While a command runs, neither Escape nor Ctrl+Return acts; Done closes the finished review; both
// options come back with the window.
TEST_F(StashViewTests, ARunningCommandHoldsTheSheetAndBothOptionsSurviveReopening) {
    repository_.writeFile("a.txt", "alpha changed\n");
    opened();
    ASSERT_TRUE(eventually([&] { return list()->stashChangesButton()->isEnabled(); }));
    QTest::mouseClick(list()->stashChangesButton(), Qt::LeftButton);
    ASSERT_TRUE(reviewReady());
    toggle(review()->includeUntrackedToggle());
    // Turning the option off prepares the review again, so the test waits for the new preview and
    // for a button that can be pressed.
    ASSERT_TRUE(
        eventually([&] { return !stashes().isPreparingReview() && review()->confirmButton()->isEnabled(); }));
    EXPECT_FALSE(saved_.stashIncludesUntracked);

    // The creation's own Git work waits; nothing else of the window runs those requests.
    executor_->hold(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::stashOperation; });
    // Qt matches window shortcuts only in the active window, so the sheet has to be active before
    // Ctrl+Return is sent.
    sheet()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet()));
    QTest::keyClick(review(), Qt::Key_Return, Qt::ControlModifier);
    // Waits until the command has started and its Git request is held, so the checks that follow
    // all fall within the running command.
    ASSERT_TRUE(eventually([&] { return stashes().isPerforming() && executor_->isHolding(); }));
    // Compared after the keys below: an unchanged value shows that they did not make the review
    // prepare again.
    const std::uint64_t revision = stashes().reviewRevision();
    ASSERT_TRUE(eventually([&] { return !review()->cancelButton()->isEnabled(); }));
    EXPECT_FALSE(review()->confirmButton()->isEnabled());
    EXPECT_FALSE(review()->refreshButton()->isEnabled());
    EXPECT_FALSE(review()->messageField()->isEnabled());
    EXPECT_TRUE(review()->progress()->isVisible());
    QTest::keyClick(sheet(), Qt::Key_Escape);
    QTest::keyClick(review(), Qt::Key_Return, Qt::ControlModifier);
    // The event loop runs twice so that a close or a second command queued by the keys would have
    // happened before the checks look for one.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_TRUE(stashes().review().has_value());
    EXPECT_EQ(stashes().reviewRevision(), revision);
    // Lets the held request go on. Only now can the operation finish and the button come back as
    // "Done".
    executor_->release();
    ASSERT_TRUE(eventually([&] { return stashes().didFinishOperation(); }));
    ASSERT_TRUE(eventually(
        [&] { return review()->cancelButton()->text() == "Done" && review()->cancelButton()->isEnabled(); }));
    EXPECT_EQ(git({"stash", "list"}).empty(), false);
    QTest::mouseClick(review()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr && !stashes().review(); }));

    ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));
    clickRow(0);
    ASSERT_TRUE(eventually([&] { return detail()->applyButton()->isEnabled(); }));
    QTest::mouseClick(detail()->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(reviewReady());
    // The note describes the option as it stands and changes as soon as the box is clicked, before
    // anything is applied.
    EXPECT_EQ(review()->restoreNote()->text(),
              "Saved Staged changes return to the index; saved Unstaged changes remain unstaged.");
    toggle(review()->restoreIndexToggle());
    EXPECT_EQ(review()->restoreNote()->text(),
              "The previous staged selection is not restored. Newly added files may still be staged by Git.");
    EXPECT_FALSE(saved_.stashRestoresIndex);
    // The same key that did nothing during the command closes the sheet here, because nothing is
    // running.
    QTest::keyClick(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr && !stashes().review(); }));

    // The window closes and opens again from the state it kept.
    const RepositoryWindowState kept = saved_;
    workspace_.reset();
    store_->close();
    store_.reset();
    session_->close();
    session_ = store_testing::openSession(repository_, executor_);
    // Both options were switched off above and are on by default, so finding them off shows that
    // they came from the kept state.
    opened(kept);
    EXPECT_FALSE(stashes().includeUntracked());
    EXPECT_FALSE(stashes().restoreIndex());
}

// The detail names what the diff compares once it loads, offers Split only from 620 pixels, and offers
// Retry when the saved contents cannot be read.
TEST_F(StashViewTests, DetailCaptionSplitThresholdAndRetry) {
    pushThreeKinds("three kinds");
    // A stash entry whose commit has no stash graph: a plain commit put at the top of the stash log.
    const std::string plain = repository_.headObjectID();
    // The entry goes on top of the reflog that Git reads as its stash list. Row 0 is therefore the
    // plain commit, and the real stash moves to row 1.
    git({"update-ref", "--create-reflog", "-m", "not a stash", "refs/stash", plain});
    opened();
    ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 2; }));
    clickRow(1);
    ASSERT_TRUE(eventually([&] { return diffLoaded("a.txt"); }));
    EXPECT_TRUE(eventually([&] { return scopeCaption() == "SAVED STAGED \u00B7 HEAD \u2192 INDEX"; }));
    EXPECT_EQ(detail()->baseLabel()->text().startsWith("Base commit \u00B7 "), true);

    StashDetailView& view = *detail();
    ReadOnlyDiffControls& controls = *view.controls();
    // The pane's own width is what the controls follow.
    view.diffPane()->setFixedWidth(619);
    // 619 and 620 try the threshold from both sides. The store must have taken in the width before
    // the action is looked at, since the action follows it.
    ASSERT_TRUE(eventually([&] { return stashes().diffReview().viewportWidth() == 619; }));
    EXPECT_TRUE(eventually([&] { return !controls.splitAction()->isEnabled(); }));
    view.diffPane()->setFixedWidth(620);
    ASSERT_TRUE(eventually([&] { return stashes().diffReview().viewportWidth() == 620; }));
    EXPECT_TRUE(eventually([&] { return controls.splitAction()->isEnabled(); }));
    // setFixedWidth() sets both the minimum and the maximum, so both are put back to let the pane
    // resize freely again.
    view.diffPane()->setMinimumWidth(0);
    view.diffPane()->setMaximumWidth(QWIDGETSIZE_MAX);

    const int reads = stashes().contentReadCount();
    // Shows the plain commit. Its contents cannot be read as a stash, so the unavailable page
    // comes up and the base commit is hidden.
    clickRow(0);
    ASSERT_TRUE(eventually([&] { return view.unavailablePage()->isVisible(); }));
    EXPECT_EQ(view.unavailableDescription()->text().toStdString(),
              std::string(RepositorySession::unsupportedStashGraphMessage));
    EXPECT_FALSE(view.baseLabel()->isVisible());
    ASSERT_TRUE(view.unavailableRetry()->isVisible());
    QTest::mouseClick(view.unavailableRetry(), Qt::LeftButton);
    // One read for selecting row 0 and one for Retry. The count is compared straight after the
    // click, so a read is counted when it starts and not when it ends.
    EXPECT_EQ(stashes().contentReadCount(), reads + 2);
    // The commit is still not a stash, so the retry ends on the same page once loading is over.
    EXPECT_TRUE(
        eventually([&] { return view.unavailablePage()->isVisible() && !stashes().isLoadingContents(); }));
}

// The saved-file list is as high as its groups of a few files need, so the Untracked group is in view
// with every file above it, in a window of the default height and in a low one; the diff keeps its
// minimum; a height the user drags the divider to is kept.
TEST_F(StashViewTests, TheSavedFileListShowsEveryGroupOfAFewFiles) {
    // a.txt is saved both staged and unstaged. That makes groups of two, one and two files: three
    // headers and five files, the eight rows expected below.
    repository_.writeFile("a.txt", "alpha staged\n");
    repository_.writeFile("b.txt", "bravo staged\n");
    repository_.stage({"a.txt", "b.txt"});
    repository_.writeFile("a.txt", "alpha unstaged\n");
    repository_.writeFile("notes/one.txt", "one\n");
    repository_.writeFile("notes/two.txt", "two\n");
    git({"stash", "push", "-u", "-m", "several groups"});
    opened();
    ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));
    clickRow(0);
    ASSERT_TRUE(
        eventually([&] { return stashes().contents().has_value() && detail()->splitter()->isVisible(); }));
    StashDetailView& view = *detail();
    QListView& files = *view.fileList();
    // A row counts only if its whole rectangle lies inside the viewport. An empty list gives
    // false, so the check cannot pass before the rows exist.
    const auto everyRowInView = [&] {
        const QRect viewport = files.viewport()->rect();
        for (int row = 0; row < files.model()->rowCount(); ++row) {
            if (!viewport.contains(files.visualRect(files.model()->index(row, 0)))) {
                return false;
            }
        }
        return files.model()->rowCount() > 0;
    };
    const int rows = files.model()->rowCount();
    ASSERT_GE(rows, 8);
    EXPECT_EQ(view.fileRows()->allRows().back().group, StashContentGroup::untracked);
    EXPECT_TRUE(eventually(everyRowInView))
        << files.viewport()->height() << " px for " << rows << " rows of " << files.sizeHintForRow(0)
        << "; pane " << view.splitter()->sizes().front() << " of " << view.splitter()->height();
    EXPECT_GE(view.diffPane()->height(), StashDetailView::diffPaneMinimumHeight);

    // A lower window gives the list what the diff's minimum leaves.
    workspace_->resize(1400, 620);
    // Here only the two minimum heights are required; with less room the rows may no longer all
    // fit.
    EXPECT_TRUE(eventually([&] {
        return view.diffPane()->height() >= StashDetailView::diffPaneMinimumHeight &&
               view.splitter()->sizes().front() >= StashDetailView::filePaneMinimumHeight;
    }));

    // Dragged by the user, the divider stays where it was put.
    workspace_->resize(1400, 860);
    // The full height must give the list all its room back before the drag, so that the drag is
    // what sets the height kept below.
    ASSERT_TRUE(eventually(everyRowInView));
    QSplitterHandle* handle = view.splitter()->handle(1);
    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    // The points are relative to the handle, so this moves the divider up by 40 pixels from its
    // middle.
    QTest::mouseMove(handle, from + QPoint(0, -40));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(0, -40));
    // The height is read back rather than worked out, since a splitter may stop at a minimum
    // before the full 40 pixels. Making the window 40 pixels taller must then leave it alone.
    const int dragged = view.splitter()->sizes().front();
    workspace_->resize(1400, 900);
    QApplication::processEvents();
    EXPECT_EQ(view.splitter()->sizes().front(), dragged);
}

// A saved picture shows both its versions in the detail's diff pane, with its options in the bar, and
// names the versions as the group's caption does.
TEST_F(StashViewTests, ASavedPictureShowsBothVersions) {
    // Three sizes for three states: 40 wide in HEAD, 50 in the index and 60 in the working tree.
    // The width alone tells which version was loaded.
    repository_.commitFile("logo.png", testing::pngFile(40, 30, Qt::red), "Logo");
    repository_.writeFile("logo.png", testing::pngFile(50, 30, Qt::green));
    repository_.stage({"logo.png"});
    repository_.writeFile("logo.png", testing::pngFile(60, 40, Qt::blue));
    git({"stash", "push", "-m", "wider logo"});
    opened();
    ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));
    clickRow(0);
    const RepositoryImagePreviewStore& pictures = stashes().diffReview().imagePreview();
    ASSERT_TRUE(eventually([&] {
        // The surface is asked for at each try and may be null, so it is checked before its
        // visibility is read.
        const ImagePreviewSurface* surface = detail()->surface()->imagePreview();
        return diffLoaded("logo.png") && pictures.before().readyPreview() != nullptr &&
               pictures.after().readyPreview() != nullptr && surface != nullptr && surface->isVisible();
    }));
    EXPECT_TRUE(detail()->controls()->imageOptions()->isVisible());

    struct Case {
        StashContentGroup group;
        int beforeWidth;
        int afterWidth;
        QString before;
        QString after;
    };
    // The index version appears on both sides: 50 is the later width of the staged pair (40 to 50)
    // and the earlier width of the unstaged one (50 to 60).
    for (const Case& c : {Case{StashContentGroup::staged, 40, 50, "HEAD", "Index"},
                          Case{StashContentGroup::unstaged, 50, 60, "Index", "Worktree"}}) {
        SCOPED_TRACE(c.after.toStdString());
        stashes().selectFile(c.group, RepositoryPath::fromText("logo.png"));
        // The path is the same in both groups, so diffLoaded() alone could be true for the
        // previous pair. The label of the later version tells the two apart.
        ASSERT_TRUE(eventually([&] {
            return diffLoaded("logo.png") && pictures.snapshot() &&
                   pictures.snapshot()->after.label == c.after.toStdString() &&
                   pictures.before().readyPreview() != nullptr && pictures.after().readyPreview() != nullptr;
        }));
        EXPECT_EQ(pictures.snapshot()->before.label, c.before.toStdString());
        EXPECT_EQ(pictures.before().readyPreview()->originalWidth, c.beforeWidth);
        EXPECT_EQ(pictures.after().readyPreview()->originalWidth, c.afterWidth);
        const ImagePreviewSurface* surface = detail()->surface()->imagePreview();
        // The names are checked on the version pickers too, so the surface must agree with the
        // snapshot behind it.
        EXPECT_EQ(surface->findChild<QToolButton*>("vandrel.imagePreview.versionPicker.before")->text(),
                  c.before);
        EXPECT_EQ(surface->findChild<QToolButton*>("vandrel.imagePreview.versionPicker.after")->text(),
                  c.after);
    }
}

// The working copy's own Stash Changes… saves the whole working copy, whatever is selected there; Stash
// Selected Files… saves only the selection.
TEST_F(StashViewTests, TheWorkingCopysStashChangesReviewsTheWholeWorkingCopy) {
    repository_.writeFile("a.txt", "alpha staged\n");
    repository_.stage({"a.txt"});
    repository_.writeFile("b.txt", "bravo unstaged\n");
    opened();
    store_->selectSection(RepositorySection::workingCopy);
    QPushButton* button = nullptr;
    // The button is looked up inside the wait, because the working copy's views may not exist yet
    // right after the section changes.
    ASSERT_TRUE(eventually([&] {
        button = workspace_->findChild<QPushButton*>("vandrel.workingCopy.stash");
        return button != nullptr && button->isVisible() && button->isEnabled();
    }));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(reviewReady());
    EXPECT_EQ(stashes().createScope(), StashCreateScope::workingCopy());
    // Both the staged a.txt and the unstaged b.txt are listed, so the review is not limited to one
    // kind of change.
    EXPECT_EQ(review()->fileRows()->rowCount(), 2);
    QTest::mouseClick(review()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr && !stashes().review(); }));

    // Goes through the window store directly, with a selection of only b.txt. The scope then names
    // that path and a single row remains, though a.txt is still changed.
    store_->stashSelectedFiles({ChangeSelection{.path = RepositoryPath::fromText("b.txt"), .staged = false}});
    ASSERT_TRUE(reviewReady());
    EXPECT_EQ(stashes().createScope(), StashCreateScope::selectedFiles({RepositoryPath::fromText("b.txt")}));
    EXPECT_EQ(review()->scopeLabel()->text(), "Save selected whole files");
    EXPECT_EQ(review()->fileRows()->rowCount(), 1);
}

// Checks the edges between units: 59 seconds is "now" and 60 the first minute. Counts are cut off
// and not rounded, so 3599 seconds give 59 minutes, 29 days give 4 weeks (29 / 7 is about 4.1) and
// 3000 days give 8 years (3000 / 365 is about 8.2). A negative age, from a clock that runs behind,
// is "now" as well.
TEST(StashRelativeTimeTests, ShortWordsForEachRangeAndNowForTheFuture) {
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const struct {
        double secondsAgo;
        const char* text;
    } cases[] = {
        {-30, "now"},
        {59, "now"},
        {60, "1 min. ago"},
        {3599, "59 min. ago"},
        {3600, "1 hr. ago"},
        {86'399, "23 hr. ago"},
        {86'400, "1 day ago"},
        {6 * 86'400, "6 days ago"},
        {7 * 86'400, "1 wk. ago"},
        {29 * 86'400, "4 wk. ago"},
        {60 * 86'400, "2 mo. ago"},
        {400 * 86'400, "1 yr. ago"},
        {3000 * 86'400, "8 yr. ago"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(stashRelativeTime(testCase.secondsAgo, locale).toStdString(), testCase.text)
            << testCase.secondsAgo;
    }
}

// A saved file's row under the pointer is filled as every file rail's is: faintly with the text colour,
// more with increased contrast, and only while enabled, unselected and in the active window.
TEST(StashFileRowTests, AHoveredRowIsFilledOnlyWhenEnabledUnselectedAndActive) {
    DiffFileSummary file;
    file.newPath = RepositoryPath::fromBytes("a.txt");
    StashFileListModel model;
    // The two rows differ only in the selected mark, so any difference in their painting comes
    // from it.
    model.setRows(
        {{.kind = StashFileListModel::Kind::file, .text = "a.txt", .file = file},
         {.kind = StashFileListModel::Kind::file, .text = "a.txt", .file = file, .selected = true}});
    QWidget host;
    VandrelTheme theme;
    theme.attach(&host);
    StashFileRowDelegate delegate;
    // The fill's opacity where nothing but the fill is drawn: the row's top right corner.
    const auto fill = [&](int row, QStyle::State state) {
        // The image starts fully transparent, so the alpha of the sampled pixel is the opacity of
        // the fill itself. The text colour is set to black to fix the colour the fill is made
        // from.
        QImage image(300, 28, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.widget = &host;
        option.state = state;
        option.palette.setColor(QPalette::Text, Qt::black);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(row));
        // The painter is ended before the pixel is read, so the drawing is complete.
        painter.end();
        return qAlpha(image.pixel(image.width() - 2, 1)) / 255.0;
    };
    const QStyle::State resting = QStyle::State_Enabled | QStyle::State_Active;
    const QStyle::State hovered = resting | QStyle::State_MouseOver;
    // Opacity is stored in steps of 1/255, so 0.045 becomes 11 or 12 steps, that is 0.043 or
    // 0.047. The tolerance of 0.005 takes in both.
    EXPECT_NEAR(fill(0, hovered), 0.045, 0.005);
    // Each of the next three checks takes one state away from the hovered row, and each loss alone
    // must leave the corner wholly unpainted.
    EXPECT_EQ(fill(0, resting), 0);
    EXPECT_EQ(fill(0, hovered & ~QStyle::State_Active), 0);
    EXPECT_EQ(fill(0, hovered & ~QStyle::State_Enabled), 0);
    // The selected row keeps its own look, hovered or not.
    EXPECT_EQ(fill(1, hovered), fill(1, resting));
    // Changes the theme already attached to the host; the same delegate must paint the stronger
    // fill at its next call.
    theme.setHighContrast(true);
    EXPECT_NEAR(fill(0, hovered), 0.1, 0.005);
}

} // namespace stash_view_tests
} // namespace vandrel
