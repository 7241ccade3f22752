#pragma once

#include <exception>

namespace vandrel {

// A diff read whose answer went stale while Git ran: the repository was refreshed or changed meanwhile.
// Carries no sentence; the reader simply asks again for the current state.
class RepositoryReadInvalidated : public std::exception {
public:
    const char* what() const noexcept override { return "RepositoryReadInvalidated"; }
};

} // namespace vandrel
