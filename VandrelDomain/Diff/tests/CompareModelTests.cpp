/*
 * Pins the value types that describe a comparison of two Git endpoints: which diff base a snapshot
 * offers, how a page of commits leads to the next, and the JSON that requests, snapshots and Git
 * reads turn into. Snapshots come from one helper that applies the merge base rules, and single
 * fields are then altered to reach states the helper never builds. Tables of cases drive the
 * loops. Several JSON checks compare complete strings, so renaming a key or changing how an enum
 * case is wrapped breaks them even when a round trip would still succeed.
 */
#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace compare_model_tests {

using Kind = DecodingError::Kind;

// Every ID here is one hex letter repeated forty times, so a failed expectation shows at once
// which object was mixed up. tagObject plays an annotated tag that peels to commitA, which gives
// endpoint A of the snapshots a raw ID that differs from its commit ID.
const GitObjectID commitA{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
const GitObjectID commitB{"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"};
const GitObjectID tagObject{"cccccccccccccccccccccccccccccccccccccccc"};
const GitObjectID baseCommit{"dddddddddddddddddddddddddddddddddddddddd"};
const GitObjectID otherBase{"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"};
// Must stay below commitA and commitB: namespace-scope objects in one translation unit are
// initialised from top to bottom, and this one copies both.
const CompareRangeRequest range{.objectIDA = commitA, .objectIDB = commitB};

// The outer call is the endpoint's factory, the inner one a free helper that turns the text into a
// reference name.
const CompareEndpoint mainBranch = CompareEndpoint::reference(reference("refs/heads/main"));
const CompareEndpoint releaseTag = CompareEndpoint::reference(reference("refs/tags/v1.0"));

// A snapshot as the reader builds it, from its merge bases: a diff base only where one is defined.
CompareSnapshot snapshot(CompareMode mode, std::vector<GitObjectID> mergeBases, CompareEndpoint endpointB) {
    // Both start empty, and exactly one of them is set by the branches below, so a snapshot from
    // this helper has either a base or a reason.
    std::optional<GitObjectID> diffBase;
    std::optional<CompareUnsupportedReason> reason;
    if (mode == CompareMode::endpoints) {
        // Comparing endpoints ignores the merge bases: with none or with two of them the diff
        // still starts at A's commit.
        diffBase = commitA;
    } else if (mergeBases.size() == 1) {
        // The common ancestor is defined only when there is exactly one merge base.
        diffBase = mergeBases.front();
    } else {
        // An empty list gives noCommonAncestor, while {baseCommit, otherBase} gives
        // multipleCommonAncestors.
        reason = mergeBases.empty() ? CompareUnsupportedReason::noCommonAncestor
                                    : CompareUnsupportedReason::multipleCommonAncestors;
    }
    DiffOverview overview;
    // The overview holds one changed file when there is a base and stays empty otherwise, which
    // the file counts in the tests below depend on.
    if (diffBase) {
        overview.files.push_back(DiffFileSummary{.oldPath = RepositoryPath::fromText("a.txt"),
                                                 .newPath = RepositoryPath::fromText("a.txt"),
                                                 .changeKind = DiffFileChangeKind::modified,
                                                 .additions = 2,
                                                 .deletions = 1});
    }
    // The merge bases are moved out here, so whatever reads them, such as the size check above,
    // has to come first. Endpoint A is the tag, with tagObject as raw ID and commitA as commit, so
    // code that took the raw ID for the diff base would be noticed. Endpoint B uses commitB for
    // both and is also the diff target, whatever text the caller's endpoint carries.
    return CompareSnapshot{.request =
                               CompareRequest{.endpointA = releaseTag, .endpointB = endpointB, .mode = mode},
                           .endpointA = CompareResolvedEndpoint{.selection = releaseTag,
                                                                .rawObjectID = tagObject,
                                                                .commitObjectID = commitA},
                           .endpointB = CompareResolvedEndpoint{.selection = endpointB,
                                                                .rawObjectID = commitB,
                                                                .commitObjectID = commitB},
                           .mergeBaseObjectIDs = std::move(mergeBases),
                           .diffBaseObjectID = diffBase,
                           .diffTargetObjectID = commitB,
                           .overview = overview,
                           .unsupportedReason = reason,
                           .uniqueToACount = 1,
                           .uniqueToBCount = 0,
                           .commitsUniqueToA = {CompareCommit{.objectID = commitA, .subject = "Release 1.0"}},
                           .commitsUniqueToB = {}};
}

TEST(CompareModelTests, RawValuesOfModeSideAndUnsupportedReason) {
    expectRawValues<CompareMode>(
        {{CompareMode::endpoints, "endpoints"}, {CompareMode::commonAncestor, "commonAncestor"}});
    expectRawValues<CompareSide>({{CompareSide::a, "a"}, {CompareSide::b, "b"}}, {"A", "B"});
    expectRawValues<CompareUnsupportedReason>(
        {{CompareUnsupportedReason::noCommonAncestor, "noCommonAncestor"},
         {CompareUnsupportedReason::multipleCommonAncestors, "multipleCommonAncestors"}});
}

// An endpoint's identity covers its case as well as its text, so a branch reference and a commit
// carrying identical text must not be merged in a set or a lookup.
TEST(CompareModelTests, EndpointsOfTheSameTextButAnotherCaseDiffer) {
    const auto asReference = CompareEndpoint::reference(reference("refs/heads/main"));
    const auto asCommit = CompareEndpoint::commit(GitObjectID{"refs/heads/main"});
    EXPECT_NE(asReference, asCommit);
    EXPECT_EQ(asReference.text(), asCommit.text());
    // Three insertions leave two elements, because asReference and mainBranch are equal and must
    // therefore hash alike.
    EXPECT_EQ((std::unordered_set<CompareEndpoint>{asReference, asCommit, mainBranch}.size()), 2U);

    // An enum case is written as an object whose single key is the case name, with its unnamed
    // value under "_0".
    EXPECT_EQ(encodeJSONText(asReference), R"({"reference":{"_0":"refs/heads/main"}})");
    EXPECT_EQ(encodeJSONText(asCommit), R"({"commit":{"_0":"refs/heads/main"}})");
    // Decoding a commit endpoint takes its text as it is, unlike a reference, whose name is
    // validated below.
    EXPECT_EQ(decodeJSONText<CompareEndpoint>(R"({"commit":{"_0":"not checked here"}})"),
              CompareEndpoint::commit(GitObjectID{"not checked here"}));

    // Two case keys, no key and an unknown key such as "tag" end in one and the same error, since
    // none of them leaves exactly one known case.
    expectDecodingFails<CompareEndpoint>(R"({"reference":{"_0":"refs/heads/main"},"commit":{"_0":"a"}})",
                                         Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFails<CompareEndpoint>("{}", Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFails<CompareEndpoint>(R"({"tag":{"_0":"refs/tags/v1"}})", Kind::typeMismatch,
                                         invalidNumberOfKeysDescription);
    // The case key is right but the name is not: "main" is not a full name under refs/, and "a..b"
    // holds the double dot that Git forbids in references. Both count as corrupt data, not as a
    // wrong type.
    expectDecodingFails<CompareEndpoint>(R"({"reference":{"_0":"main"}})", Kind::dataCorrupted);
    expectDecodingFails<CompareEndpoint>(R"({"reference":{"_0":"refs/heads/a..b"}})", Kind::dataCorrupted);
    // A known case without its payload is reported as a missing key, so it stays distinct from a
    // wrong number of case keys.
    expectDecodingFails<CompareEndpoint>(R"({"reference":{}})", Kind::keyNotFound);
}

TEST(CompareModelTests, SwappingExchangesTheEndpointsAndKeepsTheMode) {
    // The endpoints are of different kinds and the mode is commonAncestor, so a swap that did
    // nothing, copied one side twice or reset the mode would fail.
    const CompareRequest request{.endpointA = mainBranch,
                                 .endpointB = CompareEndpoint::commit(commitB),
                                 .mode = CompareMode::commonAncestor};
    const auto swapped = request.swapped();
    EXPECT_EQ(swapped.endpointA, request.endpointB);
    EXPECT_EQ(swapped.endpointB, request.endpointA);
    EXPECT_EQ(swapped.mode, CompareMode::commonAncestor);
    EXPECT_NE(swapped, request);
    // Swapping twice must restore the request exactly, so no field may be lost on the way.
    EXPECT_EQ(swapped.swapped(), request);
}

TEST(CompareModelTests, DiffBaseLabelsAndComparisonFollowTheModeAndMergeBases) {
    const auto lowerCase = CompareEndpoint::commit(commitB);
    // Same object as commitB but with four capital letters. The snapshot's target remains commitB,
    // so only the label can show the requested spelling.
    const auto mixedCase = CompareEndpoint::commit(GitObjectID{"BBBBbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"});
    struct Case {
        CompareSnapshot snapshot;
        std::optional<GitObjectID> expectedParent;
        std::string expectedFromLabel;
    };
    // expectedParent has two roles: its value is the expected base, and its absence means that the
    // snapshot cannot be compared. The common ancestor cases cover one, zero and two merge bases,
    // of which only the first gives a diff.
    const Case cases[] = {
        // Endpoints without shared history still compare, from A's commit.
        {snapshot(CompareMode::endpoints, {}, lowerCase), commitA, "refs/tags/v1.0"},
        {snapshot(CompareMode::endpoints, {baseCommit, otherBase}, lowerCase), commitA, "refs/tags/v1.0"},
        {snapshot(CompareMode::commonAncestor, {baseCommit}, mixedCase), baseCommit,
         "Common ancestor of A and B"},
        {snapshot(CompareMode::commonAncestor, {}, lowerCase), std::nullopt, "Common ancestor of A and B"},
        {snapshot(CompareMode::commonAncestor, {baseCommit, otherBase}, lowerCase), std::nullopt,
         "Common ancestor of A and B"},
    };
    for (const auto& [value, expectedParent, expectedFromLabel] : cases) {
        // The snapshot's whole JSON is attached to failures, as the table rows have no names.
        const std::string context = encodeJSONText(value);
        EXPECT_EQ(value.canCompare(), expectedParent.has_value()) << context;
        if (expectedParent) {
            // The diff runs from the base to B's commit, so for {baseCommit} in common ancestor
            // mode the parent is baseCommit and not commitA.
            EXPECT_EQ(value.comparison(),
                      (DiffComparison{DiffComparison::Commit{.parent = expectedParent, .commit = commitB}}))
                << context;
            // When a diff is possible, files() hands on the overview's files unchanged; otherwise
            // it is empty.
            EXPECT_EQ(value.files(), value.overview.files);
            EXPECT_EQ(value.files().size(), 1U);
        } else {
            EXPECT_EQ(value.comparison(), std::nullopt) << context;
            EXPECT_TRUE(value.files().empty()) << context;
        }
        // The label depends on the mode alone: the common ancestor wording also appears in the two
        // rows where no single ancestor exists.
        EXPECT_EQ(value.fromLabel(), expectedFromLabel) << context;
        // The commit endpoint's name is the object ID exactly as requested, letter case included.
        EXPECT_EQ(value.toLabel(), value.request.endpointB.text()) << context;
    }
    // The loop only compares the label with the request's own text, so an endpoint that lowered
    // its letters on creation would pass there; this literal would catch it. The index relies on
    // the mixed-case row staying third.
    EXPECT_EQ(cases[2].snapshot.toLabel(), "BBBBbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

    // Decodable although the reader never builds it: no diff base and no reason.
    auto neither = snapshot(CompareMode::endpoints, {}, mainBranch);
    // In endpoints mode the helper sets no reason, so clearing the base leaves both fields empty.
    // A missing reason alone is not enough to allow a diff.
    neither.diffBaseObjectID.reset();
    EXPECT_FALSE(neither.canCompare());
    EXPECT_EQ(neither.comparison(), std::nullopt);
    EXPECT_EQ(neither.toLabel(), "refs/heads/main");
    // A reason alone also rules the diff out, even with a base.
    auto both = snapshot(CompareMode::endpoints, {}, mainBranch);
    // The base is still commitA here, so canCompare() has to look at both fields and not just at
    // the base.
    both.unsupportedReason = CompareUnsupportedReason::noCommonAncestor;
    EXPECT_FALSE(both.canCompare());
    EXPECT_EQ(both.comparison(), std::nullopt);
}

TEST(CompareModelTests, SnapshotJSONLeavesOutAbsentOptionalsAndRoundTrips) {
    // Common ancestor mode with no merge bases yields a reason and no base, so the JSON must lack
    // the base key altogether instead of holding null.
    const auto unsupported = snapshot(CompareMode::commonAncestor, {}, CompareEndpoint::commit(commitB));
    const auto json = JSONEncoder().encode(unsupported);
    EXPECT_FALSE(json.contains("diffBaseObjectID"));
    EXPECT_EQ(json["unsupportedReason"], "noCommonAncestor");
    EXPECT_EQ(json["request"]["mode"], "commonAncestor");
    EXPECT_EQ(JSONDecoder().decode<CompareSnapshot>(json), unsupported);

    // The opposite state, with a base and no reason. The unused merge base still has to survive
    // the round trip.
    const auto shown = snapshot(CompareMode::endpoints, {baseCommit}, mainBranch);
    auto shownJSON = JSONEncoder().encode(shown);
    EXPECT_FALSE(shownJSON.contains("unsupportedReason"));
    EXPECT_EQ(shownJSON["diffBaseObjectID"], commitA.text());
    EXPECT_EQ(decodeJSONText<CompareSnapshot>(encodeJSONText(shown)), shown);
    // Absent optionals are never written as null, yet an explicit null is read as absent, and the
    // result equals the original.
    shownJSON["unsupportedReason"] = nullptr;
    EXPECT_EQ(JSONDecoder().decode<CompareSnapshot>(shownJSON), shown);

    EXPECT_NE(shown, unsupported);
    // The repeated snapshot collapses, so equality and hash must agree over the nested values too.
    EXPECT_EQ((std::unordered_set<CompareSnapshot>{shown, unsupported, shown}.size()), 2U);

    // The copied JSON still carries the null reason, which was just shown to decode, so the
    // failure can only come from the unknown mode.
    auto badMode = shownJSON;
    badMode["request"]["mode"] = "mergeBase";
    EXPECT_THROW((void)JSONDecoder().decode<CompareSnapshot>(badMode), DecodingError);
    // The count is 0 in this snapshot, but its key is still required: a missing count is an error
    // and is not read as zero.
    auto missingCount = shownJSON;
    missingCount.erase("uniqueToBCount");
    EXPECT_THROW((void)JSONDecoder().decode<CompareSnapshot>(missingCount), DecodingError);
}

// Limits are enforced in make() only. Decoding keeps whatever numbers the text holds, so code that
// receives a decoded request cannot assume they are in range.
TEST(CompareModelTests, CommitRequestsAreClampedWhenMadeAndKeptWhenDecoded) {
    struct Case {
        std::int64_t skip;
        std::int64_t limit;
        std::int64_t expectedSkip;
        std::int64_t expectedLimit;
    };
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // A negative skip becomes 0, and the limit is held between 1 and 100: {-5, 0} turns into {0,
    // 1}, and {0, 250} into {0, 100}. Skip has no upper bound, so the highest value passes
    // unchanged.
    const Case cases[] = {
        {-5, 0, 0, 1}, {0, 250, 0, 100}, {7, 1, 7, 1},           {0, 100, 0, 100},
        {3, 2, 3, 2},  {0, -1, 0, 1},    {lowest, lowest, 0, 1}, {highest, highest, highest, 100},
    };
    for (const auto& [skip, limit, expectedSkip, expectedLimit] : cases) {
        const auto request = CompareCommitRequest::make(range, CompareSide::b, skip, limit);
        EXPECT_EQ(request.range, range);
        EXPECT_EQ(request.side, CompareSide::b);
        EXPECT_EQ(request.skip, expectedSkip) << skip;
        EXPECT_EQ(request.limit, expectedLimit) << limit;
    }

    // The keys are spelled in alphabetical order, the order in which the encoder writes them, so
    // the same string serves as input and as expected output. Limit 500 and skip -3 lie outside
    // the range that make() allows.
    const std::string text = R"({"limit":500,"range":{"objectIDA":")" + commitA.text() +
                             R"(","objectIDB":")" + commitB.text() + R"("},"side":"a","skip":-3})";
    const auto decoded = decodeJSONText<CompareCommitRequest>(text);
    EXPECT_EQ(decoded.limit, 500);
    EXPECT_EQ(decoded.skip, -3);
    EXPECT_EQ(encodeJSONText(decoded), text);
}

TEST(CompareModelTests, NextSkipStopsAtTheEndAndBeforeOverflow) {
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t skip;
        std::size_t commitCount;
        std::int64_t totalCount;
        std::optional<std::int64_t> expected;
    };
    // The next skip is skip plus the commits received, offered only while it is below the total:
    // 20 + 20 of 41 gives 40, while 20 + 25 of 45 has reached the end. An empty page gives none
    // even if the total promises more, so a paging loop cannot stand still. Near the limit,
    // highest - 3 + 2 still fits, but highest - 1 + 2 would overflow and must give none without
    // computing the sum.
    const Case cases[] = {
        {0, 0, 45, std::nullopt},
        {0, 20, 20, std::nullopt},
        {0, 20, 45, 20},
        {20, 25, 45, std::nullopt},
        {20, 20, 100, 40},
        {20, 20, 41, 40},
        {20, 30, 45, std::nullopt},
        {highest - 3, 2, highest, highest - 1},
        {highest - 2, 2, highest, std::nullopt},
        {highest - 1, 2, highest, std::nullopt},
        {highest, 1, highest, std::nullopt},
    };
    for (const auto& [skip, commitCount, totalCount, expected] : cases) {
        // Only the number of commits matters to nextSkip(), so the page is filled with copies of
        // one commit.
        const CompareCommitPage page{.side = CompareSide::a,
                                     .commits = std::vector<CompareCommit>(
                                         commitCount, CompareCommit{.objectID = commitA, .subject = "s"}),
                                     .totalCount = totalCount,
                                     .skip = skip};
        EXPECT_EQ(page.nextSkip(), expected) << skip << " + " << commitCount << " of " << totalCount;
    }
}

TEST(CompareModelTests, GitReadsEncodeTheirPayloadKeys) {
    // Skip 0 and limit 20 already lie within the bounds of make(), so they reach the JSON below
    // unchanged.
    const auto pageRequest = CompareCommitRequest::make(range, CompareSide::a, 0, 20);
    const std::string rangeText =
        R"({"objectIDA":")" + commitA.text() + R"(","objectIDB":")" + commitB.text() + R"("})";
    // Unnamed values appear under "_0" and named ones under their own key, such as "side", "from"
    // and "to". Inner objects list their keys alphabetically too, as "limit", "range", "side" and
    // "skip" show.
    const struct {
        CompareGitRead read;
        std::string json;
    } cases[] = {
        {{CompareGitRead::ResolveEndpoint{releaseTag}},
         R"({"resolveEndpoint":{"_0":{"reference":{"_0":"refs/tags/v1.0"}}}})"},
        {{CompareGitRead::PeelCommit{tagObject}}, R"({"peelCommit":{"_0":")" + tagObject.text() + R"("}})"},
        {{CompareGitRead::MergeBases{range}}, R"({"mergeBases":{"_0":)" + rangeText + "}}"},
        {{CompareGitRead::UniqueCount{range, CompareSide::a}},
         R"({"uniqueCount":{"_0":)" + rangeText + R"(,"side":"a"}})"},
        {{CompareGitRead::UniqueCount{range, CompareSide::b}},
         R"({"uniqueCount":{"_0":)" + rangeText + R"(,"side":"b"}})"},
        {{CompareGitRead::UniqueCommits{pageRequest}},
         R"({"uniqueCommits":{"_0":{"limit":20,"range":)" + rangeText + R"(,"side":"a","skip":0}}})"},
        {{CompareGitRead::Overview{baseCommit, commitB}},
         R"({"overview":{"from":")" + baseCommit.text() + R"(","to":")" + commitB.text() + R"("}})"},
    };
    // Collects the reads to show that no two of them count as equal. The two UniqueCount reads
    // differ in their side alone, so a comparison that skipped it would leave six elements instead
    // of seven.
    std::unordered_set<CompareGitRead> distinct;
    for (const auto& [read, json] : cases) {
        EXPECT_EQ(encodeJSONText(read), json);
        EXPECT_EQ(decodeJSONText<CompareGitRead>(json), read) << json;
        distinct.insert(read);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));

    // The number of case keys is checked before the payloads matter: the empty object under
    // "mergeBases" is not what gets reported.
    expectDecodingFails<CompareGitRead>(R"({"peelCommit":{"_0":"a"},"mergeBases":{"_0":{}}})",
                                        Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFails<CompareGitRead>("{}", Kind::typeMismatch, invalidNumberOfKeysDescription);
    // A missing named value is a missing key, and "_0" does not stand in for "to". A side that is
    // present but unknown, such as "c", is corrupt data instead.
    expectDecodingFails<CompareGitRead>(R"({"uniqueCount":{"_0":)" + rangeText + "}}", Kind::keyNotFound);
    expectDecodingFails<CompareGitRead>(R"({"overview":{"from":"a","_0":"b"}})", Kind::keyNotFound);
    expectDecodingFails<CompareGitRead>(R"({"uniqueCount":{"_0":)" + rangeText + R"(,"side":"c"}})",
                                        Kind::dataCorrupted);
}

} // namespace compare_model_tests
} // namespace vandrel
