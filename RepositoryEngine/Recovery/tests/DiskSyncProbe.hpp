#pragma once

// Every fsync and syncfs of the engine test program passes through this probe on its way to the kernel,
// where nothing else changes: the call is the system call itself. A test can see what reached the disk,
// in which order and from which thread, and can hold syncs back to see what waits for them.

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

} // namespace vandrel::disk_sync_probe
