#pragma once

#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UserDefaults.hpp"
#include "VandrelShell/VandrelDependencies.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

class DirectUpdater;
class ModelContext;
class VandrelAppState;

// How long a window whose first refresh was begun ahead of it draws nothing while it waits for that
// refresh's snapshot, once its store is built; and, from when it is first shown, for the session to
// reach it.
struct PaintHoldLimits {
    std::chrono::milliseconds firstSnapshot{100};
    std::chrono::milliseconds begunSession{500};
};

// What every main window receives from start-up; fixed for the life of the run.
struct VandrelSceneInputs {
    VandrelDependencies dependencies{};
    VandrelRuntimeDescriptor runtime;
    // The settings of this run: the standard ones in production, the session's own in an isolated run.
    std::shared_ptr<UserDefaults> defaults{};
    // Why the store is held in memory only; none when it opened normally.
    std::optional<std::string> persistenceWarning{};
    // Blocks all repository work in this run.
    std::optional<std::string> bootstrapError{};
    // The store's main context; null when the run has no store (tests of a single window).
    ModelContext* modelContext = nullptr;
    // The remembered state of every repository window; made by the window manager over the store's
    // main context, none without a store.
    std::shared_ptr<VandrelAppState> appState{};
    // The application's updater; none in a run that has no update item.
    std::shared_ptr<DirectUpdater> updater{};
    // The process environment, for the switches of automated runs.
    std::map<std::string, std::string> environment{};
    // Where the windows' first-draw measurements go: the process-wide probe in the program, disabled
    // unless measurement was asked for.
    PerformanceProbe performanceProbe{};
    PaintHoldLimits paintHoldLimits{};
    // Opens a window scene by its identifier ("activity-recovery"); set by the window manager, empty
    // where no manager makes the other windows (tests of a single window).
    std::function<void(std::string_view identifier)> openWindow{};
};

// The folder URL a window is keyed by: the standardized path, marked as a directory.
FileURL normalizedRepositoryURL(const FileURL& url);

} // namespace vandrel
