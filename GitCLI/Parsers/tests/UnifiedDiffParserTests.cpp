/*
 * Checks how git's patch text becomes a DiffDocument of files, hunks and numbered lines. Written
 * diffs pin the rules for line numbers, line IDs and where a hunk ends; diffs of temporary
 * repositories cover quoted paths, binary files, renames, copies and deletions. Lines refer to
 * text by offset and length in bytes owned by the document, so the tests read them through their
 * hunk. Input that makes no valid hunk or file is kept as header lines or raw text rather than
 * refused.
 */
#include "GitCLI/Parsers/UnifiedDiffParser.hpp"
#include "GitCLI/Parsers/tests/ParserTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace unified_diff_parser_tests {

using testing::TemporaryRepository;

// The kinds in line order, so that one comparison checks both the number of lines and their
// sequence.
std::vector<DiffLineKind> kinds(const DiffHunk& hunk) {
    std::vector<DiffLineKind> result;
    for (const DiffLine& line : hunk.lines) {
        result.push_back(line.kind());
    }
    return result;
}

// Matches on what path() gives for the file. The result points into the document, which has to
// outlive it, and is null when no file matches.
const FileDiff* findFile(const DiffDocument& document, std::string_view newPath) {
    for (const FileDiff& file : document.files) {
        if (file.path().bytes == newPath) {
            return &file;
        }
    }
    return nullptr;
}

using enum DiffLineKind;

// Every hunk of the document in order, as its header and first line id, then per line its kind, its
// numbers ("-" when absent) and its text as the line's offset and length find it in the document.
std::vector<std::string> describeHunks(const DiffDocument& document) {
    const auto number = [](std::optional<std::int64_t> value) {
        return value ? std::to_string(*value) : std::string("-");
    };
    std::vector<std::string> result;
    for (const FileDiff& file : document.files) {
        for (const DiffHunk& hunk : file.hunks) {
            result.push_back(hunk.header + " from " + std::to_string(hunk.firstLineID));
            for (const DiffLine& line : hunk.lines) {
                result.push_back(std::string(rawValue(line.kind())) + " " + number(line.oldLineNumber()) +
                                 " " + number(line.newLineNumber()) + " " + std::string(hunk.text(line)));
            }
        }
    }
    return result;
}

TEST(UnifiedDiffParserTests, NumbersHunksPerFileAndLinesAcrossTheDocument) {
    // The first file takes the line IDs 0 to 3, as the "No newline" marker gets one too. IDs run
    // on across files, so the second file starts at 4, while the hunk IDs start again at 0.
    const DiffDocument document = UnifiedDiffParser::parse("diff --git a/a.txt b/a.txt\n"
                                                           "index 1..2 100644\n"
                                                           "--- a/a.txt\n"
                                                           "+++ b/a.txt\n"
                                                           "@@ -1,2 +1,2 @@ heading\n"
                                                           " same\n"
                                                           "-old\n"
                                                           "+new\n"
                                                           "\\ No newline at end of file\n"
                                                           "diff --git a/n.txt b/n.txt\n"
                                                           "new file mode 100644\n"
                                                           "--- /dev/null\n"
                                                           "+++ b/n.txt\n"
                                                           "@@ -0,0 +1,3 @@\n"
                                                           "+one\n"
                                                           "\n"
                                                           "+@@ two\n"
                                                           "\n");
    ASSERT_EQ(document.files.size(), 2u);
    const FileDiff& first = document.files[0];
    EXPECT_EQ(first.oldPath, RepositoryPath::fromText("a.txt"));
    // The lines before the first hunk: "diff --git", "index", "---" and "+++".
    EXPECT_EQ(first.headerLines.size(), 4u);
    ASSERT_EQ(first.hunks.size(), 1u);
    EXPECT_EQ(kinds(first.hunks[0]), (std::vector{context, deletion, addition, noNewline}));
    // The marker is no line of the file, so it has no number.
    EXPECT_EQ(first.hunks[0].lines[3].oldLineNumber(), std::nullopt);
    EXPECT_EQ(first.hunks[0].lines[2].newLineNumber(), 2);

    const FileDiff& second = document.files[1];
    // Git names /dev/null as the old side of a new file, which reads as no old path.
    EXPECT_FALSE(second.oldPath);
    EXPECT_EQ(second.newPath, RepositoryPath::fromText("n.txt"));
    ASSERT_EQ(second.hunks.size(), 1u);
    const DiffHunk& hunk = second.hunks[0];
    EXPECT_EQ(hunk.id, 0);
    // Ranges hold the start and the end after the last line: "-0,0" gives 0 to 0, and "+1,3" gives
    // 1 to 4.
    EXPECT_EQ(hunk.oldRange, (LineRange{0, 0}));
    EXPECT_EQ(hunk.newRange, (LineRange{1, 4}));
    // An empty line inside a hunk is a context line; the empty line after the hunk is dropped.
    EXPECT_EQ(kinds(hunk), (std::vector{addition, context, addition}));
    EXPECT_EQ(hunk.lineID(0), 4);
    EXPECT_EQ(hunk.lines[0].newLineNumber(), 1);
    EXPECT_EQ(hunk.lines[2].newLineNumber(), 3);
    EXPECT_EQ(hunk.text(hunk.lines[2]), "+@@ two");
    // The lines point into the document's own copy of the output rather than holding copies.
    EXPECT_EQ(hunk.lineBytes, document.rawTextBytes);
}

// A hunk takes every line until its counts are used up, and then only "\\ No newline" lines; a file or
// hunk header ends it early, and a line that only starts like a hunk header stays in it.
TEST(UnifiedDiffParserTests, EndsHunksWhenTheirCountsAreUsedUpOrAHeaderCutsThemShort) {
    struct Case {
        std::string output;
        std::vector<std::string> hunks;
    };
    const std::string file = "diff --git a/f b/f\n";
    const std::vector<Case> cases = {
        {file + "@@ -1,3 +1,3 @@\n-a\n+b\n" + "diff --git a/g b/g\n@@ -1 +1 @@\n-c\n+d\n",
         {"@@ -1,3 +1,3 @@ from 0", "deletion 1 - -a", "addition - 1 +b", "@@ -1 +1 @@ from 2",
          "deletion 1 - -c", "addition - 1 +d"}},
        {file + "@@ -1,3 +1,3 @@\n x\n@@ -5 +5 @@\n-y\n+z",
         {"@@ -1,3 +1,3 @@ from 0", "context 1 1  x", "@@ -5 +5 @@ from 1", "deletion 5 - -y",
          "addition - 5 +z"}},
        {file + "@@ -1,2 +1,2 @@\n-a\n\\ No newline at end of file\n@@ not a header\n+b\n",
         {"@@ -1,2 +1,2 @@ from 0", "deletion 1 - -a", "noNewline - - \\ No newline at end of file",
          "context 2 1 @@ not a header", "addition - 2 +b"}},
        {file + "@@ -1 +1 @@\n-a\n+b\n c\n@@ -4,0 +4 @@\n+e\n",
         {"@@ -1 +1 @@ from 0", "deletion 1 - -a", "addition - 1 +b", "@@ -4,0 +4 @@ from 2",
          "addition - 4 +e"}},
    };
    for (const Case& testCase : cases) {
        const DiffDocument document = UnifiedDiffParser::parse(testCase.output);
        EXPECT_EQ(describeHunks(document), testCase.hunks) << testCase.output;
        for (const FileDiff& diff : document.files) {
            for (const DiffHunk& hunk : diff.hunks) {
                // The parsed value holds no more room than its lines need.
                EXPECT_EQ(hunk.lines.capacity(), hunk.lines.size()) << hunk.header;
            }
        }
    }
    // The line after a hunk whose counts are used up is a header line of its file again.
    const DiffDocument document = UnifiedDiffParser::parse(cases[3].output);
    EXPECT_EQ(document.files.at(0).headerLines, (std::vector<std::string>{"diff --git a/f b/f", " c"}));
}

TEST(UnifiedDiffParserTests, ParseRangeReadsStartAndCount) {
    EXPECT_EQ(UnifiedDiffParser::parseRange("0,0"), (LineRange{0, 0}));
    // The end is the start plus the count, here 1 + 3 = 4. A range without a count stands for one
    // line, so "5" ends at 6.
    EXPECT_EQ(UnifiedDiffParser::parseRange("1,3"), (LineRange{1, 4}));
    EXPECT_EQ(UnifiedDiffParser::parseRange("5"), (LineRange{5, 6}));
    EXPECT_FALSE(UnifiedDiffParser::parseRange("x"));
    EXPECT_FALSE(UnifiedDiffParser::parseRange(""));
    // An end past the 64-bit range is no range (the sum would overflow).
    EXPECT_FALSE(UnifiedDiffParser::parseRange("9223372036854775807,5"));
    // The sum can also run out at the lower end: -9223372036854775807 minus 5 is below the
    // smallest 64-bit value.
    EXPECT_FALSE(UnifiedDiffParser::parseRange("-9223372036854775807,-5"));
    // Line numbers past the 32-bit range make no hunk: the line stays a header line.
    const DiffDocument document =
        UnifiedDiffParser::parse("diff --git a/f b/f\n@@ -2147483647,2 +1 @@\n-a\n-b\n+c\n");
    // The start is the largest signed 32-bit number, so the second old line would already be past
    // it. The file is kept, just without a hunk.
    ASSERT_EQ(document.files.size(), 1u);
    EXPECT_TRUE(document.files[0].hunks.empty());
}

// Git prints a removed line "-- x" as "--- x" and an added line "++ y" as "+++ y": inside a hunk they
// are lines of the hunk, not a new file's path lines.
TEST(UnifiedDiffParserTests, KeepsRemovedAndAddedLinesThatLookLikePathLinesInTheirHunk) {
    auto repository = TemporaryRepository::create();
    repository.writeFile("notes.md", "keep\n-- x\n--- y\nend\n");
    repository.writeFile("other.txt", "1\n");
    repository.stageAll();
    repository.commit("base");
    repository.writeFile("notes.md", "keep\n++ a\n+++ b\nend\n");
    repository.writeFile("other.txt", "2\n");

    const DiffDocument document = UnifiedDiffParser::parse(repository.git(diffArguments({})));
    // Two files and no more: a "--- x" line taken for a path line would change the paths of
    // notes.md or the number of files.
    ASSERT_EQ(document.files.size(), 2u);
    const FileDiff& notes = document.files[0];
    EXPECT_EQ(notes.oldPath, RepositoryPath::fromText("notes.md"));
    EXPECT_EQ(notes.newPath, RepositoryPath::fromText("notes.md"));
    ASSERT_EQ(notes.hunks.size(), 1u);
    ASSERT_EQ(kinds(notes.hunks[0]), (std::vector{context, deletion, deletion, addition, addition, context}));
    EXPECT_EQ(notes.hunks[0].text(notes.hunks[0].lines[1]), "--- x");
    EXPECT_EQ(notes.hunks[0].text(notes.hunks[0].lines[2]), "---- y");
    EXPECT_EQ(notes.hunks[0].text(notes.hunks[0].lines[3]), "+++ a");
    // "end" is the fourth line on both sides: one kept line and two changed ones come before it.
    EXPECT_EQ(notes.hunks[0].lines[5].oldLineNumber(), 4);
    EXPECT_EQ(notes.hunks[0].lines[5].newLineNumber(), 4);
    // The second file shows that headers are recognised again once the first hunk has used up its
    // counts.
    EXPECT_EQ(document.files[1].newPath, RepositoryPath::fromText("other.txt"));
    EXPECT_EQ(document.files[1].hunks.size(), 1u);
}

TEST(UnifiedDiffParserTests, UndoesGitsPathQuotingIntoRawBytes) {
    // Git puts a path in quotes and escapes it when it holds a quote, a backslash, a control
    // character or, by default, a byte outside ASCII; the two bytes of the accented letter, for
    // example, are printed as \303\251. A space alone does not cause quoting. The last name is not
    // valid UTF-8, so paths are compared as bytes.
    const std::vector<std::string> names = {"caf\xC3\xA9.txt", "with \"quote\".txt", "back\\slash.txt",
                                            "tab\there.txt",   "space name.txt",     "raw \xFF byte.txt"};
    auto repository = TemporaryRepository::create();
    for (const std::string& name : names) {
        repository.writeFile(name, "before\n");
    }
    repository.stageAll();
    repository.commit("base");
    for (const std::string& name : names) {
        repository.writeFile(name, "after\n");
    }

    const DiffDocument document = UnifiedDiffParser::parse(repository.git(diffArguments({})));
    ASSERT_EQ(document.files.size(), names.size());
    for (const std::string& name : names) {
        const FileDiff* file = findFile(document, name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(file->oldPath, RepositoryPath::fromBytes(name));
        EXPECT_EQ(file->hunks.size(), 1u);
    }
}

TEST(UnifiedDiffParserTests, GivesAFileForBinaryRenameOnlyModeOnlyAndCopiedChanges) {
    auto repository = TemporaryRepository::create();
    // The explicit length is needed because the content starts with a NUL, where a C string would
    // end. That NUL is also what makes git treat the file as binary.
    repository.writeFile("image.bin", std::string("\x00\x01\x02", 3));
    repository.writeFile("old name.txt", "same content\nline two\nline three\n");
    repository.writeFile("script.sh", "echo\n");
    repository.writeFile("source.txt", "copied content\nwith several\nlines in it\n");
    repository.stageAll();
    repository.commit("base");
    repository.writeFile("image.bin", std::string("\x00\x03\x04", 3));
    repository.writeFile("new.bin", std::string("\x00\x05", 2));
    repository.git({"mv", "old name.txt", "new \xC3\xA9 name.txt"});
    // The source file itself does not change. Git considers unchanged files as the source of a
    // copy only with --find-copies-harder, which is passed below.
    repository.writeFile("copy.txt", "copied content\nwith several\nlines in it\n");
    repository.stageAll();
    // Changes the mode in the index and not on disk. It has to follow stageAll, which could record
    // the mode of the file on disk again, and the diff needs --cached to see it.
    repository.git({"update-index", "--chmod=+x", "script.sh"});

    const DiffDocument document =
        UnifiedDiffParser::parse(repository.git(diffArguments({"--find-copies-harder", "--cached"})));
    // Two binaries, a rename, a mode change and a copy. source.txt is unchanged and has no entry
    // of its own.
    ASSERT_EQ(document.files.size(), 5u);

    const FileDiff* changedBinary = findFile(document, "image.bin");
    ASSERT_NE(changedBinary, nullptr);
    EXPECT_TRUE(changedBinary->isBinary);
    EXPECT_EQ(changedBinary->oldPath, RepositoryPath::fromText("image.bin"));

    const FileDiff* newBinary = findFile(document, "new.bin");
    ASSERT_NE(newBinary, nullptr);
    EXPECT_TRUE(newBinary->isBinary);
    EXPECT_FALSE(newBinary->oldPath);

    const FileDiff* renamed = findFile(document, "new \xC3\xA9 name.txt");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->oldPath, RepositoryPath::fromText("old name.txt"));
    // The content is identical, so git prints "rename from" and "rename to" lines but no hunk.
    EXPECT_TRUE(renamed->hunks.empty());

    // A mode change alone comes without path lines, rename lines or hunks, which leaves the "diff
    // --git" line as the one source of the path.
    const FileDiff* modeOnly = findFile(document, "script.sh");
    ASSERT_NE(modeOnly, nullptr);
    EXPECT_EQ(modeOnly->oldPath, RepositoryPath::fromText("script.sh"));

    const FileDiff* copy = findFile(document, "copy.txt");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->oldPath, RepositoryPath::fromText("source.txt"));
}

TEST(UnifiedDiffParserTests, ReadsDeletedFilesAndRootCommitDiffs) {
    auto repository = TemporaryRepository::create();
    const std::string root = repository.commitFile("gone.txt", "bye\n", "root");
    repository.removeFile("gone.txt");

    // With no further arguments the diff compares the worktree with the index, so the removed file
    // shows up without being staged.
    DiffDocument document = UnifiedDiffParser::parse(repository.git(diffArguments({})));
    ASSERT_EQ(document.files.size(), 1u);
    EXPECT_EQ(document.files[0].oldPath, RepositoryPath::fromText("gone.txt"));
    EXPECT_FALSE(document.files[0].newPath);

    // diff-tree prints nothing for a commit without parents unless --root is given. --no-commit-id
    // drops the line with the commit ID that would otherwise come before the patch.
    document = UnifiedDiffParser::parse(repository.git(
        {"--literal-pathspecs", "diff-tree", "--no-ext-diff", "--no-textconv", "--no-color", "--find-renames",
         "--unified=1000000", "--root", "--no-commit-id", "-r", "--patch", root}));
    ASSERT_EQ(document.files.size(), 1u);
    EXPECT_FALSE(document.files[0].oldPath);
    EXPECT_EQ(document.files[0].newPath, RepositoryPath::fromText("gone.txt"));
    EXPECT_EQ(kinds(document.files[0].hunks.at(0)), (std::vector{addition}));
}

TEST(UnifiedDiffParserTests, LinesBeforeTheFirstFileMakeNoFileOfTheirOwn) {
    // A line starting with "@@" opens neither a hunk nor a file while no "diff --git" line has
    // been seen. The text is still kept in full as the raw text.
    const DiffDocument document = UnifiedDiffParser::parse("preamble\n@@ x\n");
    EXPECT_TRUE(document.files.empty());
    EXPECT_EQ(document.rawText(), "preamble\n@@ x\n");
}

} // namespace unified_diff_parser_tests
} // namespace vandrel
