#include "VandrelDomain/Backend/GitIdentity.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

namespace vandrel {

GitIdentity GitIdentity::make(std::string_view name, std::string_view email) {
    return GitIdentity{std::string(trimWhitespaceAndNewlines(name)),
                       std::string(trimWhitespaceAndNewlines(email))};
}

std::string GitIdentity::displayText() const {
    return name + " <" + email + ">";
}

template struct JSONForm<GitIdentity>;

} // namespace vandrel
