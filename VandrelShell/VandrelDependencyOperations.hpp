#pragma once

#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelShell/VandrelDependencies.hpp"

#include <memory>

namespace vandrel {

class OperationJournaling;
class RepositoryLauncherProbeCoordinator;
class RepositoryMutationCoordinator;

// What the operations of the dependency record capture: immutable values and shared services.
struct VandrelDependencyServices {
    VandrelRuntimeDescriptor runtime;
    std::shared_ptr<OperationJournaling> journal{};
    AutomaticFetchCoordinator* automaticFetchCoordinator = nullptr;
    RepositoryMutationCoordinator* mutationCoordinator = nullptr;
    std::shared_ptr<RepositoryLauncherProbeCoordinator> probeCoordinator{};
    // Null when the run has no recovery folder.
    std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog{};
    // Where Git is looked for; tests point it at folders of their own.
    GitBackendLocations gitLocations = GitBackendLocations::standard();
};

// Fills the record. Every repository operation checks the run's admission first, then resolves and
// verifies its Git and assembles a fresh runner, and only then hands the work to the engine. External
// tools start only in production: an automated run must not reach programs outside its session.
VandrelDependencies makeVandrelDependencies(const VandrelDependencyServices& services);

} // namespace vandrel
