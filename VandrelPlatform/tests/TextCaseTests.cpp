#include "VandrelPlatform/TextCase.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace text_case_tests {

TEST(TextCaseTest, LowerCasesByTheDefaultUnicodeMappingWhateverTheLocale) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"Permission DENIED", "permission denied"},
        // The Kelvin sign lower-cases to an ASCII letter.
        {"\u212A", "k"},
        // Without Turkish rules: dotted capital I keeps its dot as a combining mark, dotless capital I is i.
        {"\u0130I", "i\u0307i"},
        // Full mapping, with the final form of sigma at the end of a word.
        {"\u039F\u03A3\u039F\u03A3", "\u03BF\u03C3\u03BF\u03C2"},
        {"a\xFF"
         "B",
         "a\uFFFDb"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(lowercasedText(text), expected) << text;
    }
}

TEST(TextCaseTest, LowercasesEveryScriptAndRepairsIllFormedBytes) {
    EXPECT_EQ(localizedLowercase("Refs/Heads/FEATURE"), "refs/heads/feature");
    EXPECT_EQ(localizedLowercase("ÀÉÎ ΣΟΦΙΑ"), "àéî σοφια");
    EXPECT_EQ(localizedLowercase("A\xff"), "a\xef\xbf\xbd");
    EXPECT_EQ(localizedLowercase(""), "");
}

} // namespace text_case_tests
} // namespace vandrel
