/*
 * Tests text for hexadecimal digits by plain character ranges, and checks the length first so that
 * text of another size is refused without a scan.
 */
#include "VandrelDomain/Names/ObjectIDChecks.hpp"

#include <algorithm>

namespace vandrel {

namespace {

constexpr bool isHexadecimalDigit(char character) noexcept {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

} // namespace

bool containsNonHexDigit(std::string_view text) noexcept {
    return std::any_of(text.begin(), text.end(),
                       [](char character) { return !isHexadecimalDigit(character); });
}

bool isFullObjectID(std::string_view text) noexcept {
    // The length test is also what refuses empty text, in which no bad digit is found.
    return (text.size() == 40 || text.size() == 64) && !containsNonHexDigit(text);
}

} // namespace vandrel
