#pragma once

// What the system knows about one local tag: its reference, the object the reference holds, the object
// the tag stands for and, for an annotated tag, its message, tagger and date.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelPlatform/Date.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace vandrel {

// The kinds of Git object a tag reference or a tag object can point at.
enum class TagObjectType { commit, tag, tree, blob };

constexpr auto rawValueTable(TagObjectType) {
    return std::array{
        std::pair{TagObjectType::commit, std::string_view("commit")},
        std::pair{TagObjectType::tag, std::string_view("tag")},
        std::pair{TagObjectType::tree, std::string_view("tree")},
        std::pair{TagObjectType::blob, std::string_view("blob")},
    };
}

// One local tag as the tag-details reader found it. Nothing is checked on construction or decoding
// beyond the field types: the reader is what guarantees full object IDs and a non-symbolic reference.
struct TagDetails {
    // "refs/tags/" followed by the tag name.
    GitReferenceName reference;
    // What the reference holds: the tag object of an annotated tag, the tagged object of a lightweight one.
    GitObjectID objectID;
    TagObjectType objectType = TagObjectType::commit;
    // What the tag stands for: the object an annotated tag's object names (one level, not peeled
    // further); for a lightweight tag the same as `objectID`.
    GitObjectID targetObjectID;
    TagObjectType targetType = TagObjectType::commit;
    // The raw tag object after its first empty line, signature block included; absent for a
    // lightweight tag.
    std::optional<std::string> annotation;
    // Absent when Git gives an empty name (always for a lightweight tag).
    std::optional<std::string> taggerName;
    // Absent when Git gives no date or one that is not a number of seconds.
    std::optional<Date> createdAt;

    bool isAnnotated() const noexcept { return objectType == TagObjectType::tag; }
    // The target when it is a commit; no value for a tag of a tree, a blob or another tag object.
    std::optional<GitObjectID> targetCommitID() const;
    // True when the annotation ends in an armoured signature block of a kind Git writes for signed
    // tags. Moving such a tag must sign its replacement again.
    bool hasSignedAnnotation() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const TagDetails&, const TagDetails&) = default;
};

extern template struct JSONForm<TagDetails>;

// True when the text, trimmed of white space and line ends, ends in an armoured signature block:
// OpenPGP signature, OpenPGP message, signed message or SSH signature, tried in that order. The block's
// inner lines, less blank lines and header lines (any line with a colon), must be non-empty and made
// only of Base64 characters.
bool hasArmoredSignatureBlock(std::string_view annotation);

} // namespace vandrel
