/*
 * Checks what readOperationState reports about a Git directory in which a merge, pick, revert,
 * rebase or bisect is under way. The first two tests drive a real Git in a temporary repository;
 * the later ones write marker files by hand into a bare folder that plays the Git directory. With
 * real Git the order matters: history is built, the command is run and, bisect aside, must stop on
 * a conflict, and then the state is read. Each case has a repository or folder of its own, so
 * markers left by one operation cannot leak into the next.
 */
#include "GitCLI/Metadata/GitOperationStateReader.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace vandrel {
namespace git_operation_state_reader_tests {

using GitOperationStateReader::readOperationState;
using testing::TemporaryRepository;

// Gives the same optional type as the fields it is compared with, so one comparison covers both
// presence and value. A name that make rejects would come back empty and match an absent field, so
// callers pass well-formed names.
std::optional<GitReferenceName> reference(std::string_view name) {
    return GitReferenceName::make(name);
}

// Wraps the text as it stands, so an expected ID has to be in the form the reader yields, without
// the newline that its marker file may hold.
std::optional<GitObjectID> objectID(std::string text) {
    return GitObjectID{std::move(text)};
}

// main and topic both change "file" from one common commit, so any replay of one onto the other stops.
struct DivergedRepository {
    // This initialiser runs before the constructor body, so the commits made there already have a
    // repository to go into.
    TemporaryRepository repository = TemporaryRepository::create();
    std::string base;
    std::string mainTip;
    std::string topicTip;

    // The branch is created before main's change is committed, which makes both tips children of
    // base. The constructor ends on main, so a test that wants topic as the current branch has to
    // check it out itself.
    DivergedRepository() {
        base = repository.commitFile("file", "base\n", "Base");
        repository.createBranch("topic");
        mainTip = repository.commitFile("file", "main\n", "Main change");
        repository.checkout("topic");
        topicTip = repository.commitFile("file", "topic\n", "Topic change\n\nBody");
        repository.checkout("main");
    }
};

TEST(GitOperationStateReaderTests, RecognisesOperationsGitReallyStopped) {
    {
        SCOPED_TRACE("merge");
        DivergedRepository fixture;
        // Read before the merge to show that an idle repository gives no context; what is read
        // afterwards therefore comes from the merge's own markers.
        EXPECT_FALSE(readOperationState(fixture.repository.gitDirectory()).has_value());
        // The merge has to fail: one that succeeded would be committed and leave no MERGE_HEAD to
        // read.
        EXPECT_FALSE(fixture.repository.tryGit({"merge", "topic"}).succeeded());
        const auto context = readOperationState(fixture.repository.gitDirectory());
        ASSERT_TRUE(context.has_value());
        EXPECT_EQ(context->kind, RepositoryOperationKind::merge);
        EXPECT_EQ(context->phase, RepositoryOperationContextPhase::paused);
        EXPECT_EQ(context->origin, RepositoryOperationOrigin::external);
        EXPECT_EQ(context->branchReference, reference("refs/heads/main"));
        EXPECT_EQ(context->originalHEAD, objectID(fixture.mainTip));
        // A merge of a single head has one commit to bring in, so the target and the current
        // commit are both topic's tip.
        EXPECT_EQ(context->targetObjectID, objectID(fixture.topicTip));
        EXPECT_EQ(context->currentCommitObjectID, objectID(fixture.topicTip));
        EXPECT_EQ(context->currentCommitSubject, "Merge branch 'topic'");
        ASSERT_TRUE(context->merge.has_value());
        EXPECT_EQ(context->merge->headObjectIDs, std::vector{GitObjectID{fixture.topicTip}});
        EXPECT_EQ(context->merge->unsupportedReason, std::nullopt);
        // The message keeps the newline after its first line, while the subject checked above ends
        // before it. An absent message becomes empty text here, which fails the check instead of
        // throwing.
        EXPECT_TRUE(context->merge->message.value_or("").starts_with("Merge branch 'topic'\n"));
        EXPECT_EQ(context->state(), RepositoryOperationState{RepositoryOperationState::Merging{}});
    }
    // The text serves both as the Git subcommand to run and as the key that selects the expected
    // kind and branch.
    for (const std::string kind : {"cherry-pick", "revert"}) {
        SCOPED_TRACE(kind);
        DivergedRepository fixture;
        // A revert stops when a later commit changed the same line again.
        std::string picked = fixture.topicTip;
        // Topic's line goes from "topic" to "topic again" to "topic third". Undoing the middle
        // commit needs to find "topic again", so Git stops. The cherry-pick needs no extra
        // commits: topic's change expects "base" where main already holds "main". The checkout
        // also makes topic the branch expected below.
        if (kind == "revert") {
            fixture.repository.checkout("topic");
            picked = fixture.repository.commitFile("file", "topic again\n", "Topic again");
            fixture.repository.commitFile("file", "topic third\n", "Topic third");
        }
        EXPECT_FALSE(fixture.repository.tryGit({kind, picked}).succeeded());
        const auto context = readOperationState(fixture.repository.gitDirectory());
        ASSERT_TRUE(context.has_value());
        EXPECT_EQ(context->kind,
                  kind == "revert" ? RepositoryOperationKind::revert : RepositoryOperationKind::cherryPick);
        EXPECT_EQ(context->branchReference,
                  reference(kind == "revert" ? "refs/heads/topic" : "refs/heads/main"));
        EXPECT_EQ(context->targetObjectID, objectID(picked));
        EXPECT_EQ(context->currentCommitObjectID, objectID(picked));
        EXPECT_TRUE(context->currentCommitSubject.has_value());
        // Merge details and step counts must stay empty for a single pick or revert, so that a
        // caller can tell by their presence that they apply.
        EXPECT_FALSE(context->merge.has_value());
        EXPECT_FALSE(context->step.has_value());
    }
    // The two backends keep their progress in different folders, rebase-merge and rebase-apply,
    // under different file names, so each needs its own run.
    for (const bool applyBackend : {false, true}) {
        SCOPED_TRACE(applyBackend ? "rebase --apply" : "rebase --merge");
        DivergedRepository fixture;
        // Rebasing from topic makes topic the branch being moved and main the target, so the
        // original HEAD is topic's old tip and not main's.
        fixture.repository.checkout("topic");
        EXPECT_FALSE(
            fixture.repository.tryGit({"rebase", applyBackend ? "--apply" : "--merge", "main"}).succeeded());
        const auto context = readOperationState(fixture.repository.gitDirectory());
        ASSERT_TRUE(context.has_value());
        EXPECT_EQ(context->kind, RepositoryOperationKind::rebase);
        // HEAD is detached while Git replays; the branch comes from the rebase folder.
        EXPECT_EQ(context->branchReference, reference("refs/heads/topic"));
        EXPECT_EQ(context->originalHEAD, objectID(fixture.topicTip));
        EXPECT_EQ(context->targetObjectID, objectID(fixture.mainTip));
        EXPECT_EQ(context->currentCommitObjectID, objectID(fixture.topicTip));
        // Topic has a single commit that main lacks, so either backend stops at step 1 of 1.
        EXPECT_EQ(context->step, 1);
        EXPECT_EQ(context->total, 1);
        const RepositoryOperationState rebasing{RepositoryOperationState::Rebasing{.step = 1, .total = 1}};
        EXPECT_EQ(context->state(), rebasing);
    }
    {
        SCOPED_TRACE("bisect");
        DivergedRepository fixture;
        // Starting is enough to put the operation in place. With no commit marked good or bad yet,
        // HEAD is still on main and there is no target to report.
        fixture.repository.git({"bisect", "start"});
        const auto context = readOperationState(fixture.repository.gitDirectory());
        ASSERT_TRUE(context.has_value());
        EXPECT_EQ(context->kind, RepositoryOperationKind::bisectUnsupported);
        EXPECT_EQ(context->branchReference, reference("refs/heads/main"));
        EXPECT_FALSE(context->targetObjectID.has_value());
    }
}

// Git writes no ORIG_HEAD for a pick: the one an earlier merge left names a commit no abort goes back to.
// A single pick's abort stays at HEAD, so the reader names no original HEAD; a series of picks goes back
// to where the sequencer began.
TEST(GitOperationStateReaderTests, APickNamesWhereItsAbortGoesBackToNeverAnEarlierORIGHEAD) {
    for (const std::string kind : {"cherry-pick", "revert"}) {
        for (const bool sequence : {false, true}) {
            SCOPED_TRACE(kind + (sequence ? " of a sequence" : " of one commit"));
            TemporaryRepository repository = TemporaryRepository::create();
            repository.commitFile("file", "base\n", "Base");
            repository.createBranch("topic");
            const std::string changed = repository.commitFile("file", "main\n", "Main change");
            // This commit does two jobs. It rewrites the line, so that reverting the first change
            // stops later, as the file then reads "main again" and not "main". It is also the tip
            // the merge below leaves in ORIG_HEAD, a valid ID that must not be reported.
            const std::string beforeMerge = repository.commitFile("file", "main again\n", "Main again");
            repository.createBranch("side");
            repository.checkout("side");
            const std::string side = repository.commitFile("side", "side\n", "Side");
            repository.checkout("main");
            // Main is an ancestor of side, so without --no-ff Git could fast-forward, and HEAD
            // would be side itself and not a merge commit of its own. --no-edit keeps an editor
            // from opening.
            repository.git({"merge", "--quiet", "--no-ff", "--no-edit", "side"});
            const std::string merged = repository.revParse("HEAD");
            repository.checkout("topic");
            const std::string conflicting = repository.commitFile("file", "topic\n", "Topic change");
            const std::string clean = repository.commitFile("other", "other\n", "Other");
            repository.checkout("main");
            // This is the premise of the test: without the earlier tip in ORIG_HEAD there would be
            // nothing for the reader to confuse with an original HEAD.
            ASSERT_EQ(repository.readFile(".git/ORIG_HEAD"), beforeMerge + "\n");

            // The cherry-pick of the topic's change and the revert of main's first change both stop; in a
            // sequence they come after a commit that applies cleanly.
            const bool picks = kind == "cherry-pick";
            std::vector<std::string> arguments{kind};
            // From a terminal, git revert opens an editor for the message by default, while a
            // plain cherry-pick does not, so only the revert needs the option.
            if (!picks) {
                arguments.push_back("--no-edit");
            }
            // The clean commit goes first so that HEAD moves before the stop. Each one touches a
            // file of its own, "other" or "side", and so cannot conflict with "file".
            if (sequence) {
                arguments.push_back(picks ? clean : side);
            }
            arguments.push_back(picks ? conflicting : changed);
            EXPECT_FALSE(repository.tryGit(arguments).succeeded());
            ASSERT_EQ(repository.readFile(".git/ORIG_HEAD"), beforeMerge + "\n");
            // The first commit of the sequence has been applied, so HEAD no longer names the
            // starting point. Reporting the current HEAD as the original would therefore be caught
            // below.
            if (sequence) {
                ASSERT_NE(repository.revParse("HEAD"), merged);
            }

            const auto context = readOperationState(repository.gitDirectory());
            ASSERT_TRUE(context.has_value());
            EXPECT_EQ(context->kind,
                      picks ? RepositoryOperationKind::cherryPick : RepositoryOperationKind::revert);
            // A sequence that began at the merge commit must report that commit, and a single pick
            // must report nothing. The ID in ORIG_HEAD would be wrong in both cases.
            EXPECT_EQ(context->originalHEAD, sequence ? objectID(merged) : std::nullopt);

            // Where Git's own abort goes.
            repository.git({kind, "--abort"});
            // After a sequence the abort moves HEAD back to the commit reported as the original;
            // after a single pick HEAD had never left it.
            EXPECT_EQ(repository.revParse("HEAD"), merged);
        }
    }
}

// Marker files Git could leave, written by hand, for the cases a real Git is hard to stop in.
class MarkerFolder {
public:
    // A name may contain folders, as "rebase-merge/end" does, and they are created first because a
    // stream creates the file but not its parents. Binary mode keeps line endings as given. The
    // stream is a temporary that closes at the end of the statement, so a read that follows sees
    // the whole file.
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories((folder_.path() / name).parent_path());
        std::ofstream(folder_.path() / name, std::ios::binary) << bytes;
    }
    std::optional<RepositoryOperationContext> read() const { return readOperationState(folder_.path()); }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    testing::TemporaryFolder folder_;
};

// Full object IDs in both lengths Git uses, 40 hexadecimal digits for SHA-1 and 64 for SHA-256, so
// the tables cover each.
const std::string idA(40, 'a');
const std::string idB(40, 'b');
const std::string idC(64, 'c');

TEST(GitOperationStateReaderTests, DecidesMergeTrustAndMarkerOrderFromTheFiles) {
    using Files = std::map<std::string, std::string>;
    // One row of the table. An empty kind means that no context at all is expected. The reason and
    // the head count are compared for merges only, so rows of other kinds leave them empty and 0.
    struct Case {
        std::string name;
        Files files;
        std::optional<RepositoryOperationKind> kind;
        std::optional<std::string_view> reason;
        std::optional<std::string> target;
        std::size_t headCount = 0;
    };
    const std::string onMain = "ref: refs/heads/main\n";
    // A merge has no unsupported reason only with one head, HEAD on a branch and an ORIG_HEAD;
    // without one of the last two it still reports its target. Two heads leave no single target. A
    // MERGE_HEAD without a full ID is still a merge, with no heads and the malformed reason. For
    // picks, a marker that holds no ID counts as absent, so "garbage" gives way to REVERT_HEAD.
    // Forty letters "B" after a blank equal idB: blanks are trimmed and case is lowered.
    const std::vector<Case> cases = {
        {"one head on a branch",
         {{"HEAD", onMain}, {"MERGE_HEAD", idA + "\n"}, {"ORIG_HEAD", idB}},
         RepositoryOperationKind::merge,
         std::nullopt,
         idA,
         1},
        {"detached HEAD",
         {{"HEAD", idB + "\n"}, {"MERGE_HEAD", idA + "\n"}, {"ORIG_HEAD", idB}},
         RepositoryOperationKind::merge,
         GitOperationStateReader::unavailableMergeDestinationMessage,
         idA,
         1},
        {"no ORIG_HEAD",
         {{"HEAD", onMain}, {"MERGE_HEAD", idA + "\n"}},
         RepositoryOperationKind::merge,
         GitOperationStateReader::unavailableMergeDestinationMessage,
         idA,
         1},
        {"two heads",
         {{"HEAD", onMain}, {"MERGE_HEAD", idA + "\n" + idB + "\n"}, {"ORIG_HEAD", idB}},
         RepositoryOperationKind::merge,
         GitOperationStateReader::multipleMergeHeadsMessage,
         std::nullopt,
         2},
        {"abbreviated head",
         {{"HEAD", onMain}, {"MERGE_HEAD", "abc1234\n"}, {"ORIG_HEAD", idB}},
         RepositoryOperationKind::merge,
         GitOperationStateReader::malformedMergeMessage,
         std::nullopt,
         0},
        {"oversized heads",
         {{"HEAD", onMain}, {"MERGE_HEAD", std::string(16'385, '\n')}},
         RepositoryOperationKind::merge,
         GitOperationStateReader::malformedMergeMessage,
         std::nullopt,
         0},
        {"empty heads",
         {{"HEAD", onMain}, {"MERGE_HEAD", ""}},
         RepositoryOperationKind::merge,
         GitOperationStateReader::malformedMergeMessage,
         std::nullopt,
         0},
        {"merge wins over cherry-pick",
         {{"MERGE_HEAD", idA}, {"CHERRY_PICK_HEAD", idB}},
         RepositoryOperationKind::merge,
         GitOperationStateReader::unavailableMergeDestinationMessage,
         idA,
         1},
        {"upper-case cherry-pick",
         {{"CHERRY_PICK_HEAD", " " + std::string(40, 'B') + "\n"}},
         RepositoryOperationKind::cherryPick,
         std::nullopt,
         idB,
         0},
        {"garbage cherry-pick falls through",
         {{"CHERRY_PICK_HEAD", "garbage"}, {"REVERT_HEAD", idC}},
         RepositoryOperationKind::revert,
         std::nullopt,
         idC,
         0},
        {"garbage only", {{"CHERRY_PICK_HEAD", "garbage"}}, std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MarkerFolder folder;
        for (const auto& [name, bytes] : testCase.files) {
            folder.write(name, bytes);
        }
        const auto context = folder.read();
        // A row whose kind is empty ends after this check. For the others, a missing context has
        // to stop the test before it is dereferenced.
        ASSERT_EQ(context.has_value(), testCase.kind.has_value());
        if (!context) {
            continue;
        }
        EXPECT_EQ(context->kind, *testCase.kind);
        EXPECT_EQ(context->targetObjectID, testCase.target ? objectID(*testCase.target) : std::nullopt);
        if (context->kind == RepositoryOperationKind::merge) {
            ASSERT_TRUE(context->merge.has_value());
            // The expected reason is turned into an optional string so that absence is compared
            // too: a supported merge must carry no reason, not an empty one.
            EXPECT_EQ(context->merge->unsupportedReason,
                      testCase.reason ? std::optional<std::string>(*testCase.reason) : std::nullopt);
            EXPECT_EQ(context->merge->headObjectIDs.size(), testCase.headCount);
        }
    }
}

// Each file stands alone: a value that cannot be read empties or replaces its own field and leaves
// the others intact. "three" is no number, so the step is empty, while the total is still 7.
TEST(GitOperationStateReaderTests, ReadsRebaseProgressAndFallbacksFileByFile) {
    MarkerFolder merge;
    merge.write("HEAD", "ref: refs/heads/main\n");
    merge.write("rebase-merge/msgnum", "three\n");
    merge.write("rebase-merge/end", "7\n");
    merge.write("rebase-merge/current-commit", idA + "\n");
    // This text is not a reference name, so the branch has to come from the HEAD file instead.
    merge.write("rebase-merge/head-name", "detached HEAD\n");
    // Blank lines before the subject are skipped, one ending in a carriage return included, but
    // the two spaces after the subject are kept.
    merge.write("rebase-merge/message", "\r\n\nSubject line  \nBody\n");
    const auto context = merge.read();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->step, std::nullopt);
    EXPECT_EQ(context->total, 7);
    EXPECT_EQ(context->currentCommitObjectID, objectID(idA));
    EXPECT_EQ(context->branchReference, reference("refs/heads/main"));
    EXPECT_EQ(context->currentCommitSubject, "Subject line  ");

    // The signs show how the numbers are read: "+2" gives 2, and "-1" is passed on as -1 and not
    // held to a range. When both commit files are present, original-commit wins over stopped-sha.
    MarkerFolder apply;
    apply.write("rebase-apply/next", "+2");
    apply.write("rebase-apply/last", "-1");
    apply.write("rebase-apply/original-commit", idA);
    apply.write("rebase-apply/stopped-sha", idB);
    const auto applied = apply.read();
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->step, 2);
    EXPECT_EQ(applied->total, -1);
    EXPECT_EQ(applied->currentCommitObjectID, objectID(idA));
}

TEST(GitOperationStateReaderTests, ReferenceFilesNeedTheReferenceOnTheSameLine) {
    // Spaces and a tab around the name are accepted, but a line break after "ref:" is not. The
    // other refusals are a name with "..", which Git forbids, a bare object ID, which has no
    // "ref:" before it, and the byte 0xFF, which cannot occur in UTF-8.
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"ref: refs/heads/main\n", "refs/heads/main"},
        {"  ref:\trefs/heads/main  \n", "refs/heads/main"},
        {"ref:\nrefs/heads/main", std::nullopt},
        {"ref: refs/heads/a..b\n", std::nullopt},
        {idA + "\n", std::nullopt},
        {"ref: refs/heads/caf\xff\n", std::nullopt},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes);
        MarkerFolder folder;
        folder.write("HEAD", bytes);
        // Called directly because a folder that holds just HEAD has no operation marker, so
        // readOperationState would give no context to look into.
        EXPECT_EQ(GitOperationStateReader::readReferenceFile(folder.path() / "HEAD"),
                  expected ? reference(*expected) : std::nullopt);
    }
}

} // namespace git_operation_state_reader_tests
} // namespace vandrel
