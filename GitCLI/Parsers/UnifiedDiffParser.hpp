#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::UnifiedDiffParser {

// Reads a Git patch into files, hunks and lines. Never fails: lines it does not recognise are kept as
// header lines. Texts and paths are the raw bytes of the output; the lines point into the document's
// copy of it, which may be at most 4 GiB (Git's output is read up to far less). A hunk header whose
// line numbers pass the 32-bit range is no hunk header.
DiffDocument parse(std::string_view bytes);

// One side of a hunk header without its sign ("5,3" or "5"), or nothing when it holds no number or its
// end does not fit a 64-bit number.
std::optional<LineRange> parseRange(std::string_view text);

// A path as Git writes it in a patch: either as it is, or in double quotes with C escapes (for names
// with bytes of 0x80 and above, quotes, backslashes or control characters), turned back into its raw
// bytes. `consumed` tells how many bytes of `text` the path took (up to and including a closing quote).
// Nothing when a quoted path is not closed or holds an unknown escape.
std::optional<std::string> unquotedPatchPath(std::string_view text, std::size_t* consumed = nullptr);

} // namespace vandrel::UnifiedDiffParser
