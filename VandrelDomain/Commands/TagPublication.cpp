/*
 * Decides how a reviewed tag is signed and worded, and supplies the JSON forms and hashes of the
 * tag types. For a move, effectiveReplacement() comes first, as createsSignedTag() and
 * annotationForGit() read the policy it may tighten. The field tables must stay above the JSONForm
 * instantiations, which need their deduced return types.
 */
#include "VandrelDomain/Commands/TagPublication.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto TagCreationPreview::jsonFields() {
    return std::tuple{jsonField("targetObjectID", &TagCreationPreview::targetObjectID),
                      jsonField("signingRequired", &TagCreationPreview::signingRequired),
                      jsonField("annotationSigningRequired", &TagCreationPreview::annotationSigningRequired)};
}

constexpr auto TagCreationRequest::jsonFields() {
    return std::tuple{jsonField("name", &TagCreationRequest::name),
                      jsonField("preview", &TagCreationRequest::preview),
                      jsonField("annotation", &TagCreationRequest::annotation)};
}

constexpr auto TagPushDestination::jsonFields() {
    return std::tuple{jsonField("remote", &TagPushDestination::remote),
                      jsonField("url", &TagPushDestination::url)};
}

constexpr auto TagPushTarget::jsonFields() {
    return std::tuple{jsonField("reference", &TagPushTarget::reference),
                      jsonField("objectID", &TagPushTarget::objectID),
                      jsonField("destination", &TagPushTarget::destination)};
}

constexpr auto TagRemoteState::Different::jsonFields() {
    return std::tuple{jsonField("_0", &Different::objectID)};
}

constexpr auto TagPushResult::Unconfirmed::jsonFields() {
    return std::tuple{jsonField("message", &Unconfirmed::message)};
}

// An empty annotation still counts as one. With only annotationSigningRequired set, "" gives true
// and nullopt gives false.
bool TagCreationRequest::createsSignedTag() const noexcept {
    return preview.signingRequired || (annotation.has_value() && preview.annotationSigningRequired);
}

std::optional<std::string> TagCreationRequest::annotationForGit() const {
    if (!annotation) {
        return std::nullopt;
    }
    // With an annotation present, this equals createsSignedTag().
    const bool underSigningPolicy = preview.signingRequired || preview.annotationSigningRequired;
    // "note" becomes "note\n" and an empty message "\n"; "note\n" stays as it is, so no second
    // line feed is added.
    if (underSigningPolicy && !annotation->ends_with('\n')) {
        return *annotation + "\n";
    }
    return annotation;
}

TagCreationRequest TagMoveRequest::effectiveReplacement() const {
    TagCreationRequest effective = replacement;
    // Sets the stricter flag, which signs even without an annotation. If the old tag was signed,
    // "note" yields "note\n" from the effective request even when the original replacement has no
    // signing policy.
    effective.preview.signingRequired = replacement.preview.signingRequired || existing.hasSignedAnnotation();
    return effective;
}

std::string TagPushDestination::displayURL() const {
    return RemoteAddressDisplay::displayText(url);
}

// The header declares these `extern template`, so other files rely on the definitions made here;
// dropping one leads to link errors.
template struct JSONForm<TagCreationPreview>;
template struct JSONForm<TagCreationRequest>;
template struct JSONForm<TagPushDestination>;
template struct JSONForm<TagPushTarget>;
template struct JSONForm<TagRemoteState>;
template struct JSONForm<TagPushResult>;

} // namespace vandrel

// Covers the same two members as operator==, so equal failures hash equally.
std::size_t std::hash<vandrel::TagCreationFailure>::operator()(
    const vandrel::TagCreationFailure& failure) const noexcept {
    std::size_t seed = std::hash<vandrel::GitReferenceName>{}(failure.reference);
    vandrel::hashCombine(seed, std::hash<std::string>{}(failure.message));
    return seed;
}

std::size_t std::hash<vandrel::TagAlreadyExists>::operator()(const vandrel::TagAlreadyExists& error) const {
    return vandrel::hashValue(error.details);
}

std::size_t std::hash<vandrel::TagMoveRequest>::operator()(const vandrel::TagMoveRequest& request) const {
    std::size_t seed = vandrel::hashValue(request.existing);
    vandrel::hashCombine(seed, vandrel::hashValue(request.replacement));
    return seed;
}

// The flag is hashed because operator== compares it too; a new member in that comparison belongs
// here as well.
std::size_t
std::hash<vandrel::TagMoveFailure>::operator()(const vandrel::TagMoveFailure& failure) const noexcept {
    std::size_t seed = std::hash<std::string>{}(failure.message);
    vandrel::hashCombine(seed, std::hash<bool>{}(failure.outcomeUncertain));
    return seed;
}
