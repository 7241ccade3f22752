#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vandrel {

// Bits of FileSystemEvent::flags. The values are those of the macOS file-event service, so that masks
// written against that service apply unchanged.
namespace FileSystemEventFlags {
inline constexpr std::uint32_t none = 0;
// Changes at or below the path may have been missed: everything below it must be read again. Set
// when a folder could not be watched (the watch limit is reached).
inline constexpr std::uint32_t mustScanSubdirectories = 0x01;
// Events were dropped in this process. Never set here: nothing is dropped between the kernel and the
// callback; kept for masks that name it.
inline constexpr std::uint32_t userDropped = 0x02;
// The kernel's event queue overflowed and events were lost; set together with mustScanSubdirectories.
inline constexpr std::uint32_t kernelDropped = 0x04;
// A root itself was deleted or moved away; its watch is gone or reports stale paths.
inline constexpr std::uint32_t rootChanged = 0x20;
// The file system holding the path was unmounted.
inline constexpr std::uint32_t unmount = 0x80;
// The item at the path is (or was) a folder.
inline constexpr std::uint32_t itemIsDirectory = 0x20000;
} // namespace FileSystemEventFlags

// One changed item: its absolute path (bytes, below one of the canonical roots) and FileSystemEventFlags.
struct FileSystemEvent {
    std::string path;
    std::uint32_t flags = FileSystemEventFlags::none;

    bool operator==(const FileSystemEvent&) const = default;
};

// A folder to watch and the parts below it that are not worth watching.
struct FileSystemEventRoot {
    std::string path;
    // Folders below the root, relative to it ("objects", "a/b"), that are watched neither themselves
    // nor anything below them. Changes to their entries in the folder above are still reported.
    std::vector<std::string> excludedSubpaths;
    // A folder below the root that holds a ".git" entry is the top of another repository: it is
    // watched itself (so that its ".git" coming and going is seen) but nothing below it is.
    bool skipsNestedRepositories = false;

    bool operator==(const FileSystemEventRoot&) const = default;
};

// Reports changes below a set of root folders, on inotify: every folder under each root is watched,
// folders that appear later (created or moved in) are watched as they appear, and what a new folder
// already holds when its watch is added is reported as well, so nothing created in it early is lost.
// Symbolic links are never followed. A root that lies below another root is watched under its own
// rules only, not also as part of the root above it.
//
// Changes are delivered as batches of FileSystemEvent, one event per changed path (the flags of
// repeated changes to one path are united). The first change after a quiet period is delivered at
// once; changes that follow within `latency` of a delivery wait for the end of that window and go out
// together. Every stream has one thread of its own, and the callback runs on it, one batch at a time.
// The callback must not throw.
//
// A catch-up delivers at once what changed before it was asked for, whatever window is open: the kernel
// queues a change's event before the call that made it returns, so once a program that changed files
// has ended, a catch-up asked for then delivers every change it made.
class FileSystemEventStream {
public:
    using Callback = std::function<void(const std::vector<FileSystemEvent>& events)>;
    // Told the number of a catch-up once it is done; runs on the stream's thread and must not throw.
    using CaughtUpCallback = std::function<void(std::uint64_t number)>;

    // Resolves every root to its canonical path (no symbolic links, no dot segments), so that the
    // events' paths begin with the roots as given back by rootPaths(). Starts nothing.
    FileSystemEventStream(const std::vector<std::string>& rootPaths, std::chrono::duration<double> latency,
                          Callback callback);
    // As above, with what is left out below each root.
    FileSystemEventStream(const std::vector<FileSystemEventRoot>& roots,
                          std::chrono::duration<double> latency, Callback callback);
    // Stops the stream. When it runs inside the callback, the stream's thread finishes on its own.
    ~FileSystemEventStream();
    FileSystemEventStream(const FileSystemEventStream&) = delete;
    FileSystemEventStream& operator=(const FileSystemEventStream&) = delete;

    // Before start(): its walk also reports every item below the roots whose status changed at or after
    // `since` (by the change time the file system keeps), as if the folders had been watched from then
    // on: a file by its path, a folder whose entries were added, removed or renamed by the folder's
    // path. For a watch opened after reads that began at `since`.
    void reportChangesSince(std::chrono::system_clock::time_point since);

    // The canonical roots; a root that could not be resolved stays as given.
    const std::vector<std::string>& rootPaths() const;

    // Before start(): where catch-ups are answered.
    void onCaughtUp(CaughtUpCallback callback);

    // Asks for a catch-up: what changed before this call is delivered without waiting for the end of the
    // latency window, and the caught-up callback is then called with `number` (after that delivery's
    // callback, when anything was pending). Callable from any thread. Catch-ups asked for while the
    // stream's thread was busy are answered together, with the highest number. False, with no answer to
    // come, when the stream is not running.
    bool catchUp(std::uint64_t number);

    // Watches the roots and starts delivering. False when inotify is unavailable, a root does not
    // exist, is not a folder or cannot be watched, or the watch limit leaves any folder unwatched; the
    // stream then counts as stopped. (Reaching the limit later gives a mustScanSubdirectories event.)
    // Starting a started stream does nothing and answers true; a stopped stream is never started again.
    [[nodiscard]] bool start();

    // Ends the deliveries; idempotent and callable from any thread. After it returns no callback runs
    // any more, except that a call from inside the callback returns at once and only that callback
    // finishes. Events not yet delivered are dropped.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vandrel
