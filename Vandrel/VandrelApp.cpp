/*
 * Composes the services of one launch in a single constructor pass, where each step builds on what
 * earlier ones decided. The runtime comes first: whether it is isolated picks the store's path,
 * the journal kind, the recovery folder and whether the updater is enabled. A store that fails to
 * open is replaced by a fallback and the reason kept as text; the launch stops only when the
 * runtime or the fallback fails too. The services are finally gathered into one dependencies
 * value, which shares ownership of several of them with the members.
 */
#include "Vandrel/VandrelApp.hpp"

#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Coordination/FileOperationJournal.hpp"
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelShell/QALibrarySeeding.hpp"
#include "VandrelShell/VandrelDependencyOperations.hpp"
#include "VandrelShell/VandrelQAUpdateAdmission.hpp"

#include <unistd.h>

namespace vandrel {

namespace {

// Splits each entry at its first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
// Entries without one are skipped, and of two entries with the same name the first stays, since
// emplace does not overwrite.
std::map<std::string, std::string> currentEnvironment() {
    std::map<std::string, std::string> environment;
    // The captured environment must outlive the loop over its entries.
    const ProcessEnvironment captured = ProcessEnvironment::capture();
    for (const std::string& entry : captured.entries()) {
        const std::size_t separator = entry.find('=');
        if (separator != std::string::npos) {
            environment.emplace(entry.substr(0, separator), entry.substr(separator + 1));
        }
    }
    return environment;
}

// Follows the kernel's link to the running executable, so the working directory and argv play no
// part. A program at /opt/v/bin/app gives "/opt/v/bin/", with the closing slash added here. When
// the link cannot be read the folder is the root. The argument of value_or is evaluated on each
// call, so the root path itself must convert.
FileURL programFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string folder = error ? std::string("/") : program.parent_path().string() + "/";
    return FileURL::fromPath(folder).value_or(*FileURL::fromPath("/"));
}

// An empty result is allowed: the constructor then keeps the journal in memory.
std::optional<std::filesystem::path> journalFile(const VandrelLaunch& launch) {
    if (launch.dataFolder) {
        return *launch.dataFolder / FileOperationJournal::fileName;
    }
    return FileOperationJournal::defaultFileLocation();
}

std::optional<std::filesystem::path> recoveryRoot(const VandrelLaunch& launch) {
    if (launch.dataFolder) {
        return *launch.dataFolder / "Recovery";
    }
    std::filesystem::path root = RecoveryArtifactCatalog::defaultRootURL();
    // Turns the empty path into nullopt, so that the constructor makes no catalog or service
    // rather than one rooted at an empty path.
    if (root.empty()) {
        return std::nullopt;
    }
    return root;
}

// Every build but the packaged one is a development build.
#ifdef VANDREL_DEVELOPMENT_BUILD
constexpr bool isDevelopmentBuild = true;
#else
constexpr bool isDevelopmentBuild = false;
#endif

} // namespace

// The settings are passed as a function, not opened here, so that the runtime can be decided
// before anything reads them. Fields not named keep their defaults: no data folder, no early Git
// resolution and no folder chooser.
VandrelLaunch VandrelLaunch::current() {
    return VandrelLaunch{
        .applicationIdentifier = std::string(TelemetryRule::productionApplicationIdentifier),
        .bundleURL = programFolder(),
        .environment = currentEnvironment(),
        .standardDefaults = [] { return UserDefaults::standard(); },
    };
}

// The view points into applicationIdentifier, so it holds only while this launch lives and that
// string is unchanged.
std::optional<std::string_view> VandrelLaunch::identifier() const {
    return applicationIdentifier ? std::optional<std::string_view>(*applicationIdentifier) : std::nullopt;
}

void VandrelLaunch::beginGitResolutionAhead() {
    // A second call does nothing, and an isolated launch leaves the pointer null.
    if (earlyGitResolution || VandrelRuntimeIsolation::isIsolated(identifier(), environment)) {
        return;
    }
    earlyGitResolution = std::make_shared<EarlyGitBackendResolution>();
    // Isolation was ruled out above, so the production descriptor can be given before the
    // bootstrap has run. Custom gitLocations must be set before this call.
    earlyGitResolution->begin(VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Production{}}, gitLocations,
                              WorkerPool::shared());
}

VandrelRuntimeContext VandrelApp::bootstrapRuntime(const VandrelLaunch& launch) {
    // Nothing may read settings or open the store before this decision.
    try {
        return VandrelRuntimeBootstrap::bootstrap(launch.identifier(), launch.environment, isDevelopmentBuild,
                                                  launch.standardDefaults);
    } catch (...) {
        // Whatever was thrown is replaced by this fixed sentence; the original text is not carried
        // along.
        throw VandrelStartupFailure(std::string(runtimeStorageFailureMessage));
    }
}

// launch_ must stay declared before runtime_: members are initialized in declaration order, and
// the bootstrap reads launch_. The parameter has been moved from by then, so the body uses launch_
// alone.
VandrelApp::VandrelApp(VandrelLaunch launch, DirectUpdater::Environment updaterEnvironment)
    : launch_(std::move(launch)), runtime_(bootstrapRuntime(launch_)) {
    const std::optional<std::string_view> identifier = launch_.identifier();
    const bool isolated = runtime_.descriptor.isIsolated();

    // Telemetry: the presence of the test-host key counts, whatever its value.
    const TelemetryEligibility eligibility = TelemetryRule::evaluate(
        identifier, isolated, isDevelopmentBuild,
        launch_.environment.contains(std::string(TelemetryRule::testConfigurationVariable)));
    telemetry_ = std::make_unique<TelemetryController>(
        eligibility, identifier ? std::optional<std::string>(*identifier) : std::nullopt,
        std::make_shared<NoOpTelemetryClient>());
    telemetry_->start();

    // The updater exists before the store is opened, so a store failure never leaves the run without it.
    std::optional<VandrelQAUpdateAdmission> updateAdmission =
        VandrelQAUpdateAdmission::resolve(runtime_, identifier, launch_.bundleURL, launch_.environment);
    // A production run has the updater enabled in any case; an isolated one needs an admission.
    const bool updaterEnabled = !isolated || updateAdmission.has_value();
    std::shared_ptr<const UpdateFeedAdmission> feedAdmission;
    if (updateAdmission) {
        feedAdmission = std::make_shared<const VandrelQAUpdateAdmission>(std::move(*updateAdmission));
    }
    updater_ = DirectUpdater::make(updaterEnabled, std::move(feedAdmission),
                                   RepositoryMutationCoordinator::shared(), std::move(updaterEnvironment));

    // Object store: an isolated run whose set-up failed never touches a file.
    std::optional<std::filesystem::path> storeURL;
    // The path stays empty for a failed isolated set-up, an isolated runtime without a catalog,
    // and a production launch with no data folder of its own.
    if (isolated && !runtime_.bootstrapError) {
        if (std::optional<FileURL> catalog = runtime_.catalogURL()) {
            storeURL = std::filesystem::path(catalog->path());
        }
    } else if (!isolated && launch_.dataFolder) {
        storeURL = *launch_.dataFolder / VandrelModelContainer::storeFileName;
    }
    try {
        modelContainer_ = VandrelModelContainer::make(runtime_.bootstrapError.has_value(), storeURL);
        // Assigned after the store is made, so a throw skips it and the handler below chooses the
        // message instead.
        bootstrapError_ = runtime_.bootstrapError;
    } catch (...) {
        const std::string firstError = describeException(std::current_exception());
        try {
            modelContainer_ = VandrelModelContainer::make(true);
        } catch (...) {
            // Inside this handler the current exception is the fallback's, so the message tells
            // why the second attempt failed, not the first.
            throw VandrelStartupFailure(std::string(storeFailurePrefix) +
                                        describeException(std::current_exception()));
        }
        // An isolated run gets a fixed message as an error, which also stops the seeding below. A
        // production run goes on with the first failure's text as a warning, and bootstrapError_
        // stays empty.
        if (isolated) {
            bootstrapError_ = std::string(isolatedCatalogFailureMessage);
        } else {
            persistenceWarning_ = firstError;
        }
    }

    // Library seed: only a new isolated session whose store opened as asked.
    if (!bootstrapError_ && runtime_.isNewCatalog) {
        seedQALibrary(runtime_.librarySeed, modelContainer_->mainContext(), runtime_.descriptor.admission());
    }

    // Journal: a file in production, memory in an isolated run or without a data folder.
    if (!isolated) {
        if (std::optional<std::filesystem::path> file = journalFile(launch_)) {
            journal_ = std::make_shared<FileOperationJournal>(*file, journalCapacity, journalRetentionDays);
            journalIsPersistent_ = true;
        }
    }
    // Reached by isolated runs and by production runs with no file location. The capacity of 500
    // is the same, but no retention period applies.
    if (!journal_) {
        journal_ = std::make_shared<InMemoryOperationJournal>(journalCapacity);
    }

    // Shared engine services.
    AutomaticFetchCoordinator& automaticFetch = AutomaticFetchCoordinator::shared();
    probeCoordinator_ = std::make_shared<RepositoryLauncherProbeCoordinator>(maximumConcurrentProbes);

    // Recovery.
    std::optional<std::filesystem::path> sessionRecoveryFolder;
    if (const auto* paths = std::get_if<VandrelRuntimeDescriptor::Isolated>(&runtime_.descriptor.value)) {
        // sessionRecoveryFolder stays empty on this branch; only the production branch fills it.
        recoveryCatalog_ = std::make_shared<RecoveryArtifactCatalog>(
            std::filesystem::path(paths->paths.recoveryRoot.path()), recoveryRetentionDays);
    } else if (std::optional<std::filesystem::path> root = recoveryRoot(launch_)) {
        // The catalog must take its path before root is moved from below; in the other order it
        // would get a moved-from path.
        recoveryCatalog_ = std::make_shared<RecoveryArtifactCatalog>(*root, recoveryRetentionDays);
        // The sessions keep their artifacts where this catalog reads them.
        sessionRecoveryFolder = std::move(root);
    }
    // Without a catalog both pointers stay null and are handed on that way.
    if (recoveryCatalog_) {
        recoveryService_ = std::make_shared<RepositoryRecoveryService>(
            recoveryCatalog_, RepositoryMutationCoordinator::shared());
    }

    // Production Git asks for the folder before it writes the user's global configuration; the grants
    // are the user's own, kept in the standard settings whatever the run.
    GitCLIExecutor::ConfigurationWriteAccess configurationWriteAccess;
    if (!isolated && launch_.chooseGitConfigurationFolder) {
        // The grants object is a temporary that ends with this statement, so the function it
        // returns must hold on its own whatever it needs later.
        configurationWriteAccess =
            GitConfigurationWriteGrants(launch_.standardDefaults ? launch_.standardDefaults()
                                                                 : UserDefaults::standard(),
                                        launch_.chooseGitConfigurationFolder)
                .accessFunction();
    }

    // Copied rather than moved out, because launch() still shows launch_ to callers after
    // construction.
    GitBackendLocations locations = launch_.gitLocations;
    dependencies_ = makeVandrelDependencies(VandrelDependencyServices{
        .runtime = runtime_.descriptor,
        .journal = journal_,
        .automaticFetchCoordinator = &automaticFetch,
        .mutationCoordinator = &RepositoryMutationCoordinator::shared(),
        .probeCoordinator = probeCoordinator_,
        .recoveryCatalog = recoveryCatalog_,
        .recoveryService = recoveryService_,
        .recoveryFolder = std::move(sessionRecoveryFolder),
        .gitLocations = std::move(locations),
        .earlyGitResolution = launch_.earlyGitResolution,
        .configurationWriteAccess = std::move(configurationWriteAccess),
    });
}

VandrelApp::~VandrelApp() {
    if (probeCoordinator_) {
        // The coordinator was also handed to the dependencies, so releasing this member need not
        // end it. The probes are therefore cancelled explicitly, while all members still exist.
        probeCoordinator_->cancelAll();
    }
}

} // namespace vandrel
