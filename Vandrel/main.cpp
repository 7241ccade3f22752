#include "Vandrel/AfterFirstFrame.hpp"
#include "Vandrel/ApplicationIcon.hpp"
#include "Vandrel/ApplicationInstance.hpp"
#include "Vandrel/CommandLine.hpp"
#include "Vandrel/StartupFailureAlert.hpp"
#include "Vandrel/StartupWarmUp.hpp"
#include "VandrelPlatform/MemoryAllocator.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/VandrelStyle.hpp"

#include <QApplication>
#include <array>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// About as many jobs as a launch runs at once until its first frame: its preparation, the Git probes,
// the session, its watch, its refresh and its reads, and the window's first jobs.
constexpr std::size_t launchWorkers = 10;

// The icon's sizes compiled into the program, rendered from the same drawing as the installed theme icon.
QStringList applicationIconFiles() {
    QStringList files;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        files.push_back(QStringLiteral(":/vandrel/icon/%1x%1/apps/" VANDREL_APPLICATION_ID ".png").arg(size));
    }
    return files;
}

// Prepares the instance on a worker of the launch; the future is ready once it is prepared.
std::future<void> prepareBeside(vandrel::ApplicationInstance& instance) {
    auto preparation = std::make_shared<std::packaged_task<void()>>([&instance] { instance.prepare(); });
    std::future<void> prepared = preparation->get_future();
    vandrel::WorkerPool::shared().submit([preparation] { (*preparation)(); });
    return prepared;
}

} // namespace

// Starts Vandrel: the library window, and a window for each repository folder named on the command
// line. A second start on the same data hands its folders to the first and ends.
int main(int argc, char** argv) {
    // The options are answered before anything starts: a help or a refusal opens no window and
    // touches no data folder.
    const vandrel::CommandLine commandLine = vandrel::CommandLine::parse(
        argc > 0 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
                 : std::span<const char* const>());
    switch (commandLine.action) {
    case vandrel::CommandLine::Action::showHelp:
        std::fputs(vandrel::commandLineHelp().c_str(), stdout);
        return 0;
    case vandrel::CommandLine::Action::showVersion:
        std::fputs(vandrel::commandLineVersion().c_str(), stdout);
        return 0;
    case vandrel::CommandLine::Action::refuse:
        std::fputs(vandrel::commandLineRefusal(commandLine.refusedArgument).c_str(), stderr);
        return vandrel::commandLineUsageExitStatus;
    case vandrel::CommandLine::Action::start:
        break;
    }
    // Qt is given the program's name alone: every argument is the program's own, and one after "--"
    // names a folder, which Qt would otherwise take for an option of its own ("-platform", "-style",
    // "-display", ...). Both outlive the application object, which keeps them.
    static char fallbackProgramName[] = "vandrel";
    int qtArgumentCount = 1;
    std::array<char*, 2> qtArguments{argc > 0 && argv[0] != nullptr ? argv[0] : fallbackProgramName, nullptr};
    // Before any thread that may use Qt starts.
    vandrel::claimQtMainThread();
    const vandrel::ProgramLifetime lifetime;
    // The workers of the launch's first reads, made before the platform plugins are loaded beside
    // it: while a library loads, a thread is made only once it is loaded, and the main thread, which
    // would make them as it hands out those reads, would wait for the whole platform plugin.
    vandrel::WorkerPool::shared().startIdleWorkers(launchWorkers);
    const vandrel::FontConfigurationWarmUp fontConfiguration;
    const vandrel::ColorAssetWarmUp colorAssets;
    const vandrel::PlatformPluginWarmUp platformPlugins(qtArgumentCount, qtArguments.data());
    vandrel::VandrelLaunch launch = vandrel::VandrelLaunch::current();
    std::vector<std::string> repositoryPaths = commandLine.repositoryPaths;
    if (!repositoryPaths.empty()) {
        // The windows of the folders named need their Git: it is looked for while Qt starts.
        launch.beginGitResolutionAhead();
    }
    // The composition and the sessions of the folders named are made while Qt starts, so that the
    // sessions' first reads run while it does. A start that hands its folders to the running instance
    // ends here, before Qt; a failure is reported once Qt can show it.
    auto instance =
        std::make_unique<vandrel::ApplicationInstance>(std::move(launch), std::move(repositoryPaths));
    if (instance->claim() == vandrel::ApplicationInstance::Outcome::handedOver) {
        return 0;
    }
    // None of it touches Qt, nor Qt any of it: it is made on a worker while Qt starts here.
    const std::future<void> prepared = prepareBeside(*instance);

    QApplication application(qtArgumentCount, qtArguments.data());
    vandrel::leaveQtsSharedPoolToDrawing();
    const vandrel::ApplicationWarmUp warmUp;
    vandrel::ImageFormatsAhead imageFormats;
    vandrel::installVandrelStyle();
    vandrel::installItemAccessibility();
    QApplication::setApplicationName("Vandrel");
    // The desktop entry's name: on Wayland the windows' application ID, on X11 the name the entry is found
    // by (the windows' class, "Vandrel", comes from the application name).
    QApplication::setDesktopFileName(QStringLiteral(VANDREL_APPLICATION_ID));
    vandrel::setApplicationIconInBackground(applicationIconFiles());
    // The allocator's limits wait for the first frame. Until it is drawn, the main thread builds the window
    // while the workers parse the launch's reads: sharing two heaps with them, each of the window's
    // allocations would wait for the workers' locks, and blocks mapped of their own from 128 KiB on
    // would each map and unmap pages. The launch's threads keep the heaps they took by then.
    vandrel::runAfterFirstFrame([] { vandrel::configureMemoryAllocator(); });

    prepared.wait();
    int status = 0;
    if (const std::optional<int> ended = vandrel::startOrReportFailure(*instance)) {
        status = *ended;
    } else {
        status = QApplication::exec();
    }
    // The windows go before the application that shows them.
    instance.reset();
    return status;
}
