/*
 * Runs RepositoryLibraryStore against a catalog database and real folders on disk, with a
 * LibraryFixture supplying the temporary folder, the defaults and a clock moved by hand. Tests
 * usually fill the catalog first and then construct the store, which reads that state without an
 * explicit reload. They then call the store as the window would and check its tree, selection and
 * error message, or the strings left in the defaults. Catalog and store share the fixture's
 * folder, so what one writes the other finds there.
 */
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>

namespace vandrel::library_testing {
namespace repository_library_store_tests {

using Property = RepositoryLibraryStore::Property;
using NodeIDs = RepositoryLibraryStore::NodeIDs;

// Returns the path so the call can be nested inside urlOf(...). A folder that already exists is no
// error, because create_directories accepts it.
std::filesystem::path makeFolder(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    return path;
}

TEST(RepositoryLibraryStoreTests, ReloadMarksDeletedFoldersMissingAndUnadmittedOnesUnavailable) {
    LibraryFixture fixture;
    const auto kept = makeFolder(fixture.folder.path() / "kept");
    const auto deleted = makeFolder(fixture.folder.path() / "deleted");
    auto catalog = fixture.catalog();
    const UUID keptID = catalog.addRepository(urlOf(kept))->repositoryID;
    const UUID deletedID = catalog.addRepository(urlOf(deleted))->repositoryID;
    // The folder goes after it was added and before the store is built, so the catalog still has
    // its row while the disk does not. This remove deletes a directory just when it is empty,
    // which holds because nothing was put into it.
    std::filesystem::remove(deleted);

    RepositoryLibraryStore store(fixture.configuration(false));
    EXPECT_EQ(store.availability().at(keptID), RepositoryAvailability::available);
    EXPECT_EQ(store.availability().at(deletedID), RepositoryAvailability::missing);

    // The second store reads the same catalog and the same existing folder. With admission denied
    // the result changes from available to unavailable, so a refused folder is told apart from a
    // deleted one.
    auto isolated = fixture.configuration(false);
    isolated.admission = VandrelRepositoryAdmission::denyAll();
    RepositoryLibraryStore restricted(std::move(isolated));
    EXPECT_EQ(restricted.availability().at(keptID), RepositoryAvailability::unavailable);
}

TEST(RepositoryLibraryStoreTests, CatalogFailureKeepsTheTreeAndShowsTheError) {
    LibraryFixture fixture;
    const auto folder = makeFolder(fixture.folder.path() / "repo");
    (void)fixture.catalog().addRepository(urlOf(folder));
    RepositoryLibraryStore store(fixture.configuration(false));
    // Taken while the catalog is still readable; the comparison after the failed reload needs this
    // last good tree.
    const auto tree = store.tree();
    ASSERT_FALSE(tree.empty());
    EXPECT_FALSE(store.errorMessage());

    sqlite3* database = nullptr;
    // A second connection drops one table behind the store's back. The file stays a valid
    // database, so what fails is the catalog read and not the opening of the file. The handle is
    // closed before the reload so that it cannot hold a lock.
    ASSERT_EQ(sqlite3_open((fixture.folder.path() / "Vandrel.store").c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "DROP TABLE removedRepositoryReceipt", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);

    store.reload();
    EXPECT_TRUE(store.errorMessage());
    EXPECT_EQ(store.tree(), tree);
}

TEST(RepositoryLibraryStoreTests, DefaultExpansionIsWrittenOnlyAfterTheUserToggles) {
    LibraryFixture fixture;
    auto catalog = fixture.catalog();
    // One repository goes into the group and the other stays ungrouped, so both a group row and
    // the Ungrouped section exist. Both are open by default.
    const auto group = catalog.createGroup("Work");
    const auto grouped = catalog.addRepository(urlOf(makeFolder(fixture.folder.path() / "a")));
    catalog.moveRepository(grouped->repositoryID, group.id, std::nullopt);
    (void)catalog.addRepository(urlOf(makeFolder(fixture.folder.path() / "b")));

    RepositoryLibraryStore store(fixture.configuration(false));
    EXPECT_EQ(store.expandedItemIDs(), (NodeIDs{RepositoryLibraryNodeID::group(group.id),
                                                RepositoryLibraryNodeID::ungroupedSection()}));
    // The default expansion is worked out from the tree and not stored, so the key must still be
    // absent here.
    EXPECT_FALSE(fixture.defaults->contains(RepositoryLibraryDefaultsKeys::expandedIDs));

    // A toggle writes the whole remaining set, not just the change: {group, ungrouped} less
    // ungrouped leaves a JSON array holding the group's id.
    store.setExpanded(false, RepositoryLibraryNodeID::ungroupedSection());
    EXPECT_EQ(fixture.defaults->string(RepositoryLibraryDefaultsKeys::expandedIDs),
              "[\"group:" + group.id.text() + "\"]");

    // While searching, expansion changes are ignored.
    store.setQuery("a");
    // Recent is not in the default set, so its absence afterwards shows that the call had no
    // effect.
    store.setExpanded(true, RepositoryLibraryNodeID::recentSection());
    EXPECT_FALSE(store.expandedItemIDs().contains(RepositoryLibraryNodeID::recentSection()));
}

TEST(RepositoryLibraryStoreTests, StoredOutlineStateIsRestoredAndMalformedExpansionIgnored) {
    // The field applied tells whether the stored text is used. "[]" is a valid list meaning
    // everything is collapsed. One number among the strings spoils the whole list, and a bare JSON
    // string is not a list at all.
    struct Case {
        std::string stored;
        bool applied;
    };
    for (const Case& c : {Case{"[]", true}, Case{"[\"group:X\", 3]", false}, Case{"\"text\"", false}}) {
        SCOPED_TRACE(c.stored);
        LibraryFixture fixture;
        (void)fixture.catalog().addRepository(urlOf(makeFolder(fixture.folder.path() / "a")));
        fixture.defaults->setString(RepositoryLibraryDefaultsKeys::expandedIDs, c.stored);
        // No group has this id, yet the selection is expected back unchanged: restoring does not
        // check ids against the tree.
        fixture.defaults->setString(RepositoryLibraryDefaultsKeys::selection, "group:gone");
        fixture.defaults->setString(RepositoryLibraryDefaultsKeys::scrollAnchor, "section:ungrouped");
        RepositoryLibraryStore store(fixture.configuration(false));
        // One comparison covers both outcomes. The valid list is empty, so using it leaves nothing
        // open; a rejected one falls back to the defaults, where the Ungrouped section is open.
        EXPECT_EQ(store.expandedItemIDs().empty(), c.applied);
        EXPECT_EQ(store.selectedItemIDs(), NodeIDs{RepositoryLibraryNodeID{"group:gone"}});
        EXPECT_EQ(store.scrollAnchorItemID(), RepositoryLibraryNodeID::ungroupedSection());
    }
}

TEST(RepositoryLibraryStoreTests, ScrollAnchorIsWrittenOnceAQuarterSecondAfterTheLastChange) {
    LibraryFixture fixture;
    RepositoryLibraryStore store(fixture.configuration(true));
    // Every change restarts the 250 ms wait. Steps are 100 ms apart, so no write may happen inside
    // the loop; a wait counted from the first change would end during the third pass, between 200
    // and 300 ms.
    for (int step = 0; step < 10; ++step) {
        store.setScrollAnchorItemID(RepositoryLibraryNodeID{"library:" + std::to_string(step)});
        fixture.advance(100ms);
        EXPECT_FALSE(fixture.defaults->contains(RepositoryLibraryDefaultsKeys::scrollAnchor));
    }
    // The loop already let 100 ms pass after the last change. Adding 149 makes 249, still too
    // early, and one more millisecond reaches 250 and writes the last anchor, library:9.
    fixture.advance(149ms);
    EXPECT_FALSE(fixture.defaults->contains(RepositoryLibraryDefaultsKeys::scrollAnchor));
    fixture.advance(1ms);
    EXPECT_EQ(fixture.defaults->string(RepositoryLibraryDefaultsKeys::scrollAnchor), "library:9");

    // Hiding writes a changed anchor at once.
    store.setScrollAnchorItemID(std::nullopt);
    // The cleared anchor is still waiting to be written. Hiding writes it without any advance of
    // the clock, which for an empty anchor means removing the key, and leaves no timer behind.
    store.setWindowVisible(false);
    EXPECT_FALSE(fixture.defaults->contains(RepositoryLibraryDefaultsKeys::scrollAnchor));
    EXPECT_EQ(fixture.scheduler->pendingCount(), 0u);
}

TEST(RepositoryLibraryStoreTests, ClearingASearchRestoresSelectionAndAnchor) {
    LibraryFixture fixture;
    RepositoryLibraryStore store(fixture.configuration(false));
    const NodeIDs before{RepositoryLibraryNodeID{"library:A"}};
    store.setSelectedItemIDs(before);
    store.setScrollAnchorItemID(RepositoryLibraryNodeID{"library:A"});
    // A single space already counts as leaving the empty query, so selection and anchor A are
    // remembered here. Going on from " " to "x" must not remember them again, or clearing the
    // query would bring back B and C.
    store.setQuery(" ");
    store.setSelectedItemIDs(
        NodeIDs{RepositoryLibraryNodeID{"library:B"}, RepositoryLibraryNodeID{"library:C"}});
    // Several rows can be selected but one id is stored, here B out of B and C. It is written even
    // while the query is set.
    EXPECT_EQ(fixture.defaults->string(RepositoryLibraryDefaultsKeys::selection), "library:B");
    store.setScrollAnchorItemID(RepositoryLibraryNodeID{"library:B"});
    store.setQuery("x");
    store.setQuery("");
    EXPECT_EQ(store.selectedItemIDs(), before);
    EXPECT_EQ(store.scrollAnchorItemID(), RepositoryLibraryNodeID{"library:A"});
    // The restored selection is written back as well; otherwise the defaults would still hold B,
    // chosen during the search.
    EXPECT_EQ(fixture.defaults->string(RepositoryLibraryDefaultsKeys::selection), "library:A");
    // An empty selection removes the key instead of storing an empty string.
    store.setSelectedItemIDs({});
    EXPECT_FALSE(fixture.defaults->contains(RepositoryLibraryDefaultsKeys::selection));
}

TEST(RepositoryLibraryStoreTests, GroupNamesAreRefusedWhenTheyDifferOnlyByCaseOrAccent) {
    LibraryFixture fixture;
    RepositoryLibraryStore store(fixture.configuration(false));
    store.saveGroup("cafe");
    ASSERT_EQ(store.snapshot().groups.size(), 1u);
    // Saving a new group also selects and expands it, as the next two checks show.
    const auto created = RepositoryLibraryNodeID::group(store.snapshot().groups[0].id);
    EXPECT_EQ(store.selectedItemIDs(), NodeIDs{created});
    EXPECT_TRUE(store.expandedItemIDs().contains(created));

    // The name is trimmed to "Café" and then matches "cafe" with case and accent ignored. The
    // message quotes the trimmed new name, not the existing one.
    store.saveGroup("  Café ");
    EXPECT_EQ(store.errorMessage(), "A group named Café already exists.");
    EXPECT_EQ(store.snapshot().groups.size(), 1u);

    // A group made while a search is active is open once the search is cleared.
    store.setQuery("Work");
    store.saveGroup("Work");
    ASSERT_EQ(store.snapshot().groups.size(), 2u);
    // Finds the group by name, so the test does not depend on the order of groups in the snapshot.
    const auto work = RepositoryLibraryNodeID::group(store.snapshot().groups[0].name == "Work"
                                                         ? store.snapshot().groups[0].id
                                                         : store.snapshot().groups[1].id);
    store.setQuery("");
    EXPECT_TRUE(store.expandedItemIDs().contains(work));
}

TEST(RepositoryLibraryStoreTests, MovedRepositoriesLandAtTheDropPositionWhateverTheOrders) {
    LibraryFixture fixture;
    auto catalog = fixture.catalog();
    const auto group = catalog.createGroup("Work");
    std::vector<UUID> ids;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
        const auto record = catalog.addRepository(urlOf(makeFolder(fixture.folder.path() / name)));
        ids.push_back(record->repositoryID);
    }
    // a..f are shown at positions 0..5 with orders far from those positions; g is dropped at position 5,
    // between e and f.
    const std::vector<double> orders{10, 20, 30, 40, 50, 60};
    // There are six orders for seven repositories, so g stays ungrouped until it is dropped.
    for (std::size_t index = 0; index < orders.size(); ++index) {
        catalog.moveRepository(ids[index], group.id, orders[index]);
    }
    RepositoryLibraryStore store(fixture.configuration(false));
    // Reads the tree afresh on every call, so the titles come in the order shown after the latest
    // move.
    const auto groupTitles = [&] {
        std::vector<std::string> titles;
        for (const auto& node : store.tree()) {
            if (node.id == RepositoryLibraryNodeID::group(group.id)) {
                for (const auto& child : node.children) {
                    titles.push_back(child.title);
                }
            }
        }
        return titles;
    };
    // The 5 is a position, not an order value. Used as an order it would put g before a, which has
    // 10; as a position it has to land between e at 50 and f at 60.
    store.moveRepositories({ids[6]}, group.id, 5);
    EXPECT_EQ(groupTitles(), (std::vector<std::string>{"a", "b", "c", "d", "e", "g", "f"}));

    // Within one container the index counts the moved row where it still stands: a dragged from the
    // top to index 3 lands before d.
    store.moveRepositories({ids[0]}, group.id, 3);
    // Before the move the rows are a, b, c, d, e, g, f, and index 3 points at d. Once a is taken
    // out, d stands at 2, so a goes in there, after c.
    EXPECT_EQ(groupTitles(), (std::vector<std::string>{"b", "c", "a", "d", "e", "g", "f"}));

    // Without an index they go last; an empty move only reloads.
    store.moveRepositories({ids[0]}, group.id, std::nullopt);
    EXPECT_EQ(groupTitles().back(), "a");
    store.moveRepositories({}, std::nullopt, 0);
    EXPECT_FALSE(store.errorMessage());
}

TEST(RepositoryLibraryStoreTests, DroppedFoldersAddOnlyRepositoryRoots) {
    LibraryFixture fixture;
    auto repository = testing::TemporaryRepository::create();
    const auto plain = makeFolder(fixture.folder.path() / "plain");
    const auto file = fixture.folder.path() / "file.txt";
    std::ofstream(file) << "x";
    // A linked worktree's ".git" is a file.
    const auto worktree = makeFolder(fixture.folder.path() / "worktree");
    // Nothing here creates the folder this file points to, yet the worktree is accepted.
    std::ofstream(worktree / ".git") << "gitdir: /elsewhere\n";
    const auto headOnly = makeFolder(fixture.folder.path() / "headonly");
    // A HEAD file alone does not make a folder a repository root.
    std::ofstream(headOnly / "HEAD") << "ref: refs/heads/main\n";

    RepositoryLibraryStore store(fixture.configuration(false));
    // The odd spelling checks that a skipped folder is reported with the URL the caller passed.
    // Skipped entries keep the order of the input: of five items three are skipped and two added.
    const FileURL passedPlain = *FileURL::fromPath(plain.string() + "/./");
    const auto skipped = store.addDroppedFolders(
        {urlOf(repository.path()), passedPlain, urlOf(file), urlOf(worktree), urlOf(headOnly)}, std::nullopt);
    EXPECT_EQ(skipped, (std::vector<FileURL>{passedPlain, urlOf(file), urlOf(headOnly)}));
    EXPECT_EQ(store.snapshot().repositories.size(), 2u);
}

TEST(RepositoryLibraryStoreTests, LocatingRequiresARepositoryRootAndAFreePath) {
    LibraryFixture fixture;
    auto catalog = fixture.catalog();
    const auto first = catalog.addRepository(urlOf(makeFolder(fixture.folder.path() / "first")));
    const auto second = catalog.addRepository(urlOf(makeFolder(fixture.folder.path() / "second")));
    // The .git file makes this folder a repository root, so the second attempt below passes the
    // root check and fails on the path being taken.
    std::ofstream(fixture.folder.path() / "second" / ".git") << "gitdir: /x\n";
    RepositoryLibraryStore store(fixture.configuration(false));

    store.locateRepository(first->repositoryID, urlOf(makeFolder(fixture.folder.path() / "plain")));
    EXPECT_EQ(store.errorMessage(), std::string(RepositoryLibraryStoreText::chooseRepositoryRoot));
    store.locateRepository(first->repositoryID, urlOf(fixture.folder.path() / "second"));
    EXPECT_EQ(store.errorMessage(), "Vandrel already contains a repository at " +
                                        (fixture.folder.path() / "second").string() + ".");
    // A repository may be located at the path it already has, since that path is not taken by
    // another one. Success also clears the error left by the call before.
    store.locateRepository(second->repositoryID, urlOf(fixture.folder.path() / "second"));
    EXPECT_FALSE(store.errorMessage());
}

TEST(RepositoryLibraryStoreTests, AddingIntoTheSelectedGroupAndOpeningOncePerRepository) {
    LibraryFixture fixture;
    std::vector<FileURL> opened;
    auto configuration = fixture.configuration(false);
    // The callback keeps a reference to opened, which is declared before the store and so outlives
    // it.
    configuration.openRepository = [&](const FileURL& url) { opened.push_back(url); };
    RepositoryLibraryStore store(std::move(configuration));
    store.saveGroup("Work");
    const UUID groupID = store.snapshot().groups[0].id;
    const auto folder = makeFolder(fixture.folder.path() / "repo");
    // No group is passed, but saveGroup has just selected Work, and the new repository goes into
    // the selected group.
    store.addRepository(urlOf(folder), std::nullopt);
    ASSERT_EQ(store.snapshot().repositories.size(), 1u);
    const auto repository = store.snapshot().repositories[0];
    EXPECT_EQ(repository.groupID, groupID);

    // One repository can have two rows, under Recent and in the library. Selecting both must open
    // it once and count it once.
    const RepositoryLibraryItemID recent{repository.id, RepositoryLibraryItemOccurrence::recent};
    const RepositoryLibraryItemID library{repository.id, RepositoryLibraryItemOccurrence::library};
    const NodeIDs both{RepositoryLibraryNodeID::repository(recent),
                       RepositoryLibraryNodeID::repository(library)};
    store.openRepositories(both);
    ASSERT_EQ(opened.size(), 1u);
    // Appending "" adds a trailing separator. The path comparison tells "repo/" from "repo", so
    // this checks that the folder is opened as a directory URL.
    EXPECT_EQ(std::filesystem::path(opened[0].path()), folder / "");
    ASSERT_TRUE(store.selectedRepositories(both));
    EXPECT_EQ(store.selectedRepositories(both)->size(), 1u);
    // A selection holding a group yields no value at all, which differs from an empty list.
    EXPECT_FALSE(store.selectedRepositories(NodeIDs{RepositoryLibraryNodeID::group(groupID)}));

    // The same id is passed twice; the repeat must neither leave a second receipt nor raise an
    // error.
    store.removeRepositoriesFromLibrary({repository.id, repository.id});
    EXPECT_TRUE(store.snapshot().repositories.empty());
    EXPECT_EQ(store.snapshot().removedRepositories.size(), 1u);
    EXPECT_FALSE(store.errorMessage());
}

} // namespace repository_library_store_tests
} // namespace vandrel::library_testing
