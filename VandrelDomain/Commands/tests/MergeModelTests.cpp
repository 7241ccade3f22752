/*
 * Checks the merge model from the choice of a disposition, through the preview and its paged
 * commits, to the token and receipt of a merge. mergeDisposition is tested twice, with hand-made
 * lists of merge bases and with lists that Git reports for a small real history. Much of the rest
 * builds a fixed sample, compares its encoding with the full text and decodes it again. Values
 * built through a make function have their counts corrected, while values filled in directly or
 * decoded keep what they hold, and the tests of counts and paging depend on that difference.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Commands/MergeExecutionResult.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <sstream>

namespace vandrel {
namespace merge_model_tests {

// Parentheses matter: they give forty copies of the letter, whereas braces would give a string of
// two characters. Forty is the length of a full SHA-1 object ID in hexadecimal.
const std::string headID(40, 'a');
const std::string tagObjectID(40, 'b');
const std::string incomingID(40, 'c');

// The incoming reference is a tag with an object of its own, so the tag's object ID and the commit
// ID it leads to are different values.
MergeTarget sampleTarget() {
    return MergeTarget{.destinationReference = reference("refs/heads/main"),
                       .expectedHEADObjectID = GitObjectID{headID},
                       .incomingReference = reference("refs/tags/v1.0"),
                       .incomingReferenceObjectID = GitObjectID{tagObjectID},
                       .incomingCommitObjectID = GitObjectID{incomingID}};
}

MergeReceipt sampleReceipt() {
    return MergeReceipt{.id = uuid("0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"),
                        .outcome = MergeReceiptOutcome::merged,
                        .destinationReference = reference("refs/heads/main"),
                        .incomingReference = reference("refs/remotes/origin/feature"),
                        .incomingCommitObjectID = GitObjectID{incomingID},
                        .originalHEAD = GitObjectID{headID},
                        .resultingHEAD = GitObjectID{std::string(40, 'd')}};
}

TEST(MergeModeTests, RawValuesAndCasesInDeclarationOrder) {
    expectRawValues<MergeMode>({{MergeMode::fastForwardWhenPossible, "fastForwardWhenPossible"},
                                {MergeMode::alwaysCreateCommit, "alwaysCreateCommit"}},
                               {"fastForward"});
}

TEST(MergeDispositionTests, RawValuesInDeclarationOrder) {
    expectRawValues<MergeDisposition>({{MergeDisposition::alreadyIncluded, "alreadyIncluded"},
                                       {MergeDisposition::fastForward, "fastForward"},
                                       {MergeDisposition::diverged, "diverged"},
                                       {MergeDisposition::unrelatedHistories, "unrelatedHistories"}});
}

TEST(MergeDispositionTests, FirstMatchingRuleWins) {
    const GitObjectID head{headID};
    const GitObjectID incoming{incomingID};
    const GitObjectID other{std::string(40, 'e')};
    // The rules in order: incoming among the bases means already included, HEAD among the bases
    // means fast-forward, an empty list means unrelated histories, and anything else is diverged.
    // In the first row the match is the second base, so the whole list has to be searched. The
    // last row sets forty capital A against HEAD's forty small a: IDs match by exact text, so HEAD
    // is not found and the result is diverged.
    const struct {
        const char* name;
        std::vector<GitObjectID> bases;
        GitObjectID incoming;
        MergeDisposition expected;
    } cases[] = {
        {"incoming is a base", {other, incoming}, incoming, MergeDisposition::alreadyIncluded},
        // The same commit on both sides: already included, not a fast-forward.
        {"incoming is HEAD", {head}, head, MergeDisposition::alreadyIncluded},
        {"HEAD is a base", {head}, incoming, MergeDisposition::fastForward},
        {"no base", {}, incoming, MergeDisposition::unrelatedHistories},
        {"another base", {other}, incoming, MergeDisposition::diverged},
        {"a base that differs from HEAD in letter case only",
         {GitObjectID{std::string(40, 'A')}},
         incoming,
         MergeDisposition::diverged},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(mergeDisposition(testCase.bases, head, testCase.incoming), testCase.expected)
            << testCase.name;
    }
}

// The merge bases exactly as Git lists them for the two commits; none for unrelated histories.
std::vector<GitObjectID> mergeBasesOf(const testing::TemporaryRepository& repository, const std::string& head,
                                      const std::string& incoming) {
    // tryGit is used because git merge-base ends with exit code 1 when there is no common commit,
    // which is an answer here and not a failure.
    const auto result = repository.tryGit({"merge-base", "--all", head, incoming});
    // Exit code 1 counts as no base only with empty output; any other failure is recorded together
    // with Git's message. EXPECT is needed because an ASSERT macro returns without a value and
    // would not compile in a function that returns a list.
    EXPECT_TRUE(result.succeeded() || (result.exitCode == 1 && result.standardOutput.empty()))
        << result.standardError;
    std::vector<GitObjectID> bases;
    std::istringstream lines(result.standardOutput);
    // One ID per line. Empty output runs no pass and leaves the list empty, which mergeDisposition
    // reads as unrelated histories.
    for (std::string line; std::getline(lines, line);) {
        bases.push_back(GitObjectID{line});
    }
    return bases;
}

TEST(MergeDispositionTests, RealHistoriesGiveTheTabledDisposition) {
    auto repository = testing::TemporaryRepository::create();
    // The history is Base with two children, Ahead on its own branch and Main's own on main, plus
    // a root without a parent. commitFile returns the ID that the table uses later.
    const std::string base = repository.commitFile("a.txt", "a\n", "Base");
    repository.createBranch("ahead");
    repository.checkout("ahead");
    const std::string ahead = repository.commitFile("b.txt", "b\n", "Ahead");
    // Back to main before the next commit, or it would land on top of Ahead and the two sides
    // would not diverge.
    repository.checkout("main");
    const std::string mainOwn = repository.commitFile("c.txt", "c\n", "Main's own");
    // An orphan branch starts without a parent commit, so its first commit shares no history with
    // the others.
    repository.git({"checkout", "--quiet", "--orphan", "unrelated"});
    // The index still lists the files of main after the switch; it is emptied so that the
    // unrelated commit does not carry them along.
    repository.git({"rm", "-r", "--quiet", "--cached", "."});
    const std::string unrelated = repository.commitFile("d.txt", "d\n", "Unrelated root");

    // The commits are compared by ID, so none of them has to be checked out. For mainOwn and ahead
    // Git answers base, which is neither side, hence diverged; for mainOwn and base it answers
    // base itself, hence already included.
    const struct {
        const char* name;
        std::string head;
        std::string incoming;
        MergeDisposition expected;
    } cases[] = {
        {"branch ahead of HEAD", base, ahead, MergeDisposition::fastForward},
        {"both sides moved", mainOwn, ahead, MergeDisposition::diverged},
        {"incoming behind HEAD", mainOwn, base, MergeDisposition::alreadyIncluded},
        {"incoming is HEAD", ahead, ahead, MergeDisposition::alreadyIncluded},
        {"no shared commit", mainOwn, unrelated, MergeDisposition::unrelatedHistories},
    };
    for (const auto& testCase : cases) {
        const auto bases = mergeBasesOf(repository, testCase.head, testCase.incoming);
        // mergeDisposition matches exact text, so a shortened ID would go unmatched and look like
        // a diverged history.
        for (const auto& objectID : bases) {
            EXPECT_TRUE(objectID.isFullObjectID()) << objectID.text();
        }
        EXPECT_EQ(mergeDisposition(bases, GitObjectID{testCase.head}, GitObjectID{testCase.incoming}),
                  testCase.expected)
            << testCase.name;
    }
}

TEST(MergeCommitRequestTests, BuildingHoldsLimitAndSkipInRangeButDecodingKeepsThem) {
    const MergeRangeRequest range{.destinationObjectID = GitObjectID{headID},
                                  .incomingObjectID = GitObjectID{incomingID}};
    // make holds limit between 1 and 100 and raises a negative skip to 0: 1000 becomes 100, -5
    // becomes 1, and a skip of 7 stays.
    const struct {
        std::int64_t limit;
        std::int64_t skip;
        std::int64_t expectedLimit;
        std::int64_t expectedSkip;
    } cases[] = {{0, -3, 1, 0}, {1000, 0, 100, 0}, {-5, 7, 1, 7}, {100, 2, 100, 2}, {1, 0, 1, 0}};
    for (const auto& testCase : cases) {
        const auto request = MergeCommitRequest::make(range, testCase.limit, testCase.skip);
        EXPECT_EQ(request.limit, testCase.expectedLimit) << testCase.limit;
        EXPECT_EQ(request.skip, testCase.expectedSkip) << testCase.skip;

        // Direct initialisation goes past make, so uncorrected numbers, such as limit 0 and skip
        // -3, are encoded and read back as they are.
        const auto stored = MergeCommitRequest{range, testCase.limit, testCase.skip};
        const std::string text = encodeJSONText(stored);
        EXPECT_EQ(text, R"({"limit":)" + std::to_string(testCase.limit) +
                            R"(,"range":{"destinationObjectID":")" + headID + R"(","incomingObjectID":")" +
                            incomingID + R"("},"skip":)" + std::to_string(testCase.skip) + "}");
        EXPECT_EQ(decodeJSONText<MergeCommitRequest>(text), stored);
    }
}

TEST(MergePreviewTests, CanStartAndCreatesMergeCommitFollowTheDisposition) {
    // A merge can start only for a fast-forward or a diverged history. Diverged needs a merge
    // commit in either mode; a fast-forward gets one only with alwaysCreateCommit. When the merge
    // cannot start, neither mode reports a commit.
    const struct {
        MergeDisposition disposition;
        bool canStart;
        bool commitsWhenFastForwardPossible;
        bool commitsAlways;
    } cases[] = {
        {MergeDisposition::alreadyIncluded, false, false, false},
        {MergeDisposition::fastForward, true, false, true},
        {MergeDisposition::diverged, true, true, true},
        {MergeDisposition::unrelatedHistories, false, false, false},
    };
    for (const auto& testCase : cases) {
        const auto preview = MergePreview::make(sampleTarget(), {}, testCase.disposition, 0, {}, 0);
        const auto name = rawValue(testCase.disposition);
        EXPECT_EQ(preview.canStart(), testCase.canStart) << name;
        EXPECT_EQ(preview.createsMergeCommit(MergeMode::fastForwardWhenPossible),
                  testCase.commitsWhenFastForwardPossible)
            << name;
        EXPECT_EQ(preview.createsMergeCommit(MergeMode::alwaysCreateCommit), testCase.commitsAlways) << name;
    }
}

TEST(MergePreviewTests, BuildingRaisesNegativeCountsAndTheIdentifierIsTheTargets) {
    const auto preview =
        MergePreview::make(sampleTarget(), {GitObjectID{headID}}, MergeDisposition::fastForward, -1,
                           {MergeCommit{GitObjectID{incomingID}, "Add the parser"}}, -4);
    EXPECT_EQ(preview.incomingCommitCount, 0);
    EXPECT_EQ(preview.commitPageSkip, 0);
    EXPECT_EQ(preview.id(), sampleTarget().id());
    EXPECT_EQ(preview.commits.front().id(), GitObjectID{incomingID});

    // The identifier names the merge and not the page: another page of commits has the same
    // identifier yet is an unequal value.
    auto laterPage = preview;
    laterPage.commits.clear();
    laterPage.commitPageSkip = 50;
    EXPECT_NE(laterPage, preview);
    EXPECT_EQ(laterPage.id(), preview.id());
}

TEST(MergePreviewTests, JSONRoundTripKeepsEveryFieldAndStoredCounts) {
    // Filled in directly, so the count of -2 stays; make would have raised it to 0. It has to
    // survive the round trip.
    const MergePreview preview{.target = sampleTarget(),
                               .mergeBaseObjectIDs = {GitObjectID{headID}},
                               .disposition = MergeDisposition::fastForward,
                               .incomingCommitCount = -2,
                               .commits = {MergeCommit{GitObjectID{incomingID}, "Add the parser"}},
                               .commitPageSkip = 0};
    const std::string text = encodeJSONText(preview);
    EXPECT_EQ(text,
              R"({"commitPageSkip":0,"commits":[{"objectID":")" + incomingID +
                  R"(","subject":"Add the parser"}],"disposition":"fastForward","incomingCommitCount":-2,)"
                  R"("mergeBaseObjectIDs":[")" +
                  headID + R"("],"target":)" + encodeJSONText(sampleTarget()) + "}");
    EXPECT_EQ(decodeJSONText<MergePreview>(text), preview);
    EXPECT_EQ(std::hash<MergePreview>{}(preview),
              std::hash<MergePreview>{}(decodeJSONText<MergePreview>(text)));

    auto unknownDisposition = JSONEncoder().encode(preview);
    unknownDisposition["disposition"] = "FastForward";
    EXPECT_THROW((void)JSONDecoder().decode<MergePreview>(unknownDisposition), DecodingError);

    const MergeResolvedReference resolved{.reference = reference("refs/tags/v1.0"),
                                          .referenceObjectID = GitObjectID{tagObjectID},
                                          .commitObjectID = GitObjectID{incomingID}};
    const std::string resolvedText = encodeJSONText(resolved);
    EXPECT_EQ(resolvedText, R"({"commitObjectID":")" + incomingID +
                                R"(","reference":"refs/tags/v1.0","referenceObjectID":")" + tagObjectID +
                                R"("})");
    EXPECT_EQ(decodeJSONText<MergeResolvedReference>(resolvedText), resolved);
    // The short name v1.0 is the cause here; the one-letter object IDs would be accepted, since
    // their text is not checked on reading.
    EXPECT_THROW((void)decodeJSONText<MergeResolvedReference>(
                     R"({"commitObjectID":"c","reference":"v1.0","referenceObjectID":"b"})"),
                 DecodingError);
}

TEST(MergeExecutionResultTests, EqualityCoversTheSnapshotAndTheReceipt) {
    const auto snapshot = RepositorySnapshot::starting(FileURL::fromPath("/home/me/Project").value(), Date{});
    // Both results share one snapshot, so the missing receipt alone makes them unequal; further
    // down a changed generation does the same for the snapshot.
    const MergeExecutionResult stopped{.snapshot = snapshot, .receipt = std::nullopt};
    const MergeExecutionResult finished{.snapshot = snapshot, .receipt = sampleReceipt()};
    EXPECT_NE(stopped, finished);
    EXPECT_EQ(finished, (MergeExecutionResult{.snapshot = snapshot, .receipt = sampleReceipt()}));
    EXPECT_EQ(std::hash<MergeExecutionResult>{}(finished), std::hash<MergeExecutionResult>{}(finished));

    auto refreshed = finished;
    refreshed.snapshot.generation = 7;
    EXPECT_NE(refreshed, finished);
}

TEST(MergeTargetTests, IdentifierJoinsExactTextsAndChangesWhenTheTagMoves) {
    const auto target = sampleTarget();
    EXPECT_EQ(target.id(),
              "refs/heads/main@" + headID + "<-refs/tags/v1.0@" + tagObjectID + ":" + incomingID);

    // The tag gets a new object while the commit it leads to stays the same. The identifier still
    // changes, because it holds the tag's object ID as well as the commit's.
    auto movedTag = target;
    movedTag.incomingReferenceObjectID = GitObjectID{std::string(40, 'e')};
    EXPECT_NE(movedTag, target);
    EXPECT_NE(movedTag.id(), target.id());
}

TEST(MergeTargetTests, JSONRoundTripKeepsEveryField) {
    const auto target = sampleTarget();
    const std::string text = encodeJSONText(target);
    EXPECT_EQ(text, R"({"destinationReference":"refs/heads/main","expectedHEADObjectID":")" + headID +
                        R"(","incomingCommitObjectID":")" + incomingID +
                        R"(","incomingReference":"refs/tags/v1.0","incomingReferenceObjectID":")" +
                        tagObjectID + R"("})");
    EXPECT_EQ(decodeJSONText<MergeTarget>(text), target);

    // Object IDs read whatever their text; reference names must pass their rules.
    auto json = JSONEncoder().encode(target);
    json["expectedHEADObjectID"] = "abc";
    EXPECT_EQ(JSONDecoder().decode<MergeTarget>(json).expectedHEADObjectID, GitObjectID{"abc"});
    json["incomingReference"] = "refs/tags/bad..name";
    EXPECT_THROW((void)JSONDecoder().decode<MergeTarget>(json), DecodingError);
    // Encoded afresh, since json now holds a bad reference that would fail by itself and hide the
    // missing key.
    auto missing = JSONEncoder().encode(target);
    missing.erase("incomingCommitObjectID");
    EXPECT_THROW((void)JSONDecoder().decode<MergeTarget>(missing), DecodingError);
}

TEST(MergeOperationTokenTests, JSONRoundTripKeepsEveryField) {
    const MergeOperationToken token{.destinationReference = reference("refs/heads/main"),
                                    .expectedHEADObjectID = GitObjectID{headID},
                                    .originalHEADObjectID = GitObjectID{std::string(40, 'f')},
                                    .incomingCommitObjectID = GitObjectID{incomingID}};
    const std::string text = encodeJSONText(token);
    EXPECT_EQ(text, R"({"destinationReference":"refs/heads/main","expectedHEADObjectID":")" + headID +
                        R"(","incomingCommitObjectID":")" + incomingID + R"(","originalHEADObjectID":")" +
                        std::string(40, 'f') + R"("})");
    EXPECT_EQ(decodeJSONText<MergeOperationToken>(text), token);

    // Differs from the original in letter case only, forty A against forty a, and is still another
    // token.
    auto otherHead = token;
    otherHead.expectedHEADObjectID = GitObjectID{std::string(40, 'A')};
    EXPECT_NE(otherHead, token);
}

TEST(MergeReceiptTests, JSONRoundTripKeepsEveryField) {
    const auto receipt = sampleReceipt();
    const std::string text = encodeJSONText(receipt);
    EXPECT_EQ(text,
              R"({"destinationReference":"refs/heads/main","id":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5",)"
              R"("incomingCommitObjectID":")" +
                  incomingID + R"(","incomingReference":"refs/remotes/origin/feature","originalHEAD":")" +
                  headID + R"(","outcome":"merged","resultingHEAD":")" + std::string(40, 'd') + R"("})");
    EXPECT_EQ(decodeJSONText<MergeReceipt>(text), receipt);
    EXPECT_EQ(std::hash<MergeReceipt>{}(receipt), std::hash<MergeReceipt>{}(sampleReceipt()));
}

TEST(MergeReceiptTests, AbsentIncomingFieldsAreLeftOutAndNullReadsAsAbsent) {
    auto receipt = sampleReceipt();
    receipt.outcome = MergeReceiptOutcome::aborted;
    receipt.incomingReference.reset();
    receipt.incomingCommitObjectID.reset();
    // The aborted merge is shown with HEAD back where it began, so both HEAD fields hold the same
    // ID; both are required keys all the same.
    receipt.resultingHEAD = receipt.originalHEAD;
    auto json = JSONEncoder().encode(receipt);
    EXPECT_FALSE(json.contains("incomingReference"));
    EXPECT_FALSE(json.contains("incomingCommitObjectID"));
    // One key is null and the other is still missing, and both are read as absent.
    json["incomingReference"] = nullptr;
    EXPECT_EQ(JSONDecoder().decode<MergeReceipt>(json), receipt);

    for (const auto* key : {"id", "outcome", "destinationReference", "originalHEAD", "resultingHEAD"}) {
        // A new copy in each pass keeps the other four required keys in place, so the error comes
        // from the erased one.
        auto missing = JSONEncoder().encode(sampleReceipt());
        missing.erase(key);
        EXPECT_THROW((void)JSONDecoder().decode<MergeReceipt>(missing), DecodingError) << key;
    }
}

TEST(MergeReceiptTests, OutcomeRawValuesAreExact) {
    expectRawValues<MergeReceiptOutcome>({{MergeReceiptOutcome::fastForward, "fastForward"},
                                          {MergeReceiptOutcome::merged, "merged"},
                                          {MergeReceiptOutcome::aborted, "aborted"}});
}

} // namespace merge_model_tests
} // namespace vandrel
