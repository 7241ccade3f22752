#include "VandrelPlatform/TextComparison.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace text_comparison_tests {

TEST(TextComparisonTests, OrdersLikeAFileBrowser) {
    struct Case {
        std::string_view lhs;
        std::string_view rhs;
        std::weak_ordering expected;
    };
    const Case cases[] = {
        {"Repo9", "Repo10", std::weak_ordering::less},
        {"group 2", "Group 10", std::weak_ordering::less},
        {"Alpha", "beta", std::weak_ordering::less},
        {"alpha", "ALPHA", std::weak_ordering::equivalent},
        {"/r/Repo9", "/r/Repo10", std::weak_ordering::less},
        {"e", "é", std::weak_ordering::less},
        // Ill-formed bytes compare as the replacement character, against well-formed and ill-formed text.
        {"Repo9\xff", "Repo10", std::weak_ordering::less},
        {"x\xff", "x\xef\xbf\xbd", std::weak_ordering::equivalent},
        {"B\xff", "a\xfe", std::weak_ordering::greater},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(localizedStandardCompare(testCase.lhs, testCase.rhs), testCase.expected)
            << testCase.lhs << " vs " << testCase.rhs;
    }
}

TEST(TextComparisonTests, FoldsCaseAndDiacriticsWithoutALocale) {
    EXPECT_EQ(caseAndDiacriticFolded("Work"), caseAndDiacriticFolded("wórk"));
    EXPECT_EQ(caseAndDiacriticFolded("WORK"), "work");
    EXPECT_NE(caseAndDiacriticFolded("Work"), caseAndDiacriticFolded("Worker"));
}

} // namespace text_comparison_tests
} // namespace vandrel
