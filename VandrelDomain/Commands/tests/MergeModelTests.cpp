#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

const std::string headID(40, 'a');
const std::string tagObjectID(40, 'b');
const std::string incomingID(40, 'c');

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

TEST(MergeTargetTests, IdentifierJoinsExactTextsAndChangesWhenTheTagMoves) {
    const auto target = sampleTarget();
    EXPECT_EQ(target.id(),
              "refs/heads/main@" + headID + "<-refs/tags/v1.0@" + tagObjectID + ":" + incomingID);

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
    receipt.resultingHEAD = receipt.originalHEAD;
    auto json = JSONEncoder().encode(receipt);
    EXPECT_FALSE(json.contains("incomingReference"));
    EXPECT_FALSE(json.contains("incomingCommitObjectID"));
    json["incomingReference"] = nullptr;
    EXPECT_EQ(JSONDecoder().decode<MergeReceipt>(json), receipt);

    for (const auto* key : {"id", "outcome", "destinationReference", "originalHEAD", "resultingHEAD"}) {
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

} // namespace
} // namespace vandrel
