#include "RepositoryEngine/Coordination/FileOperationJournal.hpp"
#include "RepositoryEngine/Recovery/tests/DiskSyncProbe.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/PatchBuilder.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <variant>
#include <vector>

namespace vandrel {
namespace change_journal_tests {

namespace fs = std::filesystem;
namespace probe = disk_sync_probe;
using namespace session_testing;
using testing::TemporaryRepository;

RepositoryPath path(std::string_view text) {
    return RepositoryPath::fromText(text);
}

// A session on a repository whose committed "lines.txt" has its second line changed in the work tree,
// with its changes journaled in a file and its recovery artifacts kept beside it.
struct JournaledSession {
    TemporaryRepository repository = TemporaryRepository::create();
    testing::TemporaryFolder data{"vandrel-change-journal"};
    fs::path journalFolder = data.path() / "journal";
    fs::path journalFile = journalFolder / FileOperationJournal::fileName;
    std::shared_ptr<FileOperationJournal> journal =
        std::make_shared<FileOperationJournal>(journalFile, 500, 30);
    std::shared_ptr<GatedExecutor> executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    std::shared_ptr<RepositorySession> session;

    JournaledSession() {
        repository.commitFile("lines.txt", "one\ntwo\nthree\n", "Lines");
        repository.writeFile("lines.txt", "one\nTWO\nthree\n");
        session = openSessionOn(repository, executor,
                                {.journal = journal, .recoveryFolder = data.path() / "Recovery"});
        (void)session->refreshAll();
    }

    // The journal's one record, as a journal opened on its file once this one has ended reads it.
    RepositoryActivityRecord recordOnDisk() {
        session.reset();
        // Tasks the session left may hold the journal a while longer. It is to end before a second
        // journal opens its file: one file has one journal, or a write of the first could still come.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (journal.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (journal.use_count() > 1) {
            throw std::runtime_error("the session's tasks still hold the journal");
        }
        journal.reset();
        const ActivityPage page =
            FileOperationJournal(journalFile, 500, 30).activityPage(ActivityQuery::all(), std::nullopt, 10);
        if (page.records.size() != 1) {
            throw std::runtime_error("the journal's file does not hold one record");
        }
        return page.records.front();
    }
};

// Renames into `folder` run `onRename` first while this lives.
class RenameInterception {
public:
    RenameInterception(const fs::path& folder, std::function<void(const probe::Rename&)> onRename) {
        probe::interceptRenames(folder, std::move(onRename));
    }
    ~RenameInterception() { probe::stopInterceptingRenames(); }
    RenameInterception(const RenameInterception&) = delete;
    RenameInterception& operator=(const RenameInterception&) = delete;
};

// The outcome of each record in the journal's file, in the file's order; none without a file. Read as
// the file is: a second journal on it would rewrite it.
std::vector<std::string> outcomesInFile(const fs::path& file) {
    std::vector<std::string> outcomes;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return outcomes;
    }
    const JSON envelope = parseJSONText(std::string(std::istreambuf_iterator<char>(stream), {}));
    for (const JSON& record : envelope.at("records")) {
        outcomes.push_back(record.at("outcome").get<std::string>());
    }
    return outcomes;
}

// What the diff's gutter stages for the changed line: a patch of its deletion alone.
RepositoryCommand stagingOfTheDeletedLine(RepositorySession& session) {
    const DiffDocument diff = session.readDiff(DiffRequest{.comparison = {DiffComparison::WorktreeToIndex{}},
                                                           .path = path("lines.txt"),
                                                           .context = {DiffContext::Lines{3}}});
    const FileDiff& file = diff.files.at(0);
    const DiffHunk& hunk = file.hunks.at(0);
    for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
        if (hunk.lines[index].kind() == DiffLineKind::deletion) {
            if (const std::optional<PatchSelection> patch =
                    PatchBuilder::linePatch(file, hunk, {hunk.lineID(index)}, false)) {
                return RepositoryCommand::applyPatch(*patch, true);
            }
        }
    }
    throw std::logic_error("no deleted line to stage");
}

// A change that keeps no recovery artifact is journaled before and after its Git without waiting for
// the disk: each of the two records is in the journal's file, written on the change's own thread,
// before the journal signals it, and nothing of the journal's is synced.
TEST(ChangeJournal, AStagedLinesRecordsAreWrittenOnItsOwnThreadBeforeTheJournalSignalsThem) {
    JournaledSession journaled;
    const RepositoryCommand staging = stagingOfTheDeletedLine(*journaled.session);
    EventStream<ActivityChange> changes = journaled.journal->activityChanges();
    // Per write of the file, taken just before its rename: its thread and whether a change had been
    // signalled since the previous write.
    std::vector<std::pair<std::thread::id, bool>> writes;
    std::optional<RenameInterception> interception{
        std::in_place, journaled.journalFolder, [&](const probe::Rename& rename) {
            writes.emplace_back(rename.thread, changes.tryNext().has_value());
        }};
    probe::watch(journaled.journalFolder);

    (void)journaled.session->execute(staging);

    interception.reset();
    const std::vector<probe::Sync> syncs = probe::stopWatching();
    EXPECT_EQ(journaled.repository.git({"diff", "--cached", "--numstat"}), "0\t1\tlines.txt\n");
    // The beginning is written before anything was signalled, the end after the beginning's signal and
    // before its own, which is there once the change has returned.
    const std::thread::id self = std::this_thread::get_id();
    const std::vector<std::pair<std::thread::id, bool>> expectedWrites = {{self, false}, {self, true}};
    EXPECT_EQ(writes, expectedWrites);
    EXPECT_TRUE(changes.tryNext());
    EXPECT_EQ(outcomesInFile(journaled.journalFile), (std::vector<std::string>{"completed"}));
    for (const probe::Sync& sync : syncs) {
        ADD_FAILURE() << "synced " << sync.path;
    }
}

// The record naming a discard's recovery artifact is what finds the artifact again after a crash: it
// reaches the disk before Git changes the file, on the change's own thread.
TEST(ChangeJournal, ADiscardsRecordOfItsRecoveryArtifactIsOnTheDiskBeforeGitDiscards) {
    JournaledSession journaled;
    std::optional<std::string> fileWhenSynced;
    probe::hold(journaled.journalFolder, [&](const probe::Sync&) {
        if (!fileWhenSynced) {
            fileWhenSynced = journaled.repository.readFile("lines.txt");
        }
    });
    std::promise<std::thread::id> discardThread;
    std::future<void> discarded = std::async(std::launch::async, [&] {
        discardThread.set_value(std::this_thread::get_id());
        (void)journaled.session->execute(RepositoryCommand::discard({path("lines.txt")}));
    });
    const std::thread::id discarding = discardThread.get_future().get();

    ASSERT_TRUE(probe::waitUntilHeld());
    EXPECT_EQ(fileWhenSynced, "one\nTWO\nthree\n");
    const std::vector<probe::Sync> held = probe::release();
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front().thread, discarding);
    discarded.get();
    EXPECT_EQ(journaled.repository.readFile("lines.txt"), "one\ntwo\nthree\n");

    const RepositoryActivityRecord record = journaled.recordOnDisk();
    ASSERT_TRUE(record.recovery.has_value());
    EXPECT_EQ(record.recovery->kind, RecoveryArtifactKind::trackedDiscard);
    EXPECT_EQ(record.outcome, RepositoryActivityOutcome::completed);
}

// ---- a program killed while the journal writes ----
//
// The test below runs its own program again as a child, which runs one command on a journaled session
// and holds the journal's nth rename of its file (the last step of a write: until it, the file holds the
// previous state), or its own end when the command has fewer, until it is killed. The child reports, in
// lines of its output that carry `childReportMark`, what a reader of the journal and of the session had
// been told by then; the parent kills it there and reads the journal's file as the next run would.

constexpr const char* childVariable = "VANDREL_KILLED_JOURNAL_CHILD";
constexpr std::string_view childReportMark = "@killed-journal ";
constexpr std::string_view childTestName =
    "ChangeJournalKilledChild.RunsTheCommandUntilKilledAtTheHeldRename";

void reportToParent(std::string_view line) {
    const std::string text = std::string(childReportMark).append(line).append("\n");
    // One write, so that a line never mixes with the test framework's output.
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// The parent kills the child, or when the parent has gone, its end of the child's input closes.
void waitUntilTheParentHasGone() {
    char ignored = 0;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
}

std::string phaseName(const RepositoryOperationPhase& phase) {
    return std::visit(
        [](const auto& value) { return std::string(std::decay_t<decltype(value)>::jsonCaseName); },
        phase.value);
}

// What "Stage All" runs: a staging of every path whose work tree differs from the index.
RepositoryCommand stagingOfAll(const RepositorySession& session) {
    std::vector<RepositoryPath> paths;
    for (const WorktreeChange& change : session.currentSnapshot().status.changes) {
        if (change.isUnstaged()) {
            paths.push_back(change.path);
        }
    }
    return RepositoryCommand::stage(std::move(paths));
}

// Runs only in the program the test below starts, which names the command and the rename to hold.
TEST(ChangeJournalKilledChild, RunsTheCommandUntilKilledAtTheHeldRename) {
    const char* run = std::getenv(childVariable);
    if (run == nullptr) {
        GTEST_SKIP() << "runs only in the program a test of a killed journal starts";
    }
    std::istringstream words(run);
    std::string commandName;
    std::size_t heldRename = 0;
    words >> commandName >> heldRename;

    JournaledSession journaled;
    const RepositoryCommand command = commandName == "discard"
                                          ? RepositoryCommand::discard({path("lines.txt")})
                                          : stagingOfAll(*journaled.session);
    EventStream<ActivityChange> changes = journaled.journal->activityChanges();
    EventStream<RepositoryEvent> events = journaled.session->events();
    std::mutex reporting;
    // Read on the thread about to run Git or to rename the journal's file, so that whatever was signalled
    // before that is reported before it.
    const auto reportNews = [&] {
        while (changes.tryNext()) {
            reportToParent("signal");
        }
        while (const std::optional<RepositoryEvent> event = events.tryNext()) {
            if (const auto* operation = std::get_if<RepositoryEvent::Operation>(&event->value)) {
                reportToParent("event " + phaseName(operation->event.phase));
            }
        }
    };
    const auto reportBeforeGit = [&](const GitRequest&) {
        const std::lock_guard lock(reporting);
        reportNews();
        return false;
    };
    // However the test ends, its Git runs call into its locals no longer.
    struct GitHooksEnd {
        GatedExecutor& executor;
        ~GitHooksEnd() { executor.release(); }
    } const gitHooksEnd{*journaled.executor};
    journaled.executor->holdWhen(reportBeforeGit);
    journaled.executor->holdStreamsWhen(reportBeforeGit);
    std::size_t renames = 0;
    const RenameInterception interception(journaled.journalFolder, [&](const probe::Rename&) {
        const std::lock_guard lock(reporting);
        reportNews();
        if (++renames != heldRename) {
            reportToParent("rename");
            return;
        }
        reportToParent("held");
        waitUntilTheParentHasGone();
        ::_exit(3);
    });
    reportToParent("journal " + journaled.journalFile.string());

    (void)journaled.session->execute(command);

    {
        const std::lock_guard lock(reporting);
        reportNews();
        reportToParent("done");
    }
    // The journal's file goes with the test's folders: the parent reads it first.
    waitUntilTheParentHasGone();
}

// What a child reported before it was killed (or ended by itself, or was given up on).
struct KilledChildRun {
    fs::path journalFile;
    std::size_t signals = 0;
    bool completedEvent = false;
    // Killed at the held rename; ran the command to its end without reaching it.
    bool held = false;
    bool done = false;
    // All it wrote, for a failure's message.
    std::string output;
};

// Ends and reaps the child however the parent leaves, and closes the parent's ends of its pipes.
class SpawnedChild {
public:
    SpawnedChild(pid_t child, int output, int input) : child_(child), output_(output), input_(input) {}
    ~SpawnedChild() {
        ::kill(child_, SIGKILL);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(output_);
        ::close(input_);
    }
    SpawnedChild(const SpawnedChild&) = delete;
    SpawnedChild& operator=(const SpawnedChild&) = delete;

    int output() const noexcept { return output_; }

private:
    pid_t child_;
    int output_;
    int input_;
};

// Runs the child test with `command`, holding the journal's rename number `heldRename`, with its
// temporary files in `temporaryFolder`; returns once it was killed at the held rename, said it was done
// (and was killed then too), ended or took too long.
KilledChildRun runKilledChild(const fs::path& temporaryFolder, std::string_view command,
                              std::size_t heldRename) {
    int output[2];
    int input[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);

    const std::string program = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments = {program, "--gtest_filter=" + std::string(childTestName)};
    // The child runs its one test whatever shard or report file the parent's run was given.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (!variable.starts_with("GTEST_") && !variable.starts_with("TMPDIR=") &&
            !variable.starts_with(std::string(childVariable) + "=")) {
            environment.emplace_back(variable);
        }
    }
    environment.push_back("TMPDIR=" + temporaryFolder.string());
    environment.push_back(std::string(childVariable) + "=" + std::string(command) + " " +
                          std::to_string(heldRename));
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (std::string& text : texts) {
            result.push_back(text.data());
        }
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argumentPointers = pointers(arguments);
    std::vector<char*> environmentPointers = pointers(environment);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argumentPointers.data(),
                                      environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(output[0]);
        ::close(input[1]);
        throw std::system_error(spawned, std::generic_category(), "posix_spawn");
    }
    const SpawnedChild guard(child, output[0], input[1]);

    // A sanitized test program takes a while to start on a loaded machine; one that hangs fails the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    KilledChildRun run;
    std::string pending;
    while (!run.held && !run.done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{.fd = guard.output(), .events = POLLIN, .revents = 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            run.output += "\n(the child took too long)";
            break;
        }
        char buffer[4096];
        const ssize_t count = ::read(guard.output(), buffer, sizeof buffer);
        if (count <= 0) {
            run.output += "\n(the child ended)";
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(count));
        pending.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::size_t mark = line.find(childReportMark);
            if (mark == std::string::npos) {
                continue;
            }
            const std::string report = line.substr(mark + childReportMark.size());
            if (report.starts_with("journal ")) {
                run.journalFile = report.substr(std::string_view("journal ").size());
            } else if (report == "signal") {
                ++run.signals;
            } else if (report == "event completed") {
                run.completedEvent = true;
            } else if (report == "held") {
                run.held = true;
                break;
            } else if (report == "done") {
                run.done = true;
                break;
            }
        }
    }
    return run;
}

// A change the journal signalled is in its file, whenever the program is killed: at the write of the
// beginning (before Git ran) or of the end (after it), for a change that keeps no recovery artifact and
// for one that does.
TEST(ChangeJournal, AProgramKilledWhileTheJournalWritesLeavesEveryChangeItSignalledInTheFile) {
    const testing::TemporaryFolder childFiles{"vandrel-killed-journal"};
    for (const std::string_view command : {"stage", "discard"}) {
        std::size_t heldRuns = 0;
        for (std::size_t heldRename = 1;; ++heldRename) {
            ASSERT_LE(heldRename, 5u) << command << " never ended";
            const KilledChildRun run = runKilledChild(childFiles.path(), command, heldRename);
            const std::string context = std::string(command) + ", killed at rename " +
                                        std::to_string(heldRename) + ":\n" + run.output;
            ASSERT_TRUE(run.held || run.done) << context;
            ASSERT_FALSE(run.journalFile.empty()) << context;

            // What the next run reads.
            const std::vector<RepositoryActivityRecord> records =
                FileOperationJournal(run.journalFile, 500, 30)
                    .activityPage(ActivityQuery::all(), std::nullopt, 10)
                    .records;
            // The beginning's signal comes first, the end's second; the operation's completion follows it.
            const std::size_t changesSignalled =
                std::max<std::size_t>(run.signals, run.completedEvent ? 2 : 0);
            EXPECT_LE(records.size(), 1u) << context;
            if (changesSignalled >= 1) {
                ASSERT_EQ(records.size(), 1u) << context;
                EXPECT_EQ(records[0].recovery.has_value(), command == "discard") << context;
            }
            if (changesSignalled >= 2) {
                EXPECT_EQ(records[0].outcome, RepositoryActivityOutcome::completed) << context;
            }
            if (run.done) {
                EXPECT_EQ(run.signals, 2u) << context;
                EXPECT_TRUE(run.completedEvent) << context;
                break;
            }
            ++heldRuns;
        }
        // The beginning's write and the end's.
        EXPECT_EQ(heldRuns, 2u) << command;
    }
}

} // namespace change_journal_tests
} // namespace vandrel
