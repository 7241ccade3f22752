// 1,000 runs of `git rev-parse HEAD` in a temporary repository through the process layer, against the
// same runs through a bare posix_spawn with pipes, poll and waitpid. Prints the time per run of each
// and their ratio; the layer should stay within 1.05 of the bare spawn. The two kinds of run alternate
// in blocks, so that a change in the machine's load falls on both alike.

#include "VandrelPlatform/Process.hpp"
#include "bench/BareSpawn.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::findGit;

using Clock = std::chrono::steady_clock;

constexpr int totalRuns = 1000;
constexpr int runsPerBlock = 50;
constexpr double boundRatio = 1.05;

vandrel::ProcessLaunch gitLaunch(const std::filesystem::path& git, const std::filesystem::path& repository,
                                 const vandrel::ProcessEnvironment& environment,
                                 std::vector<std::string> arguments) {
    return {.executable = git,
            .arguments = std::move(arguments),
            .environment = environment,
            .workingDirectory = repository,
            .standardOutputLimit = 1024 * 1024,
            .standardError = vandrel::CollectStandardError{.limit = 1024 * 1024}};
}

std::string runThroughLayer(const vandrel::ProcessLaunch& launch) {
    vandrel::ProcessResult result = vandrel::runProcess(launch);
    if (!result.termination.succeeded()) {
        throw std::runtime_error("git failed: " + result.standardError);
    }
    return std::move(result.standardOutput);
}

// Git started as the runner starts it, with every argument but the launch at its default.
std::string runBare(const vandrel::ProcessLaunch& launch) {
    return vandrel::bench::runBareAsLaunched(launch);
}

template <class Run>
std::chrono::nanoseconds timeBlock(Run run, const vandrel::ProcessLaunch& launch,
                                   const std::string& expected) {
    const Clock::time_point start = Clock::now();
    for (int index = 0; index < runsPerBlock; ++index) {
        if (run(launch) != expected) {
            throw std::runtime_error("unexpected output");
        }
    }
    return Clock::now() - start;
}

double microsecondsPerRun(std::chrono::nanoseconds total, int runs) {
    return std::chrono::duration<double, std::micro>(total).count() / runs;
}

} // namespace

int main() {
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "vandrel-bench-XXXXXX").string();
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path repository = folderTemplate;
    int status = 0;
    try {
        vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
        environment.set("HOME", repository.string());
        environment.set("GIT_CONFIG_NOSYSTEM", "1");
        environment.set("GIT_AUTHOR_NAME", "Bench");
        environment.set("GIT_AUTHOR_EMAIL", "bench@vandrel.invalid");
        environment.set("GIT_COMMITTER_NAME", "Bench");
        environment.set("GIT_COMMITTER_EMAIL", "bench@vandrel.invalid");
        const std::filesystem::path git = findGit(environment);
        runThroughLayer(gitLaunch(git, repository, environment, {"init", "-q"}));
        runThroughLayer(
            gitLaunch(git, repository, environment, {"commit", "-q", "--allow-empty", "-m", "bench"}));

        const vandrel::ProcessLaunch revParse =
            gitLaunch(git, repository, environment, {"rev-parse", "HEAD"});
        const std::string expected = runBare(revParse);
        for (int index = 0; index < 20; ++index) {
            runThroughLayer(revParse);
            runBare(revParse);
        }

        std::chrono::nanoseconds layerTotal{0};
        std::chrono::nanoseconds bareTotal{0};
        std::vector<double> blockRatios;
        for (int block = 0; block < totalRuns / runsPerBlock; ++block) {
            // Which goes first alternates, so neither always runs on a warmer cache.
            std::chrono::nanoseconds layer{0};
            std::chrono::nanoseconds bare{0};
            if (block % 2 == 0) {
                layer = timeBlock(runThroughLayer, revParse, expected);
                bare = timeBlock(runBare, revParse, expected);
            } else {
                bare = timeBlock(runBare, revParse, expected);
                layer = timeBlock(runThroughLayer, revParse, expected);
            }
            layerTotal += layer;
            bareTotal += bare;
            blockRatios.push_back(static_cast<double>(layer.count()) / static_cast<double>(bare.count()));
        }
        std::sort(blockRatios.begin(), blockRatios.end());
        const double ratio = static_cast<double>(layerTotal.count()) / static_cast<double>(bareTotal.count());
        std::printf("git rev-parse HEAD, %d runs each\n", totalRuns);
        std::printf("  process layer      %8.1f us per run\n", microsecondsPerRun(layerTotal, totalRuns));
        std::printf("  bare posix_spawn   %8.1f us per run\n", microsecondsPerRun(bareTotal, totalRuns));
        std::printf("  ratio %.3f (median of blocks %.3f), bound %.2f%s\n", ratio,
                    blockRatios[blockRatios.size() / 2], boundRatio,
                    ratio > boundRatio ? "  OVER THE BOUND" : "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(repository, ignored);
    return status;
}
