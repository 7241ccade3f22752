// The Compare section on a generated history of 200,000 commits whose commits change files
// ($VANDREL_LARGE_REPOS/history-files, made by scripts/make-large-repo), offscreen with its real widgets,
// comparing HEAD~100000 with HEAD by their commits in the common-ancestor mode; the two trees differ
// in about 4,400 files:
// - from Compare (the store's compare()) until the result's header, the first page of unique commits
//   and the whole file list are painted, against the Git reads a user would run for the same answers,
//   one after another: `git rev-list --count` of both sides, `git log -n 20` of both sides and
//   `git diff --name-status` from the common ancestor: at most 1.2 times;
// - each Load More of the side with about 100,000 unique commits until its page is painted, against
//   `git rev-list --skip=<n> --max-count=100` of that side: at most 1.2 times. Beside it, the page's own
//   Git read run bare (`git log --date-order … --skip=<n> -n 100`, in the date order the page is
//   shown in), and its time against the rev-list: the floor the Git work of a page sets; and the time
//   from the store holding the page to its paint. The page is held to the bound against the bare
//   walk whatever its own read costs: the program chooses that command line, so a slower one must not
//   move the bound; where the own read alone is over the bound (the subjects a page shows and its date
//   order cost Git more than the bare walk), the run says so beside the miss. A page and
//   its reads take a tenth of a second, which one busy moment of a shared machine doubles: each is
//   timed beside the other in every round (each Git read once before the page and once after it,
//   counting as the mean of the two), and the page's figures are the medians of the rounds' ratios;
// - the resident memory after each Load More, to show that it grows only with the pages loaded.
// Between rounds the window compares HEAD~1 with HEAD, so that every timed comparison changes what
// the views show. The two sides alternate which goes first.
// Nothing in the repository is written: the endpoints are commits, not references.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_compare_view   (VANDREL_BENCH_ROUNDS sets the rounds, 21 by default)

#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelUI/Compare/CompareViews.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::BenchClock;
using vandrel::bench::median;
using vandrel::bench::seconds;
using vandrel::CompareSide;
using vandrel::CompareUniqueCommitsModel;
namespace fs = std::filesystem;

constexpr int commitsApart = 100'000;
constexpr int loadMoreCount = 5;
constexpr double bound = 1.2;

// One window's Compare section over the repository, its two columns side by side as the workspace
// shows them.
struct CompareWindow {
    vandrel::VandrelTheme theme;
    QWidget host;
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;
    vandrel::CompareContentView* content = nullptr;
    vandrel::CompareDetailView* detail = nullptr;
    // The paints that show what a stage waits for: the header, the commits wanted and the file list.
    vandrel::bench::PaintWatch headerPaints;
    vandrel::bench::PaintWatch commitPaints;
    vandrel::bench::PaintWatch filePaints;

    CompareWindow(const fs::path& repository, const fs::path& git, const vandrel::ProcessEnvironment& environment,
                  bool hasLFS) {
        session = vandrel::bench::openSession(repository, git, environment, hasLFS);
        store = vandrel::RepositoryStore::make(vandrel::RepositoryStoreConfiguration{.session = session});
        store->selectSection(vandrel::RepositorySection::compare);
        store->start();
        awaitCondition([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }, "the store");
        theme.attach(&host);
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        content = new vandrel::CompareContentView(store, &host);
        content->setFixedWidth(340);
        detail = new vandrel::CompareDetailView(store, &host);
        layout->addWidget(content);
        layout->addWidget(detail, 1);
        host.resize(1400, 820);
        host.show();
        for (vandrel::bench::PaintWatch* paints : {&headerPaints, &commitPaints, &filePaints}) {
            QApplication::instance()->installEventFilter(paints);
        }
        // The header: the scope line of the frozen result over its endpoints.
        headerPaints.shows = [this](QObject* watched) {
            const auto* scope = host.findChild<QLabel*>(QStringLiteral("vandrel.compare.scope"));
            return watched == scope && compare().comparison() && !compare().isLoading() &&
                   scope->text() == QString::fromUtf8(vandrel::CompareText::commonAncestorScope.data(),
                                                      static_cast<int>(vandrel::CompareText::commonAncestorScope.size()));
        };
        commitPaints.shows = [this](QObject* watched) {
            return watched == content->uniqueCommits()->viewport() && shownCommits() == wantedCommits;
        };
        // The file list with every file of the result.
        filePaints.shows = [this](QObject* watched) {
            if (!compare().comparison() || compare().isLoading()) {
                return false;
            }
            const std::size_t files = compare().comparison()->overview.files.size();
            vandrel::CompareFileList* list = detail->fileList();
            return files > 0 && list != nullptr && watched == list->list()->viewport() && list->list()->isVisible() &&
                   list->list()->model()->rowCount() == static_cast<int>(files);
        };
    }
    ~CompareWindow() {
        for (vandrel::bench::PaintWatch* paints : {&headerPaints, &commitPaints, &filePaints}) {
            QApplication::instance()->removeEventFilter(paints);
        }
        store->close();
        session->close();
    }
    CompareWindow(const CompareWindow&) = delete;
    CompareWindow& operator=(const CompareWindow&) = delete;

    vandrel::RepositoryCompareStore& compare() const {
        return dynamic_cast<vandrel::RepositoryCompareStore&>(*store->subStores().compare);
    }
    // The commit rows of side B the list shows.
    int shownCommits() const {
        const CompareUniqueCommitsModel* rows = content->uniqueCommits()->rows();
        int count = 0;
        for (int row = 0; row < rows->rowCount(); ++row) {
            count += rows->row(row).kind == CompareUniqueCommitsModel::Kind::commit && rows->row(row).side == CompareSide::b;
        }
        return count;
    }
    int loadMoreRow() const {
        const CompareUniqueCommitsModel* rows = content->uniqueCommits()->rows();
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->row(row).kind == CompareUniqueCommitsModel::Kind::loadMore && rows->row(row).side == CompareSide::b) {
                return row;
            }
        }
        return -1;
    }
    int wantedCommits = -1;
    std::size_t fileCount = 0;

    void resetPaints() { headerPaints.painted = commitPaints.painted = filePaints.painted = false; }

    // Compare of `older` with `newer`, from the store's compare() until the header (the frozen
    // result's title and file count), the first page of commits unique to B and the whole file list
    // have each been painted in the state the result gives them. The diff of the first file, which
    // the result also selects, is not waited for. Returns the seconds it took.
    // A comparison that is not timed (`timed` false) only waits for its result.
    double compared(const std::string& older, const std::string& newer, bool timed = true) {
        vandrel::RepositoryCompareStore& store = compare();
        // The untimed comparison runs in the other mode, so that the timed one changes the header.
        store.setMode(timed ? vandrel::CompareMode::commonAncestor : vandrel::CompareMode::endpoints);
        store.setEndpointA(vandrel::CompareEndpoint::commit(vandrel::GitObjectID{older}));
        store.setEndpointB(vandrel::CompareEndpoint::commit(vandrel::GitObjectID{newer}));
        QCoreApplication::processEvents();
        const std::uint64_t before = store.snapshotRevision();
        // The reader's first page of each side.
        wantedCommits = 20;
        resetPaints();
        const BenchClock::time_point start = BenchClock::now();
        store.compare();
        if (!timed) {
            awaitCondition([&] { return store.snapshotRevision() != before && !store.isLoading(); }, "the result");
            return seconds(BenchClock::now() - start);
        }
        const bool painted = vandrel::bench::spinUntil(
            [&] {
                return store.snapshotRevision() != before && !store.isLoading() && headerPaints.painted &&
                       commitPaints.painted && filePaints.painted;
            },
            std::chrono::seconds(120));
        if (!painted) {
            const vandrel::CompareFileList* files = detail->fileList();
            throw std::runtime_error(
                "the comparison was not painted: result " + std::to_string(store.comparison().has_value()) +
                ", error " + store.errorMessage().value_or("none") + ", header " +
                std::to_string(headerPaints.painted) + ", commits " + std::to_string(commitPaints.painted) +
                " (" + std::to_string(shownCommits()) + " of " + std::to_string(wantedCommits) + "), files " +
                std::to_string(filePaints.painted) + " (" +
                (files != nullptr ? std::to_string(files->list()->model()->rowCount())
                                  : std::string("no list")) +
                ", shown " + std::to_string(files != nullptr && files->list()->isVisible()) + ")");
        }
        const double elapsed = seconds(BenchClock::now() - start);
        // HEAD~100000 is 100,000 first parents back; the merged branches add their own commits.
        if (store.comparison()->uniqueToBCount < commitsApart) {
            throw std::runtime_error("the comparison found " + std::to_string(store.comparison()->uniqueToBCount) +
                                     " commits unique to B");
        }
        fileCount = store.comparison()->overview.files.size();
        return elapsed;
    }

    // One Load More of side B from its row, scrolled to as a user would, until the page is painted.
    double loadedMore() {
        vandrel::CompareUniqueCommits* list = content->uniqueCommits();
        list->scrollToBottom();
        QCoreApplication::processEvents();
        const int row = loadMoreRow();
        if (row < 0) {
            throw std::runtime_error("no Load More row");
        }
        wantedCommits = shownCommits() + static_cast<int>(vandrel::RepositoryCompareStore::pageLimit);
        const std::size_t before = compare().commitsUniqueTo(CompareSide::b).size();
        resetPaints();
        // When the store first holds the page, as seen between two turns of the event loop.
        std::optional<BenchClock::time_point> arrived;
        const BenchClock::time_point start = BenchClock::now();
        list->activateRow(row);
        awaitCondition(
            [&] {
                if (!arrived && compare().commitsUniqueTo(CompareSide::b).size() > before) {
                    arrived = BenchClock::now();
                }
                return !compare().isLoadingMore(CompareSide::b) && commitPaints.painted;
            },
            "the page painted");
        const BenchClock::time_point end = BenchClock::now();
        lastPageShownAfter = arrived ? seconds(end - *arrived) : 0;
        return seconds(end - start);
    }
    // How long the last Load More took from the store holding the page to its paint, at most (the page
    // may be shown in the same turn in which it arrived).
    double lastPageShownAfter = 0;

    // Until the first file's diff, the store's own work after a result, is done.
    void settle() {
        awaitCondition([&] { return !compare().isLoading() && !compare().diffReview().isLoading(); }, "the diff");
        vandrel::bench::processEventsFor(std::chrono::milliseconds(200));
    }
};

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the reads one after another, as a user types them; with `together`, all at once.
double runReads(const std::vector<vandrel::ProcessLaunch>& reads, bool together = false) {
    const BenchClock::time_point start = BenchClock::now();
    if (together) {
        std::vector<std::thread> threads;
        for (const vandrel::ProcessLaunch& launch : reads) {
            threads.emplace_back([&launch] { (void)vandrel::bench::runBareAsLaunched(launch); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    } else {
        for (const vandrel::ProcessLaunch& launch : reads) {
            (void)vandrel::bench::runBareAsLaunched(launch);
        }
    }
    return seconds(BenchClock::now() - start);
}

void printReads(const char* what, const std::vector<vandrel::ProcessLaunch>& reads) {
    std::printf("%s:\n", what);
    for (const vandrel::ProcessLaunch& launch : reads) {
        std::string line = "  git";
        for (const std::string& argument : launch.arguments) {
            line += " " + argument;
        }
        std::printf("%s\n", line.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    // The bound holds for the largest of five pages' medians: over seven rounds that largest swung from 1.02
    // to 1.22 between whole runs of the same code, each page 1.07 of its floor in the middle. Over eleven
    // it still swung from 1.10 to 1.30: a page is one Git run, and one run of the same page read takes
    // from 72 to 120 ms on a quiet machine, while the window's own work around it is 2-4 ms.
    const int rounds = vandrel::bench::benchRounds(21);
    int status = 0;
    try {
        const vandrel::bench::GitIn git(vandrel::bench::largeRepository("history-files"),
                                        vandrel::bench::gitEnvironment());
        const fs::path& repository = git.repository();
        const bool hasLFS = vandrel::bench::gitHasLFS(git.git());
        const std::string newer = git.text({"rev-parse", "--verify", "HEAD^{commit}"});
        const std::string older =
            git.text({"rev-parse", "--verify", "HEAD~" + std::to_string(commitsApart) + "^{commit}"});
        const std::string previous = git.text({"rev-parse", "--verify", "HEAD~1^{commit}"});
        std::printf("history of %s\ncomparison of HEAD~%d (%s) with HEAD (%s), common ancestor mode\n\n",
                    repository.c_str(), commitsApart, older.c_str(), newer.c_str());

        // What a user runs for the same answers: the two counts, the first page of each side, and the
        // files changed since the common ancestor.
        const std::string format = "--format=%H%x09%an%x09%at%x09%s";
        const std::vector<vandrel::ProcessLaunch> compareReads{
            git.launch({"rev-list", "--count", older + ".." + newer}),
            git.launch({"rev-list", "--count", newer + ".." + older}),
            git.launch({"log", "-n", "20", format, older + ".." + newer}),
            git.launch({"log", "-n", "20", format, newer + ".." + older}),
            git.launch({"diff", "--name-status", older + "..." + newer}),
        };
        std::vector<std::vector<vandrel::ProcessLaunch>> loadMoreReads;
        std::vector<std::vector<vandrel::ProcessLaunch>> pageReads;
        for (int index = 0; index < loadMoreCount; ++index) {
            const std::string skip = "--skip=" + std::to_string(20 + 100 * index);
            loadMoreReads.push_back(
                {git.launch({"rev-list", skip, "--max-count=100", older + ".." + newer})});
            // The page's command line as the program builds it.
            const std::optional<vandrel::GitCommandSpecification> page =
                vandrel::GitCommandSpecification::forRequest(vandrel::GitRequest::compareRead(
                    vandrel::CompareGitRead{vandrel::CompareGitRead::UniqueCommits{vandrel::CompareCommitRequest{
                        .range = {.objectIDA = vandrel::GitObjectID{older}, .objectIDB = vandrel::GitObjectID{newer}},
                        .side = CompareSide::b,
                        .skip = 20 + 100 * index,
                        .limit = 100}}}));
            if (!page) {
                throw std::runtime_error("no command line for a page");
            }
            vandrel::ProcessLaunch own = git.launch(page->arguments);
            own.environment.set("GIT_OPTIONAL_LOCKS", "0");
            pageReads.push_back({std::move(own)});
        }
        printReads("Compare, the Git side", compareReads);
        printReads("Load More 1, the Git side", loadMoreReads.front());
        printReads("Load More 1, its own Git read", pageReads.front());
        std::printf("\n");

        CompareWindow window(repository, git.git(), git.environment(), hasLFS);
        std::vector<double> oursCompare;
        std::vector<double> bareCompare;
        std::vector<std::vector<double>> oursMore(loadMoreCount);
        std::vector<std::vector<double>> bareMore(loadMoreCount);
        std::vector<std::vector<double>> ownMore(loadMoreCount);
        std::vector<std::vector<double>> shownAfter(loadMoreCount);
        std::vector<double> residentGrowth;
        for (int round = 0; round <= rounds; ++round) {
            (void)window.compared(previous, newer, false);
            window.settle();
            const bool bareFirst = round % 2 == 0;
            double bareTime = bareFirst ? runReads(compareReads) : 0;
            const double oursTime = window.compared(older, newer);
            if (!bareFirst) {
                bareTime = runReads(compareReads);
            }
            const double togetherTime = runReads(compareReads, true);
            window.settle();
            std::vector<double> ourPages;
            std::vector<double> barePages;
            std::vector<double> ownPages;
            std::vector<long> residentAfter{residentKilobytes()};
            for (int index = 0; index < loadMoreCount; ++index) {
                // Each Git read runs once before the page and once after it, in mirrored order, and
                // counts as the mean of the two: a faster or slower moment of the machine, which lasts
                // a few tenths of a second, then falls on both sides alike.
                const double bareBefore = runReads(loadMoreReads[index]);
                const double ownBefore = runReads(pageReads[index]);
                const double ourPage = window.loadedMore();
                if (round > 0) {
                    shownAfter[index].push_back(window.lastPageShownAfter);
                }
                const double ownPage = (ownBefore + runReads(pageReads[index])) / 2;
                const double barePage = (bareBefore + runReads(loadMoreReads[index])) / 2;
                ourPages.push_back(ourPage);
                barePages.push_back(barePage);
                ownPages.push_back(ownPage);
                window.settle();
                residentAfter.push_back(residentKilobytes());
            }
            if (round == 0) {
                continue;
            }
            oursCompare.push_back(oursTime);
            bareCompare.push_back(bareTime);
            std::printf("round %d: compare to painted (%zu files) %.4f s, git %.4f s, ratio %.3f (git reads all at "
                        "once %.4f s)\n",
                        round, window.fileCount, oursTime, bareTime, oursTime / bareTime, togetherTime);
            for (int index = 0; index < loadMoreCount; ++index) {
                oursMore[index].push_back(ourPages[index]);
                bareMore[index].push_back(barePages[index]);
                ownMore[index].push_back(ownPages[index]);
                const long growth = residentAfter[index + 1] - residentAfter[index];
                residentGrowth.push_back(static_cast<double>(growth));
                std::printf("  Load More %d: %.4f s, git %.4f s, ratio %.3f; its own git log %.4f s (floor %.3f); "
                            "resident %+ld KiB (%ld KiB)\n",
                            index + 1, ourPages[index], barePages[index], ourPages[index] / barePages[index],
                            ownPages[index], ownPages[index] / barePages[index], growth, residentAfter[index + 1]);
            }
        }
        const double compareRatio = median(oursCompare) / median(bareCompare);
        std::printf("\nmedians of %d rounds (of the rounds' ratios for each Load More)\ncompare to header, "
                    "first page and files painted: %.4f s, git %.4f s, "
                    "ratio %.3f (bound %.1f)%s\n",
                    rounds, median(oursCompare), median(bareCompare), compareRatio, bound,
                    compareRatio > bound ? "  OVER THE BOUND" : "");
        if (compareRatio > bound) {
            status = 1;
        }
        for (int index = 0; index < loadMoreCount; ++index) {
            std::vector<double> ratios;
            std::vector<double> floors;
            std::vector<double> overOwnRatios;
            for (std::size_t round = 0; round < oursMore[index].size(); ++round) {
                ratios.push_back(oursMore[index][round] / bareMore[index][round]);
                floors.push_back(ownMore[index][round] / bareMore[index][round]);
                overOwnRatios.push_back(oursMore[index][round] / ownMore[index][round]);
            }
            const double ratio = median(ratios);
            const double floor = median(floors);
            const double overOwn = median(overOwnRatios);
            const char* ratioMark = ratio <= bound ? "" : "  OVER THE BOUND";
            std::printf(
                "Load More %d (skip %d) to its page painted: %.4f s, git %.4f s, ratio %.3f (bound %.1f)%s; "
                "its own git log %.4f s, floor %.3f, ratio to it %.3f; from the page held to painted %.4f "
                "s\n",
                index + 1, 20 + 100 * index, median(oursMore[index]), median(bareMore[index]), ratio, bound,
                ratioMark, median(ownMore[index]), floor, overOwn, median(shownAfter[index]));
            if (floor > bound) {
                std::printf(
                    "  the page's own Git read alone is %.3f of the bare walk, over the bound %.1f: the "
                    "page against it %.3f\n",
                    floor, bound, overOwn);
            }
            if (ratio > bound) {
                status = 1;
            }
        }
        std::printf("resident memory per Load More page of 100 commits: median %+.0f KiB, largest %+.0f KiB\n",
                    median(residentGrowth), *std::max_element(residentGrowth.begin(), residentGrowth.end()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
