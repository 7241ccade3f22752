/*
 * Checks what identifies a stash entry, what makes two entries equal, and how an entry is written
 * to and read from JSON. A helper makes entries that differ only by position, so a test can vary
 * one field and see whether identity or equality reacts.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WorkingTree/StashEntry.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace stash_entry_tests {

// Shared by the entries from the helper below, so differing identifiers between them can come only
// from the position.
constexpr std::string_view stashCommit = "0123456789abcdef0123456789abcdef01234567";

// The position goes into both the index and the reference name, keeping them in step: 1 gives
// "stash@{1}".
StashEntry makeEntry(std::int64_t index) {
    return StashEntry{.index = index,
                      .referenceName = "stash@{" + std::to_string(index) + "}",
                      .objectID = GitObjectID{std::string(stashCommit)},
                      .subject = "On main: wip",
                      .createdAt = Date::fromUnixSeconds(1700000000)};
}

TEST(StashEntryTests, IdentifierIsTheOccurrenceOfTheCommitAtItsPosition) {
    const StashEntry newest = makeEntry(0);
    EXPECT_EQ(newest.id(), (StashOccurrenceID{0, GitObjectID{std::string(stashCommit)}}));
    // After a newer stash is pushed the same commit sits at position 1: another occurrence.
    const StashEntry pushedDown = makeEntry(1);
    EXPECT_NE(newest.id(), pushedDown.id());
    EXPECT_EQ(newest.id().objectID, pushedDown.id().objectID);
}

// Half a second is enough to make two entries unequal, so dates are not rounded to whole seconds
// when compared.
TEST(StashEntryTests, EqualityCoversEveryFieldAndTheExactDate) {
    const StashEntry entry = makeEntry(0);
    StashEntry laterByAFraction = entry;
    laterByAFraction.createdAt.secondsSince2001 += 0.5;
    StashEntry otherSubject = entry;
    otherSubject.subject = "On main: other";
    const std::unordered_set<StashEntry> entries{entry, laterByAFraction, otherSubject, makeEntry(0)};
    // Four entries go in, but the last equals the first, which leaves three.
    EXPECT_EQ(entries.size(), 3u);
    // The identifier rests on position and commit, so a changed date does not affect it.
    EXPECT_EQ(laterByAFraction.id(), entry.id());
}

TEST(StashEntryTests, JSONRoundTripKeepsEveryField) {
    const StashEntry entry{.index = 2,
                           .referenceName = "stash@{2}",
                           .objectID = GitObjectID{"abc123"},
                           .subject = "On feature: tidy up",
                           .createdAt = Date::fromUnixSeconds(978307230)};
    // Dates are written as seconds since the start of 2001, which is 978307200 in Unix time:
    // 978307230 - 978307200 = 30, hence 30.0.
    const std::string text = encodeJSONText(entry);
    EXPECT_EQ(text, R"({"createdAt":30.0,"index":2,"objectID":"abc123","referenceName":"stash@{2}",)"
                    R"("subject":"On feature: tidy up"})");
    EXPECT_EQ(decodeJSONText<StashEntry>(text), entry);
    // The ISO 8601 form must be named on both sides, because the reader has to expect the form
    // that was written.
    EXPECT_EQ(decodeJSONText<StashEntry>(encodeJSONText(entry, JSONDateForm::iso8601), JSONDateForm::iso8601),
              entry);
}

TEST(StashEntryTests, DecodingRequiresEveryKey) {
    const JSON complete = JSONEncoder().encode(makeEntry(4));
    for (const auto* key : {"index", "referenceName", "objectID", "subject", "createdAt"}) {
        // Starts from the complete object in each round, so exactly one key is missing at a time.
        JSON missing = complete;
        missing.erase(key);
        try {
            (void)JSONDecoder().decode<StashEntry>(missing);
            // Reached only when decoding did not throw, which would mean that the key is treated
            // as optional.
            ADD_FAILURE() << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound) << key;
        }
    }
    JSON wrongKind = complete;
    // Digits in a string are not converted to a number.
    wrongKind["index"] = "4";
    EXPECT_THROW((void)JSONDecoder().decode<StashEntry>(wrongKind), DecodingError);
}

} // namespace stash_entry_tests
} // namespace vandrel
