/*
 * Supplies the descriptor-based operations on which working-tree reads and writes are built:
 * opening and walking folders, comparing file versions, bounded reading, copying metadata and
 * replacing files through temporary ones. Below the root, paths are resolved one component at a
 * time against a folder that is already open. Failures come back as a closed descriptor, an empty
 * optional, a result code or false, and callers often read the reason from errno, so cleanup puts
 * errno back. A temporary file is created, written, finished and installed in that order, and its
 * destructor removes the temporary name if it is left.
 */
#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"

#include "VandrelPlatform/Sha256.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace vandrel {

WorkingFileDescriptor::WorkingFileDescriptor(WorkingFileDescriptor&& other) noexcept
    : value_(std::exchange(other.value_, -1)) {}

WorkingFileDescriptor& WorkingFileDescriptor::operator=(WorkingFileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and lose it. Otherwise the old
    // descriptor is closed first, which is how walkParents lets go of each parent as it moves
    // down.
    if (this != &other) {
        (void)close();
        value_ = std::exchange(other.value_, -1);
    }
    return *this;
}

WorkingFileDescriptor::~WorkingFileDescriptor() {
    (void)close();
}

bool WorkingFileDescriptor::close() noexcept {
    if (value_ < 0) {
        return true;
    }
    // A destructor may run between a failed call and the caller's look at errno, so the value is
    // put back. The member becomes -1 before the close, so a second call returns true and cannot
    // hit a number the system has since reused.
    const int saved = errno;
    const int result = ::close(std::exchange(value_, -1));
    errno = saved;
    return result == 0;
}

WorkingFileStatus WorkingFileStatus::of(const struct stat& status) noexcept {
    // dev_t is unsigned 64-bit here; the version keeps it as the same bits in a signed field.
    return {.device = static_cast<std::int64_t>(status.st_dev),
            .inode = static_cast<std::uint64_t>(status.st_ino),
            .mode = static_cast<std::uint32_t>(status.st_mode),
            .linkCount = static_cast<std::uint64_t>(status.st_nlink),
            .size = static_cast<std::int64_t>(status.st_size),
            .modificationSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
            .modificationNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec),
            .changeSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec),
            .changeNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

bool WorkingFileStatus::sameVersion(const WorkingFileStatus& other) const noexcept {
    WorkingFileStatus linked = other;
    linked.linkCount = linkCount;
    return *this == linked;
}

// Joins eight decimal numbers and leaves out linkCount, which sameVersion ignores too. The mode is
// decimal as well: 0100644 appears as 33188.
std::string WorkingFileStatus::identityText() const {
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(mode) + ":" +
           std::to_string(size) + ":" + std::to_string(modificationSeconds) + ":" +
           std::to_string(modificationNanoseconds) + ":" + std::to_string(changeSeconds) + ":" +
           std::to_string(changeNanoseconds);
}

std::string WorkingFileStatus::gitModeText() const {
    if (isRegularFile()) {
        // Only the owner's execute bit decides: permissions 0744 give "100755", while 0654 gives
        // "100644".
        return (mode & S_IXUSR) != 0 ? "100755" : "100644";
    }
    std::array<char, 16> octal{};
    const int length = std::snprintf(octal.data(), octal.size(), "%o", static_cast<unsigned>(mode & 0xFFFFU));
    return std::string(octal.data(), static_cast<std::size_t>(length));
}

ConflictFileVersion WorkingFileStatus::version(std::string checksum) const {
    return {.device = device,
            .inode = inode,
            .mode = static_cast<std::uint16_t>(mode),
            .modificationSeconds = modificationSeconds,
            .modificationNanoseconds = modificationNanoseconds,
            .changeSeconds = changeSeconds,
            .changeNanoseconds = changeNanoseconds,
            .checksum = std::move(checksum)};
}

// Splits at each "/" and refuses empty components, which rules out a leading, doubled or trailing
// slash and the empty path. "a/b.txt" gives "a" and "b.txt", while "/a", "a//b", "a/" and "a/../b"
// give nothing. A returned vector therefore has at least one component, so callers can use back().
std::optional<std::vector<std::string>> WorkingFileAccess::safeComponents(std::string_view pathBytes) {
    // The components are later passed as C strings, where a NUL byte would cut the name short and
    // address a different entry.
    if (pathBytes.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> components;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = pathBytes.find('/', start);
        const std::string_view component =
            pathBytes.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component.empty() || component == "." || component == "..") {
            return std::nullopt;
        }
        components.emplace_back(component);
        if (slash == std::string_view::npos) {
            return components;
        }
        start = slash + 1;
    }
}

WorkingFileDescriptor WorkingFileAccess::openRoot(const FileURL& repositoryURL) {
    // Links in the path to the root, the root itself included, are resolved here, before the
    // folder is opened. realpath allocates its result with malloc, hence the deleter.
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(repositoryURL.path().c_str(), nullptr), &std::free);
    if (!resolved) {
        return WorkingFileDescriptor();
    }
    return openDirectory(resolved.get());
}

WorkingFileDescriptor WorkingFileAccess::openDirectory(const std::string& path) {
    // A trailing "/" would make the kernel follow a final symbolic link.
    std::string exact = path;
    while (exact.size() > 1 && exact.back() == '/') {
        exact.pop_back();
    }
    return WorkingFileDescriptor(::open(exact.c_str(), directoryFlags));
}

WorkingFileDescriptor WorkingFileAccess::openDirectoryAt(int directory, const std::string& name) {
    return WorkingFileDescriptor(::openat(directory, name.c_str(), directoryFlags));
}

WorkingFileDescriptor WorkingFileAccess::openFileAt(int directory, const std::string& name) {
    return WorkingFileDescriptor(::openat(directory, name.c_str(), fileFlags));
}

WorkingFileAccess::ParentWalk WorkingFileAccess::walkParents(WorkingFileDescriptor root,
                                                             const std::vector<std::string>& components) {
    ParentWalk walk;
    walk.directory = std::move(root);
    // Stops before the last component: for "a", "b", "c" it opens "a" and "b", and for a single
    // component the result is the root itself.
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        WorkingFileDescriptor next = openDirectoryAt(walk.directory.get(), components[index]);
        if (!next.isOpen()) {
            // `directory` still refers to the last folder that opened, so callers can inspect the
            // failed component in it. errno is copied at once because later calls can change it.
            walk.failedComponent = index;
            walk.error = errno;
            return walk;
        }
        walk.directory = std::move(next);
    }
    return walk;
}

// Describes the open file itself, whatever its name refers to by now, while statusAt describes
// what the name refers to. Comparing the two reveals a replaced file.
std::optional<WorkingFileStatus> WorkingFileAccess::status(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    return WorkingFileStatus::of(status);
}

std::optional<std::vector<std::string>> WorkingFileAccess::entryNames(int directory) {
    // The listing reads through a descriptor of its own, which closing the listing closes.
    const int listed = ::openat(directory, ".", directoryFlags);
    // Opening "." gives a fresh read position. A duplicate would share the position of
    // `directory`, and a second listing of one folder, as removeFolder makes, would start at the
    // end. fdopendir takes over `listed` only when it succeeds, so after a failure it is closed by
    // hand.
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared first and read before closedir can change it.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    const bool complete = errno == 0;
    ::closedir(listing);
    return complete ? std::optional(std::move(names)) : std::nullopt;
}

std::optional<WorkingFileStatus> WorkingFileAccess::statusAt(int directory, const std::string& name) {
    struct stat status {};
    // Without this flag the status would be that of a link's target, and links would pass for the
    // files or folders they point to.
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return WorkingFileStatus::of(status);
}

namespace {

// The reads of readToEnd, into a vector of bytes or a text alike.
template <class Bytes>
WorkingFileAccess::ReadResult readToEndInto(int descriptor, std::size_t chunkBytes, std::size_t limitBytes,
                                            Bytes& bytes, const std::function<void()>& checkpoint) {
    using ReadResult = WorkingFileAccess::ReadResult;
    // The bytes are read into the room `bytes` already has (its callers reserve the size the file
    // had), so reading a small file allocates and clears no chunk; only where that room is used up,
    // as for the read that meets the end, does a small buffer on the stack take the read.
    std::array<std::uint8_t, 4'096> overflow;
    // An empty function means no checkpoint. One that throws ends the read by leaving this
    // function, here or after a read.
    if (checkpoint) {
        checkpoint();
    }
    while (true) {
        const std::size_t held = bytes.size();
        // Reads go straight into spare capacity, at most one chunk at a time. With a capacity of
        // 100,000 bytes and chunks of 65,536, full reads take 65,536 and then 34,464 bytes; after
        // that no room is left, and the next read goes into `overflow` and finds the end.
        const std::size_t room = std::min(chunkBytes, bytes.capacity() - held);
        void* target = overflow.data();
        std::size_t wanted = std::min(chunkBytes, overflow.size());
        if (room > 0) {
            bytes.resize(held + room);
            target = bytes.data() + held;
            wanted = room;
        }
        const ssize_t count = ::read(descriptor, target, wanted);
        const int error = errno;
        if (target != overflow.data()) {
            bytes.resize(held + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
        }
        if (count < 0) {
            if (error == EINTR) {
                if (checkpoint) {
                    checkpoint();
                }
                continue;
            }
            return ReadResult::failed;
        }
        if (count == 0) {
            return ReadResult::complete;
        }
        // Content of exactly `limitBytes` is accepted. Beyond that the last chunk is dropped,
        // while the bytes of earlier reads stay in `bytes`.
        if (held + static_cast<std::size_t>(count) > limitBytes) {
            bytes.resize(held);
            return ReadResult::exceedsLimit;
        }
        if (target == overflow.data()) {
            bytes.insert(bytes.end(), overflow.begin(), overflow.begin() + count);
        }
        if (checkpoint) {
            checkpoint();
        }
    }
}

} // namespace

WorkingFileAccess::ReadResult WorkingFileAccess::readToEnd(int descriptor, std::size_t chunkBytes,
                                                           std::size_t limitBytes,
                                                           std::vector<std::uint8_t>& bytes,
                                                           const std::function<void()>& checkpoint) {
    return readToEndInto(descriptor, chunkBytes, limitBytes, bytes, checkpoint);
}

WorkingFileAccess::ReadResult WorkingFileAccess::readToEnd(int descriptor, std::size_t chunkBytes,
                                                           std::size_t limitBytes, std::string& bytes,
                                                           const std::function<void()>& checkpoint) {
    return readToEndInto(descriptor, chunkBytes, limitBytes, bytes, checkpoint);
}

namespace {

constexpr const char* accessControlListAttribute = "system.posix_acl_access";

// The value of one extended attribute; no value with errno set when it cannot be read.
std::optional<std::vector<char>> extendedAttribute(int descriptor, const char* name) {
    while (true) {
        // A call without a buffer returns the size; the second call fetches the value and fails
        // with ERANGE if it has outgrown that size.
        const ssize_t size = ::fgetxattr(descriptor, name, nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t read = ::fgetxattr(descriptor, name, value.data(), value.size());
        if (read >= 0) {
            value.resize(static_cast<std::size_t>(read));
            return value;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        // It grew between the two calls; ask again.
    }
}

std::optional<std::vector<char>> extendedAttributeNames(int descriptor) {
    while (true) {
        const ssize_t size = ::flistxattr(descriptor, nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t read = ::flistxattr(descriptor, names.data(), names.size());
        if (read >= 0) {
            names.resize(static_cast<std::size_t>(read));
            return names;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
}

bool copyUserAttributes(int from, int to) {
    const std::optional<std::vector<char>> names = extendedAttributeNames(from);
    if (!names) {
        // A file system without extended attributes has none to keep.
        return errno == ENOTSUP;
    }
    // The list is a run of NUL-terminated names. For "user.a" and "user.bc" the starts are 0 and
    // 7, and the loop ends at 15.
    std::size_t start = 0;
    while (start < names->size()) {
        const std::string name(names->data() + start);
        start += name.size() + 1;
        if (!name.starts_with("user.")) {
            continue;
        }
        const std::optional<std::vector<char>> value = extendedAttribute(from, name.c_str());
        if (!value) {
            if (errno == ENODATA) {
                continue; // removed since it was listed
            }
            return false;
        }
        if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

bool copyAccessControlList(int from, int to) {
    const std::optional<std::vector<char>> acl = extendedAttribute(from, accessControlListAttribute);
    if (!acl) {
        // No list beyond the permission bits, or a file system that keeps none.
        return errno == ENODATA || errno == ENOTSUP;
    }
    return ::fsetxattr(to, accessControlListAttribute, acl->data(), acl->size(), 0) == 0;
}

} // namespace

bool WorkingFileAccess::copyMetadata(int from, int to) {
    if (!copyUserAttributes(from, to) || !copyAccessControlList(from, to)) {
        return false;
    }
    struct stat source {};
    struct stat target {};
    if (::fstat(from, &source) != 0 || ::fstat(to, &target) != 0) {
        return false;
    }
    // Ownership is changed only where it differs. fchown can clear the set-user-ID and
    // set-group-ID bits, so a mode set earlier may not survive it.
    if (source.st_uid != target.st_uid || source.st_gid != target.st_gid) {
        return ::fchown(to, source.st_uid, source.st_gid) == 0;
    }
    return true;
}

std::string WorkingFileAccess::checksum(std::span<const std::uint8_t> bytes) {
    return sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// O_EXCL makes a taken name fail, even a dangling link, so no existing file is opened. Mode 0600
// limits access to the owner until `finish` sets the final permissions. `directory` is only
// borrowed and must stay open until the object is destroyed.
std::optional<TemporaryWorkingFile> TemporaryWorkingFile::create(int directory, std::string_view prefix) {
    std::string name = std::string(prefix) + UUID::random().text();
    WorkingFileDescriptor file(
        ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen()) {
        return std::nullopt;
    }
    return TemporaryWorkingFile(directory, std::move(name), std::move(file));
}

TemporaryWorkingFile::TemporaryWorkingFile(int directory, std::string name, WorkingFileDescriptor file)
    : directory_(directory), name_(std::move(name)), file_(std::move(file)) {}

// The source's directory becomes -1, which tells its destructor not to remove the file that now
// belongs to this object.
TemporaryWorkingFile::TemporaryWorkingFile(TemporaryWorkingFile&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)), name_(std::move(other.name_)),
      file_(std::move(other.file_)) {}

TemporaryWorkingFile::~TemporaryWorkingFile() {
    if (directory_ < 0) {
        return;
    }
    (void)file_.close();
    // After an install the name is gone and this finds nothing.
    const int saved = errno;
    ::unlinkat(directory_, name_.c_str(), 0);
    // Keeps the reason of a failed install readable after the object is gone.
    errno = saved;
}

bool TemporaryWorkingFile::writeAll(std::span<const std::uint8_t> bytes) {
    // write may accept fewer bytes than offered: after 4 of 10, the remaining 6 are offered next.
    // An empty input succeeds without a call.
    while (!bytes.empty()) {
        const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool TemporaryWorkingFile::finish(mode_t permissions) {
    // fchmod is not narrowed by the umask, unlike the mode given to openat. The flush belongs
    // before the install, so that the final name is not given to content still waiting to reach
    // the disk.
    return ::fchmod(file_.get(), permissions) == 0 && ::fsync(file_.get()) == 0;
}

bool TemporaryWorkingFile::installReplacing(const std::string& name) {
    // The rename swaps the entry in one step, so the name refers to either the old entry or the
    // new one. A link at `name` is itself replaced, not its target.
    return ::renameat(directory_, name_.c_str(), directory_, name.c_str()) == 0;
}

bool TemporaryWorkingFile::installExclusively(const std::string& name) {
    // A taken name makes this fail with EEXIST and leaves the existing entry alone.
    if (::renameat2(directory_, name_.c_str(), directory_, name.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the no-replace rename: a hard link is just as exclusive, and the
    // temporary name it leaves behind is removed when this ends.
    return ::linkat(directory_, name_.c_str(), directory_, name.c_str(), 0) == 0;
}

} // namespace vandrel
