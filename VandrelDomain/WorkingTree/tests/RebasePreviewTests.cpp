/*
 * Fixes how a rebase preview is classified, identified, built and stored as JSON. The sample
 * target feeds the sample preview, and the tests copy that preview and change a field or two to
 * isolate one rule. The disposition is worked out from the merge base, source and target commits,
 * and in turn decides whether the preview can be executed. Building through make corrects negative
 * counts, while decoding reproduces what was stored.
 */
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace rebase_preview_tests {

// Full 40-digit IDs, so the identifier test can show that they are joined without being shortened.
const std::string sourceID = "1111111111111111111111111111111111111111";
const std::string targetID = "2222222222222222222222222222222222222222";

RebaseTarget sampleTarget() {
    return RebaseTarget{.sourceReference = reference("refs/heads/feature"),
                        .expectedSourceObjectID = GitObjectID{sourceID},
                        .targetReference = reference("refs/remotes/origin/main"),
                        .targetObjectID = GitObjectID{targetID}};
}

// The counts describe the whole rebase while commits holds one page of it: two entries after
// skipping two, out of five. The three numbers differ, so a mix-up between the fields would show
// in the JSON text.
RebasePreview samplePreview() {
    return RebasePreview{.target = sampleTarget(),
                         .mergeBaseObjectID = GitObjectID{"3333"},
                         .disposition = RebaseDisposition::diverged,
                         .replayCount = 5,
                         .mergeCommitCount = 1,
                         .commits = {RebaseCommit{GitObjectID{"4444"}, "Add parser"},
                                     RebaseCommit{GitObjectID{"5555"}, "Fix"}},
                         .commitPageSkip = 2};
}

TEST(RebasePreviewTests, MakeRaisesNegativeCountsToZeroButDecodingKeepsThem) {
    // Three different negative values go in, and each is raised to 0 on its own.
    const auto clamped =
        RebasePreview::make(sampleTarget(), std::nullopt, RebaseDisposition::diverged, -1, -5, {}, -2);
    EXPECT_EQ(clamped.replayCount, 0);
    EXPECT_EQ(clamped.mergeCommitCount, 0);
    EXPECT_EQ(clamped.commitPageSkip, 0);

    const auto kept =
        RebasePreview::make(sampleTarget(), std::nullopt, RebaseDisposition::diverged, 7, 3, {}, 4);
    EXPECT_EQ(kept.replayCount, 7);
    EXPECT_EQ(kept.mergeCommitCount, 3);
    EXPECT_EQ(kept.commitPageSkip, 4);

    // Filling the struct directly bypasses make, so the negative counts stay as written.
    const RebasePreview stored{.target = sampleTarget(),
                               .mergeBaseObjectID = std::nullopt,
                               .disposition = RebaseDisposition::diverged,
                               .replayCount = -1,
                               .mergeCommitCount = -5,
                               .commits = {},
                               .commitPageSkip = -2};
    // Decoding does not clamp either: -1 is stored and -1 comes back, which keeps the round trip
    // exact. Code that reads decoded counts cannot rely on them being zero or more.
    const auto decoded = decodeJSONText<RebasePreview>(encodeJSONText(stored));
    EXPECT_EQ(decoded, stored);
    EXPECT_EQ(decoded.replayCount, -1);
}

TEST(RebasePreviewTests, JSONRoundTripKeepsEveryField) {
    const auto preview = samplePreview();
    const std::string text = encodeJSONText(preview);
    // Comparing the whole text also fixes the key names and their alphabetical order, so a renamed
    // field fails here even if encoder and decoder still agree with each other.
    EXPECT_EQ(text,
              R"({"commitPageSkip":2,"commits":[{"objectID":"4444","subject":"Add parser"},)"
              R"({"objectID":"5555","subject":"Fix"}],"disposition":"diverged","mergeBaseObjectID":"3333",)"
              R"("mergeCommitCount":1,"replayCount":5,"target":{"expectedSourceObjectID":")" +
                  sourceID + R"(","sourceReference":"refs/heads/feature","targetObjectID":")" + targetID +
                  R"(","targetReference":"refs/remotes/origin/main"}})");
    EXPECT_EQ(decodeJSONText<RebasePreview>(text), preview);
}

TEST(RebasePreviewTests, OnlyTheMergeBaseMayBeMissingWhenDecoding) {
    auto preview = samplePreview();
    preview.mergeBaseObjectID.reset();
    preview.disposition = RebaseDisposition::unrelatedHistories;
    auto json = JSONEncoder().encode(preview);
    // An empty optional is left out rather than written as null.
    EXPECT_FALSE(json.contains("mergeBaseObjectID"));
    EXPECT_EQ(JSONDecoder().decode<RebasePreview>(json), preview);

    // Each pass removes one key from a fresh copy, so the error can only come from that key.
    for (const auto* key :
         {"commitPageSkip", "commits", "replayCount", "mergeCommitCount", "disposition", "target"}) {
        auto missing = json;
        missing.erase(key);
        try {
            (void)JSONDecoder().decode<RebasePreview>(missing);
            // Without this line a decode that wrongly succeeds would pass unnoticed. FAIL also
            // leaves the test, so later keys are not tried.
            FAIL() << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound) << key;
        }
    }
    auto badDisposition = json;
    // Differs from the valid "alreadyBased" only in its first letter, so the match has to be
    // case-sensitive.
    badDisposition["disposition"] = "AlreadyBased";
    EXPECT_THROW((void)JSONDecoder().decode<RebasePreview>(badDisposition), DecodingError);
}

TEST(RebasePreviewTests, DispositionIsDecidedFromTheMergeBase) {
    const GitObjectID source{"aaaa"};
    const GitObjectID target{"bbbb"};
    const GitObjectID other{"cccc"};
    // The order of the checks matters when all three commits are equal: the merge base then
    // matches both source and target, and the target has to win, giving alreadyBased instead of
    // fastForward. A merge base equal to the source alone means the target is simply ahead, and
    // one equal to neither means both sides have moved on.
    const struct {
        std::optional<GitObjectID> mergeBase;
        GitObjectID source;
        GitObjectID target;
        RebaseDisposition disposition;
    } cases[] = {
        {std::nullopt, source, target, RebaseDisposition::unrelatedHistories},
        {target, source, target, RebaseDisposition::alreadyBased},
        {source, source, source, RebaseDisposition::alreadyBased}, // both sides name one commit
        {source, source, target, RebaseDisposition::fastForward},
        {other, source, target, RebaseDisposition::diverged},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(rebaseDisposition(testCase.mergeBase, testCase.source, testCase.target),
                  testCase.disposition)
            << rawValue(testCase.disposition);
    }
}

TEST(RebasePreviewTests, OnlyFastForwardAndDivergedAreExecutable) {
    const struct {
        RebaseDisposition disposition;
        bool executable;
    } cases[] = {
        {RebaseDisposition::alreadyBased, false},
        {RebaseDisposition::fastForward, true},
        {RebaseDisposition::diverged, true},
        {RebaseDisposition::unrelatedHistories, false},
    };
    // Only the disposition changes. The sample keeps its commits and counts even for alreadyBased,
    // so the answer cannot be drawn from those.
    for (const auto& testCase : cases) {
        auto preview = samplePreview();
        preview.disposition = testCase.disposition;
        EXPECT_EQ(preview.hasExecutableAction(), testCase.executable) << rawValue(testCase.disposition);
    }
    EXPECT_EQ(RebasePreview::noExecutableActionMessage, "This rebase preview has no executable action.");
}

TEST(RebasePreviewTests, DispositionRawValuesAreTheCaseNames) {
    using enum RebaseDisposition;
    // These strings are also the stored JSON values, as "diverged" is in the round trip above, so
    // changing one changes the stored form.
    expectRawValues<RebaseDisposition>({{alreadyBased, "alreadyBased"},
                                        {fastForward, "fastForward"},
                                        {diverged, "diverged"},
                                        {unrelatedHistories, "unrelatedHistories"}});
}

TEST(RebasePreviewTests, IdentifiersJoinReferencesAndFullObjectIDs) {
    // The object IDs are part of the identifier, so a branch that moves to another commit gives a
    // new one.
    EXPECT_EQ(sampleTarget().id(),
              "refs/heads/feature@" + sourceID + "->refs/remotes/origin/main@" + targetID);

    // With one commit on both sides, the reference names still keep the two halves distinct.
    const RebaseTarget sameCommit{.sourceReference = reference("refs/heads/a"),
                                  .expectedSourceObjectID = GitObjectID{sourceID},
                                  .targetReference = reference("refs/heads/b"),
                                  .targetObjectID = GitObjectID{sourceID}};
    EXPECT_EQ(sameCommit.id(), "refs/heads/a@" + sourceID + "->refs/heads/b@" + sourceID);

    // The preview takes its identifier from the target alone, so a later page of commits keeps the
    // same identity. Noticing that the content changed takes a full comparison, not an identifier
    // check.
    const auto firstPage = samplePreview();
    auto secondPage = firstPage;
    secondPage.commits = {RebaseCommit{GitObjectID{"6666"}, "Later"}};
    secondPage.commitPageSkip = 4;
    EXPECT_EQ(firstPage.id(), secondPage.id());
    EXPECT_EQ(firstPage.id(), sampleTarget().id());
    EXPECT_NE(firstPage, secondPage);

    const RebaseCommit commit{GitObjectID{"4444"}, "Add parser"};
    // A commit is identified by its object ID, while equality also looks at the subject.
    EXPECT_EQ(commit.id(), GitObjectID{"4444"});
    EXPECT_NE(commit, (RebaseCommit{GitObjectID{"4444"}, "Add parser again"}));
}

TEST(RebasePreviewTests, TargetAndCommitDecodeStrictly) {
    const auto target = sampleTarget();
    EXPECT_EQ(decodeJSONText<RebaseTarget>(encodeJSONText(target)), target);
    auto json = JSONEncoder().encode(target);
    // "main" is a string, so its type is right, but it is not a full reference name. That is why
    // the error is dataCorrupted and not a type mismatch.
    json["targetReference"] = "main";
    try {
        (void)JSONDecoder().decode<RebaseTarget>(json);
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted);
    }
    const RebaseCommit commit{GitObjectID{"4444"}, "Add parser"};
    EXPECT_EQ(decodeJSONText<RebaseCommit>(encodeJSONText(commit)), commit);
    EXPECT_THROW((void)decodeJSONText<RebaseCommit>(R"({"objectID":"4444"})"), DecodingError);
}

} // namespace rebase_preview_tests
} // namespace vandrel
