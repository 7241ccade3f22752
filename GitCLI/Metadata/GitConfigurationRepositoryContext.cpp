/*
 * Finds the folders that hold a repository's Git metadata and records them, with the files that
 * lead there, as a snapshot. The path runs from the repository folder to .git, through a "gitdir:
 * " file if there is one, on to the common folder, and HEAD is checked on the way; a failed check
 * throws instead of giving a partial result. The Git folder is kept in two forms, unresolved for
 * the arguments passed to Git and resolved for reading and comparing. Two snapshots taken at
 * different times can then show whether the metadata changed in between.
 */
#include "GitCLI/Metadata/GitConfigurationRepositoryContext.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelPlatform/Text.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

using Context = GitConfigurationRepositoryContext;

// Applies to each file separately. The reader makes room for one byte more, so a file of 65,536
// bytes passes and one of 65,537 is refused instead of being silently cut short.
constexpr std::size_t maximumMetadataFileBytes = 65'536;

// "/a//b/./c/../d/" becomes "/a/b/d": no scheme of links is consulted.
std::string standardizedPath(std::string_view path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    // lexically_normal keeps a final slash. The size check leaves the root "/" as it is.
    while (normal.size() > 1 && normal.ends_with('/')) {
        normal.pop_back();
    }
    return normal;
}

// Every symbolic link resolved; a path that cannot be resolved stays as it is standardised, and the
// identity read that follows refuses it.
std::string resolvedPath(std::string_view path) {
    const std::string standardized = standardizedPath(path);
    // realpath allocates the result with malloc when given no buffer, so it has to be released
    // with free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(standardized.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : standardized;
}

// Expects a path without a final slash, as the two functions above return it. The root is left
// alone because it would become "//".
FileURL directoryURL(const std::string& path) {
    std::optional<FileURL> url = FileURL::fromPath(path == "/" ? path : path + "/");
    if (!url) {
        throwRepositoryMetadataFailure();
    }
    return *url;
}

// Owns an open file and closes it when a later check throws as well. It cannot be copied, since
// two owners would close the same number twice.
class Descriptor {
public:
    // Opening comes before the type check, so both concern the same file even if the path is
    // replaced meanwhile. O_NONBLOCK keeps the call from hanging on a FIFO that has no writer, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    explicit Descriptor(const std::string& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (descriptor_ < 0) {
            throwRepositoryMetadataFailure();
        }
    }
    ~Descriptor() { ::close(descriptor_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    struct stat status() const {
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0) {
            throwRepositoryMetadataFailure();
        }
        return status;
    }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Device and inode tell which object it is, and the times tell whether it was touched. The change
// time matters because a program can set the modification time back, but not this one.
Context::Identity identityOf(const struct stat& status) {
    return {.device = static_cast<std::uint64_t>(static_cast<std::int64_t>(status.st_dev)),
            .inode = static_cast<std::uint64_t>(status.st_ino),
            .changedSeconds = status.st_ctim.tv_sec,
            .changedNanoseconds = status.st_ctim.tv_nsec,
            .modifiedSeconds = status.st_mtim.tv_sec,
            .modifiedNanoseconds = status.st_mtim.tv_nsec};
}

Context::Identity readDirectoryIdentity(const std::string& path) {
    const Descriptor descriptor(path);
    const struct stat status = descriptor.status();
    if (!S_ISDIR(status.st_mode)) {
        throwRepositoryMetadataFailure();
    }
    return identityOf(status);
}

// Read through one descriptor, with its identity taken before and after: a file replaced or rewritten
// while it was read is refused.
Context::MetadataFile readMetadataFile(const std::string& path) {
    const Descriptor descriptor(path);
    const struct stat before = descriptor.status();
    if (!S_ISREG(before.st_mode)) {
        throwRepositoryMetadataFailure();
    }
    std::string data(maximumMetadataFileBytes + 1, '\0');
    std::size_t size = 0;
    // A read may deliver less than was asked for, so this goes on until the end of the file or a
    // full buffer. A call interrupted by a signal is repeated.
    while (size < data.size()) {
        const ssize_t count = ::read(descriptor.get(), data.data() + size, data.size() - size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throwRepositoryMetadataFailure();
        }
        if (count == 0) {
            break;
        }
        size += static_cast<std::size_t>(count);
    }
    if (size == 0 || size > maximumMetadataFileBytes) {
        throwRepositoryMetadataFailure();
    }
    data.resize(size);
    const Context::Identity identity = identityOf(before);
    if (identity != identityOf(descriptor.status())) {
        throwRepositoryMetadataFailure();
    }
    return {.data = std::move(data), .identity = identity};
}

// Line breaks as Git's readers of these files do not expect them inside a path.
constexpr std::array<std::string_view, 7> newlines = {"\n",       "\r",           "\v",          "\f",
                                                      "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// Repeats until a pass removes nothing, because separators may be mixed: a text ending in "\n\r"
// loses "\r" in the first pass and "\n" in the second. The result points into the caller's text.
std::string_view trimNewlines(std::string_view text) {
    bool trimmed = true;
    while (trimmed) {
        trimmed = false;
        for (std::string_view newline : newlines) {
            if (text.starts_with(newline)) {
                text.remove_prefix(newline.size());
                trimmed = true;
            }
            if (text.ends_with(newline)) {
                text.remove_suffix(newline.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// The view points into `file`, which must outlive it. The reader below therefore moves the files
// into its result only after the last use of their text.
std::string_view utf8Text(const Context::MetadataFile& file) {
    if (!isValidUTF8(file.data)) {
        throwRepositoryMetadataFailure();
    }
    return file.data;
}

// A path written in a metadata file, relative to `base` unless absolute, standardised.
std::string resolveMetadataPath(std::string_view text, const std::string& base) {
    const std::string_view path = trimNewlines(text);
    // What is left after trimming lies inside the path. A NUL there would end the path early in a
    // system call, and another file would be opened than the one named.
    if (path.empty() || path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        throwRepositoryMetadataFailure();
    }
    if (path.starts_with('/')) {
        return standardizedPath(path);
    }
    return standardizedPath(base + "/" + std::string(path));
}

// stat follows links, so a dangling link counts as absent, and so does an entry that cannot be
// examined.
bool fileEntryExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Leaves the times out, since a folder's times change whenever an entry is added or removed.
bool sameObject(const Context::Identity& first, const Context::Identity& second) {
    return first.device == second.device && first.inode == second.inode;
}

} // namespace

void throwRepositoryMetadataFailure() {
    throw GitCommandFailure(GitRequest::configuration(), std::nullopt,
                            std::string(repositoryMetadataConfigurationReadMessage));
}

// Takes off the slash that directoryURL added, so the result can be compared with a resolved path.
// The root stays "/".
std::string directoryPath(const FileURL& url) {
    std::string path = url.path();
    if (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

Context Context::read(const std::optional<FileURL>& repositoryURL) {
    if (!repositoryURL) {
        throwRepositoryMetadataFailure();
    }
    const std::string repository = standardizedPath(repositoryURL->path());
    const Identity rootIdentity = readDirectoryIdentity(repository);

    const std::string dotGit = repository + "/.git";
    std::string gitDirectory;
    std::optional<MetadataFile> gitFile;
    bool isBare = false;
    struct stat dotGitStatus {};
    // A folder is used directly. Anything else has to be a regular file that names the Git folder,
    // as in linked work trees and submodules.
    if (::stat(dotGit.c_str(), &dotGitStatus) == 0) {
        if (S_ISDIR(dotGitStatus.st_mode)) {
            gitDirectory = dotGit;
        } else {
            gitFile = readMetadataFile(dotGit);
            const std::string_view text = utf8Text(*gitFile);
            constexpr std::string_view gitDirectoryPrefix = "gitdir: ";
            if (!text.starts_with(gitDirectoryPrefix)) {
                throwRepositoryMetadataFailure();
            }
            // A relative path starts at the repository folder: in "/src/w", "gitdir:
            // ../main/.git/worktrees/w" gives "/src/main/.git/worktrees/w".
            gitDirectory = resolveMetadataPath(text.substr(gitDirectoryPrefix.size()), repository);
        }
    } else {
        // Without a .git entry the folder itself may be a bare repository, which must have both of
        // these entries.
        if (!fileEntryExists(repository + "/HEAD") || !fileEntryExists(repository + "/objects")) {
            throwRepositoryMetadataFailure();
        }
        gitDirectory = repository;
        isBare = true;
    }
    const std::string invocationGitDirectory = standardizedPath(gitDirectory);
    const std::string resolvedGitDirectory = resolvedPath(gitDirectory);

    // A Git folder without a commondir file is its own common folder. A linked work tree has one:
    // "../.." in "/r/.git/worktrees/w" gives "/r/.git".
    std::string commonDirectory = resolvedGitDirectory;
    std::optional<MetadataFile> commonFile;
    if (fileEntryExists(resolvedGitDirectory + "/commondir")) {
        commonFile = readMetadataFile(resolvedGitDirectory + "/commondir");
        commonDirectory = resolveMetadataPath(utf8Text(*commonFile), resolvedGitDirectory);
    }
    const std::string resolvedCommonDirectory = resolvedPath(commonDirectory);

    MetadataFile head = readMetadataFile(resolvedGitDirectory + "/HEAD");
    const std::string_view headText = trimNewlines(utf8Text(head));
    constexpr std::string_view symbolicPrefix = "ref: ";
    // HEAD either names a reference or, when detached, holds a full object ID. Anything else is
    // refused.
    const bool validHead = headText.starts_with(symbolicPrefix)
                               ? validatedReferenceName(headText.substr(symbolicPrefix.size())).has_value()
                               : normalizedFullObjectID(headText).has_value();
    if (!validHead) {
        throwRepositoryMetadataFailure();
    }
    const Identity gitIdentity = readDirectoryIdentity(resolvedGitDirectory);
    // The common folder itself is first opened here, so a commondir file that names a missing
    // folder fails at this point.
    const Identity commonIdentity = readDirectoryIdentity(resolvedCommonDirectory);

    return Context{.repositoryURL = directoryURL(repository),
                   .gitDirectoryURL = directoryURL(resolvedGitDirectory),
                   .invocationGitDirectoryURL = directoryURL(invocationGitDirectory),
                   .commonDirectoryURL = directoryURL(resolvedCommonDirectory),
                   .isBare = isBare,
                   .rootIdentity = rootIdentity,
                   .gitIdentity = gitIdentity,
                   .commonIdentity = commonIdentity,
                   .gitFile = std::move(gitFile),
                   .commonFile = std::move(commonFile),
                   .head = std::move(head)};
}

// Git takes these options only ahead of the subcommand. In "/r", "status" becomes
// "--git-dir=/r/.git --work-tree=/r status"; a bare repository has no work tree to name.
std::vector<std::string> Context::invocationArguments(std::vector<std::string> arguments) const {
    std::vector<std::string> prefixed;
    prefixed.reserve(arguments.size() + 2);
    prefixed.push_back("--git-dir=" + directoryPath(invocationGitDirectoryURL));
    if (!isBare) {
        prefixed.push_back("--work-tree=" + directoryPath(repositoryURL));
    }
    for (std::string& argument : arguments) {
        prefixed.push_back(std::move(argument));
    }
    return prefixed;
}

// Folders match by path and object, whatever their times. The path used for invocations is not
// compared here, so the caller below checks it separately.
bool Context::sharesIdentity(const Context& other) const {
    return repositoryURL == other.repositoryURL && gitDirectoryURL == other.gitDirectoryURL &&
           commonDirectoryURL == other.commonDirectoryURL && isBare == other.isBare &&
           sameObject(rootIdentity, other.rootIdentity) && sameObject(gitIdentity, other.gitIdentity) &&
           sameObject(commonIdentity, other.commonIdentity) && gitFile == other.gitFile &&
           commonFile == other.commonFile && head == other.head;
}

// Distinguishes changes by exception type. If the paths, folder objects and metadata files still
// match, the churn exception carries this earlier context; a lock file created and removed in the
// Git folder, for example, changes only that folder's times. Any other difference is the ordinary
// metadata failure.
void Context::verifyUnchanged(const Context& later) const {
    if (*this == later) {
        return;
    }
    if (invocationGitDirectoryURL == later.invocationGitDirectoryURL && sharesIdentity(later)) {
        throw GitConfigurationRead::MetadataChurn(*this);
    }
    throwRepositoryMetadataFailure();
}

// The stored path has its links resolved, so the reported one is resolved too. Otherwise the same
// folder reached through a link would seem to be another one.
bool Context::isGitDirectory(const FileURL& reported) const {
    return resolvedPath(reported.path()) == directoryPath(gitDirectoryURL);
}

} // namespace vandrel
