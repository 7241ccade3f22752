// The merge sheet offscreen with its real widgets, on a generated repository whose branch `source` is
// 100,000 commits ahead of the checked-out `main` (made here with git fast-import and removed at the
// end):
// - from choosing `source` (the store's selectSource) until the count and the first page of incoming
//   commits are painted, against the Git runs that preview made, replayed bare: at most 1.2 times;
// - each Load More until the first row of its page is painted, against
//   `git log --skip=<n> --max-count=100 main..source` run bare: at most 1.2 times. The Git runs the
//   Load More itself made, replayed bare, are printed beside it. A page among the commits that the
//   session's previous read took ahead (RepositorySession::mergeCommitsReadAhead) runs only the checks,
//   no log of its own; with 100,000 commits, all five timed pages are such pages.
// The Git side of the first comparison is what the program ran: one window on the recording `git`
// (bench/RecordingGit.cpp) makes the same choice and Load Mores first, and its command lines, working
// folders and environments are started again with the real Git, concurrently where the program ran them
// concurrently. Each window watches its folder as the program's do, so that on the untouched tree the
// choice takes the status the watcher vouches for: the replayed runs are the preview's own reads, and a
// choice that ran a `git status` misses the bound. Between rounds each window chooses `near` (one commit
// ahead), so that every timed choice changes what the sheet shows. The two sides alternate which goes
// first, and each bound holds for the median of the rounds' ratios: the preview's Git runs swung from
// 0.46 to 0.77 s between rounds of one run, and medians taken apart paired a slow choice with fast runs.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_merge_preview   (VANDREL_BENCH_ROUNDS sets the rounds, 5 by default)

#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Merge/MergeOperationViews.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchSupport.hpp"
#include "bench/GitCallLog.hpp"
#include "bench/LargeRepository.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::BenchClock;
using vandrel::bench::GitCall;
using vandrel::bench::median;
using vandrel::bench::seconds;
namespace fs = std::filesystem;

constexpr int commitsAhead = 100'000;
constexpr int loadMoreCount = 5;
constexpr double bound = 1.2;

// Notes a paint of the widget a stage waits for while its condition holds. A paint event reaches the
// filter before the widget draws, so a paint seen then draws that state into the backing store.
class ShownPaints final : public QObject {
public:
    std::function<bool(QObject*)> wanted;
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted && wanted && wanted(watched)) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// `main` at a root commit and `source` 100,000 commits on from it, `near` one commit on, all with the
// empty tree, in a working tree with `main` checked out.
void makeRepository(const fs::path& folder, const fs::path& git, const vandrel::ProcessEnvironment& environment) {
    const auto run = [&](std::vector<std::string> arguments) {
        (void)vandrel::bench::runBare({.executable = git,
                                       .arguments = std::move(arguments),
                                       .environment = environment,
                                       .workingDirectory = folder});
    };
    run({"init", "--quiet", "--initial-branch=main"});
    std::ostringstream out;
    {
        std::int64_t time = 1'600'000'000;
        const auto commit = [&](const std::string& reference, int mark, std::optional<int> from,
                                const std::string& message) {
            out << "commit " << reference << "\nmark :" << mark << "\ncommitter Bench <bench@example.com> " << time++
                << " +0000\ndata " << message.size() << "\n"
                << message << "\n";
            if (from) {
                out << "from :" << *from << "\n";
            }
            out << "deleteall\n\n";
        };
        commit("refs/heads/main", 1, std::nullopt, "Root");
        commit("refs/heads/near", 2, 1, "Near");
        for (int index = 1; index <= commitsAhead; ++index) {
            commit("refs/heads/source", 2 + index, index == 1 ? 1 : 2 + index - 1,
                   "Incoming commit " + std::to_string(index));
        }
    }
    // The bare runner gives its children no input: the stream goes through a file and the shell.
    const fs::path stream = folder.parent_path() / "history.stream";
    {
        std::ofstream file(stream, std::ios::binary);
        file << out.str();
    }
    (void)vandrel::bench::runBare({.executable = "/bin/sh",
                                   .arguments = {"-c", "exec \"$0\" fast-import --quiet < \"$1\"", git.string(),
                                                 stream.string()},
                                   .environment = environment,
                                   .workingDirectory = folder});
    fs::remove(stream);
    run({"reset", "--quiet", "--hard", "main"});
}

// The newest change time of the folder and of everything below it.
timespec newestChange(const fs::path& folder) {
    const auto later = [](const timespec& first, const timespec& second) {
        return first.tv_sec != second.tv_sec ? first.tv_sec > second.tv_sec : first.tv_nsec > second.tv_nsec;
    };
    timespec newest{};
    const auto note = [&](const fs::path& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && later(status.st_ctim, newest)) {
            newest = status.st_ctim;
        }
    };
    note(folder);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        note(entry.path());
    }
    return newest;
}

// Waits until the kernel's coarse clock has passed every change made to the repository. A window's watch
// opens after its first reads and reports what changed from the moment they began, as that clock tells
// it; a change stamped within the same tick cannot be told from one made after the read began, and is
// reported, so the window would re-read the status that the timed choice is to take as vouched for.
void awaitClockPastChanges(const fs::path& repository) {
    const timespec newest = newestChange(repository);
    awaitCondition(
        [&] {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            return now.tv_sec != newest.tv_sec ? now.tv_sec > newest.tv_sec : now.tv_nsec > newest.tv_nsec;
        },
        "the clock to pass the repository's changes");
}

// One window's merge sheet over the repository.
struct MergeWindow {
    vandrel::VandrelTheme theme;
    QWidget host;
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;
    vandrel::MergeFlowSheets* sheets = nullptr;
    ShownPaints paints;

    MergeWindow(const fs::path& repository, const fs::path& git, const vandrel::ProcessEnvironment& environment,
                bool hasLFS) {
        session = vandrel::RepositorySession::make(
            vandrel::FileURL::fromPath(repository.string()).value(),
            vandrel::GitBackendDescriptor::makeSystem(vandrel::FileURL::fromPath(git.string()).value(),
                                                      {2, 39, 0}, hasLFS),
            vandrel::RepositorySession::Dependencies{
                .executor = vandrel::bench::applicationExecutor(environment),
                .watcher = std::make_shared<vandrel::RepositoryFileWatcher>()});
        store = vandrel::RepositoryStore::make(vandrel::RepositoryStoreConfiguration{.session = session});
        store->start();
        awaitCondition([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }, "the store");
        theme.attach(&host);
        host.resize(1200, 800);
        host.show();
        sheets = new vandrel::MergeFlowSheets(store, &host);
        store->beginMerge(std::nullopt);
        awaitCondition([&] { return sheets->sheet() != nullptr && sheets->sheet()->isVisible(); }, "the sheet");
        QApplication::instance()->installEventFilter(&paints);
    }
    ~MergeWindow() {
        QApplication::instance()->removeEventFilter(&paints);
        store->close();
        session->close();
    }
    MergeWindow(const MergeWindow&) = delete;
    MergeWindow& operator=(const MergeWindow&) = delete;

    vandrel::RepositoryMergeStore& merge() const { return *store->merge(); }
    vandrel::MergeImpactPane* impact() const { return sheets->sheet()->body()->impact(); }

    vandrel::GitReference reference(const std::string& name) const {
        for (const vandrel::GitReference& candidate : merge().sortedSources()) {
            if (candidate.fullName == name) {
                return candidate;
            }
        }
        throw std::runtime_error("no source " + name);
    }

    // A paint of the incoming commits while they show more than `rows` rows.
    bool paintsRowsBeyond(QObject* watched, std::size_t rows) const {
        vandrel::MergeCommitList* list = impact()->commitList();
        return watched == list->viewport() && static_cast<std::size_t>(list->rowCount()) > rows;
    }

    // Chooses the branch and waits until the count and the first row of the first page are painted.
    // A choice that is not timed only waits for the preview.
    double chosen(const std::string& name, bool timed = true) {
        vandrel::RepositoryMergeStore& store = merge();
        const vandrel::GitReference source = reference(name);
        const QString count = QString::number(commitsAhead) + QStringLiteral(" incoming commits");
        bool countPainted = false;
        paints.painted = false;
        paints.wanted = [&](QObject* watched) {
            if (!store.preview() || store.isPreviewLoading() || impact()->commitRowCount() == 0) {
                return false;
            }
            auto* label = qobject_cast<QLabel*>(watched);
            if (label != nullptr && label->objectName() == QStringLiteral("vandrel.merge.count") &&
                label->text() == count) {
                countPainted = true;
            }
            return countPainted && paintsRowsBeyond(watched, 0);
        };
        const BenchClock::time_point start = BenchClock::now();
        store.selectSource(source);
        if (!timed) {
            awaitCondition([&] { return store.preview() && !store.isPreviewLoading(); }, "the preview");
            return seconds(BenchClock::now() - start);
        }
        awaitCondition([&] { return paints.painted; }, "the first page painted", std::chrono::seconds(120));
        const double elapsed = seconds(BenchClock::now() - start);
        if (store.preview()->incomingCommitCount != commitsAhead || store.commits().size() != 20) {
            throw std::runtime_error("the preview counted " + std::to_string(store.preview()->incomingCommitCount));
        }
        return elapsed;
    }

    // Scrolls to Load More as a user would, clicks it and waits until the first row of its page is
    // painted.
    double loadedMore() {
        vandrel::RepositoryMergeStore& store = merge();
        auto* button = impact()->findChild<QPushButton*>(QStringLiteral("vandrel.merge.loadMore"));
        if (button == nullptr || !button->isEnabled()) {
            throw std::runtime_error("no Load More");
        }
        impact()->ensureWidgetVisible(button);
        QCoreApplication::processEvents();
        const std::size_t before = store.commits().size();
        paints.painted = false;
        paints.wanted = [&, before](QObject* watched) {
            return !store.isLoadingMore() && store.commits().size() > before && paintsRowsBeyond(watched, before);
        };
        // When the store first holds the page, as seen between two turns of the event loop.
        std::optional<BenchClock::time_point> arrived;
        const BenchClock::time_point start = BenchClock::now();
        button->click();
        awaitCondition(
            [&] {
                if (!arrived && store.commits().size() > before) {
                    arrived = BenchClock::now();
                }
                return paints.painted;
            },
            "the page painted", std::chrono::seconds(120));
        const BenchClock::time_point end = BenchClock::now();
        lastPageShownAfter = arrived ? seconds(end - *arrived) : 0;
        return seconds(end - start);
    }
    // How long the last Load More took from the store holding the page to its paint, at most (the page
    // may be shown in the same turn in which it arrived).
    double lastPageShownAfter = 0;

    void settle() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 200) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
};

std::vector<std::vector<vandrel::ProcessLaunch>> replayGroups(const std::vector<GitCall>& calls, const fs::path& git) {
    std::vector<std::vector<vandrel::ProcessLaunch>> groups;
    std::optional<BenchClock::time_point> groupEnd;
    for (const GitCall& call : calls) {
        const BenchClock::time_point ended = call.ended.value_or(call.started);
        if (!groupEnd || call.started >= *groupEnd) {
            groups.emplace_back();
            groupEnd = ended;
        } else {
            groupEnd = std::min(*groupEnd, ended);
        }
        groups.back().push_back(vandrel::bench::gitCallLaunch(call, git));
    }
    return groups;
}

double runGroups(const std::vector<std::vector<vandrel::ProcessLaunch>>& groups) {
    const BenchClock::time_point start = BenchClock::now();
    for (const std::vector<vandrel::ProcessLaunch>& group : groups) {
        std::vector<std::thread> threads;
        for (const vandrel::ProcessLaunch& launch : group) {
            threads.emplace_back([&launch] { (void)vandrel::bench::runBareAsLaunched(launch, false); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    return seconds(BenchClock::now() - start);
}

void printGroups(const char* what, const std::vector<std::vector<vandrel::ProcessLaunch>>& groups) {
    std::printf("%s runs:\n", what);
    for (const auto& group : groups) {
        for (std::size_t index = 0; index < group.size(); ++index) {
            std::string line = index == 0 ? "  git" : "  & git";
            for (const std::string& argument : group[index].arguments) {
                line += " " + argument;
            }
            std::printf("%s\n", line.c_str());
        }
    }
}

std::vector<GitCall> callsBetween(const fs::path& log, BenchClock::time_point from, BenchClock::time_point until) {
    std::vector<GitCall> chosen;
    for (GitCall& call : vandrel::bench::readGitCallLog(log)) {
        if (call.started >= from && call.started <= until) {
            chosen.push_back(std::move(call));
        }
    }
    if (chosen.empty()) {
        throw std::runtime_error("the recorded window ran no git");
    }
    return chosen;
}

BenchClock::time_point after(BenchClock::time_point start, double elapsed) {
    return start + std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(elapsed));
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(5);
    int status = 0;
    try {
        vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
        environment.set("GIT_CONFIG_NOSYSTEM", "1");
        environment.set("GIT_CONFIG_GLOBAL", "/dev/null");
        environment.set("GIT_AUTHOR_NAME", "Bench");
        environment.set("GIT_AUTHOR_EMAIL", "bench@example.com");
        environment.set("GIT_COMMITTER_NAME", "Bench");
        environment.set("GIT_COMMITTER_EMAIL", "bench@example.com");
        const fs::path git = vandrel::bench::findGit(environment);
        const bool hasLFS = vandrel::bench::gitHasLFS(git);
        const vandrel::bench::TemporaryBenchFolder data("vandrel-bench-merge-preview");
        const fs::path repository = data.path() / "repository";
        fs::create_directory(repository);
        makeRepository(repository, git, environment);
        awaitClockPastChanges(repository);
        std::printf("generated %s: source %d commits ahead of main\n\n", repository.c_str(), commitsAhead);

        // The recorded window: the same choice and Load Mores on the recording git.
        std::vector<std::vector<vandrel::ProcessLaunch>> chooseRuns;
        std::vector<std::vector<std::vector<vandrel::ProcessLaunch>>> loadMoreRuns;
        std::size_t chooseStatusRuns = 0;
        {
            const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-merge-preview-git");
            fs::copy_file(VANDREL_BENCH_RECORDING_GIT, folder.path() / "git");
            const fs::path log = folder.path() / "git-calls.log";
            MergeWindow recorded(repository, folder.path() / "git", environment, hasLFS);
            (void)recorded.chosen("refs/heads/near", false);
            recorded.settle();
            const BenchClock::time_point start = BenchClock::now();
            const double time = recorded.chosen("refs/heads/source");
            const std::vector<GitCall> chooseCalls = callsBetween(log, start, after(start, time));
            chooseStatusRuns = static_cast<std::size_t>(std::ranges::count_if(
                chooseCalls, [](const GitCall& call) { return call.subcommand() == "status"; }));
            chooseRuns = replayGroups(chooseCalls, git);
            recorded.settle();
            for (int index = 0; index < loadMoreCount; ++index) {
                const BenchClock::time_point pageStart = BenchClock::now();
                const double pageTime = recorded.loadedMore();
                loadMoreRuns.push_back(replayGroups(callsBetween(log, pageStart, after(pageStart, pageTime)), git));
            }
        }
        printGroups("Choosing the source (to the first page painted)", chooseRuns);
        std::printf("git status runs of the choice on the untouched tree: %zu (none allowed)%s\n",
                    chooseStatusRuns, chooseStatusRuns > 0 ? "  OVER THE BOUND" : "");
        if (chooseStatusRuns > 0) {
            status = 1;
        }
        printGroups("Load More 1", loadMoreRuns.front());
        std::printf("\n");

        const auto gitLog = [&](int skip) {
            return vandrel::ProcessLaunch{.executable = git,
                                          .arguments = {"log", "--skip=" + std::to_string(skip), "--max-count=100",
                                                        "--format=%H%x00%s", "main..source"},
                                          .environment = environment,
                                          .workingDirectory = repository};
        };

        MergeWindow window(repository, git, environment, hasLFS);
        std::vector<double> oursChoose;
        std::vector<double> bareChoose;
        std::vector<std::vector<double>> oursMore(loadMoreCount);
        std::vector<std::vector<double>> logMore(loadMoreCount);
        std::vector<std::vector<double>> replayMore(loadMoreCount);
        std::vector<std::vector<double>> viewPages(loadMoreCount);
        for (int round = 0; round <= rounds; ++round) {
            (void)window.chosen("refs/heads/near", false);
            window.settle();
            const bool bareFirst = round % 2 == 0;
            double bareTime = bareFirst ? runGroups(chooseRuns) : 0;
            const double oursTime = window.chosen("refs/heads/source");
            if (!bareFirst) {
                bareTime = runGroups(chooseRuns);
            }
            window.settle();
            std::vector<double> ourPages;
            std::vector<double> logPages;
            std::vector<double> replayPages;
            for (int index = 0; index < loadMoreCount; ++index) {
                const vandrel::ProcessLaunch log = gitLog(20 + 100 * index);
                const auto bare = [&] {
                    const double logTime =
                        seconds(vandrel::bench::timed([&] { (void)vandrel::bench::runBare(log); }));
                    return std::pair{logTime, runGroups(loadMoreRuns[static_cast<std::size_t>(index)])};
                };
                std::pair<double, double> bareTimes = bareFirst ? bare() : std::pair{0.0, 0.0};
                const double ourPage = window.loadedMore();
                if (round > 0) {
                    viewPages[static_cast<std::size_t>(index)].push_back(window.lastPageShownAfter);
                }
                if (!bareFirst) {
                    bareTimes = bare();
                }
                ourPages.push_back(ourPage);
                logPages.push_back(bareTimes.first);
                replayPages.push_back(bareTimes.second);
            }
            if (round == 0) {
                continue;
            }
            oursChoose.push_back(oursTime);
            bareChoose.push_back(bareTime);
            std::printf("round %d: choice to first page painted %.4f s, git %.4f s, ratio %.3f\n", round, oursTime,
                        bareTime, oursTime / bareTime);
            for (int index = 0; index < loadMoreCount; ++index) {
                oursMore[index].push_back(ourPages[index]);
                logMore[index].push_back(logPages[index]);
                replayMore[index].push_back(replayPages[index]);
                std::printf("  Load More %d: %.4f s, git log %.4f s (ratio %.3f), its git runs %.4f s (ratio %.3f)\n",
                            index + 1, ourPages[index], logPages[index], ourPages[index] / logPages[index],
                            replayPages[index], ourPages[index] / replayPages[index]);
            }
        }
        const auto medianRatio = [](const std::vector<double>& ours, const std::vector<double>& bare) {
            std::vector<double> ratios;
            for (std::size_t index = 0; index < ours.size(); ++index) {
                ratios.push_back(ours[index] / bare[index]);
            }
            return median(ratios);
        };
        const double chooseRatio = medianRatio(oursChoose, bareChoose);
        std::printf(
            "\nmedians of %d rounds (the ratios: medians of the rounds' ratios)\nchoice to count and first "
            "page painted: %.4f s, git %.4f s, ratio %.3f (bound %.1f)%s\n",
            rounds, median(oursChoose), median(bareChoose), chooseRatio, bound,
            chooseRatio > bound ? "  OVER THE BOUND" : "");
        if (chooseRatio > bound) {
            status = 1;
        }
        for (int index = 0; index < loadMoreCount; ++index) {
            const double ratio = medianRatio(oursMore[index], logMore[index]);
            const double replayRatio = medianRatio(oursMore[index], replayMore[index]);
            std::printf("Load More %d (skip %d) to its page painted: %.4f s, git log %.4f s, ratio %.3f (bound %.1f)%s; "
                        "its own git runs %.4f s, ratio %.3f; from the page held to painted %.4f s\n",
                        index + 1, 20 + 100 * index, median(oursMore[index]), median(logMore[index]), ratio, bound,
                        ratio > bound ? "  OVER THE BOUND" : "", median(replayMore[index]), replayRatio,
                        median(viewPages[index]));
            if (ratio > bound) {
                status = 1;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
