/*
 * Checks how a diff becomes two texts, old and new, that can be shown side by side. The helpers
 * build a one-file, one-hunk document from bare lines, and the tests compare the formatter's
 * output with exact strings in which an empty line is a filler. Two routes are covered: documents
 * with files are split from their hunks, and documents without files from their raw text, where
 * the rows come out differently.
 */
#include "VandrelDomain/Diff/SplitDiffFormatter.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace split_diff_formatter_tests {

// Leaves both line numbers unset, so the expected rows follow from kind and order alone. `text`
// must carry its own marker, such as "-a".
DiffLineContent line(std::int64_t id, DiffLineKind kind, std::string text) {
    return DiffLineContent{.id = id,
                           .kind = kind,
                           .oldLineNumber = std::nullopt,
                           .newLineNumber = std::nullopt,
                           .text = std::move(text)};
}

// The raw text is empty, so whatever the formatter returns comes from the file and its hunk. The
// hunk header stays the same however many lines are passed.
DiffDocument documentOf(std::vector<DiffLineContent> lines, std::vector<std::string> headerLines = {}) {
    FileDiff file{.oldPath = RepositoryPath::fromText("f"),
                  .newPath = RepositoryPath::fromText("f"),
                  .isBinary = false,
                  .headerLines = std::move(headerLines),
                  .hunks = {DiffHunk::make({.id = 0,
                                            .header = "@@ -1,3 +1,3 @@",
                                            .oldRange = LineRange{1, 4},
                                            .newRange = LineRange{1, 4},
                                            .lines = std::move(lines)})}};
    return DiffDocument::make("", {std::move(file)});
}

// Counts a last line that has no line feed, so a closing filler counts too: "+x\n\n" is three
// lines and "" is one.
std::size_t lineCount(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') + 1;
}

constexpr auto deletion = DiffLineKind::deletion;
constexpr auto addition = DiffLineKind::addition;

TEST(SplitDiffFormatterTests, RunsOfChangesStandSideBySideWithFillers) {
    // Three deletions against one addition leave two fillers on the new side. A marker line stands
    // on both sides and ends the run, so in the third case -a and +b don't share a row.
    const struct {
        std::vector<DiffLineContent> lines;
        SplitDiffText expected;
    } cases[] = {
        {{line(0, deletion, "-a"), line(1, deletion, "-b"), line(2, deletion, "-c"), line(3, addition, "+x")},
         {"@@ -1,3 +1,3 @@\n-a\n-b\n-c", "@@ -1,3 +1,3 @@\n+x\n\n"}},
        {{line(0, deletion, "-a"), line(1, addition, "+b"), line(2, deletion, "-c"), line(3, addition, "+d")},
         {"@@ -1,3 +1,3 @@\n-a\n-c", "@@ -1,3 +1,3 @@\n+b\n+d"}},
        {{line(0, deletion, "-a"), line(1, DiffLineKind::noNewline, "\\ No newline at end of file"),
          line(2, addition, "+b")},
         {"@@ -1,3 +1,3 @@\n-a\n\\ No newline at end of file\n",
          "@@ -1,3 +1,3 @@\n\n\\ No newline at end of file\n+b"}},
        {{line(0, DiffLineKind::context, " k"), line(1, addition, "+n"),
          line(2, DiffLineKind::metadata, "~m")},
         {"@@ -1,3 +1,3 @@\n k\n\n~m", "@@ -1,3 +1,3 @@\n k\n+n\n~m"}},
    };
    for (const auto& testCase : cases) {
        const SplitDiffText text = SplitDiffFormatter::format(documentOf(testCase.lines));
        EXPECT_EQ(text, testCase.expected);
        // Row n of one side must face row n of the other.
        EXPECT_EQ(lineCount(text.oldText), lineCount(text.newText));
    }
}

TEST(SplitDiffFormatterTests, FileHeaderLinesNameEachSideOnItsOwnSide) {
    const SplitDiffText text = SplitDiffFormatter::format(documentOf(
        {line(0, addition, "+x")}, {"diff --git a/f b/f", "index 1..2 100644", "--- a/f", "+++ b/f"}));
    EXPECT_EQ(text.oldText, "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n\n@@ -1,3 +1,3 @@\n");
    EXPECT_EQ(text.newText, "diff --git a/f b/f\nindex 1..2 100644\n\n+++ b/f\n@@ -1,3 +1,3 @@\n+x");
}

TEST(SplitDiffFormatterTests, DocumentWithoutFilesIsSplitFromItsRawText) {
    // Inside the hunk, "+++new" still lands on both sides, like the file headers above it.
    const DiffDocument document =
        DiffDocument::make("--- a/f\n+++ b/f\n@@ -1 +1 @@\n-old\n+++new\n+added\n context\n", {});
    const SplitDiffText text = SplitDiffFormatter::format(document);
    EXPECT_EQ(text, SplitDiffFormatter::formatRawText(document.rawText()));
    EXPECT_EQ(text.oldText, "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-old\n+++new\n\n context\n");
    EXPECT_EQ(text.newText, "--- a/f\n+++ b/f\n@@ -1 +1 @@\n\n+++new\n+added\n context\n");
    EXPECT_EQ(SplitDiffFormatter::format(DiffDocument{}), SplitDiffText{});
}

TEST(SplitDiffFormatterTests, RawTextSplitsAtLineFeedsKeepingCarriageReturns) {
    // Raw text gives -a and +b a row each, where hunk lines would share one. Fillers are a bare
    // line feed even among CRLF lines.
    const SplitDiffText text = SplitDiffFormatter::formatRawText("-a\r\n+b\r\n c\r\n");
    EXPECT_EQ(text.oldText, "-a\r\n\n c\r\n");
    EXPECT_EQ(text.newText, "\n+b\r\n c\r\n");
}

TEST(SplitDiffFormatterTests, TextsAreDecodedForDisplay) {
    // A lone E9 byte is not valid UTF-8 and becomes U+FFFD (EF BF BD), while C3 A9 passes
    // unchanged.
    const SplitDiffText fromDocument = SplitDiffFormatter::format(
        documentOf({line(0, deletion, "-caf\xE9"), line(1, addition, "+caf\xC3\xA9")}));
    EXPECT_EQ(fromDocument.oldText, "@@ -1,3 +1,3 @@\n-caf\xEF\xBF\xBD");
    EXPECT_EQ(fromDocument.newText, "@@ -1,3 +1,3 @@\n+caf\xC3\xA9");
    // A sequence cut off at a line end is repaired as if each line stood alone.
    const SplitDiffText fromRawText = SplitDiffFormatter::formatRawText(" \xE2\x82\n \x82x");
    // The truncated pair E2 82 yields one replacement character, not two; the stray 82 on the next
    // line yields its own.
    EXPECT_EQ(fromRawText.oldText, " \xEF\xBF\xBD\n \xEF\xBF\xBDx");
    EXPECT_EQ(fromRawText.newText, fromRawText.oldText);
}

} // namespace split_diff_formatter_tests
} // namespace vandrel
