#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vandrel {

// An elastic pool of worker threads. A job submitted while no worker is idle gets a new worker, so
// jobs that block waiting on other jobs of the same pool never deadlock; a worker idle for longer
// than the idle timeout exits, so a burst of blocked jobs does not keep its threads forever.
//
// shutDown() (and the destructor) runs every job still queued (a dropped job would leave its waiters
// blocked forever) and joins every worker, including those started by jobs during the drain. It must
// not run on one of the pool's own workers.
class WorkerPool {
public:
    static constexpr std::chrono::milliseconds defaultIdleTimeout{2000};

    explicit WorkerPool(std::chrono::milliseconds idleTimeout = defaultIdleTimeout);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process-wide pool, owned by the program's ProgramLifetime. Throws std::logic_error when no
    // ProgramLifetime is alive: a pool that outlived main would run jobs into freed statics.
    static WorkerPool& shared();

    // A job must not throw: an escaping exception terminates the process. Task captures its job's
    // exceptions. Jobs submitted by running jobs during shutDown() are still run; after shutDown()
    // has returned, submit() throws std::logic_error.
    void submit(std::function<void()> job);

    // As submit, but the job runs on a worker started for it alone, which ends with the job instead of
    // waiting for another. For a job that starts child processes one after another and works while
    // each runs: a parent woken by its child (as a spawn wakes it once the child has started) tends to
    // be placed on that child's processor when it has run there long, and then holds the child up for
    // as long as it works; a thread new to the processors is placed on an idle one, and its later
    // wake-ups alternate between two, away from its child.
    void submitOnNewWorker(std::function<void()> job);

    // Starts workers until `count` wait for a job, so that the jobs submitted next start none. For a
    // start of the program, before anything holds the dynamic loader: a thread is made only while no
    // library is being loaded, and the thread that makes it waits for the loading to end.
    void startIdleWorkers(std::size_t count);

    // Runs the queued jobs, waits for the running ones and joins every worker. Idempotent.
    void shutDown();

    // Workers alive: running a job or waiting for one.
    std::size_t threadCount() const;
    // Workers waiting for a job, counting those started but not yet waiting.
    std::size_t idleCount() const;

private:
    friend class ProgramLifetime;
    // A worker's thread, with whether it has been put in its slot (which a thread made outside the lock
    // waits for), until shutDown takes it or the worker retires.
    struct Slot {
        std::thread thread;
        bool started = false;
    };
    using Workers = std::list<Slot>;

    // Makes `pool` the one shared() returns; false if another is installed already.
    static bool installShared(WorkerPool& pool);
    static void uninstallShared(WorkerPool& pool);

    void work(Workers::iterator self);
    void workOnce(Workers::iterator self, std::function<void()> job);
    // Starts a worker counted as idle. Called with `lock` held, which it releases while the thread is
    // made; returns with it held.
    void startWorker(std::unique_lock<std::mutex>& lock);
    // Starts a thread running `body` with its slot in workers_, as startWorker does.
    void startThread(std::unique_lock<std::mutex>& lock, std::function<void(Workers::iterator)> body);
    // Waits with `lock` held until the thread's slot holds it.
    void waitUntilStarted(Workers::iterator self, std::unique_lock<std::mutex>& lock);
    // Hands this worker's thread to retired_ (or, while stopping, to shutDown) and leaves the list.
    // Called with `lock` held; returns with it released.
    void retireLocked(Workers::iterator self, std::unique_lock<std::mutex>& lock);

    const std::chrono::milliseconds idleTimeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Notified as a thread's slot is filled, or given up when the thread could not be made.
    std::condition_variable started_;
    std::deque<std::function<void()>> jobs_;
    Workers workers_;
    // The last worker that exited on its own. Each exiting worker joins its predecessor, so at most one
    // finished thread waits to be joined; the destructor joins the last.
    std::thread retired_;
    std::size_t liveCount_ = 0;
    std::size_t idleCount_ = 0;
    // Threads being made outside the lock, whose slots are still empty.
    std::size_t startingCount_ = 0;
    bool stopping_ = false;
    bool shutDown_ = false;
};

} // namespace vandrel
