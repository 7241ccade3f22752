#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/StaleGitLocks.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/AnotherUser.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelPlatform/RunningProcesses.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel {
namespace stale_git_lock_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Command = RepositoryCommand;

GitReferenceName referenceNamed(std::string_view name) {
    return GitReferenceName::make(name).value();
}

Command stageOf(std::string_view path) {
    return Command::stage({RepositoryPath::fromText(std::string(path))});
}

std::vector<std::string> pathsOf(const std::vector<StaleGitLock>& locks) {
    std::vector<std::string> paths;
    for (const StaleGitLock& lock : locks) {
        paths.push_back(lock.path);
    }
    return paths;
}

// A session with a coordinator and a journal of its own, so that no other test's lease interferes.
struct LockFixture {
    std::unique_ptr<RepositoryMutationCoordinator> coordinator;
    std::shared_ptr<InMemoryOperationJournal> journal;
    SessionFixture opened;

    RepositorySession& session() const { return *opened.session; }
    TemporaryRepository& repository() { return opened.repository; }

    // Another session on the same repository, as a window opened later would make it.
    std::shared_ptr<RepositorySession> newSession() {
        RepositorySession::Dependencies dependencies;
        dependencies.mutationCoordinator = coordinator.get();
        return openSessionOn(repository(), realExecutorFor(repository()), std::move(dependencies));
    }
};

LockFixture openLockFixture() {
    auto coordinator = std::make_unique<RepositoryMutationCoordinator>();
    auto journal = std::make_shared<InMemoryOperationJournal>(500);
    RepositorySession::Dependencies dependencies;
    dependencies.mutationCoordinator = coordinator.get();
    dependencies.journal = journal;
    SessionFixture opened = openSession(std::move(dependencies));
    return LockFixture{
        .coordinator = std::move(coordinator), .journal = journal, .opened = std::move(opened)};
}

// From now on Git checking out a ".dat" file is killed by its smudge filter, which Git runs while it
// holds index.lock for the update of the index and the working tree.
void killGitInItsIndexUpdate(const TemporaryRepository& repository) {
    repository.writeFile(".git/info/attributes", "*.dat filter=killer\n");
    repository.git({"config", "filter.killer.clean", "cat"});
    repository.git({"config", "filter.killer.smudge", "kill -9 $PPID; cat"});
}

// "topic" changes data.dat, and main goes on with a commit of its own.
void makeDiverged(TemporaryRepository& repository) {
    repository.commitFile("data.dat", "base\n", "Data");
    repository.createBranch("topic");
    repository.checkout("topic");
    repository.commitFile("data.dat", "topic\n", "Topic data");
    repository.checkout("main");
    repository.commitFile("main.txt", "main\n", "Main");
}

// Runs a foreign Git (not this program's child: a shell's) in the work tree while `whileRunning` runs;
// it waits for its standard input until then.
void whileAnotherGitRuns(const TemporaryRepository& repository, const std::function<void()>& whileRunning) {
    const ProcessResult result =
        runProcess(ProcessLaunch{.executable = "/bin/sh",
                                 .arguments = {"-c", "git hash-object --stdin; :"},
                                 .environment = ProcessEnvironment::capture(),
                                 .workingDirectory = repository.path(),
                                 .standardInput = std::string("held\n"),
                                 .standardOutputLimit = 4096,
                                 .standardError = CollectStandardError{.limit = 4096}},
                   {}, [&] {
                       ASSERT_TRUE(eventually([&] {
                           const std::vector<RunningProcess> found = processesWorkingIn({repository.path()});
                           return std::ranges::any_of(found, [](const RunningProcess& process) {
                               return process.programName == "git" && !process.startedByThisProgram;
                           });
                       }));
                       whileRunning();
                   });
    EXPECT_TRUE(result.termination.succeeded());
}

TEST(StaleGitLockTests, AGitKilledHoldingItsLocksIsNamedAndTheOfferedRemovalLetsTheNextChangeRun) {
    struct Case {
        const char* name;
        // Makes the repository and arms the kill.
        std::function<void(TemporaryRepository&)> prepare;
        // The change whose Git is killed.
        std::function<void(LockFixture&)> run;
        std::vector<std::string> lockPaths;
        // A change that needs one of the locks.
        std::function<Command(const TemporaryRepository&)> later;
    };
    const Case cases[] = {
        {"merge killed in its index update",
         [](TemporaryRepository& repository) {
             makeDiverged(repository);
             killGitInItsIndexUpdate(repository);
         },
         [](LockFixture& fixture) {
             const MergePreview preview =
                 fixture.session().readMergePreview(referenceNamed("refs/heads/topic"), 10, 0);
             (void)fixture.session().startMerge(preview, MergeMode::alwaysCreateCommit,
                                                std::string("Merge topic"));
         },
         {"index.lock"},
         [](const TemporaryRepository&) { return stageOf("new.txt"); }},
        // The rebase has begun when Git dies: Git shows it in progress, and its abort meets the lock.
        {"rebase killed in its index update",
         [](TemporaryRepository& repository) {
             makeDiverged(repository);
             repository.checkout("topic");
             killGitInItsIndexUpdate(repository);
         },
         [](LockFixture& fixture) {
             (void)fixture.session().refreshAll();
             const RebaseTarget target{.sourceReference = referenceNamed("refs/heads/topic"),
                                       .expectedSourceObjectID =
                                           GitObjectID{fixture.repository().revParse("topic")},
                                       .targetReference = referenceNamed("refs/heads/main"),
                                       .targetObjectID = GitObjectID{fixture.repository().revParse("main")}};
             (void)fixture.session().runRebase(fixture.session().readRebasePreview(target, 10, 0));
         },
         {"index.lock"},
         [](const TemporaryRepository&) { return Command::rebase(RebaseAction::abort()); }},
        // Git's reference transaction hook runs while Git holds the locks of the references it changes.
        {"tag deletion killed holding its reference locks",
         [](TemporaryRepository& repository) {
             repository.createTag("doomed");
             installHook(repository.gitDirectory(), "reference-transaction",
                         "[ \"$1\" = prepared ] || exit 0\n"
                         "while read old new name; do\n"
                         "  [ \"$name\" = refs/tags/doomed ] && kill -9 $PPID\n"
                         "done\n"
                         "exit 0");
         },
         [](LockFixture& fixture) {
             (void)fixture.session().execute(Command::deleteVerifiedTag(
                 referenceNamed("refs/tags/doomed"), GitObjectID{fixture.repository().revParse("doomed")}));
         },
         {"packed-refs.lock", "refs/tags/doomed.lock"},
         [](const TemporaryRepository& repository) {
             return Command::deleteVerifiedTag(referenceNamed("refs/tags/doomed"),
                                               GitObjectID{repository.revParse("doomed")});
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        LockFixture fixture = openLockFixture();
        TemporaryRepository& repository = fixture.repository();
        entry.prepare(repository);

        EventStream<RepositoryEvent> events = fixture.session().events();
        const auto stopped = thrownBy<StaleGitLockFailure>([&] { entry.run(fixture); });
        EXPECT_FALSE(stopped.exitCode);
        EXPECT_EQ(pathsOf(stopped.locks), entry.lockPaths);
        EXPECT_TRUE(stopped.message.starts_with("Git was stopped and left its lock file")) << stopped.message;
        for (const std::string& path : entry.lockPaths) {
            EXPECT_NE(stopped.message.find(path), std::string::npos) << stopped.message;
            EXPECT_TRUE(std::filesystem::exists(repository.gitDirectory() / path)) << path;
        }
        // Published as it is thrown, and journaled as a failure, not as a pause.
        const std::optional<RepositoryEvent::Failure> published =
            nextEventOf<RepositoryEvent::Failure>(events);
        ASSERT_TRUE(published);
        EXPECT_EQ(published->message, stopped.message);
        EXPECT_EQ(fixture.journal->legacyEntries().back().outcome, OperationJournalOutcome::failed);
        EXPECT_EQ(fixture.session().staleGitLocks(), stopped.locks);

        // A change that comes later meets the locks: in this session, and in a new one that never saw
        // the kill.
        repository.writeFile("new.txt", "new\n");
        const std::string leftOver = leftOverLockMessage(stopped.locks);
        const auto met =
            thrownBy<StaleGitLockFailure>([&] { (void)fixture.session().execute(entry.later(repository)); });
        EXPECT_EQ(met.message, leftOver);
        EXPECT_EQ(met.locks, stopped.locks);
        const std::shared_ptr<RepositorySession> later = fixture.newSession();
        const auto metLater =
            thrownBy<StaleGitLockFailure>([&] { (void)later->execute(entry.later(repository)); });
        EXPECT_EQ(metLater.message, leftOver);
        EXPECT_TRUE(metLater.exitCode);

        later->removeStaleGitLocks(metLater.locks);
        EXPECT_TRUE(fixture.session().staleGitLocks().empty());
        const RepositorySnapshot staged = fixture.session().execute(stageOf("new.txt"));
        EXPECT_EQ(repository.git({"diff", "--cached", "--name-only", "--", "new.txt"}), "new.txt\n");
        EXPECT_TRUE(std::ranges::any_of(staged.status.changes, [](const WorktreeChange& change) {
            return change.path == RepositoryPath::fromText("new.txt") &&
                   change.indexStatus == GitDeltaStatus::added;
        }));
        later->close();
    }
}

// From now on Git's reference transaction is killed once it holds the lock of `reference` (the hook
// runs in the "prepared" state, with every lock of the transaction taken).
void killGitHoldingTheLockOf(const TemporaryRepository& repository, std::string_view reference) {
    installHook(repository.gitDirectory(), "reference-transaction",
                "[ \"$1\" = prepared ] || exit 0\n"
                "while read old new name; do\n"
                "  [ \"$name\" = " +
                    std::string(reference) +
                    " ] && kill -9 $PPID\n"
                    "done\n"
                    "exit 0");
}

void removeHook(const TemporaryRepository& repository, std::string_view name) {
    std::filesystem::remove(repository.gitDirectory() / "hooks" / std::string(name));
}

StaleGitLockFailure staleGitLockFailureIn(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const StaleGitLockFailure& caught) {
        return caught;
    }
}

TEST(StaleGitLockTests, AMergeCompletedDespiteItsGitsDeathNamesTheLocksItLeftWithItsReceipt) {
    LockFixture fixture = openLockFixture();
    TemporaryRepository& repository = fixture.repository();
    makeDiverged(repository);
    const std::string main = repository.revParse("main");
    const std::string topic = repository.revParse("topic");
    // Git runs the post-merge hook once the merge commit is made and the branch moved.
    installHook(repository.gitDirectory(), "post-merge", ": > .git/HEAD.lock\nkill -9 $PPID");

    const MergePreview preview =
        fixture.session().readMergePreview(referenceNamed("refs/heads/topic"), 10, 0);
    const MergeExecutionResult merged =
        fixture.session().startMerge(preview, MergeMode::alwaysCreateCommit, std::string("Merge topic"));
    ASSERT_TRUE(merged.receipt);
    EXPECT_EQ(merged.receipt->outcome, MergeReceiptOutcome::merged);
    EXPECT_EQ(merged.receipt->resultingHEAD.rawValue, repository.revParse("HEAD"));
    EXPECT_EQ(repository.git({"rev-parse", "HEAD^1", "HEAD^2"}), main + "\n" + topic + "\n");
    EXPECT_EQ(fixture.journal->legacyEntries().back().outcome, OperationJournalOutcome::completed);
    ASSERT_TRUE(merged.leftGitLocks);
    const StaleGitLockFailure left = staleGitLockFailureIn(merged.leftGitLocks);
    EXPECT_EQ(pathsOf(left.locks), std::vector<std::string>{"HEAD.lock"});
    EXPECT_EQ(left.message, stoppedGitLockMessage(left.locks));
    EXPECT_FALSE(left.exitCode);

    // The next commit meets the lock, until the offered removal.
    removeHook(repository, "post-merge");
    repository.writeFile("after.txt", "after\n");
    (void)fixture.session().execute(stageOf("after.txt"));
    const Command commit = Command::commit("After the merge", false, std::nullopt);
    EXPECT_EQ(thrownBy<StaleGitLockFailure>([&] { (void)fixture.session().execute(commit); }).message,
              leftOverLockMessage(left.locks));
    fixture.session().removeStaleGitLocks(left.locks);
    (void)fixture.session().execute(commit);
    EXPECT_EQ(repository.revParse("HEAD^"), merged.receipt->resultingHEAD.rawValue);
}

TEST(StaleGitLockTests,
     AReviewedWorkflowWhoseUpdateRefIsKilledNamesItsLocksUntilTheirRemovalLetsTheRetrySucceed) {
    struct Case {
        const char* name;
        // Makes the repository; the reference whose update is killed.
        std::function<void(TemporaryRepository&)> prepare;
        std::string_view killedReference;
        // One attempt of the workflow: the lock failure it ended with, none when it succeeded.
        std::function<std::optional<StaleGitLockFailure>(LockFixture&)> attempt;
        std::vector<std::string> lockPaths;
        // Whether the workflow's change is in the repository.
        std::function<bool(const TemporaryRepository&)> done;
    };
    const Case cases[] = {
        {"tag move",
         [](TemporaryRepository& repository) {
             repository.createTag("t");
             repository.commitFile("later.txt", "later\n", "Later");
         },
         "refs/tags/t",
         [](LockFixture& fixture) -> std::optional<StaleGitLockFailure> {
             RepositorySession& session = fixture.session();
             const TagMoveRequest request{
                 .existing = session.readExactTagDetails(referenceNamed("refs/tags/t")),
                 .replacement = {.name = "t",
                                 .preview = session.resolveTagTarget(fixture.repository().revParse("main")),
                                 .annotation = std::nullopt}};
             try {
                 (void)session.moveVerifiedTag(request);
                 return std::nullopt;
             } catch (const StaleGitLockFailure& failure) {
                 // Nothing moved.
                 EXPECT_EQ(fixture.repository().revParse("t"), fixture.repository().revParse("main^"));
                 return failure;
             }
         },
         {"refs/tags/t.lock"},
         [](const TemporaryRepository& repository) {
             return repository.revParse("t") == repository.revParse("main");
         }},
        {"reviewed branch deletion",
         [](TemporaryRepository& repository) { repository.createBranch("work"); },
         "refs/heads/work",
         [](LockFixture& fixture) -> std::optional<StaleGitLockFailure> {
             RepositorySession& session = fixture.session();
             const BranchDeletionPreview preview = session.previewBranchDeletion(
                 {referenceNamed("refs/heads/work")}, true, false, std::nullopt);
             const BranchDeletionRun run = session.deleteReviewedBranches(preview, false);
             EXPECT_EQ(run.result.rows.size(), 1U);
             if (!run.leftGitLocks) {
                 EXPECT_EQ(run.result.rows.at(0).local,
                           BranchDeletionStepOutcome{BranchDeletionStepOutcome::Deleted{}});
                 return std::nullopt;
             }
             StaleGitLockFailure failure = staleGitLockFailureIn(run.leftGitLocks);
             EXPECT_EQ(run.result.rows.at(0).local,
                       BranchDeletionStepOutcome{BranchDeletionStepOutcome::NotDeleted{failure.message}});
             return failure;
         },
         {"packed-refs.lock", "refs/heads/work.lock"},
         [](const TemporaryRepository& repository) {
             return !repository.tryGit({"rev-parse", "--verify", "refs/heads/work"}).succeeded();
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        LockFixture fixture = openLockFixture();
        TemporaryRepository& repository = fixture.repository();
        entry.prepare(repository);
        killGitHoldingTheLockOf(repository, entry.killedReference);

        const std::optional<StaleGitLockFailure> stopped = entry.attempt(fixture);
        ASSERT_TRUE(stopped);
        EXPECT_FALSE(stopped->exitCode);
        EXPECT_EQ(pathsOf(stopped->locks), entry.lockPaths);
        EXPECT_EQ(stopped->message, stoppedGitLockMessage(stopped->locks));

        // Every retry meets what the killed Git left, and says so.
        removeHook(repository, "reference-transaction");
        const std::optional<StaleGitLockFailure> retried = entry.attempt(fixture);
        ASSERT_TRUE(retried);
        EXPECT_EQ(retried->message, leftOverLockMessage(stopped->locks));
        EXPECT_EQ(retried->locks, stopped->locks);
        EXPECT_FALSE(entry.done(repository));

        fixture.session().removeStaleGitLocks(retried->locks);
        EXPECT_FALSE(entry.attempt(fixture));
        EXPECT_TRUE(entry.done(repository));
    }
}

TEST(StaleGitLockTests, ALockMetWhileAnotherGitRunsKeepsGitsOwnMessageAndIsNotRemoved) {
    LockFixture fixture = openLockFixture();
    TemporaryRepository& repository = fixture.repository();
    repository.writeFile("new.txt", "new\n");
    repository.writeFile(".git/index.lock", "");
    const std::vector<StaleGitLock> offered = fixture.session().staleGitLocks();
    ASSERT_EQ(pathsOf(offered), std::vector<std::string>{"index.lock"});

    whileAnotherGitRuns(repository, [&] {
        try {
            (void)fixture.session().execute(stageOf("new.txt"));
            ADD_FAILURE() << "the stage ran";
        } catch (const StaleGitLockFailure& failure) {
            ADD_FAILURE() << failure.message;
        } catch (const GitCommandFailure& failure) {
            EXPECT_NE(failure.message.find("index.lock': File exists"), std::string::npos) << failure.message;
        }
        const auto refused =
            thrownBy<StaleGitLockRemovalRefused>([&] { fixture.session().removeStaleGitLocks(offered); });
        EXPECT_EQ(refused.reason, StaleGitLockRemovalRefused::Reason::gitRunning);
        EXPECT_EQ(std::string(refused.what()), StaleGitLockText::gitRunningRefusal);
    });
    EXPECT_TRUE(std::filesystem::exists(repository.gitDirectory() / "index.lock"));
}

// The repository's Git environment, as this program's runner passes it, with `variables` added.
ProcessEnvironment gitEnvironmentWith(const TemporaryRepository& repository,
                                      const std::vector<std::pair<std::string, std::string>>& variables) {
    ProcessEnvironment environment;
    for (const std::string& entry : repository.gitEnvironment()) {
        const std::size_t equals = entry.find('=');
        environment.set(entry.substr(0, equals), entry.substr(equals + 1));
    }
    for (const auto& [name, value] : variables) {
        environment.set(name, value);
    }
    return environment;
}

// A path for a shell command line; temporary folders hold no quote.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// Whether a Git that is not this program's child works in `folder`.
bool foreignGitWorksIn(const std::filesystem::path& folder) {
    return std::ranges::any_of(processesWorkingIn({folder}), [](const RunningProcess& process) {
        return process.programName == "git" && !process.startedByThisProgram;
    });
}

// A Git another program runs: a shell's, in `folder`, with `variables` added to the repository's Git
// environment. It waits for `input`, which comes once the test is done with it.
struct ForeignGit {
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string script;
    std::string input;
    // The lock file it takes, which shows it is ready; none when it takes none.
    std::optional<std::filesystem::path> takes;
};

// Runs the Git while `whileRunning` runs, once it is ready; how the shell ended, which ends as its Git.
ProcessResult whileForeignGitRuns(const TemporaryRepository& repository, const ForeignGit& git,
                                  const std::function<void()>& whileRunning) {
    return runProcess(ProcessLaunch{.executable = "/bin/sh",
                                    .arguments = {"-c", git.script},
                                    .environment = gitEnvironmentWith(repository, git.variables),
                                    .workingDirectory = git.folder,
                                    .standardInput = git.input,
                                    .standardOutputLimit = 65536,
                                    .standardError = CollectStandardError{.limit = 65536}},
                      {}, [&] {
                          ASSERT_TRUE(eventually(
                              [&] {
                                  return (!git.takes || std::filesystem::exists(*git.takes)) &&
                                         foreignGitWorksIn(git.folder);
                              },
                              std::chrono::seconds(60)));
                          whileRunning();
                      });
}

// A Git that holds index.lock from its start and stages "elsewhere.txt" once its input comes.
constexpr std::string_view stagesFromItsInput = "git update-index --index-info; exit $?";

// Its input, for the repository of `gitDirectory`.
std::string stagingOfElsewhere(const TemporaryRepository& repository,
                               const std::filesystem::path& gitDirectory) {
    const std::string blob = testing::trimmedLine(repository.git(
        {"--git-dir=" + gitDirectory.string(), "hash-object", "-w", "--stdin"}, "elsewhere\n"));
    return "100644 " + blob + "\telsewhere.txt\n";
}

bool stagedElsewhere(const TemporaryRepository& repository) {
    return repository.git({"ls-files", "--", "elsewhere.txt"}) == "elsewhere.txt\n";
}

// A Git whose reference transaction moving main to `newTip` holds refs/heads/main.lock, its file
// closed, until its input commits it; `gitOptions` stand before its command.
std::string movesMainTo(const TemporaryRepository& repository, const std::string& newTip,
                        const std::string& gitOptions = "", const std::string& git = "git") {
    return "{ printf 'start\\nupdate refs/heads/main " + newTip + " " + repository.revParse("main") +
           "\\nprepare\\n'; cat; } | " + git + " " + gitOptions + " update-ref --stdin; exit $?";
}

bool movedMainElsewhere(const TemporaryRepository& repository) {
    return repository.git({"log", "-1", "--format=%s", "main"}) == "Elsewhere\n";
}

std::string newTipOf(const TemporaryRepository& repository) {
    return testing::trimmedLine(
        repository.git({"commit-tree", "-p", "HEAD", "-m", "Elsewhere", "HEAD^{tree}"}));
}

// A Git that only waits; what it works on is told by its environment alone.
constexpr std::string_view waits = "git hash-object --stdin >/dev/null; exit $?";

Command stagedCommit(const TemporaryRepository& repository) {
    repository.writeFile("new.txt", "new\n");
    repository.stage({"new.txt"});
    return Command::commit("Window's commit", false, std::nullopt);
}

Command unstagedStage(const TemporaryRepository& repository) {
    repository.writeFile("new.txt", "new\n");
    return stageOf("new.txt");
}

// Git processes that work on the repository from elsewhere: from another folder through their
// environment, from a linked worktree, or holding the lock file open. The lock is not called left
// over, not removed, and the Git finishes its work; one that works on another repository changes
// nothing about a lock file that is left over.
TEST(StaleGitLockTests, AGitWorkingOnTheRepositoryFromElsewhereKeepsItsLockFile) {
    struct Case {
        const char* name;
        // Prepares the repository and names the Git, which is started after the change is prepared.
        std::function<ForeignGit(TemporaryRepository&)> start;
        // The lock file the change meets, relative to the Git directory.
        std::string lock;
        // The test leaves the lock file itself; the Git holds none of this repository's.
        bool leftOver = false;
        bool worksHere = true;
        // Prepares the window's change that needs the lock and returns it.
        std::function<Command(const TemporaryRepository&)> change;
        // What the Git did once its input came, if it does anything.
        std::function<bool(const TemporaryRepository&)> didItsWork;
    };
    const auto elsewhere = [](const TemporaryRepository& repository, std::string_view name) {
        const std::filesystem::path folder = repository.temporaryFolder() / std::string(name);
        std::filesystem::create_directories(folder);
        return folder;
    };
    const Case cases[] = {
        {"GIT_DIR from another folder, holding index.lock",
         [&](TemporaryRepository& repository) {
             return ForeignGit{.folder = elsewhere(repository, "other"),
                               .variables = {{"GIT_DIR", repository.gitDirectory().string()}},
                               .script = std::string(stagesFromItsInput),
                               .input = stagingOfElsewhere(repository, repository.gitDirectory()),
                               .takes = repository.gitDirectory() / "index.lock"};
         },
         "index.lock", false, true, unstagedStage, stagedElsewhere},
        {"a linked worktree elsewhere, holding refs/heads/main.lock",
         [&](TemporaryRepository& repository) {
             const std::string newTip = newTipOf(repository);
             return ForeignGit{.folder = repository.addWorktree("elsewhere", "side"),
                               .variables = {},
                               .script = movesMainTo(repository, newTip),
                               .input = "commit\n",
                               .takes = repository.gitDirectory() / "refs/heads/main.lock"};
         },
         "refs/heads/main.lock", false, true, stagedCommit, movedMainElsewhere},
        {"an unrelated folder with nothing in the environment, holding index.lock open",
         [&](TemporaryRepository& repository) {
             return ForeignGit{.folder = elsewhere(repository, "other"),
                               .variables = {},
                               .script = "git --git-dir=" + quoted(repository.gitDirectory()) +
                                         " update-index --index-info; exit $?",
                               .input = stagingOfElsewhere(repository, repository.gitDirectory()),
                               .takes = repository.gitDirectory() / "index.lock"};
         },
         "index.lock", false, true, unstagedStage, stagedElsewhere},
        {"a relative GIT_DIR from another folder, holding refs/heads/main.lock",
         [&](TemporaryRepository& repository) {
             const std::string newTip = newTipOf(repository);
             return ForeignGit{
                 .folder = elsewhere(repository, "other"),
                 .variables = {{"GIT_DIR", "../" + repository.path().filename().string() + "/.git"}},
                 .script = movesMainTo(repository, newTip),
                 .input = "commit\n",
                 .takes = repository.gitDirectory() / "refs/heads/main.lock"};
         },
         "refs/heads/main.lock", false, true, stagedCommit, movedMainElsewhere},
        // Its command line alone names the repository: Git sets GIT_DIR from --git-dir for the processes it
        // starts, not in the environment it was started with.
        {"--git-dir= from another folder, holding refs/heads/main.lock",
         [&](TemporaryRepository& repository) {
             const std::string newTip = newTipOf(repository);
             return ForeignGit{
                 .folder = elsewhere(repository, "other"),
                 .variables = {},
                 .script = movesMainTo(repository, newTip, "--git-dir=" + quoted(repository.gitDirectory())),
                 .input = "commit\n",
                 .takes = repository.gitDirectory() / "refs/heads/main.lock"};
         },
         "refs/heads/main.lock", false, true, stagedCommit, movedMainElsewhere},
        // Each option's value is the next argument, and the relative path is taken from where -C led.
        {"-c, -C and a relative --git-dir as two arguments, holding refs/heads/main.lock",
         [&](TemporaryRepository& repository) {
             const std::string newTip = newTipOf(repository);
             const std::filesystem::path other = elsewhere(repository, "other");
             std::filesystem::create_directories(other / "sub");
             return ForeignGit{.folder = other,
                               .variables = {},
                               .script = movesMainTo(repository, newTip,
                                                     "-c core.abbrev=12 -C sub --git-dir ../../" +
                                                         repository.path().filename().string() + "/.git"),
                               .input = "commit\n",
                               .takes = repository.gitDirectory() / "refs/heads/main.lock"};
         },
         "refs/heads/main.lock", false, true, stagedCommit, movedMainElsewhere},
        {"--work-tree elsewhere before --git-dir, holding refs/heads/main.lock",
         [&](TemporaryRepository& repository) {
             const std::string newTip = newTipOf(repository);
             const std::filesystem::path other = elsewhere(repository, "other");
             return ForeignGit{.folder = other,
                               .variables = {},
                               .script = movesMainTo(repository, newTip,
                                                     "--work-tree " + quoted(other) + " --git-dir " +
                                                         quoted(repository.gitDirectory())),
                               .input = "commit\n",
                               .takes = repository.gitDirectory() / "refs/heads/main.lock"};
         },
         "refs/heads/main.lock", false, true, stagedCommit, movedMainElsewhere},
        {"GIT_COMMON_DIR from another folder",
         [&](TemporaryRepository& repository) {
             return ForeignGit{.folder = elsewhere(repository, "other"),
                               .variables = {{"GIT_COMMON_DIR", repository.gitDirectory().string()}},
                               .script = std::string(waits),
                               .input = "held\n",
                               .takes = std::nullopt};
         },
         "index.lock", true, true, unstagedStage, nullptr},
        {"GIT_INDEX_FILE from another folder",
         [&](TemporaryRepository& repository) {
             return ForeignGit{
                 .folder = elsewhere(repository, "other"),
                 .variables = {{"GIT_INDEX_FILE", (repository.gitDirectory() / "index").string()}},
                 .script = std::string(waits),
                 .input = "held\n",
                 .takes = std::nullopt};
         },
         "index.lock", true, true, unstagedStage, nullptr},
        // Its folder's name begins with the repository's.
        {"a Git of another repository beside it",
         [&](TemporaryRepository& repository) {
             const std::filesystem::path beside = repository.path().string() + "2";
             repository.git({"init", "--quiet", beside.string()});
             return ForeignGit{.folder = beside,
                               .variables = {{"GIT_DIR", (beside / ".git").string()}},
                               .script = std::string(stagesFromItsInput),
                               .input = stagingOfElsewhere(repository, beside / ".git"),
                               .takes = beside / ".git/index.lock"};
         },
         "index.lock", true, false, unstagedStage, nullptr},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        LockFixture fixture = openLockFixture();
        TemporaryRepository& repository = fixture.repository();
        const Command change = entry.change(repository);
        const ForeignGit git = entry.start(repository);
        const std::filesystem::path lock = repository.gitDirectory() / entry.lock;
        if (entry.leftOver) {
            repository.writeFile(".git/" + entry.lock, "");
        }

        const ProcessResult finished = whileForeignGitRuns(repository, git, [&] {
            const std::vector<StaleGitLock> found = fixture.session().staleGitLocks();
            const std::vector<std::string> foundPaths = pathsOf(found);
            ASSERT_NE(std::ranges::find(foundPaths, entry.lock), foundPaths.end());
            if (!entry.worksHere) {
                const auto met =
                    thrownBy<StaleGitLockFailure>([&] { (void)fixture.session().execute(change); });
                EXPECT_EQ(met.message, leftOverLockMessage(found));
                fixture.session().removeStaleGitLocks(met.locks);
                EXPECT_FALSE(std::filesystem::exists(lock));
                return;
            }
            try {
                (void)fixture.session().execute(change);
                ADD_FAILURE() << "the change ran";
            } catch (const StaleGitLockFailure& failure) {
                ADD_FAILURE() << "offered for removal: " << failure.message;
            } catch (const GitCommandFailure& failure) {
                EXPECT_NE(failure.message.find(".lock': File exists"), std::string::npos) << failure.message;
            }
            const auto refused =
                thrownBy<StaleGitLockRemovalRefused>([&] { fixture.session().removeStaleGitLocks(found); });
            EXPECT_EQ(refused.reason, StaleGitLockRemovalRefused::Reason::gitRunning);
            EXPECT_TRUE(std::filesystem::exists(lock));
        });
        EXPECT_TRUE(finished.termination.succeeded()) << finished.standardError;
        if (entry.didItsWork) {
            EXPECT_TRUE(entry.didItsWork(repository));
        }

        // Once that Git has ended, a lock file left over is offered, and the change runs.
        if (std::filesystem::exists(lock)) {
            const auto met = thrownBy<StaleGitLockFailure>([&] { (void)fixture.session().execute(change); });
            EXPECT_EQ(met.message, leftOverLockMessage(met.locks));
            fixture.session().removeStaleGitLocks(met.locks);
        }
        (void)fixture.session().execute(change);
        EXPECT_FALSE(std::filesystem::exists(lock));
    }
}

// A Git of this user that holds index.lock open from an unrelated folder, whose ".git" file leads to the
// repository, looked at by a thread that may not look into a process of root (what a process that made
// itself closed to inspection shows to its own user): neither where it works nor that it holds the file
// can be seen, nor does its command line or its environment name the repository, so whether a Git works
// on the repository cannot be told.
TEST(StaleGitLockTests, AGitOfThisUserThatMayNotBeLookedIntoLeavesUntoldWhetherItHoldsTheLock) {
    if (const std::optional<std::string> unavailable =
            testing::whyClosedProcessesOfThisUserAreUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "first\n", "First");
    const std::filesystem::path other = repository.temporaryFolder() / "other";
    std::filesystem::create_directories(other);
    const GitRepositoryFolders folders{.workTrees = {repository.path()},
                                       .directories = {.gitDirectory = repository.gitDirectory(),
                                                       .commonDirectory = repository.gitDirectory()}};
    std::ofstream(other / ".git") << "gitdir: " << repository.gitDirectory().string() << "\n";
    const ForeignGit git{.folder = other,
                         .variables = {},
                         .script = std::string(stagesFromItsInput),
                         .input = stagingOfElsewhere(repository, repository.gitDirectory()),
                         .takes = repository.gitDirectory() / "index.lock"};

    std::optional<GitProcessPresence> seen;
    std::optional<GitProcessPresence> seenClosed;
    std::vector<StaleGitLock> locks;
    const ProcessResult finished = whileForeignGitRuns(repository, git, [&] {
        locks = findGitLocks(folders.directories);
        seen = gitProcessPresenceIn(folders, locks);
        testing::withoutTracingOtherUsers([&] { seenClosed = gitProcessPresenceIn(folders, locks); });
    });
    EXPECT_TRUE(finished.termination.succeeded()) << finished.standardError;
    ASSERT_TRUE(seen && seenClosed);
    EXPECT_EQ(pathsOf(locks), std::vector<std::string>{"index.lock"});
    EXPECT_TRUE(seen->gitRuns);

    EXPECT_FALSE(seenClosed->gitRuns);
    EXPECT_TRUE(seenClosed->cannotTell());
    const std::uint32_t thisUser = ::geteuid();
    EXPECT_NE(std::ranges::find(seenClosed->unseenGitUsers, thisUser), seenClosed->unseenGitUsers.end());
    const std::string message = unseenGitLockMessage(locks, *seenClosed);
    EXPECT_TRUE(message.starts_with("The lock file index.lock is yours, but Git of the user")) << message;
    EXPECT_NE(message.find(userNameOf(thisUser)), std::string::npos) << message;
}

// Why a shell may not bind-mount a folder in a mount namespace of its own here; nothing when it may.
std::optional<std::string> whyMountNamespacesAreUnavailable(const std::filesystem::path& folder) {
    const std::filesystem::path mounted = folder / "probe-mounted";
    std::filesystem::create_directories(mounted);
    const ProcessResult probe = runProcess(ProcessLaunch{
        .executable = "/bin/sh",
        .arguments = {"-c", "unshare --mount sh -c 'mount --bind \"$0\" \"$0\"' " + quoted(mounted)},
        .environment = ProcessEnvironment::capture(),
        .workingDirectory = folder,
        .standardOutputLimit = 4096,
        .standardError = CollectStandardError{.limit = 4096}});
    std::filesystem::remove(mounted);
    if (!probe.termination.succeeded()) {
        return "no mount namespace of its own here: " + probe.standardError;
    }
    return std::nullopt;
}

// While a Git that works on the repository moves main (movesMainTo), a commit meets its locks: Git's
// own message, no offer, the removal refused and the lock kept.
void expectTheLocksOfMainsMoveKept(LockFixture& fixture, const Command& commit) {
    // Its transaction locks HEAD, which names main, as well; the commit meets HEAD.lock first.
    const std::vector<StaleGitLock> found = fixture.session().staleGitLocks();
    ASSERT_EQ(pathsOf(found), (std::vector<std::string>{"HEAD.lock", "refs/heads/main.lock"}));
    try {
        (void)fixture.session().execute(commit);
        ADD_FAILURE() << "the change ran";
    } catch (const StaleGitLockFailure& failure) {
        ADD_FAILURE() << "offered for removal: " << failure.message;
    } catch (const GitCommandFailure& failure) {
        EXPECT_NE(failure.message.find("HEAD.lock': File exists"), std::string::npos) << failure.message;
    }
    const auto refused =
        thrownBy<StaleGitLockRemovalRefused>([&] { fixture.session().removeStaleGitLocks(found); });
    EXPECT_EQ(refused.reason, StaleGitLockRemovalRefused::Reason::gitRunning);
    EXPECT_TRUE(std::filesystem::exists(fixture.repository().gitDirectory() / "refs/heads/main.lock"));
}

// As in a development container: a Git of this user runs in a mount namespace of its own, where this
// program's paths may lead elsewhere. It is judged by where it works, as it reaches the folders: one
// working on the repository mounted on a folder that is empty in this program's namespace keeps its
// lock, which is neither called left over nor removed, and finishes its work; one working on another
// repository there leaves a lock of this repository that is left over to be offered and removed.
TEST(StaleGitLockTests, AGitInAnotherMountNamespaceIsJudgedByWhereItWorks) {
    LockFixture fixture = openLockFixture();
    TemporaryRepository& repository = fixture.repository();
    if (const std::optional<std::string> unavailable =
            whyMountNamespacesAreUnavailable(repository.temporaryFolder())) {
        GTEST_SKIP() << *unavailable;
    }
    // Runs `script` in `source` mounted on `mounted` in a namespace of its own.
    const auto inItsOwnNamespace = [&](const std::filesystem::path& source,
                                       const std::filesystem::path& mounted, const std::string& script) {
        std::filesystem::create_directories(mounted);
        const std::filesystem::path file = mounted.string() + ".sh";
        std::ofstream(file) << script << "\n";
        return "unshare --mount sh -c 'mount --bind \"$0\" \"$1\" && cd \"$1\" && exec sh \"$2\"' " +
               quoted(source) + " " + quoted(mounted) + " " + quoted(file);
    };

    const Command change = stagedCommit(repository);
    const std::filesystem::path mounted = repository.temporaryFolder() / "container";
    const ForeignGit git{.folder = mounted,
                         .variables = {},
                         .script = inItsOwnNamespace(repository.path(), mounted,
                                                     movesMainTo(repository, newTipOf(repository))),
                         .input = "commit\n",
                         .takes = repository.gitDirectory() / "refs/heads/main.lock"};
    const ProcessResult finished = whileForeignGitRuns(repository, git, [&] {
        EXPECT_TRUE(std::filesystem::is_empty(mounted)) << "the mount is the other namespace's alone";
        expectTheLocksOfMainsMoveKept(fixture, change);
    });
    EXPECT_TRUE(finished.termination.succeeded()) << finished.standardError;
    EXPECT_TRUE(movedMainElsewhere(repository));
    EXPECT_FALSE(std::filesystem::exists(repository.gitDirectory() / "refs/heads/main.lock"));

    const std::filesystem::path unrelated = repository.temporaryFolder() / "unrelated";
    repository.git({"init", "--quiet", unrelated.string()});
    const std::filesystem::path elsewhere = repository.temporaryFolder() / "other-container";
    const ForeignGit other{.folder = elsewhere,
                           .variables = {},
                           .script = inItsOwnNamespace(unrelated, elsewhere, std::string(stagesFromItsInput)),
                           .input = stagingOfElsewhere(repository, unrelated / ".git"),
                           .takes = unrelated / ".git/index.lock"};
    repository.writeFile("other.txt", "other\n");
    const Command stage = stageOf("other.txt");
    repository.writeFile(".git/index.lock", "");
    const ProcessResult otherFinished = whileForeignGitRuns(repository, other, [&] {
        const auto met = thrownBy<StaleGitLockFailure>([&] { (void)fixture.session().execute(stage); });
        EXPECT_EQ(met.message, leftOverLockMessage(met.locks));
        fixture.session().removeStaleGitLocks(met.locks);
        (void)fixture.session().execute(stage);
    });
    EXPECT_TRUE(otherFinished.termination.succeeded()) << otherFinished.standardError;
    EXPECT_EQ(repository.git({"ls-files", "--", "other.txt"}), "other.txt\n");
}

// Whether the mounts a test makes stay its own: it runs as root in a mount namespace other than the one
// of the process that started it (as the tests that need it are run); the reason otherwise.
std::optional<std::string> whyOwnMountsAreUnavailable() {
    if (::geteuid() != 0) {
        return "mounts need root";
    }
    std::error_code error;
    const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/ns/mnt", error);
    const std::filesystem::path first =
        std::filesystem::read_symlink("/proc/" + std::to_string(::getppid()) + "/ns/mnt", error);
    if (error || own == first) {
        return "not in a mount namespace of its own, where its mounts would be the whole system's; run it "
               "under \"unshare --mount --propagation private\" as the test registration does";
    }
    return std::nullopt;
}

// A Git of this program's mount namespace that reaches the repository under another path: through a
// bind mount of it, with -C; or from a root directory it changed into, whose folder mounts the
// repository, with --git-dir. Its lock is neither called left over nor removed, and it finishes its work.
TEST(StaleGitLockTests, AGitReachingTheRepositoryThroughAnotherMountKeepsItsLockFile) {
    if (const std::optional<std::string> unavailable = whyOwnMountsAreUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    const auto mount = [](const std::string& command) {
        const ProcessResult mounted =
            runProcess(ProcessLaunch{.executable = "/bin/sh",
                                     .arguments = {"-c", command},
                                     .environment = ProcessEnvironment::capture(),
                                     .workingDirectory = "/",
                                     .standardOutputLimit = 4096,
                                     .standardError = CollectStandardError{.limit = 4096}});
        EXPECT_TRUE(mounted.termination.succeeded()) << command << ": " << mounted.standardError;
    };
    struct Case {
        const char* name;
        // Mounts what the Git needs and names it.
        std::function<ForeignGit(TemporaryRepository&)> start;
        // The mounts to undo, the last made first.
        std::vector<std::string> mounts;
    };
    const Case cases[] = {
        {"a bind mount of the repository, by -C",
         [&](TemporaryRepository& repository) {
             const std::filesystem::path bound = repository.temporaryFolder() / "bound";
             std::filesystem::create_directories(bound);
             mount("mount --bind " + quoted(repository.path()) + " " + quoted(bound));
             return ForeignGit{.folder = bound,
                               .variables = {},
                               .script = movesMainTo(repository, newTipOf(repository), "-C " + quoted(bound)),
                               .input = "commit\n",
                               .takes = repository.gitDirectory() / "refs/heads/main.lock"};
         },
         {"bound"}},
        {"a root changed into whose folder mounts the repository, by --git-dir",
         [&](TemporaryRepository& repository) {
             const std::filesystem::path jail = repository.temporaryFolder() / "jail";
             for (const char* folder : {"usr", "dev", "work"}) {
                 std::filesystem::create_directories(jail / folder);
             }
             for (const char* link : {"bin", "lib", "lib64", "sbin"}) {
                 std::filesystem::create_symlink(std::string("usr/") + link, jail / link);
             }
             mount("mount --bind /usr " + quoted(jail / "usr") + " && mount --bind /dev " +
                   quoted(jail / "dev") + " && mount --bind " + quoted(repository.path()) + " " +
                   quoted(jail / "work"));
             return ForeignGit{.folder = jail,
                               .variables = {},
                               .script = movesMainTo(repository, newTipOf(repository), "--git-dir=/work/.git",
                                                     "chroot " + quoted(jail) + " git"),
                               .input = "commit\n",
                               .takes = repository.gitDirectory() / "refs/heads/main.lock"};
         },
         {"jail/work", "jail/dev", "jail/usr"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        LockFixture fixture = openLockFixture();
        TemporaryRepository& repository = fixture.repository();
        const Command change = stagedCommit(repository);
        const ForeignGit git = entry.start(repository);
        const ProcessResult finished =
            whileForeignGitRuns(repository, git, [&] { expectTheLocksOfMainsMoveKept(fixture, change); });
        for (const std::string& mounted : entry.mounts) {
            mount("umount " + quoted(repository.temporaryFolder() / mounted));
        }
        EXPECT_TRUE(finished.termination.succeeded()) << finished.standardError;
        EXPECT_TRUE(movedMainElsewhere(repository));
        (void)fixture.session().execute(change);
    }
}

// What each report of a Git process tells, where some of it may not be read: only a look that shows
// where it works, what it names and what it holds rules it out.
TEST(StaleGitLockTests, AGitProcessIsRuledOutOnlyByWhatCouldBeRead) {
    const testing::TemporaryFolder folder("vandrel-stale-locks");
    const std::filesystem::path root = folder.path();
    for (const char* made : {"repository/.git/refs", "repository/.git/worktrees/linked", "repository/sub",
                             "linked/sub", "away/sub", "repository2/.git"}) {
        std::filesystem::create_directories(root / made);
    }
    std::ofstream(root / "repository/.git/index") << "index";
    std::ofstream(root / "linked/.git") << "gitdir: " << (root / "repository/.git/worktrees/linked").string();
    const GitRepositoryFolders folders{.workTrees = {root / "repository", root / "linked"},
                                       .directories = {.gitDirectory = root / "repository/.git",
                                                       .commonDirectory = root / "repository/.git"}};
    // Each report's paths as this program sees them, a relative one from its working directory where
    // the report has one.
    const ProcessFolderChains ownView =
        [](const ProcessReport& process, const std::filesystem::path& path,
           const std::optional<std::filesystem::path>& from) -> std::optional<std::vector<FileIdentity>> {
        const std::optional<std::filesystem::path> base =
            path.is_relative() && !from ? process.workingDirectory : from;
        if (path.is_relative() && !base) {
            return std::nullopt;
        }
        return folderChainSeenBy(static_cast<int>(::getpid()), path, base);
    };
    using Values = std::vector<EnvironmentValue>;
    using Arguments = std::vector<std::string>;
    const auto git = [&](std::optional<std::filesystem::path> folder, std::optional<Values> environment,
                         std::optional<std::vector<FileIdentity>> openFiles,
                         std::optional<Arguments> arguments = Arguments{"git", "status"}) {
        return ProcessReport{.processID = 100,
                             .names = {.programName = "git", .commandName = "git"},
                             .userID = 1234,
                             .startedByThisProgram = false,
                             .workingDirectory = std::move(folder),
                             .environment = std::move(environment),
                             .openFiles = std::move(openFiles),
                             .arguments = std::move(arguments),
                             .sharesMountNamespace = true};
    };
    const auto inOtherNamespace = [](ProcessReport process) {
        process.sharesMountNamespace = false;
        return process;
    };
    const std::string repositoryGit = (root / "repository/.git").string();
    const std::vector<FileIdentity> holdsNothing;
    const std::filesystem::path away = root / "away";
    const auto gitDir = [](std::string value) {
        return Values{{.name = "GIT_DIR", .value = std::move(value)}};
    };
    struct Case {
        const char* name;
        ProcessReport process;
        GitProcessPresence expected;
        // The command of this program it was started through, when that is another process.
        std::optional<ProcessReport> command = std::nullopt;
    };
    const GitProcessPresence runs{.gitRuns = true, .unseenGitUsers = {}, .processesHidden = false};
    const GitProcessPresence unseen{.gitRuns = false, .unseenGitUsers = {1234}, .processesHidden = false};
    const GitProcessPresence none{};
    const GitProcessPresence hidden{.gitRuns = false, .unseenGitUsers = {}, .processesHidden = true};
    ProcessReport namespaceUnread = git(away, Values{}, holdsNothing);
    namespaceUnread.sharesMountNamespace = std::nullopt;
    ProcessReport withoutUser = git(std::nullopt, Values{}, std::vector<FileIdentity>{});
    withoutUser.userID = std::nullopt;
    ProcessReport unnamed = git(folders.workTrees[0], Values{}, std::vector<FileIdentity>{});
    unnamed.names = {.programName = std::nullopt, .commandName = ""};
    ProcessReport child = git(folders.workTrees[0], Values{}, std::vector<FileIdentity>{});
    child.startedByThisProgram = true;
    child.startedThrough = std::vector<ProcessNames>{};
    child.startedByCommand = child.processID;
    // The command of this program that started the processes below, in `folder`.
    const auto commandIn = [&](const std::filesystem::path& folder) {
        ProcessReport command = git(folder, Values{}, std::vector<FileIdentity>{});
        command.processID = 200;
        command.startedByThisProgram = true;
        command.startedThrough = std::vector<ProcessNames>{};
        command.startedByCommand = command.processID;
        return command;
    };
    const auto startedThrough = [&](std::vector<ProcessNames> between) {
        ProcessReport started = git(folders.workTrees[0], Values{}, std::vector<FileIdentity>{});
        started.startedThrough = std::move(between);
        started.startedByCommand = 200;
        return started;
    };
    const ProcessNames gitItself{.programName = "git", .commandName = "git"};
    // "git stash list" running "git log"; a helper whose program may not be read is told by its name.
    const ProcessReport childsChild =
        startedThrough({gitItself, {.programName = std::nullopt, .commandName = "git"}});
    // A hook of a command in another repository that ends in "exec git -C <this repository> …".
    const ProcessReport hooksGit = startedThrough({gitItself});
    // A Git run by a "git-…" tool that this program's Git ran.
    const ProcessReport toolsGit =
        startedThrough({{.programName = "git-tool", .commandName = "git-tool"}, gitItself});
    // A Git the user runs in a terminal this program opened.
    ProcessReport terminals = git(folders.workTrees[0], Values{}, std::vector<FileIdentity>{});
    terminals.startedThrough = std::vector<ProcessNames>{{.programName = "bash", .commandName = "bash"},
                                                         {.programName = "git", .commandName = "git"}};
    ProcessReport shell = git(folders.workTrees[0], Values{}, std::vector<FileIdentity>{});
    shell.names = {.programName = "sh", .commandName = "sh"};
    ProcessReport helper = git(std::nullopt, std::nullopt, std::nullopt);
    helper.names = {.programName = std::nullopt, .commandName = "git-remote-http"};
    const Case cases[] = {
        {"all read, elsewhere", git(away, Values{}, std::vector<FileIdentity>{}), none},
        {"environment unread", git(away, std::nullopt, std::vector<FileIdentity>{}), unseen},
        {"open files unread", git(away, Values{}, std::nullopt), unseen},
        {"folder unread", git(std::nullopt, Values{}, std::vector<FileIdentity>{}), unseen},
        {"a relative GIT_DIR with its folder unread",
         git(std::nullopt, gitDir("../repository/.git"), std::vector<FileIdentity>{}), unseen},
        {"an absolute GIT_DIR with its folder unread",
         git(std::nullopt, gitDir((root / "repository/.git").string()), std::nullopt), runs},
        {"holding a lock file, the rest unread",
         git(std::nullopt, std::nullopt, std::vector<FileIdentity>{{.device = 1, .inode = 2}}), runs},
        {"below a linked worktree", git(root / "linked/sub", Values{}, std::vector<FileIdentity>{}), runs},
        {"in the Git directory", git(root / "repository/.git/refs", Values{}, std::vector<FileIdentity>{}),
         runs},
        {"GIT_DIR naming a linked worktree's .git file",
         git(away, gitDir((root / "linked/.git").string()), std::vector<FileIdentity>{}), runs},
        {"GIT_DIR naming a linked worktree's Git directory",
         git(away, gitDir((root / "repository/.git/worktrees/linked").string()), std::vector<FileIdentity>{}),
         runs},
        {"GIT_DIR naming a repository whose name begins alike",
         git(away, gitDir((root / "repository2/.git").string()), std::vector<FileIdentity>{}), none},
        {"GIT_DIR naming a folder of the work tree",
         git(away, gitDir((root / "repository/sub/.git").string()), std::vector<FileIdentity>{}), none},
        {"an empty GIT_DIR", git(away, gitDir(""), std::vector<FileIdentity>{}), none},
        {"GIT_INDEX_FILE naming the index",
         git(away, Values{{.name = "GIT_INDEX_FILE", .value = (root / "repository/.git/index").string()}},
             std::vector<FileIdentity>{}),
         runs},
        {"command line unread", git(away, Values{}, holdsNothing, std::nullopt), unseen},
        {"--git-dir= naming the Git directory",
         git(away, Values{}, holdsNothing, Arguments{"git", "--git-dir=" + repositoryGit, "status"}), runs},
        {"--git-dir and its value as two arguments, after -c and its value",
         git(away, Values{}, holdsNothing,
             Arguments{"/usr/bin/git", "-c", "a.b=c", "--git-dir", (root / "linked/.git").string(), "log"}),
         runs},
        {"--git-dir= after the command, as its argument",
         git(away, Values{}, holdsNothing, Arguments{"git", "log", "--git-dir=" + repositoryGit}), none},
        {"a relative --git-dir with its folder unread",
         git(std::nullopt, Values{}, holdsNothing,
             Arguments{"git", "--git-dir=../repository/.git", "status"}),
         unseen},
        {"a relative --git-dir from where relative -C options led",
         git(away / "sub", Values{}, holdsNothing,
             Arguments{"git", "-C", "..", "-C", "sub", "--git-dir", "../../repository/.git", "status"}),
         runs},
        {"a relative --git-dir from where an absolute -C led, its folder unread",
         git(std::nullopt, Values{}, holdsNothing,
             Arguments{"git", "-C", away.string(), "-C", "sub", "--git-dir=../../repository/.git", "status"}),
         runs},
        {"a relative GIT_DIR from where an absolute -C led",
         git(root, gitDir("../repository/.git"), holdsNothing,
             Arguments{"git", "-C", away.string(), "status"}),
         runs},
        {"an absolute -C into the work tree, its folder unread",
         git(std::nullopt, Values{}, holdsNothing,
             Arguments{"git", "-C", (root / "repository/sub").string(), "status"}),
         runs},
        {"--work-tree= naming a linked worktree",
         git(away, Values{}, holdsNothing, Arguments{"git", "--work-tree=../linked", "status"}), runs},
        {"--work-tree and --git-dir naming another repository",
         git(away, Values{}, holdsNothing,
             Arguments{"git", "--work-tree", (root / "repository2").string(), "--git-dir",
                       (root / "repository2/.git").string(), "status"}),
         none},
        {"in another mount namespace, elsewhere", inOtherNamespace(git(away, Values{}, holdsNothing)), none},
        {"in another mount namespace, in the work tree",
         inOtherNamespace(git(root / "repository/sub", Values{}, holdsNothing)), runs},
        {"in another mount namespace, holding a lock file",
         inOtherNamespace(git(away, Values{}, std::vector<FileIdentity>{{.device = 1, .inode = 2}})), runs},
        {"in another mount namespace, its folder unread",
         inOtherNamespace(git(std::nullopt, Values{}, holdsNothing)), unseen},
        {"mount namespace unread", namespaceUnread, none},
        {"a Git helper read by its command's name", helper, unseen},
        {"its user unread as well", withoutUser, hidden},
        {"what it runs unread", unnamed, hidden},
        {"a child of this program", child, none},
        {"started by a Git of this program", childsChild, none, commandIn(folders.workTrees[0])},
        {"started by a Git of this program working on another repository", hooksGit, runs, commandIn(away)},
        {"started through a git-… tool", toolsGit, runs, commandIn(folders.workTrees[0])},
        {"started by a program this program started", terminals, runs},
        {"not a Git", shell, none},
    };
    for (const Case& entry : cases) {
        ProcessSurvey survey{.processes = {entry.process}, .processesHidden = false};
        if (entry.command) {
            survey.processes.push_back(*entry.command);
        }
        EXPECT_EQ(gitProcessPresenceAmong(survey, folders, ownView), entry.expected) << entry.name;
    }
}

TEST(StaleGitLockTests, RemovalRemovesOnlyTheOfferedLockFilesAsTheyWereFound) {
    using Reason = StaleGitLockRemovalRefused::Reason;
    LockFixture fixture = openLockFixture();
    TemporaryRepository& repository = fixture.repository();
    const std::filesystem::path git = repository.gitDirectory();
    std::filesystem::create_directories(git / "refs/heads/nested");
    repository.writeFile(".git/index.lock", "");
    repository.writeFile(".git/refs/heads/nested/topic.lock", "");
    std::filesystem::create_symlink(git / "index.lock", git / "HEAD.lock");
    // Not lock files, or not where Git keeps its locks.
    repository.writeFile(".git/objects/pack.lock", "");
    repository.writeFile(".git/refs/heads/main.locked", "");
    const std::vector<StaleGitLock> found = fixture.session().staleGitLocks();
    ASSERT_EQ(pathsOf(found), (std::vector<std::string>{"index.lock", "refs/heads/nested/topic.lock"}));

    struct Refusal {
        const char* name;
        std::string path;
        std::int64_t sizeChange;
        Reason reason;
    };
    const Refusal refusals[] = {
        {"another file", "config", 0, Reason::notALockFile},
        {"outside the folder", "../x.lock", 0, Reason::notALockFile},
        {"another folder", "objects/pack.lock", 0, Reason::notALockFile},
        {"a symbolic link", "HEAD.lock", 0, Reason::lockChanged},
        {"a changed file", "index.lock", 1, Reason::lockChanged},
    };
    for (const Refusal& refusal : refusals) {
        StaleGitLock offered = found.front();
        offered.path = refusal.path;
        offered.size += refusal.sizeChange;
        // The other offered file is as it was found, and stays as well.
        const auto refused = thrownBy<StaleGitLockRemovalRefused>([&] {
            fixture.session().removeStaleGitLocks({found.at(1), offered});
        });
        EXPECT_EQ(refused.reason, refusal.reason) << refusal.name;
        EXPECT_EQ(pathsOf(fixture.session().staleGitLocks()), pathsOf(found)) << refusal.name;
    }

    // A lock removed and taken again since it was offered is another Git's. The old file is kept
    // linked, so that the new one cannot take its inode.
    std::filesystem::create_hard_link(git / "index.lock", repository.temporaryFolder() / "old.lock");
    std::filesystem::remove(git / "index.lock");
    repository.writeFile(".git/index.lock", "");
    EXPECT_EQ(
        thrownBy<StaleGitLockRemovalRefused>([&] { fixture.session().removeStaleGitLocks(found); }).reason,
        Reason::lockChanged);

    const std::vector<StaleGitLock> again = fixture.session().staleGitLocks();
    fixture.session().removeStaleGitLocks({again.back()});
    EXPECT_EQ(pathsOf(fixture.session().staleGitLocks()), std::vector<std::string>{"index.lock"});
    EXPECT_TRUE(std::filesystem::exists(git / "objects/pack.lock"));
    EXPECT_TRUE(std::filesystem::is_symlink(git / "HEAD.lock"));
    // A file that is gone already is no refusal.
    fixture.session().removeStaleGitLocks(again);
    EXPECT_TRUE(fixture.session().staleGitLocks().empty());
}

// A lock gone since it was offered leaves its inode to the next new file, one that a Git in another
// folder may hold open: that Git holds no lock of this repository, and the gone file is no refusal.
TEST(StaleGitLockTests, AGoneOfferedLockIsNotMistakenForTheFileThatTookItsInode) {
    LockFixture fixture = openLockFixture();
    TemporaryRepository& repository = fixture.repository();
    repository.writeFile(".git/index.lock", "");
    std::vector<StaleGitLock> offered = fixture.session().staleGitLocks();
    ASSERT_EQ(pathsOf(offered), std::vector<std::string>{"index.lock"});
    std::filesystem::remove(repository.gitDirectory() / "index.lock");

    const std::filesystem::path elsewhere = repository.temporaryFolder() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::filesystem::path taken = elsewhere / "taken";
    std::ofstream(taken) << "another file\n";
    struct stat status {};
    ASSERT_EQ(::stat(taken.c_str(), &status), 0);
    // The kernel gives a freed inode out again: here the new file is made to be the one that got it.
    offered.front().device = static_cast<std::uint64_t>(status.st_dev);
    offered.front().inode = static_cast<std::uint64_t>(status.st_ino);
    const ForeignGit git{.folder = elsewhere,
                         .variables = {},
                         .script = "exec 3<" + quoted(taken) + "; git hash-object --stdin; :",
                         .input = "held\n",
                         .takes = std::nullopt};
    const ProcessResult result = whileForeignGitRuns(
        repository, git, [&] { EXPECT_NO_THROW(fixture.session().removeStaleGitLocks(offered)); });
    EXPECT_TRUE(result.termination.succeeded());
    EXPECT_TRUE(fixture.session().staleGitLocks().empty());
}

// "git stash list" runs "git log" in the repository, as a refresh of the window does while the user
// removes a left-over lock: that Git is this program's own, and keeps nothing.
TEST(StaleGitLockTests, AGitThisProgramsGitStartedDoesNotKeepALeftOverLock) {
    LockFixture fixture = openLockFixture();
    TemporaryRepository& repository = fixture.repository();
    repository.writeFile("stashed.txt", "stashed\n");
    repository.git({"add", "stashed.txt"});
    repository.git({"stash"});
    // "git log -g" waits at the reflog, a pipe by another name too, until its contents are written.
    const std::filesystem::path reflog = repository.gitDirectory() / "logs/refs/stash";
    const std::filesystem::path pipe = repository.temporaryFolder() / "stash.pipe";
    const std::filesystem::path saved = repository.temporaryFolder() / "stash.reflog";
    std::filesystem::rename(reflog, saved);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_hard_link(pipe, reflog);
    repository.writeFile(".git/index.lock", "");
    const std::vector<StaleGitLock> found = fixture.session().staleGitLocks();
    ASSERT_EQ(pathsOf(found), std::vector<std::string>{"index.lock"});

    const ProcessQuestions questions{
        .looksInto = {}, .environmentVariables = {}, .files = {}, .commandLine = true};
    std::optional<int> log;
    const auto release = [&] {
        std::filesystem::copy_file(saved, repository.temporaryFolder() / "stash.copy");
        std::filesystem::rename(repository.temporaryFolder() / "stash.copy", reflog);
        std::ifstream contents(saved);
        const std::string text{std::istreambuf_iterator<char>(contents), std::istreambuf_iterator<char>()};
        // Written once "git log" waits at the pipe; a reader that never came finds the file instead.
        const bool released = eventually([&] {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0) {
                return !log || !std::filesystem::exists("/proc/" + std::to_string(*log));
            }
            const bool written =
                ::write(writer, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(writer);
            return written;
        });
        if (!released && log) {
            ADD_FAILURE() << "git log was not let through the reflog";
            ::kill(*log, SIGKILL);
        }
    };
    const ProcessResult result =
        runProcess(ProcessLaunch{.executable = "/bin/sh",
                                 .arguments = {"-c", "exec git stash list"},
                                 .environment = ProcessEnvironment::capture(),
                                 .workingDirectory = repository.path(),
                                 .standardInput = std::string(),
                                 .standardOutputLimit = 4096,
                                 .standardError = CollectStandardError{.limit = 4096}},
                   {}, [&] {
                       EXPECT_TRUE(eventually([&] {
                           for (const ProcessReport& process : surveyProcesses(questions).processes) {
                               if (process.arguments && process.arguments->size() > 1 &&
                                   (*process.arguments)[1] == "log" && process.startedThrough &&
                                   process.startedThrough->size() == 1) {
                                   log = process.processID;
                               }
                           }
                           return log.has_value();
                       }));
                       // Should it throw, the Gits are torn down.
                       fixture.session().removeStaleGitLocks(found);
                       release();
                   });
    EXPECT_TRUE(result.termination.succeeded()) << result.standardError;
    EXPECT_TRUE(result.standardOutput.starts_with("stash@{0}: ")) << result.standardOutput;
    EXPECT_TRUE(fixture.session().staleGitLocks().empty());
}

// A hook of a commit this program runs in another repository that ends by running Git here, from a
// shell (exec git -C <here> …) or compiled, holds the lock of this repository's branch: that Git is not
// this program's own here, so its lock file is not removed while it runs, and its update goes through.
TEST(StaleGitLockTests, AGitAHookOfACommandInAnotherRepositoryRunsHereKeepsItsLockFile) {
    for (const bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "a compiled hook" : "a shell hook");
        LockFixture fixture = openLockFixture();
        TemporaryRepository& here = fixture.repository();
        TemporaryRepository other = TemporaryRepository::create();
        other.commitFile("README", "other\n", "Other");
        const std::filesystem::path input = other.temporaryFolder() / "update.pipe";
        ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
        const std::filesystem::path hook = other.gitDirectory() / "hooks" / "pre-commit";
        std::filesystem::create_directories(hook.parent_path());
        if (compiled) {
            const std::filesystem::path source = other.temporaryFolder() / "hook.c";
            std::ofstream(source) << "#include <fcntl.h>\n#include <stdlib.h>\n#include <unistd.h>\n"
                                     "int main(void) {\n"
                                     "    int input = open(\""
                                  << input.string()
                                  << "\", O_RDONLY);\n"
                                     "    if (input < 0 || dup2(input, 0) < 0) return 126;\n"
                                     "    unsetenv(\"GIT_DIR\"); unsetenv(\"GIT_INDEX_FILE\");\n"
                                     "    execlp(\"git\", \"git\", \"-C\", \""
                                  << here.path().string()
                                  << "\", \"update-ref\", \"--stdin\", (char*)0);\n"
                                     "    return 127;\n}\n";
            const ProcessResult built =
                runProcess(ProcessLaunch{.executable = "/usr/bin/cc",
                                         .arguments = {"-o", hook.string(), source.string()},
                                         .environment = ProcessEnvironment::capture(),
                                         .workingDirectory = {},
                                         .standardInput = std::nullopt,
                                         .standardOutputLimit = 4096,
                                         .standardError = CollectStandardError{.limit = 4096}},
                           {});
            if (!built.termination.succeeded()) {
                GTEST_SKIP() << "no C compiler: " << built.standardError;
            }
        } else {
            std::ofstream(hook) << "#!/bin/sh\nunset GIT_DIR GIT_INDEX_FILE\nexec git -C "
                                << quoted(here.path()) << " update-ref --stdin < " << quoted(input) << "\n";
            std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
        }
        const std::string before = here.revParse("main");
        const std::string moved =
            testing::trimmedLine(here.git({"commit-tree", "HEAD^{tree}", "-p", "HEAD", "-m", "Moved"}));
        const std::filesystem::path lock = here.gitDirectory() / "refs/heads/main.lock";

        const ProcessResult result = runProcess(
            ProcessLaunch{.executable = "/bin/sh",
                          .arguments = {"-c", "exec git commit -q --allow-empty -m Hooked"},
                          .environment = gitEnvironmentWith(other, {}),
                          .workingDirectory = other.path(),
                          .standardInput = std::string(),
                          .standardOutputLimit = 4096,
                          .standardError = CollectStandardError{.limit = 4096}},
            {}, [&] {
                // Open for reading too, so that neither side waits for the other to open it.
                const int writer = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(writer, 0);
                const std::string transaction =
                    "start\nupdate refs/heads/main " + moved + " " + before + "\nprepare\n";
                EXPECT_EQ(::write(writer, transaction.data(), transaction.size()),
                          static_cast<ssize_t>(transaction.size()));
                // The branch HEAD names is locked with HEAD, the one lock taken after the other.
                const bool locked = eventually([&] {
                    return std::filesystem::exists(lock) &&
                           std::filesystem::exists(here.gitDirectory() / "HEAD.lock");
                });
                EXPECT_TRUE(locked);
                if (locked) {
                    const std::vector<StaleGitLock> found = fixture.session().staleGitLocks();
                    EXPECT_EQ(pathsOf(found),
                              (std::vector<std::string>{"HEAD.lock", "refs/heads/main.lock"}));
                    const auto refused = thrownBy<StaleGitLockRemovalRefused>(
                        [&] { fixture.session().removeStaleGitLocks(found); });
                    EXPECT_EQ(refused.reason, StaleGitLockRemovalRefused::Reason::gitRunning);
                    EXPECT_TRUE(std::filesystem::exists(lock));
                }
                const std::string commit = "commit\n";
                EXPECT_EQ(::write(writer, commit.data(), commit.size()), static_cast<ssize_t>(commit.size()));
                ::close(writer);
            });
        EXPECT_TRUE(result.termination.succeeded()) << result.standardError;
        EXPECT_EQ(here.revParse("main"), moved);
        EXPECT_FALSE(std::filesystem::exists(lock));
    }
}

Command deleteTagDoomed(const TemporaryRepository& repository) {
    return Command::deleteVerifiedTag(referenceNamed("refs/tags/doomed"),
                                      GitObjectID{repository.revParse("doomed")});
}

// As `sudo git commit` waiting for its editor holds index.lock: a Git of another user may hold the file
// in a way no look at the processes can tell.
TEST(StaleGitLockTests, ALockFileOfAnotherUserIsNeverCalledLeftOverNorOfferedNorRemoved) {
    if (const std::optional<std::string> unavailable = testing::whyAnotherUsersFilesAreUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    LockFixture fixture = openLockFixture();
    TemporaryRepository& repository = fixture.repository();
    repository.createTag("doomed");
    repository.writeFile("new.txt", "new\n");
    repository.writeFile(".git/index.lock", "");
    testing::giveToAnotherUser(repository.gitDirectory() / "index.lock");
    const std::vector<StaleGitLock> others = fixture.session().staleGitLocks();
    ASSERT_EQ(pathsOf(others), std::vector<std::string>{"index.lock"});

    // The change that meets it fails saying whose it is, and offers nothing.
    EventStream<RepositoryEvent> events = fixture.session().events();
    const std::string expected = anotherUsersLockMessage(others);
    EXPECT_TRUE(expected.starts_with("The lock file index.lock belongs to the user " +
                                     userNameOf(testing::anotherUserID) + ", not to you."))
        << expected;
    try {
        (void)fixture.session().execute(stageOf("new.txt"));
        ADD_FAILURE() << "the stage ran";
    } catch (const StaleGitLockFailure& failure) {
        ADD_FAILURE() << "offered for removal: " << failure.message;
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, expected);
    }
    const std::optional<RepositoryEvent::Failure> published = nextEventOf<RepositoryEvent::Failure>(events);
    ASSERT_TRUE(published);
    EXPECT_EQ(published->message, expected);

    // Nor is it removed when asked.
    const auto refused =
        thrownBy<StaleGitLockRemovalRefused>([&] { fixture.session().removeStaleGitLocks(others); });
    EXPECT_EQ(refused.reason, StaleGitLockRemovalRefused::Reason::anotherUsersLock);
    EXPECT_EQ(std::string(refused.what()), expected);
    EXPECT_TRUE(std::filesystem::exists(repository.gitDirectory() / "index.lock"));

    // A Git of this program killed beside it names and offers only the locks it left, and so does the
    // change that meets them later; their removal leaves the other user's lock.
    killGitHoldingTheLockOf(repository, "refs/tags/doomed");
    const std::vector<std::string> ownPaths{"packed-refs.lock", "refs/tags/doomed.lock"};
    const auto stopped =
        thrownBy<StaleGitLockFailure>([&] { (void)fixture.session().execute(deleteTagDoomed(repository)); });
    EXPECT_EQ(pathsOf(stopped.locks), ownPaths);
    EXPECT_EQ(stopped.message, stoppedGitLockMessage(stopped.locks));
    const auto met =
        thrownBy<StaleGitLockFailure>([&] { (void)fixture.session().execute(deleteTagDoomed(repository)); });
    EXPECT_EQ(met.message, leftOverLockMessage(stopped.locks));
    EXPECT_EQ(met.locks, stopped.locks);
    fixture.session().removeStaleGitLocks(met.locks);
    EXPECT_EQ(fixture.session().staleGitLocks(), others);
}

// A Git of another user working in the repository, seen by this program as root and as it would be seen
// without root: where that Git works may not be read then, so whether it runs there cannot be told.
TEST(StaleGitLockTests, AGitProcessWhoseFolderMayNotBeReadLeavesUntoldWhetherAGitRuns) {
    if (const std::optional<std::string> unavailable = testing::whyAnotherUsersProcessesAreUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    TemporaryRepository repository = TemporaryRepository::create();
    testing::letAnotherUserThrough(repository.temporaryFolder());
    const GitRepositoryFolders folders{.workTrees = {repository.path()},
                                       .directories = {.gitDirectory = repository.gitDirectory(),
                                                       .commonDirectory = repository.gitDirectory()}};
    std::optional<GitProcessPresence> seenByRoot;
    std::optional<GitProcessPresence> seenByUser;
    const ProcessResult result = runProcess(
        ProcessLaunch{.executable = "/bin/sh",
                      .arguments = {"-c", testing::asAnotherUserInShell("git hash-object --stdin") + "; :"},
                      .environment = ProcessEnvironment::capture(),
                      .workingDirectory = repository.path(),
                      .standardInput = std::string("held\n"),
                      .standardOutputLimit = 4096,
                      .standardError = CollectStandardError{.limit = 4096}},
        {}, [&] {
            ASSERT_TRUE(eventually([&] {
                seenByRoot = gitProcessPresenceIn(folders, {});
                return seenByRoot->gitRuns;
            }));
            testing::withoutTracingOtherUsers([&] { seenByUser = gitProcessPresenceIn(folders, {}); });
        });
    ASSERT_TRUE(result.termination.succeeded()) << result.standardError;
    ASSERT_TRUE(seenByRoot && seenByUser);
    EXPECT_FALSE(seenByRoot->cannotTell());

    EXPECT_FALSE(seenByUser->gitRuns);
    EXPECT_FALSE(seenByUser->processesHidden);
    // Without the capability, the Git processes of root that other programs run are out of sight too.
    EXPECT_NE(std::ranges::find(seenByUser->unseenGitUsers, testing::anotherUserID),
              seenByUser->unseenGitUsers.end());
    EXPECT_TRUE(seenByUser->cannotTell());
    const std::string message = unseenGitLockMessage({StaleGitLock{.path = "index.lock"}}, *seenByUser);
    EXPECT_TRUE(message.starts_with("The lock file index.lock is yours, but Git of the user"));
    EXPECT_NE(
        message.find(" " + userNameOf(testing::anotherUserID) + " is running where Vandrel may not look."),
        std::string::npos)
        << message;
}

} // namespace stale_git_lock_tests
} // namespace vandrel
