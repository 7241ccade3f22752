/*
 * Finds, for a changed line that has a counterpart, the one stretch in which the two differ.
 * `spans` walks the hunk once, splits it into runs of deletions with the additions right behind
 * them, and hands index pairs to `addPairSpans`. That reduces both lines to their content through
 * `lineContent`, scans from both ends and writes up to two entries into the map that `spans`
 * returns.
 */
#include "VandrelDomain/Diff/IntralineDiffBuilder.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/TextUnits.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// Field table of the span this file codes.
constexpr auto IntralineSpan::jsonFields() {
    return std::tuple{jsonField("location", &IntralineSpan::location),
                      jsonField("length", &IntralineSpan::length)};
}

} // namespace vandrel

namespace vandrel::IntralineDiffBuilder {
namespace {

// The line's content as UTF-16 code units: its decoded text without the first user-perceived character
// (the marker, with any combining mark that clings to it); nothing when the content is too long.
std::optional<std::u16string> lineContent(std::string_view text) {
    // Declared outside the branch because `text` may view it until the return statement has
    // converted the content.
    std::string repaired;
    if (!isValidUTF8(text)) {
        repaired = repairUTF8(text);
        text = repaired;
    }
    text.remove_prefix(firstGraphemeLength(text));
    return utf16CodeUnits(text, maximumContentLength);
}

void addPairSpans(const DiffHunk& hunk, std::size_t deletion, std::size_t addition,
                  std::unordered_map<std::int64_t, IntralineSpan>& result) {
    const auto oldContent = lineContent(hunk.text(hunk.lines[deletion]));
    if (!oldContent) {
        return;
    }
    const auto newContent = lineContent(hunk.text(hunk.lines[addition]));
    if (!newContent) {
        return;
    }
    const std::size_t oldLength = oldContent->size();
    const std::size_t newLength = newContent->size();
    const std::size_t shorter = std::min(oldLength, newLength);
    std::size_t prefix = 0;
    while (prefix < shorter && (*oldContent)[prefix] == (*newContent)[prefix]) {
        ++prefix;
    }
    // The suffix may use only what the prefix left of the shorter line. For "aa" against "aaa" the
    // prefix is 2 and the suffix 0, so the addition gets location 2, length 1. Without that bound
    // the suffix would count the same units again and the unsigned subtraction below would wrap.
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           (*oldContent)[oldLength - 1 - suffix] == (*newContent)[newLength - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t oldChanged = oldLength - prefix - suffix;
    const std::size_t newChanged = newLength - prefix - suffix;
    // A pure insertion leaves nothing changed on the old side, so only the addition gets an entry;
    // equal contents give none.
    if (oldChanged > 0) {
        result.insert_or_assign(hunk.lineID(deletion), IntralineSpan{static_cast<std::int64_t>(prefix),
                                                                     static_cast<std::int64_t>(oldChanged)});
    }
    if (newChanged > 0) {
        result.insert_or_assign(hunk.lineID(addition), IntralineSpan{static_cast<std::int64_t>(prefix),
                                                                     static_cast<std::int64_t>(newChanged)});
    }
}

} // namespace

std::unordered_map<std::int64_t, IntralineSpan> spans(const DiffHunk& hunk) {
    std::unordered_map<std::int64_t, IntralineSpan> result;
    const auto& lines = hunk.lines;
    const std::size_t count = lines.size();
    if (count == 0 || count > maximumHunkLineCount) {
        return result;
    }
    std::size_t index = 0;
    while (index < count) {
        if (lines[index].kind() != DiffLineKind::deletion) {
            ++index;
            continue;
        }
        const std::size_t deletionsBegin = index;
        while (index < count && lines[index].kind() == DiffLineKind::deletion) {
            ++index;
        }
        const std::size_t additionsBegin = index;
        while (index < count && lines[index].kind() == DiffLineKind::addition) {
            ++index;
        }
        // Surplus lines of the longer run stay without a span: three deletions and two additions
        // make two pairs. A line of another kind between the runs, such as a no-newline marker,
        // leaves the addition run empty and makes no pair.
        const std::size_t pairs = std::min(additionsBegin - deletionsBegin, index - additionsBegin);
        for (std::size_t k = 0; k < pairs; ++k) {
            addPairSpans(hunk, deletionsBegin + k, additionsBegin + k, result);
        }
    }
    return result;
}

} // namespace vandrel::IntralineDiffBuilder

namespace vandrel {

// The header declares this instantiation extern, so it is supplied here, below `jsonFields`, whose
// deduced return type is usable only after its definition.
template struct JSONForm<IntralineSpan>;

} // namespace vandrel
