#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/History/CommitHistoryList.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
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
    // The same pages, not copies of them.
    EXPECT_EQ(copy.sharedLeadingRows(list), 9U);
    EXPECT_EQ(firstPage.sharedLeadingRows(list), 3U);
    EXPECT_EQ(CommitHistoryList(commits(0, 9)).sharedLeadingRows(list), 0U);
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

GitObjectID numbered(std::size_t number, int digits = 40) {
    char id[65];
    std::snprintf(id, sizeof id, "%0*zx", digits, number);
    return GitObjectID{std::string(id)};
}

// Rows that the compact pages must give back exactly: IDs of every form (full SHA-1 and SHA-256 names,
// uppercase, short, empty, stray bytes), no parents and many, dates that are not whole seconds or lie
// before 2001, absent committer dates, empty and odd text, and every signature status.
std::vector<CommitSummary> oddCommits() {
    using namespace std::string_literals;
    std::vector<CommitSummary> rows;
    const auto add = [&rows](GitObjectID id, GitObjectIDList parents, std::string author, std::string email,
                             Date authored, std::optional<Date> committed,
                             std::vector<std::string> decorations, std::string subject,
                             SignatureStatus signature) {
        rows.push_back(CommitSummary::make(std::move(id), std::move(parents), std::move(author),
                                           std::move(email), authored, std::move(decorations),
                                           std::move(subject), signature, committed));
    };
    // Parents that are the next row, first or second, and dates that only look alike.
    add(numbered(60), {numbered(62), numbered(61)}, "Root Author", "root@example.invalid", Date{-0.0},
        Date{0}, {}, "merge of the next row", SignatureStatus::good);
    add(numbered(61), {numbered(62)}, "Root Author", "root@example.invalid", Date{-0.0}, Date{-0.0}, {},
        "child of the next row", SignatureStatus::good);
    add(numbered(62), {numbered(62)}, "Root Author", "root@example.invalid", Date{5}, Date{5}, {},
        "its own parent", SignatureStatus::good);
    add(numbered(1), {}, "Root Author", "root@example.invalid", Date{0}, Date{0}, {}, "root commit",
        SignatureStatus::good);
    add(numbered(2), {numbered(1)}, "Root Author", "root@example.invalid", Date{-978307200}, std::nullopt,
        {"HEAD -> refs/heads/main", "tag: refs/tags/v1", "refs/remotes/origin/main"}, "",
        SignatureStatus::bad);
    GitObjectIDList many;
    for (std::size_t parent = 0; parent < 40; ++parent) {
        many.push_back(numbered(100 + parent));
    }
    add(numbered(3), many, "", "", Date{1.5}, Date{-0.0}, {""}, "octopus of forty",
        SignatureStatus::unsigned_);
    add(numbered(4, 64), {numbered(5, 64), numbered(6, 64)}, "Zoë Ünïcødé", "zoe@example.invalid",
        Date{7.25e8}, Date{-3.5}, {}, "sha-256 merge", SignatureStatus::expiredKey);
    add(GitObjectID{"ABCDEF0123456789ABCDEF0123456789ABCDEF01"}, {GitObjectID{"abc"}, GitObjectID{""}},
        "Someone", "someone@example.invalid", Date{1e18}, Date{-1e18}, {"a,b"}, "nul \0 inside\n\t and 🐙"s,
        SignatureStatus::unknown);
    add(GitObjectID{"\0\xff not an id"s}, {numbered(1)}, std::string(300, 'a'), std::string(1, '\0'),
        Date{std::numeric_limits<double>::infinity()}, Date{0x1p60},
        std::vector<std::string>(20, "refs/heads/" + std::string(200, 'b')), std::string(70000, 's'),
        SignatureStatus::revokedKey);
    for (const SignatureStatus status : {SignatureStatus::goodUnknownValidity, SignatureStatus::expired,
                                         SignatureStatus::missingKey, SignatureStatus::cannotCheck}) {
        add(numbered(rows.size() + 10), {numbered(rows.size() + 9)}, "Root Author", "other@example.invalid",
            Date{1.6e9}, Date{1.6e9 + 1}, {}, "signed " + std::to_string(static_cast<int>(status)), status);
    }
    return rows;
}

TEST(CommitHistoryListTests, CompactPagesGiveBackEveryValueOfEveryRow) {
    const std::vector<CommitSummary> rows = oddCommits();
    CommitHistoryList list;
    // One row a page, then all rows in one page: both give the rows back, in order.
    for (const CommitSummary& row : rows) {
        list.append({row});
    }
    list.append(rows);
    ASSERT_EQ(list.size(), 2 * rows.size());
    for (std::size_t index = 0; index < list.size(); ++index) {
        const CommitSummary& expected = rows[index % rows.size()];
        const CommitSummary row = list[index];
        EXPECT_EQ(row, expected) << index;
        EXPECT_EQ(row.objectID.rawValue.view(), expected.objectID.rawValue.view()) << index;
        EXPECT_EQ(std::signbit(row.authoredAt.secondsSince2001),
                  std::signbit(expected.authoredAt.secondsSince2001))
            << index;
        EXPECT_EQ(std::signbit(row.committedAt.value_or(Date{}).secondsSince2001),
                  std::signbit(expected.committedAt.value_or(Date{}).secondsSince2001))
            << index;
        EXPECT_EQ(list.objectIDAt(index), expected.objectID) << index;
    }
    EXPECT_EQ(list.toVector().size(), list.size());
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), list.toVector().begin()));
    const CommitHistoryList whole(rows);
    EXPECT_EQ(whole.toVector(), rows);
    EXPECT_TRUE(
        list.startsWith(CommitHistoryList(std::vector<CommitSummary>(rows.begin(), rows.begin() + 3))));
}

// A page keeps the start of only some of its rows and reads past those before the row asked for: in one
// large page, rows of every form at every place between kept starts (the odd rows again and again, then
// a chain of SHA-1 and SHA-256 commits, each the next row's child, one naming it twice, down to a root)
// read back in any order give every value, parents that are the next row included, and are found by ID.
TEST(CommitHistoryListTests, EveryRowOfALargePageReadsBackWhereverItLies) {
    std::vector<CommitSummary> rows;
    for (int copy = 0; copy < 5; ++copy) {
        const std::vector<CommitSummary> odd = oddCommits();
        rows.insert(rows.end(), odd.begin(), odd.end());
    }
    const std::size_t chainStart = rows.size();
    constexpr std::size_t chainLength = 41;
    const auto chainID = [](std::size_t link) { return numbered(5000 + link, link < 20 ? 40 : 64); };
    for (std::size_t link = 0; link < chainLength; ++link) {
        GitObjectIDList parents;
        if (link + 1 < chainLength) {
            parents.push_back(chainID(link + 1));
        }
        // A merge that names the next row twice.
        if (link == 10) {
            parents.push_back(numbered(77));
            parents.push_back(chainID(link + 1));
        }
        rows.push_back(CommitSummary::make(
            chainID(link), std::move(parents), "Chain Author", "chain@example.invalid",
            Date{7e8 - 60.0 * static_cast<double>(link)}, {}, "link " + std::to_string(link),
            SignatureStatus::unsigned_, Date{7e8 - 30.0 * static_cast<double>(link)}));
    }
    const CommitHistoryList list(rows);
    ASSERT_EQ(list.size(), rows.size());
    for (std::size_t index = rows.size(); index-- > 0;) {
        EXPECT_EQ(list[index], rows[index]) << index;
        EXPECT_EQ(list.objectIDAt(index), rows[index].objectID) << index;
    }
    EXPECT_EQ(list.toVector(), rows);
    for (std::size_t link = 0; link < chainLength; ++link) {
        EXPECT_EQ(list.rowOf(chainID(link)), std::optional<std::size_t>(chainStart + link)) << link;
    }
    EXPECT_EQ(list[chainStart + chainLength - 1].parentIDs.size(), 0U);
    EXPECT_EQ(list[chainStart + 19].parentIDs.front(), numbered(5020, 64));
    EXPECT_EQ(list[chainStart + 10].parentIDs, (GitObjectIDList{chainID(11), numbered(77), chainID(11)}));
}

// In a wide history a commit's parents lie anywhere further down its page, or in a later page: rows
// whose parents are rows of the same page near and far, before and after them (a list out of date
// order), the row itself, a commit listed twice, IDs of every form and parents outside the page all
// read back exactly, from pages of one row to the whole list, wherever the row lies in its page.
TEST(CommitHistoryListTests, ParentsThatAreOtherRowsOfThePageReadBack) {
    std::mt19937 random(11);
    constexpr std::size_t count = 700;
    std::vector<GitObjectID> ids;
    for (std::size_t index = 0; index < count; ++index) {
        ids.push_back(index % 97 == 5   ? GitObjectID{"Text ID " + std::to_string(index)}
                      : index % 31 == 3 ? numbered(index, 64)
                                        : numbered(index));
    }
    // Listed twice, once near the top and once far below.
    ids[650] = ids[20];
    std::vector<CommitSummary> rows;
    for (std::size_t index = 0; index < count; ++index) {
        GitObjectIDList parents;
        const std::size_t parentCount = random() % 4;
        for (std::size_t parent = 0; parent < parentCount; ++parent) {
            const std::size_t kind = random() % 6;
            const std::size_t distance = 1 + random() % (kind < 3 ? 8 : 400);
            if (kind == 5) {
                parents.push_back(numbered(100'000 + random() % 1'000));
            } else if (kind == 4 && index >= distance) {
                parents.push_back(ids[index - distance]);
            } else {
                parents.push_back(ids[std::min(count - 1, index + distance)]);
            }
        }
        if (index % 50 == 7) {
            parents.push_back(ids[index]);
        }
        rows.push_back(CommitSummary::make(ids[index], std::move(parents), "Author", "author@example.invalid",
                                           Date{7e8 - 60.0 * static_cast<double>(index)}, {},
                                           "commit " + std::to_string(index), SignatureStatus::unsigned_,
                                           std::nullopt));
    }
    for (const std::size_t pageSize : {std::size_t{1}, std::size_t{17}, std::size_t{256}, count}) {
        SCOPED_TRACE("pages of " + std::to_string(pageSize));
        CommitHistoryList list;
        for (std::size_t start = 0; start < count; start += pageSize) {
            list.append(std::vector<CommitSummary>(
                rows.begin() + static_cast<std::ptrdiff_t>(start),
                rows.begin() + static_cast<std::ptrdiff_t>(std::min(count, start + pageSize))));
        }
        ASSERT_EQ(list.size(), count);
        for (std::size_t index = count; index-- > 0;) {
            EXPECT_EQ(list[index], rows[index]) << index;
            EXPECT_EQ(list.objectIDAt(index), ids[index]) << index;
        }
        EXPECT_EQ(list.toVector(), rows);
    }
}

// Rows are found by ID as pages are appended and their index runs merge; a commit listed twice is found
// at its first row, in whichever page that lies; an ID never added is not found, nor a row a shorter
// copy does not hold.
TEST(CommitHistoryListTests, FindsTheFirstRowOfEachCommitAcrossPages) {
    std::vector<GitObjectID> ids;
    CommitHistoryList list;
    EXPECT_FALSE(list.rowOf(numbered(1)));
    CommitHistoryList early;
    for (std::size_t page = 0; page < 60; ++page) {
        std::vector<CommitSummary> rows;
        for (std::size_t number = page * 100; number < page * 100 + 100; ++number) {
            ids.push_back(numbered(number));
            // Every hundredth commit comes again on the next page.
            if (number % 100 == 99) {
                ids.push_back(numbered(number - 50));
            }
        }
        for (std::size_t row = list.size() + rows.size(); row < ids.size(); ++row) {
            CommitSummary commit;
            commit.objectID = ids[row];
            rows.push_back(commit);
        }
        list.append(std::move(rows));
        if (page == 9) {
            early = list;
        }
    }
    ASSERT_EQ(list.size(), ids.size());
    for (const std::size_t number : {std::size_t{0}, std::size_t{49}, std::size_t{1234}, std::size_t{5999}}) {
        const std::optional<std::size_t> row = list.rowOf(numbered(number));
        ASSERT_TRUE(row) << number;
        EXPECT_EQ(*row, static_cast<std::size_t>(std::ranges::find(ids, numbered(number)) - ids.begin()));
    }
    EXPECT_EQ(list.rowOf(numbered(49)), std::optional<std::size_t>(49));
    EXPECT_FALSE(list.rowOf(numbered(6000)));
    EXPECT_FALSE(list.rowOf(GitObjectID{"not an id"}));
    EXPECT_TRUE(early.rowOf(numbered(999)));
    EXPECT_FALSE(early.rowOf(numbered(1000)));
    EXPECT_EQ(CommitHistoryList(commits(0, 5)).rowOf(GitObjectID{"3"}), std::optional<std::size_t>(3));
}

} // namespace commit_history_list_tests
} // namespace vandrel
