/*
 * Runs one table through both the free function `isFullObjectID` and the `GitObjectID` method of
 * that name, so the two cannot drift apart unnoticed. `containsNonHexDigit` is tested separately,
 * as it looks at the bytes and not at the length.
 */
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace object_id_checks_tests {

TEST(ObjectIDChecksTests, OnlyFortyOrSixtyFourHexadecimalDigitsAreFullObjectIDs) {
    const std::string sha1 = "0123456789abcdef0123456789ABCDEF01234567";
    const std::string sha256 = std::string(32, 'a') + std::string(32, 'F');
    // Only the exact lengths count, so 52 digits fail although they lie between 40 and 64. Rows
    // that test a bad byte keep the length at 40, as in `" " + sha1.substr(1)` with 1 + 39 bytes;
    // otherwise the length alone would refuse them.
    const struct {
        std::string text;
        bool isFull;
    } cases[] = {
        {sha1, true},
        {std::string(40, 'A'), true},
        {sha256, true},
        {"", false},
        {sha1.substr(0, 39), false},
        {sha1 + "0", false},
        {sha256.substr(0, 63), false},
        {sha256 + "a", false},
        {std::string(52, '0'), false},
        // Abbreviated names and revision expressions never count.
        {"01234567", false},
        {"HEAD", false},
        {sha1.substr(0, 38) + "^0", false},
        {std::string(39, 'a') + "g", false},
        {std::string(39, 'a') + "G", false},
        {" " + sha1.substr(1), false},
        {sha1.substr(1) + "\n", false},
        {sha1.substr(0, 20) + std::string(1, '\0') + sha1.substr(21), false},
        {"-" + sha1.substr(1), false},
        // Non-ASCII digits are not hexadecimal digits: "٠" (Arabic-Indic zero) is two bytes.
        {std::string(38, 'a') + "\u0660", false},
        {std::string(40, '\xff'), false},
        // Twenty two-byte characters: forty bytes, none of them a digit.
        {[] {
             std::string text;
             for (int index = 0; index < 20; ++index) {
                 text += "\u00e9";
             }
             return text;
         }(),
         false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(isFullObjectID(testCase.text), testCase.isFull) << '"' << testCase.text << '"';
        EXPECT_EQ(GitObjectID{testCase.text}.isFullObjectID(), testCase.isFull)
            << '"' << testCase.text << '"';
    }
}

TEST(ObjectIDChecksTests, ContainsNonHexDigitFindsAnyByteOutsideTheDigits) {
    // Empty text has no byte outside the digits, so a false result does not by itself mean a full
    // ID.
    EXPECT_FALSE(containsNonHexDigit(""));
    EXPECT_FALSE(containsNonHexDigit("09afAF"));
    EXPECT_TRUE(containsNonHexDigit("09afAFg"));
    EXPECT_TRUE(containsNonHexDigit("\u0660"));
    // The length of 3 matters: as a plain literal the text would end after `a`, which is a digit,
    // and the result would be false.
    EXPECT_TRUE(containsNonHexDigit(std::string_view("a\0b", 3)));
}

} // namespace object_id_checks_tests
} // namespace vandrel
