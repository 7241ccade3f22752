/*
 * Pins the values that describe which diff to load and the summaries that come back, chiefly their
 * exact JSON. Small builders supply comparisons and contexts, encodeJSONText is compared with
 * literal strings, and decoding must return an equal value. Because whole strings are compared,
 * key order counts: keys appear in alphabetical order at each level. Optional values that are
 * absent lose their key, while a missing required key is an error. Refusals go through
 * expectDecodingFailure, which checks the error's kind and, where one is given, its description.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vandrel {
namespace diff_request_tests {

// The two ids differ in every digit, so a swap of parent and commit shows up in any comparison or
// JSON text.
const GitObjectID parentID{"1111111111111111111111111111111111111111"};
const GitObjectID commitID{"2222222222222222222222222222222222222222"};

// Passing std::nullopt as the parent gives the comparison for a root commit, which has nothing
// before it.
DiffComparison commitComparison(std::optional<GitObjectID> parent) {
    return DiffComparison{DiffComparison::Commit{std::move(parent), commitID}};
}

// Passes the count on as given, negative values included, so the tests can watch how lineCount()
// treats them.
DiffContext lines(std::int64_t count) {
    return DiffContext{DiffContext::Lines{count}};
}
const DiffContext wholeFile{DiffContext::WholeFile{}};

// Decodes the text as T and expects a DecodingError of the given kind. An empty description means
// that it is not compared, so a caller that leaves it out checks the kind alone. An exception of
// another type is not caught here and fails the test through GoogleTest.
template <class T>
void expectDecodingFailure(std::string_view json, DecodingError::Kind kind,
                           std::string_view description = {}) {
    try {
        (void)decodeJSONText<T>(json);
        // Reached only when decoding returned normally. The failure does not stop the test, so the
        // calls after it still run.
        ADD_FAILURE() << "decoded " << json;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, kind) << json;
        if (!description.empty()) {
            EXPECT_EQ(error.description, description) << json;
        }
    }
}

TEST(DiffComparisonTests, EncodesEachCaseAsOneKeyAndLeavesOutAnAbsentParent) {
    // A case without values is still written as a key with an empty object, never as a bare
    // string. Inside the commit case "commit" comes before "parent", the reverse of the order in
    // which the C++ value is built.
    const struct {
        DiffComparison comparison;
        std::string json;
    } cases[] = {
        {DiffComparison{DiffComparison::WorktreeToIndex{}}, R"({"worktreeToIndex":{}})"},
        {DiffComparison{DiffComparison::IndexToHEAD{}}, R"({"indexToHEAD":{}})"},
        {DiffComparison{DiffComparison::UntrackedFile{}}, R"({"untrackedFile":{}})"},
        {commitComparison(std::nullopt), R"({"commit":{"commit":")" + commitID.text() + R"("}})"},
        {commitComparison(parentID),
         R"({"commit":{"commit":")" + commitID.text() + R"(","parent":")" + parentID.text() + R"("}})"},
    };
    // The set uses both hash and equality, so it would drop a case that equals an earlier one. The
    // last two cases differ only in their parent.
    std::unordered_set<DiffComparison> distinct;
    for (const auto& testCase : cases) {
        EXPECT_EQ(encodeJSONText(testCase.comparison), testCase.json);
        EXPECT_EQ(decodeJSONText<DiffComparison>(testCase.json), testCase.comparison) << testCase.json;
        // The expected answer is read off the JSON text: only the commit case starts with that
        // key, so the table needs no extra column.
        EXPECT_EQ(testCase.comparison.isCommit(), testCase.json.starts_with(R"({"commit")")) << testCase.json;
        distinct.insert(testCase.comparison);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
    // An explicit null for the parent means the same as leaving the key out. The one-letter id
    // also shows that decoding does not insist on a full-length object id.
    EXPECT_EQ(decodeJSONText<DiffComparison>(R"({"commit":{"parent":null,"commit":"c"}})"),
              (DiffComparison{DiffComparison::Commit{std::nullopt, GitObjectID{"c"}}}));
}

TEST(DiffComparisonTests, DecodingNeedsExactlyOneCaseKeyAndTheCommit) {
    // The number of case keys is checked before anything else can decide the outcome: two keys and
    // no key give the same error. DiffContext below follows the same rule.
    expectDecodingFailure<DiffComparison>(R"({"worktreeToIndex":{},"indexToHEAD":{}})",
                                          DecodingError::Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFailure<DiffComparison>(R"({})", DecodingError::Kind::typeMismatch,
                                          invalidNumberOfKeysDescription);
    expectDecodingFailure<DiffContext>(R"({"lines":{"_0":3},"wholeFile":{}})",
                                       DecodingError::Kind::typeMismatch, invalidNumberOfKeysDescription);
    // The parent may be missing, but the commit may not.
    expectDecodingFailure<DiffComparison>(R"({"commit":{"parent":"p"}})", DecodingError::Kind::keyNotFound);
    // Only keys that name a case are counted, so an unrelated key beside a valid one is ignored.
    EXPECT_EQ(decodeJSONText<DiffComparison>(R"({"untrackedFile":{},"other":1})"),
              DiffComparison{DiffComparison::UntrackedFile{}});
}

TEST(DiffContextTests, LineCountIsNeverNegativeAndLargeForTheWholeFile) {
    // Negative counts read as zero, so a caller can use lineCount() without checking the sign.
    EXPECT_EQ(lines(-5).lineCount(), 0);
    EXPECT_EQ(lines(0).lineCount(), 0);
    EXPECT_EQ(lines(3).lineCount(), 3);
    // The whole file is expressed as a very large finite count, which lets callers treat both
    // cases as a plain number. It remains a case of its own in equality and JSON.
    EXPECT_EQ(wholeFile.lineCount(), 1'000'000);
    EXPECT_NE(lines(3), wholeFile);
    EXPECT_EQ(lines(3), lines(3));
    EXPECT_EQ(std::hash<DiffContext>{}(lines(3)), std::hash<DiffContext>{}(lines(3)));
    EXPECT_EQ(encodeJSONText(lines(7)), R"({"lines":{"_0":7}})");
    EXPECT_EQ(encodeJSONText(wholeFile), R"({"wholeFile":{}})");
    // A negative count is not a decoding error. It gives the same value as building it from -2
    // directly, and the sign is dealt with when lineCount() is called.
    EXPECT_EQ(decodeJSONText<DiffContext>(R"({"lines":{"_0":-2}})"), lines(-2));
}

TEST(DiffRequestTests, ConvenienceRequestChoosesTheComparisonFromCommitAndStagedFlag) {
    const auto path = RepositoryPath::fromText("src/main.cpp");
    // The arguments are path, staged flag, parent, commit and context line count. Without a commit
    // the parent has no meaning and is dropped, so parentObjectID() is empty below although one
    // was passed in.
    const auto unstaged = DiffRequest::make(path, false, parentID, std::nullopt, 5);
    // Comparing the complete request also fixes what make() fills in by itself: visible whitespace
    // and no original path.
    EXPECT_EQ(unstaged, (DiffRequest{.comparison = DiffComparison{DiffComparison::WorktreeToIndex{}},
                                     .path = path,
                                     .context = lines(5),
                                     .whitespace = DiffWhitespacePolicy::visible}));
    EXPECT_FALSE(unstaged.isStaged());
    EXPECT_EQ(unstaged.parentObjectID(), std::nullopt);
    EXPECT_EQ(unstaged.commitObjectID(), std::nullopt);

    // With no commit, the staged flag alone selects index against HEAD. The count of -1 comes back
    // as 0 context lines.
    const auto staged = DiffRequest::make(std::nullopt, true, std::nullopt, std::nullopt, -1);
    EXPECT_EQ(staged.comparison, DiffComparison{DiffComparison::IndexToHEAD{}});
    EXPECT_TRUE(staged.isStaged());
    EXPECT_EQ(staged.contextLineCount(), 0);

    // A commit takes precedence over the staged flag: the flag is true here, yet the result is a
    // commit comparison and isStaged() is false.
    const auto ofCommit = DiffRequest::make(path, true, parentID, commitID, 3);
    EXPECT_EQ(ofCommit.comparison, commitComparison(parentID));
    EXPECT_FALSE(ofCommit.isStaged());
    EXPECT_EQ(ofCommit.parentObjectID(), parentID);
    EXPECT_EQ(ofCommit.commitObjectID(), commitID);
    EXPECT_EQ(ofCommit.contextLineCount(), 3);

    // A commit without a parent stays a commit comparison, and the missing parent is passed
    // through as empty.
    const auto ofRootCommit = DiffRequest::make(path, false, std::nullopt, commitID, 3);
    EXPECT_EQ(ofRootCommit.parentObjectID(), std::nullopt);
    EXPECT_EQ(ofRootCommit.commitObjectID(), commitID);
}

TEST(DiffRequestTests, RoundTripsThroughJSON) {
    // The path ends in byte E9, which is not valid UTF-8 by itself.
    const DiffRequest request{.comparison = commitComparison(parentID),
                              .path = RepositoryPath::fromBytes("caf\xE9"),
                              .context = wholeFile,
                              .whitespace = DiffWhitespacePolicy::ignoreAll};
    const std::string json = encodeJSONText(request);
    // Paths are written as lists of byte numbers, so E9 appears as 233 and comes back exactly.
    // Diff line text differs here: it is written as a string, and such a byte would be replaced.
    EXPECT_EQ(json, R"({"comparison":{"commit":{"commit":")" + commitID.text() + R"(","parent":")" +
                        parentID.text() +
                        R"("}},"context":{"wholeFile":{}},"path":{"bytes":[99,97,102,233]},)" +
                        R"("whitespace":"ignoreAll"})");
    EXPECT_EQ(decodeJSONText<DiffRequest>(json), request);

    const DiffRequest allFiles{.comparison = DiffComparison{DiffComparison::IndexToHEAD{}},
                               .path = std::nullopt,
                               .context = lines(2),
                               .whitespace = DiffWhitespacePolicy::visible};
    // No path means the request is not limited to one file, and the key is then missing
    // altogether.
    EXPECT_EQ(encodeJSONText(allFiles),
              R"({"comparison":{"indexToHEAD":{}},"context":{"lines":{"_0":2}},"whitespace":"visible"})");
    EXPECT_EQ(decodeJSONText<DiffRequest>(encodeJSONText(allFiles)), allFiles);

    // The source of a rename is written only when there is one, so the forms above stay as they were.
    const DiffRequest rename{.comparison = DiffComparison{DiffComparison::IndexToHEAD{}},
                             .path = RepositoryPath::fromText("n"),
                             .context = lines(3),
                             .originalPath = RepositoryPath::fromText("o")};
    // The whitespace policy was not set on this request, and "visible" is written as its default.
    // The paths are single letters: "o" is byte 111 and "n" is byte 110.
    EXPECT_EQ(encodeJSONText(rename),
              R"({"comparison":{"indexToHEAD":{}},"context":{"lines":{"_0":3}},)"
              R"("originalPath":{"bytes":[111]},"path":{"bytes":[110]},"whitespace":"visible"})");
    EXPECT_EQ(decodeJSONText<DiffRequest>(encodeJSONText(rename)), rename);

    // The default for whitespace applies only when building a request in C++. In JSON the key is
    // required, and an unknown policy is a different error from a missing one.
    expectDecodingFailure<DiffRequest>(R"({"comparison":{"indexToHEAD":{}},"context":{"wholeFile":{}}})",
                                       DecodingError::Kind::keyNotFound);
    expectDecodingFailure<DiffRequest>(
        R"({"comparison":{"indexToHEAD":{}},"context":{"wholeFile":{}},"whitespace":"none"})",
        DecodingError::Kind::dataCorrupted);

    const DiffOverviewRequest overview{DiffComparison{DiffComparison::UntrackedFile{}}};
    EXPECT_EQ(encodeJSONText(overview), R"({"comparison":{"untrackedFile":{}}})");
    EXPECT_EQ(decodeJSONText<DiffOverviewRequest>(encodeJSONText(overview)), overview);
    expectDecodingFailure<DiffOverviewRequest>(R"({})", DecodingError::Kind::keyNotFound);
}

TEST(DiffSideTests, RawValuesAreTheCaseNames) {
    expectRawValues<DiffSide>(
        {{DiffSide::workingTree, "workingTree"}, {DiffSide::index, "index"}, {DiffSide::commit, "commit"}},
        {"worktree"});
}

TEST(DiffFileSummaryTests, PathPrefersTheNewPathThenTheOldPath) {
    const auto oldPath = RepositoryPath::fromText("old.txt");
    const auto newPath = RepositoryPath::fromText("new.txt");
    const DiffFileSummary renamed{.oldPath = oldPath,
                                  .newPath = newPath,
                                  .changeKind = DiffFileChangeKind::renamed,
                                  .additions = 1,
                                  .deletions = 2};
    const DiffFileSummary added{.oldPath = std::nullopt,
                                .newPath = newPath,
                                .changeKind = DiffFileChangeKind::added,
                                .additions = 3,
                                .deletions = 0};
    const DiffFileSummary deleted{.oldPath = oldPath,
                                  .newPath = std::nullopt,
                                  .changeKind = DiffFileChangeKind::deleted,
                                  .additions = 0,
                                  .deletions = 3};
    // With both paths absent, id() is the empty path, so entries of this sort cannot be told apart
    // by id.
    const DiffFileSummary pathless{.oldPath = std::nullopt,
                                   .newPath = std::nullopt,
                                   .changeKind = DiffFileChangeKind::unknown,
                                   .additions = 0,
                                   .deletions = 0};
    EXPECT_EQ(renamed.id(), newPath);
    EXPECT_EQ(added.path(), newPath);
    EXPECT_EQ(deleted.id(), oldPath);
    EXPECT_EQ(pathless.id(), RepositoryPath{});
}

TEST(DiffFileSummaryTests, CountsAreMissingWhenEitherIsAbsent) {
    // Zero is a known count and not a missing one, so this value must report no missing counts.
    // The copies below each clear one of the two, which shows that either is enough.
    const DiffFileSummary counted{.oldPath = std::nullopt,
                                  .newPath = std::nullopt,
                                  .changeKind = DiffFileChangeKind::modified,
                                  .additions = 0,
                                  .deletions = 0};
    auto withoutAdditions = counted;
    withoutAdditions.additions.reset();
    auto withoutDeletions = counted;
    withoutDeletions.deletions.reset();
    EXPECT_FALSE(counted.hasMissingCounts());
    EXPECT_TRUE(withoutAdditions.hasMissingCounts());
    EXPECT_TRUE(withoutDeletions.hasMissingCounts());
}

TEST(DiffOverviewTests, RoundTripsThroughJSONWithAbsentKeysLeftOut) {
    // The second entry has everything optional left empty, so its JSON shrinks to the change kind
    // alone.
    const DiffOverview overview{{
        {.oldPath = RepositoryPath::fromText("a"),
         .newPath = RepositoryPath::fromText("b"),
         .changeKind = DiffFileChangeKind::copied,
         .additions = 4,
         .deletions = 5},
        {.oldPath = std::nullopt,
         .newPath = std::nullopt,
         .changeKind = DiffFileChangeKind::typeChanged,
         .additions = std::nullopt,
         .deletions = std::nullopt},
    }};
    const std::string json = encodeJSONText(overview);
    EXPECT_EQ(json,
              R"({"files":[{"additions":4,"changeKind":"copied","deletions":5,"newPath":{"bytes":[98]},)"
              R"("oldPath":{"bytes":[97]}},{"changeKind":"typeChanged"}]})");
    EXPECT_EQ(decodeJSONText<DiffOverview>(json), overview);
    // An empty entry fails because the change kind is required; the next line fails for want of
    // the file list itself.
    expectDecodingFailure<DiffOverview>(R"({"files":[{}]})", DecodingError::Kind::keyNotFound);
    expectDecodingFailure<DiffOverview>(R"({})", DecodingError::Kind::keyNotFound);
}

TEST(DiffFileChangeKindTests, RawValuesAreTheCaseNames) {
    using enum DiffFileChangeKind;
    // An unfamiliar text such as "other" belongs to the list of texts that name no case, even
    // though there is a case called unknown: that case has its own spelling.
    expectRawValues<DiffFileChangeKind>({{added, "added"},
                                         {modified, "modified"},
                                         {deleted, "deleted"},
                                         {renamed, "renamed"},
                                         {copied, "copied"},
                                         {typeChanged, "typeChanged"},
                                         {unmerged, "unmerged"},
                                         {unknown, "unknown"}},
                                        {"other"});
}

TEST(DiffWhitespacePolicyTests, RawValuesAreTheCaseNames) {
    expectRawValues<DiffWhitespacePolicy>(
        {{DiffWhitespacePolicy::visible, "visible"}, {DiffWhitespacePolicy::ignoreAll, "ignoreAll"}},
        {"none"});
}

TEST(DiffAnchorTests, RoundTripsThroughJSONAndNeedsThePath) {
    // The arguments are path, old line number and new line number, while the JSON lists the new
    // number first because of its alphabetical key order.
    const DiffAnchor anchor{RepositoryPath::fromText("x"), 12, 14};
    EXPECT_EQ(encodeJSONText(anchor), R"({"newLineNumber":14,"oldLineNumber":12,"path":{"bytes":[120]}})");
    EXPECT_EQ(decodeJSONText<DiffAnchor>(encodeJSONText(anchor)), anchor);
    // An added line exists only on the new side, so the old number is absent and its key
    // disappears.
    const DiffAnchor onlyNew{RepositoryPath::fromText("x"), std::nullopt, 9};
    EXPECT_EQ(encodeJSONText(onlyNew), R"({"newLineNumber":9,"path":{"bytes":[120]}})");
    EXPECT_EQ(decodeJSONText<DiffAnchor>(encodeJSONText(onlyNew)), onlyNew);
    EXPECT_NE(std::hash<DiffAnchor>{}(anchor), std::hash<DiffAnchor>{}(onlyNew));
    // A line number without a path is refused, since it does not say which file it belongs to.
    expectDecodingFailure<DiffAnchor>(R"({"oldLineNumber":1})", DecodingError::Kind::keyNotFound);
}

} // namespace diff_request_tests
} // namespace vandrel
