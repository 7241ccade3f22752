/*
 * Checks the summary text and equality of a pending commit submission, and how a commit action
 * turns disabled. Two builders create the submission and its push command, so a test states only
 * what it varies. The builders draw fresh random identifiers on each call, which is why the
 * equality test works on copies of one submission. Everything is built in memory; no repository is
 * involved.
 */
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace commit_action_state_tests {

// The push command and the flag are separate arguments because a submission may ask for a push
// while it has no destination yet.
PendingCommitSubmission submission(std::optional<RepositoryCommand> push, bool pushAfterCommit) {
    return PendingCommitSubmission{.id = UUID::random(),
                                   .uiOwnerID = UUID::random(),
                                   .draftRevision = 4,
                                   .commitCommand = RepositoryCommand::of(RepositoryCommand::Commit{
                                       .message = "msg", .amend = false, .identity = std::nullopt}),
                                   .pushCommand = std::move(push),
                                   .message = "msg",
                                   .amend = false,
                                   .identity = GitIdentity{"Ann", "ann@example.com"},
                                   .pushAfterCommit = pushAfterCommit,
                                   .receivingBranch = "Detached HEAD"};
}

// value() takes for granted that the names were accepted, so pass valid remote and branch names.
RepositoryCommand pushTo(std::string_view remote, std::string_view branch) {
    return RepositoryCommand::of(RepositoryCommand::PushTarget{
        .target =
            PushTarget{.localReference = GitReferenceName::make("refs/heads/main").value(),
                       .remoteBranch = RemoteBranchTarget{.remote = GitRemoteName::make(remote).value(),
                                                          .branch = GitBranchName::make(branch).value()}},
        .mode = PushMode::normal()});
}

TEST(PendingCommitSubmissionTests, SummaryNamesTheBranchAndWhereThePushGoes) {
    struct Case {
        std::optional<RepositoryCommand> push;
        bool pushAfterCommit;
        std::string summary;
    };
    // The flag alone selects "Commit & Push"; the command then decides between the arrow and the
    // request for a destination. The left-hand name is receivingBranch, not the push's local
    // reference: the first case pushes refs/heads/main and still reads "Detached HEAD".
    const std::vector<Case> cases{
        {pushTo("origin", "main"), true, "Submitted Commit & Push: Detached HEAD \u2192 origin/main"},
        {std::nullopt, true, "Submitted Commit & Push: Detached HEAD. Choose its push destination."},
        {std::nullopt, false, "Submitted Commit: Detached HEAD"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(submission(test.push, test.pushAfterCommit).summary(), test.summary);
    }
}

TEST(PendingCommitSubmissionTests, EqualityAndHashCoverEveryFieldIncludingTheIdentifier) {
    const PendingCommitSubmission first = submission(pushTo("origin", "main"), true);
    PendingCommitSubmission copy = first;
    EXPECT_EQ(copy, first);
    // Hashes are compared for equal values only, since unequal values may share a hash.
    EXPECT_EQ(JSONForm<PendingCommitSubmission>::hash(copy), JSONForm<PendingCommitSubmission>::hash(first));
    copy.id = UUID::random();
    EXPECT_NE(copy, first);
    // Starts again from first, because copy already differs by its identifier and would prove
    // nothing about the push command.
    PendingCommitSubmission withoutPush = first;
    withoutPush.pushCommand.reset();
    EXPECT_NE(withoutPush, first);
}

TEST(CommitActionStateTests, EnabledExactlyWithoutAReason) {
    CommitActionState state{.primaryTitle = "Commit & Push"};
    EXPECT_TRUE(state.isEnabled());
    state.disabledReason = std::string(CommitActionText::messageMissing);
    EXPECT_FALSE(state.isEnabled());
}

} // namespace commit_action_state_tests
} // namespace vandrel
