/*
 * Tests how the catalog names, orders and deletes groups, places repositories in them and reports
 * the result as a library snapshot. Each test works through the fixture's catalog and a clock that
 * moves only when the test advances it, so times can be compared exactly. Several tests pass more
 * than one wrong argument at once, to pin down which check comes first. The snapshot tests add
 * items in an order that differs from the expected one, so that insertion order alone cannot make
 * them pass.
 */
#include "VandrelPersistence/tests/PersistenceTestSupport.hpp"

#include <cmath>
#include <limits>

namespace vandrel::testing {
namespace library_placement_tests {

using Error = RepositoryCatalogError;

// Compares the whole error value, including the name or identifier it carries. An exception of
// another type is not caught here and fails the test through the framework.
template <class Operation>
void expectError(Operation operation, const Error::Value& expected) {
    try {
        operation();
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.value, expected) << error.what();
    }
}

// The two kinds of position that are not finite numbers; NaN is not even equal to itself and so
// has no place in an order.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST_F(CatalogTest, NewGroupsGoAfterTheLastUnlessAPositionIsGiven) {
    EXPECT_EQ(catalog.createGroup("First").order, 0);
    // With positions 2 and -1 in the store, the next group must get 3, the largest plus one. The
    // number of groups would give 2, and the latest group's position plus one would give 0.
    catalog.reorderGroups(catalog.groups()[0]->id, 2);
    catalog.createGroup("Given", -1);
    const auto created = catalog.createGroup("Next");
    EXPECT_EQ(created.order, 3);
    EXPECT_TRUE(created.repositoryIDs.empty());
    expectError([&] { catalog.createGroup("Nowhere", notANumber); }, Error::InvalidOrder{});
}

TEST_F(CatalogTest, GroupNamesAreTrimmedAndUniqueRegardlessOfCaseAndDiacritics) {
    catalog.createGroup("work");
    // The error carries the trimmed name, not the text as typed.
    expectError([&] { catalog.createGroup("  Work  "); }, Error::DuplicateGroupName{"Work"});
    expectError([&] { catalog.createGroup("Wórk"); }, Error::DuplicateGroupName{"Wórk"});
    // A line break is trimmed like a space, which leaves nothing and makes the name invalid.
    expectError([&] { catalog.createGroup(" \n "); }, Error::InvalidGroupName{});

    const UUID work = catalog.groups()[0]->id;
    catalog.createGroup("Home");
    // A group does not clash with itself, so changing only the case of its own name is allowed.
    catalog.renameGroup(work, "WORK");
    EXPECT_EQ(catalog.group(work)->name, "WORK");
    expectError([&] { catalog.renameGroup(work, "HOME"); }, Error::DuplicateGroupName{"HOME"});
    const UUID unknown = UUID::random();
    expectError([&] { catalog.renameGroup(unknown, "Fine"); }, Error::GroupNotFound{unknown});
    // Both the name and the identifier are wrong here; the name is reported, so it is checked
    // first.
    expectError([&] { catalog.renameGroup(unknown, " "); }, Error::InvalidGroupName{});
}

TEST_F(CatalogTest, RenamingAndReorderingRenewUpdatedAt) {
    const UUID id = catalog.createGroup("Work").id;
    clock.advance(10);
    // The name stays the same, and the time is renewed all the same.
    catalog.renameGroup(id, "Work");
    EXPECT_EQ(catalog.group(id)->updatedAt, clock.now());
    clock.advance(10);
    catalog.reorderGroups(id, 5);
    EXPECT_EQ(catalog.group(id)->updatedAt, clock.now());
    // The clock has moved on to 10020 by now, while the creation time stays at the fixture's
    // start.
    EXPECT_EQ(catalog.group(id)->createdAt, Date{10'000});
    // The position is checked before the group is looked up, as the identifier is unknown too.
    expectError([&] { catalog.reorderGroups(UUID::random(), notANumber); }, Error::InvalidOrder{});
}

TEST_F(CatalogTest, DeletingAGroupKeepsItsRepositoriesWithTheirPositions) {
    const UUID group = catalog.createGroup("Work").id;
    const UUID kept = catalog.createGroup("Other").id;
    std::vector<std::shared_ptr<RepositoryRecord>> members;
    for (int index = 0; index < 3; ++index) {
        members.push_back(add("/work/member" + std::to_string(index)));
        // The positions 0.5, 1.5 and 2.5 are exact in binary, so they can be compared for equality
        // below.
        catalog.moveRepository(members.back()->repositoryID, group, index + 0.5);
    }
    const auto outsider = add("/work/outsider");
    catalog.moveRepository(outsider->repositoryID, kept, std::nullopt);

    catalog.deleteGroup(group);
    for (int index = 0; index < 3; ++index) {
        // The records fetched before the deletion show the change themselves; they are not read
        // again.
        EXPECT_EQ(members[index]->groupID, std::nullopt);
        EXPECT_EQ(members[index]->libraryOrder, index + 0.5);
    }
    EXPECT_EQ(outsider->groupID, kept);
    EXPECT_EQ(catalog.groups().size(), 1u);
    expectError([&] { catalog.deleteGroup(group); }, Error::GroupNotFound{group});
}

TEST_F(CatalogTest, MovingARepositoryChecksGroupThenPositionThenRepository) {
    const UUID deleted = catalog.createGroup("Gone").id;
    catalog.deleteGroup(deleted);
    const UUID unknownRepository = UUID::random();
    // Group, position and repository are all wrong in this call. The next two calls put one of
    // them right at a time, so each shows the check that follows.
    expectError([&] { catalog.moveRepository(unknownRepository, deleted, infinity); },
                Error::GroupNotFound{deleted});
    expectError([&] { catalog.moveRepository(unknownRepository, std::nullopt, infinity); },
                Error::InvalidOrder{});
    expectError([&] { catalog.moveRepository(unknownRepository, std::nullopt, 1); },
                Error::RepositoryNotFound{unknownRepository});

    const auto record = add("/work/repo");
    catalog.moveRepository(record->repositoryID, std::nullopt, 7);
    EXPECT_EQ(record->libraryOrder, 7);
    // No position means unplaced: it clears the 7 instead of keeping it.
    catalog.moveRepository(record->repositoryID, std::nullopt, std::nullopt);
    EXPECT_EQ(record->libraryOrder, std::nullopt);
}

TEST_F(CatalogTest, SnapshotOfAnEmptyStoreIsEmpty) {
    EXPECT_EQ(catalog.librarySnapshot(8), RepositoryLibrarySnapshot{});
}

// The visible name is the alias where one is set and the folder name otherwise, as the expected
// lists show.
std::vector<std::string> namesOf(const RepositoryLibrarySnapshot& snapshot) {
    std::vector<std::string> names;
    for (const auto& repository : snapshot.repositories) {
        names.push_back(repository.visibleName());
    }
    return names;
}

TEST_F(CatalogTest, SnapshotListsRepositoriesInLibraryOrder) {
    const auto second = add("/r/a-second");
    const auto first = add("/r/z-first");
    const auto unplaced = add("/r/0-unplaced");
    const auto beta = add("/r/beta");
    const auto alpha = add("/r/alpha-path");
    const auto twinB = add("/r/twin-b");
    const auto twinA = add("/r/twin-a");
    catalog.moveRepository(second->repositoryID, std::nullopt, 2);
    catalog.moveRepository(first->repositoryID, std::nullopt, 1);
    catalog.setAlias("beta", beta->repositoryID);
    catalog.setAlias("Alpha", alpha->repositoryID);
    // Both get the same alias, and the one with the later path was added first, so neither the
    // name nor the order of adding can decide between them.
    catalog.setAlias("Twin", twinA->repositoryID);
    catalog.setAlias("Twin", twinB->repositoryID);
    clock.advance(1);
    catalog.markOpened(unplaced);

    const auto snapshot = catalog.librarySnapshot(8);
    // Placed repositories come first by position, 1 before 2, and the others follow by visible
    // name. Case is ignored, as "beta" would otherwise come after "Twin".
    EXPECT_EQ(namesOf(snapshot), (std::vector<std::string>{"z-first", "a-second", "0-unplaced", "Alpha",
                                                           "beta", "Twin", "Twin"}));
    // Between equal names the path decides: "/r/twin-a" comes before "/r/twin-b".
    EXPECT_EQ(snapshot.repositories[5].id, twinA->repositoryID);
    for (const auto& repository : snapshot.repositories) {
        EXPECT_EQ(repository.availability, RepositoryAvailability::unknown);
    }
    EXPECT_EQ(snapshot.repositories[0].url.path(), "/r/z-first/");
    EXPECT_EQ(snapshot.repositories[0].order, 1);
}

TEST_F(CatalogTest, SnapshotGroupsListMembersInLibraryOrder) {
    const UUID groupB = catalog.createGroup("B", 1).id;
    // Shares position 1 with the group "B" made before it, so the name has to decide.
    const UUID groupA = catalog.createGroup("A", 1).id;
    const UUID early = catalog.createGroup("Z", 0.5).id;
    const auto later = add("/r/later");
    const auto sooner = add("/r/sooner");
    const auto orphan = add("/r/orphan");
    catalog.moveRepository(later->repositoryID, groupA, 3);
    catalog.moveRepository(sooner->repositoryID, groupA, 1);
    const UUID gone = catalog.createGroup("Gone").id;
    catalog.moveRepository(orphan->repositoryID, gone, std::nullopt);
    // Deleting through the context keeps the member's dangling identifier.
    context().remove(catalog.group(gone));
    context().save();

    const auto snapshot = catalog.librarySnapshot(8);
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(snapshot.groups.size(), 3u);
    EXPECT_EQ(snapshot.groups[0].id, early);
    EXPECT_EQ(snapshot.groups[1].id, groupA);
    EXPECT_EQ(snapshot.groups[2].id, groupB);
    EXPECT_EQ(snapshot.groups[1].repositoryIDs, (std::vector{sooner->repositoryID, later->repositoryID}));
    EXPECT_TRUE(snapshot.groups[2].repositoryIDs.empty());
    const auto listed =
        std::find_if(snapshot.repositories.begin(), snapshot.repositories.end(),
                     [&](const auto& repository) { return repository.id == orphan->repositoryID; });
    ASSERT_NE(listed, snapshot.repositories.end());
    // The repository is still listed and keeps the identifier of the deleted group, although no
    // group in the snapshot has it.
    EXPECT_EQ(listed->groupID, gone);
}

TEST_F(CatalogTest, SnapshotRecentListHonoursTheLimit) {
    std::vector<UUID> latestFirst;
    for (int index = 0; index < 10; ++index) {
        clock.advance(1);
        // Adding a repository counts as opening it, so the one added last goes to the front of the
        // expected list.
        latestFirst.insert(latestFirst.begin(), add("/r/repo" + std::to_string(index))->repositoryID);
    }
    EXPECT_EQ(catalog.librarySnapshot(8).recentRepositoryIDs,
              std::vector<UUID>(latestFirst.begin(), latestFirst.begin() + 8));
    EXPECT_TRUE(catalog.librarySnapshot(0).recentRepositoryIDs.empty());
    // A negative limit acts like zero, and a limit above the number of repositories returns all
    // ten.
    EXPECT_TRUE(catalog.librarySnapshot(-1).recentRepositoryIDs.empty());
    EXPECT_EQ(catalog.librarySnapshot(20).recentRepositoryIDs, latestFirst);

    // Opened at the same instant: library order.
    clock.advance(1);
    const auto zed = add("/r/same-zed");
    const auto abe = add("/r/same-abe");
    // Both were opened after the ten above, so they fill the limit of 2; "same-abe" leads although
    // it was added second.
    EXPECT_EQ(catalog.librarySnapshot(2).recentRepositoryIDs,
              (std::vector{abe->repositoryID, zed->repositoryID}));
}

TEST_F(CatalogTest, SnapshotListsReceiptsLatestRemovalFirst) {
    // Neither this order nor its reverse, 11, 12, 10, is the expected one, so the list has to be
    // sorted by removal time.
    for (double removedAt : {10.0, 12.0, 11.0}) {
        const auto record = add("/r/removed" + std::to_string(static_cast<int>(removedAt)));
        (void)catalog.removeFromLibrary(
            RepositoryRemovalRequest::make(record->repositoryID, Date{removedAt}));
    }
    std::vector<Date> order;
    for (const auto& receipt : catalog.librarySnapshot(8).removedRepositories) {
        order.push_back(receipt.removedAt);
    }
    EXPECT_EQ(order, (std::vector{Date{12}, Date{11}, Date{10}}));
}

} // namespace library_placement_tests
} // namespace vandrel::testing
