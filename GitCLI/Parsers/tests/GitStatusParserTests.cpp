/*
 * Checks how porcelain version 2 status output becomes a RepositoryStatus. Hand-built strings
 * cover the branch headers, the record types and malformed records, which are skipped rather than
 * refused. Real repositories then confirm that git prints what those strings assume, with the
 * command line taken from statusArguments.
 */
#include "GitCLI/Parsers/GitStatusParser.hpp"
#include "GitCLI/Parsers/tests/ParserTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace git_status_parser_tests {

using namespace std::string_literals;
using testing::TemporaryRepository;

const std::string objectID(40, 'a');
// The part that ordinary and rename records share: the submodule field, three file modes and two
// object IDs. A case puts the record type and the two status letters before it and the path after
// it; a rename also has a score, such as R100, before the path.
const std::string modes = " N... 100644 100644 100644 " + objectID + " " + objectID + " ";

// Returns a pointer into the given status, which has to outlive it, or null when no change has
// that path.
const WorktreeChange* findChange(const RepositoryStatus& status, std::string_view path) {
    for (const WorktreeChange& change : status.changes) {
        if (change.path.bytes == path) {
            return &change;
        }
    }
    return nullptr;
}

TEST(GitStatusParserTests, ReadsBranchHeadersAndTheUpstreamComparison) {
    struct Case {
        std::string output;
        std::optional<UpstreamComparisonState> comparison;
        std::int64_t ahead;
        std::int64_t behind;
    };
    const std::string head = "# branch.oid " + objectID + "\0# branch.head main\0"s;
    const std::string upstream = "# branch.upstream origin/main\0"s;
    // Without an upstream header there is no comparison. With one, a missing branch.ab line means
    // gone, but unknown while the branch has no commit yet. A branch.ab line that lacks a number,
    // has a bad one or gives them in the wrong order also means unknown, with both counts left at
    // 0. The last case shows that the counts are read even without an upstream.
    const std::vector<Case> cases = {
        {"", std::nullopt, 0, 0},
        {"# branch.oid (initial)\0# branch.head main\0"s + upstream, UpstreamComparisonState::unknown, 0, 0},
        {head + upstream, UpstreamComparisonState::gone, 0, 0},
        {head + upstream + "# branch.ab +3 -0\0"s, UpstreamComparisonState::known, 3, 0},
        {head + upstream + "# branch.ab +3\0"s, UpstreamComparisonState::unknown, 0, 0},
        {head + upstream + "# branch.ab +x -1\0"s, UpstreamComparisonState::unknown, 0, 0},
        {head + upstream + "# branch.ab -1 +3\0"s, UpstreamComparisonState::unknown, 0, 0},
        {head + "# branch.ab +2 -5\0"s, std::nullopt, 2, 5},
    };
    for (const Case& testCase : cases) {
        const RepositoryStatus status = GitStatusParser::parse(testCase.output);
        EXPECT_EQ(status.branch.upstreamComparison, testCase.comparison) << testCase.output;
        EXPECT_EQ(status.branch.aheadCount, testCase.ahead) << testCase.output;
        EXPECT_EQ(status.branch.behindCount, testCase.behind) << testCase.output;
        EXPECT_TRUE(status.changes.empty());
    }
    // Git writes "(initial)" where the commit ID would stand, so the branch has no object ID.
    EXPECT_FALSE(GitStatusParser::parse("# branch.oid (initial)\0"s).branch.objectID);
}

TEST(GitStatusParserTests, ReadsRecordsAndSkipsMalformedOnes) {
    // A rename takes the next NUL-terminated piece as its source path whatever that looks like,
    // here "1 looks like a record". If it were read as a record, everything after it could be
    // misread.
    const std::string output =
        "1 .M" + modes + "dir/a b.txt\0"s +                               // path with a space
        "2 R." + modes + "R100 new.txt\0"s + "1 looks like a record\0"s + // source path
        "u UU N... 100644 100644 100644 100644 " + objectID + " " + objectID + " " + objectID +
        " both.txt\0"s + "? new file\0! ignored.log\0"s + "1 .M S.M. 160000 160000 160000 " + objectID + " " +
        objectID + " lib\0"s + "1 ZM" + modes + "odd\0"s + "1 .M too few\0"s + "1 M" + modes +
        "one byte status\0\0"s + "2 R." + modes + "R100 last.txt\0"s;
    const RepositoryStatus status = GitStatusParser::parse(output);
    // Eight records remain because three pieces are dropped: the record with too few fields, the
    // one with a single status letter and the empty piece after it.
    ASSERT_EQ(status.changes.size(), 8u);

    EXPECT_EQ(status.changes[0].path.bytes, "dir/a b.txt");
    EXPECT_EQ(status.changes[0].indexStatus, GitDeltaStatus::unmodified);
    EXPECT_EQ(status.changes[0].worktreeStatus, GitDeltaStatus::modified);

    EXPECT_EQ(status.changes[1].path.bytes, "new.txt");
    EXPECT_EQ(status.changes[1].originalPath, RepositoryPath::fromText("1 looks like a record"));
    EXPECT_EQ(status.changes[1].indexStatus, GitDeltaStatus::renamed);

    EXPECT_TRUE(status.changes[2].isConflict);
    EXPECT_EQ(status.changes[2].indexStatus, GitDeltaStatus::updatedButUnmerged);
    EXPECT_EQ(status.changes[2].worktreeStatus, GitDeltaStatus::updatedButUnmerged);

    EXPECT_EQ(status.changes[3].path.bytes, "new file");
    EXPECT_EQ(status.changes[3].worktreeStatus, GitDeltaStatus::untracked);
    EXPECT_EQ(status.changes[4].worktreeStatus, GitDeltaStatus::ignored);

    // The submodule field tells: it starts with S for lib and with N for an ordinary file.
    EXPECT_TRUE(status.changes[5].isSubmodule);
    EXPECT_FALSE(status.changes[0].isSubmodule);
    // An unfamiliar status letter, the Z of "ZM", keeps the record and gives it the status
    // unknown.
    EXPECT_EQ(status.changes[6].indexStatus, GitDeltaStatus::unknown);

    EXPECT_EQ(status.changes[7].path.bytes, "last.txt");
    // The output ends after this rename, so there is no piece left for its source path. The change
    // is kept without one.
    EXPECT_FALSE(status.changes[7].originalPath);
}

TEST(GitStatusParserTests, EmptyPieceAfterAnAcceptedRenameIsAnEmptySourcePath) {
    // Unlike a rename at the end of the output, this one is followed by an empty piece. That piece
    // is consumed as the source path, and the "? x" after it is still read as a record.
    const RepositoryStatus status = GitStatusParser::parse("2 R." + modes + "R100 new.txt\0\0? x\0"s);
    ASSERT_EQ(status.changes.size(), 2u);
    EXPECT_EQ(status.changes[0].originalPath, RepositoryPath::fromText(""));
}

TEST(GitStatusParserTests, ReadsRealRenamesConflictsUntrackedIgnoredAndSubmodules) {
    auto submodule = TemporaryRepository::create();
    submodule.commitFile("inner.txt", "inner\n", "inner");

    auto repository = TemporaryRepository::create();
    repository.writeFile("a.txt", "alpha\nbeta\ngamma\ndelta\n");
    repository.writeFile("c.txt", "base\n");
    repository.writeFile("m.txt", "one\n");
    repository.writeFile(".gitignore", "*.log\n");
    repository.stageAll();
    repository.commit("base");
    repository.createBranch("topic");
    repository.checkout("topic");
    repository.commitFile("c.txt", "topic\n", "topic");
    repository.checkout("main");
    repository.commitFile("c.txt", "main\n", "main");
    // The merge is left unfinished on purpose, so that the conflict in c.txt appears in the same
    // status as the changes made below.
    EXPECT_NE(repository.tryGit({"merge", "topic"}).exitCode, 0);

    // The content stays the same, which lets git report a rename rather than a deletion and an
    // addition. With -z the new name is printed without quoting.
    repository.git({"mv", "a.txt", "renamed \xC3\xA9 file.txt"});
    repository.writeFile("m.txt", "two\n");
    // The file is expected by its full path; --untracked-files=all makes git list it instead of
    // just its new directory.
    repository.writeFile("new dir/u.txt", "untracked\n");
    repository.writeFile("build.log", "ignored\n");
    // Adding a submodule also stages it, hence the index status added at the end of the test.
    repository.git({"submodule", "--quiet", "add", submodule.path().string(), "lib/sub"});

    const RepositoryStatus status = GitStatusParser::parse(repository.git(statusArguments(true)));
    EXPECT_EQ(status.branch.headName, "main");
    EXPECT_EQ(status.branch.objectID, GitObjectID{repository.headObjectID()});
    EXPECT_FALSE(status.branch.upstreamName);

    const WorktreeChange* renamed = findChange(status, "renamed \xC3\xA9 file.txt");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->originalPath, RepositoryPath::fromText("a.txt"));
    EXPECT_EQ(renamed->indexStatus, GitDeltaStatus::renamed);

    const WorktreeChange* conflict = findChange(status, "c.txt");
    ASSERT_NE(conflict, nullptr);
    EXPECT_TRUE(conflict->isConflict);
    EXPECT_EQ(conflict->indexStatus, GitDeltaStatus::updatedButUnmerged);

    const WorktreeChange* modified = findChange(status, "m.txt");
    ASSERT_NE(modified, nullptr);
    EXPECT_EQ(modified->worktreeStatus, GitDeltaStatus::modified);

    const WorktreeChange* untracked = findChange(status, "new dir/u.txt");
    ASSERT_NE(untracked, nullptr);
    EXPECT_EQ(untracked->worktreeStatus, GitDeltaStatus::untracked);

    const WorktreeChange* ignored = findChange(status, "build.log");
    ASSERT_NE(ignored, nullptr);
    EXPECT_EQ(ignored->worktreeStatus, GitDeltaStatus::ignored);
    // The same worktree read without the --ignored argument: the ignored file is not listed at
    // all.
    EXPECT_EQ(findChange(GitStatusParser::parse(repository.git(statusArguments(false))), "build.log"),
              nullptr);

    const WorktreeChange* sub = findChange(status, "lib/sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isSubmodule);
    EXPECT_EQ(sub->indexStatus, GitDeltaStatus::added);
}

TEST(GitStatusParserTests, ReadsRealAheadBehindAndGoneUpstreams) {
    auto repository = TemporaryRepository::create();
    const std::string base = repository.commitEmpty("base");
    auto remote = repository.makeBareRemote();
    repository.commitEmpty("local");
    // The side branch starts at the base commit, so the histories part there: one commit on main
    // and two on side.
    repository.createBranch("side", base);
    repository.checkout("side");
    const std::string incoming1 = repository.commitEmpty("incoming 1");
    const std::string incoming2 = repository.commitEmpty("incoming 2");
    repository.checkout("main");
    // Moves the tracking reference by hand, as a fetch would. Main has one commit that it lacks
    // and misses two that it has, hence 1 ahead and 2 behind.
    repository.git({"update-ref", "refs/remotes/origin/main", incoming2});

    RepositoryStatus status = GitStatusParser::parse(repository.git(statusArguments(false)));
    EXPECT_EQ(status.branch.upstreamName, "origin/main");
    EXPECT_EQ(status.branch.aheadCount, 1);
    EXPECT_EQ(status.branch.behindCount, 2);
    EXPECT_EQ(status.branch.upstreamComparison, UpstreamComparisonState::known);

    // The branch keeps its upstream setting when the tracking reference is deleted. Git then still
    // names the upstream but prints no branch.ab line, which reads as gone.
    repository.git({"update-ref", "-d", "refs/remotes/origin/main"});
    status = GitStatusParser::parse(repository.git(statusArguments(false)));
    EXPECT_EQ(status.branch.upstreamComparison, UpstreamComparisonState::gone);
    (void)incoming1;

    // Checking out a commit ID instead of a branch name detaches HEAD.
    repository.checkout(repository.headObjectID());
    status = GitStatusParser::parse(repository.git(statusArguments(false)));
    EXPECT_TRUE(status.branch.isDetached());
}

} // namespace git_status_parser_tests
} // namespace vandrel
