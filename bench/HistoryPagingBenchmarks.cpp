// History paging on the generated history of 1,000,000 commits ($VANDREL_LARGE_REPOS/history, by
// default /tmp/vandrel-large/history, made by scripts/make-large-repo), each against a bare posix_spawn
// of the very command line and environment the Git runner gives git:
//
//   (a) the first page of 200 through the runner against `git log -n 200`          (bound 1.15)
//   (b) every page of 200 through a history cursor against one `git log` of it all  (bound 1.50)
//   (c) for information: the first 20 pages by a growing --skip against the cursor
//   (d) the session's first loadMoreHistory(200) against `git log -n 200`            (bound 1.15)
//   (e) every page of 200 through the session against one `git log` of it all      (bound 1.50)
//   (f) scrolling to the end as a window asks while the user scrolls without a pause: pages growing
//       from 200 by HistoryPageGrowth, through the session, against one `git log` of it all
//                                                                                   (bound 1.15)
//   (g) a switch from HEAD to All History (1,000 branches spread over the history) until its page is
//       shown, against the walk-ordered `git log -n 200` of All History              (bound 1.50)
//
// Prints the times and ratios, and exits with 1 when a ratio is over its bound. The measured and the
// bare run alternate, so that a change in the machine's load falls on both alike.

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Repository/HistoryPageGrowth.hpp"
#include "bench/BareComparison.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchGit.hpp"
#include "bench/LargeRepository.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using vandrel::bench::BenchClock;
using vandrel::bench::Comparison;
using vandrel::bench::seconds;
using vandrel::bench::timed;
using vandrel::bench::timeRounds;
using namespace vandrel;

constexpr std::int64_t pageSize = 200;
constexpr int skipPagesCompared = 20;

// Set when a ratio is over its bound.
bool missedABound = false;

void report(const char* title, const char* measuredName, const char* bareName, const Comparison& comparison,
            double bound) {
    const double ratio = seconds(comparison.measured) / seconds(comparison.bare);
    missedABound = missedABound || (bound > 0 && ratio > bound);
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
        // A first page takes Git about two seconds on this history, and the same run varies by a
        // fifth from one moment to the next: five rounds of each side keep that off the ratio.
        const int rounds = bench::benchRounds(5);

        const ProcessEnvironment environment = bench::gitEnvironment();
        const std::filesystem::path git = bench::findGit(environment);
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
            std::getenv("VANDREL_BENCH_PARTS") ? std::getenv("VANDREL_BENCH_PARTS") : "abcdefg";
        const auto runs = [&parts](char part) { return parts.find(part) != std::string::npos; };

        // Warm the caches once.
        barePage();
        std::printf("history of %s\n\n", repository.c_str());

        if (runs('a')) {
            report("(a) first page of 200", "Git runner", "bare git log -n 200",
                   timeRounds(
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
                   timeRounds(1, pageThroughCursor, bareWhole), 1.5);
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
                   timeRounds(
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
                   timeRounds(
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

        if (runs('f')) {
            std::size_t sessionCount = 0;
            std::size_t pages = 0;
            report("(f) scrolling to the end with pages growing as the window asks for them", "session",
                   "bare git log (all)",
                   timeRounds(
                       1,
                       [&] {
                           const auto session = openSession();
                           HistoryPageGrowth growth;
                           pages = 0;
                           while (true) {
                               const auto now = HistoryPageGrowth::Clock::now();
                               const std::int64_t size = growth.nextPageSize(now);
                               const std::int64_t read = session->loadMoreHistory(size);
                               ++pages;
                               growth.notePageArrived(size, HistoryPageGrowth::Clock::now());
                               if (read < size) {
                                   break;
                               }
                           }
                           sessionCount = session->currentSnapshot().history.size();
                           session->close();
                       },
                       bareWhole),
                   1.15);
            std::printf("  %zu commits in the session's history, %zu pages\n\n", sessionCount, pages);
            if (sessionCount != wholeCount && wholeCount != 0) {
                throw std::runtime_error("the session read another number of commits");
            }
        }

        if (runs('g')) {
            HistoryRequest walkRequest = HistoryRequest::make(scope, pageSize, 0);
            walkRequest.order = HistoryOrder::walk;
            const GitRequest walkPage = GitRequest::history(walkRequest);
            const ProcessLaunch walkLaunch = executor->processLaunch(
                walkPage, *GitCommandSpecification::forRequest(walkPage), repositoryURL, backend, {});
            const auto bareWalkPage = [&] {
                if (recordCount(bench::runBare(walkLaunch)) != pageSize) {
                    throw std::runtime_error("the bare walk-ordered page is not full");
                }
            };
            const BenchClock::duration orderedPage = timed(barePage);
            Comparison switches;
            for (int round = 0; round < rounds; ++round) {
                // As in a window: the references are known from a refresh before the user switches.
                const auto session = openSession();
                static_cast<void>(session->refreshAll());
                static_cast<void>(session->selectHistoryScope(HistoryScope::head()));
                const auto measured = [&] {
                    const RepositorySnapshot shown = session->selectHistoryScope(scope);
                    if (shown.history.size() != static_cast<std::size_t>(pageSize)) {
                        throw std::runtime_error("the switch showed no full page");
                    }
                };
                switches += bench::timeRound(round, measured, bareWalkPage);
                session->close();
            }
            report("(g) a switch from HEAD to All History until its page is shown", "session switch",
                   "bare walk-ordered git log -n 200", switches, 1.5);
            std::printf("  for information: the bare date-ordered page %.3f s\n", seconds(orderedPage));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return missedABound ? 1 : 0;
}
