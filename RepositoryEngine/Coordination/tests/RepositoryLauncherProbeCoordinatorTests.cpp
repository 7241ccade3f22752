/*
 * Drives the launcher's probe coordinator against real repositories in temporary folders, checking
 * what one read reports and how many Git runs happen when callers overlap. Status reads are the
 * unit observed: the concurrency tests wrap the real executor in a gate that holds them, start
 * probes on other threads, look at the coordinator's counters while the held reads cannot finish,
 * then release the gate and collect the futures. Those tests wait for the gate or a counter
 * between steps, because the order in which threads start is otherwise undefined.
 */
#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace vandrel {
namespace repository_launcher_probe_coordinator_tests {

using namespace session_testing;
using testing::TemporaryRepository;

// The gate holds on this case and the tests count it, so one held request stands for one running
// probe, while the other requests pass freely.
bool isStatusRead(const GitRequest& request) {
    return request.requestCase() == GitRequest::Case::status;
}

TemporaryRepository committedRepository() {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "first\n", "First");
    return repository;
}

// Runs the probe on a thread of its own, since the call blocks until its Git run ends. The
// coordinator is captured by reference and must outlive the task; the other arguments are copied
// into it. std::launch::async rules out a deferred task, which would not start before get() and
// would leave the gate waiting for nothing.
std::future<RepositoryLauncherSummary> probeLater(RepositoryLauncherProbeCoordinator& coordinator,
                                                  const FileURL& url, const GitBackendDescriptor& backend,
                                                  std::shared_ptr<GitCommandExecuting> executor,
                                                  std::function<void()> whileGitRuns = {}) {
    return std::async(std::launch::async, [&coordinator, url, backend, executor, whileGitRuns] {
        return coordinator.probe(url, backend, executor, whileGitRuns);
    });
}

TEST(RepositoryLauncherProbeCoordinatorTests, SummarisesHeadCountsAndTheOperationInProgress) {
    TemporaryRepository repository = committedRepository();
    // README is tracked and modified, new.txt is untracked, and neither is added to the index. So
    // changed is 2, staged is 0 and unstaged is 2, because the untracked file counts there as well
    // as in untracked, which is 1.
    repository.writeFile("new.txt", "new\n");
    repository.writeFile("README", "changed\n");
    auto executor = realExecutorFor(repository);
    const SystemClock& clock = SystemClock::shared();
    const RepositoryLauncherSummary summary = RepositoryLauncherProbeCoordinator::readSummary(
        urlOf(repository.path()), systemGitBackend(), *executor, clock);
    ASSERT_TRUE(std::holds_alternative<RepositoryLauncherHead::Named>(summary.head.value));
    EXPECT_EQ(std::get<RepositoryLauncherHead::Named>(summary.head.value).name, "main");
    EXPECT_EQ(summary.version, 2);
    EXPECT_EQ(summary.changedCount, 2);
    EXPECT_EQ(summary.stagedCount, 0);
    EXPECT_EQ(summary.unstagedCount, 2);
    EXPECT_EQ(summary.untrackedCount, 1);
    EXPECT_EQ(summary.conflictCount, 0);
    EXPECT_FALSE(summary.operation);

    // Detaching at the same commit keeps the edits in the working tree, so only the kind of head
    // changes.
    repository.git({"checkout", "-q", "--detach"});
    const auto detached = RepositoryLauncherProbeCoordinator::readSummary(
        urlOf(repository.path()), systemGitBackend(), *executor, clock);
    EXPECT_TRUE(std::holds_alternative<RepositoryLauncherHead::Detached>(detached.head.value));

    // With no commit yet, HEAD names a branch that does not exist, and the empty folder has
    // nothing to count.
    TemporaryRepository unborn = TemporaryRepository::create();
    const auto fresh = RepositoryLauncherProbeCoordinator::readSummary(
        urlOf(unborn.path()), systemGitBackend(), *realExecutorFor(unborn), clock);
    ASSERT_TRUE(std::holds_alternative<RepositoryLauncherHead::Unborn>(fresh.head.value));
    EXPECT_EQ(fresh.changedCount + fresh.stagedCount + fresh.unstagedCount + fresh.untrackedCount, 0);

    // A stopped merge shows as the operation in progress.
    TemporaryRepository conflicted = committedRepository();
    conflicted.createBranch("side");
    conflicted.commitFile("README", "main side\n", "Main");
    conflicted.checkout("side");
    conflicted.commitFile("README", "other side\n", "Side");
    conflicted.checkout("main");
    // Both branches rewrote the one line of README after their common commit, so the merge stops
    // with one conflicted path. Git reports that as a failure, which is expected here.
    conflicted.tryGit({"merge", "side"});
    const auto merging = RepositoryLauncherProbeCoordinator::readSummary(
        urlOf(conflicted.path()), systemGitBackend(), *realExecutorFor(conflicted), clock);
    ASSERT_TRUE(merging.operation);
    EXPECT_EQ(merging.operation->kind, RepositoryOperationKind::merge);
    EXPECT_EQ(merging.conflictCount, 1);
}

TEST(RepositoryLauncherProbeCoordinatorTests, ConcurrentProbesOfOneRepositoryAndGitShareOneRun) {
    TemporaryRepository repository = committedRepository();
    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    // Three permits leave room for both runs at once. With a single permit the bundled probe would
    // queue, and the wait for two held reads below could not succeed.
    RepositoryLauncherProbeCoordinator coordinator(3);
    // Set before the first probe starts, so that its read cannot slip past the gate.
    executor->holdWhen(isStatusRead);
    const GitBackendDescriptor system = systemGitBackend();
    auto first = probeLater(coordinator, urlOf(repository.path()), system, executor);
    ASSERT_TRUE(executor->waitUntilHeld());
    // The same folder named with "." and ".." steps joins; a bundled Git is another probe.
    // A joining probe runs its work for while Git runs as it joins: only then is it known to have
    // reached the coordinator, whose thread may start late on a loaded machine.
    std::atomic<bool> joinedReachedTheCoordinator = false;
    auto joined = probeLater(coordinator, urlOf(repository.path() / "sub" / ".." / "."), system, executor,
                             [&] { joinedReachedTheCoordinator = true; });
    // This descriptor has the same executable as the system one, so what separates the two probes
    // is the kind of backend, not the path.
    auto bundled = probeLater(coordinator, urlOf(repository.path()),
                              GitBackendDescriptor::makeBundled(system.executableURL), executor);
    ASSERT_TRUE(executor->waitUntilHeld(2));
    // Three callers make two entries, as the joined one adds none. Opening the gate before it has
    // arrived could let the first run end, and it would then start a status read of its own.
    EXPECT_TRUE(eventually([&] { return coordinator.inFlightCount() == 2 && joinedReachedTheCoordinator; }));
    executor->release();

    const RepositoryLauncherSummary summary = first.get();
    EXPECT_EQ(joined.get(), summary);
    bundled.get();
    EXPECT_EQ(executor->runCount(GitRequest::Case::status), 2u);
    // Waiting for zero also makes the next count certain: the later probe then has no entry to
    // join, so it must add a third read.
    EXPECT_TRUE(eventually([&] { return coordinator.inFlightCount() == 0; }));

    // Nothing is remembered: a later probe runs Git again.
    coordinator.probe(urlOf(repository.path()), system, executor);
    EXPECT_EQ(executor->runCount(GitRequest::Case::status), 3u);
}

// One counter spans both calls. It reaches 1 with the Git run that succeeds and stays at 1 when
// the second probe throws, so the work is tied to Git having started and not to the call.
TEST(RepositoryLauncherProbeCoordinatorTests, WorkForWhileGitRunsRunsOnceAndNotForAGitThatNeverStarted) {
    TemporaryRepository repository = committedRepository();
    auto executor = realExecutorFor(repository);
    RepositoryLauncherProbeCoordinator coordinator(3);
    int runs = 0;
    const RepositoryLauncherSummary summary =
        coordinator.probe(urlOf(repository.path()), systemGitBackend(), executor, [&] { ++runs; });
    EXPECT_EQ(summary.changedCount, 0);
    EXPECT_EQ(runs, 1);
    // Git cannot start in a folder that is gone.
    EXPECT_ANY_THROW((void)coordinator.probe(urlOf(repository.path() / "gone"), systemGitBackend(), executor,
                                             [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(RepositoryLauncherProbeCoordinatorTests, PermitsAreHandedOutInRequestOrderAndSurviveCancellation) {
    std::vector<TemporaryRepository> repositories;
    for (int index = 0; index < 5; ++index) {
        repositories.push_back(committedRepository());
    }
    // One gated executor serves all the probes, so its held and run counts are totals across the
    // repositories.
    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repositories.front()));
    executor->holdWhen(isStatusRead);
    RepositoryLauncherProbeCoordinator coordinator(0);
    EXPECT_EQ(coordinator.activeProbeCount(), 0u);

    // A limit below one is one: one probe runs, the others queue.
    std::vector<std::future<RepositoryLauncherSummary>> probes;
    probes.push_back(probeLater(coordinator, urlOf(repositories[0].path()), systemGitBackend(), executor));
    // The first probe must have the permit before the second asks, or either could be the one left
    // waiting.
    ASSERT_TRUE(executor->waitUntilHeld());
    probes.push_back(probeLater(coordinator, urlOf(repositories[1].path()), systemGitBackend(), executor));
    ASSERT_TRUE(eventually([&] { return coordinator.waitingProbeCount() == 1; }));
    EXPECT_EQ(coordinator.activeProbeCount(), 1u);

    coordinator.cancelAll();
    // The in-flight entries go at once, while the first read is still held at the gate; the
    // callers learn of the cancellation when their futures are collected.
    EXPECT_EQ(coordinator.inFlightCount(), 0u);
    executor->release();
    // The running probe's read is stopped; the waiting one gets its permit, passes it on and ends.
    EXPECT_THROW(probes[0].get(), CancellationError);
    EXPECT_THROW(probes[1].get(), CancellationError);
    EXPECT_TRUE(eventually([&] { return coordinator.activeProbeCount() == 0; }));
    // Still one read: the queued probe was cancelled before it reached Git. The next probe
    // completes on the same coordinator with its single permit, so that permit was handed back.
    EXPECT_EQ(executor->runCount(GitRequest::Case::status), 1u);
    coordinator.probe(urlOf(repositories[1].path()), systemGitBackend(), executor);
    EXPECT_EQ(executor->runCount(GitRequest::Case::status), 2u);

    // With three permits, five probes run three at once and the rest in the order they asked.
    RepositoryLauncherProbeCoordinator three(3);
    // The probe just above ran through the opened gate, so the hold has to be set again.
    executor->holdWhen(isStatusRead);
    std::vector<std::future<RepositoryLauncherSummary>> running;
    for (int index = 0; index < 5; ++index) {
        running.push_back(probeLater(three, urlOf(repositories[index].path()), systemGitBackend(), executor));
        // Each probe settles before the next one starts, which makes the request order the index
        // order. Indexes 0 to 2 bring the held reads to 1, 2 and 3; index 3 makes the queue 1 long
        // and index 4 makes it 2.
        if (index < 3) {
            ASSERT_TRUE(executor->waitUntilHeld(index + 1));
        } else {
            ASSERT_TRUE(
                eventually([&] { return three.waitingProbeCount() == static_cast<std::size_t>(index - 2); }));
        }
    }
    EXPECT_EQ(three.activeProbeCount(), 3u);
    executor->release();
    // get() rethrows a probe's error, so finishing this loop means the two queued probes also got
    // a permit and completed.
    for (auto& probe : running) {
        probe.get();
    }
    EXPECT_TRUE(eventually([&] { return three.activeProbeCount() == 0 && three.waitingProbeCount() == 0; }));
}

} // namespace repository_launcher_probe_coordinator_tests
} // namespace vandrel
