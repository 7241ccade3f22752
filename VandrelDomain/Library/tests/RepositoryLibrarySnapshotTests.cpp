/*
 * Checks the row identity, the visible name and the JSON form of the library snapshot. Two
 * builders supply the data: one repository, and a whole snapshot that holds it beside a variant
 * with the opposite optionals. The tests encode these, decode them again and remove or add keys to
 * find out which are required. Folder names that are not valid UTF-8 run through the samples, so
 * each round trip also covers raw path bytes.
 */
#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace repository_library_snapshot_tests {

using Occurrence = RepositoryLibraryItemOccurrence;
using Repository = RepositoryLibrarySnapshot::Repository;
using Kind = DecodingError::Kind;

// Given in lower case on purpose of the text checks below, which expect upper case.
const UUID repositoryID = uuid("0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5");
const UUID groupID = uuid("99999999-8888-4777-8666-555555555555");

// Every optional but the alias is present. The availability is `missing` rather than `unknown`, as
// the JSON form codes the value it is given even though persistence does not store it.
Repository sampleRepository() {
    return Repository{.id = repositoryID,
                      // A folder name that is not valid UTF-8.
                      .url = FileURL::fromPath("/home/ada/Proj\xe9kt/").value(),
                      .displayName = "Projékt",
                      .alias = std::nullopt,
                      .groupID = groupID,
                      .order = 1.5,
                      .lastOpenedAt = Date{760000000.5},
                      .summary =
                          RepositoryLauncherSummary{
                              .version = 2,
                              .head = RepositoryLauncherHead{RepositoryLauncherHead::Unborn{.name = "main"}},
                              .upstream = std::nullopt,
                              .aheadCount = 0,
                              .behindCount = 0,
                              .upstreamComparison = std::nullopt,
                              .changedCount = 1,
                              .stagedCount = 0,
                              .unstagedCount = 1,
                              .untrackedCount = 1,
                              .conflictCount = 0,
                              .operation = std::nullopt,
                              .observedAt = Date{760000000}},
                      .availability = RepositoryAvailability::missing,
                      .automaticFetchEnabled = false};
}

RepositoryLibrarySnapshot sampleSnapshot() {
    // The second repository has an alias but no group, order or summary, the reverse of the first,
    // so each of these optionals is covered both present and absent.
    auto other = sampleRepository();
    other.id = uuid("22222222-3333-4444-8555-666666666666");
    other.groupID = std::nullopt;
    other.order = std::nullopt;
    other.summary = std::nullopt;
    other.alias = "Work";
    // The groups stand with order 0 before order -1, since the snapshot keeps the listed sequence
    // and does not sort. The receipt expires at 1 + 30 × 86,400 = 2,592,001, the default lifetime.
    return RepositoryLibrarySnapshot{
        .groups = {RepositoryGroupSnapshot{
                       .id = groupID, .name = "Clients", .order = 0, .repositoryIDs = {repositoryID}},
                   RepositoryGroupSnapshot{.id = uuid("33333333-4444-4555-8666-777777777777"),
                                           .name = "Empty",
                                           .order = -1,
                                           .repositoryIDs = {}}},
        .repositories = {sampleRepository(), other},
        .recentRepositoryIDs = {other.id, repositoryID},
        .removedRepositories = {
            RemovedRepositoryReceipt{.id = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
                                     .repositoryID = uuid("44444444-5555-4666-8777-888888888888"),
                                     .repositoryURL = FileURL::fromPath("/tmp/gone\x80/").value(),
                                     .resultingTrashURL = std::nullopt,
                                     .displayName = "gone",
                                     .alias = std::nullopt,
                                     .groupID = std::nullopt,
                                     .order = std::nullopt,
                                     .removedAt = Date{1},
                                     .expiresAt = Date{2'592'001},
                                     .operation = std::nullopt}}};
}

TEST(RepositoryLibrarySnapshotTests, ItemIDTextNamesThePlaceAndTheUpperCaseRepositoryID) {
    const RepositoryLibraryItemID recent{.repositoryID = repositoryID, .occurrence = Occurrence::recent};
    const RepositoryLibraryItemID library{.repositoryID = repositoryID, .occurrence = Occurrence::library};
    const RepositoryLibraryItemID removed{.repositoryID = repositoryID, .occurrence = Occurrence::removed};
    EXPECT_EQ(recent.id(), "recent:0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5");
    EXPECT_EQ(library.id(), "library:0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5");
    EXPECT_EQ(removed.id(), "removed:0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5");
    // The same repository in two places must give two identities, or its two rows could not be
    // told apart.
    EXPECT_NE(recent, library);

    // The keys come out in alphabetical order, although the field table lists `repositoryID`
    // first.
    EXPECT_EQ(encodeJSONText(recent),
              R"({"occurrence":"recent","repositoryID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"})");
    EXPECT_EQ(decodeJSONText<RepositoryLibraryItemID>(encodeJSONText(removed)), removed);

    expectRawValues<Occurrence>(
        {{Occurrence::library, "library"}, {Occurrence::recent, "recent"}, {Occurrence::removed, "removed"}});
    // These texts are what JSON carries, so an enumerator may be renamed but its text must stay
    // for earlier JSON to decode.
    expectRawValues<RepositoryAvailability>(
        {{RepositoryAvailability::unknown, "unknown"},
         {RepositoryAvailability::available, "available"},
         {RepositoryAvailability::missing, "missing"},
         {RepositoryAvailability::permissionRequired, "permissionRequired"},
         {RepositoryAvailability::invalidRepository, "invalidRepository"},
         {RepositoryAvailability::unavailable, "unavailable"}});
}

TEST(RepositoryLibrarySnapshotTests, VisibleNameIsThePresentAliasAsItIs) {
    // Only an absent alias falls back to the display name. An empty one gives an empty name, and
    // surrounding spaces are not trimmed.
    const struct {
        std::optional<std::string> alias;
        std::string expected;
    } cases[] = {{std::nullopt, "Projékt"}, {"", ""}, {"  Work  ", "  Work  "}};
    for (const auto& testCase : cases) {
        auto repository = sampleRepository();
        repository.alias = testCase.alias;
        EXPECT_EQ(repository.visibleName(), testCase.expected);
    }
}

TEST(RepositoryLibrarySnapshotTests, SnapshotRoundTripsWithPathsThatAreNotUTF8) {
    const auto snapshot = sampleSnapshot();
    const auto text = encodeJSONText(snapshot);
    const auto decoded = decodeJSONText<RepositoryLibrarySnapshot>(text);
    EXPECT_EQ(decoded, snapshot) << text;
    // Looks at the bytes themselves, independently of how file URLs compare. The escape ends after
    // e9 because the following k is not a hex digit.
    EXPECT_EQ(decoded.repositories[0].url.path(), "/home/ada/Proj\xe9kt/");
    EXPECT_EQ(decoded.removedRepositories[0].repositoryURL.path(), "/tmp/gone\x80/");
    EXPECT_EQ(std::hash<RepositoryLibrarySnapshot>{}(decoded),
              std::hash<RepositoryLibrarySnapshot>{}(snapshot));

    // Swaps the positions and leaves each group's `order` value alone, which shows that the
    // sequence in the vector is part of equality.
    auto reordered = snapshot;
    std::swap(reordered.groups[0], reordered.groups[1]);
    EXPECT_NE(reordered, snapshot);

    // Empty lists are written as [] and not left out.
    const auto empty = JSONEncoder().encode(RepositoryLibrarySnapshot{});
    EXPECT_EQ(jsonText(empty),
              R"({"groups":[],"recentRepositoryIDs":[],"removedRepositories":[],"repositories":[]})");
    // A missing list is an error and is not read as an empty one.
    for (const char* key : {"groups", "repositories", "recentRepositoryIDs", "removedRepositories"}) {
        auto missing = empty;
        missing.erase(key);
        expectDecodingFails<RepositoryLibrarySnapshot>(jsonText(missing), Kind::keyNotFound);
    }
}

TEST(RepositoryLibrarySnapshotTests, RepositoryNeedsAvailabilityAndFetchChoiceButNotItsOptionals) {
    const auto full = JSONEncoder().encode(sampleRepository());

    // Works on a copy, because the loop further down needs the full form again.
    auto sparse = full;
    // The sample has no alias, so erasing that key changes nothing, and `expected` needs no reset
    // for it either.
    for (const char* key : {"alias", "groupID", "order", "summary"}) {
        sparse.erase(key);
    }
    // An unknown key must not make decoding fail.
    sparse["unknownKey"] = true;
    auto expected = sampleRepository();
    expected.groupID = std::nullopt;
    expected.order = std::nullopt;
    expected.summary = std::nullopt;
    EXPECT_EQ(decodeJSONText<Repository>(jsonText(sparse)), expected);

    // The six required keys, each removed from its own copy. A missing availability does not fall
    // back to `unknown`, nor a missing fetch choice to a default.
    for (const char* key :
         {"availability", "automaticFetchEnabled", "id", "url", "displayName", "lastOpenedAt"}) {
        auto missing = full;
        missing.erase(key);
        expectDecodingFails<Repository>(jsonText(missing), Kind::keyNotFound);
    }
    auto unknownAvailability = full;
    // Text outside the raw value table is refused as corrupted data and is not mapped to
    // `unknown`.
    unknownAvailability["availability"] = "offline";
    expectDecodingFails<Repository>(jsonText(unknownAvailability), Kind::dataCorrupted);
}

} // namespace repository_library_snapshot_tests
} // namespace vandrel
