// Lane assignment of the history graph against the Git command whose output it lays out. For histories of
// 250,000, 500,000 and 1,000,000 commits with branches, merges and octopus merges, times
// `git log --all --topo-order --format='%H %P'` and the layout of its output two ways, and prints each
// layout's time as a ratio to Git's and how both grow with the history:
// - as the history table lays it out: a few hundred rows at a time, each page's rows dropped once the table
//   has packed them. This is the layout a user waits for; the program exits non-zero when it costs more
//   than a fifth of Git's time at any size.
// - the whole list at once, on memory fresh from the system, as the first layout after a read would run.
//   Its rows hold every edge's object ID (about 400 bytes a row), so most of its time is the kernel
//   supplying pages, which varies with the machine's memory and load; its ratio is shown, not bounded.
// The program also exits non-zero when the layout in pages grows clearly faster than the history from the
// smallest history to the largest (more than 5x for 4x the commits). Both layouts run the same lane
// assignment, so this catches its growth without the noise of the page supply.
//
// The repositories are generated once with `git fast-import` and kept in the data folder (the first
// argument, by default beside the build), each with its commit-graph file written as `git gc` would.

#include "TestSupport/RunGit.hpp"
#include "VandrelDomain/History/CommitGraphLayout.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

#ifndef VANDREL_BENCH_DATA_FOLDER
#define VANDREL_BENCH_DATA_FOLDER "bench-data"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t historySizes[] = {250'000, 500'000, 1'000'000};
constexpr int timedRuns = 5;
// The layout in pages takes a small part of a second, where the machine's other work weighs most: the
// best of more runs settles its growth.
constexpr int pagedRuns = 15;
constexpr double boundRatio = 0.2;
// From the smallest history to the largest, four times the commits: linear growth is 4x.
constexpr double growthBound = 5.0;
// The rows the history table lays out and packs at a time.
constexpr std::size_t tablePageRows = 512;

// A history the way a busy repository grows: a main line with several topic branches at a time, each
// started from the main line, committed to for a while and merged back (now and then three at once, and
// now and then taking the main line in along the way). Topics still open at the end keep their branches.
// The same seed gives the same history, so a smaller history is the start of a larger one.
std::string fastImportStream(std::size_t commitCount) {
    std::mt19937_64 random(20'231'114);
    const auto chance = [&random](double probability) {
        return std::uniform_real_distribution<double>(0, 1)(random) < probability;
    };
    const auto pick = [&random](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };

    struct Topic {
        std::size_t number = 0;
        std::size_t tip = 0; // mark of the newest commit
        std::size_t commits = 0;
    };
    std::vector<Topic> topics;
    std::size_t mainTip = 0;
    std::size_t topicCount = 0;
    std::string stream;
    stream.reserve(commitCount * 140);

    const auto addCommit = [&](std::size_t mark, const std::vector<std::size_t>& parents) {
        stream += "commit refs/heads/main\nmark :" + std::to_string(mark) +
                  "\ncommitter Vandrel Bench <bench@vandrel.invalid> " +
                  std::to_string(1'600'000'000 + mark) + " +0000\n";
        const std::string message = "Change " + std::to_string(mark) + "\n";
        stream += "data " + std::to_string(message.size()) + "\n" + message;
        for (std::size_t index = 0; index < parents.size(); ++index) {
            stream += (index == 0 ? "from :" : "merge :") + std::to_string(parents[index]) + "\n";
        }
        stream += "\n";
    };

    for (std::size_t mark = 1; mark <= commitCount; ++mark) {
        if (mainTip == 0) {
            addCommit(mark, {});
            mainTip = mark;
            continue;
        }
        if (topics.size() < 2 || (topics.size() < 8 && chance(0.04))) {
            topics.push_back({.number = ++topicCount, .tip = mark, .commits = 1});
            addCommit(mark, {mainTip});
            continue;
        }
        const double choice = std::uniform_real_distribution<double>(0, 1)(random);
        if (choice < 0.30) {
            addCommit(mark, {mainTip});
            mainTip = mark;
        } else if (choice < 0.90) {
            Topic& topic = topics[pick(topics.size())];
            addCommit(mark, {topic.tip});
            topic.tip = mark;
            ++topic.commits;
        } else if (choice < 0.985) {
            const std::size_t merged = pick(topics.size());
            addCommit(mark, {mainTip, topics[merged].tip});
            mainTip = mark;
            topics.erase(topics.begin() + static_cast<std::ptrdiff_t>(merged));
        } else if (choice < 0.99 && topics.size() >= 3) {
            std::shuffle(topics.begin(), topics.end(), random);
            addCommit(mark, {mainTip, topics[0].tip, topics[1].tip, topics[2].tip});
            mainTip = mark;
            topics.erase(topics.begin(), topics.begin() + 3);
        } else {
            Topic& topic = topics[pick(topics.size())];
            addCommit(mark, {topic.tip, mainTip});
            topic.tip = mark;
        }
    }
    stream += "reset refs/heads/main\nfrom :" + std::to_string(mainTip) + "\n\n";
    for (const Topic& topic : topics) {
        stream += "reset refs/heads/topic-" + std::to_string(topic.number) +
                  "\nfrom :" + std::to_string(topic.tip) + "\n\n";
    }
    return stream;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The repository of `commitCount` commits, generated the first time it is asked for. It is built under a
// temporary name and renamed when complete, so that an interrupted run never leaves a partial history.
fs::path historyRepository(const vandrel::testing::GitSandbox& sandbox, const fs::path& dataFolder,
                           std::size_t commitCount) {
    const fs::path repository = dataFolder / ("history-" + std::to_string(commitCount) + ".git");
    if (fs::exists(repository)) {
        return repository;
    }
    const fs::path building = dataFolder / ("history-" + std::to_string(commitCount) + ".building");
    fs::remove_all(building);
    fs::create_directories(building);
    std::printf("Generating a history of %zu commits in %s ...\n", commitCount, repository.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    vandrel::testing::git(sandbox, building, {"init", "--quiet", "--bare"});
    vandrel::testing::git(sandbox, building, {"fast-import", "--quiet"}, fastImportStream(commitCount));
    vandrel::testing::git(sandbox, building, {"commit-graph", "write", "--reachable"});
    fs::rename(building, repository);
    std::printf("  done in %.1f s\n", secondsSince(start));
    return repository;
}

// `git log --format='%H %P'` read back: the object ID and parents of each commit, nothing else.
std::vector<vandrel::CommitSummary> readCommitLines(std::string_view text) {
    std::vector<vandrel::CommitSummary> commits;
    commits.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    while (!text.empty()) {
        const std::size_t lineEnd = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(std::min(lineEnd + 1, text.size()));
        vandrel::CommitSummary& commit = commits.emplace_back();
        for (bool first = true; !line.empty(); first = false) {
            const std::size_t wordEnd = std::min(line.find(' '), line.size());
            vandrel::GitObjectID id{std::string(line.substr(0, wordEnd))};
            line.remove_prefix(std::min(wordEnd + 1, line.size()));
            if (first) {
                commit.objectID = std::move(id);
            } else {
                commit.parentIDs.push_back(std::move(id));
            }
        }
    }
    return commits;
}

struct ProcessTimes {
    double userSeconds = 0;
    double systemSeconds = 0;
    long pageFaults = 0;
};

ProcessTimes processTimes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return {.userSeconds = seconds(usage.ru_utime),
            .systemSeconds = seconds(usage.ru_stime),
            .pageFaults = usage.ru_minflt + usage.ru_majflt};
}

struct History {
    fs::path repository;
    std::vector<vandrel::CommitSummary> commits;

    // Each side's best run: the machine's other work only ever adds to a time.
    double gitSeconds = std::numeric_limits<double>::infinity();
    // As the history table lays out: page by page through a continuation.
    double pagedSeconds = std::numeric_limits<double>::infinity();
    // The whole list at once.
    double layoutSeconds = std::numeric_limits<double>::infinity();
    // Of the fastest layout: the time of its own work and of the kernel (almost all of it supplying fresh
    // pages for the rows, which costs more as the machine's free memory runs low), and how many pages it
    // touched first.
    double layoutUserSeconds = 0;
    double layoutSystemSeconds = 0;
    long layoutPageFaults = 0;
    double releaseSeconds = std::numeric_limits<double>::infinity();
    std::int64_t maximumLaneCount = 0;
    double averageLaneCount = 0;
};

const std::vector<std::string> logArguments = {"log", "--all", "--topo-order", "--format=%H %P"};

// Runs of different sizes take turns, so that a change in the machine's load falls on all of them alike.
void timeGit(const vandrel::testing::GitSandbox& sandbox, std::vector<History>& histories) {
    std::vector<std::string> outputs;
    for (const History& history : histories) {
        outputs.push_back(
            vandrel::testing::git(sandbox, history.repository, logArguments)); // warms the cache
    }
    for (int run = 0; run < timedRuns; ++run) {
        for (History& history : histories) {
            const auto start = Clock::now();
            const std::string output = vandrel::testing::git(sandbox, history.repository, logArguments);
            history.gitSeconds = std::min(history.gitSeconds, secondsSince(start));
        }
    }
    for (std::size_t index = 0; index < histories.size(); ++index) {
        histories[index].commits = readCommitLines(outputs[index]);
    }
}

// The history table's work without its packing: each page of rows is laid out below the lanes the pages
// before it left open, read in place from the list, and dropped before the next.
void timePagedLayout(std::vector<History>& histories) {
    for (int run = 0; run < pagedRuns; ++run) {
        for (History& history : histories) {
            const auto start = Clock::now();
            vandrel::CommitGraphLayoutContinuation continuation;
            std::size_t edgeCount = 0;
            for (std::size_t from = 0; from < history.commits.size(); from += tablePageRows) {
                vandrel::CommitGraphLayout page;
                continuation.append(history.commits, from,
                                    std::min(history.commits.size(), from + tablePageRows), page);
                for (const vandrel::CommitGraphRow& row : page.rows) {
                    edgeCount += row.passThroughEdges.size() + row.parentEdges.size();
                }
            }
            history.pagedSeconds = std::min(history.pagedSeconds, secondsSince(start));
            if (edgeCount == 0 && !history.commits.empty()) {
                throw std::runtime_error("the paged layout drew no edges");
            }
        }
    }
}

void timeLayout(std::vector<History>& histories) {
    for (int run = 0; run < timedRuns; ++run) {
        for (History& history : histories) {
            // Every size lays out on pages fresh from the system, as the first layout after a read does.
            // Without this, a layout whose row list falls under the allocator's largest mapping threshold
            // (32 MB, 250,000 rows) reuses the pages the run before it freed, while a larger one is mapped
            // anew at every run, and the sizes compare a warm run with a cold one.
            malloc_trim(0);
            const ProcessTimes before = processTimes();
            auto start = Clock::now();
            auto layout = vandrel::CommitGraphLayout::make(history.commits);
            const double seconds = secondsSince(start);
            const ProcessTimes after = processTimes();
            if (seconds < history.layoutSeconds) {
                history.layoutSeconds = seconds;
                history.layoutUserSeconds = after.userSeconds - before.userSeconds;
                history.layoutSystemSeconds = after.systemSeconds - before.systemSeconds;
                history.layoutPageFaults = after.pageFaults - before.pageFaults;
            }
            if (run == 0) {
                std::int64_t laneSum = 0;
                for (const vandrel::CommitGraphRow& row : layout.rows) {
                    laneSum += row.laneCount;
                }
                history.maximumLaneCount = layout.maximumLaneCount;
                history.averageLaneCount =
                    static_cast<double>(laneSum) / static_cast<double>(history.commits.size());
            }
            start = Clock::now();
            layout = {};
            history.releaseSeconds = std::min(history.releaseSeconds, secondsSince(start));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        const fs::path dataFolder = fs::absolute(argc > 1 ? argv[1] : VANDREL_BENCH_DATA_FOLDER);
        vandrel::testing::GitSandbox sandbox{.rootFolder = dataFolder,
                                             .time = vandrel::testing::initialCommitTime};
        vandrel::testing::prepareGitSandbox(sandbox);

        std::vector<History> histories;
        for (const std::size_t commitCount : historySizes) {
            histories.emplace_back().repository = historyRepository(sandbox, dataFolder, commitCount);
        }
        timeGit(sandbox, histories);
        timeLayout(histories);

        timePagedLayout(histories);

        bool missed = false;
        std::printf("\nCommit graph layout against git log --all --topo-order --format='%%H %%P' "
                    "(best of %d runs, %d in pages, bound %.1fx):\n",
                    timedRuns, pagedRuns, boundRatio);
        std::printf("  %9s %9s | %-27s | %-27s |\n", "", "", "in pages of 512 (the table)",
                    "all at once (no bound)");
        std::printf("  %9s %9s | %9s %7s %-9s | %9s %7s %-9s | %7s %7s %7s %7s %8s %9s %9s\n", "commits",
                    "git ms", "ms", "ratio", "", "ms", "ratio", "", "ns/row", "user ms", "sys ms", "faults",
                    "free ms", "max lanes", "avg lanes");
        for (const History& history : histories) {
            const double pagedRatio = history.pagedSeconds / history.gitSeconds;
            const double ratio = history.layoutSeconds / history.gitSeconds;
            missed = missed || pagedRatio > boundRatio;
            std::printf(
                "  %9zu %9.1f | %9.1f %6.3fx %-9s | %9.1f %6.3fx %-9s | %7.0f %7.1f %7.1f %7ld %8.1f %9lld "
                "%9.2f\n",
                history.commits.size(), history.gitSeconds * 1e3, history.pagedSeconds * 1e3, pagedRatio,
                pagedRatio <= boundRatio ? "within" : "OVER THE BOUND", history.layoutSeconds * 1e3, ratio,
                "", history.layoutSeconds * 1e9 / static_cast<double>(history.commits.size()),
                history.layoutUserSeconds * 1e3, history.layoutSystemSeconds * 1e3, history.layoutPageFaults,
                history.releaseSeconds * 1e3, static_cast<long long>(history.maximumLaneCount),
                history.averageLaneCount);
        }
        std::printf("Growth from one size to the next (2.00x is linear):\n");
        for (std::size_t index = 1; index < histories.size(); ++index) {
            const History& smaller = histories[index - 1];
            const History& larger = histories[index];
            std::printf(
                "  %zu -> %zu commits: git %.2fx, in pages %.2fx, at once %.2fx (its own work %.2fx)\n",
                smaller.commits.size(), larger.commits.size(), larger.gitSeconds / smaller.gitSeconds,
                larger.pagedSeconds / smaller.pagedSeconds, larger.layoutSeconds / smaller.layoutSeconds,
                larger.layoutUserSeconds / smaller.layoutUserSeconds);
        }
        const History& smallest = histories.front();
        const History& largest = histories.back();
        const double commitGrowth =
            static_cast<double>(largest.commits.size()) / static_cast<double>(smallest.commits.size());
        const double pagedGrowth = largest.pagedSeconds / smallest.pagedSeconds;
        const double growth = largest.layoutSeconds / smallest.layoutSeconds;
        const bool superlinear = pagedGrowth > growthBound;
        std::printf("  %zu -> %zu commits (%.0fx): in pages %.2fx (bound %.1fx) %s, at once %.2fx\n",
                    smallest.commits.size(), largest.commits.size(), commitGrowth, pagedGrowth, growthBound,
                    superlinear ? "OVER THE BOUND" : "within", growth);
        if (missed || superlinear) {
            std::printf("A bound was missed.\n");
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "commit graph benchmark failed: %s\n", error.what());
        return 2;
    }
}
