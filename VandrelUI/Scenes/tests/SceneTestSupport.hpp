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
#include <gtest/gtest.h>
#include <memory>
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
        EXPECT_TRUE(testing::eventually(
            [&] {
                const std::shared_ptr<RepositoryStore>& store = window->sceneView()->store();
                return store && store->snapshot().generation != 0 && !store->isLoading() &&
                       find(window, "vandrel.repositoryWorkspace") != nullptr;
            },
            20000));
        return window;
    }

    TemporaryFolder folder_;
    QSet<QWidget*> windowsBefore_;
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<ModelContainer> container_;
    VandrelRuntimeDescriptor production_{VandrelRuntimeDescriptor::Production{}};
};

// The main-menu commands of a window.
inline VandrelMainMenuCommands* commandsOf(QWidget* window) {
    return window->findChild<VandrelMainMenuCommands*>(ApplicationMenuText::mainMenuCommandsName);
}

} // namespace vandrel::scene_testing
