#pragma once

// What the automatic-fetch coordinator is told about a fetch or pull that threw.

#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"

#include <exception>

namespace vandrel {

// `cancelled` for a CancellationError; otherwise `failed` with the kind that the error's text (a Git
// failure's message, a refusal's reason, any other error's description) is classified as.
AutomaticFetchOutcome automaticFetchOutcome(const std::exception_ptr& error);

} // namespace vandrel
