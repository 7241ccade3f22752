#include "VandrelDomain/Names/ControlCharacters.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace control_characters_tests {

TEST(ControlCharactersTests, SpaceCountsOnlyForTheStricterTest) {
    const struct {
        std::string text;
        bool control;
        bool spaceOrControl;
    } cases[] = {
        {"", false, false},
        {"plain/text-1.0", false, false},
        {"a b", false, true},
        {std::string("a\0b", 3), true, true},
        {"a\tb", true, true},
        {"a\nb", true, true},
        {"a\x1F", true, true},
        {"a\x7F", true, true},
        // Bytes of non-ASCII characters never count, not even U+0085 NEXT LINE or U+00A0.
        {"caf\xC3\xA9", false, false},
        {"\xC2\x85\xC2\xA0", false, false},
        // Nor do ill-formed bytes.
        {"\x80\xFF", false, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(containsControlCharacter(testCase.text), testCase.control) << testCase.text;
        EXPECT_EQ(containsSpaceOrControlCharacter(testCase.text), testCase.spaceOrControl) << testCase.text;
    }
}

} // namespace control_characters_tests
} // namespace vandrel
