#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Decodes bytes as UTF-8, replacing every ill-formed sequence with U+FFFD. Replacement follows the
// maximal-subpart practice: a truncated but otherwise valid prefix becomes one U+FFFD, every other
// offending byte one U+FFFD each. Well-formed input comes back byte for byte.
std::string repairUTF8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// White space and line breaks as the system trims them: every space separator (Zs), the line and
// paragraph separators (Zl, Zp), U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t scalar);

// Removes white space and line breaks from both ends; characters inside are kept. Ill-formed bytes are
// never trimmed.
std::string_view trimWhitespaceAndNewlines(std::string_view utf8);

// Number of user-perceived characters (extended grapheme clusters). Ill-formed bytes count as if repaired.
std::size_t graphemeCount(std::string_view utf8);

// The first `count` user-perceived characters of the text (the whole text when it has fewer).
std::string graphemePrefix(std::string_view utf8, std::size_t count);

// The text cut into its user-perceived characters, in order. Ill-formed bytes are repaired first.
std::vector<std::string> graphemeClusters(std::string_view utf8);

// True when the first code point of the text has a Unicode numeric type (Numeric_Type Decimal, Digit or
// Numeric): ASCII digits, other scripts' digits, superscripts, fractions, Roman numerals and the like.
// False for the empty text and for text that begins with an ill-formed byte.
bool beginsWithNumericCodePoint(std::string_view utf8);

// The canonically composed (NFC) form of the text. Ill-formed bytes come back unchanged, as does
// text that is already composed.
std::string canonicallyComposed(std::string_view utf8);

// Text equality of the system: byte for byte, no canonical equivalence.
inline bool textEqual(std::string_view a, std::string_view b) noexcept {
    return a == b;
}

} // namespace vandrel
