#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Sync/RepositoryLifecycleBridge.hpp"
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"

#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_lifecycle_bridge_tests {

class FakeNetworkSource final : public RepositoryNetworkSource {
public:
    std::optional<RepositoryNetworkState> current() const override { return state; }
    void report(RepositoryNetworkState next) {
        state = next;
        emit changed(next);
    }
    std::optional<RepositoryNetworkState> state = RepositoryNetworkState{.available = true, .transport = 1};
};

class RepositoryLifecycleBridgeTests : public ::testing::Test {
protected:
    RepositoryLifecycleBridgeTests() {
        bridge_ = new RepositoryLifecycleBridge(
            &window_, [this](RepositoryWindowActivity activity) { activities_.push_back(activity); },
            [this](RepositoryLifecycleReason reason) { reasons_.push_back(reason); }, network_, &clock_);
        bridge_->setApplicationActiveProbe([] { return true; });
        settle();
    }

    // The bridge reports into the fixture's lists, so it goes first.
    ~RepositoryLifecycleBridgeTests() override { delete bridge_; }

    // Runs the turns that are due; no evaluation is left queued afterwards.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    QWidget window_;
    ManualClock clock_{Date{1000}};
    std::shared_ptr<FakeNetworkSource> network_ = std::make_shared<FakeNetworkSource>();
    RepositoryLifecycleBridge* bridge_ = nullptr;
    std::vector<RepositoryWindowActivity> activities_;
    std::vector<RepositoryLifecycleReason> reasons_;
};

TEST_F(RepositoryLifecycleBridgeTests, TriggersOfOneTurnGiveOneEvaluation) {
    ASSERT_EQ(activities_,
              (std::vector<RepositoryWindowActivity>{{.isVisible = false, .isForeground = false}}));
    const int before = bridge_->evaluationCount();
    window_.show();
    window_.hide();
    window_.show();
    QApplication::setActiveWindow(&window_);
    bridge_->scheduleEvaluation();
    // Only the bridge's own queued calls: what the platform posts later may evaluate again.
    QCoreApplication::sendPostedEvents(bridge_, QEvent::MetaCall);
    EXPECT_EQ(bridge_->evaluationCount() - before, 1);
    settle();
    EXPECT_EQ(activities_.back(), (RepositoryWindowActivity{.isVisible = true, .isForeground = true}));
    EXPECT_EQ(reasons_, std::vector<RepositoryLifecycleReason>{RepositoryLifecycleReason::focus});

    // A re-evaluation of the same state reports nothing.
    bridge_->scheduleEvaluation();
    settle();
    EXPECT_EQ(reasons_.size(), 1U);
    EXPECT_EQ(activities_.size(), 2U);
}

TEST_F(RepositoryLifecycleBridgeTests, ANetworkThatDropsAndReturnsGivesOneRecovery) {
    testing::activate(window_);
    settle();
    reasons_.clear();
    network_->report({.available = false, .transport = 1});
    settle();
    EXPECT_TRUE(reasons_.empty());
    network_->report({.available = true, .transport = 1});
    network_->report({.available = true, .transport = 1});
    settle();
    EXPECT_EQ(reasons_, std::vector<RepositoryLifecycleReason>{RepositoryLifecycleReason::networkRecovery});
    // A pending wake is not replaced by a later network recovery.
    reasons_.clear();
    bridge_->noteWake();
    network_->report({.available = true, .transport = 2});
    settle();
    EXPECT_EQ(reasons_, std::vector<RepositoryLifecycleReason>{RepositoryLifecycleReason::wake});
}

TEST_F(RepositoryLifecycleBridgeTests, AWakeWhileHiddenIsReportedWhenTheWindowShowsAgain) {
    testing::activate(window_);
    settle();
    reasons_.clear();
    window_.hide();
    settle();
    EXPECT_EQ(activities_.back(), (RepositoryWindowActivity{}));
    bridge_->noteWake();
    settle();
    EXPECT_TRUE(reasons_.empty());
    testing::activate(window_);
    settle();
    EXPECT_EQ(reasons_, std::vector<RepositoryLifecycleReason>{RepositoryLifecycleReason::wake});

    // Stopping publishes "not visible" once and nothing after.
    const std::size_t published = activities_.size();
    bridge_->stop();
    bridge_->stop();
    window_.hide();
    settle();
    EXPECT_EQ(activities_.size(), published + 1);
    EXPECT_EQ(activities_.back(), (RepositoryWindowActivity{}));
}

// A sheet of the window, and a sheet over that sheet, keep the window in front; another window taking
// the keyboard from the sheet puts it behind, and the sheet taking it back brings it to the front again.
TEST_F(RepositoryLifecycleBridgeTests, ItsSheetsKeepTheWindowInFrontUntilAnotherWindowTakesTheKeyboard) {
    constexpr RepositoryWindowActivity inFront{.isVisible = true, .isForeground = true};
    constexpr RepositoryWindowActivity behind{.isVisible = true, .isForeground = false};
    testing::activate(window_);
    settle();
    QDialog sheet(&window_);
    sheet.setWindowModality(Qt::WindowModal);
    testing::activate(sheet);
    QDialog confirmation(&sheet);
    confirmation.setWindowModality(Qt::WindowModal);
    testing::activate(confirmation);
    settle();
    EXPECT_EQ(activities_.back(), inFront);

    QWidget other;
    testing::activate(other);
    ASSERT_TRUE(testing::eventually([&] { return activities_.back() == behind; }));
    reasons_.clear();
    testing::activate(confirmation);
    ASSERT_TRUE(testing::eventually([&] { return activities_.back() == inFront; }));
    EXPECT_EQ(reasons_, std::vector<RepositoryLifecycleReason>{RepositoryLifecycleReason::focus});
}

TEST(RepositoryReviewFetchGuardTests, ReportsShowHideAndDestructionUnderOneOwner) {
    QWidget window;
    std::vector<std::pair<UUID, bool>> reports;
    auto* dialog = new QDialog(&window);
    auto* guard = new RepositoryReviewFetchGuard(
        dialog, [&](const UUID& owner, bool presented) { reports.emplace_back(owner, presented); });
    const UUID owner = guard->owner();
    dialog->show();
    dialog->hide();
    dialog->show();
    delete dialog;
    const std::vector<std::pair<UUID, bool>> expected{
        {owner, false}, {owner, true}, {owner, false}, {owner, true}};
    ASSERT_GT(reports.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reports.begin()));
    // Going away ends the hold, whatever the dialog's state was.
    EXPECT_EQ(reports.back(), std::make_pair(owner, false));
}

} // namespace repository_lifecycle_bridge_tests
} // namespace vandrel
