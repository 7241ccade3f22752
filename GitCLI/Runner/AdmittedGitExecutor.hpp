#pragma once

#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"

#include <memory>
#include <optional>
#include <stop_token>

namespace vandrel {

// The executor of an isolated runtime: admits the repository of every request through the session's
// admission before handing the request, unchanged, to the executor it wraps. A request that names no
// repository is never forwarded, whatever the admission permits. Nothing is remembered between calls,
// so a fixture that changes between two requests is caught on the second.
class AdmittedGitExecutor final : public GitCommandExecuting {
public:
    AdmittedGitExecutor(std::shared_ptr<GitCommandExecuting> executor, VandrelRepositoryAdmission admission);

    // Throws VandrelRuntimeIsolationError `repositoryNotAdmitted` or `fixtureChanged` before the wrapped
    // executor is called; the wrapped executor's own failures pass through unchanged.
    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override;

    // Admits as execute does, then hands the request and the work's measurement to the wrapped executor.
    GitResponse executeMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                const GitBackendDescriptor& backend, const PerformanceBindings& performance,
                                std::stop_token stop) override;

    // Admits as execute does, then hands the request and `beside` to the wrapped executor.
    GitResponse executeBeside(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                              const GitBackendDescriptor& backend, const BesideWork& beside,
                              std::stop_token stop) override;

    // The wrapped executor's events, in order and unchanged, ending as its stream ends. A refused
    // request ends the stream with the admission's error before any event. Ending the reader early
    // cancels the forwarding and, through it, the wrapped stream.
    [[nodiscard]] EventStream<GitExecutionEvent> events(const GitRequest& request,
                                                        const std::optional<FileURL>& repositoryURL,
                                                        const GitBackendDescriptor& backend) override;
    // As events, with the work's measurement handed on to the wrapped executor.
    [[nodiscard]] EventStream<GitExecutionEvent>
    eventsMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                   const GitBackendDescriptor& backend, const PerformanceBindings& performance) override;

    // The wrapped executor's cursor; the repository is admitted when the cursor is opened and again
    // before every page.
    [[nodiscard]] std::unique_ptr<HistoryCursor>
    openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                      const std::optional<FileURL>& repositoryURL,
                      const GitBackendDescriptor& backend) override;

    const std::shared_ptr<GitCommandExecuting>& executor() const noexcept { return executor_; }
    const VandrelRepositoryAdmission& admission() const noexcept { return *admission_; }

private:
    EventStream<GitExecutionEvent> forwardedEvents(const GitRequest& request,
                                                   const std::optional<FileURL>& repositoryURL,
                                                   const GitBackendDescriptor& backend,
                                                   std::optional<PerformanceBindings> performance);
    static void admit(const VandrelRepositoryAdmission& admission,
                      const std::optional<FileURL>& repositoryURL);

    const std::shared_ptr<GitCommandExecuting> executor_;
    // Shared with the producers of running streams, which may outlive this object.
    const std::shared_ptr<const VandrelRepositoryAdmission> admission_;
};

} // namespace vandrel
