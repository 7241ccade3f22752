#pragma once

#include "VandrelDomain/History/GitReference.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::GitReferenceParser {

// The for-each-ref format this parser reads: per reference 0x1E and ten NUL-ended fields.
inline constexpr std::string_view formatArgument =
    "--format=%1e%(refname)%00%(refname:short)%00%(objectname)%00%(upstream:short)%00%(symref)%00"
    "%(upstream)%00%(upstream:track)%00%(push)%00%(contents:subject)%00%(committerdate:unix)%00";

// The format of the listing alone: the same ten fields, the tracking note, subject and date left empty.
inline constexpr std::string_view listingFormatArgument =
    "--format=%1e%(refname)%00%(refname:short)%00%(objectname)%00%(upstream:short)%00%(symref)%00"
    "%(upstream)%00%00%(push)%00%00%00";

// Reads the references read's output (records begun by 0x1E, ten NUL-ended fields each). Records that
// cannot be read are left out; the others keep Git's order.
std::vector<GitReference> parse(std::string_view bytes);

// Reads the listing's output as `parse` does. Without Git's tracking note, a branch whose upstream is a
// branch the listing does not hold has its upstream gone, as Git would have noted.
std::vector<GitReference> parseListing(std::string_view bytes);

// One record's fields, or nothing when it names no reference.
std::optional<GitReference> parseRecord(const std::vector<std::string_view>& fields);

// The ahead and behind counts in Git's tracking note ("[ahead 2, behind 1]"); 0 where none is given.
std::pair<std::int64_t, std::int64_t> aheadBehindCounts(std::string_view trackingText);

} // namespace vandrel::GitReferenceParser
