/*
 * Joins three values into one key, text last, so a bar inside the text cannot shift the other two
 * fields.
 */
#include "VandrelUI/Library/Outline/LibraryBranchLayout.hpp"

#include <charconv>

namespace vandrel {

std::string libraryBranchLayoutKey(double width, VandrelDensity density, std::string_view text) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, width).ptr;
    std::string number(buffer, end);
    // 240 becomes 240.0; 240.5 stays.
    if (number.find_first_of(".eE") == std::string::npos) {
        number += ".0";
    }
    return number + "|" + std::string(density == VandrelDensity::compact ? "compact" : "comfortable") + "|" +
           std::string(text);
}

} // namespace vandrel
