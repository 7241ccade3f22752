#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vandrel::testing {

/// How a finished program ended and everything it wrote.
struct ProcessResult {
    int exitCode = 0; ///< meaningful when `signal` is 0
    int signal = 0;   ///< the signal that ended the program, or 0 when it exited
    std::string standardOutput;
    std::string standardError;

    bool succeeded() const { return signal == 0 && exitCode == 0; }
    /// "exit status 3" or "signal 15", for failure messages.
    std::string describeStatus() const;
};

/// Runs `arguments[0]` (looked up on PATH) with exactly these arguments and this environment
/// ("NAME=value" entries), never through a shell. Feeds `standardInput` and captures both output
/// streams completely. Throws std::system_error when the program cannot be started.
ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory,
                         const std::vector<std::string>& environment, std::string_view standardInput = {});

/// A process other than this one whose command line (its arguments, each ending in a NUL byte) holds
/// every one of `pieces`. Processes come and go while /proc is read (other tests run Git at the same
/// time): one that has gone is skipped.
std::optional<pid_t> processWhoseCommandLineHolds(std::initializer_list<std::string_view> pieces);

/// The arguments joined into one line a reader could paste into a shell.
std::string describeCommandLine(const std::vector<std::string>& arguments);

} // namespace vandrel::testing
