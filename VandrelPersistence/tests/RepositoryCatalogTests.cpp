/*
 * Checks how the catalog adds, finds, edits and relocates repositories, and what it does when the
 * store fails. The catalog publishes lists that a reload refreshes, while lookups also see unsaved
 * changes in the shared context and rows written to the file by another connection. The tests
 * therefore compare lists, record objects and pending changes separately. Failures are switched on
 * through the container for saves or for reads of one table, and a statement log counts full reads
 * and commits. Changes to unknown repositories throw catalog errors without setting the message,
 * whereas store failures set it, and several throw as well.
 */
#include "VandrelPersistence/tests/PersistenceTestSupport.hpp"

#include <functional>
#include <set>

namespace vandrel::testing {
namespace repository_catalog_tests {

// Case cannot be deduced and must be named by the caller. An exception of another type is not
// caught here and fails the test.
template <class Case>
void expectCatalogError(const std::function<void()>& operation,
                        const RepositoryCatalogError::Value& expected) {
    try {
        operation();
        ADD_FAILURE() << "no error";
    } catch (const RepositoryCatalogError& error) {
        EXPECT_EQ(error.value, expected) << error.what();
        // Guards against a caller whose expected value holds a different alternative than Case,
        // which the comparison above would let through.
        EXPECT_TRUE(std::holds_alternative<Case>(error.value)) << error.what();
    }
}

using Error = RepositoryCatalogError;

TEST(RepositoryCatalogErrorTests, MessagesNameTheTextButNeverTheIdentifier) {
    EXPECT_STREQ(Error(Error::DuplicateRepositoryPath{"/work/repo"}).what(),
                 "Vandrel already contains a repository at /work/repo.");
    EXPECT_STREQ(Error(Error::DuplicateGroupName{"Work"}).what(), "A group named Work already exists.");
    // The identifier is random, so a fixed expected text shows that it does not enter the message.
    EXPECT_STREQ(Error(Error::GroupNotFound{UUID::random()}).what(),
                 "The repository group no longer exists.");
    EXPECT_STREQ(Error(Error::InvalidGroupName{}).what(), "Group name cannot be empty.");
    const UUID id = UUID::random();
    EXPECT_EQ(Error(Error::RepositoryNotFound{id}), Error(Error::RepositoryNotFound{id}));
    // Equality takes in the kind of error as well as its payload: one identifier under two kinds
    // gives unequal errors.
    EXPECT_NE(Error(Error::RepositoryNotFound{id}), Error(Error::GroupNotFound{id}));
    // Neither error is given a payload, so the hashes differ only if the kind itself is hashed.
    EXPECT_NE(std::hash<Error>{}(Error(Error::InvalidGroupName{})),
              std::hash<Error>{}(Error(Error::InvalidOrder{})));
}

TEST_F(CatalogTest, ReloadGivesRepeatedIdentifiersNewOnesAndSavesThem) {
    const UUID shared = UUID::random();
    std::vector<std::shared_ptr<RepositoryRecord>> records;
    // The latest opening time is in the middle, so keeping the first or the last inserted record
    // would not pass. With 1, 3, 2 the record at index 1 must keep the shared identifier.
    for (double openedAt : {1.0, 3.0, 2.0}) {
        auto record = libraryRecord("/r/repo" + std::to_string(static_cast<int>(openedAt)), Date{openedAt});
        record->repositoryID = shared;
        context().insert(record);
        records.push_back(record);
    }
    auto other = libraryRecord("/r/other");
    context().insert(other);
    // The duplicates must be in the store before the reload that is to repair them.
    context().save();

    catalog.reload();
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);
    EXPECT_EQ(records[1]->repositoryID, shared); // opened last
    std::set<UUID> identifiers;
    for (const auto& record : catalog.recentRepositories()) {
        identifiers.insert(record->repositoryID);
    }
    // Three records that shared one identifier plus the other one make four distinct identifiers.
    EXPECT_EQ(identifiers.size(), 4u);
    // The reload saves the new identifiers itself; left pending, they could be lost in a rollback.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(CatalogTest, RecentRepositoriesComeLatestFirstThenByPathLikeAFileBrowser) {
    // Equal opening times leave the order to the path. Digits compare as numbers, so Repo9
    // precedes Repo10, although plain character order would put Repo10 first because '1' sorts
    // before '9'.
    for (const char* path : {"/r/Repo10", "/r/Repo9"}) {
        context().insert(libraryRecord(path, Date{5}));
    }
    context().insert(libraryRecord("/r/later", Date{6}));
    context().save();
    catalog.reload();
    std::vector<std::string> paths;
    for (const auto& record : catalog.recentRepositories()) {
        paths.push_back(record->path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/r/later", "/r/Repo9", "/r/Repo10"}));
}

TEST_F(CatalogTest, AddingAKnownFolderUpdatesItsRecord) {
    auto record = catalog.addRepository(folderURL("/work/repo"), bytesOf("first"));
    record->alias = "Mine";
    catalog.moveRepository(record->repositoryID, std::nullopt, 4);
    // Moves the clock on so that the second add has a different opening time to record.
    clock.advance(60);

    // The path resolves to /work/repo, so the existing record object comes back instead of a
    // second one.
    EXPECT_EQ(catalog.addRepository(folderURL("/work/x/../repo")), record);
    EXPECT_EQ(record->lastOpenedAt, clock.now());
    // An add without a bookmark keeps the stored one; the later add with "second" replaces it.
    EXPECT_EQ(record->securityScopedBookmark, bytesOf("first"));
    EXPECT_EQ(record->alias, "Mine");
    EXPECT_EQ(record->libraryOrder, 4);
    catalog.addRepository(folderURL("/work/repo"), bytesOf("second"));
    EXPECT_EQ(record->securityScopedBookmark, bytesOf("second"));
    EXPECT_EQ(catalog.recentRepositories().size(), 1u);

    const auto added = add("/work/new");
    // Starting values of a new record. Other tests rely on automatic fetch being on from the
    // start.
    EXPECT_EQ(added->selectedSection(), RepositorySection::workingCopy);
    EXPECT_EQ(added->sidebarWidth, 240);
    EXPECT_EQ(added->contentWidth, 420);
    EXPECT_TRUE(added->automaticFetchEnabled);
}

TEST_F(CatalogTest, AddingWhenTheLookupFailsInsertsNothingAndReportsTheError) {
    auto stored = add("/work/repo");
    catalog.setAlias("Kept", stored->repositoryID);
    {
        // Reads are denied until the end of this block, so the reload after it can look at the
        // store again.
        DeniedTableReads denied(*container, std::string(repositoryTable));
        // When the lookup fails, the catalog cannot know whether the folder is already stored.
        // Inserting anyway could clash with the existing record and lose its alias, so it returns
        // null and leaves nothing pending.
        EXPECT_EQ(catalog.addRepository(folderURL("/work/repo")), nullptr);
        ASSERT_TRUE(catalog.errorMessage().has_value());
        // The store's own error text has to reach the message, not just the fact that something
        // failed.
        EXPECT_NE(catalog.errorMessage()->find("prohibited"), std::string::npos) << *catalog.errorMessage();
        EXPECT_FALSE(context().hasChanges());
    }
    catalog.reload();
    ASSERT_EQ(catalog.recentRepositories().size(), 1u);
    EXPECT_EQ(catalog.recentRepositories()[0]->alias, "Kept");
}

TEST_F(CatalogTest, FailedSaveOfAnAddIsReportedWithoutReloading) {
    add("/work/one");
    int notifications = 0;
    catalog.addObserver([&] { ++notifications; });
    setSavesFail(*container, true);
    // The record is returned even though its save failed, so a non-null result does not mean that
    // it is stored. The list still shows one repository because no reload follows.
    EXPECT_NE(catalog.addRepository(folderURL("/work/two")), nullptr);
    EXPECT_TRUE(catalog.errorMessage().has_value());
    EXPECT_EQ(catalog.recentRepositories().size(), 1u);
    // The one notification comes from the message changing from unset to a text.
    EXPECT_EQ(notifications, 1);

    // The same failure again changes no observed value.
    catalog.addRepository(folderURL("/work/two"));
    EXPECT_EQ(notifications, 1);

    setSavesFail(*container, false);
    // A reload that succeeds clears the message. The record that was not saved does not appear in
    // the list.
    catalog.reload();
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);
    EXPECT_EQ(catalog.recentRepositories().size(), 1u);
}

TEST_F(CatalogTest, FailedFetchKeepsTheListsAndSetsTheMessage) {
    add("/work/one");
    catalog.createGroup("Work");
    {
        // Only the group table is unreadable, yet both lists must keep their earlier contents, so
        // one failed fetch does not leave half of the state replaced.
        DeniedTableReads denied(*container, std::string(groupTable));
        catalog.reload();
        EXPECT_TRUE(catalog.errorMessage().has_value());
        // A failed read throws instead of looking like a group that does not exist.
        EXPECT_THROW((void)catalog.group(UUID::random()), PersistentStoreError);
    }
    EXPECT_EQ(catalog.groups().size(), 1u);
    EXPECT_EQ(catalog.recentRepositories().size(), 1u);
}

TEST_F(CatalogTest, ChangesToAnUnknownRepositoryThrowWithoutTouchingTheMessage) {
    const UUID unknown = UUID::random();
    // Each entry uses the same unknown identifier, so one expected error serves the whole loop.
    const std::vector<std::function<void()>> operations = {
        [&] { catalog.setAlias("x", unknown); },
        [&] { catalog.setAutomaticFetchEnabled(false, unknown); },
        [&] { catalog.storeLauncherSummary(std::nullopt, unknown); },
        [&] { catalog.relocateRepository(unknown, folderURL("/work/elsewhere")); },
        [&] { catalog.removeRepository(unknown); },
        [&] { (void)catalog.recordRemovalToTrash(unknown, folderURL("/t"), std::nullopt, Date{}); },
    };
    for (const auto& operation : operations) {
        expectCatalogError<Error::RepositoryNotFound>(operation, Error::RepositoryNotFound{unknown});
        // Checked after each operation, so that one which sets the message is caught at its own
        // turn.
        EXPECT_EQ(catalog.errorMessage(), std::nullopt);
    }
}

TEST_F(CatalogTest, AliasIsTrimmedAndABlankOneClearsIt) {
    const auto record = add("/work/repo");
    catalog.setAlias("  Work \n", record->repositoryID);
    EXPECT_EQ(record->alias, "Work");
    // Trimming leaves an empty text, which is stored as no alias and not as an empty one.
    catalog.setAlias("   ", record->repositoryID);
    EXPECT_EQ(record->alias, std::nullopt);
}

TEST_F(CatalogTest, AutomaticFetchFlagSavesOnlyChangesAndIsRestoredAfterAFailedSave) {
    const auto record = add("/work/repo");
    // The flag is already true on a new record, so setting it to true must not need a save. With
    // saves failing, an attempted one would be reported in the message.
    setSavesFail(*container, true);
    EXPECT_NO_THROW(catalog.setAutomaticFetchEnabled(true, record->repositoryID));
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);

    EXPECT_THROW(catalog.setAutomaticFetchEnabled(false, record->repositoryID), PersistentStoreError);
    // The in-memory value goes back to true after the failed save, so the record agrees with the
    // store. The caller gets the exception and observers can read the message.
    EXPECT_TRUE(record->automaticFetchEnabled);
    EXPECT_TRUE(catalog.errorMessage().has_value());
}

TEST_F(CatalogTest, LauncherSummaryIsStoredOnlyWhenNewer) {
    const auto record = add("/work/repo");
    catalog.storeLauncherSummary(launcherSummary(9000), record->repositoryID);
    // With saves failing, the skipped write becomes visible: 8000 is older than 9000, so the call
    // has to succeed without one.
    setSavesFail(*container, true);
    // Older than the stored one, which is not in the future: nothing to save.
    EXPECT_NO_THROW(catalog.storeLauncherSummary(launcherSummary(8000), record->repositoryID));
    EXPECT_EQ(record->launcherSummary()->observedAt, Date{9000});
    setSavesFail(*container, false);
    // No summary clears the stored one whatever its time; the newer-than rule applies between two
    // summaries. Clearing again is accepted.
    catalog.storeLauncherSummary(std::nullopt, record->repositoryID);
    EXPECT_EQ(record->launcherSummaryData, std::nullopt);
    EXPECT_NO_THROW(catalog.storeLauncherSummary(std::nullopt, record->repositoryID));
}

TEST_F(CatalogTest, KeyedLookupFindsWhatAFullFetchWouldWithoutReadingEveryRow) {
    const auto stored = add("/work/stored");
    const auto renamed = add("/work/renamed");
    const auto deleted = add("/work/deleted");
    // Unsaved: a new identifier, a deletion and an insert.
    const UUID oldIdentifier = renamed->repositoryID;
    // The stored row still has the old identifier. A lookup must prefer the pending value, so the
    // new identifier finds the record and the old one finds nothing.
    renamed->repositoryID = uuid("00000000-0000-4000-8000-0000000000AA");
    context().remove(deleted);
    const auto inserted = libraryRecord("/work/inserted");
    context().insert(inserted);
    // A row that only the file holds, written by another connection with a lower-case identifier.
    container->database().execute(
        "INSERT INTO repository (path, repositoryID, displayName, selectedSectionRawValue, "
        "automaticFetchEnabled, lastOpenedAt) VALUES ('/work/foreign', "
        "'0f0e0d0c-0b0a-4908-8706-050403020100', 'foreign', 'workingCopy', 1, 5)");

    // Created after the setup, so that only statements from the lookups below are counted.
    StatementLog log(*container);
    EXPECT_EQ(catalog.record(stored->repositoryID), stored);
    EXPECT_EQ(catalog.record(renamed->repositoryID), renamed);
    EXPECT_EQ(catalog.record(oldIdentifier), nullptr);
    EXPECT_EQ(catalog.record(deleted->repositoryID), nullptr);
    EXPECT_EQ(catalog.record(inserted->repositoryID), inserted);
    // The row holds this identifier in lower case, so the keyed lookup has to match whichever case
    // the file uses.
    const auto foreign = catalog.record(uuid("0F0E0D0C-0B0A-4908-8706-050403020100"));
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->path, "/work/foreign");
    EXPECT_EQ(catalog.record(UUID::random()), nullptr);
    // Must be checked before the fetch of all records below, which is itself a full read.
    EXPECT_EQ(log.fullRepositoryReads(), 0);
    // The record found by key is the object every later fetch gives.
    const auto all = context().fetchAll<RepositoryRecord>();
    EXPECT_NE(std::find(all.begin(), all.end(), foreign), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), deleted), all.end());

    DeniedTableReads denied(*container, std::string(repositoryTable));
    // An unreadable table makes record throw, while recordIfPresent turns the same failure into
    // null. A null from the latter therefore does not prove that the record is absent.
    EXPECT_THROW((void)catalog.record(stored->repositoryID), PersistentStoreError);
    EXPECT_EQ(catalog.recordIfPresent(stored->repositoryID), nullptr);
}

TEST_F(CatalogTest, LookupByPathFindsWhatAFullFetchWouldWithoutReadingEveryRow) {
    const auto stored = add("/work/stored");
    const auto moved = add("/work/moved");
    const auto deleted = add("/work/deleted");
    // Unsaved: a new path, a deletion and an insert.
    moved->path = "/work/elsewhere";
    // The row is still in the file, so a lookup that trusted the stored row alone would bring the
    // deleted record back.
    context().remove(deleted);
    const auto inserted = libraryRecord("/work/inserted");
    context().insert(inserted);
    // A row that only the file holds, written by another connection.
    container->database().execute(
        "INSERT INTO repository (path, repositoryID, displayName, selectedSectionRawValue, "
        "automaticFetchEnabled, lastOpenedAt) VALUES ('/work/foreign', "
        "'0F0E0D0C-0B0A-4908-8706-050403020100', 'foreign', 'workingCopy', 1, 5)");

    StatementLog log(*container);
    EXPECT_EQ(catalog.recordAtPath("/work/stored"), stored);
    // The pending path wins over the stored one: the new path finds the record, and the old path
    // no longer does.
    EXPECT_EQ(catalog.recordAtPath("/work/elsewhere"), moved);
    EXPECT_EQ(catalog.recordAtPath("/work/moved"), nullptr);
    EXPECT_EQ(catalog.recordAtPath("/work/deleted"), nullptr);
    EXPECT_EQ(catalog.recordAtPath("/work/inserted"), inserted);
    // The lookup compares the path text exactly. Another letter case or a trailing slash finds
    // nothing, so callers have to pass the path in its stored form.
    EXPECT_EQ(catalog.recordAtPath("/work/Stored"), nullptr);
    EXPECT_EQ(catalog.recordAtPath("/work/stored/"), nullptr);
    const auto foreign = catalog.recordAtPath("/work/foreign");
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->displayName, "foreign");
    EXPECT_EQ(log.fullRepositoryReads(), 0);
    const auto all = context().fetchAll<RepositoryRecord>();
    // The object first loaded by path is the one the full fetch returns, so an edit through either
    // pointer reaches the same record.
    EXPECT_NE(std::find(all.begin(), all.end(), foreign), all.end());

    DeniedTableReads denied(*container, std::string(repositoryTable));
    EXPECT_THROW((void)catalog.recordAtPath("/work/stored"), PersistentStoreError);
}

TEST_F(CatalogTest, StagedSummariesAreSavedTogetherWithoutReloadingTheLists) {
    const auto first = add("/work/first");
    const auto second = add("/work/second");
    int notifications = 0;
    // Registered after the adds, so that their notifications are not counted.
    catalog.addObserver([&] { ++notifications; });
    StatementLog log(*container);

    EXPECT_TRUE(catalog.stageLauncherSummary(launcherSummary(9000), first->repositoryID));
    EXPECT_TRUE(catalog.stageLauncherSummary(launcherSummary(9001), second->repositoryID));
    // False means that nothing was staged: 8000 is older than the 9000 staged just before, even
    // though that one is not saved yet.
    EXPECT_FALSE(catalog.stageLauncherSummary(launcherSummary(8000), first->repositoryID));
    catalog.saveLauncherSummaries();
    // Two staged summaries go out in one commit. They do not affect the order of the lists, so
    // neither a full read nor a notification follows.
    EXPECT_EQ(log.commits(), 1);
    EXPECT_EQ(log.fullRepositoryReads(), 0);
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(first->launcherSummary()->observedAt, Date{9000});
    EXPECT_THROW((void)catalog.stageLauncherSummary(launcherSummary(9000), UUID::random()),
                 RepositoryCatalogError);

    // Another record's unsaved change stays unsaved.
    second->alias = "pending";
    EXPECT_TRUE(catalog.stageLauncherSummary(launcherSummary(9100), first->repositoryID));
    catalog.saveLauncherSummaries();
    // The alias is still pending because the save covers records with a staged summary, and this
    // one had none. The rollback then discards it.
    EXPECT_TRUE(context().hasChanges());
    context().rollback();
    EXPECT_EQ(second->alias, std::nullopt);

    // A record that took a summary is saved whole, and a change of its opening time reorders the lists.
    ASSERT_EQ(catalog.recentRepositories().front(), first);
    clock.advance(100);
    second->lastOpenedAt = clock.now();
    // Staging a summary on this record brings its pending opening time into the save as well.
    EXPECT_TRUE(catalog.stageLauncherSummary(launcherSummary(9150), second->repositoryID));
    catalog.saveLauncherSummaries();
    // The changed opening time affects the order, so this time the lists are fetched again.
    EXPECT_GT(log.fullRepositoryReads(), 0);
    EXPECT_EQ(catalog.recentRepositories().front(), second);
    EXPECT_FALSE(context().hasChanges());

    // A failed save is reported and gives the record its stored values back.
    setSavesFail(*container, true);
    EXPECT_TRUE(catalog.stageLauncherSummary(launcherSummary(9200), first->repositoryID));
    EXPECT_THROW(catalog.saveLauncherSummaries(), PersistentStoreError);
    EXPECT_TRUE(catalog.errorMessage().has_value());
    // Goes back to 9100, the last summary saved for this record, and not to 9000 or the staged
    // 9200.
    EXPECT_EQ(first->launcherSummary()->observedAt, Date{9100});
    setSavesFail(*container, false);
    EXPECT_TRUE(catalog.stageLauncherSummary(launcherSummary(9300), first->repositoryID));
    catalog.saveLauncherSummaries();
    // A later save that succeeds clears the message left by the failed one.
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(CatalogTest, RelocationChecksTheNewPathFirst) {
    const auto moved = add("/work/old");
    const auto other = add("/work/taken");
    // To its own path: the name is taken from the URL again.
    moved->displayName = "stale";
    // The record's own path does not count as a duplicate, and the trailing slash is dropped
    // before the comparison.
    catalog.relocateRepository(moved->repositoryID, folderURL("/work/old/"), bytesOf("mark"));
    EXPECT_EQ(moved->displayName, "old");
    catalog.relocateRepository(moved->repositoryID, folderURL("/work/old"));
    // Relocating without a bookmark keeps the one given before.
    EXPECT_EQ(moved->securityScopedBookmark, bytesOf("mark"));

    expectCatalogError<Error::DuplicateRepositoryPath>(
        [&] { catalog.relocateRepository(moved->repositoryID, folderURL("/work/x/../taken")); },
        Error::DuplicateRepositoryPath{"/work/taken"});
    // The new path is checked before the identifier.
    expectCatalogError<Error::DuplicateRepositoryPath>(
        [&] { catalog.relocateRepository(UUID::random(), folderURL("/work/taken")); },
        Error::DuplicateRepositoryPath{"/work/taken"});
    // Refused relocations leave the path as it was.
    EXPECT_EQ(moved->path, "/work/old");

    // A free path updates path and display name together, and a lookup by the new path finds the
    // same record object.
    catalog.relocateRepository(moved->repositoryID, folderURL("/srv/new-home"));
    EXPECT_EQ(moved->path, "/srv/new-home");
    EXPECT_EQ(moved->displayName, "new-home");
    EXPECT_EQ(catalog.recordAtPath("/srv/new-home"), moved);
    EXPECT_EQ(other->path, "/work/taken");
}

} // namespace repository_catalog_tests
} // namespace vandrel::testing
