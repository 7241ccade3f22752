#include "VandrelShell/GitBackendResolution.hpp"

#include "GitCLI/Discovery/SystemGitDiscovery.hpp"
#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Environment/GitUserEnvironment.hpp"
#include "GitCLI/Runner/AdmittedGitExecutor.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Process.hpp"

#include <sys/stat.h>

namespace vandrel {

namespace {

constexpr std::string_view askPassProgramName = "VandrelAskPass";
constexpr std::string_view gitEditorProgramName = "VandrelGitEditor";

GitBackendDescriptor resolveBundled(const GitBackendLocations& locations, std::stop_token stop) {
    if (!locations.hasBundledGit()) {
        throw GitInstallationIssue(GitInstallationIssue::Kind::bundledUnavailable, {}, std::nullopt);
    }
    return SystemGitDiscovery::verifyBundled(locations.bundledGitExecutable, stop);
}

} // namespace

GitBackendPreference readGitBackendPreference(const UserDefaults& defaults) {
    const std::optional<std::string> stored = defaults.string(gitBackendPreferenceKey);
    if (stored == "system") {
        return GitBackendPreference::system;
    }
    if (stored == "bundled") {
        return GitBackendPreference::bundled;
    }
    return GitBackendPreference::automatic;
}

GitBackendLocations GitBackendLocations::standard() {
    return GitBackendLocations{
        .bundledGitExecutable = SystemGitDiscovery::bundledGitExecutableURL(),
        .systemCandidates = SystemGitDiscovery::candidatePaths(),
        .openDefaults = launchUserDefaults,
    };
}

bool GitBackendLocations::hasBundledGit() const {
    struct stat status {};
    return ::stat(bundledGitExecutable.path().c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::shared_ptr<UserDefaults> launchUserDefaults(const VandrelRuntimeDescriptor& runtime) {
    if (const std::optional<std::string> suiteName = runtime.defaultsSuiteName()) {
        return UserDefaults::suite(*suiteName);
    }
    return UserDefaults::standard();
}

GitBackendDescriptor resolveGitBackend(std::optional<GitBackendKind> requestedKind,
                                       const VandrelRuntimeDescriptor& runtime, std::stop_token stop,
                                       const GitBackendLocations& locations) {
    const std::shared_ptr<UserDefaults> defaults = locations.openDefaults(runtime);
    if (!defaults) {
        throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::invalidRuntime);
    }
    throwIfStopRequested(stop);
    GitBackendPreference preference = GitBackendPreference::automatic;
    if (requestedKind) {
        preference = *requestedKind == GitBackendKind::system ? GitBackendPreference::system
                                                              : GitBackendPreference::bundled;
    } else {
        preference = readGitBackendPreference(*defaults);
    }
    if (preference == GitBackendPreference::automatic) {
        preference = locations.hasBundledGit() ? GitBackendPreference::bundled : GitBackendPreference::system;
    }
    if (preference == GitBackendPreference::system) {
        return SystemGitDiscovery::discover(locations.systemCandidates, stop);
    }
    return resolveBundled(locations, stop);
}

std::vector<GitBackendKind> availableBackendKinds(const GitBackendLocations& locations) {
    std::vector<GitBackendKind> kinds{GitBackendKind::system};
    if (locations.hasBundledGit()) {
        kinds.push_back(GitBackendKind::bundled);
    }
    return kinds;
}

std::optional<FileURL> gitEditorExecutableURL() {
    return auxiliaryExecutableURL(gitEditorProgramName);
}

GitCLIConfiguration makeGitCLIConfiguration(const VandrelRuntimeDescriptor& runtime) {
    GitCLIConfiguration configuration{
        .askPassExecutableURL = auxiliaryExecutableURL(askPassProgramName),
        .gitEditorExecutableURL = gitEditorExecutableURL(),
        .maximumCollectedOutputBytes = GitCLIConfiguration::applicationMaximumCollectedOutputBytes,
        .automaticFetchTimeout = GitCLIConfiguration::applicationAutomaticFetchTimeout,
    };
    if (const auto* isolated = std::get_if<VandrelRuntimeDescriptor::Isolated>(&runtime.value)) {
        configuration.isolatedGlobalConfigurationURL = isolated->paths.gitConfigurationURL;
    } else {
        configuration.userEnvironment = GitUserEnvironment::capture(ProcessEnvironment::capture());
    }
    return configuration;
}

std::shared_ptr<GitCommandExecuting>
makeGitExecutor(const VandrelRuntimeDescriptor& runtime,
                GitCLIExecutor::ConfigurationWriteAccess configurationWriteAccess) {
    GitCLIConfiguration configuration = makeGitCLIConfiguration(runtime);
    if (const auto* isolated = std::get_if<VandrelRuntimeDescriptor::Isolated>(&runtime.value)) {
        auto runner = std::make_shared<GitCLIExecutor>(std::move(configuration));
        return std::make_shared<AdmittedGitExecutor>(std::move(runner), isolated->admission);
    }
    return std::make_shared<GitCLIExecutor>(std::move(configuration), std::move(configurationWriteAccess));
}

} // namespace vandrel
