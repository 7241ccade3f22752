/*
 * Checks that a stash occurrence is identified by position and commit together, and that its JSON
 * form needs both.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WorkingTree/StashOccurrenceID.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace stash_occurrence_id_tests {

TEST(StashOccurrenceIDTests, EqualOnlyWhenPositionAndCommitBothMatch) {
    const StashOccurrenceID first{0, GitObjectID{"aaa"}};
    // The second and third values each differ from the first in one part, and the fourth repeats
    // it, so three of the four remain.
    const std::unordered_set<StashOccurrenceID> occurrences{
        first,
        StashOccurrenceID{1, GitObjectID{"aaa"}},
        StashOccurrenceID{0, GitObjectID{"bbb"}},
        StashOccurrenceID{0, GitObjectID{"aaa"}},
    };
    EXPECT_EQ(occurrences.size(), 3u);
    EXPECT_TRUE(occurrences.contains(first));
}

TEST(StashOccurrenceIDTests, JSONFormIsAnObjectOfIndexAndObjectID) {
    const StashOccurrenceID id{3, GitObjectID{"0123456789abcdef0123456789abcdef01234567"}};
    const std::string text = encodeJSONText(id);
    EXPECT_EQ(text, R"({"index":3,"objectID":"0123456789abcdef0123456789abcdef01234567"})");
    EXPECT_EQ(decodeJSONText<StashOccurrenceID>(text), id);
    // A missing commit is an error, and so is a position given as a string: "3" is not read as 3.
    EXPECT_THROW((void)decodeJSONText<StashOccurrenceID>(R"({"index":3})"), DecodingError);
    EXPECT_THROW((void)decodeJSONText<StashOccurrenceID>(R"({"index":"3","objectID":"a"})"), DecodingError);
}

} // namespace stash_occurrence_id_tests
} // namespace vandrel
