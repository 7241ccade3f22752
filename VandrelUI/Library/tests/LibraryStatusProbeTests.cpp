/*
 * Exercises how a store reads the Git status of its visible rows: at most three probe lanes, a
 * queue in library order, and results that reach memory, the tree and the catalog at different
 * moments. Tests report rows to the store, hold or release the probes at a gate and watch the
 * counts from the test thread. The store takes in results through that thread's event loop, so
 * where a test blocks without running events, progress must come from the lanes alone. Freshness
 * and periodic probes follow a clock moved by hand. The last test turns to revealing folders.
 */
#include "VandrelPersistence/tests/PersistenceTestSupport.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace vandrel::library_testing {
namespace library_status_probe_tests {

using testing::eventually;
using testing::TemporaryRepository;
using namespace std::chrono_literals;

// Holds real repositories with one commit each, a gate in front of their probes and a store that
// uses it. The store is declared last, so that it goes before the gate, the folders and the
// fixture it works with.
struct ProbedLibrary {
    LibraryFixture fixture;
    std::vector<TemporaryRepository> repositories;
    std::unique_ptr<ProbeGate> gate;
    std::unique_ptr<RepositoryLibraryStore> store;

    // The repositories enter the catalog before the store is made, so that its first snapshot has
    // them. `count` must be at least 1, because the gate is built from repositories[0].
    explicit ProbedLibrary(int count) {
        for (int index = 0; index < count; ++index) {
            repositories.push_back(TemporaryRepository::create());
            repositories.back().commitFile("a.txt", "a\n", "first");
        }
        auto catalog = fixture.catalog();
        for (const auto& repository : repositories) {
            (void)catalog.addRepository(urlOf(repository.path()));
        }
        gate = std::make_unique<ProbeGate>(repositories[0]);
        auto configuration = fixture.configuration(true);
        configuration.dependencies.probeRepository = gate->closure();
        store = std::make_unique<RepositoryLibraryStore>(std::move(configuration));
    }
    ~ProbedLibrary() {
        // Probes still held are let go first, so that no lane is left waiting at the gate while
        // the store is taken down.
        gate->release();
        store.reset();
    }

    // A store whose lanes begin with `begin`, and whose plain probes are `plain` (the gate's when empty).
    void useLanes(VandrelDependencies::BeginProbeLane begin,
                  VandrelDependencies::ProbeRepository plain = {}) {
        auto configuration = fixture.configuration(true);
        configuration.dependencies.probeRepository = plain ? std::move(plain) : gate->closure();
        configuration.dependencies.beginProbeLane = std::move(begin);
        // The new store is complete before the assignment destroys the old one. References into
        // the old store's snapshot end here, so a caller must copy what it wants to keep.
        store = std::make_unique<RepositoryLibraryStore>(std::move(configuration));
    }

    // Keeps the order of the snapshot, which is the order in which rows are queued: ids()[3]
    // belongs to the fourth row.
    std::vector<UUID> ids() const {
        std::vector<UUID> result;
        for (const auto& repository : store->snapshot().repositories) {
            result.push_back(repository.id);
        }
        return result;
    }
    // Rows that wait are not looked at: a library can be idle with pendingProbes() filled, as it
    // is during scrolling.
    bool idle() const { return store->probeTaskCount() == 0 && store->refreshingRepositoryIDs().empty(); }
};

TEST(LibraryStatusProbeTests, VisibleRowsAreProbedThreeAtATimeInLibraryOrder) {
    ProbedLibrary library(10);
    library.gate->hold();
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 3; }));
    std::vector<std::string> firstThree;
    for (int index = 0; index < 3; ++index) {
        firstThree.push_back(library.store->snapshot().repositories[index].url.path());
    }
    // The first three rows, started together: which of them reaches Git first is the pool's choice.
    std::vector<std::string> started = library.gate->started();
    std::sort(started.begin(), started.end());
    std::sort(firstThree.begin(), firstThree.end());
    EXPECT_EQ(started, firstThree);
    // Ten rows less the three that run leave seven waiting.
    EXPECT_EQ(library.store->pendingProbes().size(), 7u);
    EXPECT_EQ(library.store->refreshingRepositoryIDs().size(), 3u);

    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 10 && library.idle(); }));
    EXPECT_EQ(library.gate->started().size(), 10u);
    for (const UUID& id : library.ids()) {
        EXPECT_EQ(library.store->availability().at(id), RepositoryAvailability::available);
        EXPECT_TRUE(library.fixture.catalog().record(id)->launcherSummary());
    }
    // Reporting the same rows again starts nothing.
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    // The clock has not moved since the probes, so the summaries are still fresh.
    EXPECT_EQ(library.store->probeTaskCount(), 0u);
}

TEST(LibraryStatusProbeTests, AFreedLaneStartsTheNextRowAtOnceAndNoMoreThanThreeRun) {
    ProbedLibrary library(7);
    library.gate->hold();
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 3; }));
    // Runs what the store has posted so far, since a lane must already know the waiting rows
    // before this thread stops handling events.
    QCoreApplication::processEvents();

    // This thread runs no events while it waits: the lane whose probe ended starts the next row itself.
    library.gate->releaseOne();
    ASSERT_TRUE(library.gate->waitUntilStarted(4));
    // Index 3 is the fourth start, and it has to be the fourth row of the library.
    EXPECT_EQ(library.gate->started()[3], library.store->snapshot().repositories[3].url.path());
    // The store hears of both at once: three running, three still waiting.
    ASSERT_TRUE(eventually([&] {
        // The seven rows split into one done, three running and three waiting. Both counts are
        // tested together, so a state with the result in but the next row not yet taken off the
        // queue does not pass.
        return library.store->liveSummaries().size() == 1 && library.store->pendingProbes().size() == 3;
    }));
    EXPECT_EQ(library.store->probeTaskCount(), 3u);
    EXPECT_EQ(library.store->refreshingRepositoryIDs().size(), 3u);

    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 7 && library.idle(); }));
    std::vector<std::string> started = library.gate->started();
    std::sort(started.begin(), started.end());
    // On a sorted list without duplicates std::unique moves nothing and returns the old end, so
    // equality means that no row was probed twice.
    EXPECT_EQ(std::unique(started.begin(), started.end()), started.end());
    EXPECT_EQ(started.size(), 7u);
    // Asked of the gate and not sampled here, because a moment with four probes could pass between
    // two polls.
    EXPECT_LE(library.gate->mostRunning(), 3);
    // Saved once the last has ended.
    QCoreApplication::processEvents();
    for (const UUID& id : library.ids()) {
        EXPECT_EQ(library.fixture.catalog().record(id)->launcherSummary(),
                  library.store->liveSummaries().at(id));
    }
}

TEST(LibraryStatusProbeTests, ALaneBeginsItsProbeOnceAndRunsEveryRowItTakesWithIt) {
    ProbedLibrary library(7);
    // Atomic because lanes may begin and probe on different threads.
    std::atomic<int> lanes = 0;
    std::atomic<int> plainProbes = 0;
    library.useLanes(
        [&, probe = library.gate->laneClosure()] {
            ++lanes;
            // The preparation step may be left empty; the lane then goes straight to its probe.
            return VandrelDependencies::ProbeLane{.prepare = {}, .probe = probe};
        },
        [&](const FileURL&, std::optional<GitBackendKind>, std::stop_token) -> RepositoryLauncherSummary {
            // Has to stay at 0. A row sent this way would also end without a summary, and the wait
            // for seven summaries below would run out.
            ++plainProbes;
            throw std::runtime_error("a lane's rows go through the lane's own probe");
        });
    library.gate->hold();
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 3; }));
    QCoreApplication::processEvents();
    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 7 && library.idle(); }));
    EXPECT_EQ(library.gate->started().size(), 7u);
    // The first three rows began the lanes; each freed lane took the next row with the probe it has.
    EXPECT_EQ(lanes, 3);
    EXPECT_EQ(plainProbes, 0);
}

TEST(LibraryStatusProbeTests, ARefreshStartsItsLanesAndMakesTheirGitReadyBeforeTheirFirstRows) {
    // Four rows, the fourth gone from the disk once the rows show: its probe is never made.
    ProbedLibrary library(4);
    std::mutex mutex;
    // Per lane thread, what ran on it in order.
    std::map<std::thread::id, std::vector<std::string>> steps;
    const auto record = [&](std::string step) {
        const std::lock_guard lock(mutex);
        steps[std::this_thread::get_id()].push_back(std::move(step));
    };
    library.useLanes([&, probe = library.gate->laneClosure()] {
        return VandrelDependencies::ProbeLane{
            .prepare = [&](std::optional<GitBackendKind> kind) { record(kind ? "prepare kind" : "prepare"); },
            .probe =
                [&, probe](const FileURL& url, std::optional<GitBackendKind> kind, std::stop_token stop,
                           const std::function<void()>& whileGitRuns) {
                    // Noted ahead of the real probe, so a "prepare" in front of it in the list was
                    // called earlier on the same thread.
                    record("probe");
                    return probe(url, kind, stop, whileGitRuns);
                }};
    });
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 4 && library.idle(); }));
    {
        // Rows that appear start their lanes with their first probe, as before.
        const std::lock_guard lock(mutex);
        for (const auto& [thread, ran] : steps) {
            EXPECT_EQ(ran.front(), "probe");
        }
        // The refresh is to be judged on its own steps, and the pool may give it the same threads
        // again.
        steps.clear();
    }
    // Removed only after the first round, so the row is known and visible while its folder is gone
    // when the refresh comes.
    std::filesystem::remove_all(library.store->snapshot().repositories[3].url.path());

    // This refresh is forced: the summaries are still fresh, since the clock has not moved, and
    // would give no reason to probe.
    library.store->probeVisibleRepositories(true, false);
    ASSERT_TRUE(eventually([&] {
        return library.idle() &&
               library.store->availability().at(library.ids()[3]) == RepositoryAvailability::missing;
    }));
    // Three lanes for the four rows, each made ready on its own thread before the first row it runs;
    // the lane left without a row (the fourth was never probed) ends without probing.
    const std::lock_guard lock(mutex);
    ASSERT_EQ(steps.size(), 3u);
    std::size_t probes = 0;
    for (const auto& [thread, ran] : steps) {
        EXPECT_EQ(ran.front(), "prepare");
        EXPECT_EQ(std::count(ran.begin(), ran.end(), "prepare"), 1);
        // Only the sum over the lanes is checked, because which lane takes which row depends on
        // timing.
        probes += static_cast<std::size_t>(std::count(ran.begin(), ran.end(), "probe"));
    }
    EXPECT_EQ(probes, 3u);
}

TEST(LibraryStatusProbeTests, ALaneReportsARowWhileTheGitOfItsNextRowRuns) {
    ProbedLibrary library(4);
    // Copied now, because useLanes() replaces the store that owns this snapshot, and the probe
    // below compares paths on other threads.
    std::vector<std::string> paths;
    for (const auto& repository : library.store->snapshot().repositories) {
        paths.push_back(repository.url.path());
    }
    // The first row waits until the fourth is armed (the refresh has handed out its rows), so that its
    // lane takes the fourth; the second and third rows wait to the end; the fourth waits before its Git,
    // then inside it.
    enum class Step { start, armed, fourthMayStart, fourthMayEnd, all };
    std::mutex mutex;
    std::condition_variable changed;
    Step step = Step::start;
    bool fourthWaits = false;
    bool fourthRuns = false;
    const auto await = [&](Step wanted) {
        std::unique_lock lock(mutex);
        // Compares with >=, so a step once reached stays reached and a late waiter does not miss
        // it. This makes the order of the enum's names matter, and go() may only move forward.
        changed.wait(lock, [&] { return step >= wanted; });
    };
    const auto go = [&](Step next) {
        const std::lock_guard lock(mutex);
        step = next;
        changed.notify_all();
    };
    const auto note = [&](bool& flag) {
        const std::lock_guard lock(mutex);
        flag = true;
        changed.notify_all();
    };
    library.useLanes([&, probe = library.gate->laneClosure()] {
        return VandrelDependencies::ProbeLane{
            .prepare = {},
            .probe = [&, probe](const FileURL& url, std::optional<GitBackendKind> kind, std::stop_token stop,
                                const std::function<void()>& whileGitRuns) {
                // Without this wait the first row could end before the fourth is handed out; its
                // lane would then find nothing to take, and the result would not be held back at
                // all.
                if (url.path() == paths[0]) {
                    await(Step::armed);
                }
                if (url.path() == paths[1] || url.path() == paths[2]) {
                    await(Step::all);
                }
                if (url.path() != paths[3]) {
                    return probe(url, kind, stop, whileGitRuns);
                }
                // Reached when a lane has taken the fourth row but has not yet called
                // whileGitRuns, the window in which the first row's result must stay unreported.
                note(fourthWaits);
                await(Step::fourthMayStart);
                // Wraps the lane's callback. whileGitRuns() goes first, since it sends the result
                // of the row before; then the probe stays inside its Git, so the report has to
                // arrive while the fourth row is still running.
                return probe(url, kind, stop, [&] {
                    whileGitRuns();
                    note(fourthRuns);
                    await(Step::fourthMayEnd);
                });
            }};
    });
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    // refreshStatus() has returned, so the fourth row is handed out and the lane of the first can
    // take it.
    go(Step::armed);
    const UUID first = library.ids()[0];
    // The first row's lane has taken the fourth, whose Git has not started: nothing is reported yet.
    {
        // The lanes get this far without the test thread, so it may block here without running
        // events. The 20 s only bound a failing run.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return fourthWaits; }));
    }
    // That nothing is reported cannot be waited for, so events run for 200 ms to let a report sent
    // too early show itself.
    const auto deadline = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(library.store->liveSummaries().empty());
    // The first row is reported while the fourth row's Git runs.
    go(Step::fourthMayStart);
    EXPECT_TRUE(eventually([&] { return library.store->liveSummaries().contains(first); }));
    {
        // The report is sent as the fourth's Git starts, a moment before the probe notes it.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return fourthRuns; }));
    }
    // `all` lies beyond fourthMayEnd, so this one step frees the second, third and fourth rows
    // together.
    go(Step::all);
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 4 && library.idle(); }));
}

TEST(LibraryStatusProbeTests, ALaneWhoseNextRowFailsBeforeItsGitStillReportsTheRowBefore) {
    ProbedLibrary library(4);
    // A copy of the path, since the store it comes from is replaced in the next statement.
    const std::string fourth = library.store->snapshot().repositories[3].url.path();
    library.useLanes([&, probe = library.gate->laneClosure()] {
        return VandrelDependencies::ProbeLane{
            .prepare = {},
            .probe = [&, probe](const FileURL& url, std::optional<GitBackendKind> kind, std::stop_token stop,
                                const std::function<void()>& whileGitRuns) -> RepositoryLauncherSummary {
                // Throws without having called whileGitRuns, the point at which a lane otherwise
                // reports the row before. The lane has to send that result all the same, or only
                // two summaries would arrive and the wait for three would fail.
                if (url.path() == fourth) {
                    throw std::runtime_error("no Git");
                }
                return probe(url, kind, stop, whileGitRuns);
            }};
    });
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.idle() && library.store->liveSummaries().size() == 3; }));
    const std::vector<UUID> ids = library.ids();
    // The folder exists but its probe threw, which gives unavailable; missing is kept for a folder
    // that is gone.
    EXPECT_EQ(library.store->availability().at(ids[3]), RepositoryAvailability::unavailable);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(library.store->availability().at(ids[static_cast<std::size_t>(index)]),
                  RepositoryAvailability::available);
    }
}

// How many repositories show a summary in the outline's tree (a repository may stand in two sections).
std::size_t rowsWithSummaries(const RepositoryLibraryStore& store) {
    // A set of ids, so a repository with rows under both Recent and Ungrouped counts once and the
    // result can be compared with the number of repositories.
    std::set<UUID> shown;
    for (const auto& section : store.tree()) {
        for (const auto& row : section.children) {
            if (row.repository && row.repository->summary) {
                shown.insert(row.repository->id);
            }
        }
    }
    return shown.size();
}

TEST(LibraryStatusProbeTests, ResultsThatComeWhileOtherRowsStillProbeReachTheirRowsWithoutWaitingForTheLast) {
    ProbedLibrary library(5);
    library.gate->hold();
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 3; }));
    EXPECT_EQ(rowsWithSummaries(*library.store), 0u);

    // Two results in quick succession; the lanes that gave them take the last two rows, which wait.
    library.gate->releaseOne();
    library.gate->releaseOne();
    // The three first starts and the last two rows make five, so from here no row is waiting.
    ASSERT_TRUE(library.gate->waitUntilStarted(5));
    ASSERT_TRUE(eventually([&] { return rowsWithSummaries(*library.store) == 2; }));
    // Two of five are done, and the other three are all running, so the two summaries in the tree
    // did not wait for the end.
    EXPECT_EQ(library.store->probeTaskCount(), 3u);

    library.gate->release();
    ASSERT_TRUE(eventually([&] { return rowsWithSummaries(*library.store) == 5 && library.idle(); }));
    // The save comes in a later event than the last result, so the queue is run once more before
    // the catalog is compared.
    QCoreApplication::processEvents();
    for (const UUID& id : library.ids()) {
        EXPECT_EQ(library.fixture.catalog().record(id)->launcherSummary(),
                  library.store->liveSummaries().at(id));
    }
}

TEST(LibraryStatusProbeTests, ARefreshStartsItsFirstRowsAndArmsTheOthersWithinItsOwnTurn) {
    ProbedLibrary library(5);
    // The gate is not held in this round, but its five starts stay in the gate's list, which is
    // why the counts below are written as 5 + n.
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 5 && library.idle(); }));

    // From the Refresh on, this thread runs no events until every row has started: the first three reach
    // Git from the Refresh's own turn, and the lanes that free take the last two in library order.
    library.gate->hold();
    library.store->probeVisibleRepositories(true, false);
    // waitUntilStarted() blocks without running events, so the refresh must have started three
    // rows before it returned.
    ASSERT_TRUE(library.gate->waitUntilStarted(5 + 3));
    EXPECT_EQ(library.store->probeTaskCount(), 3u);
    // One lane at a time, so that which lane frees first decides nothing.
    library.gate->releaseOne();
    ASSERT_TRUE(library.gate->waitUntilStarted(5 + 4));
    library.gate->releaseOne();
    ASSERT_TRUE(library.gate->waitUntilStarted(5 + 5));
    const std::vector<std::string> started = library.gate->started();
    const auto& repositories = library.store->snapshot().repositories;
    // The list has ten entries by now, five from each round, and the last two must be the fourth
    // and fifth rows in that order.
    EXPECT_EQ(std::vector(started.end() - 2, started.end()),
              (std::vector{repositories[3].url.path(), repositories[4].url.path()}));

    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.idle() && library.store->pendingProbes().empty(); }));
    // Two rounds of five: the refresh probed each row once more and no row twice.
    EXPECT_EQ(library.gate->started().size(), 10u);
}

TEST(LibraryStatusProbeTests, WaitingRowsStartNeitherWhileScrollingNorAfterLeavingTheScreen) {
    ProbedLibrary library(8);
    const auto ids = library.ids();
    library.gate->hold();
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 3; }));
    QCoreApplication::processEvents();

    // The last two rows leave the screen, then the user scrolls: the three running end, nothing starts.
    library.store->refreshStatus(RepositoryLibraryStore::RepositoryIDs(ids.begin(), ids.begin() + 6));
    // Six rows are still on screen and three of them run, so three wait. The seventh and eighth
    // have left the queue.
    EXPECT_EQ(library.store->pendingProbes().size(), 3u);
    // True says that scrolling is under way. It has to be set before the gate opens, or the freed
    // lanes would take the waiting rows.
    library.store->applyProbeResults(true);
    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.idle(); }));
    EXPECT_EQ(library.gate->started().size(), 3u);
    // Scrolling keeps the waiting rows in the queue and does not drop them.
    EXPECT_EQ(library.store->pendingProbes().size(), 3u);

    // Scrolling ends: the waiting rows on screen run, those that left never do.
    library.store->applyProbeResults(false);
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 6 && library.idle(); }));
    // Three from before the scrolling and three after it.
    EXPECT_EQ(library.gate->started().size(), 6u);
    EXPECT_TRUE(library.store->pendingProbes().empty());
    for (std::size_t index = 6; index < ids.size(); ++index) {
        EXPECT_FALSE(library.store->liveSummaries().contains(ids[index]));
    }
}

TEST(LibraryStatusProbeTests, OnceEveryProbeHasStartedEachResultReachesItsRowWithoutWaitingForAFrame) {
    ProbedLibrary library(3);
    library.gate->hold();
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 3; }));
    // The condition for what follows: with no row waiting to start, a result goes to its row
    // without being gathered into a frame.
    ASSERT_TRUE(library.store->pendingProbes().empty());
    // Two results in a row while the third probe still runs: neither waits for the frame of the other,
    // so the last result has only its own row left to draw.
    for (std::size_t results = 1; results <= 2; ++results) {
        library.gate->releaseOne();
        ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == results; }));
        // sendPostedEvents() delivers events already posted and runs no timers, so a change that
        // waited for a frame would still be pending afterwards. Several passes let one posted
        // event lead to another.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_FALSE(library.store->hasPendingRowChanges()) << results;
        // Two probes are left after the first result and one after the second.
        EXPECT_EQ(library.store->probeTaskCount(), 3 - results);
    }
    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 3 && library.idle(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(library.store->hasPendingRowChanges());
}

TEST(LibraryStatusProbeTests, AResultChangesOnlyItsOwnRowsAndSavesWithoutReadingTheCatalogAgain) {
    ProbedLibrary library(4);
    library.store->refreshStatus(idsOf(library.store->snapshot()));
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().size() == 4 && library.idle(); }));
    // Lets the saves of the first round finish before the log below is made, so that its commits
    // belong to the single probe under test.
    QCoreApplication::processEvents();
    const UUID id = library.ids()[2];
    const auto before = library.store->liveSummaries().at(id);
    std::vector<RepositoryLibraryStore::Property> properties;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(library.store.get(), &RepositoryLibraryStore::changed, &receiver,
                     [&](RepositoryLibraryStore::Property property) { properties.push_back(property); });
    const testing::StatementLog log(*library.fixture.container);
    // One second later than the stored observation, so the new summary is newer and differs from
    // `before` although nothing in the repository has changed.
    library.gate->observeAt(Date{before.observedAt.secondsSince2001 + 1});

    // Forced, because the summary from the first round is still fresh and a plain request would
    // start nothing.
    library.store->startProbe(id, true, false);
    ASSERT_TRUE(eventually([&] {
        return library.idle() && std::count(properties.begin(), properties.end(),
                                            RepositoryLibraryStore::Property::treeRows) == 1;
    }));
    // The save follows the frame that painted the row.
    ASSERT_TRUE(eventually([&] { return log.commits() > 0; }));
    // Only the repository's two rows (Recent and Ungrouped) changed, in place.
    const auto row = [&](RepositoryLibraryItemOccurrence occurrence) {
        return RepositoryLibraryNodeID::repository(RepositoryLibraryItemID{id, occurrence});
    };
    // The changed rows are listed in the order of the tree, Recent ahead of the library section.
    EXPECT_EQ(library.store->changedTreeRowIDs(),
              (std::vector{row(RepositoryLibraryItemOccurrence::recent),
                           row(RepositoryLibraryItemOccurrence::library)}));
    // A `tree` change would announce a rebuild of the whole tree; a single result must be
    // announced as treeRows instead.
    EXPECT_EQ(std::count(properties.begin(), properties.end(), RepositoryLibraryStore::Property::tree), 0);
    EXPECT_EQ(
        std::count(properties.begin(), properties.end(), RepositoryLibraryStore::Property::liveSummaries), 1);
    // No read of the whole catalog, one transaction.
    EXPECT_EQ(log.fullRepositoryReads(), 0);
    EXPECT_EQ(log.commits(), 1);

    // The rows are those a full rebuild makes, and the summary is on disk for the next launch.
    const auto after = library.store->liveSummaries().at(id);
    EXPECT_NE(after, before);
    EXPECT_EQ(library.store->repository(id)->summary, after);
    const auto& snapshot = library.store->snapshot();
    // The tree is made anew from the store's present state and compared as a whole, so a field
    // that the change in place left behind would show up here.
    EXPECT_EQ(library.store->tree(), makeRepositoryLibraryTree(RepositoryLibraryTreeInputs{
                                         .groups = snapshot.groups,
                                         .repositories = snapshot.repositories,
                                         .recentRepositoryIDs = snapshot.recentRepositoryIDs,
                                         .removedRepositories = snapshot.removedRepositories,
                                         .query = "",
                                         .liveSummaries = library.store->liveSummaries(),
                                         .availability = library.store->availability(),
                                         .remoteUpdateStates = library.store->remoteUpdateStates(),
                                         .now = SystemClock::shared().now(),
                                     }));
    // A second container on the same file, so the summary is read from disk and not from objects
    // the first container still holds.
    const auto reopened = VandrelModelContainer::make(false, library.fixture.folder.path() / "Vandrel.store");
    EXPECT_EQ(RepositoryCatalog(reopened->mainContext()).record(id)->launcherSummary(), after);
}

TEST(LibraryStatusProbeTests, SummariesAcceptedInOneTurnAreSavedInOneTransaction) {
    ProbedLibrary library(3);
    const auto ids = library.ids();
    const testing::StatementLog log(*library.fixture.container);
    for (std::size_t index = 0; index < ids.size(); ++index) {
        // The changed count is the index, so 0, 1 and 2 tell the three summaries apart when they
        // are read back.
        const auto summary = RepositoryLauncherSummary::make(
            2, RepositoryLauncherHead{RepositoryLauncherHead::Unborn{"main"}}, std::nullopt, 0, 0,
            std::nullopt, static_cast<std::int64_t>(index), 0, 0, 0, 0, std::nullopt, library.fixture.now());
        ASSERT_TRUE(library.store->acceptProbeSummary(summary, ids[index],
                                                      library.store->snapshot().repositories[index].url));
    }
    // All three are accepted and nothing is written yet: the save waits for the event loop, which
    // gathers them into the one commit counted next.
    EXPECT_EQ(log.commits(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.commits(), 1);
    const auto reopened = VandrelModelContainer::make(false, library.fixture.folder.path() / "Vandrel.store");
    RepositoryCatalog catalog(reopened->mainContext());
    for (std::size_t index = 0; index < ids.size(); ++index) {
        EXPECT_EQ(catalog.record(ids[index])->launcherSummary()->changedCount,
                  static_cast<std::int64_t>(index));
    }
}

TEST(LibraryStatusProbeTests, ASummaryIsFreshForFifteenSeconds) {
    ProbedLibrary library(1);
    const UUID id = library.ids()[0];
    // Dated 14 s before the fixture's clock, so the summary is already 14 s old when it arrives
    // and the first plain request below finds it fresh.
    library.gate->observeAt(Date{library.fixture.now().secondsSince2001 - 14});
    library.store->refreshStatus({id});
    ASSERT_TRUE(eventually([&] { return library.store->liveSummaries().contains(id) && library.idle(); }));

    library.store->startProbe(id, false, false);
    EXPECT_EQ(library.store->probeTaskCount(), 0u);
    library.fixture.advance(1s);
    // The age is now 14 + 1 = 15 s, and the limit itself no longer counts as fresh.
    library.store->startProbe(id, false, false);
    EXPECT_EQ(library.store->probeTaskCount(), 1u);
    ASSERT_TRUE(eventually([&] { return library.idle(); }));
    EXPECT_EQ(library.gate->started().size(), 2u);
}

TEST(LibraryStatusProbeTests, AForcedRequestDuringAProbeRunsExactlyOneMore) {
    ProbedLibrary library(1);
    const UUID id = library.ids()[0];
    library.gate->hold();
    library.store->refreshStatus({id});
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 1; }));
    // Both requests come while the first probe is held, and they fold into a single follow-up: two
    // starts in all, not three.
    library.store->startProbe(id, true, false);
    library.store->startProbe(id, true, false);
    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 2 && library.idle(); }));
    // Gives a third start, which must not happen, time to show.
    QTest::qWait(50);
    EXPECT_EQ(library.gate->started().size(), 2u);
    EXPECT_TRUE(library.store->liveSummaries().contains(id));
}

TEST(LibraryStatusProbeTests, ResultsHeldWhileScrollingAreWrittenWhenItEnds) {
    ProbedLibrary library(1);
    const UUID id = library.ids()[0];
    library.gate->hold();
    library.store->refreshStatus({id});
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 1; }));
    library.store->applyProbeResults(true);
    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.idle(); }));
    // The result is in memory although scrolling goes on; only the write to the catalog is put
    // off.
    EXPECT_TRUE(library.store->liveSummaries().contains(id));
    EXPECT_FALSE(library.fixture.catalog().record(id)->launcherSummary());

    // The write happens within this call: the record is read directly afterwards with no event run
    // in between.
    library.store->applyProbeResults(false);
    EXPECT_EQ(library.fixture.catalog().record(id)->launcherSummary(), library.store->liveSummaries().at(id));
}

TEST(LibraryStatusProbeTests, ANewerSummaryStoredByARepositoryWindowWins) {
    ProbedLibrary library(1);
    const UUID id = library.ids()[0];
    library.gate->hold();
    library.store->refreshStatus({id});
    ASSERT_TRUE(eventually([&] { return library.gate->started().size() == 1; }));

    // Dated half a second past the fixture's clock, so that it is newer than the result of the
    // probe under way.
    const auto fromWindow = RepositoryLauncherSummary::make(
        2, RepositoryLauncherHead{RepositoryLauncherHead::Unborn{"from-window"}}, std::nullopt, 0, 0,
        std::nullopt, 0, 0, 0, 0, 0, std::nullopt, Date{library.fixture.now().secondsSince2001 + 0.5});
    // Stored straight in the catalog while the probe is held, so the store meets it only when its
    // own result comes in.
    library.fixture.catalog().storeLauncherSummary(fromWindow, id);
    library.gate->release();
    ASSERT_TRUE(eventually([&] { return library.idle(); }));
    // The newer summary must win in both places: the store shows it in memory, and the probe's
    // older result does not overwrite the record.
    EXPECT_EQ(library.store->liveSummaries().at(id), fromWindow);
    EXPECT_EQ(library.fixture.catalog().record(id)->launcherSummary(), fromWindow);
}

TEST(LibraryStatusProbeTests, DeletedFolderIsMissingWithoutGitAndHiddenWindowProbesNothing) {
    ProbedLibrary library(2);
    const auto ids = library.ids();
    std::filesystem::remove_all(library.store->snapshot().repositories[0].url.path());
    library.store->refreshStatus({ids[0]});
    // Known as soon as refreshStatus() returns, since the missing folder is found before any probe
    // begins.
    EXPECT_EQ(library.store->availability().at(ids[0]), RepositoryAvailability::missing);
    EXPECT_TRUE(library.gate->started().empty());

    // Neither of the two calls below may start a probe while the window is hidden, though the
    // second row's folder exists and has never been read.
    library.store->setWindowVisible(false);
    library.store->refreshStatus({ids[1]});
    library.store->probeVisibleRepositories(true, true);
    EXPECT_EQ(library.store->probeTaskCount(), 0u);
}

TEST(LibraryStatusProbeTests, PeriodicRefreshProbesVisibleRowsEveryFifteenSeconds) {
    ProbedLibrary library(1);
    const UUID id = library.ids()[0];
    library.store->refreshStatus({id});
    ASSERT_TRUE(eventually([&] { return library.idle() && library.gate->started().size() == 1; }));
    // 14 s is one short of the interval; the next second completes the 15 and the periodic probe
    // starts within advance().
    library.fixture.advance(14s);
    EXPECT_EQ(library.store->probeTaskCount(), 0u);
    library.fixture.advance(1s);
    EXPECT_EQ(library.store->probeTaskCount(), 1u);
    ASSERT_TRUE(eventually([&] { return library.idle() && library.gate->started().size() == 2; }));
    // A third start shows that the refresh repeats and does not end after its first turn.
    library.fixture.advance(15s);
    ASSERT_TRUE(eventually([&] { return library.idle() && library.gate->started().size() == 3; }));
}

TEST(LibraryStatusProbeTests, ShowInFinderRevealsEachFolderOnceOrExplainsAMissingOne) {
    LibraryFixture fixture;
    auto repository = TemporaryRepository::create();
    auto gone = TemporaryRepository::create();
    auto catalog = fixture.catalog();
    const UUID shownID = catalog.addRepository(urlOf(repository.path()))->repositoryID;
    const UUID goneID = catalog.addRepository(urlOf(gone.path()))->repositoryID;
    // Each call adds one inner list, so the outer size counts the calls and the inner size the
    // folders of a call.
    std::vector<std::vector<FileURL>> revealed;
    auto configuration = fixture.configuration(false);
    configuration.revealDirectories = [&](const std::vector<FileURL>& folders) {
        revealed.push_back(folders);
    };
    RepositoryLibraryStore store(std::move(configuration));
    const auto row = [](const UUID& id, RepositoryLibraryItemOccurrence occurrence) {
        return RepositoryLibraryNodeID::repository(RepositoryLibraryItemID{id, occurrence});
    };

    // Two rows of the same repository are selected, yet its folder is handed over once.
    store.checkAvailability({row(shownID, RepositoryLibraryItemOccurrence::recent),
                             row(shownID, RepositoryLibraryItemOccurrence::library)});
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].size(), 1u);

    std::filesystem::remove_all(gone.path());
    // One missing folder stops the whole request: the folder that exists is not revealed either,
    // so the count of calls stays at 1 and the error message takes its place.
    store.checkAvailability({row(shownID, RepositoryLibraryItemOccurrence::library),
                             row(goneID, RepositoryLibraryItemOccurrence::library)});
    EXPECT_EQ(revealed.size(), 1u);
    EXPECT_EQ(store.errorMessage(), std::string(RepositoryLibraryStoreText::folderNoLongerAvailable));
    EXPECT_EQ(store.availability().at(goneID), RepositoryAvailability::missing);
}

} // namespace library_status_probe_tests
} // namespace vandrel::library_testing
