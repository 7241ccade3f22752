#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(GitObjectIDTests, AbbreviatedTakesTheFirstEightCharacters) {
    const struct {
        std::string raw;
        std::string abbreviated;
    } cases[] = {
        {"", ""},
        {"abc12", "abc12"},
        {"0123456789abcdef0123456789abcdef01234567", "01234567"},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "01234567"},
        {"e\xCC\x81"
         "1234567xyz",
         "e\xCC\x81"
         "1234567"},                      // a combining accent stays with its letter
        {"\r\n234567890", "\r\n2345678"}, // CR LF is one character
    };
    for (const auto& testCase : cases) {
        const GitObjectID id{testCase.raw};
        EXPECT_EQ(id.abbreviated(), testCase.abbreviated) << testCase.raw;
        EXPECT_EQ(id.text(), testCase.raw);
    }
}

TEST(GitObjectIDTests, EqualityIsPlainTextEquality) {
    EXPECT_NE(GitObjectID{"ABCDEF"}, GitObjectID{"abcdef"});
    EXPECT_EQ(std::hash<GitObjectID>{}(GitObjectID{"abc"}), std::hash<GitObjectID>{}(GitObjectID{"abc"}));
}

TEST(GitObjectIDTests, JSONFormIsABareStringThatAcceptsAnyText) {
    EXPECT_EQ(encodeJSONText(GitObjectID{"0123abcd"}), R"("0123abcd")");
    for (const auto* text : {"HEAD", "", "not hex at all", "0123456789abcdef0123456789abcdef01234567"}) {
        EXPECT_EQ(decodeJSONText<GitObjectID>(JSON(text).dump()), GitObjectID{text});
    }
    try {
        (void)decodeJSONText<GitObjectID>("42");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch);
    }
}

} // namespace
} // namespace vandrel
