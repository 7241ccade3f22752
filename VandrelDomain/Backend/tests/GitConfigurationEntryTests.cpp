#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace git_configuration_entry_tests {

using Scope = GitConfigurationEntry::Scope;

TEST(GitConfigurationEntryTests, IdentifierJoinsScopeOriginAndKeyWithoutEscaping) {
    const GitConfigurationEntry entry{.key = "url.git@host:.insteadOf",
                                      .value = "https://host/",
                                      .scope = Scope::global,
                                      .origin = "file:/home/me/.gitconfig"};
    EXPECT_EQ(entry.id(), "global:file:/home/me/.gitconfig:url.git@host:.insteadOf");
    EXPECT_EQ(
        (GitConfigurationEntry{.key = "core.bare", .value = "false", .scope = Scope::command, .origin = ""})
            .id(),
        "command::core.bare");
}

TEST(GitConfigurationEntryTests, OccurrencesOfAMultiValuedKeyShareAnIdentifierButDiffer) {
    const GitConfigurationEntry first{.key = "remote.origin.fetch",
                                      .value = "+refs/heads/*:refs/remotes/origin/*",
                                      .scope = Scope::local,
                                      .origin = "file:.git/config"};
    GitConfigurationEntry second = first;
    second.value = "+refs/tags/*:refs/tags/*";
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first, second);
    const std::unordered_set<GitConfigurationEntry> entries{first, second, first};
    EXPECT_EQ(entries.size(), 2u);
}

TEST(GitConfigurationEntryTests, JSONRoundTripKeepsEveryFieldAndAnEmptyValue) {
    const GitConfigurationEntry entry{
        .key = "user.name", .value = "Ada", .scope = Scope::worktree, .origin = "file:.git/config.worktree"};
    const std::string text = encodeJSONText(entry);
    EXPECT_EQ(text,
              R"({"key":"user.name","origin":"file:.git/config.worktree","scope":"worktree","value":"Ada"})");
    EXPECT_EQ(decodeJSONText<GitConfigurationEntry>(text), entry);

    const GitConfigurationEntry withoutValue{
        .key = "core.flag", .value = "", .scope = Scope::system, .origin = "file:/etc/gitconfig"};
    EXPECT_EQ(encodeJSONText(withoutValue),
              R"({"key":"core.flag","origin":"file:/etc/gitconfig","scope":"system","value":""})");
    EXPECT_EQ(decodeJSONText<GitConfigurationEntry>(encodeJSONText(withoutValue)), withoutValue);
}

TEST(GitConfigurationEntryTests, ScopeIsReadOnlyFromItsExactRawValues) {
    expectRawValues<Scope>({{Scope::command, "command"},
                            {Scope::worktree, "worktree"},
                            {Scope::local, "local"},
                            {Scope::global, "global"},
                            {Scope::system, "system"},
                            {Scope::unknown, "unknown"}},
                           {"LOCAL", "file"});
    const std::string entryWithScope = R"({"key":"k","value":"v","origin":"o","scope":)";
    EXPECT_EQ(decodeJSONText<GitConfigurationEntry>(entryWithScope + R"("worktree"})").scope,
              Scope::worktree);
    expectDecodingFails<GitConfigurationEntry>(entryWithScope + R"("Global"})",
                                               DecodingError::Kind::dataCorrupted);
}

TEST(GitConfigurationEntryTests, DecodingRequiresAllFourKeys) {
    const JSON complete = JSONEncoder().encode(
        GitConfigurationEntry{.key = "k", .value = "v", .scope = Scope::local, .origin = "o"});
    for (const auto* key : {"key", "value", "scope", "origin"}) {
        JSON missing = complete;
        missing.erase(key);
        try {
            (void)JSONDecoder().decode<GitConfigurationEntry>(missing);
            ADD_FAILURE() << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound) << key;
        }
    }
}

} // namespace git_configuration_entry_tests
} // namespace vandrel
