/*
 * Ties one exclusive flock to one descriptor on a file in the data folder. The constructor either
 * finishes with the lock held or throws. A move hands the descriptor on and leaves -1 behind, and
 * the destructor and move assignment both release through close(), which does nothing for -1, so a
 * lock is given up once.
 */
#include "VandrelPlatform/SingleInstanceLock.hpp"

#include "VandrelPlatform/ApplicationFolders.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vandrel {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

} // namespace

SingleInstanceLock::SingleInstanceLock(const std::filesystem::path& folder) : path_(folder / fileName) {
    ApplicationFolders::createPrivateFolder(folder);
    // Close-on-exec: a Git or helper process started later must not inherit the lock and keep it after
    // this process has ended.
    descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (descriptor_ < 0) {
        fail("Could not open the instance lock", path_, errno);
    }
    int result = 0;
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first because close() may overwrite errno. The descriptor has to be closed here:
        // the destructor does not run for an object whose constructor throws.
        const int error = errno;
        close();
        if (error == EWOULDBLOCK) {
            throw AnotherInstanceRunningError();
        }
        fail("Could not take the instance lock", path_, error);
    }
}

SingleInstanceLock::~SingleInstanceLock() {
    close();
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far goes first; overwriting its descriptor would leave the old file
        // locked until the process ends.
        close();
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

void SingleInstanceLock::close() noexcept {
    // Closing the only descriptor of the open file releases the lock.
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
}

} // namespace vandrel
