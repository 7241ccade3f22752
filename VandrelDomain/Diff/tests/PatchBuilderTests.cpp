/*
 * Checks PatchBuilder in two ways: by comparing the patch text it returns for hand-made hunks, and
 * by giving its patches to a real Git repository and reading the index back. The repository tests
 * go from Git's diff output through fileDiffFromGit to the builder, and then through apply into
 * the index. The staging part makes a table of that path: a case states head, index, work tree and
 * the expected index, and runs once per flavour in a new repository. Forward patches stage a
 * change, reversed ones unstage it.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/PatchBuilder.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace patch_builder_tests {

constexpr auto context = DiffLineKind::context;
constexpr auto addition = DiffLineKind::addition;
constexpr auto deletion = DiffLineKind::deletion;
constexpr auto noNewline = DiffLineKind::noNewline;
const std::string noNewlineText = "\\ No newline at end of file";

// What the builder has to write for plainFile, which brings no header lines of its own.
// linePatchText checks for it and cuts it off, so the expectations there begin at the hunk header.
const std::string fileHeader = "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n";

FileDiff plainFile() {
    return FileDiff{RepositoryPath::fromText("f.txt"), RepositoryPath::fromText("f.txt"), false, {}, {}};
}

// Ids follow the line order from 0.
DiffHunk hunkOf(std::vector<std::pair<DiffLineKind, std::string>> lines,
                std::string header = "@@ -3,1 +3,1 @@ f()") {
    DiffHunkContent hunk{0, std::move(header), LineRange{3, 4}, LineRange{3, 4}, {}};
    for (auto& [kind, text] : lines) {
        hunk.lines.push_back(DiffLineContent{static_cast<std::int64_t>(hunk.lines.size()), kind, std::nullopt,
                                             std::nullopt, std::move(text)});
    }
    return DiffHunk::make(hunk);
}

// Returns the patch from the hunk header on. When the builder gives nothing, the failure is
// recorded and an empty string comes back, so the test does not read an empty optional.
std::string linePatchText(const DiffHunk& hunk, std::unordered_set<std::int64_t> selection, bool reverse) {
    const auto selectionPatch = PatchBuilder::linePatch(plainFile(), hunk, selection, reverse);
    EXPECT_TRUE(selectionPatch.has_value());
    if (!selectionPatch) {
        return {};
    }
    EXPECT_EQ(selectionPatch->reverse, reverse);
    EXPECT_TRUE(selectionPatch->patch.starts_with(fileHeader));
    return selectionPatch->patch.substr(fileHeader.size());
}

// Forward, the index is the old side: an unselected deletion becomes context and an unselected
// addition is left out. In reverse the index is the new side, so the two swap roles. Staging id 1
// of the replacement gives " old" and "+new", one old line and two new ones, hence -3,1 +3,2. Id
// 99 in one case belongs to no line and is ignored.
TEST(PatchBuilderTests, LinePatchKeepsTheSideOfTheIndexItIsAppliedTo) {
    const DiffHunk replacement = hunkOf({{deletion, "-old"}, {addition, "+new"}});
    const DiffHunk stagedPair =
        hunkOf({{context, " a"}, {addition, "+x"}, {addition, "+y"}, {context, " b"}});
    const struct {
        const char* name;
        const DiffHunk& hunk;
        std::unordered_set<std::int64_t> selection;
        bool reverse;
        std::string expected;
    } cases[] = {
        {"stage addition", replacement, {1}, false, "@@ -3,1 +3,2 @@ f()\n old\n+new\n"},
        {"stage deletion", replacement, {0}, false, "@@ -3,1 +3,0 @@ f()\n-old\n"},
        {"unstage addition", replacement, {1}, true, "@@ -3,0 +3,1 @@ f()\n+new\n"},
        {"unstage deletion", replacement, {0}, true, "@@ -3,2 +3,1 @@ f()\n-old\n new\n"},
        {"unstage first of two", stagedPair, {1}, true, "@@ -3,3 +3,4 @@ f()\n a\n+x\n y\n b\n"},
        {"stage first of two", stagedPair, {1, 99}, false, "@@ -3,2 +3,3 @@ f()\n a\n+x\n b\n"},
        {"stage both", replacement, {0, 1}, false, "@@ -3,1 +3,1 @@ f()\n-old\n+new\n"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(linePatchText(testCase.hunk, testCase.selection, testCase.reverse), testCase.expected)
            << testCase.name;
    }
}

// A line that lacks its line end may be last on one side of the partial patch and followed by
// another line on the other side. It cannot stay a context line then, because it would need a line
// end on one side and none on the other, so it is written as a deletion and an addition of the
// same text.
TEST(PatchBuilderTests, NoNewlineMarkerStaysOnlyWhereItsLineStaysLast) {
    const std::string marker = noNewlineText + "\n";
    // Ids are 0 for -a and 2 for +b; 1 and 3 are the markers. Selecting id 2 forward keeps a in
    // front of b, so a is written as -a with its marker and then as +a without one. No case
    // selects a marker: the builder decides about markers from the lines it keeps.
    const DiffHunk replacedLastLine =
        hunkOf({{deletion, "-a"}, {noNewline, noNewlineText}, {addition, "+b"}, {noNewline, noNewlineText}});
    const DiffHunk afterContext = hunkOf({{addition, "+n"}, {context, " z"}, {noNewline, noNewlineText}});
    // Not Git's order, but the same change: the kept last line of the new side is followed by a
    // deletion, so on the old side it gains a line end.
    const DiffHunk deletionAfterLastLine =
        hunkOf({{context, " a"}, {addition, "+C"}, {noNewline, noNewlineText}, {deletion, "-X"}});
    const struct {
        const char* name;
        const DiffHunk& hunk;
        std::unordered_set<std::int64_t> selection;
        bool reverse;
        std::string expected;
    } cases[] = {
        {"stage the new last line: the old one stays but gains a line end",
         replacedLastLine,
         {2},
         false,
         "@@ -3,1 +3,2 @@ f()\n-a\n" + marker + "+a\n+b\n" + marker},
        {"stage the removal of the last line",
         replacedLastLine,
         {0},
         false,
         "@@ -3,1 +3,0 @@ f()\n-a\n" + marker},
        {"unstage the removal: the restored line is followed by the kept one",
         replacedLastLine,
         {0},
         true,
         "@@ -3,2 +3,1 @@ f()\n-a\n b\n" + marker},
        {"unstage the new last line", replacedLastLine, {2}, true, "@@ -3,0 +3,1 @@ f()\n+b\n" + marker},
        {"context line that stays last", afterContext, {0}, false, "@@ -3,1 +3,2 @@ f()\n+n\n z\n" + marker},
        {"kept line last on the new side only",
         deletionAfterLastLine,
         {3},
         true,
         "@@ -3,3 +3,2 @@ f()\n a\n-C\n+C\n" + marker + "-X\n"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(linePatchText(testCase.hunk, testCase.selection, testCase.reverse), testCase.expected)
            << testCase.name;
    }
}

TEST(PatchBuilderTests, PartialPatchOfARenamedFileNamesItsIndexPathOnBothSides) {
    // The header lines hold a rename and a mode change besides the paths. None of that may reach
    // the partial patch, or applying it would rename the file or change its mode along with the
    // lines.
    const FileDiff renamed{RepositoryPath::fromText("old name.txt"),
                           RepositoryPath::fromText("new name.txt"),
                           false,
                           {"diff --git a/old name.txt b/new name.txt", "old mode 100644", "new mode 100755",
                            "similarity index 90%", "rename from old name.txt", "rename to new name.txt",
                            "index 1111111..2222222", "--- a/old name.txt\t", "+++ b/new name.txt\t"},
                           {}};
    const DiffHunk hunk = hunkOf({{context, " a"}, {addition, "+b"}});
    // In reverse the index already holds the new name; forward, as below, it still holds the old
    // one. hunkPatch repeats the hunk header -3,1 +3,1 although the new side has two lines, while
    // linePatch counts again and writes +3,2.
    EXPECT_EQ(PatchBuilder::hunkPatch(renamed, hunk, true),
              (PatchSelection{"diff --git a/new name.txt b/new name.txt\n--- a/new name.txt\n"
                              "+++ b/new name.txt\n@@ -3,1 +3,1 @@ f()\n a\n+b\n",
                              true}));
    EXPECT_EQ(PatchBuilder::linePatch(renamed, hunk, {1}, false),
              (PatchSelection{"diff --git a/old name.txt b/old name.txt\n--- a/old name.txt\n"
                              "+++ b/old name.txt\n@@ -3,1 +3,2 @@ f()\n a\n+b\n",
                              false}));
}

TEST(PatchBuilderTests, HunkHeaderKeepsTheTextAfterTheSecondMarker) {
    // The numbers come from the hunk's ranges, not from its header text: even an empty header
    // gives -3,0 +4,1. Text after the second marker is kept with its leading spaces, and a further
    // @@ in it is plain text.
    const struct {
        std::string header;
        std::string expected;
    } cases[] = {
        // A hunk of added lines alone, without context: they go after old line 3, so new line 4 on.
        {"@@ -3 +3 @@", "@@ -3,0 +4,1 @@\n"},
        {"@@ -3,1 +3,1 @@  int main(void) @@ x", "@@ -3,0 +4,1 @@  int main(void) @@ x\n"},
        {"@@ -3,1 +3,1", "@@ -3,0 +4,1 @@\n"},
        {"", "@@ -3,0 +4,1 @@\n"},
    };
    for (const auto& testCase : cases) {
        const DiffHunk hunk = hunkOf({{addition, "+n"}}, testCase.header);
        EXPECT_EQ(linePatchText(hunk, {0}, false), testCase.expected + "+n\n") << testCase.header;
    }
}

TEST(PatchBuilderTests, LinesReachThePatchByteForByte) {
    // A line in another encoding, and one whose content begins with a combining mark that joins the
    // marker into one user-perceived character: both stay exactly as printed when they become context.
    const DiffHunk hunk =
        hunkOf({{deletion, "-caf\xE9"}, {deletion, "-\xCC\x81x"}, {addition, "+caf\xC3\xA9"}});
    // Both deletions turn into context by changing the first byte from - to a space. Replacing a
    // whole user-perceived character instead would take the combining mark away with the marker.
    EXPECT_EQ(linePatchText(hunk, {2}, false), "@@ -3,2 +3,3 @@ f()\n caf\xE9\n \xCC\x81x\n+caf\xC3\xA9\n");
    // The whole hunk is copied with its own header. The two expectations in these tests that set
    // the third PatchSelection value to true are both for a reversed patch without a context line.
    EXPECT_EQ(PatchBuilder::hunkPatch(plainFile(), hunk, true),
              (PatchSelection{fileHeader + "@@ -3,1 +3,1 @@ f()\n-caf\xE9\n-\xCC\x81x\n+caf\xC3\xA9\n", true,
                              true}));
}

TEST(PatchBuilderTests, BuiltHeadersWritePathBytesAsTheyAre) {
    const auto headers = [](std::optional<std::string> oldPath, std::optional<std::string> newPath) {
        const auto toPath = [](const std::optional<std::string>& bytes) {
            return bytes ? std::optional(RepositoryPath::fromBytes(*bytes)) : std::nullopt;
        };
        return PatchBuilder::fileHeaderLines(toPath(oldPath), toPath(newPath));
    };
    using Lines = std::vector<std::string>;
    // The side without a path becomes /dev/null in its own line, while the diff --git line takes
    // the other side's path twice.
    EXPECT_EQ(headers(std::nullopt, "new.txt"),
              (Lines{"diff --git a/new.txt b/new.txt", "--- /dev/null", "+++ b/new.txt"}));
    EXPECT_EQ(headers("gone.txt", std::nullopt),
              (Lines{"diff --git a/gone.txt b/gone.txt", "--- a/gone.txt", "+++ /dev/null"}));
    EXPECT_EQ(headers("old name", "new name"),
              (Lines{"diff --git a/old name b/new name", "--- a/old name", "+++ b/new name"}));
    EXPECT_EQ(headers(std::nullopt, std::nullopt),
              (Lines{"diff --git a/unknown b/unknown", "--- /dev/null", "+++ /dev/null"}));
    // Decoded with replacement characters, this header would name a file that does not exist.
    EXPECT_EQ(headers("caf\xE9", "caf\xE9"),
              (Lines{"diff --git a/caf\xE9 b/caf\xE9", "--- a/caf\xE9", "+++ b/caf\xE9"}));
}

TEST(PatchBuilderTests, RefusesPathsThatAHeaderCannotNameLiterally) {
    const DiffHunk hunk = hunkOf({{addition, "+n"}});
    // Control characters, a double quote and a backslash: Git writes names holding them in quotes
    // with escapes, so their raw bytes cannot stand in a header. A space or a byte such as E9 is
    // accepted, as the test above shows.
    const std::vector<std::string> unquotable{"tab\there",   "line\nfeed", "carriage\rreturn", "quote\"d",
                                              "back\\slash", "bell\x07",   "del\x7F"};
    for (const std::string& bad : unquotable) {
        const RepositoryPath path = RepositoryPath::fromBytes(bad);
        const RepositoryPath plain = RepositoryPath::fromText("f.txt");
        // One such path on either side is enough for a refusal.
        EXPECT_EQ(PatchBuilder::fileHeaderLines(path, plain), std::nullopt) << bad;
        EXPECT_EQ(PatchBuilder::fileHeaderLines(plain, path), std::nullopt) << bad;
        FileDiff file{path, path, false, {}, {}};
        EXPECT_EQ(PatchBuilder::hunkPatch(file, hunk, false), std::nullopt) << bad;
        EXPECT_EQ(PatchBuilder::linePatch(file, hunk, {0}, false), std::nullopt) << bad;
        // Git quotes such a name in the header lines it prints, and those are used as they are.
        file.headerLines = {"diff --git \"a/x\\ty\" \"b/x\\ty\""};
        // The quoted name in the header differs from the tested path and the patch is still built:
        // given header lines are taken without comparing them with the paths.
        EXPECT_TRUE(PatchBuilder::linePatch(file, hunk, {0}, false).has_value()) << bad;
        // A patch of part of a renamed file names only its path in the index.
        const FileDiff renamed{path, plain, false, {}, {}};
        // In reverse the index path is the plain new one, so the other path is not written at all.
        // The added line starts at 3 here, while a forward patch of the same hunk starts it at 4.
        EXPECT_EQ(PatchBuilder::linePatch(renamed, hunk, {0}, true),
                  (PatchSelection{fileHeader + "@@ -3,0 +3,1 @@ f()\n+n\n", true, true}))
            << bad;
    }
}

TEST(PatchBuilderTests, ReturnsNothingWhenThereIsNothingToApply) {
    const DiffHunk changes = hunkOf({{context, " a"}, {deletion, "-b"}, {addition, "+c"}});
    const DiffHunk contextOnly = hunkOf({{context, " a"}, {noNewline, noNewlineText}});
    FileDiff binary = plainFile();
    binary.isBinary = true;
    // An empty selection does not mean the whole hunk; hunkPatch is there for that.
    EXPECT_EQ(PatchBuilder::linePatch(plainFile(), changes, {}, false), std::nullopt);
    // Id 0 is the context line and 7 matches no line, so nothing selected is a change.
    EXPECT_EQ(PatchBuilder::linePatch(plainFile(), changes, {0, 7}, false), std::nullopt);
    EXPECT_EQ(PatchBuilder::linePatch(binary, changes, {1}, false), std::nullopt);
    EXPECT_EQ(PatchBuilder::hunkPatch(binary, changes, false), std::nullopt);
    // A marker line does not count as a change either.
    EXPECT_EQ(PatchBuilder::hunkPatch(plainFile(), contextOnly, false), std::nullopt);
    EXPECT_EQ(PatchBuilder::hunkPatch(plainFile(), hunkOf({}), false), std::nullopt);
}

TEST(PatchBuilderTests, HunkPatchUsesTheFilesOwnHeaderLinesUnchanged) {
    FileDiff file = plainFile();
    file.headerLines = {"diff --git a/f.txt b/f.txt", "index 1111111..2222222 100644", "--- a/f.txt",
                        "+++ b/f.txt"};
    const DiffHunk hunk = hunkOf({{context, " a"}, {addition, "+b"}, {noNewline, noNewlineText}});
    // Old and new path are equal, so the file's own header lines are used, index line included.
    // The hunk header keeps its new count of 1 although there are two new lines.
    EXPECT_EQ(PatchBuilder::hunkPatch(file, hunk, false),
              (PatchSelection{
                  "diff --git a/f.txt b/f.txt\nindex 1111111..2222222 100644\n--- a/f.txt\n+++ b/f.txt\n"
                  "@@ -3,1 +3,1 @@ f()\n a\n+b\n" +
                      noNewlineText + "\n",
                  false}));
}

TEST(PatchSelectionTests, RoundTripsThroughJSON) {
    const PatchSelection selection{"diff --git a/f b/f\n@@ -1 +1 @@\n+x\n", true};
    EXPECT_EQ(encodeJSONText(selection),
              R"({"patch":"diff --git a/f b/f\n@@ -1 +1 @@\n+x\n","reverse":true})");
    EXPECT_EQ(decodeJSONText<PatchSelection>(encodeJSONText(selection)), selection);
    // The reverse flag must take part in the hash: the same patch text applied the other way is a
    // different selection.
    EXPECT_NE(std::hash<PatchSelection>{}(selection), std::hash<PatchSelection>{}({selection.patch, false}));
}

// Partial staging against a real repository, with the options the Git runner uses.
class PatchBuilderRepositoryTests : public ::testing::Test {
protected:
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();

    // "--- a/name" or "+++ b/name", with the tab Git adds after a name holding a space, or the name
    // quoted with octal escapes for bytes outside ASCII.
    static std::optional<RepositoryPath> pathOfHeaderLine(std::string_view line) {
        std::string_view name = line.substr(4);
        if (name.ends_with("\t")) {
            name.remove_suffix(1);
        }
        // Has to be handled before the prefix is cut at the end, because /dev/null has no a/ or b/
        // in front.
        if (name == "/dev/null") {
            return std::nullopt;
        }
        std::string bytes;
        if (name.starts_with("\"")) {
            for (std::size_t index = 1; index + 1 < name.size(); ++index) {
                // Three octal digits make one byte: \351 is 3 * 64 + 5 * 8 + 1 = 233, the byte E9.
                // The size check keeps all three digits inside the string.
                if (name[index] == '\\' && index + 3 < name.size() && name[index + 1] >= '0' &&
                    name[index + 1] <= '7') {
                    bytes.push_back(static_cast<char>((name[index + 1] - '0') * 64 +
                                                      (name[index + 2] - '0') * 8 + (name[index + 3] - '0')));
                    index += 3;
                } else {
                    bytes.push_back(name[index]);
                }
            }
        } else {
            bytes = name;
        }
        // The a/ or b/ prefix stands inside the quotes, so it is cut after unquoting, which suits
        // both forms of the name.
        return RepositoryPath::fromBytes(std::string_view(bytes).substr(2));
    }

    // Just enough of Git's unified diff of one file to feed its real output to the builder.
    static FileDiff fileDiffFromGit(std::string_view diff) {
        FileDiff file;
        std::vector<DiffHunkContent> hunks;
        // Counts on across hunks, so a line id is unique in the whole file. Marker lines take an
        // id too.
        std::int64_t nextID = 0;
        std::int64_t oldNumber = 0;
        std::int64_t newNumber = 0;
        // Reads the digits at the front of text and moves text past them.
        const auto number = [](std::string_view& text) {
            std::int64_t value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
            return value;
        };
        // Git leaves out a count of 1, so "3" reads as 3 to 4, while "3,0" gives the empty range 3
        // to 3.
        const auto range = [&](std::string_view& text) {
            const std::int64_t start = number(text);
            std::int64_t count = 1;
            if (text.starts_with(",")) {
                text.remove_prefix(1);
                count = number(text);
            }
            return LineRange{start, start + count};
        };
        while (!diff.empty()) {
            const std::size_t end = diff.find('\n');
            const std::string_view line = diff.substr(0, end);
            diff.remove_prefix(end == std::string_view::npos ? diff.size() : end + 1);
            // Lines inside a hunk begin with a space, +, - or a backslash, so a line starting with
            // @@ cannot be file content. For "@@ -1,2 +1,4 @@" the ranges become 1 to 3 and 1 to
            // 5.
            if (line.starts_with("@@ -")) {
                std::string_view rest = line.substr(4);
                const LineRange oldRange = range(rest);
                rest.remove_prefix(2); // " +"
                const LineRange newRange = range(rest);
                hunks.push_back(DiffHunkContent{
                    static_cast<std::int64_t>(hunks.size()), std::string(line), oldRange, newRange, {}});
                oldNumber = oldRange.lowerBound;
                newNumber = newRange.lowerBound;
            } else if (hunks.empty()) {
                file.headerLines.emplace_back(line);
                // Tested before the first hunk alone: inside a hunk, a deleted line whose content
                // starts with "-- " begins with "--- " as well.
                if (line.starts_with("--- ")) {
                    file.oldPath = pathOfHeaderLine(line);
                } else if (line.starts_with("+++ ")) {
                    file.newPath = pathOfHeaderLine(line);
                }
            } else {
                DiffLineContent diffLine{nextID++, context, std::nullopt, std::nullopt, std::string(line)};
                if (line.starts_with("+")) {
                    diffLine.kind = addition;
                    diffLine.newLineNumber = newNumber++;
                } else if (line.starts_with("-")) {
                    diffLine.kind = deletion;
                    diffLine.oldLineNumber = oldNumber++;
                } else if (line.starts_with("\\")) {
                    // A marker line gets no line numbers and moves neither counter on.
                    diffLine.kind = noNewline;
                } else {
                    diffLine.oldLineNumber = oldNumber++;
                    diffLine.newLineNumber = newNumber++;
                }
                hunks.back().lines.push_back(std::move(diffLine));
            }
        }
        for (const DiffHunkContent& hunk : hunks) {
            file.hunks.push_back(DiffHunk::make(hunk));
        }
        return file;
    }

    FileDiff unstagedDiff(const std::string& path) const {
        // Compares the work tree with the index, so it shows what can be staged; stagedDiff
        // compares the index with HEAD and shows what can be unstaged.
        return fileDiffFromGit(repository.git({"diff", "--no-color", "--", path}));
    }
    FileDiff stagedDiff(const std::string& path) const {
        return fileDiffFromGit(repository.git({"diff", "--cached", "--no-color", "--", path}));
    }

    static std::int64_t idOfLine(const FileDiff& file, std::string_view text) {
        // Searches the first hunk alone, and at(0) throws when the diff has none. The text to find
        // includes its marker, as in "+added".
        const DiffHunk& hunk = file.hunks.at(0);
        for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
            if (hunk.text(hunk.lines[index]) == text) {
                return hunk.lineID(index);
            }
        }
        ADD_FAILURE() << "no line " << text;
        return -1;
    }

    testing::ProcessResult apply(const PatchSelection& selection) const {
        // --cached changes the index and leaves the work tree alone. --recount makes Git count the
        // hunk's lines itself, so the counts in a copied hunk header need not match.
        // --whitespace=nowarn silences warnings about trailing blanks, such as the carriage
        // returns of the CRLF cases.
        std::vector<std::string> arguments{"apply", "--whitespace=nowarn", "--recount", "--cached"};
        if (selection.reverse) {
            arguments.emplace_back("--reverse");
        }
        return repository.tryGit(arguments, selection.patch);
    }

    std::string indexBlob(const std::string& path) const { return repository.git({"show", ":" + path}); }
};

TEST_F(PatchBuilderRepositoryTests, StagesExactlyTheSelectedAddedLine) {
    repository.commitFile("f.txt", "one\ntwo\n", "initial");
    // Both additions fall into one hunk, so a whole-hunk patch would stage the two together.
    repository.writeFile("f.txt", "one\nadded\ntwo\nalso added\n");
    const FileDiff file = unstagedDiff("f.txt");
    const auto selection = PatchBuilder::linePatch(file, file.hunks.at(0), {idOfLine(file, "+added")}, false);
    ASSERT_TRUE(selection.has_value());
    const testing::ProcessResult result = apply(*selection);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_EQ(indexBlob("f.txt"), "one\nadded\ntwo\n");
    const std::string staged = repository.git({"diff", "--cached", "--no-color", "--", "f.txt"});
    EXPECT_NE(staged.find("\n+added\n"), std::string::npos) << staged;
    EXPECT_EQ(staged.find("also added"), std::string::npos) << staged;
}

TEST_F(PatchBuilderRepositoryTests, StagesAndUnstagesALineInAnotherEncodingByteForByte) {
    repository.commitFile("latin1.txt", "eins\n", "initial");
    repository.writeFile("latin1.txt", "eins\ncaf\xE9\nzw\xF6lf\n");
    const FileDiff unstaged = unstagedDiff("latin1.txt");
    const auto stage =
        PatchBuilder::linePatch(unstaged, unstaged.hunks.at(0), {idOfLine(unstaged, "+caf\xE9")}, false);
    ASSERT_TRUE(stage.has_value());
    const testing::ProcessResult stageResult = apply(*stage);
    ASSERT_TRUE(stageResult.succeeded()) << stageResult.standardError;
    EXPECT_EQ(indexBlob("latin1.txt"), "eins\ncaf\xE9\n");

    // Unstage the line again from the staged diff, in reverse.
    repository.stage({"latin1.txt"});
    const FileDiff staged = stagedDiff("latin1.txt");
    const auto unstage =
        PatchBuilder::linePatch(staged, staged.hunks.at(0), {idOfLine(staged, "+caf\xE9")}, true);
    ASSERT_TRUE(unstage.has_value());
    const testing::ProcessResult result = apply(*unstage);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    // The unselected line is context in the reversed patch and stays. The work tree still has both
    // lines, since the patch went to the index alone.
    EXPECT_EQ(indexBlob("latin1.txt"), "eins\nzw\xF6lf\n");
    EXPECT_EQ(repository.readFile("latin1.txt"), "eins\ncaf\xE9\nzw\xF6lf\n");
}

TEST_F(PatchBuilderRepositoryTests, BuiltHeaderNamesAFileWhosePathIsNotUTF8) {
    const std::string path = "caf\xE9.txt";
    repository.commitFile(path, "a\nb\n", "initial");
    repository.writeFile(path, "a\nnew\nb\n");
    const FileDiff fromGit = unstagedDiff(path);
    // Keeps Git's hunks but drops its header lines, which forces the builder to write the path
    // bytes itself.
    FileDiff withoutHeaders{
        RepositoryPath::fromBytes(path), RepositoryPath::fromBytes(path), false, {}, fromGit.hunks};
    const auto selection = PatchBuilder::hunkPatch(withoutHeaders, withoutHeaders.hunks.at(0), false);
    ASSERT_TRUE(selection.has_value());
    const testing::ProcessResult result = apply(*selection);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_EQ(indexBlob(path), "a\nnew\nb\n");

    // Git's own header lines quote the name; they work just as well, in reverse.
    const FileDiff staged = stagedDiff(path);
    const auto unstage = PatchBuilder::hunkPatch(staged, staged.hunks.at(0), true);
    ASSERT_TRUE(unstage.has_value());
    ASSERT_TRUE(apply(*unstage).succeeded());
    EXPECT_EQ(indexBlob(path), "a\nb\n");
}

// Partial staging checked against the index Git leaves, for shapes of file that a patch of some lines
// has to describe differently from Git's own diff: a last line without a line end, a rename, a mode
// change, a new or deleted file. Every case runs with plain lines, with a Latin-1 byte in every line,
// and with CRLF line ends, the last two under a name holding a space.
namespace staging {

// Written in the cases after a line that gains a line end it did not have: a bare line feed, whatever
// the flavour's line ends are.
constexpr std::string_view gainedLineEnd = "⏎";

// One way of writing the same case to disk: render puts lineSuffix after the text of a line and
// lineEnd after that, and pathSuffix completes a stem to a file name.
struct Flavour {
    const char* name;
    std::string_view lineSuffix;
    std::string_view lineEnd;
    std::string_view pathSuffix;
};

constexpr Flavour flavours[] = {
    {"plain", "", "\n", ".txt"},
    {"Latin-1 lines, name with a space", "\xE9", "\n", " name.txt"},
    {"CRLF line ends, name with a space", "", "\r\n", " name.txt"},
};

// Turns the short text of a case into file bytes, one line per turn. With CRLF, "c⏎C\n" becomes c,
// a bare line feed, C, then a carriage return and a line feed. An empty text gives an empty file,
// without a suffix.
std::string render(std::string_view text, const Flavour& flavour) {
    std::string rendered;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t gained = text.find(gainedLineEnd);
        const std::size_t end = std::min(newline, gained);
        rendered.append(text.substr(0, end)).append(flavour.lineSuffix);
        // Must come before the comparison with gained, which is npos as well on a last line
        // without an end. That line gets its suffix but no line end.
        if (end == std::string_view::npos) {
            break;
        }
        if (end == gained) {
            rendered.push_back('\n');
            text.remove_prefix(end + gainedLineEnd.size());
        } else {
            rendered.append(flavour.lineEnd);
            text.remove_prefix(end + 1);
        }
    }
    return rendered;
}

// A file as it stands in HEAD, the index or the work tree; the flavour turns `stem` into its path.
struct FileVersion {
    std::string stem;
    std::string text;
    bool executable = false;
};

// One row of the tables below. The defaults let a row leave out what it does not need, but
// designated initializers must follow the order of the members here.
struct StagingCase {
    const char* name = "";
    std::vector<FileVersion> head{};
    // The state before the patch. A head file not listed here is a staged deletion.
    std::vector<FileVersion> index{};
    // For unstaging cases the work tree does not matter and stays empty.
    std::vector<FileVersion> workTree{};
    // Work-tree files missing from the index are added to it with intent to add.
    bool intentToAdd = false;
    // Also chooses the diff: index against HEAD when true, work tree against index when false.
    bool reverse = false;
    // Changed lines ("+x", "-x") to stage or unstage; none for the whole hunk.
    std::vector<std::string> selection{};
    std::size_t hunk = 0;
    // The whole index after the patch, in the order ls-files lists it; an empty list means that no
    // entry is left.
    std::vector<FileVersion> expectedIndex{};
};

using IndexEntries = std::vector<std::tuple<std::string, std::string, std::string>>;

// Runs table rows against Git. Deriving from the fixture gives it the repository and the helpers
// above, and its one check is public because runCases calls it from outside.
class Run : public PatchBuilderRepositoryTests {
public:
    void expectIndexAfterApplying(const StagingCase& testCase, const Flavour& flavour) {
        const std::string label = std::string(testCase.name) + " (" + flavour.name + ")";
        // A new repository for each run, since the current one may hold files and entries of the
        // run before.
        repository = testing::TemporaryRepository::create();
        prepare(testCase, flavour);
        // -M pairs a deleted file with an added one as a rename. No path is given, because Git
        // must see both files for that.
        const std::string diff = testCase.reverse ? repository.git({"diff", "--cached", "--no-color", "-M"})
                                                  : repository.git({"diff", "--no-color", "-M"});
        const FileDiff file = fileDiffFromGit(diff);
        // A failed ASSERT leaves just this method, so the next flavour or case still runs.
        ASSERT_LT(testCase.hunk, file.hunks.size()) << label << "\n" << diff;
        const DiffHunk& hunk = file.hunks[testCase.hunk];
        std::unordered_set<std::int64_t> selectedLineIDs;
        for (const std::string& change : testCase.selection) {
            selectedLineIDs.insert(idOfChange(hunk, change, flavour));
        }
        // A row without a selection takes the hunkPatch way, so the two builder functions share
        // the same tables.
        const auto selection = testCase.selection.empty()
                                   ? PatchBuilder::hunkPatch(file, hunk, testCase.reverse)
                                   : PatchBuilder::linePatch(file, hunk, selectedLineIDs, testCase.reverse);
        ASSERT_TRUE(selection.has_value()) << label;
        const testing::ProcessResult result = apply(*selection);
        ASSERT_TRUE(result.succeeded()) << label << "\n" << result.standardError << selection->patch;

        IndexEntries expected;
        for (const FileVersion& version : testCase.expectedIndex) {
            // Git's modes for an executable and an ordinary file. The mode is compared along with
            // path and bytes, so a patch that changed it would show.
            expected.emplace_back(version.executable ? "100755" : "100644", path(version.stem, flavour),
                                  render(version.text, flavour));
        }
        EXPECT_EQ(indexEntries(), expected) << label << "\n" << selection->patch;
    }

private:
    static std::string path(const std::string& stem, const Flavour& flavour) {
        return stem + std::string(flavour.pathSuffix);
    }

    void write(const FileVersion& version, const Flavour& flavour) const {
        const std::string name = path(version.stem, flavour);
        repository.writeFile(name, render(version.text, flavour));
        if (version.executable) {
            // Git takes the mode it records from the owner's execute bit.
            std::filesystem::permissions(repository.path() / name, std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
        }
    }

    // Commits head, empties the index, stages the index files, clears the disk and writes the work
    // tree. Staging reads the files from disk, so the work tree can be written only after the
    // index is done.
    void prepare(const StagingCase& testCase, const Flavour& flavour) {
        repository.commitEmpty("initial");
        for (const FileVersion& version : testCase.head) {
            write(version, flavour);
        }
        if (!testCase.head.empty()) {
            repository.stageAll();
            repository.commit("head");
        }
        // Empties the index but leaves the files on disk, so a head file that the index list does
        // not name becomes a staged deletion. --ignore-unmatch lets the command succeed when
        // nothing is tracked.
        repository.git({"rm", "--quiet", "--cached", "-r", "--ignore-unmatch", "."});
        for (const FileVersion& version : testCase.index) {
            write(version, flavour);
            repository.stage({path(version.stem, flavour)});
        }
        // Clears the disk, so a file not in workTree counts as deleted there. A name in both lists
        // is removed twice; the second call finds nothing, which std::filesystem::remove reports
        // as false, not as an error.
        for (const auto& files : {testCase.head, testCase.index}) {
            for (const FileVersion& version : files) {
                std::filesystem::remove(repository.path() / path(version.stem, flavour));
            }
        }
        for (const FileVersion& version : testCase.workTree) {
            write(version, flavour);
            if (testCase.intentToAdd) {
                // Records the path without its content, so the plain diff shows the file's lines
                // as added. An untracked file would not appear in that diff.
                repository.git({"add", "--intent-to-add", "--", path(version.stem, flavour)});
            }
        }
    }

    static std::int64_t idOfChange(const DiffHunk& hunk, std::string_view change, const Flavour& flavour) {
        // A row names "+c" whatever the flavour; with Latin-1 lines this looks for c followed by
        // the byte E9.
        const std::string content = std::string(change.substr(1)) + std::string(flavour.lineSuffix);
        for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
            std::string_view text = hunk.text(hunk.lines[index]);
            // The diff was split at line feeds, so with CRLF the carriage return is still at the
            // end of the text. A last line without a line end has none, and both forms have to
            // match.
            if (text.ends_with("\r")) {
                text.remove_suffix(1);
            }
            // The first match wins, so a row must name a change that occurs once in its hunk.
            if (text.substr(0, 1) == change.substr(0, 1) && text.substr(1) == content) {
                return hunk.lineID(index);
            }
        }
        ADD_FAILURE() << "no changed line " << change;
        return -1;
    }

    // Mode, path and blob of every index entry, in the index's order.
    IndexEntries indexEntries() const {
        IndexEntries entries;
        // -z ends an entry with a zero byte and leaves the path unquoted, so paths compare as raw
        // bytes.
        const std::string output = repository.git({"ls-files", "--stage", "-z"});
        std::string_view listing = output;
        while (!listing.empty()) {
            const std::size_t end = listing.find('\0');
            const std::string_view entry = listing.substr(0, end);
            listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
            // "<mode> <object id> <stage>\t<path>"
            const std::size_t tab = entry.find('\t');
            // The mode takes six bytes and a space, so the id starts at 7 and runs to the next
            // space, however long it is.
            const std::string objectID(entry.substr(7, entry.find(' ', 7) - 7));
            entries.emplace_back(std::string(entry.substr(0, 6)), std::string(entry.substr(tab + 1)),
                                 repository.git({"cat-file", "blob", objectID}));
        }
        return entries;
    }
};

void runCases(Run& run, const std::vector<StagingCase>& cases) {
    // Three flavours per case, so a table of three rows makes nine repositories.
    for (const StagingCase& testCase : cases) {
        for (const Flavour& flavour : flavours) {
            run.expectIndexAfterApplying(testCase, flavour);
        }
    }
}

} // namespace staging

class PartialStagingTests : public staging::Run {};

TEST_F(PartialStagingTests, LastLineWithoutLineEndKeepsItsMarkerOnlyWhileItStaysLast) {
    using staging::FileVersion;
    // In the first row the index is a, b, C and the removed c comes back in front of C. It had no
    // line end in head, so it gains a bare line feed, even with CRLF. In the last row the restored
    // c had its own line end, so the expected text has \n there.
    runCases(*this, {
                        {.name = "unstage the removal of a last line that lacked its end",
                         .head = {{"f", "a\nb\nc"}},
                         .index = {{"f", "a\nb\nC\n"}},
                         .reverse = true,
                         .selection = {"-c"},
                         .expectedIndex = {{"f", "a\nb\nc⏎C\n"}}},
                        {.name = "unstage the line that replaced it",
                         .head = {{"f", "a\nb\nc"}},
                         .index = {{"f", "a\nb\nC\n"}},
                         .reverse = true,
                         .selection = {"+C"},
                         .expectedIndex = {{"f", "a\nb\n"}}},
                        {.name = "unstage the whole hunk",
                         .head = {{"f", "a\nb\nc"}},
                         .index = {{"f", "a\nb\nC\n"}},
                         .reverse = true,
                         .expectedIndex = {{"f", "a\nb\nc"}}},
                        {.name = "stage a line after a last line that lacked its end",
                         .head = {{"f", "a\nb\nc"}},
                         .index = {{"f", "a\nb\nc"}},
                         .workTree = {{"f", "a\nb\nC\n"}},
                         .selection = {"+C"},
                         .expectedIndex = {{"f", "a\nb\nc⏎C\n"}}},
                        {.name = "stage the removal of a last line that lacked its end",
                         .head = {{"f", "a\nb\nc"}},
                         .index = {{"f", "a\nb\nc"}},
                         .workTree = {{"f", "a\nb\nC\n"}},
                         .selection = {"-c"},
                         .expectedIndex = {{"f", "a\nb\n"}}},
                        {.name = "stage a new last line that lacks its end after a replaced one",
                         .head = {{"f", "a\nb"}},
                         .index = {{"f", "a\nb"}},
                         .workTree = {{"f", "a\nc"}},
                         .selection = {"+c"},
                         .expectedIndex = {{"f", "a\nb⏎c"}}},
                        {.name = "stage a new last line that lacks its end",
                         .head = {{"f", "a\nb\n"}},
                         .index = {{"f", "a\nb\n"}},
                         .workTree = {{"f", "a\nB\nb\nc"}},
                         .selection = {"+c"},
                         .expectedIndex = {{"f", "a\nb\nc"}}},
                        {.name = "stage a line above a context last line",
                         .head = {{"f", "a\nb\nc"}},
                         .index = {{"f", "a\nb\nc"}},
                         .workTree = {{"f", "a\nX\nb\nc"}},
                         .selection = {"+X"},
                         .expectedIndex = {{"f", "a\nX\nb\nc"}}},
                        {.name = "unstage a line above a context last line",
                         .head = {{"f", "a\nb\nc"}},
                         .index = {{"f", "a\nX\nY\nb\nc"}},
                         .reverse = true,
                         .selection = {"+X"},
                         .expectedIndex = {{"f", "a\nY\nb\nc"}}},
                        {.name = "stage a line beside an unstaged removal of the last line",
                         .head = {{"f", "a\nb\nc"}},
                         .index = {{"f", "a\nb\nc"}},
                         .workTree = {{"f", "a\nX\nb\n"}},
                         .selection = {"+X"},
                         .expectedIndex = {{"f", "a\nX\nb\nc"}}},
                        {.name = "unstage a removal beside a kept last line that lacks its end",
                         .head = {{"f", "a\nb\nc\n"}},
                         .index = {{"f", "a\nb\nC"}},
                         .reverse = true,
                         .selection = {"-c"},
                         .expectedIndex = {{"f", "a\nb\nc\nC"}}},
                    });
}

TEST_F(PartialStagingTests, PatchOfARenamedFileKeepsTheIndexPath) {
    // Seven unchanged lines, 2 to 8, lie between the additions B and E. Git prints three lines of
    // context on either side of a change, so the two stay in separate hunks: B in hunk 0 and E in
    // hunk 1. With a few lines less Git would join them, and the rows with .hunk = 1 would find no
    // such hunk.
    const std::string head = "1\n2\n3\n4\n5\n6\n7\n8\n";
    const std::string renamed = "1\nB\n2\n3\n4\n5\n6\n7\n8\nE\n";
    // In the last row the index holds old and an empty entry for new. The line goes into old, and
    // new stays empty.
    runCases(*this, {
                        {.name = "unstage a line of a staged rename",
                         .head = {{"old", head}},
                         .index = {{"new", renamed}},
                         .reverse = true,
                         .selection = {"+B"},
                         .expectedIndex = {{"new", "1\n2\n3\n4\n5\n6\n7\n8\nE\n"}}},
                        {.name = "unstage a hunk of a staged rename",
                         .head = {{"old", head}},
                         .index = {{"new", renamed}},
                         .reverse = true,
                         .hunk = 1,
                         .expectedIndex = {{"new", "1\nB\n2\n3\n4\n5\n6\n7\n8\n"}}},
                        {.name = "stage a line of a rename in the work tree",
                         .head = {{"old", head}},
                         .index = {{"old", head}},
                         .workTree = {{"new", renamed}},
                         .intentToAdd = true,
                         .selection = {"+E"},
                         .hunk = 1,
                         .expectedIndex = {{"new", ""}, {"old", "1\n2\n3\n4\n5\n6\n7\n8\nE\n"}}},
                    });
}

TEST_F(PartialStagingTests, PatchLeavesTheModeOfTheIndexEntry) {
    const std::string head = "a\nb\nc\n";
    const std::string changed = "a\nB\nb\nc\nC\n";
    // Git's diff of these files also reports the mode change. The expected modes are those the
    // index had before the patch: ordinary in the first two rows, even where the whole hunk is
    // staged, and executable in the last.
    runCases(*this, {
                        {.name = "stage a line of a file made executable",
                         .head = {{"f", head}},
                         .index = {{"f", head}},
                         .workTree = {{"f", changed, true}},
                         .selection = {"+B"},
                         .expectedIndex = {{"f", "a\nB\nb\nc\n"}}},
                        {.name = "stage the hunk of a file made executable",
                         .head = {{"f", head}},
                         .index = {{"f", head}},
                         .workTree = {{"f", changed, true}},
                         .expectedIndex = {{"f", changed}}},
                        {.name = "unstage a line of a file staged as executable",
                         .head = {{"f", head}},
                         .index = {{"f", changed, true}},
                         .reverse = true,
                         .selection = {"+C"},
                         .expectedIndex = {{"f", "a\nB\nb\nc\n", true}}},
                    });
}

TEST_F(PartialStagingTests, PartOfANewOrDeletedFileChangesTheFileInPlace) {
    const std::string lines = "x\ny\nz\n";
    // Unstaging some lines of a new file leaves an entry with the rest, but unstaging them all
    // leaves no entry at all, not an empty file. In the same way, staging all deletions of a
    // deleted file removes its entry. Unstaging one deletion of a file without an index entry
    // creates the entry again, with y alone.
    runCases(*this, {
                        {.name = "unstage some lines of a new file",
                         .index = {{"n", lines, true}},
                         .reverse = true,
                         .selection = {"+y"},
                         .expectedIndex = {{"n", "x\nz\n", true}}},
                        {.name = "unstage every line of a new file",
                         .index = {{"n", lines}},
                         .reverse = true,
                         .selection = {"+x", "+y", "+z"},
                         .expectedIndex = {}},
                        {.name = "unstage the last line of a new file that lacks its end",
                         .index = {{"n", "x\ny\nz"}},
                         .reverse = true,
                         .selection = {"+z"},
                         .expectedIndex = {{"n", "x\ny\n"}}},
                        {.name = "stage some lines of a file intended to add",
                         .workTree = {{"n", lines}},
                         .intentToAdd = true,
                         .selection = {"+y"},
                         .expectedIndex = {{"n", "y\n"}}},
                        {.name = "stage some deletions of a deleted file",
                         .head = {{"d", lines}},
                         .index = {{"d", lines}},
                         .selection = {"-y"},
                         .expectedIndex = {{"d", "x\nz\n"}}},
                        {.name = "stage every deletion of a deleted file",
                         .head = {{"d", lines}},
                         .index = {{"d", lines}},
                         .selection = {"-x", "-y", "-z"},
                         .expectedIndex = {}},
                        {.name = "stage the first deletion of a deleted file whose last line lacks its end",
                         .head = {{"d", "x\ny\nz"}},
                         .index = {{"d", "x\ny\nz"}},
                         .selection = {"-x"},
                         .expectedIndex = {{"d", "y\nz"}}},
                        {.name = "unstage some deletions of a deleted file",
                         .head = {{"d", lines}},
                         .reverse = true,
                         .selection = {"-y"},
                         .expectedIndex = {{"d", "y\n"}}},
                        {.name = "unstage the hunk of a deleted file",
                         .head = {{"d", lines}},
                         .reverse = true,
                         .expectedIndex = {{"d", lines}}},
                    });
}
} // namespace patch_builder_tests
} // namespace vandrel
