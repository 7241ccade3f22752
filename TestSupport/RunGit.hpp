#pragma once

#include "TestSupport/RunProcess.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::testing {

/// The fixed identity every test commit is made with.
inline constexpr std::string_view testUserName = "Vandrel Tester";
inline constexpr std::string_view testUserEmail = "tester@vandrel.invalid";
/// 2023-11-14 22:13:20 UTC; commit dates count on from here so commit IDs are the same on every run.
inline constexpr std::int64_t initialCommitTime = 1'700'000'000;

/// Where a test's git lives: `rootFolder` is the temporary folder that git must neither configure
/// itself from nor look above for repositories; `time` is the author and committer date.
struct GitSandbox {
    std::filesystem::path rootFolder;
    std::int64_t time = initialCommitTime;

    /// HOME for git; its `.gitconfig` is the only global configuration git reads.
    std::filesystem::path homeFolder() const { return rootFolder / "home"; }
    std::filesystem::path globalConfigurationFile() const { return homeFolder() / ".gitconfig"; }
};

/// Creates the home folder and writes the global configuration every test git runs with.
void prepareGitSandbox(const GitSandbox& sandbox);

/// The inherited environment without any GIT_* variable or user configuration location, plus a fixed
/// identity, date, locale and configuration isolated inside the sandbox.
std::vector<std::string> isolatedGitEnvironment(const GitSandbox& sandbox);

/// A git command that failed; the message names the command line, the folder, the status and stderr.
class GitCommandError : public std::runtime_error {
public:
    GitCommandError(std::vector<std::string> arguments, const std::filesystem::path& workingDirectory,
                    ProcessResult result);

    const std::vector<std::string>& arguments() const { return arguments_; }
    const ProcessResult& result() const { return result_; }

private:
    std::vector<std::string> arguments_;
    ProcessResult result_;
};

/// Runs `git arguments...` in the sandbox and returns how it ended, failed or not.
ProcessResult tryGit(const GitSandbox& sandbox, const std::filesystem::path& workingDirectory,
                     const std::vector<std::string>& arguments, std::string_view standardInput = {});

/// Runs `git arguments...` in the sandbox and returns its stdout; throws GitCommandError on failure.
std::string git(const GitSandbox& sandbox, const std::filesystem::path& workingDirectory,
                const std::vector<std::string>& arguments, std::string_view standardInput = {});

/// `text` without its trailing line feeds: the value of a one-line git answer.
std::string trimmedLine(std::string text);

} // namespace vandrel::testing
