// The History section on the generated history of 300,000 commits (scripts/make-large-repo
// history-300k, under $VANDREL_LARGE_REPOS), offscreen, side by side in one run with the programs a user
// would otherwise run on it (its launch is timed from outside, from the process start, by
// vandrel_bench_history_launch):
// - scrolling from the first commit to the last (page after page, each asked for by the table as its
//   end comes into view) until the last row is painted, against `git log --date-order --decorate=full`
//   with the history format over the whole history: at most 1.15 times, for the median of five rounds'
//   ratios, each scroll in a window of its own between two runs of that log (against their mean);
// - resident memory of this whole process at the end below tig's after loading the same history, and
//   the memory each loaded commit costs (resident memory above the figure before scrolling, divided
//   by the rows loaded) as the scroll passes 100,000 and 300,000 rows and at its end.
// VANDREL_BENCH_HISTORY names another generated repository and VANDREL_BENCH_HISTORY_COMMITS its
// number of commits (scripts/make-large-repo history: 1,000,000 commits).
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelPlatform/MemoryAllocator.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/History/HistoryView.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"
#include "bench/MemoryBreakdown.hpp"
#include "bench/TerminalProgram.hpp"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::median;
using vandrel::bench::seconds;
using vandrel::bench::spinUntil;
using Clock = std::chrono::steady_clock;

std::size_t commitCount = 300'000;

// When the table's viewport was first painted with rows, and the row count of its latest paint.
class TablePaints final : public QObject {
public:
    explicit TablePaints(vandrel::HistoryTableView& table) : table_(table) {
        table.viewport()->installEventFilter(this);
    }
    std::optional<Clock::time_point> firstRows;
    Clock::time_point last{};
    int lastRowCount = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const int rows = table_.model()->rowCount();
            last = Clock::now();
            lastRowCount = rows;
            if (rows > 0 && !firstRows) {
                firstRows = last;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    vandrel::HistoryTableView& table_;
};

struct TigRun {
    // Until the first screen of commits is drawn.
    double firstPage = 0;
    // Until the whole history is loaded (the screen quiet for a second, not counted).
    double loaded = 0;
    long residentKilobytes = 0;
};

// `tig` (its main view) in a 200x50 terminal. Its first page is drawn when the subject of the 41st
// newest commit has appeared on the screen; it has loaded the history once the screen has been quiet
// for a second after that.
TigRun runTig(const std::filesystem::path& repository, bool waitsForWholeHistory) {
    const vandrel::bench::TerminalRun run = vandrel::bench::runInTerminal(
        repository, {"tig"}, std::to_string(commitCount - 40),
        waitsForWholeHistory ? std::optional(std::chrono::milliseconds(1000)) : std::nullopt,
        "tig never showed its first page");
    return TigRun{
        .firstPage = run.markShown, .loaded = run.lastOutput, .residentKilobytes = run.residentKilobytes};
}

// One window's History section over a repository, offscreen.
struct HistoryWindow {
    vandrel::VandrelTheme theme;
    QWidget host;
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;
    vandrel::HistoryView* view = nullptr;
    std::unique_ptr<TablePaints> paints;

    // `hasLFS`: whether the Git has LFS, found once before, as the application's discovery does.
    HistoryWindow(const std::filesystem::path& repository, const std::filesystem::path& git,
                  const vandrel::ProcessEnvironment& environment, bool hasLFS) {
        theme.attach(&host);
        host.resize(1200, 900);
        session = vandrel::bench::openSession(repository, git, environment, hasLFS);
        store = vandrel::RepositoryStore::make(vandrel::RepositoryStoreConfiguration{.session = session});
        store->selectSection(vandrel::RepositorySection::history);
        store->start();
        view = new vandrel::HistoryView(store, &host);
        view->resize(host.size());
        paints = std::make_unique<TablePaints>(*view->table());
        host.show();
    }
    ~HistoryWindow() { session->close(); }
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;
};

// Rounds of the scroll from the first commit to the last, and the bound on the median of their ratios.
constexpr int scrollRounds = 5;
constexpr double scrollBound = 1.15;

void awaitFirstPage(HistoryWindow& window) {
    if (!spinUntil([&] {
            return window.paints->firstRows.has_value() && !window.store->isHistoryScopeLoading() &&
                   window.store->snapshot().history.size() >= 200;
        })) {
        throw std::runtime_error("the first page was never painted");
    }
}

struct ScrollRun {
    double seconds = 0;
    std::size_t pages = 0;
    int rows = 0;
};

// Scrolls the table to its end page after page until the last row is painted; with `marks`, notes the
// resident memory as the loaded rows first pass 100,000, 300,000 and 1,000,000.
ScrollRun scrollToOldest(HistoryWindow& window, std::vector<std::pair<std::size_t, long>>* marks) {
    vandrel::HistoryTableView& table = *window.view->table();
    const auto scrollStarted = Clock::now();
    ScrollRun run;
    std::size_t nextMark = 100'000;
    while (window.store->hasMoreHistory()) {
        table.scrollToBottom();
        const std::size_t before = window.store->snapshot().history.size();
        if (!spinUntil([&] {
                return (window.store->snapshot().history.size() > before ||
                        !window.store->hasMoreHistory()) &&
                       !window.store->isLoadingMoreHistory() &&
                       table.model()->rowCount() == static_cast<int>(window.store->snapshot().history.size());
            })) {
            throw std::runtime_error("a page never arrived");
        }
        ++run.pages;
        if (const std::size_t loaded = window.store->snapshot().history.size();
            marks != nullptr && loaded >= nextMark) {
            marks->emplace_back(loaded, vandrel::bench::statusKilobytes(::getpid(), "VmRSS"));
            nextMark = nextMark == 100'000 ? 300'000 : nextMark == 300'000 ? 1'000'000 : SIZE_MAX;
        }
    }
    table.scrollToBottom();
    run.rows = table.model()->rowCount();
    if (!spinUntil(
            [&] { return window.paints->lastRowCount == run.rows && window.paints->last > scrollStarted; },
            std::chrono::seconds(10))) {
        throw std::runtime_error("the last row was never painted");
    }
    run.seconds = seconds(window.paints->last - scrollStarted);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    // As the application's main does.
    vandrel::configureMemoryAllocator();
    const vandrel::bench::OffscreenApplication application(argc, argv);
    int status = 0;
    try {
        const char* named = std::getenv("VANDREL_BENCH_HISTORY");
        const std::filesystem::path withGraph =
            vandrel::bench::largeRepository(named != nullptr && *named != '\0' ? named : "history-300k");
        if (const char* commits = std::getenv("VANDREL_BENCH_HISTORY_COMMITS"); commits != nullptr) {
            commitCount = static_cast<std::size_t>(std::atoll(commits));
        }
        const vandrel::ProcessEnvironment environment = vandrel::bench::gitEnvironment();
        const std::filesystem::path git = vandrel::bench::findGit(environment);
        const bool hasLFS = vandrel::bench::gitHasLFS(git);
        std::printf("machine load before the run: ");
        std::fflush(stdout);
        (void)std::system("cut -d' ' -f1-3 /proc/loadavg");

        // (b) Scrolling from the first commit to the last against the whole history read bare.
        const vandrel::HistoryScope scope = vandrel::HistoryScope::allHistory();
        const vandrel::GitRequest request =
            vandrel::GitRequest::history(vandrel::HistoryRequest::make(scope, 200, 0));
        const auto executor = vandrel::bench::applicationExecutor(environment);
        const vandrel::ProcessLaunch whole =
            executor->processLaunch(request, vandrel::GitCommandSpecification::forHistoryStream(scope, 0),
                                    vandrel::FileURL::fromPath(withGraph.string() + "/").value(),
                                    vandrel::GitBackendDescriptor::makeSystem(
                                        vandrel::FileURL::fromPath(git.string()).value(), {2, 39, 0}, false),
                                    {});
        // The whole history read bare before the first scroll and after each: each scroll is held to
        // the mean of the reads on either side of it, and the bound to the median of the rounds' ratios.
        std::vector<double> bare;
        const auto readWhole = [&] {
            bare.push_back(seconds(vandrel::bench::timed([&] { vandrel::bench::drainBare(whole); })));
        };
        readWhole();

        // The first round's window also gives the memory figures; the later rounds only time the scroll,
        // each in a window of its own made once the one before has gone.
        std::optional<HistoryWindow> window;
        window.emplace(withGraph, git, environment, hasLFS);
        awaitFirstPage(*window);
        const long residentBeforeScroll = vandrel::bench::statusKilobytes(::getpid(), "VmRSS");
        vandrel::bench::printMemoryBreakdown("before scrolling");
        // Resident memory as the loaded rows first pass each mark.
        std::vector<std::pair<std::size_t, long>> marks;
        const ScrollRun first = scrollToOldest(*window, &marks);
        readWhole();
        const long residentAtEnd = vandrel::bench::statusKilobytes(::getpid(), "VmRSS");
        const long peak = vandrel::bench::statusKilobytes(::getpid(), "VmHWM");
        vandrel::bench::printMemoryBreakdown("at the end");
        const int rows = first.rows;
        std::vector<ScrollRun> scrolls{first};
        window.reset();
        for (int round = 1; round < scrollRounds; ++round) {
            window.emplace(withGraph, git, environment, hasLFS);
            awaitFirstPage(*window);
            scrolls.push_back(scrollToOldest(*window, nullptr));
            window.reset();
            readWhole();
        }
        const TigRun tigLoaded = runTig(withGraph, true);

        std::vector<double> ratios;
        for (std::size_t round = 0; round < scrolls.size(); ++round) {
            const double floor = (bare[round] + bare[round + 1]) / 2;
            ratios.push_back(scrolls[round].seconds / floor);
            std::printf(
                "    round %zu: scrolled in %.3f s, git log of the whole history %.3f s before and %.3f s "
                "after, ratio %.3f\n",
                round + 1, scrolls[round].seconds, bare[round], bare[round + 1], ratios.back());
        }
        const double ratio = median(ratios);
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        std::vector<double> scrolled;
        for (const ScrollRun& run : scrolls) {
            scrolled.push_back(run.seconds);
        }
        std::printf(
            "(b) scrolling from the first commit to the last: %d rows in %zu pages, median %.3f s, git log "
            "of the whole history median %.3f s, median of the rounds' ratios %.3f (at most %.2f; rounds "
            "from %.3f to %.3f)%s\n",
            rows, first.pages, median(scrolled), median(bare), ratio, scrollBound, *lowest, *highest,
            ratio > scrollBound ? "  OVER THE BOUND" : "");
        std::printf("    resident memory at the end %ld kB (%ld kB before scrolling, peak %ld kB), tig after "
                    "loading the history %ld kB (loaded in %.2f s)\n",
                    residentAtEnd, residentBeforeScroll, peak, tigLoaded.residentKilobytes, tigLoaded.loaded);
        marks.emplace_back(static_cast<std::size_t>(rows), residentAtEnd);
        for (const auto& [loaded, resident] : marks) {
            std::printf(
                "    at %zu rows: resident %ld kB, %.1f bytes a loaded commit above the figure before "
                "scrolling\n",
                loaded, resident,
                static_cast<double>(resident - residentBeforeScroll) * 1024.0 / static_cast<double>(loaded));
        }
        std::printf("    end resident memory / tig's: %.3f (below 1)%s\n",
                    static_cast<double>(residentAtEnd) / static_cast<double>(tigLoaded.residentKilobytes),
                    residentAtEnd >= tigLoaded.residentKilobytes ? "  OVER THE BOUND" : "");
        std::printf("machine load after the run: ");
        std::fflush(stdout);
        (void)std::system("cut -d' ' -f1-3 /proc/loadavg");
        for (const ScrollRun& run : scrolls) {
            if (static_cast<std::size_t>(run.rows) != commitCount) {
                throw std::runtime_error("the table holds " + std::to_string(run.rows) + " rows");
            }
        }
        if (ratio > scrollBound || residentAtEnd >= tigLoaded.residentKilobytes) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
