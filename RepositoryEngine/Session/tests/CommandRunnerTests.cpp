/*
 * Exercises how a repository session runs changing commands on real temporary Git repositories:
 * refusals, waiting for a turn and for the lease, journal entries, operation events and the
 * refresh afterwards. Tests run commands on the session, and many then compare the phases recorded
 * on a second thread with the in-memory journal and with what Git itself reports. A gated executor
 * holds chosen Git runs so that other callers can be caught waiting, and its counters prove
 * whether Git was reached. Recorded events arrive asynchronously, so tests wait for the expected
 * number of ends before they judge the phases of an operation.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace vandrel {
namespace command_runner_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Command = RepositoryCommand;
using Phase = RepositoryOperationPhase;

// Copies the bytes into a string of its own, so the view need not outlive the call.
RepositoryPath path(std::string_view bytes) {
    return RepositoryPath{std::string(bytes)};
}

// Every event a session publishes, read as it comes on a thread of its own, so that a burst of
// progress lines cannot push the first events out of the subscription's buffer.
class EventRecorder {
public:
    // Subscribes first and starts the reading thread second. The thread uses the mutex and the
    // vector too; members are initialized in the order they are declared, so both exist by then
    // although this list does not name them.
    explicit EventRecorder(RepositorySession& session)
        : stream_(session.events()), reader_([this](std::stop_token stop) { read(stop); }) {}

    // Returns a copy made under the lock, so a caller can walk through the events while the reader
    // thread goes on appending to its own vector.
    std::vector<RepositoryEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // The operation events recorded so far, in order.
    std::vector<RepositoryOperationEvent> operations() const {
        std::vector<RepositoryOperationEvent> found;
        // The loop walks a temporary copy, which the range-for keeps alive until it ends, so the
        // pointers taken from it stay valid inside the body.
        for (const RepositoryEvent& event : events()) {
            if (const auto* operation = std::get_if<RepositoryEvent::Operation>(&event.value)) {
                found.push_back(operation->event);
            }
        }
        return found;
    }

    // Picks the events that hold one alternative of the event variant and returns copies of it in
    // recorded order. `Case` must be exactly one of the variant's alternatives, or get_if does not
    // compile.
    template <class Case>
    std::vector<Case> eventsOf() const {
        std::vector<Case> found;
        for (const RepositoryEvent& event : events()) {
            if (const auto* match = std::get_if<Case>(&event.value)) {
                found.push_back(*match);
            }
        }
        return found;
    }

    // Waits until `count` operations have reached an end phase.
    bool waitForEnds(std::size_t count) const {
        // Polls, and counts from zero on each try over the whole recording. The count covers all
        // operations together, so two commands need a count of 2, and a new recorder starts again
        // at none. The result is false when the polling gives up, so callers assert it.
        return eventually([&] {
            std::size_t ends = 0;
            for (const RepositoryOperationEvent& event : operations()) {
                ends += isEnd(event.phase) ? 1 : 0;
            }
            return ends >= count;
        });
    }

    // Started and progress phases are not ends. A pause counts as one, because a command that
    // stops on conflicts is over although Git's operation is not.
    static bool isEnd(const Phase& phase) {
        return std::holds_alternative<Phase::Completed>(phase.value) ||
               std::holds_alternative<Phase::Paused>(phase.value) ||
               std::holds_alternative<Phase::Failed>(phase.value);
    }

private:
    // Body of the reader thread. It ends when the stream yields no further event or when the stop
    // that the jthread's destructor requests makes the wait throw.
    void read(std::stop_token stop) {
        // An exception that leaves a thread function terminates the whole process, so the
        // cancellation that is normal at destruction has to be caught here.
        try {
            // The wait for the next event happens without the mutex, which is taken only to
            // append. Holding it across the wait would block events() until something else is
            // published.
            while (auto event = stream_.next(stop)) {
                std::lock_guard lock(mutex_);
                events_.push_back(std::move(*event));
            }
        } catch (const CancellationError&) {
        }
    }

    EventStream<RepositoryEvent> stream_;
    mutable std::mutex mutex_;
    std::vector<RepositoryEvent> events_;
    // Must stay the last member. It is then destroyed first, and its destructor stops and joins
    // the thread before the stream, the mutex and the vector it uses go away.
    std::jthread reader_;
};

// The phases of one operation by their case names, with every phase checked to carry the same id.
std::vector<std::string> phasesOf(const std::vector<RepositoryOperationEvent>& events, const UUID& id) {
    // Events of other operations are skipped, so an id that was never announced gives an empty
    // list. A commit that a hook blocks gives "started", some "progress" entries and "failed".
    std::vector<std::string> names;
    for (const RepositoryOperationEvent& event : events) {
        if (event.id == id) {
            // std::visit needs the same return type from the lambda for every alternative, hence
            // the explicit conversion to a string.
            names.push_back(std::visit([](const auto& phase) { return std::string(phase.jsonCaseName); },
                                       event.phase.value));
        }
    }
    return names;
}

// The phase names without the progress lines, whose number depends on Git.
std::vector<std::string> withoutProgress(std::vector<std::string> names) {
    // Works on the by-value parameter, so the caller's list is untouched. {"started", "progress",
    // "progress", "failed"} becomes {"started", "failed"}, which can be compared exactly.
    std::erase(names, "progress");
    return names;
}

// A session with a coordinator of its own, so that no other test's lease can interfere.
struct RunnerFixture {
    // Held by pointer so that its address survives a move of the fixture, since the session is
    // given that raw address. It is declared before `opened` and so destroyed after the session
    // that uses it.
    std::unique_ptr<RepositoryMutationCoordinator> coordinator;
    // Shared with the session, so a test reads the very entries the session wrote.
    std::shared_ptr<InMemoryOperationJournal> journal;
    SessionFixture opened;

    RepositorySession& session() const { return *opened.session; }
    TemporaryRepository& repository() { return opened.repository; }
    GatedExecutor& executor() const { return *opened.executor; }

    // The activity record of each journal entry, in the order the entries were begun.
    std::vector<RepositoryActivityRecord> records() const {
        const ActivityPage page = journal->activityPage({}, std::nullopt, 1000);
        std::vector<RepositoryActivityRecord> ordered;
        // The order comes from the journal entries, not from the page, and records are matched to
        // entries by id. An entry without a record adds nothing, so a test that uses the same
        // index in both lists has to compare their sizes first.
        for (const OperationJournalEntry& entry : journal->legacyEntries()) {
            for (const RepositoryActivityRecord& record : page.records) {
                if (record.id == entry.id) {
                    ordered.push_back(record);
                }
            }
        }
        return ordered;
    }

    // Takes the lease under the key of this repository's path, the one the session's own commands
    // have to wait for. The lease is given back when the returned object is destroyed, so the
    // caller must keep it in a variable for as long as it wants to block them.
    RepositoryMutationCoordinator::Lease takeRepositoryLease() {
        return coordinator->acquire(RepositoryMutationCoordinator::repositoryKey(urlOf(repository().path())),
                                    RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
    }
};

// The coordinator and the journal are set here over whatever the caller passed; other
// dependencies, such as a trash service, go through unchanged.
RunnerFixture openRunner(RepositorySession::Dependencies dependencies = {}) {
    auto coordinator = std::make_unique<RepositoryMutationCoordinator>();
    auto journal = std::make_shared<InMemoryOperationJournal>(500);
    // The raw address is taken before the unique_ptr is moved into the fixture. Moving the pointer
    // does not move the coordinator, so the address stays right.
    dependencies.mutationCoordinator = coordinator.get();
    dependencies.journal = journal;
    SessionFixture opened = openSession(std::move(dependencies));
    return RunnerFixture{
        .coordinator = std::move(coordinator), .journal = journal, .opened = std::move(opened)};
}

// Used as a gate condition: requests that carry a command are held, while reads, such as those for
// references or tag details, pass.
bool isCommandRequest(const GitRequest& request) {
    return request.requestCase() == GitRequest::Case::command;
}

// A remote "slow" whose upload-pack never answers and ignores SIGTERM, as whatever it starts does: a
// Git fetching from it ends only with the SIGKILL at the end of the runner's grace period. Once it
// runs, the upload-pack notes its process id in a file.
struct UnansweringRemote {
    // Does not exist until Git has started the script, so its appearance is the sign that the
    // fetch is under way.
    std::filesystem::path processIDFile;

    explicit UnansweringRemote(const TemporaryRepository& repository)
        : processIDFile(repository.temporaryFolder() / "upload-pack.pid") {
        const std::filesystem::path bare = repository.temporaryFolder() / "slow.git";
        const std::filesystem::path script = repository.temporaryFolder() / "silent-upload-pack";
        repository.git({"init", "--quiet", "--bare", bare.string()});
        {
            // The inner block closes the file before Git can run it. That flushes the text, and
            // Linux refuses to execute a file that is still open for writing.
            std::ofstream out(script);
            // An ignored signal stays ignored across exec, so the sleep that replaces the shell
            // ignores SIGTERM as well, and it keeps the shell's process id, so the noted number
            // stays true. The id is written under another name and then moved into place, so a
            // reader never finds a half-written number.
            out << "#!/bin/sh\ntrap '' TERM\necho $$ > '" << processIDFile.string() << ".new'\nmv '"
                << processIDFile.string() << ".new' '" << processIDFile.string() << "'\nexec sleep 60\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        repository.git({"remote", "add", "slow", bare.string()});
        // Makes Git start the script in place of its own upload-pack for this remote. The
        // repository behind the remote does exist, so the silence comes from the script alone.
        repository.git({"config", "remote.slow.uploadpack", script.string()});
    }

    // Names the remote that the constructor adds; the two names have to stay equal.
    static Command fetch() {
        return Command::fetchTarget(FetchTarget::remote(GitRemoteName::make("slow").value()), false,
                                    CredentialInteractionPolicy::silent);
    }

    // The process group of the fetching Git, once its upload-pack runs: Git leads a group of its own.
    std::optional<pid_t> processGroup() const {
        // Gives nothing while the file is absent and also when the noted process can no longer be
        // read, so callers poll it until it holds a value.
        std::ifstream noted(processIDFile);
        pid_t process = 0;
        if (!(noted >> process)) {
            return std::nullopt;
        }
        // A line in this file reads like "4242 (sleep) S 4200 4198 ...". The name in parentheses
        // may itself hold spaces or parentheses, so the fields are counted from the last ')'. In
        // the example the state is S, the parent 4200 and the group 4198.
        std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            return std::nullopt;
        }
        // After the name: state, parent, process group.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t group = 0;
        if (!(fields >> state >> parent >> group)) {
            return std::nullopt;
        }
        return group;
    }
};

// The processes of `group` still running; a zombie that nobody reaps yet runs no more.
std::vector<pid_t> runningProcessesOf(pid_t group) {
    // Looks through the whole process table on each call and keeps the ids whose group matches. An
    // empty result means that the group has ended, apart from zombies.
    std::vector<pid_t> running;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only folders named with digits alone are processes: "4242" passes, while "self" and
        // "meminfo" are skipped. It also means that the conversion to a number below always finds
        // digits.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing of the folder and this read. Its file then gives
        // no line, and it is passed over like any other process that no longer runs.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z') {
            running.push_back(std::stoi(name));
        }
    }
    return running;
}

// Compares three accounts of the same five commands: the repository and its remote, the event
// stream, and the journal. They have to agree on the order, the ids and the outcome.
TEST(CommandRunnerTests, StageCommitCheckoutAndPushRunJournaledWithOneOperationIdEach) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    const TemporaryRepository remote = repository.makeBareRemote("origin");
    // Made with Git directly and not through the session, so it adds neither an event nor a
    // journal entry to those counted below.
    repository.createBranch("feature");
    EventRecorder recorder(fixture.session());

    repository.writeFile("notes.txt", "one\n");
    // The order matters. The stage gives the commit its content, and the second checkout returns
    // to main, so the commit, the final HEAD and the pushed branch all belong together.
    const std::vector<Command> commands{
        Command::stage({path("notes.txt")}), Command::commit("Add notes", false, std::nullopt),
        Command::checkout("feature"), Command::checkout("main"),
        Command::push(std::string("origin"), std::string("main"), false, false)};
    // Overwritten by each command, so what remains is the snapshot returned by the push.
    std::optional<RepositorySnapshot> executed;
    for (const Command& command : commands) {
        executed = fixture.session().execute(command);
    }
    const RepositorySnapshot& last = executed.value();

    const std::string head = repository.headObjectID();
    // The commit was made on main and the later checkouts moved no branch, so HEAD, main here and
    // main on the remote must be one commit.
    EXPECT_EQ(remote.revParse("main"), head);
    EXPECT_EQ(last.status.branch.headName, "main");
    EXPECT_EQ(last.status.branch.objectID, GitObjectID{head});
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s"}), "Add notes\n");

    // execute() can return before the recorder's thread has read the last events, so all five ends
    // are awaited before the recording is copied.
    ASSERT_TRUE(recorder.waitForEnds(commands.size()));
    const std::vector<RepositoryOperationEvent> operations = recorder.operations();
    // Collected from the started phases in the order they came, so the id at an index belongs to
    // the command at the same index.
    std::vector<UUID> ids;
    for (const RepositoryOperationEvent& event : operations) {
        if (std::holds_alternative<Phase::Started>(event.phase.value)) {
            ids.push_back(event.id);
        }
    }
    // Stops the test on a mismatch, because the loop below indexes both lists with one counter.
    ASSERT_EQ(ids.size(), commands.size());
    for (std::size_t index = 0; index < ids.size(); ++index) {
        EXPECT_EQ(withoutProgress(phasesOf(operations, ids[index])),
                  (std::vector<std::string>{"started", "completed"}));
        // Every phase, progress lines included, has to repeat the command and its source, not just
        // the first one.
        for (const RepositoryOperationEvent& event : operations) {
            if (event.id == ids[index]) {
                EXPECT_EQ(event.command, commands[index]);
                EXPECT_EQ(event.source, RepositoryOperationSource::user);
            }
        }
    }
    EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);

    // Each command is one journal entry under its operation's id, finished as completed, with the
    // feed's title for it.
    const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
    ASSERT_EQ(entries.size(), commands.size());
    const std::vector<RepositoryActivityRecord> records = fixture.records();
    ASSERT_EQ(records.size(), commands.size());
    std::vector<std::string> titles;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The journal uses the operation's id for its entry, which is what lets a reader of the
        // events find the entry that belongs to them.
        EXPECT_EQ(entries[index].id, ids[index]);
        EXPECT_EQ(entries[index].command, commands[index]);
        EXPECT_EQ(entries[index].outcome, OperationJournalOutcome::completed);
        EXPECT_TRUE(entries[index].finishedAt);
        EXPECT_EQ(records[index].outcome, RepositoryActivityOutcome::completed);
        EXPECT_EQ(records[index].source, RepositoryActivitySource::user);
        titles.push_back(records[index].subject.title);
    }
    // The stage title carries the number of files, 1 here for the single path; both checkouts
    // share one title although their branches differ.
    EXPECT_EQ(titles, (std::vector<std::string>{"Stage 1 File", "Commit", "Check Out Branch",
                                                "Check Out Branch", "Push"}));
    // The commit's entry knows the HEAD before and after it.
    EXPECT_EQ(entries[1].originalHEAD, entries[0].result.value().resultingHEAD);
    EXPECT_EQ(entries[1].result.value().resultingHEAD, GitObjectID{head});
}

// Retired commands can still be built, but the session refuses them, each with a sentence that
// points to the workflow to use and with the request the failure is filed under.
TEST(CommandRunnerTests, RetiredFormsAreRefusedWithTheirOwnRequestAndSentenceWithoutTheLease) {
    RunnerFixture fixture = openRunner();
    const auto branch = GitReferenceName::make("refs/heads/main").value();
    const auto tag = GitReferenceName::make("refs/tags/v1").value();
    const auto origin = GitRemoteName::make("origin").value();
    // Made-up ids and paths are enough here: the refusal looks at the form of the command, and the
    // counters at the end show that Git is never asked about them.
    const GitObjectID objectID{std::string(40, 'a')};
    const TagPushDestination destination{.remote = origin, .url = "/nowhere"};
    const PushTarget pushTarget{
        .localReference = branch,
        .remoteBranch = {.remote = origin, .branch = GitBranchName::make("main").value()}};
    const Command checkoutCommit = Command::checkoutCommit(
        {.objectID = objectID, .expectedCurrentHEAD = objectID}, {CommitCheckoutDestination::Detached{}});
    const Command deleteRemoteBranch =
        Command::deleteRemoteBranch({.candidate = {.sourceReference = branch,
                                                   .sourceObjectID = objectID,
                                                   .remote = origin,
                                                   .reference = branch,
                                                   .trackingReference = std::nullopt,
                                                   .destination = destination},
                                     .observedObjectID = objectID});
    const Command pushTag =
        Command::pushTag({.reference = tag, .objectID = objectID, .destination = destination},
                         CredentialInteractionPolicy::silent);
    const Command forcePushTarget = Command::forcePushTarget({.pushTarget = pushTarget,
                                                              .localObjectID = objectID,
                                                              .expectedRemoteObjectID = objectID,
                                                              .destination = destination,
                                                              .canonicalRepositoryPath = "/nowhere",
                                                              .configurationToken = "token"},
                                                             CredentialInteractionPolicy::silent);
    const std::string forcePush =
        "Use the reviewed Force Push workflow. A frozen local commit and exact remote lease are required.";
    const std::string stash =
        "Use the reviewed Stashes workflow. Legacy commands are decode-only; Drop and Pop are unavailable.";
    const std::string legacyMerge =
        "Use the Merge preview or the verified active-operation actions. Legacy merge commands are "
        "decode-only.";
    struct Case {
        Command command;
        std::optional<GitRequest> request; // the command itself when absent
        std::string message;
    };
    // Branch deletions are filed under the worktree request, tag moves and pushes and all forced
    // pushes under the references request, and the rest under the command itself. The plain push
    // in this table differs only in its last argument, true, from a push that the following test
    // lets through.
    const std::vector<Case> cases{
        {checkoutCommit, std::nullopt, "Use the reviewed commit checkout workflow."},
        {Command::deleteBranch("feature", true), GitRequest::branchDeletionWorktrees(),
         "Use the reviewed branch deletion workflow. Direct branch deletion is not supported."},
        {deleteRemoteBranch, GitRequest::branchDeletionWorktrees(),
         "Use the reviewed branch deletion workflow. Direct branch deletion is not supported."},
        {Command::moveVerifiedTag(tag, objectID, objectID), GitRequest::references(),
         "Use the verified tag creation or publication workflow."},
        {pushTag, GitRequest::references(), "Use the verified tag creation or publication workflow."},
        {Command::stashPush(std::nullopt, false), std::nullopt, stash},
        {Command::stashDrop(0), std::nullopt, stash},
        {Command::push(std::nullopt, std::nullopt, false, true), GitRequest::references(), forcePush},
        {Command::pushTarget(pushTarget, PushMode{PushMode::ForceWithLease{objectID}},
                             CredentialInteractionPolicy::silent),
         GitRequest::references(), forcePush},
        {forcePushTarget, GitRequest::references(), forcePush},
        {Command::merge("feature", false), std::nullopt, legacyMerge},
        {Command::mergeContinue(), std::nullopt, legacyMerge},
        {Command::mergeAbort(), std::nullopt, legacyMerge},
    };

    // The test holds the repository's lease: a refusal that waited for it would never come.
    const auto lease = fixture.takeRepositoryLease();
    for (const Case& refused : cases) {
        // Runs on the thread that holds the lease, so a command that waited for it would block the
        // test forever rather than fail an assertion.
        const auto failure = thrownBy<GitCommandFailure>([&] { fixture.session().execute(refused.command); });
        // Compares the whole failure, so the request, the absent second value and the sentence all
        // have to match.
        EXPECT_EQ(failure, GitCommandFailure(refused.request.value_or(GitRequest::command(refused.command)),
                                             std::nullopt, refused.message))
            << refused.message;
    }
    // Not even a read reached Git, and the read generation did not move. Arguments that are
    // refused by a later check do raise that generation, as the test of the checked arguments
    // shows.
    EXPECT_EQ(fixture.executor().totalRunCount(), 0u);
    EXPECT_EQ(fixture.session().inspect().mutationReadGeneration, 0u);
}

// The counterpart of the refusals above: the same two kinds of push go through when they force
// nothing.
TEST(CommandRunnerTests, PushWithoutForceAndPushTargetToSetUpstreamPassTheGate) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    const TemporaryRepository remote = repository.makeBareRemote("origin");
    // The branch exists only locally at first, so the push has to create it on the remote and also
    // record it as the upstream.
    repository.createBranch("topic");
    repository.checkout("topic");
    repository.commitFile("topic.txt", "topic\n", "Topic");

    const PushTarget target{.localReference = GitReferenceName::make("refs/heads/topic").value(),
                            .remoteBranch = {.remote = GitRemoteName::make("origin").value(),
                                             .branch = GitBranchName::make("topic").value()}};
    fixture.session().execute(
        Command::pushTarget(target, PushMode{PushMode::SetUpstream{}}, CredentialInteractionPolicy::silent));
    EXPECT_EQ(remote.revParse("topic"), repository.headObjectID());
    // Asks Git for the upstream it stored, which proves more than the arrival of the commit: a
    // push without the upstream mode would pass the check before this one too.
    EXPECT_EQ(repository.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic\n");

    repository.commitFile("topic.txt", "topic 2\n", "Topic 2");
    // Names neither a remote nor a branch. The new commit still has to arrive at topic on origin,
    // the upstream set by the first push.
    fixture.session().execute(Command::push(std::nullopt, std::nullopt, false, false));
    EXPECT_EQ(remote.revParse("topic"), repository.headObjectID());
}

// These commands have a supported form but a bad argument. They are refused before an operation is
// announced, so neither the event stream nor the journal shows them.
TEST(CommandRunnerTests, ArgumentsTheRunnerChecksAreRefusedBeforeAnyJournalOrEvent) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    repository.createTag("v1");
    const std::string tagged = repository.revParse("v1");
    const auto tag = GitReferenceName::make("refs/tags/v1").value();
    const std::string startPoint = "The branch start point is not a valid revision.";
    const std::string tagChanged =
        "The tag changed after deletion was confirmed. Refresh Tags before deleting it.";
    // `concernsReferences` chooses the request that the failure must carry: references for a tag
    // that changed, otherwise the command itself.
    struct Case {
        Command command;
        std::string message;
        bool concernsReferences = false;
    };
    // "-x" and "--all" would read as options on a Git command line, "\x01" is a control character,
    // and ".." is not allowed in a reference name. Of the two tag deletions, one passes an id cut
    // to 39 digits and the other a full-length id that is not the tag's.
    const std::vector<Case> cases{
        {Command::createBranch("HEAD", std::nullopt, false),
         "The branch name is not valid. Review the final name before creating it."},
        {Command::createBranch("topic", std::string("-x"), false), startPoint},
        {Command::createBranch("topic", std::string(""), false), startPoint},
        {Command::createBranch("topic", std::string("main\x01"), false), startPoint},
        {Command::createTag("bad..name", std::nullopt, std::nullopt),
         "The tag name is not valid. Review the name before creating it."},
        {Command::createTag("v2", std::string("--all"), std::nullopt),
         "The tag target is not a valid revision."},
        {Command::deleteVerifiedTag(tag, GitObjectID{tagged.substr(0, 39)}), tagChanged, true},
        {Command::deleteVerifiedTag(tag, GitObjectID{std::string(40, '0')}), tagChanged, true},
    };

    EventRecorder recorder(fixture.session());
    for (const Case& refused : cases) {
        // Taken anew for each case, since every refusal moves the read generation by exactly one.
        // The snapshot generation must stay as it was, because nothing in the repository changed.
        const auto before = fixture.session().inspect();
        const auto failure = thrownBy<GitCommandFailure>([&] { fixture.session().execute(refused.command); });
        const GitRequest request =
            refused.concernsReferences ? GitRequest::references() : GitRequest::command(refused.command);
        // The sentence doubles as the message of the assertion, so a failing row of the table can
        // be told from the others.
        EXPECT_EQ(failure, GitCommandFailure(request, std::nullopt, refused.message)) << refused.message;
        const auto after = fixture.session().inspect();
        EXPECT_EQ(after.generation, before.generation);
        EXPECT_EQ(after.mutationReadGeneration, before.mutationReadGeneration + 1);
        EXPECT_FALSE(after.isMutationExecuting);
    }
    // A short expected ID is refused without asking Git; a full one is compared with what Git reads.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::tagDetails), 1u);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
    EXPECT_TRUE(recorder.operations().empty());
    EXPECT_TRUE(fixture.journal->legacyEntries().empty());

    // The same commands with good arguments run.
    fixture.session().execute(Command::createBranch("topic", std::string("main"), false));
    // With the tag's full and current id the comparison succeeds and the deletion goes ahead, so
    // the refusals above were due to the ids alone.
    fixture.session().execute(Command::deleteVerifiedTag(tag, GitObjectID{tagged}));
    EXPECT_EQ(repository.revParse("topic"), repository.headObjectID());
    EXPECT_FALSE(repository.tryGit({"rev-parse", "--verify", "refs/tags/v1"}).succeeded());
}

// The merge is started outside the session, so the session has to find the state in Git and cannot
// know it from a command of its own.
TEST(CommandRunnerTests, CommitIsRefusedWhileGitShowsAMergeInProgress) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    repository.createBranch("other");
    repository.commitFile("README", "main side\n", "Main side");
    repository.checkout("other");
    repository.commitFile("README", "other side\n", "Other side");
    repository.checkout("main");
    // Both branches changed the single line of README from the same starting commit, so the merge
    // must fail and leave its state behind. Without that conflict there would be nothing to
    // refuse.
    EXPECT_FALSE(repository.tryGit({"merge", "other"}).succeeded());

    EventRecorder recorder(fixture.session());
    const auto failure = thrownBy<GitCommandFailure>(
        [&] { fixture.session().execute(Command::commit("Merge", false, std::nullopt)); });
    EXPECT_EQ(failure.message,
              "Complete this merge from Merge in Progress. A normal Commit cannot bypass the verified merge "
              "workflow.");
    // The refusal comes before the commit is handed to Git and before any operation is announced,
    // so the merge state stays as it was.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
    EXPECT_TRUE(recorder.operations().empty());
}

// One session runs its commands one at a time. The first is held inside Git while two more are
// asked for, and then all three results are checked.
TEST(CommandRunnerTests, CommandsRunInTheOrderAskedAndAFailureDoesNotStopTheNext) {
    RunnerFixture fixture = openRunner();
    // Holds requests that carry a command at the point where they reach Git, which keeps the
    // session's turn taken for as long as the test needs.
    fixture.executor().holdStreamsWhen(isCommandRequest);
    EventRecorder recorder(fixture.session());

    auto first =
        std::async(std::launch::async, [&] { fixture.session().execute(Command::checkout("missing")); });
    // The other two are asked for only after the first is known to be at Git, so they cannot
    // overtake it.
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    auto second = std::async(std::launch::async, [&] {
        return fixture.session().execute(Command::createBranch("next", std::nullopt, false));
    });
    // A refused form queued third still waits for its turn.
    auto third = std::async(std::launch::async, [&] { fixture.session().execute(Command::stashDrop(0)); });
    // A retired form is refused without waiting for the coordinator's lease, yet it does not skip
    // the session's own turns: the turn comes first, then the check of the form, then the lease.
    EXPECT_EQ(third.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 1u);

    fixture.executor().release();
    // get() rethrows on this thread what the command threw on its own. The first fails because
    // there is no branch "missing", and the failure must not keep the second from succeeding.
    EXPECT_THROW(first.get(), GitCommandFailure);
    EXPECT_NO_THROW(second.get());
    EXPECT_THROW(third.get(), GitCommandFailure);

    std::vector<Command> started;
    for (const RepositoryOperationEvent& event : recorder.operations()) {
        if (std::holds_alternative<Phase::Started>(event.phase.value)) {
            started.push_back(event.command);
        }
    }
    // The refused form is missing here although it also had its turn, because it is turned down
    // before an operation starts. The failed checkout is listed, since it did start.
    EXPECT_EQ(started, (std::vector<Command>{Command::checkout("missing"),
                                             Command::createBranch("next", std::nullopt, false)}));
}

// A caller that stops while it is still queued is not answered at once. Its error comes when its
// turn does, and its command must leave no trace in the repository.
TEST(CommandRunnerTests, ACallerCancelledBehindALongChangeGetsItsErrorWhenThatChangeEndsAndRunsNoGit) {
    RunnerFixture fixture = openRunner();
    fixture.executor().holdStreamsWhen(isCommandRequest);
    auto first = std::async(std::launch::async, [&] {
        fixture.session().execute(Command::createBranch("one", std::nullopt, false));
    });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());

    // Belongs to the second command alone, so the stop must not reach the one that is running.
    std::stop_source caller;
    auto second = std::async(std::launch::async, [&] {
        fixture.session().execute(Command::createBranch("two", std::nullopt, false), false, std::nullopt,
                                  TaskContext{.stop = caller.get_token(), .performance = {}});
    });
    caller.request_stop();
    // Still blocked after the stop was requested: the queued caller keeps its place behind the
    // held command.
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);

    fixture.executor().release();
    EXPECT_NO_THROW(first.get());
    EXPECT_THROW(second.get(), CancellationError);
    // Only the first command was ever handed to Git. The two lookups that follow confirm it from
    // the repository: "one" exists and "two" does not.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 1u);
    EXPECT_TRUE(fixture.repository().tryGit({"rev-parse", "--verify", "one"}).succeeded());
    EXPECT_FALSE(fixture.repository().tryGit({"rev-parse", "--verify", "two"}).succeeded());
}

// A stop is not finished when Git has been told to end, only when its whole process group has
// gone. Until then the group could still touch the repository, so the next change has to wait.
TEST(CommandRunnerTests, AStoppedFetchEndsAndLetsTheNextChangeRunOnlyOnceItsGitsGroupHasEnded) {
    RunnerFixture fixture = openRunner();
    const UnansweringRemote remote(fixture.repository());
    std::stop_source caller;
    auto fetch = std::async(std::launch::async, [&] {
        fixture.session().execute(UnansweringRemote::fetch(), false, std::nullopt,
                                  TaskContext{.stop = caller.get_token(), .performance = {}});
    });
    std::optional<pid_t> group;
    // The lambda stores the group as it polls, so once the assertion holds the value is there to
    // be used.
    ASSERT_TRUE(eventually([&] { return (group = remote.processGroup()).has_value(); }));
    // Shows that the scan does find this group while it lives. Without this check, an empty result
    // later could also mean that the scan never works.
    ASSERT_FALSE(runningProcessesOf(*group).empty());
    // The next change, held once it reaches its Git run.
    const Command next = Command::createBranch("next", std::nullopt, false);
    // Matches one exact command and is set after the fetch has begun, so the fetch runs on
    // unhindered and only the next change stops at the gate.
    fixture.executor().holdStreamsWhen(
        [&](const GitRequest& request) { return request == GitRequest::command(next); });
    auto queued = std::async(std::launch::async, [&] { fixture.session().execute(next); });
    // No stop has been requested yet, so the change is kept waiting by the fetch and not by the
    // gate.
    EXPECT_EQ(queued.wait_for(100ms), std::future_status::timeout);

    caller.request_stop();
    // Being held here means that the next change got its turn and reached Git. The short wait that
    // follows allows a kill just sent to take effect, but is far shorter than the grace period, so
    // a change started too early would still meet a living group.
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    // The group's last process is killed at the end of the grace period, right before the fetch ends.
    EXPECT_TRUE(eventually([&] { return runningProcessesOf(*group).empty(); }, 300ms))
        << "the next change started while the stopped Git's group still ran";
    // The caller sees the cancellation and not a Git failure, although the process was ended by a
    // signal.
    EXPECT_THROW(fetch.get(), CancellationError);

    fixture.executor().release();
    EXPECT_NO_THROW(queued.get());
    EXPECT_TRUE(fixture.repository().tryGit({"rev-parse", "--verify", "next"}).succeeded());
}

// Here the caller never asks for a stop before close() is called, so the end of the fetch has to
// come from the closing of the session.
TEST(CommandRunnerTests, CloseStopsTheRunningFetchWhichEndsCancelledOnceItsGitsGroupHasEnded) {
    RunnerFixture fixture = openRunner();
    const UnansweringRemote remote(fixture.repository());
    // Only ends the fetch should close() fail to.
    std::stop_source cleanup;
    auto fetch = std::async(std::launch::async, [&] {
        fixture.session().execute(UnansweringRemote::fetch(), false, std::nullopt,
                                  TaskContext{.stop = cleanup.get_token(), .performance = {}});
    });
    std::optional<pid_t> group;
    // close() is to meet a fetch that is truly running, so the test goes on only once the
    // upload-pack has noted its process.
    ASSERT_TRUE(eventually([&] { return (group = remote.processGroup()).has_value(); }));

    fixture.session().close();
    // The runner's grace period is 2 s; the rest is slack for a loaded machine.
    const bool ended = fetch.wait_for(6s) == std::future_status::ready;
    // Requested before the assertion, whatever the result was. A failed assertion returns from the
    // test, and the destructor of a future from std::async waits for its thread, so a fetch that
    // was still running would hold up the return.
    cleanup.request_stop();
    ASSERT_TRUE(ended) << "the fetch outlived close()";
    EXPECT_THROW(fetch.get(), CancellationError);
    EXPECT_TRUE(eventually([&] { return runningProcessesOf(*group).empty(); }, 300ms));
    // The journal files a cancelled run as failed; the event and journal checks in this code show
    // no outcome of its own for a cancellation.
    EXPECT_EQ(fixture.journal->legacyEntries().back().outcome, OperationJournalOutcome::failed);
}

// Worktrees of one repository share its branches and objects, so two sessions on them must not
// change it at once even though their folders differ.
TEST(CommandRunnerTests, SessionsOnTwoWorktreesOfOneRepositoryTakeTurnsUnderOneLease) {
    // Declared before both sessions, so it is destroyed after them; each session holds only its
    // address.
    RepositoryMutationCoordinator coordinator;
    SessionFixture first = openSession({.mutationCoordinator = &coordinator});
    const std::filesystem::path linked = first.repository.addWorktree("linked", "side");
    // An executor of its own lets the runs of the second session be counted and leaves them
    // outside the first one's gate.
    auto secondExecutor = std::make_shared<GatedExecutor>(realExecutorFor(first.repository));
    auto second = RepositorySession::make(urlOf(linked), systemGitBackend(),
                                          {.executor = secondExecutor,
                                           .recoveryFolder = first.repository.temporaryFolder() / "Recovery",
                                           .mutationCoordinator = &coordinator});
    // The rule that the rest of the test rests on: both paths lead to one key, otherwise each
    // session would take a lease of its own and neither would wait.
    EXPECT_EQ(RepositoryMutationCoordinator::repositoryKey(urlOf(linked)),
              RepositoryMutationCoordinator::repositoryKey(urlOf(first.repository.path())));

    first.executor->holdStreamsWhen(isCommandRequest);
    auto held = std::async(std::launch::async, [&] {
        first.session->execute(Command::createBranch("from-main", std::nullopt, false));
    });
    ASSERT_TRUE(first.executor->waitUntilHeld());
    auto waiting = std::async(std::launch::async, [&] {
        second->execute(Command::createBranch("from-linked", std::nullopt, false));
    });
    // Waits until the coordinator itself reports one queued request. That proves that the second
    // session has arrived at the lease, which a fixed pause could not.
    ASSERT_TRUE(coordinator.waitForOccupancy(
        [](const RepositoryMutationCoordinator::Occupancy& occupancy) {
            return occupancy.queuedRequests == 1;
        },
        10s));
    // While it waits for the lease the second session has run nothing at all, reads included, so
    // it cannot act on a state that the first is about to change.
    EXPECT_EQ(secondExecutor->totalRunCount(), 0u);

    first.executor->release();
    EXPECT_NO_THROW(held.get());
    EXPECT_NO_THROW(waiting.get());
    EXPECT_GT(secondExecutor->runCount(GitRequest::Case::command), 0u);
    // Looked up from the first worktree, although the branch was made through the second, because
    // both see the same branches.
    EXPECT_TRUE(first.repository.tryGit({"rev-parse", "--verify", "from-linked"}).succeeded());
}

// Unlike the retired forms, these are refused only after the lease has been obtained, and with an
// error type of their own.
TEST(CommandRunnerTests, AutomaticFetchesThatCannotBeVerifiedAreRefusedUnderTheLeaseBeforeGit) {
    RunnerFixture fixture = openRunner();
    const TemporaryRepository remote = fixture.repository().makeBareRemote("origin");
    struct Case {
        Command command;
        std::string reason;
    };
    // Neither command says exactly which remote is meant: one names no remote and the other asks
    // for all of them. The silent credential policy of the second is not enough to let it through.
    const std::vector<Case> cases{
        {Command::fetch(std::nullopt, false),
         "Legacy fetch cannot verify a silent automatic target. Use the configured upstream fetch workflow."},
        {Command::fetchTarget(FetchTarget::all(), false, CredentialInteractionPolicy::silent),
         "Automatic Fetch All requires an explicit remote policy. Use manual Fetch All."},
    };
    for (const Case& refused : cases) {
        // Kept in an optional so that it can be given back in the middle of the round. Each round
        // takes a fresh one.
        std::optional<RepositoryMutationCoordinator::Lease> lease = fixture.takeRepositoryLease();
        // The last argument marks the run as automatic, and the refusals checked here are those
        // for automatic runs.
        auto run = std::async(std::launch::async, [&] { fixture.session().execute(refused.command, true); });
        // It waits for the lease first.
        EXPECT_EQ(run.wait_for(200ms), std::future_status::timeout);
        // Destroying the lease lets the waiting run go on, and only then does it come to its
        // refusal.
        lease.reset();
        const auto error = thrownBy<AutomaticFetchUnavailable>([&] { run.get(); });
        EXPECT_EQ(error.reason, refused.reason);
    }
    // No read and no fetch reached Git in either round, so the remote was never contacted.
    EXPECT_EQ(fixture.executor().totalRunCount(), 0u);
}

// A sequence is a series of separate commands and not a transaction: what ran before the error
// stays done.
TEST(CommandRunnerTests, SequenceStopsAtItsFirstErrorAndAnEmptyOneQueuesNothing) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    const RepositorySnapshot current = fixture.session().currentSnapshot();
    // With nothing to run the session hands back the snapshot it already has, equal in every part
    // to the one read just before.
    EXPECT_EQ(fixture.session().executeSequence({}), current);

    // The middle command is a retired form, so it fails without help from Git. The first branch
    // must exist afterwards and the third must not.
    const auto failure = thrownBy<GitCommandFailure>([&] {
        fixture.session().executeSequence({Command::createBranch("first", std::nullopt, false),
                                           Command::stashDrop(0),
                                           Command::createBranch("third", std::nullopt, false)});
    });
    EXPECT_EQ(failure.request, GitRequest::command(Command::stashDrop(0)));
    EXPECT_TRUE(repository.tryGit({"rev-parse", "--verify", "first"}).succeeded());
    EXPECT_FALSE(repository.tryGit({"rev-parse", "--verify", "third"}).succeeded());

    const RepositorySnapshot last = fixture.session().executeSequence(
        {Command::of(Command::SetConfiguration{.key = "user.name", .value = "Someone", .scope = {}}),
         Command::of(Command::SetConfiguration{
             .key = "user.email", .value = "someone@example.invalid", .scope = {}})});
    // Read back from the repository's own configuration, where the default scope put the value.
    // The snapshot that was returned must also be newer than the one taken at the start.
    EXPECT_EQ(repository.git({"config", "--local", "user.email"}), "someone@example.invalid\n");
    EXPECT_GT(last.generation, current.generation);
}

// Covers three callers of a session that closes: one inside Git, one queued behind it and one that
// comes too late.
TEST(CommandRunnerTests, ClosedSessionQueuesNothingAndAQueuedCommandEndsCancelledInItsTurn) {
    RunnerFixture fixture = openRunner();
    fixture.executor().holdStreamsWhen(isCommandRequest);
    auto running = std::async(std::launch::async, [&] {
        fixture.session().execute(Command::createBranch("one", std::nullopt, false));
    });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    auto queued = std::async(std::launch::async, [&] {
        fixture.session().execute(Command::createBranch("two", std::nullopt, false));
    });
    // Makes sure that the second command is still waiting when the session is closed, since one
    // that had finished would test nothing.
    EXPECT_EQ(queued.wait_for(100ms), std::future_status::timeout);

    fixture.session().close();
    // This call is made on the test's thread while the first command is still held, so it has to
    // fail without waiting for a turn.
    EXPECT_THROW(fixture.session().execute(Command::createBranch("three", std::nullopt, false)),
                 CancellationError);
    // On an open session an empty sequence returns the current snapshot; once closed, even that is
    // refused.
    EXPECT_THROW(fixture.session().executeSequence({}), CancellationError);
    fixture.executor().release();
    // close() stopped the running command; everything after it ends at the closed check.
    EXPECT_THROW(running.get(), CancellationError);
    EXPECT_THROW(queued.get(), CancellationError);
    // The queued command ended in its turn without reaching Git, so the one run counted is that of
    // the first.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 1u);
}

// The same blocked commit is run once for the user and once as an automatic one. Events and
// journal tell of both, but only the user's run adds the separate failure event.
TEST(CommandRunnerTests, AFailureIsJournaledAsFailedClassifiedAndAnnouncedToTheUserOnly) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    const std::filesystem::path hooks = repository.temporaryFolder() / "hooks";
    std::filesystem::create_directories(hooks);
    {
        std::ofstream hook(hooks / "pre-commit");
        // The text goes to the error output, from where it becomes the failure's message, and the
        // exit status makes Git give up the commit. The unusual capitals show that the
        // classification as an authentication problem does not depend on one spelling.
        hook << "#!/bin/sh\necho 'fatal: PERMISSION Denied (publickey).' >&2\nexit 1\n";
    }
    std::filesystem::permissions(hooks / "pre-commit", std::filesystem::perms::owner_all);
    repository.git({"config", "core.hooksPath", hooks.string()});
    repository.writeFile("README", "changed\n");
    repository.stageAll();

    // The hook blocks the commit each time, so the staged change is still there for the second
    // round and both rounds start alike.
    for (const bool automatic : {false, true}) {
        // A new recorder for each round keeps the events of the first out of the second, where the
        // count of ends and the checks for missing events would otherwise be wrong.
        EventRecorder recorder(fixture.session());
        const auto failure = thrownBy<GitCommandFailure>(
            [&] { fixture.session().execute(Command::commit("Blocked", false, std::nullopt), automatic); });
        EXPECT_EQ(failure.message, "fatal: PERMISSION Denied (publickey).");
        ASSERT_TRUE(recorder.waitForEnds(1));
        const std::vector<RepositoryOperationEvent> operations = recorder.operations();
        ASSERT_FALSE(operations.empty());
        // The hook's message also comes as a progress line.
        EXPECT_EQ(withoutProgress(phasesOf(operations, operations.front().id)),
                  (std::vector<std::string>{"started", "failed"}));
        EXPECT_EQ(operations.back().phase,
                  Phase::failed(RepositoryOperationFailureKind::authenticationRequired,
                                "fatal: PERMISSION Denied (publickey)."));
        EXPECT_EQ(operations.back().source,
                  automatic ? RepositoryOperationSource::automatic : RepositoryOperationSource::user);
        if (!automatic) {
            // Awaited on its own, because the failure event is not an operation phase and so is
            // not covered by the wait for ends.
            EXPECT_TRUE(
                eventually([&] { return recorder.eventsOf<RepositoryEvent::Failure>().size() == 1; }));
        } else {
            // Give a stray failure event the time to arrive, then check none did.
            fixture.session().refreshAll();
            EXPECT_TRUE(recorder.eventsOf<RepositoryEvent::Failure>().empty());
            EXPECT_TRUE(recorder.eventsOf<RepositoryEvent::Progress>().empty());
        }
        EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);

        // Records follow the order in which the entries were begun, so the last one belongs to
        // this round.
        const RepositoryActivityRecord record = fixture.records().back();
        EXPECT_EQ(record.id, operations.front().id);
        EXPECT_EQ(record.outcome, RepositoryActivityOutcome::failed);
        EXPECT_EQ(record.source,
                  automatic ? RepositoryActivitySource::automatic : RepositoryActivitySource::user);
        EXPECT_EQ(fixture.journal->legacyEntries().back().outcome, OperationJournalOutcome::failed);
    }
}

// Git dies by a signal in the middle of a commit, so it reports neither a result nor a status. The
// session still has to close the operation, the journal entry and its own running flag.
TEST(CommandRunnerTests, AGitKilledMidRunEndsTheOperationFailedAndTheNextCommandRuns) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    const std::filesystem::path hooks = repository.temporaryFolder() / "hooks";
    std::filesystem::create_directories(hooks);
    {
        // The hook's parent is the git that runs the commit.
        std::ofstream hook(hooks / "pre-commit");
        // The hook first lets go of the output streams it inherited and then kills its parent. It
        // lives on for a second, and would otherwise hold those streams open after Git is dead.
        hook << "#!/bin/sh\nexec >/dev/null 2>&1\nkill -KILL $PPID\nsleep 1\n";
    }
    std::filesystem::permissions(hooks / "pre-commit", std::filesystem::perms::owner_all);
    repository.git({"config", "core.hooksPath", hooks.string()});
    repository.writeFile("README", "changed\n");
    repository.stageAll();
    const std::string head = repository.headObjectID();

    EventRecorder recorder(fixture.session());
    const auto failure = thrownBy<GitCommandFailure>(
        [&] { fixture.session().execute(Command::commit("Killed", false, std::nullopt)); });
    // A process ended by a signal has no exit code, and the failure says so by leaving it empty.
    EXPECT_FALSE(failure.exitCode);
    ASSERT_TRUE(recorder.waitForEnds(1));
    const std::vector<RepositoryOperationEvent> operations = recorder.operations();
    EXPECT_EQ(withoutProgress(phasesOf(operations, operations.front().id)),
              (std::vector<std::string>{"started", "failed"}));
    // The pre-commit hook runs before the commit is written, so HEAD must not have moved.
    EXPECT_EQ(repository.headObjectID(), head);
    EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    // The journal holds the run as finished and failed, not as one still running.
    ASSERT_EQ(fixture.journal->legacyEntries().size(), 1u);
    const OperationJournalEntry killed = fixture.journal->legacyEntries().front();
    EXPECT_EQ(killed.outcome, OperationJournalOutcome::failed);
    EXPECT_TRUE(killed.finishedAt);
    EXPECT_EQ(fixture.records().front().outcome, RepositoryActivityOutcome::failed);

    // Takes the hook out of the way for the last step. The change is still staged, so the next
    // commit has something to record.
    repository.git({"config", "--unset", "core.hooksPath"});
    // Runs on the same session, which shows that the killed run left neither its turn nor the
    // lease taken.
    fixture.session().execute(Command::commit("Not killed", false, std::nullopt));
    EXPECT_NE(repository.headObjectID(), head);
}

// Moves items into a folder of the test, never to the user's Trash, and counts them.
struct FolderTrash {
    // Created at the first move. Files get there by a rename, which does not cross file systems,
    // so it has to lie on the one that holds the repository.
    std::filesystem::path folder;
    // Shared between this struct and the function that service() hands out, so a test can read the
    // count even though its own copy of the struct is const.
    std::shared_ptr<std::size_t> moved = std::make_shared<std::size_t>(0);

    // The service keeps copies of the folder and of the shared counter, so it does not depend on
    // the life of this struct.
    std::shared_ptr<const WorkingCopyTrashing> service() const {
        return std::make_shared<SystemWorkingCopyTrashService>(
            [folder = folder,
             moved = moved](int parent, const std::string& name,
                            const std::filesystem::path&) -> std::optional<std::filesystem::path> {
                std::filesystem::create_directories(folder);
                // Items are named by the count before it is raised: the first becomes "0", the
                // second "1". Two files with the same name from different folders therefore do not
                // overwrite each other.
                const std::filesystem::path target = folder / std::to_string((*moved)++);
                // The name is resolved inside the already opened parent folder, as the trash
                // function receives it. A failing rename marks the test as failed, but the
                // function still returns the target.
                EXPECT_EQ(::renameat(parent, name.c_str(), AT_FDCWD, target.c_str()), 0);
                return target;
            });
    }
};

// The scope is checked once, before the first file moves. Moving a file changes the working copy,
// so a second check between the two halves of the discard would refuse what the first half had
// itself caused.
TEST(CommandRunnerTests, DiscardWithAScopeChecksItBeforeTheTrashAndNotAgainAfterIt) {
    // The random part keeps runs that share the temporary folder from using one trash folder.
    const FolderTrash trash{.folder = std::filesystem::temp_directory_path() /
                                      ("vandrel-runner-trash-" + UUID::random().text())};
    RunnerFixture fixture = openRunner({.fileTrashService = trash.service()});
    TemporaryRepository& repository = fixture.repository();
    repository.writeFile("README", "changed\n");
    repository.writeFile("scratch.txt", "scratch\n");
    // The status that both scopes expect. They differ only in whether they claim to be current.
    const RepositoryStatus reviewed = fixture.session().refreshAll().status;
    EventRecorder recorder(fixture.session());
    const Command discard = Command::discard({path("README"), path("scratch.txt")});

    // A view that is no longer current: nothing moves, nothing runs.
    const WorkingCopyActionScope stale{.expectedStatus = reviewed, .isCurrent = [] { return false; }};
    const auto refused =
        thrownBy<GitCommandFailure>([&] { fixture.session().execute(discard, false, stale); });
    EXPECT_EQ(refused.message, "The file filter or working copy changed. Review the files and try again.");
    // Neither half of the discard has happened: no file was moved, and no command was run that
    // could have restored README.
    EXPECT_EQ(*trash.moved, 0u);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);

    // The reviewed view: the untracked file goes to the Trash and the tracked one through Git, although
    // the working copy no longer matches the review once the first has moved.
    const WorkingCopyActionScope current{.expectedStatus = reviewed, .isCurrent = [] { return true; }};
    fixture.session().execute(discard, false, current);
    EXPECT_EQ(*trash.moved, 1u);
    // "first" is the committed content of README, so the change is gone through Git, while the
    // single move counted above was scratch.txt.
    EXPECT_EQ(repository.readFile("README"), "first\n");
    EXPECT_FALSE(std::filesystem::exists(repository.path() / "scratch.txt"));

    ASSERT_TRUE(recorder.waitForEnds(2));
    const std::vector<RepositoryOperationEvent> operations = recorder.operations();
    // A stale scope is found out after the operation was announced, so it leaves a started and a
    // failed phase. Bad arguments, by contrast, are refused before any event.
    EXPECT_EQ(withoutProgress(phasesOf(operations, operations.front().id)),
              (std::vector<std::string>{"started", "failed"}));
    EXPECT_EQ(withoutProgress(phasesOf(operations, operations.back().id)),
              (std::vector<std::string>{"started", "completed"}));
    std::filesystem::remove_all(trash.folder);
}

// With no tracked path among the files there is nothing left for Git to restore, so the whole
// discard is done by the trash service and is still a complete operation.
TEST(CommandRunnerTests, DiscardOfOnlyUntrackedFilesRunsNoGitCommandAndCompletes) {
    const FolderTrash trash{.folder = std::filesystem::temp_directory_path() /
                                      ("vandrel-runner-trash-" + UUID::random().text())};
    RunnerFixture fixture = openRunner({.fileTrashService = trash.service()});
    fixture.repository().writeFile("scratch.txt", "scratch\n");
    fixture.session().refreshAll();
    EventRecorder recorder(fixture.session());

    fixture.session().execute(Command::discard({path("scratch.txt")}));
    EXPECT_EQ(*trash.moved, 1u);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
    ASSERT_TRUE(recorder.waitForEnds(1));
    // Compared without removing progress lines first: no Git command runs, so none are expected.
    EXPECT_EQ(phasesOf(recorder.operations(), recorder.operations().front().id),
              (std::vector<std::string>{"started", "completed"}));
    EXPECT_EQ(fixture.journal->legacyEntries().back().outcome, OperationJournalOutcome::completed);
    std::filesystem::remove_all(trash.folder);
}

// Two branches that change README's one line each their own way: "main" is checked out, "other" holds
// the change that conflicts with it.
void makeConflictingBranches(TemporaryRepository& repository) {
    // The branch is made before main's own commit, so both sides start from the same README and
    // neither contains the other's change. Made after it, the merge would be a fast-forward and
    // stop on nothing.
    repository.createBranch("other");
    repository.commitFile("README", "main side\n", "Main side");
    repository.checkout("other");
    repository.commitFile("README", "other side\n", "Other side");
    repository.checkout("main");
}

// A merge that stops on conflicts is not an error to the caller. The call returns a result, and
// the events, the snapshot and the journal all speak of a pause.
TEST(CommandRunnerTests, AMergeThatStopsOnConflictsEndsPausedWithTheStoppedOperationShown) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    makeConflictingBranches(repository);
    const auto main = GitReferenceName::make("refs/heads/main").value();
    const auto other = GitReferenceName::make("refs/heads/other").value();
    const GitObjectID head{repository.headObjectID()};
    const GitObjectID incoming{repository.revParse("other")};
    // All ids are read from the repository just before, so the merge's expectations hold. The same
    // id stands for the reference and for the commit, since the branch points straight at its
    // commit.
    const Command merge = Command::startMerge({.destinationReference = main,
                                               .expectedHEADObjectID = head,
                                               .incomingReference = other,
                                               .incomingReferenceObjectID = incoming,
                                               .incomingCommitObjectID = incoming},
                                              MergeMode::fastForwardWhenPossible, std::nullopt);
    // What the merge was reviewed against.
    fixture.session().refreshAll();
    EventRecorder recorder(fixture.session());

    // Returns although Git's merge ended with conflicts; a failure that is not a pause would throw
    // from here.
    const RepositorySession::MutationExecutionResult result =
        fixture.session().performMutation(merge, false, std::nullopt, std::nullopt, true, nullptr);

    // No merge commit was made, so there is no HEAD to report as verified.
    EXPECT_FALSE(result.verifiedMergeHEAD);
    ASSERT_TRUE(result.snapshot.operationContext);
    EXPECT_EQ(result.snapshot.operationContext->kind, RepositoryOperationKind::merge);
    EXPECT_EQ(result.snapshot.operationContext->phase, RepositoryOperationContextPhase::paused);
    // The session started this merge itself, which is why the origin is its own and not external.
    EXPECT_EQ(result.snapshot.operationContext->origin, RepositoryOperationOrigin::vandrel);
    EXPECT_EQ(fixture.session().currentSnapshot(), result.snapshot);
    EXPECT_TRUE(repository.tryGit({"rev-parse", "--verify", "MERGE_HEAD"}).succeeded());

    ASSERT_TRUE(recorder.waitForEnds(1));
    const std::vector<RepositoryOperationEvent> operations = recorder.operations();
    EXPECT_EQ(withoutProgress(phasesOf(operations, operations.front().id)),
              (std::vector<std::string>{"started", "paused"}));
    const auto* paused = std::get_if<Phase::Paused>(&operations.back().phase.value);
    ASSERT_TRUE(paused);
    EXPECT_FALSE(paused->message.empty());
    // A pause is not announced as a failure, so the user gets no error for conflicts that are
    // theirs to resolve.
    EXPECT_TRUE(recorder.eventsOf<RepositoryEvent::Failure>().empty());
    // The stopped state is published twice: as the refresh read it, then marked paused, which changes
    // nothing but the operation context and so keeps the publication revision.
    const std::vector<RepositoryEvent::Snapshot> published = recorder.eventsOf<RepositoryEvent::Snapshot>();
    // Guards the index below: with fewer than two snapshots the unsigned subtraction would wrap
    // round.
    ASSERT_GE(published.size(), 2u);
    const RepositorySnapshot& read = published[published.size() - 2].snapshot;
    ASSERT_TRUE(read.publicationRevision);
    // Puts the paused context into the earlier snapshot and expects the later one exactly, so any
    // other difference between the two would show.
    EXPECT_EQ(published.back().snapshot, read.replacingOperationContext(result.snapshot.operationContext));
    EXPECT_EQ(fixture.session().inspect().publicationRevision, *read.publicationRevision);

    const OperationJournalEntry entry = fixture.journal->legacyEntries().back();
    EXPECT_EQ(entry.outcome, OperationJournalOutcome::paused);
    // A paused entry has no result yet, because the operation has not come to its final HEAD.
    EXPECT_FALSE(entry.result);
    EXPECT_EQ(fixture.records().back().outcome, RepositoryActivityOutcome::paused);
    EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
}

// A stopped operation in the repository is not enough to call a failure a pause. The failure must
// belong to the command that started or resumed that operation.
TEST(CommandRunnerTests, OnlyAStopOfTheCommandsOwnOperationMakesItsFailureAPause) {
    RunnerFixture fixture = openRunner();
    TemporaryRepository& repository = fixture.repository();
    makeConflictingBranches(repository);
    // Taken before the next commit moves the branch, so it is the change to README that conflicts
    // with main; the commit after it touches another file.
    const GitObjectID picked{repository.revParse("other")};
    repository.checkout("other");
    const GitObjectID unrelated{repository.commitFile("unrelated.txt", "unrelated\n", "Unrelated")};
    repository.checkout("main");
    // A remote whose repository is missing: every fetch of it fails in Git.
    repository.addRemote("nowhere", (repository.path().parent_path() / "missing.git").string());
    // A cherry-pick stopped by another program before any of these commands.
    EXPECT_FALSE(repository.tryGit({"cherry-pick", picked.rawValue}).succeeded());
    fixture.session().refreshAll();

    // `failsBeforeGit` makes the precondition throw, and `pauses` marks the one case that must
    // return a result instead of throwing.
    struct Case {
        std::string name;
        Command command;
        bool failsBeforeGit = false;
        bool pauses = false;
    };
    // The resuming case has to stay last: it turns the cherry-pick into one of the session's own,
    // while the cases before it check that it is still external. It stops again because the
    // conflict in README was never resolved.
    const std::vector<Case> cases{
        {"a command that cannot stop", Command::createBranch("topic", std::string("no-such-start"), false)},
        {"a new operation Git refuses to start", Command::cherryPick(unrelated)},
        {"a command stopped before Git ran", Command::createBranch("topic", std::nullopt, false), true},
        {"a fetch, always", Command::fetch(std::string("nowhere"), false)},
        {"the operation the command resumed", Command::cherryPickContinue(), false, true},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        EventRecorder recorder(fixture.session());
        // The check that performMutation is given to run first. Throwing from it ends the command
        // before Git is called, but the operation has been announced by then and so still ends as
        // failed.
        const RepositorySession::MutationPrecondition precondition = [&](const TaskContext&) {
            if (run.failsBeforeGit) {
                throw CancellationError();
            }
        };
        const auto perform = [&] {
            return fixture.session().performMutation(run.command, false, std::nullopt, std::nullopt, true,
                                                     precondition);
        };
        if (run.pauses) {
            const auto result = perform();
            ASSERT_TRUE(result.snapshot.operationContext);
            EXPECT_EQ(result.snapshot.operationContext->phase, RepositoryOperationContextPhase::paused);
            EXPECT_EQ(result.snapshot.operationContext->origin, RepositoryOperationOrigin::vandrel);
        } else if (run.failsBeforeGit) {
            EXPECT_THROW(perform(), CancellationError);
        } else {
            EXPECT_THROW(perform(), GitCommandFailure);
        }
        ASSERT_TRUE(recorder.waitForEnds(1));
        const std::string ending =
            withoutProgress(phasesOf(recorder.operations(), recorder.operations().front().id)).back();
        // The last phase says how the command ended: "paused" in the resuming case and "failed" in
        // the others, including the cancelled one.
        EXPECT_EQ(ending, run.pauses ? "paused" : "failed");
        EXPECT_EQ(fixture.journal->legacyEntries().back().outcome,
                  run.pauses ? OperationJournalOutcome::paused : OperationJournalOutcome::failed);
        // The stopped cherry-pick is still the other program's own until a command of ours resumes it.
        ASSERT_TRUE(fixture.session().currentSnapshot().operationContext);
        // None of the failing commands may take over the cherry-pick as the session's own; only
        // the resumed one changes its origin.
        EXPECT_EQ(fixture.session().currentSnapshot().operationContext->origin,
                  run.pauses ? RepositoryOperationOrigin::vandrel : RepositoryOperationOrigin::external);
    }

    // Aborting it is journaled as aborted, not as completed.
    const auto aborted = fixture.session().performMutation(Command::cherryPickAbort(), false, std::nullopt,
                                                           std::nullopt, true, nullptr);
    // After the abort there is no stopped operation left to show, and the outcome is a third one
    // beside completed and paused.
    EXPECT_FALSE(aborted.snapshot.operationContext);
    EXPECT_EQ(fixture.journal->legacyEntries().back().outcome, OperationJournalOutcome::aborted);
    EXPECT_EQ(fixture.records().back().outcome, RepositoryActivityOutcome::aborted);
}

// Drives the begin and end of a mutation by hand, without a command, to see when the publication
// revision moves.
TEST(CommandRunnerTests, EndingAMutationRunsOneFullRefreshWhenOneWasAskedForMeanwhile) {
    RunnerFixture fixture = openRunner();
    RepositorySession& session = fixture.session();
    const auto revision = [&] { return session.inspect().publicationRevision; };
    session.beginMutation();
    session.refreshAll();
    // The refresh asked for during the mutation has published nothing; it has only been noted for
    // later.
    EXPECT_EQ(revision(), 0u);
    // Passing false does not ask for a refresh, yet one is made because of the request noted
    // meanwhile. The note is then cleared, so it cannot cause a second one.
    session.endMutation(false);
    const std::uint64_t refreshed = revision();
    EXPECT_GT(refreshed, 0u);
    EXPECT_FALSE(session.inspect().refreshRequestedDuringMutation);

    // Without a request and without `refresh`, nothing is read.
    session.beginMutation();
    session.endMutation(false);
    EXPECT_EQ(revision(), refreshed);
    session.beginMutation();
    // Here nobody asked in between, so the argument alone brings about the refresh.
    session.endMutation(true);
    EXPECT_GT(revision(), refreshed);
}

// Leaving the mutation state this way does not refresh in place; it starts the local refresh that
// was put off, and that one runs in the background.
TEST(CommandRunnerTests, LeavingTheMutationStateStartsTheRefreshThatWaitedForIt) {
    RunnerFixture fixture = openRunner();
    RepositorySession& session = fixture.session();
    // An automatic request that may not run during a mutation, so it has to be kept as pending
    // until the mutation is over.
    const LocalRefreshRequest automatic{.impact = RepositoryRefreshImpact::full(),
                                        .reasons = {},
                                        .automatic = true,
                                        .allowsDuringMutation = false};
    session.beginMutation();
    session.requestLocalRefresh(automatic);
    EXPECT_TRUE(session.inspect().pendingLocalRefresh);
    session.finishMutationExecution();
    EXPECT_FALSE(session.inspect().isMutationExecuting);
    // The refresh happens after finishMutationExecution() has returned, so its result is awaited
    // by polling.
    EXPECT_TRUE(eventually([&] { return session.inspect().publicationRevision > 0; }));
    // Waits for the background work to stop, since the number of Git runs is noted next and must
    // not grow on its own afterwards.
    ASSERT_TRUE(eventually([&] { return !session.inspect().isDrainingRefreshes; }));

    // On a closed session the flag is still cleared and nothing starts.
    const std::size_t reads = fixture.executor().totalRunCount();
    session.beginMutation();
    session.requestLocalRefresh(automatic);
    // Closed while a refresh is pending and the mutation is still marked as running, so the
    // following call finds a reason to start work on a session that may no longer do any.
    session.close();
    session.finishMutationExecution();
    EXPECT_FALSE(session.inspect().isMutationExecuting);
    EXPECT_FALSE(session.inspect().isDrainingRefreshes);
    // Equal to the number noted before, so the pending refresh was never begun.
    EXPECT_EQ(fixture.executor().totalRunCount(), reads);
}

} // namespace command_runner_tests
} // namespace vandrel
