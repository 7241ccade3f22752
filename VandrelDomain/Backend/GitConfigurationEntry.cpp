/*
 * Builds the identifier text of a configuration entry and holds the explicit instantiation of its
 * JSON form.
 */
#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

std::string GitConfigurationEntry::id() const {
    const std::string_view scopeText = rawValue(scope);
    std::string text;
    // The 2 counts the two colons.
    text.reserve(scopeText.size() + origin.size() + key.size() + 2);
    text.append(scopeText).append(":").append(origin).append(":").append(key);
    return text;
}

template struct JSONForm<GitConfigurationEntry>;

} // namespace vandrel
