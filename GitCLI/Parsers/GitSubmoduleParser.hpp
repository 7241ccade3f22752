#pragma once

#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::GitSubmoduleParser {

// Reads the lines of "submodule status --recursive" in Git's order. Never fails: unreadable lines are
// left out.
std::vector<SubmoduleStatus> parse(std::string_view bytes);

// One line: state mark, object name, space, path, and optionally " (description)".
std::optional<SubmoduleStatus> parseLine(std::string_view line);

} // namespace vandrel::GitSubmoduleParser
