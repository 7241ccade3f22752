#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace vandrel {

// A version of Git or Git LFS. Any three integers make a value (construction and decoding accept
// negative numbers; parsing never yields one). The only ordered domain value: lexicographic by major,
// minor, patch.
struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    // Reads the first three runs of numeric characters (user-perceived characters whose first code
    // point has a Unicode numeric type); each run that is plain ASCII decimal within the signed 64-bit
    // range becomes a number, any other is dropped without a later run moving up. Two numbers give
    // major.minor.0, three give major.minor.patch, fewer give no version. "2.39.5 (Apple Git-154)" is
    // 2.39.5, "2.45.1.windows.1" is 2.45.1, "2.39" is 2.39.0.
    static std::optional<SemanticVersion> parse(std::string_view text);

    // "major.minor.patch" in decimal, the patch always shown: 2.39 reads 2.39.0.
    std::string description() const;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
    friend auto operator<=>(const SemanticVersion&, const SemanticVersion&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<SemanticVersion>;

} // namespace vandrel
