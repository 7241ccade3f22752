#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vandrel {

// How many commits the window asks for in its next page of history. A page asked for soon after the
// one before it arrived means the user scrolls on as fast as the pages come, or jumped to the end: each
// such page is twice the one before, up to a ceiling, so that the end of a long history is some dozens
// of round trips away instead of one per screen of rows. A pause, or a scope loaded again, starts over at
// the first page's size, so that a user reading slowly never waits for a large page.
class HistoryPageGrowth {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::int64_t firstPageSize = 200;
    // A page arrives as whole rows before it is packed, a few hundred bytes a commit: the ceiling
    // bounds what that costs on top of the history already held.
    static constexpr std::int64_t largestPageSize = 3'200;
    // A page asked for within this time of the previous one's arrival follows it without a pause.
    static constexpr std::chrono::milliseconds followingInterval{1'000};

    std::int64_t nextPageSize(Clock::time_point now) const {
        if (!lastArrival_ || now - *lastArrival_ > followingInterval) {
            return firstPageSize;
        }
        return std::min(lastPageSize_ * 2, largestPageSize);
    }

    void notePageArrived(std::int64_t pageSize, Clock::time_point now) {
        lastPageSize_ = std::clamp(pageSize, firstPageSize, largestPageSize);
        lastArrival_ = now;
    }

    void startOver() {
        lastPageSize_ = firstPageSize;
        lastArrival_.reset();
    }

private:
    std::int64_t lastPageSize_ = firstPageSize;
    std::optional<Clock::time_point> lastArrival_;
};

} // namespace vandrel
