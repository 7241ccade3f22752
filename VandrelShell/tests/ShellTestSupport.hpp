#pragma once

#include "VandrelPlatform/FileURL.hpp"
#include "VandrelShell/GitSetupStore.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace vandrel::testing {

// Writes an executable shell script (the tests' stand-in for a program; the code under test never runs
// a shell itself).
inline std::filesystem::path writeScript(const std::filesystem::path& path, std::string_view body) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream << "#!/bin/sh\n" << body;
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

inline FileURL fileURL(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// The "main thread" of these tests: work posted by the store waits here until the test runs it.
class MainQueue {
public:
    MainThreadDispatch dispatch() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            changed_.notify_all();
        };
    }
    // Runs what is posted now, without waiting for more.
    void runPending() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }
    // Runs posted work until `done` holds.
    void runUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [&] {
                    return !queue_.empty();
                })) << "nothing was posted";
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
};

} // namespace vandrel::testing
