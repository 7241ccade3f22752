#pragma once

#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelShell/VandrelDependencyOperations.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/VandrelMainMenuCommands.hpp"
#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/VandrelWindowManager.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"

#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QSet>
#include <QWidget>

namespace vandrel::scene_testing {

using testing::TemporaryFolder;

// A production run over a temporary settings file and an in-memory store, finding Git only where the
// test says.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A closed window is deleted the next time the event loop runs. The windows an earlier test
        // closed last would otherwise go in the middle of this test, after its own window was activated,
        // and take the application's activation with them: they go now, and what their going sets off is
        // delivered before the test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        defaults_ = UserDefaults::atFile(folder_.path() / "settings.json");
        container_ = VandrelModelContainer::make(true);
        const QWidgetList existing = QApplication::topLevelWidgets();
        windowsBefore_ = QSet<QWidget*>(existing.begin(), existing.end());
    }

    // A window a test leaves on screen (the settings window outlives its manager) would keep the focus
    // and the shortcuts of the tests after it: every window the test made is hidden.
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!windowsBefore_.contains(widget) && widget->isVisible()) {
                widget->hide();
            }
        }
    }

    GitBackendLocations locations(std::vector<FileURL> candidates) const {
        return GitBackendLocations{
            .bundledGitExecutable = *FileURL::fromPath((folder_.path() / "libexec/vandrel/git").string()),
            .systemCandidates = std::move(candidates),
            .openDefaults = [defaults = defaults_](const VandrelRuntimeDescriptor&) { return defaults; },
        };
    }

    static std::vector<FileURL> systemGit() { return {*FileURL::fromPath("/usr/bin/git")}; }

public:
    VandrelSceneInputs sceneInputs() { return inputs(); }

protected:
    VandrelSceneInputs inputs(std::vector<FileURL> candidates = systemGit()) {
        return VandrelSceneInputs{
            .dependencies = makeVandrelDependencies(VandrelDependencyServices{
                .runtime = production_,
                .automaticFetchCoordinator = nullptr,
                .mutationCoordinator = &RepositoryMutationCoordinator::shared(),
                .probeCoordinator = std::make_shared<RepositoryLauncherProbeCoordinator>(3),
                .gitLocations = locations(std::move(candidates)),
            }),
            .runtime = production_,
            .defaults = defaults_,
            .modelContext = &container_->mainContext(),
        };
    }

    static FileURL folderURL(const std::filesystem::path& path) { return *FileURL::fromPath(path.string()); }

    // Content of a window, by object name.
    template <class T = QWidget>
    static T* find(QWidget* window, const char* name) {
        return window->findChild<T*>(name);
    }

    // Opens the repository's window and waits until its store applied the first snapshot.
    WindowHost* openLoaded(VandrelWindowManager& manager, const std::filesystem::path& path) {
        WindowHost* window = manager.openRepositoryWindow(folderURL(path));
        EXPECT_TRUE(testing::eventually([&] {
            const std::shared_ptr<RepositoryStore>& store = window->sceneView()->store();
            return store && store->snapshot().generation != 0 && !store->isLoading() &&
                   find(window, "vandrel.repositoryWorkspace") != nullptr;
        }));
        return window;
    }

    TemporaryFolder folder_;
    QSet<QWidget*> windowsBefore_;
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<ModelContainer> container_;
    VandrelRuntimeDescriptor production_{VandrelRuntimeDescriptor::Production{}};
};

// The application's Git as a script in `folder` that appends each command line to a log, runs the shell
// text given to write() (a pause for some commands, say) and then the real Git.
class RecordingGitScript {
public:
    explicit RecordingGitScript(const std::filesystem::path& folder)
        : git_(folder / "recording" / "git"), log_(folder / "git.log") {
        std::filesystem::create_directories(git_.parent_path());
    }

    // Written beside the script and renamed over it: a Git that an earlier window starts a moment before
    // may be executing the script, which then cannot be opened for writing (the new text would be lost),
    // and a Git started meanwhile must never run half a script.
    void write(std::string_view beforeRunning = {}) const {
        const std::filesystem::path written = git_.string() + ".new";
        std::ofstream script(written);
        script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log_.string() << "'\n"
               << beforeRunning << "exec /usr/bin/git \"$@\"\n";
        script.close();
        if (!script) {
            throw std::runtime_error("could not write " + written.string());
        }
        std::filesystem::permissions(written, std::filesystem::perms::owner_all);
        std::filesystem::rename(written, git_);
    }

    const std::filesystem::path& git() const noexcept { return git_; }

    std::vector<std::string> commandLines() const {
        std::vector<std::string> lines;
        std::ifstream file(log_);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // How many command lines hold `command`.
    std::size_t count(std::string_view command) const {
        const std::vector<std::string> lines = commandLines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(command) != std::string::npos; }));
    }

private:
    std::filesystem::path git_;
    std::filesystem::path log_;
};

// The main-menu commands of a window.
inline VandrelMainMenuCommands* commandsOf(QWidget* window) {
    return window->findChild<VandrelMainMenuCommands*>(ApplicationMenuText::mainMenuCommandsName);
}

} // namespace vandrel::scene_testing
