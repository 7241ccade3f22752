#pragma once

#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <functional>
#include <optional>

namespace vandrel {

// The working copy a window showed when the user chose a file action, handed to the session with the
// action so that it refuses to act on a working copy that has changed since.
struct WorkingCopyActionScope {
    // The status the user acted on; without one only `isCurrent` decides.
    std::optional<RepositoryStatus> expectedStatus;
    // The window's own test that what the user acted on (its file filter, the files it showed) is still
    // current. Called from a session task, never under the session's lock; may block. An empty function
    // has nothing to object to.
    std::function<bool()> isCurrent;
};

} // namespace vandrel
