/*
 * Exercises the snapshot of repository facts that branch deletion relies on, and the fingerprint
 * computed from it. The fixture prepares a real repository with a linked worktree and opens a
 * session whose Git runs pass through a gated executor. The tests change the repository behind the
 * session's back and compare fingerprints from fresh reads, or check that a read is refused.
 */
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace branch_deletion_state_tests {

using namespace session_testing;

// Returns the message of a GitCommandFailure, and a fixed text when nothing was thrown, so a
// missing refusal shows up as an unequal string. Exceptions of other types pass through and fail
// the test.
std::string failureMessage(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const GitCommandFailure& failure) {
        return failure.message;
    }
    return "(no failure)";
}

// A repository on "main" with branch "side" checked out in a linked worktree and "topic" one commit
// ahead of "main".
struct LinkedWorktreeFixture {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    std::filesystem::path linked;
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;

    LinkedWorktreeFixture() {
        repository.commitFile("README", "first\n", "First");
        linked = repository.addWorktree("linked", "side");
        repository.git({"branch", "topic"});
        moveTopic("Topic");
        // The executor is created after the repository is set up, and the fixture's own commands
        // do not use it, so its run count covers the session alone.
        executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        session = openSessionOn(repository, executor);
    }

    void moveTopic(const std::string& message) {
        // Reusing main's tree makes a commit without touching the index or a working tree. The
        // message differs between calls, so the new commit has another ID and the reference really
        // moves. The cut at the first newline drops the one Git prints after the ID.
        const std::string tree = repository.revParse("main^{tree}");
        const std::string commit = repository.git({"commit-tree", tree, "-p", "main", "-m", message});
        repository.git({"update-ref", "refs/heads/topic", commit.substr(0, commit.find('\n'))});
    }

    std::string token() { return session->readBranchDeletionState().fingerprint(); }
};

TEST(BranchDeletionStateTests, TokenIsStableForAnUnchangedRepositoryAndFollowsEveryFact) {
    LinkedWorktreeFixture fixture;
    const BranchDeletionState first = fixture.session->readBranchDeletionState();
    const std::string token = first.fingerprint();
    ASSERT_EQ(token.size(), 64U);
    EXPECT_TRUE(std::all_of(token.begin(), token.end(),
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    EXPECT_EQ(fixture.token(), token);
    EXPECT_TRUE(
        std::is_sorted(first.references.begin(), first.references.end(),
                       [](const GitReference& a, const GitReference& b) { return a.fullName < b.fullName; }));
    // One reservation for the main worktree and one for the linked one, ordered by path.
    ASSERT_EQ(first.reservations.size(), 2U);
    EXPECT_LT(first.reservations[0].worktree.path, first.reservations[1].worktree.path);

    struct Change {
        std::string name;
        std::function<void()> apply;
    };
    testing::TemporaryRepository& repository = fixture.repository;
    const std::vector<Change> changes{
        {"moved reference", [&] { fixture.moveTopic("Moved"); }},
        {"added configuration entries",
         [&] {
             repository.git({"config", "review.first", "1"});
             repository.git({"config", "review.second", "2"});
         }},
        {"reordered configuration entries",
         [&] {
             // Removing and adding the entry again writes it after review.second: the same two
             // entries in another order, which must still change the fingerprint.
             repository.git({"config", "--unset", "review.first"});
             repository.git({"config", "review.first", "1"});
         }},
        {"new worktree", [&] { (void)repository.addWorktree("third", "third"); }},
        {"merge started in another worktree",
         [&] {
             // The branch side could be fast-forwarded to topic, which would leave no merge in
             // progress. With --no-ff and --no-commit Git stops before committing, and the
             // worktree keeps its merge state.
             repository.git({"-C", fixture.linked.string(), "merge", "--no-ff", "--no-commit", "topic"});
         }},
    };
    // Each change is compared with the state just before it, since the changes add up. The second
    // read after every change shows that the new fingerprint is stable too.
    std::string previous = token;
    for (const Change& change : changes) {
        change.apply();
        const std::string now = fixture.token();
        EXPECT_NE(now, previous) << change.name;
        EXPECT_EQ(fixture.token(), now) << change.name;
        previous = now;
    }
    const BranchDeletionState last = fixture.session->readBranchDeletionState();
    // The unfinished merge in the linked worktree must appear as an operation marker on a
    // reservation, not merely as a different fingerprint.
    EXPECT_TRUE(std::any_of(last.reservations.begin(), last.reservations.end(),
                            [](const RepositoryGitLayout::Reservations& reservation) {
                                return !reservation.operationMarkers.empty();
                            }));
}

TEST(BranchDeletionStateTests, FingerprintKeepsTheOrderOfReferences) {
    LinkedWorktreeFixture fixture;
    BranchDeletionState state = fixture.session->readBranchDeletionState();
    ASSERT_GE(state.references.size(), 2U);
    const std::string token = state.fingerprint();
    // The same facts in another order give another fingerprint, so a reader has to deliver the
    // references in a fixed order for two reads to compare equal.
    std::swap(state.references[0], state.references[1]);
    EXPECT_NE(state.fingerprint(), token);
}

TEST(BranchDeletionStateTests, LinkedWorktreeFolderDeletedWithoutPruningRefusesTheRead) {
    LinkedWorktreeFixture fixture;
    // Deleting the folder by hand leaves Git's record of the worktree behind, because no prune has
    // run.
    std::filesystem::remove_all(fixture.linked);
    EXPECT_EQ(failureMessage([&] { (void)fixture.session->readBranchDeletionState(); }),
              RepositorySession::staleWorktreeMetadataMessage);
}

TEST(BranchDeletionStateTests, ClosedSessionReadsNothing) {
    LinkedWorktreeFixture fixture;
    fixture.session->close();
    EXPECT_THROW((void)fixture.session->readBranchDeletionState(), CancellationError);
    // Zero runs shows that the refusal comes before any Git command is started.
    EXPECT_EQ(fixture.executor->totalRunCount(), 0U);
}

} // namespace branch_deletion_state_tests
} // namespace vandrel
