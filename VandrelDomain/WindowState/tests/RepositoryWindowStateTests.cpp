/*
 * Checks how a window's saved state is decoded, normalized, compared and hashed. Decoding is
 * lenient: only a missing or non-integer version throws, and another member that can't be read
 * falls back to its own default. The decoded state already has the limits of normalized() applied,
 * and make() gives the same kind of result from separate values. The nested geometry, review
 * layout and file list are cleaned as part of the window state, in some cases by stricter rules
 * than they apply on their own. One fixture with nearly every field away from its default serves
 * the round-trip, idempotence and equality tests.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace vandrel {
namespace repository_window_state_tests {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A negative x is usable, as on a screen left of the origin. Each coordinate is checked against
// fixed limits, not against a screen.
const RepositoryWindowRect usableFrame{.x = -1200, .y = 40, .width = 1280, .height = 800};

// Every field except version differs from its default, so a field lost in coding shows up as a
// difference. The values must also survive normalization unchanged. The frame spans x from -1200
// to 80 and so passes the visible frame's right edge at 0, which normalization accepts. The byte
// 0xFF in the path is not valid UTF-8 and shows that paths are kept as bytes. A new field should
// be added here with a value other than its default.
RepositoryWindowState stateWithEveryFieldSet() {
    return RepositoryWindowState{
        .version = 1,
        .geometry = RepositoryWindowGeometry{.frame = usableFrame,
                                             .screenID = "HDMI-1",
                                             .screenVisibleFrame =
                                                 RepositoryWindowRect{
                                                     .x = -1920, .y = 0, .width = 1920, .height = 1050}},
        .sidebarVisibility = RepositorySidebarVisibility::doubleColumn,
        .selectedSection = RepositorySection::stashes,
        .selectedPath = RepositoryPath::fromBytes("src/\xFFmain.cpp"),
        .selectedChangeIsStaged = false,
        .selectedCommitID = GitObjectID{"1111111111111111111111111111111111111111"},
        .historyScrollAnchorID = GitObjectID{"2222222222222222222222222222222222222222"},
        .sidebarWidth = 280.5,
        .contentWidth = 910.25,
        .navigatorStateData = ByteBuffer{{0, 1, 2, 254, 255}},
        .reviewLayout = RepositoryReviewLayoutState{.version = 1, .railWidth = 240, .shelfHeight = 150},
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
        .historyKeepsContentWidth = true,
    };
}

TEST(RepositorySectionTests, RawValuesAreTheCaseNames) {
    {
        using enum RepositorySection;
        // These strings are what saved states contain, so changing one makes older states fall
        // back to the default section, as "activity" does in the bad-member test below.
        expectRawValues<RepositorySection>({{operation, "operation"},
                                            {workingCopy, "workingCopy"},
                                            {history, "history"},
                                            {compare, "compare"},
                                            {branches, "branches"},
                                            {tags, "tags"},
                                            {stashes, "stashes"},
                                            {remotes, "remotes"},
                                            {submodules, "submodules"},
                                            {lfs, "lfs"}},
                                           {"activity"});
    }
    using enum RepositorySidebarVisibility;
    expectRawValues<RepositorySidebarVisibility>(
        {{all, "all"}, {doubleColumn, "doubleColumn"}, {detailOnly, "detailOnly"}}, {"hidden"});
}

// The limits are inclusive: x and y may lie from -1,000,000 to 1,000,000, and width and height
// must be above 0 and at most 100,000. So -1,000,000.5 fails by half a unit. NaN needs care when
// the check is changed, because it compares false with every number and would pass a test written
// as "below the minimum or above the maximum".
TEST(RepositoryWindowRectTests, UsableRectanglesAreFiniteBoundedAndNonEmpty) {
    const struct {
        RepositoryWindowRect rect;
        bool usable;
    } cases[] = {
        {{.x = 0, .y = 0, .width = 800, .height = 600}, true},
        {{.x = -1'000'000, .y = 1'000'000, .width = 100'000, .height = 100'000}, true},
        {{.x = -1'000'000.5, .y = 0, .width = 800, .height = 600}, false},
        {{.x = 0, .y = -2'000'000, .width = 800, .height = 600}, false},
        {{.x = 2'000'000, .y = 0, .width = 800, .height = 600}, false},
        {{.x = 0, .y = 0, .width = 0, .height = 600}, false},
        {{.x = 0, .y = 0, .width = 800, .height = -1}, false},
        {{.x = 0, .y = 0, .width = 100'001, .height = 600}, false},
        {{.x = 0, .y = 0, .width = 800, .height = 100'001}, false},
        {{.x = infinity, .y = 0, .width = 800, .height = 600}, false},
        {{.x = 0, .y = std::numeric_limits<double>::quiet_NaN(), .width = 800, .height = 600}, false},
        {{.x = 0, .y = 0, .width = infinity, .height = 600}, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.rect.isUsable(), testCase.usable)
            << testCase.rect.x << "," << testCase.rect.y << " " << testCase.rect.width << "x"
            << testCase.rect.height;
    }
}

// A bad frame discards the whole geometry, even when its screen fields are good, because nothing
// is left to place. A bad visible frame discards only itself and leaves the frame and screen ID.
TEST(RepositoryWindowGeometryTests, NormalizationDropsUnusableFramesAndVisibleFrames) {
    const RepositoryWindowGeometry badFrame{.frame = {.x = 0, .y = 0, .width = 0, .height = 600},
                                            .screenID = "screen",
                                            .screenVisibleFrame = usableFrame};
    EXPECT_EQ(badFrame.normalized(), std::nullopt);

    const RepositoryWindowGeometry badVisibleFrame{
        .frame = usableFrame,
        .screenID = "screen",
        .screenVisibleFrame = RepositoryWindowRect{.x = 0, .y = 0, .width = 1920, .height = 0}};
    EXPECT_EQ(badVisibleFrame.normalized(),
              (RepositoryWindowGeometry{
                  .frame = usableFrame, .screenID = "screen", .screenVisibleFrame = std::nullopt}));

    const RepositoryWindowGeometry good{
        .frame = usableFrame, .screenID = std::nullopt, .screenVisibleFrame = usableFrame};
    EXPECT_EQ(good.normalized(), good);
}

// The frame is the one required member, and inside it all four numbers are required. The screen
// fields are extras, so a bad one reads as absent instead of failing the geometry.
TEST(RepositoryWindowGeometryTests, DecodingRequiresFrameButToleratesBadScreenFields) {
    const RepositoryWindowGeometry geometry{
        .frame = usableFrame,
        .screenID = "DP-2",
        .screenVisibleFrame = RepositoryWindowRect{.x = 0, .y = 0, .width = 2560, .height = 1400}};
    EXPECT_EQ(decodeJSONText<RepositoryWindowGeometry>(encodeJSONText(geometry)), geometry);
    // The literal relies on three encoder traits: keys in alphabetical order, whole doubles
    // written with ".0", and absent optionals left out.
    EXPECT_EQ(encodeJSONText(RepositoryWindowGeometry{.frame = {.x = 1, .y = 2, .width = 3, .height = 4},
                                                      .screenID = std::nullopt,
                                                      .screenVisibleFrame = std::nullopt}),
              R"({"frame":{"height":4.0,"width":3.0,"x":1.0,"y":2.0}})");

    // The screen ID is a number and the visible frame lacks its width and height. Both become
    // nullopt while the frame is kept.
    EXPECT_EQ(
        decodeJSONText<RepositoryWindowGeometry>(
            R"({"frame":{"x":1,"y":2,"width":3,"height":4},"screenID":7,"screenVisibleFrame":{"x":1,"y":2}})"),
        (RepositoryWindowGeometry{.frame = {.x = 1, .y = 2, .width = 3, .height = 4},
                                  .screenID = std::nullopt,
                                  .screenVisibleFrame = std::nullopt}));
    // Decoding carries unusable rectangles unchanged; the window state drops them.
    EXPECT_EQ(
        decodeJSONText<RepositoryWindowGeometry>(R"({"frame":{"x":1,"y":2,"width":0,"height":4}})").frame,
        (RepositoryWindowRect{.x = 1, .y = 2, .width = 0, .height = 4}));

    // In turn: no frame, a frame without height, a null frame, and an array in place of the
    // object.
    for (const char* json :
         {R"({"screenID":"a"})", R"({"frame":{"x":1,"y":2,"width":3}})", R"({"frame":null})", R"([])"}) {
        EXPECT_THROW((void)decodeJSONText<RepositoryWindowGeometry>(json), DecodingError) << json;
    }
}

TEST(RepositoryWindowStateTests, JSONRoundTripKeepsEveryField) {
    const auto state = stateWithEveryFieldSet();
    // Decoding returns normalized values, so the round trip below can only match if the fixture is
    // already normalized. ASSERT stops here if it is not.
    ASSERT_EQ(state.normalized(), state);
    const auto json = JSONEncoder().encode(state);
    // One member for each field, so this count has to change when a field is added.
    EXPECT_EQ(json.size(), 20u);
    // The five bytes 0, 1, 2, 254, 255 give eight Base64 characters including one "=" of padding.
    // The "/" shows the standard alphabet, since the URL-safe one would have "_" there.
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
    // History's own width choice is written only once the user made it.
    EXPECT_EQ(json.size(), 13u);
    EXPECT_FALSE(json.contains("historyKeepsContentWidth"));
}

// Version is carried over as read, so 7 stays 7, and no other member is needed.
TEST(RepositoryWindowStateTests, DecodingOnlyVersionGivesDefaults) {
    const auto state = decodeJSONText<RepositoryWindowState>(R"({"version":7})");
    RepositoryWindowState expected;
    expected.version = 7;
    EXPECT_EQ(state, expected);
    // The comparison above would follow any change to the defaults, since both sides take them
    // from the same type. The literals below pin the actual values.
    EXPECT_EQ(state.geometry, std::nullopt);
    EXPECT_EQ(state.sidebarVisibility, RepositorySidebarVisibility::all);
    EXPECT_EQ(state.selectedSection, RepositorySection::workingCopy);
    EXPECT_EQ(state.sidebarWidth, 300);
    EXPECT_EQ(state.contentWidth, 600);
    EXPECT_EQ(state.reviewLayout,
              (RepositoryReviewLayoutState{.version = 1, .railWidth = 200, .shelfHeight = 116}));
    // The two stash options start as true and the other five flags as false. Reading older states
    // depends on this, because a member missing from the JSON takes these values.
    EXPECT_EQ((std::array{state.diffUsesSplit, state.diffWrapsLines, state.diffIgnoresWhitespace,
                          state.stashIncludesUntracked, state.stashRestoresIndex,
                          state.commitComposerExpanded, state.historyKeepsContentWidth}),
              (std::array{false, false, false, true, true, false, false}));
    EXPECT_EQ(state.workingCopyFileList, (WorkingCopyFileListState{WorkingCopyFileListMode::list, {}}));
}

// The version is not converted: "1" is not parsed as a number and 1.5 is not rounded. JSON whose
// top level is not an object fails as well.
TEST(RepositoryWindowStateTests, DecodingFailsOnlyWithoutAnIntegerVersion) {
    for (const char* json : {R"({})", R"({"version":"1"})", R"({"version":null})", R"({"version":1.5})",
                             R"([])", R"("state")"}) {
        EXPECT_THROW((void)decodeJSONText<RepositoryWindowState>(json), DecodingError) << json;
    }
}

// Each member is bad in its own way, and none affects its neighbours. Types are not converted, so
// 1 is not true and "false" is not false. A nested object is replaced as a whole: the review
// layout lacks shelfHeight, so its readable railWidth of 250 is lost too and becomes 200. The
// unknown key is ignored.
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
        "historyKeepsContentWidth": "yes",
        "unknownKey": true
    })";
    // The version read, 1, is also the default, so a fresh state is the full expected result.
    EXPECT_EQ(decodeJSONText<RepositoryWindowState>(json), RepositoryWindowState{});
}

// The second entry has no "staged" member. The list is read as a unit, so the good entry "src" and
// the tree mode are lost with it, and the result is an empty list in list mode.
TEST(RepositoryWindowStateTests, OneBadCollapsedFolderResetsTheWholeFileList) {
    const char* json = R"({"version":1,"workingCopyFileList":{"mode":"tree","collapsedDirectories":[
        {"path":{"bytes":[115,114,99]},"staged":true},
        {"path":{"bytes":[100]}}]}})";
    EXPECT_EQ(decodeJSONText<RepositoryWindowState>(json).workingCopyFileList, WorkingCopyFileListState{});

    // An entry that reads but is unsafe is only dropped by normalization.
    const char* unsafe = R"({"version":1,"workingCopyFileList":{"mode":"tree","collapsedDirectories":[
        {"path":{"bytes":[115,114,99]},"staged":true},
        {"path":{"bytes":[46,46]},"staged":false}]}})";
    // The bytes 46, 46 spell "..", which reads correctly but is not a safe folder. Only that entry
    // goes; "src" and the tree mode stay.
    EXPECT_EQ(decodeJSONText<RepositoryWindowState>(unsafe).workingCopyFileList,
              (WorkingCopyFileListState{WorkingCopyFileListMode::tree,
                                        {WorkingCopyDirectoryID{RepositoryPath::fromText("src"), true}}}));
}

// A width must be above 0 and at most 10,000. Anything else is replaced by the column's default
// and not moved to the nearest limit, so 10000.5 gives 300 and 600, not 10,000. There is no
// practical minimum: 0.5 is kept.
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
        // The same value goes into both members. As the defaults differ, 300 and 600, a column
        // that took the other's default would be noticed.
        const auto state = decodeJSONText<RepositoryWindowState>(
            std::string(R"({"version":1,"sidebarWidth":)") + testCase.value + R"(,"contentWidth":)" +
            testCase.value + "}");
        EXPECT_EQ(state.sidebarWidth, testCase.sidebar) << testCase.value;
        EXPECT_EQ(state.contentWidth, testCase.content) << testCase.value;
    }
}

// The window state is stricter than the layout alone. A layout of version 2 is replaced
// completely, even with sizes in range. A rail width that is not above 0 and at most 10,000
// becomes 200, and only then do the layout's own limits apply. So -5 gives 200 here but 120 from
// the layout's normalized(), and 20,000 gives 200 here but stays there. A width of 50 passes the
// first check and is raised to 120.
TEST(RepositoryWindowStateTests, ReviewLayoutIsReplacedOrClampedInsideTheWindowState) {
    const struct {
        RepositoryReviewLayoutState layout;
        RepositoryReviewLayoutState expected;
    } cases[] = {
        {{.version = 2, .railWidth = 300, .shelfHeight = 100},
         {.version = 1, .railWidth = 200, .shelfHeight = 116}},
        {{.version = 1, .railWidth = 50, .shelfHeight = 10},
         {.version = 1, .railWidth = 120, .shelfHeight = 80}},
        {{.version = 1, .railWidth = 0, .shelfHeight = 500},
         {.version = 1, .railWidth = 200, .shelfHeight = 180}},
        {{.version = 1, .railWidth = -5, .shelfHeight = -3},
         {.version = 1, .railWidth = 200, .shelfHeight = 80}},
        {{.version = 1, .railWidth = 20'000, .shelfHeight = 100},
         {.version = 1, .railWidth = 200, .shelfHeight = 100}},
        {{.version = 1, .railWidth = 10'000, .shelfHeight = 100},
         {.version = 1, .railWidth = 10'000, .shelfHeight = 100}},
    };
    for (const auto& testCase : cases) {
        RepositoryWindowState state;
        state.reviewLayout = testCase.layout;
        EXPECT_EQ(state.normalized().reviewLayout, testCase.expected) << testCase.layout.railWidth;
        // Storing and reading the state must give the same layout as normalizing it in memory.
        EXPECT_EQ(decodeJSONText<RepositoryWindowState>(encodeJSONText(state)).reviewLayout,
                  testCase.expected);
    }
}

// In the third case the visible frame is good, but the frame's height of 100,001 still removes the
// geometry.
TEST(RepositoryWindowStateTests, NormalizationDropsUnusableGeometryAndOrphanStagedFlag) {
    const struct {
        RepositoryWindowRect frame;
        std::optional<RepositoryWindowRect> visibleFrame;
        std::optional<RepositoryWindowGeometry> expected;
    } cases[] = {
        {{.x = 0, .y = 0, .width = 0, .height = 600}, std::nullopt, std::nullopt},
        {{.x = 2'000'000, .y = 0, .width = 800, .height = 600}, std::nullopt, std::nullopt},
        {{.x = 0, .y = 0, .width = 800, .height = 100'001}, usableFrame, std::nullopt},
        {usableFrame, RepositoryWindowRect{.x = 0, .y = 0, .width = 1920, .height = 0},
         RepositoryWindowGeometry{.frame = usableFrame, .screenID = "s", .screenVisibleFrame = std::nullopt}},
        {usableFrame, usableFrame,
         RepositoryWindowGeometry{.frame = usableFrame, .screenID = "s", .screenVisibleFrame = usableFrame}},
    };
    for (const auto& testCase : cases) {
        RepositoryWindowState state;
        state.geometry = RepositoryWindowGeometry{
            .frame = testCase.frame, .screenID = "s", .screenVisibleFrame = testCase.visibleFrame};
        EXPECT_EQ(state.normalized().geometry, testCase.expected);
    }

    // The staged flag says which side the selected path is on, so it means nothing without a path
    // and is dropped.
    RepositoryWindowState orphan;
    orphan.selectedChangeIsStaged = true;
    EXPECT_EQ(orphan.normalized().selectedChangeIsStaged, std::nullopt);
    // normalized() returns a new state and leaves orphan as it was, so the flag set above is still
    // true and survives once a path exists.
    orphan.selectedPath = RepositoryPath::fromText("a.txt");
    EXPECT_EQ(orphan.normalized().selectedChangeIsStaged, true);
}

// Most arguments need correcting: the geometry has a negative width, the staged flag has no path,
// both column widths are out of range, and the collapsed folder has an empty path. The six flags
// alternate between false and true, so two neighbours passed in the wrong order would show up.
TEST(RepositoryWindowStateTests, MakeNormalizesAndNormalizationIsIdempotent) {
    const auto made = RepositoryWindowState::make(
        5,
        RepositoryWindowGeometry{.frame = {.x = 0, .y = 0, .width = -1, .height = 1},
                                 .screenID = "x",
                                 .screenVisibleFrame = std::nullopt},
        RepositorySidebarVisibility::detailOnly, RepositorySection::lfs, std::nullopt, true, std::nullopt,
        GitObjectID{"abc"}, -infinity, 20'000, std::nullopt,
        RepositoryReviewLayoutState{.version = 1, .railWidth = 90, .shelfHeight = 300}, false, true, false,
        true, false, true,
        WorkingCopyFileListState{WorkingCopyFileListMode::tree,
                                 {WorkingCopyDirectoryID{RepositoryPath{}, true}}});
    // Members not named here take their defaults, which is what the corrected arguments must
    // become: no geometry, no staged flag, widths 300 and 600. The rail goes from 90 to 120 and
    // the shelf from 300 to 180. The ID "abc" stays, so normalization does not check an ID's
    // length.
    RepositoryWindowState expected{
        .version = 5,
        .sidebarVisibility = RepositorySidebarVisibility::detailOnly,
        .selectedSection = RepositorySection::lfs,
        .historyScrollAnchorID = GitObjectID{"abc"},
        .reviewLayout = {.version = 1, .railWidth = 120, .shelfHeight = 180},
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

    // The zeros sit two levels down, in the geometry's frame, so the nested hashes must treat them
    // alike too.
    auto negativeZero = state;
    negativeZero.geometry->frame.y = -0.0;
    auto positiveZero = state;
    positiveZero.geometry->frame.y = 0.0;
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(std::hash<RepositoryWindowState>{}(negativeZero),
              std::hash<RepositoryWindowState>{}(positiveZero));

    auto changed = state;
    // The last byte goes from 255 to 0 while the length stays 5, so comparing sizes alone would
    // miss it.
    changed.navigatorStateData->bytes.back() = 0;
    EXPECT_NE(changed, state);
    // Starting again from the fixture keeps each check down to one changed field.
    changed = state;
    changed.geometry->screenID.reset();
    EXPECT_NE(changed, state);
    // Unequal values may share a hash in general. For this pair the hashes must differ, which
    // shows that the screen ID is part of the hash.
    EXPECT_NE(std::hash<RepositoryWindowGeometry>{}(*changed.geometry),
              std::hash<RepositoryWindowGeometry>{}(*state.geometry));
}

} // namespace repository_window_state_tests
} // namespace vandrel
