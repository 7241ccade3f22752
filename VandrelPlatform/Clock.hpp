#pragma once

#include "VandrelPlatform/Date.hpp"

#include <chrono>
#include <compare>
#include <mutex>

namespace vandrel {

// A reading of a monotonic clock: it moves forward at the pace of real time, whatever is done to the
// wall clock. Only differences between readings of the same clock mean anything.
struct MonotonicTime {
    std::chrono::nanoseconds sinceOrigin{0};

    friend MonotonicTime operator+(MonotonicTime time, std::chrono::nanoseconds duration) {
        return MonotonicTime{time.sinceOrigin + duration};
    }
    friend std::chrono::nanoseconds operator-(MonotonicTime later, MonotonicTime earlier) {
        return later.sinceOrigin - earlier.sinceOrigin;
    }
    friend bool operator==(const MonotonicTime&, const MonotonicTime&) = default;
    friend auto operator<=>(const MonotonicTime&, const MonotonicTime&) = default;
};

// The source of the current time. Code that expires, backs off or times out takes a Clock, so tests
// can move time instead of sleeping.
//
// Wall time (now) is for dates: what is shown, stored, or compared across runs, such as an expiry
// after 30 days. Time-outs, back-off and deadlines measure durations on monotonic time, so that a
// step of the wall clock (set by hand or by a time service) neither fires nor stalls them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    MonotonicTime monotonicNow() const override;
    static const SystemClock& shared();
};

// A clock that moves only when told to. Its wall time and monotonic time move separately: a test steps
// the wall clock without time passing, or lets time pass for time-outs without touching the date.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{}) : now_(start) {}
    Date now() const override;
    MonotonicTime monotonicNow() const override;

    // Step the wall time only, either way.
    void set(Date date);
    void advance(double seconds);
    // Lets monotonic time pass; it never goes back, so a negative duration throws std::invalid_argument.
    void advanceMonotonic(std::chrono::nanoseconds duration);

private:
    mutable std::mutex mutex_;
    Date now_;
    MonotonicTime monotonicNow_;
};

} // namespace vandrel
