#include "RepositoryEngine/Readers/PreviewFileAccess.hpp"

#include "RepositoryEngine/Readers/FileReadError.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

constexpr std::string_view unsafePathMessage = "The image path is not a safe repository-relative path.";
constexpr std::string_view rootUnreadableMessage = "The repository directory could not be read.";
constexpr std::string_view parentUnreadableMessage = "An image parent directory could not be read safely.";
constexpr std::string_view notInspectableMessage = "The working image could not be inspected.";
constexpr std::string_view notOpenableMessage = "The working image could not be opened safely.";
constexpr std::string_view changedMessage =
    "The working image changed while loading. Refresh to review its current contents.";
constexpr std::string_view incompleteMessage = "The complete working image could not be read.";
constexpr std::string_view linkedParentMessage =
    "The image path contains a symbolic link or non-directory component.";
constexpr std::string_view notRegularMessage =
    "Only regular files can be previewed. Symbolic links are not followed.";
constexpr std::string_view tooLargeMessage = "The image exceeds the 20 MiB preview limit.";

constexpr std::size_t chunkBytes = 65'536;
constexpr auto maximumBytes = static_cast<std::size_t>(FilePreviewSnapshot::maximumImageBytes);

[[noreturn]] void fail(std::string_view message) {
    throw FileReadError(std::string(message));
}

class Descriptor {
public:
    explicit Descriptor(int value = -1) : value_(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = std::exchange(other.value_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const noexcept { return value_; }
    bool isOpen() const noexcept { return value_ >= 0; }

private:
    void reset() noexcept {
        if (value_ >= 0) {
            ::close(value_);
            value_ = -1;
        }
    }
    int value_;
};

// Device, inode, mode word, size, and the modification and status-change times: any rewrite changes it.
std::string statIdentity(const struct stat& status) {
    return std::to_string(static_cast<std::int64_t>(status.st_dev)) + ":" +
           std::to_string(static_cast<std::uint64_t>(status.st_ino)) + ":" +
           std::to_string(static_cast<std::uint32_t>(status.st_mode)) + ":" +
           std::to_string(static_cast<std::int64_t>(status.st_size)) + ":" +
           std::to_string(static_cast<std::int64_t>(status.st_mtim.tv_sec)) + ":" +
           std::to_string(static_cast<std::int64_t>(status.st_mtim.tv_nsec)) + ":" +
           std::to_string(static_cast<std::int64_t>(status.st_ctim.tv_sec)) + ":" +
           std::to_string(static_cast<std::int64_t>(status.st_ctim.tv_nsec));
}

std::string modeText(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return (status.st_mode & S_IXUSR) != 0 ? "100755" : "100644";
    }
    std::array<char, 16> octal{};
    const int length = std::snprintf(octal.data(), octal.size(), "%o", static_cast<unsigned>(status.st_mode));
    return std::string(octal.data(), static_cast<std::size_t>(length));
}

// The "/"-separated pieces; refuses anything that could name a place outside the path as written.
std::vector<std::string> safePieces(const std::string& bytes) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = bytes.find('/', start);
        pieces.push_back(bytes.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    const bool unsafe = bytes.find('\0') != std::string::npos;
    for (const std::string& piece : pieces) {
        if (unsafe || piece.empty() || piece == "." || piece == "..") {
            fail(unsafePathMessage);
        }
    }
    return pieces;
}

constexpr int directoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

PreviewFileAccess::Snapshot absentSnapshot() {
    return {.content = {FilePreviewContent::Absent{}}, .identity = "absent", .mode = std::nullopt};
}

PreviewFileAccess::Snapshot unavailableSnapshot(std::string_view reason, std::string identity,
                                                std::optional<std::string> mode) {
    return {.content = {FilePreviewContent::Unavailable{std::string(reason)}},
            .identity = std::move(identity),
            .mode = std::move(mode)};
}

} // namespace

PreviewFileAccess::Snapshot PreviewFileAccess::snapshot(const FileURL& repositoryURL,
                                                        const RepositoryPath& path, std::stop_token stop) {
    throwIfStopRequested(stop);
    const std::vector<std::string> pieces = safePieces(path.bytes);

    // Links above and at the root are the user's choice of where the repository lives; none below it
    // is followed.
    char* resolved = ::realpath(repositoryURL.path().c_str(), nullptr);
    if (resolved == nullptr) {
        fail(rootUnreadableMessage);
    }
    const std::string rootPath(resolved);
    std::free(resolved);
    Descriptor directory(::open(rootPath.c_str(), directoryFlags));
    if (!directory.isOpen()) {
        fail(rootUnreadableMessage);
    }

    for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
        Descriptor next(::openat(directory.get(), pieces[index].c_str(), directoryFlags));
        if (next.isOpen()) {
            directory = std::move(next);
            continue;
        }
        if (errno == ENOENT) {
            return absentSnapshot();
        }
        struct stat status {};
        if (::fstatat(directory.get(), pieces[index].c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(status.st_mode)) {
            fail(parentUnreadableMessage);
        }
        return unavailableSnapshot(linkedParentMessage, "parent:" + statIdentity(status), std::nullopt);
    }

    const std::string& name = pieces.back();
    struct stat inspected {};
    if (::fstatat(directory.get(), name.c_str(), &inspected, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return absentSnapshot();
        }
        fail(notInspectableMessage);
    }
    if (!S_ISREG(inspected.st_mode)) {
        // Nothing is opened, so a FIFO or a device is never read.
        return unavailableSnapshot(notRegularMessage, statIdentity(inspected), modeText(inspected));
    }
    if (static_cast<std::uint64_t>(inspected.st_size) > maximumBytes) {
        return unavailableSnapshot(tooLargeMessage, statIdentity(inspected), modeText(inspected));
    }

    Descriptor file(::openat(directory.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen()) {
        fail(notOpenableMessage);
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || statIdentity(opened) != statIdentity(inspected)) {
        fail(changedMessage);
    }

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(opened.st_size));
    std::vector<char> chunk(chunkBytes);
    throwIfStopRequested(stop);
    while (true) {
        const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) {
                throwIfStopRequested(stop);
                continue;
            }
            fail(incompleteMessage);
        }
        if (count == 0) {
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(count) > maximumBytes) {
            fail(changedMessage);
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(count));
        throwIfStopRequested(stop);
    }

    // The bytes belong to one version only when neither the name nor the open file moved meanwhile.
    struct stat named {};
    struct stat finished {};
    if (::fstatat(directory.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(file.get(), &finished) != 0 || statIdentity(finished) != statIdentity(opened) ||
        statIdentity(finished) != statIdentity(named) ||
        bytes.size() != static_cast<std::size_t>(finished.st_size)) {
        fail(changedMessage);
    }

    const std::string identity = statIdentity(finished) + ":" + sha256Hex(bytes);
    return {.content = {FilePreviewContent::Data{
                ByteBuffer{std::vector<std::uint8_t>(bytes.begin(), bytes.end())}}},
            .identity = identity,
            .mode = modeText(finished)};
}

} // namespace vandrel
