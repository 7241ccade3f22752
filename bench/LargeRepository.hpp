#pragma once

// What the benchmarks on the generated large repositories share: where they are, how many rounds to
// time, and a runner set up as the application sets it up.

#include "GitCLI/Runner/GitCLIExecutor.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vandrel::bench {

// $VANDREL_LARGE_REPOS/<name>, by default /tmp/vandrel-large/<name>, made by scripts/make-large-repo.
// Made absolute: the benchmarks hand it to programs and to Git running in other folders.
inline std::filesystem::path largeRepository(const std::string& name) {
    const char* large = std::getenv("VANDREL_LARGE_REPOS");
    const std::filesystem::path repository = std::filesystem::absolute(
        std::filesystem::path(large != nullptr && *large != '\0' ? large : "/tmp/vandrel-large") / name);
    // Bare repositories hold HEAD at the top, working trees in ".git".
    if (!std::filesystem::exists(repository / "HEAD") &&
        !std::filesystem::exists(repository / ".git" / "HEAD")) {
        throw std::runtime_error("no " + name + " repository at " + repository.string() +
                                 "; make it with scripts/make-large-repo");
    }
    return repository;
}

// $VANDREL_BENCH_ROUNDS, or `fallback`.
inline int benchRounds(int fallback) {
    const char* rounds = std::getenv("VANDREL_BENCH_ROUNDS");
    return rounds != nullptr ? std::atoi(rounds) : fallback;
}

// The runner with the application's output cap and automatic-fetch time limit.
inline std::shared_ptr<GitCLIExecutor> applicationExecutor(const ProcessEnvironment& environment) {
    return std::make_shared<GitCLIExecutor>(
        GitCLIConfiguration{.maximumCollectedOutputBytes =
                                GitCLIConfiguration::applicationMaximumCollectedOutputBytes,
                            .automaticFetchTimeout = GitCLIConfiguration::applicationAutomaticFetchTimeout},
        GitCLIExecutor::ConfigurationWriteAccess{}, environment);
}

// A fresh folder under the temporary directory named "<prefix>-XXXXXX", removed with everything in it.
class TemporaryBenchFolder {
public:
    explicit TemporaryBenchFolder(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        path_ = pattern;
    }
    ~TemporaryBenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryBenchFolder(const TemporaryBenchFolder&) = delete;
    TemporaryBenchFolder& operator=(const TemporaryBenchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace vandrel::bench
