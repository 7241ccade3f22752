#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/PatchBuilder.hpp"

#include <charconv>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {
namespace {

constexpr auto context = DiffLineKind::context;
constexpr auto addition = DiffLineKind::addition;
constexpr auto deletion = DiffLineKind::deletion;
constexpr auto noNewline = DiffLineKind::noNewline;
const std::string noNewlineText = "\\ No newline at end of file";

const std::string fileHeader = "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n";

FileDiff plainFile() {
    return FileDiff{RepositoryPath::fromText("f.txt"), RepositoryPath::fromText("f.txt"), false, {}, {}};
}

// Ids follow the line order from 0.
DiffHunk hunkOf(std::vector<std::pair<DiffLineKind, std::string>> lines,
                std::string header = "@@ -3,1 +3,1 @@ f()") {
    DiffHunk hunk{0, std::move(header), LineRange{3, 4}, LineRange{3, 4}, {}};
    for (auto& [kind, text] : lines) {
        hunk.lines.push_back(DiffLine{static_cast<std::int64_t>(hunk.lines.size()), kind, std::nullopt,
                                      std::nullopt, std::move(text)});
    }
    return hunk;
}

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

TEST(PatchBuilderTests, NoNewlineMarkerFollowsOnlyAKeptChange) {
    const DiffHunk hunk =
        hunkOf({{deletion, "-a"}, {noNewline, noNewlineText}, {addition, "+b"}, {noNewline, noNewlineText}});
    EXPECT_EQ(linePatchText(hunk, {2}, false), "@@ -3,1 +3,2 @@ f()\n a\n+b\n" + noNewlineText + "\n");
    EXPECT_EQ(linePatchText(hunk, {0}, false), "@@ -3,1 +3,0 @@ f()\n-a\n" + noNewlineText + "\n");
    EXPECT_EQ(linePatchText(hunk, {0}, true), "@@ -3,2 +3,1 @@ f()\n-a\n" + noNewlineText + "\n b\n");
    const DiffHunk afterContext = hunkOf({{addition, "+n"}, {context, " z"}, {noNewline, noNewlineText}});
    EXPECT_EQ(linePatchText(afterContext, {0}, false), "@@ -3,1 +3,2 @@ f()\n+n\n z\n");
}

TEST(PatchBuilderTests, HunkHeaderKeepsTheTextAfterTheSecondMarker) {
    const struct {
        std::string header;
        std::string expected;
    } cases[] = {
        {"@@ -3 +3 @@", "@@ -3,0 +3,1 @@\n"},
        {"@@ -3,1 +3,1 @@  int main(void) @@ x", "@@ -3,0 +3,1 @@  int main(void) @@ x\n"},
        {"@@ -3,1 +3,1", "@@ -3,0 +3,1 @@\n"},
        {"", "@@ -3,0 +3,1 @@\n"},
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
    EXPECT_EQ(linePatchText(hunk, {2}, false), "@@ -3,2 +3,3 @@ f()\n caf\xE9\n \xCC\x81x\n+caf\xC3\xA9\n");
    EXPECT_EQ(
        PatchBuilder::hunkPatch(plainFile(), hunk, true),
        (PatchSelection{fileHeader + "@@ -3,1 +3,1 @@ f()\n-caf\xE9\n-\xCC\x81x\n+caf\xC3\xA9\n", true}));
}

TEST(PatchBuilderTests, BuiltHeadersWritePathBytesAsTheyAre) {
    const auto headers = [](std::optional<std::string> oldPath, std::optional<std::string> newPath) {
        const auto toPath = [](const std::optional<std::string>& bytes) {
            return bytes ? std::optional(RepositoryPath::fromBytes(*bytes)) : std::nullopt;
        };
        return PatchBuilder::fileHeaderLines(toPath(oldPath), toPath(newPath));
    };
    using Lines = std::vector<std::string>;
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
    const std::vector<std::string> unquotable{"tab\there",   "line\nfeed", "carriage\rreturn", "quote\"d",
                                              "back\\slash", "bell\x07",   "del\x7F"};
    for (const std::string& bad : unquotable) {
        for (const bool onNewSide : {false, true}) {
            FileDiff file = plainFile();
            (onNewSide ? file.newPath : file.oldPath) = RepositoryPath::fromBytes(bad);
            EXPECT_EQ(PatchBuilder::fileHeaderLines(file.oldPath, file.newPath), std::nullopt) << bad;
            EXPECT_EQ(PatchBuilder::hunkPatch(file, hunk, false), std::nullopt) << bad;
            EXPECT_EQ(PatchBuilder::linePatch(file, hunk, {0}, false), std::nullopt) << bad;
            // Git quotes such a name in the header lines it prints, and those are used as they are.
            file.headerLines = {"diff --git \"a/x\\ty\" \"b/x\\ty\""};
            EXPECT_TRUE(PatchBuilder::linePatch(file, hunk, {0}, false).has_value()) << bad;
        }
    }
}

TEST(PatchBuilderTests, ReturnsNothingWhenThereIsNothingToApply) {
    const DiffHunk changes = hunkOf({{context, " a"}, {deletion, "-b"}, {addition, "+c"}});
    const DiffHunk contextOnly = hunkOf({{context, " a"}, {noNewline, noNewlineText}});
    FileDiff binary = plainFile();
    binary.isBinary = true;
    EXPECT_EQ(PatchBuilder::linePatch(plainFile(), changes, {}, false), std::nullopt);
    EXPECT_EQ(PatchBuilder::linePatch(plainFile(), changes, {0, 7}, false), std::nullopt);
    EXPECT_EQ(PatchBuilder::linePatch(binary, changes, {1}, false), std::nullopt);
    EXPECT_EQ(PatchBuilder::hunkPatch(binary, changes, false), std::nullopt);
    EXPECT_EQ(PatchBuilder::hunkPatch(plainFile(), contextOnly, false), std::nullopt);
    EXPECT_EQ(PatchBuilder::hunkPatch(plainFile(), hunkOf({}), false), std::nullopt);
}

TEST(PatchBuilderTests, HunkPatchUsesTheFilesOwnHeaderLinesUnchanged) {
    FileDiff file = plainFile();
    file.headerLines = {"diff --git a/f.txt b/f.txt", "index 1111111..2222222 100644", "--- a/f.txt",
                        "+++ b/f.txt"};
    const DiffHunk hunk = hunkOf({{context, " a"}, {addition, "+b"}, {noNewline, noNewlineText}});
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
    EXPECT_NE(std::hash<PatchSelection>{}(selection), std::hash<PatchSelection>{}({selection.patch, false}));
}

// Partial staging against a real repository, with the options the Git runner uses.
class PatchBuilderRepositoryTests : public ::testing::Test {
protected:
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();

    // Just enough of Git's unified diff of one file to feed its real output to the builder.
    static FileDiff fileDiffFromGit(std::string_view diff) {
        FileDiff file;
        std::int64_t nextID = 0;
        std::int64_t oldNumber = 0;
        std::int64_t newNumber = 0;
        const auto number = [](std::string_view& text) {
            std::int64_t value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
            return value;
        };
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
            if (line.starts_with("@@ -")) {
                std::string_view rest = line.substr(4);
                const LineRange oldRange = range(rest);
                rest.remove_prefix(2); // " +"
                const LineRange newRange = range(rest);
                file.hunks.push_back(DiffHunk{
                    static_cast<std::int64_t>(file.hunks.size()), std::string(line), oldRange, newRange, {}});
                oldNumber = oldRange.lowerBound;
                newNumber = newRange.lowerBound;
            } else if (file.hunks.empty()) {
                file.headerLines.emplace_back(line);
            } else {
                DiffLine diffLine{nextID++, context, std::nullopt, std::nullopt, std::string(line)};
                if (line.starts_with("+")) {
                    diffLine.kind = addition;
                    diffLine.newLineNumber = newNumber++;
                } else if (line.starts_with("-")) {
                    diffLine.kind = deletion;
                    diffLine.oldLineNumber = oldNumber++;
                } else if (line.starts_with("\\")) {
                    diffLine.kind = noNewline;
                } else {
                    diffLine.oldLineNumber = oldNumber++;
                    diffLine.newLineNumber = newNumber++;
                }
                file.hunks.back().lines.push_back(std::move(diffLine));
            }
        }
        return file;
    }

    FileDiff unstagedDiff(const std::string& path) const {
        return fileDiffFromGit(repository.git({"diff", "--no-color", "--", path}));
    }
    FileDiff stagedDiff(const std::string& path) const {
        return fileDiffFromGit(repository.git({"diff", "--cached", "--no-color", "--", path}));
    }

    static std::int64_t idOfLine(const FileDiff& file, std::string_view text) {
        for (const DiffLine& line : file.hunks.at(0).lines) {
            if (line.text == text) {
                return line.id;
            }
        }
        ADD_FAILURE() << "no line " << text;
        return -1;
    }

    testing::ProcessResult apply(const PatchSelection& selection) const {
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
    EXPECT_EQ(indexBlob("latin1.txt"), "eins\nzw\xF6lf\n");
    EXPECT_EQ(repository.readFile("latin1.txt"), "eins\ncaf\xE9\nzw\xF6lf\n");
}

TEST_F(PatchBuilderRepositoryTests, BuiltHeaderNamesAFileWhosePathIsNotUTF8) {
    const std::string path = "caf\xE9.txt";
    repository.commitFile(path, "a\nb\n", "initial");
    repository.writeFile(path, "a\nnew\nb\n");
    const FileDiff fromGit = unstagedDiff(path);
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

TEST_F(PatchBuilderRepositoryTests, GitRefusesAPatchThatDroppedTheNoNewlineMarkerOfContext) {
    repository.commitFile("f.txt", "a\nb", "initial");
    repository.writeFile("f.txt", "a\nc");
    const FileDiff file = unstagedDiff("f.txt");
    const auto selection = PatchBuilder::linePatch(file, file.hunks.at(0), {idOfLine(file, "+c")}, false);
    ASSERT_TRUE(selection.has_value());
    EXPECT_FALSE(apply(*selection).succeeded());
    EXPECT_EQ(indexBlob("f.txt"), "a\nb");
}

} // namespace
} // namespace vandrel
