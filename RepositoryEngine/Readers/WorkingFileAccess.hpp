#pragma once

// The shared ground of every reader and writer of working files: descriptors opened one path component
// at a time so that no symbolic link below the repository root is followed, a file's status taken
// before and after its bytes so that a read proves it saw one version, and a private temporary file
// that replaces its target in one rename. Nothing here throws (only a caller's read checkpoint may);
// each caller turns failures into its own sentences.

#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace vandrel {

// An open file descriptor, closed when this ends.
class [[nodiscard]] WorkingFileDescriptor {
public:
    WorkingFileDescriptor() noexcept = default;
    explicit WorkingFileDescriptor(int value) noexcept : value_(value) {}
    WorkingFileDescriptor(const WorkingFileDescriptor&) = delete;
    WorkingFileDescriptor& operator=(const WorkingFileDescriptor&) = delete;
    WorkingFileDescriptor(WorkingFileDescriptor&& other) noexcept;
    WorkingFileDescriptor& operator=(WorkingFileDescriptor&& other) noexcept;
    ~WorkingFileDescriptor();

    int get() const noexcept { return value_; }
    bool isOpen() const noexcept { return value_ >= 0; }
    // Closes now; false when close reports an error.
    bool close() noexcept;

private:
    int value_ = -1;
};

// What identifies one state of a file in the status record: any rewrite of the file changes at least
// one field, even when it restores the times (the status-change time cannot be set back).
struct WorkingFileStatus {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint64_t linkCount = 0;
    std::int64_t size = 0;
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;

    static WorkingFileStatus of(const struct stat& status) noexcept;

    bool isRegularFile() const noexcept { return S_ISREG(mode); }
    // Equal in everything but the number of links: another link added elsewhere is no new version.
    bool sameVersion(const WorkingFileStatus& other) const noexcept;
    // The eight decimal numbers of sameVersion joined by ":" (device, inode, mode word, size, then the
    // modification and status-change times), for readers that hand the identity on as text.
    std::string identityText() const;
    // Git's form of the entry's mode: "100755" or "100644" for a regular file by its owner-execute
    // bit, otherwise the whole mode word in octal.
    std::string gitModeText() const;
    // The version of the file whose bytes hash to `checksum`.
    ConflictFileVersion version(std::string checksum) const;

    friend bool operator==(const WorkingFileStatus&, const WorkingFileStatus&) = default;
};

struct WorkingFileAccess {
    // Directories: a final symbolic link is refused, and anything that is no directory.
    static constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // A working file: a FIFO opened this way never blocks, and a symbolic link is refused.
    static constexpr int fileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

    // The "/"-separated components of a repository-relative path; no value when the path holds a NUL
    // byte or any component is empty, "." or "..". The bytes are never decoded.
    static std::optional<std::vector<std::string>> safeComponents(std::string_view pathBytes);

    // The repository root with the links in its URL resolved (where the repository lives is the user's
    // choice; nothing below it is followed). Closed descriptor, errno set, on failure.
    static WorkingFileDescriptor openRoot(const FileURL& repositoryURL);
    // A directory exactly at `path`, no link resolved.
    static WorkingFileDescriptor openDirectory(const std::string& path);
    static WorkingFileDescriptor openDirectoryAt(int directory, const std::string& name);
    static WorkingFileDescriptor openFileAt(int directory, const std::string& name);

    // Where a walk from the root to the directory of a path's last component ended.
    struct ParentWalk {
        // The last component's directory when every parent opened; otherwise the directory holding the
        // component that failed.
        WorkingFileDescriptor directory;
        // The component that could not be opened as a directory, and the error of that open.
        std::optional<std::size_t> failedComponent;
        int error = 0;
    };
    // Opens every component but the last below `root`, as directories, each without following a link.
    // At most two directories are open at any moment.
    static ParentWalk walkParents(WorkingFileDescriptor root, const std::vector<std::string>& components);

    static std::optional<WorkingFileStatus> status(int descriptor);
    // The status of the entry itself, a symbolic link included.
    static std::optional<WorkingFileStatus> statusAt(int directory, const std::string& name);
    // The names of the entries of an open directory but "." and "..", in the order the system lists
    // them; nothing when it cannot be listed. The descriptor stays open and its position is not used.
    static std::optional<std::vector<std::string>> entryNames(int directory);

    enum class ReadResult { complete, failed, exceedsLimit };
    // Reads to the end of the file in chunks of `chunkBytes`, repeating reads that a signal
    // interrupted. A chunk that would take `bytes` over `limitBytes` is not kept. `checkpoint` runs
    // before the first read, after an interrupted read and after every chunk; it may throw to stop.
    static ReadResult readToEnd(int descriptor, std::size_t chunkBytes, std::size_t limitBytes,
                                std::vector<std::uint8_t>& bytes,
                                const std::function<void()>& checkpoint = {});
    // The same into text, for a reader whose result is text: no copy of a large file is made.
    static ReadResult readToEnd(int descriptor, std::size_t chunkBytes, std::size_t limitBytes,
                                std::string& bytes, const std::function<void()>& checkpoint = {});

    // Carries what a replacement must keep of the file it replaces onto `to`: the "user." extended
    // attributes, the POSIX access control list and, when they differ, owner and group. The permission
    // bits are left to the caller. False when the kernel refuses any of it: nothing is dropped quietly.
    static bool copyMetadata(int from, int to);

    // The lower-case hexadecimal SHA-256 of the bytes.
    static std::string checksum(std::span<const std::uint8_t> bytes);
};

// A private file beside a working file, created exclusively with permissions 0600, that either
// replaces its target in one rename or is removed when this ends: no temporary name outlives it.
class [[nodiscard]] TemporaryWorkingFile {
public:
    // Creates `prefix` followed by a fresh upper-case UUID in `directory`, which must stay open for the
    // life of this object. No value, errno set, when it cannot be created.
    static std::optional<TemporaryWorkingFile> create(int directory, std::string_view prefix);

    TemporaryWorkingFile(TemporaryWorkingFile&& other) noexcept;
    TemporaryWorkingFile& operator=(TemporaryWorkingFile&&) = delete;
    TemporaryWorkingFile(const TemporaryWorkingFile&) = delete;
    TemporaryWorkingFile& operator=(const TemporaryWorkingFile&) = delete;
    ~TemporaryWorkingFile();

    int descriptor() const noexcept { return file_.get(); }
    const std::string& name() const noexcept { return name_; }

    // Writes every byte, repeating interrupted and short writes; false when a write fails or writes
    // nothing. Empty bytes write nothing.
    bool writeAll(std::span<const std::uint8_t> bytes);
    // Sets the permission bits exactly (no umask applies) and flushes the file to stable storage.
    bool finish(mode_t permissions);
    // Renames onto `name` in the same directory, replacing what is there.
    bool installReplacing(const std::string& name);
    // Renames onto `name` only while nothing has that name; a file created there meanwhile stays.
    bool installExclusively(const std::string& name);

private:
    TemporaryWorkingFile(int directory, std::string name, WorkingFileDescriptor file);

    int directory_;
    std::string name_;
    WorkingFileDescriptor file_;
};

} // namespace vandrel
