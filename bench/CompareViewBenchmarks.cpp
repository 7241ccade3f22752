// The Compare section on the generated history of 1,000,000 commits ($VANDREL_LARGE_REPOS/history, made
// by scripts/make-large-repo), offscreen with its real widgets, comparing HEAD~100000 with HEAD by
// their commits in the common-ancestor mode:
// - from Compare (the store's compare()) until the result's header, the first page of unique commits
//   and the file list are painted, against the Git runs that comparison made, replayed bare: at most
//   1.2 times;
// - each Load More of the side with 100,000 unique commits until its page is painted, against the
//   `git rev-list --skip=<n> --max-count=100` it ran, replayed bare: at most 1.2 times.
// The Git side is what the program ran: one window on the recording `git` (bench/RecordingGit.cpp)
// does the same comparison and Load Mores first, and its command lines, working folders and
// environments are started again with the real Git, concurrently where the program ran them
// concurrently. Between rounds each window compares HEAD~1 with HEAD, so that every timed comparison
// changes what the views show. The two sides alternate which goes first.
// Nothing in the repository is written: the endpoints are commits, not references.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_compare_view   (VANDREL_BENCH_ROUNDS sets the rounds, 3 by default)

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Compare/CompareViews.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchSupport.hpp"
#include "bench/GitCallLog.hpp"
#include "bench/LargeRepository.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::BenchClock;
using vandrel::bench::GitCall;
using vandrel::bench::median;
using vandrel::bench::seconds;
using vandrel::CompareSide;
using vandrel::CompareUniqueCommitsModel;
namespace fs = std::filesystem;

constexpr int commitsApart = 100'000;
constexpr int loadMoreCount = 5;
constexpr double bound = 1.2;

// Notes the paints that show what a stage waits for. A paint event reaches the filter before the
// widget draws, so a paint seen while its condition holds draws that state into the backing store.
class ShownPaints final : public QObject {
public:
    std::function<bool(QObject*)> header;
    std::function<bool(QObject*)> commits;
    std::function<bool(QObject*)> files;
    std::function<bool()> filesShown;
    bool headerPainted = false;
    bool commitsPainted = false;
    bool filesPainted = false;
    void reset() { headerPainted = commitsPainted = filesPainted = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (!headerPainted && header && header(watched)) {
                headerPainted = true;
                filesPainted = filesPainted || (filesShown && filesShown());
            }
            commitsPainted = commitsPainted || (commits && commits(watched));
            filesPainted = filesPainted || (files && files(watched));
        }
        return QObject::eventFilter(watched, event);
    }
};

// One window's Compare section over the repository, its two columns side by side as the workspace
// shows them.
struct CompareWindow {
    vandrel::VandrelTheme theme;
    QWidget host;
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;
    vandrel::CompareContentView* content = nullptr;
    vandrel::CompareDetailView* detail = nullptr;
    ShownPaints paints;

    CompareWindow(const fs::path& repository, const fs::path& git, const vandrel::ProcessEnvironment& environment,
                  bool hasLFS) {
        session = vandrel::RepositorySession::make(
            *vandrel::FileURL::fromPath(repository.string()),
            vandrel::GitBackendDescriptor::makeSystem(*vandrel::FileURL::fromPath(git.string()), {2, 39, 0},
                                                      hasLFS),
            vandrel::RepositorySession::Dependencies{.executor = vandrel::bench::applicationExecutor(environment)});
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
        QApplication::instance()->installEventFilter(&paints);
        watchNotice();
        // The header: the scope line of the frozen result over its endpoints.
        paints.header = [this](QObject* watched) {
            const auto* scope = host.findChild<QLabel*>(QStringLiteral("vandrel.compare.scope"));
            return watched == scope && compare().comparison() && !compare().isLoading() &&
                   scope->text() == QString::fromUtf8(vandrel::CompareText::commonAncestorScope.data(),
                                                      static_cast<int>(vandrel::CompareText::commonAncestorScope.size()));
        };
        paints.commits = [this](QObject* watched) {
            return watched == content->uniqueCommits()->viewport() && shownCommits() == wantedCommits;
        };
        // The file list with every file of the result, or, when the trees are the same (the generated
        // history changes no file between its commits), the notice that there are no file changes,
        // which stands where the list would. That notice is the same after the untimed comparison
        // between rounds, so it is not painted again; then its being shown when the header is painted
        // counts.
        paints.files = [this](QObject* watched) {
            if (!compare().comparison() || compare().isLoading()) {
                return false;
            }
            const std::size_t files = compare().comparison()->overview.files.size();
            if (files == 0) {
                return watched == detail->placeholderTitle() &&
                       detail->placeholderTitle()->text() == QString::fromUtf8(vandrel::CompareText::noFileChanges.data());
            }
            vandrel::CompareFileList* list = detail->fileList();
            return list != nullptr && watched == list->list()->viewport() && list->list()->isVisible() &&
                   list->list()->model()->rowCount() == static_cast<int>(files);
        };
    }
    void watchNotice() {
        paints.filesShown = [this] {
            return compare().comparison() && compare().comparison()->overview.files.empty() &&
                   detail->placeholderTitle()->isVisible() &&
                   detail->placeholderTitle()->text() == QString::fromUtf8(vandrel::CompareText::noFileChanges.data());
        };
    }
    ~CompareWindow() {
        QApplication::instance()->removeEventFilter(&paints);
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
        paints.reset();
        const BenchClock::time_point start = BenchClock::now();
        store.compare();
        if (!timed) {
            awaitCondition([&] { return store.snapshotRevision() != before && !store.isLoading(); }, "the result");
            return seconds(BenchClock::now() - start);
        }
        const bool painted = vandrel::bench::spinUntil(
            [&] {
                return store.snapshotRevision() != before && !store.isLoading() && paints.headerPainted &&
                       paints.commitsPainted && paints.filesPainted;
            },
            std::chrono::seconds(120));
        if (!painted) {
            const vandrel::CompareFileList* files = detail->fileList();
            throw std::runtime_error(
                "the comparison was not painted: result " + std::to_string(store.comparison().has_value()) +
                ", error " + store.errorMessage().value_or("none") + ", header " +
                std::to_string(paints.headerPainted) + ", commits " + std::to_string(paints.commitsPainted) + " (" +
                std::to_string(shownCommits()) + " of " + std::to_string(wantedCommits) + "), files " +
                std::to_string(paints.filesPainted) + " (" +
                (files != nullptr ? std::to_string(files->list()->model()->rowCount()) : std::string("no list")) +
                ", shown " + std::to_string(files != nullptr && files->list()->isVisible()) + ")");
        }
        const double elapsed = seconds(BenchClock::now() - start);
        // HEAD~100000 is 100,000 first parents back; the merged branches add their own commits.
        if (store.comparison()->uniqueToBCount < commitsApart) {
            throw std::runtime_error("the comparison found " + std::to_string(store.comparison()->uniqueToBCount) +
                                     " commits unique to B");
        }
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
        paints.reset();
        const BenchClock::time_point start = BenchClock::now();
        list->activateRow(row);
        awaitCondition([&] { return !compare().isLoadingMore(CompareSide::b) && paints.commitsPainted; },
                       "the page painted");
        return seconds(BenchClock::now() - start);
    }

    // Until the first file's diff, the store's own work after a result, is done.
    void settle() {
        awaitCondition([&] { return !compare().isLoading() && !compare().diffReview().isLoading(); }, "the diff");
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 200) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
};

// The recorded runs as the program ran them: a run joins the group before it when it started before
// every run of that group ended; the groups run one after another, the runs of a group at once.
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

// The calls of the log that started from `from` up to `until`.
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

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(3);
    int status = 0;
    try {
        const fs::path repository = vandrel::bench::largeRepository("history");
        vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
        environment.set("GIT_CONFIG_NOSYSTEM", "1");
        environment.set("GIT_CONFIG_GLOBAL", "/dev/null");
        const fs::path git = vandrel::bench::findGit(environment);
        const bool hasLFS = vandrel::bench::gitHasLFS(git);
        const auto gitText = [&](std::vector<std::string> arguments) {
            std::string output = vandrel::bench::runBare({.executable = git,
                                                          .arguments = std::move(arguments),
                                                          .environment = environment,
                                                          .workingDirectory = repository});
            while (!output.empty() && output.back() == '\n') {
                output.pop_back();
            }
            return output;
        };
        const std::string newer = gitText({"rev-parse", "--verify", "HEAD^{commit}"});
        const std::string older =
            gitText({"rev-parse", "--verify", "HEAD~" + std::to_string(commitsApart) + "^{commit}"});
        const std::string previous = gitText({"rev-parse", "--verify", "HEAD~1^{commit}"});
        std::printf("history of %s\ncomparison of HEAD~%d (%s) with HEAD (%s), common ancestor mode\n\n",
                    repository.c_str(), commitsApart, older.c_str(), newer.c_str());

        // The recorded window: the same comparison and Load Mores on the recording git.
        std::vector<std::vector<vandrel::ProcessLaunch>> compareRuns;
        std::vector<std::vector<std::vector<vandrel::ProcessLaunch>>> loadMoreRuns;
        {
            const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-compare-view-git");
            fs::copy_file(VANDREL_BENCH_RECORDING_GIT, folder.path() / "git");
            const fs::path log = folder.path() / "git-calls.log";
            CompareWindow recorded(repository, folder.path() / "git", environment, hasLFS);
            (void)recorded.compared(previous, newer, false);
            recorded.settle();
            const BenchClock::time_point compareStart = BenchClock::now();
            const double compareTime = recorded.compared(older, newer);
            compareRuns = replayGroups(
                callsBetween(log, compareStart, compareStart + std::chrono::duration_cast<BenchClock::duration>(
                                                                   std::chrono::duration<double>(compareTime))),
                git);
            recorded.settle();
            for (int index = 0; index < loadMoreCount; ++index) {
                const BenchClock::time_point start = BenchClock::now();
                const double time = recorded.loadedMore();
                loadMoreRuns.push_back(replayGroups(
                    callsBetween(log, start, start + std::chrono::duration_cast<BenchClock::duration>(
                                                         std::chrono::duration<double>(time))),
                    git));
            }
        }
        printGroups("Compare (to the result painted)", compareRuns);
        for (int index = 0; index < loadMoreCount; ++index) {
            printGroups(("Load More " + std::to_string(index + 1)).c_str(), loadMoreRuns[index]);
        }
        std::printf("\n");

        CompareWindow window(repository, git, environment, hasLFS);
        std::vector<double> oursCompare;
        std::vector<double> bareCompare;
        std::vector<std::vector<double>> oursMore(loadMoreCount);
        std::vector<std::vector<double>> bareMore(loadMoreCount);
        for (int round = 0; round <= rounds; ++round) {
            (void)window.compared(previous, newer, false);
            window.settle();
            const bool bareFirst = round % 2 == 0;
            double bareTime = bareFirst ? runGroups(compareRuns) : 0;
            const double oursTime = window.compared(older, newer);
            if (!bareFirst) {
                bareTime = runGroups(compareRuns);
            }
            window.settle();
            std::vector<double> ourPages;
            std::vector<double> barePages;
            for (int index = 0; index < loadMoreCount; ++index) {
                double barePage = bareFirst ? runGroups(loadMoreRuns[index]) : 0;
                const double ourPage = window.loadedMore();
                if (!bareFirst) {
                    barePage = runGroups(loadMoreRuns[index]);
                }
                ourPages.push_back(ourPage);
                barePages.push_back(barePage);
            }
            if (round == 0) {
                continue;
            }
            oursCompare.push_back(oursTime);
            bareCompare.push_back(bareTime);
            std::printf("round %d: compare to painted %.4f s, git %.4f s, ratio %.3f\n", round, oursTime, bareTime,
                        oursTime / bareTime);
            for (int index = 0; index < loadMoreCount; ++index) {
                oursMore[index].push_back(ourPages[index]);
                bareMore[index].push_back(barePages[index]);
                std::printf("  Load More %d: %.4f s, git %.4f s, ratio %.3f\n", index + 1, ourPages[index],
                            barePages[index], ourPages[index] / barePages[index]);
            }
        }
        const double compareRatio = median(oursCompare) / median(bareCompare);
        std::printf("\nmedians of %d rounds\ncompare to header, first page and files painted: %.4f s, git %.4f s, "
                    "ratio %.3f (bound %.1f)%s\n",
                    rounds, median(oursCompare), median(bareCompare), compareRatio, bound,
                    compareRatio > bound ? "  OVER THE BOUND" : "");
        if (compareRatio > bound) {
            status = 1;
        }
        for (int index = 0; index < loadMoreCount; ++index) {
            const double ratio = median(oursMore[index]) / median(bareMore[index]);
            std::printf("Load More %d (skip %d) to its page painted: %.4f s, git %.4f s, ratio %.3f (bound %.1f)%s\n",
                        index + 1, 20 + 100 * index, median(oursMore[index]), median(bareMore[index]), ratio, bound,
                        ratio > bound ? "  OVER THE BOUND" : "");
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
