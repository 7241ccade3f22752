// The repository watcher on a repository the size of a large project: 100,000 files in 10,000 folders
// (100 top folders, each with 99 folders inside, 10 files in every folder). Measures, side by side in
// one run, the watcher's start against a plain recursive `find` of the same folders, and counts the
// events a burst of 10,000 writes produces: at most one per latency window it took to deliver them, and
// one more. Exits 1 over that, 2 when the watch cannot start.

#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BenchGit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using vandrel::bench::treeFoldersPerTopFolder;
using vandrel::bench::treeTopFolderCount;

constexpr int burstSize = 10'000;
constexpr int rounds = 5;
constexpr double latency = 0.15;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path makeRepository() {
    const fs::path root = vandrel::bench::makeLargeTree("vandrel-bench-watcher");
    if (std::system(("git init --quiet '" + root.native() + "'").c_str()) != 0) {
        std::abort();
    }
    return root;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    const vandrel::ProgramLifetime lifetime;
    const auto generating = Clock::now();
    const fs::path root = makeRepository();
    std::printf("generated 100,000 files in 10,000 folders in %.1f s\n", secondsSince(generating));

    const vandrel::FileURL url = vandrel::FileURL::fromPath(root.native()).value();
    const auto roots = vandrel::RepositoryWatchRoots::resolve(url);
    const vandrel::RepositoryFileWatcher watcher(latency);

    // Alternating, so that both see the same cache and machine load.
    std::vector<double> findTimes;
    std::vector<double> startTimes;
    const std::string find = "find '" + root.native() + "' -type d > /dev/null";
    for (int round = 0; round < rounds; ++round) {
        const auto findStart = Clock::now();
        if (std::system(find.c_str()) != 0) {
            std::abort();
        }
        findTimes.push_back(secondsSince(findStart));
        const auto watchStart = Clock::now();
        {
            auto stream = watcher.watch(roots);
            startTimes.push_back(secondsSince(watchStart));
            if (auto event = stream.tryNext();
                event && std::holds_alternative<vandrel::RepositoryWatchEvent::Failed>(event->value)) {
                std::printf("the watch failed to start (the inotify watch limit may be too low)\n");
                return 2;
            }
        }
    }
    std::printf("find -type d: %.1f ms, watcher start: %.1f ms (medians of %d), ratio %.2f\n",
                median(findTimes) * 1000, median(startTimes) * 1000, rounds,
                median(startTimes) / median(findTimes));

    auto stream = watcher.watch(roots);
    const auto burstStart = Clock::now();
    for (int index = 0; index < burstSize; ++index) {
        const fs::path folder =
            root / ("top-" + std::to_string(index % treeTopFolderCount)) /
            ("folder-" + std::to_string(index / treeTopFolderCount % treeFoldersPerTopFolder));
        std::ofstream(folder / ("burst-" + std::to_string(index))) << index;
    }
    const double burstSeconds = secondsSince(burstStart);
    std::size_t seen = 0;
    int events = 0;
    bool rescan = false;
    while (seen < static_cast<std::size_t>(burstSize) && !rescan) {
        const auto event = stream.next();
        if (!event) {
            break;
        }
        ++events;
        if (const auto* changed = std::get_if<vandrel::RepositoryWatchEvent::Changed>(&event->value)) {
            seen += changed->impact.worktreePaths ? changed->impact.worktreePaths->size() : burstSize;
        } else {
            rescan = true;
        }
    }
    const double deliveredSeconds = secondsSince(burstStart);
    const int windows = 1 + static_cast<int>(deliveredSeconds / latency) + 1;
    std::printf("burst of %d writes took %.2f s; %d events until all were delivered after %.2f s "
                "(latency %.2f s: at most %d windows)%s%s\n",
                burstSize, burstSeconds, events, deliveredSeconds, latency, windows,
                rescan ? ", ended by a rescan" : "", events > windows ? "  OVER THE BOUND" : "");
    stream.cancel();
    fs::remove_all(root);
    return events > windows ? 1 : 0;
}
