#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// Length in bytes of the first user-perceived character (extended grapheme cluster) of well-formed
// UTF-8 text; 0 for the empty text. Repair ill-formed text first: offsets of a repaired text differ.
std::size_t firstGraphemeLength(std::string_view utf8);

// Number of UTF-16 code units the text takes once decoded; every ill-formed sequence counts as the one
// U+FFFD that repairUTF8 puts in its place.
std::size_t utf16Length(std::string_view utf8);

// The text as UTF-16 code units, ill-formed sequences replaced as repairUTF8 replaces them; nothing when
// it takes more than `maximumUnits` units, found without converting the rest of a long text.
std::optional<std::u16string>
utf16CodeUnits(std::string_view utf8, std::size_t maximumUnits = std::numeric_limits<std::size_t>::max());

} // namespace vandrel
