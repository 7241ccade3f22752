#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace vandrel {

// The two sides of a side-by-side view: line k of one text stands beside line k of the other. Each is
// the side's lines joined with "\n", without a final line end, decoded for display.
struct SplitDiffText {
    std::string oldText;
    std::string newText;

    friend bool operator==(const SplitDiffText&, const SplitDiffText&) = default;
};

namespace SplitDiffFormatter {

// Header lines, hunk headers and unchanged lines stand on both sides, "--- " lines on the old side and
// "+++ " lines on the new side only; in each run of changed lines the deletions stand beside the
// additions in order, the shorter side filled with empty lines. Lines keep their markers. A document
// without files is split from its raw text.
SplitDiffText format(const DiffDocument& document);

// Splits a diff text at each line feed (a carriage return before it stays with its line) and blanks
// added lines on the old side and deleted lines on the new side; "+++" and "---" lines stay on both.
SplitDiffText formatRawText(std::string_view text);

} // namespace SplitDiffFormatter

} // namespace vandrel

template <>
struct std::hash<vandrel::SplitDiffText> {
    std::size_t operator()(const vandrel::SplitDiffText& text) const noexcept {
        std::size_t seed = std::hash<std::string>{}(text.oldText);
        vandrel::hashCombine(seed, std::hash<std::string>{}(text.newText));
        return seed;
    }
};
