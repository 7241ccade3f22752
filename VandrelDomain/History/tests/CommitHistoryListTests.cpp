#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/History/CommitHistoryList.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace commit_history_list_tests {

std::vector<CommitSummary> commits(int from, int count) {
    std::vector<CommitSummary> made;
    for (int index = from; index < from + count; ++index) {
        CommitSummary commit;
        commit.objectID = GitObjectID{std::to_string(index)};
        commit.subject = "commit " + std::to_string(index);
        made.push_back(commit);
    }
    return made;
}

TEST(CommitHistoryListTests, PagesAreSharedByCopiesAndAppendingLeavesEarlierCopiesAlone) {
    CommitHistoryList list(commits(0, 3));
    const CommitHistoryList firstPage = list;
    list.append(commits(3, 2));
    list.append({});
    list.append(commits(5, 4));
    const CommitHistoryList copy = list;

    EXPECT_EQ(firstPage.size(), 3U);
    ASSERT_EQ(list.size(), 9U);
    for (std::size_t index = 0; index < list.size(); ++index) {
        EXPECT_EQ(list[index].objectID, GitObjectID{std::to_string(index)});
    }
    // The same rows, not copies of them.
    EXPECT_EQ(&copy[7], &list[7]);
    EXPECT_EQ(&firstPage[1], &list[1]);
    EXPECT_EQ(list.front().subject, "commit 0");
    EXPECT_EQ(list.back().subject, "commit 8");
    EXPECT_EQ(std::ranges::find(list, GitObjectID{"6"}, &CommitSummary::objectID) - list.begin(), 6);
    EXPECT_EQ(list.toVector(), commits(0, 9));

    EXPECT_TRUE(list.startsWith(firstPage));
    EXPECT_TRUE(list.startsWith(list));
    EXPECT_FALSE(firstPage.startsWith(list));
    EXPECT_TRUE(list.startsWith(CommitHistoryList(commits(0, 4))));
    EXPECT_FALSE(list.startsWith(CommitHistoryList(commits(1, 2))));

    // Equality reads rows, whatever the pages.
    EXPECT_EQ(list, CommitHistoryList(commits(0, 9)));
    EXPECT_NE(list, firstPage);
    EXPECT_EQ(CommitHistoryList(), CommitHistoryList(std::vector<CommitSummary>{}));
    EXPECT_TRUE(CommitHistoryList().empty());
    EXPECT_EQ(std::hash<CommitHistoryList>{}(list),
              std::hash<CommitHistoryList>{}(CommitHistoryList(commits(0, 9))));
}

TEST(CommitHistoryListTests, JSONFormIsTheArrayOfRows) {
    CommitHistoryList list(commits(0, 2));
    list.append(commits(2, 1));
    const JSON json = JSONEncoder().encode(list);
    EXPECT_EQ(json, JSONEncoder().encode(commits(0, 3)));
    JSONDecoder decoder;
    EXPECT_EQ(decoder.decode<CommitHistoryList>(json), list);
}

} // namespace commit_history_list_tests
} // namespace vandrel
