/*
 * Measures and converts UTF-8 text in units other than bytes: the byte length of its first
 * grapheme cluster, its UTF-16 length and its UTF-16 code units. The two UTF-16 functions walk the
 * bytes with the same ICU macro, so their unit counts agree. Nothing is kept between calls.
 */
#include "VandrelPlatform/TextUnits.hpp"

#include "VandrelPlatform/Text.hpp"

#include <cstdint>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace vandrel {
namespace {

constexpr UChar32 replacementScalar = 0xFFFD;

// The cast matters where char is signed: 0xC3 would otherwise be negative and pass as ASCII.
bool isASCIIByte(char byte) {
    return static_cast<unsigned char>(byte) < 0x80;
}

} // namespace

std::size_t firstGraphemeLength(std::string_view utf8) {
    if (utf8.size() <= 1) {
        return utf8.size();
    }
    // Between two ASCII characters only CR LF stays joined, so the common case needs no break iterator.
    if (isASCIIByte(utf8[0]) && isASCIIByte(utf8[1])) {
        return utf8[0] == '\r' && utf8[1] == '\n' ? 2 : 1;
    }
    return graphemePrefix(utf8, 1).size();
}

std::size_t utf16Length(std::string_view utf8) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t length = utf8.size();
    std::size_t units = 0;
    std::size_t index = 0;
    while (index < length) {
        if (data[index] < 0x80) {
            ++index;
            ++units;
            continue;
        }
        UChar32 scalar;
        U8_NEXT(data, index, length, scalar);
        // An ill-formed sequence leaves scalar negative, so it counts 1, the size of U+FFFD.
        units += scalar > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::optional<std::u16string> utf16CodeUnits(std::string_view utf8, std::size_t maximumUnits) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t length = utf8.size();
    std::u16string units;
    // A UTF-8 text never takes more UTF-16 units than it has bytes.
    units.reserve(length < maximumUnits ? length : maximumUnits);
    std::size_t index = 0;
    while (index < length) {
        UChar32 scalar;
        U8_NEXT(data, index, length, scalar);
        if (scalar < 0) {
            scalar = replacementScalar;
        }
        // Checked before appending, so a surrogate pair is never split: with 3 units held and a
        // limit of 4, U+1F600 needs 2 and the call returns nothing.
        if (units.size() + static_cast<std::size_t>(U16_LENGTH(scalar)) > maximumUnits) {
            return std::nullopt;
        }
        if (scalar <= 0xFFFF) {
            units.push_back(static_cast<char16_t>(scalar));
        } else {
            units.push_back(static_cast<char16_t>(U16_LEAD(scalar)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(scalar)));
        }
    }
    return units;
}

} // namespace vandrel
