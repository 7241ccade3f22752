#pragma once

#include "VandrelDomain/Runtime/PerformanceProbe.hpp"

#include <stop_token>

namespace vandrel {

// What a piece of engine work carries from the work that started it, handed on explicitly from call to
// call (there are no task-locals): whether it has been asked to stop, and where its measurements go.
struct TaskContext {
    std::stop_token stop;
    PerformanceBindings performance;

    bool isCancelled() const noexcept { return stop.stop_requested(); }

    // The same context for work stopped by `token` instead.
    TaskContext withStop(std::stop_token token) const {
        TaskContext copy = *this;
        copy.stop = std::move(token);
        return copy;
    }
};

} // namespace vandrel
