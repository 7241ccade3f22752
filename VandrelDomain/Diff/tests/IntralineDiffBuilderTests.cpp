/*
 * Runs IntralineDiffBuilder::spans over small hand-made hunks and compares the whole returned map,
 * keyed by line id, so a line without a span is checked by its absence. hunkOf numbers the lines
 * by position, which is why the expected keys are plain indexes into the list passed to it. A span
 * is a location and a length in UTF-16 units, counted from the start of the content after the
 * marker. The last test checks the JSON form of a span.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/IntralineDiffBuilder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace intraline_diff_builder_tests {

using Spans = std::unordered_map<std::int64_t, IntralineSpan>;

// A hunk whose lines get ids 0, 1, 2, ... in order; each text is the marker followed by the content.
DiffHunk hunkOf(const std::vector<std::pair<DiffLineKind, std::string>>& lines) {
    // Header and ranges are the same whatever lines follow, so differences between the expected
    // spans come from kinds, ids and texts alone.
    DiffHunkContent hunk{.id = 0,
                         .header = "@@ -1 +1 @@",
                         .oldRange = LineRange{1, 2},
                         .newRange = LineRange{1, 2},
                         .lines = {}};
    for (const auto& [kind, content] : lines) {
        const char* marker = kind == DiffLineKind::addition   ? "+"
                             : kind == DiffLineKind::deletion ? "-"
                                                              : " ";
        // A noNewline line drops the given content: {noNewline, "z"} still gets this text.
        // Metadata lines get the space marker, like context lines.
        const std::string text =
            kind == DiffLineKind::noNewline ? "\\ No newline at end of file" : marker + content;
        hunk.lines.push_back(DiffLineContent{.id = static_cast<std::int64_t>(hunk.lines.size()),
                                             .kind = kind,
                                             .oldLineNumber = std::nullopt,
                                             .newLineNumber = std::nullopt,
                                             .text = text});
    }
    return DiffHunk::make(hunk);
}

constexpr auto deletion = DiffLineKind::deletion;
constexpr auto addition = DiffLineKind::addition;
constexpr auto context = DiffLineKind::context;

TEST(IntralineDiffBuilderTests, SpansCoverTheStretchBetweenCommonPrefixAndSuffix) {
    // For "hello world" the common prefix is 6 long and the suffix "world" 5. That uses up all 11
    // characters of the old content, so it gets no span, while the new one has 17 - 6 - 5 = 6
    // left, starting at 6.
    const struct {
        std::string oldContent;
        std::string newContent;
        Spans spans;
    } cases[] = {
        {"abc", "abd", {{0, {2, 1}}, {1, {2, 1}}}},
        // The suffix stops where the shorter content's prefix ends, so the two never overlap.
        {"hello world", "hello there world", {{1, {6, 6}}}},
        {"aaa", "aa", {{0, {2, 1}}}},
        {"same", "same", {}},
        {"", "new", {{1, {0, 3}}}},
        // Several separate edits give one span from the first to the last difference.
        {"a1b2c", "a9b8c", {{0, {1, 3}}, {1, {1, 3}}}},
        // Outside the basic plane a character takes two UTF-16 units, in location and in length.
        {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81x", {{1, {2, 2}}}},
        // Ill-formed bytes are compared as their replacement characters.
        {"caf\xE9", "caf\xC3\xA9", {{0, {3, 1}}, {1, {3, 1}}}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(IntralineDiffBuilder::spans(
                      hunkOf({{deletion, testCase.oldContent}, {addition, testCase.newContent}})),
                  testCase.spans)
            << testCase.oldContent << " -> " << testCase.newContent;
    }
}

TEST(IntralineDiffBuilderTests, TheWholeFirstCharacterIsTheMarker) {
    // A combining mark right after the marker joins it into one character and is dropped with it.
    const DiffHunk hunk = hunkOf({{deletion, "\xCC\x81"
                                             "ab"},
                                  {addition, "\xCC\x81"
                                             "cb"}});
    // Without the marker and its mark, "ab" and "cb" differ at 0. If the mark stayed in the
    // content, it would be a shared first unit and both spans would start at 1.
    EXPECT_EQ(IntralineDiffBuilder::spans(hunk), (Spans{{0, {0, 1}}, {1, {0, 1}}}));
}

TEST(IntralineDiffBuilderTests, PairsDeletionsWithTheAdditionRunThatFollowsDirectly) {
    // Lines pair by position within their runs: the first deletion goes with the first addition,
    // and "cd" has no partner and so no span.
    EXPECT_EQ(IntralineDiffBuilder::spans(hunkOf({{deletion, "ab"}, {deletion, "cd"}, {addition, "ax"}})),
              (Spans{{0, {1, 1}}, {2, {1, 1}}}));
    // The context line ends the first group, so pairing starts again at id 4. Id 2 is left without
    // a partner.
    EXPECT_EQ(IntralineDiffBuilder::spans(hunkOf({{deletion, "ab"},
                                                  {addition, "ax"},
                                                  {addition, "cd"},
                                                  {context, "k"},
                                                  {deletion, "pq"},
                                                  {addition, "pr"}})),
              (Spans{{0, {1, 1}}, {1, {1, 1}}, {4, {1, 1}}, {5, {1, 1}}}));
    const DiffLineKind breakers[] = {DiffLineKind::noNewline, DiffLineKind::metadata, DiffLineKind::context};
    for (const auto breaker : breakers) {
        EXPECT_EQ(IntralineDiffBuilder::spans(hunkOf({{deletion, "ab"}, {breaker, "z"}, {addition, "ax"}})),
                  Spans{})
            << rawValue(breaker);
    }
    // Order matters: an addition in front of a deletion makes no pair.
    EXPECT_EQ(IntralineDiffBuilder::spans(hunkOf({{addition, "ab"}, {deletion, "ax"}})), Spans{});
    EXPECT_EQ(IntralineDiffBuilder::spans(DiffHunk{}), Spans{});
}

TEST(IntralineDiffBuilderTests, LimitsOnHunkSizeAndContentLengthAreInclusive) {
    std::vector<std::pair<DiffLineKind, std::string>> lines{{deletion, "abc"}, {addition, "abd"}};
    // Fills up to 200 lines with context, so the limit counts all lines of the hunk, not just the
    // changed ones. One line more and the whole hunk gives no spans.
    lines.resize(200, {context, "k"});
    EXPECT_EQ(IntralineDiffBuilder::spans(hunkOf(lines)).size(), 2U);
    lines.push_back({context, "k"});
    EXPECT_EQ(IntralineDiffBuilder::spans(hunkOf(lines)), Spans{});

    const std::string longest(4096, 'a');
    const std::string tooLong(4097, 'a');
    // The first pair is 4096 long on both sides and differs in its last character. In the other
    // two pairs one side is 4097 long, once the deletion and once the addition, and either is
    // enough to leave out the pair.
    EXPECT_EQ(IntralineDiffBuilder::spans(hunkOf({{deletion, longest.substr(1) + "b"},
                                                  {addition, longest},
                                                  {context, ""},
                                                  {deletion, tooLong},
                                                  {addition, "x"},
                                                  {deletion, "x"},
                                                  {addition, tooLong}})),
              (Spans{{0, {4095, 1}}, {1, {4095, 1}}}));
    // Length is counted in UTF-16 units, not bytes: 4096 two-byte characters fit.
    std::string twoByteCharacters;
    for (int index = 0; index < 4095; ++index) {
        twoByteCharacters += "\xC3\xA9";
    }
    EXPECT_EQ(IntralineDiffBuilder::spans(
                  hunkOf({{deletion, twoByteCharacters + "\xC3\xA9"}, {addition, twoByteCharacters + "!"}})),
              (Spans{{0, {4095, 1}}, {1, {4095, 1}}}));
}

TEST(IntralineSpanTests, RoundTripsThroughJSON) {
    const IntralineSpan span{12, 3};
    // The keys come out in alphabetical order, although location is the first member of the
    // struct.
    EXPECT_EQ(encodeJSONText(span), R"({"length":3,"location":12})");
    EXPECT_EQ(decodeJSONText<IntralineSpan>(encodeJSONText(span)), span);
}

} // namespace intraline_diff_builder_tests
} // namespace vandrel
