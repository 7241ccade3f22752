// Lock files a stopped Git left: the failure that names them, their listing and their removal.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/StaleGitLocks.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

constexpr std::string_view lockDirectoriesUnreadableMessage =
    "Could not read where this repository keeps its Git metadata.";
constexpr std::string_view worktreesUnreadableMessage = "Could not list the worktrees of this repository.";

} // namespace

GitLockDirectories RepositorySession::readGitLockDirectories(const TaskContext& context) {
    const GitResponse git = executor_->executeWithin(GitRequest::configurationRepositoryDirectory(),
                                                     repositoryURL_, backend_, context);
    const GitResponse common =
        executor_->executeWithin(GitRequest::ignoreCommonDirectory(), repositoryURL_, backend_, context);
    const auto* gitDirectory = std::get_if<GitResponse::ConfigurationRepositoryDirectory>(&git.value());
    const auto* commonDirectory = std::get_if<GitResponse::IgnoreCommonDirectory>(&common.value());
    if (!gitDirectory || !commonDirectory) {
        throw GitCommandFailure(GitRequest::configurationRepositoryDirectory(), std::nullopt,
                                std::string(lockDirectoriesUnreadableMessage));
    }
    return GitLockDirectories{.gitDirectory = gitDirectory->directory.path(),
                              .commonDirectory = commonDirectory->directory.path()};
}

GitRepositoryFolders RepositorySession::readGitRepositoryFolders(const GitLockDirectories& directories,
                                                                 const TaskContext& context) {
    const GitResponse response =
        executor_->executeWithin(GitRequest::branchDeletionWorktrees(), repositoryURL_, backend_, context);
    const auto* listed = std::get_if<GitResponse::BranchDeletionWorktrees>(&response.value());
    if (!listed) {
        throw GitCommandFailure(GitRequest::branchDeletionWorktrees(), std::nullopt,
                                std::string(worktreesUnreadableMessage));
    }
    GitRepositoryFolders folders{.workTrees = {repositoryURL_.path()}, .directories = directories};
    for (const BranchDeletionWorktree& worktree : listed->worktrees) {
        folders.workTrees.emplace_back(worktree.path);
    }
    return folders;
}

std::exception_ptr RepositorySession::staleGitLockFailure(const std::exception_ptr& failure, bool gitStopped,
                                                          const TaskContext& context) {
    std::optional<GitCommandFailure> gitFailure;
    try {
        std::rethrow_exception(failure);
    } catch (const GitCommandFailure& caught) {
        gitFailure = caught;
    } catch (...) {
        return nullptr;
    }
    const std::vector<std::filesystem::path> named = existingLocksNamedBy(gitFailure->message);
    if (!gitStopped && named.empty()) {
        return nullptr;
    }
    try {
        const GitLockDirectories directories = readGitLockDirectories(context);
        const std::vector<StaleGitLock> found = findGitLocks(directories);
        // Another user's lock file is never this session's Git's, and may be held by a Git this
        // program cannot see: it is never offered.
        std::vector<StaleGitLock> own;
        std::ranges::copy_if(found, std::back_inserter(own), isOwnLock);
        const auto failureSaying = [&](std::string message) {
            return std::make_exception_ptr(
                GitCommandFailure(gitFailure->request, gitFailure->exitCode, std::move(message)));
        };
        // The session's own Git is known to have died; a lock Git only met may be another Git's, which
        // runs on.
        std::string message;
        if (gitStopped) {
            if (own.empty()) {
                return nullptr;
            }
            message = stoppedGitLockMessage(own);
        } else {
            std::vector<StaleGitLock> met;
            std::ranges::copy_if(found, std::back_inserter(met), [&](const StaleGitLock& lock) {
                return std::ranges::any_of(
                    named, [&](const std::filesystem::path& file) { return isLockFile(file, lock); });
            });
            if (met.empty()) {
                return nullptr;
            }
            if (const std::vector<StaleGitLock> others = locksOfOtherUsers(met); !others.empty()) {
                return failureSaying(anotherUsersLockMessage(others));
            }
            // A Git holding a lock file open may hold any of those to be offered.
            const GitProcessPresence presence =
                gitProcessPresenceIn(readGitRepositoryFolders(directories, context), own);
            if (presence.gitRuns) {
                return nullptr;
            }
            if (presence.cannotTell()) {
                return failureSaying(unseenGitLockMessage(met, presence));
            }
            message = leftOverLockMessage(own);
        }
        return std::make_exception_ptr(StaleGitLockFailure(gitFailure->request, gitFailure->exitCode,
                                                           std::move(message), std::move(own)));
    } catch (...) {
        return nullptr;
    }
}

GitResponse RepositorySession::executeNamingStaleGitLocks(const GitRequest& request,
                                                          const TaskContext& context) {
    try {
        return executor_->executeWithin(request, repositoryURL_, backend_, context);
    } catch (const GitCommandFailure& failure) {
        // Without an exit status the run was ended by a signal (a refusal before any run has none either,
        // but then no Git of this change could have left a lock). The locks are looked for even when the
        // caller was stopped: a stop is what may have ended this Git.
        const bool gitStopped = !failure.exitCode.has_value();
        const TaskContext unstopped{.stop = {}, .performance = context.performance};
        if (std::exception_ptr stale = staleGitLockFailure(std::current_exception(), gitStopped, unstopped)) {
            std::rethrow_exception(stale);
        }
        throw;
    }
}

std::vector<StaleGitLock> RepositorySession::staleGitLocks(const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    return findGitLocks(readGitLockDirectories(context));
}

void RepositorySession::removeStaleGitLocks(const std::vector<StaleGitLock>& offered,
                                            const TaskContext& context) {
    runQueuedTurn(
        [&](const TaskContext& turn) {
            // The lease keeps every change of this program out while the files are checked and removed.
            mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) {
                    throwIfClosedOrCancelled(turn);
                    using Refused = StaleGitLockRemovalRefused;
                    // Before the look at the processes, whose refusal speaks of the user's own files.
                    if (const std::vector<StaleGitLock> others = locksOfOtherUsers(offered);
                        !others.empty()) {
                        throw Refused(Refused::Reason::anotherUsersLock, anotherUsersLockMessage(others));
                    }
                    const GitLockDirectories directories = readGitLockDirectories(turn);
                    // Only the offered files still in place are looked for among those Gits hold open:
                    // the inode of one removed meanwhile may be any new file's, another repository's.
                    const GitProcessPresence presence = gitProcessPresenceIn(
                        readGitRepositoryFolders(directories, turn), locksStillInPlace(directories, offered));
                    if (presence.gitRuns) {
                        throw Refused(Refused::Reason::gitRunning,
                                      std::string(StaleGitLockText::gitRunningRefusal));
                    }
                    if (presence.cannotTell()) {
                        throw Refused(Refused::Reason::gitMayRun, unseenGitLockMessage(offered, presence));
                    }
                    removeGitLocks(directories, offered);
                },
                std::stop_token{});
        },
        context);
}

} // namespace vandrel
