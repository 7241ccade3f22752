/*
 * Checks rebases, and the skip or abort of a stopped operation, on real repositories: what runs,
 * what is refused and what is left behind afterwards. A test takes a preview or review from the
 * session, changes the repository behind its back or holds a Git process through the gated
 * executor, and then asks for the action with the earlier snapshot. Refused actions must leave
 * HEAD and the running operation as they were, which the tests confirm through run counts, the
 * journal and the files. For tests with several threads the order is fixed by waiting until a
 * command is held, or a request queued, before the next step starts.
 */
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/RunGit.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <stop_token>

namespace vandrel {
namespace rebase_execution_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Command = RepositoryCommand;

GitReferenceName reference(std::string_view name) {
    return GitReferenceName::make(name).value();
}

// The condition for the gated executor: only requests that carry a command are held. Status and
// reference reads still go through, so a waiting rebase would be able to run its checks if it
// tried to.
bool isCommandRequest(const GitRequest& request) {
    return request.requestCase() == GitRequest::Case::command;
}

// A session with a coordinator and a journal of its own, so that no other test's lease interferes.
struct RebaseFixture {
    // Declared before the session because the session gets a bare pointer to it. Members are
    // destroyed in reverse order, so the session goes first, and owning it through a pointer keeps
    // its address when the fixture is moved.
    std::unique_ptr<RepositoryMutationCoordinator> coordinator;
    // Shared with the session, so that a test can read the entries the session wrote.
    std::shared_ptr<InMemoryOperationJournal> journal;
    SessionFixture opened;

    RepositorySession& session() const { return *opened.session; }
    TemporaryRepository& repository() { return opened.repository; }
    GatedExecutor& executor() const { return *opened.executor; }

    // The session's own preview of rebasing the checked-out "topic" onto `target`, as the repository
    // stands now.
    RebasePreview preview(std::string_view target = "refs/heads/main") {
        (void)session().refreshAll();
        // Both commit IDs are read at this moment, so the preview matches the repository when it
        // is returned. A later mismatch can therefore come only from what the test does in
        // between. The source is fixed to topic, which must exist by then.
        const RebaseTarget rebaseTarget{.sourceReference = reference("refs/heads/topic"),
                                        .expectedSourceObjectID =
                                            GitObjectID{repository().revParse("refs/heads/topic")},
                                        .targetReference = reference(target),
                                        .targetObjectID = GitObjectID{repository().revParse(target)}};
        return session().readRebasePreview(rebaseTarget, 50, 0);
    }

    // The commit HEAD resolves to. While a rebase is stopped HEAD is detached, so this is not the
    // tip of topic then.
    std::string head() const { return opened.repository.headObjectID(); }
    // Git keeps the state of a stopped rebase in one of these two folders, depending on the
    // backend it uses, and removes it when the rebase ends. Checking both keeps the tests
    // independent of that choice.
    bool isRebasing() const {
        return std::filesystem::exists(opened.repository.gitDirectory() / "rebase-merge") ||
               std::filesystem::exists(opened.repository.gitDirectory() / "rebase-apply");
    }
};

RebaseFixture openRebaseFixture() {
    auto coordinator = std::make_unique<RepositoryMutationCoordinator>();
    auto journal = std::make_shared<InMemoryOperationJournal>(500);
    RepositorySession::Dependencies dependencies;
    // The bare pointer is taken before the unique pointer is moved into the fixture; the move
    // hands over ownership but leaves the object where it is.
    dependencies.mutationCoordinator = coordinator.get();
    dependencies.journal = journal;
    SessionFixture opened = openSession(std::move(dependencies));
    return RebaseFixture{
        .coordinator = std::move(coordinator), .journal = journal, .opened = std::move(opened)};
}

// "topic" one commit off main and main one commit of its own ahead; "topic" checked out. With
// `conflicting`, both change README's one line.
void makeDivergedTopic(TemporaryRepository& repository, bool conflicting = false) {
    // Branches off before main gets its next commit, which is what makes the histories diverge. It
    // expects main to be checked out on entry, as the commit that follows is meant for it.
    repository.createBranch("topic");
    if (conflicting) {
        repository.commitFile("README", "main side\n", "Main side");
    } else {
        repository.commitFile("main.txt", "main\n", "Main");
    }
    repository.checkout("topic");
    if (conflicting) {
        repository.commitFile("README", "topic side\n", "Topic side");
    } else {
        repository.commitFile("topic.txt", "topic\n", "Topic");
    }
}

// A commit on the bare remote's main that the repository has not fetched yet.
void advanceRemoteMain(const TemporaryRepository& remote) {
    // The new commit reuses main's tree, so it has a new ID and changes no file. Working with
    // commit-tree and update-ref needs no working copy, which a bare repository does not have.
    const std::string tree = remote.revParse("main^{tree}");
    const std::string moved = remote.git({"commit-tree", tree, "-p", remote.revParse("main"), "-m", "Moved"});
    // Git ends its output with a newline, which has to be removed before the ID can serve as an
    // argument.
    remote.git({"update-ref", "refs/heads/main", testing::trimmedLine(moved)});
}

// A remote "origin" whose main is the local main, and the diverged "topic" checked out.
TemporaryRepository makeRebaseRepository(TemporaryRepository& repository, bool conflicting = false) {
    // The remote is made while main is still at its first state, so the push further down is
    // needed to bring its main, and with it origin/main, up to the commit topic diverges from.
    TemporaryRepository remote = repository.makeBareRemote("origin");
    makeDivergedTopic(repository, conflicting);
    repository.git({"push", "--quiet", "origin", "main"});
    // Callers keep the result in a variable even when they never use it, so that the remote object
    // lives for the whole test.
    return remote;
}

// The command that the session is expected to build from a preview. The tests compare it with the
// journal's entry and with the request in a failure, so both must carry the previewed target
// unchanged.
Command startCommand(const RebasePreview& preview) {
    return Command::rebase(RebaseAction::startTarget(preview.target));
}

TEST(RebaseExecutionTests, RebasesOntoTheExactPreviewedCommitAndJournalsThePreview) {
    RebaseFixture fixture = openRebaseFixture();
    TemporaryRepository& repository = fixture.repository();
    const TemporaryRepository remote = makeRebaseRepository(repository);
    // Ignored files are no change of the working copy and never stop a rebase.
    repository.writeFile(".git/info/exclude", "build.log\n");
    // A file that is ignored but present. It must neither cause a refusal nor be lost, which is
    // why its contents are read back after the rebase.
    repository.writeFile("build.log", "output\n");
    const RebasePreview preview = fixture.preview("refs/remotes/origin/main");
    ASSERT_EQ(preview.disposition, RebaseDisposition::diverged);
    const std::string target = repository.revParse("refs/remotes/origin/main");

    const RepositorySnapshot result = fixture.session().runRebase(preview);

    // Topic has a single commit of its own, so after the rebase the parent of HEAD must be exactly
    // the target commit.
    EXPECT_EQ(repository.revParse("HEAD^"), target);
    // HEAD is a symbolic reference to topic again, not detached at the rebased commit as it is
    // while Git replays.
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/topic\n");
    // The returned snapshot has to be read after the rebase: it shows the new commit and no
    // operation still in progress.
    EXPECT_EQ(result.status.branch.objectID, GitObjectID{fixture.head()});
    EXPECT_FALSE(result.operationContext);
    EXPECT_EQ(repository.readFile("build.log"), "output\n");
    EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);

    const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    const OperationJournalEntry& entry = entries.front();
    EXPECT_EQ(entry.command, startCommand(preview));
    EXPECT_EQ(entry.outcome, OperationJournalOutcome::completed);
    // The journal holds the state from before the rebase: the old tip of topic, the target and the
    // merge base from the preview. The replay count is 1 for topic's one commit.
    EXPECT_EQ(entry.context,
              (OperationJournalContext{.originalReference = reference("refs/heads/topic"),
                                       .originalObjectID = preview.target.expectedSourceObjectID,
                                       .targetReference = reference("refs/remotes/origin/main"),
                                       .targetObjectID = GitObjectID{target},
                                       .mergeBaseObjectID = preview.mergeBaseObjectID,
                                       .replayCount = 1,
                                       .merge = std::nullopt}));
    ASSERT_TRUE(entry.result);
    EXPECT_EQ(entry.result->replayedCount, 1);
    // The rebase is onto the object the preview showed, never onto the name of the reference.
    const std::optional<GitCommandSpecification> run = GitCommandSpecification::forCommand(entry.command);
    ASSERT_TRUE(run);
    // The last argument is where the target stands. Passing a name there would let a reference
    // that moves between check and run change what the rebase goes onto.
    EXPECT_EQ(run->arguments.back(), target);
}

TEST(RebaseExecutionTests, RefusesWhenTheRepositoryNoLongerMatchesThePreviewAndRunsNoRebase) {
    using Change = std::function<void(RebaseFixture&, const TemporaryRepository& remote, RebasePreview&)>;
    struct Case {
        std::string name;
        std::string target;
        // Applied between preview and rebase. It may change the repository, the remote or the
        // preview itself, which covers dispositions that the diverged repository would not
        // produce.
        Change change;
        std::string_view message;
        // Refused before any Git process starts.
        bool runsNoGit = false;
    };
    const std::string main = "refs/heads/main";
    // Several rows keep the commit the same on purpose. A detached HEAD at the previewed commit is
    // still refused, and so is a target that has become symbolic while resolving to the same
    // commit; comparing IDs alone would let both through. The first two rows alter only the
    // preview and are to be refused without consulting Git.
    const std::vector<Case> cases{
        {"a preview that is already based", main,
         [](RebaseFixture&, const TemporaryRepository&, RebasePreview& preview) {
             preview.disposition = RebaseDisposition::alreadyBased;
         },
         RebasePreview::noExecutableActionMessage, true},
        {"a preview of unrelated histories", main,
         [](RebaseFixture&, const TemporaryRepository&, RebasePreview& preview) {
             preview.disposition = RebaseDisposition::unrelatedHistories;
         },
         RebasePreview::noExecutableActionMessage, true},
        {"one untracked file", main,
         [](RebaseFixture& fixture, const TemporaryRepository&, RebasePreview&) {
             fixture.repository().writeFile("notes.txt", "draft\n");
         },
         RepositorySession::rebaseWorkingCopyNotCleanMessage},
        {"a merge in progress", main,
         [](RebaseFixture& fixture, const TemporaryRepository&, RebasePreview&) {
             // The merge also stages main's file, so the working copy is not clean either. The
             // message expected is the one about the operation, which means that this check is the
             // one that answers first.
             fixture.repository().git({"merge", "--no-ff", "--no-commit", "main"});
         },
         RepositorySession::rebaseOperationInProgressMessage},
        {"a detached HEAD at the previewed commit", main,
         [](RebaseFixture& fixture, const TemporaryRepository&, RebasePreview&) {
             fixture.repository().git({"checkout", "--quiet", "--detach", "topic"});
         },
         WorkflowGuardMessages::rebaseCurrentBranchChanged},
        {"a commit on the branch since the preview", main,
         [](RebaseFixture& fixture, const TemporaryRepository&, RebasePreview&) {
             fixture.repository().commitFile("late.txt", "late\n", "Late");
         },
         WorkflowGuardMessages::rebaseCurrentBranchChanged},
        {"a fetch moved the remote-tracking target", "refs/remotes/origin/main",
         [](RebaseFixture& fixture, const TemporaryRepository& remote, RebasePreview&) {
             // The remote's move alone would change nothing here; it takes the fetch to move the
             // local origin/main that the preview recorded.
             advanceRemoteMain(remote);
             fixture.repository().git({"fetch", "--quiet", "origin"});
         },
         WorkflowGuardMessages::rebaseTargetBranchChanged},
        {"the target became symbolic at the same commit", main,
         [](RebaseFixture& fixture, const TemporaryRepository&, RebasePreview&) {
             // The alias points to main's commit before main is made to point to the alias, so the
             // commit main resolves to stays the same throughout.
             fixture.repository().createBranch("alias", "main");
             fixture.repository().git({"symbolic-ref", "refs/heads/main", "refs/heads/alias"});
         },
         WorkflowGuardMessages::rebaseTargetBranchChanged},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        RebaseFixture fixture = openRebaseFixture();
        const TemporaryRepository remote = makeRebaseRepository(fixture.repository());
        RebasePreview preview = fixture.preview(refused.target);
        ASSERT_EQ(preview.disposition, RebaseDisposition::diverged);
        refused.change(fixture, remote, preview);
        // Read after the change, since one of the rows adds a commit itself. From here on the
        // refused rebase may not move it.
        const std::string head = fixture.head();
        // Taken as late as possible, so that the reads made for the preview are not counted
        // against the refusal.
        const std::size_t runsBefore = fixture.executor().totalRunCount();

        const auto failure = thrownBy<GitCommandFailure>([&] { (void)fixture.session().runRebase(preview); });

        EXPECT_EQ(failure.message, refused.message);
        // The failure names the rebase that was asked for, without an exit code, because no Git
        // process of that rebase ever ran.
        EXPECT_EQ(failure.request, GitRequest::command(startCommand(preview)));
        EXPECT_FALSE(failure.exitCode);
        // Counts from the opening of the session, so it also confirms that making the preview ran
        // no command.
        EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
        if (refused.runsNoGit) {
            EXPECT_EQ(fixture.executor().totalRunCount(), runsBefore);
        }
        EXPECT_EQ(fixture.head(), head);
        EXPECT_FALSE(fixture.isRebasing());
        // A refused rebase leaves no journal entry. An entry stands for a rebase that was started.
        EXPECT_TRUE(fixture.journal->legacyEntries().empty());
        EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    }
}

TEST(RebaseExecutionTests, AFailingStatusReadEndsTheRebaseWithItsOwnError) {
    RebaseFixture fixture = openRebaseFixture();
    const TemporaryRepository remote = makeRebaseRepository(fixture.repository());
    const RebasePreview preview = fixture.preview();
    // Overwrites the index with text that Git cannot read, so the status read before the rebase
    // fails.
    fixture.repository().writeFile(".git/index", "not an index");

    const auto failure = thrownBy<GitCommandFailure>([&] { (void)fixture.session().runRebase(preview); });

    // The error is passed on as it is: it names the status request and has an exit code, because
    // here a Git process did run and fail. That sets it apart from the refusals, which name the
    // rebase and have none.
    EXPECT_EQ(failure.request, GitRequest::status(false));
    EXPECT_TRUE(failure.exitCode);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
}

TEST(RebaseExecutionTests, ARebaseStoppedByAConflictReturnsThePausedOperationNamingItsTarget) {
    RebaseFixture fixture = openRebaseFixture();
    // With `true`, both branches change the same line of README, so the replay of topic's commit
    // has to stop.
    const TemporaryRepository remote = makeRebaseRepository(fixture.repository(), true);
    const RebasePreview preview = fixture.preview();

    // A conflict is a normal result of the call: it returns a snapshot of the paused state instead
    // of throwing.
    const RepositorySnapshot result = fixture.session().runRebase(preview);

    EXPECT_TRUE(fixture.isRebasing());
    ASSERT_TRUE(result.operationContext);
    EXPECT_EQ(result.operationContext->kind, RepositoryOperationKind::rebase);
    EXPECT_EQ(result.operationContext->phase, RepositoryOperationContextPhase::paused);
    EXPECT_EQ(result.operationContext->origin, RepositoryOperationOrigin::vandrel);
    // The paused context gives the target by its reference name as well, so the name from the
    // preview is not lost when the rebase stops.
    EXPECT_EQ(result.operationContext->targetReference, reference("refs/heads/main"));
    const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The entry is closed as paused, neither as completed nor as failed, since the rebase can
    // still go on.
    EXPECT_EQ(entries.front().outcome, OperationJournalOutcome::paused);
}

TEST(RebaseExecutionTests, AChangeMadeWhileTheRebaseWaitsForTheLeaseIsCaughtByItsChecks) {
    struct Case {
        std::string name;
        // What another window on the same repository runs while the rebase waits for the lease.
        Command otherCommand;
        // Made while that window holds the lease.
        std::function<void(TemporaryRepository&)> whileWaiting;
        std::string_view message;
        // With its trailing newline, as it is compared with the untrimmed output of symbolic-ref.
        std::string expectedBranch;
    };
    // In the first row the other window's command is itself the change, so nothing more is done
    // while waiting. In the second the command only creates a branch that is not checked out,
    // which would not disturb the rebase; the untracked file is what it must notice.
    const std::vector<Case> cases{
        {"the other window switches to another branch", Command::checkout("main"),
         [](TemporaryRepository&) {}, WorkflowGuardMessages::rebaseCurrentBranchChanged, "refs/heads/main\n"},
        {"an untracked file appears", Command::createBranch("side", std::nullopt, false),
         [](TemporaryRepository& repository) { repository.writeFile("notes.txt", "draft\n"); },
         RepositorySession::rebaseWorkingCopyNotCleanMessage, "refs/heads/topic\n"},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        RebaseFixture fixture = openRebaseFixture();
        TemporaryRepository& repository = fixture.repository();
        const TemporaryRepository remote = makeRebaseRepository(repository);
        const RebasePreview preview = fixture.preview();
        const std::string head = fixture.head();
        // The second session has an executor of its own, so holding its command does not hold the
        // first session's. What the two share is the repository and the coordinator, and through
        // it the lease.
        auto otherExecutor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        auto other =
            openSessionOn(repository, otherExecutor, {.mutationCoordinator = fixture.coordinator.get()});
        otherExecutor->holdStreamsWhen(isCommandRequest);
        auto running = std::async(std::launch::async, [&] { (void)other->execute(change.otherCommand); });
        // Once the command is held, the other session has the lease; without this wait the rebase
        // might get it first.
        ASSERT_TRUE(otherExecutor->waitUntilHeld());

        auto rebase = std::async(std::launch::async, [&] { (void)fixture.session().runRebase(preview); });
        // Waits until the coordinator reports the rebase as queued. Making the change before that
        // point would not show that the checks run after the wait for the lease.
        ASSERT_TRUE(fixture.coordinator->waitForOccupancy(
            [](const RepositoryMutationCoordinator::Occupancy& occupancy) {
                return occupancy.queuedRequests == 1;
            },
            10s));
        change.whileWaiting(repository);
        otherExecutor->release();
        // The other window's command has to succeed, as in the first row its checkout is the
        // change being tested.
        EXPECT_NO_THROW(running.get());

        const auto failure = thrownBy<GitCommandFailure>([&] { rebase.get(); });
        EXPECT_EQ(failure.message, change.message);
        EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), change.expectedBranch);
        // Topic still has its old tip, even where HEAD has gone to main in the meantime.
        EXPECT_EQ(repository.revParse("refs/heads/topic"), head);
        EXPECT_TRUE(fixture.journal->legacyEntries().empty());
        // Closed before the fixture's coordinator, which it points to, goes away at the end of the
        // round.
        other->close();
    }
}

TEST(RebaseExecutionTests, ASecondRebaseBeginsItsChecksOnlyAfterTheFirstHasEnded) {
    RebaseFixture fixture = openRebaseFixture();
    TemporaryRepository& repository = fixture.repository();
    const TemporaryRepository remote = makeRebaseRepository(repository);
    const RebasePreview preview = fixture.preview();
    fixture.executor().holdStreamsWhen(isCommandRequest);

    auto first = std::async(std::launch::async, [&] { return fixture.session().runRebase(preview); });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    // Taken while the first rebase is held in its Git command, after its own checks. Any further
    // status read would belong to the second rebase.
    const std::size_t statusReads = fixture.executor().runCount(GitRequest::Case::status);
    auto second = std::async(std::launch::async, [&] { return fixture.session().runRebase(preview); });
    // A fixed wait can only show that nothing happened within it, so the unchanged status count on
    // the next line adds that the second rebase has not begun reading.
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::status), statusReads);
    // Zero although a rebase is waiting: calls on one session queue inside the session, and the
    // coordinator's queue sees only what has got past that.
    EXPECT_EQ(fixture.coordinator->occupancy().queuedRequests, 0u);

    fixture.executor().release();
    EXPECT_NO_THROW((void)first.get());
    EXPECT_EQ(repository.revParse("HEAD^"), preview.target.targetObjectID.rawValue);
    // The second one read the repository after the first had rebased the branch.
    const auto failure = thrownBy<GitCommandFailure>([&] { (void)second.get(); });
    // Both calls carry the same preview. The first one gave topic a new tip, so for the second the
    // preview is out of date and it is refused rather than run again.
    EXPECT_EQ(failure.message, WorkflowGuardMessages::rebaseCurrentBranchChanged);
    EXPECT_EQ(fixture.journal->legacyEntries().size(), 1u);
}

TEST(RebaseExecutionTests, AClosedSessionRefusesAtOnceAndAQueuedRebaseEndsCancelled) {
    RebaseFixture fixture = openRebaseFixture();
    const TemporaryRepository remote = makeRebaseRepository(fixture.repository());
    const RebasePreview preview = fixture.preview();
    const std::string head = fixture.head();
    fixture.executor().holdStreamsWhen(isCommandRequest);
    auto running = std::async(std::launch::async, [&] {
        (void)fixture.session().execute(Command::createBranch("side", std::nullopt, false));
    });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    auto queued = std::async(std::launch::async, [&] { (void)fixture.session().runRebase(preview); });
    // The rebase is now behind the branch creation in the same session. The wait gives its thread
    // time to get there before the session is closed.
    EXPECT_EQ(queued.wait_for(100ms), std::future_status::timeout);

    fixture.session().close();
    // Not behind the change still running: a closed session takes no new work.
    auto refused = std::async(std::launch::async, [&] { (void)fixture.session().runRebase(preview); });
    // The bound keeps a blocked call from being taken for a refusal. The earlier command is still
    // held at this point, so a call that queued behind it could not be ready.
    ASSERT_EQ(refused.wait_for(5s), std::future_status::ready);
    EXPECT_THROW(refused.get(), CancellationError);
    EXPECT_EQ(fixture.coordinator->occupancy().queuedRequests, 0u);

    fixture.executor().release();
    // Waits without reading the result, so the test leaves open how a command ends whose session
    // was closed while it ran.
    running.wait();
    EXPECT_THROW(queued.get(), CancellationError);
    // The one command is the branch creation; neither of the two rebases reached Git.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 1u);
    EXPECT_EQ(fixture.head(), head);
}

TEST(RebaseExecutionTests, ACallerThatStopsOnceTheRebaseHasBegunStillGetsItRunToItsEnd) {
    RebaseFixture fixture = openRebaseFixture();
    TemporaryRepository& repository = fixture.repository();
    const TemporaryRepository remote = makeRebaseRepository(repository);
    const RebasePreview preview = fixture.preview();
    fixture.executor().holdStreamsWhen(isCommandRequest);
    // Stands for the caller of the rebase; its token is passed in the task context and can be
    // triggered while the call is under way.
    std::stop_source caller;
    auto rebase = std::async(std::launch::async, [&] {
        return fixture.session().runRebase(preview,
                                           TaskContext{.stop = caller.get_token(), .performance = {}});
    });
    // The rebase's own Git run is held.
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    // The stop arrives when the rebase's Git process has already begun. From there on it must be
    // ignored, as breaking off in the middle would leave the branch half replayed.
    caller.request_stop();
    EXPECT_EQ(rebase.wait_for(100ms), std::future_status::timeout);

    fixture.executor().release();
    // The call returns normally instead of reporting a cancellation, since the rebase was in fact
    // carried out.
    EXPECT_NO_THROW((void)rebase.get());
    EXPECT_EQ(repository.revParse("HEAD^"), preview.target.targetObjectID.rawValue);
}

TEST(RebaseExecutionTests, ARebaseStoppedWhileQueuedBehindAnotherChangeRunsNoGit) {
    RebaseFixture fixture = openRebaseFixture();
    TemporaryRepository& repository = fixture.repository();
    const TemporaryRepository remote = makeRebaseRepository(repository);
    const RebasePreview preview = fixture.preview();
    const std::string head = fixture.head();
    fixture.executor().holdStreamsWhen(isCommandRequest);
    auto earlier = std::async(std::launch::async, [&] {
        (void)fixture.session().execute(Command::createBranch("side", std::nullopt, false));
    });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());

    std::stop_source caller;
    auto rebase = std::async(std::launch::async, [&] {
        return fixture.session().runRebase(preview,
                                           TaskContext{.stop = caller.get_token(), .performance = {}});
    });
    // Gives the rebase time to line up behind the held command, so that the stop reaches it while
    // it waits and not before it was queued.
    EXPECT_EQ(rebase.wait_for(100ms), std::future_status::timeout);
    caller.request_stop();
    // It keeps its place in the queue until the change before it has ended.
    EXPECT_EQ(rebase.wait_for(100ms), std::future_status::timeout);

    fixture.executor().release();
    EXPECT_NO_THROW(earlier.get());
    // The stop takes effect when its turn comes: cancelled, with no command run. In the test
    // before this one the same stop came after the start and had no effect.
    EXPECT_THROW((void)rebase.get(), CancellationError);
    // The earlier change's command is the only one: the rebase's Git never ran.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 1u);
    EXPECT_EQ(fixture.head(), head);
    EXPECT_FALSE(fixture.isRebasing());
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/topic\n");
    // The only entry belongs to the branch creation, so a rebase cancelled in the queue leaves no
    // trace in the journal.
    ASSERT_EQ(fixture.journal->legacyEntries().size(), 1u);
    EXPECT_EQ(fixture.journal->legacyEntries().front().command,
              Command::createBranch("side", std::nullopt, false));
}

// A stopped rebase's skip and abort run only while the repository shows what their confirmation showed:
// Git resets the index and every tracked file hard, an abort moves the branch back, and either goes on
// from the todo; whatever of that changed since the review would be lost or done without a word.
TEST(RebaseExecutionTests, SkipAndAbortRunOnlyWhileTheRepositoryShowsTheirReview) {
    using Change = std::function<void(TemporaryRepository&)>;
    // Resolves and commits the stopped change by hand, which moves HEAD on while the rebase is
    // still open. An abort would drop this commit.
    const Change commitInATerminal = [](TemporaryRepository& repository) {
        repository.writeFile("README", "resolved\n");
        repository.git({"add", "README"});
        repository.git({"commit", "--quiet", "-m", "Made in a terminal"});
    };
    const Change editTheConflictedFile = [](TemporaryRepository& repository) {
        repository.writeFile("README", "edited in a terminal\n");
    };
    // The text is captured by value, because the returned function is called long after the
    // parameter has gone.
    const auto editNotes = [](std::string text) {
        return [text](TemporaryRepository& repository) { repository.writeFile("NOTES", text); };
    };
    const Change editAnotherFile = editNotes("kept in mind\n");
    // Staged bytes that only the index holds: the working file and Git's status read the same after.
    const auto stageInNotes = [](std::string text) {
        // Stages the text and then puts the original contents back into the working file. The
        // index ends up with "staged once" or "staged twice" while the file reads "notes" both
        // times, so only the index's own bytes can show the difference.
        return [text](TemporaryRepository& repository) {
            repository.writeFile("NOTES", text);
            repository.git({"add", "NOTES"});
            repository.writeFile("NOTES", "notes\n");
        };
    };
    // The rebase is stopped with HEAD detached, so topic can be moved without touching HEAD or any
    // file. The new commit has the same tree as the old one; the old ID given to update-ref makes
    // the step fail if the branch was elsewhere.
    const Change moveTheBranch = [](TemporaryRepository& repository) {
        const std::string old = repository.revParse("refs/heads/topic");
        const std::string moved = testing::trimmedLine(
            repository.git({"commit-tree", old + "^{tree}", "-p", old, "-m", "Moved under the rebase"}));
        repository.git({"update-ref", "refs/heads/topic", moved, old});
    };
    // Stopped at the same commit with the same conflict, but with a todo of its own.
    const Change restartWithAnotherTodo = [](TemporaryRepository& repository) {
        repository.git({"rebase", "--abort"});
        (void)repository.tryGit({"-c", "sequence.editor=sed -i -e '1a exec true'", "rebase", "-i", "main"});
        ASSERT_NE(repository.readFile(".git/rebase-merge/git-rebase-todo").find("exec true"),
                  std::string::npos);
    };
    struct Case {
        std::string name;
        Change change;
        RebaseAction action;
        // True where the action must be declined, false where it has to run through.
        bool refused;
        // Run before the review.
        Change before{};
    };
    const RebaseAction skip{RebaseAction::Skip{}};
    const RebaseAction abort = RebaseAction::abort();
    // Each kind of change is tried with a skip or an abort, or with both, as both discard local
    // changes. The rows with a step before the review start from a file that is already edited, so
    // the path and its status are the same in both states and only the contents differ. The last
    // two rows change nothing and show that the check does not refuse an unchanged repository.
    const std::vector<Case> cases{
        {"a commit since, then an abort", commitInATerminal, abort, true},
        {"a commit since, then a skip", commitInATerminal, skip, true},
        {"an edit of the conflicted file since, then a skip", editTheConflictedFile, skip, true},
        {"an edit of the conflicted file since, then an abort", editTheConflictedFile, abort, true},
        {"an edit of another tracked file since, then a skip", editAnotherFile, skip, true},
        {"an edit of another tracked file since, then an abort", editAnotherFile, abort, true},
        // Git's status reads the same before and after: only the file's bytes tell.
        {"another edit of an edited file since, then a skip", editNotes("edited twice\n"), skip, true,
         editNotes("edited once\n")},
        {"another staged edit of another tracked file since, then an abort", stageInNotes("staged twice\n"),
         abort, true, stageInNotes("staged once\n")},
        {"the branch moved since, then an abort", moveTheBranch, abort, true},
        {"a new rebase with another todo since, then a skip", restartWithAnotherTodo, skip, true},
        {"nothing since, then a skip", {}, skip, false},
        {"nothing since, then an abort", {}, abort, false},
    };
    for (const Case& outside : cases) {
        SCOPED_TRACE(outside.name);
        RebaseFixture fixture = openRebaseFixture();
        TemporaryRepository& repository = fixture.repository();
        // Committed before the branches split, so NOTES is tracked on both sides and has no part
        // in the conflict.
        repository.commitFile("NOTES", "notes\n", "Notes");
        makeDivergedTopic(repository, true);
        const std::string original = repository.revParse("topic");
        (void)fixture.session().runRebase(fixture.preview());
        ASSERT_TRUE(fixture.isRebasing());
        if (outside.before) {
            outside.before(repository);
        }
        const OperationStopReview review = fixture.session().reviewOperationStop();
        EXPECT_EQ(review.kind, RepositoryOperationKind::rebase);
        // The stop came at the first and only commit, before anything was replayed, so HEAD is
        // still at main's tip.
        EXPECT_EQ(review.headObjectID, GitObjectID{repository.revParse("main")});
        // The branch reference moves only when a rebase finishes, so it still has the original
        // tip. That tip is also the commit that conflicted, topic having just one.
        EXPECT_EQ(review.branchObjectID, GitObjectID{original});
        EXPECT_EQ(review.stoppedCommitObjectID, GitObjectID{original});
        ASSERT_EQ(review.conflictedFiles.size(), 1u);
        EXPECT_EQ(review.conflictedFiles.front().path, RepositoryPath::fromText("README"));
        // Holds the rows that edit NOTES before the review to a non-empty list, and the others to
        // an empty one: the conflicted README is not counted among the other files.
        EXPECT_EQ(review.otherChangedPaths.empty(), !outside.before);
        EXPECT_NE(std::find_if(review.stateFiles.begin(), review.stateFiles.end(),
                               [](const OperationStateFile& file) {
                                   return file.name == "rebase-merge/git-rebase-todo";
                               }),
                  review.stateFiles.end());
        if (outside.change) {
            outside.change(repository);
        }
        // All reference values are read after the outside change, so the comparisons below ask
        // whether the refused action touched anything, including that change.
        const std::string head = fixture.head();
        const std::string readme = repository.readFile("README");
        const std::string notes = repository.readFile("NOTES");
        const std::string branch = repository.revParse("refs/heads/topic");
        const Command command = Command::rebase(outside.action);

        if (outside.refused) {
            // The rebase that led here has already run as a command, so the check is for no
            // increase rather than for zero.
            const std::size_t commandsBefore = fixture.executor().runCount(GitRequest::Case::command);
            const auto failure = thrownBy<GitCommandFailure>(
                [&] { (void)fixture.session().performReviewedOperationStop(command, review); });
            EXPECT_EQ(failure.message, RepositorySession::reviewedStateChangedMessage);
            EXPECT_EQ(failure.request, GitRequest::command(command));
            EXPECT_FALSE(failure.exitCode);
            EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), commandsBefore);
            EXPECT_EQ(fixture.head(), head);
            EXPECT_EQ(repository.readFile("README"), readme);
            EXPECT_EQ(repository.readFile("NOTES"), notes);
            EXPECT_EQ(repository.revParse("refs/heads/topic"), branch);
            // The refusal leaves the rebase stopped where it was, so the user can look at it again
            // and decide anew.
            EXPECT_TRUE(fixture.isRebasing());
            EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
            continue;
        }
        (void)fixture.session().performReviewedOperationStop(command, review);
        EXPECT_FALSE(fixture.isRebasing());
        // An abort puts back topic's original commit. A skip drops topic's only commit instead,
        // which leaves README with main's contents.
        if (std::holds_alternative<RebaseAction::Abort>(outside.action.value)) {
            EXPECT_EQ(fixture.head(), original);
        } else {
            EXPECT_EQ(repository.readFile("README"), "main side\n");
        }
    }
}

// The confirmation names the tracked files other than the conflicted ones whose changes the action
// would discard too: the user's edits, staged or not, but not the changes Git itself staged from the
// stopped commit, nor what a rebase stopped to amend has already committed.
TEST(RebaseExecutionTests, TheReviewNamesTheOtherFilesWhoseChangesTheActionDiscards) {
    struct Case {
        std::string name;
        // Run on the stopped rebase before the review.
        std::function<void(TemporaryRepository&)> change;
        // Chooses between two ways of stopping: at a conflict, where the commit's changes are only
        // staged, or after the commit was made, where HEAD already contains them.
        bool stopsToAmend;
        std::vector<std::string> named;
    };
    // The rows turn on who made a change. The commit's topic.txt is staged by Git at the conflict
    // and is not named as long as index and file match the commit. Once the user edits it, staged
    // or not, it is named. The expected lists are also compared in order, so NOTES has to come
    // before main.txt.
    const std::vector<Case> cases{
        {"nothing edited", {}, false, {}},
        {"an edit of a file the commit does not touch",
         [](TemporaryRepository& repository) { repository.writeFile("NOTES", "edited\n"); },
         false,
         {"NOTES"}},
        {"an edit of a file the commit staged",
         [](TemporaryRepository& repository) { repository.writeFile("topic.txt", "edited\n"); },
         false,
         {"topic.txt"}},
        {"a staged edit and a deletion of files the commit does not touch",
         [](TemporaryRepository& repository) {
             repository.writeFile("NOTES", "edited\n");
             repository.git({"add", "NOTES"});
             repository.removeFile("main.txt");
         },
         false,
         {"NOTES", "main.txt"}},
        // The index then holds other bytes than the commit's: the edit is the user's.
        {"a staged edit of a file the commit adds",
         [](TemporaryRepository& repository) {
             repository.writeFile("topic.txt", "edited and staged\n");
             repository.git({"add", "topic.txt"});
         },
         false,
         {"topic.txt"}},
        {"a staged edit while the rebase stopped to amend",
         [](TemporaryRepository& repository) {
             repository.writeFile("topic.txt", "amended\n");
             repository.git({"add", "topic.txt"});
         },
         true,
         {"topic.txt"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RebaseFixture fixture = openRebaseFixture();
        TemporaryRepository& repository = fixture.repository();
        repository.commitFile("NOTES", "notes\n", "Notes");
        repository.createBranch("topic");
        repository.commitFile("main.txt", "main\n", "Main");
        repository.checkout("topic");
        // One commit touching a file of its own and the conflicting README.
        repository.writeFile("topic.txt", "topic\n");
        // Part of the same commit as topic.txt, so that at a conflict on README the other file is
        // left staged by Git.
        repository.writeFile("README", "topic side\n");
        repository.stageAll();
        (void)repository.commit("Topic");
        // Here main does not change README, so the commit applies cleanly and the rebase stops
        // only because pick was turned into edit.
        if (each.stopsToAmend) {
            (void)repository.tryGit(
                {"-c", "sequence.editor=sed -i -e 's/^pick/edit/'", "rebase", "-i", "main"});
        } else {
            // Gives main a conflicting README. This takes place in this branch alone, as the
            // conflict would otherwise also stop the rebase that is meant to stop for amending.
            repository.checkout("main");
            repository.commitFile("README", "main side\n", "Main side");
            repository.checkout("topic");
            (void)repository.tryGit({"rebase", "main"});
        }
        // Both ways of starting ignore the command's result, so this is what confirms that a
        // rebase is stopped.
        ASSERT_TRUE(fixture.isRebasing());
        if (each.change) {
            each.change(repository);
        }
        const OperationStopReview review = fixture.session().reviewOperationStop();
        std::vector<std::string> named;
        for (const RepositoryPath& path : review.otherChangedPaths) {
            named.push_back(path.text());
        }
        EXPECT_EQ(named, each.named);
        // A stop to amend has no conflict, the other kind has exactly the one on README.
        EXPECT_EQ(review.conflictedFiles.size(), each.stopsToAmend ? 0u : 1u);
    }
}

// An untracked file at a path the branch's original commit tracks is written over by the abort: the
// review names it and holds its bytes, so that an edit of it after the review is caught.
TEST(RebaseExecutionTests, TheReviewNamesAndBindsAnUntrackedFileTheAbortWritesOver) {
    RebaseFixture fixture = openRebaseFixture();
    TemporaryRepository& repository = fixture.repository();
    // Topic gets two commits on top of the shared start. The first conflicts on README, so the
    // rebase stops before later.txt has been replayed, and at that point the path is untracked.
    repository.createBranch("topic");
    repository.commitFile("README", "main side\n", "Main side");
    repository.checkout("topic");
    (void)repository.commitFile("README", "topic side\n", "Topic side");
    (void)repository.commitFile("later.txt", "later\n", "Later");
    (void)repository.tryGit({"rebase", "main"});
    ASSERT_TRUE(fixture.isRebasing());
    // HEAD does not contain this path yet, so Git treats the file as the user's, but the abort
    // returns to topic's tip, which has a later.txt of its own.
    repository.writeFile("later.txt", "the user's own file\n");

    const OperationStopReview review = fixture.session().reviewOperationStop();
    EXPECT_EQ(review.discardedPaths(false), std::vector{RepositoryPath::fromText("later.txt")});
    ASSERT_EQ(review.overwrittenFiles.size(), 1u);
    repository.writeFile("later.txt", "edited after the review\n");
    // The same path is listed in both reviews and only its contents have changed, so a comparison
    // by name would wrongly hold.
    EXPECT_FALSE(review.holds(fixture.session().reviewOperationStop()));
}

// A cherry-pick or revert of several commits goes back to where it began when aborted: a commit that a
// terminal's `--continue` made since the review would be dropped with it.
TEST(RebaseExecutionTests, TheAbortOfACherryPickOrRevertRunsOnlyWhileTheRepositoryShowsItsReview) {
    struct Case {
        std::string name;
        RepositoryOperationKind kind;
        Command abort;
        std::string continueCommand;
    };
    const std::vector<Case> cases{
        {"cherry-pick", RepositoryOperationKind::cherryPick, Command::of(Command::CherryPickAbort{}),
         "cherry-pick"},
        {"revert", RepositoryOperationKind::revert, Command::of(Command::RevertAbort{}), "revert"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RebaseFixture fixture = openRebaseFixture();
        TemporaryRepository& repository = fixture.repository();
        // All later versions change the middle line, so each pick or revert that meets a different
        // middle line conflicts.
        repository.commitFile("shared.txt", "one\ntwo\nthree\n", "Base");
        std::vector<std::string> picked;
        // P1 turns "two" into "P1" and P2 turns that into "P2", while main has "MAIN" in the same
        // place. Both picks therefore conflict in turn.
        if (each.kind == RepositoryOperationKind::cherryPick) {
            repository.createBranch("picked");
            repository.checkout("picked");
            picked.push_back(repository.commitFile("shared.txt", "one\nP1\nthree\n", "P1"));
            picked.push_back(repository.commitFile("shared.txt", "one\nP2\nthree\n", "P2"));
            repository.checkout("main");
            repository.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
        } else {
            // Reverting R1 wants to turn "R1" back into "two", but R2 has put "R2" there since, so
            // it conflicts. The two are reverted in the order they were made, which is what brings
            // this about.
            picked.push_back(repository.commitFile("shared.txt", "one\nR1\nthree\n", "R1"));
            picked.push_back(repository.commitFile("shared.txt", "one\nR2\nthree\n", "R2"));
        }
        // Where the abort has to return to: the commit before the first pick or revert was
        // applied.
        const std::string before = fixture.head();
        std::vector<std::string> arguments{each.continueCommand};
        // Gives one Git call with both commits. It needs more than one, since Git must have
        // something left to do after the first is resolved.
        arguments.insert(arguments.end(), picked.begin(), picked.end());
        (void)repository.tryGit(arguments);
        (void)fixture.session().refreshAll();
        const OperationStopReview review = fixture.session().reviewOperationStop();
        ASSERT_EQ(review.kind, each.kind);
        EXPECT_EQ(review.conflictedFiles.size(), 1u);
        // Git writes this file for a series of commits. Its presence in the review is what ties
        // the abort to the commits still to come.
        EXPECT_NE(std::find_if(review.stateFiles.begin(), review.stateFiles.end(),
                               [](const OperationStateFile& file) { return file.name == "sequencer/todo"; }),
                  review.stateFiles.end());
        // A skip is no part of these; nor is an abort of another kind of operation.
        for (const Command& unbound :
             {Command::rebase(RebaseAction{RebaseAction::Skip{}}),
              each.kind == RepositoryOperationKind::cherryPick ? Command::of(Command::RevertAbort{})
                                                               : Command::of(Command::CherryPickAbort{})}) {
            // Refused because the action does not fit the reviewed kind. Nothing has changed since
            // the review at this point, so the message differs from the one for a changed state.
            EXPECT_EQ(thrownBy<GitCommandFailure>([&] {
                          (void)fixture.session().performReviewedOperationStop(unbound, review);
                      }).message,
                      RepositorySession::operationStopActionMessage);
        }

        // Resolved, and continued in a terminal: the first commit is made, the second stops again.
        repository.writeFile("shared.txt", "one\nRESOLVED\nthree\n");
        // Marks the conflict as resolved. With "RESOLVED" in the middle line the second commit
        // cannot apply either, so continuing makes one commit and stops again.
        repository.git({"add", "shared.txt"});
        (void)repository.tryGit({each.continueCommand, "--continue"});
        const std::string continued = fixture.head();
        // Proves that the first commit was really made; without it there would be nothing for the
        // outdated abort to lose.
        ASSERT_NE(continued, before);
        // The operation is still the same kind and still open. The refusal that follows thus comes
        // from its changed contents and not from its having ended.
        ASSERT_EQ(fixture.session().reviewOperationStop().kind, each.kind);

        const auto failure = thrownBy<GitCommandFailure>(
            [&] { (void)fixture.session().performReviewedOperationStop(each.abort, review); });
        EXPECT_EQ(failure.message, RepositorySession::reviewedStateChangedMessage);
        EXPECT_EQ(failure.request, GitRequest::command(each.abort));
        // The commit made in the terminal is still there after the refusal.
        EXPECT_EQ(fixture.head(), continued);

        // Confirmed again on what it shows now, the abort runs.
        (void)fixture.session().performReviewedOperationStop(each.abort,
                                                             fixture.session().reviewOperationStop());
        // With a new review the same abort goes back past the continued commit to the start.
        // Losing that commit is accepted now because the review already included it.
        EXPECT_EQ(fixture.head(), before);
        EXPECT_FALSE(std::filesystem::exists(repository.gitDirectory() / "sequencer"));
    }
}

// A pick continued or aborted in a terminal after its abort was confirmed leaves nothing to abort: the
// abort is refused for that, rather than reviewed again, and nothing runs.
TEST(RebaseExecutionTests, TheAbortOfACherryPickOrRevertThatEndedMeanwhileIsRefusedAsNothingLeftToAbort) {
    struct Case {
        std::string name;
        RepositoryOperationKind kind;
        Command abort;
        // Each kind has a message of its own for an operation that has already ended, different
        // from the one that asks for another review.
        std::string_view message;
    };
    const std::vector<Case> cases{
        {"cherry-pick", RepositoryOperationKind::cherryPick, Command::of(Command::CherryPickAbort{}),
         cherryPickEndedMessage},
        {"revert", RepositoryOperationKind::revert, Command::of(Command::RevertAbort{}), revertEndedMessage},
    };
    for (const Case& each : cases) {
        // Tries both ways an operation can end outside the session: aborted, which returns to the
        // old commit, and continued, which adds one.
        for (const bool continues : {false, true}) {
            SCOPED_TRACE(each.name + (continues ? " continued" : " aborted"));
            RebaseFixture fixture = openRebaseFixture();
            TemporaryRepository& repository = fixture.repository();
            repository.commitFile("shared.txt", "one\ntwo\nthree\n", "Base");
            std::string picked;
            if (each.kind == RepositoryOperationKind::cherryPick) {
                repository.createBranch("picked");
                repository.checkout("picked");
                picked = repository.commitFile("shared.txt", "one\nP1\nthree\n", "P1");
                repository.checkout("main");
                repository.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
            } else {
                picked = repository.commitFile("shared.txt", "one\nR1\nthree\n", "R1");
                repository.commitFile("shared.txt", "one\nR2\nthree\n", "R2");
            }
            // The name of the row is also the Git subcommand. A single commit is given, so that
            // one continue finishes the operation, in contrast to the series in the test before.
            // The command has to fail, as the case depends on its conflict.
            ASSERT_FALSE(repository.tryGit({each.name, "--no-edit", picked}).succeeded());
            const OperationStopReview review = fixture.session().reviewOperationStop();
            ASSERT_EQ(review.kind, each.kind);

            if (continues) {
                repository.writeFile("shared.txt", "one\nRESOLVED\nthree\n");
                repository.git({"add", "shared.txt"});
                // Uses the program `true` as editor, which exits successfully at once, so Git
                // takes the prepared message and does not wait for input.
                repository.git({"-c", "core.editor=true", each.name, "--continue"});
            } else {
                repository.git({each.name, "--abort"});
            }
            // Read after the end of the operation, in either way, so that the comparison below
            // shows that the refused abort did not move HEAD back.
            const std::string ended = fixture.head();
            const std::string file = repository.readFile("shared.txt");

            const auto failure = thrownBy<GitCommandFailure>(
                [&] { (void)fixture.session().performReviewedOperationStop(each.abort, review); });
            // The ended operation is noticed before its review is compared. Although the state has
            // changed as well, the user is told that there is nothing left to abort.
            EXPECT_EQ(failure.message, each.message);
            EXPECT_EQ(failure.request, GitRequest::command(each.abort));
            EXPECT_FALSE(failure.exitCode.has_value());
            EXPECT_EQ(fixture.head(), ended);
            EXPECT_EQ(repository.readFile("shared.txt"), file);
        }
    }
}

} // namespace rebase_execution_tests
} // namespace vandrel
