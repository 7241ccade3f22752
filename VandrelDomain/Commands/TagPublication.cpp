#include "VandrelDomain/Commands/TagPublication.hpp"

namespace vandrel {

bool TagCreationRequest::createsSignedTag() const noexcept {
    return preview.signingRequired || (annotation.has_value() && preview.annotationSigningRequired);
}

std::optional<std::string> TagCreationRequest::annotationForGit() const {
    if (!annotation) {
        return std::nullopt;
    }
    const bool underSigningPolicy = preview.signingRequired || preview.annotationSigningRequired;
    if (underSigningPolicy && !annotation->ends_with('\n')) {
        return *annotation + "\n";
    }
    return annotation;
}

} // namespace vandrel
