// The real program (Vandrel PATH) opened on the generated 100,000-file tree with 15,000 changes
// ($VANDREL_LARGE_REPOS/status), timed from outside on a private X display from the process start until
// the Working Copy list is painted and the screen settles, with its Git recorded:
// - list painted at most 1.15 times an empty window's start plus one `git status` run exactly as the
//   program runs it;
// - exactly one status and one glance at the index (the `ls-files` of the LFS and .gitmodules paths) per
//   launch of an untouched tree;
// - the launch's last Git run ended within 1.2 times the list time.
// A first run waits until all of the program's Git has ended and keeps the screen it then shows (the
// list); the measured run ends only on that screen, never on the window's loading state. Both start
// with a fresh home. Exits 1 when a bound is missed, 2 when the benchmark cannot run.
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/ProgramLaunchBench.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vandrel::bench::GitCall;

constexpr double listBound = 1.15;
constexpr double launchWorkBound = 1.2;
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
        const vandrel::bench::OutsideLaunchResult run =
            bench.launchProgram(repository, "measured", std::nullopt, &reference.finalFrame);
        vandrel::bench::ProgramLaunchBench::keepScreens(run, "working-copy-measured");
        const double emptyWindow = bench.emptyWindowStart(run.windowWidth, run.windowHeight);
        const std::vector<GitCall> statuses = statusRuns(run.gitCalls);
        if (statuses.empty()) {
            throw std::runtime_error("the measured launch ran no git status");
        }
        const double gitStatus =
            vandrel::bench::replayGitCall(statuses.front(), vandrel::bench::ProgramLaunchBench::realGit());

        const double floor = emptyWindow + gitStatus;
        const double listRatio = run.settled / floor;
        const double workEnded = vandrel::bench::lastGitEnd(run);
        const double workRatio = workEnded / run.settled;
        const int glances = glanceCount(run.gitCalls);
        std::printf("Working Copy of %s, window %dx%d, %zu Git runs:\n", repository.c_str(), run.windowWidth,
                    run.windowHeight, run.gitCalls.size());
        vandrel::bench::printGitCalls(run);
        std::printf("list painted %.3f s from the start (first pixels %.3f s, %d screen changes)\n",
                    run.settled, run.firstChange, run.changes);
        if (run.changedAfterSettling) {
            std::printf("  the screen changed again at %.3f s while Git still ran\n",
                        *run.changedAfterSettling);
        }
        std::printf("empty window %.3f s + %s %.3f s = %.3f s\n", emptyWindow,
                    statuses.front().commandLine().c_str(), gitStatus, floor);
        std::printf("ratio %.3f (at most %.2f)%s\n", listRatio, listBound,
                    listRatio > listBound ? "  OVER THE BOUND" : "");
        std::printf("git status runs %zu, index glances %d (exactly 1 each)%s\n", statuses.size(), glances,
                    statuses.size() != 1 || glances != 1 ? "  OVER THE BOUND" : "");
        std::printf("launch work ended %.3f s, ratio to the list time %.3f (at most %.2f)%s\n", workEnded,
                    workRatio, launchWorkBound, workRatio > launchWorkBound ? "  OVER THE BOUND" : "");
        vandrel::bench::printMachineLoad("after the run");
        if (listRatio > listBound || statuses.size() != 1 || glances != 1 || workRatio > launchWorkBound) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
