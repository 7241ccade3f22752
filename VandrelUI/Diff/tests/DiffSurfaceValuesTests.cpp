/*
 * Pins the plain value rules behind the diff view, with no widget built: where a scroll origin may
 * lie, when a drawn revision is reported, how scope titles and hunk headers read, and which file
 * is next. The gate alone keeps state between calls, so its test depends on call order.
 */
#include "VandrelUI/Diff/DiffSurfaceValues.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vandrel {
namespace diff_surface_values_tests {

TEST(DiffSurfaceValuesTests, ClampsTheScrollOriginToTheDocument) {
    struct Case {
        double x, y, documentWidth, documentHeight, viewportWidth, viewportHeight;
        std::pair<double, double> expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // The furthest origin is document minus viewport: 400 - 300 gives 100, 1000 - 200 gives 800. A
    // smaller document yields 0, NaN becomes 0, and an infinite viewport takes nothing off,
    // leaving 1000.
    for (const Case& c :
         {Case{500, 900, 400, 1000, 300, 200, {100, 800}}, Case{-5, 10, 100, 50, 300, 200, {0, 0}},
          Case{std::nan(""), 10, 1000, 1000, 300, 200, {0, 10}},
          Case{0, 5000, 100, 1000, 100, infinity, {0, 1000}}}) {
        EXPECT_EQ(clampedScrollOrigin(c.x, c.y, c.documentWidth, c.documentHeight, c.viewportWidth,
                                      c.viewportHeight),
                  c.expected);
    }
}

TEST(DiffSurfaceValuesTests, GateReportsEachArmedRevisionOnce) {
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    DiffVisibleDrawGate gate;
    gate.arm(first, true);
    // Neither a foreign revision nor a false flag uses up the armed one, so the claim after them
    // still succeeds.
    EXPECT_FALSE(gate.claim(second, true));
    EXPECT_FALSE(gate.claim(first, false));
    EXPECT_TRUE(gate.claim(first, true));
    EXPECT_FALSE(gate.claim(first, true));
    // Hidden or loading forgets the revision; armed again, its next draw is reported again.
    gate.arm(first, false);
    gate.arm(first, true);
    EXPECT_TRUE(gate.claim(first, true));
}

TEST(DiffSurfaceValuesTests, ShortensScopesAndCleansHunkHeaders) {
    EXPECT_EQ(shortScopeTitle("SAVED STAGED \u00B7 HEAD \u2192 INDEX"), "READ ONLY");
    EXPECT_EQ(shortScopeTitle("UNTRACKED \u00B7 FULL FILE"), "UNTRACKED");
    EXPECT_EQ(shortScopeTitle("UNSTAGED \u00B7 INDEX \u2192 WORKTREE"), "UNSTAGED");
    // Matching is case-sensitive, and unrecognised titles fall back to READ ONLY.
    EXPECT_EQ(shortScopeTitle("unstaged changes"), "READ ONLY");
    EXPECT_EQ(hunkHeaderLabel("@@ -1,2 +1,3 @@"), QStringLiteral("-1,2 +1,3"));
    // The spaces on both sides of the closing marker survive, hence two before the function.
    EXPECT_EQ(hunkHeaderLabel("@@ -1 +1 @@ int main()"), QStringLiteral("-1 +1  int main()"));
    EXPECT_EQ(hunkHeaderLabel("\tplain\t"), QStringLiteral("plain"));
}

TEST(DiffSurfaceValuesTests, AdjacentPathStopsAtTheEnds) {
    const std::vector<RepositoryPath> paths{RepositoryPath::fromText("a"), RepositoryPath::fromText("b")};
    EXPECT_EQ(adjacentFilePath(paths, RepositoryPath::fromText("a"), 1), RepositoryPath::fromText("b"));
    EXPECT_EQ(adjacentFilePath(paths, RepositoryPath::fromText("b"), 1), std::nullopt);
    EXPECT_EQ(adjacentFilePath(paths, RepositoryPath::fromText("a"), -1), std::nullopt);
    // With no current position, a single step enters from the end it moves away from; a step of 2
    // finds nothing.
    EXPECT_EQ(adjacentFilePath(paths, RepositoryPath::fromText("gone"), -1), RepositoryPath::fromText("b"));
    EXPECT_EQ(adjacentFilePath(paths, std::nullopt, 1), RepositoryPath::fromText("a"));
    EXPECT_EQ(adjacentFilePath(paths, std::nullopt, 2), std::nullopt);
}

} // namespace diff_surface_values_tests
} // namespace vandrel
