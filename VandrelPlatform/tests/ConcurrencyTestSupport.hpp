#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace vandrel::test {

// Waits in these helpers are bounded so that a broken primitive fails its test instead of hanging the
// whole run.
inline constexpr std::chrono::seconds generousTimeout{20};

// A one-shot event that one thread sets and others await.
class Signal {
public:
    // Notifies under the lock: a waiter that returns may destroy the signal at once.
    void notify() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }

    bool isSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }

    [[nodiscard]] bool waitFor(std::chrono::milliseconds timeout = generousTimeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return set_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// Blocks until `token` is stopped; false if that did not happen in time.
[[nodiscard]] inline bool waitForStop(std::stop_token token,
                                      std::chrono::milliseconds timeout = generousTimeout) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, token, timeout, [] { return false; });
    return token.stop_requested();
}

// The number of threads in this process, as the kernel counts them.
inline std::size_t processThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoul(line.substr(8));
        }
    }
    return 0;
}

// The thread count to come back to after a test's threads are gone. Some runtimes (ThreadSanitizer's)
// start a thread of their own at the first thread the process creates, so one is created first.
inline std::size_t processThreadBaseline() {
    std::thread([] {}).join();
    return processThreadCount();
}

// Polls `condition` until it holds or the deadline passes. Only for facts nothing can be waited on
// for, such as the kernel's thread count.
template <class Condition>
[[nodiscard]] bool eventually(Condition condition, std::chrono::milliseconds timeout = generousTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace vandrel::test
