#pragma once

#include "RepositoryEngine/Readers/FileAccessError.hpp"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <vector>

namespace vandrel::testing {

// The message of the FileAccessError `action` throws; fails the test when it throws none.
inline std::string accessFailure(const std::function<void()>& action,
                                 FileAccessError::Kind kind = FileAccessError::Kind::write) {
    try {
        action();
    } catch (const FileAccessError& error) {
        EXPECT_EQ(error.kind, kind) << error.message;
        return error.message;
    }
    ADD_FAILURE() << "no FileAccessError";
    return {};
}

// Names in `folder` that begin with `prefix`: a writer's temporary files that outlived it.
inline std::vector<std::string> namesStartingWith(const std::filesystem::path& folder,
                                                  std::string_view prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) {
            names.push_back(name);
        }
    }
    return names;
}

// Linux stamps file times from a coarse clock; a change made before it ticks past a file's status-change
// time may leave that time as it was. Spins (a few milliseconds at most) until the next change must show.
inline void awaitNewChangeTime(const std::filesystem::path& file) {
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    timespec now{};
    do {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (now.tv_sec < status.st_ctim.tv_sec ||
             (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec <= status.st_ctim.tv_nsec));
}

// Rewrites a file in place with `bytes`, then sets its access and modification times back to what they
// were: only the status-change time can tell.
inline void rewriteRestoringTimes(const std::filesystem::path& file, std::string_view bytes) {
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    awaitNewChangeTime(file);
    FILE* stream = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
    ASSERT_EQ(std::fclose(stream), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

} // namespace vandrel::testing
