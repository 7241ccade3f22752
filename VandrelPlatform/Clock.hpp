#pragma once

#include <chrono>
#include <mutex>

#include "VandrelPlatform/Date.hpp"

namespace vandrel {

// The source of the current time. Code that expires, backs off or times out takes a Clock, so tests
// can move time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    static const SystemClock& shared();
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{}) : now_(start) {}
    Date now() const override;
    void set(Date date);
    void advance(double seconds);

private:
    mutable std::mutex mutex_;
    Date now_;
};

} // namespace vandrel
