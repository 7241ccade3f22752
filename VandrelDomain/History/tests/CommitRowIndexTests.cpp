#include "VandrelDomain/History/CommitRowIndex.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace commit_row_index_tests {

GitObjectID numbered(std::size_t number) {
    char id[41];
    std::snprintf(id, sizeof id, "%040zx", number);
    return GitObjectID{std::string(id)};
}

// Rows are found by ID through growth of the table, a commit listed twice is found at its first row,
// and an ID never added (or added before a clear) is not found.
TEST(CommitRowIndexTests, FindsTheFirstRowOfEachCommitAsTheTableGrows) {
    std::vector<GitObjectID> rows;
    CommitRowIndex index;
    const auto idOf = [&rows](std::size_t row) -> const GitObjectID& { return rows.at(row); };
    EXPECT_FALSE(index.find(numbered(1), idOf));
    for (std::size_t number = 0; number < 5000; ++number) {
        rows.push_back(numbered(number));
        // Every hundredth commit comes again further down.
        if (number % 100 == 99) {
            rows.push_back(numbered(number - 50));
        }
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        index.insert(rows[row], row);
    }
    EXPECT_EQ(index.size(), rows.size());
    for (const std::size_t number : {std::size_t{0}, std::size_t{49}, std::size_t{1234}, std::size_t{4999}}) {
        const std::optional<std::size_t> row = index.find(numbered(number), idOf);
        ASSERT_TRUE(row) << number;
        EXPECT_EQ(rows[*row], numbered(number));
        // The first of its rows.
        for (std::size_t earlier = 0; earlier < *row; ++earlier) {
            ASSERT_NE(rows[earlier], numbered(number)) << number;
        }
    }
    EXPECT_EQ(index.find(numbered(49), idOf), std::optional<std::size_t>(49));
    EXPECT_FALSE(index.find(numbered(5000), idOf));
    EXPECT_FALSE(index.find(GitObjectID{"not an id"}, idOf));

    index.clear();
    EXPECT_EQ(index.size(), 0U);
    EXPECT_FALSE(index.find(numbered(0), idOf));
}

} // namespace commit_row_index_tests
} // namespace vandrel
