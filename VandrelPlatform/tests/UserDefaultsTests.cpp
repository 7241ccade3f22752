/*
 * Exercises `UserDefaults` against real files in a temporary folder. The fixture points
 * XDG_CONFIG_HOME at that folder before a test opens a store, so the paths, permissions and
 * contents checked here belong to the test alone. The tests then cover persistence across
 * instances, the separation of suites, and the reading of values or files the store did not write
 * itself.
 */
#include "VandrelPlatform/UserDefaults.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {
namespace user_defaults_tests {

// A fresh configuration folder for the test, restored afterwards.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` replaces the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vandrel-defaults-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
            // The text is copied because the pointer from `getenv` may not survive the `setenv`
            // below. An unset variable leaves the optional empty, which `TearDown` tells apart
            // from one set to an empty string.
            previousValue = previous;
        }
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    void TearDown() override {
        previousValue ? ::setenv("XDG_CONFIG_HOME", previousValue->c_str(), 1)
                      : ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::optional<std::string> previousValue;
};

TEST_F(UserDefaultsTest, ValuesSurviveInAPrivateFileAndEveryUserSeesThem) {
    auto defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults->contains("key"));
    defaults->setString("key", "value");
    defaults->setBoolean("flag", true);
    // Compares pointers: while one owner is alive, `standard` hands out the same object, so
    // changes are shared without rereading the file.
    EXPECT_EQ(UserDefaults::standard(), defaults);

    const auto file = folder / "vandrel" / "settings.json";
    EXPECT_EQ(defaults->file(), file);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A store made afresh over the same file (another run) reads what was written.
    const std::weak_ptr<UserDefaults> weak = defaults;
    defaults.reset();
    // Without this check a surviving owner could keep the old object alive, and the reads below
    // would prove nothing about the file.
    ASSERT_TRUE(weak.expired());
    auto reopened = UserDefaults::standard();
    EXPECT_EQ(reopened->string("key"), "value");
    EXPECT_TRUE(reopened->boolean("flag"));
    reopened->remove("key");
    EXPECT_FALSE(reopened->contains("key"));
}

TEST_F(UserDefaultsTest, SuitesAreSeparateFiles) {
    auto suite = UserDefaults::suite("com.dorvale.VandrelQA.session.ABC");
    ASSERT_TRUE(suite != nullptr);
    suite->setString("presentation.density", "compact");
    EXPECT_FALSE(UserDefaults::standard()->contains("presentation.density"));
    EXPECT_EQ(suite->file(), folder / "vandrel" / "suites" / "com.dorvale.VandrelQA.session.ABC.json");
    // A suite name becomes a file name, so an empty name, the two dot entries and a name with a
    // slash are refused, while dots inside a name are accepted, as above.
    for (const char* name : {"", ".", "..", "a/b"}) {
        EXPECT_EQ(UserDefaults::suite(name), nullptr) << name;
    }
}

TEST_F(UserDefaultsTest, ReadsForeignValuesAsBooleansAndUnreadableFilesAsEmpty) {
    std::filesystem::create_directories(folder / "vandrel");
    std::ofstream(folder / "vandrel" / "settings.json")
        << R"({"yes":"YES","one":1,"zero":0,"text":"nope","number":"2","list":[true],"truth":"true"})";
    auto defaults = UserDefaults::standard();
    // The boolean reading converts: the number 1 and the strings "YES", "2" and "true" count as
    // true. A list does not, even when it holds true, and an absent key reads as false.
    for (const char* key : {"yes", "one", "number", "truth"}) {
        EXPECT_TRUE(defaults->boolean(key)) << key;
    }
    for (const char* key : {"zero", "text", "list", "absent"}) {
        EXPECT_FALSE(defaults->boolean(key)) << key;
    }
    // The string reading does not convert, so the number 1 that was true above is no string here.
    EXPECT_EQ(defaults->string("one"), std::nullopt);

    std::ofstream(folder / "vandrel" / "suites.json") << "not json";
    auto broken = UserDefaults::atFile(folder / "vandrel" / "suites.json");
    EXPECT_FALSE(broken->contains("anything"));
    broken->setString("now", "written");
    EXPECT_EQ(broken->string("now"), "written");
}

} // namespace user_defaults_tests
} // namespace vandrel
