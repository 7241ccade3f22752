#include "VandrelUI/Checkout/CommitCheckoutSheet.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace vandrel {
namespace {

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
    auto* confirm = sheet->findChild<QPushButton*>("vandrel.commitCheckout.confirm");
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
    EXPECT_TRUE(
        sheet->findChild<QLabel*>("vandrel.commitCheckout.nameMessage")->text().contains("\u2018main\u2019"));
    name->selectAll();
    QTest::keyClicks(name, "feature");
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));

    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return presenter.sheet() == nullptr; }));
    settled(*store);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(git({"symbolic-ref", "--short", "HEAD"}), "feature\n");
    EXPECT_EQ(git({"rev-parse", "HEAD"}), second_ + "\n");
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
    EXPECT_TRUE(blocked->text().contains("Checkout is blocked by 1 changed paths and 0 conflicts."));
    EXPECT_EQ(sheet->findChild<QWidget*>("vandrel.commitCheckout.destinations"), nullptr);
    EXPECT_FALSE(sheet->findChild<QPushButton*>("vandrel.commitCheckout.confirm")->isEnabled());

    // Cancel ends the preparation; the branch stays where it was.
    QTest::mouseClick(sheet->findChild<QPushButton*>("vandrel.commitCheckout.cancel"), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return presenter.sheet() == nullptr; }));
    EXPECT_EQ(store->pendingCommitCheckoutPreview(), std::nullopt);
    EXPECT_EQ(git({"rev-parse", "HEAD"}), first_ + "\n");
}

TEST_F(CommitCheckoutSheetTests, ALatePreviewOfAnEarlierRequestIsDropped) {
    auto store = startedStore();
    store->prepareCommitCheckout(GitObjectID{second_});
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
        {"main", "A local branch named \u2018main\u2019 already exists. Choose it above if it points to this "
                 "commit, or enter another name."},
        {"team", "This name conflicts with local branch \u2018team/tools\u2019. Enter another name."},
        {"HEAD", "Enter a valid local branch name."},
    };
    for (const auto& [typed, message] : cases) {
        EXPECT_EQ(commitCheckoutBranchNameMessage(BranchNameProposal::make(typed, existing)), message)
            << typed;
    }
}

} // namespace
} // namespace vandrel
