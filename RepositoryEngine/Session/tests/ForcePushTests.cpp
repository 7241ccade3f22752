#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace vandrel {
namespace force_push_tests {

using namespace session_testing;
using testing::TemporaryRepository;

constexpr std::string_view notOnRemote = "The remote does not contain the reviewed local commit. No retry "
                                         "was made. Review the remote state before "
                                         "trying again.";

GitReferenceName reference(std::string_view text) {
    return GitReferenceName::make(text).value();
}

GitObjectID objectID(std::string text) {
    return GitObjectID{std::move(text)};
}

PushTarget mainTarget() {
    return PushTarget{.localReference = reference("refs/heads/main"),
                      .remoteBranch = RemoteBranchTarget{.remote = GitRemoteName::make("origin").value(),
                                                         .branch = GitBranchName::make("main").value()}};
}

// A GitCommandFailure without exit status reported against the references read; its message.
std::string refusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, GitRequest::references());
        EXPECT_FALSE(failure.exitCode.has_value());
        return failure.message;
    }
    ADD_FAILURE() << "no refusal";
    return {};
}

// "main" tracks "main" of the bare remote "origin"; the remote holds a commit that local "main" was
// rewritten without, so only a force push publishes the local commit.
struct ForcePushFixture {
    std::unique_ptr<RepositoryMutationCoordinator> coordinator;
    std::shared_ptr<InMemoryOperationJournal> journal;
    SessionFixture opened;
    TemporaryRepository origin;
    GitObjectID remoteCommit;
    GitObjectID localCommit;

    static ForcePushFixture make() {
        auto coordinator = std::make_unique<RepositoryMutationCoordinator>();
        auto journal = std::make_shared<InMemoryOperationJournal>(100);
        SessionFixture opened = openSession({.journal = journal, .mutationCoordinator = coordinator.get()});
        TemporaryRepository& repository = opened.repository;
        TemporaryRepository origin = repository.makeBareRemote("origin");
        const GitObjectID remoteCommit =
            objectID(repository.commitFile("file.txt", "remote\n", "Remote side"));
        repository.git({"push", "--quiet", "origin", "main"});
        repository.git({"reset", "--quiet", "--hard", "HEAD~1"});
        const GitObjectID localCommit = objectID(repository.commitFile("file.txt", "local\n", "Local side"));
        return ForcePushFixture{.coordinator = std::move(coordinator),
                                .journal = journal,
                                .opened = std::move(opened),
                                .origin = std::move(origin),
                                .remoteCommit = remoteCommit,
                                .localCommit = localCommit};
    }

    TemporaryRepository& repository() { return opened.repository; }
    RepositorySession& session() { return *opened.session; }
    GatedExecutor& executor() { return *opened.executor; }

    ForcePushTarget review() { return session().reviewForcePush(mainTarget(), localCommit); }
    GitObjectID remoteMain() const { return objectID(origin.revParse("refs/heads/main")); }

    // Another clone publishes a commit on top of the remote's "main"; returns it.
    GitObjectID advanceRemoteFromAnotherClone() const {
        TemporaryRepository other = TemporaryRepository::create();
        other.git({"fetch", "--quiet", origin.path().string(), "main"});
        other.git({"reset", "--quiet", "--hard", "FETCH_HEAD"});
        const std::string commit = other.commitFile("other.txt", "other\n", "Another clone");
        other.git({"push", "--quiet", origin.path().string(), "HEAD:refs/heads/main"});
        return objectID(commit);
    }

    std::vector<RepositoryActivityRecord> records() const {
        return journal->activityPage({}, std::nullopt, 100).records;
    }
};

TEST(ForcePushTests, ReviewFreezesTheDestinationAndTheRemoteCommit) {
    ForcePushFixture fixture = ForcePushFixture::make();
    const ForcePushTarget target = fixture.review();
    EXPECT_EQ(target.pushTarget, mainTarget());
    EXPECT_EQ(target.localObjectID, fixture.localCommit);
    EXPECT_EQ(target.expectedRemoteObjectID, fixture.remoteCommit);
    EXPECT_EQ(target.destination, (TagPushDestination{.remote = GitRemoteName::make("origin").value(),
                                                      .url = fixture.origin.path().string()}));
    EXPECT_EQ(target.canonicalRepositoryPath,
              std::filesystem::canonical(fixture.repository().path()).string());
    EXPECT_EQ(target.configurationToken.size(), 64u);
    EXPECT_TRUE(fixture.records().empty());
}

TEST(ForcePushTests, ReviewRefusesAMissingRemoteBranchOrSettingsChangedWhileAskingTheRemote) {
    ForcePushFixture fixture = ForcePushFixture::make();
    fixture.origin.git({"update-ref", "-d", "refs/heads/main"});
    EXPECT_EQ(refusalOf([&] { (void)fixture.review(); }),
              "The remote branch does not exist. Use Publish instead of Force Push.");

    fixture.repository().git({"push", "--quiet", "origin", "main"});
    fixture.executor().holdWhen([](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::forcePushRemoteObjectID;
    });
    auto review = std::async(std::launch::async, [&] { return fixture.review(); });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    fixture.repository().git({"config", "push.default", "upstream"});
    fixture.executor().release();
    EXPECT_EQ(refusalOf([&] { (void)review.get(); }),
              "The branch or push configuration changed while checking the remote. Review Force Push again.");
}

TEST(ForcePushTests, PublishesTheReviewedCommitAloneAndRecordsIt) {
    ForcePushFixture fixture = ForcePushFixture::make();
    // An annotated tag on the pushed commit stays local, whatever the configuration says.
    fixture.repository().createTag("v1", "HEAD", "Release 1\n");
    fixture.repository().git({"config", "push.followTags", "true"});
    const ForcePushTarget target = fixture.review();

    EXPECT_EQ(fixture.session().executeForcePush(target), ForcePushResult::published());
    EXPECT_EQ(fixture.remoteMain(), fixture.localCommit);
    // Pushed to the remote's address, yet the remote-tracking branch names what the remote now holds.
    EXPECT_EQ(objectID(fixture.repository().revParse("refs/remotes/origin/main")), fixture.localCommit);
    EXPECT_FALSE(fixture.origin.tryGit({"rev-parse", "--verify", "--quiet", "refs/tags/v1"}).succeeded());
    const std::vector<RepositoryActivityRecord> records = fixture.records();
    ASSERT_EQ(records.size(), 1u);
    const RepositoryActivityRecord& record = records.front();
    EXPECT_EQ(record.kind, RepositoryActivityKind::push);
    EXPECT_EQ(record.source, RepositoryActivitySource::user);
    EXPECT_EQ(record.subject, ActivitySubject::make("Force Push with Lease", "origin:refs/heads/main"));
    EXPECT_EQ(record.outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(record.diagnostics, std::nullopt);
    EXPECT_EQ(record.beforeObjectID, fixture.remoteCommit);
    EXPECT_EQ(record.afterObjectID, fixture.localCommit);
    EXPECT_EQ(record.referenceName, reference("refs/heads/main"));
    EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    EXPECT_TRUE(fixture.session().inspect().reviewedWorkflowTaskCounts.empty());
}

// The review belongs to the real folder; but Git was handed the folders as the linked session names
// them, so the configuration it read names its files through the link, and the push asks for a new
// review instead of refusing the review as another repository's.
TEST(ForcePushTests, ReviewMadeThroughASymbolicLinkBelongsToTheRealFolder) {
    ForcePushFixture fixture = ForcePushFixture::make();
    const std::filesystem::path link = fixture.repository().temporaryFolder() / "linked";
    std::filesystem::create_directory_symlink(fixture.repository().path(), link);
    const std::shared_ptr<RepositorySession> linked =
        RepositorySession::make(urlOf(link), systemGitBackend(),
                                {.executor = fixture.opened.executor,
                                 .journal = fixture.journal,
                                 .mutationCoordinator = fixture.coordinator.get()});
    const ForcePushTarget target = linked->reviewForcePush(mainTarget(), fixture.localCommit);
    linked->close();
    EXPECT_EQ(refusalOf([&] { (void)fixture.session().executeForcePush(target); }),
              "The push destination or configuration changed. Review Force Push again; nothing was sent.");
}

TEST(ForcePushTests, RefusesWithoutRecordOrPushWhenTheReviewNoLongerHolds) {
    struct Case {
        std::string name;
        std::function<void(ForcePushFixture&, ForcePushTarget&)> change;
        std::string refusal;
        // Someone else's push, not a changed request: Git was not asked and did not fail.
        bool reviewChanged = false;
    };
    const std::string otherRepository = "This Force Push review does not belong to the current repository.";
    const std::vector<Case> cases = {
        {"review of another repository",
         [](ForcePushFixture&, ForcePushTarget& target) { target.canonicalRepositoryPath += "-other"; },
         otherRepository},
        {"abbreviated remote commit",
         [](ForcePushFixture&, ForcePushTarget& target) {
             target.expectedRemoteObjectID.rawValue = target.expectedRemoteObjectID.rawValue.substr(0, 12);
         },
         otherRepository},
        {"configuration changed",
         [](ForcePushFixture& fixture, ForcePushTarget&) {
             fixture.repository().git({"config", "push.default", "upstream"});
         },
         "The push destination or configuration changed. Review Force Push again; nothing was sent."},
        {"local branch moved",
         [](ForcePushFixture& fixture, ForcePushTarget&) { fixture.repository().commitEmpty("Later"); },
         "The checked-out branch or its commit changed. Review Force Push again; nothing was sent."},
        {"remote moved by another clone",
         [](ForcePushFixture& fixture, ForcePushTarget&) { (void)fixture.advanceRemoteFromAnotherClone(); },
         "The remote branch changed after review. Force Push was not attempted; review the new remote commit "
         "first.",
         true},
        {"remote branch deleted",
         [](ForcePushFixture& fixture, ForcePushTarget&) {
             fixture.origin.git({"update-ref", "-d", "refs/heads/main"});
         },
         "The remote branch changed after review. Force Push was not attempted; review the new remote commit "
         "first.",
         true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ForcePushFixture fixture = ForcePushFixture::make();
        ForcePushTarget target = fixture.review();
        testCase.change(fixture, target);
        std::exception_ptr thrown;
        try {
            (void)fixture.session().executeForcePush(target);
        } catch (...) {
            thrown = std::current_exception();
        }
        ASSERT_TRUE(thrown);
        EXPECT_EQ(refusalOf([&] { std::rethrow_exception(thrown); }), testCase.refusal);
        bool reviewChanged = false;
        try {
            std::rethrow_exception(thrown);
        } catch (const ReviewChangedRefusal&) {
            reviewChanged = true;
        } catch (...) {
        }
        EXPECT_EQ(reviewChanged, testCase.reviewChanged);
        EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
        EXPECT_TRUE(fixture.records().empty());
        EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    }
}

TEST(ForcePushTests, SettingsChangedAfterTheRemoteCheckFailTheRecordedPreflight) {
    ForcePushFixture fixture = ForcePushFixture::make();
    const ForcePushTarget target = fixture.review();
    fixture.executor().holdWhen([](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::forcePushRemoteObjectID;
    });
    auto push = std::async(std::launch::async, [&] { return fixture.session().executeForcePush(target); });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    fixture.repository().git({"config", "push.default", "upstream"});
    fixture.executor().release();

    EXPECT_EQ(refusalOf([&] { (void)push.get(); }),
              "The push destination or configuration changed. Review Force Push again; nothing was sent.");
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
    const std::vector<RepositoryActivityRecord> records = fixture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().outcome, RepositoryActivityOutcome::failed);
    EXPECT_EQ(records.front().diagnostics,
              "Force Push preflight rejected the changed repository; nothing was sent.");
    EXPECT_EQ(fixture.remoteMain(), fixture.remoteCommit);
}

TEST(ForcePushTests, LeaseFailsWhenTheRemoteMovesRightBeforeThePush) {
    ForcePushFixture fixture = ForcePushFixture::make();
    const ForcePushTarget target = fixture.review();
    fixture.executor().holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::command; });
    auto push = std::async(std::launch::async, [&] { return fixture.session().executeForcePush(target); });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    const GitObjectID moved = fixture.advanceRemoteFromAnotherClone();
    fixture.executor().release();

    const std::string message = refusalOf([&] { (void)push.get(); });
    EXPECT_EQ(message.substr(0, notOnRemote.size() + 1), std::string(notOnRemote) + " ");
    EXPECT_GT(message.size(), notOnRemote.size() + 1);
    EXPECT_EQ(fixture.remoteMain(), moved);
    const std::vector<RepositoryActivityRecord> records = fixture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().outcome, RepositoryActivityOutcome::failed);
    EXPECT_EQ(records.front().diagnostics,
              "Force Push was not confirmed. Review the remote before retrying.");
    EXPECT_EQ(records.front().afterObjectID, std::nullopt);
}

TEST(ForcePushTests, AFailedPushIsJudgedByWhatTheRemoteHoldsAfterwards) {
    struct Case {
        std::string name;
        std::function<void(ForcePushFixture&)> setUp;
        std::string message;
        bool remoteHoldsLocalCommit;
    };
    const std::vector<Case> cases = {
        {"Git killed after the remote took the commit",
         [](ForcePushFixture& fixture) { killPushOnceRemoteReceived(fixture.repository(), fixture.origin); },
         "The remote contains the reviewed commit, but Git reported a Force Push failure. Inspect the "
         "command "
         "error and remote before starting a new review; Vandrel will not retry automatically.",
         true},
        {"remote gone after the push",
         [](ForcePushFixture& fixture) {
             installHook(fixture.repository().gitDirectory(), "pre-push",
                         "mv \"$2\" \"$2.gone\"\ncat > /dev/null\nexit 1");
         },
         "Force Push could not be confirmed. Check the remote branch before starting a new review; Vandrel "
         "will not retry automatically.",
         false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ForcePushFixture fixture = ForcePushFixture::make();
        const ForcePushTarget target = fixture.review();
        testCase.setUp(fixture);
        EXPECT_EQ(fixture.session().executeForcePush(target), ForcePushResult::unconfirmed(testCase.message));
        EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 1u);
        const std::vector<RepositoryActivityRecord> records = fixture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().outcome, RepositoryActivityOutcome::interrupted);
        EXPECT_EQ(records.front().diagnostics, testCase.message);
        EXPECT_EQ(records.front().afterObjectID,
                  testCase.remoteHoldsLocalCommit ? std::optional(fixture.localCommit) : std::nullopt);
        if (testCase.remoteHoldsLocalCommit) {
            EXPECT_EQ(fixture.remoteMain(), fixture.localCommit);
        }
    }
}

TEST(ForcePushTests, RejectedPushReportsGitsRedactedReason) {
    ForcePushFixture fixture = ForcePushFixture::make();
    const ForcePushTarget target = fixture.review();
    installHook(fixture.repository().gitDirectory(), "pre-push",
                "echo 'denied for https://user:secret@example.com/x' >&2\nexit 1");
    const std::string message = refusalOf([&] { (void)fixture.session().executeForcePush(target); });
    EXPECT_EQ(message.substr(0, notOnRemote.size() + 1), std::string(notOnRemote) + " ");
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    EXPECT_EQ(fixture.remoteMain(), fixture.remoteCommit);
    // Refused: the remote-tracking branch keeps the remote commit it named before.
    EXPECT_EQ(objectID(fixture.repository().revParse("refs/remotes/origin/main")), fixture.remoteCommit);
    ASSERT_EQ(fixture.records().size(), 1u);
    EXPECT_EQ(fixture.records().front().outcome, RepositoryActivityOutcome::failed);
}

} // namespace force_push_tests
} // namespace vandrel
