/*
 * Drives the operation workspace against real Git repositories and compares three things: what the
 * window shows, what the store holds and what Git has recorded. A window test builds its commits
 * first, stops an operation with a conflict, opens the window and then reads it through helpers
 * that let pending work settle. Changes made with Git behind the window reach it through
 * refreshedWindow(), and the hand-over delay passes only when the test advances the scheduler. The
 * plain tests near the end call the text functions with hand-made values and need neither window
 * nor repository.
 */
#include "VandrelUI/Diff/tests/FileCopyAccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PopupOnTheBusTestSupport.hpp"
#include "VandrelUI/Operation/tests/OperationWorkspaceTestSupport.hpp"

#include <QClipboard>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vandrel {
namespace active_operation_workspace_tests {

using namespace std::chrono_literals;
using operation_testing::OperationWorkspaceFixture;
using testing::eventually;

// Adds the steps that several tests repeat to the shared fixture. Helpers that use ASSERT leave
// only themselves when they fail, so a test that must not go on after such a failure has to wrap
// the call in ASSERT_NO_FATAL_FAILURE.
class ActiveOperationWorkspaceTests : public OperationWorkspaceFixture {
protected:
    // The lookup comes after settle(), so a chained isEnabled() or toolTip() reads the state the
    // window has reached by then. It is worth calling again after each change instead of keeping
    // an earlier answer.
    QPushButton* button(const char* name) const {
        settle();
        return child<QPushButton>(name);
    }

    // Waits for the conflict document of the path to be on screen.
    void opensConflict(const std::string& path) {
        store_->selectChange(ChangeSelection{.path = RepositoryPath::fromText(path), .staged = false});
        // All three conditions count: the document of a file opened before may still be there, and
        // the right path alone does not say that its refresh has ended.
        ASSERT_TRUE(eventually([&] {
            return store_->conflictDocument() &&
                   store_->conflictDocument()->path == RepositoryPath::fromText(path) &&
                   !store_->isRefreshingConflict();
        })) << path;
    }

    // The workspace can hold more than one of these buttons, so the first visible one is taken.
    // Null means that none is on screen, which a test may expect.
    UnsavedResultsButton* visibleUnsavedResults() const {
        settle();
        for (auto* candidate : workspace()->findChildren<UnsavedResultsButton*>()) {
            if (candidate->isVisible()) {
                return candidate;
            }
        }
        return nullptr;
    }

    // Clicks "Discard…" on the row of the path and answers the confirmation.
    void discardRetained(const std::string& path, bool confirms) {
        auto* results = child<QListView>("vandrel.operation.retainedResults");
        ASSERT_NE(results, nullptr);
        // The row is found by the path under Qt::UserRole, not by position, since earlier discards
        // shift the rows. -1 stands for "not found" and is stopped by the assertion after the
        // loop, before it can be used as an index.
        int row = -1;
        for (int index = 0; index < results->model()->rowCount(); ++index) {
            if (results->model()->index(index, 0).data(Qt::UserRole).toString().toStdString() == path) {
                row = index;
            }
        }
        ASSERT_GE(row, 0) << path;
        // The row's "Discard…" is a real button over the row, reached with Tab and named after its file.
        const QRect rect = results->visualRect(results->model()->index(row, 0));
        QPushButton* discard = nullptr;
        // The discard buttons share one object name, so only the place tells them apart: the
        // button sought lies exactly where retainedDiscardButtonRect puts it for this row's
        // rectangle.
        for (auto* button : results->viewport()->findChildren<QPushButton*>(
                 QStringLiteral("vandrel.operation.retainedResults.discard"))) {
            if (button->isVisible() && button->geometry() == retainedDiscardButtonRect(rect)) {
                discard = button;
            }
        }
        ASSERT_NE(discard, nullptr) << path;
        EXPECT_EQ(discard->text(), QStringLiteral("Discard\u2026"));
        EXPECT_EQ(discard->accessibleName().toStdString(), "Discard unsaved result, " + path);
        EXPECT_TRUE(discard->focusPolicy() & Qt::TabFocus);
        EXPECT_TRUE(discard->isEnabled());
        QTest::mouseClick(discard, Qt::LeftButton);
        // The click only asks for the confirmation; the box is waited for, and nothing may be
        // discarded before it is answered.
        ASSERT_TRUE(eventually([&] { return workspace()->discardConfirmation() != nullptr; }));
        QMessageBox* box = workspace()->discardConfirmation();
        // The path closes the text as a paragraph of its own, so the user can see which file the
        // answer is about.
        EXPECT_TRUE(box->informativeText().endsWith(QStringLiteral("\n\n") + QString::fromStdString(path)));
        EXPECT_EQ(workspace()->draftToDiscard(), std::optional(RepositoryPath::fromText(path)));
        auto* answer =
            box->findChild<QPushButton*>(confirms ? "vandrel.operation.discardConfirmation.discard"
                                                  : "vandrel.operation.discardConfirmation.cancel");
        ASSERT_NE(answer, nullptr);
        QTest::mouseClick(answer, Qt::LeftButton);
        // Both answers must close the box and clear draftToDiscard. These checks therefore cannot
        // tell Cancel from Discard; the caller has to look at the number of rows left.
        ASSERT_TRUE(eventually([&] { return workspace()->discardConfirmation() == nullptr; }));
        EXPECT_EQ(workspace()->draftToDiscard(), std::nullopt);
        settle();
    }
};

TEST_F(ActiveOperationWorkspaceTests, AMergeTheWindowStartsIsHandedOverThenShowsItsHeaderAndThreeSections) {
    conflictingTopic({"a.txt", "b.txt"}, {"c.txt"});
    opened(false);
    // The window must start in another section, or the later appearance of the workspace would not
    // show that the merge itself brought it up.
    ASSERT_NE(store_->selectedSection(), RepositorySection::operation);
    mergedByWindow();
    // The merge's snapshot, which begins the hand-over, may come after the merge reported its end; the
    // hand-over then waits on the window's clock, which only the test moves.
    ASSERT_TRUE(eventually([&] { return store_->isPreparingOperationWorkspace(); }));
    ASSERT_TRUE(eventually([&] { return workspace() != nullptr; }));
    EXPECT_EQ(workspace()->state(), ActiveOperationWorkspace::State::mergeHandoff);
    EXPECT_EQ(pageTitle(), QStringLiteral("Opening Merge Workspace\u2026"));

    // The two steps pin the delay to 100 ms from both sides. At 99 ms the placeholder must still
    // stand, which a shorter delay would fail; one more millisecond must end it, which a longer
    // delay would fail.
    scheduler_->advance(99ms);
    EXPECT_EQ(pageTitle(), QStringLiteral("Opening Merge Workspace\u2026"));
    scheduler_->advance(1ms);
    settle();
    ASSERT_EQ(workspace()->state(), ActiveOperationWorkspace::State::workspace);
    // The characters U+2068 and U+2069 isolate the branch name, so a name written right to left
    // cannot reorder the words around it. The tooltip carries the full reference without them.
    EXPECT_EQ(text("vandrel.operation.mergeInto"), QStringLiteral("Merge into \u2068main\u2069"));
    EXPECT_EQ(child("vandrel.operation.mergeInto")->toolTip(), QStringLiteral("refs/heads/main"));
    EXPECT_EQ(text("vandrel.operation.mergeFrom"), QStringLiteral("From \u2068topic\u2069"));
    EXPECT_EQ(child("vandrel.operation.mergeFrom")->toolTip(), QStringLiteral("refs/heads/topic"));
    EXPECT_EQ(child("vandrel.operation.mergeHeader")->height(), ActiveOperationWorkspace::mergeHeaderHeight);
    // The merge keeps its own footer: no strip, no controls panel, no unsaved results yet.
    EXPECT_FALSE(child("vandrel.operation.contextStrip")->isVisible());
    EXPECT_FALSE(child("vandrel.operation.controls")->isVisible());
    EXPECT_EQ(visibleUnsavedResults(), nullptr);
    // The file c.txt merged without a conflict, so Git has already staged it. An empty section
    // keeps its header, hence "Needs Staging 0" with no file below it.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Conflicts 2", "a.txt", "b.txt", "Needs Staging 0",
                                                "Staged 1", "c.txt"}));
    // The staged c.txt adds nothing to the sentence: two conflicts and one staged file still read
    // as two files.
    EXPECT_EQ(OperationWorkspaceFiles(store_->snapshot().status).summary(),
              std::optional<std::string>("2 files need conflict resolution."));

    // Merge Details show the five facts in full; dismissing the popover clears the flag.
    testing::activate(*window_);
    QTest::mouseClick(button("vandrel.operation.details"), Qt::LeftButton);
    // The pointer is tested before isVisible(), since a poll may run before the popover exists.
    ASSERT_TRUE(
        eventually([&] { return workspace()->mergeDetails() && workspace()->mergeDetails()->isVisible(); }));
    EXPECT_TRUE(workspace()->showsExactContext());
    EXPECT_EQ(workspace()->mergeDetails()->width(), MergeDetailsPopover::popoverWidth);
    auto* into = workspace()->mergeDetails()->findChild<QLabel*>("vandrel.operation.mergeDetails.into");
    auto* incoming =
        workspace()->mergeDetails()->findChild<QLabel*>("vandrel.operation.mergeDetails.incoming");
    EXPECT_EQ(into->text(), QStringLiteral("refs/heads/main"));
    EXPECT_EQ(incoming->text().toStdString(), repository_.revParse("topic"));
    EXPECT_EQ(testing::namelessTabStops(*workspace()->mergeDetails()), std::vector<std::string>{});
    // A screen reader finds them as a dialog under the header, reading the first value as they open;
    // Escape closes them and gives the focus back to Details, clicked or pressed with the keyboard.
    QWidget* header = child("vandrel.operation.mergeHeader");
    QWidget* details = button("vandrel.operation.details");
    EXPECT_EQ(QApplication::focusWidget(), into);
    // The helper's own fatal failure would end only the helper; the wrapper ends the test too.
    // That matters because the next steps start from a closed popover, which the helper leaves
    // behind and the line after it confirms.
    ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
        header, workspace()->mergeDetails(), QAccessible::Dialog, QStringLiteral("Merge Details"), details));
    EXPECT_FALSE(workspace()->showsExactContext());
    details->setFocus();
    QTest::keyClick(details, Qt::Key_Space);
    // No wait is needed here: the simulated key press is handled within the call, so the flag is
    // already set when it returns.
    EXPECT_TRUE(workspace()->showsExactContext());
    ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
        header, workspace()->mergeDetails(), QAccessible::Dialog, QStringLiteral("Merge Details"), details));
    EXPECT_FALSE(workspace()->showsExactContext());
    // Pressed through the bus, as a screen reader does, with the focus on the files.
    QWidget* files = child("vandrel.operation.files");
    ASSERT_NE(files, nullptr);
    files->setFocus();
    // An accessible press does not go through the mouse or the keyboard, so the focus is still on
    // the files when the popover opens. The last argument below is therefore the file list and not
    // the Details button.
    testing::doAccessibleAction(QAccessible::queryAccessibleInterface(details),
                                QAccessibleActionInterface::pressAction());
    ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
        header, workspace()->mergeDetails(), QAccessible::Dialog, QStringLiteral("Merge Details"), files));
}

TEST_F(ActiveOperationWorkspaceTests, AStoppedMergeIsCompletedFromItsPanelAndFooterInTheWorkspace) {
    conflictingTopic({"a.txt", "b.txt"}, {"c.txt"});
    // The merge has stopped before the window opens, so the workspace is expected at once, with no
    // hand-over to wait through.
    mergedWithGit();
    opened();
    ASSERT_EQ(workspace()->state(), ActiveOperationWorkspace::State::workspace);
    // Both conflicts resolved, the message edited: Complete Merge commits the two parents with that
    // message and the window shows the receipt.
    EXPECT_EQ(text("vandrel.merge.completionStatus"), QStringLiteral("2 files need conflict resolution."));
    EXPECT_FALSE(button("vandrel.merge.complete")->isEnabled());
    repository_.writeFile("a.txt", "a both\n");
    repository_.writeFile("b.txt", "b both\n");
    // Writing the files is not enough: staging them is what removes the conflict entries from
    // Git's index, and the refresh is what lets the window learn of it.
    repository_.stage({"a.txt", "b.txt"});
    refreshedWindow();
    EXPECT_EQ(text("vandrel.merge.completionStatus"), QStringLiteral("Ready to create merge commit"));
    QTest::mouseClick(child<QAbstractButton>("vandrel.merge.editMessage"), Qt::LeftButton);
    auto* editor = child<QPlainTextEdit>("vandrel.merge.completionMessage");
    ASSERT_TRUE(editor != nullptr && editor->isVisible());
    editor->setFocus();
    // Selecting everything first makes the typed text replace the prepared message; without it the
    // new words would be added to the old ones and the comparison with Git's log would fail.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "Merge topic into main");
    // Read before the click, because completing the merge moves main. This is the commit expected
    // as the first parent.
    const std::string mainBefore = repository_.revParse("main");
    QTest::mouseClick(button("vandrel.merge.complete"), Qt::LeftButton);
    // The context disappearing shows that the merge is over, and the store no longer being busy
    // that its remaining work has ended; the receipt is looked for only after both.
    ASSERT_TRUE(
        eventually([&] { return !store_->snapshot().operationContext.has_value() && !store_->isBusy(); }));
    ASSERT_TRUE(eventually([&] { return window_->mergeReceipt() != nullptr; }));
    auto* receipt = window_->mergeReceipt()->findChild<QLabel*>("vandrel.merge.receipt.title");
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->text(), QStringLiteral("Merge committed"));
    // The command prints a commit followed by its parents, so the line must read new main, old
    // main, topic. A commit with one parent, or with the two swapped, would not match.
    EXPECT_EQ(repository_.git({"rev-list", "--parents", "-n", "1", "main"}),
              repository_.revParse("main") + " " + mainBefore + " " + repository_.revParse("topic") + "\n");
    // The message ends with one line break of its own and git log adds another after the entry,
    // hence the two at the end.
    EXPECT_EQ(repository_.git({"log", "-1", "--format=%B", "main"}), "Merge topic into main\n\n");
}

// A saved resolution hands the keyboard to the next conflicted file's row, and with none left to the
// footer's action.
TEST_F(ActiveOperationWorkspaceTests, ASavedResolutionGivesTheKeyboardToTheNextConflictThenToTheFooter) {
    conflictingTopic({"a.txt", "b.txt"});
    mergedWithGit();
    opened();
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // focus checks below depend on this call.
    testing::activate(*window_);
    // Saves a result for one path and waits until the store has finished resolving and its
    // selection stands on the next path. The outcome is returned, so that the caller can assert on
    // it and stop the test itself.
    const auto saved = [&](const std::string& path, const std::string& next) {
        opensConflict(path);
        store_->setConflictResult(path + " both\n");
        store_->saveConflictResult();
        return eventually([&] {
            settle();
            return !store_->isResolvingConflict() && store_->selectedChange() &&
                   store_->selectedChange()->path == RepositoryPath::fromText(next);
        });
    };
    const auto focused = [] {
        // No widget may have the focus while a check is being polled, so null gets a printable
        // name instead of being followed.
        QWidget* widget = QApplication::focusWidget();
        return widget != nullptr ? widget->objectName().toStdString() : std::string("<none>");
    };
    // Created before the first save, so that the announcement this save causes falls within its
    // lifetime.
    testing::ToldToAScreenReader told;
    ASSERT_TRUE(saved("a.txt", "b.txt"));
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == list(); })) << focused();
    // The saved resolution's receipt, what the merge's status then reads, is told.
    auto* status = window_->findChild<QLabel*>(QStringLiteral("vandrel.merge.completionStatus"));
    ASSERT_NE(status, nullptr);
    // The label is read again on each poll, since its text changes when the refreshed status
    // arrives. A text taken once beforehand could be the one from before the save.
    EXPECT_TRUE(eventually([&] { return told.toldStatus(status->text()); })) << status->text().toStdString();
    // With no conflict left there is no next file, so the selection stays on b.txt and the path is
    // given twice.
    ASSERT_TRUE(saved("b.txt", "b.txt"));
    EXPECT_TRUE(eventually([&] { return focused() == "vandrel.merge.complete"; })) << focused();
}

// Replays seven commits of which only the third touches shared.txt, a file that main has edited as
// well. Git therefore applies two, stops at the third and leaves "3 of 7" to be shown.
TEST_F(ActiveOperationWorkspaceTests, ARebaseStoppedAtStepThreeOfSevenShowsItsProgressAndCopiesSixLines) {
    repository_.createBranch("feature");
    repository_.checkout("feature");
    for (int index = 1; index <= 7; ++index) {
        // The other six commits each add a file of their own, f1.txt to f7.txt without f3.txt, so
        // they cannot conflict with main.
        if (index == 3) {
            repository_.commitFile("shared.txt", "one\nfeature\nthree\n", "Feature 3");
        } else {
            repository_.commitFile("f" + std::to_string(index) + ".txt", "feature\n",
                                   "Feature " + std::to_string(index));
        }
    }
    repository_.checkout("main");
    repository_.commitFile("shared.txt", "one\nmain\nthree\n", "Main edit");
    repository_.checkout("feature");
    // Taken before the rebase, which moves HEAD; afterwards it serves as the expected "Original
    // HEAD".
    const std::string original = repository_.headObjectID();
    // A rebase stopped by a conflict ends with an error code, so failure is the expected outcome;
    // a success would mean that there is no stopped operation to show.
    EXPECT_FALSE(repository_.tryGit({"rebase", "main"}).succeeded());
    opened();
    ASSERT_EQ(workspace()->state(), ActiveOperationWorkspace::State::workspace);
    EXPECT_EQ(text("vandrel.operation.title"), QStringLiteral("Rebase in Progress"));
    EXPECT_EQ(text("vandrel.operation.step"), QStringLiteral("3 of 7"));
    EXPECT_EQ(child("vandrel.operation.header")->height(), ActiveOperationWorkspace::headerHeight);
    EXPECT_EQ(child("vandrel.operation.contextStrip")->height(), ActiveOperationWorkspace::stripHeight);
    EXPECT_EQ(child("vandrel.operation.controls")->height(), ActiveOperationWorkspace::controlsHeight);
    EXPECT_FALSE(child("vandrel.operation.mergeHeader")->isVisible());
    // Git detaches HEAD during a rebase, so the branch cannot be read from HEAD and has to come
    // from the operation's context. Only the part up to the arrow is compared.
    EXPECT_TRUE(
        text("vandrel.operation.branchLine").startsWith(QStringLiteral("refs/heads/feature \u2192 ")));
    EXPECT_EQ(text("vandrel.operation.status"), QStringLiteral("Resolve 1 conflict to continue"));
    EXPECT_TRUE(button("vandrel.operation.abort")->isEnabled());
    // Skip is open in a rebase even with a conflict left, while Continue waits for the resolution;
    // the sequencer tests below expect Skip to stay closed.
    EXPECT_TRUE(button("vandrel.operation.skip")->isEnabled());
    EXPECT_EQ(button("vandrel.operation.skip")->toolTip(), QStringLiteral("Skip the stopped commit"));
    EXPECT_FALSE(button("vandrel.operation.continue")->isEnabled());
    EXPECT_EQ(button("vandrel.operation.continue")->toolTip(),
              QStringLiteral("Resolve all conflicts before continuing"));

    // The clipboard starts with a single line of other text, so a copy button that did nothing
    // would fail the count of six lines.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(child<QToolButton>("vandrel.operation.copyContext"), Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6) << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Operation: Rebase"));
    EXPECT_EQ(lines[1], QStringLiteral("Branch: refs/heads/feature"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Target: ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Target OID: ")));
    EXPECT_EQ(lines[4].toStdString(), "Original HEAD: " + original);
    // Two commits have been replayed by now, so HEAD is no longer the original commit and the last
    // two lines must carry different IDs.
    EXPECT_EQ(lines[5].toStdString(), "Current HEAD: " + repository_.headObjectID());
}

// A stopped cherry-pick's strip names the picked commit as such: it is not what the branch goes onto.
TEST_F(ActiveOperationWorkspaceTests, AStoppedCherryPickNamesThePickedCommitInItsStrip) {
    conflictingTopic({"a.txt"});
    // Both branches changed a.txt, so the pick stops with a conflict and the failure is what the
    // test needs.
    EXPECT_FALSE(repository_.tryGit({"cherry-pick", "topic"}).succeeded());
    opened();
    ASSERT_EQ(workspace()->state(), ActiveOperationWorkspace::State::workspace);
    ASSERT_EQ(store_->snapshot().operationContext->kind, RepositoryOperationKind::cherryPick);
    auto* target = child("vandrel.operation.context.onto");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->findChild<QLabel*>("label")->text(), QStringLiteral("Cherry-picked Commit"));
    // The labels of the other two kinds are asked for directly, which spares the test a stopped
    // revert and a stopped rebase.
    EXPECT_EQ(OperationContextStrip::targetLabel(RepositoryOperationKind::revert), "Reverted Commit");
    EXPECT_EQ(OperationContextStrip::targetLabel(RepositoryOperationKind::rebase), "Onto");
}

// The strip at its natural width shows all three IDs; too narrow for them, it keeps "Current" and the copy
// button.
TEST_F(ActiveOperationWorkspaceTests, TheContextStripKeepsCurrentAloneWhenTheThreeItemsDoNotFit) {
    // The strip is shown as a window of its own, so its width is set by the test and not by a
    // layout around it. The repository only lends it a genuine object ID.
    OperationContextStrip strip;
    const GitObjectID id{repository_.headObjectID()};
    // The second ID is left out on purpose. Its item must still be shown, with a dash as its value
    // and "Unavailable" as the tooltip, instead of vanishing from the strip.
    strip.setIDs(id, std::nullopt, id);
    strip.resize(900, ActiveOperationWorkspace::stripHeight);
    strip.show();
    // A widget counts as visible only once it and its parents are shown, and its layout may still
    // be pending, so the strip has to be on screen before anything in it is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    settle();
    auto* current = strip.findChild<QWidget*>("vandrel.operation.context.current");
    auto* onto = strip.findChild<QWidget*>("vandrel.operation.context.onto");
    auto* original = strip.findChild<QWidget*>("vandrel.operation.context.originalHEAD");
    auto* copy = strip.findChild<QToolButton*>("vandrel.operation.copyContext");
    EXPECT_TRUE(strip.showsAllItems());
    EXPECT_TRUE(onto->isVisible() && original->isVisible());
    auto* missing = onto->findChild<QLabel*>("value");
    EXPECT_EQ(missing->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(missing->toolTip(), QStringLiteral("Unavailable"));
    EXPECT_EQ(current->findChild<QLabel*>("value")->text().toStdString(), id.abbreviated());

    // At 220 pixels the same IDs no longer fit. The items are the very objects found above, so
    // this also shows that narrowing hides them without replacing them.
    strip.resize(220, ActiveOperationWorkspace::stripHeight);
    settle();
    EXPECT_FALSE(strip.showsAllItems());
    EXPECT_TRUE(current->isVisible());
    EXPECT_FALSE(onto->isVisible());
    EXPECT_FALSE(original->isVisible());
    EXPECT_TRUE(copy->isVisible());
    EXPECT_GE(copy->geometry().left(), current->geometry().right());
}

// One run of the sequencer test. The name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct SequencerCase {
    const char* name;
    RepositoryOperationKind kind;
    const char* title;
    const char* continueTitle;
};

// Joins the window helpers with the parameter that TEST_P needs; it adds no state of its own.
class SequencerOperationTests : public ActiveOperationWorkspaceTests,
                                public ::testing::WithParamInterface<SequencerCase> {};

// A cherry-pick or revert cannot skip; once its conflict is resolved and staged, Continue finishes it.
TEST_P(SequencerOperationTests, SkipIsNeverOfferedAndContinueAfterResolvingFinishesIt) {
    const SequencerCase& sequencer = GetParam();
    // Each kind needs its own history to stop with a conflict. For the cherry-pick, topic and main
    // change the same line of shared.txt, so the picked change no longer applies.
    if (sequencer.kind == RepositoryOperationKind::cherryPick) {
        repository_.createBranch("topic");
        repository_.checkout("topic");
        repository_.commitFile("shared.txt", "one\ntopic\nthree\n", "Topic edit");
        repository_.checkout("main");
        repository_.commitFile("shared.txt", "one\nmain\nthree\n", "Main edit");
        EXPECT_FALSE(repository_.tryGit({"cherry-pick", "topic"}).succeeded());
    } else {
        // The commit to revert must not be the newest. The second edit changes the same line
        // again, so undoing the first one conflicts; reverting the latest commit would simply
        // succeed.
        const std::string reverted =
            repository_.commitFile("shared.txt", "one\nfirst\nthree\n", "First edit");
        repository_.commitFile("shared.txt", "one\nsecond\nthree\n", "Second edit");
        EXPECT_FALSE(repository_.tryGit({"revert", "--no-edit", reverted}).succeeded());
    }
    opened();
    ASSERT_TRUE(store_->snapshot().operationContext);
    ASSERT_EQ(store_->snapshot().operationContext->kind, sequencer.kind);
    EXPECT_EQ(text("vandrel.operation.title"), QString::fromLatin1(sequencer.title));
    // Skip is closed although the operation is stopped on a conflict, and its tooltip gives the
    // reason: the kind of operation, not the state of the files.
    EXPECT_FALSE(button("vandrel.operation.skip")->isEnabled());
    EXPECT_EQ(button("vandrel.operation.skip")->toolTip(), QStringLiteral("Only rebase supports skipping"));
    EXPECT_TRUE(button("vandrel.operation.abort")->isEnabled());
    EXPECT_FALSE(button("vandrel.operation.continue")->isEnabled());
    EXPECT_EQ(text("vandrel.operation.continue"), QString::fromLatin1(sequencer.continueTitle));
    EXPECT_EQ(text("vandrel.operation.status"), QStringLiteral("Resolve 1 conflict to continue"));

    // Begins to listen before the conflict is resolved, so that the announcement made by the
    // refresh is not missed.
    testing::ToldToAScreenReader told;
    repository_.writeFile("shared.txt", "one\nresolved\nthree\n");
    git({"add", "shared.txt"});
    refreshedWindow();
    EXPECT_EQ(text("vandrel.operation.status"), QStringLiteral("Ready to continue."));
    // The conflict resolved and staged is told as the status then reads.
    EXPECT_TRUE(eventually([&] { return told.toldStatus(QStringLiteral("Ready to continue.")); }));
    EXPECT_EQ(child("vandrel.operation.status")->toolTip(), QStringLiteral("Ready to continue."));
    EXPECT_EQ(button("vandrel.operation.continue")->toolTip(),
              QStringLiteral("Continue the active Git operation"));
    ASSERT_TRUE(button("vandrel.operation.continue")->isEnabled());
    QTest::mouseClick(button("vandrel.operation.continue"), Qt::LeftButton);
    // The hand-over delay runs on the test's scheduler and would never pass by waiting, so each
    // poll moves that clock by one full delay. If the operation does not end, the store's error
    // message is printed with the failure.
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
        return !store_->isLoading() && !store_->snapshot().operationContext;
    })) << store_->errorMessage().value_or("");
    EXPECT_EQ(repository_.readFile("shared.txt"), "one\nresolved\nthree\n");
    // Asking Git for these two references fails once they are gone, so the two failures show that
    // it no longer considers a pick or a revert under way. Both are asked for in both runs, since
    // neither may be left behind.
    EXPECT_FALSE(repository_.tryGit({"rev-parse", "--verify", "--quiet", "CHERRY_PICK_HEAD"}).succeeded());
    EXPECT_FALSE(repository_.tryGit({"rev-parse", "--verify", "--quiet", "REVERT_HEAD"}).succeeded());
    // Empty output means nothing staged, changed or untracked remains: the resolution went into
    // the commit.
    EXPECT_EQ(git({"status", "--porcelain"}), "");
}

// The last argument names the runs after their kind, so a failure reads "cherryPick" or "revert"
// instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Kinds, SequencerOperationTests,
                         ::testing::Values(SequencerCase{"cherryPick", RepositoryOperationKind::cherryPick,
                                                         "Cherry-pick in Progress", "Continue Cherry-pick"},
                                           SequencerCase{"revert", RepositoryOperationKind::revert,
                                                         "Revert in Progress", "Continue Revert"}),
                         [](const ::testing::TestParamInfo<SequencerCase>& info) { return info.param.name; });

// Unsaved Results list the drafts in path order and the open unsaved Result last; after the merge ends
// they stay in the workspace until each is discarded.
TEST_F(ActiveOperationWorkspaceTests, UnsavedResultsAreListedInOrderOutliveTheMergeAndGoOneByOne) {
    conflictingTopic({"a.txt", "b.txt", "c.txt"});
    mergedWithGit();
    opened();
    // The files are opened as b, a, c, so a list in the order of opening would differ from the
    // expected order by path.
    opensConflict("b.txt");
    store_->setConflictResult("b edited\n");
    opensConflict("a.txt");
    store_->setConflictResult("a edited\n");
    opensConflict("c.txt");
    store_->setConflictResult("c edited\n");
    settle();
    // Opening another file turns the edited one before it into a draft. Here b.txt and a.txt are
    // drafts while c.txt is still the open document, so the store counts two and the button, which
    // adds the open one, three.
    ASSERT_EQ(store_->conflictDrafts().entries.size(), 2U);
    UnsavedResultsButton* unsaved = visibleUnsavedResults();
    ASSERT_NE(unsaved, nullptr);
    EXPECT_EQ(unsaved->text(), QStringLiteral("Unsaved Results \u00B7 3"));
    QStringList items;
    // Separators and the entry that opens a submenu are passed over, leaving the files themselves.
    for (QAction* action : unsaved->menu()->actions()) {
        if (!action->isSeparator() && action->menu() == nullptr) {
            items << action->text();
        }
    }
    EXPECT_EQ(items, (QStringList{"a.txt", "b.txt", "c.txt"}));
    auto* discardMenu = unsaved->menu()->findChild<QMenu*>("vandrel.operation.unsavedResults.discard");
    ASSERT_NE(discardMenu, nullptr);
    EXPECT_TRUE(discardMenu->isEnabled());
    EXPECT_EQ(discardMenu->actions().size(), 3);

    // Opening a draft from the menu shows its text at once.
    unsaved->menu()->actions().at(1)->trigger();
    // The second entry is b.txt, as the list just compared shows. Its document is waited for, and
    // the result must then be the edited text and not the one with conflict markers.
    ASSERT_TRUE(eventually([&] {
        return store_->conflictDocument() &&
               store_->conflictDocument()->path == RepositoryPath::fromText("b.txt");
    }));
    EXPECT_EQ(store_->conflictResult(), "b edited\n");

    // The merge is ended with Git, outside the window, so no button of the workspace could have
    // cleared the unsaved results on the way.
    git({"merge", "--abort"});
    refreshedWindow();
    ASSERT_FALSE(store_->snapshot().operationContext);
    // The section must stay on the operation although the operation itself is gone, because the
    // page now holds the only way to the three unsaved results.
    ASSERT_EQ(store_->selectedSection(), RepositorySection::operation);
    ASSERT_EQ(workspace()->state(), ActiveOperationWorkspace::State::retainedResults);
    auto* results = child<QListView>("vandrel.operation.retainedResults");
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->model()->rowCount(), 3);
    EXPECT_EQ(results->model()->index(0, 0).data(Qt::UserRole).toString(), QStringLiteral("a.txt"));
    EXPECT_EQ(results->model()->index(2, 0).data(Qt::UserRole).toString(), QStringLiteral("c.txt"));

    // Cancel is tried first, while all rows are there; the count of three afterwards proves that
    // it discards nothing.
    discardRetained("a.txt", false);
    EXPECT_EQ(results->model()->rowCount(), 3);
    // The two results that are not open go first. One row is left, and that alone must keep the
    // page in its retained state.
    for (const char* path : {"a.txt", "c.txt"}) {
        discardRetained(path, true);
    }
    EXPECT_EQ(results->model()->rowCount(), 1);
    EXPECT_EQ(workspace()->state(), ActiveOperationWorkspace::State::retainedResults);
    // b.txt is the open document: discarding it closes the editor and clears the selection.
    discardRetained("b.txt", true);
    EXPECT_FALSE(store_->conflictDocument());
    EXPECT_FALSE(store_->selectedChange());
    EXPECT_EQ(pageTitle(), QStringLiteral("No active operation"));
    EXPECT_EQ(store_->selectedSection(), RepositorySection::operation);
    // The edits lived in the store alone: after the abort the file has main's text, and neither
    // editing nor discarding has written to it.
    EXPECT_EQ(repository_.readFile("a.txt"), "main\n");
}

// Every place of the operation that shows a file offers its two copies to assistive technology: the
// file list's cell, the conflict editor's path line and, once the merge is gone, the unsaved result.
TEST_F(ActiveOperationWorkspaceTests, FileCellsThePathLineAndUnsavedResultsOfferTheFileCopyActions) {
    conflictingTopic({"docs/a.txt"});
    mergedWithGit();
    opened();
    opensConflict("docs/a.txt");
    // The edit is left unsaved on purpose. It is what remains after the abort and gives the last
    // part of the test its row.
    store_->setConflictResult("a edited\n");
    settle();
    // The folder "docs" makes the two copies differ: one gives the bare name "a.txt", the other
    // this full path, joined from the root the store reports.
    const std::string path = store_->snapshot().repositoryURL.path() + "/docs/a.txt";
    // Finds a row's accessible object by the text the model offers to assistive technology, so the
    // same lookup serves the file list and the list of retained results.
    const auto rowNamed = [](QAbstractItemView* view, int row) {
        return testing::findAccessibleNamed(
            view, view->model()->index(row, 0).data(Qt::AccessibleTextRole).toString());
    };

    OperationFileList* files = list();
    ASSERT_NE(files, nullptr);
    int fileRow = -1;
    // The rows are walked to the end, so that each group header is checked for offering no copies,
    // whether it comes before or after the file.
    for (int row = 0; row < static_cast<int>(files->fileModel()->rows().size()); ++row) {
        const OperationFileRow& candidate = files->fileModel()->rows()[static_cast<std::size_t>(row)];
        if (candidate.isGroup) {
            // A group row copies nothing.
            testing::expectFileCopyActions(rowNamed(files, row), std::nullopt, std::nullopt);
        } else if (candidate.change.path == RepositoryPath::fromText("docs/a.txt")) {
            fileRow = row;
        }
    }
    ASSERT_GE(fileRow, 0);
    testing::expectFileCopyActions(rowNamed(files, fileRow), "a.txt", path);

    QLabel* pathLine = nullptr;
    ASSERT_TRUE(eventually([&] {
        // Several labels may carry this name, so only a visible one is taken. The search is
        // repeated until there is one, since the editor may still be opening.
        for (auto* candidate : window_->findChildren<QLabel*>("vandrel.conflict.path")) {
            pathLine = candidate->isVisible() ? candidate : pathLine;
        }
        return pathLine != nullptr;
    }));
    testing::expectFileCopyActions(
        testing::findAccessibleNamed(pathLine, QStringLiteral("Conflicted path, docs/a.txt")), "a.txt", path);

    git({"merge", "--abort"});
    refreshedWindow();
    ASSERT_EQ(workspace()->state(), ActiveOperationWorkspace::State::retainedResults);
    auto* results = child<QListView>("vandrel.operation.retainedResults");
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->model()->rowCount(), 1);
    // The document's page is gone with the merge, yet the row must offer the same name and the
    // same full path as before.
    testing::expectFileCopyActions(rowNamed(results, 0), "a.txt", path);
}

// Without a context, a starting rebase wins over retained drafts; a context wins over both.
TEST_F(ActiveOperationWorkspaceTests, AStartingRebaseShowsItsPlaceholderUntilTheContextArrives) {
    opened();
    EXPECT_EQ(pageTitle(), QStringLiteral("No active operation"));
    // The flag is set by hand and no rebase runs. Performing without a context is exactly what the
    // placeholder stands for, so this is enough to reach it.
    store_->operationPresentation().setPerforming(true);
    settle();
    EXPECT_EQ(workspace()->state(), ActiveOperationWorkspace::State::rebaseStarting);
    EXPECT_EQ(pageTitle(), QStringLiteral("Starting rebase\u2026"));
    EXPECT_EQ(child("vandrel.operation.starting")->accessibleName(), QStringLiteral("Starting rebase"));

    // Puts a context into the store's snapshot without any rebase in the repository. It names no
    // branch, target or step, so the fallback texts can be checked below.
    republished(*store_, [](RepositorySnapshot& snapshot) {
        snapshot.operationContext =
            RepositoryOperationContext{.kind = RepositoryOperationKind::rebase,
                                       .phase = RepositoryOperationContextPhase::paused,
                                       .origin = RepositoryOperationOrigin::vandrel};
    });
    settle();
    EXPECT_EQ(workspace()->state(), ActiveOperationWorkspace::State::workspace);
    // Performing: the indicator shows, the text says so and every control waits.
    EXPECT_EQ(text("vandrel.operation.status"), QStringLiteral("Updating rebase state\u2026"));
    EXPECT_TRUE(child("vandrel.operation.activity")->isVisible());
    EXPECT_FALSE(button("vandrel.operation.continue")->isEnabled());
    EXPECT_FALSE(button("vandrel.operation.skip")->isEnabled());
    // A context without names or step reads the fallbacks.
    EXPECT_EQ(text("vandrel.operation.branchLine"), QStringLiteral("main \u2192 target"));
    // With no step known the label is hidden, rather than shown empty or with a made-up number.
    EXPECT_FALSE(child("vandrel.operation.step")->isVisible());
    // The context stays, so only the indicator has to go; the workspace is no longer tied to the
    // performing flag.
    store_->operationPresentation().setPerforming(false);
    settle();
    EXPECT_FALSE(child("vandrel.operation.activity")->isVisible());
}

// One row of the table below: the four arguments of operationStatusText and the sentence they must
// give.
struct StatusCase {
    RepositoryOperationKind kind;
    bool performing;
    std::size_t conflicts;
    std::optional<std::string> diagnostic;
    std::string expected;
};

TEST(OperationStatusText, FollowsPerformingThenConflictsThenAnEmptyCommit) {
    // The rows overlap to show which condition wins. The first has two conflicts but is
    // performing, so the update text stands; the third has "EMPTY" as its diagnostic, but its
    // conflicts come first. Only with no conflict left does the fourth reach the empty commit,
    // matched in capitals too. The word "failed" in the fifth matches nothing and leaves the
    // operation ready.
    const std::vector<StatusCase> cases{
        {RepositoryOperationKind::cherryPick, true, 2, std::nullopt, "Updating cherry-pick state\u2026"},
        {RepositoryOperationKind::rebase, false, 1, std::nullopt, "Resolve 1 conflict to continue"},
        {RepositoryOperationKind::rebase, false, 2, "EMPTY", "Resolve 2 conflicts to continue"},
        {RepositoryOperationKind::rebase, false, 0, "The previous cherry-pick is now EMPTY",
         "The stopped commit is empty. Skip it to continue."},
        {RepositoryOperationKind::revert, false, 0, "failed", "Ready to continue."},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(operationStatusText(c.kind, c.performing, c.conflicts, c.diagnostic), c.expected);
    }
}

// Starts from a context with nothing but its kind, phase and origin and adds one fact at a time,
// so each step shows which text takes over when a better source appears.
TEST(OperationWorkspaceTexts, NamesFallBackAsTheHeaderTellsThem) {
    const auto reference = [](const char* name) { return GitReferenceName::make(name).value(); };
    EXPECT_EQ(shortReferenceName("refs/remotes/origin/topic"), "origin/topic");
    // Only the leading prefix goes, and only once: a branch really named "refs/tags/x" keeps that
    // name. A reference that is neither a branch nor a remote branch stays whole, as the next line
    // shows.
    EXPECT_EQ(shortReferenceName("refs/heads/refs/tags/x"), "refs/tags/x");
    EXPECT_EQ(shortReferenceName("refs/notes/x"), "refs/notes/x");

    RepositorySnapshot snapshot = RepositorySnapshot::starting(*FileURL::fromPath("/tmp/operation"), Date{0});
    // The status's branch name stands in for the title while the context has no reference. The
    // tooltip does not borrow it and says "Current branch", since a short name is not an exact
    // reference.
    snapshot.status.branch.headName = "main";
    RepositoryOperationContext context{.kind = RepositoryOperationKind::merge,
                                       .phase = RepositoryOperationContextPhase::paused,
                                       .origin = RepositoryOperationOrigin::external};
    EXPECT_EQ(mergeIntoTitle(context, snapshot), "Merge into \u2068main\u2069");
    EXPECT_EQ(mergeIntoToolTip(context), "Current branch");
    EXPECT_EQ(mergeFromTitle(context), "From Incoming commit");
    EXPECT_EQ(mergeFromToolTip(context), "Incoming commit");
    // With neither a reference nor a branch name left, the title falls back to plain words, and
    // these come without the isolating characters.
    snapshot.status.branch.headName.reset();
    EXPECT_EQ(mergeIntoTitle(context, snapshot), "Merge into Current branch");
    // Forty equal letters make the shortening easy to see: the title keeps eight of them, the
    // tooltip all forty.
    const std::string id(40, 'a');
    context.targetObjectID = GitObjectID{id};
    EXPECT_EQ(mergeFromTitle(context), "From aaaaaaaa");
    EXPECT_EQ(mergeFromToolTip(context), id);
    // Now the reference supplies both texts: shortened to "origin/topic" in the title and in full
    // in the tooltip.
    context.branchReference = reference("refs/remotes/origin/topic");
    EXPECT_EQ(mergeIntoTitle(context, snapshot), "Merge into \u2068origin/topic\u2069");
    EXPECT_EQ(mergeIntoToolTip(context), "refs/remotes/origin/topic");

    RepositoryOperationContext bare{.kind = RepositoryOperationKind::cherryPick,
                                    .phase = RepositoryOperationContextPhase::paused,
                                    .origin = RepositoryOperationOrigin::external};
    EXPECT_EQ(operationBranchLine(bare, snapshot), "Current branch \u2192 target");
    // A step without a total cannot be told as "3 of 7", so no text is given at all.
    bare.step = 3;
    EXPECT_EQ(operationStepText(bare), std::nullopt);
    EXPECT_EQ(exactOperationContext(bare, snapshot),
              "Operation: Cherry-pick\nBranch: Unavailable\nTarget: Unavailable\nTarget OID: Unavailable\n"
              "Original HEAD: Unavailable\nCurrent HEAD: Unavailable");
}

} // namespace active_operation_workspace_tests
} // namespace vandrel
