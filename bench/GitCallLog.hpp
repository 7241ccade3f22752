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
            GitCall call{.started = time(*when), .pid = std::stol(*pid)};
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

} // namespace vandrel::bench
