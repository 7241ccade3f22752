/*
 * Checks the parsers for remotes, configuration, submodules and LFS files, mostly in pairs: one
 * test on fixed text with odd or broken entries, one on the output of a real repository. The first
 * three parsers skip what they can't use and return the rest, while the LFS parser reads JSON and
 * throws a DecodingError instead of returning a partial list.
 */
#include "GitCLI/Parsers/GitConfigurationParser.hpp"
#include "GitCLI/Parsers/GitLFSParser.hpp"
#include "GitCLI/Parsers/GitRemoteParser.hpp"
#include "GitCLI/Parsers/GitSubmoduleParser.hpp"
#include "GitCLI/Parsers/tests/ParserTestSupport.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace git_small_parsers_tests {

using namespace std::string_literals;
using testing::TemporaryRepository;

// Reduces the remotes to their names in list order, so one comparison checks both grouping and
// sorting.
std::vector<std::string> names(const std::vector<GitRemote>& remotes) {
    std::vector<std::string> result;
    for (const GitRemote& remote : remotes) {
        result.push_back(remote.name);
    }
    return result;
}

// The order itself is the platform's file-browser comparison, which follows the user's locale.
TEST(GitSmallParsersTests, RemotesGroupURLsByNameAndSortLikeAFileBrowser) {
    // Each entry is a key, a line feed and a value, ended by a NUL. The remote's name is what lies
    // between the first and last dot, so "team.mirror" keeps its own dot. Left out are remote.url,
    // which has no name, the branch key, the entry without a line feed, and the fetch setting of
    // fork2.
    const auto remotes = GitRemoteParser::parse(
        "remote.origin.url\nfirst\0remote.origin.url\nsecond\0remote.origin.pushurl\npush\0"s
        "remote.team.mirror.url\nmirror\0remote.url\nx\0branch.main.remote\norigin\0no line feed\0"s
        "remote.upstream.url\nu\0remote.fork10.url\nf10\0remote.fork2.url\nf2\0remote.fork2.fetch\nrefs\0"s);
    // Digits compare as numbers, so fork2 comes before fork10, where plain text order would
    // reverse them.
    EXPECT_EQ(names(remotes),
              (std::vector<std::string>{"fork2", "fork10", "origin", "team.mirror", "upstream"}));
    EXPECT_EQ(remotes[2].fetchURLs, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(remotes[2].pushURLs, (std::vector<std::string>{"push"}));
    // With no push URL configured, the fetch URLs serve for pushing too, as they do in Git.
    EXPECT_EQ(remotes[0].pushURLs, (std::vector<std::string>{"f2"}));
}

TEST(GitSmallParsersTests, ReadsRealRemotes) {
    auto repository = TemporaryRepository::create();
    repository.addRemote("origin", "https://example.invalid/a.git");
    repository.addRemote("team.mirror", "/srv/mirror.git");
    // This adds a separate pushurl, which replaces the fetch URL for pushing instead of joining
    // it.
    repository.git({"remote", "set-url", "--add", "--push", "origin", "ssh://example.invalid/a.git"});
    const auto remotes = GitRemoteParser::parse(
        repository.git({"config", "--null", "--get-regexp", "^remote\\..*\\.(url|pushurl)$"}));
    ASSERT_EQ(remotes.size(), 2u);
    EXPECT_EQ(remotes[0].name, "origin");
    EXPECT_EQ(remotes[0].fetchURLs, (std::vector<std::string>{"https://example.invalid/a.git"}));
    EXPECT_EQ(remotes[0].pushURLs, (std::vector<std::string>{"ssh://example.invalid/a.git"}));
    EXPECT_EQ(remotes[1].name, "team.mirror");
    EXPECT_EQ(remotes[1].pushURLs, (std::vector<std::string>{"/srv/mirror.git"}));
}

TEST(GitSmallParsersTests, ConfigurationReadsWholeGroupsOnly) {
    // Fields are read in threes: scope, origin, then key and value. The second group has the
    // unknown scope "file" and an empty origin, and is kept. The fourth is dropped for its empty
    // key, and the last for having two fields.
    const auto entries = GitConfigurationParser::parse(
        "local\0file:.git/config\0core.bare\nfalse\0file\0\0alias.x\nline one\nline two\0"
        "global\0file:x\0flag\0global\0\0\nvalue\0local\0file:y\0"s);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].scope, GitConfigurationEntry::Scope::local);
    EXPECT_EQ(entries[0].origin, "file:.git/config");
    EXPECT_EQ(entries[0].value, "false");
    EXPECT_EQ(entries[1].scope, GitConfigurationEntry::Scope::unknown);
    // Only the first line feed separates key from value; later ones belong to the value.
    EXPECT_EQ(entries[1].value, "line one\nline two");
    EXPECT_EQ(entries[2].key, "flag");
    // A key with no line feed, which is how Git prints a setting written without a value, reads as
    // an empty value.
    EXPECT_EQ(entries[2].value, "");
}

TEST(GitSmallParsersTests, ReadsRealConfigurationWithScopesAndOrigins) {
    auto repository = TemporaryRepository::create();
    repository.git({"config", "vandrel.multi", "first\nsecond"});
    repository.git({"config", "--global", "vandrel.global", "yes"});
    // The setting passed with -c belongs to no file and exists for this call alone, which gives it
    // the command scope.
    const auto entries = GitConfigurationParser::parse(repository.git(
        {"-c", "vandrel.command=1", "config", "--null", "--show-origin", "--show-scope", "--list"}));
    // Returns the first entry with the key, or null. The pointer leads into `entries`, so it stays
    // valid for the rest of the test.
    const auto find = [&](std::string_view key) -> const GitConfigurationEntry* {
        for (const GitConfigurationEntry& entry : entries) {
            if (entry.key == key) {
                return &entry;
            }
        }
        return nullptr;
    };
    ASSERT_NE(find("vandrel.multi"), nullptr);
    EXPECT_EQ(find("vandrel.multi")->value, "first\nsecond");
    EXPECT_EQ(find("vandrel.multi")->scope, GitConfigurationEntry::Scope::local);
    EXPECT_EQ(find("vandrel.multi")->origin, "file:.git/config");
    ASSERT_NE(find("vandrel.global"), nullptr);
    EXPECT_EQ(find("vandrel.global")->scope, GitConfigurationEntry::Scope::global);
    ASSERT_NE(find("vandrel.command"), nullptr);
    EXPECT_EQ(find("vandrel.command")->scope, GitConfigurationEntry::Scope::command);
}

TEST(GitSmallParsersTests, SubmoduleLinesGiveStatePathAndDescription) {
    const std::string id(40, 'c');
    // The first character gives the state: a space, a minus, a plus or a U. The line "short" has
    // no object ID and the question mark is no known state, so four of six lines remain.
    const auto submodules =
        GitSubmoduleParser::parse(" " + id + " lib/core (release-3-gabc)\n-" + id + " vendor/x\n+" + id +
                                  " odd (dir) (heads/main)\nU" + id + " c\nshort\n?" + id + "\n");
    ASSERT_EQ(submodules.size(), 4u);
    EXPECT_EQ(submodules[0].state, SubmoduleState::current);
    EXPECT_EQ(submodules[0].path, RepositoryPath::fromText("lib/core"));
    EXPECT_EQ(submodules[0].description, "release-3-gabc");
    EXPECT_EQ(submodules[1].state, SubmoduleState::uninitialized);
    // Git prints no description for a submodule that is not initialized, so the rest of the line
    // is the path.
    EXPECT_FALSE(submodules[1].description);
    // Only the last parentheses are the description. From "odd (dir) (heads/main)" the path keeps
    // "(dir)".
    EXPECT_EQ(submodules[2].path, RepositoryPath::fromText("odd (dir)"));
    EXPECT_EQ(submodules[2].description, "heads/main");
    EXPECT_EQ(submodules[3].state, SubmoduleState::conflicted);
}

TEST(GitSmallParsersTests, ReadsRealSubmoduleStatus) {
    auto inner = TemporaryRepository::create();
    const std::string innerHead = inner.commitFile("inner.txt", "1\n", "inner");
    auto repository = TemporaryRepository::create();
    repository.git({"submodule", "--quiet", "add", inner.path().string(), "lib/core"});
    repository.commit("add submodule");
    const auto submodules = GitSubmoduleParser::parse(repository.git({"submodule", "status", "--recursive"}));
    ASSERT_EQ(submodules.size(), 1u);
    EXPECT_EQ(submodules[0].state, SubmoduleState::current);
    EXPECT_EQ(submodules[0].path, RepositoryPath::fromText("lib/core"));
    EXPECT_EQ(submodules[0].objectID.text(), innerHead);
    EXPECT_TRUE(submodules[0].description);
}

TEST(GitSmallParsersTests, LFSListRefusesMissingArraysAndInvalidRecords) {
    // A null list is accepted as no files, while an object without the key is refused below.
    EXPECT_TRUE(GitLFSParser::parse(R"({"files":null})").empty());
    // An empty description means that only the kind of error is compared, for cases where the
    // wording is not fixed here.
    const auto expectFailure = [](std::string_view json, DecodingError::Kind kind,
                                  std::string_view description) {
        try {
            (void)GitLFSParser::parse(json);
            // Reached only when parse returns normally, which is itself a failure. Another
            // exception type would leave the lambda and fail the test.
            ADD_FAILURE() << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, kind) << json;
            if (!description.empty()) {
                EXPECT_EQ(error.description, description) << json;
            }
        }
    };
    expectFailure("{}", DecodingError::Kind::keyNotFound, GitLFSParser::missingFilesDescription);
    expectFailure(R"({"files":[{"name":"","oid":"x","checkout":true}]})", DecodingError::Kind::dataCorrupted,
                  GitLFSParser::invalidRecordDescription);
    expectFailure(R"({"files":[{"name":"a","oid":"","checkout":true}]})", DecodingError::Kind::dataCorrupted,
                  GitLFSParser::invalidRecordDescription);
    // Here `checkout` is missing, which is reported as an absent key; the empty name and ID above
    // are present but count as corrupt data.
    expectFailure(R"({"files":[{"name":"a","oid":"x"}]})", DecodingError::Kind::keyNotFound, {});
    expectFailure("", DecodingError::Kind::dataCorrupted, {});
}

TEST(GitSmallParsersTests, ReadsRealLFSFiles) {
    auto repository = TemporaryRepository::create();
    repository.git({"lfs", "install", "--local"});
    // The pattern must be tracked before the file is staged, because the attribute decides whether
    // Git stores a pointer or the content itself.
    repository.git({"lfs", "track", "*.bin"});
    // The space and the two-byte UTF-8 letter check that the path comes through the JSON
    // unchanged.
    repository.writeFile("assets/big \xC3\xA9.bin", "large content\n");
    repository.stageAll();
    repository.commit("lfs");
    const auto files = GitLFSParser::parse(repository.git({"lfs", "ls-files", "--json"}));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, RepositoryPath::fromText("assets/big \xC3\xA9.bin"));
    // LFS names content by its SHA-256, which is 64 hex digits.
    EXPECT_EQ(files[0].objectID.size(), 64u);
    EXPECT_TRUE(files[0].isPointerPresent);
}

} // namespace git_small_parsers_tests
} // namespace vandrel
