#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace vandrel {

// Told to the user when the application is started while another copy runs on the same data.
inline constexpr std::string_view anotherInstanceRunningMessage =
    "Another copy of Vandrel is already running. Switch to it, or quit it before opening Vandrel again.";

// Another process holds the lock. Its message is the sentence for the user.
class AnotherInstanceRunningError : public std::runtime_error {
public:
    AnotherInstanceRunningError() : std::runtime_error(std::string(anotherInstanceRunningMessage)) {}
};

// Keeps a second copy of the application off the same data folder: repository leases and the operation
// journal only coordinate the work of one process. The lock is an exclusive flock on a file in the
// folder, held while this object lives; the kernel drops it when the process ends, however it ends, so
// a file left behind by a crash blocks nobody.
class SingleInstanceLock {
public:
    static constexpr std::string_view fileName = "instance.lock";

    // Creates the folder (private to the user) and the lock file (0600) when missing. Throws
    // AnotherInstanceRunningError when another holder has the lock, std::filesystem::filesystem_error
    // when the folder or file cannot be made or locked.
    explicit SingleInstanceLock(const std::filesystem::path& folder);
    ~SingleInstanceLock();
    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    void close() noexcept;

    std::filesystem::path path_;
    int descriptor_ = -1;
};

} // namespace vandrel
