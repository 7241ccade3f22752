#pragma once

// A bare posix_spawn of a command with pipes, poll and waitpid: what a caller would write without the
// process layer. The benchmarks of the process layer and the Git runner time themselves against it.

#include "VandrelPlatform/Process.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace vandrel::bench {

namespace detail {

inline std::string spawnBare(const ProcessLaunch& launch, bool requiresSuccess, bool ownSession,
                             bool keepsOutput = true) {
    std::array<int, 2> output{};
    std::array<int, 2> error{};
    if (::pipe2(output.data(), O_CLOEXEC) != 0 || ::pipe2(error.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.executable.c_str()));
    for (const std::string& argument : launch.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : launch.environment.entries()) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownSession && launch.startsNewSession) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }

    pid_t pid = 0;
    const int spawnError =
        posix_spawn(&pid, launch.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    ::close(error[1]);
    if (spawnError != 0) {
        throw std::runtime_error("posix_spawn failed");
    }

    std::string collected;
    // The start of the error output, to name what went wrong when the run fails.
    std::string errors;
    constexpr std::size_t errorsKept = 4096;
    std::array<char, 65536> buffer;
    std::array<pollfd, 2> watched = {pollfd{output[0], POLLIN, 0}, pollfd{error[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        ::poll(watched.data(), watched.size(), -1);
        for (pollfd& entry : watched) {
            if (entry.fd < 0 || entry.revents == 0) {
                continue;
            }
            const ssize_t count = ::read(entry.fd, buffer.data(), buffer.size());
            if (count > 0 && entry.fd == output[0]) {
                if (keepsOutput) {
                    collected.append(buffer.data(), static_cast<std::size_t>(count));
                }
            } else if (count > 0) {
                errors.append(buffer.data(), std::min(static_cast<std::size_t>(count),
                                                      errorsKept - std::min(errorsKept, errors.size())));
            } else {
                ::close(entry.fd);
                entry.fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || (requiresSuccess && WEXITSTATUS(status) != 0)) {
        std::string command = launch.executable;
        for (const std::string& argument : launch.arguments) {
            command += ' ';
            command += argument.size() > 80 ? argument.substr(0, 80) + "…" : argument;
            if (command.size() > 400) {
                command += " …";
                break;
            }
        }
        throw std::runtime_error("git failed (" +
                                 (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                    : std::string("killed by a signal")) +
                                 "): " + command + (errors.empty() ? "" : "\n" + errors));
    }
    return collected;
}

} // namespace detail

// No deadline, no cancellation, no limits. A command whose exit status is part of its answer (Git's
// "config --get-regexp" ends with 1 when nothing matches) passes `requiresSuccess` false.
inline std::string runBare(const ProcessLaunch& launch, bool requiresSuccess = true) {
    return detail::spawnBare(launch, requiresSuccess, false);
}

// As runBare, reading the output to its end without keeping it: a benchmark that measures its own
// process's memory does not then count, nor leave behind in the allocator, a copy of a whole history.
inline void drainBare(const ProcessLaunch& launch) {
    (void)detail::spawnBare(launch, true, false, false);
}

// As runBare, but the child leads a session of its own when the launch asks for one, as the runner
// starts it. That matters for runs at the same time: with the kernel's automatic scheduling groups,
// children in the caller's session share one group's time while children in sessions of their own each
// get a group's share, so on a busy machine the two differ several-fold.
inline std::string runBareAsLaunched(const ProcessLaunch& launch, bool requiresSuccess = true) {
    return detail::spawnBare(launch, requiresSuccess, true);
}

// The first executable "git" in the folders of the environment's PATH.
inline std::filesystem::path findGit(const ProcessEnvironment& environment) {
    std::stringstream folders{std::string(environment.value("PATH").value_or("/usr/bin:/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "git";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("no git on PATH");
}

// Whether `git lfs version` succeeds, as the application's discovery asks before it lists LFS files;
// the benchmarks give their sessions the same capability the application would.
inline bool gitHasLFS(const std::filesystem::path& git) {
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = git.string();
    std::string lfs = "lfs";
    std::string version = "version";
    std::array<char*, 4> argv{program.data(), lfs.data(), version.data(), nullptr};
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using BenchClock = std::chrono::steady_clock;

inline double seconds(BenchClock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

inline BenchClock::duration timed(const std::function<void()>& work) {
    const BenchClock::time_point start = BenchClock::now();
    work();
    return BenchClock::now() - start;
}

// The median of the rounds (the upper one of an even count); the rounds must not be empty.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        throw std::logic_error("the median of no rounds");
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace vandrel::bench
