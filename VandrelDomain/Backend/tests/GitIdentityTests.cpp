#include "VandrelDomain/Backend/GitIdentity.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace git_identity_tests {

TEST(GitIdentityTests, MakeTrimsBothEndsOfEachTextOnly) {
    const struct {
        std::string name, email, expectedName, expectedEmail;
    } cases[] = {
        {" Ann Lee\n", "\tann@example.com", "Ann Lee", "ann@example.com"},
        {"\r\n\v\f Ann  Lee \t", "ann@example.com\r\n", "Ann  Lee", "ann@example.com"},
        // U+00A0 (space separator), U+2028 (line separator), U+2029 (paragraph separator), U+0085.
        {"\xC2\xA0"
         "Ann\xE2\x80\xA8",
         "\xE2\x80\xA9"
         "ann\xC2\x85",
         "Ann", "ann"},
        // Characters inside are never touched, line breaks included.
        {"Ann\nLee", "a n n", "Ann\nLee", "a n n"},
        {"   ", "\n", "", ""},
        {"Zoë", "zoë@example.com", "Zoë", "zoë@example.com"},
    };
    for (const auto& testCase : cases) {
        const auto identity = GitIdentity::make(testCase.name, testCase.email);
        EXPECT_EQ(identity.name, testCase.expectedName);
        EXPECT_EQ(identity.email, testCase.expectedEmail);
    }
    EXPECT_FALSE(GitIdentity::make("   ", "ann@example.com").isComplete());
}

TEST(GitIdentityTests, IsCompleteNeedsBothTextsNonEmptyWithoutTrimming) {
    const struct {
        GitIdentity identity;
        bool complete;
    } cases[] = {
        {{"Ann", "ann"}, true}, {{"", "ann"}, false}, {{"Ann", ""}, false},
        {{"", ""}, false},      {{" ", "ann"}, true}, {{"A", "\n"}, true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.identity.isComplete(), testCase.complete)
            << "[" << testCase.identity.name << "] [" << testCase.identity.email << "]";
    }
}

TEST(GitIdentityTests, DisplayTextPutsTheAddressInAngleBrackets) {
    EXPECT_EQ((GitIdentity{"Ann Lee", "ann"}).displayText(), "Ann Lee <ann>");
    EXPECT_EQ((GitIdentity{"", ""}).displayText(), " <>");
}

TEST(GitIdentityTests, DecodingKeepsUntrimmedTexts) {
    const GitIdentity identity{" Ann Lee\n", "\tann@example.com"};
    const std::string text = R"({"email":"\tann@example.com","name":" Ann Lee\n"})";
    EXPECT_EQ(encodeJSONText(identity), text);
    const auto decoded = decodeJSONText<GitIdentity>(text);
    EXPECT_EQ(decoded, identity);
    EXPECT_EQ(decoded.name, " Ann Lee\n");
    EXPECT_NE(decoded, GitIdentity::make(" Ann Lee\n", "\tann@example.com"));

    EXPECT_THROW((void)decodeJSONText<GitIdentity>(R"({"name":"Ann"})"), DecodingError);
    EXPECT_THROW((void)decodeJSONText<GitIdentity>(R"({"name":"Ann","email":null})"), DecodingError);
    EXPECT_NE((GitIdentity{"Ann", "ann"}), (GitIdentity{"ann", "ann"}));
}

} // namespace git_identity_tests
} // namespace vandrel
