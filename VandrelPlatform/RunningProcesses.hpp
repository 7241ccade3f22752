#pragma once

// The processes of this system as the kernel shows them at one moment, for the questions a process
// other than a child of ours answers only through the kernel: which programs work in a folder, and
// which processes this program may not look into.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

struct RunningProcess {
    int processID = 0;
    // The file name of the program it runs ("git", "git-remote-https"); the kernel's short name of the
    // command when the program's path cannot be read.
    std::string programName;
    // Its working directory as the kernel reports it: absolute, with every link resolved.
    std::filesystem::path workingDirectory;
    // This program started it itself (its parent is this process).
    bool startedByThisProgram = false;

    friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
};

// A running process whose working directory this program may not read: one of another user, as a
// rule, or one that has made itself closed to inspection. Where it works cannot be told.
struct UninspectableProcess {
    int processID = 0;
    // The kernel's short name of its command (at most 15 bytes: "git", "git-remote-http"), which the
    // kernel shows for every process; empty when even that may not be read.
    std::string commandName;
    // The user it runs as (its effective user); nothing when that may not be read either.
    std::optional<std::uint32_t> userID;

    friend bool operator==(const UninspectableProcess&, const UninspectableProcess&) = default;
};

struct ProcessSurvey {
    // The processes whose working directory is one of the folders or lies below one.
    std::vector<RunningProcess> workingIn;
    // Every process, wherever it works, whose working directory may not be read.
    std::vector<UninspectableProcess> uninspectable;
    // The process table shows this program only some of the processes (a /proc mounted to hide those
    // of other users): a process may be missing from both lists.
    bool processesHidden = false;

    friend bool operator==(const ProcessSurvey&, const ProcessSurvey&) = default;
};

// The processes working in `folders` (the links of each folder resolved first), and those that may not
// be looked into. Left out of both: processes that have ended but are not yet reaped, and processes that
// end while they are looked at. Never throws; a process table that cannot be read gives no process and
// counts as hiding them.
ProcessSurvey surveyProcesses(const std::vector<std::filesystem::path>& folders);

// The processes of the survey that work in `folders`.
std::vector<RunningProcess> processesWorkingIn(const std::vector<std::filesystem::path>& folders);

// The login name of a user ("root"), or "user <number>" when the user database has none.
std::string userNameOf(std::uint32_t userID);

} // namespace vandrel
