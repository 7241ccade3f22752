/*
 * Drives a RepositoryStashStore with no window around it and checks how it lists, searches,
 * selects, opens reviews and closes. A test builds snapshots from entry() and snapshot(), hands
 * the first to make() and later ones to applySnapshot(), then compares identities, the selection
 * and the revision counters before and after. An unchanged counter shows that an action was
 * ignored, a higher one that something was recomputed. Saved options come back through a callback
 * into persisted_; it captures the fixture, so a store may not outlive it.
 */
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_stash_store_tests {

using testing::eventually;

// A stash store on a real session, fed snapshots the test writes: the list rules never read Git.
class RepositoryStashStoreTests : public ::testing::Test {
protected:
    // The commit gives HEAD an object ID, which snapshot() copies into the branch of each status
    // it builds.
    RepositoryStashStoreTests() : repository_(testing::TemporaryRepository::create()) {
        repository_.commitFile("a.txt", "alpha\n", "Base");
        session_ = store_testing::openSession(repository_,
                                              std::make_shared<store_testing::CountingExecutor>(repository_));
    }
    // Stores are locals of the test bodies, so they are gone before the session they share is
    // closed here.
    ~RepositoryStashStoreTests() override { session_->close(); }

    // The reference name is built from the index, so the two agree: entry(1, ...) is "stash@{1}".
    // Each entry has the same creation time, which falls in the year that the search test types as
    // a query.
    static StashEntry entry(std::int64_t index, const std::string& objectID, const std::string& subject) {
        return StashEntry{.index = index,
                          .referenceName = "stash@{" + std::to_string(index) + "}",
                          .objectID = GitObjectID{objectID},
                          .subject = subject,
                          .createdAt = Date::fromUnixSeconds(1'700'000'000)};
    }
    // Forty characters is the length of a full SHA-1 ID; oid('a') is forty times "a", so its
    // eight-character short form is distinct for each digit too.
    static std::string oid(char digit) { return std::string(40, digit); }

    // A loaded status on a branch with a commit, holding the changes given.
    RepositorySnapshot snapshot(std::vector<StashEntry> stashes,
                                std::vector<WorktreeChange> changes = {}) const {
        RepositorySnapshot result =
            RepositorySnapshot::starting(session_->repositoryURL(), SystemClock::shared().now());
        // This and the loaded flag mark the status as really read. The last test undoes both to
        // get a snapshot whose empty change list must not count as a clean working copy.
        result.generation = 1;
        result.hasLoadedStatus = true;
        result.status.branch.headName = "main";
        result.status.branch.objectID = GitObjectID{repository_.headObjectID()};
        result.status.changes = std::move(changes);
        result.stashes = std::move(stashes);
        return result;
    }

    std::unique_ptr<RepositoryStashStore> make(const RepositorySnapshot& first,
                                               std::optional<RepositoryWindowState> state = std::nullopt) {
        return std::make_unique<RepositoryStashStore>(RepositoryStashStore::Configuration{
            .session = session_,
            .snapshot = first,
            .windowState = std::move(state),
            .persistPreferences =
                [this](bool includeUntracked, bool restoreIndex) {
                    persisted_.emplace_back(includeUntracked, restoreIndex);
                },
        });
    }

    // Returns copies in list order, so the identities of one snapshot can still be compared after
    // the store has taken the next.
    static std::vector<UUID> ids(const RepositoryStashStore& store) {
        std::vector<UUID> result;
        for (const StashListOccurrence& occurrence : store.occurrences()) {
            result.push_back(occurrence.id);
        }
        return result;
    }

    testing::TemporaryRepository repository_;
    std::shared_ptr<RepositorySession> session_;
    // One pair for each save, in order: include untracked, then restore index. An empty vector
    // means that nothing was saved.
    std::vector<std::pair<bool, bool>> persisted_;
};

// An identity survives exactly while its commit is unique on both sides; a selection follows it, and
// a selection whose identity is gone is cleared.
TEST_F(RepositoryStashStoreTests, IdentitiesFollowUniqueCommitsAndTheSelectionFollowsThem) {
    auto store =
        make(snapshot({entry(0, oid('a'), "On main: first"), entry(1, oid('b'), "On main: second")}));
    const std::vector<UUID> first = ids(*store);
    store->selectStash(first[0]);
    // Read after the selection, so that whatever selecting did to the counter does not disturb the
    // equality checks below.
    const std::uint64_t revision = store->contentRevision();

    // The same list again changes nothing, not even a reload.
    store->applySnapshot(
        snapshot({entry(0, oid('a'), "On main: first"), entry(1, oid('b'), "On main: second")}));
    EXPECT_EQ(ids(*store), first);
    EXPECT_EQ(store->contentRevision(), revision);

    // A push shifts both down and renames them; they keep their identities and the selection.
    store->applySnapshot(snapshot({entry(0, oid('c'), "On main: third"), entry(1, oid('a'), "On main: first"),
                                   entry(2, oid('b'), "On main: second, reworded")}));
    const std::vector<UUID> pushed = ids(*store);
    // Commit a moved from row 0 to 1 and b from 1 to 2, so identities follow the commit and not
    // the row. The reworded subject of b does not break its identity either.
    EXPECT_EQ(pushed[1], first[0]);
    EXPECT_EQ(pushed[2], first[1]);
    EXPECT_NE(pushed[0], first[0]);
    EXPECT_EQ(store->selectedID(), first[0]);
    EXPECT_EQ(store->contentRevision(), revision);

    // A commit listed twice gets fresh identities at every change, so its selection is dropped.
    store->applySnapshot(
        snapshot({entry(0, oid('a'), "On main: first"), entry(1, oid('a'), "On main: first")}));
    EXPECT_NE(ids(*store)[0], first[0]);
    EXPECT_NE(ids(*store)[1], first[0]);
    EXPECT_FALSE(store->selectedID().has_value());
    EXPECT_FALSE(store->contents().has_value());

    // Here the commit is unique in the new list but was listed twice in the old one. Uniqueness on
    // one side is not enough, so the selected identity ends.
    store->selectStash(ids(*store)[1]);
    store->applySnapshot(snapshot({entry(0, oid('a'), "On main: first")}));
    EXPECT_FALSE(store->selectedID().has_value());
    EXPECT_GT(store->contentRevision(), revision);
}

// The search is trimmed and case-insensitive over subject, full ID and reference name, never the date;
// a cleared list selection is ignored while the search hides the selected stash.
TEST_F(RepositoryStashStoreTests, SearchMatchesSubjectIDAndReferenceAndKeepsAHiddenSelection) {
    // The second ID is sixteen distinct digits followed by the last 24 of forty "e", again 40
    // characters. "01234567" can therefore match only this entry, and "aaaaaaaa" only the first.
    auto store = make(snapshot({entry(0, oid('a'), "On main: parser work"),
                                entry(1, "0123456789abcdef" + oid('e').substr(16), "WIP on main: docs")}));
    const struct {
        std::string query;
        std::vector<std::int64_t> indexes;
    } cases[] = {
        {"", {0, 1}},       {"  \n ", {0, 1}}, {"  PARSER\t", {0}}, {"01234567", {1}},
        {"stash@{1}", {1}}, {"aaaaaaaa", {0}}, {"2023", {}},        {"on main", {0, 1}},
    };
    for (const auto& testCase : cases) {
        store->setSearchText(testCase.query);
        std::vector<std::int64_t> found;
        for (const StashListOccurrence& occurrence : store->visibleOccurrences()) {
            found.push_back(occurrence.entry.index);
        }
        EXPECT_EQ(found, testCase.indexes) << "query \"" << testCase.query << "\"";
    }

    const UUID selected = store->occurrences()[0].id;
    store->setListSelection(selected);
    store->setSearchText("docs");
    EXPECT_TRUE(store->isSelectionHiddenBySearch());
    // The same call has two outcomes. While "docs" hides row 0 the empty selection is ignored;
    // after the search is cleared, it deselects.
    store->setListSelection(std::nullopt);
    EXPECT_EQ(store->selectedID(), selected);
    store->setSearchText("");
    EXPECT_FALSE(store->isSelectionHiddenBySearch());
    store->setListSelection(std::nullopt);
    EXPECT_FALSE(store->selectedID().has_value());
}

// The options start from the window state (both on without one), are saved only when they change, and
// recompute only the review they belong to.
TEST_F(RepositoryStashStoreTests, OptionsAreSavedOnChangeAndRefreshOnlyTheirOwnReview) {
    EXPECT_TRUE(make(snapshot({}))->includeUntracked());
    // The file is changed on disk as well as in the snapshot, so the two agree when the create
    // review is prepared.
    repository_.writeFile("a.txt", "alpha changed\n");
    RepositoryWindowState state;
    state.stashIncludesUntracked = false;
    state.stashRestoresIndex = true;
    const WorktreeChange change{.path = RepositoryPath::fromText("a.txt"),
                                .worktreeStatus = GitDeltaStatus::modified};
    auto store = make(snapshot({}, {change}), state);
    EXPECT_FALSE(store->includeUntracked());
    EXPECT_TRUE(store->restoreIndex());
    // The window state already had this option on, so setting it again saves nothing.
    store->setRestoreIndex(true);
    EXPECT_TRUE(persisted_.empty());

    ASSERT_TRUE(store->canCreate());
    store->presentCreateReview(StashCreateScope::workingCopy());
    ASSERT_EQ(store->review(), StashReviewDestination::create);
    const std::uint64_t revision = store->reviewRevision();
    // Restoring the index concerns applying, so the open create review keeps its revision.
    // Including untracked files changes what would be saved, so the next call raises the revision
    // by exactly one.
    store->setRestoreIndex(false);
    EXPECT_EQ(store->reviewRevision(), revision);
    store->setIncludeUntracked(true);
    EXPECT_EQ(store->reviewRevision(), revision + 1);
    // Each save carries both options. From (false, true), turning the index off gives (false,
    // false), and turning untracked on gives (true, false).
    EXPECT_EQ(persisted_, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}}));
    // No second creation can begin while this review is up; closeReview() makes it possible again.
    EXPECT_FALSE(store->canCreate());
    ASSERT_TRUE(eventually([&] { return store->createPreview().has_value(); }));
    EXPECT_TRUE(store->canConfirmCreate());
    store->closeReview();
    EXPECT_FALSE(store->review().has_value());
    EXPECT_FALSE(store->createPreview().has_value());
    EXPECT_TRUE(store->canCreate());
}

// Apply needs a listed entry and a clean, loaded status; nothing starts once the store is closed.
TEST_F(RepositoryStashStoreTests, ReviewsOpenOnlyForListedEntriesAndNothingStartsAfterClose) {
    const StashEntry listed = entry(0, oid('a'), "On main: first");
    // An untracked file by itself is enough to keep Apply off.
    const WorktreeChange untracked{.path = RepositoryPath::fromText("new.txt"),
                                   .indexStatus = GitDeltaStatus::untracked,
                                   .worktreeStatus = GitDeltaStatus::untracked};
    auto store = make(snapshot({listed}, {untracked}));
    EXPECT_FALSE(store->canApply());
    store->applySnapshot(snapshot({listed}));
    EXPECT_TRUE(store->canApply());
    EXPECT_FALSE(store->canCreate());
    // Same commit and subject but index 1, while the list holds it at 0. An entry that no longer
    // matches its listing opens no review.
    StashEntry moved = listed;
    moved.index = 1;
    store->presentApplyReview(moved);
    EXPECT_FALSE(store->review().has_value());
    RepositorySnapshot unread = snapshot({listed});
    unread.hasLoadedStatus.reset();
    unread.generation = 0;
    store->applySnapshot(unread);
    EXPECT_FALSE(store->canApply());
    store->applySnapshot(snapshot({listed}));
    store->presentApplyReview(listed);
    EXPECT_EQ(store->review(), StashReviewDestination::apply);
    EXPECT_EQ(store->applyEntry(), listed);

    store->close();
    // Read after close(), so only the calls below could move it. The empty snapshot is ignored as
    // well, which is why one occurrence is still listed.
    const std::uint64_t revision = store->reviewRevision();
    store->applySnapshot(snapshot({}));
    EXPECT_EQ(store->occurrences().size(), 1U);
    store->selectStash(store->occurrences()[0].id);
    EXPECT_FALSE(store->selectedID().has_value());
    store->refreshReview();
    EXPECT_EQ(store->reviewRevision(), revision);
    EXPECT_FALSE(store->canApply());
}

} // namespace repository_stash_store_tests
} // namespace vandrel
