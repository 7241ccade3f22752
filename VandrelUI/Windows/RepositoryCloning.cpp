#include "VandrelUI/Windows/RepositoryCloning.hpp"

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <system_error>

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// What stood at the destination before Git ran, so that a failed or cancelled clone can take away
// exactly what it made: Git removes its own work when it stops normally or on a signal it can catch,
// but not when it is killed outright.
class CloneDestination {
public:
    explicit CloneDestination(fs::path path) : path_(std::move(path)) {
        std::error_code error;
        existed_ = fs::exists(path_, error);
        wasEmptyFolder_ = existed_ && fs::is_directory(path_, error) && fs::is_empty(path_, error);
    }

    void removeWhatTheCloneLeft() const {
        std::error_code error;
        if (!existed_) {
            fs::remove_all(path_, error);
            return;
        }
        // Git refuses a folder that holds anything, so only a folder that was empty can hold its work.
        if (wasEmptyFolder_) {
            for (const auto& entry : fs::directory_iterator(path_, error)) {
                std::error_code ignored;
                fs::remove_all(entry.path(), ignored);
            }
        }
    }

private:
    fs::path path_;
    bool existed_ = false;
    bool wasEmptyFolder_ = false;
};

} // namespace

GitRepositoryCloning::GitRepositoryCloning(std::shared_ptr<const GitCLIExecutor> executor,
                                           BackendResolver resolveBackend,
                                           RepositoryMutationCoordinator& coordinator)
    : executor_(std::move(executor)), resolveBackend_(std::move(resolveBackend)), coordinator_(coordinator) {}

FileURL GitRepositoryCloning::cloneRepository(const CloneRequest& request, const Progress& progress,
                                              std::stop_token stop) {
    return coordinator_.withCloneLease(
        request.destinationURL,
        [&](const RepositoryLeaseOwner&) {
            throwIfStopRequested(stop);
            const GitBackendDescriptor backend = resolveBackend_();
            throwIfStopRequested(stop);
            const CloneDestination destination(fs::path(request.destinationURL.path()));
            try {
                executor_->performWithProgress(
                    GitRequest::clone(request), std::nullopt, backend,
                    [&](std::string_view line) {
                        if (progress) {
                            progress(line);
                        }
                    },
                    stop);
                // A stop that came after Git finished still means the user no longer wants the clone.
                throwIfStopRequested(stop);
            } catch (...) {
                destination.removeWhatTheCloneLeft();
                throw;
            }
            const std::string path = standardizedPath(request.destinationURL);
            return FileURL::fromPath(path == "/" ? path : path + "/").value_or(request.destinationURL);
        },
        stop);
}

} // namespace vandrel
