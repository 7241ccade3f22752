#pragma once

#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

// What the runner's tests share: the git on PATH, a runner for a real repository, a work tree of either
// object format, and a private temporary folder the stash and tag preparations make their stores in.
namespace vandrel::preparation_testing {

inline FileURL url(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// The git found on PATH.
inline std::filesystem::path gitOnPath() {
    std::stringstream folders{
        std::string(ProcessEnvironment::capture().value("PATH").value_or("/usr/bin:/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "git";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("no git on PATH");
}

inline GitBackendDescriptor systemGit(const std::filesystem::path& executable = gitOnPath()) {
    return GitBackendDescriptor::makeSystem(url(executable), {2, 45, 0}, false);
}

inline ProcessEnvironment environmentOf(const testing::TemporaryRepository& repository) {
    ProcessEnvironment environment;
    for (const std::string& entry : repository.gitEnvironment()) {
        const std::size_t equals = entry.find('=');
        environment.set(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return environment;
}

inline GitCLIExecutor executorFor(ProcessEnvironment environment, std::int64_t outputCap = 134'217'728) {
    using namespace std::chrono_literals;
    return GitCLIExecutor(
        GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                            .maximumCollectedOutputBytes = outputCap,
                            .automaticFetchTimeout = 120s},
        {}, std::move(environment));
}

// The real runner with the repository's isolated Git environment.
inline GitCLIExecutor executorFor(const testing::TemporaryRepository& repository,
                                  std::int64_t outputCap = 134'217'728) {
    return executorFor(environmentOf(repository), outputCap);
}

inline std::string fileContents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// A work tree with one commit, made with the object format given ("sha1" or "sha256").
struct FormatRepository {
    testing::TemporaryRepository host = testing::TemporaryRepository::create();
    std::filesystem::path path;

    explicit FormatRepository(std::string_view format) : path(host.temporaryFolder() / "work") {
        host.git({"init", "-q", "-b", "main", "--object-format=" + std::string(format), path.string()});
        git({"config", "user.name", "Configured Name"});
        git({"config", "user.email", "configured@vandrel.invalid"});
        std::ofstream(path / "tracked.txt") << "base\n";
        std::ofstream(path / "other.txt") << "other\n";
        git({"add", "tracked.txt", "other.txt"});
        git({"commit", "-q", "-m", "base"});
    }

    std::string git(std::vector<std::string> arguments, std::string_view input = {}) const {
        arguments.insert(arguments.begin(), {"-C", path.string()});
        return host.git(arguments, input);
    }
    std::string revParse(const std::string& revision) const {
        return testing::trimmedLine(git({"rev-parse", revision}));
    }
};

// Points TMPDIR at a private folder while it lives, so a test can see every store a preparation
// made, and that none is left behind.
class ScopedTemporaryDirectory {
public:
    ScopedTemporaryDirectory() {
        if (const char* previous = std::getenv("TMPDIR")) {
            previous_ = previous;
        }
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~ScopedTemporaryDirectory() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    ScopedTemporaryDirectory(const ScopedTemporaryDirectory&) = delete;
    ScopedTemporaryDirectory& operator=(const ScopedTemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    // Whether no private store or index folder is there (test repositories may live beside them).
    bool holdsNoPrivateStore() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("vandrel-tag-object-") || name.starts_with("vandrel-stash-index.")) {
                return false;
            }
        }
        return true;
    }

private:
    testing::TemporaryFolder folder_;
    std::optional<std::string> previous_;
};

} // namespace vandrel::preparation_testing
