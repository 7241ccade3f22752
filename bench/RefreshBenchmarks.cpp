// A full refresh of a large repository (by default the 100,000-file working tree that
// scripts/make-large-repo leaves in $VANDREL_LARGE_REPOS/status) through a repository session, against
// the Git runs that refresh makes, started together through a bare posix_spawn with pipes, poll and
// waitpid and collected without decoding. The Git side is what the session ran: one refresh is made
// with the recording `git` (bench/RecordingGit.cpp) as the session's Git, and its command lines,
// working folders and environments are replayed with the real Git. The session's side includes the
// whole pipeline: the queue, the concurrent component reads, decoding, merging and publishing. The two
// sides alternate, and which goes first alternates too, so that a change in the machine's load falls
// on both alike. Prints the time per refresh of each and their ratio; exits 1 over the bound of 1.15, 2
// when the benchmark cannot run.
// Usage: vandrel_bench_refresh [--without-lfs] [repository]

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/GitCallLog.hpp"
#include "bench/LargeRepository.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::findGit;

using Clock = std::chrono::steady_clock;

constexpr int rounds = 15;
constexpr int warmUpRounds = 2;
constexpr double boundRatio = 1.15;

bool runsGitLFS(const std::filesystem::path& git, const vandrel::ProcessEnvironment& environment) {
    try {
        vandrel::bench::runBare({.executable = git,
                                 .arguments = {"lfs", "version"},
                                 .environment = environment,
                                 .workingDirectory = std::filesystem::temp_directory_path(),
                                 .standardOutputLimit = 1024 * 1024,
                                 .standardError = vandrel::CollectStandardError{.limit = 1024 * 1024}});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The commands together, as the refresh starts them; returns the bytes they printed.
std::size_t runBareRefresh(const std::vector<vandrel::ProcessLaunch>& launches) {
    std::vector<std::size_t> sizes(launches.size());
    std::vector<std::string> failures(launches.size());
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < launches.size(); ++index) {
        threads.emplace_back([&, index] {
            try {
                // The session checks the answers; here only the work of running Git counts.
                sizes[index] = vandrel::bench::runBareAsLaunched(launches[index], false).size();
            } catch (const std::exception& error) {
                failures[index] = error.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t index = 0; index < launches.size(); ++index) {
        if (!failures[index].empty()) {
            std::string command = "git";
            for (const std::string& argument : launches[index].arguments) {
                command += " " + argument;
            }
            throw std::runtime_error(command + ": " + failures[index]);
        }
    }
    std::size_t total = 0;
    for (const std::size_t size : sizes) {
        total += size;
    }
    return total;
}

// The Git runs of one full refresh, as a session on the recording `git` made them, to be started with
// the real Git `git`. The session runs the same refresh twice first, so the recorded one is like those
// timed.
std::vector<vandrel::ProcessLaunch> recordedRefresh(const std::filesystem::path& repository,
                                                    const std::shared_ptr<vandrel::GitCLIExecutor>& executor,
                                                    bool hasLFS, const std::filesystem::path& git) {
    const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-refresh-git");
    std::filesystem::copy_file(VANDREL_BENCH_RECORDING_GIT, folder.path() / "git");
    const std::shared_ptr<vandrel::RepositorySession> recorded = vandrel::RepositorySession::make(
        vandrel::FileURL::fromPath(repository.string()).value(),
        vandrel::GitBackendDescriptor::makeSystem(
            vandrel::FileURL::fromPath((folder.path() / "git").string()).value(), {2, 39, 0}, hasLFS),
        {.executor = executor});
    const vandrel::LocalRefreshRequest fullRefresh{.impact = vandrel::RepositoryRefreshImpact::full(),
                                                   .reasons = {},
                                                   .automatic = false,
                                                   .allowsDuringMutation = false};
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            std::filesystem::remove(folder.path() / "git-calls.log");
        }
        (void)recorded->requestLocalRefresh(fullRefresh);
    }
    recorded->close();
    std::vector<vandrel::ProcessLaunch> launches;
    for (const vandrel::bench::GitCall& call :
         vandrel::bench::readGitCallLog(folder.path() / "git-calls.log")) {
        launches.push_back(vandrel::bench::gitCallLaunch(call, git));
    }
    if (launches.empty()) {
        throw std::runtime_error("the session's refresh ran no git");
    }
    std::printf("the session's refresh runs:\n");
    for (const vandrel::ProcessLaunch& launch : launches) {
        std::string command = "  git";
        for (const std::string& argument : launch.arguments) {
            command += " " + argument;
        }
        std::printf("%s\n", command.c_str());
    }
    return launches;
}

double milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    // "--without-lfs" describes the Git as one without Git LFS: "git lfs ls-files" over 100,000 files
    // takes several times as long as everything else together and would hide the rest.
    bool withoutLFS = false;
    std::filesystem::path repository;
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--without-lfs") {
            withoutLFS = true;
        } else {
            repository = argv[index];
        }
    }
    try {
        if (repository.empty()) {
            repository = vandrel::bench::largeRepository("status");
        } else if (!std::filesystem::exists(repository / ".git")) {
            throw std::runtime_error(repository.string() + " is no repository; run scripts/make-large-repo");
        }
        const vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
        const std::filesystem::path git = findGit(environment);
        const bool hasLFS = !withoutLFS && runsGitLFS(git, environment);
        const vandrel::GitBackendDescriptor backend = vandrel::GitBackendDescriptor::makeSystem(
            vandrel::FileURL::fromPath(git.string()).value(), {2, 39, 0}, hasLFS);
        auto executor = std::make_shared<vandrel::GitCLIExecutor>(
            vandrel::GitCLIConfiguration{
                .maximumCollectedOutputBytes =
                    vandrel::GitCLIConfiguration::applicationMaximumCollectedOutputBytes,
                .automaticFetchTimeout = vandrel::GitCLIConfiguration::applicationAutomaticFetchTimeout},
            vandrel::GitCLIExecutor::ConfigurationWriteAccess{}, environment);
        const std::shared_ptr<vandrel::RepositorySession> session = vandrel::RepositorySession::make(
            vandrel::FileURL::fromPath(repository.string()).value(), backend, {.executor = executor});

        const vandrel::LocalRefreshRequest fullRefresh{.impact = vandrel::RepositoryRefreshImpact::full(),
                                                       .reasons = {},
                                                       .automatic = false,
                                                       .allowsDuringMutation = false};
        std::size_t changeCount = 0;
        const auto sessionRefresh = [&] {
            const vandrel::RepositorySnapshot snapshot = session->requestLocalRefresh(fullRefresh);
            if (!snapshot.refreshMetadata || !snapshot.refreshMetadata->failures.empty()) {
                throw std::runtime_error(
                    "the refresh failed: " +
                    (snapshot.refreshMetadata && !snapshot.refreshMetadata->failures.empty()
                         ? snapshot.refreshMetadata->failures.front().message
                         : std::string("no metadata")));
            }
            changeCount = snapshot.status.changes.size();
        };
        sessionRefresh();
        const std::vector<vandrel::ProcessLaunch> launches =
            recordedRefresh(repository, executor, hasLFS, git);
        for (int round = 0; round < warmUpRounds; ++round) {
            sessionRefresh();
            static_cast<void>(runBareRefresh(launches));
        }

        std::chrono::nanoseconds sessionTotal{0};
        std::chrono::nanoseconds bareTotal{0};
        std::vector<double> roundRatios;
        for (int round = 0; round < rounds; ++round) {
            std::chrono::nanoseconds timed{0};
            std::chrono::nanoseconds bare{0};
            const auto timeSession = [&] {
                const Clock::time_point start = Clock::now();
                sessionRefresh();
                timed = Clock::now() - start;
            };
            const auto timeBare = [&] {
                const Clock::time_point start = Clock::now();
                if (runBareRefresh(launches) == 0) {
                    throw std::runtime_error("git printed nothing");
                }
                bare = Clock::now() - start;
            };
            if (round % 2 == 0) {
                timeSession();
                timeBare();
            } else {
                timeBare();
                timeSession();
            }
            sessionTotal += timed;
            bareTotal += bare;
            roundRatios.push_back(static_cast<double>(timed.count()) / static_cast<double>(bare.count()));
        }
        session->close();
        std::sort(roundRatios.begin(), roundRatios.end());
        const double ratio =
            static_cast<double>(sessionTotal.count()) / static_cast<double>(bareTotal.count());
        std::printf("full refresh of %s (%zu changed entries, %zu Git processes), %d rounds each\n",
                    repository.c_str(), changeCount, launches.size(), rounds);
        std::printf("  session refresh    %8.1f ms per refresh\n", milliseconds(sessionTotal) / rounds);
        std::printf("  bare posix_spawn   %8.1f ms per refresh\n", milliseconds(bareTotal) / rounds);
        std::printf("  ratio %.3f (median of rounds %.3f), bound %.2f%s\n", ratio,
                    roundRatios[roundRatios.size() / 2], boundRatio,
                    ratio > boundRatio ? "  OVER THE BOUND" : "");
        return ratio > boundRatio ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
