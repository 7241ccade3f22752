#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Standard Base64 alphabet with "=" padding.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict decoding: standard alphabet, padding required, no white space, the unused bits of the last
// group zero. Anything else gives no value.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace vandrel
