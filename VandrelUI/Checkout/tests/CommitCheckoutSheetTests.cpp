#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelUI/Checkout/CommitCheckoutSheet.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/SheetKeyboardTestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace vandrel {
namespace commit_checkout_sheet_tests {

using namespace store_testing;
using testing::eventually;

class CommitCheckoutSheetTests : public RepositoryActionTests {
protected:
    CommitCheckoutSheetTests() {
        repository_.commitFile("a.txt", "one\n", "first");
        first_ = repository_.headObjectID();
        second_ = repository_.commitFile("a.txt", "two\n", "second");
        // The second commit is known only as origin/feature; main goes back to the first.
        git({"remote", "add", "origin", (repository_.temporaryFolder() / "origin.git").string()});
        git({"update-ref", "refs/remotes/origin/feature", second_});
        git({"reset", "--hard", first_});
    }

    // The sheet the window shows for the commit, once its preview has arrived.
    CommitCheckoutSheet* openSheet(RepositoryStore& store, CommitCheckoutPresenter& presenter,
                                   const std::string& commit) {
        store.prepareCommitCheckout(GitObjectID{commit});
        EXPECT_TRUE(
            eventually([&] { return presenter.sheet() != nullptr && presenter.sheet()->isVisible(); }));
        return presenter.sheet();
    }

    std::string first_;
    std::string second_;
};

TEST_F(CommitCheckoutSheetTests, CreatesATrackingBranchUnderTheNameOfTheOneRemoteBranchAtTheCommit) {
    auto store = startedStore();
    QWidget window;
    window.resize(900, 700);
    window.show();
    CommitCheckoutPresenter presenter(&window, store);
    CommitCheckoutSheet* sheet = openSheet(*store, presenter, second_);
    ASSERT_NE(sheet, nullptr);

    auto* name = sheet->findChild<QLineEdit*>("vandrel.commitCheckout.branchName");
    auto* confirm = testing::awaitedChild<QPushButton>(*sheet, "vandrel.commitCheckout.confirm");
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), "feature");
    EXPECT_EQ(sheet->findChild<QLabel*>("vandrel.commitCheckout.finalName")->text(), "feature");
    EXPECT_EQ(confirm->text(), "Create and Check Out");
    ASSERT_TRUE(confirm->isEnabled());

    // An existing branch's name is refused while typed.
    name->selectAll();
    QTest::keyClicks(name, "main");
    ASSERT_TRUE(eventually([&] { return !confirm->isEnabled(); }));
    EXPECT_TRUE(sheet->findChild<QLabel*>("vandrel.commitCheckout.nameMessage")
                    ->text()
                    .contains("\u2018\u2068main\u2069\u2019"));
    name->selectAll();
    QTest::keyClicks(name, "feature");
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));

    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return presenter.sheet() == nullptr; }));
    settled(*store);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(git({"symbolic-ref", "--short", "HEAD"}), "feature\n");
    EXPECT_EQ(git({"rev-parse", "HEAD"}), second_ + "\n");
    EXPECT_EQ(git({"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature\n");
}

TEST_F(CommitCheckoutSheetTests, TheWindowStaysBusyUntilTheNewBranchHasItsUpstream) {
    auto executor = std::make_shared<CountingExecutor>(repository_);
    session_ = openSession(repository_, executor);
    // Released also when an expectation fails, so that the session can close.
    const std::unique_ptr<CountingExecutor, void (*)(CountingExecutor*)> releaseAtEnd(
        executor.get(), [](CountingExecutor* held) { held->release(); });
    auto store = startedStore();
    store->prepareCommitCheckout(GitObjectID{second_});
    ASSERT_TRUE(eventually([&] { return store->pendingCommitCheckoutPreview().has_value(); }));
    ASSERT_EQ(store->commitCheckoutBranchName(), "feature");
    executor->hold([](const GitRequest& request) {
        const auto* command = std::get_if<GitRequest::Command>(&request.value());
        return command != nullptr &&
               std::holds_alternative<RepositoryCommand::SetUpstream>(command->command.value);
    });
    store->confirmCommitCheckout();
    ASSERT_TRUE(eventually([&] { return executor->isHolding(); }));
    // The branch is created and checked out; the snapshot that says so has reached the window.
    ASSERT_TRUE(eventually([&] { return store->snapshot().status.branch.headName == "feature"; }));
    EXPECT_TRUE(store->isLoading());
    EXPECT_TRUE(store->isRunningMultiStepOperation());

    // An operation started meanwhile takes over the window, yet the upstream is still set.
    store->refresh();
    executor->release();
    EXPECT_TRUE(
        eventually([&] {
            return repository_.tryGit({"rev-parse", "--abbrev-ref", "feature@{upstream}"}).standardOutput ==
                   "origin/feature\n";
        }));
    settled(*store);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

TEST_F(CommitCheckoutSheetTests,
       OptionsTakeClicksInTheirMiddleAndRePickingTheRemoteBranchFillsItsNameBackIn) {
    auto store = startedStore();
    QWidget window;
    window.resize(900, 700);
    window.show();
    CommitCheckoutPresenter presenter(&window, store);
    CommitCheckoutSheet* sheet = openSheet(*store, presenter, second_);
    ASSERT_NE(sheet, nullptr);
    auto* remote = sheet->findChild<QRadioButton*>("vandrel.commitCheckout.option.remote.origin/feature");
    auto* create = sheet->findChild<QRadioButton*>("vandrel.commitCheckout.option.create");
    auto* name = testing::awaitedChild<QLineEdit>(*sheet, "vandrel.commitCheckout.branchName");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(remote->isChecked());
    // The title keeps the sheets' margin from the edges, in line with the body.
    auto* title = sheet->findChild<QLabel*>("vandrel.commitCheckout.title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->mapTo(sheet, QPoint(0, 0)), QPoint(20, 12));
    // Each option is only as wide as what takes its clicks, so a click in its middle lands on it.
    const auto clickMiddle = [](QRadioButton* option) {
        QTest::mouseClick(option, Qt::LeftButton, {}, option->rect().center());
    };

    name->selectAll();
    QTest::keyClicks(name, "mine");
    clickMiddle(create);
    EXPECT_TRUE(create->isChecked());
    EXPECT_EQ(store->commitCheckoutSelection(),
              CommitCheckoutSelection{CommitCheckoutSelection::CreateBranch{}});
    EXPECT_EQ(name->text(), "mine");

    clickMiddle(remote);
    EXPECT_TRUE(remote->isChecked());
    EXPECT_EQ(store->commitCheckoutBranchName(), "feature");
    // The sheet follows the store's announcement, one turn later.
    EXPECT_TRUE(eventually([&] { return name->text() == "feature"; })) << name->text().toStdString();
    EXPECT_EQ(sheet->findChild<QLabel*>("vandrel.commitCheckout.finalName")->text(), "feature");
}

// The sheet opens with the keyboard in the branch name, its proposal selected: a name typed at once is
// the new branch's, and Return checks it out with the primary button, the default one in the action fill.
TEST_F(CommitCheckoutSheetTests, ANameTypedAtOnceAndReturnCheckOutTheNewBranch) {
    // Main moves on: no branch points at the first commit any more.
    repository_.commitFile("b.txt", "three\n", "third");
    auto store = startedStore();
    QWidget window;
    auto* theme = new VandrelTheme(&window);
    theme->attach(&window);
    window.resize(900, 700);
    window.show();
    CommitCheckoutPresenter presenter(&window, store);
    // A commit no branch points at, then one a remote branch names.
    for (const auto& [commit, typed] : {std::pair{first_, "topic"}, std::pair{second_, "mine"}}) {
        SCOPED_TRACE(typed);
        CommitCheckoutSheet* sheet = openSheet(*store, presenter, commit);
        ASSERT_NE(sheet, nullptr);
        auto* name = sheet->findChild<QLineEdit*>("vandrel.commitCheckout.branchName");
        auto* confirm = sheet->findChild<QPushButton*>("vandrel.commitCheckout.confirm");
        EXPECT_TRUE(confirm->isDefault());
        EXPECT_EQ(confirm->palette().color(QPalette::Active, QPalette::Button),
                  theme->color(VandrelDesign::ColorRole::actionFill));
        EXPECT_EQ(sheet->focusWidget(), name);
        ASSERT_TRUE(testing::typeWhereTheKeyboardIs(*sheet, QString::fromLatin1(typed)));
        EXPECT_EQ(name->text(), QString::fromLatin1(typed));
        ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
        ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*sheet, Qt::Key_Return));
        ASSERT_TRUE(eventually([&] { return presenter.sheet() == nullptr; }));
        settled(*store);
        EXPECT_EQ(store->errorMessage(), std::nullopt);
        EXPECT_EQ(git({"symbolic-ref", "--short", "HEAD"}), std::string(typed) + "\n");
        EXPECT_EQ(git({"rev-parse", "HEAD"}), commit + "\n");
    }
}

TEST_F(CommitCheckoutSheetTests, ADirtyWorkingCopyShowsOnlyTheBlockedText) {
    repository_.writeFile("a.txt", "edited\n");
    auto store = startedStore();
    QWidget window;
    window.show();
    CommitCheckoutPresenter presenter(&window, store);
    CommitCheckoutSheet* sheet = openSheet(*store, presenter, second_);
    ASSERT_NE(sheet, nullptr);

    auto* blocked = sheet->findChild<QLabel*>("vandrel.commitCheckout.blocked");
    ASSERT_NE(blocked, nullptr);
    EXPECT_TRUE(blocked->isVisible());
    EXPECT_TRUE(blocked->text().contains("Checkout is blocked by 1 changed path and 0 conflicts."));
    EXPECT_EQ(sheet->findChild<QWidget*>("vandrel.commitCheckout.destinations"), nullptr);
    EXPECT_TRUE(testing::drawsLikeAnyDisabledButton(
        *sheet->findChild<QPushButton*>("vandrel.commitCheckout.confirm")));

    // Cancel ends the preparation; the branch stays where it was.
    ASSERT_TRUE(testing::clickWhenReady(*sheet, "vandrel.commitCheckout.cancel"));
    ASSERT_TRUE(eventually([&] { return presenter.sheet() == nullptr; }));
    EXPECT_EQ(store->pendingCommitCheckoutPreview(), std::nullopt);
    EXPECT_EQ(git({"rev-parse", "HEAD"}), first_ + "\n");
}

TEST_F(CommitCheckoutSheetTests, ALatePreviewOfAnEarlierRequestIsDropped) {
    auto store = startedStore();
    store->prepareCommitCheckout(GitObjectID{second_});
    // While it is prepared the window is busy: no other repository action may start.
    EXPECT_TRUE(store->isBusy());
    store->cancelCommitCheckout();
    EXPECT_FALSE(store->isPreparingCommitCheckout());
    store->prepareCommitCheckout(GitObjectID{first_});
    ASSERT_TRUE(eventually([&] { return store->pendingCommitCheckoutPreview().has_value(); }));
    QTest::qWait(50);
    EXPECT_EQ(store->pendingCommitCheckoutPreview()->target.objectID, GitObjectID{first_});
    // main points at the first commit and is checked out: nothing else does, so a new branch is proposed.
    EXPECT_EQ(store->commitCheckoutSelection(),
              CommitCheckoutSelection{CommitCheckoutSelection::CreateBranch{}});

    // Confirming without a usable name keeps the sheet and says why.
    store->confirmCommitCheckout();
    EXPECT_EQ(store->errorMessage(), std::optional<std::string>("Enter a valid new branch name."));
    EXPECT_TRUE(store->pendingCommitCheckoutPreview().has_value());
}

TEST(CommitCheckoutSheetTexts, BranchNameMessagesFollowTheBlockingReason) {
    const std::vector<std::string> existing{"main", "team/tools"};
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"", std::nullopt},
        {"topic", std::nullopt},
        {"main", "A local branch named \u2018\u2068main\u2069\u2019 already exists. Choose it above if it "
                 "points to this "
                 "commit, or enter another name."},
        {"team",
         "This name conflicts with local branch \u2018\u2068team/tools\u2069\u2019. Enter another name."},
        {"HEAD", "Enter a valid local branch name."},
    };
    for (const auto& [typed, message] : cases) {
        EXPECT_EQ(commitCheckoutBranchNameMessage(BranchNameProposal::make(typed, existing)), message)
            << typed;
    }
}

} // namespace commit_checkout_sheet_tests
} // namespace vandrel
