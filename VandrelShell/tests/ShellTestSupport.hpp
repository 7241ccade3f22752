#pragma once

#include "VandrelPlatform/FileURL.hpp"
#include "VandrelShell/GitSetupStore.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace vandrel::testing {

// Writes an executable shell script (the tests' stand-in for a program; the code under test never runs
// a shell itself).
// It is written beside the path and renamed over it, through a descriptor that no program started
// meanwhile keeps: a test that rewrites a script while another thread starts programs would otherwise
// have that program hold the script open for writing, and running the script then fails ("text file
// busy"), or runs half of it.
inline std::filesystem::path writeScript(const std::filesystem::path& path, std::string_view body) {
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path written = path.string() + ".writing";
    const std::string text = "#!/bin/sh\n" + std::string(body);
    // "e": close-on-exec.
    std::FILE* const file = std::fopen(written.c_str(), "we");
    const bool wrote = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                       ::fchmod(::fileno(file), 0755) == 0;
    if (file == nullptr || std::fclose(file) != 0 || !wrote) {
        throw std::filesystem::filesystem_error("cannot write the script", written,
                                                std::error_code(errno, std::generic_category()));
    }
    std::filesystem::rename(written, path);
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
