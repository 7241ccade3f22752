/*
 * Reads the wall clock and the steady clock of the system, or hands out times that a test sets by
 * hand. The manual clock takes its mutex for every read and change, so one thread can move time
 * while others read it.
 */
#include "VandrelPlatform/Clock.hpp"

#include <stdexcept>

namespace vandrel {

Date SystemClock::now() const {
    // The system clock counts from the Unix epoch.
    const std::chrono::duration<double> sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromUnixSeconds(sinceUnixEpoch.count());
}

MonotonicTime SystemClock::monotonicNow() const {
    return MonotonicTime{std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())};
}

// Built on the first call, which the language makes safe from several threads at once.
const SystemClock& SystemClock::shared() {
    static const SystemClock clock;
    return clock;
}

Date ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

MonotonicTime ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonicNow_;
}

void ManualClock::set(Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
}

void ManualClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_.secondsSince2001 += seconds;
}

void ManualClock::advanceMonotonic(std::chrono::nanoseconds duration) {
    // Checked before anything changes, so a refused call leaves the time as it was; zero is
    // accepted.
    if (duration < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument("Monotonic time never goes back.");
    }
    std::lock_guard lock(mutex_);
    monotonicNow_ = monotonicNow_ + duration;
}

} // namespace vandrel
