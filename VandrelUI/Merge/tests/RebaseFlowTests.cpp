/*
 * Runs rebase, skip, abort and cherry-pick scenarios against a real Git repository and compares
 * what the window says with what Git holds afterwards. A test first shapes the history, then opens
 * the window store on it, chooses a target in the preview sheet and starts, or opens a
 * confirmation for a stopped operation. A start waits on the fixture's clock, so nothing runs
 * until the test advances it; other work is awaited with eventually. Changes made directly in the
 * repository are announced with refreshedWindow, and leaving that call out is how a test confirms
 * on an outdated review. Two further suites check the confirmation and receipt texts without a
 * window.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleRowChoiceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Merge/tests/RebaseTestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace vandrel {
namespace rebase_flow_tests {

using rebase_testing::RebaseFixture;
using testing::eventually;

// Adds to the fixture the histories, list readings and confirmation steps that several tests here
// share. The helpers take the sheet or dialog as already open unless they open it themselves, and
// they settle before reading so that queued renders have run.
class RebaseFlowTests : public RebaseFixture {
protected:
    // What a skip or abort sheet says when it was refused and read its review again by itself: it has no
    // Refresh button to ask for.
    static constexpr std::string_view reviewedAgain =
        "The repository changed after review. This review has been brought up to date; check it again "
        "before confirming.";

    // `feature` with `count` commits of its own and main with one, touching different files.
    void divergedFeature(int count) {
        // The branch is made before either side commits, so both grow from the same commit. With a
        // count of 3, feature gains feature1.txt to feature3.txt and main gains main.txt; no file
        // is touched twice, so the replay cannot conflict and the preview has exactly 3 commits to
        // count.
        repository_.createBranch("feature");
        repository_.checkout("feature");
        for (int index = 1; index <= count; ++index) {
            repository_.commitFile("feature" + std::to_string(index) + ".txt", "feature\n",
                                   "Feature " + std::to_string(index));
        }
        // Main has to move as well: if it stayed at the branch point, feature would already
        // contain it and there would be nothing to replay.
        repository_.checkout("main");
        repository_.commitFile("main.txt", "main\n", "Main moves on");
        // Ends on feature because a rebase rewrites the branch that is checked out.
        repository_.checkout("feature");
    }

    // The full names in row order, so a position in the result is also a row number in the model.
    // Needs an open sheet. Settling first lets a query typed just before reach the model.
    std::vector<std::string> listed() const {
        settle();
        std::vector<std::string> names;
        RebaseTargetModel* model = sheet()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            names.push_back(model->index(row).data(RebaseTargetModel::fullNameRole).toString().toStdString());
        }
        return names;
    }

    // Finds the row by its full name and gives its caption, or an empty string when no row has
    // that name. It does not settle, so call it once the list is up to date, for instance after
    // listed().
    QString caption(const std::string& fullName) const {
        RebaseTargetModel* model = sheet()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row).data(RebaseTargetModel::fullNameRole).toString().toStdString() ==
                fullName) {
                return model->index(row).data(RebaseTargetModel::captionRole).toString();
            }
        }
        return {};
    }

    // Starts the conflicting rebase of `feature` onto main and waits for it to stop.
    void stoppedRebase() {
        // Expects a history whose replay conflicts, as conflictingFeature makes. The context is
        // checked here because the tests that call this go straight on to skip, continue or abort
        // it.
        openedSheet("refs/heads/main");
        started();
        ASSERT_TRUE(store_->snapshot().operationContext.has_value());
        ASSERT_EQ(store_->snapshot().operationContext->kind, RepositoryOperationKind::rebase);
    }

    // Waits until the confirmation `name` is shown with its review read.
    QDialog* reviewed(const char* name) {
        // The dialog can be on screen before its review has been read, so both are awaited; a
        // click any earlier could meet a disabled button. The result is null when the dialog did
        // not come. A review that cannot be read does not satisfy this wait, so that case is
        // awaited on canRetryStopReview instead.
        EXPECT_TRUE(eventually([&] { return dialog(name) != nullptr && rebase().canConfirmStop(); }));
        settle();
        return dialog(name);
    }

    // Opens the skip confirmation through the store's flag and presses its primary button. It does
    // not check that Git accepted the skip: callers look at skippedCount and the operation
    // context, and the test of a refused skip relies on that.
    void confirmSkip() {
        store_->subStores().operations->setSkipConfirmationPresented(true);
        click(reviewed("vandrel.rebase.skipConfirmation"), "vandrel.rebase.skipConfirmation.primary");
        waitForWindow();
    }

    // The labels of `dialog` named `name`, and those whose text is `caption`.
    static int labelsNamed(QWidget* dialog, const QString& name) {
        // The search goes through the whole widget tree and counts hidden labels too, so a row
        // left behind by an earlier render shows up as a count of 2.
        return static_cast<int>(dialog->findChildren<QLabel*>(name).size());
    }
    static int labelsReading(QWidget* dialog, const QString& caption) {
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        return static_cast<int>(std::count_if(labels.begin(), labels.end(),
                                              [&](QLabel* label) { return label->text() == caption; }));
    }
};

// Sets up a reference of each kind the list treats specially, then walks the open sheet from its
// preselected row through search, arrow keys and Escape. The steps build on each other: the arrow
// keys need the query still in place, and the final checks expect what the arrow keys chose.
TEST_F(RebaseFlowTests, TargetsLeaveOutTagsStashesRemoteHeadAndTheCurrentBranchAndOpenOnTheUpstream) {
    // topic10 is made before topic9 so that creation order cannot produce the order expected
    // below.
    for (const char* branch : {"topic10", "topic9"}) {
        repository_.createBranch(branch);
    }
    repository_.createTag("v1.0");
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    const testing::TemporaryRepository mirror = testing::TemporaryRepository::createBare();
    // The second remote's name begins with the first one's, so a caption worked out from a bare
    // "origin" prefix would give the wrong remote.
    repository_.addRemote("origin-mirror", mirror.path().string());
    git({"push", "--quiet", "origin-mirror", "main"});
    git({"fetch", "--quiet", "origin-mirror"});
    // origin/HEAD is a symbolic reference to origin/main, a second name for a branch that is
    // listed already.
    git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    repository_.createBranch("feature");
    repository_.checkout("feature");
    // Setting the upstream here is what makes origin/feature the row the sheet opens on.
    git({"push", "--quiet", "--set-upstream", "origin", "feature"});
    // A stash needs a change to a tracked file. Pushing it leaves refs/stash behind and the
    // working tree as it was.
    repository_.writeFile("shared.txt", "stashed\n");
    git({"stash", "push", "--quiet"});
    opened();
    openedSheet();

    const std::vector<std::string> names = listed();
    for (const char* absent :
         {"refs/tags/v1.0", "refs/stash", "refs/remotes/origin/HEAD", "refs/heads/feature"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
    }
    for (const char* present : {"refs/heads/main", "refs/remotes/origin/feature", "refs/remotes/origin/main",
                                "refs/remotes/origin-mirror/main"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), present), names.end()) << present;
    }
    // The distance from the start is the row number, since listed() keeps the model's order; the
    // selected row is compared with it further down.
    const auto position = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // Numbers inside names are compared as numbers, 9 before 10. Compared as plain text, "1" comes
    // before "9" and topic10 would lead.
    EXPECT_LT(position("refs/heads/topic9"), position("refs/heads/topic10"));
    EXPECT_EQ(caption("refs/remotes/origin-mirror/main"), QStringLiteral("origin-mirror"));
    EXPECT_EQ(caption("refs/remotes/origin/main"), QStringLiteral("origin"));
    EXPECT_EQ(caption("refs/heads/main"), QStringLiteral("Local"));
    // The branch's upstream is chosen on opening.
    EXPECT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/remotes/origin/feature"));
    EXPECT_EQ(sheet()->model()->selectedRow(), position("refs/remotes/origin/feature"));

    // The search field has the focus; Return in it does nothing; a query only filters.
    auto* search = sheet()->search();
    ASSERT_TRUE(eventually([&] { return sheet()->focusWidget() == search; }));
    EXPECT_EQ(testing::namelessTabStops(*sheet()), std::vector<std::string>{});
    {
        // Entering the targets tells a screen reader the preselected one, though no key moved to it.
        testing::activate(*sheet());
        // Made before the focus moves so that it hears the move, and gone at the end of this
        // block, before the typing starts.
        testing::ToldToAScreenReader told;
        sheet()->list()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(eventually([&] { return sheet()->list()->hasFocus(); }));
        // The text expected from the screen reader is taken from the selected row itself, so this
        // check does not depend on how a row is worded.
        const QString upstream =
            sheet()->model()->index(*sheet()->model()->selectedRow()).data(Qt::AccessibleTextRole).toString();
        ASSERT_FALSE(upstream.isEmpty());
        EXPECT_TRUE(eventually([&] { return told.lastFocus() == upstream; }))
            << told.lastFocus().toStdString();
        search->setFocus(Qt::OtherFocusReason);
    }
    // Capitals and outer blanks are there on purpose: the store keeps the query exactly as typed,
    // while matching ignores both and still finds topic9 and topic10.
    QTest::keyClicks(search, " TOPIC ");
    EXPECT_EQ(rebase().targetQuery(), " TOPIC ");
    EXPECT_EQ(listed(), (std::vector<std::string>{"refs/heads/topic9", "refs/heads/topic10"}));
    // The names are searched as one text: a query never matches across two of them.
    for (const auto& [query, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"9refs/heads/topic1", {}},
             {"MIRROR/MA", {"refs/remotes/origin-mirror/main"}},
             {"c10", {"refs/heads/topic10"}}}) {
        // The first query is the end of one row joined to the start of the next:
        // "refs/heads/topic9" followed by "refs/heads/topic10" contains "9refs/heads/topic1", yet
        // no single name does. The second crosses a slash inside one name and ignores case; the
        // third is found in topic10 and not in topic9.
        rebase().setTargetQuery(query);
        settle();
        EXPECT_EQ(listed(), expected) << query;
    }
    // Puts the earlier query back: it hides the preselected origin/feature for the arrow keys
    // below, and it is the text expected to survive closing.
    rebase().setTargetQuery(" TOPIC ");
    settle();
    QTest::keyClick(search, Qt::Key_Return);
    settle();
    EXPECT_TRUE(sheet() != nullptr && sheet()->isVisible());
    EXPECT_EQ(rebase().rebaseStartCount(), 0);

    // The selected target is filtered out: Down takes the first row, Up at the top stays there.
    sheet()->list()->setFocus();
    QTest::keyClick(sheet()->list(), Qt::Key_Down);
    EXPECT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/heads/topic9"));
    QTest::keyClick(sheet()->list(), Qt::Key_Up);
    EXPECT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/heads/topic9"));
    // Two rows are listed, so the first Down goes from topic9 to topic10 and the second has
    // nowhere to go. The selection stays on the last row and does not wrap round to the first.
    QTest::keyClick(sheet()->list(), Qt::Key_Down);
    QTest::keyClick(sheet()->list(), Qt::Key_Down);
    EXPECT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/heads/topic10"));

    // Escape closes the sheet and keeps the query and the target.
    QTest::keyClick(sheet(), Qt::Key_Escape);
    // Closing does not remove the sheet at once, so its disappearance is awaited before the store
    // is checked.
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
    EXPECT_FALSE(rebase().isPreviewPresented());
    // The query and the target belong to the store, not to the sheet, which is why they are still
    // there when the sheet is gone.
    EXPECT_EQ(rebase().targetQuery(), " TOPIC ");
    EXPECT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/heads/topic10"));
}

// Follows a rebase without conflicts from the preview to its receipt, including the delay before
// it starts and what can be done with the receipt afterwards.
TEST_F(RebaseFlowTests, CleanDivergedRebaseStartsOnTheClockAndEndsWithItsReceipt) {
    divergedFeature(3);
    // Taken before the rebase, while the branch still names its old tip.
    const std::string original = repository_.revParse("feature");
    opened();
    RebasePreviewSheet* shown = openedSheet("refs/heads/main");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(testing::marksOnScreen(*shown), std::vector<std::string>{});
    EXPECT_EQ(text(shown, "vandrel.rebase.start"), QStringLiteral("Rebase 3 Commits"));
    EXPECT_EQ(text(shown, "vandrel.rebase.headline"), QStringLiteral("3 commits will be replayed"));
    EXPECT_EQ(text(shown, "vandrel.rebase.current"), QStringLiteral("refs/heads/feature"));
    EXPECT_EQ(text(shown, "vandrel.rebase.onto"), QStringLiteral("refs/heads/main"));
    EXPECT_EQ(text(shown, "vandrel.rebase.message"),
              QStringLiteral("Conflicts cannot be predicted. Original HEAD is recorded for recovery."));
    EXPECT_EQ(shown->impact()->commitRowCount(), 3);

    // Made before the start so that the receipt's announcement at the end cannot be missed.
    testing::ToldToAScreenReader told;
    click(shown, "vandrel.rebase.start");
    // The section changes with the click itself, before the delay has passed and before Git has
    // run.
    EXPECT_EQ(store_->selectedSection(), RepositorySection::operation);
    // Stops one millisecond short of the delay. Nothing may have started by then, and the single
    // millisecond after the check is what sets it off.
    scheduler_->advance(RepositoryStore::rebaseStartDelay - std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(rebase().rebaseStartCount(), 0);
    scheduler_->advance(std::chrono::milliseconds(1));
    // Both halves are needed: not performing is also true before the start, and a count of 1 can
    // be seen while the rebase is still running.
    ASSERT_TRUE(eventually([&] { return !rebase().isPerforming() && rebase().rebaseStartCount() == 1; }));
    waitForWindow();
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
    const std::string head = repository_.revParse("feature");
    // The replayed commits have new parents and therefore new IDs, so an unchanged tip would mean
    // that nothing was replayed.
    EXPECT_NE(head, original);
    // The branch is shown by its short name, the target by its full one, and HEAD by its first 8
    // characters. U+2068 and U+2069 isolate each name, so that one written right to left cannot
    // reorder the text around it.
    EXPECT_EQ(
        receipt(),
        QString::fromStdString(
            "Rebased \u2068feature\u2069 onto \u2068refs/heads/main\u2069 \u00B7 3 commits \u00B7 HEAD " +
            head.substr(0, 8)));
    // The details keep what the headline shortens: the branch's full reference name and the whole
    // ID of HEAD.
    EXPECT_EQ(OperationReceiptView::detailsText(*rebase().rebaseReceipt()),
              "Operation: rebase\nOutcome: completed\nBranch: refs/heads/feature\nTarget: refs/heads/main\n"
              "Replayed: 3\nSkipped: 0\nResulting HEAD: " +
                  head);
    // The receipt is told.
    EXPECT_TRUE(eventually([&] { return told.toldStatus(receipt()); }));
    auto* bar = workspace_->findChild<QWidget*>(QStringLiteral("vandrel.operation.receipt"));
    // Copy Details puts the longer text on the clipboard, not the headline that the bar shows.
    click(bar, "vandrel.operation.receipt.copyDetails");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              OperationReceiptView::detailsText(*rebase().rebaseReceipt()));
    click(bar, "vandrel.operation.receipt.dismiss");
    // Dismissing empties the bar and also drops the receipt from the store, so a later render has
    // nothing to bring back.
    EXPECT_TRUE(eventually([&] { return receipt().isEmpty() && !rebase().rebaseReceipt(); }));
}

TEST_F(RebaseFlowTests, ClosingTheWindowWithinTheDelayRebasesNothing) {
    divergedFeature(2);
    const std::string original = repository_.revParse("feature");
    opened();
    openedSheet("refs/heads/main");
    click(sheet(), "vandrel.rebase.start");
    // Closed after the click and before the clock moves, so a start is pending at this moment.
    // Twice the delay is then let pass, enough for that start to fire if closing had not cancelled
    // it.
    store_->close();
    scheduler_->advance(RepositoryStore::rebaseStartDelay * 2);
    settle();
    EXPECT_EQ(rebase().rebaseStartCount(), 0);
    // The count speaks for the store and the branch tip for Git: neither may show a rebase.
    EXPECT_EQ(repository_.revParse("feature"), original);
}

// One sheet stays open through three states: blocked by local changes, free again, and stale
// because the target moved. Local changes block the start without spoiling the preview; a moved
// target needs a new preview.
TEST_F(RebaseFlowTests, ChangesDisableTheStartAndAFetchMovingTheTargetMakesThePreviewStale) {
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    repository_.createBranch("feature");
    repository_.checkout("feature");
    repository_.commitFile("feature.txt", "feature\n", "Feature work");
    repository_.checkout("main");
    repository_.commitFile("main.txt", "main\n", "Main moves on");
    // Gives the remote main's tip, so the target origin/main starts out level with the local main.
    git({"push", "--quiet", "origin", "main"});
    repository_.checkout("feature");
    opened();
    RebasePreviewSheet* shown = openedSheet("refs/remotes/origin/main");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(child<QPushButton>(shown, "vandrel.rebase.start")->isEnabled());

    // Git itself would start a rebase with an unrelated untracked file around; refusing it is the
    // application's own rule.
    repository_.writeFile("untracked.txt", "new\n");
    refreshedWindow();
    EXPECT_FALSE(child<QPushButton>(shown, "vandrel.rebase.start")->isEnabled());
    EXPECT_EQ(text(shown, "vandrel.rebase.message"),
              QStringLiteral("Commit or discard staged, unstaged, and untracked changes before rebasing."));
    // Ctrl+Return while the button is off starts nothing and switches no section.
    const RepositorySection section = store_->selectedSection();
    QTest::keyClick(shown, Qt::Key_Return, Qt::ControlModifier);
    // The clock moves past the delay so that a start wrongly queued by the shortcut would show in
    // the count.
    scheduler_->advance(RepositoryStore::rebaseStartDelay);
    settle();
    EXPECT_EQ(rebase().rebaseStartCount(), 0);
    EXPECT_EQ(store_->selectedSection(), section);

    repository_.removeFile("untracked.txt");
    refreshedWindow();
    // The same preview can be used again without a refresh, because neither the branch nor the
    // target has moved.
    EXPECT_TRUE(child<QPushButton>(shown, "vandrel.rebase.start")->isEnabled());

    // Another clone moves main on the remote; the fetch brings it here.
    const std::string moved = git({"commit-tree", "-p", repository_.revParse("origin/main"), "-m",
                                   "Elsewhere", repository_.revParse("origin/main^{tree}")});
    git({"push", "--quiet", "origin", testing::trimmedLine(moved) + ":refs/heads/main"});
    // The push has already moved the local origin/main to the new commit. Setting it back to the
    // old tip leaves the move to the fetch, which is the event under test.
    git({"update-ref", "refs/remotes/origin/main", repository_.revParse("main")});
    git({"fetch", "--quiet", "origin"});
    refreshedWindow();
    EXPECT_EQ(text(shown, "vandrel.rebase.message"),
              QStringLiteral("Source or target changed. Refresh the preview before rebasing."));
    EXPECT_FALSE(child<QPushButton>(shown, "vandrel.rebase.start")->isEnabled());
    // The notice comes with its own way out: Refresh Preview reads a new preview of the same target.
    auto* refresh = child<QPushButton>(shown, "vandrel.rebase.refreshPreview");
    ASSERT_NE(refresh, nullptr);
    ASSERT_TRUE(refresh->isVisible() && refresh->isEnabled());
    QTest::mouseClick(refresh, Qt::LeftButton);
    previewRead();
    EXPECT_TRUE(child<QPushButton>(shown, "vandrel.rebase.start")->isEnabled());
    EXPECT_FALSE(refresh->isVisible());
    // Shows that the refresh read the target anew: the preview names the commit that was fetched,
    // so the button was not merely switched back on.
    EXPECT_EQ(rebase().preview()->target.targetObjectID.text().str(), testing::trimmedLine(moved));
}

// A stop is not an outcome: the receipt stays empty until the continued rebase has ended.
TEST_F(RebaseFlowTests, ConflictStopsWithoutAReceiptAndContinueCompletesIt) {
    conflictingFeature({"F1"});
    opened();
    stoppedRebase();
    EXPECT_TRUE(receipt().isEmpty());
    EXPECT_FALSE(rebase().rebaseReceipt());
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
    // Git does not continue while the file still has conflict entries, so the resolution has to
    // come first.
    resolved();
    store_->continueActiveOperation();
    waitForWindow();
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !receipt().isEmpty(); }));
    // The commit the rebase stopped at is counted once it has been resolved, and a single one
    // reads "1 commit", not "1 commits".
    EXPECT_EQ(
        receipt(),
        QString::fromStdString(
            "Rebased \u2068feature\u2069 onto \u2068refs/heads/main\u2069 \u00B7 1 commit \u00B7 HEAD " +
            repository_.revParse("feature").substr(0, 8)));
}

// Three commits that conflict one after the other: F1 and F2 are skipped, F3 is resolved and
// continued.
TEST_F(RebaseFlowTests, TwoSkipsAndAFinishingContinueCountTheSkips) {
    conflictingFeature({"F1", "F2", "F3"});
    opened();
    stoppedRebase();
    confirmSkip();
    // The rebase has to be active still after the skip: it has moved on to the next commit and
    // stopped at that one.
    ASSERT_TRUE(store_->snapshot().operationContext.has_value());
    EXPECT_EQ(rebase().skippedCount(), 1);
    confirmSkip();
    ASSERT_TRUE(store_->snapshot().operationContext.has_value());
    EXPECT_EQ(rebase().skippedCount(), 2);
    resolved();
    store_->continueActiveOperation();
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !receipt().isEmpty(); }));
    // For a rebase started in the window the commit count is that of the whole rebase, skipped
    // ones included: 3 commits of which 2 were skipped, not 1 commit and 2 skipped.
    EXPECT_EQ(
        receipt(),
        QString::fromStdString(
            "Rebased \u2068feature\u2069 onto \u2068refs/heads/main\u2069 \u00B7 3 commits \u00B7 2 skipped "
            "\u00B7 HEAD " +
            repository_.revParse("feature").substr(0, 8)));
    // The counter goes back to zero with the finished rebase, so the next one does not inherit its
    // skips.
    EXPECT_EQ(rebase().skippedCount(), 0);
}

// A skip of the last stopped commit ends the rebase: the bar tells of that rebase, in place of the
// receipt of the one before, also when the rebase was begun outside the window.
TEST_F(RebaseFlowTests, ASkipThatFinishesTheRebaseReplacesTheEarlierReceiptWithItsOwn) {
    conflictingFeature({"F1"});
    opened();
    stoppedRebase();
    resolved();
    store_->continueActiveOperation();
    // The first rebase must have left its receipt, or there would be nothing for the second to
    // replace.
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !receipt().isEmpty(); }));

    // Main edits the line again, and the feature's next commit, rebased in a terminal, conflicts with it.
    repository_.checkout("main");
    repository_.commitFile("shared.txt", "one\nMAIN AGAIN\nthree\n", "Main edits again");
    repository_.checkout("feature");
    repository_.commitFile("shared.txt", "one\nF2\nthree\n", "F2");
    // A rebase that stops on a conflict exits with a failure code, so tryGit is used and the
    // failure is the expected result.
    ASSERT_NE(repository_.tryGit({"rebase", "main"}).exitCode, 0);
    refreshedWindow();
    ASSERT_TRUE(store_->snapshot().operationContext.has_value());
    confirmSkip();
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext; }));
    // With its last commit skipped the branch has nothing of its own left and ends on main's tip.
    EXPECT_EQ(repository_.revParse("feature"), repository_.revParse("main"));
    // Begun in the terminal, it has no reviewed target of its own: Git's names the commit it replayed onto.
    const std::string head = repository_.revParse("feature");
    // Nothing was replayed, so this reads 0 commits and 1 skipped. Unlike in a rebase started in
    // the window, the skipped commit is not part of the commit count here.
    EXPECT_EQ(receipt(),
              QString::fromStdString("Rebased \u2068feature\u2069 onto \u2068refs/heads/main\u2069 \u00B7 0 "
                                     "commits \u00B7 1 skipped \u00B7 HEAD " +
                                     head.substr(0, 8)));
    EXPECT_EQ(OperationReceiptView::detailsText(*rebase().rebaseReceipt()),
              "Operation: rebase\nOutcome: completed\nBranch: refs/heads/feature\nTarget: refs/heads/main\n"
              "Replayed: 0\nSkipped: 1\nResulting HEAD: " +
                  head);
}

// A rebase begun in a terminal stops at its first commit; the skip from the window lets Git replay the
// other three: the receipt counts those, onto the branch at the commit Git replayed onto.
TEST_F(RebaseFlowTests, ASkipOfARebaseBegunElsewhereCountsTheCommitsGitReplayed) {
    conflictingFeature({"F1"});
    // These commits add files that main does not have, so they replay cleanly after the skip. Of
    // the four commits on feature, F1 is the one that stops.
    for (const std::string& name : std::vector<std::string>{"b", "c", "d"}) {
        repository_.commitFile(name + ".txt", name + "\n", "Add " + name);
    }
    opened();
    ASSERT_NE(repository_.tryGit({"rebase", "main"}).exitCode, 0);
    refreshedWindow();
    ASSERT_TRUE(store_->snapshot().operationContext.has_value());
    confirmSkip();
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !receipt().isEmpty(); }));
    // Git's own count of the commits on feature that main lacks. It confirms the 3 in the receipt
    // independently of the store.
    EXPECT_EQ(testing::trimmedLine(repository_.git({"rev-list", "--count", "main..feature"})), "3");
    const std::string head = repository_.revParse("feature");
    EXPECT_EQ(receipt(),
              QString::fromStdString("Rebased \u2068feature\u2069 onto \u2068refs/heads/main\u2069 \u00B7 3 "
                                     "commits \u00B7 1 skipped \u00B7 HEAD " +
                                     head.substr(0, 8)));
}

// The plain abort: requesting it only opens the confirmation, pressing the button runs it, and the
// receipt names the tip that came back.
TEST_F(RebaseFlowTests, AbortRestoresTheBranchAndSaysSo) {
    conflictingFeature({"F1", "F2"});
    // The tip before the rebase, which is where an abort has to put the branch again.
    const std::string original = repository_.revParse("feature");
    opened();
    stoppedRebase();
    store_->requestAbortActiveOperation();
    QDialog* confirmation = reviewed("vandrel.rebase.abortConfirmation");
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(text(confirmation, "vandrel.rebase.abortConfirmation.title"), QStringLiteral("Abort Rebase"));
    click(confirmation, "vandrel.rebase.abortConfirmation.primary");
    // An abort has two effects in the window, the operation gone and the receipt shown, and they
    // need not arrive together.
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !receipt().isEmpty(); }));
    EXPECT_EQ(repository_.revParse("feature"), original);
    EXPECT_EQ(receipt(), QString::fromStdString("Aborted rebase. Restored \u2068feature\u2069 to " +
                                                original.substr(0, 8) + "."));
    EXPECT_EQ(rebase().rebaseReceipt()->replayedCount, 0);
}

// Shows that a confirmed abort holds for the state the user reviewed. A commit made in between is
// kept on the first confirmation and dropped on the second, once the sheet has shown it.
TEST_F(RebaseFlowTests, AnAbortAfterACommitFromATerminalIsRefusedAndReviewedAgain) {
    conflictingFeature({"F1"});
    const std::string original = repository_.revParse("feature");
    opened();
    stoppedRebase();
    // During the stopped rebase HEAD is detached and F1 has not been applied yet, so this is the
    // commit being rebased onto, not feature's tip.
    const std::string stoppedHEAD = repository_.revParse("HEAD");
    store_->requestAbortActiveOperation();
    QDialog* abort = reviewed("vandrel.rebase.abortConfirmation");
    ASSERT_NE(abort, nullptr);
    const char* currentHEAD = "vandrel.rebase.abortConfirmation.currentHEAD";
    // Read from the accessible name, where the full ID stands, so that it can be compared with
    // what rev-parse prints.
    const auto shownHEAD = [&] { return child<QLabel>(abort, currentHEAD)->accessibleName().toStdString(); };
    // Every row, its caption included, is drawn once however often the sheet renders.
    const auto expectOneLabelPerRow = [&] {
        for (const char* row : {"vandrel.rebase.abortConfirmation.branch", currentHEAD,
                                "vandrel.rebase.abortConfirmation.originalHEAD"}) {
            EXPECT_EQ(labelsNamed(abort, QString::fromLatin1(row)), 1) << row;
        }
        for (std::string_view caption :
             {RebaseViewText::branch, RebaseViewText::currentHEAD, RebaseViewText::originalHEAD}) {
            // Values are found by their object name and captions by their text, so a duplicate of
            // either half of a row is noticed.
            EXPECT_EQ(labelsReading(abort, qtText(caption)), 1) << caption;
        }
    };
    EXPECT_EQ(shownHEAD(), stoppedHEAD);

    // Resolved and committed in a terminal while the confirmation is open.
    repository_.writeFile("shared.txt", "one\nTERMINAL\nthree\n");
    git({"add", "shared.txt"});
    // The commit goes onto the detached HEAD. Git keeps the rebase in progress, so there is still
    // something to abort, but aborting would now lose this commit.
    git({"commit", "--quiet", "-m", "Made in a terminal"});
    const std::string terminalCommit = repository_.revParse("HEAD");
    refreshedWindow();
    expectOneLabelPerRow();
    // Refreshing the window does not rewrite an open review. The sheet keeps showing what was read
    // when it opened, until a refused confirmation has it read again.
    EXPECT_EQ(shownHEAD(), stoppedHEAD);

    click(abort, "vandrel.rebase.abortConfirmation.primary");
    // The first two conditions already held before the click. The message is what tells the new
    // review from the old one, so without it the wait could end too early.
    ASSERT_TRUE(eventually([&] {
        return !rebase().isPerforming() && rebase().canConfirmStop() && rebase().stopReviewMessage();
    }));
    settle();
    EXPECT_EQ(repository_.revParse("HEAD"), terminalCommit);
    // Git keeps the state of a stopped rebase in this directory, so its presence shows that no
    // abort has run.
    EXPECT_TRUE(std::filesystem::exists(repository_.gitDirectory() / "rebase-merge"));
    // The pointer is compared because the refusal must update the open dialog and not put a second
    // one in its place.
    ASSERT_EQ(dialog("vandrel.rebase.abortConfirmation"), abort);
    EXPECT_EQ(text(abort, "vandrel.rebase.abortConfirmation.warning"), qtText(reviewedAgain));
    // The sheet now shows the commit the abort would drop, and only that.
    EXPECT_EQ(shownHEAD(), terminalCommit);
    expectOneLabelPerRow();

    // Confirmed again on what it shows now, the abort runs.
    click(abort, "vandrel.rebase.abortConfirmation.primary");
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !rebase().isPerforming(); }));
    // The second confirmation runs on a review that included the terminal commit, so dropping that
    // commit is now what the user agreed to.
    EXPECT_EQ(repository_.revParse("feature"), original);
    EXPECT_TRUE(eventually([&] { return dialog("vandrel.rebase.abortConfirmation") == nullptr; }));
}

// The same binding for a skip, this time to the content of a file: HEAD does not move, yet the
// edit alone must be enough to refuse.
TEST_F(RebaseFlowTests, ASkipAfterAnEditOfTheConflictedFileIsRefusedAndKeepsTheEdit) {
    conflictingFeature({"F1"});
    opened();
    stoppedRebase();
    store_->subStores().operations->setSkipConfirmationPresented(true);
    QDialog* skip = reviewed("vandrel.rebase.skipConfirmation");
    ASSERT_NE(skip, nullptr);
    const std::string stoppedHEAD = repository_.revParse("HEAD");
    const std::string edited = "one\nEDITED IN A TERMINAL\nthree\n";
    // No refresh follows on purpose. The window has not been told of the edit, so it has to be
    // noticed when the skip is confirmed.
    repository_.writeFile("shared.txt", edited);

    click(skip, "vandrel.rebase.skipConfirmation.primary");
    // As with the abort, the message marks the review that was read after the refusal.
    ASSERT_TRUE(eventually([&] {
        return !rebase().isPerforming() && rebase().canConfirmStop() && rebase().stopReviewMessage();
    }));
    settle();
    // Git's skip would have reset this file, so finding the edit intact shows that the refusal
    // came before Git ran.
    EXPECT_EQ(repository_.readFile("shared.txt"), edited);
    EXPECT_EQ(repository_.revParse("HEAD"), stoppedHEAD);
    EXPECT_TRUE(std::filesystem::exists(repository_.gitDirectory() / "rebase-merge"));
    EXPECT_EQ(rebase().skippedCount(), 0);
    ASSERT_EQ(dialog("vandrel.rebase.skipConfirmation"), skip);
    EXPECT_EQ(text(skip, "vandrel.rebase.skipConfirmation.warning"), qtText(reviewedAgain));

    click(skip, "vandrel.rebase.skipConfirmation.primary");
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !rebase().isPerforming(); }));
    // Once the skip is confirmed again the edit goes and the file has main's version, since F1 was
    // the one commit left to replay.
    EXPECT_EQ(repository_.readFile("shared.txt"), "one\nMAIN\nthree\n");
    EXPECT_TRUE(eventually([&] { return dialog("vandrel.rebase.skipConfirmation") == nullptr; }));
}

// Git refuses a skip whose reset would write over a file taken out of the index but kept on disk: the
// window shows Git's message, and the rebase stays where it stopped with nothing counted as skipped.
TEST_F(RebaseFlowTests, ASkipGitRefusesShowsGitsMessageAndSkipsNothing) {
    // Committed before the branches part, so the file belongs to the commit that the skip resets
    // to.
    repository_.commitFile("kept.txt", "kept\n", "Kept");
    conflictingFeature({"F1"});
    opened();
    stoppedRebase();
    // The entry leaves the index while the file stays on disk. To Git it is now an untracked file
    // in the way of a tracked one, and the reset refuses to write over it.
    repository_.git({"rm", "-q", "--cached", "kept.txt"});
    refreshedWindow();
    store_->subStores().operations->setSkipConfirmationPresented(true);
    QDialog* skip = reviewed("vandrel.rebase.skipConfirmation");
    ASSERT_NE(skip, nullptr);

    click(skip, "vandrel.rebase.skipConfirmation.primary");
    // The resolver's load of the conflict that the skip's run overtook may fail first ("The conflict
    // changed while loading"); Git's refusal is what the window shows once the skip has ended.
    ASSERT_TRUE(eventually([&] {
        // Looks for a piece of Git's own message, because another error may be shown for a while
        // before it.
        return !rebase().isPerforming() && store_->errorMessage() &&
               store_->errorMessage()->find("would be overwritten by reset") != std::string::npos;
    })) << rebase().presentation().diagnostic().value_or("no diagnostic")
        << " " << store_->errorMessage().value_or("no error");
    EXPECT_EQ(rebase().skippedCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(repository_.gitDirectory() / "rebase-merge"));
    // The refusal protected this file, so its content has to be unchanged.
    EXPECT_EQ(repository_.readFile("kept.txt"), "kept\n");
}

// A start can be refused as well: the preview was read for a branch tip that has moved since.
TEST_F(RebaseFlowTests, ARefusedStartAnOutsideAbortAndARefusedSkipTellNoUntruth) {
    divergedFeature(2);
    opened();
    openedSheet("refs/heads/main");
    // A commit from elsewhere that the window has not seen yet: the session refuses the start.
    repository_.commitFile("outside.txt", "outside\n", "Outside commit");
    click(sheet(), "vandrel.rebase.start");
    scheduler_->advance(RepositoryStore::rebaseStartDelay);
    // The attempt is counted although it was refused, so a count of 1 says that the store tried,
    // not that Git rebased.
    ASSERT_TRUE(eventually([&] { return rebase().rebaseStartCount() == 1 && !rebase().isPerforming(); }));
    EXPECT_TRUE(rebase().previewErrorMessage().has_value());
    // The preview of a refused start is not kept as the one under way, so the refresh below cannot
    // take it for a finished rebase and make a receipt from it.
    EXPECT_FALSE(rebase().startedPreview().has_value());
    refreshedWindow();
    EXPECT_TRUE(receipt().isEmpty());
    EXPECT_FALSE(rebase().rebaseReceipt());
    // A refusal leaves the sheet open with its error, so the test closes it itself.
    sheet()->reject();
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
}

TEST_F(RebaseFlowTests, ARebaseAbortedInATerminalNeverReadsCompleted) {
    conflictingFeature({"F1"});
    const std::string original = repository_.revParse("feature");
    opened();
    stoppedRebase();
    // Run outside the window, so the store sees no more than an operation that is there in one
    // snapshot and gone in the next.
    git({"rebase", "--abort"});
    refreshedWindow();
    ASSERT_FALSE(store_->snapshot().operationContext.has_value());
    // A vanished operation could equally have been completed. The receipt has to tell the two
    // apart, and here the branch is back at its old tip.
    EXPECT_FALSE(receipt().startsWith(QStringLiteral("Rebased")));
    EXPECT_EQ(receipt(), QString::fromStdString("Aborted rebase. Restored \u2068feature\u2069 to " +
                                                original.substr(0, 8) + "."));
}

TEST_F(RebaseFlowTests, ARefusedSkipIsNotCounted) {
    conflictingFeature({"F1"});
    opened();
    stoppedRebase();
    // Git cannot write the index while another process holds its lock: the skip is refused.
    repository_.writeFile(".git/index.lock", "");
    confirmSkip();
    EXPECT_EQ(rebase().skippedCount(), 0);
    ASSERT_TRUE(store_->snapshot().operationContext.has_value());
    // The lock has to go before the conflict is resolved, because staging the resolution and
    // continuing both write the index.
    repository_.removeFile(".git/index.lock");
    resolved();
    store_->continueActiveOperation();
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !receipt().isEmpty(); }));
    EXPECT_FALSE(receipt().contains(QStringLiteral("skipped")));
    // The receipt is made from the store's count, so a refused skip must not appear here either,
    // even though the user confirmed one.
    EXPECT_EQ(rebase().rebaseReceipt()->skippedCount, 0);
}

// Goes through both confirmations in turn without confirming either, so the rebase stopped at the
// beginning serves for the whole test.
TEST_F(RebaseFlowTests, ConfirmationsShowFullIDsIgnoreReturnAndFollowPerforming) {
    conflictingFeature({"F1"});
    const std::string original = repository_.revParse("feature");
    // F1 is the one commit on feature, so the commit the rebase stops at is also the branch's
    // original tip, and both names hold the same ID.
    const std::string stopped = repository_.revParse("feature");
    opened();
    stoppedRebase();
    store_->subStores().operations->setSkipConfirmationPresented(true);
    ASSERT_TRUE(eventually([&] { return dialog("vandrel.rebase.skipConfirmation") != nullptr; }));
    QDialog* skip = dialog("vandrel.rebase.skipConfirmation");
    EXPECT_EQ(skip->size(), QSize(520, 280));
    EXPECT_EQ(text(skip, "vandrel.rebase.skipConfirmation.commit"), QString::fromStdString(stopped));
    EXPECT_EQ(text(skip, "vandrel.rebase.skipConfirmation.description"), QStringLiteral("F1"));
    // Return must not confirm: skipping throws work away, so it takes a deliberate press of the
    // button.
    QTest::keyClick(skip, Qt::Key_Return);
    settle();
    EXPECT_TRUE(rebase().isSkipConfirmationPresented());
    EXPECT_EQ(rebase().skippedCount(), 0);
    // Sets the flag directly in place of running an operation, which makes the button's disabled
    // state certain and not a matter of timing.
    store_->operationPresentation().setPerforming(true);
    settle();
    EXPECT_FALSE(child<QPushButton>(skip, "vandrel.rebase.skipConfirmation.primary")->isEnabled());
    store_->operationPresentation().setPerforming(false);
    EXPECT_TRUE(eventually(
        [&] { return child<QPushButton>(skip, "vandrel.rebase.skipConfirmation.primary")->isEnabled(); }));
    QTest::keyClick(skip, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return dialog("vandrel.rebase.skipConfirmation") == nullptr; }));
    EXPECT_FALSE(rebase().isSkipConfirmationPresented());

    store_->requestAbortActiveOperation();
    ASSERT_TRUE(eventually([&] { return dialog("vandrel.rebase.abortConfirmation") != nullptr; }));
    QDialog* abort = dialog("vandrel.rebase.abortConfirmation");
    EXPECT_EQ(abort->size(), QSize(540, 300));
    EXPECT_EQ(child<QLabel>(abort, "vandrel.rebase.abortConfirmation.originalHEAD")->accessibleName(),
              QString::fromStdString(original));
    EXPECT_EQ(child<QLabel>(abort, "vandrel.rebase.abortConfirmation.branch")->accessibleName(),
              QStringLiteral("refs/heads/feature"));
    QTest::keyClick(abort, Qt::Key_Return);
    settle();
    // The operation still being there shows that Return did not run the abort.
    EXPECT_TRUE(store_->snapshot().operationContext.has_value());
    QTest::keyClick(abort, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return dialog("vandrel.rebase.abortConfirmation") == nullptr; }));
}

// The abort sheet is shared between kinds of operation. For a cherry-pick its button is worded
// accordingly, and the abort is followed by a delayed step in the window.
TEST_F(RebaseFlowTests, AbortCherryPickAbortsAStoppedCherryPick) {
    repository_.createBranch("picked");
    repository_.checkout("picked");
    const std::string pick = repository_.commitFile("shared.txt", "one\nPICK\nthree\n", "Pick me");
    repository_.checkout("main");
    repository_.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
    // The pick is expected to stop on the conflict, so its exit code is not examined here; the
    // check of the operation's kind below covers it.
    repository_.tryGit({"cherry-pick", pick});
    opened();
    ASSERT_TRUE(store_->snapshot().operationContext.has_value());
    ASSERT_EQ(store_->snapshot().operationContext->kind, RepositoryOperationKind::cherryPick);
    store_->requestAbortActiveOperation();
    QDialog* abort = reviewed("vandrel.rebase.abortConfirmation");
    ASSERT_NE(abort, nullptr);
    EXPECT_EQ(text(abort, "vandrel.rebase.abortConfirmation.primary"), QStringLiteral("Abort Cherry-pick"));
    click(abort, "vandrel.rebase.abortConfirmation.primary");
    // The clock is advanced on each poll because the delayed step is scheduled at some point after
    // the click. One advance before the wait could come too early and leave the step pending.
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
        return !store_->snapshot().operationContext && !store_->isLoading();
    }));
    EXPECT_EQ(repository_.readFile("shared.txt"), "one\nMAIN\nthree\n");
}

// Git's skip and abort reset every tracked file: the sheets name the other files with changes before the
// user confirms, and refuse once any of them changed since.
TEST_F(RebaseFlowTests, SkipAndAbortSheetsNameOtherChangedFilesAndAreBoundToThem) {
    // The skip case comes first and the abort case works on the same stopped rebase, which is
    // possible because both confirmations are refused.
    const struct {
        const char* sheet;
        std::string sentence;
    } cases[] = {
        {"vandrel.rebase.skipConfirmation",
         "Skip also discards uncommitted changes to 1 other file: \u2068NOTES\u2069"},
        {"vandrel.rebase.abortConfirmation",
         "Abort also discards uncommitted changes to 1 other file: \u2068NOTES\u2069"},
    };
    // NOTES has to be tracked for the sheets to name it, and it is committed before the branches
    // part so that the replay does not touch it.
    repository_.commitFile("NOTES", "notes\n", "Notes");
    conflictingFeature({"F1"});
    opened();
    stoppedRebase();
    // Already changed when the sheet opens, so the review lists it. The later edit changes its
    // content and not the list of changed files.
    repository_.writeFile("NOTES", "written before the sheet opened\n");
    for (const auto& each : cases) {
        SCOPED_TRACE(each.sheet);
        const bool skips = std::string_view(each.sheet) == "vandrel.rebase.skipConfirmation";
        if (skips) {
            store_->subStores().operations->setSkipConfirmationPresented(true);
        } else {
            store_->requestAbortActiveOperation();
        }
        QDialog* sheet = reviewed(each.sheet);
        ASSERT_NE(sheet, nullptr);
        const std::string name = std::string(each.sheet);
        EXPECT_EQ(text(sheet, (name + ".otherChanges").c_str()), QString::fromStdString(each.sentence));

        // The text differs between the two cases and from what the review read. The list of names
        // stays the same throughout, so a review that compared only names would let the operation
        // through.
        const std::string edited =
            std::string("edited while the ") + (skips ? "skip" : "abort") + " sheet was open\n";
        repository_.writeFile("NOTES", edited);
        click(sheet, (name + ".primary").c_str());
        ASSERT_TRUE(eventually([&] {
            return !rebase().isPerforming() && rebase().canConfirmStop() && rebase().stopReviewMessage();
        }));
        settle();
        EXPECT_EQ(repository_.readFile("NOTES"), edited);
        EXPECT_TRUE(std::filesystem::exists(repository_.gitDirectory() / "rebase-merge"));
        ASSERT_EQ(dialog(each.sheet), sheet);
        EXPECT_EQ(text(sheet, (name + ".warning").c_str()), qtText(reviewedAgain));
        // Closes the sheet without confirming, which leaves the rebase stopped for the next case.
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(eventually([&] { return dialog(each.sheet) == nullptr; }));
    }
}

TEST_F(RebaseFlowTests, ASheetWhoseReviewCouldNotBeReadOffersRetry) {
    conflictingFeature({"F1"});
    opened();
    stoppedRebase();
    // Git never leaves anything but plain files there: the review cannot vouch for the state.
    const std::filesystem::path odd = repository_.gitDirectory() / "rebase-merge" / "odd";
    // A FIFO is no plain file, and opening one to read it would wait for a writer. The review has
    // to give up on it by its type.
    ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    store_->subStores().operations->setSkipConfirmationPresented(true);
    // reviewed() cannot be used here: it waits for a review that can be confirmed, which does not
    // happen while the FIFO is there.
    ASSERT_TRUE(eventually([&] {
        return dialog("vandrel.rebase.skipConfirmation") != nullptr && rebase().canRetryStopReview();
    }));
    QDialog* skip = dialog("vandrel.rebase.skipConfirmation");
    settle();
    EXPECT_EQ(text(skip, "vandrel.rebase.skipConfirmation.warning"),
              qtText(RepositorySession::operationStopUnreadableMessage));
    EXPECT_FALSE(child<QPushButton>(skip, "vandrel.rebase.skipConfirmation.primary")->isEnabled());

    // The cause is removed first, so the retry reads a state it can vouch for.
    std::filesystem::remove(odd);
    click(skip, "vandrel.rebase.skipConfirmation.retry");
    ASSERT_TRUE(eventually([&] { return rebase().canConfirmStop(); }));
    settle();
    // The retry button and the warning are taken out of the sheet, not just hidden, so the search
    // finds neither.
    EXPECT_EQ(child<QPushButton>(skip, "vandrel.rebase.skipConfirmation.retry"), nullptr);
    EXPECT_EQ(child<QLabel>(skip, "vandrel.rebase.skipConfirmation.warning"), nullptr);
    click(skip, "vandrel.rebase.skipConfirmation.primary");
    ASSERT_TRUE(eventually([&] { return !store_->snapshot().operationContext && !rebase().isPerforming(); }));
    EXPECT_EQ(repository_.readFile("shared.txt"), "one\nMAIN\nthree\n");
}

// A series of picks goes back to where it began when aborted: one continued in a terminal meanwhile made
// a commit that the window's abort would drop.
TEST_F(RebaseFlowTests, ACherryPickAbortAfterATerminalContinueIsRefusedAndReviewedAgain) {
    repository_.createBranch("picked");
    repository_.checkout("picked");
    const std::string first = repository_.commitFile("shared.txt", "one\nP1\nthree\n", "P1");
    const std::string second = repository_.commitFile("shared.txt", "one\nP2\nthree\n", "P2");
    repository_.checkout("main");
    // The commit the series begins at, and the one its abort has to return to.
    const std::string before = repository_.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
    repository_.tryGit({"cherry-pick", first, second});
    opened();
    ASSERT_EQ(store_->snapshot().operationContext->kind, RepositoryOperationKind::cherryPick);
    store_->requestAbortActiveOperation();
    QDialog* abort = reviewed("vandrel.rebase.abortConfirmation");
    ASSERT_NE(abort, nullptr);

    repository_.writeFile("shared.txt", "one\nRESOLVED\nthree\n");
    git({"add", "shared.txt"});
    // Commits the resolved P1 and goes on to P2, which edits the same line and stops again. That
    // makes the exit code a failure, so tryGit is used.
    repository_.tryGit({"cherry-pick", "--continue"});
    const std::string continued = repository_.revParse("HEAD");
    // Without a new commit the abort would have nothing to lose and the refusal below would prove
    // nothing.
    ASSERT_NE(continued, before);
    click(abort, "vandrel.rebase.abortConfirmation.primary");
    // A pick's abort is awaited through the window store's loading state, where the rebase tests
    // look at isPerforming.
    ASSERT_TRUE(eventually(
        [&] { return !store_->isLoading() && rebase().canConfirmStop() && rebase().stopReviewMessage(); }));
    settle();
    EXPECT_EQ(repository_.revParse("HEAD"), continued);
    ASSERT_EQ(dialog("vandrel.rebase.abortConfirmation"), abort);
    EXPECT_EQ(text(abort, "vandrel.rebase.abortConfirmation.warning"), qtText(reviewedAgain));
    EXPECT_EQ(
        child<QLabel>(abort, "vandrel.rebase.abortConfirmation.currentHEAD")->accessibleName().toStdString(),
        continued);

    click(abort, "vandrel.rebase.abortConfirmation.primary");
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
        return !store_->snapshot().operationContext && !store_->isLoading();
    }));
    // The abort goes back to the start of the whole series, so the commit made in the terminal is
    // dropped as well.
    EXPECT_EQ(repository_.revParse("HEAD"), before);
    EXPECT_TRUE(eventually([&] { return dialog("vandrel.rebase.abortConfirmation") == nullptr; }));
}

// Git writes no ORIG_HEAD for a pick: the one an earlier merge left is no commit the abort goes back to.
// The sheet names HEAD for a single pick, which its abort leaves where it is, and the commit a series of
// picks began at.
TEST_F(RebaseFlowTests, TheAbortSheetOfAPickNamesWhereTheAbortGoesBackNotAnEarlierMergesORIGHEAD) {
    repository_.createBranch("picked");
    repository_.checkout("picked");
    const std::string conflicting = repository_.commitFile("shared.txt", "one\nP1\nthree\n", "P1");
    // Adds a file that main does not have, so picking it succeeds and moves HEAD before the
    // conflicting pick stops.
    const std::string clean = repository_.commitFile("other.txt", "other\n", "Other");
    repository_.checkout("main");
    repository_.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
    // Merges a branch of one commit of its own into main, which leaves ORIG_HEAD at main's commit before.
    const auto merged = [&](const std::string& side) {
        const std::string before = repository_.revParse("HEAD");
        repository_.createBranch(side);
        repository_.checkout(side);
        repository_.commitFile(side + ".txt", "side\n", side);
        repository_.checkout("main");
        // The side branch is directly ahead of main, so without --no-ff Git would just move main
        // forward. --no-edit takes the prepared message without opening an editor.
        git({"merge", "--quiet", "--no-ff", "--no-edit", side});
        // Checks the trap itself: ORIG_HEAD names the commit before the merge, while the pick will
        // start at the merge commit that is returned.
        EXPECT_EQ(repository_.readFile(".git/ORIG_HEAD"), before + "\n");
        return repository_.revParse("HEAD");
    };
    const auto originalHEADRow = [&] {
        QDialog* abort = reviewed("vandrel.rebase.abortConfirmation");
        EXPECT_NE(abort, nullptr);
        return child<QLabel>(abort, "vandrel.rebase.abortConfirmation.originalHEAD")
            ->accessibleName()
            .toStdString();
    };
    const auto closed = [&] {
        QTest::keyClick(dialog("vandrel.rebase.abortConfirmation"), Qt::Key_Escape);
        ASSERT_TRUE(eventually([&] { return dialog("vandrel.rebase.abortConfirmation") == nullptr; }));
    };

    const std::string single = merged("side1");
    // A single pick that conflicts makes no commit, so HEAD is still the merge commit and the
    // sheet has to name that one.
    ASSERT_FALSE(repository_.tryGit({"cherry-pick", conflicting}).succeeded());
    opened();
    store_->requestAbortActiveOperation();
    EXPECT_EQ(originalHEADRow(), single);
    closed();

    // Ends the first pick in the terminal, since the next merge cannot start while the file has
    // conflicts.
    git({"cherry-pick", "--abort"});
    const std::string sequence = merged("side2");
    // The clean pick is committed first, then the conflicting one stops. HEAD is now one commit
    // past the start, so naming HEAD, right for a single pick, would be wrong for this series.
    ASSERT_FALSE(repository_.tryGit({"cherry-pick", clean, conflicting}).succeeded());
    ASSERT_NE(repository_.revParse("HEAD"), sequence);
    refreshedWindow();
    store_->requestAbortActiveOperation();
    EXPECT_EQ(originalHEADRow(), sequence);

    // Where the window's abort goes.
    click(dialog("vandrel.rebase.abortConfirmation"), "vandrel.rebase.abortConfirmation.primary");
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
        return !store_->snapshot().operationContext && !store_->isLoading();
    }));
    EXPECT_EQ(repository_.revParse("HEAD"), sequence);
}

// A pick that ends in a terminal while its abort sheet is open leaves nothing to abort: the sheet says
// so, whether the window saw the end before the abort was confirmed or only the session did, and runs
// nothing.
TEST_F(RebaseFlowTests, TheAbortSheetOfAPickThatEndedInATerminalSaysThereIsNothingLeftToAbort) {
    repository_.createBranch("picked");
    repository_.checkout("picked");
    const std::string pick = repository_.commitFile("shared.txt", "one\nPICK\nthree\n", "Pick me");
    repository_.checkout("main");
    repository_.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
    opened();
    const char* const sheet = "vandrel.rebase.abortConfirmation";
    // The complete look of an ended sheet: the explanation is shown, the button is off, there is
    // no retry because reading again could not help, and the window reports no error.
    const auto saysNothingLeft = [&](const char* trace) {
        SCOPED_TRACE(trace);
        QDialog* abort = dialog(sheet);
        ASSERT_NE(abort, nullptr);
        EXPECT_EQ(text(abort, "vandrel.rebase.abortConfirmation.warning"), qtText(cherryPickEndedMessage));
        EXPECT_FALSE(child<QPushButton>(abort, "vandrel.rebase.abortConfirmation.primary")->isEnabled());
        EXPECT_EQ(child<QPushButton>(abort, "vandrel.rebase.abortConfirmation.retry"), nullptr);
        EXPECT_FALSE(store_->errorMessage().has_value());
    };

    // Aborted in a terminal, then confirmed before the window heard of it: the session refuses.
    ASSERT_FALSE(repository_.tryGit({"cherry-pick", pick}).succeeded());
    refreshedWindow();
    store_->requestAbortActiveOperation();
    ASSERT_NE(reviewed(sheet), nullptr);
    git({"cherry-pick", "--abort"});
    const std::string aborted = repository_.revParse("HEAD");
    // Called without a refresh, so the window's snapshot still has the pick and the request goes
    // ahead to the session, which has to refuse it.
    store_->abortActiveOperation();
    ASSERT_TRUE(eventually([&] { return !store_->isLoading() && rebase().stopEndedMessage().has_value(); }));
    settle();
    saysNothingLeft("refused by the session");
    refreshedWindow();
    // Asked a second time because the refresh takes the operation out of the snapshot, and the
    // explanation must survive that.
    saysNothingLeft("then seen by the window");
    // With no operation left in the snapshot the button has no kind to name and falls back to the
    // general wording.
    EXPECT_EQ(text(dialog(sheet), "vandrel.rebase.abortConfirmation.primary"),
              QStringLiteral("Abort Operation"));
    EXPECT_EQ(repository_.revParse("HEAD"), aborted);
    QTest::keyClick(dialog(sheet), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return dialog(sheet) == nullptr; }));

    // Continued in a terminal, and seen by the window while the sheet is open.
    ASSERT_FALSE(repository_.tryGit({"cherry-pick", pick}).succeeded());
    refreshedWindow();
    store_->requestAbortActiveOperation();
    ASSERT_NE(reviewed(sheet), nullptr);
    repository_.writeFile("shared.txt", "one\nRESOLVED\nthree\n");
    git({"add", "shared.txt"});
    // The command true stands in as the editor: it succeeds at once and leaves the message as it
    // is, so the continue does not wait for input.
    git({"-c", "core.editor=true", "cherry-pick", "--continue"});
    const std::string continued = repository_.revParse("HEAD");
    refreshedWindow();
    saysNothingLeft("seen by the window");
    // Asks the store directly, since the button is off. Nothing may begin, and HEAD and the file
    // must keep what the terminal committed.
    store_->abortActiveOperation();
    settle();
    EXPECT_FALSE(store_->isLoading());
    EXPECT_EQ(repository_.revParse("HEAD"), continued);
    EXPECT_EQ(repository_.readFile("shared.txt"), "one\nRESOLVED\nthree\n");
}

TEST_F(RebaseFlowTests, ShowAllReadsTwoHundredOfMoreCommits) {
    std::string parent = base_;
    // The commits reuse the base commit's tree, so they change no files and can be made without a
    // checkout.
    const std::string tree = repository_.revParse(base_ + "^{tree}");
    for (int index = 1; index <= 250; ++index) {
        // Each new commit takes the previous one as its parent, which makes a single line of 250
        // commits on top of the base.
        parent = testing::trimmedLine(
            git({"commit-tree", "-p", parent, "-m", "Commit " + std::to_string(index), tree}));
    }
    // Creates feature at the last commit in one step. Main is still checked out, so the working
    // tree is not affected.
    git({"update-ref", "refs/heads/feature", parent});
    repository_.commitFile("main.txt", "main\n", "Main moves on");
    repository_.checkout("feature");
    opened();
    RebasePreviewSheet* shown = openedSheet("refs/heads/main");
    ASSERT_NE(shown, nullptr);
    // The first page holds 20 commits, while the headline counts the full 250.
    EXPECT_EQ(shown->impact()->commitRowCount(), 20);
    EXPECT_EQ(text(shown, "vandrel.rebase.headline"), QStringLiteral("250 commits will be replayed"));
    click(shown, "vandrel.rebase.showAll");
    // Show All reads up to 200 commits, so 50 of the 250 stay unread.
    ASSERT_TRUE(eventually([&] { return rebase().preview() && rebase().preview()->commits.size() == 200; }));
    settle();
    EXPECT_EQ(shown->impact()->commitRowCount(), 200);
    // The button stays because the list is still incomplete.
    EXPECT_TRUE(child<QPushButton>(shown, "vandrel.rebase.showAll")->isVisible());
}

// Two targets are chosen in quick succession and the first one's read is held back until the
// second has answered. The late answer must be dropped and not replace the newer preview.
TEST_F(RebaseFlowTests, OnlyTheLatestPreviewReadIsShown) {
    divergedFeature(1);
    // main~1 is the commit before main's own, so the two targets are different commits and their
    // previews cannot be mistaken for each other.
    repository_.createBranch("other", "main~1");
    store_ = startedStore();
    std::promise<void> release;
    // A shared future can be copied into the reader below, and waiting on it does not use it up.
    const std::shared_future<void> released = release.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Held by a shared pointer and captured by value, so it stays valid for a read still running
    // on another thread, and atomic because both reads add to it.
    auto answered = std::make_shared<std::atomic<int>>(0);
    // A store of its own, built on the window store's session and snapshot, so that the function
    // reading previews can be replaced by one the test can hold back.
    RepositoryRebaseStore store(RepositoryRebaseStore::Configuration{
        .session = session_,
        .snapshot = store_->snapshot(),
        .readPreview =
            [session = session_, released, calls, answered](const RebaseTarget& target, std::int64_t limit,
                                                            std::stop_token) {
                // The read of the first choice ends only after the second one did. Told by its target,
                // not by which read reaches here first: both run on the pool at once.
                ++*calls;
                if (target.targetReference == GitReferenceName::make("refs/heads/main")) {
                    // Holds back the read for main alone; the one for other passes straight
                    // through.
                    released.wait();
                }
                RebasePreview preview = session->readRebasePreview(target, limit, 0);
                ++*answered;
                return preview;
            },
    });
    const auto find = [&](const std::string& name) {
        for (const GitReference& candidate : store.snapshot().references) {
            if (candidate.fullName == name) {
                return candidate;
            }
        }
        // An empty reference stands for a name that was not found.
        return GitReference{};
    };
    store.selectTarget(find("refs/heads/main"));
    store.selectTarget(find("refs/heads/other"));
    // Each choice opens a new generation. An answer that belongs to generation 1 is out of date
    // from here on.
    EXPECT_EQ(store.previewGeneration(), 2U);
    // The second preview has to arrive while the first read is still blocked, which also shows
    // that the reads do not wait for one another.
    ASSERT_TRUE(eventually([&] { return store.preview().has_value() && !store.isPreviewLoading(); }));
    release.set_value();
    // The first read's late answer comes back to the main thread.
    ASSERT_TRUE(eventually([&] { return answered->load() == 2; }));
    settle();
    EXPECT_EQ(store.preview()->target.targetReference, GitReferenceName::make("refs/heads/other"));
    EXPECT_EQ(store.selectedTargetReference(), GitReferenceName::make("refs/heads/other"));
}

// Checks the sentence by itself: singular and plural, and how many names are written out before
// the rest are only counted.
TEST(OperationConfirmationTexts, OtherChangedFilesAreCountedAndTheFirstFewNamed) {
    const auto paths = [](std::vector<std::string> texts) {
        std::vector<RepositoryPath> made;
        for (const std::string& text : texts) {
            made.push_back(RepositoryPath::fromText(text));
        }
        return made;
    };
    EXPECT_EQ(otherChangesSentence("Skip", paths({"NOTES"})),
              "Skip also discards uncommitted changes to 1 other file: \u2068NOTES\u2069");
    EXPECT_EQ(otherChangesSentence("Abort", paths({"a", "docs/b"})),
              "Abort also discards uncommitted changes to 2 other files: \u2068a\u2069, \u2068docs/b\u2069");
    // Of five files the first three are named and the remaining 5 - 3 = 2 are counted. With one or
    // two files, as above, every name is written out.
    EXPECT_EQ(otherChangesSentence("Abort", paths({"a", "b", "c", "d", "e"})),
              "Abort also discards uncommitted changes to 5 other files: \u2068a\u2069, \u2068b\u2069, "
              "\u2068c\u2069 and 2 more");
}

// Checks headline and details for completed, skipped and aborted outcomes, with fields left out in
// turn to show the wording that takes their place.
TEST(OperationReceiptTexts, HeadlinesAndDetailsFollowTheReceiptExactly) {
    const std::string head = "0123456789abcdef0123456789abcdef01234567";
    const auto receipt = [&](RepositoryOperationKind kind, OperationReceiptOutcome outcome,
                             std::optional<std::string> branch, std::optional<std::string> target,
                             std::int64_t replayed, std::int64_t skipped, bool withHead) {
        // A missing branch, target or HEAD is passed on as an empty optional and not as an empty
        // name; those are the cases that bring out the fallback texts.
        return OperationReceipt::make(
            UUID::random(), kind, outcome, branch ? GitReferenceName::make(*branch) : std::nullopt,
            target ? GitReferenceName::make(*target) : std::nullopt, replayed, skipped,
            withHead ? std::optional(GitObjectID{std::string_view(head)}) : std::nullopt,
            Date::fromUnixSeconds(0));
    };
    using K = RepositoryOperationKind;
    using O = OperationReceiptOutcome;
    // The rows show several rules. A skipped rebase still reads "Rebased"; the refs/heads/ prefix
    // is dropped from a branch while a remote one keeps its full name; an aborted operation
    // mentions no counts; and a completed cherry-pick leaves out its 4 skips. The order matters,
    // since two rows are picked by index below.
    const struct {
        OperationReceipt receipt;
        std::string headline;
    } cases[] = {
        {receipt(K::rebase, O::completed, "refs/heads/feature", "refs/heads/main", 1, 0, true),
         "Rebased \u2068feature\u2069 onto \u2068refs/heads/main\u2069 \u00B7 1 commit \u00B7 HEAD "
         "01234567"},
        {receipt(K::rebase, O::skipped, "refs/remotes/origin/x", std::nullopt, 0, 2, true),
         "Rebased \u2068refs/remotes/origin/x\u2069 onto target \u00B7 0 commits \u00B7 2 skipped \u00B7 "
         "HEAD 01234567"},
        {receipt(K::revert, O::aborted, std::nullopt, std::nullopt, 3, 1, false),
         "Aborted revert. Restored branch to unknown HEAD."},
        {receipt(K::cherryPick, O::aborted, "refs/heads/main", std::nullopt, 0, 0, true),
         "Aborted cherryPick. Restored \u2068main\u2069 to 01234567."},
        {receipt(K::cherryPick, O::completed, "refs/heads/main", std::nullopt, 0, 4, true),
         "Cherry-pick completed on \u2068main\u2069 \u00B7 HEAD 01234567"},
        {receipt(K::merge, O::completed, "refs/heads/main", std::nullopt, 0, 0, false),
         "Merged into \u2068main\u2069 \u00B7 HEAD unknown HEAD"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(OperationReceiptView::headline(test.receipt), test.headline);
    }
    // The details say "Unavailable" for a missing field, where the headline uses phrases such as
    // "branch" or "unknown HEAD", and they give the counts that an aborted headline omits.
    EXPECT_EQ(OperationReceiptView::detailsText(cases[2].receipt),
              "Operation: revert\nOutcome: aborted\nBranch: Unavailable\nTarget: Unavailable\nReplayed: 3\n"
              "Skipped: 1\nResulting HEAD: Unavailable");
    EXPECT_EQ(OperationReceiptView::detailsText(cases[1].receipt),
              "Operation: rebase\nOutcome: skipped\nBranch: refs/remotes/origin/x\nTarget: Unavailable\n"
              "Replayed: 0\nSkipped: 2\nResulting HEAD: " +
                  head);
}

// A screen reader chooses a target as a click does: after a click on alpha, beta chosen through its
// accessible row (its Toggle action, or the list's row selection) is the target previewed, the one row
// the bus reports selected, and what the started rebase replays feature onto.
TEST_F(RebaseFlowTests, ATargetChosenThroughItsAccessibleRowIsTheOneRebasedOnto) {
    // Both roads run in one window, so the second round also works on a list that has been used
    // before.
    for (const testing::AccessibleRowRoad road :
         {testing::AccessibleRowRoad::toggle, testing::AccessibleRowRoad::selectRow}) {
        SCOPED_TRACE(testing::roadName(road));
        // The first round's branches remain in the repository, so the second needs names of its
        // own.
        const std::string suffix = road == testing::AccessibleRowRoad::toggle ? "-1" : "-2";
        std::map<std::string, std::string> tips;
        // feature comes last in the list so that it is the branch checked out when the loop ends,
        // and with that the one rebased.
        for (const std::string& name : {"alpha" + suffix, "beta" + suffix, "feature" + suffix}) {
            // Going back to main first gives the three branches the same parent, so feature and
            // beta diverge by one commit each.
            repository_.checkout("main");
            repository_.createBranch(name);
            repository_.checkout(name);
            tips[name] = repository_.commitFile(name + ".txt", name + "\n", name);
        }
        if (store_ == nullptr) {
            opened();
        } else {
            refreshedWindow();
        }
        openedSheet();
        const std::vector<std::string> names = listed();
        // A name that is not listed gives the number of rows, one past the last. The validity
        // check on alpha and the bounds check on beta below catch that.
        const auto rowOf = [&](const std::string& name) {
            return static_cast<int>(std::find(names.begin(), names.end(), "refs/heads/" + name) -
                                    names.begin());
        };
        RebaseTargetList* list = sheet()->list();
        const QModelIndex alpha = sheet()->model()->index(rowOf("alpha" + suffix));
        ASSERT_TRUE(alpha.isValid());
        list->scrollTo(alpha);
        // Opening the sheet may have read a preview already, so the count is taken now and the
        // click is measured against it.
        const int opening = rebase().previewReadCount();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(alpha).center());
        previewRead();
        ASSERT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/heads/alpha" + suffix));
        // A click chooses once.
        EXPECT_EQ(rebase().previewReadCount(), opening + 1);

        const int beta = rowOf("beta" + suffix);
        ASSERT_LT(beta, static_cast<int>(names.size()));
        // The row is chosen without mouse or keys, the way an assistive tool would do it.
        ASSERT_TRUE(testing::chooseAccessibleRow(list, beta, road));
        previewRead();
        EXPECT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/heads/beta" + suffix));
        ASSERT_TRUE(rebase().preview().has_value());
        // Three places hold the choice: the model's selected row, the list's current index and the
        // accessible state. They have to agree, or the keys and the screen reader would go on from
        // different rows.
        EXPECT_EQ(sheet()->model()->selectedRow(), beta);
        EXPECT_EQ(list->currentIndex().row(), beta);
        for (int row = 0; row < static_cast<int>(names.size()); ++row) {
            EXPECT_EQ(testing::accessibleRowSelected(list, row), row == beta) << names[row];
        }
        // A click on the chosen row chooses it again, once: its preview is read again.
        const int reads = rebase().previewReadCount();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(sheet()->model()->index(beta)).center());
        previewRead();
        EXPECT_EQ(rebase().previewReadCount(), reads + 1);
        EXPECT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/heads/beta" + suffix));
        // The keys go on from the row chosen.
        list->setFocus();
        // Up from beta must land on the row just above it. If the list had kept alpha as its
        // current row, the key would have started from there.
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(rebase().selectedTargetReference(),
                  GitReferenceName::make(names[static_cast<std::size_t>(beta - 1)]));
        QTest::keyClick(list, Qt::Key_Down);
        previewRead();
        EXPECT_EQ(rebase().selectedTargetReference(), GitReferenceName::make("refs/heads/beta" + suffix));
        started();
        // The merge base of feature and beta is beta's own tip only when feature contains that
        // tip, so this proves the rebase went onto beta. Git's output ends with a line break,
        // which is why one is added to the expected ID.
        EXPECT_EQ(git({"merge-base", "feature" + suffix, "beta" + suffix}), tips["beta" + suffix] + "\n");
    }
}

} // namespace rebase_flow_tests
} // namespace vandrel
