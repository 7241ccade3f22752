#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelShell/GitConfigurationWriteGrants.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace git_configuration_write_grants_tests {

using testing::fileURL;
using testing::TemporaryFolder;

// A home folder with a ".gitconfig" target, grants stored in a settings file of the test, and a chooser
// that answers what the test sets and records what it was asked.
struct GrantsFixture {
    TemporaryFolder folder{"vandrel-shell-grants"};
    std::filesystem::path home = folder.path() / "home";
    std::filesystem::path settings = folder.path() / "settings.json";
    std::optional<std::filesystem::path> answer;
    std::vector<GitConfigurationFolderRequest> questions;

    GrantsFixture() { std::filesystem::create_directories(home / "sub"); }

    GitConfigurationWriteGrants grants() {
        return GitConfigurationWriteGrants(UserDefaults::atFile(settings),
                                           [this](const GitConfigurationFolderRequest& request) {
                                               questions.push_back(request);
                                               return answer ? std::optional(fileURL(*answer)) : std::nullopt;
                                           });
    }
    FileURL target() const { return fileURL(home / ".gitconfig"); }
};

GitConfigurationWriteAccessIssue::Kind refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const GitConfigurationWriteAccessIssue& issue) {
        return issue.kind();
    }
    ADD_FAILURE() << "access was granted";
    return GitConfigurationWriteAccessIssue::Kind::unavailable;
}

TEST(GitConfigurationWriteGrantsTests, GrantedFolderIsRememberedAcrossLaunches) {
    GrantsFixture fixture;
    fixture.answer = fixture.home;
    EXPECT_TRUE(fixture.grants().authorize(fixture.target())->isActive());
    ASSERT_EQ(fixture.questions.size(), 1u);
    const GitConfigurationFolderRequest& question = fixture.questions.front();
    EXPECT_EQ(question.folder, fileURL(fixture.home));
    EXPECT_EQ(question.title, "Allow Editing Global Git Settings");
    EXPECT_EQ(question.confirmButton, "Allow Folder");
    EXPECT_EQ(question.message, "Git will edit " + (fixture.home / ".gitconfig").string() +
                                    " and create its lock file. This grants access to the whole containing "
                                    "folder, not just the config file. For ~/.gitconfig, that folder is your "
                                    "home folder. Cancelling keeps your settings unchanged.");

    // Another file in the same folder, as a later launch asks for it: no question.
    fixture.answer.reset();
    EXPECT_TRUE(fixture.grants().authorize(fileURL(fixture.home / "." / ".gitconfig.other"))->isActive());
    EXPECT_EQ(fixture.questions.size(), 1u);
}

TEST(GitConfigurationWriteGrantsTests, RefusalsStoreNothing) {
    GrantsFixture fixture;
    for (const std::optional<std::filesystem::path>& answer :
         {std::optional(fixture.home / "sub"), std::optional(fixture.folder.path())}) {
        fixture.answer = answer;
        EXPECT_EQ(refusal([&] { (void)fixture.grants().authorize(fixture.target()); }),
                  GitConfigurationWriteAccessIssue::Kind::unavailable);
    }
    fixture.answer.reset();
    EXPECT_EQ(refusal([&] { (void)fixture.grants().authorize(fixture.target()); }),
              GitConfigurationWriteAccessIssue::Kind::cancelled);
    EXPECT_FALSE(UserDefaults::atFile(fixture.settings)->contains(GitConfigurationWriteGrants::grantsKey));
}

TEST(GitConfigurationWriteGrantsTests, ReplacedFolderIsAskedForAgainAndCancellingKeepsTheOldGrant) {
    GrantsFixture fixture;
    fixture.answer = fixture.home;
    (void)fixture.grants().authorize(fixture.target());
    const auto stored =
        UserDefaults::atFile(fixture.settings)->string(GitConfigurationWriteGrants::grantsKey);

    // Another folder under the same name, made while the old one still exists so it cannot share its inode.
    std::filesystem::rename(fixture.home, fixture.folder.path() / "old-home");
    std::filesystem::create_directories(fixture.home);
    fixture.answer.reset();
    EXPECT_EQ(refusal([&] { (void)fixture.grants().authorize(fixture.target()); }),
              GitConfigurationWriteAccessIssue::Kind::cancelled);
    EXPECT_EQ(fixture.questions.size(), 2u);
    EXPECT_EQ(UserDefaults::atFile(fixture.settings)->string(GitConfigurationWriteGrants::grantsKey), stored);

    fixture.answer = fixture.home;
    (void)fixture.grants().authorize(fixture.target());
    (void)fixture.grants().authorize(fixture.target());
    EXPECT_EQ(fixture.questions.size(), 3u);
}

TEST(GitConfigurationWriteGrantsTests, TableWithAForeignValueReadsAsEmptyAndIsReplaced) {
    GrantsFixture fixture;
    const std::string elsewhere = (fixture.folder.path() / "elsewhere").string();
    UserDefaults::atFile(fixture.settings)
        ->setString(GitConfigurationWriteGrants::grantsKey,
                    R"({")" + fixture.home.string() + R"(":{"path":")" + fixture.home.string() +
                        R"(","device":1,"inode":1},")" + elsewhere + R"(":"not a bookmark"})");
    fixture.answer = fixture.home;
    (void)fixture.grants().authorize(fixture.target());
    EXPECT_EQ(fixture.questions.size(), 1u);
    const auto stored =
        UserDefaults::atFile(fixture.settings)->string(GitConfigurationWriteGrants::grantsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find(elsewhere), std::string::npos);
}

TEST(GitConfigurationWriteGrantsTests, StoppedCallerIsNeitherAskedNorGranted) {
    GrantsFixture fixture;
    fixture.answer = fixture.home;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW((void)fixture.grants().authorize(fixture.target(), stop.get_token()), CancellationError);
    EXPECT_TRUE(fixture.questions.empty());
}

} // namespace git_configuration_write_grants_tests
} // namespace vandrel
