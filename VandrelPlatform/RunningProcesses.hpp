#pragma once

// The processes of this system as the kernel shows them at one moment, for the questions a process
// other than a child of ours answers only through the kernel: where it works, what its environment
// and its command line say, which files it holds open, whether it sees the file system as this
// program does, and which of these this program may not read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct stat;

namespace vandrel {

// A file as the kernel tells it apart, whatever path names it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static FileIdentity of(const struct stat& status) noexcept;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a process runs, as far as it may be read.
struct ProcessNames {
    // The file name of the program it runs ("git", "git-remote-https"); nothing when the program's
    // path may not be read.
    std::optional<std::string> programName;
    // The kernel's short name of its command (at most 15 bytes: "git", "git-remote-http"), which the
    // kernel shows for every process; empty when even that may not be read.
    std::string commandName;

    friend bool operator==(const ProcessNames&, const ProcessNames&) = default;
};

// What to look at in the processes besides their names.
struct ProcessQuestions {
    // The processes to look into, chosen by their names; every process when it is empty.
    std::function<bool(const ProcessNames&)> looksInto;
    // The environment variables whose values to report.
    std::vector<std::string> environmentVariables;
    // The files to report when a process holds them open.
    std::vector<FileIdentity> files;
    // Whether to report the arguments each process was started with.
    bool commandLine = false;
};

struct EnvironmentValue {
    std::string name;
    std::string value;

    friend bool operator==(const EnvironmentValue&, const EnvironmentValue&) = default;
};

// One process looked into. Each optional is empty when this program may not read that part of the
// process: one of another user, as a rule, or one that has made itself closed to inspection.
struct ProcessReport {
    int processID = 0;
    ProcessNames names;
    // The user it runs as (its effective user).
    std::optional<std::uint32_t> userID;
    // This program started it itself (its parent is this process).
    bool startedByThisProgram = false;
    // When this program is among its ancestors, what runs in each process between them, its parent
    // first: an empty list when this program started it itself. Nothing for any other process.
    std::optional<std::vector<ProcessNames>> startedThrough;
    // When this program is among its ancestors, the process this program started that it descends
    // from: the command this program ran, itself for a process this program started itself.
    std::optional<int> startedByCommand;
    // Its working directory as the kernel reports it: absolute, with every link resolved, unless it
    // lies where this program's root directory does not reach.
    std::optional<std::filesystem::path> workingDirectory;
    // Those of the asked variables its environment holds, in the order asked, as it was started: what
    // the process changed in its own environment since is not shown. When none was asked, an empty
    // list without a look.
    std::optional<std::vector<EnvironmentValue>> environment;
    // Those of the asked files it holds open, in the order asked. When none was asked, an empty list
    // without a look.
    std::optional<std::vector<FileIdentity>> openFiles;
    // The arguments it was started with, the name it was run by first, when they were asked for; an
    // empty list without a look otherwise.
    std::optional<std::vector<std::string>> arguments;
    // It is in this program's mount namespace. One in another (a container's, a sandbox's) may have other
    // folders mounted where this program has its own: its working directory, as the kernel shows it,
    // and the paths its environment and arguments name are its namespace's and may lead elsewhere here.
    std::optional<bool> sharesMountNamespace;

    friend bool operator==(const ProcessReport&, const ProcessReport&) = default;
};

struct ProcessSurvey {
    // The processes looked into, in the order of the process table.
    std::vector<ProcessReport> processes;
    // The process table shows this program only some of the processes (a /proc mounted to hide those
    // of other users): a process may be missing from the survey.
    bool processesHidden = false;

    friend bool operator==(const ProcessSurvey&, const ProcessSurvey&) = default;
};

// The processes the questions choose, with what they ask of each, as the process table in the folder
// `processTable` (the kernel's, or one laid out as the kernel lays it out) shows them. Left out:
// processes that have ended but are not yet reaped, and processes that end while they are looked at.
// Never throws; a process table that cannot be read gives no process and counts as hiding them.
ProcessSurvey surveyProcesses(const ProcessQuestions& questions,
                              const std::filesystem::path& processTable = "/proc");

// The identities of the file or folder that `path` leads to as the process `processID` sees it, then of
// each folder it lies in, up to the process's root directory, in that order: an absolute path is taken
// from the process's root directory, a relative one from the folder `from` names (absolute, as the
// process sees it) or, without one, from the process's working directory; each link is followed as the
// process follows it, within its root directory, and ".." climbs its own mounts. Two paths of one folder
// (a bind mount, a mount of another namespace, a root changed into) lead to one identity. Where the path
// leads nowhere, the identities start at the deepest folder it reaches. Nothing when this program may not
// look where the process works or where the path leads; no identity when the process has ended.
std::optional<std::vector<FileIdentity>>
folderChainSeenBy(int processID, const std::filesystem::path& path,
                  const std::optional<std::filesystem::path>& from,
                  const std::filesystem::path& processTable = "/proc");

struct RunningProcess {
    int processID = 0;
    // The file name of the program it runs; the kernel's short name of the command when the program's
    // path cannot be read.
    std::string programName;
    // Its working directory as the kernel reports it: absolute, with every link resolved.
    std::filesystem::path workingDirectory;
    // This program started it itself (its parent is this process).
    bool startedByThisProgram = false;

    friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
};

// The processes whose working directory is one of `folders` (the links of each resolved first) or lies
// below one, of those whose working directory may be read.
std::vector<RunningProcess> processesWorkingIn(const std::vector<std::filesystem::path>& folders);

// Whether `path` (absolute, its links resolved) is `folder` or lies below it.
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder);

// The login name of a user ("root"), or "user <number>" when the user database has none.
std::string userNameOf(std::uint32_t userID);

} // namespace vandrel
