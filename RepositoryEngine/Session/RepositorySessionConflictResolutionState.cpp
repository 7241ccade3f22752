// The exact state of one conflicted path: its working file, read without following any link below the
// repository root, and the Git state around it, pinned in a ConflictResolutionToken.

#include "RepositoryEngine/Readers/FileReadError.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vandrel {

namespace {

constexpr std::string_view unsafePathMessage = "Refusing an unsafe conflict path.";
constexpr std::string_view rootUnreadableMessage = "Could not open the repository directory safely.";
constexpr std::string_view parentUnreadableMessage =
    "A conflict parent is missing, unreadable, or a symlink. The resolution was not written.";
constexpr std::string_view fileUnreadableMessage =
    "Could not read the working file safely. Symlinks and unreadable files cannot be resolved here.";
constexpr std::string_view unsupportedFileMessage =
    "The conflict is not a supported regular file or exceeds the safe size limit.";
constexpr std::string_view incompleteMessage = "Could not read the complete working file.";
constexpr std::string_view grewMessage = "The working file exceeds the safe size limit.";
constexpr std::string_view changedMessage =
    "The working file changed while it was being read. Reload the conflict.";

constexpr std::size_t largestWorkingFile = 134'217'728;
constexpr std::size_t readChunk = 65'536;
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(std::string_view message) {
    throw FileReadError(std::string(message));
}

class OpenDescriptor {
public:
    explicit OpenDescriptor(int value) : value_(value) {}
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;
    ~OpenDescriptor() {
        if (value_ >= 0) {
            ::close(value_);
        }
    }
    void replace(int value) {
        if (value_ >= 0) {
            ::close(value_);
        }
        value_ = value;
    }
    int get() const noexcept { return value_; }
    bool isOpen() const noexcept { return value_ >= 0; }

private:
    int value_;
};

// Everything that changes when the file is rewritten, renamed over or touched; the link count is left
// out, so a file that gains a hard link meanwhile is still the same file.
std::array<std::int64_t, 8> identity(const struct stat& status) {
    return {static_cast<std::int64_t>(static_cast<std::int32_t>(status.st_dev)),
            static_cast<std::int64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_mode),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec),
            static_cast<std::int64_t>(status.st_ctim.tv_sec),
            static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

RepositorySession::ConflictWorkingFile readFileIn(int directory, const std::string& name) {
    OpenDescriptor file(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen()) {
        if (errno == ENOENT) {
            return {};
        }
        fail(fileUnreadableMessage);
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        static_cast<std::uint64_t>(opened.st_size) > largestWorkingFile) {
        fail(unsupportedFileMessage);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(opened.st_size));
    std::array<std::uint8_t, readChunk> chunk{};
    while (true) {
        const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(incompleteMessage);
        }
        if (count == 0) {
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(count) > largestWorkingFile) {
            fail(grewMessage);
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
    }
    struct stat finished {};
    if (::fstat(file.get(), &finished) != 0 || identity(finished) != identity(opened) ||
        bytes.size() != static_cast<std::size_t>(finished.st_size)) {
        fail(changedMessage);
    }
    const std::string checksum =
        sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ConflictFileVersion version{
        .device = static_cast<std::int64_t>(static_cast<std::int32_t>(finished.st_dev)),
        .inode = static_cast<std::uint64_t>(finished.st_ino),
        .mode = static_cast<std::uint16_t>(finished.st_mode),
        .modificationSeconds = static_cast<std::int64_t>(finished.st_mtim.tv_sec),
        .modificationNanoseconds = static_cast<std::int64_t>(finished.st_mtim.tv_nsec),
        .changeSeconds = static_cast<std::int64_t>(finished.st_ctim.tv_sec),
        .changeNanoseconds = static_cast<std::int64_t>(finished.st_ctim.tv_nsec),
        .checksum = checksum};
    return {.bytes = std::move(bytes), .version = std::move(version)};
}

// The working file of `path`, reached one folder at a time without following a link: a link planted
// below the root could otherwise make a resolution read or overwrite a file outside the repository. A
// missing parent folder is a failure, not a missing file.
RepositorySession::ConflictWorkingFile readConflictWorkingFile(const std::string& rootPath,
                                                               const RepositoryPath& path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.bytes.find('/', start);
        pieces.push_back(
            path.bytes.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    const bool hasNul = path.bytes.find('\0') != std::string::npos;
    for (const std::string& piece : pieces) {
        if (hasNul || piece.empty() || piece == "." || piece == "..") {
            fail(unsafePathMessage);
        }
    }

    char* resolved = ::realpath(rootPath.c_str(), nullptr);
    if (resolved == nullptr) {
        fail(rootUnreadableMessage);
    }
    OpenDescriptor directory(::open(resolved, directoryFlags));
    std::free(resolved);
    if (!directory.isOpen()) {
        fail(rootUnreadableMessage);
    }
    for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
        const int next = ::openat(directory.get(), pieces[index].c_str(), directoryFlags);
        if (next < 0) {
            fail(parentUnreadableMessage);
        }
        directory.replace(next);
    }
    return readFileIn(directory.get(), pieces.back());
}

GitCommandFailure conflictRefusal(const RepositoryPath& path, std::string_view message) {
    return GitCommandFailure(GitRequest::conflictIndex(path), std::nullopt, std::string(message));
}

bool isSupportedEntryList(const std::vector<ConflictIndexEntry>& entries) {
    std::set<std::int64_t> stages;
    return !entries.empty() &&
           std::all_of(entries.begin(), entries.end(), [&](const ConflictIndexEntry& entry) {
               return entry.stage >= 1 && entry.stage <= 3 && stages.insert(entry.stage).second &&
                      (entry.mode == "100644" || entry.mode == "100755");
           });
}

} // namespace

RepositorySession::ConflictResolutionState
RepositorySession::readConflictResolutionState(const RepositoryPath& path, const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    ConflictWorkingFile workingFile = readConflictWorkingFile(repositoryURL_.path(), path);

    std::optional<GitResponse> statusAnswer;
    std::optional<GitResponse> operationAnswer;
    std::optional<GitResponse> indexAnswer;
    {
        ConcurrentGitRead status(pool_, executor_, repositoryURL_, backend_, GitRequest::status(false),
                                 context.stop);
        ConcurrentGitRead operation(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
        ConcurrentGitRead index(pool_, executor_, repositoryURL_, backend_, GitRequest::conflictIndex(path),
                                context.stop);
        statusAnswer.emplace(status.get(context.stop));
        operationAnswer.emplace(operation.get(context.stop));
        indexAnswer.emplace(index.get(context.stop));
    }
    const auto* status = std::get_if<GitResponse::Status>(&statusAnswer->value());
    const auto* operation = std::get_if<GitResponse::OperationContext>(&operationAnswer->value());
    const auto* index = std::get_if<GitResponse::ConflictIndex>(&indexAnswer->value());

    Lock lock(actor_);
    if (status != nullptr && operation != nullptr && index != nullptr) {
        stashConflictCorrelation(status->status, operation->context);
    }
    const bool supported =
        status != nullptr && status->status.branch.objectID && operation != nullptr &&
        (!operation->context || operation->context->kind != RepositoryOperationKind::bisectUnsupported) &&
        index != nullptr && isSupportedEntryList(index->entries) && [&] {
            const auto conflicts = status->status.conflicts();
            return std::any_of(conflicts.begin(), conflicts.end(),
                               [&](const WorktreeChange& change) { return change.path.bytes == path.bytes; });
        }();
    if (!supported) {
        throw conflictRefusal(path, unsupportedConflictMessage);
    }
    const GitObjectID& head = *status->status.branch.objectID;
    if (operation->context && operation->context->kind == RepositoryOperationKind::merge &&
        !operation->context->mergeToken(head)) {
        throw conflictRefusal(path, unsupportedMergeMetadataMessage);
    }
    if (isClosed_ || context.isCancelled()) {
        throw CancellationError();
    }
    lock.unlock();

    // Stash conflicts are not observed yet, so a token never names a stash application.
    std::string canonicalPath = repositoryURL_.path();
    if (char* resolved = ::realpath(canonicalPath.c_str(), nullptr)) {
        canonicalPath = resolved;
        std::free(resolved);
    }
    std::optional<ConflictFileVersion> version = workingFile.version;
    return {.workingFile = std::move(workingFile),
            .token = ConflictResolutionToken::make(std::move(canonicalPath), path, head, operation->context,
                                                   index->entries, std::move(version), std::nullopt)};
}

} // namespace vandrel
