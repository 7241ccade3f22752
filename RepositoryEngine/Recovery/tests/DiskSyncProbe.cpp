/*
 * Puts a hook in front of fsync, syncfs and rename, then makes the raw system call. The hooks and
 * the control functions share one State behind one mutex and one condition variable: a test names
 * a folder to watch, hold or intercept, and the calling threads record themselves or wait there.
 * Watching and holding are independent, so one sync can enter both lists. Callbacks run with the
 * mutex unlocked, so other threads can go on meanwhile.
 */
#include "RepositoryEngine/Recovery/tests/DiskSyncProbe.hpp"

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace vandrel::disk_sync_probe {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds longestHold{20};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<fs::path> watched;
    std::vector<Sync> synced;
    std::optional<fs::path> held;
    std::function<void(const Sync&)> whileHeld;
    std::vector<Sync> heldSyncs;
    // Counts the calls of release(). A waiting sync compares it with the value it saw on arrival,
    // so a new hold() right after a release cannot catch a sync that was already let go.
    std::uint64_t releases = 0;
    std::optional<fs::path> renamesIntercepted;
    std::function<void(const Rename&)> onRename;
    std::size_t renamesInFlight = 0;
};

// Built at the first call, so a sync or rename made during static initialisation finds it ready.
State& state() {
    static State shared;
    return shared;
}

// Compares whole names: for the folder "/t/a", both "/t/a" and "/t/a/x" match but "/t/ab" does
// not. The folder must come without a trailing slash, because the character after the prefix has
// to be one.
bool isBelow(const fs::path& path, const std::optional<fs::path>& folder) {
    if (!folder) {
        return false;
    }
    const std::string prefix = folder->string();
    const std::string text = path.string();
    return text.starts_with(prefix) && (text.size() == prefix.size() || text[prefix.size()] == '/');
}

// Reads the kernel's link for the open descriptor. When that fails the path is empty, which lies
// below no named folder.
fs::path pathOf(int descriptor) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 ? fs::path(std::string(target, static_cast<std::size_t>(length))) : fs::path();
}

void passThrough(int descriptor, bool wholeFileSystem) {
    State& probe = state();
    std::unique_lock lock(probe.mutex);
    if (!probe.watched && !probe.held) {
        return;
    }
    const Sync sync{
        .path = pathOf(descriptor), .wholeFileSystem = wholeFileSystem, .thread = std::this_thread::get_id()};
    if (isBelow(sync.path, probe.watched)) {
        probe.synced.push_back(sync);
    }
    if (!isBelow(sync.path, probe.held)) {
        return;
    }
    // Taken before the callback unlocks the mutex, so a release() that comes while whileHeld runs
    // still ends the wait below at once.
    const std::uint64_t releases = probe.releases;
    if (const std::function<void(const Sync&)> whileHeld = probe.whileHeld) {
        lock.unlock();
        whileHeld(sync);
        lock.lock();
    }
    // Added only after whileHeld has returned, so waitUntilHeld() reports a sync once its callback
    // is done.
    probe.heldSyncs.push_back(sync);
    probe.changed.notify_all();
    probe.changed.wait_for(lock, longestHold, [&] { return probe.releases != releases; });
}

void beforeRename(const char* from, const char* to) {
    State& probe = state();
    std::unique_lock lock(probe.mutex);
    if (!probe.renamesIntercepted || !isBelow(to, probe.renamesIntercepted)) {
        return;
    }
    // Copied, because stopInterceptingRenames() may clear the stored function while this one runs
    // unlocked.
    const std::function<void(const Rename&)> onRename = probe.onRename;
    ++probe.renamesInFlight;
    lock.unlock();
    onRename(Rename{.from = from, .to = to, .thread = std::this_thread::get_id()});
    lock.lock();
    --probe.renamesInFlight;
    probe.changed.notify_all();
}

} // namespace

void watch(const fs::path& folder) {
    State& probe = state();
    const std::lock_guard lock(probe.mutex);
    probe.watched = folder;
    probe.synced.clear();
}

std::vector<Sync> stopWatching() {
    State& probe = state();
    const std::lock_guard lock(probe.mutex);
    probe.watched.reset();
    return std::exchange(probe.synced, {});
}

void hold(const fs::path& folder, std::function<void(const Sync&)> whileHeld) {
    State& probe = state();
    const std::lock_guard lock(probe.mutex);
    probe.held = folder;
    probe.whileHeld = std::move(whileHeld);
    probe.heldSyncs.clear();
}

bool waitUntilHeld(std::size_t count, std::chrono::milliseconds timeout) {
    State& probe = state();
    std::unique_lock lock(probe.mutex);
    return probe.changed.wait_for(lock, timeout, [&] { return probe.heldSyncs.size() >= count; });
}

std::vector<Sync> release() {
    State& probe = state();
    const std::lock_guard lock(probe.mutex);
    probe.held.reset();
    probe.whileHeld = nullptr;
    ++probe.releases;
    probe.changed.notify_all();
    return std::exchange(probe.heldSyncs, {});
}

void interceptRenames(const fs::path& folder, std::function<void(const Rename&)> onRename) {
    State& probe = state();
    const std::lock_guard lock(probe.mutex);
    probe.renamesIntercepted = folder;
    probe.onRename = std::move(onRename);
}

void stopInterceptingRenames() {
    State& probe = state();
    std::unique_lock lock(probe.mutex);
    probe.renamesIntercepted.reset();
    probe.onRename = nullptr;
    // Must not be called from onRename: the rename of that very thread would still be in flight
    // and the wait would not end.
    probe.changed.wait(lock, [&] { return probe.renamesInFlight == 0; });
}

} // namespace vandrel::disk_sync_probe

extern "C" int fsync(int descriptor) {
    vandrel::disk_sync_probe::passThrough(descriptor, false);
    // Goes through syscall, since a call of fsync here would land in this same function.
    return static_cast<int>(::syscall(SYS_fsync, descriptor));
}

extern "C" int syncfs(int descriptor) {
    vandrel::disk_sync_probe::passThrough(descriptor, true);
    return static_cast<int>(::syscall(SYS_syncfs, descriptor));
}

// The system call under its other name: aarch64 has no rename of its own.
extern "C" int rename(const char* from, const char* to) noexcept {
    vandrel::disk_sync_probe::beforeRename(from, to);
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}
