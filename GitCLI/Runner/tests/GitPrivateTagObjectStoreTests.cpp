#include "GitCLI/Runner/GitPrivateTagObjectStore.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace vandrel {
namespace git_private_tag_object_store_tests {

namespace fs = std::filesystem;
using Overrides = GitEnvironmentOverrides;

GitConfigurationEntry setting(std::string key, std::string value) {
    return GitConfigurationEntry{.key = std::move(key),
                                 .value = std::move(value),
                                 .scope = GitConfigurationEntry::Scope::local,
                                 .origin = "file:.git/config"};
}

std::string contentsOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

bool isEmptyFolder(const fs::path& folder) {
    return fs::is_empty(folder);
}

TEST(GitPrivateTagObjectStoreTests, LaysOutAPrivateBareDirectoryForEachObjectFormat) {
    const testing::TemporaryFolder temporary;
    for (const bool sha256 : {false, true}) {
        const GitPrivateTagObjectStore store =
            GitPrivateTagObjectStore::create("/repository/.git/objects", {}, sha256, temporary.path());
        EXPECT_EQ(store.directory.parent_path(), temporary.path());
        EXPECT_TRUE(store.directory.filename().string().starts_with("vandrel-tag-object-"));
        EXPECT_EQ(store.directory.filename().string().size(), std::string("vandrel-tag-object-").size() + 36);
        EXPECT_EQ(modeOf(store.directory), 0700u);
        EXPECT_EQ(modeOf(store.directory / "refs"), 0700u);
        EXPECT_EQ(modeOf(store.directory / "objects"), 0700u);
        EXPECT_TRUE(isEmptyFolder(store.directory / "refs"));
        EXPECT_EQ(modeOf(store.directory / "HEAD"), 0600u);
        EXPECT_EQ(modeOf(store.directory / "config"), 0600u);
        EXPECT_EQ(contentsOf(store.directory / "HEAD"), "ref: refs/heads/unborn\n");
        EXPECT_EQ(
            contentsOf(store.directory / "config"),
            sha256 ? "[core]\nrepositoryFormatVersion = 1\nbare = true\n[extensions]\nobjectFormat = sha256\n"
                   : "[core]\nrepositoryFormatVersion = 0\nbare = true\n");
        store.remove();
        EXPECT_FALSE(fs::exists(store.directory));
    }
}

TEST(GitPrivateTagObjectStoreTests, CutsOffOtherSourcesAndPassesOnlySafeSettingsWithHooksDisabledLast) {
    const Overrides environment = GitPrivateTagObjectStore::makeEnvironment(
        "/tmp/store", "/repository/.git/objects",
        {setting("core.autocrlf", "input"), setting("Include.path", "/x"),
         setting("includeIf.gitdir:/a.path", "y"), setting("EXTENSIONS.worktreeConfig", "true"),
         setting("Core.RepositoryFormatVersion", "1"), setting("core.BARE", "false"),
         setting("core.worktree", "/w"), setting("core.hooksPath", "/hooks"),
         setting("user.signingKey", "ABC"), setting("remote.origin.fetch", "+a"),
         setting("remote.origin.fetch", "+b"), setting("includes.kept", "z")});
    const Overrides expected{
        {"GIT_DIR", "/tmp/store"},
        {"GIT_OBJECT_DIRECTORY", "/repository/.git/objects"},
        {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_NO_REPLACE_OBJECTS", "1"},
        {"GIT_NO_LAZY_FETCH", "1"},
        {"GIT_ALLOW_PROTOCOL", ""},
        {"GIT_WORK_TREE", std::nullopt},
        {"GIT_COMMON_DIR", std::nullopt},
        {"GIT_INDEX_FILE", std::nullopt},
        {"GIT_NAMESPACE", std::nullopt},
        {"GIT_CONFIG", std::nullopt},
        {"GIT_CONFIG_PARAMETERS", std::nullopt},
        {"GIT_CONFIG_KEY_0", "core.autocrlf"},
        {"GIT_CONFIG_VALUE_0", "input"},
        {"GIT_CONFIG_KEY_1", "user.signingKey"},
        {"GIT_CONFIG_VALUE_1", "ABC"},
        {"GIT_CONFIG_KEY_2", "remote.origin.fetch"},
        {"GIT_CONFIG_VALUE_2", "+a"},
        {"GIT_CONFIG_KEY_3", "remote.origin.fetch"},
        {"GIT_CONFIG_VALUE_3", "+b"},
        {"GIT_CONFIG_KEY_4", "includes.kept"},
        {"GIT_CONFIG_VALUE_4", "z"},
        {"GIT_CONFIG_KEY_5", "core.hooksPath"},
        {"GIT_CONFIG_VALUE_5", "/dev/null"},
        {"GIT_CONFIG_COUNT", "6"},
    };
    EXPECT_EQ(environment, expected);

    const Overrides bare = GitPrivateTagObjectStore::makeEnvironment("/tmp/store", "/objects", {});
    EXPECT_EQ(bare.at("GIT_CONFIG_KEY_0"), "core.hooksPath");
    EXPECT_EQ(bare.at("GIT_CONFIG_VALUE_0"), "/dev/null");
    EXPECT_EQ(bare.at("GIT_CONFIG_COUNT"), "1");
    EXPECT_FALSE(bare.contains("GIT_CONFIG_KEY_1"));
}

TEST(GitPrivateTagObjectStoreTests, LeavesNothingBehindWhenAnyEntryFails) {
    const testing::TemporaryFolder temporary;
    for (const std::string_view failing : {"refs", "objects", "HEAD", "config"}) {
        const bool isFile = failing == "HEAD" || failing == "config";
        const auto failAt = [&](std::string_view entry) {
            if (entry == failing) {
                if (isFile) {
                    throw fs::filesystem_error("injected",
                                               std::make_error_code(std::errc::no_space_on_device));
                }
                throw fs::filesystem_error("injected", std::make_error_code(std::errc::permission_denied));
            }
        };
        if (isFile) {
            EXPECT_THROW(GitPrivateTagObjectStore::create("/objects", {}, false, temporary.path(), failAt),
                         GitPrivateTagObjectStore::FileWriteError)
                << failing;
        } else {
            EXPECT_THROW(GitPrivateTagObjectStore::create("/objects", {}, false, temporary.path(), failAt),
                         fs::filesystem_error)
                << failing;
        }
        EXPECT_TRUE(isEmptyFolder(temporary.path())) << failing;
    }

    // The top folder itself cannot be made: the file system's error.
    EXPECT_THROW(GitPrivateTagObjectStore::create("/objects", {}, true, temporary.path() / "missing"),
                 fs::filesystem_error);
}

} // namespace git_private_tag_object_store_tests
} // namespace vandrel
