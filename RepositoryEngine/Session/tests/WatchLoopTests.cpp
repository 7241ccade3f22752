/*
 * Drives a repository session's watch loop and checks how reported file changes become refreshes:
 * batching, back-off after a failure, moving to another Git directory, the minute timer, hidden
 * windows and closing. Most tests write events into a scripted watcher's streams and move a manual
 * sleeper's clock, so waits of minutes cost no real time, then compare the session's inspection,
 * its generation counter and the executor's run counts. The others use the real file watcher on a
 * temporary repository, with executors that change a file between a status read and the end of the
 * refresh that asked for it. The session works on other threads, so a test waits with eventually()
 * until a state is reached before it moves the clock or asserts that nothing more happened.
 */
#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Diff/PatchBuilder.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vandrel {
namespace watch_loop_tests {

using namespace session_testing;
using std::chrono::nanoseconds;

// A watcher whose streams the test writes to: every watch() opens a new one, kept with its roots.
class ScriptedWatcher final : public RepositoryWatching {
public:
    // The overridden method is const, so what it records goes into mutable members. The session
    // may call it from its own thread while the test reads the counts, so the list is touched only
    // under the mutex.
    EventStream<RepositoryWatchEvent>
    watch(const RepositoryWatchRoots& roots,
          std::optional<std::chrono::system_clock::time_point> changedSince = std::nullopt) const override {
        auto [stream, writer] = EventStream<RepositoryWatchEvent>::make();
        std::lock_guard lock(mutex_);
        opened_.push_back(
            {.roots = roots,
             .changedSince = changedSince,
             .writer = std::make_shared<EventStreamWriter<RepositoryWatchEvent>>(std::move(writer))});
        // A structured binding is not moved from implicitly on return, so the move is spelled out;
        // without it the return would ask for a copy of the stream.
        return std::move(stream);
    }

    std::size_t watchCount() const {
        std::lock_guard lock(mutex_);
        return opened_.size();
    }
    // Returns a copy, so the caller can compare roots after the lock is released and while further
    // watches are being added.
    RepositoryWatchRoots roots(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return opened_.at(index).roots;
    }
    std::optional<std::chrono::system_clock::time_point> changedSince(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return opened_.at(index).changedSince;
    }
    // The reference stays valid after the lock is released: the writer lives on the heap behind a
    // shared pointer and no entry is ever removed, so a growing vector moves the pointers but not
    // the writers. An index whose watch has not been opened yet makes at() throw, so tests wait
    // for watchCount() first.
    EventStreamWriter<RepositoryWatchEvent>& stream(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return *opened_.at(index).writer;
    }
    // Whether the session has stopped reading the stream (which ends a real watch).
    bool isGivenUp(std::size_t index) const { return stream(index).stopToken().stop_requested(); }

private:
    struct Opened {
        RepositoryWatchRoots roots;
        std::optional<std::chrono::system_clock::time_point> changedSince;
        std::shared_ptr<EventStreamWriter<RepositoryWatchEvent>> writer;
    };
    mutable std::mutex mutex_;
    mutable std::vector<Opened> opened_;
};

// Holds the same watcher and sleeper objects the session was given, so a test can send events and
// pass time from outside while the session uses them.
struct WatchFixture {
    SessionFixture fixture;
    std::shared_ptr<ScriptedWatcher> watcher;
    std::shared_ptr<ManualSleeper> sleeper;

    RepositorySession& session() const { return *fixture.session; }
    RepositorySession::Inspection inspect() const { return fixture.session->inspect(); }
    // The refresh queue has nothing left to do.
    bool isIdle() const {
        // All three flags are read from one inspection; asking the session three times could
        // combine states of different moments. The flags say nothing about the watcher or the
        // minute timer, which may still be sleeping when this is true.
        const auto inspection = inspect();
        return !inspection.isDrainingRefreshes && !inspection.pendingLocalRefresh &&
               !inspection.isCollectingWatchEvents;
    }
};

// Opens the session but does not start watching, so a test can first hide the window, hold
// requests or add a submodule. The pointers are copied into the dependencies, which are then moved
// away; the fixture keeps its own references.
WatchFixture openWatchedSession() {
    auto watcher = std::make_shared<ScriptedWatcher>();
    auto sleeper = std::make_shared<ManualSleeper>();
    RepositorySession::Dependencies dependencies;
    dependencies.watcher = watcher;
    dependencies.sleeper = sleeper;
    return WatchFixture{
        .fixture = openSession(std::move(dependencies)), .watcher = watcher, .sleeper = sleeper};
}

// The path need not exist on disk. Tests report files such as "a.txt" that they never write, and
// the session still counts a refresh for the event.
RepositoryWatchEvent changedAt(const std::string& path) {
    return RepositoryWatchEvent{
        .value = RepositoryWatchEvent::Changed{
            .impact = RepositoryRefreshImpact::worktreeChange({RepositoryPath::fromBytes(path)})}};
}

// The path set is present but empty, so the event adds no path to a batch. Joined with a change of
// "a.txt", the batch holds exactly one path, which the test of a moved Git directory relies on.
RepositoryWatchEvent configurationChange() {
    return RepositoryWatchEvent{.value = RepositoryWatchEvent::Changed{
                                    .impact = {.components = {RepositoryRefreshComponent::configuration},
                                               .worktreePaths = std::unordered_set<RepositoryPath>{},
                                               .indexChanged = false,
                                               .headChanged = false}}};
}

// Compares the bytes of the whole path, so a file counts as shown only when the status lists that
// file itself.
bool snapshotShows(const RepositorySnapshot& snapshot, const std::string& path) {
    return std::any_of(snapshot.status.changes.begin(), snapshot.status.changes.end(),
                       [&](const WorktreeChange& change) { return change.path.bytes == path; });
}

// Whether a snapshot showing the path is published before none came for a while.
bool publishesSnapshotShowing(EventStream<RepositoryEvent>& events, const std::string& path) {
    // Snapshots without the path are consumed and skipped, since a refresh begun before the change
    // may publish first. The 30 seconds limit each wait and not the whole loop, so it gives up
    // only once no snapshot arrives for that long.
    while (auto published = nextEventOf<RepositoryEvent::Snapshot>(events, 30s)) {
        if (snapshotShows(published->snapshot, path)) {
            return true;
        }
    }
    return false;
}

TEST(WatchLoopTests, AFileWrittenInTheWorkingTreeLeadsToAPublishedSnapshotShowingIt) {
    RepositorySession::Dependencies dependencies;
    dependencies.watcher = std::make_shared<RepositoryFileWatcher>();
    SessionFixture fixture = openSession(std::move(dependencies));
    // The event stream is taken before watching starts and before the file is written, so the
    // snapshot the write leads to cannot be published ahead of the listener.
    auto events = fixture.session->events();
    fixture.session->startWatching();
    fixture.repository.writeFile("notes.txt", "written while watched\n");

    EXPECT_TRUE(publishesSnapshotShowing(events, "notes.txt"));
    fixture.session->close();
}

// Runs every request through `inner`; once the first status read has come back, calls `afterStatus`
// (a change Git did not see, made before the refresh that read it has ended).
class ChangesAfterFirstStatus final : public GitCommandExecuting {
public:
    ChangesAfterFirstStatus(std::shared_ptr<GitCommandExecuting> inner, std::function<void()> afterStatus)
        : inner_(std::move(inner)), afterStatus_(std::move(afterStatus)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        // The inner executor finishes first, so the response cannot contain the change; the
        // callback then runs before the response is handed back, which places the change inside
        // the refresh that is waiting for it.
        GitResponse response = inner_->execute(request, repositoryURL, backend, stop);
        // The request case is tested first, so other requests do not use up the flag. The atomic
        // exchange lets exactly one status read see false, even if two come back on different
        // threads.
        if (request.requestCase() == GitRequest::Case::status && !changed_.exchange(true)) {
            afterStatus_();
        }
        return response;
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

private:
    std::shared_ptr<GitCommandExecuting> inner_;
    std::function<void()> afterStatus_;
    std::atomic<bool> changed_ = false;
};

// The watch opened after the first refresh reports what changed since that refresh began, and, for a
// session whose first reads were begun before it was made, since those began.
TEST(WatchLoopTests, AWatchWalkedAfterTheFirstRefreshReportsWhatChangedWhileThatRefreshRan) {
    // Both rounds expect the same result, but the moment from which changes must be reported
    // differs: the start of the refresh in one, the start of the reads made before the session
    // existed in the other.
    for (const bool readsAhead : {false, true}) {
        SCOPED_TRACE(readsAhead ? "reads begun ahead" : "reads of the first refresh");
        testing::TemporaryRepository repository = testing::TemporaryRepository::create();
        repository.commitFile("README", "first\n", "First");
        const std::filesystem::path during = repository.path() / "during.txt";
        // The callback holds the repository by reference, so the repository is declared before the
        // executor and outlives it within the round.
        auto executor = std::make_shared<ChangesAfterFirstStatus>(realExecutorFor(repository), [&] {
            repository.writeFile("during.txt", "written after the read\n");
        });
        RepositorySession::Dependencies dependencies;
        dependencies.watcher = std::make_shared<RepositoryFileWatcher>();
        if (readsAhead) {
            // These reads begin before there is a session, through the same executor, so their
            // status read is the one that triggers the write. Waiting for the file makes sure the
            // write came before the session is opened.
            dependencies.firstReadsAhead =
                RepositorySession::beginFirstReads(executor, urlOf(repository.path()), systemGitBackend());
            ASSERT_TRUE(eventually([&] { return std::filesystem::exists(during); }));
            // Long enough for the session's own clock to have moved past the file's time.
            std::this_thread::sleep_for(50ms);
        }
        const std::shared_ptr<RepositorySession> session =
            openSessionOn(repository, executor, std::move(dependencies));
        auto events = session->events();
        // The opening gets a thread of its own because the watch is opened only once the next
        // refresh has ended, and that refresh is run by this thread. Waiting for the watching to
        // have begun keeps the refresh from overtaking the opening.
        std::thread opening([&] { session->startWatching(true); });
        session->awaitWatchingBegun({});

        const RepositorySnapshot first = session->refreshAll();
        // The file was written only after the status read had returned, so the first snapshot must
        // lack it. This also shows that the round with reads begun ahead uses that earlier status,
        // since a new read would have found the file.
        EXPECT_FALSE(snapshotShows(first, "during.txt"));
        // No folder was watched when the file was written; the walk finds it changed since the opening.
        EXPECT_TRUE(publishesSnapshotShowing(events, "during.txt"));
        session->close();
        opening.join();
    }
}

// Runs every request through `inner`; once armed, the next status read that comes back is followed by
// the armed write (a change made outside while the refresh that read the status still runs).
class WritesAfterArmedStatus final : public GitCommandExecuting {
public:
    explicit WritesAfterArmedStatus(std::shared_ptr<GitCommandExecuting> inner) : inner_(std::move(inner)) {}

    // Arming again before a status read comes back replaces the earlier write. The lock is needed
    // because the status read may return on another thread.
    void arm(std::function<void()> write) {
        const std::lock_guard lock(mutex_);
        write_ = std::move(write);
    }

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        GitResponse response = inner_->execute(request, repositoryURL, backend, stop);
        if (request.requestCase() == GitRequest::Case::status) {
            std::function<void()> write;
            {
                const std::lock_guard lock(mutex_);
                // Taking the write out under the lock leaves an empty function behind, so one
                // arming causes one write however many status reads follow.
                write = std::exchange(write_, nullptr);
            }
            // The write runs after the lock is released, so a slow write does not block arm() or
            // another status read. When nothing was armed the function is empty, and calling it
            // would throw.
            if (write) {
                write();
            }
        }
        return response;
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

private:
    std::shared_ptr<GitCommandExecuting> inner_;
    std::mutex mutex_;
    std::function<void()> write_;
};

// Requests pass from the session through the gated executor, which counts the runs, to the one
// that can write after a status, and from there to the real executor. Members are destroyed in
// reverse order, so the fixture lets go of its session before its repository.
struct StagingFixture {
    testing::TemporaryRepository repository;
    std::shared_ptr<WritesAfterArmedStatus> writes;
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;
};

// The same request is used to read the diff that is staged from and to name the diff that is read
// beside the change's own refresh, so both describe the same comparison.
DiffRequest unstagedLines() {
    return DiffRequest{.comparison = {DiffComparison::WorktreeToIndex{}},
                       .path = RepositoryPath::fromText("lines.txt"),
                       .context = {DiffContext::Lines{3}}};
}

// A session watched by the real watcher on a repository whose "lines.txt" has two lines changed far
// apart, read once, with nothing left to refresh.
StagingFixture openStagingSession() {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    std::string committed;
    std::string changed;
    for (int line = 1; line <= 40; ++line) {
        committed += "line " + std::to_string(line) + "\n";
        changed += "line " + std::to_string(line) + (line == 5 || line == 35 ? " changed" : "") + "\n";
    }
    repository.commitFile("lines.txt", committed, "Lines");
    repository.writeFile("lines.txt", changed);
    auto writes = std::make_shared<WritesAfterArmedStatus>(realExecutorFor(repository));
    auto executor = std::make_shared<GatedExecutor>(writes);
    RepositorySession::Dependencies dependencies;
    dependencies.watcher = std::make_shared<RepositoryFileWatcher>();
    std::shared_ptr<RepositorySession> session = openSessionOn(repository, executor, std::move(dependencies));
    session->startWatching();
    (void)session->refreshAll();
    // Waits until the watcher runs and no refresh is queued, running or being collected, so that
    // run counts taken afterwards are stable starting values. EXPECT is used because ASSERT
    // returns without a value, which a function returning a fixture does not allow.
    EXPECT_TRUE(eventually([&] {
        const auto inspection = session->inspect();
        return inspection.isWatcherRunning && !inspection.isDrainingRefreshes &&
               !inspection.pendingLocalRefresh && !inspection.isCollectingWatchEvents;
    }));
    return StagingFixture{
        .repository = std::move(repository), .writes = writes, .executor = executor, .session = session};
}

// What the diff's gutter stages for the first deleted line: a patch of that line alone, applied to the
// index.
RepositoryCommand stagingOfFirstDeletedLine(RepositorySession& session) {
    // This runs a diff of its own, so a caller that counts diff runs must take its starting count
    // after this call.
    const DiffDocument diff = session.readDiff(unstagedLines());
    // If the file shows no difference, at(0) throws and the test fails here instead of reading
    // past the end of an empty list.
    const FileDiff& file = diff.files.at(0);
    const DiffHunk& hunk = file.hunks.at(0);
    for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
        if (hunk.lines[index].kind() == DiffLineKind::deletion) {
            const std::optional<PatchSelection> patch =
                PatchBuilder::linePatch(file, hunk, {hunk.lineID(index)}, false);
            // The builder may give no patch for a line; the search then goes on to the next
            // deleted line, and the function throws only when the hunk has none that can be
            // staged.
            if (patch) {
                return RepositoryCommand::applyPatch(*patch, true);
            }
        }
    }
    throw std::logic_error("no deleted line to stage");
}

// The change's own refresh reads the index its Git wrote, and the diff beside it. The watcher reports
// that write too, within a fraction of a second of it; nothing is read again for it in a span many
// times that long.
TEST(WatchLoopTests, AStagedLineIsReadOnceByTheChangesOwnRefreshAndNotAgainForItsIndexWrite) {
    StagingFixture staging = openStagingSession();
    RepositorySession& session = *staging.session;
    const GatedExecutor& executor = *staging.executor;
    const RepositoryCommand stage = stagingOfFirstDeletedLine(session);
    // Counted after the stage command was built, because building it reads the diff. From here on,
    // only the command's own refresh may add one status and one diff.
    const std::size_t statuses = executor.runCount(GitRequest::Case::status);
    const std::size_t diffs = executor.runCount(GitRequest::Case::diff);

    // Passing the diff request along makes the command's refresh read that diff too, which
    // accounts for the one additional diff run expected below.
    const RepositorySnapshot staged = session.execute(stage, false, std::nullopt, {}, unstagedLines());
    EXPECT_TRUE(std::ranges::any_of(staged.status.changes, [](const WorktreeChange& change) {
        // Only the deletion from the first hunk went into the index, so the file has a staged part
        // and, with the rest of its changes, still an unstaged one.
        return change.path.bytes == "lines.txt" && change.isStaged() && change.isUnstaged();
    }));
    EXPECT_EQ(executor.runCount(GitRequest::Case::status), statuses + 1);
    EXPECT_EQ(executor.runCount(GitRequest::Case::diff), diffs + 1);
    const std::uint64_t generation = session.inspect().generation;

    // This session has the real watcher and was given no manual sleeper, so real time has to pass
    // for a second read to show up.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(executor.runCount(GitRequest::Case::status), statuses + 1);
    EXPECT_EQ(executor.runCount(GitRequest::Case::diff), diffs + 1);
    const auto inspection = session.inspect();
    // An unchanged generation rules out a refresh that ran no Git command, which the run counts
    // alone would not reveal.
    EXPECT_EQ(inspection.generation, generation);
    EXPECT_FALSE(inspection.watcherPendingImpact);
    EXPECT_FALSE(inspection.pendingLocalRefresh);
    session.close();
}

// A file written outside once the change's own refresh has read the status is not in what that refresh
// shows; the watcher's report of it is refreshed after it.
TEST(WatchLoopTests, AFileWrittenWhileAChangesOwnRefreshRunsIsRefreshedAfterIt) {
    StagingFixture staging = openStagingSession();
    RepositorySession& session = *staging.session;
    const RepositoryCommand stage = stagingOfFirstDeletedLine(session);
    auto events = session.events();
    // Armed only after the session has settled and the stage command is built, so the next status
    // read to come back is the one made by the command's own refresh.
    staging.writes->arm(
        [&] { staging.repository.writeFile("outside.txt", "written as the change was read\n"); });

    const RepositorySnapshot staged = session.execute(stage, false, std::nullopt, {}, unstagedLines());
    // The write followed the status read, so the command's snapshot must lack the file; it can
    // appear only through a later refresh caused by the watcher's report.
    EXPECT_FALSE(snapshotShows(staged, "outside.txt"));
    EXPECT_TRUE(publishesSnapshotShowing(events, "outside.txt"));
    session.close();
}

TEST(WatchLoopTests, AWatchOpenedForTheNextRefreshWalksOnlyOnceItEndedAndVouchesForItsReads) {
    WatchFixture watched = openWatchedSession();
    GatedExecutor& executor = *watched.fixture.executor;
    // Holding the status read stops the first refresh halfway, which gives the test a definite
    // moment at which the watch must not have been opened yet.
    executor.holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::status; });
    const auto beforeOpening = std::chrono::system_clock::now();
    std::thread opening([&] { watched.session().startWatching(true); });
    watched.session().awaitWatchingBegun({});
    std::thread refresh([&] { watched.session().refreshAll(); });

    ASSERT_TRUE(executor.waitUntilHeld());
    // The status is read while the watch counts as opening, with no folder walked beside it.
    EXPECT_EQ(watched.watcher->watchCount(), 0u);
    executor.release();
    refresh.join();
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == 1; }));
    const auto changedSince = watched.watcher->changedSince(0);
    // The time handed to the watcher must lie near the start of the opening, not near the end of
    // the refresh; otherwise changes made while the refresh was reading would go unreported. One
    // second to either side leaves room for the scheduling of the threads.
    ASSERT_TRUE(changedSince);
    EXPECT_LE(*changedSince, beforeOpening + 1s);
    EXPECT_GE(*changedSince, beforeOpening - 1s);

    // Nothing was reported: focusing the window reads nothing again.
    watched.session().refreshForReason(RepositoryRefreshReason{
        .value = RepositoryRefreshReason::Lifecycle{.event = RepositoryRefreshLifecycle::focus}});
    // The single run is the one made by refreshAll(). The focus adds none, because the watch
    // covers the time since before that read began.
    EXPECT_EQ(executor.runCount(GitRequest::Case::status), 1u);
    watched.session().close();
    opening.join();
}

// A first refresh that shows its state ahead of Git's submodule status (held here) vouches for that read
// as for its own: focusing the window meanwhile runs no second submodule status, and the read fills the
// state once it ends.
TEST(WatchLoopTests, AFocusWhileTheFirstSubmoduleReadRunsWaitsForIt) {
    WatchFixture watched = openWatchedSession();
    testing::TemporaryRepository library = testing::TemporaryRepository::create();
    library.commitFile("lib.txt", "library\n", "library");
    testing::TemporaryRepository& repository = watched.fixture.repository;
    // Git refuses the file protocol for submodule clones by default, so it is allowed for this one
    // command; without it, adding the local library would fail.
    repository.git(
        {"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", library.path().string(), "sub"});
    repository.git({"commit", "--quiet", "-m", "Add the library"});
    GatedExecutor& executor = *watched.fixture.executor;
    // Only the first submodule status is held: a second one would run at once.
    executor.holdWhen([held = std::make_shared<std::atomic<bool>>(false)](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::submodules && !held->exchange(true);
    });
    watched.session().publishAheadOfSubmodules();
    std::thread opening([&] { watched.session().startWatching(true); });
    watched.session().awaitWatchingBegun({});
    // Returns although the submodule status is still held, because the session was told to publish
    // ahead of it; the snapshot marks the missing part with awaitsSubmodules.
    const RepositorySnapshot first = watched.session().refreshAll();
    EXPECT_TRUE(first.awaitsSubmodules);
    ASSERT_TRUE(executor.waitUntilHeld());

    const RepositorySnapshot focused = watched.session().refreshForReason(RepositoryRefreshReason{
        .value = RepositoryRefreshReason::Lifecycle{.event = RepositoryRefreshLifecycle::focus}});
    // The one run counted is the read still being held, so a second submodule status started by
    // the focus would show here as two.
    EXPECT_EQ(executor.runCount(GitRequest::Case::submodules), 1u);
    EXPECT_TRUE(focused.awaitsSubmodules);
    executor.release();
    // The released read has to fill the current snapshot by itself; no further refresh is asked
    // for, and the count below stays at one.
    EXPECT_TRUE(eventually([&] {
        const RepositorySnapshot shown = watched.session().currentSnapshot();
        return !shown.awaitsSubmodules && shown.submodules.size() == 1;
    }));
    EXPECT_EQ(executor.runCount(GitRequest::Case::submodules), 1u);
    watched.session().close();
    opening.join();
}

TEST(WatchLoopTests, EventsWithinOneBatchWindowLeadToOneRefreshOfTheirUnion) {
    WatchFixture watched = openWatchedSession();
    watched.session().startWatching();
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == 1; }));
    const std::uint64_t before = watched.inspect().generation;

    watched.watcher->stream(0).yield(changedAt("a.txt"));
    // The clock may move only once the session is asleep in its batching window; time passed
    // earlier would not count towards that sleep.
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 1; }));
    watched.sleeper->advance(100ms);
    watched.watcher->stream(0).yield(changedAt("b.txt"));
    const RepositoryRefreshImpact united = RepositoryRefreshImpact::worktreeChange(
        {RepositoryPath::fromBytes("a.txt"), RepositoryPath::fromBytes("b.txt")});
    // Seeing both paths in the pending impact proves that the second event was handled before the
    // clock moves on, so the checks below cannot pass merely because it had not arrived.
    ASSERT_TRUE(eventually([&] { return watched.inspect().watcherPendingImpact == united; }));
    // The window is the one the first event opened; the second neither opened nor moved one.
    EXPECT_EQ(watched.sleeper->startedSleeps(), std::vector<nanoseconds>{180ms});
    // 100 ms have passed and 79 ms more make 179, one short of the 180 ms window, so the sleep
    // must still be pending. The final millisecond ends it.
    watched.sleeper->advance(79ms);
    EXPECT_EQ(watched.sleeper->sleepingCount(), 1u);
    EXPECT_EQ(watched.inspect().generation, before);

    watched.sleeper->advance(1ms);
    ASSERT_TRUE(eventually([&] { return watched.inspect().generation != before && watched.isIdle(); }));
    // Exactly one more: both events were covered by a single refresh.
    EXPECT_EQ(watched.inspect().generation, before + 1);
    EXPECT_FALSE(watched.inspect().watcherPendingImpact);

    // Once the batch is refreshed, the next event opens a window of its own.
    watched.watcher->stream(0).yield(changedAt("c.txt"));
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 1; }));
    EXPECT_EQ(watched.sleeper->startedSleeps().size(), 2u);
    watched.session().close();
}

TEST(WatchLoopTests, RefreshesOfAHiddenWindowWaitAndRunWhenItIsShown) {
    WatchFixture watched = openWatchedSession();
    watched.session().setAutomaticRefreshVisible(false);
    watched.session().startWatching();
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == 1; }));
    const std::uint64_t before = watched.inspect().generation;

    watched.watcher->stream(0).yield(changedAt("a.txt"));
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 1; }));
    watched.sleeper->advance(180ms);
    // The window has ended and its batch has become a queued refresh that stays queued while the
    // window is hidden. Waiting for this state makes the unchanged generation below meaningful.
    ASSERT_TRUE(eventually([&] {
        const auto inspection = watched.inspect();
        return inspection.pendingLocalRefresh && !inspection.isCollectingWatchEvents;
    }));
    EXPECT_TRUE(watched.inspect().pendingLocalRefresh->automatic);
    EXPECT_EQ(watched.inspect().generation, before);

    watched.session().setAutomaticRefreshVisible(true);
    ASSERT_TRUE(eventually([&] { return watched.inspect().generation != before && watched.isIdle(); }));
    // Showing the window runs the queued refresh once. The minute timer that starts with it adds
    // none, since the manual clock does not move here.
    EXPECT_EQ(watched.inspect().generation, before + 1);
    watched.session().close();
}

TEST(WatchLoopTests, AFailingWatcherIsReopenedAfterADelayThatDoublesUpToAMinute) {
    using Writer = EventStreamWriter<RepositoryWatchEvent>;
    // The four ways a stream can fail are taken in turn, so each one meets several stages of the
    // back-off: the plain failure, for example, comes at streams 0, 4 and 8.
    const std::vector<std::pair<std::string, std::function<void(Writer&)>>> failures{
        {"reports a failure",
         [](Writer& stream) { stream.yield({.value = RepositoryWatchEvent::Failed{}}); }},
        {"asks for a rescan",
         [](Writer& stream) { stream.yield({.value = RepositoryWatchEvent::RequiresRescan{}}); }},
        {"ends by itself", [](Writer& stream) { stream.finish(); }},
        {"ends with an error",
         [](Writer& stream) { stream.finish(std::make_exception_ptr(std::runtime_error("watch lost"))); }},
    };
    struct Step {
        bool reportsChangeFirst;
        nanoseconds expectedDelay;
    };
    // A change reported by a healthy stream sets the next wait back to one second.
    const std::vector<Step> steps{{false, 1s},  {false, 2s},  {false, 4s},  {false, 8s}, {false, 16s},
                                  {false, 32s}, {false, 60s}, {false, 60s}, {true, 1s},  {false, 2s}};

    WatchFixture watched = openWatchedSession();
    watched.session().startWatching();
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const auto& [failureName, fail] = failures[index % failures.size()];
        const Step& step = steps[index];
        SCOPED_TRACE("stream " + std::to_string(index) + " " + failureName);
        // The previous round's batching window must have ended too; otherwise the new failure
        // would join that batch and start one sleep instead of the two expected below.
        ASSERT_TRUE(eventually([&] {
            return watched.watcher->watchCount() == index + 1 && !watched.inspect().isCollectingWatchEvents;
        }));
        if (step.reportsChangeFirst) {
            watched.watcher->stream(index).yield(changedAt("a.txt"));
        }
        fail(watched.watcher->stream(index));

        // The batching window and the restart's delay both begin.
        ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 2; }));
        std::vector<nanoseconds> started = watched.sleeper->startedSleeps();
        // The list keeps the sleeps of earlier rounds, so only the last two belong to this
        // failure. They are sorted because either may start first; 180 ms is shorter than every
        // delay, so it comes first.
        std::vector<nanoseconds> latest(started.end() - 2, started.end());
        std::sort(latest.begin(), latest.end());
        EXPECT_EQ(latest, (std::vector<nanoseconds>{180ms, step.expectedDelay}));
        const auto inspection = watched.inspect();
        // A lost stream may have missed changes, so the whole state is marked for refresh. In the
        // step that reports "a.txt" first, the union with the full impact is still the full
        // impact.
        EXPECT_EQ(inspection.watcherPendingImpact, RepositoryRefreshImpact::full());
        EXPECT_TRUE(inspection.isWatcherRestartPending);
        EXPECT_FALSE(inspection.isWatcherRunning);
        EXPECT_TRUE(eventually([&] { return watched.watcher->isGivenUp(index); }));

        // One nanosecond before the delay ends the watcher must still be closed, and the next
        // nanosecond opens it. The 180 ms batching window ends within the same advance.
        watched.sleeper->advance(step.expectedDelay - 1ns);
        EXPECT_EQ(watched.watcher->watchCount(), index + 1);
        watched.sleeper->advance(1ns);
    }
    // Each of the ten failures led to one reopening, so with the first stream there are eleven.
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == steps.size() + 1; }));
    // The stream opens before the loop marks the watcher running.
    EXPECT_TRUE(eventually([&] { return watched.inspect().isWatcherRunning; }));
    watched.session().close();
}

TEST(WatchLoopTests, EventsAfterAFailureOfTheSameStreamChangeNothing) {
    WatchFixture watched = openWatchedSession();
    watched.session().startWatching();
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == 1; }));
    watched.watcher->stream(0).yield({.value = RepositoryWatchEvent::Failed{}});
    watched.watcher->stream(0).yield(changedAt("late.txt"));
    ASSERT_TRUE(eventually([&] { return watched.watcher->isGivenUp(0); }));

    // The late change neither reset the back-off nor joined the batch.
    const auto inspection = watched.inspect();
    // The first failure waits 1 s and leaves 2 s for the next one. Had the late change been taken
    // as a sign of health, the value would be back at 1 s.
    EXPECT_EQ(inspection.watcherRetryDelay, 2s);
    EXPECT_EQ(inspection.watcherPendingImpact, RepositoryRefreshImpact::full());
    // Yielding reports false because the session has given the stream up, so the event is not
    // delivered.
    EXPECT_FALSE(watched.watcher->stream(0).yield(changedAt("later.txt")));
    watched.session().close();
}

TEST(WatchLoopTests, AConfigurationChangeMovesTheWatcherOnlyWhenTheGitDirectoryMoved) {
    WatchFixture watched = openWatchedSession();
    const testing::TemporaryRepository& repository = watched.fixture.repository;
    watched.session().startWatching();
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == 1; }));
    // Gives an empty string when the roots name no Git directory, so a comparison fails with a
    // readable message instead of reading an empty optional.
    const auto gitDirectoryOf = [](const RepositoryWatchRoots& roots) {
        return roots.gitDirectoryURL ? roots.gitDirectoryURL->path() : std::string();
    };
    // Paths are compared in resolved form, so a temporary folder reached through a symbolic link
    // still matches.
    const std::string original = standardizedResolvedURL(urlOf(repository.path() / ".git")).path();
    EXPECT_EQ(gitDirectoryOf(watched.watcher->roots(0)), original);

    // Same folders: the stream stays. The second event is handled after the first one's check ended.
    const std::uint64_t start = watched.inspect().generation;
    watched.watcher->stream(0).yield(configurationChange());
    watched.watcher->stream(0).yield(changedAt("a.txt"));
    // One pending path means that "a.txt" was handled and that the configuration event added none.
    // With the events handled in order, the check of the Git directory is over as well.
    ASSERT_TRUE(eventually([&] {
        const auto pending = watched.inspect().watcherPendingImpact;
        return pending && pending->worktreePaths && pending->worktreePaths->size() == 1 &&
               watched.sleeper->sleepingCount() == 1;
    }));
    watched.sleeper->advance(180ms);
    ASSERT_TRUE(eventually([&] { return watched.inspect().generation != start && watched.isIdle(); }));
    EXPECT_EQ(watched.watcher->watchCount(), 1u);
    EXPECT_FALSE(watched.watcher->isGivenUp(0));

    // ".git" now names a folder elsewhere: the watcher moves there at once.
    const std::filesystem::path moved = repository.temporaryFolder() / "moved.git";
    std::filesystem::rename(repository.path() / ".git", moved);
    // A ".git" file with a "gitdir:" line is Git's own way to point to a directory elsewhere, so
    // the repository stays usable after the rename. The scripted watcher reports neither step by
    // itself; the session learns of the move from the next event.
    repository.writeFile(".git", "gitdir: " + moved.string() + "\n");
    watched.watcher->stream(0).yield(configurationChange());
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == 2; }));
    EXPECT_EQ(gitDirectoryOf(watched.watcher->roots(1)), standardizedResolvedURL(urlOf(moved)).path());
    EXPECT_EQ(watched.inspect().watchedRoots, watched.watcher->roots(1));
    // The old stream must be given up as well, or both streams would go on feeding the session.
    EXPECT_TRUE(eventually([&] { return watched.watcher->isGivenUp(0); }));

    // The new stream is the one listened to, and the repository still refreshes.
    watched.watcher->stream(1).yield(changedAt("b.txt"));
    ASSERT_TRUE(eventually([&] {
        const auto pending = watched.inspect().watcherPendingImpact;
        return pending && pending->worktreePaths &&
               pending->worktreePaths->contains(RepositoryPath::fromBytes("b.txt")) &&
               watched.sleeper->sleepingCount() == 1;
    }));
    const std::uint64_t before = watched.inspect().generation;
    watched.sleeper->advance(180ms);
    ASSERT_TRUE(eventually([&] { return watched.inspect().generation != before && watched.isIdle(); }));
    EXPECT_TRUE(watched.session().currentSnapshot().hasLoadedStatus);
    EXPECT_EQ(watched.watcher->watchCount(), 2u);
    watched.session().close();
}

TEST(WatchLoopTests, ClosingStopsWatchingAndDropsTheBatchBeingCollected) {
    WatchFixture watched = openWatchedSession();
    watched.session().startWatching();
    watched.session().setAutomaticRefreshVisible(true);
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == 1; }));
    watched.watcher->stream(0).yield(changedAt("a.txt"));
    // Two sleeps are pending: the minute timer, started by showing the window, and the batching
    // window opened by the event. Closing has to end both.
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 2; }));
    const std::uint64_t before = watched.inspect().generation;

    watched.session().close();
    ASSERT_TRUE(
        eventually([&] { return watched.sleeper->sleepingCount() == 0 && watched.watcher->isGivenUp(0); }));
    EXPECT_FALSE(watched.watcher->stream(0).yield(changedAt("late.txt")));
    // Ten minutes would wake any sleep left behind, the batching window as well as the minute
    // timer, and a refresh from it would change the generation checked below.
    watched.sleeper->advance(10min);
    // Both calls come after the close and must have no effect: no second watch is opened and no
    // timer begins to sleep.
    watched.session().startWatching();
    watched.session().setAutomaticRefreshVisible(true);

    const auto inspection = watched.inspect();
    EXPECT_EQ(inspection.generation, before);
    EXPECT_FALSE(inspection.watcherPendingImpact);
    EXPECT_FALSE(inspection.isWatcherRunning || inspection.isCollectingWatchEvents ||
                 inspection.isWatcherRestartPending || inspection.isVisibleRefreshRunning);
    EXPECT_EQ(watched.watcher->watchCount(), 1u);
    EXPECT_EQ(watched.sleeper->sleepingCount(), 0u);
}

TEST(WatchLoopTests, TheMinuteTimerRefreshesOnlyWhileTheWindowIsVisible) {
    WatchFixture watched = openWatchedSession();
    watched.session().startWatching();
    ASSERT_TRUE(eventually([&] { return watched.watcher->watchCount() == 1; }));
    const std::uint64_t start = watched.inspect().generation;

    watched.session().setAutomaticRefreshVisible(true);
    // No event was sent, so the only sleep is the minute timer, and it must have begun before the
    // clock moves.
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 1; }));
    watched.sleeper->advance(60s);
    ASSERT_TRUE(eventually([&] { return watched.inspect().generation == start + 1 && watched.isIdle(); }));
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 1; }));
    // A healthy watcher on unchanged folders is left alone.
    EXPECT_EQ(watched.watcher->watchCount(), 1u);

    watched.session().setAutomaticRefreshVisible(false);
    // Hiding the window ends the timer's sleep instead of letting it run out unheard, so the five
    // minutes that follow cause no tick.
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 0; }));
    watched.sleeper->advance(5min);
    EXPECT_EQ(watched.inspect().generation, start + 1);

    // Shown again, the timer starts over: its first tick is a minute later.
    watched.session().setAutomaticRefreshVisible(true);
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 1; }));
    watched.sleeper->advance(59s);
    EXPECT_EQ(watched.sleeper->sleepingCount(), 1u);
    EXPECT_EQ(watched.inspect().generation, start + 1);
    watched.sleeper->advance(1s);
    ASSERT_TRUE(eventually([&] { return watched.inspect().generation == start + 2 && watched.isIdle(); }));
    watched.session().close();
}

// The minute's tick reads only what the watcher cannot vouch for: nothing on an untouched tree, and the
// status once a change was reported, even before that change's own refresh ran.
TEST(WatchLoopTests, TheMinuteTickReadsOnlyWhatTheWatcherCannotVouchFor) {
    using Case = GitRequest::Case;
    WatchFixture watched = openWatchedSession();
    GatedExecutor& executor = *watched.fixture.executor;
    watched.session().startWatching();
    // Waits for the running mark and not just for the opened stream, because the stream opens
    // slightly earlier. The refresh that follows then reads with the watcher already active, so
    // its results can be vouched for.
    ASSERT_TRUE(eventually([&] { return watched.inspect().isWatcherRunning; }));
    watched.session().refreshAll();
    watched.session().setAutomaticRefreshVisible(true);
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 1; }));
    std::uint64_t generation = watched.inspect().generation;
    // A refresh ended, and none is queued or running (a batch of watch events may still collect).
    const auto refreshed = [&] {
        // Waits for the generation to pass the last one seen and then stores the new value, so
        // each call accounts for new refreshes only. It ignores a collecting batch, unlike
        // isIdle(), because the second half checks a tick while the batching window is still open.
        const bool done = eventually([&] {
            const auto inspection = watched.inspect();
            return inspection.generation > generation && !inspection.isDrainingRefreshes &&
                   !inspection.pendingLocalRefresh;
        });
        generation = watched.inspect().generation;
        return done;
    };
    // The order matters to the checks below: status, references and tracked path at positions 0 to
    // 2, then the total of all runs.
    const auto runs = [&] {
        return std::vector<std::size_t>{executor.runCount(Case::status), executor.runCount(Case::references),
                                        executor.runCount(Case::anyTrackedPath), executor.totalRunCount()};
    };

    std::vector<std::size_t> before = runs();
    watched.sleeper->advance(60s);
    ASSERT_TRUE(refreshed());
    // The tick raised the generation without running a single Git command, which is why the wait
    // above follows the generation and not the run counts.
    EXPECT_EQ(runs(), before);

    // A change reported a moment before the next tick, its batching window ending after the tick.
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 1; }));
    // The event arrives at 59.9 s, so its window ends at 60.08 s. The advance of 100 ms then
    // reaches the tick at 60 s with 80 ms of the window left.
    watched.sleeper->advance(59900ms);
    watched.watcher->stream(0).yield(changedAt("a.txt"));
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 2; }));
    watched.sleeper->advance(100ms);
    ASSERT_TRUE(refreshed());
    const std::vector<std::size_t> after = runs();
    // The status read therefore comes from the tick and not from the batch. References and tracked
    // path are not read again, because the reported change concerned a file in the working tree
    // only.
    EXPECT_EQ(after[0], before[0] + 1);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    watched.session().close();
}

TEST(WatchLoopTests, AMinuteTickDuringTheBackOffReopensTheWatcherAtOnce) {
    WatchFixture watched = openWatchedSession();
    watched.session().startWatching();
    watched.session().setAutomaticRefreshVisible(true);
    ASSERT_TRUE(eventually(
        [&] { return watched.watcher->watchCount() == 1 && watched.sleeper->sleepingCount() == 1; }));
    watched.sleeper->advance(59500ms);
    // Due at 60.5 s, after the tick at 60 s.
    watched.watcher->stream(0).yield({.value = RepositoryWatchEvent::Failed{}});
    // Three sleeps are pending: the minute timer, the batching window and the one-second restart
    // delay.
    ASSERT_TRUE(eventually([&] { return watched.sleeper->sleepingCount() == 3; }));

    watched.sleeper->advance(500ms);
    // One remaining sleep is the timer's next minute. The restart delay, which had 500 ms left,
    // must be gone, because the tick has already reopened the watcher.
    ASSERT_TRUE(eventually([&] {
        const auto inspection = watched.inspect();
        return watched.watcher->watchCount() == 2 && inspection.isWatcherRunning &&
               !inspection.isWatcherRestartPending && watched.sleeper->sleepingCount() == 1;
    }));
    // The tick leaves the back-off where the failure put it.
    EXPECT_EQ(watched.inspect().watcherRetryDelay, 2s);
    // Ten seconds go well past 60.5 s, when the cancelled restart was due, so a leftover restart
    // would open a third watch here.
    watched.sleeper->advance(10s);
    EXPECT_EQ(watched.watcher->watchCount(), 2u);
    watched.session().close();
}

TEST(WatchLoopTests, StartingIsRefusedWhereNoWatchMayBeginAndAWatchedSessionServesNoLibraryTask) {
    const std::vector<std::pair<std::string, std::function<void(RepositorySession&)>>> cases{
        {"library sync session", [](RepositorySession& session) { session.claimLibrarySyncUse(); }},
        {"closed session", [](RepositorySession& session) { session.close(); }},
        {"already watching", [](RepositorySession& session) { session.startWatching(); }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        // Each case gets a new session, because claiming, closing or starting leaves a state that
        // would carry over into the next case.
        WatchFixture watched = openWatchedSession();
        prepare(watched.session());
        const std::size_t opened = watched.watcher->watchCount();
        watched.session().startWatching();
        EXPECT_EQ(watched.watcher->watchCount(), opened);
        // For the closed session this is the second close, so closing must be repeatable.
        watched.session().close();
    }

    WatchFixture watched = openWatchedSession();
    watched.session().startWatching();
    EXPECT_THROW(watched.session().claimLibrarySyncUse(), GitCommandFailure);
    // The refused claim must leave no trace: a flag set before the throw would mark a watched
    // session as one for library tasks.
    EXPECT_FALSE(watched.inspect().isLibrarySyncSession);
    watched.session().close();
}

} // namespace watch_loop_tests
} // namespace vandrel
