// The real program (Vandrel PATH) opened on the generated 100,000-file tree with 15,000 changes
// ($VANDREL_LARGE_REPOS/status), timed from outside on a private X display from the process start until
// the Working Copy list is painted and the screen settles, with its Git recorded:
// - list painted at most 1.15 times an empty window's start plus one `git status` run exactly as the
//   program runs it;
// - exactly one status and one glance at the index (the `ls-files` of the LFS and .gitmodules paths) per
//   launch of an untouched tree;
// - the launch's last Git run ended within 1.2 times the list time.
// A first run waits until all of the program's Git has ended and keeps the screen it then shows (the
// list); each measured run ends only on that screen, never on the window's loading state. All start
// with a fresh home. A launch and its floor each swing by tens of percent from one start to the next on
// a shared machine, so measured runs and floors are taken in alternating rounds and the two ratios hold
// for the medians of the rounds' ratios; every round runs exactly one status and one glance. Exits 1
// when a bound is missed, 2 when the benchmark cannot run.
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/ProgramLaunchBench.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vandrel::bench::GitCall;

constexpr double listBound = 1.15;
constexpr double launchWorkBound = 1.2;
// Rounds of a measured launch and its floor, one after the other.
constexpr int rounds = 5;
constexpr std::string_view lfsPathspec = ":(top,attr:filter=lfs)";

std::vector<GitCall> statusRuns(const std::vector<GitCall>& calls) {
    std::vector<GitCall> found;
    for (const GitCall& call : calls) {
        if (call.subcommand() == "status") {
            found.push_back(call);
        }
    }
    return found;
}

int glanceCount(const std::vector<GitCall>& calls) {
    int count = 0;
    for (const GitCall& call : calls) {
        count += call.subcommand() == "ls-files" && call.hasArgument(lfsPathspec) ? 1 : 0;
    }
    return count;
}

} // namespace

int main() {
    const vandrel::ProgramLifetime lifetime;
    int status = 0;
    try {
        const std::filesystem::path repository = vandrel::bench::largeRepository("status");
        vandrel::bench::printMachineLoad("before the run");
        const vandrel::bench::ProgramLaunchBench bench;

        const vandrel::bench::OutsideLaunchResult reference =
            bench.launchProgram(repository, "reference", std::nullopt, nullptr);
        vandrel::bench::ProgramLaunchBench::keepScreens(reference, "working-copy-reference");
        if (statusRuns(reference.gitCalls).empty()) {
            throw std::runtime_error("the program ran no git status");
        }
        std::vector<double> listRatios;
        std::vector<double> workRatios;
        bool countsHeld = true;
        for (int round = 0; round < rounds; ++round) {
            const vandrel::bench::OutsideLaunchResult run = bench.launchProgram(
                repository, "measured-" + std::to_string(round), std::nullopt, &reference.finalFrame);
            const std::vector<GitCall> statuses = statusRuns(run.gitCalls);
            if (statuses.empty()) {
                throw std::runtime_error("the measured launch ran no git status");
            }
            if (round == 0) {
                vandrel::bench::ProgramLaunchBench::keepScreens(run, "working-copy-measured");
                std::printf("Working Copy of %s, window %dx%d, %zu Git runs:\n", repository.c_str(),
                            run.windowWidth, run.windowHeight, run.gitCalls.size());
                vandrel::bench::printGitCalls(run);
                std::printf("the floor's status: %s\n", statuses.front().commandLine().c_str());
            }
            const double emptyWindow = bench.emptyWindowStart(run.windowWidth, run.windowHeight);
            const double gitStatus = vandrel::bench::replayGitCall(
                statuses.front(), vandrel::bench::ProgramLaunchBench::realGit());
            const double floor = emptyWindow + gitStatus;
            const double workEnded = vandrel::bench::lastGitEnd(run);
            const int glances = glanceCount(run.gitCalls);
            listRatios.push_back(run.settled / floor);
            workRatios.push_back(workEnded / run.settled);
            countsHeld = countsHeld && statuses.size() == 1 && glances == 1;
            std::printf(
                "round %d: list painted %.3f s (first pixels %.3f s, %d screen changes); empty window "
                "%.3f s + git status %.3f s = %.3f s; ratio %.3f; git status runs %zu, index glances "
                "%d; launch work ended %.3f s, %.3f of the list time\n",
                round + 1, run.settled, run.firstChange, run.changes, emptyWindow, gitStatus, floor,
                listRatios.back(), statuses.size(), glances, workEnded, workRatios.back());
            if (run.changedAfterSettling) {
                std::printf("  the screen changed again at %.3f s while Git still ran\n",
                            *run.changedAfterSettling);
            }
        }
        const double listRatio = vandrel::bench::median(listRatios);
        const double workRatio = vandrel::bench::median(workRatios);
        std::printf("ratio, median of the rounds' ratios %.3f (at most %.2f; rounds from %.3f to %.3f)%s\n",
                    listRatio, listBound, *std::ranges::min_element(listRatios),
                    *std::ranges::max_element(listRatios), listRatio > listBound ? "  OVER THE BOUND" : "");
        std::printf("git status runs and index glances exactly 1 each in every round: %s\n",
                    countsHeld ? "yes" : "no  OVER THE BOUND");
        std::printf("launch work ended, median %.3f of the list time (at most %.2f)%s\n", workRatio,
                    launchWorkBound, workRatio > launchWorkBound ? "  OVER THE BOUND" : "");
        vandrel::bench::printMachineLoad("after the run");
        if (listRatio > listBound || !countsHeld || workRatio > launchWorkBound) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
