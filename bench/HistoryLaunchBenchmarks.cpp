// The real program (Vandrel PATH) opened on History from outside on a private X display, timed from the
// process start until the first page is painted, with its Git recorded, on two generated histories:
// - $VANDREL_LARGE_REPOS/history-300k: 300,000 commits with a commit-graph file, timed until the whole
//   screen settles;
// - $VANDREL_LARGE_REPOS/history-submodule: 30,000 commits of the same shape with a commit-graph file, a
//   few branches and tags and one submodule, whose `git submodule status` (Git's submodule script, which
//   starts several Git processes) is by far the slowest read of the launch; timed until the pixels of
//   the page's own area last changed before the screen settled (the sidebar goes on with the
//   submodules, which the page does not need).
// On each: first page painted at most 1.15 times the least a Qt program needs to show the first screen
// (below) plus the program's own `for-each-ref` (its first, run exactly as the program ran it) and
// `log -n 200 HEAD` (the program's first page read, with its fields, environment and folder, walking
// HEAD alone in Git's own order); printed beside it, the launch against an empty window's start plus
// the same two reads.
//
// The window opens on History because its data folder says so: a seeding run opens the repository,
// chooses History with Ctrl+2 as a user would, and keeps the data the program saved; each timed run
// starts with a fresh home holding a copy of it. A first timed run waits until all of the program's Git
// has ended and keeps the screen it then shows; each measured run ends only on that screen. A launch
// and its floor each swing by tens of percent from one start to the next on a shared machine, so the
// measured run and the floor are taken in alternating rounds, and the bound holds for the median of the
// rounds' ratios. Exits 1 when the bound is missed, 2 when the benchmark cannot run.
// VANDREL_BENCH_REPOSITORY=history-300k or history-submodule runs that history alone.
//
// The floor, timed the same way in each round at the same size and showing the first screen's text (the
// menu titles, the branches beside, the page's 200 rows) in the application's default font: one widget
// painting that text with QPainter, the least a Qt program needs to show it; and, printed only, a plain
// Qt window showing it in a menu bar and item views.
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/FirstScreenText.hpp"
#include "bench/ProgramLaunchBench.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using vandrel::bench::GitCall;

constexpr double firstPageBound = 1.15;
// Rounds of a measured launch and its floor, one after the other.
constexpr int rounds = 11;

// The first run of the references read.
const GitCall* referencesRead(const std::vector<GitCall>& calls) {
    for (const GitCall& call : calls) {
        if (call.subcommand() == "for-each-ref") {
            return &call;
        }
    }
    return nullptr;
}

// The program's first read of a history page: the first `log` with a page size that walks HEAD.
const GitCall* firstPageRead(const std::vector<GitCall>& calls) {
    for (const GitCall& call : calls) {
        if (call.subcommand() == "log" && call.hasArgument("HEAD") && call.hasArgument("-n")) {
            return &call;
        }
    }
    return nullptr;
}

// `log -n 200 HEAD` with the program's own fields: its first page read without the other references
// of its scope and without an ordering flag, so that Git lists HEAD's commits as its walk meets them.
GitCall headPageRead(const GitCall& firstPage) {
    GitCall head = firstPage;
    std::erase_if(head.arguments, [](const std::string& argument) {
        return argument == "--date-order" || argument == "--topo-order" || argument == "--branches" ||
               argument == "--remotes" || argument == "--tags";
    });
    return head;
}

// The first screen's text for the plain text window: the menus, the sidebar and HEAD's first 200 commits
// as the table's rows.
void writeFirstScreenText(const std::filesystem::path& repository, const std::filesystem::path& path) {
    const vandrel::bench::GitIn git(repository, vandrel::bench::gitEnvironment());
    std::string text = vandrel::bench::firstScreenChromeText(git);
    text += "H\tGraph\tDescription\tCommit\tAuthor\tDate\n";
    text += git({"log", "-n", "200", "--format=R%x09%x09%s%x09%h%x09%an%x09%ad",
                 "--date=format:%d %b %Y, %H:%M", "HEAD"});
    vandrel::bench::writeFile(path, text);
}

// Where the history table (its header and rows) is drawn in the program's 1280x760 window, from the
// window's top left corner; the sidebar beside it is left out.
constexpr vandrel::bench::ScreenRegion historyPage{.x = 245, .y = 78, .width = 510, .height = 665};

// Times the launches on one history and prints them; true when the bound held. `timesPageAlone`: the
// page is timed by when its own pixels last changed rather than by the whole screen settling.
bool benchRepository(const vandrel::bench::ProgramLaunchBench& bench, const std::string& name,
                     bool timesPageAlone) {
    const std::filesystem::path repository = vandrel::bench::largeRepository(name);
    if (!std::filesystem::exists(repository / ".git/objects/info/commit-graph") &&
        !std::filesystem::exists(repository / ".git/objects/info/commit-graphs")) {
        throw std::runtime_error(name + " has no commit-graph file");
    }
    if (timesPageAlone && !std::filesystem::exists(repository / ".gitmodules")) {
        throw std::runtime_error(name + " has no submodule; make it again with scripts/make-large-repo");
    }

    // The seed: History chosen once, saved by the program.
    const std::filesystem::path seed = bench.home(name + "-seed", std::nullopt);
    (void)vandrel::bench::launchFromOutside(
        bench.display(), vandrel::bench::OutsideLaunchOptions{
                             .program = vandrel::bench::ProgramLaunchBench::program(),
                             .arguments = {repository.string()},
                             .home = seed,
                             .afterSettling = [&] {
                                 vandrel::bench::pressChord(bench.display(), {"Control_L", "2"});
                                 // The window saves its presentation a moment after it changes.
                                 std::this_thread::sleep_for(std::chrono::seconds(1));
                             }});

    const vandrel::bench::OutsideLaunchResult reference =
        bench.launchProgram(repository, name + "-reference", seed, nullptr);
    vandrel::bench::ProgramLaunchBench::keepScreens(reference, "history-" + name + "-reference");
    const std::filesystem::path git = vandrel::bench::ProgramLaunchBench::realGit();
    const std::filesystem::path firstScreenText = bench.work() / (name + "-first-screen-text");
    writeFirstScreenText(repository, firstScreenText);
    vandrel::bench::LaunchRounds figures;
    std::vector<double> paintedWindows;
    std::vector<double> textWindows;
    std::vector<double> emptyWindows;
    std::vector<double> painted;
    std::vector<double> floors;
    std::vector<double> workEnds;
    const int roundCount = vandrel::bench::benchRounds(rounds);
    for (int round = 0; round < roundCount; ++round) {
        const vandrel::bench::OutsideLaunchResult run = bench.launchProgram(
            repository, name + "-measured-" + std::to_string(round), seed, &reference.finalFrame,
            timesPageAlone ? std::optional(historyPage) : std::nullopt);
        const double pagePainted = timesPageAlone ? run.regionSettled.value_or(run.settled) : run.settled;
        const GitCall* references = referencesRead(run.gitCalls);
        const GitCall* firstPage = firstPageRead(run.gitCalls);
        if (round == 0) {
            vandrel::bench::ProgramLaunchBench::keepScreens(run, "history-" + name + "-measured");
            std::printf("History of %s, window %dx%d, %zu Git runs:\n", repository.c_str(), run.windowWidth,
                        run.windowHeight, run.gitCalls.size());
            vandrel::bench::printGitCalls(run);
        }
        if (references == nullptr || firstPage == nullptr) {
            throw std::runtime_error("the program read no references or no history page: is the window "
                                     "on History?");
        }
        const GitCall page = headPageRead(*firstPage);
        if (round == 0) {
            std::printf("the floor's page read: %s\n", page.commandLine().c_str());
        }
        const double emptyWindow = bench.emptyWindowStart(run.windowWidth, run.windowHeight);
        const double referencesTime = vandrel::bench::replayGitCall(*references, git);
        const double pageTime = vandrel::bench::replayGitCall(page, git);
        const double paintedWindow =
            bench.paintedWindowStart(run.windowWidth, run.windowHeight, firstScreenText);
        const double textWindow = bench.textWindowStart(run.windowWidth, run.windowHeight, firstScreenText);
        const double floor = emptyWindow + referencesTime + pageTime;
        const double paintedFloor = paintedWindow + referencesTime + pageTime;
        const double textFloor = textWindow + referencesTime + pageTime;
        std::printf("round %d: first page painted %.3f s (first pixels %.3f s, the screen settled %.3f s, %d "
                    "screen changes); empty window %.3f s + git for-each-ref %.3f s + git log -n 200 HEAD "
                    "%.3f s = %.3f s; ratio %.3f\n",
                    round + 1, pagePainted, run.firstChange, run.settled, run.changes, emptyWindow,
                    referencesTime, pageTime, floor, pagePainted / floor);
        std::printf("  one widget painting the first screen's text %.3f s; the launch against it and the "
                    "two reads %.3f\n",
                    paintedWindow, pagePainted / paintedFloor);
        std::printf("  a plain Qt window with menus and views showing it %.3f s; the launch against it and "
                    "the two reads %.3f\n",
                    textWindow, pagePainted / textFloor);
        if (timesPageAlone) {
            for (const GitCall& call : run.gitCalls) {
                if (call.subcommand() == "submodule" && call.ended) {
                    std::printf("  git submodule status ended %.3f s, the page painted %+.3f s after it\n",
                                run.since(*call.ended), pagePainted - run.since(*call.ended));
                }
            }
        }
        if (run.changedAfterSettling) {
            std::printf("  the screen changed again at %.3f s while Git still ran\n",
                        *run.changedAfterSettling);
        }
        figures.ratios.push_back(pagePainted / floor);
        figures.paintedFloors.push_back(paintedFloor / floor);
        figures.paintedRatios.push_back(pagePainted / paintedFloor);
        figures.textFloors.push_back(textFloor / floor);
        figures.textRatios.push_back(pagePainted / textFloor);
        painted.push_back(pagePainted);
        floors.push_back(floor);
        paintedWindows.push_back(paintedWindow);
        textWindows.push_back(textWindow);
        emptyWindows.push_back(emptyWindow);
        workEnds.push_back(vandrel::bench::lastGitEnd(run));
    }
    const vandrel::bench::LaunchVerdict verdict = vandrel::bench::judgeLaunch(figures, firstPageBound);
    const std::string prefix = name + ": ";
    std::printf("%sfirst page painted, median of %d rounds: %.3f s, against a floor of %.3f s\n",
                prefix.c_str(), roundCount, vandrel::bench::median(painted), vandrel::bench::median(floors));
    std::printf("%sratio, median of the rounds' ratios %.3f (at most %.2f; rounds from %.3f to %.3f)%s\n",
                prefix.c_str(), verdict.ratio, firstPageBound, *std::ranges::min_element(figures.ratios),
                *std::ranges::max_element(figures.ratios),
                vandrel::bench::floorRatioMark(verdict.ratio, true, firstPageBound));
    std::printf("%sthe painted window, median %.3f s, and the plain Qt window with menus and views, median "
                "%.3f s, against the empty window's %.3f s; the launch against the painted window and the "
                "two reads, median of the rounds' ratios %.3f\n",
                prefix.c_str(), vandrel::bench::median(paintedWindows), vandrel::bench::median(textWindows),
                vandrel::bench::median(emptyWindows), verdict.paintedRatio);
    vandrel::bench::printTextFloorVerdict(prefix, verdict, firstPageBound, "the two reads");
    std::printf("%slaunch work ended, median %.3f s\n", prefix.c_str(), vandrel::bench::median(workEnds));
    return verdict.held;
}

} // namespace

int main() {
    const vandrel::ProgramLifetime lifetime;
    int status = 0;
    try {
        vandrel::bench::printMachineLoad("before the run");
        const vandrel::bench::ProgramLaunchBench bench;
        // $VANDREL_BENCH_REPOSITORY, when set, names the one history to run (for profiling one of them).
        const char* only = std::getenv("VANDREL_BENCH_REPOSITORY");
        const auto runs = [&](const char* name) { return only == nullptr || std::string_view(only) == name; };
        if (!runs("history-300k") && !runs("history-submodule")) {
            throw std::runtime_error("VANDREL_BENCH_REPOSITORY names no history of this benchmark");
        }
        bool held = true;
        if (runs("history-300k")) {
            held = benchRepository(bench, "history-300k", false) && held;
        }
        if (runs("history-submodule")) {
            held = benchRepository(bench, "history-submodule", true) && held;
        }
        vandrel::bench::printMachineLoad("after the run");
        if (!held) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
