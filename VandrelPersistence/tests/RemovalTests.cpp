/*
 * Exercises how the catalog takes repositories out of the library and brings them back through
 * receipts. A removal yields a receipt whose id is later used to restore, forget or purge it,
 * while the removed record disappears from the catalog. The tests share the fixture's catalog,
 * store context and container, and check both the outcome a call returns and the receipts the
 * catalog then lists. Some also edit a stored receipt or make saves fail, to reach the damaged and
 * nothing-to-save cases.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPersistence/tests/PersistenceTestSupport.hpp"

namespace vandrel::testing {
namespace removal_tests {

using Outcome = RepositoryRemovalOutcome;

// Returns a copy, so the receipt outlives the temporary outcome most callers pass in. For an
// outcome other than Removed, std::get throws std::bad_variant_access, which ends the test at that
// point.
RemovedRepositoryReceipt removedReceipt(const Outcome& outcome) {
    return std::get<Outcome::Removed>(outcome.value).receipt;
}

// Stored on both repositories of the first test, so that a difference in the receipts' operation
// comes from the kind of removal.
const auto rebase = RepositoryLauncherOperationSummary::make(RepositoryOperationKind::rebase,
                                                             RepositoryOperationContextPhase::active, 1, 3);

TEST_F(CatalogTest, TheTwoRemovalsDifferInNotFoundOperationAndExpiry) {
    const UUID unknown = UUID::random();
    // An unknown identifier is an ordinary NotFound outcome here, while the trash variant below
    // throws for it. Neither leaves a receipt behind.
    EXPECT_EQ(catalog.removeFromLibrary(RepositoryRemovalRequest::make(unknown, Date{1})),
              Outcome{Outcome::NotFound{}});
    EXPECT_THROW((void)catalog.recordRemovalToTrash(unknown, folderURL("/t"), std::nullopt, Date{1}),
                 RepositoryCatalogError);
    EXPECT_TRUE(catalog.removedRepositoryReceipts().empty());

    const auto trashed = add("/work/trashed");
    catalog.storeLauncherSummary(launcherSummary(1, rebase), trashed->repositoryID);
    const auto receipt = catalog.recordRemovalToTrash(
        trashed->repositoryID, folderURL("/trash/files/x/../trashed"), bytesOf("mark"), Date{100});
    // No expiry is passed to the trash variant, so it is derived from the removal date: 100 +
    // 2'592'000 = 2'592'100.
    EXPECT_EQ(receipt.expiresAt, Date{100 + 2'592'000});
    EXPECT_EQ(receipt.operation, rebase);
    // The returned receipt keeps the URL as it was given. The stored path below is the resolved
    // form, with "x/.." folded away.
    EXPECT_EQ(receipt.resultingTrashURL, folderURL("/trash/files/x/../trashed"));
    ASSERT_EQ(catalog.removedRepositoryReceipts().size(), 1u);
    const auto& stored = *catalog.removedRepositoryReceipts()[0];
    EXPECT_EQ(stored.resultingTrashPath, "/trash/files/trashed");
    EXPECT_EQ(stored.resultingTrashBookmark, bytesOf("mark"));
    EXPECT_EQ(stored.path, "/work/trashed");
    EXPECT_EQ(catalog.record(trashed->repositoryID), nullptr);

    const auto kept = add("/work/kept");
    // The same operation as on the trashed repository, so the empty operation below shows that a
    // library-only removal leaves it out even when a summary exists.
    catalog.storeLauncherSummary(launcherSummary(1, rebase), kept->repositoryID);
    // An expiry before the removal is stored as it is.
    const auto libraryOnly = removedReceipt(catalog.removeFromLibrary(RepositoryRemovalRequest{
        .repositoryID = kept->repositoryID, .requestedAt = Date{50}, .receiptExpiresAt = Date{40}}));
    EXPECT_EQ(libraryOnly.expiresAt, Date{40});
    EXPECT_EQ(libraryOnly.operation, std::nullopt);
    EXPECT_EQ(libraryOnly.resultingTrashURL, std::nullopt);
}

TEST_F(CatalogTest, RestoreGivesTheRepositoryBackWithItsIdentity) {
    const UUID group = catalog.createGroup("Work").id;
    const auto record = add("/work/repo");
    catalog.setAlias("Mine", record->repositoryID);
    // Group and position are set before the removal because the receipt captures the state at that
    // moment.
    catalog.moveRepository(record->repositoryID, group, 2);
    const UUID id = record->repositoryID;
    const auto receipt =
        removedReceipt(catalog.removeFromLibrary(RepositoryRemovalRequest::make(id, Date{1})));

    // The folder and bookmark passed here take the place of those in the receipt. The path
    // resolves to /moved/renamed, and the display name follows its last component, whereas alias
    // and group come back from the receipt.
    EXPECT_EQ(catalog.restoreRemovedRepository(receipt.id, folderURL("/moved/x/../renamed"), bytesOf("new")),
              Outcome{Outcome::Restored{id}});
    const auto restored = catalog.record(id);
    ASSERT_TRUE(restored != nullptr);
    EXPECT_EQ(restored->path, "/moved/renamed");
    EXPECT_EQ(restored->displayName, "renamed");
    EXPECT_EQ(restored->alias, "Mine");
    EXPECT_EQ(restored->groupID, group);
    EXPECT_EQ(restored->securityScopedBookmark, bytesOf("new"));
    // A successful restore uses up the receipt, so the same id cannot restore twice.
    EXPECT_EQ(catalog.restoreRemovedRepository(receipt.id), Outcome{Outcome::NotFound{}});
}

TEST_F(CatalogTest, RestoreIntoADeletedGroupGivesAnUngroupedRepository) {
    const UUID group = catalog.createGroup("Work").id;
    const auto record = add("/work/repo");
    catalog.moveRepository(record->repositoryID, group, 5);
    const auto receipt = removedReceipt(
        catalog.removeFromLibrary(RepositoryRemovalRequest::make(record->repositoryID, Date{1})));
    // The receipt still refers to this group. Restoring must drop the reference, or the repository
    // would belong to a group that does not exist, but position 5 is kept.
    catalog.deleteGroup(group);
    (void)catalog.restoreRemovedRepository(receipt.id);
    const auto restored = catalog.record(record->repositoryID);
    EXPECT_EQ(restored->groupID, std::nullopt);
    EXPECT_EQ(restored->libraryOrder, 5);
    EXPECT_EQ(restored->path, "/work/repo");
}

TEST_F(CatalogTest, RestoreReportsARepositoryThatHoldsTheIdentifierOrTheFolder) {
    const auto record = add("/work/repo");
    const UUID id = record->repositoryID;
    const auto first = removedReceipt(catalog.removeFromLibrary(RepositoryRemovalRequest::make(id, Date{1})));

    // Added again from the same folder: a new identifier holds the receipt's folder.
    const auto again = add("/work/repo");
    EXPECT_NE(again->repositoryID, id);
    // The outcome carries the identifier of the repository now holding the folder, not the one in
    // the receipt.
    EXPECT_EQ(catalog.restoreRemovedRepository(first.id),
              Outcome{Outcome::AlreadyPresent{again->repositoryID}});

    // A second removal of the same folder keeps both receipts.
    const auto second = removedReceipt(
        catalog.removeFromLibrary(RepositoryRemovalRequest::make(again->repositoryID, Date{2})));
    EXPECT_EQ(catalog.removedRepositoryReceipts().size(), 2u);
    EXPECT_NE(first.id, second.id);

    // Restored into a folder that another repository holds: that repository is neither replaced nor
    // merged.
    const auto occupant = add("/work/occupied");
    catalog.setAlias("Occupant", occupant->repositoryID);
    // A refused restore is an outcome, not an error: the message stays unset and the receipt
    // remains for another try.
    EXPECT_EQ(catalog.restoreRemovedRepository(first.id, folderURL("/work/occupied")),
              Outcome{Outcome::AlreadyPresent{occupant->repositoryID}});
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);
    EXPECT_EQ(catalog.removedRepositoryReceipts().size(), 2u);
    EXPECT_EQ(catalog.recordAtPath("/work/occupied"), occupant);
    EXPECT_EQ(occupant->alias, "Occupant");

    // With the identifier's record present.
    (void)catalog.restoreRemovedRepository(second.id);
    // The first restore consumed this receipt, and a missing receipt gives NotFound even though
    // the repository is present.
    EXPECT_EQ(catalog.restoreRemovedRepository(second.id), Outcome{Outcome::NotFound{}});
}

TEST_F(CatalogTest, DamagedReceiptCannotBeRestoredButCanBeForgotten) {
    const auto record = add("/work/repo");
    const auto receipt = removedReceipt(
        catalog.removeFromLibrary(RepositoryRemovalRequest::make(record->repositoryID, Date{1})));
    auto stored = catalog.removedRepositoryReceipts()[0];
    auto json = parseJSONText(jsonTextOf(stored->repositoryStateData));
    // The text stays valid JSON but lacks one field, so it is the decoding of the state that has
    // to reject it.
    json.erase("lastOpenedAt");
    stored->repositoryStateData = bytesOf(jsonText(json));
    // Saved so that the damage is in the store and not just a pending change.
    context().save();

    // Caught by hand because the test compares the error's value, including the receipt id, and
    // not just its type.
    try {
        (void)catalog.restoreRemovedRepository(receipt.id);
        ADD_FAILURE() << "restored a damaged receipt";
    } catch (const RepositoryCatalogError& error) {
        EXPECT_EQ(error.value,
                  RepositoryCatalogError::Value{RepositoryCatalogError::CorruptedRemovalReceipt{receipt.id}});
    }
    // The failed restore keeps the receipt. Deleting an unknown id is then a no-op, and only the
    // matching id removes it.
    EXPECT_EQ(catalog.removedRepositoryReceipts().size(), 1u);
    catalog.deleteReceipt(UUID::random());
    EXPECT_EQ(catalog.removedRepositoryReceipts().size(), 1u);
    catalog.deleteReceipt(receipt.id);
    EXPECT_TRUE(catalog.removedRepositoryReceipts().empty());
    EXPECT_EQ(catalog.recentRepositories().size(), 0u);
}

TEST_F(CatalogTest, PurgeDeletesReceiptsExpiredAtOrBeforeNowAndOtherwiseSavesNothing) {
    for (double expiry : {10.0, 20.0}) {
        const auto record = add("/work/repo" + std::to_string(static_cast<int>(expiry)));
        (void)catalog.removeFromLibrary(
            RepositoryRemovalRequest::make(record->repositoryID, Date{1}, Date{expiry}));
    }
    // Nothing has expired at 9, so the purge must finish without throwing even while saves fail.
    setSavesFail(*container, true);
    EXPECT_NO_THROW(catalog.purgeExpiredReceipts(Date{9}));
    setSavesFail(*container, false);
    // The limit is inclusive: the receipt expiring at 10 goes when now is 10, and the one expiring
    // at 20 stays.
    catalog.purgeExpiredReceipts(Date{10});
    ASSERT_EQ(catalog.removedRepositoryReceipts().size(), 1u);
    EXPECT_EQ(catalog.removedRepositoryReceipts()[0]->expiresAt, Date{20});
}

TEST_F(CatalogTest, RemovingWithoutReceiptDeletesTheRecord) {
    const auto record = add("/work/repo");
    // Unlike removeFromLibrary, this leaves no receipt, so there is nothing to restore from
    // afterwards.
    catalog.removeRepository(record->repositoryID);
    EXPECT_TRUE(catalog.recentRepositories().empty());
    EXPECT_TRUE(catalog.removedRepositoryReceipts().empty());
    const auto other = add("/work/other");
    catalog.deleteRecord(other);
    EXPECT_TRUE(catalog.recentRepositories().empty());
}

} // namespace removal_tests
} // namespace vandrel::testing
