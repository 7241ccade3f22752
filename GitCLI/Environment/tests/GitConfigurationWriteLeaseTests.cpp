/*
 * Checks that the end action of a write lease runs one time, whether several threads end the
 * lease, it is ended again later, or its last holder simply lets go. It also fixes the two
 * sentences an access issue reports and its equality by kind.
 */
#include "GitCLI/Environment/GitConfigurationWriteLease.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vandrel {
namespace git_configuration_write_lease_tests {

TEST(GitConfigurationWriteLeaseTests, EndsExactlyOnceHoweverManyPathsEndIt) {
    // Atomic because the action runs on whichever of the eight threads ends the lease first.
    std::atomic<int> ends = 0;
    {
        const auto lease = GitConfigurationWriteLease::make([&] { ++ends; });
        EXPECT_TRUE(lease->isActive());
        std::vector<std::jthread> enders;
        for (int index = 0; index < 8; ++index) {
            enders.emplace_back([lease] { lease->end(); });
        }
        // Destroying a jthread joins it, so all eight calls have returned before the lease is
        // checked.
        enders.clear();
        EXPECT_FALSE(lease->isActive());
        lease->end();
    }
    // Eight threads, one repeated call and the release at the end of the scope still give one run.
    EXPECT_EQ(ends, 1);

    // Letting the last holder go ends a lease nobody ended.
    {
        const auto lease = GitConfigurationWriteLease::make([&] { ++ends; });
    }
    EXPECT_EQ(ends, 2);
    // A lease without an end action ends quietly.
    GitConfigurationWriteLease::make()->end();
}

TEST(GitConfigurationWriteLeaseTests, IssuesDescribeThemselvesWithTheirSentences) {
    using Kind = GitConfigurationWriteAccessIssue::Kind;
    const GitConfigurationWriteAccessIssue cancelled(Kind::cancelled);
    const GitConfigurationWriteAccessIssue unavailable(Kind::unavailable);
    EXPECT_STREQ(cancelled.what(), "Global Git settings were not changed. Folder access was cancelled.");
    EXPECT_STREQ(
        unavailable.what(),
        "Global Git settings were not changed. Grant access to their containing folder and try again.");
    EXPECT_EQ(cancelled, GitConfigurationWriteAccessIssue(Kind::cancelled));
    EXPECT_FALSE(cancelled == unavailable);
}

} // namespace git_configuration_write_lease_tests
} // namespace vandrel
