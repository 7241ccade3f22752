/*
 * Picks the text of a VandrelDependencyError by its kind; a value outside the enumeration reads as
 * unavailable recovery.
 */
#include "VandrelShell/VandrelDependencies.hpp"

namespace vandrel {

const char* VandrelDependencyError::what() const noexcept {
    switch (kind) {
    case Kind::repositoryProbeUnavailable:
        return repositoryProbeUnavailableMessage.data();
    case Kind::recoveryUnavailable:
        return recoveryUnavailableMessage.data();
    }
    return recoveryUnavailableMessage.data();
}

} // namespace vandrel
