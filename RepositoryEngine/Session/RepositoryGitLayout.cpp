#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"

#include "VandrelPlatform/Text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t metadataFileLimit = 64 * 1024;

[[noreturn]] void failToRead(const fs::path& path, int error) {
    throw fs::filesystem_error("Could not read Git metadata", path,
                               std::error_code(error, std::generic_category()));
}

// The whole file, or nothing when it does not exist. Anything but a regular file, or a larger one, is
// invalid metadata.
std::optional<std::string> readMetadataFile(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        failToRead(path, errno);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        failToRead(path, error);
    }
    if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > metadataFileLimit) {
        ::close(descriptor);
        throw RepositoryGitLayout::Invalid();
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(descriptor);
            failToRead(path, error);
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > metadataFileLimit) {
            ::close(descriptor);
            throw RepositoryGitLayout::Invalid();
        }
    }
    ::close(descriptor);
    return bytes;
}

// The single line a metadata file holds after `prefix`, as a folder relative to `base` unless absolute.
fs::path namedFolder(const std::string& bytes, std::string_view prefix, const fs::path& base) {
    if (!isValidUTF8(bytes) || bytes.find('\0') != std::string::npos || !bytes.starts_with(prefix)) {
        throw RepositoryGitLayout::Invalid();
    }
    std::string_view rest = std::string_view(bytes).substr(prefix.size());
    const auto isLineBreak = [](char character) { return character == '\n' || character == '\r'; };
    while (!rest.empty() && isLineBreak(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && isLineBreak(rest.back())) {
        rest.remove_suffix(1);
    }
    if (rest.empty() || rest.find_first_of("\r\n") != std::string_view::npos) {
        throw RepositoryGitLayout::Invalid();
    }
    const fs::path named(rest);
    return named.is_absolute() ? named : base / named;
}

FileURL urlOf(const fs::path& path) {
    std::optional<FileURL> url = FileURL::fromPath(path.native());
    if (!url) {
        throw RepositoryGitLayout::Invalid();
    }
    return standardizedResolvedURL(*url);
}

} // namespace

FileURL standardizedResolvedURL(const FileURL& url) {
    fs::path path = fs::path(url.path()).lexically_normal();
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (!error) {
        path = std::move(resolved);
    }
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return FileURL::fromPath(text).value_or(url);
}

RepositoryGitLayout RepositoryGitLayout::resolve(const FileURL& repositoryURL) {
    const fs::path repository = fs::path(repositoryURL.path()).lexically_normal();
    const fs::path dotGit = repository / ".git";
    fs::path gitDirectory;
    std::error_code error;
    if (fs::is_directory(dotGit, error)) {
        gitDirectory = dotGit;
    } else if (const auto gitFile = readMetadataFile(dotGit)) {
        gitDirectory = namedFolder(*gitFile, "gitdir: ", repository);
    } else if (fs::exists(repository / "HEAD", error) && fs::exists(repository / "objects", error)) {
        gitDirectory = repository;
    } else {
        throw Invalid();
    }
    fs::path commonDirectory = gitDirectory;
    if (const auto commonFile = readMetadataFile(gitDirectory / "commondir")) {
        commonDirectory = namedFolder(*commonFile, "", gitDirectory);
    }
    return {.gitDirectoryURL = urlOf(gitDirectory), .commonDirectoryURL = urlOf(commonDirectory)};
}

} // namespace vandrel
