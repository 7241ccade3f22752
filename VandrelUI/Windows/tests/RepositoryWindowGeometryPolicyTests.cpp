/*
 * Checks how a saved window frame is fitted to the screens present now, with a table of cases and
 * made-up screens. Each case gives a saved geometry, a list of screens and a minimum size, and
 * expects either a frame or a refusal. A final test reads the real screens through Qt and compares
 * their names with those used when a geometry is saved.
 */
#include "VandrelUI/Windows/RepositoryWindowGeometryPolicy.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_window_geometry_policy_tests {

using RepositoryWindowGeometryPolicy::fittedFrame;
using RepositoryWindowGeometryPolicy::Screen;
using RepositoryWindowGeometryPolicy::Size;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

RepositoryWindowRect rect(double x, double y, double width, double height) {
    return {.x = x, .y = y, .width = width, .height = height};
}

// Coordinates as Qt gives them: y grows downwards. Screen A is the main screen with a 25-pixel panel
// at its top; screen B stands to its right.
const RepositoryWindowRect frameA = rect(0, 25, 1920, 1055);
// Begins where screen A ends, so an x of 1920 or more lies on B.
const RepositoryWindowRect frameB = rect(1920, 0, 1280, 800);
const Screen screenA{.id = "A", .visibleFrame = frameA, .isMain = true};
const Screen screenB{.id = "B", .visibleFrame = frameB, .isMain = false};
const Size minimum{.width = 1000, .height = 700};

// One row of the table. No expected frame means that the geometry must be refused.
struct Case {
    const char* name;
    RepositoryWindowGeometry geometry;
    std::vector<Screen> screens;
    Size minimum;
    std::optional<RepositoryWindowRect> expected;
};

// Leaving out the identifier and the visible frame describes a geometry that knows only its
// position, so the screen has to be chosen by overlap.
RepositoryWindowGeometry saved(RepositoryWindowRect frame, std::optional<std::string> screenID = std::nullopt,
                               std::optional<RepositoryWindowRect> visibleFrame = std::nullopt) {
    return {.frame = frame, .screenID = std::move(screenID), .screenVisibleFrame = visibleFrame};
}

TEST(RepositoryWindowGeometryPolicyTests, FitsSavedFramesToThePresentScreens) {
    const std::vector<Screen> both{screenA, screenB};
    // The same screen after a change of resolution. A window keeps its share of the free space: at
    // x 360 and 1200 wide it had 360 of 720 free pixels to its left, so it gets half of the new
    // 1360, which is 680. Vertically it keeps 100 of 255, now taken from 615.
    const Screen widerA{.id = "A", .visibleFrame = rect(0, 25, 2560, 1415), .isMain = true};
    // A frame from 500 to 1500 covers 500 pixels of each of these two, so the order of the list
    // decides. It goes to the left one, where a width of 1000 leaves only x 0.
    const Screen left{.id = "L", .visibleFrame = rect(0, 0, 1000, 1000), .isMain = false};
    const Screen right{.id = "R", .visibleFrame = rect(1000, 0, 1000, 1000), .isMain = false};
    // This screen and the next cannot hold a window, one being endless and the other having no
    // width. They must be skipped, even though both claim to be the main screen.
    const Screen infinite{.id = "I", .visibleFrame = rect(0, 0, inf, 900), .isMain = true};
    const Screen empty{.id = "E", .visibleFrame = rect(0, 0, 0, 900), .isMain = true};

    // The saved screen is preferred, then one the frame overlaps, then the main screen, then the
    // first. When the saved visible frame is known and nothing overlaps, the place is kept in
    // proportion: 80 of 280 free pixels on B becomes the same share of 920 on A. With an overlap
    // only, the origin is kept and clamped, so x 2500 becomes 2200, where a width of 1000 ends at
    // B's right edge. A window that filled its screen had no free space to share out and goes to
    // the top left.
    const Case cases[] = {
        {"zero width", saved(rect(0, 0, 0, 800)), both, minimum, std::nullopt},
        {"negative height", saved(rect(0, 0, 1200, -1)), both, minimum, std::nullopt},
        {"far away", saved(rect(2'000'000, 0, 1200, 800)), both, minimum, std::nullopt},
        {"NaN width", saved(rect(0, 0, nan, 800)), both, minimum, std::nullopt},
        {"infinite width", saved(rect(0, 0, inf, 800)), both, minimum, std::nullopt},
        {"NaN minimum", saved(rect(0, 25, 1200, 800)), both, {nan, 700}, std::nullopt},
        {"no screens", saved(rect(0, 25, 1200, 800)), {}, minimum, std::nullopt},
        {"only unusable screens", saved(rect(0, 25, 1200, 800)), {infinite, empty}, minimum, std::nullopt},
        {"same screen, same frame", saved(rect(100, 100, 1200, 800), "A", frameA), both, minimum,
         rect(100, 100, 1200, 800)},
        {"same screen at a new resolution keeps the relative place",
         saved(rect(360, 125, 1200, 800), "A", frameA),
         {widerA, screenB},
         minimum,
         rect(680, 25 + 615 * (100.0 / 255.0), 1200, 800)},
        {"a window that filled its screen goes to the top left",
         saved(frameA, "A", frameA),
         {widerA},
         minimum,
         rect(0, 25, 1920, 1055)},
        {"screen gone but frame overlaps another: origin kept, clamped",
         saved(rect(2500, 50, 1000, 700), "gone", rect(5000, 0, 1000, 1000)), both, minimum,
         rect(2200, 50, 1000, 700)},
        {"equal overlap picks the earlier screen",
         saved(rect(500, 100, 1000, 700)),
         {left, right},
         minimum,
         rect(0, 100, 1000, 700)},
        {"screen removed, no overlap: main screen, placed proportionally",
         saved(rect(2000, 50, 1000, 700), "B", frameB),
         {screenA},
         minimum,
         rect(920 * (80.0 / 280.0), 25 + 355 * 0.5, 1000, 700)},
        {"no overlap and no main screen: the first",
         saved(rect(5000, 5000, 1000, 700), "gone", rect(4000, 4000, 2000, 1400)),
         {screenB},
         minimum,
         rect(1920 + 280, 0 + 100, 1000, 700)},
        {"larger than its screen shrinks to it", saved(rect(0, 25, 3000, 2000), "A", frameA), both, minimum,
         rect(0, 25, 1920, 1055)},
        {"minimum larger than the screen: left and top edges",
         saved(rect(300, 300, 1200, 800), "A", frameA),
         both,
         {2000, 1200},
         rect(0, 25, 2000, 1200)},
        {"no saved visible frame: origin kept and clamped", saved(rect(-50, 10, 1200, 800), "A"), both,
         minimum, rect(0, 25, 1200, 800)},
        {"an unusable screen is skipped",
         saved(rect(100, 100, 1200, 800), "I"),
         {infinite, screenA},
         minimum,
         rect(100, 100, 1200, 800)},
    };
    for (const auto& testCase : cases) {
        const auto fitted = fittedFrame(testCase.geometry, testCase.screens, testCase.minimum);
        // Must stop the test on a mismatch, as the lines below read the expected frame whenever a
        // fitted one exists.
        ASSERT_EQ(fitted.has_value(), testCase.expected.has_value()) << testCase.name;
        if (fitted) {
            // Compared with a tolerance, since proportional places such as 615 * 100 / 255 are not
            // exact in floating point.
            EXPECT_NEAR(fitted->x, testCase.expected->x, 1e-6) << testCase.name;
            EXPECT_NEAR(fitted->y, testCase.expected->y, 1e-6) << testCase.name;
            EXPECT_NEAR(fitted->width, testCase.expected->width, 1e-6) << testCase.name;
            EXPECT_NEAR(fitted->height, testCase.expected->height, 1e-6) << testCase.name;
        }
    }
}

TEST(RepositoryWindowGeometryPolicyTests, CurrentScreensNameEachScreenAsCaptureDoes) {
    const auto screens = RepositoryWindowGeometryPolicy::currentScreens();
    ASSERT_EQ(screens.size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
    // Guards the calls to front below, which are undefined on an empty list.
    ASSERT_FALSE(screens.empty());
    // Saving and restoring must name a screen in the same way, or a saved identifier would never
    // match and each window would be placed as if its screen were gone.
    EXPECT_EQ(screens.front().id,
              RepositoryWindowGeometryPolicy::screenIdentifier(*QGuiApplication::screens().front()));
    EXPECT_TRUE(screens.front().isMain);
}

} // namespace repository_window_geometry_policy_tests
} // namespace vandrel
