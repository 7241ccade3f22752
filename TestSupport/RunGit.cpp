#include "TestSupport/RunGit.hpp"

#include <fstream>
#include <unistd.h>
#include <utility>

namespace vandrel::testing {

namespace {

/// Inherited variables that would let the developer's machine reach into a test's git.
bool isInheritedGitSetting(std::string_view entry) {
    static constexpr std::string_view replaced[] = {
        "GIT_", // GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE, GIT_CONFIG_PARAMETERS and the rest
        "HOME=", "XDG_CONFIG_HOME=", "EMAIL=", "LC_ALL=", "LANG=", "LANGUAGE=",
    };
    for (const std::string_view prefix : replaced) {
        if (entry.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

void prepareGitSandbox(const GitSandbox& sandbox) {
    std::filesystem::create_directories(sandbox.homeFolder());
    std::ofstream file(sandbox.globalConfigurationFile(), std::ios::binary | std::ios::trunc);
    // gc.autoDetach: a background gc could still be writing when the temporary folder is removed.
    // protocol.file.allow: tests add submodules from local paths, which git refuses by default.
    file << "[init]\n\tdefaultBranch = main\n"
            "[gc]\n\tautoDetach = false\n"
            "[protocol \"file\"]\n\tallow = always\n";
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + sandbox.globalConfigurationFile().string());
    }
}

std::vector<std::string> isolatedGitEnvironment(const GitSandbox& sandbox) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!isInheritedGitSetting(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    const std::string date = "@" + std::to_string(sandbox.time) + " +0000";
    const std::string home = sandbox.homeFolder().string();
    const std::initializer_list<std::string> settings = {
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "GIT_CONFIG_NOSYSTEM=1",
        "GIT_CONFIG_GLOBAL=" + sandbox.globalConfigurationFile().string(),
        // Git never looks above the sandbox for a repository, so a stray command in a folder that
        // is not a repository fails instead of finding one around /tmp.
        "GIT_CEILING_DIRECTORIES=" + sandbox.rootFolder.string(),
        "GIT_AUTHOR_NAME=" + std::string(testUserName),
        "GIT_AUTHOR_EMAIL=" + std::string(testUserEmail),
        "GIT_COMMITTER_NAME=" + std::string(testUserName),
        "GIT_COMMITTER_EMAIL=" + std::string(testUserEmail),
        "GIT_AUTHOR_DATE=" + date,
        "GIT_COMMITTER_DATE=" + date,
        "GIT_TERMINAL_PROMPT=0",
        // A command that unexpectedly wants an editor accepts the prepared text instead of waiting.
        "GIT_EDITOR=true",
        "LC_ALL=C",
    };
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

GitCommandError::GitCommandError(std::vector<std::string> arguments,
                                 const std::filesystem::path& workingDirectory, ProcessResult result)
    : std::runtime_error(describeCommandLine(arguments) + " (in " + workingDirectory.string() +
                         ") failed with " + result.describeStatus() + ": " + result.standardError),
      arguments_(std::move(arguments)), result_(std::move(result)) {}

ProcessResult tryGit(const GitSandbox& sandbox, const std::filesystem::path& workingDirectory,
                     const std::vector<std::string>& arguments, std::string_view standardInput) {
    std::vector<std::string> commandLine{"git"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    return runProcess(commandLine, workingDirectory, isolatedGitEnvironment(sandbox), standardInput);
}

std::string git(const GitSandbox& sandbox, const std::filesystem::path& workingDirectory,
                const std::vector<std::string>& arguments, std::string_view standardInput) {
    ProcessResult result = tryGit(sandbox, workingDirectory, arguments, standardInput);
    if (!result.succeeded()) {
        std::vector<std::string> commandLine{"git"};
        commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
        throw GitCommandError(std::move(commandLine), workingDirectory, std::move(result));
    }
    return std::move(result.standardOutput);
}

std::string trimmedLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

} // namespace vandrel::testing
