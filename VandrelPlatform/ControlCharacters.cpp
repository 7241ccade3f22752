/*
 * Tests a scalar's general category, which ICU gives as a one-bit mask, against two categories at
 * once.
 */
#include "VandrelPlatform/ControlCharacters.hpp"

#include <unicode/uchar.h>

namespace vandrel {

bool isControlOrFormatCharacter(char32_t scalar) {
    if (scalar > 0x10FFFF) {
        return false;
    }
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_CC_MASK | U_GC_CF_MASK)) != 0;
}

} // namespace vandrel
