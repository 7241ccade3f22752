#pragma once

#include "VandrelPlatform/Process.hpp"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vandrel {

// A program started and left to itself: standard input, output and error on /dev/null, this program's
// environment unchanged, a process group of its own. Nothing waits for it, reads it or looks at how it
// ended; a reaper thread collects its exit status so that it never lingers as a zombie.
struct DetachedLaunch {
    // An absolute path; used as given, never searched for and never run through a shell.
    std::filesystem::path executable{};
    // The arguments after the program's name; the child's argv[0] is the executable's path.
    std::vector<std::string> arguments{};
    // This program's when empty.
    std::filesystem::path workingDirectory{};
};

// Returns once the process has started, with its process ID. Throws ProcessError `refusedLaunch` for a
// relative executable or a NUL byte, `couldNotStart` when it cannot be started (a missing executable or
// working directory, no permission).
pid_t startDetachedProcess(const DetachedLaunch& launch);

} // namespace vandrel
