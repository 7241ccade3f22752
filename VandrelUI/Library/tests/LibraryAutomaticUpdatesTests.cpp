/*
 * Drives the automatic remote checks of library rows with a fetch that a test can hold, on a clock
 * moved by hand, and looks at which rows run, which wait and when the next check falls due. The
 * updater calls the gate's operation on the pool, where each start is noted, while the test thread
 * polls the counts with `eventually`. The gate is shut where a test must see checks running, and
 * open where only their outcome matters. The last test goes through a whole store instead, to see
 * which rows it hands on and that the state reaches its tree.
 */
#include "VandrelUI/Library/LibraryAutomaticUpdates.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <gmock/gmock.h>

namespace vandrel::library_testing {
namespace library_automatic_updates_tests {

using testing::eventually;

// The updater's injected fetch: counted, held at will, answering with a result naming one remote.
struct FetchGate {
    // Held by the operation while it uses the fields below. The wait on `changed` lets go of it,
    // so several held checks can be inside the operation together.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = true;
    std::vector<UUID> started;
    // Goes into every result as its coordination key; a test replaces it to tie a row to a context
    // it builds itself.
    std::string key = "key";

    // The closure keeps a pointer to this gate, so the gate must outlive each check that runs it.
    LibraryAutomaticUpdates::Operation operation() {
        return [this](const LibraryAutomaticUpdateInput& input, std::chrono::duration<double>,
                      std::stop_token stop) {
            std::unique_lock lock(mutex);
            // Noted before the wait, so that startedCount() also counts the checks still held.
            started.push_back(input.id);
            changed.wait(lock, [&] { return !holding || stop.stop_requested(); });
            return RepositoryLibraryAutomaticFetchResult{
                .outcome = RepositoryLibraryAutomaticFetchOutcome::upToDate(),
                .coordinationKey = key,
                .lastSuccessfulAt = Date{100}};
        };
    }
    // The gate stays open after this: later checks pass straight through until a test sets
    // `holding` again.
    void release() {
        const std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    std::size_t startedCount() {
        const std::lock_guard lock(mutex);
        return started.size();
    }
};

// The rows are enabled, have an upstream and stand at /r/0, /r/1 and so on. Their ids are random,
// so a test must keep the returned vector to recognise its rows.
std::vector<LibraryAutomaticUpdateInput> inputs(int count) {
    std::vector<LibraryAutomaticUpdateInput> result;
    for (int index = 0; index < count; ++index) {
        result.push_back(LibraryAutomaticUpdateInput{.id = UUID::random(),
                                                     .url = *FileURL::fromPath("/r/" + std::to_string(index)),
                                                     .bookmark = std::nullopt,
                                                     .backend = std::nullopt,
                                                     .enabled = true,
                                                     .branch = "main",
                                                     .upstream = "origin/main"});
    }
    return result;
}

// Members go in reverse order of declaration, so the updater, declared last, ends before the list,
// the gate and the fixture that its callbacks and pool pointer refer to.
struct Updater {
    LibraryFixture fixture;
    FetchGate gate;
    std::vector<LibraryAutomaticUpdates::States> published;
    std::unique_ptr<LibraryAutomaticUpdates> updates = std::make_unique<LibraryAutomaticUpdates>(
        gate.operation(), fixture.scheduling(), nullptr,
        [this](const LibraryAutomaticUpdates::States& states, std::optional<UUID>,
               std::optional<RepositoryLauncherSummary>) { published.push_back(states); },
        &fixture.pool);
    ~Updater() {
        // Opens the gate before the updater goes: a stop request alone does not notify `changed`,
        // so a held check would sleep on.
        gate.release();
        updates.reset();
    }
};

TEST(LibraryAutomaticUpdatesTests, FirstRescheduleQueuesEveryEnabledRowSoonAndStartsThree) {
    Updater updater;
    auto watched = inputs(5);
    watched[4].enabled = false;
    // There is nothing to check, yet this first call publishes once, with an empty map.
    updater.updates->reschedule({}, true, true);
    ASSERT_EQ(updater.published.size(), 1u);
    EXPECT_TRUE(updater.published[0].empty());

    updater.updates->reschedule(watched, false, true);
    updater.updates->reschedule(watched, true, true);
    // Read without polling, because the slots are taken within reschedule() itself. The operations
    // begin later, on the pool, which is why the started count has to be waited for.
    EXPECT_EQ(updater.updates->runningCheckCount(), 3u);
    ASSERT_EQ(updater.updates->pending().size(), 1u);
    EXPECT_EQ(updater.updates->pending().at(watched[3].id), LibraryAutomaticUpdates::soonInterval);
    ASSERT_TRUE(eventually([&] { return updater.gate.startedCount() == 3; }));
    // The three checks run side by side on the pool, so they may begin in any order.
    EXPECT_THAT(updater.gate.started,
                ::testing::UnorderedElementsAre(watched[0].id, watched[1].id, watched[2].id));

    updater.gate.release();
    ASSERT_TRUE(eventually([&] { return updater.updates->runningCheckCount() == 0; }));
    // Three from the start plus the row that waited and took a freed slot. The disabled fifth row
    // neither ran nor got a state.
    EXPECT_EQ(updater.gate.startedCount(), 4u);
    EXPECT_EQ(updater.updates->states().size(), 4u);
    EXPECT_FALSE(updater.updates->states().contains(watched[4].id));

    // Hiding keeps every result and marks nothing as checking.
    updater.updates->reschedule(watched, false, true);
    EXPECT_EQ(updater.updates->states().size(), 4u);
    for (const auto& [id, state] : updater.updates->states()) {
        EXPECT_FALSE(state.isChecking);
        EXPECT_TRUE(state.result);
    }
}

// Gate results give 100 as the last success, and three shared updates are set against it. One at
// 200 that is still active changes nothing, nor does a finished one at 50, which is older. A
// finished one at 200 starts a check.
TEST(LibraryAutomaticUpdatesTests, ANewerFetchOfTheSameRemoteRequeuesTheRowSoon) {
    Updater updater;
    const auto watched = inputs(1);
    updater.gate.release();
    updater.updates->reschedule(watched, true, true);
    ASSERT_TRUE(eventually([&] { return updater.updates->runningCheckCount() == 0; }));
    EXPECT_TRUE(updater.updates->pending().empty());

    auto context = AutomaticFetchContext::make(*FileURL::fromPath("/r/0"), *FileURL::fromPath("/r/0/.git"),
                                               *GitRemoteName::make("origin"), std::nullopt, std::nullopt,
                                               "/remote", {}, "fingerprint", true);
    // The next result carries this context's key, which ties the row to the updates sent below
    // with the same context.
    updater.gate.key = context.coordinationKey();
    // The row is taken out and given again to have it checked once more, now with the new key.
    updater.updates->reschedule({}, true, true);
    updater.updates->reschedule(watched, true, true);
    ASSERT_TRUE(eventually([&] { return updater.updates->runningCheckCount() == 0; }));

    AutomaticFetchState busy;
    busy.lastSuccessfulAt = Date{200};
    busy.isActive = true;
    updater.updates->applySharedUpdate(AutomaticFetchUpdate{.context = context, .state = busy});
    EXPECT_TRUE(updater.updates->pending().empty());

    AutomaticFetchState older;
    older.lastSuccessfulAt = Date{50};
    updater.updates->applySharedUpdate(AutomaticFetchUpdate{.context = context, .state = older});
    EXPECT_TRUE(updater.updates->pending().empty());
    EXPECT_EQ(updater.updates->runningCheckCount(), 0u);

    AutomaticFetchState newer;
    newer.lastSuccessfulAt = Date{200};
    updater.updates->applySharedUpdate(AutomaticFetchUpdate{.context = context, .state = newer});
    // Not polled: the requeued row finds a free slot and takes it within applySharedUpdate().
    EXPECT_EQ(updater.updates->runningCheckCount(), 1u);
    ASSERT_TRUE(eventually([&] { return updater.updates->runningCheckCount() == 0; }));
}

TEST(LibraryAutomaticUpdatesTests, DueChecksWaitForTheTimerAndNotWhileScrolling) {
    Updater updater;
    const auto watched = inputs(1);
    updater.gate.release();
    updater.updates->reschedule(watched, true, true);
    ASSERT_TRUE(eventually(
        [&] { return updater.gate.startedCount() == 1 && updater.updates->runningCheckCount() == 0; }));
    // No next date in the result: due 300 s later.
    updater.fixture.advance(299s);
    // 299 s is one second short. The next step brings the clock to 301 s, past due, but the
    // scrolling holds the check back.
    EXPECT_EQ(updater.updates->runningCheckCount(), 0u);
    updater.updates->beginScrollInteraction();
    updater.fixture.advance(2s);
    EXPECT_EQ(updater.updates->runningCheckCount(), 0u);
    updater.updates->endScrollInteraction();
    // Ending the scroll starts the overdue check within the call; no more time has to pass.
    EXPECT_EQ(updater.updates->runningCheckCount(), 1u);
    ASSERT_TRUE(eventually([&] { return updater.gate.startedCount() == 2; }));
}

TEST(LibraryAutomaticUpdatesTests, ARowWaitingForASlotArmsNoTimer) {
    Updater updater;
    const auto watched = inputs(4);
    updater.gate.release();
    updater.updates->reschedule(watched, true, true);
    ASSERT_TRUE(eventually(
        [&] { return updater.gate.startedCount() == 4 && updater.updates->runningCheckCount() == 0; }));
    {
        // No check is running at this point, so shutting the gate holds the whole next round from
        // its first start.
        const std::lock_guard lock(updater.gate.mutex);
        updater.gate.holding = true;
    }
    // All four fall due together: three run, and the fourth waits for one of them to finish.
    updater.fixture.advance(300s);
    ASSERT_EQ(updater.updates->runningCheckCount(), 3u);
    ASSERT_EQ(updater.updates->pending().size(), 1u);
    // The waiting row depends on a finished check and not on the clock, so nothing is left for the
    // scheduler to fire.
    EXPECT_EQ(updater.fixture.scheduler->pendingCount(), 0u);
    updater.gate.release();
    // Four starts from the first round and four from the second. The clock stands still here, so
    // only a freed slot can have started the last row.
    ASSERT_TRUE(eventually(
        [&] { return updater.gate.startedCount() == 8 && updater.updates->runningCheckCount() == 0; }));
}

TEST(LibraryAutomaticUpdatesTests, StoreFeedsOnlyVisibleAvailableRowsWithASummary) {
    LibraryFixture fixture;
    auto repository = testing::TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "first");
    auto other = testing::TemporaryRepository::create();
    auto catalog = fixture.catalog();
    (void)catalog.addRepository(urlOf(repository.path()));
    (void)catalog.addRepository(urlOf(other.path()));
    ProbeGate probes(repository);
    // The fetch closure may run on another thread while the test polls `fetched`, so both take
    // this lock.
    std::mutex mutex;
    std::vector<std::string> fetched;
    auto configuration = fixture.configuration(true);
    configuration.dependencies.probeRepository = probes.closure();
    configuration.dependencies.automaticallyFetchLibraryRepository =
        [&](const FileURL& url, std::optional<GitBackendKind>, std::chrono::duration<double>,
            std::stop_token) {
            const std::lock_guard lock(mutex);
            fetched.push_back(url.path());
            return RepositoryLibraryAutomaticFetchResult{
                .outcome = RepositoryLibraryAutomaticFetchOutcome::noUpstream()};
        };
    RepositoryLibraryStore store(std::move(configuration));
    store.setNetworkForeground(true);
    ASSERT_NE(store.automaticUpdates(), nullptr);
    // The order of the snapshot is not assumed: the row is found by its path. A prefix is compared
    // because the URL's path may end in a slash that the repository's path lacks.
    const UUID shown = store.snapshot().repositories[0].url.path().starts_with(repository.path().string())
                           ? store.snapshot().repositories[0].id
                           : store.snapshot().repositories[1].id;
    // Only this row is reported as visible. The other repository stays in the catalog without a
    // state, which the size of 1 below confirms.
    store.refreshStatus({shown});
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard lock(mutex);
        return !fetched.empty() && store.remoteUpdateStates().contains(shown) &&
               !store.remoteUpdateStates().at(shown).isChecking;
    }));
    EXPECT_EQ(store.remoteUpdateStates().size(), 1u);
    EXPECT_TRUE(std::filesystem::path(fetched[0]) == repository.path() / "" ||
                std::filesystem::path(fetched[0]) == repository.path());
    // The row carries the state.
    bool found = false;
    // A repository may have rows in more than one section, so all sections are searched and one
    // row with the state is enough.
    for (const auto& section : store.tree()) {
        for (const auto& row : section.children) {
            if (row.repository && row.repository->id == shown && row.remoteUpdate) {
                found = true;
            }
        }
    }
    EXPECT_TRUE(found);
}

} // namespace library_automatic_updates_tests
} // namespace vandrel::library_testing
