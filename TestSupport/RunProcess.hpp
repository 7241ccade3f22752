#pragma once

#include <filesystem>
#include <string>
#include <string_view>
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

/// The arguments joined into one line a reader could paste into a shell.
std::string describeCommandLine(const std::vector<std::string>& arguments);

} // namespace vandrel::testing
