// A file-system event stream on a tree the size of a large repository: 100,000 files in 10,000
// folders (100 top folders, each with 99 folders inside, 10 files in every folder). Every start walks
// and watches every folder, so its time is what a repository waits for before its first change can
// be seen.

#include "VandrelPlatform/FileSystemEventStream.hpp"
#include "bench/BenchGit.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path& tree() {
    static fs::path root;
    return root;
}

void BM_StartOnLargeTree(benchmark::State& state) {
    for (auto _ : state) {
        vandrel::FileSystemEventStream stream({tree().native()}, std::chrono::milliseconds(150),
                                              [](const auto&) {});
        if (!stream.start()) {
            state.SkipWithError("start failed (the inotify watch limit may be too low)");
            return;
        }
        state.PauseTiming();
        stream.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartOnLargeTree)->Unit(benchmark::kMillisecond)->Iterations(5);

// Stopping gives every watch back to the kernel.
void BM_StopOnLargeTree(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        vandrel::FileSystemEventStream stream({tree().native()}, std::chrono::milliseconds(150),
                                              [](const auto&) {});
        if (!stream.start()) {
            state.SkipWithError("start failed (the inotify watch limit may be too low)");
            return;
        }
        state.ResumeTiming();
        stream.stop();
    }
}
BENCHMARK(BM_StopOnLargeTree)->Unit(benchmark::kMillisecond)->Iterations(5);

// From writing a file in a deep folder to its delivery, after a quiet period.
void BM_FirstChangeToDelivery(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable delivered;
    bool seen = false;
    const std::string target = (tree() / "top-57" / "folder-42" / "file-3.txt").native();
    vandrel::FileSystemEventStream stream({tree().native()}, std::chrono::milliseconds(150),
                                          [&](const std::vector<vandrel::FileSystemEvent>& events) {
                                              std::lock_guard lock(mutex);
                                              for (const auto& event : events) {
                                                  seen = seen || event.path == target;
                                              }
                                              delivered.notify_all();
                                          });
    if (!stream.start()) {
        state.SkipWithError("start failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::lock_guard lock(mutex);
            seen = false;
        }
        // Longer than the latency, so that every change comes after a quiet period.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.ResumeTiming();
        std::ofstream(target) << "changed";
        std::unique_lock lock(mutex);
        delivered.wait(lock, [&] { return seen; });
    }
}
BENCHMARK(BM_FirstChangeToDelivery)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto started = std::chrono::steady_clock::now();
    tree() = vandrel::bench::makeLargeTree("vandrel-bench-events");
    std::printf("generated 100,000 files in 10,000 folders in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto removing = std::chrono::steady_clock::now();
    fs::remove_all(tree());
    std::printf("removed the tree in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - removing).count());
    return 0;
}
