#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace {

using Scope = GitConfigurationEntry::Scope;

TEST(GitConfigurationEntryTests, IdentifierJoinsScopeOriginAndKeyWithoutEscaping) {
    const GitConfigurationEntry entry{"url.git@host:.insteadOf", "https://host/", Scope::global,
                                      "file:/home/me/.gitconfig"};
    EXPECT_EQ(entry.id(), "global:file:/home/me/.gitconfig:url.git@host:.insteadOf");
    EXPECT_EQ((GitConfigurationEntry{"core.bare", "false", Scope::command, ""}).id(), "command::core.bare");
}

TEST(GitConfigurationEntryTests, OccurrencesOfAMultiValuedKeyShareAnIdentifierButDiffer) {
    const GitConfigurationEntry first{"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*",
                                      Scope::local, "file:.git/config"};
    GitConfigurationEntry second = first;
    second.value = "+refs/tags/*:refs/tags/*";
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first, second);
    const std::unordered_set<GitConfigurationEntry> entries{first, second, first};
    EXPECT_EQ(entries.size(), 2u);
}

TEST(GitConfigurationEntryTests, JSONRoundTripKeepsEveryFieldAndAnEmptyValue) {
    const GitConfigurationEntry entry{"user.name", "Ada", Scope::worktree, "file:.git/config.worktree"};
    const std::string text = encodeJSONText(entry);
    EXPECT_EQ(text,
              R"({"key":"user.name","origin":"file:.git/config.worktree","scope":"worktree","value":"Ada"})");
    EXPECT_EQ(decodeJSONText<GitConfigurationEntry>(text), entry);

    const GitConfigurationEntry withoutValue{"core.flag", "", Scope::system, "file:/etc/gitconfig"};
    EXPECT_EQ(encodeJSONText(withoutValue),
              R"({"key":"core.flag","origin":"file:/etc/gitconfig","scope":"system","value":""})");
    EXPECT_EQ(decodeJSONText<GitConfigurationEntry>(encodeJSONText(withoutValue)), withoutValue);
}

TEST(GitConfigurationEntryTests, ScopeIsReadOnlyFromItsExactRawValues) {
    const struct {
        std::string_view text;
        std::optional<Scope> scope;
    } cases[] = {
        {"command", Scope::command}, {"worktree", Scope::worktree}, {"local", Scope::local},
        {"global", Scope::global},   {"system", Scope::system},     {"unknown", Scope::unknown},
        {"Global", std::nullopt},    {"LOCAL", std::nullopt},       {"file", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(enumerationFromRawValue<Scope>(testCase.text), testCase.scope) << testCase.text;
        const std::string json =
            R"({"key":"k","value":"v","origin":"o","scope":)" + JSON(std::string(testCase.text)).dump() + "}";
        if (testCase.scope) {
            EXPECT_EQ(decodeJSONText<GitConfigurationEntry>(json).scope, *testCase.scope);
        } else {
            try {
                (void)decodeJSONText<GitConfigurationEntry>(json);
                ADD_FAILURE() << testCase.text;
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted) << testCase.text;
            }
        }
    }
}

TEST(GitConfigurationEntryTests, DecodingRequiresAllFourKeys) {
    const JSON complete = JSONEncoder().encode(GitConfigurationEntry{"k", "v", Scope::local, "o"});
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

} // namespace
} // namespace vandrel
