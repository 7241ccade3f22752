/*
 * Answers questions about single Unicode scalars from ICU's property tables, and converts between
 * UTF-8 and scalars. The classifiers take one scalar at a time, so text is first split by the
 * decoder; the encoder is its counterpart for building text again. No state is kept between calls.
 */
#include "VandrelPlatform/UnicodeCategories.hpp"

#include "VandrelPlatform/Text.hpp"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vandrel {

bool isLetterMarkOrNumber(char32_t scalar) {
    // Checked before the cast: UChar32 is signed, so a value such as 0xFFFFFFFF would reach ICU as
    // a negative number.
    if (scalar > 0x10FFFF) {
        return false;
    }
    // The mask has one bit set, that of the scalar's category, so a single AND tests all the
    // wanted categories.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::u32string unicodeScalars(std::string_view utf8) {
    // Declared outside the branch because the view may point into it until the loop ends.
    std::string repaired;
    if (!isValidUTF8(utf8)) {
        repaired = repairUTF8(utf8);
        utf8 = repaired;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::u32string scalars;
    // An upper bound, since a scalar takes at least one byte.
    scalars.reserve(utf8.size());
    for (std::int32_t index = 0; index < length;) {
        UChar32 scalar;
        // Moves the index past the sequence it reads and gives a negative scalar for an ill-formed
        // one.
        U8_NEXT(data, index, length, scalar);
        scalars.push_back(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar));
    }
    return scalars;
}

void appendUTF8(std::string& text, char32_t scalar) {
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        scalar = U'\uFFFD';
    }
    if (scalar < 0x80) {
        text.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        // U+20AC gives 0xE2 here, then 0x82 and 0xAC: four bits, then six and six.
        text.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

bool isControlOrFormatCharacter(char32_t scalar) {
    if (scalar > 0x10FFFF) {
        return false;
    }
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_CC_MASK | U_GC_CF_MASK)) != 0;
}

bool hasWhiteSpaceProperty(char32_t scalar) {
    if (scalar > 0x10FFFF) {
        return false;
    }
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) != 0;
}

} // namespace vandrel
