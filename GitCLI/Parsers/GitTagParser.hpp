#pragma once

// Readers of one tag's details and of a remote's listing of one reference.

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"

#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>

namespace vandrel::GitTagParser {

// The "for-each-ref" format of the tag details read: reference, object and its type, the object an
// annotated tag names and its type, tagger name and time, the raw tag object (annotated tags only) and
// the symbolic-reference target, each NUL-ended.
inline constexpr std::string_view formatArgument =
    "--format=%(refname)%00%(objectname)%00%(objecttype)%00%(*objectname)%00%(*objecttype)%00"
    "%(taggername)%00%(taggerdate:unix)%00%(if:equals=tag)%(objecttype)%(then)%(raw)%(end)%00"
    "%(symref)%00";

// The largest tag details output read; a longer one is not a single tag's.
inline constexpr std::size_t maximumTagDetailsSize = 1'048'576;
// The largest remote listing of one reference read.
inline constexpr std::size_t maximumRemoteListingSize = 65'536;

// The remote listing was not exactly one line naming the expected reference and a full object.
class ParseFailure : public std::exception {
public:
    const char* what() const noexcept override { return "Git returned an unreadable remote listing."; }
};

// The tag the details read found, or nothing when the output is not exactly one complete, non-symbolic
// record for `reference`. Never throws.
std::optional<TagDetails> parseTagDetails(std::string_view bytes, const GitReferenceName& reference);

// Reads "ls-remote" output for one name: the object of the one line naming it exactly, nothing when no
// line does. Lines of longer names that end in "/" and the name (Git's pattern matches name tails) are
// passed over. Throws ParseFailure for any other line, a second exact line or an unusable object ID.
std::optional<GitObjectID> parseRemoteObjectID(std::string_view bytes, std::string_view expectedName);

// The trimmed text when it is a full object ID other than all zeros, in its own letter case.
std::optional<GitObjectID> exactObjectID(std::string_view text);

} // namespace vandrel::GitTagParser
