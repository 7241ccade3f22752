/*
 * Replaces files so that a reader sees the old content or the new, never a mix: bytes go to a
 * temporary file beside the target, which is then renamed over it. Where durability is asked for,
 * content is synced before the rename and the folder after it. A single file, a small set and a
 * large set differ in how they sync, and a two-step replacement lets the caller fill the temporary
 * file. Small owner types close descriptors and remove temporary files when a step throws.
 */
#include "VandrelPlatform/AtomicFile.hpp"

#include "VandrelPlatform/UUID.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

// The error number is passed by value, so the caller's errno is read before building the message
// can change it.
[[noreturn]] void fail(const char* step, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(std::string("Could not write the file atomically: ") + step, path,
                                            std::error_code(error, std::generic_category()));
}

// Sole owner of a descriptor; a copy would close the same number twice. A failed open may be
// passed in, and callers then check get() for a negative value.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return descriptor_; }

    // Closing reports the last write errors on some file systems (NFS), so its result counts.
    int close() noexcept {
        const int result = ::close(descriptor_);
        // Reset even when closing failed: Linux releases the number anyway, and a second close in
        // the destructor could hit a file that another thread has just opened.
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFileGuard() {
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

    void commit() noexcept { committed_ = true; }

private:
    std::filesystem::path path_;
    bool committed_ = false;
};

// Goes on until nothing is left, since write may take only part. Of 10 bytes it may accept 4; the
// view then drops those 4 and the next call offers 6. EINTR means that nothing was written, so the
// same bytes are offered again.
void writeAll(int descriptor, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// For library.json this gives .library.json.tmp- and a UUID follows. The cleanup of leftovers
// matches on the same prefix, so both depend on this one function.
std::string temporaryFilePrefix(const std::filesystem::path& fileName) {
    return std::string(".").append(fileName.string()).append(".tmp-");
}

// A bare file name has no parent, and an empty path could not be opened as a folder, so the
// current folder is named explicitly.
std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : ".";
}

// Hidden, and unique so that two writers of one file never share a temporary file.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
    const std::filesystem::path fileName = path.filename();
    if (fileName.empty() || fileName == "." || fileName == "..") {
        fail("no file name", path, EISDIR);
    }
    // In the target's own folder, because rename cannot move a file to another file system.
    return folderOf(path) / (temporaryFilePrefix(fileName) + UUID::random().text());
}

} // namespace

// Makes renames in the folder durable; syncing a file does not by itself cover its folder entry.
void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor folderDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderDescriptor.get() < 0) {
        fail("open folder", folder, errno);
    }
    // Some file systems cannot sync a folder at all (EINVAL); there the entries are as durable as they get.
    if (::fsync(folderDescriptor.get()) != 0 && errno != EINVAL) {
        fail("sync folder", folder, errno);
    }
}

// If the final folder sync throws, the new content is already in place. An earlier failure leaves
// the old file untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         AtomicWriteDurability durability) {
    const bool synced = durability == AtomicWriteDurability::synced;
    const std::filesystem::path temporaryPath = temporaryPathFor(path);
    const std::filesystem::path folder = folderOf(path);

    FileDescriptor file(
        ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777));
    if (file.get() < 0) {
        fail("create temporary file", temporaryPath, errno);
    }
    // Set up only after the exclusive create succeeded, so it cannot remove a file that this call
    // did not make.
    TemporaryFileGuard guard(temporaryPath);
    // open applies the umask: 0664 under a umask of 022 gives 0644. This sets the full mode.
    if (::fchmod(file.get(), mode & 07777) != 0) {
        fail("set mode", temporaryPath, errno);
    }
    writeAll(file.get(), bytes, temporaryPath);
    if (synced) {
        if (::fsync(file.get()) != 0) {
            fail("sync", temporaryPath, errno);
        }
    } else {
        // Started before the rename, so that a file system that writes data late has most likely
        // written it by the time the rename reaches the disk: a crash between the two could leave an
        // empty file in place of the old one.
        startWriteback(file.get());
    }
    // Closed by hand before the rename, so that a late write error still stops the replacement.
    if (file.close() != 0) {
        fail("close", temporaryPath, errno);
    }
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        fail("rename", path, errno);
    }
    guard.commit();
    if (synced) {
        syncFolder(folder);
    }
}

// Offset 0 with length 0 covers the file to its end. The call starts writing without waiting, and
// the result is dropped because this is only a hint.
void startWriteback(int descriptor) noexcept {
    (void)::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// The two spans run in parallel: paths[i] names descriptors[i] in an error. A failure does not
// stop the other files from being synced, and the failure with the lowest index is thrown, so the
// report does not depend on thread timing.
void syncFiles(std::span<const int> descriptors, std::span<const std::filesystem::path> paths) {
    // Beyond a few at once, a disk gains little.
    constexpr std::size_t maximumWorkers = 8;
    constexpr std::size_t filesPerWorker = 16;
    std::atomic<std::size_t> next = 0;
    std::mutex failureMutex;
    std::optional<std::pair<std::size_t, int>> failure;
    const auto work = [&] {
        // The atomic counter hands each index to exactly one thread.
        for (std::size_t index = next++; index < descriptors.size(); index = next++) {
            if (::fsync(descriptors[index]) != 0) {
                // Saved first, as taking the lock may change errno.
                const int error = errno;
                const std::lock_guard lock(failureMutex);
                if (!failure || index < failure->first) {
                    failure = std::pair(index, error);
                }
            }
        }
    };
    // One worker per 16 files, rounded up, at most 8, less one for the calling thread. 40 files
    // give 3 workers, so 2 helpers; 256 files give 7 helpers. With no files nothing is subtracted,
    // which would wrap the unsigned 0.
    const std::size_t helpers =
        std::min(maximumWorkers, (descriptors.size() + filesPerWorker - 1) / filesPerWorker) -
        (descriptors.empty() ? 0 : 1);
    {
        // The inner scope joins the threads at its end, so failure can be read below without the
        // lock.
        std::vector<std::jthread> workers;
        workers.reserve(helpers);
        for (std::size_t count = 0; count < helpers; ++count) {
            workers.emplace_back(work);
        }
        work();
    }
    if (failure) {
        throw std::filesystem::filesystem_error("Could not sync the file", paths[failure->first],
                                                std::error_code(failure->second, std::generic_category()));
    }
}

// Flushes the whole file system that holds the folder, including data of other programs. The
// folder path serves only the error message.
void syncFileSystem(int folderDescriptor, const std::filesystem::path& folder) {
    if (::syncfs(folderDescriptor) != 0) {
        fail("sync the file system", folder, errno);
    }
}

namespace {

// Many files: each written to its temporary file and closed, all made durable by one sync of the file
// system, then renamed into place; no descriptors stay open however many there are.
void writeManyFilesAtomically(const std::filesystem::path& folder, std::span<const FileToWrite> files,
                              mode_t mode) {
    const FileDescriptor folderDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderDescriptor.get() < 0) {
        fail("open folder", folder, errno);
    }
    std::vector<std::filesystem::path> temporaryPaths;
    // A deque, because the guards can be neither copied nor moved and a growing vector would need
    // that.
    std::deque<TemporaryFileGuard> guards;
    temporaryPaths.reserve(files.size());
    for (const FileToWrite& file : files) {
        const std::filesystem::path& temporaryPath =
            temporaryPaths.emplace_back(temporaryPathFor(folder / file.name));
        FileDescriptor descriptor(::open(temporaryPath.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777));
        if (descriptor.get() < 0) {
            fail("create temporary file", temporaryPath, errno);
        }
        guards.emplace_back(temporaryPath);
        if (::fchmod(descriptor.get(), mode & 07777) != 0) {
            fail("set mode", temporaryPath, errno);
        }
        writeAll(descriptor.get(), file.bytes, temporaryPath);
        startWriteback(descriptor.get());
        if (descriptor.close() != 0) {
            fail("close", temporaryPath, errno);
        }
    }
    // Has to come before the first rename, so that no target name points to content that is not
    // yet on disk.
    syncFileSystem(folderDescriptor.get(), folder);
    // Each file is replaced atomically, but not the set: if the third rename fails, the first two
    // files stay replaced and the guards remove the remaining temporary files.
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::filesystem::path path = folder / files[index].name;
        if (::rename(temporaryPaths[index].c_str(), path.c_str()) != 0) {
            fail("rename", path, errno);
        }
        guards[index].commit();
    }
    if (::fsync(folderDescriptor.get()) != 0 && errno != EINVAL) {
        fail("sync folder", folder, errno);
    }
}

} // namespace

void writeFilesAtomically(const std::filesystem::path& folder, std::span<const FileToWrite> files,
                          mode_t mode) {
    if (files.size() >= filesSyncedTogether) {
        writeManyFilesAtomically(folder, files, mode);
        return;
    }
    // Files are written and synced a group at a time, so that the descriptors held open stay few.
    constexpr std::size_t groupSize = 256;
    // 600 files, if still below the threshold above, go as groups of 256, 256 and 88. A failure in
    // a later group leaves the earlier groups replaced.
    for (std::size_t first = 0; first < files.size(); first += groupSize) {
        const std::span<const FileToWrite> group =
            files.subspan(first, std::min(groupSize, files.size() - first));
        std::vector<std::filesystem::path> temporaryPaths;
        std::deque<FileDescriptor> descriptors;
        std::deque<TemporaryFileGuard> guards;
        temporaryPaths.reserve(group.size());
        for (const FileToWrite& file : group) {
            const std::filesystem::path& temporaryPath =
                temporaryPaths.emplace_back(temporaryPathFor(folder / file.name));
            descriptors.emplace_back(::open(
                temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777));
            if (descriptors.back().get() < 0) {
                fail("create temporary file", temporaryPath, errno);
            }
            guards.emplace_back(temporaryPath);
            if (::fchmod(descriptors.back().get(), mode & 07777) != 0) {
                fail("set mode", temporaryPath, errno);
            }
            writeAll(descriptors.back().get(), file.bytes, temporaryPath);
            startWriteback(descriptors.back().get());
        }
        // Plain numbers for syncFiles; the deque still owns and closes them.
        std::vector<int> open;
        open.reserve(descriptors.size());
        for (const FileDescriptor& descriptor : descriptors) {
            open.push_back(descriptor.get());
        }
        syncFiles(open, temporaryPaths);
        // The whole group is closed before its first rename, so a close error leaves all targets
        // of this group as they were.
        for (std::size_t index = 0; index < group.size(); ++index) {
            if (descriptors[index].close() != 0) {
                fail("close", temporaryPaths[index], errno);
            }
        }
        for (std::size_t index = 0; index < group.size(); ++index) {
            const std::filesystem::path path = folder / group[index].name;
            if (::rename(temporaryPaths[index].c_str(), path.c_str()) != 0) {
                fail("rename", path, errno);
            }
            guards[index].commit();
        }
    }
    // One folder sync covers the renames of all groups.
    syncFolder(folder);
}

// Leaves an empty temporary file with the final mode, closed, to be filled through its path before
// commit(). path_ must be initialized before temporaryPath_, which is built from it.
AtomicFileReplacement::AtomicFileReplacement(std::filesystem::path path, mode_t mode)
    : path_(std::move(path)), temporaryPath_(temporaryPathFor(path_)), mode_(mode & 07777) {
    FileDescriptor file(
        ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_));
    if (file.get() < 0) {
        fail("create temporary file", temporaryPath_, errno);
    }
    // The destructor of the class does not run when its constructor throws, so this guard covers
    // the steps until the end; its commit() then passes the cleanup to the destructor.
    TemporaryFileGuard guard(temporaryPath_);
    // The umask may have narrowed the mode; nothing is in the file yet, so nothing was exposed.
    if (::fchmod(file.get(), mode_) != 0) {
        fail("set mode", temporaryPath_, errno);
    }
    if (file.close() != 0) {
        fail("close", temporaryPath_, errno);
    }
    guard.commit();
}

// Without a successful commit() the target stays as it was and the temporary file goes.
AtomicFileReplacement::~AtomicFileReplacement() {
    if (!committed_) {
        ::unlink(temporaryPath_.c_str());
    }
}

void AtomicFileReplacement::commit() {
    if (committed_) {
        return;
    }
    // The content came through other descriptors, but fsync flushes the file itself, whichever
    // descriptor wrote it. The mode is set again in case it changed since construction.
    FileDescriptor file(::open(temporaryPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        fail("open temporary file", temporaryPath_, errno);
    }
    if (::fchmod(file.get(), mode_) != 0) {
        fail("set mode", temporaryPath_, errno);
    }
    if (::fsync(file.get()) != 0) {
        fail("sync", temporaryPath_, errno);
    }
    if (file.close() != 0) {
        fail("close", temporaryPath_, errno);
    }
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        fail("rename", path_, errno);
    }
    // Set before the folder sync: the temporary name is gone after the rename, even if that sync
    // throws.
    committed_ = true;
    syncFolder(folderOf(path_));
}

// Matches by name alone and not by age, so it must not run while another writer is replacing the
// same file.
void removeLeftoverTemporaryFiles(const std::filesystem::path& path) noexcept {
    try {
        const std::string prefix = temporaryFilePrefix(path.filename());
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        std::error_code error;
        // With the error code, a folder that cannot be opened gives an empty loop.
        for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = item.path().filename().string();
            if (name.size() > prefix.size() && name.starts_with(prefix)) {
                ::unlink(item.path().c_str());
            }
        }
    } catch (...) {
        // Leftovers only cost space; failing to remove them must not stop the owner.
    }
}

} // namespace vandrel
