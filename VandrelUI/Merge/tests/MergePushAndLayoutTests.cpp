/*
 * Runs the merge sheet, its push after merge, the receipt bar and the commit list's height
 * measuring against temporary Git repositories. Tests that use the sheet keep one order: build the
 * history, call opened(), open the sheet for a source, wait in previewRead(), and only then work
 * its controls. Those that really push also wait for the push plan before starting the merge,
 * since the plan arrives some time after the box is ticked. Outcomes are read both from the
 * widgets and from the refs Git holds. The last two tests need no fixture: one measures a list by
 * itself, the other builds a receipt by hand.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Merge/tests/MergeTestSupport.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorTreeBuilder.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace vandrel {
namespace merge_push_and_layout_tests {

using merge_testing::MergeFixture;
using testing::eventually;

// Adds the steps the push tests repeat. The history has to be built before opened(), so that the
// first snapshot already lists the branch to merge.
class MergePushAndLayoutTests : public MergeFixture {
protected:
    // `feature` one commit ahead of main.
    std::string aheadFeature() {
        // Main is checked out again and gains no commit, so its tip is the parent of the returned
        // one. Merging is then a fast-forward, and the tests can expect main to equal the returned
        // id.
        repository_.createBranch("feature");
        repository_.checkout("feature");
        const std::string tip = repository_.commitFile("feature.txt", "feature\n", "Feature work");
        repository_.checkout("main");
        return tip;
    }

    // Flips the box rather than setting it: a second call turns the push off again. A failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    void pushOn() {
        auto* toggle = child<QCheckBox>("vandrel.merge.pushAfterMerge");
        ASSERT_NE(toggle, nullptr);
        ASSERT_TRUE(toggle->isVisible());
        // The click lands 8 pixels from the left edge, on the indicator. A check box ignores
        // clicks outside its indicator and label, so the middle of a stretched one may do nothing.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
        settle();
    }

    // Asks the bare repository itself, not origin/main in the working one, so it tells what really
    // arrived there.
    std::string remoteMain(const testing::TemporaryRepository& remote) const {
        return remote.revParse("refs/heads/main");
    }
};

// No remote is made here, so main has nowhere to push to. The answer must come without waiting:
// the checks follow pushOn() directly, with no eventually().
TEST_F(MergePushAndLayoutTests, WithoutUpstreamTheFixedSentenceShowsAtOnceWithoutASessionCall) {
    aheadFeature();
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    pushOn();
    EXPECT_TRUE(merge().pushAfterMerge());
    EXPECT_TRUE(shown("vandrel.merge.pushError"));
    EXPECT_EQ(sheet()->findChild<MergeNote*>("vandrel.merge.pushError")->text().toStdString(),
              MergePushPlan::noPushDestinationMessage);
    EXPECT_FALSE(shown("vandrel.merge.checkingPush"));
    // Zero requests shows that the sentence was not the result of a plan that was asked for and
    // failed.
    EXPECT_EQ(merge().pushPlanRequestCount(), 0);
    // The title already names the push while the button is disabled.
    EXPECT_EQ(text("vandrel.merge.start"), QStringLiteral("Fast-Forward & Push"));
    EXPECT_FALSE(child<QPushButton>("vandrel.merge.start")->isEnabled());
    // Turning the push off takes the error away and enables the button: a missing destination
    // blocks the push, not the merge.
    pushOn();
    EXPECT_FALSE(shown("vandrel.merge.pushError"));
    EXPECT_TRUE(child<QPushButton>("vandrel.merge.start")->isEnabled());
}

TEST_F(MergePushAndLayoutTests, TheMergedCommitReachesTheRemoteAndAChangedURLIsRefusedUntilRestored) {
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    // A real bare repository, so the new URL leads somewhere a push could go. The refusal has to
    // come from the URL no longer being the planned one.
    const testing::TemporaryRepository elsewhere = testing::TemporaryRepository::createBare();
    const std::string tip = aheadFeature();
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    pushOn();
    // Both conditions are needed before starting: a plan has to be there and its preparation has
    // to be over.
    ASSERT_TRUE(eventually([&] { return merge().pushPlan().has_value() && !merge().isPreparingPush(); }));
    EXPECT_TRUE(shown("vandrel.merge.pushDestination"));
    // U+2068 and U+2069 isolate the remote's name, so that a name written right to left cannot
    // reorder the rest of the line.
    EXPECT_EQ(sheet()->findChild<MergePushDestinationView*>("vandrel.merge.pushDestination")->firstLine(),
              QStringLiteral("Push to \u2068origin\u2069 \u00B7 refs/heads/main"));
    EXPECT_EQ(text("vandrel.merge.start"), QStringLiteral("Fast-Forward & Push"));

    // The remote moves under the plan: the merge still runs, the push refuses.
    git({"remote", "set-url", "origin", elsewhere.path().string()});
    click("vandrel.merge.start");
    // The merge completes before the push has been tried. Waiting for the end of performing as
    // well makes sure the push has its result when the checks below read it.
    ASSERT_TRUE(
        eventually([&] { return merge().completedMerge() && !merge().presentation().isPerforming(); }));
    settle();
    // The refused push does not undo the merge: main already stands at the feature's tip.
    EXPECT_EQ(repository_.revParse("main"), tip);
    // The sheet stays open, since the retry is offered there.
    EXPECT_TRUE(merge().isPresented());
    EXPECT_FALSE(merge().wasPushed());
    ASSERT_TRUE(merge().pushError());
    EXPECT_TRUE(shown("vandrel.merge.pushCompletion"));
    EXPECT_TRUE(shown("vandrel.merge.pushAttention"));
    // The button keeps its object name and changes only its title, so the click on cancel further
    // down is a click on Done.
    EXPECT_EQ(text("vandrel.merge.cancel"), QStringLiteral("Done"));
    EXPECT_FALSE(shown("vandrel.merge.start"));
    EXPECT_NE(remoteMain(remote), tip);

    // Restored, Check & Retry Push sends the same commit without merging again.
    git({"remote", "set-url", "origin", remote.path().string()});
    click("vandrel.merge.retryPush");
    ASSERT_TRUE(eventually([&] { return merge().wasPushed() && !merge().presentation().isPerforming(); }));
    settle();
    // The retry sent the commit made before the refusal: the remote's main is now the same tip
    // that was merged at first.
    EXPECT_EQ(remoteMain(remote), tip);
    // Still one start after the refusal and the retry, so the retry went to the push alone.
    EXPECT_EQ(merge().mergeStartCount(), 1);
    EXPECT_TRUE(shown("vandrel.merge.pushConfirmed"));
    EXPECT_FALSE(shown("vandrel.merge.retryPush"));
    click("vandrel.merge.cancel");
    EXPECT_TRUE(eventually([&] { return sheet() == nullptr; }));
}

TEST_F(MergePushAndLayoutTests, ARejectedPushSaysOnceThatTheMergeStayedLocalWithoutGitsHints) {
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    // Gives the remote the same main as the local one, so that the other person's push below is a
    // fast-forward and is accepted.
    git({"push", "--quiet", "origin", "main"});
    const std::string tip = aheadFeature();
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    pushOn();
    ASSERT_TRUE(eventually([&] { return merge().pushPlan().has_value() && !merge().isPreparingPush(); }));
    // Someone else pushes first: the remote's main is no longer an ancestor of the merged commit.
    repository_.createBranch("elsewhere");
    // Both commits grow from the same main: the merge moves the local main to the feature's tip,
    // while the remote's main becomes the elsewhere commit. Neither contains the other, so Git
    // rejects the push. The plan was read before this, so the change falls between plan and push.
    repository_.checkout("elsewhere");
    repository_.commitFile("elsewhere.txt", "elsewhere\n", "Pushed by someone else");
    repository_.checkout("main");
    git({"push", "--quiet", "origin", "elsewhere:main"});
    click("vandrel.merge.start");
    // Waits for the push error, not just for the merge, since the error comes last.
    ASSERT_TRUE(eventually([&] { return merge().pushError() && !merge().presentation().isPerforming(); }));
    settle();
    EXPECT_EQ(repository_.revParse("main"), tip);

    const std::string message = *merge().pushError();
    EXPECT_TRUE(message.starts_with(MergePushResult::commitNotOnRemoteMessage)) << message;
    // Searching from index 1 passes over the sentence at the very start, so a hit would mean that
    // it is said a second time.
    EXPECT_EQ(message.find("Merge succeeded locally", 1), std::string::npos) << message;
    // Git's own line about the failure is kept, while its advice lines, which start with "hint:",
    // are left out.
    EXPECT_NE(message.find("failed to push"), std::string::npos) << message;
    EXPECT_EQ(message.find("hint:"), std::string::npos) << message;
    // The "&" of the title is shown, not taken as a mnemonic.
    EXPECT_EQ(child<QPushButton>("vandrel.merge.retryPush")->text(), QStringLiteral("Check && Retry Push"));
}

// A merge commit whose push the remote rejected: the window's bar keeps the merge's title, with the
// push's failure under it and a warning in place of the success mark, also once the sheet is closed.
TEST_F(MergePushAndLayoutTests, TheBarOfAMergeWhosePushWasRejectedSaysBothWithoutTheSuccessMark) {
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    repository_.createBranch("feature");
    repository_.checkout("feature");
    repository_.commitFile("feature.txt", "feature\n", "Feature work");
    repository_.checkout("main");
    // Main gets a commit of its own, so the histories diverge and the merge has to make a commit.
    // With feature merely ahead it would be a fast-forward, and the bar would have another title.
    repository_.commitFile("main.txt", "main\n", "Main work");
    git({"push", "--quiet", "origin", "main"});
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    pushOn();
    ASSERT_TRUE(eventually([&] { return merge().pushPlan().has_value() && !merge().isPreparingPush(); }));
    // Someone else pushes first: the remote's main is no longer an ancestor of the merged commit.
    repository_.createBranch("elsewhere");
    repository_.checkout("elsewhere");
    repository_.commitFile("elsewhere.txt", "elsewhere\n", "Pushed by someone else");
    repository_.checkout("main");
    git({"push", "--quiet", "origin", "elsewhere:main"});
    click("vandrel.merge.start");
    ASSERT_TRUE(eventually([&] { return merge().pushError() && !merge().presentation().isPerforming(); }));
    // Makes sure the remote really holds something else before the bar's wording is checked.
    ASSERT_NE(remoteMain(remote), repository_.revParse("main"));
    // The merge is over, so this closes the sheet and cancels nothing. The bar belongs to the
    // workspace and is still there afterwards.
    click("vandrel.merge.cancel");
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
    settle();

    QWidget* bar = workspace_->mergeReceipt();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->findChild<QLabel*>("vandrel.merge.receipt.title")->text(),
              QStringLiteral("Merge committed"));
    auto* failure = bar->findChild<QLabel*>("vandrel.merge.receipt.pushFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    // The bar repeats the sheet's whole error, so the two places cannot tell different stories.
    EXPECT_EQ(failure->text().toStdString(), *merge().pushError());
    EXPECT_TRUE(failure->text().startsWith(qtText(MergePushResult::commitNotOnRemoteMessage)))
        << failure->text().toStdString();
    auto* mark = bar->findChild<QLabel*>("vandrel.merge.receipt.mark");
    ASSERT_NE(mark, nullptr);
    // Draws the expected symbol with the same size, theme colour and pixel ratio as the label. A
    // different pixel ratio alone would make the images unequal.
    const auto drawn = [&](std::string_view symbol, VandrelDesign::ColorRole role) {
        return drawnSymbol(symbol, 18, theme_->color(role), mark->devicePixelRatioF()).toImage();
    };
    EXPECT_NE(mark->pixmap().toImage(), drawn("checkmark.circle", VandrelDesign::ColorRole::success));
    // The check above only rules out one picture; this one fixes the symbol and the colour that
    // must be there instead.
    EXPECT_EQ(mark->pixmap().toImage(), drawn("exclamationmark.triangle", VandrelDesign::ColorRole::error));

    // The failure goes with its merge: the next receipt has none.
    store_->operationPresentation().setMergeReceipt(
        MergeReceipt{*store_->operationPresentation().mergeReceipt()});
    // Setting a copy of the same receipt keeps the failure, because the copy has the same id.
    EXPECT_TRUE(store_->operationPresentation().mergePushFailure().has_value());
    MergeReceipt next = *store_->operationPresentation().mergeReceipt();
    // Only the id changes and every other field stays equal, so it is the id that ties a failure
    // to its merge.
    next.id = UUID::random();
    store_->operationPresentation().setMergeReceipt(next);
    EXPECT_FALSE(store_->operationPresentation().mergePushFailure().has_value());
    settle();
    // Asked for again instead of using bar, which may belong to the receipt that was just
    // replaced.
    ASSERT_NE(workspace_->mergeReceipt(), nullptr);
    // The label must be missing altogether, not just hidden: findChild would find a hidden one
    // too.
    EXPECT_EQ(workspace_->mergeReceipt()->findChild<QLabel*>("vandrel.merge.receipt.pushFailure"), nullptr);
}

TEST_F(MergePushAndLayoutTests, APushAfterADivergedMergeIsConfirmed) {
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    repository_.createBranch("feature");
    repository_.checkout("feature");
    repository_.commitFile("feature.txt", "feature\n", "Feature work");
    repository_.checkout("main");
    // One commit on each side makes the histories diverge, so what is pushed is a new merge commit
    // and not the feature's tip.
    repository_.commitFile("main.txt", "main\n", "Main work");
    git({"push", "--quiet", "origin", "main"});
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    pushOn();
    ASSERT_TRUE(eventually([&] { return merge().pushPlan().has_value(); }));
    settle();
    // A diverged merge names its commit in the title; the tests with feature merely ahead see
    // "Fast-Forward & Push" here.
    EXPECT_EQ(text("vandrel.merge.start"), QStringLiteral("Merge, Commit & Push"));
    click("vandrel.merge.start");
    ASSERT_TRUE(eventually([&] { return merge().wasPushed() && !merge().presentation().isPerforming(); }));
    settle();
    EXPECT_TRUE(shown("vandrel.merge.pushConfirmed"));
    // The confirmed push moved the remote-tracking branch: nothing asks for a Fetch to correct counts.
    EXPECT_EQ(text("vandrel.merge.pushConfirmedNote").indexOf(QStringLiteral("Fetch")), -1);
    EXPECT_EQ(remoteMain(remote), repository_.revParse("main"));
    EXPECT_EQ(text("vandrel.merge.completedCommit").toStdString(), "Commit " + repository_.revParse("main"));

    // The branch is not left ahead of what the remote now holds: not for Git, not in the sidebar.
    const std::string status = git({"status", "-sb"});
    // Git adds a part such as "[ahead 1]" to this line when the counts differ. Comparing the whole
    // first line therefore checks the upstream and the counts together.
    EXPECT_EQ(status.substr(0, status.find('\n')), "## main...origin/main");
    // Reads the store's snapshot anew on each call, so polling it sees a later refresh. It gives
    // nothing if main is not among the references.
    const auto mainSummary = [&]() -> std::optional<TrackingSummary> {
        for (const GitReference& reference : store_->snapshot().references) {
            if (reference.fullName == "refs/heads/main") {
                return RepositoryNavigatorTreeBuilder::trackingSummary(reference, true,
                                                                       store_->snapshot().status.branch);
            }
        }
        return std::nullopt;
    };
    // The first half guards the second: without a summary there is no count to read.
    ASSERT_TRUE(eventually([&] { return mainSummary() && mainSummary()->aheadCount == 0; }));
    EXPECT_EQ(mainSummary()->shortText, "Synced");
}

TEST_F(MergePushAndLayoutTests, BodyLayoutTestSizesAndNoDismissalWhilePerforming) {
    aheadFeature();
    opened();
    MergePreviewSheet* shownSheet = openedSheet("refs/heads/feature");
    previewRead();
    MergeBody* body = shownSheet->body();
    // At 800 the panes stand side by side: 224 for the sources, 1 for the line and 575 for the
    // impact make 800. The geometry is read without settle(), so the resize itself must place
    // them.
    body->resize(800, 500);
    EXPECT_EQ(body->sources()->geometry(), QRect(0, 0, 224, 500));
    EXPECT_EQ(body->separator()->geometry(), QRect(224, 0, 1, 500));
    EXPECT_EQ(body->impact()->geometry(), QRect(225, 0, 575, 500));
    // One pixel less and they are stacked at full width, with heights 152, 1 and 347 adding up to
    // 500. This pair of sizes pins the change to exactly 800.
    body->resize(799, 500);
    EXPECT_EQ(body->sources()->geometry(), QRect(0, 0, 799, 152));
    EXPECT_EQ(body->separator()->geometry(), QRect(0, 152, 799, 1));
    EXPECT_EQ(body->impact()->geometry(), QRect(0, 153, 799, 347));

    // A density change rebuilds the sources pane alone.
    MergeImpactPane* impact = body->impact();
    // Held by a guard rather than compared by address: a new pane may be allocated where the old one was.
    const QPointer<MergeSourcesPane> sources = body->sources();
    // Passing the density the pane already has must not rebuild it.
    body->updateDensity(VandrelDensity::comfortable);
    EXPECT_EQ(body->sources(), sources.data());
    theme_->setDensity(VandrelDensity::compact);
    settle();
    // The guard turns null only when the old pane is destroyed, so this also shows that it is not
    // kept hidden behind the new one.
    EXPECT_TRUE(sources.isNull());
    EXPECT_EQ(shownSheet->body()->sources()->density(), VandrelDensity::compact);
    EXPECT_EQ(shownSheet->body()->impact(), impact);

    const std::map<std::string, std::string> on{{"VANDREL_UI_TEST_MODE", "1"}};
    // Builds the environment as a map for each call, so no variable of the test process is changed
    // and the cases cannot affect each other.
    const auto size = [&](std::optional<std::string> value, const std::string& mode = "1") {
        std::map<std::string, std::string> environment{{"VANDREL_UI_TEST_MODE", mode}};
        if (value) {
            environment["VANDREL_UI_TEST_MERGE_SIZE"] = *value;
        }
        return mergeSheetTestSize(environment);
    };
    EXPECT_EQ(size("900x700"), QSize(900, 700));
    // A size that is too small is raised to the sheet's minimum in each direction: 500 becomes 680
    // and 300 becomes 480.
    EXPECT_EQ(size("500x300"), QSize(680, 480));
    // A leading "x" does not count as a part, so two numbers remain. Three numbers, as in
    // "900x700x10" below, are refused.
    EXPECT_EQ(size("x900x700"), QSize(900, 700));
    // Fractions are rounded to the nearest whole number: 900.4 gives 900 and 700.6 gives 701.
    EXPECT_EQ(size("900.4x700.6"), QSize(900, 701));
    // Refused, among others, are a capital X as separator, a single number, and parts that are not
    // numbers.
    for (const char* refused : {"900X700", "900", "900x700x10", "abcxdef", ""}) {
        EXPECT_EQ(size(refused), std::nullopt) << refused;
    }
    // The size counts only in test mode: the same value that worked above gives nothing when the
    // mode is "0".
    EXPECT_EQ(size("900x700", "0"), std::nullopt);
    EXPECT_EQ(size(std::nullopt), std::nullopt);
    EXPECT_EQ(mergeSheetTestSize(on), std::nullopt);
    EXPECT_EQ(shownSheet->minimumSize(), QSize(680, 480));

    // While a command runs, neither Escape nor Cancel closes the sheet.
    merge().presentation().setPerforming(true);
    settle();
    EXPECT_FALSE(child<QPushButton>("vandrel.merge.cancel")->isEnabled());
    QTest::keyClick(shownSheet, Qt::Key_Escape);
    // Calls reject() directly as well, so the refusal has to hold for any route that ends there
    // and not just for the key.
    shownSheet->reject();
    settle();
    EXPECT_TRUE(merge().isPresented());
    EXPECT_TRUE(shownSheet->isVisible());
    EXPECT_EQ(text("vandrel.merge.status"), QStringLiteral("Merging into main\u2026"));
    merge().presentation().setPerforming(false);
    settle();
    // The same key closes the sheet once the command has ended, so it was the running command that
    // held it open.
    QTest::keyClick(shownSheet, Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return sheet() == nullptr; }));
    EXPECT_FALSE(merge().isPresented());
}

TEST_F(MergePushAndLayoutTests, ReceiptCopiesSixLinesAndShowsItsCommitInHistory) {
    const std::string tip = aheadFeature();
    // Read before the merge, which moves main; the copied details must still name this commit.
    const std::string original = repository_.revParse("main");
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    click("vandrel.merge.start");
    ASSERT_TRUE(eventually([&] { return workspace_->mergeReceipt() != nullptr; }));
    QWidget* banner = workspace_->mergeReceipt();
    EXPECT_EQ(banner->findChild<QLabel*>("vandrel.merge.receipt.route")->text(),
              QStringLiteral("feature \u2192 main"));
    // The label shows the first eight characters of the id, while the copied details carry it in
    // full.
    EXPECT_EQ(banner->findChild<QLabel*>("vandrel.merge.receipt.head")->text().toStdString(),
              "HEAD " + tip.substr(0, 8));
    ASSERT_TRUE(testing::clickWhenReady(*banner, "vandrel.merge.receipt.copyDetails"));
    // Six lines with no line break after the last. In a fast-forward the incoming commit and the
    // resulting HEAD are the same, so the tip appears twice.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Fast-forward completed\nFrom: refs/heads/feature\nIncoming commit: " + tip +
                  "\nInto: refs/heads/main\nOriginal HEAD: " + original + "\nResulting HEAD: " + tip);

    ASSERT_TRUE(testing::clickWhenReady(*banner, "vandrel.merge.receipt.showInHistory"));
    // Both must hold at once: the history section is selected, and in it the commit the merge led
    // to.
    ASSERT_TRUE(eventually([&] {
        return store_->selectedSection() == RepositorySection::history &&
               store_->selectedCommitID() == std::optional(GitObjectID{tip});
    }));
    // Going to the history does not use up the receipt; it stays until it is dismissed.
    EXPECT_TRUE(store_->operationPresentation().mergeReceipt());
    ASSERT_TRUE(testing::clickWhenReady(*banner, "vandrel.merge.receipt.dismiss"));
    EXPECT_TRUE(eventually([&] { return workspace_->mergeReceipt() == nullptr; }));
}

// A read the session gave up because a refresh overtook it is asked again, and its page shown.
TEST_F(MergePushAndLayoutTests, AnOvertakenPreviewReadIsAskedAgain) {
    aheadFeature();
    opened();
    // Declared before the store whose callback refers to it, so it is destroyed after that store.
    int calls = 0;
    RepositoryMergeStore own(RepositoryMergeStore::Configuration{
        .session = session_,
        .snapshot = store_->snapshot(),
        .readPreview =
            [&calls, session = session_](const GitReferenceName& reference, std::int64_t limit,
                                         std::int64_t skip, std::stop_token stop) {
                // The first call gives up although nobody asked it to stop, as an overtaken read
                // would. Later calls go to the real session.
                if (++calls == 1) {
                    throw CancellationError();
                }
                return session->readMergePreview(reference, limit, skip,
                                                 TaskContext{}.withStop(std::move(stop)));
            },
    });
    own.present(own.sortedSources().front());
    ASSERT_TRUE(eventually([&] { return own.preview().has_value(); }));
    // A read that was given up is not shown to the user as an error.
    EXPECT_EQ(own.previewError(), std::nullopt);
    // Exactly two reads: the one given up and its repeat. A higher count would mean that the store
    // goes on asking after it has a page.
    EXPECT_EQ(own.previewReadCount(), 2);
}

// Asked for its height at a width other than the one it shows its rows at (as the sheet's size hints
// ask), the list answers what a list laid out at that width would, without laying its own rows out at
// it; a page appended, and a list started over, are measured at both widths.
TEST(MergeCommitListTest, MeasuresAnotherWidthWithoutLayingOutTheShownRowsAtIt) {
    std::vector<MergeCommit> commits;
    for (int index = 0; index < 150; ++index) {
        std::string id = std::to_string(index);
        // Pads each number with 'a' to the 40 characters of an object id: 7 becomes 39 letters and
        // "7", 149 becomes 37 letters and "149". The ids stay distinct.
        id.insert(0, 40 - id.size(), 'a');
        commits.push_back(MergeCommit{.objectID = GitObjectID{id},
                                      .subject = "Incoming commit " + std::to_string(index) +
                                                 " with a subject long enough to wrap when narrow"});
    }
    const auto first = [&](std::size_t count) {
        return std::vector<MergeCommit>(commits.begin(),
                                        commits.begin() + static_cast<std::ptrdiff_t>(count));
    };
    // A list shown at the width.
    const auto freshHeight = [](const std::vector<MergeCommit>& rows, int width) {
        // The reference height comes from a new list on each call, so nothing measured earlier can
        // influence it.
        MergeCommitList fresh(nullptr);
        fresh.setCommits(rows);
        fresh.resize(width, 300);
        testing::activate(fresh);
        // Checks that the new list really was laid out at the width asked for; otherwise its
        // height would prove nothing.
        EXPECT_EQ(static_cast<int>(fresh.document()->textWidth()), width);
        return fresh.heightForWidth(width);
    };
    MergeCommitList list(nullptr);
    list.setCommits(first(100));
    list.resize(529, 300);
    testing::activate(list);
    ASSERT_EQ(static_cast<int>(list.document()->textWidth()), 529);

    EXPECT_EQ(list.heightForWidth(271), freshHeight(first(100), 271));
    // The narrow height must be greater. If no subject wrapped, both heights would be equal and
    // the comparisons with a new list would show little.
    EXPECT_GT(list.heightForWidth(271), list.heightForWidth(529));
    EXPECT_EQ(list.heightForWidth(529), freshHeight(first(100), 529));
    // The first 100 commits are the ones already shown, so this is an append of 50 rows.
    list.setCommits(commits);
    EXPECT_EQ(list.heightForWidth(271), freshHeight(commits, 271));
    EXPECT_EQ(list.heightForWidth(529), freshHeight(commits, 529));
    // A width not asked for before the append, so no earlier measurement can help with it.
    EXPECT_EQ(list.heightForWidth(400), freshHeight(commits, 400));
    // After all these questions the shown rows are still laid out at 529.
    EXPECT_EQ(static_cast<int>(list.document()->textWidth()), 529);

    // The last 30 commits in reverse, from 149 down to 120. They do not begin with the rows shown,
    // so the list has to start over.
    const std::vector<MergeCommit> other(commits.rbegin(), commits.rbegin() + 30);
    list.setCommits(other);
    // Of the three setCommits() calls only this last one counts as a rebuild; filling the empty
    // list and appending do not.
    EXPECT_EQ(list.rebuildCount(), 1);
    EXPECT_EQ(list.heightForWidth(271), freshHeight(other, 271));
    EXPECT_EQ(list.heightForWidth(529), freshHeight(other, 529));
}

// The receipt's labels for each kind of source and outcome.
TEST(MergeReceiptTexts, LabelsAndDetailsFollowTheReceipt) {
    // Three ids of different letters, so a label that took the wrong one would be noticed.
    const GitObjectID original{std::string(40, 'a')};
    const GitObjectID result{std::string(40, 'b')};
    const GitObjectID incoming{std::string(40, 'c')};
    MergeReceipt receipt{.id = UUID::random(),
                         .outcome = MergeReceiptOutcome::aborted,
                         .destinationReference = GitReferenceName::make("refs/heads/main").value(),
                         .incomingReference = GitReferenceName::make("refs/remotes/origin/feature").value(),
                         .incomingCommitObjectID = incoming,
                         .originalHEAD = original,
                         .resultingHEAD = result};
    // The leading "refs/remotes/" is dropped and the remote's name kept, so the label tells this
    // branch from a local feature.
    EXPECT_EQ(MergeReceiptView::sourceLabel(receipt), "origin/feature");
    EXPECT_EQ(MergeReceiptView::title(receipt.outcome), "Merge aborted \u00B7 Original HEAD restored");
    receipt.incomingReference = GitReferenceName::make("refs/tags/v1").value();
    EXPECT_EQ(MergeReceiptView::sourceLabel(receipt), "v1");
    // Without a reference the label falls back to the full commit id, and without that, further
    // down, to a fixed sentence.
    receipt.incomingReference.reset();
    EXPECT_EQ(MergeReceiptView::sourceLabel(receipt), incoming.text().str());
    receipt.incomingCommitObjectID.reset();
    receipt.destinationReference = GitReferenceName::make("refs/tags/place").value();
    EXPECT_EQ(MergeReceiptView::sourceLabel(receipt), "Incoming commit unavailable");
    // A destination that is a tag keeps its full name, whereas the tag used as a source above was
    // shortened to "v1".
    EXPECT_EQ(MergeReceiptView::destinationLabel(receipt), "refs/tags/place");
    // With neither reference nor commit left, two lines say so in different words. The title is
    // the first line, and both HEAD ids are given in full.
    EXPECT_EQ(
        MergeReceiptView::detailsText(receipt),
        "Merge aborted \u00B7 Original HEAD restored\nFrom: Incoming commit unavailable\nIncoming commit: "
        "Unavailable\nInto: refs/tags/place\nOriginal HEAD: " +
            original.text().str() + "\nResulting HEAD: " + result.text().str());
}

} // namespace merge_push_and_layout_tests
} // namespace vandrel
