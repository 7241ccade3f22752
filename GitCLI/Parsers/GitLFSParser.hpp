#pragma once

#include "VandrelDomain/WorkingTree/LFSFile.hpp"

#include <string_view>
#include <vector>

namespace vandrel::GitLFSParser {

inline constexpr std::string_view missingFilesDescription = "Missing LFS files array";
inline constexpr std::string_view invalidRecordDescription = "Invalid LFS record";

// Reads the JSON of "lfs ls-files --json" in Git LFS's order. Throws DecodingError: key not found for a
// missing "files" array, data corrupted for an entry with an empty or NUL-holding name or an empty
// object ID (no partial list), and whatever the JSON decoder reports for anything else.
std::vector<LFSFile> parse(std::string_view bytes);

} // namespace vandrel::GitLFSParser
