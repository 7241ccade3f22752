#pragma once

#include <string_view>

namespace vandrel {

// Whether any byte of the text is not an ASCII hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"). Stops at
// the first such byte; an empty text has none. A byte of a non-ASCII character is never a digit.
bool containsNonHexDigit(std::string_view text) noexcept;

// Whether the text is a full Git object name: exactly 40 (SHA-1) or 64 (SHA-256) hexadecimal digits,
// in either letter case. Only ASCII digits and letters count, whatever the locale, so that no
// abbreviated, padded or look-alike name ever reaches an operation that acts on an object.
bool isFullObjectID(std::string_view text) noexcept;

} // namespace vandrel
