#pragma once

// The Git runs a program made while the recording `git` (bench/RecordingGit.cpp) stood in for Git: read
// from its log, counted, and started again exactly as the program started them.

#include "VandrelPlatform/Process.hpp"
#include "bench/BareSpawn.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vandrel::bench {

struct GitCall {
    // CLOCK_MONOTONIC, as std::chrono::steady_clock counts.
    std::chrono::steady_clock::time_point started;
    // Nothing while the run has not ended.
    std::optional<std::chrono::steady_clock::time_point> ended;
    long pid = 0;
    std::filesystem::path workingDirectory;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // The wait status of the real Git.
    int status = 0;

    // The arguments joined by blanks, for reports.
    std::string commandLine() const {
        std::string line = "git";
        for (const std::string& argument : arguments) {
            line += ' ';
            line += argument;
        }
        return line;
    }

    // The Git command: the first argument that is no option and no value of "-C" or "-c".
    std::string_view subcommand() const {
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            const std::string& argument = arguments[index];
            if (argument == "-C" || argument == "-c") {
                ++index;
            } else if (!argument.starts_with("-")) {
                return argument;
            }
        }
        return {};
    }

    bool hasArgument(std::string_view wanted) const {
        return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
    }
};

// The runs recorded in `log`, in the order they started. A record cut short (a run still writing) ends
// the reading.
inline std::vector<GitCall> readGitCallLog(const std::filesystem::path& log) {
    std::ifstream stream(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::size_t position = 0;
    const auto field = [&]() -> std::optional<std::string> {
        const std::size_t end = text.find('\0', position);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string value = text.substr(position, end - position);
        position = end + 1;
        return value;
    };
    const auto time = [](const std::string& nanoseconds) {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(nanoseconds)));
    };
    std::vector<GitCall> calls;
    while (position < text.size()) {
        const std::optional<std::string> kind = field();
        const std::optional<std::string> when = field();
        const std::optional<std::string> pid = field();
        if (!kind || !when || !pid) {
            break;
        }
        if (*kind == "start") {
            GitCall call;
            call.started = time(*when);
            call.pid = std::stol(*pid);
            const std::optional<std::string> folder = field();
            const std::optional<std::string> argumentCount = field();
            if (!folder || !argumentCount) {
                break;
            }
            call.workingDirectory = *folder;
            bool complete = true;
            for (long index = std::stol(*argumentCount); index > 0 && complete; --index) {
                const std::optional<std::string> argument = field();
                complete = argument.has_value();
                call.arguments.push_back(argument.value_or(""));
            }
            const std::optional<std::string> environmentCount = complete ? field() : std::nullopt;
            if (!environmentCount) {
                break;
            }
            for (long index = std::stol(*environmentCount); index > 0 && complete; --index) {
                const std::optional<std::string> entry = field();
                complete = entry.has_value();
                call.environment.push_back(entry.value_or(""));
            }
            if (!complete) {
                break;
            }
            calls.push_back(std::move(call));
        } else if (*kind == "end") {
            const std::optional<std::string> status = field();
            if (!status) {
                break;
            }
            const long ended = std::stol(*pid);
            for (GitCall& call : calls) {
                if (call.pid == ended && !call.ended) {
                    call.ended = time(*when);
                    call.status = std::stoi(*status);
                }
            }
        } else {
            throw std::runtime_error("unreadable record in " + log.string());
        }
    }
    std::stable_sort(calls.begin(), calls.end(),
                     [](const GitCall& left, const GitCall& right) { return left.started < right.started; });
    return calls;
}

// The recorded run as a launch of the real Git, with its arguments, working folder and environment,
// leading a session of its own as the runner starts local reads.
inline ProcessLaunch gitCallLaunch(const GitCall& call, const std::filesystem::path& realGit) {
    ProcessEnvironment environment;
    for (const std::string& entry : call.environment) {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            environment.set(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
    return ProcessLaunch{.executable = realGit,
                         .arguments = call.arguments,
                         .environment = std::move(environment),
                         .workingDirectory = call.workingDirectory,
                         .standardOutputLimit = 1u << 30,
                         .startsNewSession = true};
}

// The recorded run started again through a bare posix_spawn; its output is read and dropped, its exit
// status not looked at. Returns the seconds it took.
inline double replayGitCall(const GitCall& call, const std::filesystem::path& realGit) {
    const ProcessLaunch launch = gitCallLaunch(call, realGit);
    return seconds(timed([&] { (void)runBareAsLaunched(launch, false); }));
}

// The recorded runs that started between `from` and `until`, in the order they started.
inline std::vector<GitCall> gitCallsBetween(const std::filesystem::path& log, std::chrono::steady_clock::time_point from,
                                            std::chrono::steady_clock::time_point until) {
    std::vector<GitCall> chosen;
    for (GitCall& call : readGitCallLog(log)) {
        if (call.started >= from && call.started <= until) {
            chosen.push_back(std::move(call));
        }
    }
    return chosen;
}

// The recorded runs as launches of the real Git, grouped as the program ran them: a run that started
// while a run of the current group was still running ran beside them and joins the group; one that
// started after all of them had ended waited for them and begins the next group. (Runs that a program
// starts together do not start at the same instant, so a short one may end before the last of them
// starts; it still counts as beside them.)
inline std::vector<std::vector<ProcessLaunch>> gitCallGroups(const std::vector<GitCall>& calls,
                                                             const std::filesystem::path& realGit) {
    std::vector<std::vector<ProcessLaunch>> groups;
    std::optional<std::chrono::steady_clock::time_point> groupEnd;
    for (const GitCall& call : calls) {
        const std::chrono::steady_clock::time_point ended = call.ended.value_or(call.started);
        if (!groupEnd || call.started >= *groupEnd) {
            groups.emplace_back();
            groupEnd = ended;
        } else {
            groupEnd = std::max(*groupEnd, ended);
        }
        groups.back().push_back(gitCallLaunch(call, realGit));
    }
    return groups;
}

// Whether every recorded run has ended and none started or ended for `quiet`.
inline bool gitCallLogIsQuiet(const std::filesystem::path& log, std::chrono::steady_clock::duration quiet) {
    const std::vector<GitCall> calls = readGitCallLog(log);
    std::chrono::steady_clock::time_point last{};
    for (const GitCall& call : calls) {
        if (!call.ended) {
            return false;
        }
        last = std::max(last, *call.ended);
    }
    return std::chrono::steady_clock::now() - last >= quiet;
}

// Runs the groups one after the other, the runs of a group at once, each through a bare posix_spawn
// with its output read and dropped. Returns the seconds it took; `groupSeconds`, when given, receives
// the seconds of each group.
inline double runGitCallGroups(const std::vector<std::vector<ProcessLaunch>>& groups,
                               std::vector<double>* groupSeconds = nullptr) {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    if (groupSeconds != nullptr) {
        groupSeconds->clear();
    }
    for (const std::vector<ProcessLaunch>& group : groups) {
        const std::chrono::steady_clock::time_point groupStart = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        threads.reserve(group.size());
        for (const ProcessLaunch& launch : group) {
            threads.emplace_back([&launch] { (void)runBareAsLaunched(launch, false); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        if (groupSeconds != nullptr) {
            groupSeconds->push_back(seconds(std::chrono::steady_clock::now() - groupStart));
        }
    }
    return seconds(std::chrono::steady_clock::now() - start);
}

// The groups' command lines, one a line, a run beside the one above it marked with "&".
inline std::string gitCallGroupsText(const std::vector<std::vector<ProcessLaunch>>& groups) {
    std::string text;
    for (const std::vector<ProcessLaunch>& group : groups) {
        for (std::size_t index = 0; index < group.size(); ++index) {
            text += index == 0 ? "    git" : "    & git";
            for (const std::string& argument : group[index].arguments) {
                text += ' ';
                text += argument;
            }
            text += '\n';
        }
    }
    return text;
}

} // namespace vandrel::bench
