/*
 * Checks the menu item that starts an update check, and the overrides a UI run passes through
 * environment variables. The item runs against an UpdaterHarness, whose feed request calls back
 * into the test so that the item can be looked at in the middle of a check. The override tests
 * mostly hand literal environment maps to UITestPresentation; one sets variables of the running
 * program and reads them back. The last test drives a real window and waits on the event loop for
 * its size.
 */
#include "VandrelPlatform/Process.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Settings/UITestPresentationOverrides.hpp"
#include "VandrelUI/Settings/UpdaterBridge.hpp"
#include "VandrelUI/Settings/tests/UpdaterTestSupport.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace vandrel {
namespace update_item_and_overrides_tests {

using testing::eventually;
using testing::UpdaterHarness;

TEST(CheckForUpdatesItemTests, ExistsOnlyWithAnUpdaterAndFollowsWhetherItCanCheck) {
    QMenu help;
    EXPECT_EQ(CheckForUpdatesItem::addTo(&help, nullptr), nullptr);
    EXPECT_TRUE(help.actions().isEmpty());

    {
        // An updater that is present but disabled still gets an item, greyed out. QAction ignores
        // trigger() while it is disabled, so no feed request is counted. The item is deleted
        // inside the block, while the bridge it was made on still exists.
        UpdaterHarness disabled(UpdaterHarness::Mode::disabled);
        QAction* item = CheckForUpdatesItem::make(disabled.bridge.get(), &help);
        EXPECT_FALSE(item->isEnabled());
        item->trigger();
        EXPECT_EQ(disabled.fetches, 0);
        delete item;
    }

    // During a check the updater cannot start another, and the item shows that.
    QAction* item = nullptr;
    // Empty until the fetch callback runs. Comparing with false below therefore also fails if no
    // check took place, which a plain bool could not show.
    std::optional<bool> enabledDuringCheck;
    // The callback captures `item` by reference because the item can only be made once this
    // harness has a bridge. It must not run before the assignment below; the first fetch comes
    // from trigger(). Processing events first lets a queued state change reach the item before it
    // is read.
    UpdaterHarness enabled(UpdaterHarness::Mode::enabled, [&] {
        QApplication::processEvents();
        enabledDuringCheck = item->isEnabled();
    });
    item = CheckForUpdatesItem::addTo(&help, enabled.bridge.get());
    ASSERT_EQ(help.actions().size(), 1);
    EXPECT_EQ(item->text().toStdString(), "Check for Updates…");
    EXPECT_EQ(item->objectName().toStdString(), "vandrel.menu.checkForUpdates");
    EXPECT_TRUE(item->shortcut().isEmpty());
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(enabled.fetches, 1);
    EXPECT_EQ(enabledDuringCheck, false);
    // The harness fails every request, so this also shows that a failed check enables the item
    // again.
    EXPECT_TRUE(eventually([&] { return item->isEnabled(); }));
}

TEST(UITestPresentationTests, DensityAndAppearanceAreForcedOnlyInAUIRunWithAnExactValue) {
    using Env = EnvironmentVariables;
    // Without the mode variable the density variable counts for nothing. With it, the match is
    // case-sensitive: "compact" is taken and "Compact" is not.
    EXPECT_EQ(UITestPresentation::densityOverride({{"VANDREL_UI_TEST_DENSITY", "compact"}}), std::nullopt);
    EXPECT_EQ(UITestPresentation::densityOverride(
                  {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_DENSITY", "Compact"}}),
              std::nullopt);
    EXPECT_EQ(UITestPresentation::densityOverride(
                  {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_DENSITY", "compact"}}),
              VandrelDensity::compact);

    // Stored text is matched just as strictly, but a miss falls back to comfortable instead of to
    // no value.
    const std::pair<std::string, VandrelDensity> stored[] = {{"compact", VandrelDensity::compact},
                                                             {"Compact", VandrelDensity::comfortable},
                                                             {"dense", VandrelDensity::comfortable},
                                                             {"", VandrelDensity::comfortable}};
    for (const auto& [text, density] : stored) {
        EXPECT_EQ(UITestPresentation::resolvedDensity(text, Env{}), density) << text;
    }
    // A valid override beats the stored preference: "compact" is stored, "comfortable" is forced,
    // and comfortable wins.
    EXPECT_EQ(UITestPresentation::resolvedDensity(
                  "compact", {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_DENSITY", "comfortable"}}),
              VandrelDensity::comfortable);

    // Unlike density, appearance ignores case, so "DARK" works. An unknown name forces nothing,
    // and neither does a mode of "true", as the mode has to be "1".
    const std::pair<Env, std::optional<VandrelColorScheme>> appearances[] = {
        {{{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_APPEARANCE", "DARK"}}, VandrelColorScheme::dark},
        {{{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_APPEARANCE", "light"}}, VandrelColorScheme::light},
        {{{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_APPEARANCE", "dim"}}, std::nullopt},
        {{{"VANDREL_UI_TEST_MODE", "true"}, {"VANDREL_UI_TEST_APPEARANCE", "dark"}}, std::nullopt},
    };
    for (const auto& [environment, expected] : appearances) {
        EXPECT_EQ(UITestPresentation::appearanceOverride(environment), expected);
    }
}

TEST(UITestPresentationTests, TheProcessEnvironmentIsTheProgramsOwn) {
    const std::pair<const char*, const char*> variables[] = {{"VANDREL_UI_TEST_MODE", "1"},
                                                             {"VANDREL_UI_TEST_DENSITY", "compact"},
                                                             {"VANDREL_UI_TEST_ACTIVITY_WINDOW_SIZE", "a=b"}};
    for (const auto& [name, value] : variables) {
        ProcessEnvironment::changeProgramVariable(name, value);
    }
    const EnvironmentVariables environment = UITestPresentation::processEnvironment();
    // The variables belong to the whole program, so they are removed as soon as the snapshot is
    // taken. Doing it after the checks would leave them set for later tests if at() threw on a
    // missing key.
    for (const auto& [name, value] : variables) {
        ProcessEnvironment::changeProgramVariable(name, std::nullopt);
    }
    EXPECT_EQ(UITestPresentation::densityOverride(environment), VandrelDensity::compact);
    // A value is everything after the first "=".
    EXPECT_EQ(environment.at("VANDREL_UI_TEST_ACTIVITY_WINDOW_SIZE"), "a=b");
}

TEST(UITestPresentationTests, ActivityWindowSizeNeedsExactlyTwoNumbersAndIsAtLeast640By480) {
    // Each side is raised to its minimum separately: "500x900" becomes 640 by 900. Empty pieces
    // around an "x" are skipped, so "x1200xx800" still holds two numbers, while "1200x" holds one
    // and "1200x800x600" three. "nan" passes as a number and ends at the minimum. Spaces and a
    // capital "X" are refused.
    const std::pair<std::string, std::optional<QSize>> cases[] = {
        {"1200x800", QSize(1200, 800)}, {"500x300", QSize(640, 480)},
        {"500x900", QSize(640, 900)},   {"x1200xx800", QSize(1200, 800)},
        {"nanxnan", QSize(640, 480)},   {"1200X800", std::nullopt},
        {"1200x", std::nullopt},        {"1200x800x600", std::nullopt},
        {"1200 x 800", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(UITestPresentation::activityWindowContentSize(
                      {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_ACTIVITY_WINDOW_SIZE", value}}),
                  expected)
            << value;
    }
    EXPECT_EQ(
        UITestPresentation::activityWindowContentSize({{"VANDREL_UI_TEST_ACTIVITY_WINDOW_SIZE", "1200x800"}}),
        std::nullopt);
}

TEST(UITestPresentationTests, TheActivityWindowTakesTheSizeOnceAndKeepsAHandMadeResize) {
    EnvironmentVariables environment{{"VANDREL_UI_TEST_MODE", "1"}};
    QWidget window;
    window.resize(900, 700);
    // The lambda reads `environment` by reference, so the variable added further down is seen at
    // the next refresh.
    auto* bridge = new ActivityWindowRepresentationView(&window, [&] { return environment; });
    window.show();
    // Leaves time for a size to be applied, so that the checks below would notice one.
    QTest::qWait(20);
    EXPECT_FALSE(bridge->didApplyUITestSize());
    EXPECT_EQ(window.size(), QSize(900, 700));

    environment["VANDREL_UI_TEST_ACTIVITY_WINDOW_SIZE"] = "1200x800";
    bridge->refresh();
    ASSERT_TRUE(eventually([&] { return bridge->didApplyUITestSize(); }));
    EXPECT_EQ(window.size(), QSize(1200, 800));

    // The variable still asks for 1200x800. A second application would undo this resize, so the
    // unchanged size shows that the override is spent after one use.
    window.resize(1000, 640);
    bridge->refresh();
    QTest::qWait(20);
    EXPECT_EQ(window.size(), QSize(1000, 640));
}

} // namespace update_item_and_overrides_tests
} // namespace vandrel
