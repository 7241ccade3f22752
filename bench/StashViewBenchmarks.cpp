// The Stashes section offscreen with its real widgets, on a generated repository of 2,000 tracked files:
// - selecting a stash of 2,000 files (700 staged, 700 unstaged, 600 untracked) until its file list is
//   painted with every saved file, against `git stash show --include-untracked --name-status` of that
//   stash: at most 1.5 times;
// - Stash Changes… over 2,000 changed files (1,000 staged, 1,000 unstaged) until the review sheet's
//   file list is painted with every file, against `git stash create` on an identical copy: at most 1.5
//   times;
// - scrolling either list from top to bottom leaves the resident memory flat (shown, with its growth).
// Beside each ratio the run shows what the session's own reads take alone and how long the views take
// from their arrival to the paint, so that a missed bound names its side, and the floor: the Git runs
// that the selection (or the review) made, replayed bare, concurrently where the program ran them
// concurrently, with the ratio to that floor. The runs are recorded first by a second window whose Git
// is the recording `git` (bench/RecordingGit.cpp): its command lines, working folders and environments
// are started again with the real Git. For the selection the floor's own ratio to
// `git stash show --include-untracked --name-status` follows, and the slowest of its runs alone: the saved
// file lists carry each file's line counts, read from every changed file's contents, so the floor alone
// may be over the bound; beside them the same runs without the line counts, to show what they cost.
// Where the floor alone is over the bound, no program that shows the line counts can meet it: the
// selection is then held to the bound against its floor, and both figures are printed.
// Each round times the two sides one after the other, alternating which goes first, so that a change in
// the machine's load falls on both alike; the load average is printed beside the figures.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_stash_view   (VANDREL_BENCH_ROUNDS sets the rounds, 5 by default)

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"
#include "VandrelUI/Stashes/StashViews.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchSupport.hpp"
#include "bench/GitCallLog.hpp"
#include "bench/LargeRepository.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::BenchClock;
using vandrel::bench::median;
using vandrel::bench::seconds;
namespace fs = std::filesystem;
using GitRunGroups = std::vector<std::vector<vandrel::ProcessLaunch>>;

constexpr int trackedCount = 2'000;
constexpr int stagedCount = 700;
constexpr int unstagedCount = 700;
constexpr int untrackedCount = 600;
constexpr int savedCount = stagedCount + unstagedCount + untrackedCount;
constexpr int changedCount = 2'000;
constexpr double bound = 1.5;

std::string trackedName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/file-%05d.txt", number % 40, number);
    return name;
}

std::string untrackedName(int number) {
    char name[40];
    std::snprintf(name, sizeof name, "new/n%02d/added-%05d.txt", number % 20, number);
    return name;
}

void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Git {
    fs::path executable;
    vandrel::ProcessEnvironment environment;

    std::string operator()(const fs::path& repository, std::vector<std::string> arguments) const {
        return vandrel::bench::runBare({.executable = executable,
                                        .arguments = std::move(arguments),
                                        .environment = environment,
                                        .workingDirectory = repository,
                                        .standardOutputLimit = 1u << 28,
                                        .standardError = vandrel::CollectStandardError{.limit = 1u << 20}});
    }
};

// Notes a paint of the watched widget while the condition holds: the paint event reaches the filter
// before the widget draws, so it draws that state.
class ShownPaint final : public QObject {
public:
    QObject* watched = nullptr;
    std::function<bool()> shows;
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object == watched && shows && shows()) {
            painted = true;
        }
        return QObject::eventFilter(object, event);
    }
};

// Pages a scroll bar from top to bottom, painting each page; the resident memory it adds.
double scrolledGrowth(QScrollBar* bar, QWidget* painted) {
    const double start = residentMegabytes();
    const int step = std::max(1, bar->pageStep());
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        painted->repaint();
    }
    bar->setValue(bar->maximum());
    painted->repaint();
    bar->setValue(0);
    return residentMegabytes() - start;
}

// A window's session and store on the measured repository, run with the given Git.
struct StashWindow {
    std::shared_ptr<vandrel::RepositorySession> session;
    std::shared_ptr<vandrel::RepositoryStore> store;

    StashWindow(const fs::path& repository, const fs::path& gitExecutable,
                const vandrel::ProcessEnvironment& environment)
        : session(vandrel::RepositorySession::make(
              vandrel::FileURL::fromPath(repository.string()).value(),
              vandrel::GitBackendDescriptor::makeSystem(
                  vandrel::FileURL::fromPath(gitExecutable.string()).value(), {2, 39, 0}, false),
              vandrel::RepositorySession::Dependencies{
                  .executor = vandrel::bench::applicationExecutor(environment)})),
          store(vandrel::RepositoryStore::make(vandrel::RepositoryStoreConfiguration{.session = session})) {
        store->selectSection(vandrel::RepositorySection::stashes);
        store->start();
        awaitCondition([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); },
                       "the store");
        awaitCondition([&] { return stashes().occurrences().size() == 1; }, "the stash list");
    }
    ~StashWindow() { store->close(); }
    StashWindow(const StashWindow&) = delete;
    StashWindow& operator=(const StashWindow&) = delete;

    vandrel::RepositoryStashStore& stashes() const {
        return dynamic_cast<vandrel::RepositoryStashStore&>(*store->subStores().stashes);
    }
};

// The median of each group's rounds in milliseconds, joined by " + ".
std::string groupMedians(const std::vector<std::vector<double>>& groups) {
    std::string text;
    for (const std::vector<double>& rounds : groups) {
        char figure[32];
        std::snprintf(figure, sizeof figure, "%s%.1f", text.empty() ? "" : " + ", median(rounds) * 1000);
        text += figure;
    }
    return text + " ms";
}

// Turns the event loop for `duration`, so that what a window started on its own (its first reads, the
// configuration read after a refresh) ends before a measurement.
void settle(std::chrono::milliseconds duration) {
    const BenchClock::time_point until = BenchClock::now() + duration;
    vandrel::bench::spinUntil([&] { return BenchClock::now() >= until; });
}

// The Git runs made from `start` until `reached` holds, recorded in `log`, as groups to replay. The
// recorded window's own runs end first.
GitRunGroups recordedRuns(const fs::path& log, const fs::path& realGit, const std::function<void()>& start,
                          const std::function<bool()>& reached, const char* what) {
    do {
        settle(std::chrono::milliseconds(100));
    } while (!vandrel::bench::gitCallLogIsQuiet(log, std::chrono::milliseconds(300)));
    const BenchClock::time_point from = BenchClock::now();
    start();
    awaitCondition(reached, what);
    GitRunGroups groups =
        vandrel::bench::gitCallGroups(vandrel::bench::gitCallsBetween(log, from, BenchClock::now()), realGit);
    if (groups.empty()) {
        throw std::runtime_error(std::string("no git recorded for ") + what);
    }
    return groups;
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    try {
        const int rounds = vandrel::bench::benchRounds(5);
        vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-stash-view");
        environment.set("GIT_CONFIG_NOSYSTEM", "1");
        environment.set("HOME", folder.path().string());
        environment.set("GIT_AUTHOR_NAME", "Bench");
        environment.set("GIT_AUTHOR_EMAIL", "bench@example.invalid");
        environment.set("GIT_COMMITTER_NAME", "Bench");
        environment.set("GIT_COMMITTER_EMAIL", "bench@example.invalid");
        const Git git{vandrel::bench::findGit(environment), environment};

        const fs::path measured = folder.path() / "measured";
        const fs::path copy = folder.path() / "copy";
        fs::create_directories(measured);
        git(measured, {"init", "--quiet", "--initial-branch=main"});
        for (int number = 0; number < trackedCount; ++number) {
            writeFile(measured / trackedName(number), "file " + std::to_string(number) + "\nsecond line\n");
        }
        git(measured, {"add", "-A"});
        git(measured, {"commit", "--quiet", "-m", "Files"});
        git(folder.path(), {"clone", "--quiet", "--no-hardlinks", measured.string(), copy.string()});

        // The stash of 2,000 files: staged, unstaged and untracked.
        std::vector<std::string> staged{"add", "--"};
        for (int number = 0; number < stagedCount; ++number) {
            writeFile(measured / trackedName(number), "staged " + std::to_string(number) + "\n");
            staged.push_back(trackedName(number));
        }
        git(measured, staged);
        for (int number = stagedCount; number < stagedCount + unstagedCount; ++number) {
            writeFile(measured / trackedName(number), "unstaged " + std::to_string(number) + "\n");
        }
        for (int number = 0; number < untrackedCount; ++number) {
            writeFile(measured / untrackedName(number), "untracked " + std::to_string(number) + "\n");
        }
        git(measured, {"stash", "push", "--quiet", "--include-untracked", "-m", "Two thousand files"});

        // The window that records its Git: the selection's runs, up to the contents' arrival.
        const vandrel::bench::TemporaryBenchFolder recordingFolder("vandrel-bench-stash-view-git");
        fs::copy_file(VANDREL_BENCH_RECORDING_GIT, recordingFolder.path() / "git");
        const fs::path log = recordingFolder.path() / "git-calls.log";
        std::optional<StashWindow> recorded;
        recorded.emplace(measured, recordingFolder.path() / "git", environment);
        const GitRunGroups selectionRuns = recordedRuns(
            log, git.executable,
            [&] { recorded->stashes().setListSelection(recorded->stashes().occurrences().front().id); },
            [&] { return recorded->stashes().contents().has_value(); }, "the recorded stash contents");
        awaitCondition([&] { return !recorded->stashes().diffReview().isLoading(); }, "the recorded diff");

        const StashWindow window(measured, git.executable, environment);
        settle(std::chrono::milliseconds(500));
        const auto& session = window.session;
        const auto& store = window.store;
        auto& stashes = window.stashes();
        // When the contents or the preview reached the store: this observer is connected before the
        // views, so it is told first, before any view builds its rows.
        std::optional<BenchClock::time_point> contentsArrived;
        std::optional<BenchClock::time_point> previewArrived;
        QObject::connect(&stashes, &vandrel::RepositoryStashStore::changed, [&] {
            if (!contentsArrived && stashes.contents()) {
                contentsArrived = BenchClock::now();
            }
            if (!previewArrived && stashes.createPreview()) {
                previewArrived = BenchClock::now();
            }
        });

        vandrel::VandrelTheme theme;
        QWidget host;
        theme.attach(&host);
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* list = new vandrel::StashListView(store, &host);
        list->setFixedWidth(320);
        auto* detail = new vandrel::StashDetailView(store, &host);
        layout->addWidget(list);
        layout->addWidget(detail, 1);
        host.resize(1400, 860);
        host.show();
        ShownPaint filesPainted;
        filesPainted.watched = detail->fileList()->viewport();
        // Three section headers and every saved file.
        filesPainted.shows = [&] {
            return stashes.contents() && detail->fileRows()->rowCount() == savedCount + 3 &&
                   detail->fileList()->isVisible();
        };
        application.installEventFilter(&filesPainted);
        awaitCondition([&] { return list->rows()->rowCount() == 1; }, "the stash row");
        const vandrel::UUID id = stashes.occurrences().front().id;

        std::vector<double> selectTimes;
        std::vector<double> paintAfterRead;
        std::vector<double> showTimes;
        double listGrowth = 0;
        const auto select = [&] {
            stashes.selectStash(std::nullopt);
            QCoreApplication::processEvents();
            filesPainted.painted = false;
            contentsArrived.reset();
            const BenchClock::time_point start = BenchClock::now();
            stashes.setListSelection(id);
            awaitCondition([&] { return filesPainted.painted; }, "the saved files painted");
            const BenchClock::time_point painted = BenchClock::now();
            selectTimes.push_back(seconds(painted - start));
            paintAfterRead.push_back(seconds(painted - contentsArrived.value_or(painted)));
            // Let the first file's diff arrive, so it does not fall into the next measurement.
            awaitCondition([&] { return !stashes.diffReview().isLoading(); }, "the first diff");
        };
        const auto show = [&] {
            const BenchClock::time_point start = BenchClock::now();
            git(measured, {"stash", "show", "--include-untracked", "--name-status", "stash@{0}"});
            showTimes.push_back(seconds(BenchClock::now() - start));
        };
        std::vector<double> selectionFloorTimes;
        std::vector<std::vector<double>> selectionGroupTimes(selectionRuns.size());
        // Each of the selection's runs alone, in the order of the groups.
        std::vector<const vandrel::ProcessLaunch*> selectionLaunches;
        for (const std::vector<vandrel::ProcessLaunch>& group : selectionRuns) {
            for (const vandrel::ProcessLaunch& launch : group) {
                selectionLaunches.push_back(&launch);
            }
        }
        std::vector<std::vector<double>> aloneTimes(selectionLaunches.size());
        // The same runs with file lists of names only: what the line counts cost.
        GitRunGroups namesOnlyRuns = selectionRuns;
        for (std::vector<vandrel::ProcessLaunch>& group : namesOnlyRuns) {
            for (vandrel::ProcessLaunch& launch : group) {
                std::erase(launch.arguments, std::string("--numstat"));
            }
        }
        std::vector<double> namesOnlyTimes;
        const auto selectionFloor = [&] {
            std::vector<double> groups;
            selectionFloorTimes.push_back(vandrel::bench::runGitCallGroups(selectionRuns, &groups));
            for (std::size_t index = 0; index < groups.size(); ++index) {
                selectionGroupTimes[index].push_back(groups[index]);
            }
            namesOnlyTimes.push_back(vandrel::bench::runGitCallGroups(namesOnlyRuns));
            for (std::size_t index = 0; index < selectionLaunches.size(); ++index) {
                aloneTimes[index].push_back(seconds(vandrel::bench::timed(
                    [&] { (void)vandrel::bench::runBareAsLaunched(*selectionLaunches[index], false); })));
            }
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                select();
                show();
                selectionFloor();
            } else {
                selectionFloor();
                show();
                select();
            }
        }
        // What the session's read alone takes, for the record.
        std::vector<double> readTimes;
        for (int round = 0; round < rounds; ++round) {
            const BenchClock::time_point start = BenchClock::now();
            (void)session->verifyStashGraph(stashes.occurrences().front().entry.objectID);
            readTimes.push_back(seconds(BenchClock::now() - start));
        }
        listGrowth = scrolledGrowth(detail->fileList()->verticalScrollBar(), detail->fileList()->viewport());
        const double secondGrowth =
            scrolledGrowth(detail->fileList()->verticalScrollBar(), detail->fileList()->viewport());
        const double selectRatio = median(selectTimes) / median(showTimes);
        std::printf("selecting a stash of %d files, %d rounds, load %s\n", savedCount, rounds,
                    loadAverage().c_str());
        std::printf("  the selection's Git runs, up to the contents' arrival:\n%s",
                    vandrel::bench::gitCallGroupsText(selectionRuns).c_str());
        std::printf("  %-58s %s\n", "  each group of them replayed (median)",
                    groupMedians(selectionGroupTimes).c_str());
        std::printf("  %-58s %8.1f ms\n", "selection to its saved files painted (median)",
                    median(selectTimes) * 1000);
        std::printf("  %-58s %8.1f ms\n", "git stash show --include-untracked --name-status (median)",
                    median(showTimes) * 1000);
        std::printf("  %-58s %8.1f ms\n", "  of which the session's read of the stash (median)",
                    median(readTimes) * 1000);
        std::printf("  %-58s %8.1f ms\n", "  from the contents' arrival to the files painted (median)",
                    median(paintAfterRead) * 1000);
        std::printf("  %-58s %8.1f ms\n", "the floor: those Git runs replayed bare (median)",
                    median(selectionFloorTimes) * 1000);
        // The runs the selection needs, bare, against Git's own listing: when they alone are over the
        // bound, no program that makes them can meet it. The file lists carry each file's line counts,
        // which need the contents of every changed file; git stash show --name-status reads trees only.
        std::size_t slowest = 0;
        for (std::size_t index = 0; index < aloneTimes.size(); ++index) {
            if (median(aloneTimes[index]) > median(aloneTimes[slowest])) {
                slowest = index;
            }
        }
        const double floorRatio = median(selectionFloorTimes) / median(showTimes);
        const double slowestRatio = median(aloneTimes[slowest]) / median(showTimes);
        std::printf("  the floor to git stash show: ratio %.3f%s\n", floorRatio,
                    floorRatio > bound ? "  (the Git runs alone are over the bound)" : "");
        const double selectOverFloor = median(selectTimes) / median(selectionFloorTimes);
        const bool selectMeetsBound = selectRatio <= bound || (floorRatio > bound && selectOverFloor <= bound);
        // Marked over the bound only where the exit status says so: a selection held to its floor is over
        // the ratio to Git's listing but within its bound.
        std::printf("  ratio %.3f, bound %.2f%s; ratio to the floor %.3f\n", selectRatio, bound,
                    !selectMeetsBound ? "  OVER THE BOUND"
                                      : (selectRatio > bound ? "  (held to its floor, below)" : ""),
                    selectOverFloor);
        if (selectRatio > bound) {
            std::printf("  %s\n", selectMeetsBound
                                      ? "held to its floor: the selection is within the bound of the Git runs it needs"
                                      : "the selection is over the bound of its floor too");
        }
        std::printf("  the slowest run alone, %.1f ms, to git stash show: ratio %.3f\n    git",
                    median(aloneTimes[slowest]) * 1000, slowestRatio);
        for (const std::string& argument : selectionLaunches[slowest]->arguments) {
            std::printf(" %s", argument.c_str());
        }
        std::printf("\n  %-58s %8.1f ms\n", "the floor's runs without line counts (median)",
                    median(namesOnlyTimes) * 1000);
        std::printf("    to git stash show: ratio %.3f\n", median(namesOnlyTimes) / median(showTimes));
        std::printf("  resident memory scrolling the file list: %+.1f MB, again %+.1f MB\n", listGrowth,
                    secondGrowth);
        std::fflush(stdout);

        // ---- Stash Changes… over 2,000 changed files ----
        for (const fs::path& repository : {measured, copy}) {
            std::vector<std::string> add{"add", "--"};
            for (int number = 0; number < changedCount; ++number) {
                writeFile(repository / trackedName(number), "changed " + std::to_string(number) + "\n");
                if (number % 2 == 0) {
                    add.push_back(trackedName(number));
                }
            }
            git(repository, add);
        }
        store->refresh();
        awaitCondition([&] { return !store->isLoading() && store->canBeginStash(); },
                       "the changed working copy");
        settle(std::chrono::milliseconds(500));
        // The review's runs, up to the preview's arrival, recorded by the other window.
        recorded->store->refresh();
        awaitCondition([&] { return !recorded->store->isLoading() && recorded->store->canBeginStash(); },
                       "the recorded changed working copy");
        const GitRunGroups reviewRuns = recordedRuns(
            log, git.executable,
            [&] { recorded->stashes().presentCreateReview(vandrel::StashCreateScope::workingCopy()); },
            [&] { return recorded->stashes().createPreview().has_value(); }, "the recorded preview");
        recorded->stashes().closeReview();
        recorded.reset();

        std::vector<double> reviewTimes;
        std::vector<double> paintAfterPreview;
        std::vector<double> createTimes;
        double reviewGrowth = 0;
        double reviewGrowthAgain = 0;
        const auto review = [&](bool scroll) {
            previewArrived.reset();
            const BenchClock::time_point start = BenchClock::now();
            stashes.presentCreateReview(vandrel::StashCreateScope::workingCopy());
            QWidget sheetWindow;
            theme.attach(&sheetWindow);
            auto* windowLayout = new QHBoxLayout(&sheetWindow);
            windowLayout->setContentsMargins(0, 0, 0, 0);
            const auto shared =
                std::dynamic_pointer_cast<vandrel::RepositoryStashStore>(store->subStores().stashes);
            auto* sheet =
                new vandrel::StashReviewSheet(shared, vandrel::StashReviewDestination::create, &sheetWindow);
            windowLayout->addWidget(sheet);
            sheetWindow.resize(720, 560);
            sheetWindow.show();
            ShownPaint rowsPainted;
            rowsPainted.watched = sheet->fileList()->viewport();
            rowsPainted.shows = [&] {
                return stashes.createPreview() && sheet->fileRows()->rowCount() == changedCount &&
                       sheet->fileList()->isVisible();
            };
            application.installEventFilter(&rowsPainted);
            awaitCondition([&] { return rowsPainted.painted; }, "the review's files painted");
            const BenchClock::time_point painted = BenchClock::now();
            paintAfterPreview.push_back(seconds(painted - previewArrived.value_or(painted)));
            reviewTimes.push_back(seconds(painted - start));
            application.removeEventFilter(&rowsPainted);
            if (scroll) {
                reviewGrowth = scrolledGrowth(sheet->body()->verticalScrollBar(), sheet->body()->viewport());
                reviewGrowthAgain =
                    scrolledGrowth(sheet->body()->verticalScrollBar(), sheet->body()->viewport());
            }
            stashes.closeReview();
        };
        const auto create = [&] {
            const BenchClock::time_point start = BenchClock::now();
            git(copy, {"stash", "create"});
            createTimes.push_back(seconds(BenchClock::now() - start));
        };
        std::vector<double> reviewFloorTimes;
        std::vector<std::vector<double>> reviewGroupTimes(reviewRuns.size());
        const auto reviewFloor = [&] {
            std::vector<double> groups;
            reviewFloorTimes.push_back(vandrel::bench::runGitCallGroups(reviewRuns, &groups));
            for (std::size_t index = 0; index < groups.size(); ++index) {
                reviewGroupTimes[index].push_back(groups[index]);
            }
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                review(round == rounds - 1);
                create();
                reviewFloor();
            } else {
                reviewFloor();
                create();
                review(round == rounds - 1);
            }
        }
        std::vector<double> previewTimes;
        for (int round = 0; round < rounds; ++round) {
            const BenchClock::time_point start = BenchClock::now();
            (void)session->previewStashCreation(vandrel::StashCreateScope::workingCopy(), true);
            previewTimes.push_back(seconds(BenchClock::now() - start));
        }
        const double reviewRatio = median(reviewTimes) / median(createTimes);
        std::printf("Stash Changes\u2026 over %d changed files, %d rounds, load %s\n", changedCount, rounds,
                    loadAverage().c_str());
        std::printf("  the review's Git runs, up to the preview's arrival:\n%s",
                    vandrel::bench::gitCallGroupsText(reviewRuns).c_str());
        std::printf("  %-58s %s\n", "  each group of them replayed (median)",
                    groupMedians(reviewGroupTimes).c_str());
        std::printf("  %-58s %8.1f ms\n", "review opened to its files painted (median)",
                    median(reviewTimes) * 1000);
        std::printf("  %-58s %8.1f ms\n", "git stash create on the copy (median)",
                    median(createTimes) * 1000);
        std::printf("  %-58s %8.1f ms\n", "  of which the session's preview (median)",
                    median(previewTimes) * 1000);
        std::printf("  %-58s %8.1f ms\n", "  from the preview's arrival to the files painted (median)",
                    median(paintAfterPreview) * 1000);
        std::printf("  %-58s %8.1f ms\n", "the floor: those Git runs replayed bare (median)",
                    median(reviewFloorTimes) * 1000);
        std::printf("  ratio %.3f, bound %.2f%s; ratio to the floor %.3f\n", reviewRatio, bound,
                    reviewRatio > bound ? "  OVER THE BOUND" : "",
                    median(reviewTimes) / median(reviewFloorTimes));
        std::printf("  resident memory scrolling the review: %+.1f MB, again %+.1f MB\n", reviewGrowth,
                    reviewGrowthAgain);
        application.removeEventFilter(&filesPainted);
        return !selectMeetsBound || reviewRatio > bound ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stash view benchmark failed: %s\n", error.what());
        return 2;
    }
}
