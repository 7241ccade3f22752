#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/History/CommitGraphLayout.hpp"
#include "VandrelDomain/History/CommitHistoryList.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace commit_graph_layout_tests {

CommitSummary commit(std::string id, std::vector<std::string> parents = {}) {
    CommitSummary summary;
    summary.objectID = GitObjectID{std::move(id)};
    for (std::string& parent : parents) {
        summary.parentIDs.push_back(GitObjectID{std::move(parent)});
    }
    return summary;
}

struct RowShape {
    std::int64_t nodeLane = 0;
    bool hasIncomingEdge = false;
    std::vector<CommitGraphEdge> passThroughEdges = {};
    std::vector<CommitGraphEdge> parentEdges = {};
    std::int64_t laneCount = 1;
};

CommitGraphRow row(std::string id, RowShape shape) {
    return {.commitID = GitObjectID{std::move(id)},
            .nodeLane = shape.nodeLane,
            .hasIncomingEdge = shape.hasIncomingEdge,
            .passThroughEdges = std::move(shape.passThroughEdges),
            .parentEdges = std::move(shape.parentEdges),
            .laneCount = shape.laneCount};
}

CommitGraphEdge edge(std::int64_t fromLane, std::int64_t toLane, std::string colorKey) {
    return {.fromLane = fromLane, .toLane = toLane, .colorKey = GitObjectID{std::move(colorKey)}};
}

std::string describe(const CommitGraphRow& row) {
    std::string text = row.commitID.rawValue + " node " + std::to_string(row.nodeLane) +
                       (row.hasIncomingEdge ? " incoming" : "") + " lanes " + std::to_string(row.laneCount);
    for (const auto* edges : {&row.passThroughEdges, &row.parentEdges}) {
        text += edges == &row.parentEdges ? " | parents" : " | through";
        for (const CommitGraphEdge& edge : *edges) {
            text += " " + std::to_string(edge.fromLane) + "->" + std::to_string(edge.toLane) + ":" +
                    edge.colorKey.rawValue;
        }
    }
    return text;
}

// Checks a layout against every rule of lane assignment, reading the lanes back from the drawing alone:
// the lanes at the bottom of a row are where its edges end, and they are the lanes at the top of the next
// row (plus one opened at the right for a commit that nothing awaits). Nothing else is assumed of the
// commits, so any order and any IDs can be checked. Returns the lanes left open below the last row.
std::vector<std::string_view> expectFollowsLaneRules(std::span<const CommitSummary> commits,
                                                     const CommitGraphLayout& layout) {
    EXPECT_EQ(layout.rows.size(), commits.size());
    std::vector<std::string_view> lanes;
    std::int64_t largestLaneCount = 1;
    const bool failedBefore = ::testing::Test::HasFailure();
    const auto laneOf = [](const std::vector<std::string_view>& lanes, std::string_view id) {
        return static_cast<std::size_t>(std::find(lanes.begin(), lanes.end(), id) - lanes.begin());
    };
    const auto expectEdge = [](const CommitGraphEdge& edge, std::size_t fromLane, std::size_t toLane,
                               std::string_view colorKey) {
        EXPECT_TRUE(edge.fromLane == static_cast<std::int64_t>(fromLane) &&
                    edge.toLane == static_cast<std::int64_t>(toLane) && edge.colorKey.rawValue == colorKey)
            << "expected " << fromLane << "->" << toLane << ":" << colorKey;
    };
    for (std::size_t index = 0; index < std::min(commits.size(), layout.rows.size()); ++index) {
        const CommitSummary& commit = commits[index];
        const CommitGraphRow& row = layout.rows[index];
        EXPECT_EQ(row.commitID, commit.objectID);

        // The node sits in the lane awaiting the commit, or in a new lane at the right.
        std::vector<std::string_view> top = lanes;
        const std::size_t node = laneOf(top, commit.objectID.rawValue);
        EXPECT_EQ(row.hasIncomingEdge, node < top.size());
        if (node == top.size()) {
            top.push_back(commit.objectID.rawValue);
        }
        if (row.nodeLane != static_cast<std::int64_t>(node)) {
            ADD_FAILURE() << "node lane " << node << " expected in row " << index << ": " << describe(row);
            return {};
        }

        // The bottom: the top without the node's lane, with each parent that no other lane awaits
        // inserted side by side at the node, in parent order, once.
        std::vector<std::string_view> bottom = top;
        bottom.erase(bottom.begin() + static_cast<std::ptrdiff_t>(node));
        std::size_t insertion = node;
        for (const GitObjectID& parent : commit.parentIDs) {
            if (laneOf(bottom, parent.rawValue) == bottom.size()) {
                bottom.insert(bottom.begin() + static_cast<std::ptrdiff_t>(insertion++), parent.rawValue);
            }
        }
        const std::size_t openedCount = insertion - node;

        // Every other lane of the top passes through, in lane order, keeping its key; lanes left of the
        // node stay, lanes right of it move by the opened lanes less the node's.
        EXPECT_EQ(row.passThroughEdges.size(), top.size() - 1);
        for (std::size_t position = 0; position < std::min(row.passThroughEdges.size(), top.size() - 1);
             ++position) {
            const std::size_t fromLane = position < node ? position : position + 1;
            const std::size_t toLane = fromLane < node ? fromLane : fromLane - 1 + openedCount;
            expectEdge(row.passThroughEdges[position], fromLane, toLane, top[fromLane]);
        }

        // One edge per listed parent from the node, into the lane that now awaits it.
        EXPECT_EQ(row.parentEdges.size(), commit.parentIDs.size());
        for (std::size_t position = 0; position < std::min(row.parentEdges.size(), commit.parentIDs.size());
             ++position) {
            const std::string_view parent = commit.parentIDs[position].rawValue;
            expectEdge(row.parentEdges[position], node, laneOf(bottom, parent), parent);
        }

        // The edges end in every lane of the bottom and in nothing else, and no two lines of different
        // keys meet: the drawing continues without a gap into the next row.
        std::vector<std::optional<std::string_view>> ends(bottom.size());
        for (const auto* edges : {&row.passThroughEdges, &row.parentEdges}) {
            for (const CommitGraphEdge& edge : *edges) {
                if (edge.toLane < 0 || edge.toLane >= static_cast<std::int64_t>(ends.size())) {
                    ADD_FAILURE() << "edge ends outside the lanes in row " << index << ": " << describe(row);
                    return {};
                }
                auto& end = ends[static_cast<std::size_t>(edge.toLane)];
                EXPECT_TRUE(!end || *end == edge.colorKey.rawValue)
                    << "two lines meet in lane " << edge.toLane;
                end = edge.colorKey.rawValue;
            }
        }
        for (std::size_t lane = 0; lane < ends.size(); ++lane) {
            EXPECT_TRUE(ends[lane] == bottom[lane]) << "lane " << lane;
        }
        EXPECT_EQ(std::unordered_set<std::string_view>(bottom.begin(), bottom.end()).size(), bottom.size())
            << "two lanes await the same commit";

        const auto laneCount =
            static_cast<std::int64_t>(std::max({top.size(), bottom.size(), std::size_t{1}}));
        EXPECT_EQ(row.laneCount, laneCount);
        largestLaneCount = std::max(largestLaneCount, laneCount);
        lanes = std::move(bottom);
        if (!failedBefore && ::testing::Test::HasFailure()) {
            ADD_FAILURE() << "in row " << index << ": " << describe(row);
            return lanes;
        }
    }
    EXPECT_EQ(layout.maximumLaneCount, largestLaneCount);
    return lanes;
}

// For commits with distinct IDs, each listed before its parents: a line leads into a commit exactly when
// an earlier commit names it as a parent, and the lanes left open below the last row are exactly the
// parents that are not in the list.
void expectFollowsLinesOfDescent(std::span<const CommitSummary> commits, const CommitGraphLayout& layout) {
    const std::vector<std::string_view> openLanes = expectFollowsLaneRules(commits, layout);
    std::unordered_set<std::string_view> listed;
    std::unordered_set<std::string_view> named;
    for (const CommitSummary& commit : commits) {
        listed.insert(commit.objectID.rawValue);
    }
    std::set<std::string_view> missingParents;
    for (std::size_t index = 0; index < commits.size(); ++index) {
        EXPECT_EQ(layout.rows[index].hasIncomingEdge, named.contains(commits[index].objectID.rawValue))
            << index;
        for (const GitObjectID& parent : commits[index].parentIDs) {
            named.insert(parent.rawValue);
            if (!listed.contains(parent.rawValue)) {
                missingParents.insert(parent.rawValue);
            }
        }
    }
    EXPECT_EQ(std::set<std::string_view>(openLanes.begin(), openLanes.end()), missingParents);
}

// `git log --format='%H %P'` read back: one commit per line, its parents after it.
std::vector<CommitSummary> readCommitLines(std::string_view text) {
    std::vector<CommitSummary> commits;
    while (!text.empty()) {
        const std::size_t lineEnd = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(std::min(lineEnd + 1, text.size()));
        std::vector<std::string> words;
        while (!line.empty()) {
            const std::size_t wordEnd = std::min(line.find(' '), line.size());
            if (wordEnd > 0) {
                words.emplace_back(line.substr(0, wordEnd));
            }
            line.remove_prefix(std::min(wordEnd + 1, line.size()));
        }
        if (!words.empty()) {
            std::string id = std::move(words.front());
            words.erase(words.begin());
            commits.push_back(commit(std::move(id), std::move(words)));
        }
    }
    return commits;
}

TEST(CommitGraphLayoutTests, LaysOutTheShapesOfHistory) {
    const struct {
        const char* name;
        std::vector<CommitSummary> commits;
        std::vector<CommitGraphRow> rows;
        std::int64_t maximumLaneCount;
    } cases[] = {
        {"empty list", {}, {}, 1},
        {"single root", {commit("A")}, {row("A", {.laneCount = 1})}, 1},
        {"linear history down to its root",
         {commit("C", {"B"}), commit("B", {"A"}), commit("A")},
         {row("C", {.parentEdges = {edge(0, 0, "B")}, .laneCount = 1}),
          row("B", {.hasIncomingEdge = true, .parentEdges = {edge(0, 0, "A")}, .laneCount = 1}),
          row("A", {.hasIncomingEdge = true, .laneCount = 1})},
         1},
        {"parent of the last commit beyond the list",
         {commit("B", {"A"}), commit("A", {"X"})},
         {row("B", {.parentEdges = {edge(0, 0, "A")}, .laneCount = 1}),
          row("A", {.hasIncomingEdge = true, .parentEdges = {edge(0, 0, "X")}, .laneCount = 1})},
         1},
        {"two tips before their common parent",
         {commit("T1", {"P"}), commit("T2", {"P"}), commit("P")},
         {row("T1", {.parentEdges = {edge(0, 0, "P")}, .laneCount = 1}),
          row("T2", {.nodeLane = 1,
                     .passThroughEdges = {edge(0, 0, "P")},
                     .parentEdges = {edge(1, 0, "P")},
                     .laneCount = 2}),
          row("P", {.hasIncomingEdge = true, .laneCount = 1})},
         2},
        {"merge in a middle lane opens a lane and pushes the lanes to its right",
         {commit("A", {"a"}), commit("B", {"M"}), commit("C", {"c"}), commit("M", {"P1", "P2"})},
         {row("A", {.parentEdges = {edge(0, 0, "a")}, .laneCount = 1}),
          row("B", {.nodeLane = 1,
                    .passThroughEdges = {edge(0, 0, "a")},
                    .parentEdges = {edge(1, 1, "M")},
                    .laneCount = 2}),
          row("C", {.nodeLane = 2,
                    .passThroughEdges = {edge(0, 0, "a"), edge(1, 1, "M")},
                    .parentEdges = {edge(2, 2, "c")},
                    .laneCount = 3}),
          row("M", {.nodeLane = 1,
                    .hasIncomingEdge = true,
                    .passThroughEdges = {edge(0, 0, "a"), edge(2, 3, "c")},
                    .parentEdges = {edge(1, 1, "P1"), edge(1, 2, "P2")},
                    .laneCount = 4})},
         4},
        {"the same parent listed twice",
         {commit("M", {"P", "P"}), commit("P")},
         {row("M", {.parentEdges = {edge(0, 0, "P"), edge(0, 0, "P")}, .laneCount = 1}),
          row("P", {.hasIncomingEdge = true, .laneCount = 1})},
         1},
        {"middle lane ending in a parent awaited to its left",
         {commit("A", {"P"}), commit("B", {"Q"}), commit("C", {"R"}), commit("Q", {"P"})},
         {row("A", {.parentEdges = {edge(0, 0, "P")}, .laneCount = 1}),
          row("B", {.nodeLane = 1,
                    .passThroughEdges = {edge(0, 0, "P")},
                    .parentEdges = {edge(1, 1, "Q")},
                    .laneCount = 2}),
          row("C", {.nodeLane = 2,
                    .passThroughEdges = {edge(0, 0, "P"), edge(1, 1, "Q")},
                    .parentEdges = {edge(2, 2, "R")},
                    .laneCount = 3}),
          row("Q", {.nodeLane = 1,
                    .hasIncomingEdge = true,
                    .passThroughEdges = {edge(0, 0, "P"), edge(2, 1, "R")},
                    .parentEdges = {edge(1, 0, "P")},
                    .laneCount = 3})},
         3},
        {"merge whose first parent is awaited to its right and second is new",
         {commit("A", {"M"}), commit("B", {"P"}), commit("M", {"P", "N"})},
         {row("A", {.parentEdges = {edge(0, 0, "M")}, .laneCount = 1}),
          row("B", {.nodeLane = 1,
                    .passThroughEdges = {edge(0, 0, "M")},
                    .parentEdges = {edge(1, 1, "P")},
                    .laneCount = 2}),
          row("M", {.hasIncomingEdge = true,
                    .passThroughEdges = {edge(1, 1, "P")},
                    .parentEdges = {edge(0, 1, "P"), edge(0, 0, "N")},
                    .laneCount = 2})},
         2},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const CommitGraphLayout layout = CommitGraphLayout::make(testCase.commits);
        EXPECT_EQ(layout,
                  (CommitGraphLayout{.rows = testCase.rows, .maximumLaneCount = testCase.maximumLaneCount}));
        expectFollowsLinesOfDescent(testCase.commits, layout);
    }
    EXPECT_EQ(CommitGraphLayout::make({}), CommitGraphLayout{});
}

TEST(CommitGraphLayoutTests, TellsApartIDsThatShareTheirFirstCharacters) {
    // Abbreviated and full names of one commit, and names alike in their first bytes, are different IDs.
    const std::vector<CommitSummary> commits = {
        commit("0123456789abcdef0001", {"0123456789abcdef0002"}),
        commit("0123456789abcdef0003", {"0123456789abcdef"}),
        commit("0123456789abcdef0002", {"01234567"}),
        commit("0123456789abcdef", {""}),
        commit("01234567"),
        commit(""),
    };
    const CommitGraphLayout layout = CommitGraphLayout::make(commits);
    expectFollowsLinesOfDescent(commits, layout);
    ASSERT_EQ(layout.rows.size(), commits.size());
    EXPECT_EQ(layout.rows[1].nodeLane, 1);
    EXPECT_FALSE(layout.rows[1].hasIncomingEdge);
    EXPECT_EQ(layout.rows[2].nodeLane, 0);
    EXPECT_EQ(layout.rows[3].nodeLane, 1);
    EXPECT_TRUE(layout.rows[5].hasIncomingEdge);
}

TEST(CommitGraphLayoutTests, EqualValuesHashAlikeAndEveryFieldCounts) {
    const CommitGraphRow row{.commitID = {"M"},
                             .nodeLane = 1,
                             .hasIncomingEdge = true,
                             .passThroughEdges = {edge(0, 0, "a")},
                             .parentEdges = {edge(1, 1, "P")},
                             .laneCount = 2};
    std::vector<CommitGraphRow> variants(7, row);
    variants[1].commitID = GitObjectID{"N"};
    variants[2].nodeLane = 0;
    variants[3].hasIncomingEdge = false;
    variants[4].passThroughEdges = {edge(0, 0, "b")};
    variants[5].parentEdges = {edge(1, 2, "P")};
    variants[6].laneCount = 3;
    const std::unordered_set<CommitGraphRow> distinct(variants.begin(), variants.end());
    EXPECT_EQ(distinct.size(), variants.size());
    EXPECT_EQ(std::hash<CommitGraphRow>{}(variants[0]), std::hash<CommitGraphRow>{}(row));

    const CommitGraphLayout layout{.rows = {row}, .maximumLaneCount = 2};
    const std::unordered_set<CommitGraphLayout> layouts = {
        layout, layout, CommitGraphLayout{.rows = {row}, .maximumLaneCount = 1}, CommitGraphLayout{}};
    EXPECT_EQ(layouts.size(), 3u);
}

// Branches, a merge, a branch left unmerged, an octopus merge of three branches and a second root.
TEST(CommitGraphLayoutTests, LaysOutTheHistoryOfARealRepository) {
    auto repository = testing::TemporaryRepository::create();
    repository.commitFile("base.txt", "base\n", "Base");
    repository.createBranch("feature");
    repository.createBranch("stale");
    repository.commitFile("main.txt", "one\n", "Main one");
    repository.checkout("feature");
    repository.commitFile("feature.txt", "one\n", "Feature one");
    repository.commitFile("feature.txt", "two\n", "Feature two");
    repository.checkout("stale");
    repository.commitFile("stale.txt", "stale\n", "Stale work");
    repository.checkout("main");
    repository.commitFile("main.txt", "two\n", "Main two");
    repository.advanceClock(60);
    repository.git({"merge", "--quiet", "--no-ff", "-m", "Merge feature", "feature"});
    for (const char* name : {"x", "y", "z"}) {
        repository.createBranch(name);
        repository.checkout(name);
        repository.commitFile(std::string(name) + ".txt", "octopus\n", std::string("Octopus ") + name);
        repository.checkout("main");
    }
    repository.commitFile("main.txt", "three\n", "Main three");
    repository.advanceClock(60);
    repository.git({"merge", "--quiet", "-m", "Octopus", "x", "y", "z"});
    repository.commitFile("main.txt", "four\n", "Main four");
    repository.git({"checkout", "--quiet", "--orphan", "pages"});
    repository.commitFile("pages.txt", "pages\n", "Second root");
    repository.checkout("main");

    const std::vector<CommitSummary> commits =
        readCommitLines(repository.git({"log", "--all", "--topo-order", "--format=%H %P"}));
    ASSERT_EQ(commits.size(), 14u);
    const CommitGraphLayout layout = CommitGraphLayout::make(commits);
    expectFollowsLinesOfDescent(commits, layout);

    const auto octopus = std::find_if(commits.begin(), commits.end(), [](const CommitSummary& commit) {
        return commit.parentIDs.size() == 4;
    });
    ASSERT_NE(octopus, commits.end());
    const CommitGraphRow& octopusRow = layout.rows[static_cast<std::size_t>(octopus - commits.begin())];
    EXPECT_EQ(octopusRow.parentEdges.size(), 4u);
    EXPECT_GE(layout.maximumLaneCount, 4);
    const auto roots = std::count_if(layout.rows.begin(), layout.rows.end(),
                                     [](const CommitGraphRow& row) { return row.parentEdges.empty(); });
    EXPECT_EQ(roots, 2);

    // Every page of the history, as the history table loads it, with parents beyond the page.
    for (const std::size_t pageSize : {1u, 2u, 3u, 5u}) {
        for (std::size_t start = 0; start < commits.size(); start += pageSize) {
            SCOPED_TRACE("page of " + std::to_string(pageSize) + " from " + std::to_string(start));
            const std::span page =
                std::span(commits).subspan(start, std::min(pageSize, commits.size() - start));
            expectFollowsLinesOfDescent(page, CommitGraphLayout::make(page));
        }
    }
}

// Generates histories the way they grow: commits on branch tips, new branches from older commits,
// merges of two and more tips, new roots and the odd parent listed twice. IDs are 40 hexadecimal digits,
// some of them alike in their first 16, and commits are listed newest first.
std::vector<CommitSummary> randomHistory(std::mt19937& random, std::size_t count) {
    const auto pick = [&random](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    std::vector<CommitSummary> created;
    std::vector<std::size_t> tips;
    for (std::size_t index = 0; index < count; ++index) {
        char id[48];
        const bool alike = pick(4) == 0;
        std::snprintf(id, sizeof id, "%016llx%024zx",
                      alike ? 0xfeedfacecafebeefULL : random() * 2654435761ULL, index);
        CommitSummary next = commit(id);
        const std::size_t kind = created.empty() ? 0 : pick(20);
        const auto addParent = [&](std::size_t parent) {
            next.parentIDs.push_back(created[parent].objectID);
        };
        if (kind == 0) {
            tips.push_back(index); // a new root
        } else if (kind <= 3) {
            addParent(pick(created.size())); // a branch from an older commit
            tips.push_back(index);
        } else if (kind <= 6 && tips.size() >= 2) {
            // A merge of two or more tips: the first tip moves on, the others end in it.
            const std::size_t mergedCount = std::min(tips.size(), kind == 6 ? 2 + pick(4) : 2);
            std::shuffle(tips.begin(), tips.end(), random);
            for (std::size_t merged = 0; merged < mergedCount; ++merged) {
                addParent(tips[merged]);
            }
            if (kind == 5) {
                addParent(tips[1]);
            }
            tips.erase(tips.begin(), tips.begin() + static_cast<std::ptrdiff_t>(mergedCount));
            tips.push_back(index);
        } else if (!tips.empty()) {
            const std::size_t tip = pick(tips.size());
            addParent(tips[tip]);
            tips[tip] = index;
        } else {
            tips.push_back(index);
        }
        created.push_back(std::move(next));
    }
    std::reverse(created.begin(), created.end());
    return created;
}

TEST(CommitGraphLayoutTests, RandomHistoriesFollowTheLaneRules) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::vector<CommitSummary> commits = randomHistory(random, 10 + seed % 5 * 30);
        expectFollowsLinesOfDescent(commits, CommitGraphLayout::make(commits));

        // A page from the middle of the history: lines come in from commits above it and run out below.
        const std::span page = std::span(commits).subspan(commits.size() / 3, commits.size() / 3);
        expectFollowsLinesOfDescent(page, CommitGraphLayout::make(page));

        // Commits out of order, some listed twice, still follow the rules row by row.
        std::vector<CommitSummary> shuffled = commits;
        shuffled.insert(shuffled.end(), commits.begin(), commits.begin() + 5);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        expectFollowsLaneRules(shuffled, CommitGraphLayout::make(shuffled));
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(CommitGraphLayoutTests, PagesLaidOutOneAfterAnotherGiveTheLayoutOfTheWholeList) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::vector<CommitSummary> commits = randomHistory(random, 40 + seed * 7);
        for (const std::size_t pageSize : {std::size_t{1}, std::size_t{7}, std::size_t{50}}) {
            CommitGraphLayout paged;
            CommitGraphLayoutContinuation continuation;
            for (std::size_t start = 0; start < commits.size(); start += pageSize) {
                const std::size_t end = std::min(commits.size(), start + pageSize);
                // Each page from a copy that is gone before the next page: the lanes keep no borrowed IDs.
                const std::vector<CommitSummary> page(commits.begin() + static_cast<std::ptrdiff_t>(start),
                                                      commits.begin() + static_cast<std::ptrdiff_t>(end));
                continuation.append(std::span<const CommitSummary>(page), paged);
            }
            EXPECT_EQ(paged, CommitGraphLayout::make(commits)) << "pages of " << pageSize;

            // Read in place from a list kept in pages of its own size, as the history table reads it;
            // each page from a list that is gone before the next.
            CommitGraphLayout inPlace;
            CommitGraphLayoutContinuation inPlaceContinuation;
            for (std::size_t start = 0; start < commits.size(); start += pageSize) {
                CommitHistoryList list;
                for (std::size_t listPage = 0; listPage < commits.size(); listPage += 13) {
                    list.append({commits.begin() + static_cast<std::ptrdiff_t>(listPage),
                                 commits.begin() +
                                     static_cast<std::ptrdiff_t>(std::min(commits.size(), listPage + 13))});
                }
                inPlaceContinuation.append(list, start, std::min(commits.size(), start + pageSize), inPlace);
            }
            EXPECT_EQ(inPlace, paged) << "pages of " << pageSize << " read in place";
        }
    }
}

// The rows the layout hands over as shapes are the rows it lays out: their pass-through edges follow
// from the lanes the row above left, for histories in order, read a page at a time, and out of order.
TEST(CommitGraphLayoutTests, RowShapesGiveTheRowsTheyStandFor) {
    // The rows the shapes stand for, with the keys of the lanes each row leaves carried down to the next.
    const auto rowsOf = [](const std::vector<std::vector<CommitSummary>>& pages) {
        CommitGraphLayoutContinuation continuation;
        std::vector<CommitGraphRow> rows;
        std::vector<GitObjectID> lanes;
        for (const std::vector<CommitSummary>& page : pages) {
            continuation.appendShapes(page, [&](const CommitGraphRowShape& shape) {
                CommitGraphRow& row = rows.emplace_back();
                row.commitID = *shape.commitID;
                row.nodeLane = shape.nodeLane;
                row.hasIncomingEdge = shape.hasIncomingEdge;
                row.laneCount = shape.laneCount;
                if (!shape.hasIncomingEdge) {
                    lanes.push_back(*shape.commitID);
                }
                ASSERT_EQ(shape.topLaneCount, static_cast<std::int64_t>(lanes.size()));
                const std::int64_t shift = shape.openedLaneCount - 1;
                std::vector<GitObjectID> bottom(lanes.size() - 1 +
                                                static_cast<std::size_t>(shape.openedLaneCount));
                for (std::int64_t lane = 0; lane < shape.topLaneCount; ++lane) {
                    if (lane != shape.nodeLane) {
                        const std::int64_t to = lane < shape.nodeLane ? lane : lane + shift;
                        row.passThroughEdges.push_back({.fromLane = lane,
                                                        .toLane = to,
                                                        .colorKey = lanes[static_cast<std::size_t>(lane)]});
                        bottom[static_cast<std::size_t>(to)] = lanes[static_cast<std::size_t>(lane)];
                    }
                }
                ASSERT_EQ(shape.parentLanes.size(), shape.parentIDs.size());
                for (std::size_t index = 0; index < shape.parentLanes.size(); ++index) {
                    row.parentEdges.push_back({.fromLane = shape.nodeLane,
                                               .toLane = shape.parentLanes[index],
                                               .colorKey = shape.parentIDs[index]});
                    bottom.at(static_cast<std::size_t>(shape.parentLanes[index])) = shape.parentIDs[index];
                }
                lanes = std::move(bottom);
            });
        }
        return rows;
    };
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::vector<CommitSummary> commits = randomHistory(random, 40 + seed * 7);
        std::vector<CommitSummary> shuffled = commits;
        shuffled.insert(shuffled.end(), commits.begin(), commits.begin() + 5);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        for (const std::vector<CommitSummary>* list :
             {&commits, static_cast<const std::vector<CommitSummary>*>(&shuffled)}) {
            for (const std::size_t pageSize : {std::size_t{1}, std::size_t{50}, list->size()}) {
                std::vector<std::vector<CommitSummary>> pages;
                for (std::size_t start = 0; start < list->size(); start += pageSize) {
                    pages.emplace_back(list->begin() + static_cast<std::ptrdiff_t>(start),
                                       list->begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(list->size(), start + pageSize)));
                }
                EXPECT_EQ(rowsOf(pages), CommitGraphLayout::make(*list).rows)
                    << (list == &commits ? "in order" : "out of order") << ", pages of " << pageSize;
            }
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

// A history read page after page must not move every row laid out so far at each page.
TEST(CommitGraphLayoutTests, PagesAppendedOneByOneMoveTheRowsOnlyLogarithmicallyOften) {
    std::mt19937 random(7);
    const std::vector<CommitSummary> commits = randomHistory(random, 2000);
    CommitGraphLayout paged;
    CommitGraphLayoutContinuation continuation;
    int moves = 0;
    for (std::size_t start = 0; start < commits.size(); start += 10) {
        const CommitGraphRow* storage = paged.rows.data();
        continuation.append(std::span<const CommitSummary>(commits).subspan(start, 10), paged);
        moves += !paged.rows.empty() && storage != nullptr && storage != paged.rows.data() ? 1 : 0;
    }
    EXPECT_EQ(paged.rows.size(), commits.size());
    EXPECT_LE(moves, 12) << "of 200 pages";
}

} // namespace commit_graph_layout_tests
} // namespace vandrel
