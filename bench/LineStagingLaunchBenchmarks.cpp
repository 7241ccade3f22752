// The real program (Vandrel PATH) opened from outside on a private X display, with its Git recorded, on a
// generated repository whose one file has 100,000 lines, every tenth of them changed (10,000 hunks): the
// file chosen in the Working Copy list, a changed line of its diff given the keyboard focus, and the line
// staged with Space, as a click on its marker stages it. Timed from the key press to the settled screen
// (the last change of the pixels before they stay the same for a second and the program's Git has
// ended), against the three Git runs the stage needs, each as long as the program's own run took in its
// slot: the `git apply --cached` of the line, the `git status` and the `git diff` of the file after it.
// - the stage to the settled screen at most 1.5 times those three runs, for the median of the rounds'
//   ratios;
// - exactly one `git apply`, one `git status` and one `git diff` of the file after the key press, in
//   every round: the program's own write of the index is read by the status after the stage, and must
//   not bring another status and diff once the watcher reports it.
// Each round starts the program with a fresh home on the repository with nothing staged. Exits 1 when a
// bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_line_staging_launch   (VANDREL_BENCH_ROUNDS sets the rounds, 7 by default)
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BenchGit.hpp"
#include "bench/ProgramLaunchBench.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vandrel::bench::GitCall;
using Clock = std::chrono::steady_clock;

constexpr double stageBound = 1.5;
constexpr int lineCount = 100'000;
const std::string fileName = "big.txt";

// Where the program's 1280x760 window shows the list's one unstaged file, and a point inside the diff
// beside it, from the window's top left corner.
constexpr int listedFileX = 300;
constexpr int listedFileY = 245;
constexpr int diffX = 970;
constexpr int diffY = 400;

// The committed file, then every tenth of its lines changed in the working tree; the index refreshed a
// while after the file was written, as a user's would be.
void makeRepository(const vandrel::bench::GitIn& git) {
    git.init();
    vandrel::bench::writeNumberedLines(git.repository() / fileName, lineCount, false);
    git.commit("Lines");
    vandrel::bench::writeNumberedLines(git.repository() / fileName, lineCount, true);
    // Git compares whole seconds: an entry no older than its index is read again by every status.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    (void)git({"status", "--porcelain"});
}

std::vector<GitCall> runsAfter(const std::vector<GitCall>& calls, Clock::time_point from) {
    std::vector<GitCall> after;
    for (const GitCall& call : calls) {
        if (call.started >= from) {
            after.push_back(call);
        }
    }
    return after;
}

bool isApply(const GitCall& call) {
    return call.subcommand() == "apply";
}
bool isStatus(const GitCall& call) {
    return call.subcommand() == "status";
}
bool isFileDiff(const GitCall& call) {
    return call.subcommand() == "diff" && call.hasArgument(fileName) && !call.hasArgument("--cached");
}

// Seconds from the start to the end of a run that ended.
double runSeconds(const GitCall& call) {
    if (!call.ended) {
        throw std::runtime_error("a Git run of the stage never ended: " + call.commandLine());
    }
    return std::chrono::duration<double>(*call.ended - call.started).count();
}

const GitCall& firstOf(const std::vector<GitCall>& calls, bool (*kind)(const GitCall&), const char* what) {
    const auto found = std::ranges::find_if(calls, kind);
    if (found == calls.end()) {
        throw std::runtime_error(std::string("the stage ran no ") + what);
    }
    return *found;
}

} // namespace

int main() {
    const vandrel::ProgramLifetime lifetime;
    int status = 0;
    try {
        const int rounds = vandrel::bench::benchRounds(7);
        vandrel::bench::printMachineLoad("before the run");
        const vandrel::bench::ProgramLaunchBench bench(true, {"GIT_CONFIG_NOSYSTEM=1"});
        const std::filesystem::path repository = bench.work() / "line-staging";
        const vandrel::bench::GitIn git(repository, vandrel::bench::gitEnvironment());
        makeRepository(git);

        std::vector<double> ratios;
        std::vector<double> stages;
        std::vector<double> floors;
        bool countsHeld = true;
        for (int round = 0; round < rounds; ++round) {
            (void)git({"reset", "-q", "--", fileName});
            Clock::time_point pressed{};
            const vandrel::bench::OutsideLaunchResult run = vandrel::bench::launchFromOutside(
                bench.display(),
                vandrel::bench::OutsideLaunchOptions{
                    .program = vandrel::bench::ProgramLaunchBench::program(),
                    .arguments = {repository.string()},
                    .environment = {"GIT_CONFIG_NOSYSTEM=1"},
                    .home = bench.home("round-" + std::to_string(round), std::nullopt),
                    .recordingGitFolder = bench.recordingGitFolder(),
                    .focusesWindow = true,
                    .waitsForGit = true,
                    .steps = {[&] {
                                  const Clock::time_point sent = Clock::now();
                                  vandrel::bench::clickWindowAt(bench.display(), listedFileX, listedFileY);
                                  return sent;
                              },
                              [&] {
                                  const Clock::time_point sent = Clock::now();
                                  vandrel::bench::clickWindowAt(bench.display(), diffX, diffY);
                                  vandrel::bench::typeKeys(bench.display(), {"Down"});
                                  return sent;
                              },
                              [&] {
                                  pressed = vandrel::bench::typeKeys(bench.display(), {"space"});
                                  return pressed;
                              }}});
            vandrel::bench::ProgramLaunchBench::keepScreens(run, "line-staging-" + std::to_string(round));
            if (run.steps.size() != 3) {
                throw std::runtime_error("the launch did not take its steps");
            }
            if (run.windowWidth != 1280 || run.windowHeight != 760) {
                throw std::runtime_error("the window is not of the size the clicks are placed for");
            }
            const std::string staged = git({"diff", "--cached", "--numstat"});
            if (staged != "0\t1\t" + fileName + "\n" && staged != "1\t0\t" + fileName + "\n") {
                throw std::runtime_error("the key press did not stage one line: " + staged);
            }
            const std::vector<GitCall> after = runsAfter(run.gitCalls, pressed);
            const auto count = [&](bool (*kind)(const GitCall&)) {
                return std::ranges::count_if(after, kind);
            };
            const double floor = runSeconds(firstOf(after, isApply, "git apply")) +
                                 runSeconds(firstOf(after, isStatus, "git status")) +
                                 runSeconds(firstOf(after, isFileDiff, "git diff of the file"));
            const double stage = run.steps.back().settled();
            stages.push_back(stage);
            floors.push_back(floor);
            ratios.push_back(stage / floor);
            const bool held = count(isApply) == 1 && count(isStatus) == 1 && count(isFileDiff) == 1;
            countsHeld = countsHeld && held;
            std::printf("round %d: stage to the settled screen %.3f s (%d screen changes); git apply, status "
                        "and diff %.3f s; ratio %.3f; after the press %td apply, %td status, %td diff of "
                        "the file%s\n",
                        round + 1, stage, run.steps.back().changes, floor, ratios.back(), count(isApply),
                        count(isStatus), count(isFileDiff), held ? "" : "  (more than one each)");
            if (round == 0 || !held) {
                std::printf("  Git runs after the press, in seconds since it:\n");
                for (const GitCall& call : after) {
                    std::string line = call.commandLine();
                    if (line.size() > 140) {
                        line = line.substr(0, 137) + "...";
                    }
                    std::printf("    %7.3f-%7.3f  %s\n",
                                std::chrono::duration<double>(call.started - pressed).count(),
                                call.ended ? std::chrono::duration<double>(*call.ended - pressed).count()
                                           : -1.0,
                                line.c_str());
                }
            }
        }
        const double ratio = vandrel::bench::median(ratios);
        std::printf("%s, %d lines, every tenth changed: the three Git runs, median %.3f s\n",
                    fileName.c_str(), lineCount, vandrel::bench::median(floors));
        std::printf("stage one line to the settled screen: median %.3f s, median of the rounds' ratios %.3f "
                    "(at most %.2f; rounds from %.3f to %.3f)%s\n",
                    vandrel::bench::median(stages), ratio, stageBound, *std::ranges::min_element(ratios),
                    *std::ranges::max_element(ratios), ratio > stageBound ? "  OVER THE BOUND" : "");
        std::printf("one git apply, one git status and one git diff of the file per staged line in every "
                    "round: %s\n",
                    countsHeld ? "yes" : "no  OVER THE BOUND");
        vandrel::bench::printMachineLoad("after the run");
        if (ratio > stageBound || !countsHeld) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
