/*
 * Makes, reads and prints 128-bit identifiers held as sixteen bytes. Parsing and printing mirror
 * each other: one finds the four hyphens by character position and the other by byte index, so
 * printed text parses back to the same bytes, and lower-case input prints in upper case.
 */
#include "VandrelPlatform/UUID.hpp"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace vandrel {
namespace {

constexpr bool isHyphenPosition(std::size_t position) {
    return position == 8 || position == 13 || position == 18 || position == 23;
}

int hexValue(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

} // namespace

UUID UUID::random() {
    UUID uuid;
    // The kernel's generator: a cryptographic library's would cost its whole set-up (megabytes kept
    // resident) for sixteen bytes now and then.
    std::size_t filled = 0;
    // One call may fill less than was asked or be interrupted by a signal, so the loop resumes at
    // the first unfilled byte.
    while (filled < uuid.bytes.size()) {
        const ssize_t read = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            throw std::runtime_error("the secure random generator failed to produce a UUID");
        }
        filled += static_cast<std::size_t>(read);
    }
    // The version replaces the high half of byte 6 and the variant the top two bits of byte 8:
    // 0xAB becomes 0x4B here, 0xFF becomes 0xBF below.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    UUID uuid;
    // Counts digits only: 36 characters less four hyphens leave 32, so the byte index stays within
    // 0 to 15.
    std::size_t nibble = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        if (isHyphenPosition(position)) {
            if (text[position] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[position]);
        if (value < 0) {
            return std::nullopt;
        }
        auto& byte = uuid.bytes[nibble / 2];
        // The first digit of a pair overwrites the byte, the second fills its low half: "3F" gives
        // 0x30, then 0x3F.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return uuid;
}

std::string UUID::text() const {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[index] >> 4]);
        text.push_back(digits[bytes[index] & 0x0F]);
    }
    return text;
}

} // namespace vandrel
