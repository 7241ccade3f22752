// The active operation workspace over a generated merge that Git stopped on 20,000 conflicted files,
// offscreen, with real widgets over a real session's store:
// - the operation section shown until its file list has painted all three sections, against
//   `git status --porcelain=v2 -z` in the same repository: at most 1.2 times;
// - a refresh of the window that changes no row: the list's rows are replaced no time (counted);
// - Space on an untracked file until the list has repainted it in the Staged section, against
//   `git add` of that file followed by that `git status`: at most 1.5 times.
// Both sides run in one process, alternating which goes first, after a warm-up round that is not
// counted. The repository is made with plain Git in a temporary folder and removed afterwards.
// Exits 1 when a bound is missed and 2 when the benchmark cannot run.
// Usage: vandrel_bench_operation_workspace   (VANDREL_BENCH_ROUNDS sets the rounds, 3 by default)

#include "VandrelUI/Operation/ActiveOperationWorkspace.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"
#include "bench/BenchGit.hpp"
#include "bench/BenchWidgets.hpp"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vandrel::bench::awaitCondition;
using vandrel::bench::BenchClock;
using vandrel::bench::median;
using vandrel::bench::seconds;
using vandrel::bench::timed;
namespace fs = std::filesystem;

constexpr int conflictCount = 20'000;

std::string fileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%05d.txt", index % 100, index);
    return name;
}

void writeAll(const vandrel::bench::GitIn& git, const std::string& content) {
    for (int index = 0; index < conflictCount; ++index) {
        vandrel::bench::writeFile(git.repository() / fileName(index), content);
    }
}

// "main" and "topic" change every file from its base; the merge of topic into main stops on all.
void generateConflicts(const vandrel::bench::GitIn& git) {
    git.init();
    for (int folder = 0; folder < 100; ++folder) {
        char name[8];
        std::snprintf(name, sizeof name, "d%02d", folder);
        fs::create_directories(git.repository() / name);
    }
    writeAll(git, "base\n");
    git.commit("Base");
    git({"branch", "topic"});
    writeAll(git, "main\n");
    git.commit("Main");
    git({"checkout", "-q", "topic"});
    writeAll(git, "topic\n");
    git.commit("Topic");
    git({"checkout", "-q", "main"});
    (void)git.asBench({"merge", "-q", "--no-edit", "topic"}, false);
    const std::string unmerged = git({"diff", "--name-only", "--diff-filter=U"});
    if (std::count(unmerged.begin(), unmerged.end(), '\n') != conflictCount) {
        throw std::runtime_error("the merge did not stop on every file");
    }
}

// The store's waits on their real timers, except the merge hand-over, which the benchmark runs at once:
// it is a fixed pause for the user's eyes, not work.
class AdvancingScheduler final : public vandrel::RepositoryStoreScheduler {
public:
    Clock::time_point now() const override { return Clock::now(); }
    std::shared_ptr<vandrel::ScheduledCall> schedule(std::chrono::milliseconds delay,
                                                     std::function<void()> work) override {
        return timers_->schedule(delay == vandrel::RepositoryStore::operationWorkspaceHandoffDelay
                                     ? std::chrono::milliseconds(0)
                                     : delay,
                                 std::move(work));
    }

private:
    std::shared_ptr<vandrel::RepositoryStoreScheduler> timers_ = vandrel::RepositoryStoreScheduler::qtTimers();
};

bool listShows(const vandrel::OperationFileList& list, const std::string& path, vandrel::OperationFileSection section) {
    for (const vandrel::OperationFileRow& row : list.fileModel()->rows()) {
        if (!row.isGroup && row.section == section && row.change.path.text() == path) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::bench::OffscreenApplication application(argc, argv);
    const int rounds = vandrel::bench::benchRounds(3);
    int status = 0;
    try {
        const vandrel::bench::TemporaryBenchFolder folder("vandrel-operation-workspace");
        const vandrel::bench::GitIn git(folder.path() / "repository", vandrel::bench::gitEnvironment());
        generateConflicts(git);

        const auto session = vandrel::bench::openSession(git, vandrel::bench::gitHasLFS(git.git()));
        vandrel::RepositoryStoreConfiguration configuration{.session = session};
        configuration.scheduler = std::make_shared<AdvancingScheduler>();
        const auto store = vandrel::RepositoryStore::make(std::move(configuration));
        store->start();
        awaitCondition([&] { return store->didReceiveInitialSnapshot() && !store->isLoading() &&
                                    store->snapshot().operationContext.has_value() &&
                                    store->snapshot().status.conflicts().size() == conflictCount; },
                       "the store on the stopped merge");
        store->selectSection(vandrel::RepositorySection::operation);
        QCoreApplication::processEvents();

        const auto timeStatus = [&] {
            return seconds(timed([&] {
                const std::string listed = git({"status", "--porcelain=v2", "-z"});
                if (listed.size() < static_cast<std::size_t>(conflictCount) * 40) {
                    throw std::runtime_error("git status printed too little");
                }
            }));
        };
        const auto refreshed = [&] {
            const vandrel::RepositorySnapshot before = store->snapshot();
            store->refresh();
            awaitCondition([&] { return !store->isLoading() && !store->isBusy() && store->snapshot() != before; },
                           "the refresh");
        };

        std::vector<double> statuses;
        std::vector<double> shows;
        std::vector<double> stageBare;
        std::vector<double> stages;
        std::vector<double> refreshes;
        int unchangedResets = 0;
        for (int round = 0; round <= rounds; ++round) {
            // The window first learns what the previous round's bare `git add` changed.
            refreshed();
            // (1) The workspace built for the section until its list has painted its rows: what choosing the
            // operation section costs once the window holds the status.
            std::unique_ptr<vandrel::ActiveOperationWorkspace> workspace;
            vandrel::OperationFileList* list = nullptr;
            const auto timeShow = [&] {
                const BenchClock::time_point start = BenchClock::now();
                workspace = std::make_unique<vandrel::ActiveOperationWorkspace>(store);
                workspace->resize(420, 900);
                list = workspace->fileList();
                vandrel::bench::PaintCounter paints(list->viewport());
                workspace->show();
                awaitCondition([&] { return paints.paints > 0 && list->fileModel()->rowCount() >= conflictCount; },
                               "the list painted");
                return seconds(BenchClock::now() - start);
            };
            double showTime = 0;
            double statusTime = 0;
            if (round % 2 == 0) {
                statusTime = timeStatus();
                showTime = timeShow();
            } else {
                showTime = timeShow();
                statusTime = timeStatus();
            }

            // (2) A refresh in which no row changes replaces no row.
            const int resetsBefore = list->fileModel()->resetCount();
            refreshed();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const int resets = list->fileModel()->resetCount() - resetsBefore;
            if (resets != 0) {
                std::printf("round %d: a refresh that changed no row replaced the rows %d time(s)\n", round, resets);
            }
            unchangedResets += resets;

            // (3) Space on a new untracked file, chosen in the list, until the list has repainted it as
            // staged; against git add of another such file and git status.
            const std::string chosen = "space" + std::to_string(round) + ".txt";
            const std::string bareFile = "bare" + std::to_string(round) + ".txt";
            vandrel::bench::writeFile(git.repository() / chosen, "space\n");
            // (4) For reference: a refresh that brings one new row, until the list has repainted it.
            double refreshTime = 0;
            {
                vandrel::bench::PaintCounter paints(list->viewport());
                const BenchClock::time_point start = BenchClock::now();
                store->refresh();
                awaitCondition([&] { return listShows(*list, chosen, vandrel::OperationFileSection::needsStaging) &&
                                            paints.paints > 0; },
                               "the new row painted");
                refreshTime = seconds(BenchClock::now() - start);
                awaitCondition([&] { return !store->isLoading() && !store->isBusy(); }, "the refresh to end");
            }
            store->selectChange(vandrel::ChangeSelection{.path = vandrel::RepositoryPath::fromText(chosen), .staged = false});
            awaitCondition([&] { return listShows(*list, chosen, vandrel::OperationFileSection::needsStaging) &&
                                        store->selectedChange() && !store->isLoading() &&
                                        list->selectionModel()->selectedRows().size() == 1 &&
                                        list->rowOf({.path = vandrel::RepositoryPath::fromText(chosen), .staged = false}) ==
                                            list->selectionModel()->selectedRows().front().row(); },
                           "the untracked file chosen");
            QCoreApplication::processEvents();
            list->setFocus();
            const auto timeStage = [&] {
                vandrel::bench::PaintCounter paints(list->viewport());
                const BenchClock::time_point start = BenchClock::now();
                vandrel::bench::sendKeyPress(list, Qt::Key_Space, QStringLiteral(" "));
                awaitCondition([&] { return listShows(*list, chosen, vandrel::OperationFileSection::staged) &&
                                            paints.paints > 0; },
                               "the staged file repainted");
                const double elapsed = seconds(BenchClock::now() - start);
                awaitCondition([&] { return !store->isLoading() && !store->isBusy(); }, "the staging to end");
                return elapsed;
            };
            const auto timeBareStage = [&] {
                vandrel::bench::writeFile(git.repository() / bareFile, "bare\n");
                return seconds(timed([&] {
                    git({"add", "--", bareFile});
                    (void)git({"status", "--porcelain=v2", "-z"});
                }));
            };
            double stageTime = 0;
            double bareTime = 0;
            if (round % 2 == 0) {
                bareTime = timeBareStage();
                stageTime = timeStage();
            } else {
                stageTime = timeStage();
                bareTime = timeBareStage();
            }
            workspace.reset();
            QCoreApplication::processEvents();
            if (round == 0) {
                continue;
            }
            statuses.push_back(statusTime);
            shows.push_back(showTime);
            stageBare.push_back(bareTime);
            stages.push_back(stageTime);
            refreshes.push_back(refreshTime);
            std::printf("round %d: git status %.4f s, list painted %.4f s, refresh to a new row painted %.4f s; "
                        "git add + status %.4f s, Space stage %.4f s\n",
                        round, statusTime, showTime, refreshTime, bareTime, stageTime);
        }
        const double statusTime = median(statuses);
        const double showTime = median(shows);
        const double bareTime = median(stageBare);
        const double stageTime = median(stages);
        std::printf("git status --porcelain=v2 -z (%d conflicted files): %.4f s\n", conflictCount, statusTime);
        std::printf("operation section shown to its list painted: %.4f s, ratio %.3f (bound 1.2)%s\n",
                    showTime, showTime / statusTime, showTime / statusTime > 1.2 ? "  OVER THE BOUND" : "");
        std::printf("refresh to a new row painted (the session's whole refresh, for reference): %.4f s, ratio "
                    "%.3f\n",
                    median(refreshes), median(refreshes) / statusTime);
        std::printf("refreshes with unchanged rows: %d row resets (bound 0)%s\n", unchangedResets,
                    unchangedResets != 0 ? "  OVER THE BOUND" : "");
        std::printf(
            "git add + git status: %.4f s; Space stage to the list repainted: %.4f s, ratio %.3f (bound "
            "1.5)%s\n",
            bareTime, stageTime, stageTime / bareTime, stageTime / bareTime > 1.5 ? "  OVER THE BOUND" : "");
        if (showTime / statusTime > 1.2 || unchangedResets != 0 || stageTime / bareTime > 1.5) {
            status = 1;
        }
        store->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    return status;
}
