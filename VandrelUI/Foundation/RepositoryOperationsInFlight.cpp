/*
 * Runs a callback at once when no operation is in flight, and otherwise holds it until the last
 * one is removed.
 */
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"

#include <utility>

namespace vandrel {

RepositoryOperationsInFlight& RepositoryOperationsInFlight::shared() {
    static RepositoryOperationsInFlight operations;
    return operations;
}

void RepositoryOperationsInFlight::remove(const UUID& operation) {
    operations_.erase(operation);
    if (!operations_.empty()) {
        return;
    }
    // The waiting list is swapped out first, so a callback that queues another does not change the
    // list being walked.
    for (std::function<void()>& then : std::exchange(waiting_, {})) {
        then();
    }
}

void RepositoryOperationsInFlight::whenEmpty(std::function<void()> then) {
    if (operations_.empty()) {
        then();
        return;
    }
    waiting_.push_back(std::move(then));
}

} // namespace vandrel
