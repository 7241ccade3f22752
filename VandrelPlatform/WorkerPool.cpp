#include "VandrelPlatform/WorkerPool.hpp"

#include <atomic>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

// Constant-initialised and trivially destructible, so it is valid before main and after static
// destruction alike.
constinit std::atomic<WorkerPool*> sharedPool = nullptr;

} // namespace

WorkerPool::WorkerPool(std::chrono::milliseconds idleTimeout) : idleTimeout_(idleTimeout) {}

WorkerPool::~WorkerPool() {
    shutDown();
}

void WorkerPool::shutDown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    // Jobs still running may submit more jobs and so start more workers; keep joining until none is left.
    // A worker being started is taken once its thread is in its slot; a slot goes only once its thread
    // has been joined, since the thread looks at its slot until it ends.
    for (;;) {
        started_.wait(lock, [this] { return startingCount_ == 0; });
        std::vector<std::thread> finishing;
        std::vector<Workers::iterator> taken;
        for (auto slot = workers_.begin(); slot != workers_.end(); ++slot) {
            if (slot->thread.joinable()) {
                finishing.push_back(std::move(slot->thread));
                taken.push_back(slot);
            }
        }
        if (retired_.joinable()) {
            finishing.push_back(std::move(retired_));
        }
        if (finishing.empty()) {
            break;
        }
        lock.unlock();
        for (std::thread& worker : finishing) {
            worker.join();
        }
        lock.lock();
        for (const Workers::iterator slot : taken) {
            workers_.erase(slot);
        }
    }
    // Still under the lock that saw no worker left: a later job would find nobody to join its worker.
    shutDown_ = true;
}

WorkerPool& WorkerPool::shared() {
    WorkerPool* const pool = sharedPool.load(std::memory_order_acquire);
    if (pool == nullptr) {
        throw std::logic_error("The shared worker pool is used outside the program's lifetime: the program's "
                               "main must create a ProgramLifetime first.");
    }
    return *pool;
}

bool WorkerPool::installShared(WorkerPool& pool) {
    WorkerPool* expected = nullptr;
    return sharedPool.compare_exchange_strong(expected, &pool, std::memory_order_acq_rel);
}

void WorkerPool::uninstallShared(WorkerPool& pool) {
    WorkerPool* expected = &pool;
    sharedPool.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void WorkerPool::submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (shutDown_) {
        throw std::logic_error("A job was submitted to a worker pool that has shut down.");
    }
    // Every queued job is matched by a worker that is idle or about to be; a worker that is running a
    // job may be blocked on this very job, so it does not count. A worker that cannot be started
    // leaves the job unqueued.
    if (jobs_.size() >= idleCount_) {
        startWorker(lock);
    }
    jobs_.push_back(std::move(job));
    lock.unlock();
    wake_.notify_one();
}

void WorkerPool::submitOnNewWorker(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (shutDown_) {
        throw std::logic_error("A job was submitted to a worker pool that has shut down.");
    }
    startThread(lock, [this, job = std::move(job)](Workers::iterator self) mutable {
        workOnce(self, std::move(job));
    });
}

void WorkerPool::startIdleWorkers(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (shutDown_) {
        throw std::logic_error("Workers were asked of a worker pool that has shut down.");
    }
    while (idleCount_ < count) {
        startWorker(lock);
    }
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return liveCount_;
}

std::size_t WorkerPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idleCount_;
}

void WorkerPool::startWorker(std::unique_lock<std::mutex>& lock) {
    startThread(lock, [this](Workers::iterator self) { work(self); });
    ++idleCount_;
}

void WorkerPool::startThread(std::unique_lock<std::mutex>& lock,
                             std::function<void(Workers::iterator)> body) {
    workers_.emplace_back();
    const Workers::iterator self = std::prev(workers_.end());
    ++startingCount_;
    // The thread is made outside the lock: making one waits while another thread loads a library (at a
    // launch, Qt loads its plugins), and every worker would wait as long for the lock to take or end
    // its job. The new thread waits for its slot to be filled before it touches it or counts itself.
    lock.unlock();
    std::thread thread;
    try {
        thread = std::thread(std::move(body), self);
    } catch (...) {
        lock.lock();
        workers_.erase(self);
        --startingCount_;
        started_.notify_all();
        throw;
    }
    lock.lock();
    self->thread = std::move(thread);
    self->started = true;
    ++liveCount_;
    --startingCount_;
    started_.notify_all();
}

void WorkerPool::waitUntilStarted(Workers::iterator self, std::unique_lock<std::mutex>& lock) {
    started_.wait(lock, [self] { return self->started; });
}

void WorkerPool::work(Workers::iterator self) {
    std::unique_lock lock(mutex_);
    waitUntilStarted(self, lock);
    for (;;) {
        // wait_for measures against the monotonic clock, so a step of the wall clock neither retires
        // workers early nor keeps them.
        wake_.wait_for(lock, idleTimeout_, [this] { return stopping_ || !jobs_.empty(); });
        if (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            --idleCount_;
            lock.unlock();
            job();
            // Release what the job captured before this worker can be counted as idle again.
            job = nullptr;
            lock.lock();
            ++idleCount_;
            continue;
        }
        --idleCount_;
        retireLocked(self, lock);
        return;
    }
}

void WorkerPool::workOnce(Workers::iterator self, std::function<void()> job) {
    job();
    job = nullptr;
    std::unique_lock lock(mutex_);
    waitUntilStarted(self, lock);
    retireLocked(self, lock);
}

void WorkerPool::retireLocked(Workers::iterator self, std::unique_lock<std::mutex>& lock) {
    --liveCount_;
    if (stopping_) {
        // shutDown owns every std::thread now and joins this one.
        lock.unlock();
        return;
    }
    std::thread previous = std::exchange(retired_, std::move(self->thread));
    workers_.erase(self);
    lock.unlock();
    if (previous.joinable()) {
        previous.join();
    }
}

} // namespace vandrel
