/*
 * Exercises the navigator store against a real git repository held by a fixture, which also
 * supplies the task pool and counts restoration callbacks and invalidations. A test changes the
 * repository or calls the store, then reads back its state. Pins, recents, expansion and selection
 * are read straight after the call that changes them. The tree is built separately, so tests wait
 * through settle or applyFreshSnapshot before they look up rows or count texts in it.
 */
#include "VandrelUI/Navigator/tests/NavigatorTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace navigator_store_tests {

using navigator_testing::NavigatorFixture;
using ItemID = RepositoryNavigatorItemID;

TEST(NavigatorStore, IgnoresRestorationOfUnknownVersion) {
    // The saved selection, expansion, grouping and pins all differ from what is expected below, so
    // taking over any one of them from a version 3 state would fail a check. The selection then
    // comes from the section passed to the constructor.
    auto state =
        makeNavigatorRestorationState(3, "ref:refs/heads/e", {}, std::nullopt, false, {"refs/heads/e"}, {});
    NavigatorFixture fixture(state, RepositorySection::history);
    EXPECT_TRUE(fixture.store->groupsBranchesByPrefix());
    EXPECT_EQ(fixture.store->expandedItemIDs(),
              (RepositoryNavigatorItemIDs{ItemID{"section:local"}, ItemID{"section:pinned"},
                                          ItemID{"section:recent"}}));
    EXPECT_EQ(fixture.store->selectedItemID(), "destination:history");
    EXPECT_TRUE(fixture.store->pinnedReferenceNames().empty());
}

TEST(NavigatorStore, VersionOneRevealsTheFoldersAboveTheCheckedOutBranch) {
    NavigatorFixture probe;
    // Grouped by prefix, a/b/c sits under the two nested folders a and a/b, and the saved state
    // lists neither as expanded.
    probe.repository.repository.checkout("a/b/c");
    auto state =
        makeNavigatorRestorationState(1, std::nullopt, {"section:local"}, std::nullopt, true, {}, {});
    RepositoryNavigatorStore versionOne(probe.repository.snapshot(), RepositorySection::history, state,
                                        &probe.pool);
    EXPECT_TRUE(versionOne.expandedItemIDs().contains(ItemID{"folder:local:a"}));
    EXPECT_TRUE(versionOne.expandedItemIDs().contains(ItemID{"folder:local:a/b"}));
    // Only the version differs between the two stores, so the extra folders come from version 1
    // handling alone. Version 2 takes the saved set exactly as written, even when that leaves the
    // checked-out branch hidden.
    state.version = 2;
    RepositoryNavigatorStore versionTwo(probe.repository.snapshot(), RepositorySection::history, state,
                                        &probe.pool);
    EXPECT_EQ(versionTwo.expandedItemIDs(), RepositoryNavigatorItemIDs{ItemID{"section:local"}});
}

TEST(NavigatorStore, DeletedSelectedBranchFallsBackToHistoryAfterRefresh) {
    NavigatorFixture fixture;
    fixture.store->setSelectedItemID("ref:refs/heads/e");
    // Drops whatever the selection above reported, so the 1 expected below counts the fallback
    // alone.
    fixture.restorationCalls = 0;
    fixture.repository.repository.git({"branch", "-D", "e"});
    ASSERT_TRUE(fixture.applyFreshSnapshot());
    EXPECT_EQ(fixture.store->selectedItemID(), "destination:history");
    EXPECT_EQ(fixture.restorationCalls, 1);
    EXPECT_EQ(fixture.invalidations, 1);

    // A reference hidden by the filter, or a vanished folder, stays selected.
    fixture.store->setSelectedItemID("ref:refs/heads/a/d");
    // The text feat does not occur in a/d, so the selected row is filtered out of the tree while
    // its branch still exists.
    fixture.store->setQuery("feat");
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(fixture.store->selectedItemID(), "ref:refs/heads/a/d");
    fixture.store->clearQuery();
    fixture.store->setSelectedItemID("folder:local:gone");
    ASSERT_TRUE(fixture.applyFreshSnapshot());
    EXPECT_EQ(fixture.store->selectedItemID(), "folder:local:gone");
}

TEST(NavigatorStore, OnlyTheNewestRebuildIsInstalled) {
    NavigatorFixture fixture;
    std::vector<std::string> installedQueries;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(fixture.store.get(), &RepositoryNavigatorStore::treeChanged, &receiver, [&] {
        const auto* local = fixture.store->tree().find(ItemID{"section:local"});
        installedQueries.push_back(local->countText.value_or(""));
    });
    // The four queries are set without waiting in between, so later ones arrive before the earlier
    // results can be delivered to this thread.
    for (const char* query : {"f", "fe", "fea", "feat"}) {
        fixture.store->setQuery(query);
    }
    ASSERT_TRUE(fixture.settle());
    ASSERT_FALSE(installedQueries.empty());
    // Comparing the whole list also catches a superseded build that is installed with the same
    // count text. The single entry belongs to the last query, feat, which matches one of the five
    // local branches.
    EXPECT_EQ(installedQueries, std::vector<std::string>{"1 of 5"});
}

TEST(NavigatorStore, PinsAreLimitedAndUnpinningAlwaysWorks) {
    std::vector<std::string> fifty;
    for (int index = 0; index < 50; ++index) {
        fifty.push_back("refs/heads/p" + std::to_string(index));
    }
    NavigatorFixture fixture(
        makeNavigatorRestorationState(2, std::nullopt, {}, std::nullopt, true, fifty, {}));
    EXPECT_FALSE(fixture.store->canPin("refs/heads/e"));
    // With 50 pins the limit is reached, so this toggle must change nothing and report nothing to
    // be saved.
    fixture.store->togglePin("refs/heads/e");
    EXPECT_EQ(fixture.restorationCalls, 0);
    // p3 is already pinned, so the toggle removes it. This has to work at the limit, or a full
    // list could never be reduced; 50 becomes 49 and leaves room for e.
    fixture.store->togglePin("refs/heads/p3");
    EXPECT_EQ(fixture.store->pinnedReferenceNames().size(), 49U);
    // Collapsed first, so that the check below can show that adding a pin opens the section again.
    fixture.store->setExpanded(false, ItemID{"section:pinned"});
    fixture.store->togglePin("refs/heads/e");
    EXPECT_EQ(fixture.store->pinnedReferenceNames().back(), "refs/heads/e");
    EXPECT_TRUE(fixture.store->expandedItemIDs().contains(ItemID{"section:pinned"}));
    EXPECT_FALSE(fixture.store->canPin("refs/remotes/origin/HEAD"));
}

TEST(NavigatorStore, ExpansionIsFrozenWhileFiltering) {
    NavigatorFixture fixture;
    fixture.store->setQuery(" x ");
    fixture.store->setExpanded(true, ItemID{"folder:local:a"});
    EXPECT_FALSE(fixture.store->expandedItemIDs().contains(ItemID{"folder:local:a"}));
    EXPECT_EQ(fixture.restorationCalls, 0);
    // A query of nothing but spaces counts as no filter, so expansion can change again at once,
    // without waiting for a rebuild.
    fixture.store->setQuery("  ");
    fixture.store->setExpanded(true, ItemID{"folder:local:a"});
    EXPECT_TRUE(fixture.store->expandedItemIDs().contains(ItemID{"folder:local:a"}));
}

TEST(NavigatorStore, RecentCheckoutsArePromotedAndPrunedOnlyByNewerSnapshots) {
    NavigatorFixture fixture;
    fixture.repository.repository.checkout("e");
    const auto checkedOut = fixture.repository.snapshot();
    // The branch is given by its short name but recorded as a full reference name.
    fixture.store->noteCheckedOutBranch(checkedOut, "e");
    EXPECT_EQ(fixture.store->recentReferenceNames(), std::vector<std::string>{"refs/heads/e"});
    EXPECT_TRUE(fixture.store->expandedItemIDs().contains(ItemID{"section:recent"}));

    // Git refuses to delete the branch that is checked out, so HEAD has to move off e first.
    fixture.repository.repository.checkout("main");
    fixture.repository.repository.git({"branch", "-D", "e"});
    auto older = fixture.repository.snapshot();
    // This snapshot no longer contains e, but its generation is one below that of the checkout: if
    // the checkout was 7, this is 6. Pruning by it would lose a branch that was noted from newer
    // data.
    older.generation = checkedOut.generation - 1;
    fixture.store->applySnapshot(older);
    EXPECT_EQ(fixture.store->recentReferenceNames(), std::vector<std::string>{"refs/heads/e"});
    ASSERT_TRUE(fixture.applyFreshSnapshot());
    EXPECT_TRUE(fixture.store->recentReferenceNames().empty());

    // Detached HEAD records nothing.
    fixture.repository.repository.checkout(fixture.repository.repository.headObjectID());
    fixture.store->noteCheckedOutBranch(fixture.repository.snapshot(), "main");
    EXPECT_TRUE(fixture.store->recentReferenceNames().empty());
    fixture.restorationCalls = 0;
    // The list is already empty, so clearing it changes nothing and must not ask for a save.
    fixture.store->clearRecentReferences();
    EXPECT_EQ(fixture.restorationCalls, 0);
}

TEST(NavigatorStore, RebuildsOnlyForSnapshotsThatBringNewTreeParts) {
    NavigatorFixture fixture;
    // Brings the store up to date first, so that the generation read next is a stable baseline.
    ASSERT_TRUE(fixture.applyFreshSnapshot());
    const auto generation = fixture.store->buildGeneration();

    // A later refresh that found everything as it was: followed, but nothing is built.
    RepositorySnapshot later = fixture.store->snapshot();
    // Only the bookkeeping fields move forward; branches and status are copied unchanged. The
    // store must adopt the new snapshot as a whole and still leave its tree alone.
    later.generation += 1;
    later.publicationRevision = later.publicationRevision.value_or(0) + 1;
    later.refreshedAt.secondsSince2001 += 5;
    fixture.store->applySnapshot(later);
    EXPECT_EQ(fixture.store->buildGeneration(), generation);
    EXPECT_EQ(fixture.store->snapshot(), later);

    // A new branch, and then a changed working tree, are built into the tree.
    fixture.repository.repository.git({"branch", "fresh"});
    ASSERT_TRUE(fixture.applyFreshSnapshot());
    EXPECT_GT(fixture.store->buildGeneration(), generation);
    EXPECT_NE(fixture.store->tree().find(ItemID{"ref:refs/heads/fresh"}), nullptr);
    const auto withBranch = fixture.store->buildGeneration();
    fixture.repository.repository.writeFile("untracked.txt", "new\n");
    ASSERT_TRUE(fixture.applyFreshSnapshot());
    EXPECT_GT(fixture.store->buildGeneration(), withBranch);
    // Confirms that the untracked file did change the status, which is what the second rebuild
    // rests on.
    EXPECT_NE(fixture.store->snapshot().status, later.status);
}

TEST(NavigatorStore, UnchangedFetchStatusSchedulesNoRebuild) {
    NavigatorFixture fixture;
    const Date now = SystemClock::shared().now();
    const RepositoryRemoteFetchState state{.statusByRemote = {{"origin", "succeeded"}},
                                           .lastSuccessfulFetchByRemote = {{"origin", now}}};
    fixture.store->updateFetchStatus(state);
    // Read after the first update, so only the second, identical one lies between the two
    // readings.
    const auto generation = fixture.store->buildGeneration();
    fixture.store->updateFetchStatus(state);
    EXPECT_EQ(fixture.store->buildGeneration(), generation);
    ASSERT_TRUE(fixture.settle());
    const auto* origin = fixture.store->tree().find(ItemID{"remote:origin"});
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->collapsedSummary, "just now");
    EXPECT_EQ(origin->helpText, "origin\nFetched by Vandrel just now");
}

TEST(NavigatorStore, PinsRecentReferencesAndGroupingSurviveReopening) {
    NavigatorFixture fixture;
    fixture.store->togglePin("refs/heads/e");
    // Grouping is on by default, so turning it off shows that the saved value is restored rather
    // than the default.
    fixture.store->setGroupsBranchesByPrefix(false);
    fixture.store->noteRecentReference("refs/remotes/origin/topic");
    fixture.store->setSelectedItemID("ref:refs/heads/a/d");
    const std::string saved = encodeNavigatorRestorationState(fixture.store->restorationState());

    // Passing the state through its encoded text covers the encoder and decoder as well as the
    // store. The section given here is only a fallback, so the saved branch selection has to win
    // over it for the two states to be equal.
    RepositoryNavigatorStore reopened(fixture.repository.snapshot(), RepositorySection::workingCopy,
                                      decodeNavigatorRestorationState(saved), &fixture.pool);
    EXPECT_EQ(reopened.restorationState(), fixture.store->restorationState());
    EXPECT_EQ(reopened.pinnedReferenceNames(), std::vector<std::string>{"refs/heads/e"});
    EXPECT_EQ(reopened.recentReferenceNames(), std::vector<std::string>{"refs/remotes/origin/topic"});
    EXPECT_FALSE(reopened.groupsBranchesByPrefix());
    // Looked up without settling, so the constructor itself must provide the first tree. The
    // pinned row has its own prefixed ID, separate from the branch's ordinary row.
    EXPECT_NE(reopened.tree().find(ItemID{"pinned:ref:refs/heads/e"}), nullptr);
}

} // namespace navigator_store_tests
} // namespace vandrel
