#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_store_commit_tests {

using namespace store_testing;
using testing::eventually;

std::optional<std::string> reasonOf(const RepositoryStore& store) {
    return store.commitActionState().disabledReason;
}

std::string text(std::string_view sentence) {
    return std::string(sentence);
}

class RepositoryStoreCommitTests : public RepositoryActionTests {
protected:
    RepositoryStoreCommitTests() { repository_.commitFile("a.txt", "one\n", "first"); }

    // Stages a change and waits until the window shows it staged.
    void stageChange(RepositoryStore& store, std::string_view path = "a.txt") {
        repository_.writeFile(path, "changed\n");
        repository_.stage({std::string(path)});
        refreshed(store);
        ASSERT_FALSE(store.snapshot().status.stagedChanges().empty());
    }

    // The message exactly as the commit object stores it.
    std::string headMessage() const {
        const std::string object = git({"cat-file", "commit", "HEAD"});
        return object.substr(object.find("\n\n") + 2);
    }
};

TEST_F(RepositoryStoreCommitTests, ReasonsFollowTheirOrderAndTheTitleFollowsPushAfterCommit) {
    auto unstarted = RepositoryStore::make(configuration());
    EXPECT_EQ(reasonOf(*unstarted), text(CommitActionText::statusLoading));
    EXPECT_EQ(unstarted->commitActionState().receivingBranch, "Current branch");

    auto store = startedStore();
    EXPECT_EQ(reasonOf(*store), text(CommitActionText::nothingStaged));
    stageChange(*store);
    EXPECT_EQ(store->commitActionState().stagedCount, 1);
    EXPECT_EQ(reasonOf(*store), text(CommitActionText::messageMissing));
    store->setCommitMessage(" \n\t\n ");
    EXPECT_EQ(reasonOf(*store), text(CommitActionText::messageMissing));
    store->setCommitMessage("msg");
    EXPECT_EQ(reasonOf(*store), std::nullopt);

    operations_->mergePresented = true;
    EXPECT_EQ(reasonOf(*store), text(CommitActionText::repositoryActionOpen));
    operations_->performing = true;
    EXPECT_EQ(reasonOf(*store), text(CommitActionText::operationRunning));
    operations_->performing = operations_->mergePresented = false;

    store->setPushAfterCommit(true);
    const CommitActionState state = store->commitActionState();
    EXPECT_EQ(state.primaryTitle, "Commit & Push");
    EXPECT_EQ(state.receivingBranch, store->snapshot().status.branch.headName);
    EXPECT_FALSE(state.isSubmitting);

    store->close();
    EXPECT_EQ(reasonOf(*store), text(CommitActionText::windowClosed));
    EXPECT_EQ(store->commitActionState().primaryTitle, "Commit & Push");
}

// In a rebase stopped on a conflict, the conflicted file is no staged change: the count beside the
// message is the Staged list's.
TEST_F(RepositoryStoreCommitTests, TheStagedCountLeavesOutConflictedFiles) {
    git({"checkout", "-q", "-b", "topic"});
    repository_.commitFile("a.txt", "topic\n", "topic");
    git({"checkout", "-q", "-"});
    repository_.commitFile("a.txt", "base\n", "base");
    git({"checkout", "-q", "topic"});
    ASSERT_FALSE(repository_.tryGit({"rebase", "-"}).succeeded());
    auto store = startedStore();
    ASSERT_TRUE(eventually([&] { return !store->snapshot().status.conflicts().empty(); }));
    EXPECT_EQ(store->commitActionState().stagedCount, 0);
    stageChange(*store, "b.txt");
    EXPECT_EQ(store->commitActionState().stagedCount, 1);
}

TEST_F(RepositoryStoreCommitTests, WithoutAConfiguredIdentityOnlyAnOverrideAllowsTheCommit) {
    git({"config", "--unset", "user.name"});
    auto store = startedStore();
    stageChange(*store);
    store->setCommitMessage("msg");
    EXPECT_EQ(store->configuredIdentity(), std::nullopt);
    EXPECT_EQ(reasonOf(*store), text(CommitActionText::identityMissing));

    store->setCommitIdentityOverride(GitIdentity::make(" Ann ", "ann@example.com"));
    EXPECT_EQ(reasonOf(*store), std::nullopt);
    ASSERT_EQ(store->commitIdentityOverride(), (GitIdentity{"Ann", "ann@example.com"}));
    store->submitCommit();
    ASSERT_NE(store->pendingCommitSubmission(), nullptr);
    EXPECT_EQ(store->pendingCommitSubmission()->identity, (GitIdentity{"Ann", "ann@example.com"}));
    ASSERT_TRUE(eventually([&] { return store->pendingCommitSubmission() == nullptr; }));
    EXPECT_EQ(headMessage(), "msg\n");
    EXPECT_EQ(store->commitIdentityOverride(), std::nullopt);
}

TEST_F(RepositoryStoreCommitTests, CommitsTheTrimmedMessageAndEmptiesTheUneditedDraft) {
    auto store = startedStore();
    stageChange(*store);
    store->setCommitMessage("  msg \n");
    store->setAmend(false);
    store->setPushAfterCommit(false);
    const std::uint64_t revision = store->commitDraftRevision();

    store->submitCommit();
    ASSERT_NE(store->pendingCommitSubmission(), nullptr);
    EXPECT_EQ(store->pendingCommitSubmission()->message, "msg");
    EXPECT_TRUE(store->isBusy());
    const CommitActionState running = store->commitActionState();
    EXPECT_EQ(running.disabledReason, text(CommitActionText::submissionRunning));
    EXPECT_EQ(running.submittedSummary, "Submitted Commit: " + running.receivingBranch);

    ASSERT_TRUE(eventually([&] { return store->pendingCommitSubmission() == nullptr; }));
    EXPECT_EQ(headMessage(), "msg\n");
    EXPECT_EQ(store->commitMessage(), "");
    EXPECT_EQ(store->commitDraftRevision(), revision + 1);
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

TEST_F(RepositoryStoreCommitTests, ADraftEditedWhileTheCommitRunsIsKept) {
    auto store = startedStore();
    stageChange(*store);
    store->setCommitMessage("first draft");
    store->submitCommit();
    store->setCommitMessage("next draft");
    store->setAmend(true);

    ASSERT_TRUE(eventually([&] { return store->pendingCommitSubmission() == nullptr; }));
    EXPECT_EQ(headMessage(), "first draft\n");
    EXPECT_EQ(store->commitMessage(), "next draft");
    EXPECT_TRUE(store->amend());
}

TEST_F(RepositoryStoreCommitTests, AmendCommitsTheEditorsTextInPlaceOfTheLastCommit) {
    auto store = startedStore();
    const std::string count = git({"rev-list", "--count", "HEAD"});
    stageChange(*store);
    store->setAmend(true);
    store->setCommitMessage("amended");
    store->submitCommit();
    ASSERT_TRUE(eventually([&] { return store->pendingCommitSubmission() == nullptr; }));
    EXPECT_EQ(headMessage(), "amended\n");
    EXPECT_EQ(git({"rev-list", "--count", "HEAD"}), count);
    EXPECT_FALSE(store->amend());
}

TEST_F(RepositoryStoreCommitTests, AFailedCommitShowsItsMessageAndKeepsTheDraft) {
    const std::filesystem::path hook = repository_.gitDirectory() / "hooks" / "pre-commit";
    std::filesystem::create_directories(hook.parent_path());
    std::ofstream(hook) << "#!/bin/sh\necho refused by hook >&2\nexit 1\n";
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
    auto store = startedStore();
    stageChange(*store);
    store->setCommitMessage("msg");
    store->submitCommit();
    ASSERT_TRUE(eventually([&] { return store->pendingCommitSubmission() == nullptr; }));
    ASSERT_TRUE(store->errorMessage());
    EXPECT_NE(store->errorMessage()->find("refused by hook"), std::string::npos) << *store->errorMessage();
    EXPECT_EQ(store->commitMessage(), "msg");
    EXPECT_FALSE(store->isLoading());
}

TEST_F(RepositoryStoreCommitTests, AStoppedMergeBlocksTheCommitAndSubmittingReportsWhy) {
    repository_.createBranch("topic");
    repository_.commitFile("a.txt", "ours\n", "ours");
    repository_.checkout("topic");
    repository_.commitFile("a.txt", "theirs\n", "theirs");
    repository_.checkout("main");
    static_cast<void>(repository_.tryGit({"merge", "topic"}));
    auto store = startedStore();
    ASSERT_TRUE(store->snapshot().operationContext);
    store->setCommitMessage("msg");
    EXPECT_EQ(reasonOf(*store), text(CommitActionText::completeMergeFirst));
    store->submitCommit();
    EXPECT_EQ(store->errorMessage(), text(CommitActionText::completeMergeFirst));
    EXPECT_EQ(store->pendingCommitSubmission(), nullptr);
}

TEST_F(RepositoryStoreCommitTests, CommitAndPushWithoutADestinationWaitsForItsReview) {
    auto store = startedStore();
    stageChange(*store);
    store->setCommitMessage("msg");
    store->setPushAfterCommit(true);

    store->submitCommit();
    ASSERT_NE(store->pendingCommitSubmission(), nullptr);
    EXPECT_EQ(store->pendingCommitSubmission()->pushCommand, std::nullopt);
    ASSERT_TRUE(sync_->draft);
    EXPECT_TRUE(std::holds_alternative<UpstreamDraftIntent::PublishAfterCommit>(sync_->draft->intent.value));
    EXPECT_EQ(store->pendingCommitUpstreamReviewID(), sync_->draft->id);
    const CommitActionState waiting = store->commitActionState();
    EXPECT_EQ(waiting.disabledReason, text(CommitActionText::confirmPushDestination));
    EXPECT_TRUE(waiting.submittedSummary->ends_with(". Choose its push destination."));

    // Nothing else runs while the commit waits: a checkout is refused at once and the commit still waits.
    repository_.createBranch("other");
    int finishes = 0;
    store->run(RepositoryCommand::checkout("other"),
               RepositoryStore::RunOptions{.onFinish = [&] { ++finishes; }});
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(store->isLoading());
    EXPECT_NE(store->pendingCommitSubmission(), nullptr);
    EXPECT_EQ(git({"branch", "--show-current"}), "main\n");
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "first\n");
}

TEST_F(RepositoryStoreCommitTests, FromThePaletteTheDestinationReviewShowsOnlyAfterTheWait) {
    auto store = startedStore();
    stageChange(*store);
    store->setCommitMessage("msg");
    store->setPushAfterCommit(true);

    store->submitCommit(RepositoryStore::palettePresentationDelay);
    EXPECT_EQ(sync_->draft, std::nullopt);
    ASSERT_TRUE(store->deferredCommitUpstreamReview());
    const UUID review = store->deferredCommitUpstreamReview()->id;
    scheduler_->advance(RepositoryStore::palettePresentationDelay - std::chrono::milliseconds{1});
    EXPECT_EQ(sync_->draft, std::nullopt);
    scheduler_->advance(std::chrono::milliseconds{1});
    ASSERT_TRUE(sync_->draft);
    EXPECT_EQ(sync_->draft->id, review);
    EXPECT_EQ(store->deferredCommitUpstreamReview(), std::nullopt);
}

TEST_F(RepositoryStoreCommitTests, CommitAndPushOnADetachedHeadIsRefused) {
    auto store = startedStore();
    stageChange(*store);
    git({"checkout", "--quiet", "--detach"});
    refreshed(*store);
    EXPECT_EQ(store->commitActionState().receivingBranch, "Detached HEAD");
    store->setCommitMessage("msg");
    store->setPushAfterCommit(true);
    store->submitCommit();
    EXPECT_EQ(store->pendingCommitSubmission(), nullptr);
    EXPECT_EQ(store->errorMessage(), text(CommitActionText::localBranchNeeded));
}

TEST_F(RepositoryStoreCommitTests, CommitAndPushPushesToTheBranchsDestination) {
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    auto store = startedStore();
    stageChange(*store);
    store->setCommitMessage("pushed");
    store->setPushAfterCommit(true);
    store->submitCommit();
    ASSERT_NE(store->pendingCommitSubmission(), nullptr);
    ASSERT_TRUE(store->pendingCommitSubmission()->pushCommand);
    EXPECT_EQ(store->commitActionState().submittedSummary,
              "Submitted Commit & Push: " + store->receivingBranchName() + " \u2192 origin/" +
                  store->receivingBranchName());
    ASSERT_TRUE(eventually([&] { return store->pendingCommitSubmission() == nullptr; }));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(remote.git({"log", "-1", "--format=%s"}), "pushed\n");
    EXPECT_TRUE(store->pushAfterCommit());
}

TEST_F(RepositoryStoreCommitTests, TheComposerExpansionIsSavedOnlyWhenItChanges) {
    std::vector<bool> saved;
    RepositoryStoreConfiguration withPersistence = configuration();
    withPersistence.persistCommitComposerExpanded = [&](bool expanded) { saved.push_back(expanded); };
    auto store = RepositoryStore::make(std::move(withPersistence));
    store->setCommitComposerExpanded(false);
    store->setCommitComposerExpanded(true);
    store->setCommitComposerExpanded(true);
    store->close();
    store->setCommitComposerExpanded(false);
    EXPECT_EQ(saved, std::vector<bool>{true});
}

} // namespace repository_store_commit_tests
} // namespace vandrel
