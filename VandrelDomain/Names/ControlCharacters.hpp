#pragma once

#include <string_view>

namespace vandrel {

// True when the UTF-8 form holds a byte below 0x20 or the byte 0x7F. The space does not count, and
// neither does any byte of a non-ASCII character: what is refused is what a terminal, a configuration
// line or an argument reader would act on.
bool containsControlCharacter(std::string_view text) noexcept;

// True when the UTF-8 form holds a byte from 0x00 to 0x20 (the space included) or 0x7F; bytes of
// non-ASCII characters never count. For names and patterns in which a space would split a word.
bool containsSpaceOrControlCharacter(std::string_view text) noexcept;

} // namespace vandrel
