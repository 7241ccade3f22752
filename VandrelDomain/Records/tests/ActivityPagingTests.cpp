/*
 * Checks how the activity feed normalises its query, pages its records and turns both into JSON.
 * The two builders make sample values that differ only in ID and time, so a test controls exactly
 * what the ordering depends on. Expected order comes from statedOrder, which is written apart from
 * the paging code, and walk follows each page's cursor into the next call until no cursor is left.
 * The remaining tests pin the exact JSON text, the keys that must be present and the kind of error
 * raised when one is missing.
 */
#include "VandrelDomain/Records/ActivityPaging.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <set>

namespace vandrel {
namespace activity_paging_tests {

using Kind = DecodingError::Kind;
using Source = RepositoryActivitySource;
using Outcome = RepositoryActivityOutcome;

// Everything but the ID and start time is fixed, so two records built here compare unequal only
// through those two.
RepositoryActivityRecord record(UUID id, Date startedAt) {
    return RepositoryActivityRecord{
        .id = id,
        .correlationID = std::nullopt,
        .repository = RepositoryIdentity{.stableID = uuid("11111111-2222-4333-8444-555555555555"),
                                         .displayName = "Project",
                                         .canonicalPath = "/home/me/Project"},
        .kind = RepositoryActivityKind::commit,
        .source = Source::user,
        .subject = ActivitySubject{.title = "Commit", .detail = std::nullopt},
        .outcome = Outcome::completed,
        .startedAt = startedAt,
        .finishedAt = std::nullopt,
        .diagnostics = std::nullopt,
        .recovery = std::nullopt,
        .beforeObjectID = std::nullopt,
        .afterObjectID = std::nullopt,
        .referenceName = std::nullopt,
        .mergeContext = std::nullopt};
}

// The folder name ends in byte 0xFF, which is never valid in UTF-8, so the JSON tests can show
// that the path is carried as bytes. Expiry is set 2,592,000 seconds after removal, which is 30
// days.
RemovedRepositoryReceipt receipt(UUID id, Date removedAt) {
    return RemovedRepositoryReceipt{.id = id,
                                    .repositoryID = uuid("22222222-3333-4444-8555-666666666666"),
                                    .repositoryURL = FileURL::fromPath("/home/me/gone\xff/").value(),
                                    .resultingTrashURL = std::nullopt,
                                    .displayName = "gone",
                                    .alias = std::nullopt,
                                    .groupID = std::nullopt,
                                    .order = std::nullopt,
                                    .removedAt = removedAt,
                                    .expiresAt = Date{removedAt.secondsSince2001 + 2'592'000},
                                    .operation = std::nullopt};
}

// The feed order as stated: later first; equal times by the upper-case ID text, higher first.
bool statedOrder(Date date, const UUID& id, Date otherDate, const UUID& otherID) {
    // Differing dates decide alone; the ID text is looked at only on a tie. An item compared with
    // itself gives false, as std::sort requires of its predicate.
    return date != otherDate ? date > otherDate : id.text() > otherID.text();
}

// Walks the feed page by page and checks each page's cursor and count against what remains.
template <class Page, class Entry>
std::vector<Entry> walk(const std::vector<Entry>& all, std::int64_t limit,
                        Page (*paging)(std::vector<Entry>, const std::optional<ActivityCursor>&,
                                       std::int64_t),
                        std::vector<Entry> Page::*entries) {
    std::vector<Entry> seen;
    std::optional<ActivityCursor> cursor;
    // Mirrors the rule that a limit below 1 counts as 1. Clamping before the cast also keeps a
    // negative limit from wrapping to a huge unsigned size.
    const auto pageSize = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    // Pages hold at least one entry, so 250 records need at most 250 calls; the extra round lets
    // an empty list get its single empty page. Running out of rounds means the cursors never came
    // to an end.
    for (std::size_t pages = 0; pages <= all.size(); ++pages) {
        const Page page = paging(all, cursor, limit);
        const auto& got = page.*entries;
        // Taken before this page is added to seen, because totalCount counts what lies after the
        // cursor passed in, this page included. With 250 records and a limit of 100 the pages
        // report 250, 150 and 50.
        const auto remaining = all.size() - seen.size();
        EXPECT_EQ(page.totalCount, static_cast<std::int64_t>(remaining));
        EXPECT_EQ(got.size(), std::min(pageSize, remaining));
        seen.insert(seen.end(), got.begin(), got.end());
        if (!page.nextCursor) {
            EXPECT_EQ(seen.size(), all.size()) << "the last page leaves nothing behind";
            return seen;
        }
        // A page that promises more must hold something itself, or a caller following the cursors
        // would make no progress.
        EXPECT_FALSE(got.empty());
        cursor = page.nextCursor;
    }
    ADD_FAILURE() << "paging did not end";
    return seen;
}

TEST(ActivityPagingTests, QuerySearchIsTrimmedAndDroppedWhenBlank) {
    // The blanks include non-ASCII ones such as the no-break space and the line separator, so
    // trimming that knows only ASCII would fail here. Spaces inside the text stay: "Rename  file"
    // keeps both.
    const struct {
        std::optional<std::string_view> search;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},         {"", std::nullopt},     {" \n\t \r ", std::nullopt},
        {"\u00a0\u2028\u0085", std::nullopt}, {"  merge  ", "merge"}, {"Rename  file", "Rename  file"},
        {"\u3000Fix\u2029", "Fix"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ActivityQuery::make(std::nullopt, {}, {}, testCase.search).search, testCase.expected)
            << testCase.search.value_or("(absent)");
    }

    EXPECT_EQ(ActivityQuery::make(std::nullopt, {}, {}, std::nullopt), ActivityQuery::all());
    EXPECT_EQ(ActivityQuery::make(std::nullopt, {}, {}, "   "), ActivityQuery::all());
    const auto id = uuid("11111111-2222-4333-8444-555555555555");
    const auto padded =
        ActivityQuery::make(id, {Source::automatic}, {Outcome::failed, Outcome::paused}, "\tfetch ");
    const auto plain =
        ActivityQuery::make(id, {Source::automatic}, {Outcome::paused, Outcome::failed}, "fetch");
    // The outcomes were given in opposite order and one search was padded, yet the queries must be
    // equal. Equal queries must also hash alike, or a hashed container would treat them as two
    // keys.
    EXPECT_EQ(padded, plain);
    EXPECT_EQ(std::hash<ActivityQuery>{}(padded), std::hash<ActivityQuery>{}(plain));
    EXPECT_NE(padded, ActivityQuery::make(id, {Source::automatic}, {Outcome::failed}, "fetch"));
}

TEST(ActivityPagingTests, EqualStartTimesOrderByUpperCaseIDTextDescending) {
    // Digits sort below letters in the text: "9..." comes after "A..." in the feed.
    const auto digit = record(uuid("9fffffff-ffff-4fff-bfff-ffffffffffff"), Date{100});
    const auto letter = record(uuid("a0000000-0000-4000-8000-000000000000"), Date{100});
    // Holds the highest ID of the three but starts half a second earlier, so it must still come
    // last: the ID breaks ties and never outweighs the time.
    const auto older = record(uuid("ffffffff-ffff-4fff-bfff-ffffffffffff"), Date{99.5});

    auto first = ActivityPage::paging({older, digit, letter}, std::nullopt, 1);
    EXPECT_EQ(first.records, std::vector{letter});
    // The cursor names the last record handed out, and the next page starts after it. The total
    // therefore falls from 3 to 2 to 1 as the pages go by.
    EXPECT_EQ(first.nextCursor, ActivityCursor::at(letter));
    EXPECT_EQ(first.totalCount, 3);

    auto second = ActivityPage::paging({older, digit, letter}, first.nextCursor, 1);
    EXPECT_EQ(second.records, std::vector{digit});
    EXPECT_EQ(second.totalCount, 2);
    auto third = ActivityPage::paging({older, digit, letter}, second.nextCursor, 5);
    EXPECT_EQ(third.records, std::vector{older});
    EXPECT_EQ(third.nextCursor, std::nullopt);
    EXPECT_EQ(third.totalCount, 1);

    // A cursor past everything leaves an empty page.
    const auto empty = ActivityPage::paging({older, digit, letter}, ActivityCursor::at(older), 5);
    EXPECT_EQ(empty, ActivityPage::make({}, std::nullopt, 0));
}

TEST(ActivityPagingTests, EveryRecordWithEqualTimesIsPagedExactlyOnceInFeedOrder) {
    std::vector<RepositoryActivityRecord> records;
    for (int index = 0; index < 250; ++index) {
        records.push_back(record(UUID::random(), Date{760000000}));
    }
    // The random IDs arrive in no useful order and all times are equal, so the ID text alone
    // settles the sequence.
    auto expected = records;
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return statedOrder(a.startedAt, a.id, b.startedAt, b.id); });
    // A limit below 1 counts as 1. Limits above 100 are not cut down: the activity window reads the
    // whole journal of up to 500 records as one page.
    for (const std::int64_t limit : {0, 7, 100, 150, 249, 500}) {
        // Limit 7 ends on a short page (35 pages of 7, then 5), 249 leaves a single record for the
        // second page, and 500 takes all 250 at once.
        SCOPED_TRACE(limit);
        EXPECT_EQ(walk(records, limit, &ActivityPage::paging, &ActivityPage::records), expected);
    }
    const auto negative = ActivityPage::paging(records, std::nullopt, -5);
    EXPECT_EQ(negative.records, std::vector{expected.front()});
    EXPECT_EQ(negative.nextCursor, ActivityCursor::at(expected.front()));
}

TEST(ActivityPagingTests, PageCountIsClampedWhenMadeButKeptWhenDecoded) {
    EXPECT_EQ(ActivityPage::make({}, std::nullopt, -3).totalCount, 0);
    // Decoding keeps the stored number as it is, even a negative one, whereas make raises -3 to 0.
    EXPECT_EQ(decodeJSONText<ActivityPage>(R"({"records":[],"totalCount":-3})").totalCount, -3);
    EXPECT_EQ(decodeJSONText<ActivityPage>(R"({"records":[],"nextCursor":null,"totalCount":2})").nextCursor,
              std::nullopt);
    // An absent cursor is left out of the text rather than written as null, although the line
    // above shows that null is accepted when reading.
    EXPECT_EQ(encodeJSONText(ActivityPage::make({}, std::nullopt, 4)), R"({"records":[],"totalCount":4})");

    const auto item = record(uuid("0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5"), Date{42.25});
    // The total of 9 is larger than the one record held, since it describes the feed and not the
    // page.
    const auto page = ActivityPage::make({item}, ActivityCursor::at(item), 9);
    EXPECT_EQ(decodeJSONText<ActivityPage>(encodeJSONText(page)), page);
    EXPECT_EQ(encodeJSONText(ActivityCursor::at(item)),
              R"({"recordID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5","startedAt":42.25})");

    // Both records and totalCount are required, and a count written as a string is not converted.
    expectDecodingFails<ActivityPage>(R"({"totalCount":1})", Kind::keyNotFound);
    expectDecodingFails<ActivityPage>(R"({"records":[]})", Kind::keyNotFound);
    expectDecodingFails<ActivityPage>(R"({"records":[],"totalCount":"1"})", Kind::typeMismatch);
    expectDecodingFails<ActivityCursor>(R"({"startedAt":1})", Kind::keyNotFound);
    expectDecodingFails<ActivityCursor>(R"({"recordID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"})",
                                        Kind::keyNotFound);
}

TEST(ActivityPagingTests, FeedItemsKeepTheirIdentifierThroughJSON) {
    const auto shared = uuid("0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5");
    // Both items share one UUID and one time, so the prefix in id() is what keeps a record and a
    // receipt apart in the same feed.
    const ActivityFeedItem activity{ActivityFeedItem::Activity{record(shared, Date{1})}};
    const ActivityFeedItem removed{ActivityFeedItem::RemovedRepository{receipt(shared, Date{1})}};
    EXPECT_EQ(activity.id(), "activity:0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5");
    EXPECT_EQ(removed.id(), "removed:0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5");
    EXPECT_NE(activity, removed);

    EXPECT_EQ(encodeJSONText(activity),
              R"({"activity":{"_0":)" + encodeJSONText(record(shared, Date{1})) + "}}");
    EXPECT_EQ(encodeJSONText(removed),
              R"({"removedRepository":{"_0":)" + encodeJSONText(receipt(shared, Date{1})) + "}}");
    for (const auto& item : {activity, removed}) {
        const auto decoded = decodeJSONText<ActivityFeedItem>(encodeJSONText(item));
        EXPECT_EQ(decoded, item);
        EXPECT_EQ(decoded.id(), item.id());
        EXPECT_EQ(std::hash<ActivityFeedItem>{}(decoded), std::hash<ActivityFeedItem>{}(item));
    }
    // The receipt's folder path is bytes, and survives.
    EXPECT_EQ(std::get<ActivityFeedItem::RemovedRepository>(
                  decodeJSONText<ActivityFeedItem>(encodeJSONText(removed)).value)
                  .receipt.repositoryURL.path(),
              "/home/me/gone\xff/");

    // An item must carry exactly one of the two case keys; none and both fail with the same
    // description.
    const auto both = R"({"activity":{"_0":)" + encodeJSONText(record(shared, Date{1})) +
                      R"(},"removedRepository":{"_0":)" + encodeJSONText(receipt(shared, Date{1})) + "}}";
    expectDecodingFails<ActivityFeedItem>("{}", Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFails<ActivityFeedItem>(both, Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFails<ActivityFeedItem>(R"({"activity":{}})", Kind::keyNotFound);
    // Here "_0" is present, so the missing key is one that the record inside needs.
    expectDecodingFails<ActivityFeedItem>(R"({"activity":{"_0":{}}})", Kind::keyNotFound);
    // The unknown key "note" is ignored and does not count towards the number of case keys.
    EXPECT_EQ(decodeJSONText<ActivityFeedItem>(R"({"note":1,"removedRepository":{"_0":)" +
                                               encodeJSONText(receipt(shared, Date{1})) + "}}"),
              removed);
}

} // namespace activity_paging_tests
} // namespace vandrel
