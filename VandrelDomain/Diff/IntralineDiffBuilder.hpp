#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/DiffDocument.hpp"

#include <cstdint>
#include <tuple>
#include <unordered_map>

namespace vandrel {

// The changed stretch inside one line, in UTF-16 code units from the start of the line's content (its
// text without the marker character).
struct IntralineSpan {
    std::int64_t location = 0;
    std::int64_t length = 0;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const IntralineSpan&, const IntralineSpan&) = default;
};

extern template struct JSONForm<IntralineSpan>;

namespace IntralineDiffBuilder {

// Larger hunks and longer line contents are not highlighted: the comparison is one prefix and one
// suffix scan per line pair, and both limits are inclusive.
inline constexpr std::size_t maximumHunkLineCount = 200;
inline constexpr std::size_t maximumContentLength = 4096;

// Pairs the k-th deletion of each deletion run with the k-th addition of the addition run right after
// it and gives each line of a pair the stretch between the pair's common prefix and common suffix.
// Keyed by line id; lines without a changed stretch are absent.
std::unordered_map<std::int64_t, IntralineSpan> spans(const DiffHunk& hunk);

} // namespace IntralineDiffBuilder

} // namespace vandrel
