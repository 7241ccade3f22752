#include "VandrelDomain/Backend/SemanticVersion.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <charconv>
#include <vector>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto SemanticVersion::jsonFields() {
    return std::tuple{jsonField("major", &SemanticVersion::major),
                      jsonField("minor", &SemanticVersion::minor),
                      jsonField("patch", &SemanticVersion::patch)};
}

namespace {

// A plain decimal number of ASCII digits (leading zeros allowed) that fits a signed 64-bit integer.
std::optional<std::int64_t> decimalNumber(std::string_view run) {
    for (const char character : run) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (error != std::errc() || end != run.data() + run.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    // The first three maximal runs of numeric characters; a character is numeric when its first code
    // point is.
    std::vector<std::string> runs;
    bool inRun = false;
    for (const std::string& cluster : graphemeClusters(text)) {
        if (beginsWithNumericCodePoint(cluster)) {
            if (!inRun) {
                if (runs.size() == 3) {
                    break;
                }
                runs.emplace_back();
                inRun = true;
            }
            runs.back() += cluster;
        } else {
            inRun = false;
        }
    }
    std::vector<std::int64_t> numbers;
    for (const std::string& run : runs) {
        if (const auto number = decimalNumber(run)) {
            numbers.push_back(*number);
        }
    }
    if (numbers.size() < 2) {
        return std::nullopt;
    }
    return SemanticVersion{numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 0};
}

std::string SemanticVersion::description() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

template struct JSONForm<SemanticVersion>;

} // namespace vandrel
