#pragma once

// Terminal programs the benchmarks compare against (`tig`), run in a 200x50 pseudo-terminal and
// watched through their screen output.

#include "bench/BareSpawn.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vandrel::bench {

// A value in kilobytes ("VmRSS", "VmHWM") of /proc/PID/status; 0 when it cannot be read.
inline long statusKilobytes(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return 0;
}

struct TerminalRun {
    // From the start until the output holding the mark arrived.
    double markShown = 0;
    // From the start until the last output before the program went quiet (the quiet time not counted).
    double lastOutput = 0;
    long residentKilobytes = 0;
    long peakKilobytes = 0;
};

// Runs `arguments` in `folder` until its output has shown `mark` and then, with `quietAfterMark`, until
// the screen has been quiet that long; the program is then asked to quit and stopped. Throws, with
// `failure`, when the mark has not shown within five minutes.
inline TerminalRun runInTerminal(const std::filesystem::path& folder,
                                 const std::vector<std::string>& arguments, const std::string& mark,
                                 std::optional<std::chrono::milliseconds> quietAfterMark,
                                 const std::string& failure) {
    using Clock = std::chrono::steady_clock;
    int terminal = -1;
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    const auto started = Clock::now();
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        ::setenv("TERM", "xterm-256color", 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv.front(), argv.data());
        ::_exit(127);
    }
    std::string screen;
    TerminalRun run;
    auto lastOutput = Clock::now();
    bool sawMark = false;
    while (true) {
        pollfd poller{.fd = terminal, .events = POLLIN, .revents = 0};
        if (::poll(&poller, 1, 20) > 0) {
            char buffer[65536];
            const ssize_t count = ::read(terminal, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            screen.append(buffer, static_cast<std::size_t>(count));
            lastOutput = Clock::now();
            if (!sawMark && screen.find(mark) != std::string::npos) {
                sawMark = true;
                run.markShown = seconds(lastOutput - started);
                if (!quietAfterMark) {
                    break;
                }
            }
            if (screen.size() > (1U << 20U)) {
                screen.erase(0, screen.size() - 4096);
            }
        } else if (sawMark && Clock::now() - lastOutput > *quietAfterMark) {
            break;
        }
        if (!sawMark && Clock::now() - started > std::chrono::minutes(5)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::close(terminal);
            throw std::runtime_error(failure);
        }
    }
    run.lastOutput = seconds(lastOutput - started);
    run.residentKilobytes = statusKilobytes(pid, "VmRSS");
    run.peakKilobytes = statusKilobytes(pid, "VmHWM");
    (void)::write(terminal, "q", 1);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(terminal);
    return run;
}

} // namespace vandrel::bench
