/*
 * Identifies a file-system object by device, inode and birth time, after checking its type, owner
 * and mode, and produces the path forms that admission checks compare. Paths go through
 * fileURLPath first, which drops a directory URL's trailing slash, so results of realpath and of
 * lexicallyNormalizedPath can be compared as plain strings. A failing statx is thrown as a
 * system_error; a refused object or a path that cannot be resolved is an invalidRuntime error.
 */
#include "VandrelDomain/Runtime/VandrelRuntimeFileIdentity.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto VandrelRuntimeFileIdentity::jsonFields() {
    return std::tuple{jsonField("device", &VandrelRuntimeFileIdentity::device),
                      jsonField("inode", &VandrelRuntimeFileIdentity::inode),
                      jsonField("birthTime", &VandrelRuntimeFileIdentity::birthTime)};
}

template struct JSONForm<VandrelRuntimeFileIdentity>;

namespace {

// read refuses shared write bits for either permission, so the second mask leaves them out. Mode
// 0755 & 0022 is 0 and passes notSharedForWriting, but 0755 & 0055 is 0055 and fails ownerOnly;
// 0700 passes both.
constexpr mode_t sharedWriteBits = 0022;
constexpr mode_t sharedReadWriteExecuteBits = 0055;

[[noreturn]] void failInvalidRuntime() {
    throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::invalidRuntime);
}

} // namespace

VandrelRuntimeFileIdentity VandrelRuntimeFileIdentity::read(const FileURL& url, ItemType type,
                                                            Permissions permissions) {
    const std::string path = fileURLPath(url);
    struct statx attributes {};
    // AT_SYMLINK_NOFOLLOW describes a link itself, which is neither a directory nor a regular file
    // and so fails the type test.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &attributes) !=
        0) {
        throw std::system_error(errno, std::generic_category(), "statx " + path);
    }
    constexpr unsigned int requiredAttributes = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO;
    // statx may fill in fewer fields than requested; the mask tells which values can be relied on.
    if ((attributes.stx_mask & requiredAttributes) != requiredAttributes) {
        failInvalidRuntime();
    }
    const mode_t mode = attributes.stx_mode;
    const bool typeMatches = type == ItemType::directory ? S_ISDIR(mode) : S_ISREG(mode);
    if (!typeMatches || attributes.stx_uid != ::getuid() || (mode & sharedWriteBits) != 0) {
        failInvalidRuntime();
    }
    if (permissions == Permissions::ownerOnly && (mode & sharedReadWriteExecuteBits) != 0) {
        failInvalidRuntime();
    }
    std::optional<std::int64_t> birthTime;
    // Left empty where the file system reports no birth time. A time of 2 s and 5 ns becomes
    // 2000000005.
    if ((attributes.stx_mask & STATX_BTIME) != 0) {
        birthTime = attributes.stx_btime.tv_sec * std::int64_t{1'000'000'000} + attributes.stx_btime.tv_nsec;
    }
    return VandrelRuntimeFileIdentity{
        .device = makedev(attributes.stx_dev_major, attributes.stx_dev_minor),
        .inode = attributes.stx_ino,
        .birthTime = birthTime,
    };
}

std::string VandrelRuntimeFileIdentity::canonicalPath(const FileURL& url) {
    const std::string path = fileURLPath(url);
    // realpath with a null buffer returns memory from malloc, hence free as the deleter. It
    // returns null when a component is missing.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        failInvalidRuntime();
    }
    return std::string(resolved.get());
}

std::string fileURLPath(const FileURL& url) {
    std::string path = url.path();
    if (url.hasDirectoryPath()) {
        // Removes one character, relying on a directory URL's path ending in a slash. For "/" this
        // leaves an empty string, which lexicallyNormalizedPath refuses.
        path.pop_back();
    }
    return path;
}

std::optional<std::string> lexicallyNormalizedPath(const FileURL& url) {
    // A FileURL is always a file URL without a host, so only the path is left to check.
    std::string path = fileURLPath(url);
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::size_t start = 1;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view component =
            std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Such paths are rejected, not rewritten: in "/tmp//a" the second search starts at 5 and
        // finds a slash at 5, so the component is empty and no path is returned.
        if (component.empty() || component == "." || component == "..") {
            return std::nullopt;
        }
        if (end == std::string::npos) {
            return path;
        }
        start = end + 1;
    }
}

} // namespace vandrel
