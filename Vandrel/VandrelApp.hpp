#pragma once

#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelPersistence/VandrelRuntimeBootstrap.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelShell/DirectUpdater.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelShell/GitConfigurationWriteGrants.hpp"
#include "VandrelShell/TelemetryEligibility.hpp"
#include "VandrelShell/VandrelDependencies.hpp"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

class OperationJournaling;
class RepositoryLauncherProbeCoordinator;
class RepositoryRecoveryService;

// What one launch is composed from. The program passes the real process; tests pass folders and an
// environment of their own, and the places where Git is looked for.
struct VandrelLaunch {
    std::optional<std::string> applicationIdentifier{};
    // The folder of the running program.
    FileURL bundleURL;
    std::map<std::string, std::string> environment{};
    std::function<std::shared_ptr<UserDefaults>()> standardDefaults{};
    GitBackendLocations gitLocations = GitBackendLocations::standard();
    // Null: the standard data folder. Holds the store, the journal and the recovery artifacts.
    std::optional<std::filesystem::path> dataFolder{};
    // The resolution of the preferred Git begun by `beginGitResolutionAhead`, which the launch's sessions
    // take; null: the launch begins its own once its windows are about to be built.
    std::shared_ptr<EarlyGitBackendResolution> earlyGitResolution{};
    // Asks the user for the folder of a global Git configuration file before Git first writes it there;
    // the answers are kept in `standardDefaults`. Null: a production run's Git is given no folder grant.
    GitConfigurationFolderChooser chooseGitConfigurationFolder{};

    std::optional<std::string_view> identifier() const;
    // Begins resolving the preferred Git on the shared worker pool at once, for a production launch (an
    // isolated one decides its runtime first): called before the application object is made, the Git
    // probes run while it is.
    void beginGitResolutionAhead();

    // The running process: its identifier, program folder, environment and standard settings.
    static VandrelLaunch current();
};

// A launch that cannot go on at all; the program reports the message and ends without a window.
class VandrelStartupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The composition root: decides the runtime, starts telemetry and the updater, opens the library
// store, and creates the journal and the shared engine services, in that order, exactly once per
// launch. Windows only read what it made.
class VandrelApp {
public:
    static constexpr std::string_view runtimeStorageFailureMessage =
        "Vandrel could not allocate safe isolated runtime storage.";
    static constexpr std::string_view storeFailurePrefix =
        "Could not create either the persistent or temporary Vandrel data store: ";
    static constexpr std::string_view isolatedCatalogFailureMessage =
        "The private QA catalog could not be opened. No repositories will be loaded.";
    static constexpr std::int64_t journalCapacity = 500;
    static constexpr std::int64_t journalRetentionDays = 30;
    static constexpr int maximumConcurrentProbes = 3;
    static constexpr int recoveryRetentionDays = 30;

    // Throws VandrelStartupFailure for the two failures that stop the program.
    explicit VandrelApp(VandrelLaunch launch, DirectUpdater::Environment updaterEnvironment);
    VandrelApp(const VandrelApp&) = delete;
    VandrelApp& operator=(const VandrelApp&) = delete;
    ~VandrelApp();

    const VandrelLaunch& launch() const noexcept { return launch_; }
    ModelContainer& modelContainer() const noexcept { return *modelContainer_; }
    const std::optional<std::string>& persistenceWarning() const noexcept { return persistenceWarning_; }
    const VandrelDependencies& dependencies() const noexcept { return dependencies_; }
    const VandrelRuntimeContext& runtime() const noexcept { return runtime_; }
    const std::optional<std::string>& bootstrapError() const noexcept { return bootstrapError_; }
    const TelemetryController& telemetry() const noexcept { return *telemetry_; }
    const std::shared_ptr<DirectUpdater>& updater() const noexcept { return updater_; }
    const std::shared_ptr<OperationJournaling>& journal() const noexcept { return journal_; }
    // True when the journal keeps its records in a file.
    bool journalIsPersistent() const noexcept { return journalIsPersistent_; }

private:
    static VandrelRuntimeContext bootstrapRuntime(const VandrelLaunch& launch);

    VandrelLaunch launch_;
    VandrelRuntimeContext runtime_;
    std::unique_ptr<TelemetryController> telemetry_;
    std::shared_ptr<DirectUpdater> updater_;
    std::unique_ptr<ModelContainer> modelContainer_;
    std::optional<std::string> persistenceWarning_;
    std::optional<std::string> bootstrapError_;
    std::shared_ptr<OperationJournaling> journal_;
    bool journalIsPersistent_ = false;
    std::shared_ptr<RepositoryLauncherProbeCoordinator> probeCoordinator_;
    std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog_;
    std::shared_ptr<RepositoryRecoveryService> recoveryService_;
    VandrelDependencies dependencies_;
};

} // namespace vandrel
