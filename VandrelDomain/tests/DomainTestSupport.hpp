#pragma once

// Small builders shared by the domain tests: names and identifiers from literals that are known to be
// valid (a typo fails the test at once instead of producing an empty optional).

#include "VandrelDomain/GitNames.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <string_view>

namespace vandrel {

inline GitReferenceName reference(std::string_view text) {
    return GitReferenceName::make(text).value();
}
inline GitBranchName branch(std::string_view text) {
    return GitBranchName::make(text).value();
}
inline GitRemoteName remote(std::string_view text) {
    return GitRemoteName::make(text).value();
}
inline UUID uuid(std::string_view text) {
    return UUID::parse(text).value();
}

} // namespace vandrel
