#include "GitCLI/Runner/AdmittedGitExecutor.hpp"

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <utility>

namespace vandrel {

AdmittedGitExecutor::AdmittedGitExecutor(std::shared_ptr<GitCommandExecuting> executor,
                                         VandrelRepositoryAdmission admission)
    : executor_(std::move(executor)),
      admission_(std::make_shared<const VandrelRepositoryAdmission>(std::move(admission))) {}

void AdmittedGitExecutor::admit(const VandrelRepositoryAdmission& admission,
                                const std::optional<FileURL>& repositoryURL) {
    if (!repositoryURL) {
        throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::repositoryNotAdmitted);
    }
    admission.admit(*repositoryURL);
}

GitResponse AdmittedGitExecutor::execute(const GitRequest& request,
                                         const std::optional<FileURL>& repositoryURL,
                                         const GitBackendDescriptor& backend, std::stop_token stop) {
    admit(*admission_, repositoryURL);
    return executor_->execute(request, repositoryURL, backend, std::move(stop));
}

EventStream<GitExecutionEvent> AdmittedGitExecutor::events(const GitRequest& request,
                                                           const std::optional<FileURL>& repositoryURL,
                                                           const GitBackendDescriptor& backend) {
    return EventStream<GitExecutionEvent>::start(
        gitExecutionEventBuffering(),
        [executor = executor_, admission = admission_, request, repositoryURL,
         backend](EventStreamWriter<GitExecutionEvent>& writer, std::stop_token stop) {
            admit(*admission, repositoryURL);
            // Leaving this scope early, by a stop or a reader that has gone, drops the wrapped stream,
            // which cancels the wrapped run.
            EventStream<GitExecutionEvent> wrapped = executor->events(request, repositoryURL, backend);
            while (std::optional<GitExecutionEvent> event = wrapped.next(stop)) {
                if (!writer.yield(std::move(*event))) {
                    return;
                }
            }
        });
}

} // namespace vandrel
