#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WindowState/RepositoryReviewLayoutState.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vandrel {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

TEST(RepositoryReviewLayoutStateTests, DefaultIsVersionOneWithRailAndShelfSizes) {
    EXPECT_EQ(RepositoryReviewLayoutState{}, (RepositoryReviewLayoutState{1, 200, 116}));
}

TEST(RepositoryReviewLayoutStateTests, NormalizationBringsSizesIntoRangeAndKeepsVersion) {
    const struct {
        RepositoryReviewLayoutState layout;
        RepositoryReviewLayoutState expected;
    } cases[] = {
        {{1, 50, 10}, {1, 120, 80}},
        {{1, notANumber, infinity}, {1, 200, 116}},
        {{1, -infinity, -infinity}, {1, 200, 116}},
        {{1, 900, 150}, {1, 900, 150}},
        {{1, 119.5, 80}, {1, 120, 80}},
        {{1, 20'000, 500}, {1, 20'000, 180}},
        {{1, -5, -3}, {1, 120, 80}},
        {{3, 300, 100}, {3, 300, 100}},
    };
    for (const auto& testCase : cases) {
        const auto normalized = testCase.layout.normalized();
        EXPECT_EQ(normalized, testCase.expected)
            << testCase.layout.railWidth << " " << testCase.layout.shelfHeight;
        EXPECT_EQ(normalized.normalized(), normalized);
    }
}

TEST(RepositoryReviewLayoutStateTests, JSONRoundTripAndRequiredKeys) {
    const RepositoryReviewLayoutState layout{2, 310.5, 144.25};
    EXPECT_EQ(encodeJSONText(layout), R"({"railWidth":310.5,"shelfHeight":144.25,"version":2})");
    EXPECT_EQ(decodeJSONText<RepositoryReviewLayoutState>(encodeJSONText(layout)), layout);
    // Decoding stores values out of range as they are; only normalization moves them.
    EXPECT_EQ(decodeJSONText<RepositoryReviewLayoutState>(R"({"version":1,"railWidth":5,"shelfHeight":999})"),
              (RepositoryReviewLayoutState{1, 5, 999}));
    EXPECT_THROW((void)decodeJSONText<RepositoryReviewLayoutState>(R"({"version":1,"shelfHeight":100})"),
                 DecodingError);
}

TEST(RepositoryReviewLayoutStateTests, ZeroAndNegativeZeroAreEqualAndHashAlike) {
    const RepositoryReviewLayoutState positive{1, 0.0, 100};
    const RepositoryReviewLayoutState negative{1, -0.0, 100};
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<RepositoryReviewLayoutState>{}(positive),
              std::hash<RepositoryReviewLayoutState>{}(negative));
}

} // namespace
} // namespace vandrel
