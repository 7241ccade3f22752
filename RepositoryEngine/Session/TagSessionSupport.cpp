/*
 * Builds and throws the refusals of tag operations and tests tag references and text. The
 * reference overload forwards to the text one, so both apply the same rule.
 */
#include "RepositoryEngine/Session/TagSessionSupport.hpp"

#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelPlatform/Text.hpp"

#include <optional>
#include <string>

namespace vandrel {

GitCommandFailure tagRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::references(), std::nullopt, std::string(message));
}

void refuseTag(std::string_view message) {
    throw tagRefusal(message);
}

bool isExactLocalTag(std::string_view reference) {
    // The prefix test comes first, which keeps the substr offset in range; "refs/tags/v1" leaves
    // "v1" to be validated.
    return reference.starts_with(tagReferencePrefix) &&
           GitTagName::make(reference.substr(tagReferencePrefix.size())).has_value();
}

bool isExactLocalTag(const GitReferenceName& reference) {
    return isExactLocalTag(reference.rawValue());
}

bool hasBlankText(std::string_view text) {
    return trimWhitespaceAndNewlines(text).empty();
}

} // namespace vandrel
