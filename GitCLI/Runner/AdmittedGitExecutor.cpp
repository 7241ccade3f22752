/*
 * Wraps another Git executor so that a repository must be admitted before any work on it is passed
 * on. Direct calls check first and then forward their arguments unchanged. Results that outlast
 * the call, history cursors and event streams, share ownership of the executor and the admission
 * and repeat the check themselves: a cursor before each page, a stream when its producer starts. A
 * refusal is an exception, so nothing is forwarded after one.
 */
#include "GitCLI/Runner/AdmittedGitExecutor.hpp"

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <utility>

namespace vandrel {

namespace {

// A request without a repository is refused outright, since there is nothing to admit. Otherwise
// the admission decides; its result is not used here, so only an exception can stop the caller.
void admitRepository(const VandrelRepositoryAdmission& admission,
                     const std::optional<FileURL>& repositoryURL) {
    if (!repositoryURL) {
        throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::repositoryNotAdmitted);
    }
    admission.admit(*repositoryURL);
}

// Admits the repository again before every page, as every request is admitted.
class AdmittedHistoryCursor final : public HistoryCursor {
public:
    AdmittedHistoryCursor(std::shared_ptr<GitCommandExecuting> executor,
                          std::shared_ptr<const VandrelRepositoryAdmission> admission,
                          std::optional<FileURL> repositoryURL, std::unique_ptr<HistoryCursor> cursor)
        : executor_(std::move(executor)), admission_(std::move(admission)),
          repositoryURL_(std::move(repositoryURL)), cursor_(std::move(cursor)) {}

    // The check comes before the wrapped cursor is touched, so a refused page does not advance it.
    std::vector<CommitSummary> next(std::int64_t limit, std::stop_token stop) override {
        admitRepository(*admission_, repositoryURL_);
        return cursor_->next(limit, std::move(stop));
    }

    // Reports the wrapped cursor's position without another admission, because this call asks for
    // no page.
    std::int64_t position() const override { return cursor_->position(); }

private:
    // Kept alive for the wrapped cursor, which may refer to it; destroyed after it.
    const std::shared_ptr<GitCommandExecuting> executor_;
    // Shared with the executor that opened the cursor, so pages can still be checked after that
    // executor is gone.
    const std::shared_ptr<const VandrelRepositoryAdmission> admission_;
    // An own copy, because the caller's URL may not live as long as the cursor.
    const std::optional<FileURL> repositoryURL_;
    // Members are destroyed in reverse order of declaration, so this one must stay below executor_
    // to go first.
    const std::unique_ptr<HistoryCursor> cursor_;
};

} // namespace

// The admission moves into a shared constant object, so that cursors and streams can hold on to it
// without copying it or referring back to this executor.
AdmittedGitExecutor::AdmittedGitExecutor(std::shared_ptr<GitCommandExecuting> executor,
                                         VandrelRepositoryAdmission admission)
    : executor_(std::move(executor)),
      admission_(std::make_shared<const VandrelRepositoryAdmission>(std::move(admission))) {}

// The event producer calls this without capturing the executor object, so it must work from its
// arguments alone.
void AdmittedGitExecutor::admit(const VandrelRepositoryAdmission& admission,
                                const std::optional<FileURL>& repositoryURL) {
    admitRepository(admission, repositoryURL);
}

GitResponse AdmittedGitExecutor::execute(const GitRequest& request,
                                         const std::optional<FileURL>& repositoryURL,
                                         const GitBackendDescriptor& backend, std::stop_token stop) {
    admit(*admission_, repositoryURL);
    return executor_->execute(request, repositoryURL, backend, std::move(stop));
}

GitResponse AdmittedGitExecutor::executeMeasured(const GitRequest& request,
                                                 const std::optional<FileURL>& repositoryURL,
                                                 const GitBackendDescriptor& backend,
                                                 const PerformanceBindings& performance,
                                                 std::stop_token stop) {
    admit(*admission_, repositoryURL);
    return executor_->executeMeasured(request, repositoryURL, backend, performance, std::move(stop));
}

// The work to run beside the request is handed over only after admission, so a refused repository
// never gets that far.
GitResponse AdmittedGitExecutor::executeBeside(const GitRequest& request,
                                               const std::optional<FileURL>& repositoryURL,
                                               const GitBackendDescriptor& backend, const BesideWork& beside,
                                               std::stop_token stop) {
    admit(*admission_, repositoryURL);
    return executor_->executeBeside(request, repositoryURL, backend, beside, std::move(stop));
}

std::unique_ptr<HistoryCursor>
AdmittedGitExecutor::openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                       const std::optional<FileURL>& repositoryURL,
                                       const GitBackendDescriptor& backend) {
    // Admits before the wrapped cursor is opened, because opening it may already touch the
    // repository; the returned wrapper then checks again for each page.
    admit(*admission_, repositoryURL);
    return std::make_unique<AdmittedHistoryCursor>(
        executor_, admission_, repositoryURL,
        executor_->openHistoryCursor(scope, skip, repositoryURL, backend));
}

EventStream<GitExecutionEvent> AdmittedGitExecutor::events(const GitRequest& request,
                                                           const std::optional<FileURL>& repositoryURL,
                                                           const GitBackendDescriptor& backend) {
    return forwardedEvents(request, repositoryURL, backend, std::nullopt);
}

EventStream<GitExecutionEvent>
AdmittedGitExecutor::eventsMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                    const GitBackendDescriptor& backend,
                                    const PerformanceBindings& performance) {
    return forwardedEvents(request, repositoryURL, backend, performance);
}

// Serves both public event methods; whether measurements are present decides which method of the
// wrapped executor is called.
EventStream<GitExecutionEvent>
AdmittedGitExecutor::forwardedEvents(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                     const GitBackendDescriptor& backend,
                                     std::optional<PerformanceBindings> performance) {
    // The producer captures copies and shared pointers instead of this, so the stream stays valid
    // when the caller's arguments or this executor are destroyed.
    return EventStream<GitExecutionEvent>::start(
        gitExecutionEventBuffering(),
        [executor = executor_, admission = admission_, request, repositoryURL, backend,
         performance = std::move(performance)](EventStreamWriter<GitExecutionEvent>& writer,
                                               std::stop_token stop) {
            // Admission happens inside the producer, before the wrapped run is started, so a
            // refusal arises in the stream's own work.
            admit(*admission, repositoryURL);
            // Leaving this scope early, by a stop or a reader that has gone, cancels the wrapped run and
            // waits for it: this stream ends only once the wrapped run's Git has gone.
            EventStream<GitExecutionEvent> wrapped =
                performance ? executor->eventsMeasured(request, repositoryURL, backend, *performance)
                            : executor->events(request, repositoryURL, backend);
            // Declared after the wrapped stream and so destroyed before it, while the reference is
            // still valid. Its destructor runs on the normal end, on the early return and when an
            // exception passes through.
            struct WrappedEnd {
                EventStream<GitExecutionEvent>& wrapped;
                ~WrappedEnd() { wrapped.cancelAndWait(); }
            } const wrappedEnd{wrapped};
            // Events are forwarded one at a time and in order, until the wrapped stream yields
            // none; passing the stop token lets a stop end the wait for the next event.
            while (std::optional<GitExecutionEvent> event = wrapped.next(stop)) {
                if (!writer.yield(std::move(*event))) {
                    return;
                }
            }
        });
}

} // namespace vandrel
