/*
 * Takes an operation receipt to JSON and back, and pins the exact text so that stored receipts
 * stay readable. Most tests start from sampleReceipt(), change one aspect of it, then compare
 * whole values or look at single keys. Clamping happens in make(): direct initialization and
 * decoding both let a negative count through.
 */
#include "VandrelDomain/Records/OperationReceipt.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace operation_receipt_tests {

// The .25 in createdAt has an exact binary form, so the encoded number and the equality checks
// need no tolerance. The optional fields are filled so that the round trip covers them too.
OperationReceipt sampleReceipt() {
    return OperationReceipt{.id = uuid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"),
                            .kind = RepositoryOperationKind::rebase,
                            .outcome = OperationReceiptOutcome::completed,
                            .branchReference = reference("refs/heads/feature"),
                            .targetReference = reference("refs/heads/main"),
                            .replayedCount = 4,
                            .skippedCount = 2,
                            .resultingHEAD = GitObjectID{"abcd"},
                            .createdAt = Date{700000000.25}};
}

TEST(OperationReceiptTests, MakeRaisesNegativeCountsToZero) {
    const struct {
        std::int64_t replayed, skipped, expectedReplayed, expectedSkipped;
    } cases[] = {{-3, -1, 0, 0}, {4, 2, 4, 2}, {0, -7, 0, 0}};
    for (const auto& testCase : cases) {
        const auto receipt = OperationReceipt::make(
            UUID::random(), RepositoryOperationKind::rebase, OperationReceiptOutcome::aborted, std::nullopt,
            std::nullopt, testCase.replayed, testCase.skipped, std::nullopt, Date{1});
        EXPECT_EQ(receipt.replayedCount, testCase.expectedReplayed);
        EXPECT_EQ(receipt.skippedCount, testCase.expectedSkipped);
    }
    // Setting the field directly bypasses make(), and decoding does not clamp either, so a stored
    // -3 comes back as -3.
    OperationReceipt stored = sampleReceipt();
    stored.replayedCount = -3;
    EXPECT_EQ(decodeJSONText<OperationReceipt>(encodeJSONText(stored)).replayedCount, -3);
}

TEST(OperationReceiptTests, JSONRoundTripKeepsEveryField) {
    const auto receipt = sampleReceipt();
    const std::string text = encodeJSONText(receipt);
    // Keys come out in alphabetical order and without blanks, whatever the order of the members.
    EXPECT_EQ(
        text,
        R"({"branchReference":"refs/heads/feature","createdAt":700000000.25,)"
        R"("id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","kind":"rebase","outcome":"completed",)"
        R"("replayedCount":4,"resultingHEAD":"abcd","skippedCount":2,"targetReference":"refs/heads/main"})");
    EXPECT_EQ(decodeJSONText<OperationReceipt>(text), receipt);

    // The ISO 8601 text carries whole seconds, so the quarter second has to go before the values
    // can compare equal.
    auto wholeSeconds = receipt;
    wholeSeconds.createdAt = Date{700000000};
    EXPECT_EQ(decodeJSONText<OperationReceipt>(encodeJSONText(wholeSeconds, JSONDateForm::iso8601),
                                               JSONDateForm::iso8601),
              wholeSeconds);
}

TEST(OperationReceiptTests, AbsentReferencesAndHeadAreLeftOutAndMayBeMissing) {
    auto receipt = sampleReceipt();
    receipt.branchReference.reset();
    receipt.targetReference.reset();
    receipt.resultingHEAD.reset();
    const auto json = JSONEncoder().encode(receipt);
    // An empty optional leaves no key at all, not a null, and decoding reads the missing key back
    // as empty.
    EXPECT_FALSE(json.contains("branchReference"));
    EXPECT_FALSE(json.contains("targetReference"));
    EXPECT_FALSE(json.contains("resultingHEAD"));
    EXPECT_EQ(JSONDecoder().decode<OperationReceipt>(json), receipt);

    for (const auto* key : {"id", "kind", "outcome", "replayedCount", "skippedCount", "createdAt"}) {
        auto missing = json;
        missing.erase(key);
        // A try block, unlike EXPECT_THROW, lets the test look at the error's kind, which must say
        // that a key is missing. FAIL() leaves the test at the first key whose absence is
        // accepted, and names it.
        try {
            (void)JSONDecoder().decode<OperationReceipt>(missing);
            FAIL() << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound) << key;
        }
    }
    auto badID = json;
    badID["id"] = "not-a-uuid";
    EXPECT_THROW((void)JSONDecoder().decode<OperationReceipt>(badID), DecodingError);
}

TEST(OperationReceiptTests, OutcomeRawValuesAreExactAndCaseSensitive) {
    expectRawValues<OperationReceiptOutcome>({{OperationReceiptOutcome::completed, "completed"},
                                              {OperationReceiptOutcome::aborted, "aborted"},
                                              {OperationReceiptOutcome::skipped, "skipped"}},
                                             {"COMPLETED", "done"});
}

TEST(OperationReceiptTests, ReceiptsWithDifferentIDsOrMomentsAreDistinct) {
    const auto receipt = sampleReceipt();
    auto otherID = receipt;
    otherID.id = UUID::random();
    EXPECT_NE(receipt, otherID);
    EXPECT_NE(receipt.id, otherID.id);
    auto later = receipt;
    later.createdAt = Date{receipt.createdAt.secondsSince2001 + 1};
    EXPECT_NE(receipt, later);
    // Equal receipts must hash alike, even when they are two separately built objects.
    EXPECT_EQ(std::hash<OperationReceipt>{}(receipt), std::hash<OperationReceipt>{}(sampleReceipt()));
}

} // namespace operation_receipt_tests
} // namespace vandrel
