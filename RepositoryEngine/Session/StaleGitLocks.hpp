#pragma once

// Lock files a Git left behind when it was killed before it could remove them (it removes them when it
// exits, fails or is asked to stop), and their removal. While one lies there, every Git that needs the
// same lock fails with "Unable to create '…lock': File exists".

#include "RepositoryEngine/Session/StaleGitLock.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

// Where one worktree's Git keeps its locks, both absolute as Git reports them.
struct GitLockDirectories {
    std::filesystem::path gitDirectory;
    std::filesystem::path commonDirectory;
};

// The failure of a change that met lock files a stopped Git left, or whose own Git was stopped holding
// them: its message says so, and `locks` are the files to offer for removal.
class StaleGitLockFailure : public GitCommandFailure {
public:
    StaleGitLockFailure(GitRequest request, std::optional<std::int32_t> exitCode, std::string message,
                        std::vector<StaleGitLock> locks)
        : GitCommandFailure(std::move(request), exitCode, std::move(message)), locks(std::move(locks)) {}

    std::vector<StaleGitLock> locks;
};

// A removal that was refused before any file was removed.
class StaleGitLockRemovalRefused : public std::runtime_error {
public:
    enum class Reason { gitRunning, lockChanged, notALockFile };
    StaleGitLockRemovalRefused(Reason reason, const std::string& message)
        : std::runtime_error(message), reason(reason) {}
    Reason reason;
};

// "{}" stands for the names of the lock files.
struct StaleGitLockText {
    // The failure of a change whose Git was ended by a signal and left lock files.
    static constexpr std::string_view stoppedGitLeftLock =
        "Git was stopped and left its lock file {}. Every change fails until it is removed; it can be "
        "removed once no Git process runs in this repository.";
    static constexpr std::string_view stoppedGitLeftLocks =
        "Git was stopped and left its lock files {}. Every change fails until they are removed; they can "
        "be removed once no Git process runs in this repository.";
    // The failure of a later change that met such files while no Git process ran in the repository.
    static constexpr std::string_view leftOverLock =
        "The lock file {} is left over from a stopped Git, and no Git process runs in this repository. "
        "Remove it to continue.";
    static constexpr std::string_view leftOverLocks =
        "The lock files {} are left over from a stopped Git, and no Git process runs in this repository. "
        "Remove them to continue.";
    // Refusals of the removal.
    static constexpr std::string_view gitRunningRefusal =
        "A Git process is running in this repository. Remove the lock file once it has ended.";
    static constexpr std::string_view lockChangedRefusal =
        "The lock file changed since it was offered for removal; another Git may be using it. Nothing "
        "was removed.";
    static constexpr std::string_view notALockFileRefusal =
        "Only lock files in the repository's Git directory can be removed. Nothing was removed.";
};

// The lock files in the directories: at the top of the Git directory and anywhere below its "refs",
// and, when the common directory is another one, its "packed-refs.lock" and those below its "refs".
// Only regular files whose names end in ".lock"; no symbolic link is followed. Sorted by directory and
// path. A directory that cannot be read gives no lock.
std::vector<StaleGitLock> findGitLocks(const GitLockDirectories& directories);

// Whether a Git program (named "git" or "git-…") works in the work tree or in either directory.
bool gitProcessRunsIn(const std::filesystem::path& workTree, const GitLockDirectories& directories);

// Removes exactly the offered files, each only while it is still the file that was offered (missing
// ones are skipped), never through a symbolic link. Refuses, before anything is removed, a path that is
// no lock file `findGitLocks` could report and an offered file that was replaced or changed; a file
// that changes in the moment between that check and its own removal is left and refused then.
void removeGitLocks(const GitLockDirectories& directories, const std::vector<StaleGitLock>& offered);

// The lock files Git says it could not create because they exist ("Unable to create '<path>.lock':
// File exists"), as it names them.
std::vector<std::filesystem::path> existingLocksNamedBy(std::string_view gitMessage);

// Whether `file` is the lock file `lock` (by device and inode, whatever path names it).
bool isLockFile(const std::filesystem::path& file, const StaleGitLock& lock);

// The failure messages, naming the locks by their paths.
std::string stoppedGitLockMessage(const std::vector<StaleGitLock>& locks);
std::string leftOverLockMessage(const std::vector<StaleGitLock>& locks);

} // namespace vandrel
