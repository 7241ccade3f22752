#pragma once

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"

#include <string_view>
#include <vector>

namespace vandrel::GitConfigurationParser {

// Reads a configuration listing made with "--null --show-origin --show-scope --list" (scope, origin and
// "key\nvalue", each NUL-ended) in Git's order. Never fails: an incomplete last entry is left out.
std::vector<GitConfigurationEntry> parse(std::string_view bytes);

} // namespace vandrel::GitConfigurationParser
