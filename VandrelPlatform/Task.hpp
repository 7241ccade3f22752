#pragma once

#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <concepts>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace vandrel {

namespace detail {

// A stop callback that only signals another stop source: it takes no lock, so it is safe wherever the
// stop is requested from.
struct StopForwarder {
    std::stop_source target;
    void operator()() noexcept { target.request_stop(); }
};

template <class T>
struct TaskState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::stop_source stopSource;
    // Written before the job is submitted and reset by the job's worker; nobody else touches it.
    std::optional<std::stop_callback<StopForwarder>> parentLink;

    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    // Whether the task's stop was requested before its job ended; a failure is then most likely the
    // job's answer to the stop.
    bool stoppedBeforeEnd = false;
    bool resultTaken = false;
    std::optional<Stored> value;
    std::exception_ptr error;
};

} // namespace detail

// What a Task runs: called as `job(std::stop_token)`. (The parentheses keep clang-format 14 from
// misreading the constraint.)
template <class F>
concept StoppableJob = (std::invocable<std::decay_t<F>&, std::stop_token>);

// A job running on a WorkerPool with its own stop source, and the handle to its result.
//
// The job is called as `T job(std::stop_token)`. Whatever it throws (CancellationError included) is
// captured and rethrown by get(). A task whose stop is requested before its job starts completes with
// CancellationError without calling the job.
//
// The handle is move-only. Destroying it requests stop and does not wait: the job's worker keeps the
// shared state alive until the job ends, so an abandoned job never touches freed memory. A handle
// dropped where it is made would cancel its job at once, hence [[nodiscard]].
template <class T>
class [[nodiscard]] Task {
public:
    Task() = default;
    ~Task() { cancel(); }
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Starts `job` on `pool`. A stop of `parent` is forwarded to the task, making it a child of
    // whatever owns that token.
    template <StoppableJob F>
    [[nodiscard]] static Task run(WorkerPool& pool, F&& job, std::stop_token parent = {}) {
        using Job = std::decay_t<F>;
        auto state = std::make_shared<detail::TaskState<T>>();
        if (parent.stop_possible()) {
            state->parentLink.emplace(parent, detail::StopForwarder{state->stopSource});
        }
        // std::function needs a copyable callable; sharing the job keeps move-only jobs possible.
        pool.submit([state, shared = std::make_shared<Job>(std::forward<F>(job))]() mutable {
            execute(*state, std::move(shared));
        });
        return Task(std::move(state));
    }

    bool valid() const { return state_ != nullptr; }

    void cancel() {
        if (state_) {
            state_->stopSource.request_stop();
        }
    }

    std::stop_token stopToken() const { return requireState().stopSource.get_token(); }

    bool isDone() const {
        auto& state = requireState();
        std::lock_guard lock(state.mutex);
        return state.finished;
    }

    // Blocks until the job has ended, without taking its result.
    void wait() const {
        auto& state = requireState();
        std::unique_lock lock(state.mutex);
        state.finishedChanged.wait(lock, [&] { return state.finished; });
    }

    // Blocks until the job has ended, then returns its result (moved out: a value is taken once) or
    // rethrows its exception.
    T get() {
        wait();
        return takeResult(false);
    }

    // As get(), for a caller that may itself be stopped. The caller's stop is forwarded to the task and
    // get() still waits for the job to end, so the job never outlives its caller's wait. A job that
    // completed normally gives its result even so. A failure is reported as CancellationError when the
    // caller is stopped and the task's stop came before its job ended, since the stop most likely
    // caused the failure; a job that had failed before keeps its own failure.
    T get(std::stop_token caller) {
        {
            std::stop_callback forward(caller, detail::StopForwarder{requireState().stopSource});
            wait();
        }
        return takeResult(caller.stop_requested());
    }

private:
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    template <class Job>
    static void execute(detail::TaskState<T>& state, std::shared_ptr<Job> job) {
        using Stored = typename detail::TaskState<T>::Stored;
        std::optional<Stored> value;
        std::exception_ptr error;
        const std::stop_token token = state.stopSource.get_token();
        try {
            throwIfStopRequested(token);
            if constexpr (std::is_void_v<T>) {
                std::invoke(*job, token);
                value.emplace();
            } else {
                value.emplace(std::invoke(*job, token));
            }
        } catch (...) {
            error = std::current_exception();
        }
        const bool stoppedBeforeEnd = token.stop_requested();
        // The job's captures are released before a waiter can see the task as done.
        job.reset();
        state.parentLink.reset();
        {
            std::lock_guard lock(state.mutex);
            state.value = std::move(value);
            state.error = error;
            state.stoppedBeforeEnd = stoppedBeforeEnd;
            state.finished = true;
        }
        state.finishedChanged.notify_all();
    }

    T takeResult(bool callerStopped) {
        auto& state = requireState();
        std::lock_guard lock(state.mutex);
        if (state.error) {
            if (callerStopped && state.stoppedBeforeEnd) {
                throw CancellationError();
            }
            std::rethrow_exception(state.error);
        }
        if constexpr (!std::is_void_v<T>) {
            if (state.resultTaken) {
                throw std::logic_error("The task's result was already taken.");
            }
            state.resultTaken = true;
            T result = std::move(*state.value);
            state.value.reset();
            return result;
        }
    }

    detail::TaskState<T>& requireState() const {
        if (!state_) {
            throw std::logic_error("The task handle is empty.");
        }
        return *state_;
    }

    std::shared_ptr<detail::TaskState<T>> state_;
};

template <class F>
using TaskResult = std::invoke_result_t<std::decay_t<F>&, std::stop_token>;

template <StoppableJob F>
[[nodiscard]] Task<TaskResult<F>> startTask(WorkerPool& pool, F&& job, std::stop_token parent = {}) {
    return Task<TaskResult<F>>::run(pool, std::forward<F>(job), parent);
}

// Starts `job` on the process-wide pool.
template <StoppableJob F>
[[nodiscard]] Task<TaskResult<F>> startTask(F&& job, std::stop_token parent = {}) {
    return Task<TaskResult<F>>::run(WorkerPool::shared(), std::forward<F>(job), parent);
}

} // namespace vandrel
