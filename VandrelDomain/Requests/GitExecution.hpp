#pragma once

// The one road by which anything reaches Git: a GitRequest goes into a GitCommandExecuting, and a
// GitResponse comes back, either alone from `execute` or at the end of a stream of execution events.
// A run that cannot be done ends with a GitCommandFailure.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"
#include "VandrelDomain/Requests/HistoryCursor.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace vandrel {

struct GitBackendDescriptor;

// The message of a failed run whose standard error holds nothing once credentials and surrounding
// white space are removed.
inline constexpr std::string_view gitCommandFailedMessage = "Git command failed.";
// The runner's own failure for an automatic fetch that outlives its time-out.
inline constexpr std::string_view automaticFetchTimedOutMessage =
    "Automatic fetch timed out. Use Fetch to retry this remote.";
// The runner's refusal of a `command` request carrying `stashPush`, `stashApply` or `stashDrop`, which
// exist only so that older records still read.
inline constexpr std::string_view legacyStashCommandMessage =
    "Legacy stash commands are decode-only. Use the reviewed Stashes workflow; Drop and Pop are "
    "unavailable.";

// One step of a streamed run: `started`, then any `progress`, then `completed` on success. A failed
// run ends its stream with the error instead of `completed`.
struct GitExecutionEvent {
    struct Started {
        static constexpr std::string_view jsonCaseName = "started";
        GitRequest request;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Started&, const Started&) = default;
    };
    // One progress text, in the order the run produced it.
    struct Progress {
        static constexpr std::string_view jsonCaseName = "progress";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    struct Completed {
        static constexpr std::string_view jsonCaseName = "completed";
        GitResponse response;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Completed&, const Completed&) = default;
    };

    using Value = std::variant<Started, Progress, Completed>;
    Value value;

    static GitExecutionEvent started(GitRequest request) {
        return GitExecutionEvent{Value(Started{std::move(request)})};
    }
    static GitExecutionEvent progress(std::string message) {
        return GitExecutionEvent{Value(Progress{std::move(message)})};
    }
    static GitExecutionEvent completed(GitResponse response) {
        return GitExecutionEvent{Value(Completed{std::move(response)})};
    }

    friend bool operator==(const GitExecutionEvent&, const GitExecutionEvent&) = default;
};

extern template struct JSONForm<GitExecutionEvent>;

// What every failed run and every refusal of the system itself throws. What the user sees is exactly
// `message`: `what()` returns it unchanged.
class GitCommandFailure : public std::exception {
public:
    GitCommandFailure(GitRequest request, std::optional<std::int32_t> exitCode, std::string message)
        : request(std::move(request)), exitCode(exitCode), message(std::move(message)) {}

    const char* what() const noexcept override { return message.c_str(); }

    // The request that was run, or for a refusal without a Git run, the request the refusal concerns.
    GitRequest request;
    // Absent when Git was ended by a signal, and for a refusal without a finished Git process.
    std::optional<std::int32_t> exitCode;
    std::string message;

    friend bool operator==(const GitCommandFailure& first, const GitCommandFailure& second) {
        return first.request == second.request && first.exitCode == second.exitCode &&
               first.message == second.message;
    }
};

// An exception is no aggregate, so the record form is written out: "request", "exitCode" (left out
// when absent) and "message".
template <>
struct JSONCoding<GitCommandFailure> {
    static JSON encode(const GitCommandFailure& failure, const JSONEncoder& encoder);
    static GitCommandFailure decode(const JSON& json, JSONDecoder& decoder);
};

// How many unread events the stream of `events` keeps; the oldest waiting event is dropped for a new
// one. A slow reader may miss `started` and early progress, never the last event or the end.
inline constexpr std::size_t gitExecutionEventLimit = 64;

inline BufferingPolicy gitExecutionEventBuffering() {
    return BufferingPolicy::keepNewest(gitExecutionEventLimit);
}

// Runs requests with the Git that `backend` describes, in the repository at `repositoryURL` (absent for
// a request that acts on no repository yet, such as a clone). Calls are independent and may overlap.
class GitCommandExecuting {
public:
    virtual ~GitCommandExecuting() = default;

    // The response that answers the request, without progress. Throws GitCommandFailure for a failed
    // run or a refusal, CancellationError when `stop` is requested, or an error of the implementation.
    virtual GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                const GitBackendDescriptor& backend, std::stop_token stop) = 0;

    // The same for work that carries its context: it stops when `context` asks, and the Git processes
    // it runs are measured as part of what `context.performance` measures (the user's operation and
    // its correlation), not as work of no one.
    GitResponse executeWithin(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                              const GitBackendDescriptor& backend, const TaskContext& context) {
        return executeMeasured(request, repositoryURL, backend, context.performance, context.stop);
    }

    // What executeWithin does. This default measures nothing of its own and drops `performance`;
    // executors that time their Git processes, and those that hand requests on to one, override it.
    virtual GitResponse executeMeasured(const GitRequest& request,
                                        const std::optional<FileURL>& repositoryURL,
                                        const GitBackendDescriptor& backend,
                                        const PerformanceBindings& performance, std::stop_token stop);

    // Starts the run at once and returns its events: `started` with this request, any `progress`, and
    // on success `completed`, then the normal end; a failure ends the stream with its error and no
    // `completed`, and a refusal before the run ends it before any event. Implementations buffer with
    // gitExecutionEventBuffering(); ending the reader early cancels the run.
    [[nodiscard]] virtual EventStream<GitExecutionEvent> events(const GitRequest& request,
                                                                const std::optional<FileURL>& repositoryURL,
                                                                const GitBackendDescriptor& backend) = 0;

    // The events of the same run, with its Git processes measured as part of what `performance`
    // measures. This default drops `performance`, as executeMeasured's does.
    [[nodiscard]] virtual EventStream<GitExecutionEvent>
    eventsMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                   const GitBackendDescriptor& backend, const PerformanceBindings& performance);

    // Work that runs beside a request, handed the stop token of the call; it must not throw.
    using BesideWork = std::function<void(std::stop_token)>;

    // The response execute gives, with `beside` run once while the request runs: a returned response
    // means `beside` has run and ended, and a thrown error (the request's own) leaves only once a
    // started `beside` has ended. This default runs it as a task of the shared pool beside `execute`,
    // cancelled when the request fails; executors that wait for a Git process run it on the calling
    // thread while Git runs, so that no other thread takes part.
    virtual GitResponse executeBeside(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                      const GitBackendDescriptor& backend, const BesideWork& beside,
                                      std::stop_token stop);

    // A cursor over the history of `scope` that starts after `skip` commits. Nothing runs until its
    // first page is asked for. This default sends one `history` request per page through `execute`
    // and refers to this executor, which must outlive it; executors that can keep one Git walk
    // running between pages give a cursor of their own.
    [[nodiscard]] virtual std::unique_ptr<HistoryCursor>
    openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                      const std::optional<FileURL>& repositoryURL, const GitBackendDescriptor& backend);
};

// The executor `executor` seen by code that is handed an executor and a stop token alone: every request
// runs as part of what `performance` measures. Cursors and work beside a request run as `executor`
// runs them.
class MeasuredGitExecutor final : public GitCommandExecuting {
public:
    MeasuredGitExecutor(std::shared_ptr<GitCommandExecuting> executor, PerformanceBindings performance);

    // `executor` itself when `performance` measures nothing, else `executor` measured under it.
    static std::shared_ptr<GitCommandExecuting> bind(const std::shared_ptr<GitCommandExecuting>& executor,
                                                     const PerformanceBindings& performance);

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override;
    GitResponse executeMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                const GitBackendDescriptor& backend, const PerformanceBindings& performance,
                                std::stop_token stop) override;
    [[nodiscard]] EventStream<GitExecutionEvent> events(const GitRequest& request,
                                                        const std::optional<FileURL>& repositoryURL,
                                                        const GitBackendDescriptor& backend) override;
    [[nodiscard]] EventStream<GitExecutionEvent>
    eventsMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                   const GitBackendDescriptor& backend, const PerformanceBindings& performance) override;
    GitResponse executeBeside(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                              const GitBackendDescriptor& backend, const BesideWork& beside,
                              std::stop_token stop) override;
    [[nodiscard]] std::unique_ptr<HistoryCursor>
    openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                      const std::optional<FileURL>& repositoryURL,
                      const GitBackendDescriptor& backend) override;

private:
    const std::shared_ptr<GitCommandExecuting> executor_;
    const PerformanceBindings performance_;
};

} // namespace vandrel

// Combines the three fields in declaration order; an absent exit code differs from every present one.
template <>
struct std::hash<vandrel::GitCommandFailure> {
    std::size_t operator()(const vandrel::GitCommandFailure& failure) const;
};
