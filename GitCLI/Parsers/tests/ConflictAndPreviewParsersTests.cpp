/*
 * Checks the conflict-index and file-preview parsers in two ways: hand-built strings with NUL
 * separators pin down which shapes are taken and which are refused, and output of real Git
 * commands in temporary repositories shows that the parsers agree with Git. Refusals come in two
 * styles: the index and marker-size functions return an empty optional, while the attribute and
 * raw-change functions throw FilePreviewMetadataError. The preview patch tests compare whole
 * header lines and raw text, as the header there is written anew from the request.
 */
#include "GitCLI/Parsers/FilePreviewMetadataParser.hpp"
#include "GitCLI/Parsers/GitConflictIndexParser.hpp"
#include "GitCLI/Parsers/tests/ParserTestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace conflict_and_preview_parsers_tests {

using namespace std::string_literals;
using testing::TemporaryRepository;

// Forty hex digits, the full length of a SHA-1 object ID; shorter IDs are among the refused cases
// below.
const std::string objectID(40, 'a');
// The space and the two-byte UTF-8 letter make sure that paths are compared as raw bytes.
const RepositoryPath conflictPath = RepositoryPath::fromText("c \xC3\xA9.txt");

// One record as `git ls-files --stage -z` prints it: mode, object ID and stage parted by spaces,
// then a tab, the path and a NUL. The `s` suffix matters: a plain "\0" would count as an empty C
// string and append nothing.
std::string indexEntry(std::string_view mode, std::string_view stage,
                       std::string_view path = conflictPath.bytes) {
    return std::string(mode) + " " + objectID + " " + std::string(stage) + "\t" + std::string(path) + "\0"s;
}

TEST(ConflictAndPreviewParsersTests, ConflictIndexAcceptsOnlyCompleteExactEntries) {
    // The stages go in as 3, 1, 2 and must come out as 1, 2, 3, so the first result carries mode
    // 100755, which was given with stage 1.
    const auto sorted = GitConflictIndexParser::parse(indexEntry("100644", "3") + indexEntry("100755", "1") +
                                                          indexEntry("120000", "2"),
                                                      conflictPath, false);
    ASSERT_TRUE(sorted);
    ASSERT_EQ(sorted->size(), 3u);
    EXPECT_EQ((*sorted)[0].stage, 1);
    EXPECT_EQ((*sorted)[0].mode, "100755");
    EXPECT_EQ((*sorted)[2].stage, 3);
    // Empty output is a valid listing without entries, not a refusal.
    EXPECT_EQ(GitConflictIndexParser::parse("", conflictPath, false)->size(), 0u);

    // After the missing NUL come a repeated stage 2, stage 0 while the last argument is false,
    // another path, a folder's mode, a stage above 3 and a shortened object ID.
    const std::vector<std::string> refused = {
        indexEntry("100644", "1").substr(0, indexEntry("100644", "1").size() - 1), // no final NUL
        indexEntry("100644", "2") + indexEntry("100644", "2"),
        indexEntry("100644", "0"),
        indexEntry("100644", "1", "other.txt"),
        indexEntry("040000", "1"),
        indexEntry("100644", "4"),
        "100644 abc123 1\t" + conflictPath.bytes + "\0"s,
    };
    for (const std::string& output : refused) {
        EXPECT_FALSE(GitConflictIndexParser::parse(output, conflictPath, false)) << output;
    }
    // The last argument decides about stage 0: this same entry was refused above with false.
    EXPECT_TRUE(GitConflictIndexParser::parse(indexEntry("100644", "0"), conflictPath, true));
}

TEST(ConflictAndPreviewParsersTests, ReadsRealUnmergedAndStagedIndexEntries) {
    auto repository = TemporaryRepository::create();
    repository.commitFile(conflictPath.bytes, "base\n", "base");
    repository.createBranch("topic");
    repository.checkout("topic");
    repository.commitFile(conflictPath.bytes, "topic\n", "topic");
    repository.checkout("main");
    repository.commitFile(conflictPath.bytes, "main\n", "main");
    // The merge has to stop in a conflict, as only then does the index hold stages 1 to 3 for the
    // path.
    EXPECT_FALSE(repository.tryGit({"merge", "topic"}).succeeded());

    // With `-z` Git prints the path raw; without it the path would by default be quoted and
    // escaped because of its non-ASCII bytes, and would no longer equal conflictPath.
    // `--literal-pathspecs` keeps Git from reading wildcards into the path.
    const auto entries = GitConflictIndexParser::parse(
        repository.git({"--literal-pathspecs", "ls-files", "--unmerged", "-z", "--", conflictPath.bytes}),
        conflictPath, false);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    // Entries are sorted by stage, so index 1 is stage 2, the side merged into (main), and index 2
    // is stage 3, the side merged in (topic).
    EXPECT_EQ((*entries)[1].objectID.text(), repository.revParse("main:" + conflictPath.bytes));
    EXPECT_EQ((*entries)[2].objectID.text(), repository.revParse("topic:" + conflictPath.bytes));

    // Staging the chosen version replaces the three conflict stages with a single entry at stage
    // 0, which is why the next parse passes true.
    repository.git({"checkout", "--theirs", "--", conflictPath.bytes});
    repository.stage({conflictPath.bytes});
    const auto staged = GitConflictIndexParser::parse(
        repository.git({"--literal-pathspecs", "ls-files", "--stage", "-z", "--", conflictPath.bytes}),
        conflictPath, true);
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged->size(), 1u);
    EXPECT_EQ((*staged)[0].stage, 0);
}

TEST(ConflictAndPreviewParsersTests, MarkerSizeReadsTheValueAsGitDoes) {
    // The order in which `git check-attr -z` prints a record: path, attribute name, value, each
    // closed by a NUL.
    const auto record = [](std::string_view value, std::string_view path = conflictPath.bytes) {
        return std::string(path) + "\0conflict-marker-size\0"s + std::string(value) + "\0"s;
    };
    // 7 is Git's default marker size and stands in for a value without a number or with one that
    // is not positive. Leading digits count, so "12x" gives 12, and a number too large for 32 bits
    // is held at 2147483647. A wrong path, a missing final NUL, a second record or empty output
    // gives nothing at all, not the default.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {record("unspecified"), 7},
        {record("set"), 7},
        {record("unset"), 7},
        {record("3"), 3},
        {record("12x"), 12},
        {record("0"), 7},
        {record("-4"), 7},
        {record("99999999999"), 2'147'483'647},
        {record("3", "other.txt"), std::nullopt},
        {record("3").substr(0, record("3").size() - 1), std::nullopt},
        {record("3") + record("4"), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, expected] : cases) {
        EXPECT_EQ(GitConflictIndexParser::markerSize(output, conflictPath), expected) << output;
    }

    auto repository = TemporaryRepository::create();
    repository.writeFile(".gitattributes", "*.txt conflict-marker-size=10\n");
    // Attributes are matched on the path alone, so the file itself need not exist. `-z` applies to
    // the input too, hence the NUL after the path.
    EXPECT_EQ(GitConflictIndexParser::markerSize(
                  repository.git({"check-attr", "-z", "--stdin", "conflict-marker-size"},
                                 conflictPath.bytes + "\0"s),
                  conflictPath),
              10);
}

TEST(ConflictAndPreviewParsersTests, AttributesGiveAllSixAndRefuseInexactOutput) {
    const RepositoryPath path = RepositoryPath::fromText("a.txt");
    // Empty output still yields a full set of values, each marked as unspecified.
    auto values = parseFilePreviewAttributes("", path);
    for (const FilePreviewAttributeValue& value : values) {
        EXPECT_EQ(value.value, "unspecified");
        EXPECT_FALSE(value.isSpecified);
    }
    // The results have a fixed order that does not follow the output: `filter` comes last here but
    // lands at index 0, `text` at 1 and `eol` at 2. The `diff` record causes no refusal, and index
    // 3 stays unspecified.
    values = parseFilePreviewAttributes(
        "a.txt\0text\0set\0a.txt\0eol\0lf\0a.txt\0diff\0x\0a.txt\0filter\0lfs\0"s, path);
    EXPECT_EQ(values[0].value, "lfs");
    EXPECT_TRUE(values[0].isSpecified);
    EXPECT_EQ(values[1].value, "set");
    EXPECT_EQ(values[2].value, "lf");
    EXPECT_FALSE(values[3].isSpecified);

    // Refused in turn: no final NUL, a record cut off after its path, the same attribute twice,
    // another file's path, and a value with the byte 0xFF, which cannot occur in UTF-8.
    for (const std::string& output :
         {"a.txt\0text\0set"s, "a.txt\0text\0set\0a.txt\0"s, "a.txt\0text\0set\0a.txt\0text\0unset\0"s,
          "b.txt\0text\0set\0"s, "a.txt\0text\0\xff\0"s}) {
        EXPECT_THROW((void)parseFilePreviewAttributes(output, path), FilePreviewMetadataError) << output;
    }
}

TEST(ConflictAndPreviewParsersTests, ReadsRealAttributes) {
    auto repository = TemporaryRepository::create();
    // A pattern without a slash matches in every folder, so it covers dir/a b.txt as well. The
    // second rule makes Git report `diff` next to the attributes checked below.
    repository.writeFile(".gitattributes", "*.txt text eol=crlf working-tree-encoding=UTF-16\n*.txt diff\n");
    const RepositoryPath path = RepositoryPath::fromText("dir/a b.txt");
    const auto values = parseFilePreviewAttributes(
        repository.git({"check-attr", "--all", "-z", "--stdin"}, path.bytes + "\0"s), path);
    EXPECT_EQ(values[1].value, "set");
    EXPECT_EQ(values[2].value, "crlf");
    EXPECT_EQ(values[5].value, "UTF-16");
    EXPECT_TRUE(values[5].isSpecified);
    // `--all` leaves out attributes that no rule mentions, so the missing `filter` has to be
    // filled in as unspecified.
    EXPECT_FALSE(values[0].isSpecified);
}

TEST(ConflictAndPreviewParsersTests, RawChangesCheckModesObjectsAndPaths) {
    const std::string zero(40, '0');
    // Three records but two changes: the unmerged one (U) is read past and left out. The deletion
    // has an all-zero new object ID, which becomes an empty optional, while its mode stays as the
    // text "000000". The rename carries a score and takes two paths.
    const auto changes = parseFilePreviewChanges(
        ":100644 000000 " + objectID + " " + zero + " D\0gone.txt\0"s + ":100644 100644 " + objectID + " " +
        objectID + " R075\0old\0new\0"s + ":100644 100644 " + objectID + " " + objectID + " U\0both\0"s);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].newPath);
    EXPECT_FALSE(changes[0].newObjectID);
    EXPECT_EQ(changes[0].newMode, "000000");
    EXPECT_EQ(changes[1].oldPath, RepositoryPath::fromText("old"));
    EXPECT_EQ(changes[1].newPath, RepositoryPath::fromText("new"));
    EXPECT_TRUE(parseFilePreviewChanges("").empty());

    // Refused in turn: an added file whose old object ID is not zero, a tab between the modes, no
    // final NUL, no path, a rename with one path, and a shortened object ID.
    for (const std::string& output : {":000000 100644 " + objectID + " " + objectID + " A\0x\0"s,
                                      ":100644\t100644 " + objectID + " " + objectID + " M\0x\0"s,
                                      ":100644 100644 " + objectID + " " + objectID + " M\0x"s,
                                      ":100644 100644 " + objectID + " " + objectID + " M\0"s,
                                      ":100644 100644 " + objectID + " " + objectID + " R100\0x\0"s,
                                      ":100644 100644 abc " + objectID + " M\0x\0"s}) {
        EXPECT_THROW((void)parseFilePreviewChanges(output), FilePreviewMetadataError) << output;
    }
}

TEST(ConflictAndPreviewParsersTests, ReadsRealRawChanges) {
    auto repository = TemporaryRepository::create();
    repository.writeFile("keep.txt", "one\ntwo\nthree\nfour\n");
    repository.writeFile("drop.txt", "x\n");
    repository.stageAll();
    repository.commit("base");
    repository.git({"mv", "keep.txt", "kept.txt"});
    repository.git({"rm", "--quiet", "drop.txt"});
    // `--no-abbrev` is needed because the parser refuses shortened object IDs; `--cached` compares
    // the index, where both changes are staged, with the last commit.
    const auto changes = parseFilePreviewChanges(
        repository.git({"--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv", "--no-color",
                        "--find-renames", "--raw", "--no-abbrev", "-z", "--cached"}));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].oldPath, RepositoryPath::fromText("drop.txt"));
    EXPECT_FALSE(changes[0].newPath);
    EXPECT_EQ(changes[1].oldPath, RepositoryPath::fromText("keep.txt"));
    EXPECT_EQ(changes[1].newPath, RepositoryPath::fromText("kept.txt"));
    // The file was moved without an edit, so both sides name the same blob.
    EXPECT_EQ(changes[1].oldObjectID, changes[1].newObjectID);
}

TEST(ConflictAndPreviewParsersTests, QuotedPatchPathEscapesEveryUnsafeByte) {
    EXPECT_EQ(quotedPatchPath("a b.svg"), "\"a b.svg\"");
    // The input bytes are 0xC3, a quote, a backslash and a tab. The quote and the backslash get a
    // backslash in front; the other two become three octal digits, so the tab is written as \011
    // and not as \t.
    EXPECT_EQ(quotedPatchPath("\xC3\"\\\t"), "\"\\303\\\"\\\\\\011\"");
}

// Builds a request with three context lines. A missing text stays an empty optional, which keeps a
// side that does not exist apart from an empty file, and both modes are left unset.
FilePreviewRawRequest previewRequest(const std::optional<std::string>& before,
                                     const std::optional<std::string>& after,
                                     std::optional<RepositoryPath> oldPath,
                                     std::optional<RepositoryPath> newPath) {
    const auto buffer = [](const std::optional<std::string>& text) -> std::optional<ByteBuffer> {
        if (!text) {
            return std::nullopt;
        }
        return ByteBuffer{std::vector<std::uint8_t>(text->begin(), text->end())};
    };
    return FilePreviewRawRequest{.before = buffer(before),
                                 .after = buffer(after),
                                 .oldPath = std::move(oldPath),
                                 .newPath = std::move(newPath),
                                 .oldMode = std::nullopt,
                                 .newMode = std::nullopt,
                                 .context = DiffContext{DiffContext::Lines{3}},
                                 .whitespace = DiffWhitespacePolicy::visible};
}

// The preview patch reads Git's diff of two private files; a removed "-- x" line must stay in its hunk.
TEST(ConflictAndPreviewParsersTests, PreviewPatchKeepsHunksUnderAFreshHeader) {
    auto repository = TemporaryRepository::create();
    const std::string before = "<svg>\n-- x\n</svg>\n";
    const std::string after = "<svg>\n++ y\n</svg>\n";
    std::ofstream(repository.temporaryFolder() / "before") << before;
    std::ofstream(repository.temporaryFolder() / "after") << after;
    const testing::ProcessResult diff =
        repository.tryGit({"diff", "--no-index", "--no-color", "--unified=3",
                           (repository.temporaryFolder() / "before").string(),
                           (repository.temporaryFolder() / "after").string()});
    // `git diff --no-index` exits with 1 when the files differ, so this is the expected outcome
    // and not a failure.
    ASSERT_EQ(diff.exitCode, 1);

    const FilePreviewRawRequest request = previewRequest(
        before, after, RepositoryPath::fromText("old \xC3\xA9.svg"), RepositoryPath::fromText("new.svg"));
    const DiffDocument document = parseFilePreviewPatch(diff.standardOutput, request);
    ASSERT_EQ(document.files.size(), 1u);
    const FileDiff& file = document.files[0];
    // Git's own header names the two temporary files. None of it may remain: these lines come from
    // the request's paths, and the rename lines appear because the two paths differ.
    EXPECT_EQ(file.headerLines,
              (std::vector<std::string>{"diff --git \"a/old \\303\\251.svg\" \"b/new.svg\"",
                                        "rename from \"old \\303\\251.svg\"", "rename to \"new.svg\"",
                                        "--- \"a/old \\303\\251.svg\"", "+++ \"b/new.svg\""}));
    ASSERT_EQ(file.hunks.size(), 1u);
    ASSERT_EQ(file.hunks[0].lines.size(), 4u);
    // The removed text "-- x" with its minus sign reads "--- x", the same start as an old-file
    // header. Going by that prefix alone would end the hunk here and lose lines, so the count of 4
    // above matters as well.
    EXPECT_EQ(file.hunks[0].text(file.hunks[0].lines[1]), "--- x");
    EXPECT_EQ(document.rawText(), "diff --git \"a/old \\303\\251.svg\" \"b/new.svg\"\n"
                                  "rename from \"old \\303\\251.svg\"\nrename to \"new.svg\"\n"
                                  "--- \"a/old \\303\\251.svg\"\n+++ \"b/new.svg\"\n"
                                  "@@ -1,3 +1,3 @@\n <svg>\n--- x\n+++ y\n </svg>\n");

    const FilePreviewRawRequest added =
        previewRequest(std::nullopt, after, std::nullopt, RepositoryPath::fromText("new.svg"));
    // With no patch text and no old side there is still one file, described by its header alone.
    // The new path serves for both the a/ and b/ names, and the mode is 100644 although the
    // request sets none.
    const DiffDocument created = parseFilePreviewPatch("", added);
    EXPECT_EQ(created.files[0].headerLines,
              (std::vector<std::string>{"diff --git \"a/new.svg\" \"b/new.svg\"", "new file mode 100644"}));
}

} // namespace conflict_and_preview_parsers_tests
} // namespace vandrel
