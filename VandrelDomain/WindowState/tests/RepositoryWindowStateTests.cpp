#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace vandrel {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

const RepositoryWindowRect usableFrame{-1200, 40, 1280, 800};

RepositoryWindowState stateWithEveryFieldSet() {
    return RepositoryWindowState{
        .version = 1,
        .geometry =
            RepositoryWindowGeometry{usableFrame, "HDMI-1", RepositoryWindowRect{-1920, 0, 1920, 1050}},
        .sidebarVisibility = RepositorySidebarVisibility::doubleColumn,
        .selectedSection = RepositorySection::stashes,
        .selectedPath = RepositoryPath::fromBytes("src/\xFFmain.cpp"),
        .selectedChangeIsStaged = false,
        .selectedCommitID = GitObjectID{"1111111111111111111111111111111111111111"},
        .historyScrollAnchorID = GitObjectID{"2222222222222222222222222222222222222222"},
        .sidebarWidth = 280.5,
        .contentWidth = 910.25,
        .navigatorStateData = ByteBuffer{{0, 1, 2, 254, 255}},
        .reviewLayout = RepositoryReviewLayoutState{1, 240, 150},
        .diffUsesSplit = true,
        .diffWrapsLines = true,
        .diffIgnoresWhitespace = true,
        .stashIncludesUntracked = false,
        .stashRestoresIndex = false,
        .commitComposerExpanded = true,
        .workingCopyFileList =
            WorkingCopyFileListState{WorkingCopyFileListMode::tree,
                                     {WorkingCopyDirectoryID{RepositoryPath::fromText("src"), true},
                                      WorkingCopyDirectoryID{RepositoryPath::fromText("docs"), false}}},
    };
}

TEST(RepositorySectionTests, RawValuesAreTheCaseNames) {
    EXPECT_EQ(enumerationFromRawValue<RepositorySection>("workingCopy"), RepositorySection::workingCopy);
    EXPECT_EQ(enumerationFromRawValue<RepositorySection>("WorkingCopy"), std::nullopt);
    EXPECT_EQ(enumerationFromRawValue<RepositorySection>("activity"), std::nullopt);
    std::string names;
    for (const auto section : allCases<RepositorySection>()) {
        names += std::string(rawValue(section)) + " ";
    }
    EXPECT_EQ(names, "operation workingCopy history compare branches tags stashes remotes submodules lfs ");
    EXPECT_EQ(enumerationFromRawValue<RepositorySidebarVisibility>("detailOnly"),
              RepositorySidebarVisibility::detailOnly);
    EXPECT_EQ(enumerationFromRawValue<RepositorySidebarVisibility>("hidden"), std::nullopt);
    EXPECT_EQ(allCases<RepositorySidebarVisibility>().size(), 3u);
}

TEST(RepositoryWindowRectTests, UsableRectanglesAreFiniteBoundedAndNonEmpty) {
    const struct {
        RepositoryWindowRect rect;
        bool usable;
    } cases[] = {
        {{0, 0, 800, 600}, true},
        {{-1'000'000, 1'000'000, 100'000, 100'000}, true},
        {{-1'000'000.5, 0, 800, 600}, false},
        {{0, -2'000'000, 800, 600}, false},
        {{2'000'000, 0, 800, 600}, false},
        {{0, 0, 0, 600}, false},
        {{0, 0, 800, -1}, false},
        {{0, 0, 100'001, 600}, false},
        {{0, 0, 800, 100'001}, false},
        {{infinity, 0, 800, 600}, false},
        {{0, std::numeric_limits<double>::quiet_NaN(), 800, 600}, false},
        {{0, 0, infinity, 600}, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.rect.isUsable(), testCase.usable)
            << testCase.rect.x << "," << testCase.rect.y << " " << testCase.rect.width << "x"
            << testCase.rect.height;
    }
}

TEST(RepositoryWindowGeometryTests, NormalizationDropsUnusableFramesAndVisibleFrames) {
    const RepositoryWindowGeometry badFrame{{0, 0, 0, 600}, "screen", usableFrame};
    EXPECT_EQ(badFrame.normalized(), std::nullopt);

    const RepositoryWindowGeometry badVisibleFrame{usableFrame, "screen",
                                                   RepositoryWindowRect{0, 0, 1920, 0}};
    EXPECT_EQ(badVisibleFrame.normalized(), (RepositoryWindowGeometry{usableFrame, "screen", std::nullopt}));

    const RepositoryWindowGeometry good{usableFrame, std::nullopt, usableFrame};
    EXPECT_EQ(good.normalized(), good);
}

TEST(RepositoryWindowGeometryTests, DecodingRequiresFrameButToleratesBadScreenFields) {
    const RepositoryWindowGeometry geometry{usableFrame, "DP-2", RepositoryWindowRect{0, 0, 2560, 1400}};
    EXPECT_EQ(decodeJSONText<RepositoryWindowGeometry>(encodeJSONText(geometry)), geometry);
    EXPECT_EQ(encodeJSONText(RepositoryWindowGeometry{{1, 2, 3, 4}, std::nullopt, std::nullopt}),
              R"({"frame":{"height":4.0,"width":3.0,"x":1.0,"y":2.0}})");

    EXPECT_EQ(
        decodeJSONText<RepositoryWindowGeometry>(
            R"({"frame":{"x":1,"y":2,"width":3,"height":4},"screenID":7,"screenVisibleFrame":{"x":1,"y":2}})"),
        (RepositoryWindowGeometry{{1, 2, 3, 4}, std::nullopt, std::nullopt}));
    // Decoding carries unusable rectangles unchanged; the window state drops them.
    EXPECT_EQ(
        decodeJSONText<RepositoryWindowGeometry>(R"({"frame":{"x":1,"y":2,"width":0,"height":4}})").frame,
        (RepositoryWindowRect{1, 2, 0, 4}));

    for (const char* json :
         {R"({"screenID":"a"})", R"({"frame":{"x":1,"y":2,"width":3}})", R"({"frame":null})", R"([])"}) {
        EXPECT_THROW((void)decodeJSONText<RepositoryWindowGeometry>(json), DecodingError) << json;
    }
}

TEST(RepositoryWindowStateTests, JSONRoundTripKeepsEveryField) {
    const auto state = stateWithEveryFieldSet();
    ASSERT_EQ(state.normalized(), state);
    const auto json = JSONEncoder().encode(state);
    EXPECT_EQ(json.size(), 19u);
    EXPECT_EQ(json.at("navigatorStateData"), "AAEC/v8=");
    EXPECT_EQ(json.at("selectedSection"), "stashes");
    EXPECT_EQ(json.at("sidebarVisibility"), "doubleColumn");
    EXPECT_EQ(decodeJSONText<RepositoryWindowState>(encodeJSONText(state)), state);
}

TEST(RepositoryWindowStateTests, EncodingLeavesOutAbsentOptionals) {
    const auto json = JSONEncoder().encode(RepositoryWindowState{});
    for (const char* key : {"geometry", "selectedPath", "selectedChangeIsStaged", "selectedCommitID",
                            "historyScrollAnchorID", "navigatorStateData"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(json.size(), 13u);
}

TEST(RepositoryWindowStateTests, DecodingOnlyVersionGivesDefaults) {
    const auto state = decodeJSONText<RepositoryWindowState>(R"({"version":7})");
    RepositoryWindowState expected;
    expected.version = 7;
    EXPECT_EQ(state, expected);
    EXPECT_EQ(state.geometry, std::nullopt);
    EXPECT_EQ(state.sidebarVisibility, RepositorySidebarVisibility::all);
    EXPECT_EQ(state.selectedSection, RepositorySection::workingCopy);
    EXPECT_EQ(state.sidebarWidth, 300);
    EXPECT_EQ(state.contentWidth, 600);
    EXPECT_EQ(state.reviewLayout, (RepositoryReviewLayoutState{1, 200, 116}));
    EXPECT_EQ(
        (std::array{state.diffUsesSplit, state.diffWrapsLines, state.diffIgnoresWhitespace,
                    state.stashIncludesUntracked, state.stashRestoresIndex, state.commitComposerExpanded}),
        (std::array{false, false, false, true, true, false}));
    EXPECT_EQ(state.workingCopyFileList, (WorkingCopyFileListState{WorkingCopyFileListMode::list, {}}));
}

TEST(RepositoryWindowStateTests, DecodingFailsOnlyWithoutAnIntegerVersion) {
    for (const char* json : {R"({})", R"({"version":"1"})", R"({"version":null})", R"({"version":1.5})",
                             R"([])", R"("state")"}) {
        EXPECT_THROW((void)decodeJSONText<RepositoryWindowState>(json), DecodingError) << json;
    }
}

TEST(RepositoryWindowStateTests, EveryBadMemberDecodesToItsDefault) {
    const char* json = R"({
        "version": 1,
        "geometry": {"screenID": "DP-1"},
        "sidebarVisibility": "hidden",
        "selectedSection": "activity",
        "selectedPath": {"bytes": "src"},
        "selectedChangeIsStaged": 1,
        "selectedCommitID": 42,
        "historyScrollAnchorID": null,
        "sidebarWidth": "wide",
        "contentWidth": null,
        "navigatorStateData": "not base64!",
        "reviewLayout": {"version": 1, "railWidth": 250},
        "diffUsesSplit": "yes",
        "diffWrapsLines": 1,
        "diffIgnoresWhitespace": null,
        "stashIncludesUntracked": "false",
        "stashRestoresIndex": [],
        "commitComposerExpanded": {},
        "workingCopyFileList": {"mode": "grid", "collapsedDirectories": []},
        "unknownKey": true
    })";
    EXPECT_EQ(decodeJSONText<RepositoryWindowState>(json), RepositoryWindowState{});
}

TEST(RepositoryWindowStateTests, OneBadCollapsedFolderResetsTheWholeFileList) {
    const char* json = R"({"version":1,"workingCopyFileList":{"mode":"tree","collapsedDirectories":[
        {"path":{"bytes":[115,114,99]},"staged":true},
        {"path":{"bytes":[100]}}]}})";
    EXPECT_EQ(decodeJSONText<RepositoryWindowState>(json).workingCopyFileList, WorkingCopyFileListState{});

    // An entry that reads but is unsafe is only dropped by normalization.
    const char* unsafe = R"({"version":1,"workingCopyFileList":{"mode":"tree","collapsedDirectories":[
        {"path":{"bytes":[115,114,99]},"staged":true},
        {"path":{"bytes":[46,46]},"staged":false}]}})";
    EXPECT_EQ(decodeJSONText<RepositoryWindowState>(unsafe).workingCopyFileList,
              (WorkingCopyFileListState{WorkingCopyFileListMode::tree,
                                        {WorkingCopyDirectoryID{RepositoryPath::fromText("src"), true}}}));
}

TEST(RepositoryWindowStateTests, DecodedColumnWidthsAreReplacedWhenOutOfRange) {
    const struct {
        const char* value;
        double sidebar;
        double content;
    } cases[] = {
        {"0", 300, 600},         {"-1", 300, 600},  {"10000.5", 300, 600}, {"1e300", 300, 600},
        {"10000", 10000, 10000}, {"0.5", 0.5, 0.5}, {"true", 300, 600},
    };
    for (const auto& testCase : cases) {
        const auto state = decodeJSONText<RepositoryWindowState>(
            std::string(R"({"version":1,"sidebarWidth":)") + testCase.value + R"(,"contentWidth":)" +
            testCase.value + "}");
        EXPECT_EQ(state.sidebarWidth, testCase.sidebar) << testCase.value;
        EXPECT_EQ(state.contentWidth, testCase.content) << testCase.value;
    }
}

TEST(RepositoryWindowStateTests, ReviewLayoutIsReplacedOrClampedInsideTheWindowState) {
    const struct {
        RepositoryReviewLayoutState layout;
        RepositoryReviewLayoutState expected;
    } cases[] = {
        {{2, 300, 100}, {1, 200, 116}},    {{1, 50, 10}, {1, 120, 80}},
        {{1, 0, 500}, {1, 200, 180}},      {{1, -5, -3}, {1, 200, 80}},
        {{1, 20'000, 100}, {1, 200, 100}}, {{1, 10'000, 100}, {1, 10'000, 100}},
    };
    for (const auto& testCase : cases) {
        RepositoryWindowState state;
        state.reviewLayout = testCase.layout;
        EXPECT_EQ(state.normalized().reviewLayout, testCase.expected) << testCase.layout.railWidth;
        EXPECT_EQ(decodeJSONText<RepositoryWindowState>(encodeJSONText(state)).reviewLayout,
                  testCase.expected);
    }
}

TEST(RepositoryWindowStateTests, NormalizationDropsUnusableGeometryAndOrphanStagedFlag) {
    const struct {
        RepositoryWindowRect frame;
        std::optional<RepositoryWindowRect> visibleFrame;
        std::optional<RepositoryWindowGeometry> expected;
    } cases[] = {
        {{0, 0, 0, 600}, std::nullopt, std::nullopt},
        {{2'000'000, 0, 800, 600}, std::nullopt, std::nullopt},
        {{0, 0, 800, 100'001}, usableFrame, std::nullopt},
        {usableFrame, RepositoryWindowRect{0, 0, 1920, 0},
         RepositoryWindowGeometry{usableFrame, "s", std::nullopt}},
        {usableFrame, usableFrame, RepositoryWindowGeometry{usableFrame, "s", usableFrame}},
    };
    for (const auto& testCase : cases) {
        RepositoryWindowState state;
        state.geometry = RepositoryWindowGeometry{testCase.frame, "s", testCase.visibleFrame};
        EXPECT_EQ(state.normalized().geometry, testCase.expected);
    }

    RepositoryWindowState orphan;
    orphan.selectedChangeIsStaged = true;
    EXPECT_EQ(orphan.normalized().selectedChangeIsStaged, std::nullopt);
    orphan.selectedPath = RepositoryPath::fromText("a.txt");
    EXPECT_EQ(orphan.normalized().selectedChangeIsStaged, true);
}

TEST(RepositoryWindowStateTests, MakeNormalizesAndNormalizationIsIdempotent) {
    const auto made = RepositoryWindowState::make(
        5, RepositoryWindowGeometry{{0, 0, -1, 1}, "x", std::nullopt},
        RepositorySidebarVisibility::detailOnly, RepositorySection::lfs, std::nullopt, true, std::nullopt,
        GitObjectID{"abc"}, -infinity, 20'000, std::nullopt, RepositoryReviewLayoutState{1, 90, 300}, false,
        true, false, true, false, true,
        WorkingCopyFileListState{WorkingCopyFileListMode::tree,
                                 {WorkingCopyDirectoryID{RepositoryPath{}, true}}});
    RepositoryWindowState expected{
        .version = 5,
        .sidebarVisibility = RepositorySidebarVisibility::detailOnly,
        .selectedSection = RepositorySection::lfs,
        .historyScrollAnchorID = GitObjectID{"abc"},
        .reviewLayout = {1, 120, 180},
        .diffWrapsLines = true,
        .stashRestoresIndex = false,
        .commitComposerExpanded = true,
        .workingCopyFileList = {WorkingCopyFileListMode::tree, {}},
    };
    EXPECT_EQ(made, expected);
    EXPECT_EQ(made.normalized(), made);
    EXPECT_EQ(stateWithEveryFieldSet().normalized().normalized(), stateWithEveryFieldSet().normalized());
}

TEST(RepositoryWindowStateTests, EqualityAndHashCoverEveryField) {
    const auto state = stateWithEveryFieldSet();
    EXPECT_EQ(std::hash<RepositoryWindowState>{}(state),
              std::hash<RepositoryWindowState>{}(stateWithEveryFieldSet()));

    auto negativeZero = state;
    negativeZero.geometry->frame.y = -0.0;
    auto positiveZero = state;
    positiveZero.geometry->frame.y = 0.0;
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(std::hash<RepositoryWindowState>{}(negativeZero),
              std::hash<RepositoryWindowState>{}(positiveZero));

    auto changed = state;
    changed.navigatorStateData->bytes.back() = 0;
    EXPECT_NE(changed, state);
    changed = state;
    changed.geometry->screenID.reset();
    EXPECT_NE(changed, state);
    EXPECT_NE(std::hash<RepositoryWindowGeometry>{}(*changed.geometry),
              std::hash<RepositoryWindowGeometry>{}(*state.geometry));
}

} // namespace
} // namespace vandrel
