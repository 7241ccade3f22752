#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Remotes/RemoteBranchTarget.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace remote_branch_target_tests {

RemoteBranchTarget target(std::string_view remote, std::string_view branch) {
    return RemoteBranchTarget{*GitRemoteName::make(remote), *GitBranchName::make(branch)};
}

std::vector<GitRemote> remotesNamed(std::initializer_list<std::string_view> names) {
    std::vector<GitRemote> remotes;
    for (const auto name : names) {
        remotes.push_back(GitRemote{std::string(name), {"/srv/" + std::string(name)}, {}});
    }
    return remotes;
}

// U+0600 is a prepended mark: it joins with the "/" after it into one user-perceived character.
const std::string prependedMark = "\xD8\x80";

TEST(RemoteBranchTargetTests, ParseFindsTheLongestConfiguredRemoteName) {
    const struct {
        std::vector<GitRemote> remotes;
        std::string reference;
        std::optional<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {remotesNamed({"origin"}), "refs/remotes/origin/main", {{"origin", "main"}}},
        {remotesNamed({"origin"}), "refs/remotes/origin/feature/x", {{"origin", "feature/x"}}},
        {remotesNamed({"origin", "origin/team"}), "refs/remotes/origin/team/main", {{"origin/team", "main"}}},
        {remotesNamed({"origin/team", "origin"}), "refs/remotes/origin/team/main", {{"origin/team", "main"}}},
        {remotesNamed({"origin", "origin/team"}),
         "refs/remotes/origin/teams/main",
         {{"origin", "teams/main"}}},
        {remotesNamed({"a", "b"}), "refs/remotes/c/main", std::nullopt},
        {remotesNamed({"origin"}), "refs/remotes/origin/", std::nullopt},
        {remotesNamed({"origin"}), "refs/remotes/origin", std::nullopt},
        {remotesNamed({"origin"}), "refs/remotes/originmain", std::nullopt},
        {remotesNamed({"origin"}), "refs/heads/origin/main", std::nullopt},
        {remotesNamed({"origin"}), "refs/remotes/origin/HEAD", std::nullopt},
        {remotesNamed({"origin"}), "refs/remotes/origin/a..b", std::nullopt},
        {remotesNamed({"Origin"}), "refs/remotes/origin/main", std::nullopt},
        {{}, "refs/remotes/origin/main", std::nullopt},
        // The longest match ends with an ideographic space, so it is no valid remote name; "origin" with the
        // branch "x\u3000/main" would be, but a shorter name is not tried instead.
        {remotesNamed({"origin", "origin/x\xE3\x80\x80"}), "refs/remotes/origin/x\xE3\x80\x80/main",
         std::nullopt},
        {remotesNamed({"caf\xC3\xA9", "cafe\xCC\x81"}),
         "refs/remotes/cafe\xCC\x81/main",
         {{"cafe\xCC\x81", "main"}}},
    };
    for (const auto& testCase : cases) {
        const auto parsed = RemoteBranchTarget::parse(testCase.reference, testCase.remotes);
        if (testCase.expected) {
            EXPECT_EQ(parsed, target(testCase.expected->first, testCase.expected->second))
                << testCase.reference;
        } else {
            EXPECT_EQ(parsed, std::nullopt) << testCase.reference;
        }
    }
}

TEST(RemoteBranchTargetTests, ParseKeepsTheFirstOfEquallyLongNames) {
    // "X/" counts as many characters as "X" when X is a prepended mark, so both names tie; the branch is
    // whatever follows the chosen name and its "/" byte for byte.
    const std::string reference = "refs/remotes/" + prependedMark + "//main";
    const auto shorterFirst = remotesNamed({prependedMark, prependedMark + "/"});
    EXPECT_EQ(RemoteBranchTarget::parse(reference, shorterFirst),
              std::nullopt); // the branch would be "/main"
    const auto longerFirst = remotesNamed({prependedMark + "/", prependedMark});
    EXPECT_EQ(RemoteBranchTarget::parse(reference, longerFirst), target(prependedMark + "/", "main"));
}

TEST(RemoteBranchTargetTests, ParseReadsTheRemoteTrackingReferencesGitWrites) {
    auto repository = testing::TemporaryRepository::create();
    repository.commitEmpty("first");
    const auto origin = repository.makeBareRemote("origin");
    const auto team = repository.makeBareRemote("origin/team");
    repository.createBranch("feature/x");
    repository.git({"push", "--quiet", "origin/team", "feature/x"});

    const auto remotes = remotesNamed({"origin", "origin/team"});
    std::vector<RemoteBranchTarget> parsed;
    std::istringstream references(repository.git({"for-each-ref", "--format=%(refname)", "refs/remotes"}));
    for (std::string reference; std::getline(references, reference);) {
        const auto remoteBranch = RemoteBranchTarget::parse(reference, remotes);
        ASSERT_TRUE(remoteBranch.has_value()) << reference;
        EXPECT_EQ(remoteBranch->remoteReferenceName()->rawValue(), reference);
        parsed.push_back(*remoteBranch);
    }
    const std::vector<RemoteBranchTarget> expected{
        target("origin", "main"), target("origin/team", "feature/x"), target("origin/team", "main")};
    EXPECT_EQ(parsed, expected);
}

TEST(RemoteBranchTargetTests, ReferenceNamesAndIdentifier) {
    const RemoteBranchTarget plain = target("origin", "feature/x");
    EXPECT_EQ(plain.id(), "origin/feature/x");
    EXPECT_EQ(plain.remoteReferenceName(), GitReferenceName::make("refs/remotes/origin/feature/x"));
    EXPECT_EQ(plain.localReferenceName(), "refs/heads/feature/x");

    // Valid remote names that make no valid reference.
    for (const std::string_view remote : {"a..b", "a@{b", "a/", "a/.b", "a.b/.c"}) {
        const RemoteBranchTarget unusual = target(remote, "main");
        EXPECT_EQ(unusual.id(), std::string(remote) + "/main");
        EXPECT_EQ(unusual.remoteReferenceName(), std::nullopt) << remote;
        EXPECT_EQ(unusual.localReferenceName(), "refs/heads/main");
    }
    const std::unordered_set<RemoteBranchTarget> targets{plain, target("origin", "main"),
                                                         target("upstream", "main"), plain};
    EXPECT_EQ(targets.size(), 3u);
}

TEST(RemoteBranchTargetTests, JSONFormHoldsBothNamesAndValidatesThemOnReading) {
    const RemoteBranchTarget value = target("team/origin", "release-2");
    const std::string text = encodeJSONText(value);
    EXPECT_EQ(text, R"({"branch":"release-2","remote":"team/origin"})");
    EXPECT_EQ(decodeJSONText<RemoteBranchTarget>(text), value);

    const struct {
        std::string_view text;
        DecodingError::Kind kind;
    } failures[] = {
        {R"({"branch":"HEAD","remote":"origin"})", DecodingError::Kind::dataCorrupted},
        {R"({"branch":"main","remote":"-origin"})", DecodingError::Kind::dataCorrupted},
        {R"({"branch":"main"})", DecodingError::Kind::keyNotFound},
        {R"({"branch":null,"remote":"origin"})", DecodingError::Kind::valueNotFound},
        {R"({"branch":1,"remote":"origin"})", DecodingError::Kind::typeMismatch},
    };
    for (const auto& failure : failures) {
        try {
            (void)decodeJSONText<RemoteBranchTarget>(failure.text);
            ADD_FAILURE() << failure.text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, failure.kind) << failure.text;
        }
    }
}

} // namespace remote_branch_target_tests
} // namespace vandrel
