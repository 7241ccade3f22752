/*
 * Checks a sleeper that waits in real time and one whose time moves only through advance. Sleeps
 * expected to block run on std::async threads, so that the test thread can stop them or advance
 * the time and then collect the result: true for a completed sleep, false for a stopped one.
 */
#include "VandrelPlatform/Sleeper.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vandrel {
namespace sleeper_tests {

using namespace std::chrono_literals;

// Polls until `condition` holds; false after a generous time-out.
template <class Condition>
bool eventually(Condition condition) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SleeperTests, ASystemSleepEndsEarlyOnlyWhenStopped) {
    const SystemSleeper& sleeper = SystemSleeper::shared();
    EXPECT_TRUE(sleeper.sleep(0ns, {}));
    EXPECT_TRUE(sleeper.sleep(1ms, {}));

    // The stop comes before the sleep starts; a sleeper that only noticed later stops would wait
    // the whole hour.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(sleeper.sleep(1h, stopped.get_token()));

    std::stop_source stop;
    auto sleeping = std::async(std::launch::async, [&] { return sleeper.sleep(1h, stop.get_token()); });
    EXPECT_EQ(sleeping.wait_for(20ms), std::future_status::timeout);
    stop.request_stop();
    EXPECT_FALSE(sleeping.get());
}

TEST(SleeperTests, AManualSleepEndsOnceItsWholeDurationWasAdvanced) {
    ManualSleeper sleeper;
    std::stop_source stop;
    auto first = std::async(std::launch::async, [&] { return sleeper.sleep(2s, {}); });
    // Waiting for the first sleep to be counted fixes the order in startedSleeps, and no time is
    // advanced until both are sleeping.
    ASSERT_TRUE(eventually([&] { return sleeper.sleepingCount() == 1; }));
    auto second = std::async(std::launch::async, [&] { return sleeper.sleep(5s, stop.get_token()); });
    ASSERT_TRUE(eventually([&] { return sleeper.sleepingCount() == 2; }));

    // Leaves the 2 s sleep 1 ms short. The next advance completes it, while the 5 s sleep still
    // has 3 s to go.
    sleeper.advance(1999ms);
    EXPECT_EQ(sleeper.sleepingCount(), 2u);
    sleeper.advance(1ms);
    EXPECT_TRUE(first.get());
    EXPECT_EQ(sleeper.sleepingCount(), 1u);

    stop.request_stop();
    EXPECT_FALSE(second.get());
    EXPECT_EQ(sleeper.sleepingCount(), 0u);
    EXPECT_EQ(sleeper.startedSleeps(), (std::vector<std::chrono::nanoseconds>{2s, 5s}));
    EXPECT_THROW(sleeper.advance(-1ns), std::invalid_argument);
}

} // namespace sleeper_tests
} // namespace vandrel
