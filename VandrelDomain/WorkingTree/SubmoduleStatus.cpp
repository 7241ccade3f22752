#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

SubmoduleState submoduleStateForStatusMark(char mark) noexcept {
    switch (mark) {
    case ' ':
        return SubmoduleState::current;
    case '-':
        return SubmoduleState::uninitialized;
    case '+':
        return SubmoduleState::checkoutDiffers;
    case 'U':
        return SubmoduleState::conflicted;
    default:
        return SubmoduleState::unknown;
    }
}

template struct JSONForm<SubmoduleStatus>;

} // namespace vandrel
