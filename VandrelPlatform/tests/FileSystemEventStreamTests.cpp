/*
 * Exercises a folder-watching stream on Linux with real files: a test builds a tree, starts a
 * stream, changes files from its own thread and waits for the batches the stream hands to a
 * callback on another thread. A recorder behind a mutex and a condition variable joins the two
 * sides. Absence cannot be waited for, so checks that something is not reported first wait for a
 * marker written after it, relying on events arriving in order. The later tests cover timing,
 * queue overflow and shutdown, with callbacks that block, write files or end the stream
 * themselves. State that a callback writes to is declared before the stream, so it outlives it.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/FileSystemEventStream.hpp"
#include "VandrelPlatform/tests/ConcurrencyTestSupport.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace file_system_event_stream_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::generousTimeout;
using test::Signal;
using testing::TemporaryFolder;

// Creates the file or empties an existing one, then writes the bytes. The stream object closes the
// file on return, so one call causes several kernel events for the same path, which is why tests
// look for a path rather than count events.
void writeFile(const fs::path& path, std::string_view bytes = "x") {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

// One callback invocation: the batch as received and the moment it was recorded. Keeping batches
// apart lets the latency test check both grouping and spacing.
struct Delivery {
    std::chrono::steady_clock::time_point time;
    std::vector<FileSystemEvent> events;
};

// Collects deliveries and lets the test wait for an event. Declared before the stream it listens to,
// so that the stream stops before the recorder goes away.
class DeliveryRecorder {
public:
    // Runs on the thread that invokes the callback. The time is taken under the lock, so the
    // stored times never decrease from one delivery to the next.
    void record(const std::vector<FileSystemEvent>& events) {
        std::lock_guard lock(mutex_);
        deliveries_.push_back({.time = std::chrono::steady_clock::now(), .events = events});
        changed_.notify_all();
    }

    // The returned function holds a bare pointer to this recorder, so the recorder must neither
    // move nor be destroyed while a stream can still call it.
    FileSystemEventStream::Callback callback() {
        return [this](const std::vector<FileSystemEvent>& events) { record(events); };
    }

    // Waits for an event on `path` whose flags hold every bit of `flags`.
    [[nodiscard]] bool waitForEvent(const fs::path& path, std::uint32_t flags = FileSystemEventFlags::none) {
        std::unique_lock lock(mutex_);
        // The predicate runs before the first wait and searches the whole history, so an event
        // delivered before this call counts at once. The result is false only if the timeout
        // passes without a match.
        return changed_.wait_for(lock, generousTimeout, [&] { return findLocked(path.native(), flags); });
    }

    // Returns a copy, so a caller can walk the batches without the lock while further ones are
    // still arriving.
    std::vector<Delivery> deliveries() const {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }

    // Every path delivered so far, in order, with repeats.
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> paths;
        for (const auto& delivery : deliveries_) {
            for (const auto& event : delivery.events) {
                paths.push_back(event.path);
            }
        }
        return paths;
    }

    std::string describe() const {
        std::string text;
        // Takes no lock of its own: paths() locks the mutex, and locking a std::mutex twice on one
        // thread is undefined.
        for (const auto& path : paths()) {
            text += path + "\n";
        }
        return text;
    }

private:
    // The caller must hold the mutex. The wait predicate meets this, because the condition
    // variable reacquires the lock before each check.
    bool findLocked(const std::string& path, std::uint32_t flags) const {
        for (const auto& delivery : deliveries_) {
            for (const auto& event : delivery.events) {
                // Extra bits on the event do not prevent a match, but a missing one does: a
                // request for two flags fails on an event with just one of them. Both bits must
                // sit on the same event, not be spread over two.
                if (event.path == path && (event.flags & flags) == flags) {
                    return true;
                }
            }
        }
        return false;
    }

    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Delivery> deliveries_;
};

// Held as fractional seconds, 0.05 here. The conversion from whole milliseconds is implicit
// because the target counts in floating point.
constexpr std::chrono::duration<double> shortLatency = 50ms;

TEST(FileSystemEventStreamTests, ReportsEachChangedFileUnderTheCanonicalRoots) {
    const TemporaryFolder folder;
    const fs::path root = folder.path() / "root";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / ".git");
    writeFile(root / "existing");
    writeFile(root / "doomed");
    writeFile(root / "renamed-from");
    writeFile(root / "a" / "b" / "touched");
    // The stream is given its roots through this link, while the expected paths below are built
    // from the real folder. An event reported under the link's path would therefore match nothing.
    fs::create_directory_symlink(root, folder.path() / "link");

    DeliveryRecorder recorder;
    // The nested root stands for a Git directory inside its working tree.
    FileSystemEventStream stream(
        {(folder.path() / "link").native(), (folder.path() / "link" / ".git").native()}, shortLatency,
        recorder.callback());
    // Checked before start(), so the paths are already resolved when the stream is constructed,
    // and they keep the order in which they were given.
    EXPECT_EQ(stream.rootPaths(), (std::vector<std::string>{root.native(), (root / ".git").native()}));
    ASSERT_TRUE(stream.start());

    writeFile(root / "created");
    writeFile(root / "existing", "changed");
    fs::remove(root / "doomed");
    fs::rename(root / "renamed-from", root / "renamed-to");
    // Changes only metadata and writes no data, so this covers a change that a watch for writes
    // alone would miss.
    fs::permissions(root / "a" / "b" / "touched", fs::perms::owner_read);
    writeFile(root / "a" / "b" / "deep");
    writeFile(root / ".git" / "HEAD");

    // The waits may be met in any order, since each searches everything recorded so far. A rename
    // has to show up under both its old and its new name.
    for (const fs::path& path :
         {root / "created", root / "existing", root / "doomed", root / "renamed-from", root / "renamed-to",
          root / "a" / "b" / "touched", root / "a" / "b" / "deep", root / ".git" / "HEAD"}) {
        EXPECT_TRUE(recorder.waitForEvent(path)) << path << " not among:\n" << recorder.describe();
    }
    // Every change above was made to a file. Creating "deep" also alters the folder "b", but that
    // must not surface as an event for the folder.
    for (const auto& delivery : recorder.deliveries()) {
        for (const auto& event : delivery.events) {
            EXPECT_EQ(event.flags & FileSystemEventFlags::itemIsDirectory, 0u) << event.path;
        }
    }
}

TEST(FileSystemEventStreamTests, ReportsNewFoldersWithWhatWasCreatedInThemAtOnceAndWatchesThem) {
    const TemporaryFolder folder;
    const fs::path root = folder.path() / "root";
    fs::create_directory(root);
    // A tree moved in from outside the root arrives whole, with no event for its contents.
    const fs::path outside = folder.path() / "outside";
    // Built before the stream starts and outside its root, so the creation of these entries cannot
    // be what gets reported later.
    fs::create_directories(outside / "moved" / "sub");
    writeFile(outside / "moved" / "sub" / "file");

    DeliveryRecorder recorder;
    FileSystemEventStream stream({root.native()}, shortLatency, recorder.callback());
    ASSERT_TRUE(stream.start());

    // All three levels and the file can exist before the stream has read the event for "new". The
    // kernel reports nothing for what was made inside a folder before it was watched, so the
    // stream has to look into each new folder itself.
    fs::create_directories(root / "new" / "inner" / "innermost");
    writeFile(root / "new" / "inner" / "innermost" / "early");
    // Both places lie in the same temporary folder, so this is a single rename: the kernel reports
    // the arrival of "moved" and nothing for "sub" or "file".
    fs::rename(outside / "moved", root / "moved");

    const std::uint32_t folderFlag = FileSystemEventFlags::itemIsDirectory;
    // Folders must carry the directory flag. Files are looked up with no required bits, so any
    // event on their path will do.
    for (const auto& [path, flags] : std::vector<std::pair<fs::path, std::uint32_t>>{
             {root / "new", folderFlag},
             {root / "new" / "inner", folderFlag},
             {root / "new" / "inner" / "innermost", folderFlag},
             {root / "new" / "inner" / "innermost" / "early", FileSystemEventFlags::none},
             {root / "moved", folderFlag},
             {root / "moved" / "sub", folderFlag},
             {root / "moved" / "sub" / "file", FileSystemEventFlags::none},
         }) {
        EXPECT_TRUE(recorder.waitForEvent(path, flags)) << path << " not among:\n" << recorder.describe();
    }

    // The new folders are watched from now on.
    writeFile(root / "new" / "inner" / "innermost" / "later");
    // An event for this file needs a watch on "sub" itself, two levels below the root, and not
    // just on the folder that was moved.
    writeFile(root / "moved" / "sub" / "later");
    EXPECT_TRUE(recorder.waitForEvent(root / "new" / "inner" / "innermost" / "later")) << recorder.describe();
    EXPECT_TRUE(recorder.waitForEvent(root / "moved" / "sub" / "later")) << recorder.describe();
}

// The change time a file system gives what changes now; file times tick coarsely, so this waits (by
// changing a file outside the roots) until the clock has moved past everything made before.
std::chrono::system_clock::time_point nextChangeTime(const fs::path& probe, const fs::path& madeBefore) {
    // The keyword "struct" is needed because a function of the same name hides the type.
    struct stat before {};
    EXPECT_EQ(::stat(madeBefore.c_str(), &before), 0);
    for (;;) {
        // Each pass rewrites the probe, which gives it a fresh change time. The loop spins without
        // sleeping until the file system's clock ticks.
        writeFile(probe);
        struct stat now {};
        EXPECT_EQ(::stat(probe.c_str(), &now), 0);
        // Seconds decide first and nanoseconds break a tie. With 10 s 900 ns before, a probe at 10
        // s 900 ns is not later and the loop goes on, while 11 s 0 ns is later although its
        // nanoseconds are smaller.
        if (now.st_ctim.tv_sec > before.st_ctim.tv_sec ||
            (now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec > before.st_ctim.tv_nsec)) {
            // Both parts are summed as nanoseconds and then cast to the system clock's own unit,
            // which would round towards zero if that unit were coarser.
            return std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(now.st_ctim.tv_sec) +
                    std::chrono::nanoseconds(now.st_ctim.tv_nsec)));
        }
    }
}

TEST(FileSystemEventStreamTests, ReportsWhatChangedSinceAGivenMomentAsThoughWatchedFromThen) {
    const TemporaryFolder folder;
    const fs::path root = folder.path() / "root";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "quiet");
    writeFile(root / "untouched");
    writeFile(root / "edited");
    writeFile(root / "a" / "b" / "doomed");
    writeFile(root / "quiet" / "untouched");
    // The last file written serves as the reference, so the moment returned lies after the change
    // times of everything built above. The "quiet" folder is covered as well: its last change was
    // gaining this file.
    const auto since = nextChangeTime(folder.path() / "probe", root / "quiet" / "untouched");

    // Changed before any watch exists, while the watch counts as opening.
    writeFile(root / "edited", "changed");
    // Adds an entry to "a", which changes the folder's own times too. That is how the folder
    // becomes reportable without any watch having seen the addition.
    writeFile(root / "a" / "created");
    // A deleted file has no times left to compare. Its only trace is the changed time of "b", so
    // the test expects the folder and not the file.
    fs::remove(root / "a" / "b" / "doomed");
    fs::create_directory(root / "a" / "new");

    DeliveryRecorder recorder;
    FileSystemEventStream stream({root.native()}, shortLatency, recorder.callback());
    // Set before start(), so that the opening walk over the tree knows which moment to compare
    // against.
    stream.reportChangesSince(since);
    ASSERT_TRUE(stream.start());

    const std::uint32_t folderFlag = FileSystemEventFlags::itemIsDirectory;
    for (const auto& [path, flags] : std::vector<std::pair<fs::path, std::uint32_t>>{
             {root / "edited", FileSystemEventFlags::none},
             {root / "a" / "created", FileSystemEventFlags::none},
             // A removal and an addition change the folders that held them.
             {root / "a" / "b", folderFlag},
             {root / "a", folderFlag},
         }) {
        EXPECT_TRUE(recorder.waitForEvent(path, flags)) << path << " not among:\n" << recorder.describe();
    }
    // What the walk found went out in its first delivery: nothing older is among it.
    const std::vector<std::string> reported = recorder.paths();
    for (const fs::path& untouched : {root / "untouched", root / "quiet" / "untouched", root / "quiet"}) {
        EXPECT_EQ(std::count(reported.begin(), reported.end(), untouched.native()), 0) << untouched;
    }

    // Watched from then on, as any stream.
    writeFile(root / "a" / "new" / "later");
    // "new" was made before the stream existed, so this shows that the opening walk also placed a
    // watch on it.
    EXPECT_TRUE(recorder.waitForEvent(root / "a" / "new" / "later")) << recorder.describe();
}

TEST(FileSystemEventStreamTests, ReportsChangesInMovedFoldersUnderTheirNewPathsOnly) {
    const TemporaryFolder folder;
    const fs::path root = folder.path() / "root";
    fs::create_directories(root / "renamed" / "inner");
    fs::create_directories(root / "leaving" / "inner");
    const fs::path outside = folder.path() / "outside";
    fs::create_directory(outside);

    DeliveryRecorder recorder;
    FileSystemEventStream stream({root.native()}, shortLatency, recorder.callback());
    ASSERT_TRUE(stream.start());

    fs::rename(root / "renamed", root / "kept");
    // An inotify watch belongs to the folder itself and not to its name, so it survives the move.
    // Unless the stream drops it, later changes outside the root would still arrive, labelled with
    // the old path.
    fs::rename(root / "leaving", outside / "left");
    // Both moves must have been delivered before files are written into the folders. Otherwise the
    // writes could race with the stream's handling of the moves.
    ASSERT_TRUE(recorder.waitForEvent(root / "kept", FileSystemEventFlags::itemIsDirectory))
        << recorder.describe();
    ASSERT_TRUE(recorder.waitForEvent(root / "leaving", FileSystemEventFlags::itemIsDirectory))
        << recorder.describe();

    writeFile(root / "kept" / "inner" / "file");
    writeFile(outside / "left" / "inner" / "file");
    writeFile(root / "last");
    ASSERT_TRUE(recorder.waitForEvent(root / "kept" / "inner" / "file")) << recorder.describe();
    // Written after the file in the departed folder. Once it is delivered, a wrong report of that
    // earlier write would already have been recorded.
    ASSERT_TRUE(recorder.waitForEvent(root / "last")) << recorder.describe();

    for (const auto& path : recorder.paths()) {
        // The trailing slash lets the old folder's own path through, as the move is rightly
        // reported there, and rejects only paths below it.
        EXPECT_FALSE(path.starts_with((root / "renamed").native() + "/")) << path;
        EXPECT_FALSE(path.starts_with((root / "leaving").native() + "/")) << path;
    }
}

// A folder moved away or deleted and another made under its name: for a moment two watches hold the
// path. Only the new folder goes on being reported. Several folders at once, so that some of the pairs
// reach the stream in one read.
TEST(FileSystemEventStreamTests, ReportsAFolderMadeInPlaceOfOneMovedAwayOrDeletedUnderItsPathOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {{"moved away", true}, {"deleted", false}};
    constexpr int folderCount = 20;
    for (const auto& [name, movesAway] : cases) {
        SCOPED_TRACE(name);
        const TemporaryFolder folder;
        const fs::path root = folder.path() / "root";
        const fs::path outside = folder.path() / "outside";
        fs::create_directory(outside);
        for (int index = 0; index < folderCount; ++index) {
            // Each folder gets a subfolder, so a stale watch one level down is put to the test as
            // well as the one on the folder itself.
            fs::create_directories(root / ("folder-" + std::to_string(index)) / "inner");
        }

        DeliveryRecorder recorder;
        FileSystemEventStream stream({root.native()}, shortLatency, recorder.callback());
        ASSERT_TRUE(stream.start());
        for (int index = 0; index < folderCount; ++index) {
            const fs::path old = root / ("folder-" + std::to_string(index));
            if (movesAway) {
                fs::rename(old, outside / old.filename());
            } else {
                fs::remove_all(old);
            }
            // Recreated right after the old one went, with no wait in between, so the stream may
            // still hold the old folder's watch when it meets the new one under the same path.
            fs::create_directories(old / "inner");
        }
        for (int index = 0; index < folderCount; ++index) {
            const std::string folderName = "folder-" + std::to_string(index);
            ASSERT_TRUE(
                recorder.waitForEvent(root / folderName / "inner", FileSystemEventFlags::itemIsDirectory))
                << recorder.describe();
        }

        for (int index = 0; index < folderCount; ++index) {
            const std::string folderName = "folder-" + std::to_string(index);
            if (movesAway) {
                // Goes through watches that the old folders may still have. The name "gone" is
                // used nowhere inside the root, so a report ending in it can only come from such a
                // watch.
                writeFile(outside / folderName / "inner" / "gone");
                writeFile(outside / folderName / "gone");
            }
            writeFile(root / folderName / "inner" / "file");
        }
        for (int index = 0; index < folderCount; ++index) {
            const std::string folderName = "folder-" + std::to_string(index);
            EXPECT_TRUE(recorder.waitForEvent(root / folderName / "inner" / "file")) << recorder.describe();
        }
        writeFile(root / "last");
        ASSERT_TRUE(recorder.waitForEvent(root / "last")) << recorder.describe();
        for (const auto& path : recorder.paths()) {
            // Matching the ending alone catches the name under any path the stream might attach to
            // it, for example "folder-3/gone" as well as "folder-3/inner/gone".
            EXPECT_FALSE(path.ends_with("/gone")) << path;
        }
    }
}

// Deleting most of a large tree gives up most of the paths kept for its watches; the watches left and
// those made afterwards go on reporting their own paths, and moving them re-points them.
TEST(FileSystemEventStreamTests, KeepsReportingTheFoldersLeftAfterMostOfALargeTreeIsDeleted) {
    const TemporaryFolder folder;
    const fs::path root = folder.path() / "root";
    fs::create_directories(root / "kept" / "inner");
    // With 4000 folders of at least 101 characters each, the names alone come to more than 400,000
    // characters, far more than the few paths that remain.
    const std::string longName(100, 'n');
    constexpr int deletedCount = 4000;
    for (int index = 0; index < deletedCount; ++index) {
        fs::create_directories(root / "deleted" / (longName + std::to_string(index)));
    }

    DeliveryRecorder recorder;
    FileSystemEventStream stream({root.native()}, shortLatency, recorder.callback());
    ASSERT_TRUE(stream.start());
    fs::remove_all(root / "deleted");
    ASSERT_TRUE(recorder.waitForEvent(root / "deleted", FileSystemEventFlags::itemIsDirectory))
        << recorder.describe();
    // Once this is reported, the deleted folders' reports have been read.
    writeFile(root / "after-deleting");
    // The marker is created after remove_all has returned, so its event is queued behind those of
    // the deletions.
    ASSERT_TRUE(recorder.waitForEvent(root / "after-deleting"));

    // Takes a new watch after the mass deletion, while "inner" next to it keeps one from before.
    // The two writes below check both kinds.
    fs::create_directories(root / "kept" / "new");
    ASSERT_TRUE(recorder.waitForEvent(root / "kept" / "new", FileSystemEventFlags::itemIsDirectory));
    writeFile(root / "kept" / "inner" / "file");
    writeFile(root / "kept" / "new" / "file");
    EXPECT_TRUE(recorder.waitForEvent(root / "kept" / "inner" / "file")) << recorder.describe();
    EXPECT_TRUE(recorder.waitForEvent(root / "kept" / "new" / "file")) << recorder.describe();

    // The watch on "inner" gets no event of its own when its parent is renamed, so its path has to
    // be updated along with the parent's.
    fs::rename(root / "kept", root / "moved");
    ASSERT_TRUE(recorder.waitForEvent(root / "moved", FileSystemEventFlags::itemIsDirectory));
    writeFile(root / "moved" / "inner" / "file");
    EXPECT_TRUE(recorder.waitForEvent(root / "moved" / "inner" / "file")) << recorder.describe();
}

TEST(FileSystemEventStreamTests, ReportsRootDeletedOrMovedAwayAsRootChanged) {
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    const std::vector<std::pair<std::string, void (*)(const fs::path&)>> cases = {
        {"deleted", [](const fs::path& root) { fs::remove_all(root); }},
        {"moved away", [](const fs::path& root) { fs::rename(root, root.parent_path() / "elsewhere"); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        const TemporaryFolder folder;
        const fs::path root = folder.path() / "root";
        fs::create_directories(root / "sub");
        writeFile(root / "sub" / "file");

        DeliveryRecorder recorder;
        FileSystemEventStream stream({root.native()}, shortLatency, recorder.callback());
        ASSERT_TRUE(stream.start());
        change(root);
        // The event is expected on the root's own path, even though nothing exists there any more.
        EXPECT_TRUE(recorder.waitForEvent(root, FileSystemEventFlags::rootChanged)) << recorder.describe();
    }
}

// The sentinel is written last; inotify keeps one queue in order, so once it is delivered every
// earlier change that was going to be reported has been.
std::vector<std::string> pathsBefore(DeliveryRecorder& recorder, const fs::path& sentinel) {
    writeFile(sentinel);
    // A non-fatal check, so after a timeout the caller still gets whatever was recorded, and its
    // own checks run on that.
    EXPECT_TRUE(recorder.waitForEvent(sentinel)) << recorder.describe();
    return recorder.paths();
}

bool anyPathBelow(const std::vector<std::string>& paths, const fs::path& folder) {
    // The slash keeps out the folder itself and siblings that merely share the prefix: for
    // "/r/lfs", the path "/r/lfs/a" is below, but "/r/lfs" and "/r/lfs2/a" are not.
    const std::string prefix = folder.native() + "/";
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& path) { return path.starts_with(prefix); });
}

TEST(FileSystemEventStreamTests, LeavesExcludedFoldersAndRootsBelowOtherRootsToTheirOwnRules) {
    const TemporaryFolder folder;
    const fs::path root = folder.path();
    const fs::path gitDirectory = root / ".git";
    fs::create_directories(gitDirectory / "objects" / "aa");
    fs::create_directories(gitDirectory / "refs");
    fs::create_directories(root / "lfs" / "kept");
    DeliveryRecorder recorder;
    // The Git directory lies inside the first root yet is a root of its own. Its exclusions must
    // win there, although the outer root has none.
    FileSystemEventStream stream(
        std::vector<FileSystemEventRoot>{
            {.path = root.native(), .excludedSubpaths = {}, .skipsNestedRepositories = false},
            {.path = gitDirectory.native(),
             .excludedSubpaths = {"objects", "lfs"},
             .skipsNestedRepositories = false}},
        shortLatency, recorder.callback());
    ASSERT_TRUE(stream.start());

    writeFile(gitDirectory / "objects" / "aa" / "loose");
    fs::create_directory(gitDirectory / "objects" / "bb");
    fs::create_directory(gitDirectory / "lfs");
    writeFile(gitDirectory / "refs" / "main");
    writeFile(root / "lfs" / "kept" / "file");
    // The excluded folder's own creation is still reported, since the folder above it is watched.
    // Waiting for this means the stream has met "lfs" before a file is written into it.
    ASSERT_TRUE(recorder.waitForEvent(gitDirectory / "lfs", FileSystemEventFlags::itemIsDirectory));
    writeFile(gitDirectory / "lfs" / "object");
    const auto paths = pathsBefore(recorder, root / "sentinel");

    EXPECT_FALSE(anyPathBelow(paths, gitDirectory / "objects")) << recorder.describe();
    EXPECT_FALSE(anyPathBelow(paths, gitDirectory / "lfs")) << recorder.describe();
    EXPECT_TRUE(recorder.waitForEvent(gitDirectory / "refs" / "main"));
    // Excluded below the Git directory only, not wherever the name occurs.
    EXPECT_TRUE(recorder.waitForEvent(root / "lfs" / "kept" / "file"));
}

TEST(FileSystemEventStreamTests, WatchesANestedRepositorysTopFolderButNothingBelowIt) {
    const TemporaryFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / ".git");
    fs::create_directories(root / "src");
    // The ".git" inside makes "sub" a nested repository from the outset, whereas "fresh" below
    // becomes one only while being watched.
    fs::create_directories(root / "vendor" / "sub" / ".git");
    fs::create_directories(root / "vendor" / "sub" / "inner");
    DeliveryRecorder recorder;
    FileSystemEventStream stream(
        std::vector<FileSystemEventRoot>{
            {.path = root.native(), .excludedSubpaths = {}, .skipsNestedRepositories = true}},
        shortLatency, recorder.callback());
    ASSERT_TRUE(stream.start());

    // A repository made while watching: its folder's watch stays, the folders below are dropped.
    fs::create_directories(root / "fresh" / "before");
    // By now the stream knows "before" as an ordinary folder. The ".git" made next must therefore
    // remove an existing watch and not just prevent a new one.
    ASSERT_TRUE(recorder.waitForEvent(root / "fresh" / "before", FileSystemEventFlags::itemIsDirectory));
    fs::create_directory(root / "fresh" / ".git");
    // Waits until the stream has seen the folder turn into a repository, so that the writes that
    // follow fall under the new rule.
    ASSERT_TRUE(recorder.waitForEvent(root / "fresh" / ".git", FileSystemEventFlags::itemIsDirectory));
    fs::create_directory(root / "fresh" / "after");
    writeFile(root / "fresh" / "before" / "file");
    writeFile(root / "fresh" / "after" / "file");
    writeFile(root / "fresh" / ".git" / "HEAD");
    writeFile(root / "vendor" / "sub" / "inner" / "file");
    writeFile(root / "vendor" / "sub" / ".git" / "HEAD");
    writeFile(root / "vendor" / "sub" / "top");
    writeFile(root / "src" / "file");
    writeFile(root / ".git" / "index");
    const auto paths = pathsBefore(recorder, root / "sentinel");

    for (const auto& below : {root / "fresh" / "before", root / "fresh" / "after", root / "fresh" / ".git",
                              root / "vendor" / "sub" / "inner", root / "vendor" / "sub" / ".git"}) {
        EXPECT_FALSE(anyPathBelow(paths, below)) << below << " among:\n" << recorder.describe();
    }
    // The folder "after" is an entry directly in the repository's top folder, so its creation is
    // reported, while the file written inside it is not.
    EXPECT_TRUE(recorder.waitForEvent(root / "fresh" / "after", FileSystemEventFlags::itemIsDirectory));
    EXPECT_TRUE(recorder.waitForEvent(root / "vendor" / "sub" / "top"));
    // The root's own ".git" is no nested repository.
    EXPECT_TRUE(recorder.waitForEvent(root / "src" / "file"));
    EXPECT_TRUE(recorder.waitForEvent(root / ".git" / "index"));
}

TEST(FileSystemEventStreamTests, StartFailsUnlessEveryRootIsAnExistingFolder) {
    const TemporaryFolder folder;
    writeFile(folder.path() / "file");
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"missing root", {(folder.path() / "missing").native()}},
        {"one root of two missing", {folder.path().native(), (folder.path() / "missing").native()}},
        {"a file", {(folder.path() / "file").native()}},
        {"no root", {}},
    };
    for (const auto& [name, roots] : cases) {
        FileSystemEventStream stream(roots, shortLatency, [](const auto&) {});
        EXPECT_FALSE(stream.start()) << name;
        // With the folder now present, the first two cases have valid roots. That start() still
        // returns false shows that the first failure is remembered and the roots are not simply
        // tried again.
        fs::create_directory(folder.path() / "missing");
        EXPECT_FALSE(stream.start()) << name << ": a failed stream is never started again";
        // Removed again so that the next case begins with the folder missing.
        fs::remove(folder.path() / "missing");
        // Stopping a stream that never started must be harmless.
        stream.stop();
    }

    FileSystemEventStream stream({folder.path().native()}, shortLatency, [](const auto&) {});
    EXPECT_TRUE(stream.start());
    // Starting a running stream again reports success, and a repeated stop is accepted too, but a
    // stopped stream cannot be restarted.
    EXPECT_TRUE(stream.start());
    stream.stop();
    stream.stop();
    EXPECT_FALSE(stream.start());
}

TEST(FileSystemEventStreamTests, DeliversTheFirstChangeAfterAQuietPeriodAtOnce) {
    const TemporaryFolder folder;
    DeliveryRecorder recorder;
    // Far longer than the wait below: a delivery held back for the latency would miss it.
    FileSystemEventStream stream({folder.path().native()}, 10min, recorder.callback());
    ASSERT_TRUE(stream.start());

    writeFile(folder.path() / "file");
    EXPECT_TRUE(recorder.waitForEvent(folder.path() / "file"));
}

TEST(FileSystemEventStreamTests, DeliversChangesWithinTheLatencyTogetherOncePerPath) {
    const TemporaryFolder folder;
    const fs::path root = folder.path();
    constexpr auto latency = 1s;
    constexpr int burstSize = 20;
    DeliveryRecorder recorder;
    std::atomic<bool> burstWritten = false;
    // The burst is written while the first delivery is being handled, so that it falls within the
    // latency window however slow the machine is.
    FileSystemEventStream stream({root.native()}, latency, [&](const std::vector<FileSystemEvent>& events) {
        // Recorded before the burst is written, so the first delivery's time does not include the
        // time the writing takes.
        recorder.record(events);
        // The exchange returns the old value, so only the first delivery writes the burst.
        // Otherwise the second delivery would start another one, and so on.
        if (!burstWritten.exchange(true)) {
            for (int index = 0; index < burstSize; ++index) {
                writeFile(root / ("burst-" + std::to_string(index)));
                writeFile(root / "repeated", std::to_string(index));
            }
        }
    });
    ASSERT_TRUE(stream.start());

    writeFile(root / "first");
    ASSERT_TRUE(recorder.waitForEvent(root / ("burst-" + std::to_string(burstSize - 1))));
    ASSERT_TRUE(recorder.waitForEvent(root / "repeated"));

    const auto deliveries = recorder.deliveries();
    ASSERT_GE(deliveries.size(), 2u);
    // Compares whole events, so the single entry must have default flags as well as the right
    // path.
    ASSERT_EQ(deliveries[0].events, (std::vector<FileSystemEvent>{{.path = (root / "first").native()}}));
    // The writes to "first" may straddle the first delivery.
    std::vector<std::string> secondPaths;
    for (const auto& event : deliveries[1].events) {
        if (event.path != (root / "first").native()) {
            secondPaths.push_back(event.path);
        }
    }
    std::vector<std::string> expected;
    // Builds the order of first appearance: burst-0, repeated, burst-1 and so on up to burst-19.
    // That makes 21 paths, as the 20 rewrites of "repeated" collapse into one entry at its first
    // position.
    for (int index = 0; index < burstSize; ++index) {
        expected.push_back((root / ("burst-" + std::to_string(index))).native());
        if (index == 0) {
            expected.push_back((root / "repeated").native());
        }
    }
    EXPECT_EQ(secondPaths, expected);
    // The gap must be at least 500 ms, half the latency, which leaves a margin for delays in
    // recording the first batch.
    EXPECT_GE(deliveries[1].time - deliveries[0].time, latency / 2);
}

// A catch-up delivers at once what a window far longer than the test holds back, and is answered after
// that delivery; one with nothing pending is answered all the same, and a stream that is not running
// refuses one.
TEST(FileSystemEventStreamTests, ACatchUpDeliversWhatTheLatencyHoldsBackAndIsAnsweredAfterIt) {
    const TemporaryFolder folder;
    const fs::path root = folder.path();
    std::mutex mutex;
    std::condition_variable changed;
    // Each delivery's paths and each answer ("caught up N"), in the order they came.
    std::vector<std::string> log;
    const auto append = [&](const std::string& entry) {
        std::lock_guard lock(mutex);
        log.push_back(entry);
        changed.notify_all();
    };
    const auto waitFor = [&](const std::string& entry) {
        std::unique_lock lock(mutex);
        // Searches the whole log, so an entry appended before the call is found at once.
        return changed.wait_for(lock, generousTimeout,
                                [&] { return std::ranges::find(log, entry) != log.end(); });
    };
    FileSystemEventStream stream({root.native()}, 10min, [&](const std::vector<FileSystemEvent>& events) {
        for (const auto& event : events) {
            append(event.path);
        }
    });
    // Registered before start(), so the handler is in place when the first answer is due.
    stream.onCaughtUp([&](std::uint64_t number) { append("caught up " + std::to_string(number)); });
    EXPECT_FALSE(stream.catchUp(1));
    ASSERT_TRUE(stream.start());

    writeFile(root / "first");
    // This delivery opens the ten-minute window. Without waiting for it, "held" could go out in
    // the same batch and nothing would be left to hold back.
    ASSERT_TRUE(waitFor((root / "first").native()));
    writeFile(root / "held");
    // The number is the caller's own and comes back unchanged in the answer, which tells one
    // request from another.
    ASSERT_TRUE(stream.catchUp(7));
    ASSERT_TRUE(waitFor("caught up 7"));
    {
        // Both iterators are obtained and compared under one lock, because an append on the
        // stream's thread could reallocate the log and invalidate them.
        std::lock_guard lock(mutex);
        const auto held = std::ranges::find(log, (root / "held").native());
        ASSERT_NE(held, log.end());
        EXPECT_LT(held, std::ranges::find(log, "caught up 7"));
    }

    ASSERT_TRUE(stream.catchUp(8));
    EXPECT_TRUE(waitFor("caught up 8"));
    stream.stop();
    EXPECT_FALSE(stream.catchUp(9));
}

TEST(FileSystemEventStreamTests, ReportsAnOverflowingKernelQueueAsMustScanSubdirectories) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    // Stays zero if the limit cannot be read, which the check below turns into a skip.
    long queueLimit = 0;
    limitFile >> queueLimit;
    // Every file created gives two events: created, and closed after writing.
    const long fileCount = queueLimit / 2 + 1000;
    if (queueLimit <= 0 || fileCount > 200'000) {
        GTEST_SKIP() << "the kernel's queue limit (" << queueLimit << ") is too large to flood in a test";
    }

    const TemporaryFolder folder;
    const fs::path root = folder.path();
    DeliveryRecorder recorder;
    Signal firstDeliveryStarted;
    Signal flooded;
    FileSystemEventStream stream({root.native()}, 0s, [&](const std::vector<FileSystemEvent>& events) {
        recorder.record(events);
        // Only the first delivery blocks. Later ones, including the one that reports the overflow,
        // are just recorded.
        if (!firstDeliveryStarted.isSet()) {
            firstDeliveryStarted.notify();
            // Keeps the stream from reading while the queue fills.
            EXPECT_TRUE(flooded.waitFor());
        }
    });
    ASSERT_TRUE(stream.start());

    writeFile(root / "first");
    // The flood must not begin until the callback is known to be blocking the stream; before that,
    // the stream could drain the queue as fast as it fills.
    ASSERT_TRUE(firstDeliveryStarted.waitFor());
    for (long index = 0; index < fileCount; ++index) {
        // Opened for writing although nothing is written, because closing a writable descriptor is
        // what produces the second event.
        const int descriptor =
            ::open((root / ("flood-" + std::to_string(index))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
    }
    flooded.notify();

    // The lost events cannot be named, so the report falls on the root, and both flags must be on
    // the same event.
    EXPECT_TRUE(recorder.waitForEvent(root, FileSystemEventFlags::mustScanSubdirectories |
                                                FileSystemEventFlags::kernelDropped));
}

// Runs `action` on a thread of its own; aborts the test program if it does not end in time, since a
// deadlocked thread cannot be recovered.
template <class Action>
void runWithDeadline(Action action) {
    Signal done;
    std::thread thread([&] {
        action();
        done.notify();
    });
    if (!done.waitFor()) {
        ADD_FAILURE() << "deadlocked";
        // Returning instead would destroy a thread that is still joinable, which ends the program
        // anyway, and joining it would hang.
        std::abort();
    }
    // The thread may still be inside notify() when the wait returns, so it has to finish before
    // the signal is destroyed.
    thread.join();
}

// Writes files into a folder until destroyed, so that events flow.
class Writer {
public:
    explicit Writer(fs::path folder)
        : thread_([this, folder = std::move(folder)](std::stop_token stop) {
              for (long index = 0; !stop.stop_requested(); ++index) {
                  // Cycles through 50 names, so file-0 is rewritten at index 50. Events keep
                  // flowing without the folder growing.
                  writeFile(folder / ("file-" + std::to_string(index % 50)), std::to_string(index));
                  ++writes_;
              }
          }) {}

    // Waits until `count` more files have been written.
    [[nodiscard]] bool waitForMoreWrites(long count) const {
        // The target counts from the moment of the call, so writes made earlier do not satisfy it.
        const long target = writes_ + count;
        return test::eventually([&] { return writes_ >= target; });
    }

private:
    // Must stay declared before the thread. Members are initialized in order, so the counter
    // exists when the thread first uses it; they are destroyed in reverse, so the thread is told
    // to stop and joined before the counter goes.
    std::atomic<long> writes_ = 0;
    std::jthread thread_;
};

TEST(FileSystemEventStreamTests, StopFromAnotherThreadWhileEventsFlowEndsEveryCallback) {
    const TemporaryFolder folder;
    std::atomic<int> deliveries = 0;
    std::atomic<bool> stopReturned = false;
    std::atomic<int> callbacksAfterStop = 0;
    FileSystemEventStream stream({folder.path().native()}, 0s, [&](const std::vector<FileSystemEvent>&) {
        if (stopReturned) {
            ++callbacksAfterStop;
        }
        ++deliveries;
    });
    ASSERT_TRUE(stream.start());
    const Writer writer(folder.path());
    // Lets several deliveries through first, so that stop() meets a stream that is busy and not
    // idle.
    ASSERT_TRUE(test::eventually([&] { return deliveries >= 5; }));

    runWithDeadline([&] {
        stream.stop();
        // Set only after stop() has returned, so a callback that sees it true has begun too late.
        stopReturned = true;
    });
    // Give a misbehaving stream the chance to deliver again while the writer goes on.
    const int seen = deliveries;
    ASSERT_TRUE(writer.waitForMoreWrites(200));
    EXPECT_EQ(callbacksAfterStop, 0);
    // Complements the check before it: a callback that entered before the flag was set but
    // finished afterwards would show up only as a higher count.
    EXPECT_EQ(deliveries, seen);
}

TEST(FileSystemEventStreamTests, StopOrDestructionInsideTheCallbackEndsTheStream) {
    // Stop called from the callback.
    {
        const TemporaryFolder folder;
        std::atomic<int> deliveries = 0;
        // Declared empty and filled afterwards because the callback refers to this variable. It is
        // assigned before start(), so the callback finds the stream there.
        std::unique_ptr<FileSystemEventStream> stream;
        stream = std::make_unique<FileSystemEventStream>(std::vector<std::string>{folder.path().native()}, 0s,
                                                         [&](const std::vector<FileSystemEvent>&) {
                                                             ++deliveries;
                                                             // Runs on the stream's own thread, so stop() cannot
                                                             // wait for that thread to end here without
                                                             // deadlocking.
                                                             stream->stop();
                                                         });
        ASSERT_TRUE(stream->start());
        {
            const Writer writer(folder.path());
            ASSERT_TRUE(test::eventually([&] { return deliveries >= 1; }));
            ASSERT_TRUE(writer.waitForMoreWrites(200));
        }
        // A second stop, now from another thread, must return as well. The deadline turns a hang
        // into a visible failure.
        runWithDeadline([&] { stream->stop(); });
        // Exactly one, although the writer made at least 200 more changes after the first
        // delivery.
        EXPECT_EQ(deliveries, 1);
    }
    // The stream destroyed by its own callback: its thread ends on its own and frees the callback.
    {
        const TemporaryFolder folder;
        Signal callbackFreed;
        // Signals when the last owner lets go of it, which makes the release of the callback's
        // captures observable from the test.
        struct NotifyOnDestruction {
            explicit NotifyOnDestruction(Signal& signal) : signal(signal) {}
            ~NotifyOnDestruction() { signal.notify(); }
            Signal& signal;
        };
        // Shared ownership keeps the lambda copyable, as a move-only capture would not. The test
        // moves its own reference into the callback, so only the callback and its copies keep the
        // object alive.
        auto guard = std::make_shared<NotifyOnDestruction>(callbackFreed);
        std::unique_ptr<FileSystemEventStream> stream;
        stream = std::make_unique<FileSystemEventStream>(
            std::vector<std::string>{folder.path().native()}, 0s,
            [&stream, guard = std::move(guard)](const std::vector<FileSystemEvent>&) { stream.reset(); });
        ASSERT_TRUE(stream->start());
        writeFile(folder.path() / "file");
        // Also orders the two threads: the variable is read below only after the callback's
        // captures are gone, and by then reset() has emptied it.
        EXPECT_TRUE(callbackFreed.waitFor());
        EXPECT_EQ(stream, nullptr);
    }
}

} // namespace file_system_event_stream_tests
} // namespace vandrel
