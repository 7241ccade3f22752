/*
 * Checks by plain calls how the review layout store bounds and persists its rail width and shelf
 * height, and how it picks a mode from the detail width. Sizes come from a restored state or from
 * the user, and a real change is handed to the persist callback. The mode follows the last
 * measured width, except that focus holds it until focus ends. The policy functions behind these
 * choices are also tested directly.
 */
#include "VandrelUI/Repository/RepositoryReviewLayoutStore.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace vandrel {
namespace repository_review_layout_store_tests {

using enum HistoryReviewLayoutMode;
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(RepositoryReviewLayoutStoreTests, RestoresOnlyVersionOneWithinBounds) {
    struct Case {
        std::optional<RepositoryReviewLayoutState> restored;
        double railWidth;
        double shelfHeight;
    };
    // Version 2 is dropped whole although its sizes are in range, leaving the defaults 200 and
    // 116. In version 1 each size is treated alone: 90 rises to 120, 300 falls to 180, and an
    // infinite width becomes the default while the height beside it still rises from 40 to 80.
    const std::vector<Case> cases = {
        {std::nullopt, 200, 116},
        {RepositoryReviewLayoutState{.version = 2, .railWidth = 300, .shelfHeight = 100}, 200, 116},
        {RepositoryReviewLayoutState{.version = 1, .railWidth = 90, .shelfHeight = 300}, 120, 180},
        {RepositoryReviewLayoutState{.version = 1, .railWidth = infinity, .shelfHeight = 40}, 200, 80},
    };
    for (const Case& item : cases) {
        const RepositoryReviewLayoutStore store(item.restored);
        EXPECT_EQ(store.railWidth(), item.railWidth);
        EXPECT_EQ(store.shelfHeight(), item.shelfHeight);
        EXPECT_EQ(store.mode(), shelf);
    }
}

TEST(RepositoryReviewLayoutStoreTests, AutomaticModeKeepsItsChoiceBetweenTheThresholds) {
    struct Case {
        std::optional<HistoryReviewLayoutMode> current;
        double width;
        HistoryReviewLayoutMode expected;
    };
    // With no current mode, 820 is enough for the rail. A current mode resists change: rail
    // survives 800 but not 779, and shelf survives 840 but not 841. A width that is not finite
    // keeps the current mode, or gives shelf when there is none.
    const std::vector<Case> cases = {
        {std::nullopt, 819, shelf}, {std::nullopt, 820, rail},  {rail, 800, rail},  {rail, 779, shelf},
        {shelf, 840, shelf},        {shelf, 841, rail},         {focus, 900, rail}, {rail, infinity, rail},
        {shelf, infinity, shelf},   {std::nullopt, NAN, shelf},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(HistoryReviewLayoutPolicy::automaticMode(item.current, item.width), item.expected)
            << item.width;
    }
}

TEST(RepositoryReviewLayoutStoreTests, FocusHoldsTheModeAndEndingItDecidesFromTheLastWidth) {
    RepositoryReviewLayoutStore store;
    int changes = 0;
    store.changed = [&] { ++changes; };
    store.updateDetailWidth(900);
    EXPECT_EQ(store.mode(), rail);
    store.setFocused(true);
    // The new width is recorded, but the automatic mode stays at rail until focus ends; only then
    // does 500 turn it into shelf.
    store.updateDetailWidth(500);
    EXPECT_EQ(store.mode(), focus);
    EXPECT_EQ(store.automaticMode(), rail);
    EXPECT_EQ(store.detailWidth(), 500);
    changes = 0;
    store.updateDetailWidth(500);
    // A repeated width and a negative one are both ignored, so neither notifies.
    store.updateDetailWidth(-1);
    EXPECT_EQ(changes, 0);
    store.endFocus();
    EXPECT_EQ(store.mode(), shelf);

    RepositoryReviewLayoutStore neverMeasured;
    neverMeasured.setFocused(true);
    neverMeasured.endFocus();
    EXPECT_EQ(neverMeasured.automaticMode(), shelf);
}

TEST(RepositoryReviewLayoutStoreTests, PersistsUserSizesOnlyOnARealChange) {
    std::vector<RepositoryReviewLayoutState> persisted;
    RepositoryReviewLayoutStore store(
        std::nullopt, [&](const RepositoryReviewLayoutState& state) { persisted.push_back(state); });
    store.setRailWidth(200.6);
    store.setRailWidth(infinity);
    EXPECT_TRUE(persisted.empty());
    // Exactly one point from 200, so it is saved. Had 200.6 been kept above, this would be only
    // 0.4 away.
    store.setRailWidth(201);
    ASSERT_EQ(persisted.size(), 1U);
    EXPECT_EQ(persisted.back(),
              (RepositoryReviewLayoutState{.version = 1, .railWidth = 201, .shelfHeight = 116}));

    // The bounds depend on the density: compact caps 170 at 152, comfortable raises 60 to 88.
    store.setShelfHeight(VandrelDensity::compact, 170);
    EXPECT_EQ(store.shelfHeight(), 152);
    store.setShelfHeight(VandrelDensity::comfortable, 60);
    EXPECT_EQ(store.shelfHeight(), 88);
    store.setShelfHeight(VandrelDensity::comfortable, NAN);
    // One save each for 201, 152 and 88; NAN adds none.
    EXPECT_EQ(persisted.size(), 3U);
    EXPECT_EQ(persisted.back().railWidth, 201);
}

TEST(RepositoryReviewLayoutStoreTests, RailWidthLeavesTheDetailItsMinimum) {
    // The detail keeps 240 points: 500 - 1 - 240 = 259. That outranks the rail's own minimum of
    // 120, so a total of 300 gives 59 and a total of 100 gives 0 instead of a negative width.
    EXPECT_EQ(HistoryReviewLayoutPolicy::railWidth(300, 500, 1), 259);
    EXPECT_EQ(HistoryReviewLayoutPolicy::railWidth(300, 300, 1), 59);
    EXPECT_EQ(HistoryReviewLayoutPolicy::railWidth(infinity, 1000, 1), 200);
    EXPECT_EQ(HistoryReviewLayoutPolicy::railWidth(50, 1000, -1), 120);
    EXPECT_EQ(HistoryReviewLayoutPolicy::railWidth(300, 100, 1), 0);
    EXPECT_EQ(HistoryReviewLayoutPolicy::railWidth(300, infinity, 1), 0);
}

} // namespace repository_review_layout_store_tests
} // namespace vandrel
