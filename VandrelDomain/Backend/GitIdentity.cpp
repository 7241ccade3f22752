/*
 * Trims and formats a commit identity and holds the explicit instantiation of its JSON form.
 */
#include "VandrelDomain/Backend/GitIdentity.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto GitIdentity::jsonFields() {
    return std::tuple{jsonField("name", &GitIdentity::name), jsonField("email", &GitIdentity::email)};
}

// A text of nothing but white space becomes empty, so isComplete() is then false.
GitIdentity GitIdentity::make(std::string_view name, std::string_view email) {
    return GitIdentity{std::string(trimWhitespaceAndNewlines(name)),
                       std::string(trimWhitespaceAndNewlines(email))};
}

// An empty email still gives the brackets, as in "Ann <>".
std::string GitIdentity::displayText() const {
    return name + " <" + email + ">";
}

template struct JSONForm<GitIdentity>;

} // namespace vandrel
