#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A 128-bit identifier. Text form: 36 characters, upper-case hexadecimal in groups 8-4-4-4-12.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // Version 4, variant 1, from the operating system's cryptographically secure generator.
    static UUID random();
    // Accepts the 8-4-4-4-12 pattern in either letter case; anything else gives no value.
    static std::optional<UUID> parse(std::string_view text);

    std::string text() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::UUID> {
    std::size_t operator()(const vandrel::UUID& uuid) const noexcept {
        std::size_t value = 0;
        for (auto byte : uuid.bytes) {
            value = value * 131 + byte;
        }
        return value;
    }
};
