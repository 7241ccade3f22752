#pragma once

namespace vandrel {

// True when the scalar's Unicode general category is a control character (Cc) or a format character
// (Cf, such as U+200B ZERO WIDTH SPACE or the bidirectional overrides). False beyond U+10FFFF.
bool isControlOrFormatCharacter(char32_t scalar);

} // namespace vandrel
