#pragma once

#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace vandrel {

// How many elements a stream holds that its reader has not taken yet. Made only by its factories, so
// a limit is never 0.
class BufferingPolicy {
public:
    static BufferingPolicy unbounded() { return BufferingPolicy(std::nullopt); }
    // When full, the oldest buffered element is dropped to make room. Throws std::invalid_argument
    // for 0.
    static BufferingPolicy keepNewest(std::size_t count) {
        if (count == 0) {
            throw std::invalid_argument("A stream must keep at least one element.");
        }
        return BufferingPolicy(count);
    }

    // Unset: no limit.
    std::optional<std::size_t> newestLimit() const { return newestLimit_; }

    bool operator==(const BufferingPolicy&) const = default;

private:
    explicit BufferingPolicy(std::optional<std::size_t> newestLimit) : newestLimit_(newestLimit) {}

    std::optional<std::size_t> newestLimit_;
};

namespace detail {

template <class T>
struct EventStreamState {
    explicit EventStreamState(BufferingPolicy policy) : policy(policy) {}

    const BufferingPolicy policy;
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<T> buffer;
    bool finished = false;
    // Delivered once, after the buffered elements.
    std::exception_ptr error;
    bool readerEnded = false;
    // Stopped when the reader ends, telling the producer that nobody is listening any more.
    std::stop_source termination;
};

} // namespace detail

template <class T>
class EventStream;

template <class T>
class EventStreamWriter;

// What EventStream<T>::start runs: called as `producer(EventStreamWriter<T>&, std::stop_token)`.
// (The parentheses keep clang-format 14 from misreading the constraint.)
template <class F, class T>
concept EventStreamProducer = (std::invocable<std::decay_t<F>&, EventStreamWriter<T>&, std::stop_token>);

// The producing end of an EventStream. Move-only; destroying it finishes the stream normally if it
// was not finished, so that an abandoned producer never leaves its reader blocked.
template <class T>
class EventStreamWriter {
public:
    EventStreamWriter(EventStreamWriter&&) noexcept = default;
    EventStreamWriter& operator=(EventStreamWriter&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    EventStreamWriter(const EventStreamWriter&) = delete;
    EventStreamWriter& operator=(const EventStreamWriter&) = delete;
    ~EventStreamWriter() { finish(); }

    // Adds an element. Returns false, dropping the element, once the stream is finished or its reader
    // has ended.
    bool yield(T element) {
        if (!state_) {
            return false;
        }
        // Declared before the lock so that an element dropped for room is destroyed outside it.
        std::optional<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished || state_->readerEnded) {
                return false;
            }
            const std::optional<std::size_t> limit = state_->policy.newestLimit();
            if (limit && state_->buffer.size() >= *limit) {
                dropped.emplace(std::move(state_->buffer.front()));
                state_->buffer.pop_front();
            }
            state_->buffer.push_back(std::move(element));
        }
        state_->changed.notify_all();
        return true;
    }

    void finish() { finish(nullptr); }

    // Ends the stream; the reader receives `error` (if any) after the elements already buffered.
    // Only the first finish counts. Once the reader has ended, an error is dropped: it is most likely
    // the producer's answer to the stop, and the reader has said it wants nothing more.
    void finish(std::exception_ptr error) {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished) {
                return;
            }
            state_->finished = true;
            if (!state_->readerEnded) {
                state_->error = std::move(error);
            }
        }
        state_->changed.notify_all();
    }

    // Stopped when the reader ends early; a producer polls it or hangs a stop callback on it.
    std::stop_token stopToken() const { return state_ ? state_->termination.get_token() : std::stop_token{}; }

private:
    friend class EventStream<T>;
    explicit EventStreamWriter(std::shared_ptr<detail::EventStreamState<T>> state)
        : state_(std::move(state)) {}

    std::shared_ptr<detail::EventStreamState<T>> state_;
};

// The reading end of an asynchronous stream of elements, fed by an EventStreamWriter (usually a
// producer task that the stream owns, see start()).
//
// Reading: next() blocks for the next element; after the buffered elements it returns nullopt at the
// end of the stream, or rethrows the producer's error once and then returns nullopt. tryNext() never
// blocks: nullopt means "nothing now", and isFinished() tells whether anything more can come.
//
// Ending the reader early, by cancel() or by destroying the stream, discards the buffered elements,
// refuses further elements and errors, and stops the writer's stop token, which cancels a producer task
// started with start(). Neither waits for the producer to end.
//
// Move-only. One thread reads at a time; cancel() may be called from any thread.
template <class T>
class [[nodiscard]] EventStream {
public:
    [[nodiscard]] static std::pair<EventStream, EventStreamWriter<T>>
    make(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        auto state = std::make_shared<detail::EventStreamState<T>>(policy);
        return {EventStream(state), EventStreamWriter<T>(state)};
    }

    // Starts `producer` on `pool`, called as `producer(EventStreamWriter<T>&, std::stop_token)`. The
    // stream finishes when the producer returns, or with its exception if it throws. The token is
    // stopped when the reader ends.
    template <EventStreamProducer<T> F>
    [[nodiscard]] static EventStream start(WorkerPool& pool, BufferingPolicy policy, F&& producer) {
        auto [stream, writer] = make(policy);
        const std::stop_token termination = stream.state_->termination.get_token();
        stream.producer_ = Task<void>::run(
            pool,
            [writer = std::move(writer),
             producer = std::forward<F>(producer)](std::stop_token token) mutable {
                try {
                    std::invoke(producer, writer, token);
                    writer.finish();
                } catch (...) {
                    writer.finish(std::current_exception());
                }
            },
            termination);
        return std::move(stream);
    }

    // As above, on the process-wide pool.
    template <EventStreamProducer<T> F>
    [[nodiscard]] static EventStream start(BufferingPolicy policy, F&& producer) {
        return start(WorkerPool::shared(), policy, std::forward<F>(producer));
    }

    EventStream(EventStream&&) noexcept = default;
    EventStream& operator=(EventStream&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
            producer_ = std::move(other.producer_);
        }
        return *this;
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    ~EventStream() { cancel(); }

    // Blocks until an element, the end (nullopt) or the producer's error. Throws CancellationError
    // when `stop` is stopped, even if elements are buffered; that leaves the stream open.
    std::optional<T> next(std::stop_token stop = {}) {
        auto& state = requireState();
        std::unique_lock lock(state.mutex);
        throwIfStopRequested(stop);
        const bool ready = state.changed.wait(
            lock, stop, [&] { return !state.buffer.empty() || state.finished || state.readerEnded; });
        if (!ready) {
            throw CancellationError();
        }
        return takeLocked(state);
    }

    // Takes a buffered element without blocking. When nothing is buffered it rethrows the producer's
    // pending error, if any, and otherwise returns nullopt.
    std::optional<T> tryNext() {
        auto& state = requireState();
        std::lock_guard lock(state.mutex);
        return takeLocked(state);
    }

    // True when no element will ever come: next() would return (or throw the pending error) at once.
    bool isFinished() const {
        auto& state = requireState();
        std::lock_guard lock(state.mutex);
        return state.buffer.empty() && (state.finished || state.readerEnded);
    }

    // Ends reading early and stops the producer.
    void cancel() {
        if (!state_) {
            return;
        }
        std::deque<T> discarded;
        {
            std::lock_guard lock(state_->mutex);
            state_->readerEnded = true;
            state_->error = nullptr;
            discarded.swap(state_->buffer);
        }
        state_->changed.notify_all();
        // Outside the lock: stop callbacks run synchronously in this thread.
        state_->termination.request_stop();
        producer_.cancel();
    }

    // Ends reading early as cancel() does, then waits until the producer has finished the stream: for
    // a stream of start(), until its job has returned; otherwise until its writer has finished or gone.
    // For a reader that must not go on before what the producer drives (a process, say) is over.
    void cancelAndWait() {
        if (!state_) {
            return;
        }
        cancel();
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->finished; });
    }

private:
    explicit EventStream(std::shared_ptr<detail::EventStreamState<T>> state) : state_(std::move(state)) {}

    static std::optional<T> takeLocked(detail::EventStreamState<T>& state) {
        if (!state.buffer.empty()) {
            std::optional<T> element(std::move(state.buffer.front()));
            state.buffer.pop_front();
            return element;
        }
        if (state.error) {
            std::rethrow_exception(std::exchange(state.error, nullptr));
        }
        return std::nullopt;
    }

    detail::EventStreamState<T>& requireState() const {
        if (!state_) {
            throw std::logic_error("The event stream handle is empty.");
        }
        return *state_;
    }

    std::shared_ptr<detail::EventStreamState<T>> state_;
    Task<void> producer_;
};

} // namespace vandrel
