/*
 * Renders three widgets over one real repository and saves each as a PNG, once with the light
 * palette and once with the dark one. The Git configuration is written first, then each pass sets
 * the palette, starts its own store, and shows, grabs and destroys the widgets one after another
 * before closing that store. Nothing compares the pictures: the test asserts only that the
 * checkout preview arrives.
 */
#include "VandrelUI/Checkout/CommitCheckoutSheet.hpp"
#include "VandrelUI/Configuration/GitConfigurationPanel.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Palette/CommandPaletteView.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <QApplication>
#include <QPalette>
#include <cstdlib>
#include <gtest/gtest.h>

namespace vandrel {
namespace configuration_screenshots {

using namespace store_testing;

// Pictures of the configuration panel, the palette and the checkout sheet, light and dark, for review;
// written only when VANDREL_CONFIGURATION_SHOTS names a folder.
class ConfigurationScreenshots : public RepositoryActionTests {};

TEST_F(ConfigurationScreenshots, PanelPaletteAndCheckoutSheet) {
    const char* target = std::getenv("VANDREL_CONFIGURATION_SHOTS");
    // An empty value counts as unset, since the folder would otherwise become "/".
    if (target == nullptr || *target == '\0') {
        GTEST_SKIP() << "VANDREL_CONFIGURATION_SHOTS is not set";
    }
    const std::string folder = std::string(target) + "/";
    repository_.commitFile("a.txt", "one\n", "first");
    git({"config", "--global", "core.editor", "vim"});
    git({"config", "--global", "user.name", "Global Person"});
    // The values span both scopes, and core.editor is set in each, so the list has an overridden
    // row to show.
    git({"config", "pull.rebase", "true"});
    git({"config", "--add", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    git({"config", "core.editor", "nano"});
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        // The palette is set before the store and the widgets exist, so they are built with its
        // colours.
        QApplication::setPalette(dark ? testing::darkPalette() : light);
        auto store = startedStore();
        {
            GitConfigurationPanel panel(store);
            panel.resize(620, 720);
            panel.show();
            // The wait runs the event loop, giving layout and loaded values time to reach the
            // widget before it is grabbed.
            QTest::qWait(200);
            panel.grab().save(QString::fromStdString(
                folder + (dark ? "configuration-dark.png" : "configuration-light.png")));
        }
        {
            QWidget window;
            window.resize(700, 480);
            window.show();
            CommandPaletteView palette(store, {}, scheduler_, &window);
            palette.show();
            QTest::qWait(200);
            palette.grab().save(
                QString::fromStdString(folder + (dark ? "palette-dark.png" : "palette-light.png")));
        }
        {
            // This file is never committed, so the checkout is prepared with an untracked file in
            // the folder.
            repository_.writeFile("b.txt", "x");
            store->prepareCommitCheckout(GitObjectID{repository_.headObjectID()});
            // The preview arrives asynchronously, and the sheet below dereferences it, so the test
            // stops here if it never comes.
            ASSERT_TRUE(
                testing::eventually([&] { return store->pendingCommitCheckoutPreview().has_value(); }));
            CommitCheckoutSheet sheet(store, *store->pendingCommitCheckoutPreview());
            sheet.show();
            QTest::qWait(200);
            sheet.grab().save(
                QString::fromStdString(folder + (dark ? "checkout-dark.png" : "checkout-light.png")));
        }
        store->close();
    }
    QApplication::setPalette(light);
}

} // namespace configuration_screenshots
} // namespace vandrel
