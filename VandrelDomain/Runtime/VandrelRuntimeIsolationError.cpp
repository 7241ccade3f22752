/*
 * Maps an error kind to its fixed message; a value outside the enumeration gets the
 * invalid-runtime text, so what() still has a literal to point at.
 */
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

namespace vandrel {

std::string_view VandrelRuntimeIsolationError::message(Kind kind) noexcept {
    switch (kind) {
    case Kind::invalidManifest:
        return invalidManifestMessage;
    case Kind::invalidRuntime:
        return invalidRuntimeMessage;
    case Kind::repositoryNotAdmitted:
        return repositoryNotAdmittedMessage;
    case Kind::fixtureChanged:
        return fixtureChangedMessage;
    case Kind::cloneUnavailable:
        return cloneUnavailableMessage;
    }
    return invalidRuntimeMessage;
}

} // namespace vandrel
