#pragma once

// Reviewed creation and publication of tags: what a new tag points at and how it is signed, and the one
// exact place a tag is sent to.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace vandrel {

// What a new tag will point at, and how the repository's configuration wants new tags signed.
struct TagCreationPreview {
    // Resolved from the revision the user typed.
    GitObjectID targetObjectID;
    // Every new tag is signed, so a tag can only be created with an annotation.
    bool signingRequired = false;
    // Annotated tags are signed ("tag.forcesignannotated"); a lightweight tag stays unsigned.
    bool annotationSigningRequired = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            jsonField("targetObjectID", &TagCreationPreview::targetObjectID),
            jsonField("signingRequired", &TagCreationPreview::signingRequired),
            jsonField("annotationSigningRequired", &TagCreationPreview::annotationSigningRequired)};
    }
    friend bool operator==(const TagCreationPreview&, const TagCreationPreview&) = default;
};

extern template struct JSONForm<TagCreationPreview>;

// A new tag as the user asked for it after reviewing the preview.
struct TagCreationRequest {
    // The short tag name as typed; the engine refuses it unless it is a valid tag name.
    std::string name;
    TagCreationPreview preview;
    // The tag message; absent for a lightweight tag.
    std::optional<std::string> annotation;

    // Whether Git is asked to sign the tag.
    bool createsSignedTag() const noexcept;
    // The message handed to Git. Under a signing policy it ends in a line feed, so that the signature
    // block Git appends starts on a line of its own; an unsigned message is kept exactly as typed.
    std::optional<std::string> annotationForGit() const;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("name", &TagCreationRequest::name),
                          jsonField("preview", &TagCreationRequest::preview),
                          jsonField("annotation", &TagCreationRequest::annotation)};
    }
    friend bool operator==(const TagCreationRequest&, const TagCreationRequest&) = default;
};

extern template struct JSONForm<TagCreationRequest>;

// The one exact place a tag (or a force push, or a remote branch deletion) is sent to. The URL may carry
// credentials, so it is shown only in its display form, never as stored.
struct TagPushDestination {
    GitRemoteName remote;
    // The remote's single push URL, as the engine resolved it.
    std::string url;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("remote", &TagPushDestination::remote),
                          jsonField("url", &TagPushDestination::url)};
    }
    friend bool operator==(const TagPushDestination&, const TagPushDestination&) = default;
};

extern template struct JSONForm<TagPushDestination>;

// What is published: the local tag's reference, the exact object the remote must end up holding (the
// tag object of an annotated tag) and where it goes.
struct TagPushTarget {
    GitReferenceName reference;
    GitObjectID objectID;
    TagPushDestination destination;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("reference", &TagPushTarget::reference),
                          jsonField("objectID", &TagPushTarget::objectID),
                          jsonField("destination", &TagPushTarget::destination)};
    }
    friend bool operator==(const TagPushTarget&, const TagPushTarget&) = default;
};

extern template struct JSONForm<TagPushTarget>;

} // namespace vandrel
