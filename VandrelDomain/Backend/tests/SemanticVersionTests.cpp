/*
 * Pins down how a version is read out of free text, compared, printed, hashed and stored as JSON.
 * The text cases go through `SemanticVersion::parse`, which gives an empty optional unless at
 * least two numbers convert, and reads a missing patch as 0. The JSON cases go through the coder's
 * templates, so they exercise its record rules as well. The tests share no state and can run in
 * any order.
 */
#include "VandrelDomain/Backend/SemanticVersion.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace vandrel {
namespace semantic_version_tests {

// Words, spaces, repeated dots and leading zeros around a run do not matter. In "2.45.1.windows.1"
// the fourth run is ignored, and "2" alone fails because a minor number is required.
TEST(SemanticVersionTests, ParsesTheFirstThreeNumericRuns) {
    const struct {
        std::string text;
        std::optional<SemanticVersion> version;
    } cases[] = {
        {"2.39.5 (Apple Git-154)", SemanticVersion{2, 39, 5}},
        {"git version 2.39.5 (Apple Git-154)\n", SemanticVersion{2, 39, 5}},
        {"2.39", SemanticVersion{2, 39, 0}},
        {"2.45.1.windows.1", SemanticVersion{2, 45, 1}},
        {"2..39", SemanticVersion{2, 39, 0}},
        {"02.039.005", SemanticVersion{2, 39, 5}},
        {"2.50.0-rc1", SemanticVersion{2, 50, 0}},
        {"git-lfs/3.7.1 (GitHub; linux amd64; go 1.22)", SemanticVersion{3, 7, 1}},
        {"  v1 - 2 ", SemanticVersion{1, 2, 0}},
        {"2", std::nullopt},
        {"git version", std::nullopt},
        {"", std::nullopt},
        {"no digits here", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(SemanticVersion::parse(testCase.text), testCase.version) << testCase.text;
    }
}

TEST(SemanticVersionTests, DropsRunsThatDoNotConvertWithoutMovingLaterRunsUp) {
    const std::string twentyNines(20, '9');
    // Twenty nines do not fit in 64 bits. The dropped run still uses up one of the three places,
    // so 1 becomes the minor number and nothing is left for the patch.
    EXPECT_EQ(SemanticVersion::parse("2." + twentyNines + ".1"), (SemanticVersion{2, 1, 0}));
    // Arabic-Indic digits are numeric characters, but not ASCII: the run is dropped and the third run
    // becomes the minor number.
    EXPECT_EQ(SemanticVersion::parse("2.\xD9\xA3\xD9\xA9.5"), (SemanticVersion{2, 5, 0}));
    // Superscripts and fractions are numeric characters too, and join the run they touch.
    EXPECT_EQ(SemanticVersion::parse("2.3\xC2\xB2.4.5"), (SemanticVersion{2, 4, 0}));
    EXPECT_EQ(SemanticVersion::parse("\xC2\xBD 7 8"), (SemanticVersion{7, 8, 0}));
    // A digit with a combining mark is one numeric character whose run does not convert.
    EXPECT_EQ(SemanticVersion::parse("2.3\xCC\x81.4"), (SemanticVersion{2, 4, 0}));
    // Only the first three runs count, even when some of them are dropped.
    EXPECT_EQ(SemanticVersion::parse("1.\xD9\xA3.\xD9\xA4.5"), std::nullopt);
}

TEST(SemanticVersionTests, AcceptsNumbersUpToTheLargestSigned64BitInteger) {
    const auto largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(SemanticVersion::parse("9223372036854775807.1"), (SemanticVersion{largest, 1, 0}));
    // One above the largest value, so the first run is dropped and 1 and 2 become major and minor.
    EXPECT_EQ(SemanticVersion::parse("9223372036854775808.1.2"), (SemanticVersion{1, 2, 0}));
    // Leading zeros do not count towards the limit: this long run converts because its value is
    // 42.
    EXPECT_EQ(SemanticVersion::parse("000000000000000000000000042.1"), (SemanticVersion{42, 1, 0}));
}

TEST(SemanticVersionTests, OrdersByMajorThenMinorThenPatch) {
    const SemanticVersion ascending[] = {{1, 99, 99}, {2, 38, 99}, {2, 39, 0},
                                         {2, 39, 1},  {2, 40, 0},  {3, 0, 0}};
    // Six versions give fifteen pairs. The list must stay strictly ascending, since each earlier
    // entry is checked against every later one.
    for (std::size_t lower = 0; lower < std::size(ascending); ++lower) {
        for (std::size_t upper = lower + 1; upper < std::size(ascending); ++upper) {
            EXPECT_LT(ascending[lower], ascending[upper]);
            EXPECT_LE(ascending[lower], ascending[upper]);
            EXPECT_GT(ascending[upper], ascending[lower]);
            EXPECT_GE(ascending[upper], ascending[lower]);
        }
    }
    const SemanticVersion value{2, 39, 0};
    const SemanticVersion same{2, 39, 0};
    EXPECT_FALSE(value < same);
    EXPECT_FALSE(value > same);
    EXPECT_TRUE(value <= same && value >= same);
    EXPECT_LT((SemanticVersion{-1, 0, 0}), (SemanticVersion{0, 0, 0}));
}

TEST(SemanticVersionTests, DescriptionAlwaysShowsThePatch) {
    EXPECT_EQ(SemanticVersion::parse("2.39")->description(), "2.39.0");
    EXPECT_EQ((SemanticVersion{2, 45, 1}).description(), "2.45.1");
    EXPECT_EQ((SemanticVersion{-1, 0, -7}).description(), "-1.0.-7");
}

TEST(SemanticVersionTests, EqualValuesHashAlike) {
    EXPECT_EQ(std::hash<SemanticVersion>{}(SemanticVersion{2, 39, 5}),
              std::hash<SemanticVersion>{}(SemanticVersion{2, 39, 5}));
    // Compares the values, not their hashes: different values may share a hash, so unequal hashes
    // can not be demanded.
    EXPECT_NE((SemanticVersion{2, 39, 5}), (SemanticVersion{2, 39, 4}));
}

TEST(SemanticVersionTests, JSONFormIsAnObjectOfThreeRequiredNumbers) {
    EXPECT_EQ(encodeJSONText(SemanticVersion{2, 39, 5}), R"({"major":2,"minor":39,"patch":5})");
    EXPECT_EQ(decodeJSONText<SemanticVersion>(R"({"patch":-3,"major":1,"minor":0})"),
              (SemanticVersion{1, 0, -3}));
    // In turn: a missing patch, a string where a number belongs, a fraction, and an array instead
    // of an object.
    for (const char* text : {R"({"major":2,"minor":39})", R"({"major":2,"minor":"39","patch":0})",
                             R"({"major":2.5,"minor":39,"patch":0})", "[2,39,0]"}) {
        EXPECT_THROW((void)decodeJSONText<SemanticVersion>(text), DecodingError) << text;
    }
}

} // namespace semantic_version_tests
} // namespace vandrel
