/*
 * Converts bytes to Base64 text and back in 24-bit groups: three bytes on one side, four
 * characters of six bits on the other. The decode table is built at compile time from the same
 * alphabet the encoder indexes, so the two directions cannot drift apart. The decoder returns no
 * value at the first group the encoder would not have written, so a byte sequence has exactly one
 * text that decodes to it.
 */
#include "VandrelPlatform/Base64.hpp"

#include <array>

namespace vandrel {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Outside the range 0 to 63 of real values. The padding character maps to it as well, which is how
// "=" in a wrong place is refused.
constexpr std::int8_t notInAlphabet = -1;

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(notInAlphabet);
    // Stops at 64 to leave out the literal's closing NUL, which would otherwise decode as a
    // character.
    for (int index = 0; index < 64; ++index) {
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
    }
    return table;
}
constexpr auto decodeTable = makeDecodeTable();

int sextet(char character) {
    // Where char is signed, a byte above 0x7F would be a negative index without the cast.
    return decodeTable[static_cast<unsigned char>(character)];
}

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // For example "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        const std::uint32_t group =
            (std::uint32_t{bytes[index]} << 16) | (std::uint32_t{bytes[index + 1]} << 8) | bytes[index + 2];
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        text.push_back(alphabet[(group >> 6) & 0x3F]);
        text.push_back(alphabet[group & 0x3F]);
    }
    const std::size_t remaining = bytes.size() - index;
    // A single byte 0x4D becomes 0x4D0000, so the sextets are 19 and 16 and the text is "TQ==".
    if (remaining == 1) {
        const std::uint32_t group = std::uint32_t{bytes[index]} << 16;
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        text.append("==");
    } else if (remaining == 2) {
        const std::uint32_t group =
            (std::uint32_t{bytes[index]} << 16) | (std::uint32_t{bytes[index + 1]} << 8);
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        text.push_back(alphabet[(group >> 6) & 0x3F]);
        text.push_back('=');
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    // Empty text passes and decodes to an empty vector, not to a missing value.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        const bool lastGroup = index + 4 == text.size();
        const std::string_view group = text.substr(index, 4);
        // Padding may only close the last group, as "xx==" or "xxx=".
        const std::size_t padding = !lastGroup ? 0 : group[3] != '=' ? 0 : group[2] != '=' ? 1 : 2;
        // In "xx=x" the last character is not "=", so all four count as data and the lookup
        // refuses the third.
        const std::size_t dataCharacters = 4 - padding;
        std::uint32_t value = 0;
        for (std::size_t position = 0; position < dataCharacters; ++position) {
            const int bits = sextet(group[position]);
            if (bits == notInAlphabet) {
                return std::nullopt;
            }
            value = (value << 6) | static_cast<std::uint32_t>(bits);
        }
        // Moves the bits to where a full group has them: "TQ==" collects 0x4D0, and the shift by
        // 12 makes it 0x4D0000.
        value <<= 6 * padding;
        bytes.push_back(static_cast<std::uint8_t>(value >> 16));
        if (padding == 2) {
            // "TR==" gives 0x4D1000: the same first byte as "TQ==", but with a leftover bit set,
            // so it is refused.
            if ((value & 0xFFFF) != 0) {
                return std::nullopt;
            }
        } else {
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            if (padding == 1) {
                if ((value & 0xFF) != 0) {
                    return std::nullopt;
                }
            } else {
                bytes.push_back(static_cast<std::uint8_t>(value));
            }
        }
    }
    return bytes;
}

} // namespace vandrel
