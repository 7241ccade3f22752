/*
 * Checks the watcher at two levels: the first three tests run it on real temporary directories and
 * read its stream, and the last one passes hand-built events straight to the function that turns
 * one delivery into at most one watch event. How the system splits writes into deliveries depends
 * on timing, so the stream tests do not expect exact events. They unite the impacts they read
 * until a condition holds or a deadline passes. The steps of a test share one stream, so each
 * change is made first and then waited for, in order.
 */
#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace repository_file_watcher_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using enum RepositoryRefreshComponent;
using testing::TemporaryRepository;

// An upper limit for waits, not an expected duration. Waits end as soon as their condition holds,
// so a large value costs time only when something fails.
constexpr auto generousDeadline = 20s;

FileURL url(const fs::path& path) {
    return FileURL::fromPath(path.native()).value();
}

// Puts a time limit on the blocking next(): a timer thread requests a stop on the token that
// next() was given, and the resulting CancellationError is swallowed. An empty result therefore
// means either that the time ran out or that the stream ended. A caller that must tell them apart
// has to ask the stream, as the failed start test does with isFinished().
std::optional<RepositoryWatchEvent> nextWithin(EventStream<RepositoryWatchEvent>& stream,
                                               std::chrono::steady_clock::duration timeout) {
    std::stop_source deadline;
    std::mutex mutex;
    std::condition_variable_any finished;
    bool done = false;
    // Declared after everything it captures, so it is joined before those objects are destroyed.
    // It ignores its own stop token, which means that only `done` or the timeout can end it.
    std::jthread timer([&](std::stop_token) {
        std::unique_lock lock(mutex);
        // The predicate covers a read that finishes before this thread starts waiting: `done` is
        // then already true and no stop is requested.
        if (!finished.wait_for(lock, timeout, [&] { return done; })) {
            deadline.request_stop();
        }
    });
    std::optional<RepositoryWatchEvent> event;
    try {
        event = stream.next(deadline.get_token());
    } catch (const CancellationError&) {
    }
    {
        // Set under the mutex so that the timer cannot test `done`, miss the notification and then
        // sleep. The join on return would otherwise last for the whole timeout.
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    return event;
}

// Reads events until the union of the changes read satisfies `expectation`; false at the deadline.
bool waitForChanges(EventStream<RepositoryWatchEvent>& stream,
                    const std::function<bool(const RepositoryRefreshImpact&)>& expectation,
                    std::string& seen) {
    // One deadline covers the whole call, and each read gets only the time that is left, so a flow
    // of unrelated events cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + generousDeadline;
    // Starts with an empty set of paths rather than none: an absent set is read by hasPath as
    // covering every path.
    RepositoryRefreshImpact united{.components = {}, .worktreePaths = std::unordered_set<RepositoryPath>{}};
    while (std::chrono::steady_clock::now() < deadline) {
        const auto event = nextWithin(stream, deadline - std::chrono::steady_clock::now());
        if (!event) {
            return false;
        }
        const auto* changed = std::get_if<RepositoryWatchEvent::Changed>(&event->value);
        // Other kinds of event do not end the wait. They are only noted in `seen`, which the tests
        // print when an expectation fails.
        if (changed == nullptr) {
            seen += "non-change event\n";
            continue;
        }
        // The condition is tested on the union, because the effects of a single Git command may
        // arrive spread over several events.
        united = united.unionWith(changed->impact);
        seen += std::to_string(changed->impact.components.size()) + " components\n";
        if (expectation(united)) {
            return true;
        }
    }
    return false;
}

// An absent path set means that the changed paths are not known one by one, so it counts as
// containing any path.
bool hasPath(const RepositoryRefreshImpact& impact, std::string_view path) {
    return !impact.worktreePaths || impact.worktreePaths->contains(RepositoryPath::fromBytes(path));
}

TEST(RepositoryFileWatcherTests, ReportsEditsCommitsBranchSwitchesAndNewFoldersAsTheirImpacts) {
    auto repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one", "first");
    // The latency is in seconds, so this watch gathers changes for 50 milliseconds at most per
    // window.
    auto stream = RepositoryFileWatcher(0.05).watch(RepositoryWatchRoots::resolve(url(repository.path())));
    std::string seen;

    repository.writeFile("tracked.txt", "two");
    // The path set must be present here: an impact that gave up naming paths would not show that
    // the edit was tracked by file.
    EXPECT_TRUE(waitForChanges(
        stream,
        [](const RepositoryRefreshImpact& impact) {
            return impact.components.contains(status) && impact.worktreePaths &&
                   impact.worktreePaths->contains(RepositoryPath::fromBytes("tracked.txt"));
        },
        seen))
        << seen;

    repository.stageAll();
    repository.commit("second");
    // Staging rewrites the index and committing moves the branch, so index, references and history
    // must all have been reported by the end.
    EXPECT_TRUE(waitForChanges(
        stream,
        [](const RepositoryRefreshImpact& impact) {
            return impact.components.contains(references) && impact.components.contains(history) &&
                   impact.indexChanged;
        },
        seen))
        << seen;

    repository.git({"switch", "--quiet", "-c", "topic"});
    EXPECT_TRUE(waitForChanges(
        stream, [](const RepositoryRefreshImpact& impact) { return impact.headChanged; }, seen))
        << seen;

    fs::create_directories(repository.path() / "new" / "nested");
    // A new folder is reported without a path set, since files may have appeared inside it before
    // it was watched.
    EXPECT_TRUE(waitForChanges(
        stream,
        [](const RepositoryRefreshImpact& impact) {
            return impact.components.contains(operation) && !impact.worktreePaths;
        },
        seen))
        << seen;
    // The new folder is watched: a file created in it later is reported by its own path.
    repository.writeFile("new/nested/file", "x");
    EXPECT_TRUE(waitForChanges(
        stream,
        [](const RepositoryRefreshImpact& impact) {
            return impact.worktreePaths &&
                   impact.worktreePaths->contains(RepositoryPath::fromBytes("new/nested/file"));
        },
        seen))
        << seen;
}

// Counts events against elapsed time, so a slow machine gets a higher limit instead of a false
// failure.
TEST(RepositoryFileWatcherTests, DeliversABurstOfWritesOncePerLatencyWindow) {
    auto repository = TemporaryRepository::create();
    constexpr double latency = 1.0;
    auto stream = RepositoryFileWatcher(latency).watch(RepositoryWatchRoots::resolve(url(repository.path())));
    // Wait until the watch is running.
    repository.writeFile("ready", "x");
    std::string seen;
    ASSERT_TRUE(waitForChanges(
        stream, [](const auto& impact) { return hasPath(impact, "ready"); }, seen))
        << seen;

    constexpr int burstSize = 500;
    const auto burstStart = std::chrono::steady_clock::now();
    for (int index = 0; index < burstSize; ++index) {
        // The temporary stream is closed at the end of the statement, so each file is written out
        // before the next is created.
        std::ofstream(repository.path() / ("burst-" + std::to_string(index))) << index;
    }
    const double burstSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - burstStart).count();
    const auto before = std::chrono::steady_clock::now();
    int events = 0;
    RepositoryRefreshImpact united{.components = {}, .worktreePaths = std::unordered_set<RepositoryPath>{}};
    // Waits for the file written last. The loop has no total limit of its own, but each read does,
    // and a missing event ends the test.
    while (!hasPath(united, "burst-" + std::to_string(burstSize - 1))) {
        const auto event = nextWithin(stream, generousDeadline);
        ASSERT_TRUE(event.has_value());
        ++events;
        // std::get throws for any other kind of event, so a rescan request in the middle of the
        // burst fails the test.
        united = united.unionWith(std::get<RepositoryWatchEvent::Changed>(event->value).impact);
    }
    // With 0.2 seconds of writing and 1.1 of waiting, the limit below is 2 + int(1.3 / 1.0) = 3
    // events, far from the 500 that one event per file would give.
    const double waitedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // The first write goes out at once; the rest wait for the end of each window.
    EXPECT_LE(events, 2 + static_cast<int>((burstSeconds + waitedSeconds) / latency)) << burstSeconds;
    // The loop above stopped at the last file alone, so the earlier ones are checked here: joining
    // events must not lose paths.
    for (int index = 0; index < burstSize; ++index) {
        EXPECT_TRUE(hasPath(united, "burst-" + std::to_string(index))) << index;
    }
}

// Linux shows each inotify descriptor under /proc/self/fd as a link with this fixed text. The
// count covers the whole process, so it means something only when compared with an earlier count.
std::size_t inotifyDescriptorCount() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor can be closed between listing and reading. The error overload then returns
        // an empty path, which does not match, instead of throwing.
        if (fs::read_symlink(entry.path(), error).native() == "anon_inode:inotify") {
            ++count;
        }
    }
    return count;
}

// Polls for conditions that no event announces. The condition is tested before the deadline, so
// one that already holds returns without sleeping.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + generousDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(RepositoryFileWatcherTests, EndingTheReaderEndsTheWatchAndAFailedStartEndsTheStream) {
    auto repository = TemporaryRepository::create();
    const std::size_t before = inotifyDescriptorCount();
    {
        auto stream =
            RepositoryFileWatcher(0.05).watch(RepositoryWatchRoots::resolve(url(repository.path())));
        repository.writeFile("ready", "x");
        std::string seen;
        // Seeing this file proves that the watch is running, so its descriptor must exist when it
        // is counted below.
        ASSERT_TRUE(waitForChanges(
            stream, [](const auto& impact) { return hasPath(impact, "ready"); }, seen));
        EXPECT_EQ(inotifyDescriptorCount(), before + 1);
    }
    // The stream was destroyed at the end of the block. The descriptor need not be gone at that
    // instant, only soon after, hence the polling.
    EXPECT_TRUE(eventually([&] { return inotifyDescriptorCount() == before; }));

    // Watching a missing directory does not throw here: the failure arrives as an event on the
    // stream.
    auto failing =
        RepositoryFileWatcher(0.05).watch(RepositoryWatchRoots::fallback(url(repository.path() / "missing")));
    EXPECT_EQ(nextWithin(failing, generousDeadline),
              (RepositoryWatchEvent{.value = RepositoryWatchEvent::Failed{}}));
    // An empty result could also be a timeout, so isFinished() below confirms that the stream
    // really ended after the failure.
    EXPECT_EQ(nextWithin(failing, generousDeadline), std::nullopt);
    EXPECT_TRUE(failing.isFinished());
}

// Works on values alone: the paths need not exist, and no watch is started.
TEST(RepositoryFileWatcherTests, UnitesADeliveryIntoOneEventUnlessChangesWereLost) {
    const RepositoryWatchRoots roots{.worktreeURL = url("/work/repo"),
                                     .gitDirectoryURL = url("/work/repo/.git"),
                                     .commonDirectoryURL = url("/work/repo/.git")};
    const auto changed = [](std::initializer_list<RepositoryRefreshComponent> components,
                            std::optional<std::unordered_set<RepositoryPath>> paths, bool indexChanged,
                            bool headChanged) {
        return RepositoryWatchEvent{
            .value = RepositoryWatchEvent::Changed{.impact = {.components = std::unordered_set(components),
                                                              .worktreePaths = std::move(paths),
                                                              .indexChanged = indexChanged,
                                                              .headChanged = headChanged}}};
    };
    const auto rescan = RepositoryWatchEvent{.value = RepositoryWatchEvent::RequiresRescan{}};
    const FileSystemEvent file{.path = "/work/repo/src/main.c"};
    const FileSystemEvent folder{.path = "/work/repo/src", .flags = FileSystemEventFlags::itemIsDirectory};
    const FileSystemEvent head{.path = "/work/repo/.git/HEAD"};
    const FileSystemEvent ignored{.path = "/work/repo/.git/index.lock"};
    // The path is an ordinary worktree file, so only the flags can make the result differ from a
    // normal change.
    const auto lost = [](std::uint32_t flags) {
        return FileSystemEvent{.path = "/work/repo/x", .flags = flags};
    };

    // A folder removes the path set for the whole delivery, while a flag for lost changes
    // overrides everything around it: in the case of five events, the third alone turns four
    // usable ones into a rescan. In the last case index.lock adds nothing and x yields its own
    // path.
    const std::vector<
        std::tuple<std::string, std::vector<FileSystemEvent>, std::optional<RepositoryWatchEvent>>>
        cases = {
            {"one ignored path", {ignored}, std::nullopt},
            {"a file and HEAD",
             {file, head},
             changed({status, references, history, operation},
                     std::unordered_set{RepositoryPath::fromBytes("src/main.c")}, true, true)},
            {"a folder and HEAD",
             {folder, head},
             changed({status, references, history, operation}, std::nullopt, true, true)},
            {"kernel dropped third of five",
             {file, head, lost(FileSystemEventFlags::kernelDropped), file, head},
             rescan},
            {"must scan", {lost(FileSystemEventFlags::mustScanSubdirectories)}, rescan},
            {"root changed", {ignored, lost(FileSystemEventFlags::rootChanged)}, rescan},
            {"unmount", {lost(FileSystemEventFlags::unmount)}, rescan},
            {"identifiers wrapped", {lost(0x08)}, rescan},
            {"history done and mount do not count",
             {ignored, lost(0x10 | 0x40)},
             changed({status, operation}, std::unordered_set{RepositoryPath::fromBytes("x")}, false, false)},
        };
    for (const auto& [name, events, expected] : cases) {
        const auto event = RepositoryFileWatcher::eventForDelivery(roots, events);
        EXPECT_EQ(event, expected) << name;
        // Equal events must have equal hashes, or unordered containers would treat them as
        // different.
        if (event && expected) {
            EXPECT_EQ(std::hash<RepositoryWatchEvent>{}(*event), std::hash<RepositoryWatchEvent>{}(*expected))
                << name;
        }
    }
}

} // namespace repository_file_watcher_tests
} // namespace vandrel
