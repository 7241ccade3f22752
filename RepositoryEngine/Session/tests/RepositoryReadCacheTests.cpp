/*
 * Checks the bookkeeping of RepositoryReadCache: which diffs stay, in what order of use, and how
 * many bytes of text they count for. Small builders make requests that differ in comparison or
 * path and documents of a chosen length, so counts and sums can be worked out by hand. The order
 * runs from least to most recently used, and eviction starts at the front once there are more than
 * 24 entries or more than 32 MiB of text. Later tests pass in refresh impacts and check what
 * survives. Lookups change the order too, so where a test places them matters.
 */
#include "RepositoryEngine/Session/RepositoryReadCache.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_read_cache_tests {

constexpr std::size_t mebibyte = 1024 * 1024;

// The context is fixed at three lines, so requests differ by comparison and path alone. Without a
// path the request covers the whole comparison, which makes it depend on every file in it.
DiffRequest diffOf(DiffComparison comparison, std::optional<std::string> path = std::nullopt) {
    return DiffRequest{.comparison = std::move(comparison),
                       .path = path ? std::optional(RepositoryPath::fromText(*path)) : std::nullopt,
                       .context = {DiffContext::Lines{3}}};
}

// Depends on both the working tree and the index, so a change to either makes it stale.
DiffRequest unstaged(std::optional<std::string> path = std::nullopt) {
    return diffOf({DiffComparison::WorktreeToIndex{}}, std::move(path));
}
// Compares the index with HEAD, so edits in the working tree leave it valid.
DiffRequest staged(std::optional<std::string> path = std::nullopt) {
    return diffOf({DiffComparison::IndexToHEAD{}}, std::move(path));
}
DiffRequest untracked(std::optional<std::string> path = std::nullopt) {
    return diffOf({DiffComparison::UntrackedFile{}}, std::move(path));
}
// A commit's content is fixed by its ID, so this diff outlives changes to files, index and HEAD; a
// configuration change is what drops it.
DiffRequest commitDiff(std::optional<std::string> path = std::nullopt) {
    return diffOf(
        {DiffComparison::Commit{.parent = std::nullopt, .commit = GitObjectID{std::string(40, 'a')}}},
        std::move(path));
}

// The n-th of many distinct requests.
DiffRequest numbered(int n) {
    // The path alone sets the requests apart. Equal numbers give equal requests, so a later
    // numbered(1) finds the entry stored under file1.
    return diffOf({DiffComparison::WorktreeToIndex{}}, "file" + std::to_string(n));
}

// The cache counts the length of the text, so bytes is exactly what one entry adds to diffBytes().
DiffDocument documentOfSize(std::size_t bytes) {
    return DiffDocument::make(std::string(bytes, 'x'), {});
}

TEST(RepositoryReadCacheTests, HitMovesTheRequestToTheMostRecentEnd) {
    RepositoryReadCache cache;
    cache.cacheDiff(documentOfSize(3), numbered(1));
    cache.cacheDiff(documentOfSize(5), numbered(2));
    ASSERT_EQ(cache.diffOrder(), (std::vector{numbered(1), numbered(2)}));

    const auto hit = cache.lookupDiff(numbered(1));
    ASSERT_TRUE(hit);
    // The two documents differ in length, so 3 also shows that the hit returned the document
    // stored for this request.
    EXPECT_EQ(hit->rawText().size(), 3u);
    EXPECT_EQ(cache.diffOrder(), (std::vector{numbered(2), numbered(1)}));
    // A miss leaves the order as it was and adds no name to it, unlike touchDiffCacheEntry.
    EXPECT_FALSE(cache.lookupDiff(numbered(3)));
    EXPECT_EQ(cache.diffOrder(), (std::vector{numbered(2), numbered(1)}));
}

TEST(RepositoryReadCacheTests, ReplacingAnEntryCountsOnlyTheNewText) {
    RepositoryReadCache cache;
    cache.cacheDiff(documentOfSize(100), numbered(1));
    cache.cacheDiff(documentOfSize(7), numbered(2));
    // The old 100 bytes must be taken off before the 40 are added: 7 + 40 = 47, where a plain
    // addition would give 147. Storing again also counts as a use, so the request moves behind
    // numbered(2).
    cache.cacheDiff(documentOfSize(40), numbered(1));
    EXPECT_EQ(cache.diffCount(), 2u);
    EXPECT_EQ(cache.diffBytes(), 47u);
    EXPECT_EQ(cache.diffOrder(), (std::vector{numbered(2), numbered(1)}));
}

TEST(RepositoryReadCacheTests, TwentyFifthEntryEvictsTheLeastRecentlyUsed) {
    RepositoryReadCache cache;
    for (int n = 1; n <= 24; ++n) {
        cache.cacheDiff(documentOfSize(10), numbered(n));
    }
    // Reading the first makes the second the least recently used.
    ASSERT_TRUE(cache.lookupDiff(numbered(1)));
    // The order is now 2 to 24 followed by 1, so the 25th entry pushes out 2 and leaves 24 entries
    // of 10 bytes.
    cache.cacheDiff(documentOfSize(10), numbered(25));

    EXPECT_EQ(cache.diffCount(), 24u);
    EXPECT_EQ(cache.diffBytes(), 240u);
    EXPECT_FALSE(cache.lookupDiff(numbered(2)));
    EXPECT_TRUE(cache.lookupDiff(numbered(1)));
    EXPECT_TRUE(cache.lookupDiff(numbered(25)));
}

TEST(RepositoryReadCacheTests, ByteLimitEvictsFromTheLeastRecentlyUsedEnd) {
    RepositoryReadCache cache;
    // 20 MiB fits by itself, but 20 + 13 = 33 MiB passes the limit of 32 MiB, so the older text
    // goes and 13 MiB remain, although just two entries were stored.
    cache.cacheDiff(documentOfSize(20 * mebibyte), numbered(1));
    cache.cacheDiff(documentOfSize(13 * mebibyte), numbered(2));
    EXPECT_FALSE(cache.lookupDiff(numbered(1)));
    EXPECT_TRUE(cache.lookupDiff(numbered(2)));
    EXPECT_EQ(cache.diffCount(), 1u);
    EXPECT_EQ(cache.diffBytes(), 13 * mebibyte);
}

TEST(RepositoryReadCacheTests, TextOverTheByteLimitIsNeverCachedAndOneAtTheLimitIs) {
    struct Case {
        std::size_t bytes;
        bool cached;
    };
    // 33,554,432 is 32 * 1024 * 1024, the limit itself; the other case is one byte above it.
    for (const Case& item : {Case{33'554'433, false}, Case{33'554'432, true}}) {
        SCOPED_TRACE(item.bytes);
        RepositoryReadCache cache;
        // Shows what the second text does to its neighbours. One that is too large is refused
        // before anything is evicted, so these 10 bytes stay. One exactly at the limit brings the
        // sum to 33,554,442, and this older entry has to go.
        cache.cacheDiff(documentOfSize(10), numbered(1));
        cache.cacheDiff(documentOfSize(item.bytes), numbered(2));
        EXPECT_EQ(cache.lookupDiff(numbered(2)).has_value(), item.cached);
        // A kept text of exactly the limit leaves room for nothing else.
        EXPECT_EQ(cache.lookupDiff(numbered(1)).has_value(), !item.cached);
        EXPECT_EQ(cache.diffBytes(), item.cached ? item.bytes : 10u);
    }
}

TEST(RepositoryReadCacheTests, TouchOfAnUncachedRequestCountsAgainstTheEntryLimit) {
    RepositoryReadCache cache;
    // Puts a name into the order with no document behind it. With 24 stored diffs that makes 25
    // names, so diffOrder() and diffCount() are checked separately.
    cache.touchDiffCacheEntry(numbered(0));
    for (int n = 1; n <= 24; ++n) {
        cache.cacheDiff(documentOfSize(1), numbered(n));
    }
    // The touched name was the oldest in the order and went first; every document stayed.
    EXPECT_EQ(cache.diffCount(), 24u);
    EXPECT_EQ(cache.diffOrder().size(), 24u);
    EXPECT_EQ(cache.diffOrder().front(), numbered(1));
}

// Each kind of diff must go when one of its two sides may have changed, and a request without a
// path goes as soon as a single file does.
TEST(RepositoryReadCacheTests, RefreshDropsExactlyTheDiffsItsImpactCanHaveChanged) {
    const std::vector<DiffRequest> all = {
        unstaged("a.txt"), unstaged("b.txt"), unstaged(), untracked("a.txt"),  untracked("b.txt"),
        untracked(),       staged("a.txt"),   staged(),   commitDiff("a.txt"), commitDiff()};
    RepositoryRefreshImpact pathA =
        RepositoryRefreshImpact::worktreeChange({RepositoryPath::fromText("a.txt")});
    RepositoryRefreshImpact pathAWithIndex = pathA;
    pathAWithIndex.indexChanged = true;
    // An empty set says that no file changed, which is why this case keeps all ten diffs.
    RepositoryRefreshImpact noPaths = RepositoryRefreshImpact::worktreeChange({});
    RepositoryRefreshImpact headOnly = noPaths;
    headOnly.headChanged = true;
    RepositoryRefreshImpact allPaths = noPaths;
    // Removing the set, instead of emptying it, means that any path may have changed.
    allPaths.worktreePaths.reset();

    struct Case {
        const char* name;
        RepositoryRefreshImpact impact;
        std::vector<DiffRequest> kept;
    };
    // A changed a.txt drops the unstaged and untracked diffs of a.txt and of the whole tree,
    // leaving six. With the index flag unstaged b.txt and both staged diffs go as well, leaving
    // three. A moved HEAD drops staged and unstaged diffs alike, leaving five.
    const std::vector<Case> cases = {
        {"a.txt changed",
         pathA,
         {unstaged("b.txt"), untracked("b.txt"), staged("a.txt"), staged(), commitDiff("a.txt"),
          commitDiff()}},
        {"a.txt and the index changed",
         pathAWithIndex,
         {untracked("b.txt"), commitDiff("a.txt"), commitDiff()}},
        {"nothing in the working tree changed",
         noPaths,
         {unstaged("a.txt"), unstaged("b.txt"), unstaged(), untracked("a.txt"), untracked("b.txt"),
          untracked(), staged("a.txt"), staged(), commitDiff("a.txt"), commitDiff()}},
        {"HEAD moved",
         headOnly,
         {untracked("a.txt"), untracked("b.txt"), untracked(), commitDiff("a.txt"), commitDiff()}},
        {"any path may have changed",
         allPaths,
         {staged("a.txt"), staged(), commitDiff("a.txt"), commitDiff()}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        RepositoryReadCache cache;
        // Ten entries of 2 bytes stay far below both limits, so whatever is absent later was
        // dropped by the invalidation and not by eviction.
        for (const DiffRequest& request : all) {
            cache.cacheDiff(documentOfSize(2), request);
        }
        cache.cacheOverview(DiffOverview{},
                            DiffOverviewRequest{.comparison = {DiffComparison::WorktreeToIndex{}}});
        cache.invalidateReadCaches(item.impact);

        // Built by filtering the insertion order, so the check also requires survivors to keep
        // their relative order, and the kept lists may be written in any order.
        std::vector<DiffRequest> expectedOrder;
        for (const DiffRequest& request : all) {
            if (std::find(item.kept.begin(), item.kept.end(), request) != item.kept.end()) {
                expectedOrder.push_back(request);
            }
        }
        EXPECT_EQ(cache.diffOrder(), expectedOrder);
        EXPECT_EQ(cache.diffCount(), item.kept.size());
        EXPECT_EQ(cache.diffBytes(), 2 * item.kept.size());
        // Overviews are for reviewed commits and outlive every refresh but a configuration change.
        EXPECT_EQ(cache.overviewCount(), 1u);
    }
}

TEST(RepositoryReadCacheTests, ConfigurationChangeEmptiesBothCaches) {
    RepositoryReadCache cache;
    cache.cacheDiff(documentOfSize(4), commitDiff());
    cache.cacheDiff(documentOfSize(4), staged());
    cache.cacheOverview(DiffOverview{}, DiffOverviewRequest{.comparison = commitDiff().comparison});
    RepositoryRefreshImpact impact = RepositoryRefreshImpact::worktreeChange({});
    // Replaces the component set. The path set is empty, and such an impact drops nothing in the
    // test above, so the configuration component alone must clear both caches, even the diff of a
    // fixed commit.
    impact.components = {RepositoryRefreshComponent::configuration};
    cache.invalidateReadCaches(impact);
    EXPECT_EQ(cache.diffCount(), 0u);
    EXPECT_EQ(cache.diffBytes(), 0u);
    EXPECT_TRUE(cache.diffOrder().empty());
    EXPECT_EQ(cache.overviewCount(), 0u);
}

} // namespace repository_read_cache_tests
} // namespace vandrel
