#include "VandrelPlatform/Sleeper.hpp"

#include <algorithm>
#include <stdexcept>
#include <time.h>

namespace vandrel {

namespace {

// The monotonic clock that counts a suspension too. Condition variables only wait on the one that
// does not, so a long wait is cut into slices and measured against this clock after each.
std::chrono::nanoseconds continuousNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// How late a wait may end after the computer wakes from a suspension.
constexpr std::chrono::nanoseconds longestSlice = std::chrono::seconds(1);

} // namespace

bool SystemSleeper::sleep(std::chrono::nanoseconds duration, std::stop_token stop) const {
    const std::chrono::nanoseconds deadline = continuousNow() + duration;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (true) {
        if (stop.stop_requested()) {
            return false;
        }
        const std::chrono::nanoseconds remaining = deadline - continuousNow();
        if (remaining <= std::chrono::nanoseconds::zero()) {
            return true;
        }
        wake.wait_for(lock, stop, std::min(remaining, longestSlice), [] { return false; });
    }
}

const SystemSleeper& SystemSleeper::shared() {
    static const SystemSleeper sleeper;
    return sleeper;
}

bool ManualSleeper::sleep(std::chrono::nanoseconds duration, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    const std::chrono::nanoseconds deadline = elapsed_ + duration;
    startedSleeps_.push_back(duration);
    ++sleepingCount_;
    changed_.notify_all();
    const bool due = changed_.wait(lock, stop, [&] { return elapsed_ >= deadline; });
    --sleepingCount_;
    changed_.notify_all();
    return due && !stop.stop_requested();
}

void ManualSleeper::advance(std::chrono::nanoseconds duration) {
    if (duration < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument("Time never goes back.");
    }
    {
        std::lock_guard lock(mutex_);
        elapsed_ += duration;
    }
    changed_.notify_all();
}

std::size_t ManualSleeper::sleepingCount() const {
    std::lock_guard lock(mutex_);
    return sleepingCount_;
}

std::vector<std::chrono::nanoseconds> ManualSleeper::startedSleeps() const {
    std::lock_guard lock(mutex_);
    return startedSleeps_;
}

} // namespace vandrel
