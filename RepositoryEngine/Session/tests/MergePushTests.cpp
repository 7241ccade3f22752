/*
 * Tests pushing a reviewed merge to a bare remote, from preview through plan and receipt to the
 * push itself. The order is fixed: the plan is made before the merge and captures the destination
 * and settings, the merge then moves HEAD, and pushMergedCommit checks plan and receipt against
 * the present state before it sends anything. Results are read from the returned value or refusal
 * message, the remote's own branch, the local remote-tracking branch and the journal. Run counts
 * on the fixture's executor show whether a push command was started at all.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace vandrel {
namespace merge_push_tests {

using namespace session_testing;
using testing::TemporaryRepository;

GitReferenceName reference(std::string_view text) {
    return GitReferenceName::make(text).value();
}

GitObjectID objectID(std::string text) {
    return GitObjectID{std::move(text)};
}

// Only the local side varies. The destination stays "main" on "origin", so a refusal for another
// local reference comes from that reference.
PushTarget pushTarget(std::string_view localReference = "refs/heads/main") {
    return PushTarget{.localReference = reference(localReference),
                      .remoteBranch = RemoteBranchTarget{.remote = GitRemoteName::make("origin").value(),
                                                         .branch = GitBranchName::make("main").value()}};
}

// A GitCommandFailure without exit status reported against `request`; its message.
std::string refusalOf(const std::function<void()>& call, const GitRequest& request) {
    try {
        call();
    } catch (const GitCommandFailure& failure) {
        // The request and the missing exit status set a refusal by the session apart from a git
        // process that failed.
        EXPECT_EQ(failure.request, request);
        EXPECT_FALSE(failure.exitCode.has_value());
        return failure.message;
    }
    // The call returned without throwing. The failure is non-fatal, and the empty result then
    // fails the caller's comparison too.
    ADD_FAILURE() << "no refusal";
    return {};
}

// "main" tracks "main" of the bare remote "origin"; "feature" and "main" each have a commit of their own
// since, so merging "feature" into "main" needs a merge commit. The preview is the session's own.
struct MergePushFixture {
    // The session gets a raw pointer to the coordinator. Holding it on the heap keeps that address
    // valid when it is moved into the fixture, and declaring it before "opened" means it is
    // destroyed after the session fixture.
    std::unique_ptr<RepositoryMutationCoordinator> coordinator;
    std::shared_ptr<InMemoryOperationJournal> journal;
    SessionFixture opened;
    TemporaryRepository origin;
    // The commit on the remote's "main" before either branch moves on. Tests compare with it to
    // show that nothing was pushed.
    GitObjectID publishedHEAD;
    MergePreview preview;

    static MergePushFixture make() {
        auto coordinator = std::make_unique<RepositoryMutationCoordinator>();
        auto journal = std::make_shared<InMemoryOperationJournal>(100);
        SessionFixture opened = openSession({.journal = journal, .mutationCoordinator = coordinator.get()});
        // Refers into the local "opened", so all work through it has to be done before "opened" is
        // moved into the result.
        TemporaryRepository& repository = opened.repository;
        TemporaryRepository origin = repository.makeBareRemote("origin");
        // Read before the commits below, while local "main" and the remote still agree.
        const GitObjectID publishedHEAD = objectID(repository.headObjectID());
        repository.createBranch("feature");
        repository.checkout("feature");
        repository.commitFile("feature.txt", "feature\n", "Feature");
        repository.checkout("main");
        repository.commitFile("main.txt", "main\n", "Main");
        // Read only after both branches have their commits and "main" is checked out again,
        // because the receipt built later takes its original HEAD and incoming commit from this
        // preview.
        MergePreview preview = opened.session->readMergePreview(reference("refs/heads/feature"), 10, 0);
        return MergePushFixture{.coordinator = std::move(coordinator),
                                .journal = journal,
                                .opened = std::move(opened),
                                .origin = std::move(origin),
                                .publishedHEAD = publishedHEAD,
                                .preview = std::move(preview)};
    }

    TemporaryRepository& repository() { return opened.repository; }
    RepositorySession& session() { return *opened.session; }
    GatedExecutor& executor() { return *opened.executor; }

    // Has to be called before mergeFor, which moves HEAD away from the state the preview
    // describes. It needs the remote branch to exist and is refused otherwise.
    MergePushPlan plan() { return session().prepareMergePushPlan(preview, pushTarget()); }

    // Merges as the reviewed preview describes and gives the receipt the verified merge yields.
    MergedCommitPushTarget mergeFor(const MergePushPlan& plan) {
        // Merges with git directly and not through the session, so the executor's command count
        // stays at zero until a push runs. "--no-ff" guarantees a merge commit.
        repository().git({"merge", "--quiet", "--no-ff", "-m", "Merge feature", "feature"});
        return MergedCommitPushTarget{
            .plan = plan,
            .receipt = MergeReceipt{.id = UUID::random(),
                                    .outcome = MergeReceiptOutcome::merged,
                                    .destinationReference = reference("refs/heads/main"),
                                    .incomingReference = reference("refs/heads/feature"),
                                    .incomingCommitObjectID = preview.target.incomingCommitObjectID,
                                    .originalHEAD = preview.target.expectedHEADObjectID,
                                    .resultingHEAD = objectID(repository().headObjectID())}};
    }

    // Asks the bare repository itself, whereas trackingMain reads the local copy of that branch.
    // The two can differ, and tests check them separately.
    GitObjectID remoteMain() const { return objectID(origin.revParse("refs/heads/main")); }
    GitObjectID trackingMain() const {
        return objectID(opened.repository.revParse("refs/remotes/origin/main"));
    }
    // The first line of `git status -sb`, as a user reads the branch against its upstream.
    std::string statusLine() const {
        const std::string status = opened.repository.git({"status", "-sb"});
        // If the output has no line end, find gives npos and the whole text is returned.
        return status.substr(0, status.find('\n'));
    }

    std::vector<RepositoryActivityRecord> records() const {
        return journal->activityPage({}, std::nullopt, 100).records;
    }

    // Git runs this hook after it has contacted the remote and before it sends anything; a
    // non-zero exit aborts the push. That lets a test act in the middle of a push.
    void installPrePushHook(std::string_view body) {
        const std::filesystem::path hook = repository().gitDirectory() / "hooks" / "pre-push";
        std::filesystem::create_directories(hook.parent_path());
        std::ofstream(hook) << "#!/bin/sh\n" << body << "\n";
        // Git skips a hook that is not executable, so the owner's execute permission has to be
        // added to the new file.
        std::filesystem::permissions(hook, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
};

TEST(MergePushTests, PushesTheMergedCommitAndRecordsItsActivity) {
    MergePushFixture fixture = MergePushFixture::make();
    const MergePushPlan plan = fixture.plan();
    EXPECT_EQ(plan.destination.url, fixture.origin.path().string());
    EXPECT_EQ(plan.configurationToken.size(), 64u);
    const MergedCommitPushTarget target = fixture.mergeFor(plan);

    // Three commits are unpublished: the one on "main", the one on "feature" and the merge commit.
    EXPECT_EQ(fixture.statusLine(), "## main...origin/main [ahead 3]");
    EXPECT_EQ(fixture.session().pushMergedCommit(target), MergePushResult::published());
    EXPECT_EQ(fixture.remoteMain(), target.receipt.resultingHEAD);
    // The push went to the remote's address, and the remote-tracking branch followed it all the same.
    EXPECT_EQ(fixture.trackingMain(), target.receipt.resultingHEAD);
    EXPECT_EQ(fixture.statusLine(), "## main...origin/main");
    const std::vector<RepositoryActivityRecord> records = fixture.records();
    ASSERT_EQ(records.size(), 1u);
    const RepositoryActivityRecord& record = records.front();
    EXPECT_EQ(record.kind, RepositoryActivityKind::push);
    EXPECT_EQ(record.source, RepositoryActivitySource::user);
    EXPECT_EQ(record.subject, ActivitySubject::make("Push Merged Commit", "origin:refs/heads/main"));
    EXPECT_EQ(record.outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(record.correlationID, std::nullopt);
    EXPECT_EQ(record.diagnostics, std::nullopt);
    // The record spans the move of the remote branch, from the commit it held before to the merge
    // commit, not the local HEAD before the merge.
    EXPECT_EQ(record.beforeObjectID, fixture.publishedHEAD);
    EXPECT_EQ(record.afterObjectID, target.receipt.resultingHEAD);
    EXPECT_EQ(record.referenceName, reference("refs/heads/main"));
    EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    EXPECT_EQ(fixture.session().inspect().mergePushTaskCount, 0u);

    // Check & Retry Push: the remote already holds the commit, so nothing is sent or recorded again; a
    // remote-tracking branch left behind catches up.
    fixture.repository().git(
        {"update-ref", "refs/remotes/origin/main", fixture.publishedHEAD.rawValue.str()});
    // Counted after the first push, so that an equal count after the retry proves that no further
    // push command ran.
    const std::size_t pushes = fixture.executor().runCount(GitRequest::Case::command);
    EXPECT_EQ(fixture.session().pushMergedCommit(target), MergePushResult::published());
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), pushes);
    EXPECT_EQ(fixture.records().size(), 1u);
    // Only the local remote-tracking branch was set back, so it is the one thing the retry had to
    // change.
    EXPECT_EQ(fixture.trackingMain(), target.receipt.resultingHEAD);
}

TEST(MergePushTests, RefusesBeforeGitWhenDestinationOrSettingsChangedSincePlanning) {
    // Each change runs against a fixture of its own, since an edited configuration would carry
    // over into the next case.
    const std::vector<std::pair<std::string, std::function<void(MergePushFixture&)>>> changes = {
        {"remote URL edited in the configuration file",
         [](MergePushFixture& fixture) {
             // A copy of the remote that a push would reach just as well.
             const std::filesystem::path copy = fixture.origin.temporaryFolder() / "moved.git";
             std::filesystem::copy(fixture.origin.path(), copy, std::filesystem::copy_options::recursive);
             const std::filesystem::path file = fixture.repository().gitDirectory() / "config";
             std::string text = fixture.repository().readFile(".git/config");
             const std::string old = fixture.origin.path().string();
             // Edits the file's text directly, as another program could, without going through the
             // session. Were the old address not found, replace would throw and the test would
             // fail.
             text.replace(text.find(old), old.size(), copy.string());
             std::ofstream(file, std::ios::trunc) << text;
         }},
        {"unrelated entry",
         [](MergePushFixture& fixture) {
             // The user name has no bearing on where a push goes, yet the push is refused: a
             // change to any part of the configuration covered by the token is enough, not just
             // one to the remote.
             fixture.repository().git({"config", "user.name", "Other"});
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        MergePushFixture fixture = MergePushFixture::make();
        // The argument is evaluated first, so the plan exists before the merge is made. The change
        // then comes after both.
        const MergedCommitPushTarget target = fixture.mergeFor(fixture.plan());
        change(fixture);
        EXPECT_EQ(refusalOf([&] { (void)fixture.session().pushMergedCommit(target); },
                            GitRequest::operationContext()),
                  MergedCommitPushTarget::destinationChangedMessage);
        // Refused before any push command, and without a journal record, since no push was
        // attempted.
        EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
        EXPECT_EQ(fixture.remoteMain(), fixture.publishedHEAD);
        EXPECT_TRUE(fixture.records().empty());
    }
}

TEST(MergePushTests, RefusesAReceiptThatIsNotThePlannedMergeBeforeAskingTheRemote) {
    MergePushFixture fixture = MergePushFixture::make();
    const MergedCommitPushTarget merged = fixture.mergeFor(fixture.plan());
    // Making the plan may already have read the remote, so the later check compares with this
    // count and not with zero.
    const std::size_t remoteReads = fixture.executor().runCount(GitRequest::Case::forcePushRemoteObjectID);
    // Each entry spoils one field of an otherwise correct receipt. The wrong commits are taken
    // from publishedHEAD, which exists in the repository, so it is the mismatch that is refused
    // and not an unknown object.
    const std::vector<std::pair<std::string, std::function<void(MergeReceipt&)>>> mismatches = {
        {"aborted", [](MergeReceipt& receipt) { receipt.outcome = MergeReceiptOutcome::aborted; }},
        {"other original HEAD", [&](MergeReceipt& receipt) { receipt.originalHEAD = fixture.publishedHEAD; }},
        {"other incoming commit",
         [&](MergeReceipt& receipt) { receipt.incomingCommitObjectID = fixture.publishedHEAD; }},
        {"unknown incoming commit", [](MergeReceipt& receipt) { receipt.incomingCommitObjectID.reset(); }},
        {"abbreviated merged commit",
         [](MergeReceipt& receipt) {
             // Twelve characters could still be enough for git to find the commit, but a receipt
             // has to give the full object id.
             receipt.resultingHEAD.rawValue = receipt.resultingHEAD.rawValue.substr(0, 12);
         }},
        {"other branch",
         [](MergeReceipt& receipt) { receipt.destinationReference = reference("refs/heads/feature"); }},
    };
    for (const auto& [name, mismatch] : mismatches) {
        SCOPED_TRACE(name);
        // Starts from the good target each time, so that mismatches do not add up from case to
        // case.
        MergedCommitPushTarget target = merged;
        mismatch(target.receipt);
        EXPECT_EQ(refusalOf([&] { (void)fixture.session().pushMergedCommit(target); },
                            GitRequest::operationContext()),
                  MergedCommitPushTarget::inconsistentMessage);
    }
    // An unchanged count shows that the receipt is checked before the remote is contacted.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::forcePushRemoteObjectID), remoteReads);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
}

// The plan's folder is the real one; the configuration read through the link names its files through
// the link, so the push is refused as one whose settings changed, not as another repository's.
TEST(MergePushTests, PlanMadeThroughASymbolicLinkMatchesTheRealFolder) {
    MergePushFixture fixture = MergePushFixture::make();
    const std::filesystem::path link = fixture.repository().temporaryFolder() / "linked";
    std::filesystem::create_directory_symlink(fixture.repository().path(), link);
    // Shares the executor, journal and coordinator with the fixture's session; the difference that
    // matters here is the path by which the repository was opened.
    const std::shared_ptr<RepositorySession> linked =
        RepositorySession::make(urlOf(link), systemGitBackend(),
                                {.executor = fixture.opened.executor,
                                 .journal = fixture.journal,
                                 .recoveryFolder = fixture.repository().temporaryFolder() / "Recovery",
                                 .mutationCoordinator = fixture.coordinator.get()});
    const MergePushPlan plan = linked->prepareMergePushPlan(fixture.preview, pushTarget());
    linked->close();

    // The merge is made inside the call, after the linked session has produced the plan and been
    // closed.
    EXPECT_EQ(refusalOf([&] { (void)fixture.session().pushMergedCommit(fixture.mergeFor(plan)); },
                        GitRequest::operationContext()),
              MergedCommitPushTarget::destinationChangedMessage);
}

TEST(MergePushTests, RefusesPlansWithoutAMergeOfThePushedBranchOrARemoteBranch) {
    MergePushFixture fixture = MergePushFixture::make();
    const GitRequest request = GitRequest::operationContext();
    // With either disposition there is no merge commit to push, so the plan is refused with the
    // same message as a push of the wrong branch.
    for (const MergeDisposition disposition :
         {MergeDisposition::alreadyIncluded, MergeDisposition::unrelatedHistories}) {
        MergePreview preview = fixture.preview;
        preview.disposition = disposition;
        EXPECT_EQ(
            refusalOf([&] { (void)fixture.session().prepareMergePushPlan(preview, pushTarget()); }, request),
            MergePushPlan::pushOfAnotherBranchMessage);
    }
    // The preview merges into "main", so "feature" is not the branch that will receive the merge
    // commit.
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)fixture.session().prepareMergePushPlan(fixture.preview,
                                                                   pushTarget("refs/heads/feature"));
                  },
                  request),
              MergePushPlan::pushOfAnotherBranchMessage);

    // Comes last because it removes what the earlier cases rely on. The local remote-tracking
    // branch still exists, so the refusal below shows that planning asks the remote itself.
    fixture.origin.git({"update-ref", "-d", "refs/heads/main"});
    EXPECT_EQ(refusalOf([&] { (void)fixture.plan(); }, request), MergePushPlan::missingRemoteBranchMessage);
}

TEST(MergePushTests, RemoteBranchDeletedAfterPlanningIsRefusedWithoutRecord) {
    MergePushFixture fixture = MergePushFixture::make();
    const MergedCommitPushTarget target = fixture.mergeFor(fixture.plan());
    // A plain push would simply create the branch again. The session has to notice that it is gone
    // and refuse instead.
    fixture.origin.git({"update-ref", "-d", "refs/heads/main"});
    EXPECT_EQ(
        refusalOf([&] { (void)fixture.session().pushMergedCommit(target); }, GitRequest::operationContext()),
        MergedCommitPushTarget::remoteBranchGoneMessage);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
    EXPECT_TRUE(fixture.records().empty());
}

TEST(MergePushTests, ReportsWhatTheRemoteHoldsAfterAFailedPush) {
    const std::string notSent =
        "The merged commit remains local. Push did not complete; review the remote before retrying.";
    // A failing push has two endings, decided by what the remote holds afterwards: a thrown
    // refusal if the commit is absent, or a returned unconfirmed result if it is there.
    struct Case {
        std::string name;
        // The pre-push hook: $2 is the URL, standard input names what is pushed.
        std::function<std::string(const MergePushFixture&)> hook;
        bool remoteHoldsCommit;
    };
    const std::vector<Case> cases = {
        {"rejected", [](const MergePushFixture&) { return std::string("exit 1"); }, false},
        {"rejected after someone pushed the same commit",
         [](const MergePushFixture&) {
             // Git passes one line per pushed reference. The hook sends the same commit itself,
             // with "--no-verify" so that it does not call itself again, and then fails the outer
             // push.
             return std::string("while read local_ref local_oid remote_ref remote_oid; do\n"
                                "  git push --quiet --no-verify \"$2\" \"$local_oid:$remote_ref\"\n"
                                "done\nexit 1");
         },
         true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MergePushFixture fixture = MergePushFixture::make();
        const MergedCommitPushTarget target = fixture.mergeFor(fixture.plan());
        // Installed only after the merge, so that the one push started by the session is the one
        // that meets it.
        fixture.installPrePushHook(testCase.hook(fixture));
        const GitObjectID& merged = target.receipt.resultingHEAD;

        std::optional<RepositoryActivityRecord> record;
        if (testCase.remoteHoldsCommit) {
            const MergePushResult result = fixture.session().pushMergedCommit(target);
            // The commit is on the remote but Git reported failure, so the result is neither
            // published nor thrown. get_if gives null for any other alternative.
            const auto* unconfirmed = std::get_if<MergePushResult::Unconfirmed>(&result.value);
            ASSERT_NE(unconfirmed, nullptr);
            const std::string_view prefix = MergePushResult::failureReportedPrefix;
            EXPECT_EQ(unconfirmed->message.substr(0, prefix.size()), prefix);
            // More text must follow the prefix, but its wording is left open because it may vary.
            EXPECT_GT(unconfirmed->message.size(), prefix.size());
            EXPECT_EQ(fixture.remoteMain(), merged);
            // The remote-tracking branch follows what the remote really holds, despite the failed
            // push.
            EXPECT_EQ(fixture.trackingMain(), merged);
            ASSERT_EQ(fixture.records().size(), 1u);
            record = fixture.records().front();
            EXPECT_EQ(record->afterObjectID, merged);
            EXPECT_EQ(record->diagnostics,
                      "The remote contains the merged commit, but Git reported a push failure. Explicit "
                      "verification is required.");
        } else {
            const std::string message = refusalOf([&] { (void)fixture.session().pushMergedCommit(target); },
                                                  GitRequest::operationContext());
            const std::string prefix = std::string(MergePushResult::commitNotOnRemoteMessage) + " ";
            EXPECT_EQ(message.substr(0, prefix.size()), prefix);
            EXPECT_GT(message.size(), prefix.size());
            EXPECT_EQ(fixture.remoteMain(), fixture.publishedHEAD);
            // Not on the remote: the remote-tracking branch stays where it was.
            EXPECT_EQ(fixture.trackingMain(), fixture.publishedHEAD);
            ASSERT_EQ(fixture.records().size(), 1u);
            record = fixture.records().front();
            // Without the commit on the remote there is no state after the push to record.
            EXPECT_EQ(record->afterObjectID, std::nullopt);
            EXPECT_EQ(record->diagnostics, notSent);
        }
        // Both endings are journaled as interrupted, not failed or completed, because the push had
        // started.
        EXPECT_EQ(record->outcome, RepositoryActivityOutcome::interrupted);
        EXPECT_EQ(record->beforeObjectID, fixture.publishedHEAD);
    }
}

TEST(MergePushTests, UnreachableRemoteAfterThePushIsUnconfirmed) {
    MergePushFixture fixture = MergePushFixture::make();
    const MergedCommitPushTarget target = fixture.mergeFor(fixture.plan());
    const std::filesystem::path gone = fixture.origin.temporaryFolder() / "gone.git";
    // The remote must still be reachable for the checks before the push, so the hook moves it away
    // during the push. Its exit status fails the push, and the read that follows finds no
    // repository.
    fixture.installPrePushHook("mv '" + fixture.origin.path().string() + "' '" + gone.string() + "'\nexit 1");

    // With the remote unreadable the session can claim neither success nor failure, so it returns
    // unconfirmed and does not throw.
    EXPECT_EQ(fixture.session().pushMergedCommit(target),
              MergePushResult::unconfirmed(std::string(MergePushResult::notConfirmedMessage)));
    std::filesystem::rename(gone, fixture.origin.path());
    // Without an answer from the remote, the remote-tracking branch must not be moved.
    EXPECT_EQ(fixture.trackingMain(), fixture.publishedHEAD);
    const std::vector<RepositoryActivityRecord> records = fixture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().outcome, RepositoryActivityOutcome::interrupted);
    EXPECT_EQ(records.front().diagnostics, std::string(MergePushResult::notConfirmedMessage));
}

TEST(MergePushTests, ClosingTheSessionCancelsRunningAndQueuedPushes) {
    MergePushFixture fixture = MergePushFixture::make();
    const MergedCommitPushTarget target = fixture.mergeFor(fixture.plan());
    // Stops the push at its read of the remote, before any push command. It is set after planning
    // so that the plan's own requests are not held.
    fixture.executor().holdWhen([](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::forcePushRemoteObjectID;
    });
    auto first = std::async(std::launch::async, [&] { return fixture.session().pushMergedCommit(target); });
    // The second push starts only once the first is known to be held, so the first is the running
    // one and the second has to queue behind it.
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    auto second = std::async(std::launch::async, [&] { return fixture.session().pushMergedCommit(target); });
    // Polls until both pushes are registered. Otherwise close could run before the second had
    // entered the session.
    ASSERT_TRUE(eventually([&] { return fixture.session().inspect().mergePushTaskCount == 2; }));

    fixture.session().close();
    // Both calls must end while the executor is still holding the request: release comes only
    // afterwards, so cancelling does not depend on the held request finishing.
    EXPECT_THROW((void)first.get(), CancellationError);
    EXPECT_THROW((void)second.get(), CancellationError);
    fixture.executor().release();
    // Even after the held request is let go, neither cancelled push may go on to start its
    // command.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
    EXPECT_EQ(fixture.session().inspect().mergePushTaskCount, 0u);
    EXPECT_EQ(fixture.remoteMain(), fixture.publishedHEAD);
}

} // namespace merge_push_tests
} // namespace vandrel
