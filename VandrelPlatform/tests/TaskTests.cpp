/*
 * Runs tasks, worker pools and child groups on real threads. A job's value or exception travels
 * back through get or awaitAll, while a stop travels the other way, from a caller, a parent or a
 * destructor to the token the job was given. Signals and atomics in the test's own frame order the
 * steps, and jobs capture them by reference, so a test has to see its jobs end before that frame
 * goes. Tests that count threads take the process's baseline before they create a pool.
 */
#include "VandrelPlatform/ChildGroup.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelPlatform/tests/ConcurrencyTestSupport.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace task_tests {

using test::eventually;
using test::processThreadBaseline;
using test::processThreadCount;
using test::Signal;
using test::waitForStop;

TEST(TaskTests, GetReturnsTheJobsResult) {
    WorkerPool pool;
    EXPECT_EQ(startTask(pool, [](std::stop_token) { return 42; }).get(), 42);

    // A unique_ptr cannot be copied, so this compiles only if the result is moved all the way from
    // the job to the caller.
    auto moveOnly = startTask(pool, [](std::stop_token) { return std::make_unique<std::string>("moved"); });
    EXPECT_EQ(*moveOnly.get(), "moved");
    EXPECT_TRUE(moveOnly.isDone());
    EXPECT_THROW(moveOnly.get(), std::logic_error) << "a value is taken once";

    // A void job has no value to compare; the flag shows that get returned only after the job had
    // run.
    std::atomic<bool> ran = false;
    startTask([&](std::stop_token) { ran = true; }).get();
    EXPECT_TRUE(ran);
}

TEST(TaskTests, GetRethrowsTheJobsExceptionWithItsType) {
    WorkerPool pool;
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void, making this a task without a value.
    auto failing = startTask(pool, [](std::stop_token) -> int { throw std::runtime_error("job failed"); });
    try {
        failing.get();
        FAIL() << "expected the job's exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "job failed");
    }

    // Nobody cancels this task: the job throws the error itself, and it must come through get like
    // any other exception.
    auto cancelled = startTask(pool, [](std::stop_token) { throw CancellationError(); });
    EXPECT_THROW(cancelled.get(), CancellationError);
    EXPECT_THROW(cancelled.get(), CancellationError) << "an error is rethrown on every get";
}

TEST(TaskTests, CancelReachesAJobThatPollsItsToken) {
    WorkerPool pool;
    Signal started;
    auto task = startTask(pool, [&](std::stop_token token) {
        started.notify();
        // Bounds the loop. If the stop never arrived, the job would return 0 and the test would
        // fail for want of an exception instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + test::generousTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            throwIfStopRequested(token);
            std::this_thread::yield();
        }
        return 0;
    });
    // The job has to be running before the cancel, since a task stopped before it starts does not
    // run its job and the polling would go untested.
    ASSERT_TRUE(started.waitFor());
    EXPECT_FALSE(task.isDone());

    task.cancel();

    EXPECT_TRUE(task.stopToken().stop_requested());
    EXPECT_THROW(task.get(), CancellationError);
}

TEST(TaskTests, GetWithCallerTokenForwardsTheStopAndWaitsForTheJob) {
    WorkerPool pool;
    {
        std::stop_source caller;
        Signal started;
        std::atomic<bool> cleanedUp = false;
        // The job answers the stop with an ordinary runtime_error. As it fails after the caller's
        // stop, get must report CancellationError instead.
        auto task = startTask(pool, [&](std::stop_token token) -> int {
            started.notify();
            if (waitForStop(token)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // slow clean-up
                cleanedUp = true;
            }
            throw std::runtime_error("interrupted");
        });
        ASSERT_TRUE(started.waitFor());
        // The stop comes from another thread and may land before or during get; the outcome has to
        // be the same either way.
        std::jthread stopper([&] { caller.request_stop(); });

        EXPECT_THROW(task.get(caller.get_token()), CancellationError) << "a failure after the stop";
        EXPECT_TRUE(cleanedUp) << "get returned before the job ended";
    }
    {
        std::stop_source caller;
        Signal started;
        auto task = startTask(pool, [&](std::stop_token token) {
            started.notify();
            return waitForStop(token) ? 7 : 0;
        });
        ASSERT_TRUE(started.waitFor());
        // Only the caller's source is stopped here, so the 7 depends on get passing that stop on
        // to the job's token; a job that missed it would return 0.
        caller.request_stop();

        EXPECT_EQ(task.get(caller.get_token()), 7) << "a job that completes keeps its result";
    }
}

TEST(TaskTests, GetWithCallerTokenKeepsAFailureThatCameBeforeTheStop) {
    WorkerPool pool;
    auto task = startTask(pool, [](std::stop_token) -> int { throw std::runtime_error("job failed"); });
    // Lets the failure happen before the caller's stop. That order is what keeps the
    // runtime_error, where a failure after the stop becomes a CancellationError.
    task.wait();
    std::stop_source caller;
    caller.request_stop();

    EXPECT_THROW(task.get(caller.get_token()), std::runtime_error);
}

TEST(TaskTests, ParentStopIsForwardedToTheTask) {
    WorkerPool pool;
    {
        std::stop_source parent;
        parent.request_stop();
        std::atomic<bool> ran = false;
        auto task = Task<int>::run(
            pool,
            [&](std::stop_token) {
                ran = true;
                return 1;
            },
            parent.get_token());

        EXPECT_THROW(task.get(), CancellationError);
        EXPECT_FALSE(ran) << "a task stopped before it starts does not run its job";
    }
    {
        std::stop_source parent;
        Signal started;
        auto task = startTask(
            pool,
            [&](std::stop_token token) {
                started.notify();
                return waitForStop(token);
            },
            parent.get_token());
        // Ensures that the stop meets a running job, not the check made before a job starts as in
        // the case above.
        ASSERT_TRUE(started.waitFor());
        parent.request_stop();

        EXPECT_TRUE(task.get());
    }
}

TEST(TaskTests, DestroyingARunningTaskRequestsStopWithoutWaiting) {
    WorkerPool pool;
    Signal release;
    Signal started;
    Signal finished;
    std::atomic<bool> releasedInTime = false;
    std::atomic<bool> sawStop = false;
    {
        auto task = startTask(pool, [&](std::stop_token token) {
            started.notify();
            // The job stays blocked until the test notifies `release`, which happens only after
            // the task's destruction. A destructor that waited for the job would make this wait
            // time out and return false.
            releasedInTime = release.waitFor();
            sawStop = token.stop_requested();
            finished.notify();
        });
        ASSERT_TRUE(started.waitFor());
    }
    release.notify();

    // The destructor leaves the job running with references to this frame, so the test waits for
    // the job's last step before it reads the flags.
    ASSERT_TRUE(finished.waitFor());
    EXPECT_TRUE(releasedInTime) << "the destructor waited for the job";
    EXPECT_TRUE(sawStop);
}

TEST(TaskTests, TasksWaitingOnTasksNeverDeadlock) {
    constexpr int depth = 64;
    WorkerPool pool;
    // Each level blocks its worker in get while the next level needs another. Levels 64 down to 0
    // make 65 jobs alive at once, so a pool capped below 65 workers would hang. Level 0 returns 0
    // and each of the 64 levels above adds 1, which gives 64.
    std::function<int(int)> nest = [&](int level) {
        if (level == 0) {
            EXPECT_GE(pool.threadCount(), std::size_t{depth + 1}) << "every waiting task holds a worker";
            return 0;
        }
        return startTask(pool, [&, level](std::stop_token) { return nest(level - 1); }).get() + 1;
    };

    EXPECT_EQ(startTask(pool, [&](std::stop_token) { return nest(depth); }).get(), depth);
}

TEST(WorkerPoolTests, IdleWorkersExitAndTheProcessThreadCountReturnsToItsBaseline) {
    constexpr std::size_t concurrent = 8;
    const std::size_t baseline = processThreadBaseline();
    // The short idle time lets the workers expire while the test watches.
    WorkerPool pool(std::chrono::milliseconds(20));
    std::atomic<std::size_t> arrived = 0;
    std::atomic<std::size_t> threadsWhenAllArrived = 0;
    Signal allArrived;
    std::vector<Task<bool>> tasks;
    for (std::size_t i = 0; i < concurrent; ++i) {
        tasks.push_back(startTask(pool, [&](std::stop_token) {
            // No job returns before the eighth has arrived, so one worker cannot serve two of
            // them. The eighth reads the thread count before it releases the others, while all
            // eight workers are still occupied.
            if (++arrived == concurrent) {
                threadsWhenAllArrived = pool.threadCount();
                allArrived.notify();
            }
            return allArrived.waitFor();
        }));
    }
    for (Task<bool>& task : tasks) {
        EXPECT_TRUE(task.get());
    }
    EXPECT_GE(threadsWhenAllArrived, concurrent);

    EXPECT_TRUE(eventually([&] { return pool.threadCount() == 0; }));
    EXPECT_TRUE(eventually([&] { return processThreadCount() <= baseline; }));

    EXPECT_EQ(startTask(pool, [](std::stop_token) { return 1; }).get(), 1) << "the pool grows again";
}

TEST(WorkerPoolTests, DestroyingThePoolRunsQueuedJobsAndJoinsEveryWorker) {
    constexpr int jobs = 16;
    const std::size_t baseline = processThreadBaseline();
    std::atomic<int> ran = 0;
    {
        // Idle workers would stay for a minute, so a thread count back at the baseline soon after
        // the block shows that the destructor ended them.
        WorkerPool pool(std::chrono::minutes(1));
        for (int i = 0; i < jobs; ++i) {
            // Each job submits another, which may land while the destructor is already draining.
            pool.submit([&] {
                ++ran;
                pool.submit([&] { ++ran; });
            });
        }
    }
    // 16 jobs each submit one more, which makes 32. The counter is declared outside the block
    // because jobs still run during the pool's destruction.
    EXPECT_EQ(ran, 2 * jobs);
    EXPECT_TRUE(eventually([&] { return processThreadCount() <= baseline; }));
}

TEST(WorkerPoolTests, AJobOnANewWorkerRunsOnAThreadOfItsOwnThatEndsWithIt) {
    const std::size_t baseline = processThreadBaseline();
    WorkerPool pool(std::chrono::minutes(1));
    // An idle worker that a new-worker job must not take.
    std::thread::id pooled;
    startTask(pool, [&](std::stop_token) {
        pooled = std::this_thread::get_id();
        return 0;
    }).get();
    // The task's result can be ready before its worker has gone back to waiting, so the idle count
    // is polled.
    ASSERT_TRUE(eventually([&] { return pool.idleCount() == 1; }));

    Signal release;
    Signal started;
    std::thread::id own;
    std::atomic<bool> ended = false;
    pool.submitOnNewWorker([&] {
        own = std::this_thread::get_id();
        started.notify();
        ended = release.waitFor();
    });
    ASSERT_TRUE(started.waitFor());
    EXPECT_NE(own, pooled);
    // The idle worker from the first task and the new one, which is held by `release`.
    EXPECT_EQ(pool.threadCount(), 2u);
    EXPECT_EQ(pool.idleCount(), 1u) << "the new worker is never idle";
    release.notify();
    EXPECT_TRUE(eventually([&] { return ended && pool.threadCount() == 1; })) << "it ends with its job";

    // Jobs on new workers submitted while the pool drains still run, and the drain joins them.
    std::atomic<int> ran = 0;
    // Four jobs submit one more each, which gives the 8 runs expected after shutDown. The inner
    // submissions may come while shutDown is already draining, and must be accepted even then.
    for (int i = 0; i < 4; ++i) {
        pool.submitOnNewWorker([&] {
            ++ran;
            pool.submitOnNewWorker([&] { ++ran; });
        });
    }
    pool.shutDown();
    EXPECT_EQ(ran, 8);
    EXPECT_EQ(pool.threadCount(), 0u);
    EXPECT_TRUE(eventually([&] { return processThreadCount() <= baseline; }));
    EXPECT_THROW(pool.submitOnNewWorker([] {}), std::logic_error);
}

// Workers started ahead wait for jobs: as many jobs as they are, each holding its worker, start no
// thread, and the next job starts one as before.
TEST(WorkerPoolTests, WorkersStartedAheadTakeTheNextJobsWithoutANewThread) {
    WorkerPool pool(std::chrono::minutes(1));
    pool.startIdleWorkers(3);
    EXPECT_EQ(pool.threadCount(), 3u);
    EXPECT_TRUE(eventually([&] { return pool.idleCount() == 3; }));
    // The argument is the number of idle workers wanted, not a number to add: three are idle, so
    // asking for two starts none.
    pool.startIdleWorkers(2);
    EXPECT_EQ(pool.threadCount(), 3u) << "enough are idle already";

    Signal release;
    std::atomic<int> running = 0;
    for (int i = 0; i < 3; ++i) {
        pool.submit([&] {
            ++running;
            EXPECT_TRUE(release.waitFor());
        });
    }
    // All three workers are now held by blocked jobs, so the next submit finds nobody idle and has
    // to start a fourth.
    ASSERT_TRUE(eventually([&] { return running == 3; }));
    EXPECT_EQ(pool.threadCount(), 3u);
    pool.submit([&] { ++running; });
    EXPECT_EQ(pool.threadCount(), 4u);
    // Has to come before shutDown, which waits for the jobs that are blocked on this signal.
    release.notify();
    pool.shutDown();
    EXPECT_EQ(running, 4);
    EXPECT_THROW(pool.startIdleWorkers(1), std::logic_error);
}

TEST(WorkerPoolTests, SubmitAfterShutDownIsRefused) {
    WorkerPool pool;
    // A plain bool is enough, because it is read only after shutDown has joined the worker that
    // wrote it.
    bool ran = false;
    pool.submit([&] { ran = true; });
    pool.shutDown();
    EXPECT_TRUE(ran);
    EXPECT_THROW(pool.submit([] {}), std::logic_error);
    // A second shutDown must return without an error.
    pool.shutDown();
}

TEST(ChildGroupTests, AwaitAllReturnsResultsInTheOrderChildrenWereAdded) {
    WorkerPool pool;
    ChildGroup<std::string> group(pool);
    Signal lastFinished;
    // The first child cannot finish until the third has run, so the children end in another order
    // than they were added. Results collected by completion would come out wrong.
    group.add([&](std::stop_token) {
        EXPECT_TRUE(lastFinished.waitFor());
        return std::string("first");
    });
    group.add([](std::stop_token) { return std::string("second"); });
    group.add([&](std::stop_token) {
        lastFinished.notify();
        return std::string("third");
    });
    EXPECT_EQ(group.awaitAll(), (std::vector<std::string>{"first", "second", "third"}));

    std::atomic<int> ran = 0;
    ChildGroup<void> voidGroup(pool);
    for (int i = 0; i < 3; ++i) {
        voidGroup.add([&](std::stop_token) { ++ran; });
    }
    voidGroup.awaitAll();
    EXPECT_EQ(ran, 3);
}

TEST(ChildGroupTests, ChildrenMayAddSiblingsWhileTheOwnerAwaits) {
    constexpr int spawners = 8;
    constexpr int siblingsEach = 50;
    WorkerPool pool;
    std::atomic<int> siblingsRan = 0;
    ChildGroup<int> group(pool);
    for (int spawner = 0; spawner < spawners; ++spawner) {
        // These children add to the group while awaitAll is already going through it, so the group
        // has to accept additions from several threads and await children that were not there when
        // the wait began.
        group.add([&](std::stop_token) {
            for (int sibling = 0; sibling < siblingsEach; ++sibling) {
                group.add([&](std::stop_token) {
                    ++siblingsRan;
                    return 1;
                });
            }
            return 0;
        });
    }

    const std::vector<int> results = group.awaitAll();

    // 8 spawners with 50 siblings each give 8 * 51 = 408 results, 400 of them from siblings.
    EXPECT_EQ(results.size(), std::size_t{spawners * (siblingsEach + 1)}) << "a sibling was not awaited";
    EXPECT_EQ(siblingsRan, spawners * siblingsEach);
}

TEST(ChildGroupTests, FirstFailureStopsTheOthersAndAwaitsThemBeforeRethrowing) {
    constexpr std::size_t siblings = 4;
    WorkerPool pool;
    std::atomic<std::size_t> started = 0;
    Signal allStarted;
    std::array<std::atomic<bool>, siblings> observedStop{};
    std::array<std::atomic<bool>, siblings> finished{};
    ChildGroup<int> group(pool);
    for (std::size_t i = 0; i < siblings; ++i) {
        group.add([&, i](std::stop_token token) {
            // The last sibling to start releases the failing child. This way the stop meets four
            // running jobs; a child stopped before its start would never record `observedStop`.
            if (++started == siblings) {
                allStarted.notify();
            }
            observedStop[i] = waitForStop(token);
            // Clean-up that takes longer for later siblings, which awaitAll reaches later.
            std::this_thread::sleep_for(std::chrono::milliseconds(10) * i);
            finished[i] = true;
            // Turns the stop into a CancellationError, but only after `finished` is set. awaitAll
            // must pass over these errors and rethrow the failure that caused the stop.
            throwIfStopRequested(token);
            return static_cast<int>(i);
        });
    }
    // Added last, so awaitAll meets the siblings' CancellationErrors before this child's failure.
    group.add([&](std::stop_token) -> int {
        EXPECT_TRUE(allStarted.waitFor());
        throw std::runtime_error("child failed");
    });

    try {
        group.awaitAll();
        FAIL() << "expected the child's failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "child failed");
    }
    // Checked straight after awaitAll, with no further waiting: the last sibling cleans up for 30
    // ms, so an early return would find its flag unset.
    for (std::size_t i = 0; i < siblings; ++i) {
        EXPECT_TRUE(observedStop[i]) << "sibling " << i;
        EXPECT_TRUE(finished[i]) << "sibling " << i << " outlived awaitAll";
    }
}

TEST(ChildGroupTests, ParentStopReachesEveryChild) {
    constexpr std::size_t children = 3;
    WorkerPool pool;
    std::stop_source parent;
    std::atomic<std::size_t> started = 0;
    Signal allStarted;
    std::array<std::atomic<bool>, children> observedStop{};
    ChildGroup<void> group(pool, parent.get_token());
    for (std::size_t i = 0; i < children; ++i) {
        group.add([&, i](std::stop_token token) {
            if (++started == children) {
                allStarted.notify();
            }
            observedStop[i] = waitForStop(token);
            throwIfStopRequested(token);
        });
    }
    // A child stopped before it starts would not run at all and would leave its `observedStop`
    // false, so the parent is stopped only once all three are running.
    ASSERT_TRUE(allStarted.waitFor());

    parent.request_stop();

    // No child fails by itself here, so the cancellation is what awaitAll reports.
    EXPECT_THROW(group.awaitAll(), CancellationError);
    for (std::size_t i = 0; i < children; ++i) {
        EXPECT_TRUE(observedStop[i]) << "child " << i;
    }
}

TEST(ChildGroupTests, DestroyingTheGroupStopsAndAwaitsItsChildren) {
    constexpr std::size_t children = 3;
    WorkerPool pool;
    // The counters and the signal live outside the block, because the children go on using them
    // while the group is being destroyed.
    std::atomic<std::size_t> started = 0;
    std::atomic<std::size_t> finished = 0;
    Signal allStarted;
    {
        ChildGroup<void> group(pool);
        for (std::size_t i = 0; i < children; ++i) {
            group.add([&](std::stop_token token) {
                if (++started == children) {
                    allStarted.notify();
                }
                if (waitForStop(token)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // slow clean-up
                    // Counted after the slow clean-up, so a total of 3 right after the block shows
                    // that the group's destructor waited for its children, which a task's
                    // destructor does not do.
                    ++finished;
                }
            });
        }
        ASSERT_TRUE(allStarted.waitFor());
    }
    EXPECT_EQ(finished, children);
}

} // namespace task_tests
} // namespace vandrel
