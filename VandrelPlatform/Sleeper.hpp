#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <vector>

namespace vandrel {

// Waits for a span of time that a stop can cut short. Code that waits between attempts or ticks takes
// a Sleeper, so tests let time pass instead of sleeping.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Blocks for `duration`; false when `stop` ended the wait first (or was stopped already).
    virtual bool sleep(std::chrono::nanoseconds duration, std::stop_token stop) const = 0;
};

// Sleeps on the clock that keeps counting while the computer is suspended, so that a wait that fell
// due during a suspension ends soon after the computer wakes, not a whole wait later.
class SystemSleeper final : public Sleeper {
public:
    bool sleep(std::chrono::nanoseconds duration, std::stop_token stop) const override;
    static const SystemSleeper& shared();
};

// A sleeper whose time moves only when told to. A sleep ends once advance() has let its duration pass
// since it began; the test waits until the sleep has begun before it advances.
class ManualSleeper final : public Sleeper {
public:
    bool sleep(std::chrono::nanoseconds duration, std::stop_token stop) const override;

    // Lets `duration` pass and wakes every sleep that is due. Throws std::invalid_argument for a
    // negative duration.
    void advance(std::chrono::nanoseconds duration);

    // How many sleeps are under way now.
    std::size_t sleepingCount() const;
    // The duration of every sleep begun so far, in the order they began.
    std::vector<std::chrono::nanoseconds> startedSleeps() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::chrono::nanoseconds elapsed_{0};
    mutable std::size_t sleepingCount_ = 0;
    mutable std::vector<std::chrono::nanoseconds> startedSleeps_;
};

} // namespace vandrel
