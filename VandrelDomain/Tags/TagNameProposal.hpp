#pragma once

// The name a typed tag name would actually become, and whether it collides with a tag the repository
// already has.

#include "VandrelDomain/Names/GitNames.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel {

// Never stored. Tag names are cleaned by the same rules as branch names, so one typed text gives the
// same name in both places; unlike a branch, a tag may be called "HEAD".
struct TagNameProposal {
    // Exactly as typed.
    std::string rawInput;
    // The typed text when it is already a valid tag name without white space, otherwise its normalised
    // form; may be empty.
    std::string proposedName;
    // Present exactly when `proposedName` is a valid tag name.
    std::optional<GitTagName> tagName;
    // The first existing name, as listed, whose bytes equal `proposedName`.
    std::optional<std::string> duplicate;
    // The first existing name, as listed, that lies below `proposedName` or above it in the "/"
    // hierarchy: Git cannot hold "refs/tags/a" beside "refs/tags/a/b". Found independently of
    // `duplicate`, so both may be present.
    std::optional<std::string> prefixConflict;

    // `existingNames` are the short names of the repository's tags in the caller's order; where several
    // match, the first in that order is reported. Names are compared byte for byte: "Release" and
    // "release" differ, and so do composed and decomposed accents.
    static TagNameProposal propose(std::string_view typedText, std::span<const std::string> existingNames);

    // Field by field, each text compared as text: canonically equivalent texts are equal, unlike the
    // byte comparison that finds a duplicate or a prefix conflict.
    friend bool operator==(const TagNameProposal&, const TagNameProposal&);
};

} // namespace vandrel

template <>
struct std::hash<vandrel::TagNameProposal> {
    std::size_t operator()(const vandrel::TagNameProposal& proposal) const noexcept;
};
