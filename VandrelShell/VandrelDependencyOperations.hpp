#pragma once

#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelShell/VandrelDependencies.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace vandrel {

class OperationJournaling;
class RepositoryLauncherProbeCoordinator;
class RepositoryMutationCoordinator;
class RepositoryRecoveryService;

// What the operations of the dependency record capture: immutable values and shared services.
struct VandrelDependencyServices {
    VandrelRuntimeDescriptor runtime;
    std::shared_ptr<OperationJournaling> journal{};
    AutomaticFetchCoordinator* automaticFetchCoordinator = nullptr;
    RepositoryMutationCoordinator* mutationCoordinator = nullptr;
    std::shared_ptr<RepositoryLauncherProbeCoordinator> probeCoordinator{};
    // Null when the run has no recovery folder.
    std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog{};
    // Null when the run has no recovery folder: every restore then fails as unavailable.
    std::shared_ptr<const RepositoryRecoveryService> recoveryService{};
    // Where production sessions keep their recovery artifacts; the data folder's "Recovery" when absent.
    // It must be the folder the recovery service's catalog reads, or nothing a session keeps can be
    // restored.
    std::optional<std::filesystem::path> recoveryFolder{};
    // Where Git is looked for; tests point it at folders of their own.
    GitBackendLocations gitLocations = GitBackendLocations::standard();
    // A resolution of the preferred Git begun before these services were made; null: they keep their
    // own, begun by `VandrelDependencies::beginGitResolution`.
    std::shared_ptr<EarlyGitBackendResolution> earlyGitResolution{};
    // Asked before Git writes one of the user's global configuration files (the folder grant); every
    // production runner made here gets it. An isolated run writes its own file and is never asked.
    GitCLIExecutor::ConfigurationWriteAccess configurationWriteAccess{};
};

namespace RecoveryActivityTitle {
inline constexpr std::string_view trackedDiscard = "Restore Discarded Changes";
inline constexpr std::string_view hardReset = "Restore Pre-Reset State";
inline constexpr std::string_view deletedBranch = "Restore Deleted Branch";
inline constexpr std::string_view deletedTag = "Restore Deleted Tag";
inline constexpr std::string_view deletedStash = "Restore Dropped Stash";
inline constexpr std::string_view retainedObject = "Create Recovery Branch";
inline constexpr std::string_view other = "Recovery";
} // namespace RecoveryActivityTitle

// The title of the activity that restores a record, by the kind of the record's recovery artifact.
std::string_view recoveryActivityTitle(const RepositoryActivityRecord& record);

// Fills the record. Every repository operation checks the run's admission first, then resolves and
// verifies its Git and assembles a fresh runner, and only then hands the work to the engine. External
// tools start only in production: an automated run must not reach programs outside its session.
VandrelDependencies makeVandrelDependencies(const VandrelDependencyServices& services);

} // namespace vandrel
