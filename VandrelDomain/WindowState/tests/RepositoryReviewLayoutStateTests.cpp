/*
 * Checks how a review layout's two sizes are defaulted, brought into range, coded as JSON and
 * hashed. normalized() replaces a size that is not finite with its default and moves a finite one
 * to the limit it passed. Decoding stores what it reads, so code that needs sizes in range has to
 * normalize after decoding. The version comes through normalization unchanged.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WindowState/RepositoryReviewLayoutState.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vandrel {
namespace repository_review_layout_state_tests {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

TEST(RepositoryReviewLayoutStateTests, DefaultIsVersionOneWithRailAndShelfSizes) {
    EXPECT_EQ(RepositoryReviewLayoutState{},
              (RepositoryReviewLayoutState{.version = 1, .railWidth = 200, .shelfHeight = 116}));
}

// The rail is raised to 120 but not lowered in these cases, so 20,000 stays, while the shelf is
// held to 80 through 180 and 500 becomes 180. Infinity counts as unusable rather than as very
// large: the shelf gets its default 116, not 180.
TEST(RepositoryReviewLayoutStateTests, NormalizationBringsSizesIntoRangeAndKeepsVersion) {
    const struct {
        RepositoryReviewLayoutState layout;
        RepositoryReviewLayoutState expected;
    } cases[] = {
        {{.version = 1, .railWidth = 50, .shelfHeight = 10},
         {.version = 1, .railWidth = 120, .shelfHeight = 80}},
        {{.version = 1, .railWidth = notANumber, .shelfHeight = infinity},
         {.version = 1, .railWidth = 200, .shelfHeight = 116}},
        {{.version = 1, .railWidth = -infinity, .shelfHeight = -infinity},
         {.version = 1, .railWidth = 200, .shelfHeight = 116}},
        {{.version = 1, .railWidth = 900, .shelfHeight = 150},
         {.version = 1, .railWidth = 900, .shelfHeight = 150}},
        {{.version = 1, .railWidth = 119.5, .shelfHeight = 80},
         {.version = 1, .railWidth = 120, .shelfHeight = 80}},
        {{.version = 1, .railWidth = 20'000, .shelfHeight = 500},
         {.version = 1, .railWidth = 20'000, .shelfHeight = 180}},
        {{.version = 1, .railWidth = -5, .shelfHeight = -3},
         {.version = 1, .railWidth = 120, .shelfHeight = 80}},
        {{.version = 3, .railWidth = 300, .shelfHeight = 100},
         {.version = 3, .railWidth = 300, .shelfHeight = 100}},
    };
    for (const auto& testCase : cases) {
        const auto normalized = testCase.layout.normalized();
        EXPECT_EQ(normalized, testCase.expected)
            << testCase.layout.railWidth << " " << testCase.layout.shelfHeight;
        // A second pass must change nothing. A NaN left in a size would also fail here, since NaN
        // is unequal to itself.
        EXPECT_EQ(normalized.normalized(), normalized);
    }
}

TEST(RepositoryReviewLayoutStateTests, JSONRoundTripAndRequiredKeys) {
    const RepositoryReviewLayoutState layout{.version = 2, .railWidth = 310.5, .shelfHeight = 144.25};
    // Both fractions have exact binary forms, so the text can be compared literally.
    EXPECT_EQ(encodeJSONText(layout), R"({"railWidth":310.5,"shelfHeight":144.25,"version":2})");
    EXPECT_EQ(decodeJSONText<RepositoryReviewLayoutState>(encodeJSONText(layout)), layout);
    // Decoding stores values out of range as they are; only normalization moves them.
    EXPECT_EQ(decodeJSONText<RepositoryReviewLayoutState>(R"({"version":1,"railWidth":5,"shelfHeight":999})"),
              (RepositoryReviewLayoutState{.version = 1, .railWidth = 5, .shelfHeight = 999}));
    // railWidth is missing, and no default stands in for it at this level.
    EXPECT_THROW((void)decodeJSONText<RepositoryReviewLayoutState>(R"({"version":1,"shelfHeight":100})"),
                 DecodingError);
}

// The two zeros differ in their sign bit, so a hash over the raw bytes would break the rule that
// equal values hash alike.
TEST(RepositoryReviewLayoutStateTests, ZeroAndNegativeZeroAreEqualAndHashAlike) {
    const RepositoryReviewLayoutState positive{.version = 1, .railWidth = 0.0, .shelfHeight = 100};
    const RepositoryReviewLayoutState negative{.version = 1, .railWidth = -0.0, .shelfHeight = 100};
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<RepositoryReviewLayoutState>{}(positive),
              std::hash<RepositoryReviewLayoutState>{}(negative));
}

} // namespace repository_review_layout_state_tests
} // namespace vandrel
