#include "VandrelPlatform/Text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace text_tests {

const std::string fffd = "\xEF\xBF\xBD";

struct RepairCase {
    std::string input;
    std::string repaired;
};

const std::vector<RepairCase>& repairCases() {
    static const std::vector<RepairCase> cases = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"Grüße, 世界 🎉", "Grüße, 世界 🎉"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xEF\xBF\xBD", fffd},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        // Truncated prefixes collapse into one replacement, every other offending byte gets its own.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
        {"\xC0\xAF", fffd + fffd},
        {"\xE0\x80\x80", fffd + fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF5", fffd},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\x80", fffd},
        {"abc\xE2\x82", "abc" + fffd},
        {"\xF0\x9F\x98", fffd},
        {"\xF0\x9F\x98"
         "x\xF0\x9F\x98\x80",
         fffd + "x😀"},
    };
    return cases;
}

TEST(TextTests, RepairsIllFormedSequencesByMaximalSubpart) {
    for (const auto& [input, repaired] : repairCases()) {
        EXPECT_EQ(repairUTF8(input), repaired) << ::testing::PrintToString(input);
    }
}

TEST(TextTests, ValidityAgreesWithRepairLeavingBytesAlone) {
    for (const auto& [input, repaired] : repairCases()) {
        EXPECT_EQ(isValidUTF8(input), input == repaired) << ::testing::PrintToString(input);
        EXPECT_TRUE(isValidUTF8(repaired)) << ::testing::PrintToString(repaired);
    }
}

TEST(TextTests, ClassifiesWhitespaceAndNewlines) {
    for (const char32_t scalar : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680',
                                  U'\u2000', U'\u202F', U'\u3000', U'\u2028', U'\u2029'}) {
        EXPECT_TRUE(isWhitespaceOrNewline(scalar)) << static_cast<std::uint32_t>(scalar);
    }
    for (const char32_t scalar :
         {U'a', U'\0', U'\u001C', U'\u200B', U'\u180E', U'\uFEFF', char32_t{0x110000}}) {
        EXPECT_FALSE(isWhitespaceOrNewline(scalar)) << static_cast<std::uint32_t>(scalar);
    }
}

TEST(TextTests, TrimsWhitespaceAndNewlinesAtBothEndsOnly) {
    const struct {
        std::string input;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {"word", "word"},
        {"\t \u3000\u2028hello  world\u2029\u0085\v", "hello  world"},
        {"\r\n line \r\n", "line"},
        {"\u00A0\u00A0", ""},
        {" \t\n\u3000", ""},
        {"\u200Bx\u200B", "\u200Bx\u200B"},
        // Ill-formed bytes are never trimmed, even a lone 0x85 that would be U+0085 if encoded.
        {" \xFF ", "\xFF"},
        {" \x85", "\x85"},
        {"x\xC2\x85", "x"},
        {"\xE2\x80 ", "\xE2\x80"},
        {" \x80\x80\x80\x80", "\x80\x80\x80\x80"},
        {"\xE2\x80\xA8\xA8", "\xA8"},
    };
    for (const auto& [input, trimmed] : cases) {
        const std::string_view result = trimWhitespaceAndNewlines(input);
        EXPECT_EQ(result, trimmed) << ::testing::PrintToString(input);
        if (!result.empty()) {
            EXPECT_GE(result.data(), input.data());
            EXPECT_LE(result.data() + result.size(), input.data() + input.size());
        }
    }
}

TEST(TextTests, CountsExtendedGraphemeClusters) {
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},          {"abc", 3},
        {"a\r\nb", 3},    {"\n\r", 2},
        {"e\u0301", 1},   {"🇩🇪", 1},
        {"🇩🇪🇫🇷", 2},      {"👨\u200D👩\u200D👧\u200D👦", 1},
        {"👍🏽!", 2}, {"\u1100\u1161\u11A8", 1},
        {"a\xFF\xFF", 3}, {"\xCC\x81\xFF", 2},
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(graphemeCount(text), count) << ::testing::PrintToString(text);
    }
}

TEST(TextTests, PrefixCutsOnClusterBoundaries) {
    const std::string family = "👨\u200D👩\u200D👧\u200D👦";
    const struct {
        std::string text;
        std::size_t count;
        std::string prefix;
    } cases[] = {
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 10, "abc"},
        {"a\r\nb", 2, "a\r\n"},
        {"e\u0301x", 1, "e\u0301"},
        {"🇩🇪🇫🇷", 1, "🇩🇪"},
        {family + "x", 1, family},
        {"x" + family, 2, "x" + family},
        {"a\xFF"
         "b",
         2, "a" + fffd},
    };
    for (const auto& [text, count, prefix] : cases) {
        EXPECT_EQ(graphemePrefix(text, count), prefix) << ::testing::PrintToString(text) << " " << count;
    }
}

} // namespace text_tests
} // namespace vandrel

namespace vandrel {
namespace text_tests {

TEST(TextTests, GraphemeClustersCutTheTextIntoUserPerceivedCharacters) {
    EXPECT_EQ(graphemeClusters(""), std::vector<std::string>{});
    EXPECT_EQ(graphemeClusters("a\r\nb"), (std::vector<std::string>{"a", "\r\n", "b"}));
    EXPECT_EQ(graphemeClusters("e\xCC\x81x🇩🇪"), (std::vector<std::string>{"e\xCC\x81", "x", "🇩🇪"}));
    EXPECT_EQ(graphemeClusters("a\xFF"), (std::vector<std::string>{"a", fffd}));
}

TEST(TextTests, NumericCodePointsAreThoseWithANumericType) {
    for (const char* numeric : {"0", "9x", "\xD9\xA3", "\xC2\xB2", "\xC2\xBD", "\xE2\x85\xAB", "3\xCC\x81"}) {
        EXPECT_TRUE(beginsWithNumericCodePoint(numeric)) << numeric;
    }
    for (const char* other : {"", "a", ".", " ", "\xCC\x81\x33", "\xFF\x31"}) {
        EXPECT_FALSE(beginsWithNumericCodePoint(other)) << other;
    }
}

} // namespace text_tests
} // namespace vandrel
