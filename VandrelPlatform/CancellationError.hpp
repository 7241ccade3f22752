#pragma once

#include <exception>
#include <stop_token>

namespace vandrel {

// Thrown by work that gave up because its stop token was stopped.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

inline void throwIfStopRequested(std::stop_token token) {
    if (token.stop_requested()) {
        throw CancellationError();
    }
}

} // namespace vandrel
