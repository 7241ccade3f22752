// The library window over 100 and 1,000 generated repositories, offscreen:
// - launch (store start-up, window built and shown) until the outline is first painted, against
//   `git rev-parse --git-dir` run once in each repository: at most a tenth with 1,000 repositories (with
//   100, for reference: the window's own start is then more than a tenth of their Git);
// - a Refresh until every visible row is repainted with its new status, against the visible rows' own
//   statuses run three at a time, as the probes run them, right after it: the median of 25 rounds'
//   ratios at most 1.15, and within 10% whether the library holds 100 or 1,000. The status is the probe's own
//   Git run, recorded once through the recording `git` (bench/RecordingGit.cpp) and started again in each
//   visible repository with the real Git. For reference it also times those statuses one after another;
// - scrolling from top to bottom page by page: no model reset, and the same number of widgets.
#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelPlatform/UserDefaults.hpp"
#include "VandrelShell/VandrelDependencyOperations.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/BenchSupport.hpp"
#include "bench/GitCallLog.hpp"
#include "bench/LargeRepository.hpp"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::median;
using vandrel::bench::PaintCounter;
using vandrel::bench::seconds;
using vandrel::bench::spinUntil;
using vandrel::bench::timed;
using Clock = std::chrono::steady_clock;

constexpr double refreshBound = 1.15;
// A single round swings by tens of percent on a shared machine; the median of this many holds still.
constexpr int refreshRounds = 25;
// Every change a refresh round waits for (its probes' results, the rows' repaint) reaches the waiting
// thread as an event, so the round wakes for those alone; the tick only bounds the wait. A tick of a
// millisecond would wake the program's own thread a dozen times in each refresh, each time on a
// processor that one of the Git runs the refresh waits for may need.
constexpr std::chrono::milliseconds refreshRoundTick{50};

struct Library {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> repositories;
    std::unique_ptr<vandrel::ModelContainer> container;
};

Library makeLibrary(const std::filesystem::path& root, const std::filesystem::path& templateRepository,
                    int count) {
    Library library{
        .folder = root / ("library-" + std::to_string(count)), .repositories = {}, .container = {}};
    std::filesystem::create_directories(library.folder);
    for (int index = 0; index < count; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "repository-%04d", index);
        const auto repository = library.folder / name;
        std::filesystem::copy(templateRepository, repository, std::filesystem::copy_options::recursive);
        library.repositories.push_back(repository);
    }
    library.container = vandrel::VandrelModelContainer::make(false, library.folder / "Vandrel.store");
    vandrel::RepositoryCatalog catalog(library.container->mainContext());
    for (const auto& repository : library.repositories) {
        (void)catalog.addRepository(vandrel::FileURL::fromPath(repository.string()).value());
    }
    return library;
}

// The status a probe of the library runs in `repository`, recorded through the application's
// dependencies with the recording `git` as the only system Git candidate.
vandrel::bench::GitCall probeStatus(const std::filesystem::path& repository) {
    const vandrel::bench::TemporaryBenchFolder folder("vandrel-bench-probe-git");
    std::filesystem::copy_file(VANDREL_BENCH_RECORDING_GIT, folder.path() / "git");
    vandrel::GitBackendLocations locations = vandrel::GitBackendLocations::standard();
    locations.bundledGitExecutable =
        vandrel::FileURL::fromPath((folder.path() / "no-bundled-git").string()).value();
    locations.systemCandidates = {vandrel::FileURL::fromPath((folder.path() / "git").string()).value()};
    const vandrel::VandrelDependencies recording =
        vandrel::makeVandrelDependencies(vandrel::VandrelDependencyServices{
            .runtime = vandrel::VandrelRuntimeDescriptor{vandrel::VandrelRuntimeDescriptor::Production{}},
            .mutationCoordinator = &vandrel::RepositoryMutationCoordinator::shared(),
            .probeCoordinator = std::make_shared<vandrel::RepositoryLauncherProbeCoordinator>(3),
            .gitLocations = locations,
        });
    (void)recording.probeRepository(vandrel::FileURL::fromPath(repository.string()).value(), std::nullopt,
                                    {});
    for (const vandrel::bench::GitCall& call :
         vandrel::bench::readGitCallLog(folder.path() / "git-calls.log")) {
        if (call.subcommand() == "status") {
            return call;
        }
    }
    throw std::runtime_error("the probe ran no git status");
}

struct Measurement {
    double launch = 0;
    double revParse = 0;
    double refresh = 0;
    double status = 0;
    double statusThreeAtATime = 0;
    // Each round's refresh against the statuses run right after it.
    double refreshRatio = 0;
    double lowestRefreshRatio = 0;
    double highestRefreshRatio = 0;
    std::size_t visible = 0;
    int resets = 0;
    long long widgetsBefore = 0;
    long long widgetsAfter = 0;
};

Measurement measure(const Library& library, const vandrel::VandrelDependencies& dependencies,
                    const vandrel::ProcessEnvironment& environment, const std::filesystem::path& git) {
    Measurement result;
    // The store outlives the window that shows it.
    std::unique_ptr<vandrel::RepositoryLibraryStore> store;
    vandrel::VandrelTheme theme;
    QWidget host;
    theme.attach(&host);
    host.resize(1000, 800);
    vandrel::RepositoryLibraryWindow* window = nullptr;
    QTreeView* outline = nullptr;
    std::unique_ptr<PaintCounter> paints;

    const auto launch = Clock::now();
    store = std::make_unique<vandrel::RepositoryLibraryStore>(vandrel::RepositoryLibraryStoreConfiguration{
        .modelContext = &library.container->mainContext(),
        .dependencies = dependencies,
        .isWindowVisible = true,
        .defaults = vandrel::UserDefaults::atFile(library.folder / "settings.json"),
    });
    window = new vandrel::RepositoryLibraryWindow(*store, {}, &host);
    window->resize(1000, 800);
    outline = window->findChild<QTreeView*>("vandrel.library.outline");
    if (outline == nullptr) {
        throw std::runtime_error("the library window has no outline");
    }
    paints = std::make_unique<PaintCounter>(outline->viewport());
    host.show();
    if (!spinUntil([&] { return paints->paints > 0; })) {
        throw std::runtime_error("the outline was never painted");
    }
    result.launch = seconds(Clock::now() - launch);

    std::vector<double> revParses;
    for (int run = 0; run < 3; ++run) {
        revParses.push_back(seconds(timed([&] {
            for (const auto& repository : library.repositories) {
                (void)vandrel::bench::runBare(vandrel::ProcessLaunch{.executable = git,
                                                                     .arguments = {"rev-parse", "--git-dir"},
                                                                     .environment = environment,
                                                                     .workingDirectory = repository,
                                                                     .standardOutputLimit = 1u << 20});
            }
        })));
    }
    result.revParse = median(revParses);

    // Let the start-up probes of the rows on screen settle first. Settled includes the rows: a result
    // the store has recorded but not yet given to its rows has not changed a row yet.
    const auto settled = [&] {
        return !store->visibleRepositoryIDs().empty() && store->refreshingRepositoryIDs().empty() &&
               store->pendingProbes().empty() && store->probeTaskCount() == 0 &&
               !store->hasPendingRowChanges();
    };
    if (!spinUntil(settled)) {
        throw std::runtime_error("the visible rows never settled");
    }
    result.visible = store->visibleRepositoryIDs().size();
    std::vector<std::filesystem::path> visibleFolders;
    for (const auto& repository : store->snapshot().repositories) {
        if (store->visibleRepositoryIDs().contains(repository.id)) {
            visibleFolders.push_back(repository.url.path());
        }
    }

    // Each refresh is followed at once by its `git status` side, so both see the same load on the machine,
    // and the bound holds the median of the rounds' ratios.
    const vandrel::bench::GitCall recordedStatus = probeStatus(visibleFolders.front());
    std::printf("the probe's status: %s\n", recordedStatus.commandLine().c_str());
    const auto statusIn = [&](const std::filesystem::path& repository) {
        vandrel::ProcessLaunch launch = vandrel::bench::gitCallLaunch(recordedStatus, git);
        launch.workingDirectory = repository;
        return launch;
    };
    const auto statusRun = [&] {
        return seconds(timed([&] {
            for (const auto& repository : visibleFolders) {
                (void)vandrel::bench::runBare(statusIn(repository));
            }
        }));
    };
    const auto statusRunThreeAtATime = [&] {
        return seconds(timed([&] {
            std::atomic<std::size_t> next = 0;
            std::vector<std::thread> lanes;
            for (int lane = 0; lane < 3; ++lane) {
                lanes.emplace_back([&] {
                    for (std::size_t index = next++; index < visibleFolders.size(); index = next++) {
                        // Each in a session of its own, as the runner starts the probes' Git.
                        (void)vandrel::bench::runBareAsLaunched(statusIn(visibleFolders[index]));
                    }
                });
            }
            for (std::thread& lane : lanes) {
                lane.join();
            }
        }));
    };
    std::vector<double> refreshes;
    std::vector<double> statuses;
    std::vector<double> statusesThreeAtATime;
    std::vector<double> refreshRatios;
    for (int run = 0; run < refreshRounds; ++run) {
        int summaries = 0;
        const auto connection =
            QObject::connect(store.get(), &vandrel::RepositoryLibraryStore::changed,
                             [&](vandrel::RepositoryLibraryStore::Property property) {
                                 if (property == vandrel::RepositoryLibraryStore::Property::liveSummaries) {
                                     ++summaries;
                                 }
                             });
        // The rows' drawing: the outline's model says when rows change; they are on the screen once the
        // outline has been painted after the last change.
        int paintsAtLastRowChange = -1;
        const auto rowsChanged = [&] { paintsAtLastRowChange = paints->paints; };
        QAbstractItemModel* rows = outline->model();
        const std::array rowWatches{
            QObject::connect(rows, &QAbstractItemModel::dataChanged, rowsChanged),
            QObject::connect(rows, &QAbstractItemModel::modelReset, rowsChanged),
            QObject::connect(rows, &QAbstractItemModel::layoutChanged, rowsChanged),
            QObject::connect(rows, &QAbstractItemModel::rowsInserted, rowsChanged),
            QObject::connect(rows, &QAbstractItemModel::rowsRemoved, rowsChanged),
        };
        const auto started = Clock::now();
        window->refreshVisibleRepositories();
        if (!spinUntil([&] { return !store->refreshingRepositoryIDs().empty() || summaries > 0; },
                       std::chrono::seconds(300), refreshRoundTick)) {
            throw std::runtime_error("the refresh started no probe");
        }
        if (!spinUntil(settled, std::chrono::seconds(300), refreshRoundTick)) {
            throw std::runtime_error("the refresh never settled");
        }
        if (paintsAtLastRowChange < 0) {
            // No row looked different: the last result is on the screen once the outline is drawn again.
            rowsChanged();
            outline->viewport()->update();
        }
        if (!spinUntil([&] { return paints->paints > paintsAtLastRowChange; }, std::chrono::seconds(300),
                       refreshRoundTick)) {
            throw std::runtime_error("the refreshed rows were never painted");
        }
        refreshes.push_back(seconds(Clock::now() - started));
        QObject::disconnect(connection);
        for (const QMetaObject::Connection& watch : rowWatches) {
            QObject::disconnect(watch);
        }
        statusesThreeAtATime.push_back(statusRunThreeAtATime());
        refreshRatios.push_back(refreshes.back() / statusesThreeAtATime.back());
        statuses.push_back(statusRun());
    }
    result.refreshRatio = median(refreshRatios);
    result.lowestRefreshRatio = *std::min_element(refreshRatios.begin(), refreshRatios.end());
    result.highestRefreshRatio = *std::max_element(refreshRatios.begin(), refreshRatios.end());
    result.refresh = median(refreshes);
    result.status = median(statuses);
    result.statusThreeAtATime = median(statusesThreeAtATime);

    // Scrolling through everything, a page at a time.
    int resets = 0;
    QObject::connect(outline->model(), &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
    result.widgetsBefore = static_cast<long long>(host.findChildren<QWidget*>().size());
    QScrollBar* bar = outline->verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        const int before = paints->paints;
        (void)spinUntil([&] { return paints->paints > before; }, std::chrono::seconds(5));
    }
    (void)spinUntil([&] { return store->probeTaskCount() == 0 && store->pendingProbes().empty(); });
    QCoreApplication::processEvents();
    result.widgetsAfter = static_cast<long long>(host.findChildren<QWidget*>().size());
    result.resets = resets;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("vandrel-library-window-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    const auto templateRepository = root / "template";
    const vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
    const std::filesystem::path git = vandrel::bench::findGit(environment);
    const auto runGit = [&](std::vector<std::string> arguments) {
        (void)vandrel::bench::runBare(vandrel::ProcessLaunch{.executable = git,
                                                             .arguments = std::move(arguments),
                                                             .environment = environment,
                                                             .workingDirectory = root,
                                                             .standardOutputLimit = 1u << 20});
    };
    runGit({"init", "-q", templateRepository.string()});
    runGit({"-C", templateRepository.string(), "-c", "user.name=Bench", "-c",
            "user.email=bench@vandrel.invalid", "commit", "-q", "--allow-empty", "-m", "First"});

    const auto probes = std::make_shared<vandrel::RepositoryLauncherProbeCoordinator>(3);
    const vandrel::VandrelDependencies dependencies =
        vandrel::makeVandrelDependencies(vandrel::VandrelDependencyServices{
            .runtime = vandrel::VandrelRuntimeDescriptor{vandrel::VandrelRuntimeDescriptor::Production{}},
            .mutationCoordinator = &vandrel::RepositoryMutationCoordinator::shared(),
            .probeCoordinator = probes,
        });

    int status = 0;
    std::vector<double> refreshRatios;
    try {
        for (const int count : {100, 1000}) {
            const Library library = makeLibrary(root, templateRepository, count);
            const Measurement result = measure(library, dependencies, environment, git);
            const double launchRatio = result.launch / result.revParse;
            const double refreshRatio = result.refreshRatio;
            refreshRatios.push_back(refreshRatio);
            const bool launchBound = count == 1000;
            std::printf("%5d repositories: launch to outline painted %.4f s, git rev-parse in each %.4f s, "
                        "ratio %.4f%s%s\n",
                        count, result.launch, result.revParse, launchRatio,
                        launchBound ? " (at most 0.10)" : " (for reference)",
                        launchBound && launchRatio > 0.1 ? "  OVER THE BOUND" : "");
            std::printf("%5d repositories: refresh of %zu visible rows %.4f s, their git status three at a "
                        "time %.4f s (medians), ratio %.4f (median of the rounds' ratios, from %.4f to "
                        "%.4f; at most %.2f)%s\n",
                        count, result.visible, result.refresh, result.statusThreeAtATime, refreshRatio,
                        result.lowestRefreshRatio, result.highestRefreshRatio, refreshBound,
                        refreshRatio > refreshBound ? "  OVER THE BOUND" : "");
            std::printf("%5d repositories: for reference, git status in them one after another %.4f s\n",
                        count, result.status);
            std::printf(
                "%5d repositories: scrolling top to bottom: %d model resets, widgets %lld -> %lld (none "
                "reset, as many widgets)%s\n",
                count, result.resets, result.widgetsBefore, result.widgetsAfter,
                result.resets != 0 || result.widgetsBefore != result.widgetsAfter ? "  OVER THE BOUND" : "");
            if ((launchBound && launchRatio > 0.1) || refreshRatio > refreshBound || result.resets != 0 ||
                result.widgetsBefore != result.widgetsAfter) {
                status = 1;
            }
        }
        const double spread = std::abs(refreshRatios[1] - refreshRatios[0]) / refreshRatios[0];
        std::printf("refresh ratio, 1,000 against 100 repositories: %+.1f%% (at most 10%% apart)%s\n",
                    spread * 100, spread > 0.10 ? "  OVER THE BOUND" : "");
        if (spread > 0.10) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    probes->cancelAll();
    std::filesystem::remove_all(root);
    return status;
}
