#pragma once

#include "Vandrel/CommandLine.hpp"
#include "Vandrel/VandrelApp.hpp"
#include "VandrelUI/Scenes/ShownWindows.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

class InstanceChannel;
class KeptWindows;
class SingleInstanceLock;
class VandrelWindowManager;

// One start of the program: the single-instance check, the composition, and the windows. A start on a
// data folder that another instance holds hands its repository paths to that instance and ends; the
// first instance opens them. An automated (isolated) run has a session folder of its own and never
// meets another instance. A production start without folders opens the windows the last run had
// open (the library window when there were none); an isolated run never does.
class ApplicationInstance {
public:
    enum class Outcome { running, handedOver };

    // The paths are taken as given on the command line; relative ones from the current folder.
    ApplicationInstance(VandrelLaunch launch, std::vector<std::string> repositoryPaths);
    ~ApplicationInstance();
    ApplicationInstance(const ApplicationInstance&) = delete;
    ApplicationInstance& operator=(const ApplicationInstance&) = delete;

    // The single-instance check alone: this start takes the data folder, or hands its paths to the
    // instance that holds it. Done once; prepare() does it when it was not done. A failure is kept for
    // start() to throw, once it can be reported.
    Outcome claim() noexcept;

    // The part of a start that needs no Qt: the single-instance check, the composition, and the sessions
    // of the folders named, begun so that their first reads run while Qt starts. Done once; start() does
    // it when it was not done. After claim(), it may run on another thread while Qt starts on this one,
    // as long as nothing else touches the instance until it has returned. A failure is kept for start()
    // to throw, once it can be reported.
    Outcome prepare() noexcept;

    // Throws VandrelStartupFailure when the launch cannot go on, and AnotherInstanceRunningError when
    // another instance holds the data folder but did not take the paths.
    Outcome start();

    // Opens a window for the repository Git finds around each path handed over by a later start, once
    // Git has answered on a worker, and refuses the paths outside any repository; opens the library
    // window when no path is given or none opens a repository.
    void openWindows(const std::vector<std::string>& repositoryPaths);

    VandrelApp* app() const noexcept { return app_.get(); }
    VandrelWindowManager* windows() const noexcept { return windows_.get(); }
    const std::filesystem::path& dataFolder() const noexcept { return dataFolder_; }

private:
    void beginSessions(const std::vector<std::string>& repositories);
    // The windows the last run had open, or the library window when none of them opens.
    void reopenKeptWindows();
    // From now on the open windows are kept for the next start (a production run on its store only).
    void keepShownWindows();
    // This start's folders, or those a later start handed over, once sorted.
    void openFolders(const NamedFolders& folders);
    // Each on standard error, and all of them in one alert, over the library window when it is open.
    void reportRefusedFolders(const std::vector<std::string>& folders);

    VandrelLaunch launch_;
    // As named on the command line, made absolute: handed over as they are to a running instance.
    std::vector<std::string> repositoryPaths_;
    // The same, sorted by the preparation.
    NamedFolders namedFolders_;
    // The windows of the last run, read by the preparation when this start reopens them.
    std::optional<ShownWindows> keptWindows_;
    // Their folders, sorted by the preparation.
    NamedFolders keptFolders_;
    std::unique_ptr<KeptWindows> keeper_;
    // Ends with the instance: what a worker hands back after it is gone is dropped.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    std::optional<Outcome> claimed_;
    bool prepared_ = false;
    std::exception_ptr preparationFailure_;
    std::filesystem::path dataFolder_;
    std::unique_ptr<SingleInstanceLock> lock_;
    std::unique_ptr<InstanceChannel> channel_;
    std::unique_ptr<VandrelApp> app_;
    std::unique_ptr<VandrelWindowManager> windows_;
};

// The updater's hooks into the Qt thread: dispatch, timers and alerts.
DirectUpdater::Environment qtUpdaterEnvironment(const VandrelLaunch& launch);

namespace GitConfigurationFolderPanelName {
inline constexpr std::string_view panel = "vandrel.gitConfigurationFolderPanel";
inline constexpr std::string_view message = "vandrel.gitConfigurationFolderPanel.message";
} // namespace GitConfigurationFolderPanelName

// The question asked before Git first writes a global configuration file in a folder: a free-standing
// folder panel opened at that folder, with the request's texts, in which folders can be chosen but not
// made. The chosen folder, or nothing when the panel is cancelled. Called from any thread: the panel
// runs on the application's thread while the caller waits.
std::optional<FileURL> askForGitConfigurationFolder(const GitConfigurationFolderRequest& request);

} // namespace vandrel
