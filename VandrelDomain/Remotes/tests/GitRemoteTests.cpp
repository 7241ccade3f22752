#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Remotes/GitRemote.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace git_remote_tests {

TEST(GitRemoteTests, URLOrderCountsForEqualityButNotForTheIdentifier) {
    const GitRemote remote{.name = "origin",
                           .fetchURLs = {"https://a.example/r.git", "https://b.example/r.git"},
                           .pushURLs = {"ssh://push/r"}};
    const GitRemote reordered{.name = "origin",
                              .fetchURLs = {"https://b.example/r.git", "https://a.example/r.git"},
                              .pushURLs = {"ssh://push/r"}};
    EXPECT_NE(remote, reordered);
    EXPECT_EQ(remote.id(), reordered.id());
    EXPECT_EQ(remote.id(), "origin");
    const std::unordered_set<GitRemote> remotes{remote, reordered, remote};
    EXPECT_EQ(remotes.size(), 2u);
}

TEST(GitRemoteTests, JSONRoundTripKeepsEveryFieldAndEmptyLists) {
    const GitRemote remote{.name = "upstream",
                           .fetchURLs = {"https://fetch.example/r.git", "/srv/mirror"},
                           .pushURLs = {"git@push.example:r.git"}};
    const std::string text = encodeJSONText(remote);
    EXPECT_EQ(text, R"({"fetchURLs":["https://fetch.example/r.git","/srv/mirror"],"name":"upstream",)"
                    R"("pushURLs":["git@push.example:r.git"]})");
    EXPECT_EQ(decodeJSONText<GitRemote>(text), remote);

    const GitRemote withoutURLs{.name = "empty", .fetchURLs = {}, .pushURLs = {}};
    EXPECT_EQ(encodeJSONText(withoutURLs), R"({"fetchURLs":[],"name":"empty","pushURLs":[]})");
    EXPECT_EQ(decodeJSONText<GitRemote>(encodeJSONText(withoutURLs)), withoutURLs);
}

TEST(GitRemoteTests, DecodingRequiresBothLists) {
    const struct {
        std::string_view text;
        DecodingError::Kind kind;
    } cases[] = {
        {R"({"name":"o","fetchURLs":[]})", DecodingError::Kind::keyNotFound},
        {R"({"name":"o","pushURLs":[]})", DecodingError::Kind::keyNotFound},
        {R"({"name":"o","fetchURLs":null,"pushURLs":[]})", DecodingError::Kind::valueNotFound},
        {R"({"name":"o","fetchURLs":"u","pushURLs":[]})", DecodingError::Kind::typeMismatch},
        {R"({"name":"o","fetchURLs":[1],"pushURLs":[]})", DecodingError::Kind::typeMismatch},
    };
    for (const auto& testCase : cases) {
        try {
            (void)decodeJSONText<GitRemote>(testCase.text);
            ADD_FAILURE() << testCase.text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, testCase.kind) << testCase.text;
        }
    }
}

} // namespace git_remote_tests
} // namespace vandrel
