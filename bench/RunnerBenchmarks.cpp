// 1,000 runs of `git rev-parse --verify HEAD` in a temporary repository through the Git runner (a
// `recoveryObjectID` read of HEAD: request dispatch, environment, process, decoding), against the same
// command line with the same environment through a bare posix_spawn with pipes, poll and waitpid.
// Prints the time per run of each and their ratio; the runner should stay within 1.05 of the bare
// spawn. The two kinds of run alternate in blocks, so that a change in the machine's load falls on
// both alike.

#include "GitCLI/Environment/GitProcessEnvironment.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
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

void runOrThrow(const vandrel::ProcessLaunch& launch) {
    if (!vandrel::runProcess(launch).termination.succeeded()) {
        throw std::runtime_error("git setup failed");
    }
}

// Git started as the runner starts it, with every argument but the launch at its default.
std::string runBare(const vandrel::ProcessLaunch& launch) {
    return vandrel::bench::runBareAsLaunched(launch);
}

struct Runner {
    vandrel::GitCLIExecutor& executor;
    vandrel::GitRequest request;
    vandrel::FileURL repositoryURL;
    vandrel::GitBackendDescriptor backend;

    std::string operator()(const vandrel::ProcessLaunch&) const {
        const vandrel::GitResponse response = executor.execute(request, repositoryURL, backend, {});
        return std::get<vandrel::GitResponse::ObjectID>(response.value()).objectID.rawValue + "\n";
    }
};

template <class Run>
std::chrono::nanoseconds timeBlock(const Run& run, const vandrel::ProcessLaunch& launch,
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
        const auto setup = [&](std::vector<std::string> arguments) {
            runOrThrow({.executable = git,
                        .arguments = std::move(arguments),
                        .environment = environment,
                        .workingDirectory = repository,
                        .standardOutputLimit = 1024 * 1024,
                        .standardError = vandrel::CollectStandardError{.limit = 1024 * 1024}});
        };
        setup({"init", "-q"});
        setup({"commit", "-q", "--allow-empty", "-m", "bench"});

        vandrel::GitCLIExecutor executor(
            vandrel::GitCLIConfiguration{
                .maximumCollectedOutputBytes =
                    vandrel::GitCLIConfiguration::applicationMaximumCollectedOutputBytes,
                .automaticFetchTimeout = vandrel::GitCLIConfiguration::applicationAutomaticFetchTimeout},
            {}, environment);
        const vandrel::GitBackendDescriptor backend = vandrel::GitBackendDescriptor::makeSystem(
            vandrel::FileURL::fromPath(git.string()).value(), {2, 45, 0}, false);
        const Runner runner{
            .executor = executor,
            .request = vandrel::GitRequest::recoveryObjectID(vandrel::RecoveryObjectIDRequest::head()),
            .repositoryURL = vandrel::FileURL::fromPath(repository.string() + "/").value(),
            .backend = backend};

        // The bare side runs the very command line and environment the runner gives Git.
        const vandrel::ProcessLaunch revParse{
            .executable = git,
            .arguments = {"rev-parse", "--verify", "HEAD"},
            .environment = vandrel::makeGitEnvironment(
                {.configuration = executor.configuration,
                 .inherited = environment,
                 .backend = backend,
                 .disablesOptionalLocks = true,
                 .credentialInteractionPolicy = vandrel::CredentialInteractionPolicy::silent,
                 .isLocalOnly = true}),
            .workingDirectory = repository,
            .standardOutputLimit = 1024 * 1024,
            .standardError = vandrel::CollectStandardError{.limit = 1024 * 1024}};
        const std::string expected = runBare(revParse);
        for (int index = 0; index < 20; ++index) {
            static_cast<void>(runner(revParse));
            runBare(revParse);
        }

        std::chrono::nanoseconds runnerTotal{0};
        std::chrono::nanoseconds bareTotal{0};
        std::vector<double> blockRatios;
        for (int block = 0; block < totalRuns / runsPerBlock; ++block) {
            // Which goes first alternates, so neither always runs on a warmer cache.
            std::chrono::nanoseconds timed{0};
            std::chrono::nanoseconds bare{0};
            if (block % 2 == 0) {
                timed = timeBlock(runner, revParse, expected);
                bare = timeBlock(runBare, revParse, expected);
            } else {
                bare = timeBlock(runBare, revParse, expected);
                timed = timeBlock(runner, revParse, expected);
            }
            runnerTotal += timed;
            bareTotal += bare;
            blockRatios.push_back(static_cast<double>(timed.count()) / static_cast<double>(bare.count()));
        }
        std::sort(blockRatios.begin(), blockRatios.end());
        const double ratio =
            static_cast<double>(runnerTotal.count()) / static_cast<double>(bareTotal.count());
        std::printf("git rev-parse --verify HEAD, %d runs each\n", totalRuns);
        std::printf("  Git runner         %8.1f us per run\n", microsecondsPerRun(runnerTotal, totalRuns));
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
