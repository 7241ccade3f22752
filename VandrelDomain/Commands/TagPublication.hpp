#pragma once

// Reviewed creation, move and publication of tags: what a new tag points at and how it is signed, the
// errors of an unconfirmed or refused change, the one exact place a tag is sent to and what became of it.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vandrel {

// What a new tag will point at, and how the repository's configuration wants new tags signed.
struct TagCreationPreview {
    // Resolved from the revision the user typed.
    GitObjectID targetObjectID;
    // Every new tag is signed, so a tag can only be created with an annotation.
    bool signingRequired = false;
    // Annotated tags are signed ("tag.forcesignannotated"); a lightweight tag stays unsigned.
    bool annotationSigningRequired = false;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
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

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const TagCreationRequest&, const TagCreationRequest&) = default;
};

extern template struct JSONForm<TagCreationRequest>;

// Git ran, but the tag it should have made could not be confirmed; shown as an uncertain outcome.
class TagCreationFailure : public std::exception {
public:
    TagCreationFailure(GitReferenceName reference, std::string message)
        : reference(std::move(reference)), message(std::move(message)) {}

    GitReferenceName reference;
    // A full sentence; also the description.
    std::string message;

    const char* what() const noexcept override { return message.c_str(); }

    friend bool operator==(const TagCreationFailure& a, const TagCreationFailure& b) {
        return a.reference == b.reference && a.message == b.message;
    }
};

// The tag to be created exists already; the user reviews it (and may move it) instead.
class TagAlreadyExists : public std::exception {
public:
    static constexpr std::string_view description =
        "This local tag already exists. Review it before moving it.";

    explicit TagAlreadyExists(TagDetails details) : details(std::move(details)) {}

    // The existing tag as read from the repository.
    TagDetails details;

    const char* what() const noexcept override { return description.data(); }

    friend bool operator==(const TagAlreadyExists& a, const TagAlreadyExists& b) {
        return a.details == b.details;
    }
};

// A reviewed move of one local tag: the tag as the user saw it, and the tag to write in its place under
// the same name. Never stored.
struct TagMoveRequest {
    // The engine refuses the move when the tag no longer matches this.
    TagDetails existing;
    // Its new target, its annotation (new or reused) and the current signing policy.
    TagCreationRequest replacement;

    // The request actually carried out: `replacement`, signed whenever the existing tag was signed. A
    // signed tag is only ever replaced by a newly signed one; its old signature is never reused.
    TagCreationRequest effectiveReplacement() const;

    friend bool operator==(const TagMoveRequest&, const TagMoveRequest&) = default;
};

// The local tag may have been moved, but the move could not be confirmed.
class TagMoveFailure : public std::exception {
public:
    TagMoveFailure(std::string message, bool outcomeUncertain)
        : message(std::move(message)), outcomeUncertain(outcomeUncertain) {}

    // A full sentence; also the description.
    std::string message;
    // The local reference may already have changed; the outcome is then shown as uncertain.
    bool outcomeUncertain;

    const char* what() const noexcept override { return message.c_str(); }

    friend bool operator==(const TagMoveFailure& a, const TagMoveFailure& b) {
        return a.message == b.message && a.outcomeUncertain == b.outcomeUncertain;
    }
};

// The one exact place a tag (or a force push, or a remote branch deletion) is sent to. The URL may carry
// credentials, so it is shown only in its display form, never as stored.
struct TagPushDestination {
    GitRemoteName remote;
    // The remote's single push URL, as the engine resolved it.
    std::string url;

    // The URL as a user may see it (without credentials).
    std::string displayURL() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const TagPushDestination&, const TagPushDestination&) = default;
};

extern template struct JSONForm<TagPushDestination>;

// What is published: the local tag's reference, the exact object the remote must end up holding (the
// tag object of an annotated tag) and where it goes.
struct TagPushTarget {
    GitReferenceName reference;
    GitObjectID objectID;
    TagPushDestination destination;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const TagPushTarget&, const TagPushTarget&) = default;
};

extern template struct JSONForm<TagPushTarget>;

// What the destination holds for the tag's reference.
struct TagRemoteState {
    struct Absent {
        static constexpr std::string_view jsonCaseName = "absent";
        friend bool operator==(const Absent&, const Absent&) = default;
    };
    // Exactly the local object.
    struct Matching {
        static constexpr std::string_view jsonCaseName = "matching";
        friend bool operator==(const Matching&, const Matching&) = default;
    };
    // Another object, given.
    struct Different {
        static constexpr std::string_view jsonCaseName = "different";
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Different&, const Different&) = default;
    };

    using Value = std::variant<Absent, Matching, Different>;
    Value value;

    static TagRemoteState absent() { return {Absent{}}; }
    static TagRemoteState matching() { return {Matching{}}; }
    static TagRemoteState different(GitObjectID objectID) { return {Different{std::move(objectID)}}; }

    friend bool operator==(const TagRemoteState&, const TagRemoteState&) = default;
};

extern template struct JSONForm<TagRemoteState>;

// How a publication ended.
struct TagPushResult {
    // Sent, and the remote holds the reviewed object.
    struct Published {
        static constexpr std::string_view jsonCaseName = "published";
        friend bool operator==(const Published&, const Published&) = default;
    };
    // The remote held the reviewed object already; nothing was sent.
    struct AlreadyPublished {
        static constexpr std::string_view jsonCaseName = "alreadyPublished";
        friend bool operator==(const AlreadyPublished&, const AlreadyPublished&) = default;
    };
    // The result could not be confirmed; the message says why.
    struct Unconfirmed {
        static constexpr std::string_view jsonCaseName = "unconfirmed";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Unconfirmed&, const Unconfirmed&) = default;
    };

    using Value = std::variant<Published, AlreadyPublished, Unconfirmed>;
    Value value;

    static TagPushResult published() { return {Published{}}; }
    static TagPushResult alreadyPublished() { return {AlreadyPublished{}}; }
    static TagPushResult unconfirmed(std::string message) { return {Unconfirmed{std::move(message)}}; }

    friend bool operator==(const TagPushResult&, const TagPushResult&) = default;
};

extern template struct JSONForm<TagPushResult>;

} // namespace vandrel

template <>
struct std::hash<vandrel::TagCreationFailure> {
    std::size_t operator()(const vandrel::TagCreationFailure& failure) const noexcept;
};
template <>
struct std::hash<vandrel::TagAlreadyExists> {
    std::size_t operator()(const vandrel::TagAlreadyExists& error) const;
};
template <>
struct std::hash<vandrel::TagMoveRequest> {
    std::size_t operator()(const vandrel::TagMoveRequest& request) const;
};
template <>
struct std::hash<vandrel::TagMoveFailure> {
    std::size_t operator()(const vandrel::TagMoveFailure& failure) const noexcept;
};
