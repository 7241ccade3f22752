#include "VandrelPlatform/FileSystemEventStream.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vandrel {
// Named, not anonymous: FileSystemEventStream::State has linkage, and so must the types of its members.
namespace file_system_events {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }
    int release() { return std::exchange(descriptor_, -1); }
    void reset() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_ = -1;
};

// What every folder is watched for. IN_DONT_FOLLOW keeps a folder swapped for a symbolic link from
// leading the watch outside the tree; IN_EXCL_UNLINK stops reports about files already deleted but
// still open. IN_IGNORED, IN_UNMOUNT and IN_Q_OVERFLOW come without being asked for.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                    IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// The events waiting for the next delivery: one per path, in the order the paths first changed.
class EventBatch {
public:
    void add(const std::string& path, std::uint32_t flags) {
        const auto [position, inserted] = indexByPath_.try_emplace(path, events_.size());
        if (inserted) {
            events_.push_back({.path = path, .flags = flags});
        } else {
            events_[position->second].flags |= flags;
        }
    }

    bool empty() const { return events_.empty(); }

    std::vector<FileSystemEvent> take() {
        indexByPath_.clear();
        return std::exchange(events_, {});
    }

private:
    std::vector<FileSystemEvent> events_;
    std::unordered_map<std::string, std::size_t> indexByPath_;
};

// The paths of the watched folders, packed one after another in large blocks: a path costs its own
// bytes only. The space of a path given up is reused when the paths are copied to a new store.
class PathStore {
public:
    std::string_view add(std::string_view path) {
        if (blocks_.empty() || currentBlockSize_ - used_ < path.size()) {
            const std::size_t size = std::max(blockSize, path.size());
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            currentBlockSize_ = size;
            used_ = 0;
        }
        char* const start = blocks_.back().get() + used_;
        std::copy(path.begin(), path.end(), start);
        used_ += path.size();
        liveBytes_ += path.size();
        return {start, path.size()};
    }

    void release(std::string_view path) {
        liveBytes_ -= path.size();
        freedBytes_ += path.size();
    }

    // Whether more space is held by paths given up than by paths in use.
    bool wantsCopying() const { return freedBytes_ > blockSize && freedBytes_ > liveBytes_; }

private:
    static constexpr std::size_t blockSize = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t currentBlockSize_ = 0;
    std::size_t used_ = 0;
    std::size_t liveBytes_ = 0;
    std::size_t freedBytes_ = 0;
};

// A watched folder. Its path is kept here only; the index by path points at this entry.
struct WatchedFolder {
    // In the tree's PathStore.
    std::string_view path;
    int watch = -1;
    // The last walk that met this watch: a walk enters each watch once.
    std::uint32_t walk = 0;
};

// Orders watched folders by path, and finds one by a path.
struct ByPath {
    using is_transparent = void;
    bool operator()(const WatchedFolder* left, const WatchedFolder* right) const {
        return left->path < right->path;
    }
    bool operator()(const WatchedFolder* left, std::string_view right) const { return left->path < right; }
    bool operator()(std::string_view left, const WatchedFolder* right) const { return left < right->path; }
};

// The inotify watches of one stream and the translation of inotify's reports into events. Used by one
// thread at a time: the starting thread, then the stream's own.
class WatchTree {
public:
    WatchTree(FileDescriptor inotify, const std::vector<FileSystemEventRoot>& roots,
              std::optional<timespec> changedSince)
        : inotify_(std::move(inotify)), changedSince_(changedSince) {
        for (const auto& root : roots) {
            // A root below another root is walked under its own rules, so the walk above stops there.
            unwalkedFolders_.insert(root.path);
            for (const auto& subpath : root.excludedSubpaths) {
                unwalkedFolders_.insert(joinPath(root.path, subpath));
            }
            if (root.skipsNestedRepositories) {
                rootsSkippingNestedRepositories_.push_back(root.path);
            }
        }
    }

    int descriptor() const { return inotify_.get(); }

    // Watches `root` and every folder below it; false when the root itself cannot be watched.
    bool addRoot(const std::string& root, EventBatch& pending) {
        if (!watchFolderTree(root, false, pending)) {
            return false;
        }
        rootByWatch_[watchAt(root).value()] = root;
        roots_.push_back(root);
        return true;
    }

    // Some folder could not be watched because the user's inotify watches ran out.
    bool watchLimitReached() const { return watchLimitReached_; }

    // Reads everything inotify has queued and adds the resulting events to `pending`.
    void readAvailable(EventBatch& pending) {
        for (;;) {
            const ssize_t count = ::read(inotify_.get(), buffer_.data(), buffer_.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            for (std::size_t offset = 0; offset + sizeof(inotify_event) <= static_cast<std::size_t>(count);) {
                inotify_event event{};
                std::memcpy(&event, buffer_.data() + offset, sizeof(inotify_event));
                const char* name = buffer_.data() + offset + sizeof(inotify_event);
                translate(event, std::string_view(name, ::strnlen(name, event.len)), pending);
                offset += sizeof(inotify_event) + event.len;
            }
        }
        forgetFoldersMovedAway();
        compactPaths();
    }

    // Drops every watch at once; the kernel frees them with the descriptor.
    void close() { inotify_.reset(); }

private:
    // Watches `folder` and the folders below it, depth first without recursion (trees can be deep).
    // With `reportContents`, every item found is reported: the folder is new, and what was created in
    // it before its watch existed would otherwise go unseen. False when `folder` itself is not watched.
    bool watchFolderTree(const std::string& folder, bool reportContents, EventBatch& pending) {
        std::vector<std::string> folders{folder};
        // A bind mount can show a folder inside itself; a watch met twice in one walk is not walked again.
        const std::uint32_t walk = ++walks_;
        bool folderWatched = false;
        bool isTop = true;
        while (!folders.empty()) {
            const std::string current = std::move(folders.back());
            folders.pop_back();
            const int watch = ::inotify_add_watch(inotify_.get(), current.c_str(), watchMask);
            const bool wasTop = std::exchange(isTop, false);
            if (watch < 0) {
                // Without a watch, changes below this folder would be missed silently: ask for a scan.
                // The folders left in this walk would fail alike, and one scan covers them all.
                // Other failures mean the folder went away or cannot be read; its parent reports that.
                if (errno == ENOSPC) {
                    watchLimitReached_ = true;
                    pending.add(folder, FileSystemEventFlags::mustScanSubdirectories |
                                            FileSystemEventFlags::itemIsDirectory);
                    break;
                }
                continue;
            }
            folderWatched = folderWatched || wasTop;
            WatchedFolder& watched = folderAdding(watch);
            if (std::exchange(watched.walk, walk) == walk || !recordWatch(watch, watched, current)) {
                continue;
            }
            listFolder(current, reportContents, pending, folders);
        }
        return folderWatched;
    }

    // True when `folder` lies below a root whose nested repositories are left unwatched.
    bool skipsNestedRepositoryAt(const std::string& folder) const {
        return std::any_of(rootsSkippingNestedRepositories_.begin(), rootsSkippingNestedRepositories_.end(),
                           [&](const std::string& root) {
                               return folder.size() > root.size() + 1 &&
                                      folder.compare(0, root.size(), root) == 0 && folder[root.size()] == '/';
                           });
    }

    // Records that `watch` is on `path`; false when it was there already, together with the folders
    // below it. The kernel gives a folder that is watched already its old watch: after a move, the
    // watch (and those of the folders below) is re-pointed at the new path.
    bool recordWatch(int watch, WatchedFolder& watched, const std::string& path) {
        if (!watched.path.empty()) {
            if (watched.path == path) {
                return false;
            }
            eraseFromIndex(watched);
            paths_.release(watched.path);
        }
        watched.path = paths_.add(path);
        // The path's former watch (a folder moved away and another put in its place) keeps its path
        // until its own report comes, but is no longer found by it.
        if (const auto [entry, inserted] = watchByPath_.insert(&watched); !inserted) {
            watchByPath_.insert(watchByPath_.erase(entry), &watched);
        }
        watched.watch = watch;
        return true;
    }

    // Whether an item's status changed at or after the time the walk reports changes from.
    bool changedSince(const struct stat& status) const {
        const timespec& since = *changedSince_;
        return status.st_ctim.tv_sec > since.tv_sec ||
               (status.st_ctim.tv_sec == since.tv_sec && status.st_ctim.tv_nsec >= since.tv_nsec);
    }

    void listFolder(const std::string& folder, bool reportContents, EventBatch& pending,
                    std::vector<std::string>& folders) {
        FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!descriptor.isOpen()) {
            return;
        }
        // A folder reported whole reports its items anyway. Otherwise an entry added, removed or renamed
        // since then changed the folder's own status; the items themselves are looked at below.
        const bool looksAtChanges = changedSince_ && !reportContents;
        if (looksAtChanges) {
            struct stat status {};
            if (::fstat(descriptor.get(), &status) == 0 && changedSince(status)) {
                pending.add(folder, FileSystemEventFlags::itemIsDirectory);
            }
        }
        DIR* const stream = ::fdopendir(descriptor.get());
        if (stream == nullptr) {
            return;
        }
        // The stream owns the descriptor from here on.
        const int folderDescriptor = descriptor.release();
        const std::size_t firstSubfolder = folders.size();
        bool holdsRepository = false;
        while (const dirent* entry = ::readdir(stream)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            bool isFolder = entry->d_type == DT_DIR;
            struct stat status {};
            bool hasStatus = false;
            if (entry->d_type == DT_UNKNOWN) {
                hasStatus = ::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
                isFolder = hasStatus && S_ISDIR(status.st_mode);
            }
            holdsRepository = holdsRepository || name == ".git";
            std::string path = joinPath(folder, name);
            if (reportContents) {
                pending.add(path,
                            isFolder ? FileSystemEventFlags::itemIsDirectory : FileSystemEventFlags::none);
            } else if (looksAtChanges && !isFolder) {
                // A folder is looked at when it is walked (a folder left unwalked is reported by its
                // parent only for entries added or removed in it).
                if (!hasStatus) {
                    hasStatus = ::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
                }
                if (hasStatus && changedSince(status)) {
                    pending.add(path, FileSystemEventFlags::none);
                }
            }
            if (isFolder && !unwalkedFolders_.contains(path)) {
                folders.push_back(std::move(path));
            }
        }
        ::closedir(stream);
        if (holdsRepository && skipsNestedRepositoryAt(folder)) {
            folders.resize(firstSubfolder);
            nestedRepositories_.insert(folder);
        }
    }

    void translate(const inotify_event& event, std::string_view name, EventBatch& pending) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            pending.add(roots_.front(),
                        FileSystemEventFlags::mustScanSubdirectories | FileSystemEventFlags::kernelDropped);
            return;
        }
        const WatchedFolder* const watched = folderOf(event.wd);
        if (watched == nullptr) {
            return; // a watch already given up; its last reports still drain
        }
        const std::string folder(watched->path);
        const auto root = rootByWatch_.find(event.wd);
        const bool isRoot = root != rootByWatch_.end();
        if ((event.mask & IN_IGNORED) != 0) {
            if (isRoot) {
                pending.add(root->second,
                            FileSystemEventFlags::rootChanged | FileSystemEventFlags::itemIsDirectory);
            }
            forgetWatch(event.wd);
            return;
        }
        if ((event.mask & IN_UNMOUNT) != 0) {
            pending.add(folder, FileSystemEventFlags::unmount | FileSystemEventFlags::itemIsDirectory);
            return;
        }
        if (name.empty()) {
            // A report about the watched folder itself. Its parent's watch reports it by name, except
            // for a root.
            if (isRoot) {
                const bool gone = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
                pending.add(root->second,
                            FileSystemEventFlags::itemIsDirectory |
                                (gone ? FileSystemEventFlags::rootChanged : FileSystemEventFlags::none));
            }
            return;
        }
        const std::string path = joinPath(folder, name);
        const bool isFolder = (event.mask & IN_ISDIR) != 0;
        pending.add(path, isFolder ? FileSystemEventFlags::itemIsDirectory : FileSystemEventFlags::none);
        if (name == ".git" && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
            skipsNestedRepositoryAt(folder)) {
            // The folder became the top of another repository: stop watching inside it.
            nestedRepositories_.insert(folder);
            removeWatches(watchesAt(folder, false), walks_);
            return;
        }
        if (!isFolder) {
            return;
        }
        if ((event.mask & IN_MOVED_FROM) != 0) {
            foldersMovedAway_[event.cookie] = {.watches = watchesAt(path, true), .walk = walks_};
        }
        if ((event.mask & IN_MOVED_TO) != 0) {
            foldersMovedAway_.erase(event.cookie);
        }
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && !unwalkedFolders_.contains(path) &&
            !nestedRepositories_.contains(folder)) {
            watchFolderTree(path, true, pending);
        }
    }

    // Paths given up (folders deleted, moved or left) leave gaps in the store; once the gaps outweigh
    // the paths in use, those are copied to a new store. The index's order stays as it is.
    void compactPaths() {
        if (!paths_.wantsCopying()) {
            return;
        }
        PathStore copied;
        for (WatchedFolder& watched : folders_) {
            if (!watched.path.empty()) {
                watched.path = copied.add(watched.path);
            }
        }
        paths_ = std::move(copied);
    }

    // A folder moved out of the tree keeps its watches, which would go on reporting its old paths. A
    // folder moved within the tree was re-pointed when its new name was reported, so nothing of it is
    // left under the old path. Its watches are the ones it had when it left: a folder made under the
    // same name since has watches of its own.
    void forgetFoldersMovedAway() {
        for (const auto& [cookie, movedAway] : foldersMovedAway_) {
            removeWatches(movedAway.watches, movedAway.walk);
        }
        foldersMovedAway_.clear();
    }

    // The watches below `folder`, and with `includingFolder` the one on it.
    std::vector<int> watchesAt(const std::string& folder, bool includingFolder) const {
        const std::string below = folder + '/';
        std::vector<int> watches;
        if (const auto exact = watchAt(folder); includingFolder && exact) {
            watches.push_back(*exact);
        }
        for (auto entry = watchByPath_.lower_bound(std::string_view(below));
             entry != watchByPath_.end() && (*entry)->path.starts_with(below); ++entry) {
            watches.push_back((*entry)->watch);
        }
        return watches;
    }

    // Removes those of `watches` that no walk after walk `lastWalk` met (a walk since re-pointed them).
    void removeWatches(const std::vector<int>& watches, std::uint32_t lastWalk) {
        for (const int watch : watches) {
            const WatchedFolder* const watched = folderOf(watch);
            // A root moved away reports that itself and keeps its watch.
            if (watched != nullptr && watched->walk <= lastWalk && !rootByWatch_.contains(watch)) {
                ::inotify_rm_watch(inotify_.get(), watch);
                forgetWatch(watch);
            }
        }
    }

    void forgetWatch(int watch) {
        if (WatchedFolder* const watched = folderOf(watch)) {
            nestedRepositories_.erase(std::string(watched->path));
            eraseFromIndex(*watched);
            paths_.release(watched->path);
            *watched = WatchedFolder();
            const std::uint32_t slot = std::exchange(slotByWatch_[static_cast<std::size_t>(watch)], 0) - 1;
            freeSlots_.push_back(slot);
        }
        rootByWatch_.erase(watch);
    }

    // The folder `watch` is on, or none.
    WatchedFolder* folderOf(int watch) {
        const auto index = static_cast<std::size_t>(watch);
        if (watch < 0 || index >= slotByWatch_.size() || slotByWatch_[index] == 0) {
            return nullptr;
        }
        return &folders_[slotByWatch_[index] - 1];
    }

    // The folder `watch` is on, made without a path when the watch is new.
    WatchedFolder& folderAdding(int watch) {
        const auto index = static_cast<std::size_t>(watch);
        if (index >= slotByWatch_.size()) {
            slotByWatch_.resize(index + 1, 0);
        }
        std::uint32_t& slot = slotByWatch_[index];
        if (slot == 0) {
            if (freeSlots_.empty()) {
                folders_.emplace_back();
                slot = static_cast<std::uint32_t>(folders_.size());
            } else {
                slot = freeSlots_.back() + 1;
                freeSlots_.pop_back();
            }
        }
        return folders_[slot - 1];
    }

    // Takes `watched` out of the index by path, unless another watch has taken its path there since.
    void eraseFromIndex(const WatchedFolder& watched) {
        if (const auto entry = watchByPath_.find(watched.path);
            entry != watchByPath_.end() && *entry == &watched) {
            watchByPath_.erase(entry);
        }
    }

    // The watch the index finds for `path`.
    std::optional<int> watchAt(std::string_view path) const {
        const auto entry = watchByPath_.find(path);
        if (entry == watchByPath_.end()) {
            return std::nullopt;
        }
        return (*entry)->watch;
    }

    FileDescriptor inotify_;
    std::vector<std::string> roots_;
    // The watched folders, in slots reused once their watch is gone. A deque grows without moving its
    // elements, so the index below can point at them.
    std::deque<WatchedFolder> folders_;
    PathStore paths_;
    std::vector<std::uint32_t> freeSlots_;
    // By watch descriptor (the kernel numbers them upwards from 1): one more than the folder's slot, or
    // 0 for none.
    std::vector<std::uint32_t> slotByWatch_;
    // Sorted by path, so that the watches of a folder and everything below it are found together. Holds
    // one watch a path: a path recorded for a second watch is found as that watch's from then on.
    std::set<const WatchedFolder*, ByPath> watchByPath_;
    std::uint32_t walks_ = 0;
    std::unordered_map<int, std::string> rootByWatch_;
    // Folders reported as moved away in the current read, by move cookie, until their new name shows.
    struct MovedAway {
        std::vector<int> watches;
        std::uint32_t walk = 0;
    };
    std::unordered_map<std::uint32_t, MovedAway> foldersMovedAway_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    // Roots and excluded folders: never entered by a walk from above.
    std::unordered_set<std::string> unwalkedFolders_;
    std::vector<std::string> rootsSkippingNestedRepositories_;
    // Watched folders holding a ".git": the folders created in them are not watched.
    std::unordered_set<std::string> nestedRepositories_;
    bool watchLimitReached_ = false;
    // Set for a walk that also reports what changed since a moment before its watches existed.
    std::optional<timespec> changedSince_;
};

} // namespace file_system_events

struct FileSystemEventStream::State {
    enum class Phase { idle, running, stopped };

    std::vector<std::string> roots;
    std::vector<FileSystemEventRoot> rootRules;
    bool rootsResolved = true;
    std::chrono::steady_clock::duration latency;
    Callback callback;
    CaughtUpCallback caughtUp;
    std::optional<timespec> changedSince;

    std::mutex mutex;
    std::condition_variable exitedChanged;
    Phase phase = Phase::idle;
    std::thread thread;
    std::thread::id threadID;
    bool exited = false;
    // Tells the stream's thread to end; written once under `mutex`, read by that thread between
    // deliveries.
    std::atomic<bool> stopping = false;
    // The highest catch-up asked for; written under `mutex`, read by the stream's thread.
    std::atomic<std::uint64_t> catchUpAsked = 0;
    file_system_events::FileDescriptor wake;

    // Owned by the stream's thread once it runs.
    std::optional<file_system_events::WatchTree> tree;
    file_system_events::EventBatch pending;
    std::uint64_t catchUpAnswered = 0;

    void run();
    void catchUpIfAsked(std::optional<std::chrono::steady_clock::time_point>& lastDelivery);
    void deliverOrWait(std::optional<std::chrono::steady_clock::time_point>& lastDelivery, int& timeout);
};

namespace {

std::vector<FileSystemEventRoot> plainRoots(const std::vector<std::string>& rootPaths) {
    std::vector<FileSystemEventRoot> roots;
    for (const auto& path : rootPaths) {
        roots.push_back({.path = path, .excludedSubpaths = {}});
    }
    return roots;
}

} // namespace

FileSystemEventStream::FileSystemEventStream(const std::vector<std::string>& rootPaths,
                                             std::chrono::duration<double> latency, Callback callback)
    : FileSystemEventStream(plainRoots(rootPaths), latency, std::move(callback)) {}

FileSystemEventStream::FileSystemEventStream(const std::vector<FileSystemEventRoot>& roots,
                                             std::chrono::duration<double> latency, Callback callback)
    : state_(std::make_shared<State>()) {
    for (const auto& root : roots) {
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::canonical(root.path, error);
        if (error) {
            state_->rootsResolved = false;
            state_->roots.push_back(root.path);
        } else {
            state_->roots.push_back(canonical.native());
        }
        state_->rootRules.push_back(root);
        state_->rootRules.back().path = state_->roots.back();
    }
    state_->latency = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::max(latency, std::chrono::duration<double>::zero()));
    state_->callback = std::move(callback);
}

FileSystemEventStream::~FileSystemEventStream() {
    stop();
    std::lock_guard lock(state_->mutex);
    // Only when destroyed by its own callback: the thread ends after the callback returns, and keeps
    // the state alive until then.
    if (state_->thread.joinable()) {
        state_->thread.detach();
    }
}

void FileSystemEventStream::reportChangesSince(std::chrono::system_clock::time_point since) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count();
    std::lock_guard lock(state_->mutex);
    state_->changedSince = timespec{.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000),
                                    .tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000)};
}

void FileSystemEventStream::onCaughtUp(CaughtUpCallback callback) {
    std::lock_guard lock(state_->mutex);
    state_->caughtUp = std::move(callback);
}

bool FileSystemEventStream::catchUp(std::uint64_t number) {
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    if (state.phase != State::Phase::running || state.stopping) {
        return false;
    }
    if (number > state.catchUpAsked) {
        state.catchUpAsked = number;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(state.wake.get(), &one, sizeof one);
    return true;
}

const std::vector<std::string>& FileSystemEventStream::rootPaths() const {
    return state_->roots;
}

bool FileSystemEventStream::start() {
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    if (state.phase != State::Phase::idle) {
        return state.phase == State::Phase::running;
    }
    state.phase = State::Phase::stopped;
    if (!state.rootsResolved || state.roots.empty()) {
        return false;
    }
    file_system_events::FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    file_system_events::FileDescriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!inotify.isOpen() || !wake.isOpen()) {
        return false;
    }
    file_system_events::WatchTree tree(std::move(inotify), state.rootRules, state.changedSince);
    file_system_events::EventBatch pending;
    for (const auto& root : state.roots) {
        if (!tree.addRoot(root, pending) || tree.watchLimitReached()) {
            return false;
        }
    }
    state.tree.emplace(std::move(tree));
    state.pending = std::move(pending);
    state.wake = std::move(wake);
    try {
        state.thread = std::thread([self = state_] { self->run(); });
    } catch (const std::system_error&) {
        state.tree.reset();
        return false;
    }
    state.threadID = state.thread.get_id();
    state.phase = State::Phase::running;
    return true;
}

void FileSystemEventStream::stop() {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    const bool wasRunning = state.phase == State::Phase::running;
    state.phase = State::Phase::stopped;
    if (state.threadID == std::thread::id()) {
        return; // never started
    }
    if (wasRunning) {
        state.stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(state.wake.get(), &one, sizeof one);
    }
    if (std::this_thread::get_id() == state.threadID) {
        return; // inside the callback: the thread sees `stopping` when it returns
    }
    state.exitedChanged.wait(lock, [&] { return state.exited; });
    if (state.thread.joinable()) {
        std::thread thread = std::move(state.thread);
        lock.unlock();
        thread.join();
    }
}

void FileSystemEventStream::State::run() {
    std::optional<std::chrono::steady_clock::time_point> lastDelivery;
    int timeout = 0; // events found while starting go out at once
    while (!stopping) {
        pollfd descriptors[] = {{.fd = tree->descriptor(), .events = POLLIN, .revents = 0},
                                {.fd = wake.get(), .events = POLLIN, .revents = 0}};
        const int ready = ::poll(descriptors, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (stopping) {
            break;
        }
        if ((descriptors[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake.get(), &count, sizeof count);
        }
        if ((descriptors[0].revents & POLLIN) != 0) {
            tree->readAvailable(pending);
        }
        catchUpIfAsked(lastDelivery);
        deliverOrWait(lastDelivery, timeout);
    }
    // Frees the watches now rather than whenever the last owner lets go of the state.
    tree->close();
    std::lock_guard lock(mutex);
    exited = true;
    exitedChanged.notify_all();
}

// Answers the catch-ups asked for since the last answer: the queue is read once the request is seen, so
// it holds every change made before the request, and what is pending goes out at once.
void FileSystemEventStream::State::catchUpIfAsked(
    std::optional<std::chrono::steady_clock::time_point>& lastDelivery) {
    const std::uint64_t asked = catchUpAsked;
    if (asked <= catchUpAnswered || stopping) {
        return;
    }
    tree->readAvailable(pending);
    if (!pending.empty()) {
        lastDelivery = std::chrono::steady_clock::now();
        const std::vector<FileSystemEvent> events = pending.take();
        callback(events);
    }
    catchUpAnswered = asked;
    if (caughtUp && !stopping) {
        caughtUp(asked);
    }
}

// Delivers the pending events when the last delivery is at least `latency` ago, else sets `timeout`
// (milliseconds, or -1 for none) to the end of that window.
void FileSystemEventStream::State::deliverOrWait(
    std::optional<std::chrono::steady_clock::time_point>& lastDelivery, int& timeout) {
    timeout = -1;
    if (pending.empty()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (lastDelivery && now < *lastDelivery + latency) {
        const auto remaining = *lastDelivery + latency - now;
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
        return;
    }
    if (stopping) {
        return;
    }
    lastDelivery = now;
    const std::vector<FileSystemEvent> events = pending.take();
    callback(events);
}

} // namespace vandrel
