/*
 * Pins down the values that describe a history query and its rows: which history to read, how many
 * rows to take and skip, in what order, and what each commit row holds. Most tests build a value
 * through its factory, change one field or encode it to JSON text, and then compare, hash or
 * decode the result. The JSON tests compare whole strings, so key names, key order and left-out
 * keys are part of what is fixed. Decoding failures are checked by kind, which separates a missing
 * key, a wrong JSON type and a well-typed value that is not acceptable. The last test stands apart
 * and checks the rule for the order of shown rows on small hand-made graphs.
 */
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

namespace vandrel {
namespace commit_history_tests {

// Shared sample with two parents, two decorations and a committer date 60 seconds after the author
// date. The gap matters: with equal dates, a test could not tell which of the two a result came
// from.
CommitSummary mergeCommit() {
    return CommitSummary::make(GitObjectID{"aaaa"}, {GitObjectID{"bbbb"}, GitObjectID{"cccc"}},
                               "Ada Lovelace", "ada@example.invalid", Date::fromUnixSeconds(1'700'000'000),
                               {"HEAD -> refs/heads/main", "tag: refs/tags/v1.0"}, "Merge branch 'feature'",
                               SignatureStatus::good, Date::fromUnixSeconds(1'700'000'060));
}

// Compares each scope with each of the four, itself included, so equality must hold on the
// diagonal and nowhere else. The two reference scopes differ only in their name, which shows that
// the payload counts and not just the case.
TEST(CommitHistoryTests, HistoryScopeCasesAreDistinct) {
    const std::vector<HistoryScope> scopes = {
        HistoryScope::allHistory(),
        HistoryScope::head(),
        HistoryScope::reference(reference("refs/heads/main")),
        HistoryScope::reference(reference("refs/remotes/origin/main")),
    };
    for (std::size_t left = 0; left < scopes.size(); ++left) {
        for (std::size_t right = 0; right < scopes.size(); ++right) {
            EXPECT_EQ(scopes[left] == scopes[right], left == right) << left << " " << right;
        }
    }
    // Two scopes built separately are equal by value, so equality cannot rest on a shared object.
    EXPECT_EQ(HistoryScope::reference(reference("refs/heads/main")),
              HistoryScope::reference(reference("refs/heads/main")));
    // A default-constructed scope means all history; code that leaves the scope unset relies on
    // this.
    EXPECT_EQ(HistoryScope{}, HistoryScope::allHistory());
    // The set drops equal elements, so keeping all four shows again that no two scopes are taken
    // for the same key.
    const std::unordered_set<HistoryScope> set(scopes.begin(), scopes.end());
    EXPECT_EQ(set.size(), scopes.size());
}

// A scope is an object with one key that names the case. The value is an object even for cases
// without a payload, and the reference name sits under "_0".
TEST(CommitHistoryTests, HistoryScopeJSONWrapsEveryCase) {
    const std::vector<std::pair<HistoryScope, std::string_view>> cases = {
        {HistoryScope::allHistory(), R"({"allHistory":{}})"},
        {HistoryScope::head(), R"({"head":{}})"},
        {HistoryScope::reference(reference("refs/heads/main")), R"({"reference":{"_0":"refs/heads/main"}})"},
    };
    for (const auto& [scope, text] : cases) {
        EXPECT_EQ(encodeJSONText(scope), text);
        EXPECT_EQ(decodeJSONText<HistoryScope>(text), scope);
    }
    // Unknown keys are ignored both inside the case's object and beside it. Only known case names
    // count towards the one key that is required.
    EXPECT_EQ(decodeJSONText<HistoryScope>(R"({"head":{"extra":true}})"), HistoryScope::head());
    EXPECT_EQ(decodeJSONText<HistoryScope>(R"({"head":{},"unknown":1})"), HistoryScope::head());

    using Kind = DecodingError::Kind;
    // No known key, two known keys and a key in the wrong letter case give the same error. "Head"
    // is not a known name, so that object counts as having no case at all.
    for (const std::string_view text : {R"({})", R"({"head":{},"allHistory":{}})", R"({"Head":{}})"}) {
        expectDecodingFails<HistoryScope>(text, Kind::typeMismatch, invalidNumberOfKeysDescription);
    }
    // A null payload is reported as a missing value, while a boolean or a string in the same place
    // is a type mismatch.
    expectDecodingFails<HistoryScope>(R"({"head":null})", Kind::valueNotFound);
    expectDecodingFails<HistoryScope>(R"({"head":true})", Kind::typeMismatch);
    expectDecodingFails<HistoryScope>(R"({"head":"x"})", Kind::typeMismatch);
    expectDecodingFails<HistoryScope>(R"({"reference":{}})", Kind::keyNotFound);
    // Here the payload is a string, as it should be, but the short name "main" is refused as a
    // reference. That makes the data corrupted, not mistyped.
    expectDecodingFails<HistoryScope>(R"({"reference":{"_0":"main"}})", Kind::dataCorrupted);
}

// The record checks neither number; the Git runner keeps a negative limit from meaning "no limit".
TEST(CommitHistoryTests, RequestFactoryKeepsLimitAndSkipAsGiven) {
    const struct {
        std::int64_t limit;
        std::int64_t skip;
    } cases[] = {
        {200, 0},
        {0, -1},
        {-1, 0},
        {-200, 400},
        {std::numeric_limits<std::int64_t>::min(), 5},
        {std::numeric_limits<std::int64_t>::max(), 0},
    };
    for (const auto& testCase : cases) {
        const auto request = HistoryRequest::make(HistoryScope::head(), testCase.limit, testCase.skip);
        EXPECT_EQ(request.scope, HistoryScope::head());
        EXPECT_EQ(request.limit, testCase.limit);
        EXPECT_EQ(request.skip, testCase.skip);
        // The round trip must keep all 64 bits. The largest limit, 9223372036854775807, has no
        // exact double, so a coder that passed integers through floating point would change it.
        EXPECT_EQ(decodeJSONText<HistoryRequest>(encodeJSONText(request)), request) << testCase.limit;
    }
}

// Decoding is as lenient as the factory: negative numbers come back as stored and encode to the
// same text again.
TEST(CommitHistoryTests, DecodingKeepsAStoredNegativeLimit) {
    const auto request = decodeJSONText<HistoryRequest>(R"({"limit":-1,"scope":{"head":{}},"skip":-2})");
    EXPECT_EQ(request.limit, -1);
    EXPECT_EQ(request.skip, -2);
    EXPECT_EQ(encodeJSONText(request), R"({"limit":-1,"scope":{"head":{}},"skip":-2})");
}

TEST(CommitHistoryTests, RequestEqualityCoversScopeLimitAndSkip) {
    const auto base = HistoryRequest::make(HistoryScope::reference(reference("refs/heads/main")), 200, 0);
    EXPECT_EQ(base, HistoryRequest::make(HistoryScope::reference(reference("refs/heads/main")), 200, 0));
    // Each of these three differs from the base in one field only, so a comparison that skipped
    // that field would fail here.
    EXPECT_NE(base, HistoryRequest::make(HistoryScope::reference(reference("refs/heads/main")), 200, 200));
    EXPECT_NE(base, HistoryRequest::make(HistoryScope::reference(reference("refs/heads/main")), 100, 0));
    EXPECT_NE(base, HistoryRequest::make(HistoryScope::head(), 200, 0));
    // Three requests go in, but the last two are equal, so two remain.
    const std::unordered_set<HistoryRequest> set{base, HistoryRequest::make(HistoryScope::head(), 200, 0),
                                                 HistoryRequest::make(HistoryScope::head(), 200, 0)};
    EXPECT_EQ(set.size(), 2U);
    // Equal requests built apart must hash alike, or lookups in unordered containers would miss
    // them.
    EXPECT_EQ(std::hash<HistoryRequest>{}(base),
              std::hash<HistoryRequest>{}(
                  HistoryRequest::make(HistoryScope::reference(reference("refs/heads/main")), 200, 0)));
}

TEST(CommitHistoryTests, RequestWithZeroLimitAndNegativeSkipIsBuiltComparedAndEncoded) {
    const auto request = HistoryRequest::make(HistoryScope::allHistory(), 0, -1);
    // The brace form with three values equals the factory's result, so both leave the order unset.
    EXPECT_EQ(request, (HistoryRequest{HistoryScope::allHistory(), 0, -1}));
    EXPECT_EQ(encodeJSONText(request), R"({"limit":0,"scope":{"allHistory":{}},"skip":-1})");
    EXPECT_EQ(decodeJSONText<HistoryRequest>(encodeJSONText(request)), request);

    using Kind = DecodingError::Kind;
    // Skip has no default when decoding: leaving it out is an error, not zero.
    expectDecodingFails<HistoryRequest>(R"({"limit":0,"scope":{"head":{}}})", Kind::keyNotFound);
    expectDecodingFails<HistoryRequest>(R"({"limit":"1","scope":{"head":{}},"skip":0})", Kind::typeMismatch);
    // An error inside the nested scope comes out of the request's decoding with its kind
    // unchanged.
    expectDecodingFails<HistoryRequest>(R"({"limit":1,"scope":{"reference":{"_0":"HEAD"}},"skip":0})",
                                        Kind::dataCorrupted);
}

// The order is optional. An unset one is read as date order through effectiveOrder(), and requests
// without it encode without an "order" key, as the exact texts in the tests above show.
TEST(CommitHistoryTests, AnOrderIsWrittenOnlyWhenGivenAndAbsenceMeansDateOrder) {
    const auto dated = HistoryRequest::make(HistoryScope::head(), 200, 0);
    EXPECT_EQ(dated.effectiveOrder(), HistoryOrder::date);
    auto walked = dated;
    walked.order = HistoryOrder::walk;
    EXPECT_NE(walked, dated);
    // Unequal values may in general share a hash, so this asks for more than a hash must give: it
    // shows that the order is mixed in.
    EXPECT_NE(std::hash<HistoryRequest>{}(walked), std::hash<HistoryRequest>{}(dated));

    const std::string text = R"({"limit":200,"order":"walk","scope":{"head":{}},"skip":0})";
    EXPECT_EQ(encodeJSONText(walked), text);
    EXPECT_EQ(decodeJSONText<HistoryRequest>(text), walked);
    // Naming date order outright gives the same effective order as leaving the key out.
    EXPECT_EQ(decodeJSONText<HistoryRequest>(R"({"limit":200,"order":"date","scope":{"head":{}},"skip":0})")
                  .effectiveOrder(),
              HistoryOrder::date);
    expectDecodingFails<HistoryRequest>(R"({"limit":200,"order":"topo","scope":{"head":{}},"skip":0})",
                                        DecodingError::Kind::dataCorrupted);
}

TEST(CommitHistoryTests, SignatureStatusAcceptsExactlyTheTenLetters) {
    using enum SignatureStatus;
    // The first list pairs each status with its letter. The second holds near misses that must be
    // refused: a blank, a doubled letter, two valid letters together, a status name in place of
    // its letter, and an unused letter.
    expectRawValues<SignatureStatus>({{good, "G"},
                                      {goodUnknownValidity, "U"},
                                      {bad, "B"},
                                      {expired, "X"},
                                      {expiredKey, "Y"},
                                      {revokedKey, "R"},
                                      {missingKey, "E"},
                                      {cannotCheck, "C"},
                                      {unsigned_, "N"},
                                      {unknown, "?"}},
                                     {" ", "GG", "?N", "unknown", "Z"});
}

TEST(CommitHistoryTests, FactoryTakesCommittedAtLastAndStoresEveryValue) {
    const auto commit = mergeCommit();
    EXPECT_EQ(commit.objectID, GitObjectID{"aaaa"});
    // Parents are compared as an ordered list, so the first parent must stay first.
    EXPECT_EQ(commit.parentIDs, (std::vector{GitObjectID{"bbbb"}, GitObjectID{"cccc"}}));
    EXPECT_EQ(commit.authorName, "Ada Lovelace");
    EXPECT_EQ(commit.authorEmail, "ada@example.invalid");
    EXPECT_EQ(commit.authoredAt, Date::fromUnixSeconds(1'700'000'000));
    EXPECT_EQ(commit.committedAt, Date::fromUnixSeconds(1'700'000'060));
    EXPECT_EQ(commit.decorations,
              (std::vector<std::string>{"HEAD -> refs/heads/main", "tag: refs/tags/v1.0"}));
    EXPECT_EQ(commit.subject, "Merge branch 'feature'");
    EXPECT_EQ(commit.signatureStatus, SignatureStatus::good);
    EXPECT_EQ(commit.id(), GitObjectID{"aaaa"});

    // Leaving off the last argument leaves the committer date absent; it is not filled in from the
    // author date.
    const auto withoutCommitter = CommitSummary::make(GitObjectID{"dddd"}, {}, "A", "a@b", Date{5}, {},
                                                      "Root", SignatureStatus::unsigned_);
    EXPECT_FALSE(withoutCommitter.committedAt.has_value());
    EXPECT_TRUE(withoutCommitter.parentIDs.empty());
}

TEST(CommitHistoryTests, EffectiveDatePrefersTheCommitterDate) {
    auto commit = mergeCommit();
    EXPECT_EQ(commit.effectiveDate(), Date::fromUnixSeconds(1'700'000'060));
    // This committer date is earlier than the author date and still wins, so the rule is not "take
    // the later of the two".
    commit.committedAt = Date::fromUnixSeconds(1'600'000'000);
    EXPECT_EQ(commit.effectiveDate(), Date::fromUnixSeconds(1'600'000'000));
    commit.committedAt.reset();
    EXPECT_EQ(commit.effectiveDate(), commit.authoredAt);
}

TEST(CommitHistoryTests, SameCommitSharesIdentifierButEqualityCoversEveryField) {
    const auto base = mergeCommit();
    // Ten copies of the base, each changed in one place below. Variant 1 only swaps the two
    // parents, so their order counts for equality.
    std::vector<CommitSummary> variants(10, base);
    variants[0].objectID = GitObjectID{"ffff"};
    variants[1].parentIDs = {GitObjectID{"cccc"}, GitObjectID{"bbbb"}};
    variants[2].authorName = "Ada";
    variants[3].authorEmail = "ADA@example.invalid";
    variants[4].authoredAt = Date{base.authoredAt.secondsSince2001 + 1};
    variants[5].committedAt.reset();
    variants[6].decorations.push_back("tag: refs/tags/v1.1");
    variants[7].subject = "Merge";
    variants[8].signatureStatus = SignatureStatus::bad;
    // Variants 5 and 9 have the same effective date, one through an absent committer date and one
    // through a committer date equal to the author date. They must still count as different
    // commits.
    variants[9].committedAt = base.authoredAt;
    std::unordered_set<CommitSummary> set{base};
    for (std::size_t index = 0; index < variants.size(); ++index) {
        EXPECT_NE(variants[index], base) << index;
        // Only variant 0 changes the object ID, so it alone has another identifier; the other nine
        // keep the base's identifier while being unequal to it.
        EXPECT_EQ(variants[index].id() == base.id(), index != 0) << index;
        set.insert(variants[index]);
    }
    // The base and its ten variants make eleven distinct entries; fewer would mean that some field
    // is left out of equality.
    EXPECT_EQ(set.size(), variants.size() + 1);
    const auto copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(std::hash<CommitSummary>{}(copy), std::hash<CommitSummary>{}(base));
}

TEST(CommitHistoryTests, CommitSummaryJSONRoundTripsAndLeavesOutAbsentCommitterDate) {
    const auto commit = mergeCommit();
    EXPECT_EQ(decodeJSONText<CommitSummary>(encodeJSONText(commit)), commit);
    // The date form has to be given to both the encoder and the decoder, since the text itself is
    // written differently in each form.
    EXPECT_EQ(
        decodeJSONText<CommitSummary>(encodeJSONText(commit, JSONDateForm::iso8601), JSONDateForm::iso8601),
        commit);

    const auto root = CommitSummary::make(GitObjectID{"dddd"}, {}, "A", "a@b", Date{30}, {}, "Root",
                                          SignatureStatus::unsigned_);
    // In the default form a date is a number of seconds since 2001, written with a fraction:
    // Date{30} becomes 30.0.
    const std::string text = encodeJSONText(root);
    EXPECT_EQ(text, R"({"authorEmail":"a@b","authorName":"A","authoredAt":30.0,"decorations":[],)"
                    R"("objectID":"dddd","parentIDs":[],"signatureStatus":"N","subject":"Root"})");
    // An absent committer date leaves its key out altogether and is not written as null. The
    // effective date is worked out from the other two and is not stored.
    EXPECT_EQ(text.find("committedAt"), std::string::npos);
    EXPECT_EQ(text.find("effectiveDate"), std::string::npos);
    EXPECT_EQ(decodeJSONText<CommitSummary>(text), root);

    using Kind = DecodingError::Kind;
    // The decorations key is missing here. An empty list is valid, but it has to be written out.
    expectDecodingFails<CommitSummary>(
        R"({"authorEmail":"a@b","authorName":"A","authoredAt":30,"objectID":"d","parentIDs":[],)"
        R"("signatureStatus":"N","subject":"Root"})",
        Kind::keyNotFound);
    // Status letters are case-sensitive: "n" is a string but no known status, so it is corrupted
    // data and not a type mismatch.
    expectDecodingFails<CommitSummary>(
        R"({"authorEmail":"a@b","authorName":"A","authoredAt":30,"decorations":[],"objectID":"d","parentIDs":[],)"
        R"("signatureStatus":"n","subject":"Root"})",
        Kind::dataCorrupted);
    // A number in quotes is not taken as a date in the default form.
    expectDecodingFails<CommitSummary>(
        R"({"authorEmail":"a@b","authorName":"A","authoredAt":"30","decorations":[],"objectID":"d","parentIDs":[],)"
        R"("signatureStatus":"N","subject":"Root"})",
        Kind::typeMismatch);
}

// Rows as a history shows them: each a one-letter commit, its parents and its committer date.
TEST(CommitHistoryTests, ShownHistoryOrderHoldsOnlyWithoutAParentAboveItsChildOrANewerCommitBelow) {
    // Each character of parents names one parent, so "bc" is a merge of b and c, and an empty
    // string is a root commit.
    struct Row {
        char commit;
        std::string parents;
        double committedAt;
    };
    struct Case {
        std::string name;
        std::vector<Row> rows;
        bool keepsOrder;
    };
    // A letter becomes an ID of four such letters, "bbbb" for b, in both the commit and the parent
    // lists, so links between rows match. Author dates are all zero, which leaves the committer
    // date as the one that can decide the order.
    const auto rowsOf = [](const std::vector<Row>& rows) {
        std::vector<CommitSummary> summaries;
        for (const Row& row : rows) {
            std::vector<GitObjectID> parents;
            for (const char parent : row.parents) {
                parents.push_back(GitObjectID{std::string(4, parent)});
            }
            summaries.push_back(CommitSummary::make(
                GitObjectID{std::string(4, row.commit)}, GitObjectIDList(parents), "A", "a@b", Date{0}, {},
                "subject", SignatureStatus::unsigned_, Date{row.committedAt}));
        }
        return summaries;
    };
    // The failing cases break one rule each. With dates 40, 30, 30, 10 the dates never rise, but b
    // stands above its child c. With 30, 35, 10 the parents are all below their children, but b is
    // newer than c. In the last case no row has parents, and 25 below 20 is enough to fail even
    // though the top row is newer still. Equal dates and an empty list keep the order.
    const std::vector<Case> cases = {
        {"no rows", {}, true},
        {"a line, newest first", {{'c', "b", 30}, {'b', "a", 20}, {'a', "", 10}}, true},
        {"a merge above both parents",
         {{'d', "bc", 40}, {'c', "a", 30}, {'b', "a", 20}, {'a', "", 10}},
         true},
        {"commits of equal dates", {{'c', "b", 20}, {'b', "a", 20}, {'a', "", 20}}, true},
        {"a parent above its child", {{'d', "", 40}, {'b', "a", 30}, {'c', "b", 30}, {'a', "", 10}}, false},
        {"a parent dated after its child, right below it",
         {{'c', "b", 30}, {'b', "a", 35}, {'a', "", 10}},
         false},
        {"a commit newer than the one above", {{'c', "", 30}, {'b', "", 20}, {'a', "", 25}}, false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(keepsShownHistoryOrder(rowsOf(test.rows)), test.keepsOrder) << test.name;
    }
}

} // namespace commit_history_tests
} // namespace vandrel
