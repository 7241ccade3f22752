#pragma once

// What the benchmarks that time a layer of the program against the bare Git it runs share: the measured
// side and the bare side take turns, and which goes first alternates, so that a change in the machine's
// load falls on both alike and neither always runs on a warmer cache.

#include "bench/BareSpawn.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel::bench {

// The time each side took.
struct Comparison {
    BenchClock::duration measured{};
    BenchClock::duration bare{};

    Comparison& operator+=(const Comparison& other) {
        measured += other.measured;
        bare += other.bare;
        return *this;
    }
};

// Round `round` of the two: the measured side first in even rounds, the bare side first in odd ones.
inline Comparison timeRound(int round, const std::function<void()>& measured,
                            const std::function<void()>& bare) {
    Comparison times;
    if (round % 2 == 0) {
        times.measured = timed(measured);
        times.bare = timed(bare);
    } else {
        times.bare = timed(bare);
        times.measured = timed(measured);
    }
    return times;
}

// `rounds` rounds of the two, summed.
inline Comparison timeRounds(int rounds, const std::function<void()>& measured,
                             const std::function<void()>& bare) {
    Comparison total;
    for (int round = 0; round < rounds; ++round) {
        total += timeRound(round, measured, bare);
    }
    return total;
}

// One command run `runs` times through the layer under test (`measured` returns its output) and as many
// times bare, started as the runner starts it (runBareAsLaunched of `launch`), one of each in turn with
// the order alternating as the rounds do, after 20 warm-up runs of each. A run takes about a millisecond:
// the machine's load, which on a shared machine swings by several percent from one tenth of a second to
// the next, then falls on both alike, where blocks of runs each met a different load. Every run must
// print what the first bare run printed. Prints the time per run of each and their ratio, with the
// median of the pairs' ratios; returns whether the ratio is within `bound`.
template <class Measured>
[[nodiscard]] bool compareRunByRun(const std::string& title, const char* measuredName,
                                   const Measured& measured, const ProcessLaunch& launch, int runs,
                                   double bound) {
    const std::string expected = runBareAsLaunched(launch);
    for (int index = 0; index < 20; ++index) {
        (void)measured();
        (void)runBareAsLaunched(launch);
    }
    const auto checked = [&expected](const auto& run) {
        return [&run, &expected] {
            if (run() != expected) {
                throw std::runtime_error("unexpected output");
            }
        };
    };
    const auto bare = [&] { return runBareAsLaunched(launch); };
    Comparison total;
    std::vector<double> pairRatios;
    pairRatios.reserve(static_cast<std::size_t>(runs));
    for (int round = 0; round < runs; ++round) {
        const Comparison times = timeRound(round, checked(measured), checked(bare));
        total += times;
        pairRatios.push_back(static_cast<double>(times.measured.count()) /
                             static_cast<double>(times.bare.count()));
    }
    const double ratio =
        static_cast<double>(total.measured.count()) / static_cast<double>(total.bare.count());
    const auto microsecondsPerRun = [runs](BenchClock::duration time) {
        return std::chrono::duration<double, std::micro>(time).count() / runs;
    };
    std::printf("%s, %d runs each\n", title.c_str(), runs);
    std::printf("  %-18s %8.1f us per run\n", measuredName, microsecondsPerRun(total.measured));
    std::printf("  %-18s %8.1f us per run\n", "bare posix_spawn", microsecondsPerRun(total.bare));
    std::printf("  ratio %.3f (median of pairs %.3f), bound %.2f%s\n", ratio, median(pairRatios), bound,
                ratio > bound ? "  OVER THE BOUND" : "");
    return ratio <= bound;
}

} // namespace vandrel::bench
