#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace navigator_model_tests {

TEST(NavigatorModel, SectionsMapToTheirSidebarRows) {
    const std::vector<std::pair<RepositorySection, std::string>> cases{
        {RepositorySection::branches, "section:local"},      {RepositorySection::remotes, "section:remotes"},
        {RepositorySection::operation, "operation:active"},  {RepositorySection::tags, "destination:tags"},
        {RepositorySection::history, "destination:history"},
    };
    for (const auto& [section, expected] : cases) {
        EXPECT_EQ(RepositoryNavigatorItemID::forSection(section).rawValue, expected);
    }
    EXPECT_EQ(RepositoryNavigatorItemID::destination(RepositorySection::branches).rawValue,
              "destination:branches");
    EXPECT_NE(RepositoryNavigatorItemID::remote("origin"),
              RepositoryNavigatorItemID::folder("local", "origin"));
}

TEST(NavigatorModel, RestorationReadsEachKeyOnItsOwn) {
    const auto minimal = decodeNavigatorRestorationState(R"({"version":2})");
    EXPECT_EQ(minimal.version, 2);
    EXPECT_FALSE(minimal.selectedItemID);
    EXPECT_EQ(minimal.expandedItemIDs, std::set<std::string>{"section:local"});
    EXPECT_FALSE(minimal.scrollAnchorItemID);
    EXPECT_TRUE(minimal.groupsBranchesByPrefix);
    EXPECT_TRUE(minimal.pinnedReferenceNames.empty());
    EXPECT_TRUE(minimal.recentReferenceNames.empty());

    const auto tolerant = decodeNavigatorRestorationState(
        R"({"version":1,"groupsBranchesByPrefix":"no","expandedItemIDs":[],"selectedItemID":7,
            "pinnedReferenceNames":["main","refs/heads/a","refs/heads/a"]})");
    EXPECT_TRUE(tolerant.groupsBranchesByPrefix);
    EXPECT_TRUE(tolerant.expandedItemIDs.empty());
    EXPECT_FALSE(tolerant.selectedItemID);
    EXPECT_EQ(tolerant.pinnedReferenceNames, std::vector<std::string>{"refs/heads/a"});

    for (const char* broken : {R"({})", R"({"version":"2"})", R"([])", "not json"}) {
        EXPECT_THROW(decodeNavigatorRestorationState(broken), NavigatorRestorationDecodingError) << broken;
    }
}

TEST(NavigatorModel, RestorationRoundTripsAndLeavesOutAbsentKeys) {
    auto state = makeNavigatorRestorationState(2, std::nullopt, {"section:local", "folder:local:a"},
                                               std::nullopt, false, {"refs/heads/main"}, {"refs/tags/v1"});
    const std::string json = encodeNavigatorRestorationState(state);
    EXPECT_EQ(json.find("selectedItemID"), std::string::npos);
    EXPECT_EQ(json.find("scrollAnchorItemID"), std::string::npos);
    EXPECT_EQ(decodeNavigatorRestorationState(json), state);
    state.selectedItemID = "ref:refs/heads/main";
    state.scrollAnchorItemID = "section:remotes";
    EXPECT_EQ(decodeNavigatorRestorationState(encodeNavigatorRestorationState(state)), state);
}

TEST(NavigatorModel, NameListsKeepValidDistinctNamesUpToTheLimit) {
    using RepositoryReferenceAccess::normalizedNames;
    EXPECT_TRUE(normalizedNames({"refs/heads/a"}, 0).empty());
    EXPECT_TRUE(normalizedNames({"refs/heads/a"}, -1).empty());
    EXPECT_EQ(
        normalizedNames({"main", "refs/heads/a", "refs/heads/a", "refs/tags/release", "refs/heads/b"}, 2),
        (std::vector<std::string>{"refs/heads/a", "refs/tags/release"}));
    EXPECT_TRUE(normalizedNames({"HEAD", "refs/heads/a..b", "refs/heads/x/"}, 5).empty());

    const std::string exact = "refs/heads/" + std::string(1024 - 11, 'x');
    const std::string tooLong = exact + "y";
    std::string wide = "refs/heads/";
    for (int index = 0; index < 600; ++index) {
        wide += "\u00E9";
    }
    EXPECT_EQ(normalizedNames({exact, tooLong, wide}, 5), std::vector<std::string>{exact});

    std::vector<std::string> sixty;
    for (int index = 0; index < 60; ++index) {
        sixty.push_back("refs/heads/b" + std::to_string(index));
    }
    const auto input = RepositoryNavigatorTreeInput::make(
        RepositorySnapshot::starting(FileURL::fromPath("/tmp/repository").value(), Date{}), {}, true, {}, {},
        sixty, sixty);
    EXPECT_EQ(input.pinnedReferenceNames, std::vector<std::string>(sixty.begin(), sixty.begin() + 50));
    EXPECT_EQ(input.recentReferenceNames, std::vector<std::string>(sixty.begin(), sixty.begin() + 8));
}

TEST(NavigatorModel, MovingToFrontDropsTheOldEntryAndTheOldest) {
    using RepositoryReferenceAccess::movingToFront;
    EXPECT_EQ(movingToFront("refs/heads/b", {"refs/heads/a", "refs/heads/b", "refs/heads/c"}),
              (std::vector<std::string>{"refs/heads/b", "refs/heads/a", "refs/heads/c"}));
    std::vector<std::string> full;
    for (int index = 0; index < 8; ++index) {
        full.push_back("refs/heads/r" + std::to_string(index));
    }
    const auto moved = movingToFront("refs/heads/new", full);
    ASSERT_EQ(moved.size(), 8U);
    EXPECT_EQ(moved.front(), "refs/heads/new");
    EXPECT_EQ(moved.back(), "refs/heads/r6");
    EXPECT_EQ(movingToFront("bad name", full), full);
}

} // namespace navigator_model_tests
} // namespace vandrel
