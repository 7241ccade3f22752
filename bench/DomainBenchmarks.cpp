// Hot paths of the domain layer: paths from Git's output are repaired for display and written to JSON
// in bulk (status of a large working tree, fingerprints of reviews).

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelPlatform/Text.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// Builds `count` distinct ASCII paths, since the index is part of each file name; the folders
// repeat after 97. Index 100, for instance, gives src/module-3/file-100.cpp.
std::vector<vandrel::RepositoryPath> makePaths(std::size_t count) {
    std::vector<vandrel::RepositoryPath> paths;
    paths.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        paths.push_back(vandrel::RepositoryPath::fromText("src/module-" + std::to_string(index % 97) +
                                                          "/file-" + std::to_string(index) + ".cpp"));
    }
    return paths;
}

// The input is all 'a', already valid UTF-8, so this times the case where nothing needs repair.
void repairValidText(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(vandrel::repairUTF8(text));
    }
    // One iteration handles range(0) bytes, which makes the 64-byte and 1 MiB runs comparable as
    // bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(repairValidText)->Arg(64)->Arg(1 << 20);

void encodePaths(benchmark::State& state) {
    // Built before the loop, so that only the encoding is timed.
    const auto paths = makePaths(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(vandrel::encodeJSONText(paths));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(encodePaths)->Arg(10'000);

void decodePaths(benchmark::State& state) {
    // The encoder's own output serves as input, made once outside the timed loop.
    const auto text = vandrel::encodeJSONText(makePaths(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        // Without DoNotOptimize the compiler could drop a decode whose result goes unused.
        benchmark::DoNotOptimize(vandrel::decodeJSONText<std::vector<vandrel::RepositoryPath>>(text));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(decodePaths)->Arg(10'000);

} // namespace
