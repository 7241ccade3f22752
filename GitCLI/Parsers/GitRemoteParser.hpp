#pragma once

#include "VandrelDomain/Remotes/GitRemote.hpp"

#include <string_view>
#include <vector>

namespace vandrel::GitRemoteParser {

// Reads the NUL-ended "remote.<name>.url" and "remote.<name>.pushurl" entries of a configuration
// listing into remotes sorted by name as a file browser sorts. Never fails.
std::vector<GitRemote> parse(std::string_view bytes);

} // namespace vandrel::GitRemoteParser
