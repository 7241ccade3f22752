#include "GitCLI/Runner/GitPrivateMergeMessageFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel {

namespace {

std::system_error errorFromErrno(int code, const char* what) {
    return {code != 0 ? code : EIO, std::generic_category(), what};
}

void writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw errorFromErrno(errno, "write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

GitPrivateMergeMessageFile GitPrivateMergeMessageFile::create(std::string_view contents,
                                                              const std::filesystem::path& folder) {
    std::string path = (folder / "vandrel-merge-message.XXXXXX").string();
    // mkostemp rather than mkstemp: the descriptor must not leak into a Git started by another thread.
    const int descriptor = ::mkostemp(path.data(), O_CLOEXEC);
    if (descriptor < 0) {
        throw errorFromErrno(errno, "mkostemp");
    }
    int failure = 0;
    const char* failedCall = nullptr;
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) {
        failure = errno;
        failedCall = "fchmod";
    } else {
        try {
            writeAll(descriptor, contents);
        } catch (const std::system_error& error) {
            failure = error.code().value();
            failedCall = "write";
        }
    }
    // The descriptor is closed on every path; a close error matters only when all else went well,
    // since it can be the first report of a failed write.
    if (::close(descriptor) != 0 && failedCall == nullptr) {
        failure = errno;
        failedCall = "close";
    }
    if (failedCall != nullptr) {
        ::unlink(path.c_str());
        throw errorFromErrno(failure, failedCall);
    }
    return GitPrivateMergeMessageFile{.path = std::move(path)};
}

void GitPrivateMergeMessageFile::remove() const noexcept {
    ::unlink(path.c_str());
}

} // namespace vandrel
