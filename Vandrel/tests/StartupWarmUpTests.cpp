#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "Vandrel/StartupWarmUp.hpp"
#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"
#include "VandrelUI/Foundation/StandardSymbolView.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace startup_warm_up_tests {

// The platform plugins loaded ahead are exactly the files the application object will load: only on
// X11, from the standard folder, with the input method it will use.
TEST(StartupWarmUpTests, PlatformPluginsAreLoadedAheadOnlyWhereTheApplicationWillLoadThem) {
    const std::filesystem::path folder = "/plugins";
    const std::filesystem::path xcb = folder / "platforms" / "libqxcb.so";
    const std::filesystem::path compose =
        folder / "platforminputcontexts" / "libcomposeplatforminputcontextplugin.so";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<const char*> arguments;
        std::vector<std::filesystem::path> expected;
    };
    const std::vector<Case> cases{
        {"an X11 display", {{"DISPLAY", ":0"}}, {}, {xcb, compose}},
        {"X11 named", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, {xcb, compose}},
        {"X11 first of a list", {{"QT_QPA_PLATFORM", "xcb;wayland"}}, {}, {xcb, compose}},
        {"another input method", {{"DISPLAY", ":0"}, {"QT_IM_MODULE", "ibus"}}, {}, {xcb}},
        {"no display", {}, {}, {}},
        {"a Wayland display", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, {}},
        {"a Wayland session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, {}, {}},
        {"another platform named", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, {}, {}},
        {"a platform argument", {{"DISPLAY", ":0"}}, {"vandrel", "-platform", "offscreen"}, {}},
        {"a plugin folder of the user's", {{"DISPLAY", ":0"}, {"QT_PLUGIN_PATH", "/elsewhere"}}, {}, {}},
        {"a platform folder of the user's",
         {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM_PLUGIN_PATH", "/x"}},
         {},
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ProcessEnvironment environment;
        for (const auto& [name, value] : test.environment) {
            environment.set(name, value);
        }
        std::vector<const char*> arguments = test.arguments;
        if (arguments.empty()) {
            arguments.push_back("vandrel");
        }
        EXPECT_EQ(PlatformPluginWarmUp::pluginsFor(arguments, environment, folder), test.expected);
    }
}

// The image plugins, which the first image read loads every one of, are not loaded while the first window
// is built: each library loaded beside it holds up the main thread, and a window that draws none of the
// style's symbols never waits for them. A view of a symbol asks for them as it is shown, and they are
// loaded beside the main thread once its event loop runs, before the symbol is drawn. Run in a program
// of its own, where no image has been read yet.
TEST(StartupWarmUpTests, ImagePluginsAreLoadedOnlyForAWindowThatDrawsTheStylesSymbols) {
    const std::filesystem::path folder =
        std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "imageformats";
    std::error_code error;
    std::filesystem::path plugin;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".so") {
            plugin = entry.path();
            break;
        }
    }
    if (plugin.empty()) {
        GTEST_SKIP() << "no image plugin in " << folder;
    }
    const auto isLoaded = [&plugin] {
        void* handle = ::dlopen(plugin.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle != nullptr) {
            ::dlclose(handle);
        }
        return handle != nullptr;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto fail = [](const char* why) {
                std::fputs(why, stderr);
                std::_Exit(1);
            };
            if (isLoaded()) {
                fail("loaded before the warm-up\n");
            }
            { const ApplicationWarmUp warmUp; }
            {
                ImageFormatsAhead ahead;
                QCoreApplication::processEvents();
            }
            if (isLoaded()) {
                fail("loaded with no window asking\n");
            }
            {
                ImageFormatsAhead ahead;
                StandardSymbolView symbol(QStyle::SP_DirIcon, 16);
                symbol.show();
                if (isLoaded() || !ImageFormatsAhead::wasAsked()) {
                    fail("loaded before the event loop ran, or not asked for\n");
                }
                QCoreApplication::processEvents();
            }
            std::_Exit(isLoaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The colour assets are decoded through Qt on a thread of their own while the application object is
// made. Qt takes the first thread that uses it for its main thread: were it the warm-up's, the program's
// event loop took no window system events (a window that showed and then never answered a key). Run in
// a program of its own whose one asset keeps the warm-up's thread inside Qt while the object is made.
TEST(StartupWarmUpTests, TheColourAssetsWarmUpLeavesQtsMainThreadToTheThreadThatMadeIt) {
    const testing::TemporaryFolder folder("vandrel-warm-up");
    const testing::ProcessResult probe = testing::runProcess(
        {VANDREL_COLOR_ASSET_WARM_UP_PROBE, (folder.path() / "bundle").string()}, folder.path(),
        {"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"});
    EXPECT_TRUE(probe.succeeded()) << probe.describeStatus() << "\n" << probe.standardError;
}

} // namespace startup_warm_up_tests
} // namespace vandrel
