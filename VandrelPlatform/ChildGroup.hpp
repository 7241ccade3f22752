#pragma once

#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// Child tasks that end together: no child outlives the group.
//
// Every child runs with a token that is stopped when the group's parent token is stopped, when a child
// fails, or when cancelAll() is called. awaitAll() waits for every child in the order they were added,
// children added while it waits included, and returns their results in that order; if any child
// failed, it rethrows the first failure in time (siblings that then stopped usually fail with
// CancellationError, which would hide the cause) but only after every child has ended. Destroying the
// group cancels the children that were not awaited and waits for them.
//
// add() and cancelAll() may be called from any thread, children included; awaitAll() and destruction
// belong to the group's owner.
template <class T>
class ChildGroup {
public:
    using Results = std::conditional_t<std::is_void_v<T>, void, std::vector<T>>;

    explicit ChildGroup(WorkerPool& pool, std::stop_token parent = {})
        : pool_(pool), shared_(std::make_shared<Shared>()) {
        if (parent.stop_possible()) {
            parentLink_.emplace(parent, detail::StopForwarder{shared_->stopSource});
        }
    }
    explicit ChildGroup(std::stop_token parent = {}) : ChildGroup(WorkerPool::shared(), parent) {}

    ~ChildGroup() {
        cancelAll();
        for (std::size_t index = 0; Task<T>* child = childAt(index); ++index) {
            child->wait();
        }
    }

    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;

    // Starts a child, called as `T job(std::stop_token)`.
    template <StoppableJob F>
    void add(F&& job) {
        std::lock_guard lock(childrenMutex_);
        // The slot comes first: once the child runs, failing to keep its handle would leave it unawaited.
        Task<T>& slot = children_.emplace_back();
        try {
            slot = Task<T>::run(
                pool_,
                [shared = shared_, job = std::forward<F>(job)](std::stop_token token) mutable -> T {
                    try {
                        return std::invoke(job, token);
                    } catch (...) {
                        shared->recordFailure(std::current_exception());
                        throw;
                    }
                },
                shared_->stopSource.get_token());
        } catch (...) {
            children_.pop_back();
            throw;
        }
    }

    Results awaitAll() {
        std::conditional_t<std::is_void_v<T>, std::monostate, std::vector<T>> results;
        std::exception_ptr firstCaught;
        std::size_t awaited = 0;
        for (; Task<T>* child = childAt(awaited); ++awaited) {
            try {
                if (firstCaught) {
                    child->wait();
                } else if constexpr (std::is_void_v<T>) {
                    child->get();
                } else {
                    results.push_back(child->get());
                }
            } catch (...) {
                // A child stopped before it started fails without reaching recordFailure.
                if (!firstCaught) {
                    firstCaught = std::current_exception();
                }
                cancelAll();
            }
        }
        {
            std::lock_guard lock(childrenMutex_);
            children_.erase(children_.begin(), children_.begin() + static_cast<std::ptrdiff_t>(awaited));
        }
        if (firstCaught) {
            std::exception_ptr first = shared_->firstFailure();
            std::rethrow_exception(first ? first : firstCaught);
        }
        if constexpr (!std::is_void_v<T>) {
            return results;
        }
    }

    void cancelAll() { shared_->stopSource.request_stop(); }

    std::stop_token stopToken() const { return shared_->stopSource.get_token(); }

private:
    // Held by the children's jobs as well as by the group.
    struct Shared {
        std::stop_source stopSource;
        std::mutex mutex;
        std::exception_ptr failure;

        void recordFailure(std::exception_ptr error) {
            {
                std::lock_guard lock(mutex);
                if (!failure) {
                    failure = std::move(error);
                }
            }
            // Outside the lock: stop callbacks run synchronously in this thread.
            stopSource.request_stop();
        }

        std::exception_ptr firstFailure() {
            std::lock_guard lock(mutex);
            return failure;
        }
    };

    // The child at `index` in the order of adding, or null past the last. The pointer stays valid
    // while others are added: a deque does not move its elements when it grows at the back.
    Task<T>* childAt(std::size_t index) {
        std::lock_guard lock(childrenMutex_);
        return index < children_.size() ? &children_[index] : nullptr;
    }

    WorkerPool& pool_;
    std::shared_ptr<Shared> shared_;
    std::optional<std::stop_callback<detail::StopForwarder>> parentLink_;
    std::mutex childrenMutex_;
    std::deque<Task<T>> children_;
};

} // namespace vandrel
