/*
 * Checks how the home and XDG configuration folders for Git are chosen. fromHome judges two given
 * texts, while capture first settles the home folder, from HOME or else the user database, and
 * must then agree with fromHome.
 */
#include "GitCLI/Environment/GitUserEnvironment.hpp"
#include "VandrelPlatform/Process.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace git_user_environment_tests {

TEST(GitUserEnvironmentTests, TakesHomeFromTheDatabaseAndOnlyAnAbsoluteXDGFolder) {
    struct Case {
        std::optional<std::string_view> home;
        std::optional<std::string_view> xdg;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // Accepted folders come back with a trailing slash. A relative XDG folder falls back to
    // .config under the home folder, whereas an unusable home folder gives no result, however good
    // the XDG folder is. "/" passes as an XDG folder but not as a home.
    const std::vector<Case> cases = {
        {"/home/ada", std::nullopt, std::pair{"/home/ada/", "/home/ada/.config/"}},
        {"/home/ada", "relative/config", std::pair{"/home/ada/", "/home/ada/.config/"}},
        {"/home/ada", "", std::pair{"/home/ada/", "/home/ada/.config/"}},
        {"/home/ada", "/", std::pair{"/home/ada/", "/"}},
        {"/home/ada", "/srv/xdg", std::pair{"/home/ada/", "/srv/xdg/"}},
        {"/", "/srv/xdg", std::nullopt},
        {"relative", std::nullopt, std::nullopt},
        {std::nullopt, "/srv/xdg", std::nullopt},
    };
    for (const Case& testCase : cases) {
        const std::optional<GitUserEnvironment> environment =
            GitUserEnvironment::fromHome(testCase.home, testCase.xdg);
        SCOPED_TRACE(std::string(testCase.home.value_or("(none)")) + " " +
                     std::string(testCase.xdg.value_or("(none)")));
        // Stops the test on a mismatch, so the expected pair below is read only when there is one.
        ASSERT_EQ(environment.has_value(), testCase.expected.has_value());
        if (environment) {
            EXPECT_EQ(environment->homeDirectoryURL.path(), testCase.expected->first);
            EXPECT_EQ(environment->xdgConfigurationDirectoryURL.path(), testCase.expected->second);
        }
    }
}

TEST(GitUserEnvironmentTests, CaptureTakesAnAbsoluteHOMEAndOtherwiseTheUserDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    // Such a home would be refused by fromHome too, leaving the cases below nothing to fall back
    // on.
    if (entry == nullptr || entry->pw_dir == nullptr || std::string_view(entry->pw_dir) == "/") {
        GTEST_SKIP() << "this user has no usable home folder in the user database";
    }
    // Copied because getpwuid returns storage that a later lookup may overwrite.
    const std::string databaseHome = entry->pw_dir;
    struct Case {
        std::optional<std::string_view> home;
        std::string expectedHome;
    };
    // A trailing slash on HOME makes no difference, while a relative path or "/" counts as no home
    // at all.
    const std::vector<Case> cases = {
        {"/somewhere/else", "/somewhere/else"}, {"/somewhere/else/", "/somewhere/else"},
        {std::nullopt, databaseHome},           {"", databaseHome},
        {"relative/home", databaseHome},        {"/", databaseHome},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.home.value_or("(unset)")));
        ProcessEnvironment environment;
        // A case without a home leaves HOME out of the environment altogether.
        if (testCase.home) {
            environment.set("HOME", *testCase.home);
        }
        // The same for all cases, so a difference can only come from the home folder.
        environment.set("XDG_CONFIG_HOME", "/srv/xdg");
        const std::optional<GitUserEnvironment> captured = GitUserEnvironment::capture(environment);
        ASSERT_TRUE(captured.has_value());
        EXPECT_EQ(captured, GitUserEnvironment::fromHome(testCase.expectedHome, "/srv/xdg"));
    }

    // Without XDG_CONFIG_HOME the XDG folder follows the home folder that HOME chose.
    ProcessEnvironment environment;
    environment.set("HOME", "/somewhere/else");
    const std::optional<GitUserEnvironment> captured = GitUserEnvironment::capture(environment);
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->xdgConfigurationDirectoryURL.path(), "/somewhere/else/.config/");
}

} // namespace git_user_environment_tests
} // namespace vandrel
