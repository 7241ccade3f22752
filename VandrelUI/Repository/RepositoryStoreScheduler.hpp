#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vandrel {

// One delayed call; cancelling it (or dropping every handle to it) means it never runs.
class ScheduledCall {
public:
    void cancel() noexcept { cancelled_ = true; }
    bool isCancelled() const noexcept { return cancelled_; }

private:
    bool cancelled_ = false;
};

// Every wait of a repository window's store: the hold-back of a merge snapshot, the settling of
// widths, the delayed presentation save. Qt timers in the program, a manual clock in tests. Main thread
// only: the work runs on the main thread.
class RepositoryStoreScheduler {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~RepositoryStoreScheduler() = default;

    virtual Clock::time_point now() const = 0;
    // Runs `work` once `delay` has passed, unless the call was cancelled or released by then.
    [[nodiscard]] virtual std::shared_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                                                  std::function<void()> work) = 0;

    // Precise single-shot timers on the main thread's event loop.
    static std::shared_ptr<RepositoryStoreScheduler> qtTimers();
};

} // namespace vandrel
