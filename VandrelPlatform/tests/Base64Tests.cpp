/*
 * Pins base64 encoding and decoding to the standard alphabet with strict padding. Known vectors
 * fix the exact text, a sweep over short inputs checks that decoding undoes encoding, and a list
 * of malformed texts checks that the decoder answers with no value.
 */
#include "VandrelPlatform/Base64.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace base64_tests {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64Tests, EncodesAndDecodesKnownVectors) {
    // The two-byte case 0xFB 0xFF reaches the last alphabet entries: its bits split into 111110,
    // 111111 and 1111 padded with 00, or 62, 63 and 60, giving +, / and 8.
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64Encode(bytesOf(bytes)), text);
        EXPECT_EQ(base64Decode(text), bytesOf(bytes)) << text;
    }
}

TEST(Base64Tests, RoundTripsEveryOneAndTwoByteValueAndThreeByteSamples) {
    std::vector<std::vector<std::uint8_t>> inputs = {{}};
    for (int first = 0; first < 256; ++first) {
        const auto a = static_cast<std::uint8_t>(first);
        inputs.push_back({a});
        for (int second = 0; second < 256; ++second) {
            inputs.push_back({a, static_cast<std::uint8_t>(second)});
        }
        // The cast keeps the low eight bits, so 255 * 7 = 1785 becomes 249.
        inputs.push_back({a, static_cast<std::uint8_t>(255 - first), static_cast<std::uint8_t>(first * 7)});
    }
    for (const auto& input : inputs) {
        const std::string text = base64Encode(input);
        // Rounds up to whole groups of three: 1 byte gives 3 / 3 * 4 = 4 characters, and no bytes
        // give none.
        ASSERT_EQ(text.size(), (input.size() + 2) / 3 * 4);
        ASSERT_EQ(base64Decode(text), input) << text;
    }
}

TEST(Base64Tests, RejectsAnythingButStrictPaddedText) {
    for (const std::string_view text : {
             "Zg",       // missing padding
             "Zg=",      // length not a multiple of four
             "Zh==",     // unused bits set
             "Zm9=",     // unused bits set
             "Zm9v\n",   // white space
             "Zm9v!",    // outside the alphabet
             "Zm 9",     // inner space
             "Zm-_",     // URL-safe alphabet
             "Zg==Zg==", // padding before the end
             "=Zg=",     // padding first
             "Z===",     // one character cannot hold a byte
             "====",     // padding only
             "Zg=a",     // data after padding
         }) {
        EXPECT_FALSE(base64Decode(text).has_value()) << ::testing::PrintToString(std::string(text));
    }
    // Eight characters pass the multiple-of-four rule, so the embedded zero byte is what has to be
    // refused.
    EXPECT_FALSE(base64Decode(std::string("Zm9v\0AAA", 8)).has_value());
}

} // namespace base64_tests
} // namespace vandrel
