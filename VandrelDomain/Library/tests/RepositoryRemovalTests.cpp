/*
 * Pins down the JSON form of repository removal values and the default expiry of a request. Two
 * builder functions supply receipts, one with its optional members filled and one with them empty,
 * and the tests send both through the encoder and back. Failures are provoked by erasing one
 * required key at a time or by malformed outcome objects, and the kind of decoding error is
 * checked too.
 */
#include "VandrelDomain/Library/RepositoryRemoval.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace repository_removal_tests {

using Outcome = RepositoryRemovalOutcome;
using Kind = DecodingError::Kind;

// Shared by the receipts and the expected outcome texts, so both sides of a comparison name the
// same repository.
const UUID repositoryID = uuid("11111111-2222-4333-8444-555555555555");

RemovedRepositoryReceipt trashedReceipt() {
    // A hex escape in a C++ literal runs on through every hex digit that follows; here the space
    // or the next backslash ends it, which a changed folder name must also respect. The two dates
    // lie 2,592,000 seconds apart, thirty days.
    return RemovedRepositoryReceipt{
        .id = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
        .repositoryID = repositoryID,
        // Folder names are bytes: neither path below is valid UTF-8.
        .repositoryURL = FileURL::fromPath("/home/ada/caf\xe9 repo/").value(),
        .resultingTrashURL =
            FileURL::fromPath("/home/ada/.local/share/Trash/files/caf\xe9\xff repo/").value(),
        .displayName = "café repo",
        .alias = "Café",
        .groupID = uuid("99999999-8888-4777-8666-555555555555"),
        .order = 2.5,
        .removedAt = Date{760000000},
        .expiresAt = Date{762592000},
        .operation = RepositoryLauncherOperationSummary{.kind = RepositoryOperationKind::merge,
                                                        .phase = RepositoryOperationContextPhase::paused,
                                                        .step = std::nullopt,
                                                        .total = std::nullopt}};
}

RemovedRepositoryReceipt libraryOnlyReceipt() {
    auto receipt = trashedReceipt();
    receipt.resultingTrashURL = std::nullopt;
    receipt.alias = std::nullopt;
    receipt.groupID = std::nullopt;
    receipt.order = std::nullopt;
    receipt.operation = std::nullopt;
    return receipt;
}

TEST(RepositoryRemovalTests, RequestExpiresThirtyDaysLaterUnlessGivenAnExpiry) {
    // A quarter is exact in binary, so the fraction survives the addition and the comparison needs
    // no tolerance.
    const Date requested{760000000.25};
    EXPECT_EQ(RepositoryRemovalRequest::make(repositoryID, requested).receiptExpiresAt,
              Date{760000000.25 + 2'592'000});
    // An explicit expiry is kept, even one before the request.
    EXPECT_EQ(RepositoryRemovalRequest::make(repositoryID, requested, Date{5}).receiptExpiresAt, Date{5});

    const auto request = RepositoryRemovalRequest::make(repositoryID, requested);
    EXPECT_EQ(decodeJSONText<RepositoryRemovalRequest>(encodeJSONText(request)), request);
    // The expiry is required on reading as well: the thirty-day default belongs to make and is not
    // filled in for a stored request.
    for (const char* key : {"repositoryID", "requestedAt", "receiptExpiresAt"}) {
        auto json = JSONEncoder().encode(request);
        json.erase(key);
        expectDecodingFails<RepositoryRemovalRequest>(jsonText(json), Kind::keyNotFound);
    }
}

TEST(RepositoryRemovalTests, ReceiptRoundTripsPathsThatAreNotUTF8) {
    for (const auto& receipt : {trashedReceipt(), libraryOnlyReceipt()}) {
        const auto text = encodeJSONText(receipt);
        const auto decoded = decodeJSONText<RemovedRepositoryReceipt>(text);
        EXPECT_EQ(decoded, receipt) << text;
        EXPECT_EQ(decoded.repositoryURL.path(), "/home/ada/caf\xe9 repo/");
    }
    // Empty optionals are left out of the object altogether, not written as null.
    const auto json = JSONEncoder().encode(libraryOnlyReceipt());
    for (const char* key : {"resultingTrashURL", "alias", "groupID", "order", "operation"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(
        decodeJSONText<RemovedRepositoryReceipt>(encodeJSONText(trashedReceipt())).resultingTrashURL->path(),
        "/home/ada/.local/share/Trash/files/caf\xe9\xff repo/");

    for (const char* key : {"id", "repositoryID", "repositoryURL", "displayName", "removedAt", "expiresAt"}) {
        // A fresh encoding for each key means that exactly one is missing at a time.
        auto missing = JSONEncoder().encode(trashedReceipt());
        missing.erase(key);
        expectDecodingFails<RemovedRepositoryReceipt>(jsonText(missing), Kind::keyNotFound);
    }
}

TEST(RepositoryRemovalTests, OutcomeCasesHaveTheirOneKeyForm) {
    // The encoder itself writes the receipt part, so the removed case tests the wrapper around it
    // and not the receipt's own layout.
    const auto receiptText = encodeJSONText(trashedReceipt());
    const std::string idText = "\"" + repositoryID.text() + "\"";
    const struct {
        Outcome outcome;
        std::string text;
    } cases[] = {
        {Outcome{Outcome::Removed{trashedReceipt()}}, R"({"removed":{"_0":)" + receiptText + "}}"},
        {Outcome{Outcome::Restored{repositoryID}}, R"({"restored":{"repositoryID":)" + idText + "}}"},
        {Outcome{Outcome::AlreadyPresent{repositoryID}},
         R"({"alreadyPresent":{"repositoryID":)" + idText + "}}"},
        {Outcome{Outcome::NotFound{}}, R"({"notFound":{}})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(encodeJSONText(testCase.outcome), testCase.text);
        EXPECT_EQ(decodeJSONText<Outcome>(testCase.text), testCase.outcome) << testCase.text;
    }
    // Both hold the same ID, so only the case can tell them apart.
    EXPECT_NE(Outcome{Outcome::Restored{repositoryID}}, Outcome{Outcome::AlreadyPresent{repositoryID}});

    // An unknown key beside one known case is ignored, two known cases together are refused, and a
    // known case without its payload reports the missing key.
    EXPECT_EQ(decodeJSONText<Outcome>(R"({"notFound":{},"later":{"x":1}})"), Outcome{Outcome::NotFound{}});
    expectDecodingFails<Outcome>(R"({"restored":{"repositoryID":)" + idText + R"(},"notFound":{}})",
                                 Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFails<Outcome>(R"({"removed":{}})", Kind::keyNotFound);
}

} // namespace repository_removal_tests
} // namespace vandrel
