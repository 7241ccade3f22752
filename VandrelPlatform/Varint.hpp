#pragma once

#include <cstdint>
#include <string>

namespace vandrel {

// Unsigned integers in seven-bit groups, least significant first, the high bit marking that another
// group follows: small numbers, the common case in packed tables, take one byte.
inline void putVarint(std::string& bytes, std::uint64_t value) {
    while (value >= 0x80) {
        bytes.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<char>(value));
}

// Reads one integer written by `putVarint` at `at` and moves `at` past it. The bytes must hold a whole
// integer: packed tables only read back what they wrote.
inline std::uint64_t getVarint(const char*& at) noexcept {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
}

} // namespace vandrel
