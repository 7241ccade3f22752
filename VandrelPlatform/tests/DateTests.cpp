/*
 * Covers the conversion between Date, a count of seconds from the start of 2001 in UTC, and its
 * ISO 8601 text, and then the clocks that supply dates. The text carries whole seconds and years 1
 * to 9999, so the tests fix what happens to fractions, to moments outside that range and to text
 * in other forms. The clock tests keep wall time and monotonic time apart: a manual clock is moved
 * by hand, and the system clock is compared with the standard ones.
 */
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Date.hpp"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace date_tests {

TEST(DateTests, WritesUTCWithTheFractionRoundedDown) {
    const struct {
        double secondsSince2001;
        std::string text;
    } cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {30.9, "2001-01-01T00:00:30Z"},
        {-0.5, "2000-12-31T23:59:59Z"},
        {-1, "2000-12-31T23:59:59Z"},
        {-86400, "2000-12-31T00:00:00Z"},
        {-978307200, "1970-01-01T00:00:00Z"},
        {-978307200.5, "1969-12-31T23:59:59Z"},
        {730902896, "2024-02-29T12:34:56Z"},
        {-26524800, "2000-02-29T00:00:00Z"},
        {-3182198400, "1900-03-01T00:00:00Z"},
        {1169176448, "2038-01-19T03:14:08Z"},
        {-63113904000, "0001-01-01T00:00:00Z"},
        {252423993599.75, "9999-12-31T23:59:59Z"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(Date{seconds}.iso8601(), text) << seconds;
        const auto parsed = Date::parseISO8601(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        // The text has lost the fraction, so parsing gives the floor and not the nearest zero:
        // -0.5 was written as 23:59:59 and comes back as -1.
        EXPECT_EQ(parsed->secondsSince2001, std::floor(seconds)) << text;
    }
}

// The first and last seconds that can be written are the bounds: half a second before year 1 and
// the first second of year 10000 are both pinned. NaN lies on neither side, so it has an answer of
// its own, the reference date.
TEST(DateTests, PinsMomentsOutsideFourDigitYearsToTheEndsOfTheRange) {
    EXPECT_EQ(Date{-63113904000.5}.iso8601(), "0001-01-01T00:00:00Z");
    EXPECT_EQ(Date{-1e300}.iso8601(), "0001-01-01T00:00:00Z");
    EXPECT_EQ(Date{252423993600}.iso8601(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Date{std::numeric_limits<double>::infinity()}.iso8601(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Date{std::numeric_limits<double>::quiet_NaN()}.iso8601(), "2001-01-01T00:00:00Z");
}

// Calendar rules count as well as shape: 1900 is no leap year because it is divisible by 100 and
// not by 400, and second 60 is refused although ISO 8601 knows leap seconds.
TEST(DateTests, ParseRejectsEverythingButTheExactForm) {
    for (const std::string_view text : {
             "",
             "2001-02-29T00:00:00Z",
             "1900-02-29T00:00:00Z",
             "2001-04-31T00:00:00Z",
             "2001-13-01T00:00:00Z",
             "2001-00-01T00:00:00Z",
             "2001-01-00T00:00:00Z",
             "2001-01-01T24:00:00Z",
             "2001-01-01T23:60:00Z",
             "2001-01-01T23:59:60Z",
             "0000-01-01T00:00:00Z",
             "2001-01-01 00:00:00Z",
             "2001-01-01t00:00:00z",
             "2001-01-01T00:00:00",
             "2001-01-01T00:00:00Zx",
             "2001-01-01T00:00:00.000Z",
             "2001-01-01T00:00:00+00:00",
             "2001-1-01T00:00:00Z",
             "+001-01-01T00:00:00Z",
             "20a1-01-01T00:00:00Z",
             " 2001-01-01T00:00:00Z",
             "2001/01/01T00:00:00Z",
         }) {
        EXPECT_FALSE(Date::parseISO8601(text).has_value()) << text;
    }
}

TEST(DateTests, ConvertsFromUnixSeconds) {
    EXPECT_EQ(Date::fromUnixSeconds(978307200), Date{0});
    EXPECT_EQ(Date::fromUnixSeconds(0).iso8601(), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Date{12.5}.unixSeconds(), 978307212.5);
    EXPECT_LT(Date{-1}, Date{0});
}

TEST(ClockTests, ManualClockMovesOnlyWhenTold) {
    ManualClock clock(Date{100});
    EXPECT_EQ(clock.now(), Date{100});
    clock.advance(1.5);
    EXPECT_EQ(clock.now(), Date{101.5});
    clock.set(Date{-20});
    EXPECT_EQ(clock.now(), Date{-20});
    clock.advance(-10);
    EXPECT_EQ(clock.now(), Date{-30});
}

TEST(ClockTests, ManualClockStepsWallAndMonotonicTimeSeparately) {
    using std::chrono::seconds;
    ManualClock clock(Date{100});
    const MonotonicTime start = clock.monotonicNow();
    const MonotonicTime deadline = start + seconds(30);

    // A day forward and then a jump far into the past: neither may reach the monotonic reading
    // that a deadline is compared with.
    clock.advance(86400);
    clock.set(Date{-1e9});
    EXPECT_EQ(clock.monotonicNow(), start) << "a wall-clock step moved monotonic time";
    EXPECT_LT(clock.monotonicNow(), deadline);

    clock.advanceMonotonic(seconds(30));
    EXPECT_EQ(clock.now(), Date{-1e9}) << "time passing for a time-out moved the date";
    EXPECT_EQ(clock.monotonicNow() - start, seconds(30));
    EXPECT_GE(clock.monotonicNow(), deadline);

    // Monotonic time may not go back, and the refused call has to leave the reading at 30 seconds.
    EXPECT_THROW(clock.advanceMonotonic(seconds(-1)), std::invalid_argument);
    EXPECT_EQ(clock.monotonicNow() - start, seconds(30));
}

TEST(ClockTests, ManualClockAdvancesAreNotLostAcrossThreads) {
    ManualClock clock;
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&clock] {
            for (int step = 0; step < 10000; ++step) {
                clock.advance(1);
            }
        });
    }
    // Destroying a jthread joins it, so all 4 * 10000 steps are done before the reading. Whole
    // numbers this small add exactly in a double, so a total below 40000 means a lost update.
    threads.clear();
    EXPECT_EQ(clock.now(), Date{40000});
}

TEST(ClockTests, SystemClockReadsTheCurrentTimeWithSubSecondPrecision) {
    // Readings taken on both sides bracket the clock's own. They keep their fractions, so a clock
    // cut to whole seconds would usually fall below the first.
    const auto before =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Date now = SystemClock::shared().now();
    const auto after =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now.unixSeconds(), before);
    EXPECT_LE(now.unixSeconds(), after);
}

TEST(ClockTests, SystemClockReadsMonotonicTimeFromTheSteadyClock) {
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    const MonotonicTime first = SystemClock::shared().monotonicNow();
    const MonotonicTime second = SystemClock::shared().monotonicNow();
    const auto after = std::chrono::steady_clock::now().time_since_epoch();
    EXPECT_GE(first.sinceOrigin, before);
    EXPECT_LE(first, second);
    EXPECT_LE(second.sinceOrigin, after);
}

} // namespace date_tests
} // namespace vandrel
