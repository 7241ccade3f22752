#pragma once

#include <string_view>

namespace vandrel {

// Whether the text is a full Git object name: exactly 40 (SHA-1) or 64 (SHA-256) hexadecimal digits,
// in either letter case. Only ASCII digits and letters count, whatever the locale, so that no
// abbreviated, padded or look-alike name ever reaches an operation that acts on an object.
bool isFullObjectID(std::string_view text) noexcept;

} // namespace vandrel
