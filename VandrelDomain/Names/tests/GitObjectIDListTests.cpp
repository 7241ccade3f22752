/*
 * Uses a plain `std::vector` of the same names as the model that `GitObjectIDList` must match
 * while it grows, is copied or moved, is hashed and is coded as JSON. The tests take their input
 * from `sampleLists`, so a size added there is tried in all of them.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/GitObjectIDList.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace git_object_id_list_tests {

// Lists of every size the representation distinguishes: empty, one inline name, a merge, an octopus
// merge; one name is long enough to live on the heap itself.
std::vector<std::vector<GitObjectID>> sampleLists() {
    const GitObjectID a{std::string(40, 'a')};
    const GitObjectID b{std::string(64, 'b')};
    const GitObjectID c{"c"};
    return {{}, {a}, {b}, {a, b}, {b, c, a}, {a, b, c, a, b}};
}

TEST(GitObjectIDListTests, GrowsOneNameAtATimeInOrder) {
    for (const std::vector<GitObjectID>& names : sampleLists()) {
        GitObjectIDList list;
        std::vector<GitObjectID> expected;
        for (const GitObjectID& name : names) {
            list.push_back(name);
            expected.push_back(name);
            EXPECT_EQ(list, expected);
            EXPECT_EQ(list.size(), expected.size());
            EXPECT_EQ(list.back(), name);
        }
        // A name already in the list, added while the list moves its names to the heap.
        if (!list.empty()) {
            // The empty list has no front and is skipped. From `{a}` the list becomes `{a, a}`;
            // the argument may refer into storage that is being replaced, so it has to be read
            // before that storage goes.
            list.push_back(list.front());
            expected.push_back(expected.front());
            EXPECT_EQ(list, expected);
        }
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.begin(), list.end());
    }
}

TEST(GitObjectIDListTests, CopiesMovesAndAssignsBetweenEverySize) {
    const auto lists = sampleLists();
    for (const auto& from : lists) {
        EXPECT_EQ(GitObjectIDList(from), from);
        EXPECT_EQ(GitObjectIDList(std::vector<GitObjectID>(from)), from);
        // Six lists in both roles give 36 pairs, so each size is assigned over each other size and
        // over its own.
        for (const auto& onto : lists) {
            const GitObjectIDList source(from);

            GitObjectIDList copied(onto);
            copied = source;
            EXPECT_EQ(copied, from);
            EXPECT_EQ(source, from);
            EXPECT_EQ(copied == GitObjectIDList(onto), from == onto);

            GitObjectIDList moving(from);
            GitObjectIDList moved(onto);
            moved = std::move(moving);
            EXPECT_EQ(moved, from);
            // Stricter than the standard library's usual promise: a moved-from list must be empty,
            // not merely valid.
            EXPECT_TRUE(moving.empty());
            moving.push_back(GitObjectID{"d"}); // a moved-from list is usable again
            EXPECT_EQ(moving, std::vector{GitObjectID{"d"}});

            const GitObjectIDList constructed(std::move(moved));
            EXPECT_EQ(constructed, from);
        }
        GitObjectIDList self(from);
        GitObjectIDList& alias = self;
        // An assignment that cleared its target before reading the source would leave the list
        // empty here.
        self = alias;
        self = std::move(alias);
        EXPECT_EQ(self, from);
    }
}

TEST(GitObjectIDListTests, JSONFormAndHashAreThoseOfAVectorOfNames) {
    for (const auto& names : sampleLists()) {
        const GitObjectIDList list(names);
        const std::string json = encodeJSONText(list);
        EXPECT_EQ(json, encodeJSONText(names));
        EXPECT_EQ(decodeJSONText<GitObjectIDList>(json), names);
        EXPECT_EQ(hashValue(list), hashValue(names));
    }
    // The text `"a"` at index 0 decodes; the number at index 1 does not, and the error path must
    // name that element, counted from zero.
    try {
        (void)decodeJSONText<GitObjectIDList>(R"(["a",1])");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.pathText(), "[1]");
    }
}

} // namespace git_object_id_list_tests
} // namespace vandrel
