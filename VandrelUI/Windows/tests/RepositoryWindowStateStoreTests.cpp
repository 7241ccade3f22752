/*
 * Checks how a RepositoryWindowStateStore turns updates into database writes: unchanged values are
 * dropped, a burst ends in one delayed save, saveNow writes at once and a failed save can be
 * repeated. Stores come from VandrelAppState, which hands out the same store for one folder.
 * Writes are counted through SQLite's change counter, and saved values are read through a separate
 * context, so unsaved ones cannot pass for stored ones. The manual clock covers the opening date
 * only; the save delay runs in real time, so those tests wait in the event loop.
 */
#include "VandrelPersistence/RepositoryRecord.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

namespace vandrel {
namespace repository_window_state_store_tests {

using testing::eventually;

// Only for paths that form a valid FileURL, because value() throws otherwise.
FileURL folder(std::string_view path) {
    return FileURL::fromPath(path).value();
}

class RepositoryWindowStateStoreTests : public ::testing::Test {
protected:
    std::unique_ptr<ModelContainer> container = VandrelModelContainer::make(/*inMemory=*/true);
    ManualClock clock{Date{1'000}};
    // Built from the container and the clock, so both must be declared above it.
    VandrelAppState appState{container->mainContext(), clock};

    // Rows the store has written since the database was opened: one per saved record.
    int writtenRows() { return sqlite3_total_changes(container->database().handle()); }

    // The window state as stored, read through a context of its own.
    RepositoryWindowState storedState(const std::string& path) {
        // Only the database is shared with the main context, whose records may carry changes that
        // were not saved.
        ModelContext reader(container->database());
        for (const auto& record : reader.fetchAll<RepositoryRecord>()) {
            if (record->path == path) {
                return record->windowState();
            }
        }
        // This failure is not fatal, so the caller goes on with a default state.
        ADD_FAILURE() << "no record for " << path;
        return {};
    }
};

TEST_F(RepositoryWindowStateStoreTests, SpellingsOfOneFolderShareOneRecordMadeWithWindowDefaults) {
    const auto store = appState.windowStore(folder("/work/app"));
    for (const char* spelling : {"/work/app/", "/work/./app", "/work/other/../app/", "/work//app"}) {
        SCOPED_TRACE(spelling);
        // Compares the shared pointers, so it has to be the same store object and not merely one
        // with equal state.
        EXPECT_EQ(appState.windowStore(folder(spelling)), store);
    }
    const auto records = container->mainContext().fetchAll<RepositoryRecord>();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], store->record());
    EXPECT_EQ(store->id(), "/work/app");
    EXPECT_EQ(records[0]->path, "/work/app");
    EXPECT_EQ(records[0]->selectedSection(), RepositorySection::workingCopy);
    EXPECT_EQ(records[0]->sidebarWidth, 300);
    EXPECT_EQ(records[0]->contentWidth, 600);
    EXPECT_EQ(records[0]->lastOpenedAt, Date{1'000});
    // Creating the record has already saved it, so later tests can take their row count right
    // after opening a store.
    EXPECT_FALSE(container->mainContext().hasChanges());
    EXPECT_FALSE(store->isDirty());
}

TEST_F(RepositoryWindowStateStoreTests, ChangesAreComparedInTheirNormalizedForm) {
    const auto store = appState.windowStore(folder("/work/app"));

    // The defaults, and a width normalization replaces by its default, change nothing.
    store->updateDiffOptions(false, false, false);
    store->updatePresentation({.sidebarWidth = -5});
    EXPECT_FALSE(store->isDirty());
    // An update that leaves the state equal must not schedule a save either.
    EXPECT_FALSE(store->hasPendingSave());

    // Moves the width off its default, so the next -5 has something to change: 420 becomes 300.
    store->updatePresentation({.sidebarWidth = 420});
    store->saveNow();
    ASSERT_FALSE(store->isDirty());

    // Out of range is stored as the default, once.
    store->updatePresentation({.sidebarWidth = -5});
    EXPECT_TRUE(store->isDirty());
    EXPECT_EQ(store->state().sidebarWidth, 300);
    store->saveNow();
    // The state already holds 300 and -5 normalizes to 300 again, so nothing differs. Comparing
    // the raw -5 would make the store dirty once more.
    store->updatePresentation({.sidebarWidth = -5});
    EXPECT_FALSE(store->isDirty());
    EXPECT_FALSE(store->hasPendingSave());
}

TEST_F(RepositoryWindowStateStoreTests, BurstOfChangesSavesOnceAQuarterSecondAfterTheLast) {
    const auto store = appState.windowStore(folder("/work/app"));
    const int before = writtenRows();

    // Measures the real pauses, as qWait(100) can take much longer on a busy machine.
    QElapsedTimer sinceLast;
    qint64 longestPause = 0;
    store->updateCommitComposerExpanded(true);
    sinceLast.start();
    QTest::qWait(100);
    longestPause = std::max(longestPause, sinceLast.restart());
    store->updateStashOptions(false, false);
    QTest::qWait(100);
    longestPause = std::max(longestPause, sinceLast.restart());
    // Comes about 200 ms after the first change. A delay counted from the first change would end
    // some 50 ms from here, and the elapsed time checked below would be too short.
    store->updateDiffOptions(true, true, false);
    // On a machine so loaded that a pause stretched to the delay, the changes were no burst.
    if (longestPause >= 240) {
        GTEST_SKIP() << "a pause between the changes took " << longestPause << " ms";
    }
    EXPECT_EQ(writtenRows(), before);

    ASSERT_TRUE(eventually([&] { return writtenRows() > before; }));
    // The bound lies a little under a quarter second, so a timer that fires a few milliseconds
    // early still passes.
    EXPECT_GE(sinceLast.elapsed(), 240);
    EXPECT_EQ(writtenRows(), before + 1);
    EXPECT_FALSE(store->isDirty());
    // Longer than one delay, so another save scheduled by an earlier change would show up in the
    // count.
    QTest::qWait(300);
    EXPECT_EQ(writtenRows(), before + 1);

    const RepositoryWindowState stored = storedState("/work/app");
    EXPECT_TRUE(stored.commitComposerExpanded);
    EXPECT_FALSE(stored.stashIncludesUntracked);
    EXPECT_TRUE(stored.diffUsesSplit);
    EXPECT_TRUE(stored.diffWrapsLines);
}

TEST_F(RepositoryWindowStateStoreTests, SaveNowWritesAtOnceAndTheDelayedSaveDoesNothing) {
    const auto store = appState.windowStore(folder("/work/app"));
    const int before = writtenRows();
    store->updateSidebarVisibility(RepositorySidebarVisibility::detailOnly);
    store->saveNow();
    EXPECT_EQ(writtenRows(), before + 1);
    EXPECT_FALSE(store->hasPendingSave());
    // Waits past the delay the update began, so a save still scheduled after saveNow would have
    // run by now.
    QTest::qWait(350);
    EXPECT_EQ(writtenRows(), before + 1);
    EXPECT_EQ(storedState("/work/app").sidebarVisibility, RepositorySidebarVisibility::detailOnly);
}

TEST_F(RepositoryWindowStateStoreTests, FailedSaveStaysDirtyUntilTheNextSaveSucceeds) {
    const auto store = appState.windowStore(folder("/work/app"));
    // With query_only on, SQLite refuses changes on this connection but still answers reads, so
    // storedState keeps working.
    container->database().execute("PRAGMA query_only = 1");
    store->updateCommitComposerExpanded(true);
    store->saveNow();
    EXPECT_TRUE(store->isDirty());
    EXPECT_TRUE(store->persistenceError().has_value());
    EXPECT_FALSE(storedState("/work/app").commitComposerExpanded);

    container->database().execute("PRAGMA query_only = 0");
    // No update is repeated here: the store still holds the refused value, and saving again is
    // enough to write it.
    store->saveNow();
    EXPECT_FALSE(store->isDirty());
    EXPECT_EQ(store->persistenceError(), std::nullopt);
    EXPECT_TRUE(storedState("/work/app").commitComposerExpanded);
}

TEST_F(RepositoryWindowStateStoreTests, NeverWritesIntoARecordThatMovedOrWasDeleted) {
    const auto moved = appState.windowStore(folder("/work/moved"));
    // Changes the path behind the store's back, so the record no longer belongs to the folder the
    // store was opened for.
    moved->record()->path = "/work/elsewhere";
    moved->updateCommitComposerExpanded(true);
    moved->saveNow();
    EXPECT_TRUE(moved->isDirty());
    // A save skipped for this reason is not reported as an error; the store just stays dirty.
    EXPECT_EQ(moved->persistenceError(), std::nullopt);
    EXPECT_FALSE(moved->record()->windowState().commitComposerExpanded);

    const auto deleted = appState.windowStore(folder("/work/deleted"));
    container->mainContext().remove(deleted->record());
    deleted->updateCommitComposerExpanded(true);
    deleted->saveNow();
    EXPECT_TRUE(deleted->isDirty());
    // The removed record can still be read through the store, and the update must not have reached
    // it.
    EXPECT_FALSE(deleted->record()->windowState().commitComposerExpanded);
}

TEST_F(RepositoryWindowStateStoreTests, ReopeningAfterRelaunchStartsFromTheSavedState) {
    const RepositoryWindowGeometry geometry{.frame = {.x = 40, .y = 60, .width = 1300, .height = 820},
                                            .screenID = "screen",
                                            .screenVisibleFrame =
                                                RepositoryWindowRect{.width = 2560, .height = 1400}};
    {
        const auto store = appState.windowStore(folder("/work/app"));
        store->updateGeometry(geometry);
        store->updatePresentation(
            {.selectedSection = RepositorySection::history, .sidebarWidth = 280, .contentWidth = 710});
        store->saveNow();
    }
    // The new context and app state share only the database with the first ones, so the values
    // checked below must have been saved.
    ModelContext relaunched(container->database());
    VandrelAppState nextLaunch(relaunched, clock);
    // The trailing slash shows that another spelling of the folder finds the saved record too.
    const auto store = nextLaunch.windowStore(folder("/work/app/"));
    EXPECT_EQ(store->state().geometry, geometry);
    EXPECT_EQ(store->state().selectedSection, RepositorySection::history);
    EXPECT_EQ(store->state().sidebarWidth, 280);
    EXPECT_EQ(store->state().contentWidth, 710);
}

} // namespace repository_window_state_store_tests
} // namespace vandrel
