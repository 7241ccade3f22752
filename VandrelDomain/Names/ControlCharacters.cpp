/*
 * Byte tests for text that must hold no control characters, one of them counting the space as
 * well.
 */
#include "VandrelDomain/Names/ControlCharacters.hpp"

#include <algorithm>

namespace vandrel {

bool containsControlCharacter(std::string_view text) noexcept {
    return std::any_of(text.begin(), text.end(), [](char character) {
        // Where char is signed, bytes from 0x80 up would be negative and pass as below 0x20
        // without this cast.
        const auto byte = static_cast<unsigned char>(character);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool containsSpaceOrControlCharacter(std::string_view text) noexcept {
    return std::any_of(text.begin(), text.end(), [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return byte <= 0x20 || byte == 0x7F;
    });
}

} // namespace vandrel
