/*
 * Runs commit checkouts of a repository session against real temporary Git repositories and
 * compares the result with what Git itself reports. A typical test builds a repository, takes a
 * preview from a freshly read session, may change the repository behind the session's back, and
 * then asks for the checkout. In the fixture the session's requests pass through a hook executor
 * into a gate that counts and can hold them, which lets a test show that a refusal came before any
 * command ran. The preview has to be taken before the change under test, since the checkout is
 * judged against what the preview saw.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace commit_checkout_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Destination = CommitCheckoutDestination;

GitObjectID objectID(std::string_view text) {
    return GitObjectID{ObjectIDText(text)};
}

// The result of make is dereferenced without a check, so the text must be a well-formed full
// reference name such as refs/heads/main.
GitReferenceName reference(std::string_view text) {
    return *GitReferenceName::make(text);
}

GitBranchName branchName(std::string_view text) {
    return *GitBranchName::make(text);
}

// The remote is fixed to "origin", which matches the remote that makeRemoteFixture sets up.
RemoteBranchTarget originBranch(std::string_view name) {
    return RemoteBranchTarget{.remote = *GitRemoteName::make("origin"), .branch = branchName(name)};
}

// A request that is no command, such as a references read, gives a null pointer here, and the &&
// then keeps it from being dereferenced.
bool isCheckoutCommand(const GitRequest& request) {
    const auto* command = std::get_if<GitRequest::Command>(&request.value());
    return command && std::holds_alternative<RepositoryCommand::CheckoutCommit>(command->command.value);
}

// Runs every request through the gate, and calls `afterCheckout` once, on the first references read that
// follows the start of the checkout's Git run: a moment after the switch and before the upstream step
// has looked at anything.
class CheckoutHookExecutor final : public GitCommandExecuting {
public:
    explicit CheckoutHookExecutor(std::shared_ptr<GatedExecutor> gate) : gate_(std::move(gate)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        // The order of the conditions matters: the exchange is reached only by a references read
        // after the checkout has started, so the reads of an earlier refresh do not use up the
        // single shot. The first such read gets false from the exchange and runs the hook; the
        // second gets true and passes straight through.
        if (checkoutStarted_ && request.requestCase() == GitRequest::Case::references &&
            !fired_.exchange(true) && afterCheckout) {
            // Runs before the read is forwarded, so that this very read already sees what the hook
            // changed, for example a moved origin/main.
            afterCheckout();
        }
        return gate_->execute(request, repositoryURL, backend, stop);
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        // The checkout arrives as an event stream, so it is recognised here and not in execute.
        // The flag goes up before the run is handed on, so a references read that follows the run
        // cannot miss it.
        if (isCheckoutCommand(request)) {
            checkoutStarted_ = true;
        }
        return gate_->events(request, repositoryURL, backend);
    }

    // May stay empty, in which case nothing is called. It is a plain member without a lock, so a
    // test sets it before it starts the checkout. It runs on the thread that makes the read.
    std::function<void()> afterCheckout;

private:
    std::shared_ptr<GatedExecutor> gate_;
    // Both flags are atomic because session calls can come from other threads, as in the tests
    // that use std::async. Neither is reset, so one executor serves one checkout.
    std::atomic<bool> checkoutStarted_ = false;
    std::atomic<bool> fired_ = false;
};

// A repository with two commits on "main" ("first" and "second"), a session that has read it, and the
// journal the session writes to.
struct CheckoutFixture {
    // Declared first and therefore destroyed last: the fixture lets go of its session and
    // executors while the repository object still exists.
    TemporaryRepository repository;
    // The same gate that sits behind the executor, kept here so that tests can hold streams and
    // read the run counts.
    std::shared_ptr<GatedExecutor> gate;
    std::shared_ptr<CheckoutHookExecutor> executor;
    std::shared_ptr<InMemoryOperationJournal> journal;
    std::shared_ptr<RepositorySession> session;
    // Object IDs as text. Unless the prepare step moves HEAD, it is on `second`, and `first` is
    // HEAD~1.
    std::string first;
    std::string second;

    // The preview the window would show for `commit`, from a fresh refresh.
    CommitCheckoutPreview preview(const std::string& commit) {
        (void)session->refreshAll();
        return session->makeCommitCheckoutPreview(objectID(commit));
    }
    // Counts every command request, not just checkouts, so a count of zero also shows that no
    // other repository command, such as setting an upstream, was run.
    std::size_t checkoutRuns() const { return gate->runCount(GitRequest::Case::command); }
};

// `prepare` runs after both commits and before the session is opened, so the session never sees
// the repository without those changes. The journal in `dependencies` is replaced by the fixture's
// own; the other dependencies are passed on as given.
CheckoutFixture makeFixture(const std::function<void(TemporaryRepository&)>& prepare = {},
                            RepositorySession::Dependencies dependencies = {}) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitFile("README", "first\n", "First");
    const std::string second = repository.commitFile("README", "second\n", "Second");
    if (prepare) {
        prepare(repository);
    }
    auto gate = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    auto executor = std::make_shared<CheckoutHookExecutor>(gate);
    auto journal = std::make_shared<InMemoryOperationJournal>(500);
    dependencies.journal = journal;
    auto session = openSessionOn(repository, executor, std::move(dependencies));
    return CheckoutFixture{.repository = std::move(repository),
                           .gate = gate,
                           .executor = executor,
                           .journal = journal,
                           .session = session,
                           .first = first,
                           .second = second};
}

// The GitCommandFailure `action` throws; fails the test for anything else.
GitCommandFailure failureOf(const std::function<void()>& action) {
    // Handlers are tried in order, so the specific one stands before the general one; the other
    // way round, a failure derived from std::exception would be reported as unexpected.
    try {
        action();
    } catch (const GitCommandFailure& failure) {
        return failure;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected error: " << error.what();
        // ADD_FAILURE records the failure without leaving the function, so something must still be
        // returned. The test carries on with this value but is reported as failed in any case.
        return GitCommandFailure(GitRequest::references(), std::nullopt, {});
    }
    ADD_FAILURE() << "no failure";
    return GitCommandFailure(GitRequest::references(), std::nullopt, {});
}

// Git exits with a non-zero code for a key that is not set, and that becomes an empty string.
// Comparing the result with "" therefore checks that nothing was configured.
std::string configValue(const TemporaryRepository& repository, std::string_view key) {
    const auto result = repository.tryGit({"config", "--get", std::string(key)});
    return result.exitCode == 0 ? testing::trimmedLine(result.standardOutput) : std::string();
}

// Git prints nothing here when HEAD is detached, so an empty result stands for a detached HEAD and
// not for an error.
std::string currentBranch(const TemporaryRepository& repository) {
    return testing::trimmedLine(repository.git({"branch", "--show-current"}));
}

// ---- successful checkouts ----

TEST(CommitCheckoutTests, ChecksOutEachDestinationAndJournalsWhereHEADWent) {
    struct Case {
        const char* label;
        Destination destination;
        // Empty when HEAD is expected to be detached.
        const char* expectedBranch;
        std::optional<std::string> expectedTargetReference;
    };
    const std::vector<Case> cases{
        {"existing branch", Destination::localBranch(reference("refs/heads/release")), "release",
         "refs/heads/release"},
        {"new branch", Destination::createBranch(branchName("topic")), "topic", "refs/heads/topic"},
        {"detached", Destination::detached(), "", std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // HEAD~1 is the commit `first`, the one checked out below, so "release" already sits on
        // the target and can be switched to without being moved.
        CheckoutFixture fixture = makeFixture([](TemporaryRepository& repository) {
            repository.createBranch("release", "HEAD~1");
            // Git would record an upstream for any new branch it can; the checkout must not let it.
            repository.git({"config", "branch.autoSetupMerge", "always"});
        });
        const CommitCheckoutPreview preview = fixture.preview(fixture.first);

        const RepositorySnapshot snapshot = fixture.session->checkoutCommit(preview, testCase.destination);

        EXPECT_EQ(fixture.repository.headObjectID(), fixture.first);
        EXPECT_EQ(currentBranch(fixture.repository), testCase.expectedBranch);
        EXPECT_EQ(snapshot.status.branch.objectID, objectID(fixture.first));
        // The dereference looks at the first character of the name. For the detached case that is
        // the terminating zero, so "(detached)" is expected; for "topic" it is 't', and the name
        // itself is expected.
        EXPECT_EQ(snapshot.status.branch.headName,
                  *testCase.expectedBranch ? std::string(testCase.expectedBranch) : "(detached)");
        EXPECT_EQ(configValue(fixture.repository, "branch.topic.merge"), "");

        const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
        // An assertion and not an expectation, because entries[0] is read next. One entry is right
        // for all three destinations: none of them has an upstream to set, which would be a second
        // change.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].outcome, OperationJournalOutcome::completed);
        ASSERT_TRUE(entries[0].context);
        const OperationJournalContext& context = *entries[0].context;
        EXPECT_EQ(context.originalReference, reference("refs/heads/main"));
        EXPECT_EQ(context.originalObjectID, objectID(fixture.second));
        EXPECT_EQ(context.targetObjectID, objectID(fixture.first));
        // Turns the optional reference into optional text so that both sides can be compared
        // directly: the detached case compares nullopt with nullopt, the others compare two names.
        EXPECT_EQ(context.targetReference ? std::optional(context.targetReference->text()) : std::nullopt,
                  testCase.expectedTargetReference);
    }
}

// HEAD is detached at `second` before the session opens, so there is no branch name in the preview
// or at the time of the checkout. The comparison has to take two missing names as equal instead of
// demanding a branch.
TEST(CommitCheckoutTests, DetachedHEADAtTheSameCommitPassesTheHEADCheck) {
    CheckoutFixture fixture =
        makeFixture([](TemporaryRepository& repository) { repository.checkout(repository.headObjectID()); });
    const CommitCheckoutPreview preview = fixture.preview(fixture.first);
    ASSERT_EQ(preview.currentBranch, std::nullopt);

    (void)fixture.session->checkoutCommit(preview, Destination::detached());

    EXPECT_EQ(fixture.repository.headObjectID(), fixture.first);
}

// ---- refusals before anything changes ----

TEST(CommitCheckoutTests, RefusesWithoutRunningGitWhatThePreviewDoesNotAllow) {
    CheckoutFixture fixture = makeFixture();
    const CommitCheckoutPreview clean = fixture.preview(fixture.first);
    CommitCheckoutPreview dirty = clean;
    // Only the preview claims a change; the working copy itself has none. The refusal must
    // therefore come from the preview's own data and not from a new status read.
    dirty.changedPathCount = 1;
    CommitCheckoutPreview abbreviated = clean;
    // One character short of the full ID. Git could resolve such a prefix by itself, but the
    // checkout takes only a complete ID.
    abbreviated.target.objectID = objectID(fixture.first.substr(0, 39));
    // The target is HEAD's own commit and the destination below is the branch already checked out,
    // so there would be nothing to switch.
    CommitCheckoutPreview atHEAD = fixture.preview(fixture.second);

    const std::vector<std::pair<CommitCheckoutPreview, Destination>> cases{
        {dirty, Destination::detached()},
        {abbreviated, Destination::createBranch(branchName("topic"))},
        {atHEAD, Destination::localBranch(reference("refs/heads/main"))},
    };
    // Taken after the last preview, because each preview refreshes the session and those reads go
    // through the gate as well.
    const std::size_t runsBefore = fixture.gate->totalRunCount();
    for (const auto& [preview, destination] : cases) {
        const GitCommandFailure failure = failureOf([&, &preview = preview, &destination = destination] {
            (void)fixture.session->checkoutCommit(preview, destination);
        });
        EXPECT_EQ(failure.message, "This checkout destination is unavailable. Review the branch choice, "
                                   "working copy and active operation before trying again.");
        // No Git process ended, so there is no exit code to report.
        EXPECT_EQ(failure.exitCode, std::nullopt);
        EXPECT_EQ(failure.request,
                  GitRequest::command(RepositoryCommand::checkoutCommit(preview.target, destination)));
    }
    EXPECT_EQ(fixture.gate->totalRunCount(), runsBefore);
}

TEST(CommitCheckoutTests, RefusesWhenTheRepositoryNoLongerMatchesThePreview) {
    const std::string headChanged = "HEAD changed after the checkout preview. Open the preview again.";
    struct Case {
        const char* label;
        // Changes the repository after the preview; returns the destination to check out.
        std::function<Destination(CheckoutFixture&)> change;
        std::string expected;
    };
    // Each case gets a fixture of its own, and its change is made after the preview without a
    // refresh. The session's last snapshot is then out of date, and the checkout has to notice the
    // difference by reading the repository again.
    const std::vector<Case> cases{
        {"commit from the command line",
         [](CheckoutFixture& fixture) {
             fixture.repository.commitFile("README", "third\n", "Third");
             return Destination::detached();
         },
         headChanged},
        {"other branch on the same commit",
         [](CheckoutFixture& fixture) {
             // HEAD stays on the same commit and only the branch name differs, so comparing object
             // IDs alone would let this case through.
             fixture.repository.git({"switch", "-c", "elsewhere"});
             return Destination::detached();
         },
         headChanged},
        {"untracked file",
         [](CheckoutFixture& fixture) {
             fixture.repository.writeFile("new.txt", "new\n");
             return Destination::detached();
         },
         "Commit, stage, or discard all staged, unstaged, untracked, and conflicted changes before "
         "checkout. Vandrel never stashes or discards them implicitly."},
        {"local branch moved",
         [](CheckoutFixture& fixture) {
             // Moves "release" from `first`, the reviewed target, to `second`. Checking it out now
             // would land on a commit other than the one in the preview.
             fixture.repository.git({"branch", "-f", "release", "main"});
             return Destination::localBranch(reference("refs/heads/release"));
         },
         "The selected local branch changed after the checkout preview. Open the preview again."},
        {"local branch deleted",
         [](CheckoutFixture& fixture) {
             fixture.repository.git({"branch", "-D", "release"});
             return Destination::localBranch(reference("refs/heads/release"));
         },
         "The selected local branch changed after the checkout preview. Open the preview again."},
        {"merge stopped on a conflict",
         [](CheckoutFixture& fixture) {
             // "other" starts at `first` and rewrites the line that `second` also rewrote, so the
             // merge must conflict. HEAD is back on main at `second` by then, so the HEAD check
             // passes. The conflict also leaves changes in the working copy, and the expected
             // message shows that the active operation is reported ahead of them.
             fixture.repository.git({"switch", "-c", "other", "HEAD~1"});
             fixture.repository.commitFile("README", "other\n", "Other");
             fixture.repository.git({"switch", "main"});
             (void)fixture.repository.tryGit({"merge", "other"});
             return Destination::detached();
         },
         "Finish the active Git operation before checking out a commit."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        CheckoutFixture fixture = makeFixture([](TemporaryRepository& repository) {
            repository.createBranch("release", "HEAD~1");
            // Ignored files are no change of the working copy.
            repository.writeFile(".git/info/exclude", "*.log\n");
            // If this file counted as a change, every case would end with a different message from
            // the one expected. The pattern is kept in .git/info/exclude because a new .gitignore
            // would itself be an untracked file.
            repository.writeFile("build.log", "ignored\n");
        });
        const CommitCheckoutPreview preview = fixture.preview(fixture.first);
        const Destination destination = testCase.change(fixture);
        // Read after the change, since the command-line commit moves HEAD itself; only a move made
        // by the refused checkout should be caught.
        const std::string headBefore = fixture.repository.headObjectID();

        const GitCommandFailure failure =
            failureOf([&] { (void)fixture.session->checkoutCommit(preview, destination); });

        EXPECT_EQ(failure.message, testCase.expected);
        EXPECT_EQ(fixture.checkoutRuns(), 0u);
        EXPECT_EQ(fixture.repository.headObjectID(), headBefore);
        // A refusal comes before the journal is written to, so it leaves no entry behind.
        EXPECT_TRUE(fixture.journal->legacyEntries().empty());
    }
}

TEST(CommitCheckoutTests, TargetThatIsNoCommitEndsWithTheVerificationReadsOwnOutcome) {
    CheckoutFixture fixture = makeFixture(
        [](TemporaryRepository& repository) { repository.createTag("annotated", "HEAD~1", "A release\n"); });
    // A valid preview whose target alone is swapped below, so the other checks pass and the
    // outcome depends on the kind of object.
    CommitCheckoutPreview preview = fixture.preview(fixture.first);

    // An annotated tag peels to its commit, which is not the object reviewed.
    preview.target.objectID = objectID(fixture.repository.revParse("annotated"));
    EXPECT_EQ(
        failureOf([&] { (void)fixture.session->checkoutCommit(preview, Destination::detached()); }).message,
        "Could not verify the repository before checkout.");

    // A tree is refused by Git itself, in Git's words.
    preview.target.objectID = objectID(fixture.repository.revParse("HEAD^{tree}"));
    const GitCommandFailure tree =
        failureOf([&] { (void)fixture.session->checkoutCommit(preview, Destination::detached()); });
    // An exit code is present because Git did run and failed, unlike in the refusals that the
    // session decides for itself.
    EXPECT_NE(tree.exitCode, std::nullopt);
    EXPECT_EQ(tree.request.requestCase(), GitRequest::Case::verifyCommit);
    EXPECT_EQ(fixture.checkoutRuns(), 0u);
}

TEST(CommitCheckoutTests, RefusesABranchThatAnotherWorktreeHolds) {
    struct Case {
        const char* label;
        // Prepares the linked worktree "side" of the repository.
        std::function<void(TemporaryRepository&, const std::filesystem::path&)> prepare;
    };
    const std::vector<Case> cases{
        {"checked out there", [](TemporaryRepository&, const std::filesystem::path&) {}},
        {"rebased there, with HEAD detached",
         [](TemporaryRepository& repository, const std::filesystem::path& side) {
             // Stops at once, before replaying anything: the branch stays where it was.
             repository.git(
                 {"-C", side.string(), "-c", "sequence.editor=sed -i 1ibreak", "rebase", "-i", "HEAD~1"});
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        CheckoutFixture fixture = makeFixture([&](TemporaryRepository& repository) {
            const std::filesystem::path side = repository.addWorktree("side", "release");
            testCase.prepare(repository, side);
        });
        // The target is the commit HEAD is already on. That is no reason to refuse while the
        // destination is a different branch, so the worktree check is reached.
        const CommitCheckoutPreview preview = fixture.preview(fixture.second);

        const GitCommandFailure failure = failureOf([&] {
            (void)fixture.session->checkoutCommit(preview,
                                                  Destination::localBranch(reference("refs/heads/release")));
        });

        EXPECT_EQ(failure.message,
                  "This branch is already checked out in a worktree. Open that worktree instead.");
        EXPECT_EQ(fixture.checkoutRuns(), 0u);
        EXPECT_EQ(currentBranch(fixture.repository), "main");
    }
}

// The reverse of the test above: the session lives in the linked worktree and the main one holds
// the branch. A search through linked worktrees alone would miss it.
TEST(CommitCheckoutTests, MainWorktreeBranchIsRefusedFromALinkedWorktreeSession) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "first\n", "First");
    const std::filesystem::path side = repository.addWorktree("side", "side");
    auto gate = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    auto session = RepositorySession::make(
        urlOf(side), systemGitBackend(),
        RepositorySession::Dependencies{.executor = gate,
                                        .recoveryFolder = repository.temporaryFolder() / "Recovery"});
    (void)session->refreshAll();
    // The repository has a single commit, so "main" sits on the reviewed target and its worktree
    // is the only ground left for a refusal.
    const CommitCheckoutPreview preview =
        session->makeCommitCheckoutPreview(objectID(repository.headObjectID()));

    const GitCommandFailure failure = failureOf([&] {
        (void)session->checkoutCommit(preview, Destination::localBranch(reference("refs/heads/main")));
    });

    EXPECT_EQ(failure.message,
              "This branch is already checked out in a worktree. Open that worktree instead.");
    EXPECT_EQ(gate->runCount(GitRequest::Case::command), 0u);
}

TEST(CommitCheckoutTests, NewBranchNameIsComparedByteForByteWithTheBranchesPaths) {
    const std::string refused =
        "The local branch name is invalid or conflicts with an existing branch. Open the preview again.";
    struct Case {
        const char* existing;
        const char* name;
        bool passes;
    };
    // A branch name is a path, so "feature" cannot be both a branch and the folder of "feature/x";
    // this is refused in both directions. "feature-x" passes because a shared prefix conflicts
    // only when a slash follows it. "Feature" passes because case counts, which needs a file
    // system that tells the two names apart.
    const std::vector<Case> cases{
        {"feature/x", "feature", false}, {"feature", "feature/x", false}, {"feature", "feature", false},
        {"feature", "feature-x", true},  {"feature", "Feature", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.existing) + " beside " + testCase.name);
        CheckoutFixture fixture = makeFixture(
            [&](TemporaryRepository& repository) { repository.createBranch(testCase.existing, "HEAD~1"); });
        const CommitCheckoutPreview preview = fixture.preview(fixture.first);
        const Destination destination = Destination::createBranch(branchName(testCase.name));

        if (testCase.passes) {
            (void)fixture.session->checkoutCommit(preview, destination);
            EXPECT_EQ(currentBranch(fixture.repository), testCase.name);
        } else {
            EXPECT_EQ(failureOf([&] { (void)fixture.session->checkoutCommit(preview, destination); }).message,
                      refused);
            EXPECT_EQ(fixture.checkoutRuns(), 0u);
        }
    }
}

// ---- tracking branches ----

// A fixture whose "main" is also on a bare remote "origin", fetched into origin/main.
// Nothing here contacts the remote again, so its folder goes once it has been pushed to.
CheckoutFixture makeRemoteFixture() {
    // Runs as the prepare step, after both commits, so origin/main starts on the same commit as
    // main, `second`.
    return makeFixture([](TemporaryRepository& repository) { (void)repository.makeBareRemote("origin"); });
}

TEST(CommitCheckoutTests, TrackingBranchGetsItsUpstreamInASecondJournaledChange) {
    CheckoutFixture fixture = makeRemoteFixture();
    const CommitCheckoutPreview preview = fixture.preview(fixture.second);

    const RepositorySnapshot snapshot = fixture.session->checkoutCommit(
        preview, Destination::createTrackingBranch(branchName("topic"), originBranch("main")));

    EXPECT_EQ(currentBranch(fixture.repository), "topic");
    EXPECT_EQ(configValue(fixture.repository, "branch.topic.remote"), "origin");
    EXPECT_EQ(configValue(fixture.repository, "branch.topic.merge"), "refs/heads/main");
    // The returned snapshot already names the upstream, so it was read after the second change and
    // not between the two.
    EXPECT_EQ(snapshot.status.branch.upstreamName, "origin/main");
    const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
    // The branch is created first, without an upstream, and the upstream follows as a command of
    // its own. That is why a failure between the two can leave a branch that has none.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<RepositoryCommand::CheckoutCommit>(entries[0].command.value));
    EXPECT_TRUE(std::holds_alternative<RepositoryCommand::SetUpstream>(entries[1].command.value));
    EXPECT_EQ(entries[1].outcome, OperationJournalOutcome::completed);
}

TEST(CommitCheckoutTests, RemoteTrackingSourceMovedBeforeTheCheckoutIsRefusedWithoutFetching) {
    CheckoutFixture fixture = makeRemoteFixture();
    const CommitCheckoutPreview preview = fixture.preview(fixture.second);
    // Moves the local tracking reference from `second` to `first`, as a fetch by another program
    // could. The remote plays no part in it.
    fixture.repository.git({"update-ref", "refs/remotes/origin/main", fixture.first});

    const GitCommandFailure failure = failureOf([&] {
        (void)fixture.session->checkoutCommit(
            preview, Destination::createTrackingBranch(branchName("topic"), originBranch("main")));
    });

    EXPECT_EQ(failure.message,
              "The remote-tracking branch changed after the preview. Open the preview again. "
              "No Fetch runs automatically.");
    EXPECT_EQ(fixture.checkoutRuns(), 0u);
}

TEST(CommitCheckoutTests, UpstreamStepThatCannotFinishKeepsTheBranchAndSaysSo) {
    // Ends with a space because the reason for the failure is appended directly to it.
    const std::string retained =
        "Local branch \u2018topic\u2019 was created at the reviewed commit, but upstream "
        "setup did not complete. The branch is retained; do not recreate it. Review "
        "Change Upstream before continuing. ";
    struct Case {
        const char* label;
        std::string expectedEnd;
    };
    const std::vector<Case> cases{
        {"source moved by another program", "The remote-tracking branch changed after the preview. Open the "
                                            "preview again. No Fetch runs automatically."},
        {"caller stopped", "The operation was cancelled."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        CheckoutFixture fixture = makeRemoteFixture();
        const CommitCheckoutPreview preview = fixture.preview(fixture.second);
        const Destination destination =
            Destination::createTrackingBranch(branchName("topic"), originBranch("main"));
        // The hook below captures this source and the fixture by reference. It fires within the
        // checkoutCommit call, while both still exist.
        std::stop_source caller;
        // The hook is chosen by the expected text and not by the label, so a change to the
        // cancellation message has to be made here too; otherwise that case would run the wrong
        // hook.
        if (testCase.expectedEnd == "The operation was cancelled.") {
            fixture.executor->afterCheckout = [&] { caller.request_stop(); };
        } else {
            fixture.executor->afterCheckout = [&] {
                fixture.repository.git({"update-ref", "refs/remotes/origin/main", fixture.first});
            };
        }

        const GitCommandFailure failure = failureOf([&] {
            (void)fixture.session->checkoutCommit(preview, destination,
                                                  TaskContext{}.withStop(caller.get_token()));
        });

        EXPECT_EQ(failure.message, retained + testCase.expectedEnd);
        // The failure carries the checkout request that the caller made, although it was the
        // upstream step that did not finish.
        EXPECT_EQ(failure.request,
                  GitRequest::command(RepositoryCommand::checkoutCommit(preview.target, destination)));
        EXPECT_EQ(failure.exitCode, std::nullopt);
        EXPECT_EQ(currentBranch(fixture.repository), "topic");
        EXPECT_EQ(fixture.repository.revParse("topic"), fixture.second);
        EXPECT_EQ(configValue(fixture.repository, "branch.topic.merge"), "");
        // Even though the call threw, the session's own snapshot has moved on to the new branch
        // and does not still show main.
        EXPECT_EQ(fixture.session->currentSnapshot().status.branch.headName, "topic");
    }
}

// ---- its place in the queue and the lease ----

TEST(CommitCheckoutTests, ClosedSessionRefusesAtOnce) {
    CheckoutFixture fixture = makeFixture();
    const CommitCheckoutPreview preview = fixture.preview(fixture.first);
    // Closed only after the preview, which needs a working session. The run count is taken after
    // closing, so that runs caused by the closing itself would not be counted against the
    // checkout.
    fixture.session->close();
    const std::size_t runsBefore = fixture.gate->totalRunCount();

    EXPECT_THROW((void)fixture.session->checkoutCommit(preview, Destination::detached()), CancellationError);
    EXPECT_EQ(fixture.gate->totalRunCount(), runsBefore);
}

TEST(CommitCheckoutTests, CallerStoppedWhileAnEarlierChangeRunsEndsBeforeReadingAnything) {
    // Declared before the fixture so that it outlives the session, which is given only a pointer
    // to it.
    RepositoryMutationCoordinator coordinator;
    CheckoutFixture fixture =
        makeFixture({}, RepositorySession::Dependencies{.mutationCoordinator = &coordinator});
    const CommitCheckoutPreview preview = fixture.preview(fixture.first);
    // Set after the preview. It holds the stream of the earlier change but leaves out checkouts,
    // so a checkout that wrongly went ahead would run to its end and show up in the checks below.
    fixture.gate->holdStreamsWhen([](const GitRequest& request) { return !isCheckoutCommand(request); });
    auto earlier = std::async(std::launch::async, [&] {
        return fixture.session->execute(RepositoryCommand::createBranch("earlier", std::nullopt, false));
    });
    // Without this wait the checkout could be first in line, and there would be no earlier change
    // to wait behind.
    ASSERT_TRUE(fixture.gate->waitUntilHeld());

    std::stop_source caller;
    auto checkout = std::async(std::launch::async, [&] {
        return fixture.session->checkoutCommit(preview, Destination::detached(),
                                               TaskContext{}.withStop(caller.get_token()));
    });
    // The checkout may be queued by now or its thread may not have reached the session yet. Both
    // must end in a cancellation, so the test does not depend on the timing.
    caller.request_stop();
    fixture.gate->release();

    // Stopping the second caller must not reach the change that was already running.
    EXPECT_NO_THROW((void)earlier.get());
    EXPECT_THROW((void)checkout.get(), CancellationError);
    // The verification read belongs to the checkout alone, so a count of zero shows that the
    // checkout had not begun its reads.
    EXPECT_EQ(fixture.gate->runCount(GitRequest::Case::verifyCommit), 0u);
    EXPECT_EQ(fixture.repository.headObjectID(), fixture.second);
    EXPECT_EQ(coordinator.occupancy().heldLeases, 0u);
}

TEST(CommitCheckoutTests, WaitsForTheLeaseOfTheRepositorySharedByItsWorktrees) {
    // Outlives the session and the lease below, which both refer to it, because it is declared
    // before them.
    RepositoryMutationCoordinator coordinator;
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitFile("README", "first\n", "First");
    repository.commitFile("README", "second\n", "Second");
    const std::filesystem::path side = repository.addWorktree("side", "side");
    auto gate = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    auto session = RepositorySession::make(
        urlOf(side), systemGitBackend(),
        RepositorySession::Dependencies{.executor = gate,
                                        .recoveryFolder = repository.temporaryFolder() / "Recovery",
                                        .mutationCoordinator = &coordinator});
    (void)session->refreshAll();
    // The lease taken next is keyed by the main worktree's path, while this session works in
    // "side". The checkout can only be made to wait if both paths lead to the same repository key.
    const CommitCheckoutPreview preview = session->makeCommitCheckoutPreview(objectID(first));

    // Another window, on the main worktree, is changing the repository.
    std::optional<RepositoryMutationCoordinator::Lease> held = coordinator.acquire(
        RepositoryMutationCoordinator::repositoryKey(urlOf(repository.path())),
        RepositoryMutationCoordinator::LeaseKind::repository, RepositoryLeaseOwner{}, std::stop_token{});
    auto checkout = std::async(std::launch::async,
                               [&] { return session->checkoutCommit(preview, Destination::detached()); });
    // Waits until the checkout is really in the queue. Without this, the zero count below could
    // merely mean that its thread had not started yet.
    ASSERT_TRUE(coordinator.waitForOccupancy(
        [](const RepositoryMutationCoordinator::Occupancy& occupancy) {
            return occupancy.queuedRequests == 1;
        },
        10s));
    EXPECT_EQ(gate->runCount(GitRequest::Case::verifyCommit), 0u);

    // Gives the lease back, which lets the queued checkout go on; get() would otherwise wait
    // without end.
    held.reset();
    const RepositorySnapshot snapshot = checkout.get();
    EXPECT_EQ(snapshot.status.branch.objectID, objectID(first));
}

} // namespace commit_checkout_tests
} // namespace vandrel
