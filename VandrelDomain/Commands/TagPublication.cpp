#include "VandrelDomain/Commands/TagPublication.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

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

template struct JSONForm<TagCreationPreview>;
template struct JSONForm<TagCreationRequest>;
template struct JSONForm<TagPushDestination>;
template struct JSONForm<TagPushTarget>;

} // namespace vandrel
