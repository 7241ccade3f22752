#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Remotes/CloneRequest.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

namespace vandrel {

class GitCLIExecutor;
class RepositoryMutationCoordinator;

// How the clone sheet clones: one blocking call, run off the main thread.
class RepositoryCloning {
public:
    // Receives Git's progress texts, on whatever thread the clone runs.
    using Progress = std::function<void(std::string_view message)>;

    virtual ~RepositoryCloning() = default;

    // Clones into the request's destination and returns that folder, standardized. Throws
    // CancellationError once `stop` is requested, GitInstallationIssue when no usable Git is found, and
    // GitCommandFailure when Git fails; on every failure the destination is as it was before.
    virtual FileURL cloneRepository(const CloneRequest& request, const Progress& progress,
                                    std::stop_token stop) = 0;
};

// Clones with the Git runner under the clone lease of the destination, so that two clones into one
// folder never overlap.
class GitRepositoryCloning final : public RepositoryCloning {
public:
    // Resolves the Git to clone with; throws GitInstallationIssue when there is none.
    using BackendResolver = std::function<GitBackendDescriptor()>;

    GitRepositoryCloning(std::shared_ptr<const GitCLIExecutor> executor, BackendResolver resolveBackend,
                         RepositoryMutationCoordinator& coordinator);

    FileURL cloneRepository(const CloneRequest& request, const Progress& progress,
                            std::stop_token stop) override;

private:
    std::shared_ptr<const GitCLIExecutor> executor_;
    BackendResolver resolveBackend_;
    RepositoryMutationCoordinator& coordinator_;
};

} // namespace vandrel
