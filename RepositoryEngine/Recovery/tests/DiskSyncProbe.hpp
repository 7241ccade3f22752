#pragma once

// Every fsync, syncfs and rename of the engine test program passes through this probe on its way to the
// kernel, where nothing else changes: the call is the system call itself. A test can see what reached the
// disk, in which order and from which thread, and can hold syncs and renames back to see what waits for
// them, or what a process killed at that moment leaves.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace vandrel::disk_sync_probe {

struct Sync {
    // The synced file or folder as its descriptor names it; for a whole file system's sync, the folder it
    // was asked through.
    std::filesystem::path path;
    bool wholeFileSystem = false;
    std::thread::id thread;
};

// Records the syncs of what lies below `folder` from now on, and forgets those recorded before.
void watch(const std::filesystem::path& folder);
// What was synced since watch(), in order. Recording stops.
std::vector<Sync> stopWatching();

// From now on a sync of what lies below `folder` waits before it reaches the kernel, until release().
// `whileHeld` runs on the syncing thread as each sync begins to wait. A sync held for 20 seconds goes on by
// itself, so that a test whose own thread waits for one fails instead of hanging.
void hold(const std::filesystem::path& folder, std::function<void(const Sync&)> whileHeld = {});
// Waits until `count` syncs have begun to wait since hold(); false when they did not within `timeout`.
bool waitUntilHeld(std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Lets the held syncs and every later one go on. The syncs held since hold(), in order.
std::vector<Sync> release();

struct Rename {
    std::filesystem::path from;
    std::filesystem::path to;
    std::thread::id thread;
};

// From now on `onRename` runs on the renaming thread as each rename to a path below `folder` begins,
// before it reaches the kernel: the rename waits for as long as `onRename` runs. Replaces an earlier
// interception.
void interceptRenames(const std::filesystem::path& folder, std::function<void(const Rename&)> onRename);
// Renames go straight to the kernel again; returns once none runs `onRename` any longer.
void stopInterceptingRenames();

} // namespace vandrel::disk_sync_probe
