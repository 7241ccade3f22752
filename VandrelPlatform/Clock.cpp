#include "VandrelPlatform/Clock.hpp"

namespace vandrel {

Date SystemClock::now() const {
    // The system clock counts from the Unix epoch.
    const std::chrono::duration<double> sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromUnixSeconds(sinceUnixEpoch.count());
}

const SystemClock& SystemClock::shared() {
    static const SystemClock clock;
    return clock;
}

Date ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
}

void ManualClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_.secondsSince2001 += seconds;
}

} // namespace vandrel
