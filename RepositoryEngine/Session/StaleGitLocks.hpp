#pragma once

// Lock files a Git left behind when it was killed before it could remove them (it removes them when it
// exits, fails or is asked to stop), and their removal. While one lies there, every Git that needs the
// same lock fails with "Unable to create '…lock': File exists".
//
// A lock file is only called left over when nothing can still hold it: it belongs to this program's
// user, and no Git process works on the repository, which this program can tell only when it may see
// where every Git process on the computer works, what its environment and its command line name and
// which files it holds open. Folders are told apart by their identities as each Git process reaches
// them, so that one working on the repository under another path (a bind mount, a root it changed into,
// a container's mount namespace) is seen, and one working elsewhere in a container is not counted. A
// lock file of another user, or one met while a Git process runs that this program may not look into,
// is never offered for removal.

#include "RepositoryEngine/Session/StaleGitLock.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelPlatform/RunningProcesses.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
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
    enum class Reason { gitRunning, gitMayRun, anotherUsersLock, lockChanged, notALockFile };
    StaleGitLockRemovalRefused(Reason reason, const std::string& message)
        : std::runtime_error(message), reason(reason) {}
    Reason reason;
};

// "{}" stands for the names of the lock files, "{owners}" for the users they belong to and "{users}"
// for the users of Git processes this program may not look into.
struct StaleGitLockText {
    // The failure of a change whose Git was ended by a signal and left lock files.
    static constexpr std::string_view stoppedGitLeftLock =
        "Git was stopped and left its lock file {}. Every change fails until it is removed; it can be "
        "removed once no Git process runs in this repository.";
    static constexpr std::string_view stoppedGitLeftLocks =
        "Git was stopped and left its lock files {}. Every change fails until they are removed; they can "
        "be removed once no Git process runs in this repository.";
    // The failure of a later change that met such files while no Git process worked on the repository.
    static constexpr std::string_view leftOverLock =
        "The lock file {} is left over from a stopped Git, and no Git process runs in this repository. "
        "Remove it to continue.";
    static constexpr std::string_view leftOverLocks =
        "The lock files {} are left over from a stopped Git, and no Git process runs in this repository. "
        "Remove them to continue.";
    // The failure of a change that met lock files of another user: their Git may run on, whatever this
    // program sees. Also the refusal to remove them.
    static constexpr std::string_view anotherUsersLock =
        "The lock file {} belongs to {owners}, not to you. Vandrel cannot tell whether another user's Git "
        "is still running and using it, so it does not offer to remove it.";
    static constexpr std::string_view anotherUsersLocks =
        "The lock files {} belong to {owners}, not to you. Vandrel cannot tell whether another user's Git "
        "is still running and using them, so it does not offer to remove them.";
    // The failure of a change that met lock files of this user while Git processes run that this
    // program may not look into. Also the refusal to remove them then.
    static constexpr std::string_view unseenGitLock =
        "The lock file {} is yours, but Git of {users} is running where Vandrel may not look. Vandrel "
        "cannot tell whether another Git is still using the lock file, so it does not offer to remove it.";
    static constexpr std::string_view unseenGitLocks =
        "The lock files {} are yours, but Git of {users} is running where Vandrel may not look. Vandrel "
        "cannot tell whether another Git is still using the lock files, so it does not offer to remove "
        "them.";
    // As above, when this program may not see every process or what each one runs.
    static constexpr std::string_view hiddenProcessesLock =
        "The lock file {} is yours, but Vandrel may not see every process on this computer. It cannot "
        "tell whether another Git is still using the lock file, so it does not offer to remove it.";
    static constexpr std::string_view hiddenProcessesLocks =
        "The lock files {} are yours, but Vandrel may not see every process on this computer. It cannot "
        "tell whether another Git is still using the lock files, so it does not offer to remove them.";
    // "{}" stands for the names of one user or of several.
    static constexpr std::string_view userNamed = "the user {}";
    static constexpr std::string_view usersNamed = "the users {}";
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

// Whether the lock file belongs to the user this program runs as.
bool isOwnLock(const StaleGitLock& lock);
// The locks among `locks` that belong to other users, in their order.
std::vector<StaleGitLock> locksOfOtherUsers(const std::vector<StaleGitLock>& locks);
// The locks among `offered` that are still the files found in the directories, at their paths, in
// their order. The device and inode of one that is gone may by now be another file's.
std::vector<StaleGitLock> locksStillInPlace(const GitLockDirectories& directories,
                                            const std::vector<StaleGitLock>& offered);

// Where a Git that works on a repository works, or what its environment names.
struct GitRepositoryFolders {
    // Every worktree of the repository, as Git lists them (the main one of a bare repository is the
    // repository folder).
    std::vector<std::filesystem::path> workTrees;
    // The Git directory of the worktree at hand and the common directory, which holds those of the
    // linked worktrees.
    GitLockDirectories directories;
};

// What this program can tell of the Git processes (programs named "git" or "git-…") that work on a
// repository: one works on it when its working directory is in one of the worktrees or Git
// directories, when GIT_DIR, GIT_COMMON_DIR or GIT_INDEX_FILE of the environment it was started with
// names the common directory, the Git directory or what lies below them (or a worktree's ".git"), when
// the options before its command name them so (--git-dir) or name a worktree or Git directory as the
// work tree (--work-tree) or the folder to work in (-C), or when it holds one of the lock files open. A
// relative path is taken from the folder its -C options lead to, which its working directory shows
// unless one of them is absolute. Each folder is the one the process reaches through its own root
// directory and mounts, told by its device and inode and those of the folders it lies in.
struct GitProcessPresence {
    // A Git process works on the repository.
    bool gitRuns = false;
    // The users, ascending, of Git processes that do not show working on the repository but of which
    // this program may not read all of that: any of them may work on it.
    std::vector<std::uint32_t> unseenGitUsers;
    // Some processes are hidden from this program, or it may not read what they run: any may be a Git.
    bool processesHidden = false;

    // Whether no Git process of the repository may have escaped the look.
    bool cannotTell() const { return processesHidden || !unseenGitUsers.empty(); }
    friend bool operator==(const GitProcessPresence&, const GitProcessPresence&) = default;
};

// The identities a path leads to as a process of the survey sees it, as folderChainSeenBy tells them.
using ProcessFolderChains = std::function<std::optional<std::vector<FileIdentity>>(
    const ProcessReport& process, const std::filesystem::path& path,
    const std::optional<std::filesystem::path>& from)>;

// What this program can tell of the Git processes that work on the repository, this program's own left
// out: a Git it ran for this repository and the Gits that Git ran, with nothing but Git itself between
// them (no hook, no "git-…" tool); `locks` are the lock files whose holders count.
GitProcessPresence gitProcessPresenceIn(const GitRepositoryFolders& repository,
                                        const std::vector<StaleGitLock>& locks);
// As above, of the processes of a survey that asked what gitProcessPresenceIn asks, the paths of each
// followed by `chains`.
GitProcessPresence gitProcessPresenceAmong(const ProcessSurvey& survey,
                                           const GitRepositoryFolders& repository,
                                           const ProcessFolderChains& chains);

// Removes exactly the offered files, each only while it is still the file that was offered (missing
// ones are skipped), never through a symbolic link. Refuses, before anything is removed, a lock file of
// another user, a path that is no lock file `findGitLocks` could report and an offered file that was
// replaced or changed; a file that changes in the moment between that check and its own removal is
// left and refused then.
void removeGitLocks(const GitLockDirectories& directories, const std::vector<StaleGitLock>& offered);

// The lock files Git says it could not create because they exist ("Unable to create '<path>.lock':
// File exists"), as it names them.
std::vector<std::filesystem::path> existingLocksNamedBy(std::string_view gitMessage);

// Whether `file` is the lock file `lock` (by device and inode, whatever path names it).
bool isLockFile(const std::filesystem::path& file, const StaleGitLock& lock);

// The failure messages, naming the locks by their paths.
std::string stoppedGitLockMessage(const std::vector<StaleGitLock>& locks);
std::string leftOverLockMessage(const std::vector<StaleGitLock>& locks);
// Naming the locks' owners too.
std::string anotherUsersLockMessage(const std::vector<StaleGitLock>& locks);
// Naming the users of the unseen Git processes, or saying that processes are hidden; for a presence
// that cannot tell.
std::string unseenGitLockMessage(const std::vector<StaleGitLock>& locks, const GitProcessPresence& presence);

} // namespace vandrel
