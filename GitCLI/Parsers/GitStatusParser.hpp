#pragma once

#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <string_view>

namespace vandrel::GitStatusParser {

// Reads Git's porcelain status version 2 with branch headers and NUL-ended records. Never fails:
// records it does not recognise are skipped. Paths are the raw bytes of the output.
RepositoryStatus parse(std::string_view bytes);

} // namespace vandrel::GitStatusParser
