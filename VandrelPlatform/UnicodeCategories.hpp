#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// True when the scalar's Unicode general category is a letter (Lu, Ll, Lt, Lm, Lo), a mark (Mn, Mc,
// Me) or a number (Nd, Nl, No), in any script. False for anything beyond U+10FFFF.
bool isLetterMarkOrNumber(char32_t scalar);

// True when the scalar's Unicode general category is a control character (Cc) or a format character
// (Cf, such as U+200B ZERO WIDTH SPACE or the bidirectional overrides). False beyond U+10FFFF.
bool isControlOrFormatCharacter(char32_t scalar);

// True when the scalar has the Unicode White_Space property: the ASCII spaces and line breaks, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. Zero-width characters
// such as U+200B are not white space. False beyond U+10FFFF.
bool hasWhiteSpaceProperty(char32_t scalar);

// The text's Unicode scalars in order; every ill-formed sequence becomes the one U+FFFD that
// repairUTF8 puts in its place, so well-formed text gives exactly its scalars.
std::u32string unicodeScalars(std::string_view utf8);

// Appends the UTF-8 form of a scalar; a surrogate or a value beyond U+10FFFF appends U+FFFD.
void appendUTF8(std::string& text, char32_t scalar);

} // namespace vandrel
