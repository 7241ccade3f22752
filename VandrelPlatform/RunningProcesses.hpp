#pragma once

// The processes of this system as the kernel shows them at one moment, for the questions a process
// other than a child of ours answers only through the kernel: which programs work in a folder.

#include <filesystem>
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

// The processes whose working directory is one of `folders` or lies below one, the links of each
// folder resolved first. Left out: processes whose working directory this program may not read (those
// of other users), processes that have ended but are not yet reaped, and processes that end while they
// are looked at. Never throws; a process table that cannot be read gives no process.
std::vector<RunningProcess> processesWorkingIn(const std::vector<std::filesystem::path>& folders);

} // namespace vandrel
