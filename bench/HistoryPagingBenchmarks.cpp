// History paging on the generated history of 1,000,000 commits ($VANDREL_LARGE_REPOS/history, by
// default /tmp/vandrel-large/history, made by scripts/make-large-repo), each against a bare posix_spawn
// of the very command line and environment the Git runner gives git:
//
//   (a) the first page of 200 through the runner against `git log -n 200`          (bound 1.15)
//   (b) every page of 200 through a history cursor against one `git log` of it all  (bound 1.50)
//   (c) for information: the first 20 pages by a growing --skip against the cursor
//   (d) the session's first loadMoreHistory(200) against `git log -n 200`            (bound 1.15)
//   (e) every page of 200 through the session against one `git log` of it all      (bound 1.50)
//
// Prints the times and ratios. The measured and the bare run alternate, so that a change in the
// machine's load falls on both alike.

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/LargeRepository.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using vandrel::bench::BenchClock;
using vandrel::bench::findGit;
using vandrel::bench::seconds;
using vandrel::bench::timed;
using namespace vandrel;

constexpr std::int64_t pageSize = 200;
constexpr int skipPagesCompared = 20;

struct Comparison {
    BenchClock::duration measured{};
    BenchClock::duration bare{};
};

// `rounds` of each, alternating which goes first.
Comparison compare(int rounds, const std::function<void()>& measured, const std::function<void()>& bare) {
    Comparison total;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            total.measured += timed(measured);
            total.bare += timed(bare);
        } else {
            total.bare += timed(bare);
            total.measured += timed(measured);
        }
    }
    return total;
}

void report(const char* title, const char* measuredName, const char* bareName, const Comparison& comparison,
            double bound) {
    const double ratio = seconds(comparison.measured) / seconds(comparison.bare);
    std::printf("%s\n  %-34s %9.3f s\n  %-34s %9.3f s\n  ratio %.3f", title, measuredName,
                seconds(comparison.measured), bareName, seconds(comparison.bare), ratio);
    if (bound > 0) {
        std::printf(", bound %.2f%s", bound, ratio > bound ? "  OVER THE BOUND" : "");
    }
    std::printf("\n");
    std::fflush(stdout);
}

std::size_t recordCount(const std::string& output) {
    std::size_t count = 0;
    for (const char byte : output) {
        count += byte == '\x1e' ? 1 : 0;
    }
    return count;
}

} // namespace

int main() {
    // The session's tasks run on the shared worker pool, which lives as long as this.
    const ProgramLifetime lifetime;
    try {
        const std::filesystem::path repository = bench::largeRepository("history");
        const int rounds = bench::benchRounds(2);

        ProcessEnvironment environment = ProcessEnvironment::capture();
        environment.set("GIT_CONFIG_NOSYSTEM", "1");
        environment.set("GIT_CONFIG_GLOBAL", "/dev/null");
        const std::filesystem::path git = findGit(environment);
        auto executor = bench::applicationExecutor(environment);
        const GitBackendDescriptor backend =
            GitBackendDescriptor::makeSystem(FileURL::fromPath(git.string()).value(), {2, 45, 0}, false);
        const FileURL repositoryURL = FileURL::fromPath(repository.string() + "/").value();
        const HistoryScope scope = HistoryScope::allHistory();

        // The bare side runs exactly the process the runner would start.
        const GitRequest firstPage = GitRequest::history(HistoryRequest::make(scope, pageSize, 0));
        const ProcessLaunch pageLaunch = executor->processLaunch(
            firstPage, *GitCommandSpecification::forRequest(firstPage), repositoryURL, backend, {});
        const ProcessLaunch wholeLaunch = executor->processLaunch(
            firstPage, GitCommandSpecification::forHistoryStream(scope, 0), repositoryURL, backend, {});
        const auto barePage = [&] {
            if (recordCount(bench::runBare(pageLaunch)) != pageSize) {
                throw std::runtime_error("the bare page is not full");
            }
        };
        std::size_t wholeCount = 0;
        const auto bareWhole = [&] { wholeCount = recordCount(bench::runBare(wholeLaunch)); };

        // VANDREL_BENCH_PARTS picks parts by letter ("de": only the session's); all by default.
        const std::string parts =
            std::getenv("VANDREL_BENCH_PARTS") ? std::getenv("VANDREL_BENCH_PARTS") : "abcde";
        const auto runs = [&parts](char part) { return parts.find(part) != std::string::npos; };

        // Warm the caches once.
        barePage();
        std::printf("history of %s\n\n", repository.c_str());

        if (runs('a')) {
            report("(a) first page of 200", "Git runner", "bare git log -n 200",
                   compare(
                       rounds,
                       [&] {
                           const GitResponse response =
                               executor->execute(firstPage, repositoryURL, backend, {});
                           if (std::get<GitResponse::History>(response.value()).commits.size() != pageSize) {
                               throw std::runtime_error("the page is not full");
                           }
                       },
                       barePage),
                   1.15);
        }

        std::size_t cursorCount = 0;
        const auto pageThroughCursor = [&] {
            const std::unique_ptr<HistoryCursor> cursor =
                executor->openHistoryCursor(scope, 0, repositoryURL, backend);
            cursorCount = 0;
            while (true) {
                const std::size_t read = cursor->next(pageSize, {}).size();
                cursorCount += read;
                if (read < static_cast<std::size_t>(pageSize)) {
                    break;
                }
            }
        };
        if (runs('b')) {
            report("(b) every page of 200 through the history cursor", "history cursor", "bare git log (all)",
                   compare(1, pageThroughCursor, bareWhole), 1.5);
            std::printf("  %zu commits through the cursor, %zu records from git\n\n", cursorCount,
                        wholeCount);
            if (cursorCount != wholeCount) {
                throw std::runtime_error("the cursor read another number of commits");
            }
        }

        if (runs('c')) {
            const BenchClock::duration bySkip = timed([&] {
                for (int page = 0; page < skipPagesCompared; ++page) {
                    static_cast<void>(executor->execute(
                        GitRequest::history(HistoryRequest::make(scope, pageSize, page * pageSize)),
                        repositoryURL, backend, {}));
                }
            });
            const BenchClock::duration byCursor = timed([&] {
                const std::unique_ptr<HistoryCursor> cursor =
                    executor->openHistoryCursor(scope, 0, repositoryURL, backend);
                for (int page = 0; page < skipPagesCompared; ++page) {
                    static_cast<void>(cursor->next(pageSize, {}));
                }
            });
            std::printf(
                "(c) the first %d pages of 200, for information\n  %-34s %9.3f s\n  %-34s %9.3f s\n\n",
                skipPagesCompared, "one request per page (--skip)", seconds(bySkip), "history cursor",
                seconds(byCursor));
        }

        const auto openSession = [&] {
            return RepositorySession::make(repositoryURL, backend, {.executor = executor});
        };
        if (runs('d')) {
            report("(d) the session's first loadMoreHistory(200)", "session", "bare git log -n 200",
                   compare(
                       rounds,
                       [&] {
                           const auto session = openSession();
                           if (session->loadMoreHistory(pageSize) != pageSize) {
                               throw std::runtime_error("the session's page is not full");
                           }
                           session->close();
                       },
                       barePage),
                   1.15);
        }

        if (runs('e')) {
            std::size_t sessionCount = 0;
            report("(e) every page of 200 through the session", "session", "bare git log (all)",
                   compare(
                       1,
                       [&] {
                           const auto session = openSession();
                           while (session->loadMoreHistory(pageSize) == pageSize) {
                           }
                           sessionCount = session->currentSnapshot().history.size();
                           session->close();
                       },
                       bareWhole),
                   1.5);
            std::printf("  %zu commits in the session's history\n", sessionCount);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
