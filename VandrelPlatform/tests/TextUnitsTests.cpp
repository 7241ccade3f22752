#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/TextUnits.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace text_units_tests {

TEST(TextUnitsTests, FirstGraphemeLengthTakesWholeUserPerceivedCharacters) {
    const struct {
        std::string text;
        std::size_t length;
    } cases[] = {
        {"", 0},
        {"+", 1},
        {"+abc", 1},
        {"\r\nx", 2},
        {"\n\r", 1},
        {"+\xCC\x81"
         "abc",
         3},                                      // "+" with a combining acute accent is one character
        {"\xC3\xA9t\xC3\xA9", 2},                 // é
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 8}, // thumbs up with a skin tone
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", 8}, // two regional indicators pair up
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(firstGraphemeLength(testCase.text), testCase.length) << testCase.text;
    }
}

TEST(TextUnitsTests, UTF16UnitsCountSurrogatePairsAndRepairedBytes) {
    const struct {
        std::string text;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"gr\xC3\xBC\xC3\x9F", u"grüß"},
        {"\xE4\xB8\x96", u"世"},
        {"a\xF0\x9F\x8E\x89"
         "b",
         u"a\U0001F389b"},
        {"caf\xE9", u"caf\uFFFD"},
        {"\xF0\x9F\x98"
         "x",
         u"\uFFFDx"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(utf16CodeUnits(testCase.text), testCase.units) << testCase.text;
        EXPECT_EQ(utf16Length(testCase.text), testCase.units.size()) << testCase.text;
        // Counting the raw bytes agrees with counting their repaired text.
        EXPECT_EQ(utf16Length(repairUTF8(testCase.text)), testCase.units.size()) << testCase.text;
    }
}

TEST(TextUnitsTests, UTF16ConversionStopsAboveTheLimitInclusive) {
    EXPECT_EQ(utf16CodeUnits("abcd", 4), u"abcd");
    EXPECT_EQ(utf16CodeUnits("abcde", 4), std::nullopt);
    // A character outside the basic plane takes two units and does not fit into the last one.
    EXPECT_EQ(utf16CodeUnits("abc\xF0\x9F\x8E\x89", 5), u"abc\U0001F389");
    EXPECT_EQ(utf16CodeUnits("abc\xF0\x9F\x8E\x89", 4), std::nullopt);
    EXPECT_EQ(utf16CodeUnits("", 0), u"");
}

} // namespace text_units_tests
} // namespace vandrel
