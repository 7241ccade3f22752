#include "VandrelDomain/Requests/GitExecution.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Task.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto GitExecutionEvent::Started::jsonFields() {
    return std::tuple{jsonField("request", &Started::request)};
}

constexpr auto GitExecutionEvent::Progress::jsonFields() {
    return std::tuple{jsonField("message", &Progress::message)};
}

constexpr auto GitExecutionEvent::Completed::jsonFields() {
    return std::tuple{jsonField("response", &Completed::response)};
}

template struct JSONForm<GitExecutionEvent>;

GitResponse GitCommandExecuting::executeMeasured(const GitRequest& request,
                                                 const std::optional<FileURL>& repositoryURL,
                                                 const GitBackendDescriptor& backend,
                                                 const PerformanceBindings& /*performance*/,
                                                 std::stop_token stop) {
    return execute(request, repositoryURL, backend, stop);
}

EventStream<GitExecutionEvent>
GitCommandExecuting::eventsMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                    const GitBackendDescriptor& backend,
                                    const PerformanceBindings& /*performance*/) {
    return events(request, repositoryURL, backend);
}

MeasuredGitExecutor::MeasuredGitExecutor(std::shared_ptr<GitCommandExecuting> executor,
                                         PerformanceBindings performance)
    : executor_(std::move(executor)), performance_(std::move(performance)) {}

std::shared_ptr<GitCommandExecuting>
MeasuredGitExecutor::bind(const std::shared_ptr<GitCommandExecuting>& executor,
                          const PerformanceBindings& performance) {
    if (!performance.probe.isEnabled()) {
        return executor;
    }
    return std::make_shared<MeasuredGitExecutor>(executor, performance);
}

GitResponse MeasuredGitExecutor::execute(const GitRequest& request,
                                         const std::optional<FileURL>& repositoryURL,
                                         const GitBackendDescriptor& backend, std::stop_token stop) {
    return executor_->executeMeasured(request, repositoryURL, backend, performance_, std::move(stop));
}

GitResponse MeasuredGitExecutor::executeMeasured(const GitRequest& request,
                                                 const std::optional<FileURL>& repositoryURL,
                                                 const GitBackendDescriptor& backend,
                                                 const PerformanceBindings& performance,
                                                 std::stop_token stop) {
    return executor_->executeMeasured(request, repositoryURL, backend, performance, std::move(stop));
}

EventStream<GitExecutionEvent> MeasuredGitExecutor::events(const GitRequest& request,
                                                           const std::optional<FileURL>& repositoryURL,
                                                           const GitBackendDescriptor& backend) {
    return executor_->eventsMeasured(request, repositoryURL, backend, performance_);
}

EventStream<GitExecutionEvent>
MeasuredGitExecutor::eventsMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                    const GitBackendDescriptor& backend,
                                    const PerformanceBindings& performance) {
    return executor_->eventsMeasured(request, repositoryURL, backend, performance);
}

GitResponse MeasuredGitExecutor::executeBeside(const GitRequest& request,
                                               const std::optional<FileURL>& repositoryURL,
                                               const GitBackendDescriptor& backend, const BesideWork& beside,
                                               std::stop_token stop) {
    return executor_->executeBeside(request, repositoryURL, backend, beside, std::move(stop));
}

std::unique_ptr<HistoryCursor>
MeasuredGitExecutor::openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                       const std::optional<FileURL>& repositoryURL,
                                       const GitBackendDescriptor& backend) {
    return executor_->openHistoryCursor(scope, skip, repositoryURL, backend);
}

GitResponse GitCommandExecuting::executeBeside(const GitRequest& request,
                                               const std::optional<FileURL>& repositoryURL,
                                               const GitBackendDescriptor& backend, const BesideWork& beside,
                                               std::stop_token stop) {
    Task<void> besideTask = startTask([&beside](std::stop_token besideStop) { beside(besideStop); }, stop);
    GitResponse response = [&] {
        try {
            return execute(request, repositoryURL, backend, stop);
        } catch (...) {
            besideTask.cancel();
            besideTask.wait();
            throw;
        }
    }();
    // A task stopped before it began never ran `beside`: its cancellation leaves here.
    besideTask.get();
    return response;
}

JSON JSONCoding<GitCommandFailure>::encode(const GitCommandFailure& failure, const JSONEncoder& encoder) {
    JSON object = JSON::object();
    object["request"] = encoder.encode(failure.request);
    if (failure.exitCode) {
        object["exitCode"] = encoder.encode(*failure.exitCode);
    }
    object["message"] = encoder.encode(failure.message);
    return object;
}

GitCommandFailure JSONCoding<GitCommandFailure>::decode(const JSON& json, JSONDecoder& decoder) {
    decoder.require(json.is_object(), "object", json);
    auto request = decoder.decodeRequiredMember<GitRequest>(json, "request");
    auto exitCode = decoder.decodeOptionalMember<std::int32_t>(json, "exitCode");
    auto message = decoder.decodeRequiredMember<std::string>(json, "message");
    return GitCommandFailure(std::move(request), exitCode, std::move(message));
}

} // namespace vandrel

std::size_t
std::hash<vandrel::GitCommandFailure>::operator()(const vandrel::GitCommandFailure& failure) const {
    std::size_t seed = vandrel::hashValue(failure.request);
    vandrel::hashCombine(seed, vandrel::hashValue(failure.exitCode));
    vandrel::hashCombine(seed, vandrel::hashValue(failure.message));
    return seed;
}
