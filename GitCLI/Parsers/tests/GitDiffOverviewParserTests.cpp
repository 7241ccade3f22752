/*
 * Checks that Git's combined `--raw --numstat -z` output becomes one summary per file, joining the
 * change kind and paths of the raw records with the line counts that follow them. A hand-built
 * string covers unusual records, and a temporary repository covers staged changes and a first
 * commit.
 */
#include "GitCLI/Parsers/GitDiffOverviewParser.hpp"
#include "GitCLI/Parsers/tests/ParserTestSupport.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace vandrel {
namespace git_diff_overview_parser_tests {

using namespace std::string_literals;
using testing::TemporaryRepository;

const std::string objectID(40, 'a');

TEST(GitDiffOverviewParserTests, MatchesRawRecordsWithTheirCounts) {
    const std::string header = ":100644 100644 " + objectID + " " + objectID + " ";
    // All raw records come first, then the counts. A renamed file's count has an empty path after
    // its second tab, followed by the old and new paths as separate fields. The string is split
    // before "2\t2" because "\02" would be read as a single octal escape.
    const auto summaries =
        GitDiffOverviewParser::parse(header + "M\0a.txt\0"s + header + "R087\0old.txt\0new.txt\0"s + header +
                                     "X\0odd\0"s + header + "A\0image.png\0"s +
                                     "3\t1\ta.txt\0"
                                     "2\t2\t\0old.txt\0new.txt\0"s +
                                     "-\t-\timage.png\0"s);
    ASSERT_EQ(summaries.size(), 4u);
    EXPECT_EQ(summaries[0].changeKind, DiffFileChangeKind::modified);
    EXPECT_EQ(summaries[0].additions, 3);
    EXPECT_EQ(summaries[0].deletions, 1);
    EXPECT_EQ(summaries[1].changeKind, DiffFileChangeKind::renamed);
    EXPECT_EQ(summaries[1].oldPath, RepositoryPath::fromText("old.txt"));
    EXPECT_EQ(summaries[1].newPath, RepositoryPath::fromText("new.txt"));
    EXPECT_EQ(summaries[1].additions, 2);
    EXPECT_EQ(summaries[2].changeKind, DiffFileChangeKind::unknown);
    // The raw record for `odd` has no count record; it is kept, with its counts left empty.
    EXPECT_FALSE(summaries[2].additions);
    EXPECT_FALSE(summaries[3].oldPath);
    // Git prints dashes for a binary file's counts, which must not turn into zero.
    EXPECT_FALSE(summaries[3].additions);
}

TEST(GitDiffOverviewParserTests, ReadsRealOverviewsOfWorktreeAndRootCommit) {
    auto repository = TemporaryRepository::create();
    repository.writeFile("a.txt", "one\ntwo\nthree\nfour\n");
    repository.writeFile("move me.txt", "stable\ncontent\nfor\nrename\n");
    repository.writeFile("gone.txt", "x\n");
    repository.stageAll();
    const std::string root = repository.commit("base");
    // Against the base, "two" becomes "2" and "five" is new: two additions and one deletion.
    repository.writeFile("a.txt", "one\n2\nthree\nfour\nfive\n");
    repository.git({"mv", "move me.txt", "moved \xC3\xA9.txt"});
    repository.git({"rm", "--quiet", "gone.txt"});
    // The explicit length keeps the leading NUL in the string, and that NUL makes Git treat the
    // file as binary.
    repository.writeFile("bin.dat", std::string("\x00\x01", 2));
    repository.stageAll();

    const auto summaries = GitDiffOverviewParser::parse(repository.git(diffOverviewArguments({"--cached"})));
    ASSERT_EQ(summaries.size(), 4u);
    // Looking summaries up by path keeps the checks independent of the order of Git's output.
    std::map<std::string, DiffFileSummary> byPath;
    for (const DiffFileSummary& summary : summaries) {
        byPath[summary.path().bytes] = summary;
    }
    EXPECT_EQ(byPath["a.txt"].changeKind, DiffFileChangeKind::modified);
    EXPECT_EQ(byPath["a.txt"].additions, 2);
    EXPECT_EQ(byPath["a.txt"].deletions, 1);
    EXPECT_EQ(byPath["moved \xC3\xA9.txt"].changeKind, DiffFileChangeKind::renamed);
    EXPECT_EQ(byPath["moved \xC3\xA9.txt"].oldPath, RepositoryPath::fromText("move me.txt"));
    EXPECT_EQ(byPath["moved \xC3\xA9.txt"].additions, 0);
    EXPECT_EQ(byPath["gone.txt"].changeKind, DiffFileChangeKind::deleted);
    EXPECT_EQ(byPath["gone.txt"].deletions, 1);
    EXPECT_EQ(byPath["bin.dat"].changeKind, DiffFileChangeKind::added);
    EXPECT_TRUE(byPath["bin.dat"].hasMissingCounts());

    // `--root` compares a commit without a parent with an empty tree, so its three files count as
    // added. `--no-commit-id` keeps the commit's ID line out of the output, which then begins with
    // a raw record.
    const auto rootSummaries = GitDiffOverviewParser::parse(repository.git(
        {"--literal-pathspecs", "diff-tree", "--no-ext-diff", "--no-textconv", "--no-color", "--find-renames",
         "--raw", "--numstat", "-z", "--root", "--no-commit-id", "-r", root}));
    ASSERT_EQ(rootSummaries.size(), 3u);
    EXPECT_EQ(rootSummaries[0].changeKind, DiffFileChangeKind::added);
    // Git sorts by path, so a.txt with its four lines comes first.
    EXPECT_EQ(rootSummaries[0].additions, 4);
}

} // namespace git_diff_overview_parser_tests
} // namespace vandrel
