// The reviewed rebase: queued behind the session's changes, it takes the repository lease first and only
// then reads the repository and compares it with the preview, so that nothing another window, worktree
// or library operation changes while the rebase waits for the lease goes unseen. The rebase itself is one
// command of the ordinary runner, onto the exact commit the preview showed. A stopped rebase is skipped
// or aborted, and a stopped cherry-pick or revert aborted, the same way: only while the repository still
// shows what its confirmation showed.

#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Readers/FileAccessError.hpp"
#include "RepositoryEngine/Readers/WorkingEntryAccess.hpp"
#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "RepositoryEngine/Recovery/OperationResetRecord.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/OperationResetPaths.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace vandrel {

namespace {

[[noreturn]] void refuse(const RepositoryCommand& command, std::string_view message) {
    throw GitCommandFailure(GitRequest::command(command), std::nullopt, std::string(message));
}

// Ignored files are never read: they cannot stand in a rebase's way, and listing them costs most.
GitRequest verificationStatusRequest() {
    return GitRequest::status(false);
}

// What stands in for the content of a working file that cannot be read safely.
constexpr std::string_view unreadableContentPrefix = "unreadable: ";

} // namespace

GitResponse RepositorySession::readVerificationStatus(const TaskContext& context) {
    return executor_->executeWithin(verificationStatusRequest(), repositoryURL_, backend_, context);
}

GitResponse RepositorySession::readVerificationReferences(const TaskContext& context) {
    return executor_->executeWithin(GitRequest::references(), repositoryURL_, backend_, context);
}

RepositorySnapshot RepositorySession::runRebase(const RebasePreview& preview, const TaskContext& context) {
    return runQueuedMutation([&](const TaskContext& turn) { return performRebase(preview, turn); }, context);
}

RepositorySnapshot RepositorySession::performRebase(const RebasePreview& preview,
                                                    const TaskContext& context) {
    const RebaseTarget& target = preview.target;
    const RepositoryCommand command = RepositoryCommand::rebase(RebaseAction::startTarget(target));
    if (!preview.hasExecutableAction()) {
        refuse(command, RebasePreview::noExecutableActionMessage);
    }
    // The lease is waited for without giving up; a session closed meanwhile is found once it is held.
    return mutationCoordinator_.withRepositoryLease(
        repositoryURL_,
        [&](const RepositoryLeaseOwner&) {
            // A caller that stops before the rebase begins (while it waits behind other changes or for
            // the lease) gives it up with nothing run. From here on the rebase is the session's own: a
            // caller that stops still waits for its outcome, because a rebase given up half-way between
            // the checks and Git would leave the user guessing.
            throwIfClosedOrCancelled(context);
            const TaskContext work = context.withStop(std::stop_token{});
            // Automatic refreshes and reviews hold back from here on: the checks decide on what they
            // read, and a refresh must not clear the rebase's target before Git runs.
            const MutationExecutionScope mutation(*this);

            verifyRebaseUnderLease(preview, command, work);
            {
                Lock lock(actor_);
                if (isClosed_) {
                    throw CancellationError();
                }
                vandrelOperationTargetReference_ = target.targetReference;
                // A refresh that read the repository before now would find no operation in progress and
                // clear the target again; this makes it stale.
                ++generation_;
            }
            const OperationJournalContext journalContext{.originalReference = target.sourceReference,
                                                         .originalObjectID = target.expectedSourceObjectID,
                                                         .targetReference = target.targetReference,
                                                         .targetObjectID = target.targetObjectID,
                                                         .mergeBaseObjectID = preview.mergeBaseObjectID,
                                                         .replayCount = preview.replayCount,
                                                         .merge = std::nullopt};
            // What the runner's route under the lease does for a plain user command, with the rebase's
            // journal context, which that route does not carry.
            return performMutation(command, false, journalContext, std::nullopt, true, {}, std::nullopt, work)
                .snapshot;
        },
        std::stop_token{});
}

void RepositorySession::verifyRebaseUnderLease(const RebasePreview& preview, const RepositoryCommand& command,
                                               const TaskContext& context) {
    // Declared in the order their answers are awaited: on the way out of an error the reads still
    // running are stopped and awaited before the error leaves.
    ConcurrentGitRead statusRead(pool_, executor_, repositoryURL_, backend_, verificationStatusRequest(),
                                 context.stop);
    ConcurrentGitRead referencesRead(pool_, executor_, repositoryURL_, backend_, GitRequest::references(),
                                     context.stop);
    ConcurrentGitRead operationRead(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
    const GitResponse status = statusRead.get(context.stop);
    const GitResponse references = referencesRead.get(context.stop);
    const GitResponse operation = operationRead.get(context.stop);
    throwIfClosedOrCancelled(context);

    const auto* statusAnswer = std::get_if<GitResponse::Status>(&status.value());
    const auto* referencesAnswer = std::get_if<GitResponse::References>(&references.value());
    const auto* operationAnswer = std::get_if<GitResponse::OperationContext>(&operation.value());
    if (!statusAnswer || !referencesAnswer || !operationAnswer) {
        refuse(command, rebaseUnverifiedMessage);
    }
    if (operationAnswer->context) {
        refuse(command, rebaseOperationInProgressMessage);
    }
    if (!statusAnswer->status.changes.empty()) {
        refuse(command, rebaseWorkingCopyNotCleanMessage);
    }
    revalidateRebasePreview(preview.target, statusAnswer->status.branch, referencesAnswer->references);
}

// ---- the stopped operation ----

namespace {

[[noreturn]] void refuseUnreadableStop() {
    throw GitCommandFailure(GitRequest::operationContext(), std::nullopt,
                            std::string(RepositorySession::operationStopUnreadableMessage));
}

bool isTracked(const WorktreeChange& change) {
    return change.worktreeStatus != GitDeltaStatus::untracked &&
           change.worktreeStatus != GitDeltaStatus::ignored;
}

bool isReviewedStopKind(RepositoryOperationKind kind) {
    return kind == RepositoryOperationKind::rebase || kind == RepositoryOperationKind::cherryPick ||
           kind == RepositoryOperationKind::revert;
}

// The kind of operation whose review `command` is bound to; nothing for a command bound to none.
std::optional<RepositoryOperationKind> reviewedKind(const RepositoryCommand& command) {
    if (const auto* rebase = std::get_if<RepositoryCommand::Rebase>(&command.value)) {
        if (std::holds_alternative<RebaseAction::Skip>(rebase->action.value) ||
            std::holds_alternative<RebaseAction::Abort>(rebase->action.value)) {
            return RepositoryOperationKind::rebase;
        }
        return std::nullopt;
    }
    if (std::holds_alternative<RepositoryCommand::CherryPickAbort>(command.value)) {
        return RepositoryOperationKind::cherryPick;
    }
    if (std::holds_alternative<RepositoryCommand::RevertAbort>(command.value)) {
        return RepositoryOperationKind::revert;
    }
    return std::nullopt;
}

// The SHA-256 of the file `name` below `directory`, read without following a link; throws the unreadable
// refusal for anything but a plain file.
std::string stateFileChecksum(int directory, const std::string& name) {
    WorkingFileDescriptor file = WorkingFileAccess::openFileAt(directory, name);
    const std::optional<WorkingFileStatus> status =
        file.isOpen() ? WorkingFileAccess::status(file.get()) : std::nullopt;
    if (!status || !status->isRegularFile()) {
        refuseUnreadableStop();
    }
    Sha256 digest;
    std::string chunk(ConflictFileAccess::readChunkBytes, '\0');
    for (;;) {
        const ssize_t received = ::read(file.get(), chunk.data(), chunk.size());
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0) {
            refuseUnreadableStop();
        }
        if (received == 0) {
            break;
        }
        digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(received)));
    }
    return digest.finishHex();
}

// Appends every file below the folder `name` of `directory`, at any depth, to `files`, each named by its
// path below the Git directory; `path` is the folder's.
void appendStateFolder(int directory, const std::string& name, const std::string& path,
                       std::vector<OperationStateFile>& files) {
    WorkingFileDescriptor folder = WorkingFileAccess::openDirectoryAt(directory, name);
    if (!folder.isOpen()) {
        refuseUnreadableStop();
    }
    const std::optional<std::vector<std::string>> entries = WorkingFileAccess::entryNames(folder.get());
    if (!entries) {
        refuseUnreadableStop();
    }
    for (const std::string& entry : *entries) {
        const std::optional<WorkingFileStatus> status = WorkingFileAccess::statusAt(folder.get(), entry);
        if (!status) {
            refuseUnreadableStop();
        }
        if (S_ISDIR(status->mode)) {
            appendStateFolder(folder.get(), entry, path + "/" + entry, files);
        } else {
            files.push_back({.name = path + "/" + entry, .checksum = stateFileChecksum(folder.get(), entry)});
        }
    }
}

constexpr std::array<std::string_view, 5> operationStateEntries{"rebase-merge", "rebase-apply", "sequencer",
                                                                "CHERRY_PICK_HEAD", "REVERT_HEAD"};

// The files a stopped rebase, cherry-pick or revert keeps in the (per-worktree) Git directory: the
// rebase's folder with its todo, the sequencer's folder and the commit being picked or reverted. What
// a skip or abort goes on from; a new operation stopped at the same commit has a todo of its own.
std::vector<OperationStateFile> readOperationStateFiles(const std::filesystem::path& gitDirectory) {
    WorkingFileDescriptor directory = WorkingFileAccess::openDirectory(gitDirectory.string());
    if (!directory.isOpen()) {
        refuseUnreadableStop();
    }
    std::vector<OperationStateFile> files;
    for (const std::string_view entry : operationStateEntries) {
        const std::string name(entry);
        const std::optional<WorkingFileStatus> status = WorkingFileAccess::statusAt(directory.get(), name);
        if (!status) {
            if (errno == ENOENT) {
                continue;
            }
            refuseUnreadableStop();
        }
        if (S_ISDIR(status->mode)) {
            appendStateFolder(directory.get(), name, name, files);
        } else {
            files.push_back({.name = name, .checksum = stateFileChecksum(directory.get(), name)});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const OperationStateFile& left, const OperationStateFile& right) {
                  return left.name < right.name;
              });
    return files;
}

// What stands for the working file of `path` in a review: the checksum of its bytes, nothing when there
// is no file, or for an entry that cannot be read as a file the reason and what identifies the entry.
std::optional<std::string> workingFileContent(ConflictFileAccess::FolderKeepingReader& reader,
                                              const FileURL& repositoryURL, const RepositoryPath& path) {
    try {
        const ConflictFileAccess::Snapshot snapshot = reader.snapshot(path, /*allowsMissingParent=*/true);
        if (snapshot.version) {
            return snapshot.version->checksum;
        }
        return std::nullopt;
    } catch (const FileAccessError& error) {
        std::string content = std::string(unreadableContentPrefix) + error.message;
        // Only read here, never written: following a linked parent cannot harm anything.
        const std::filesystem::path full = std::filesystem::path(repositoryURL.path()) / path.bytes;
        struct stat entry {};
        if (::lstat(full.c_str(), &entry) != 0) {
            return content;
        }
        if (S_ISLNK(entry.st_mode)) {
            std::error_code ignored;
            content += "; link to " + std::filesystem::read_symlink(full, ignored).string();
        } else if (!S_ISDIR(entry.st_mode)) {
            // A folder (a submodule's) is told by its status entry; its times change with what Git does
            // inside it.
            content += "; " + WorkingFileStatus::of(entry).identityText();
        }
        return content;
    }
}

} // namespace

std::vector<RepositoryPath> RepositorySession::readCommitPaths(const GitObjectID& commit,
                                                               const TaskContext& context) {
    const GitResponse parents =
        executor_->executeWithin(GitRequest::mergeCommitParents(commit), repositoryURL_, backend_, context);
    const auto* parentList = std::get_if<GitResponse::ObjectIDs>(&parents.value());
    if (!parentList) {
        refuseUnreadableStop();
    }
    const std::optional<GitObjectID> parent =
        parentList->objectIDs.empty() ? std::nullopt : std::optional(parentList->objectIDs.front());
    const GitResponse overview = executor_->executeWithin(
        GitRequest::diffOverview(DiffOverviewRequest{
            .comparison = DiffComparison{DiffComparison::Commit{.parent = parent, .commit = commit}}}),
        repositoryURL_, backend_, context);
    const auto* files = std::get_if<GitResponse::DiffOverview>(&overview.value());
    if (!files) {
        refuseUnreadableStop();
    }
    std::vector<RepositoryPath> paths;
    for (const DiffFileSummary& file : files->overview.files) {
        for (const std::optional<RepositoryPath>& path : {file.oldPath, file.newPath}) {
            if (path) {
                paths.push_back(*path);
            }
        }
    }
    return paths;
}

OperationStopReview RepositorySession::reviewOperationStop(const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    // Ignored files too: a folder in the way of the reset goes with the ignored files in it, and a skip's
    // picks write over ignored files.
    ConcurrentGitRead statusRead(pool_, executor_, repositoryURL_, backend_, GitRequest::status(true),
                                 context.stop);
    ConcurrentGitRead operationRead(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
    ConcurrentGitRead referencesRead(pool_, executor_, repositoryURL_, backend_, GitRequest::references(),
                                     context.stop);
    ConcurrentGitRead stagedRead(
        pool_, executor_, repositoryURL_, backend_,
        GitRequest::recoveryPatch(RecoveryPatchRequest{RecoveryPatchScope::headToIndex()}), context.stop);
    const GitResponse status = statusRead.get(context.stop);
    const GitResponse operation = operationRead.get(context.stop);
    const GitResponse references = referencesRead.get(context.stop);
    const GitResponse staged = stagedRead.get(context.stop);
    throwIfClosedOrCancelled(context);

    const auto* statusAnswer = std::get_if<GitResponse::Status>(&status.value());
    const auto* operationAnswer = std::get_if<GitResponse::OperationContext>(&operation.value());
    const auto* referencesAnswer = std::get_if<GitResponse::References>(&references.value());
    const auto* stagedAnswer = std::get_if<GitResponse::Blob>(&staged.value());
    if (!statusAnswer || !operationAnswer || !referencesAnswer || !stagedAnswer ||
        !operationAnswer->context || !isReviewedStopKind(operationAnswer->context->kind)) {
        refuseUnreadableStop();
    }
    const RepositoryOperationContext& stopped = *operationAnswer->context;
    OperationStopReview review{
        .kind = stopped.kind,
        .branchReference = stopped.branchReference,
        .originalHEAD = stopped.originalHEAD,
        .headObjectID = statusAnswer->status.branch.objectID,
        .branchObjectID = std::nullopt,
        .stoppedCommitObjectID = stopped.currentCommitObjectID,
        .changes = {},
        .stagedChecksum = sha256Hex(std::string_view(
            reinterpret_cast<const char*>(stagedAnswer->bytes.data()), stagedAnswer->bytes.size())),
        .conflictedFiles = {},
        .changedFiles = {},
        .otherChangedPaths = {},
        .stateFiles = {},
        .overwrittenFiles = {},
        .inTheWayFiles = {},
        .pickedOverwrittenFiles = {}};
    if (review.branchReference) {
        for (const GitReference& reference : referencesAnswer->references) {
            if (!reference.symbolicTarget && reference.fullName == review.branchReference->text()) {
                review.branchObjectID = reference.objectID;
            }
        }
    }
    std::copy_if(statusAnswer->status.changes.begin(), statusAnswer->status.changes.end(),
                 std::back_inserter(review.changes), isTracked);

    std::vector<const WorktreeChange*> inPathOrder;
    for (const WorktreeChange& change : review.changes) {
        inPathOrder.push_back(&change);
    }
    std::sort(inPathOrder.begin(), inPathOrder.end(),
              [](const WorktreeChange* left, const WorktreeChange* right) {
                  return left->path.bytes < right->path.bytes;
              });
    {
        WorkingFileDescriptor root = WorkingFileAccess::openRoot(repositoryURL_);
        if (!root.isOpen()) {
            refuseUnreadableStop();
        }
        ConflictFileAccess::FolderKeepingReader reader(root.get());
        for (const WorktreeChange* change : inPathOrder) {
            throwIfClosedOrCancelled(context);
            OperationStopFile file{.path = change->path,
                                   .content = workingFileContent(reader, repositoryURL_, change->path)};
            (change->isConflict ? review.conflictedFiles : review.changedFiles).push_back(std::move(file));
        }
    }
    try {
        review.stateFiles = readOperationStateFiles(
            std::filesystem::path(RepositoryGitLayout::resolve(repositoryURL_).gitDirectoryURL.path()));
    } catch (const RepositoryGitLayout::Invalid&) {
        refuseUnreadableStop();
    } catch (const std::filesystem::filesystem_error&) {
        refuseUnreadableStop();
    }

    // A change only staged, on a path the stopped commit changes, is that commit's own while Git has not
    // committed it yet: a rebase stopped to amend a commit has committed it. The abort of a cherry-pick or
    // revert resets as a merge does and keeps a file's unstaged changes (or refuses to run), so only a
    // rebase discards them.
    const bool commitPending =
        review.stoppedCommitObjectID &&
        std::none_of(review.stateFiles.begin(), review.stateFiles.end(),
                     [](const OperationStateFile& file) { return file.name == "rebase-merge/amend"; });
    const bool discardsUnstaged = review.kind == RepositoryOperationKind::rebase;
    std::optional<std::unordered_set<std::string>> commitPaths;
    // The paths whose index entry is not the stopped commit's: a staged edit of a path the commit also
    // changes is the user's unless the index holds exactly what the commit does.
    std::optional<std::unordered_set<std::string>> otherThanCommit;
    const auto differsFromCommit = [&](const RepositoryPath& path) {
        if (!otherThanCommit) {
            otherThanCommit.emplace();
            const GitResponse entries = executor_->executeWithin(
                GitRequest::recoveryStagedEntriesAgainst(*review.stoppedCommitObjectID), repositoryURL_,
                backend_, context);
            const auto* read = std::get_if<GitResponse::IndexEntries>(&entries.value());
            if (!read) {
                refuseUnreadableStop();
            }
            for (const RecoveryIndexEntry& entry : read->index.entries) {
                otherThanCommit->insert(entry.path.bytes);
            }
            for (const RepositoryPath& conflicted : read->index.conflictedPaths) {
                otherThanCommit->insert(conflicted.bytes);
            }
        }
        return otherThanCommit->contains(path.bytes);
    };
    for (const WorktreeChange* change : inPathOrder) {
        if (change->isConflict || !operationResetWrites(*change, discardsUnstaged)) {
            continue;
        }
        bool commitsOwn = false;
        if (change->worktreeStatus == GitDeltaStatus::unmodified && commitPending) {
            if (!commitPaths) {
                commitPaths.emplace();
                for (RepositoryPath& path : readCommitPaths(*review.stoppedCommitObjectID, context)) {
                    commitPaths->insert(std::move(path.bytes));
                }
            }
            commitsOwn = commitPaths->contains(change->path.bytes) && !differsFromCommit(change->path) &&
                         (!change->originalPath || (commitPaths->contains(change->originalPath->bytes) &&
                                                    !differsFromCommit(*change->originalPath)));
        }
        if (!commitsOwn) {
            review.otherChangedPaths.push_back(change->path);
        }
    }

    WorkingFileDescriptor root = WorkingFileAccess::openRoot(repositoryURL_);
    if (!root.isOpen()) {
        refuseUnreadableStop();
    }
    ConflictFileAccess::FolderKeepingReader reader(root.get());
    const std::vector<WorktreeChange>& everyEntry = statusAnswer->status.changes;
    // The user's untracked and ignored entries that writing `paths` removes or writes over, each with
    // what stands for its bytes.
    const auto filesInTheWay = [&](const std::vector<RepositoryPath>& paths) {
        const std::optional<std::vector<RepositoryPath>> found =
            untrackedEntriesInTheWay(root.get(), paths, everyEntry);
        if (!found) {
            refuseUnreadableStop();
        }
        std::vector<OperationStopFile> files;
        for (const RepositoryPath& path : *found) {
            throwIfClosedOrCancelled(context);
            files.push_back(
                OperationStopFile{.path = path, .content = workingFileContent(reader, repositoryURL_, path)});
        }
        return files;
    };
    const auto pathsOf = [](const std::vector<OperationStopFile>& files) {
        std::vector<RepositoryPath> paths;
        for (const OperationStopFile& file : files) {
            paths.push_back(file.path);
        }
        return paths;
    };
    // An abort goes back to another commit than HEAD: where that commit tracks a path HEAD does not, an
    // untracked or ignored file there is written over.
    const std::optional<GitObjectID> abortTarget = operationResetTarget(
        review.kind == RepositoryOperationKind::rebase, true, stopped, review.headObjectID);
    std::optional<ResetTargetPaths> abortPaths;
    if (abortTarget && review.headObjectID && *abortTarget != *review.headObjectID) {
        abortPaths = pathsChangedBy(*review.headObjectID, *abortTarget, context);
        if (!abortPaths) {
            refuseUnreadableStop();
        }
    }
    {
        std::vector<RepositoryPath> written;
        for (const WorktreeChange& change : review.changes) {
            if (operationResetWrites(change, discardsUnstaged)) {
                written.push_back(change.path);
                if (change.originalPath) {
                    written.push_back(*change.originalPath);
                }
            }
        }
        // The abort of a cherry-pick or revert, its only action, also writes back a file the user deleted
        // where a pick or revert already made changed it.
        if (abortPaths && !discardsUnstaged) {
            for (const RepositoryPath& path : deletionsWrittenBack(review.changes, abortPaths->changed)) {
                written.push_back(path);
                review.otherChangedPaths.push_back(path);
            }
            sortInPathOrder(review.otherChangedPaths);
        }
        review.inTheWayFiles = filesInTheWay(written);
        if (discardsUnstaged) {
            const std::optional<std::vector<RepositoryPath>> links =
                loopingLinksOverTrackedPaths(root.get(), everyEntry, context);
            if (!links) {
                refuseUnreadableStop();
            }
            for (const RepositoryPath& link : *links) {
                review.inTheWayFiles.push_back(OperationStopFile{
                    .path = link, .content = workingFileContent(reader, repositoryURL_, link)});
            }
            std::sort(review.inTheWayFiles.begin(), review.inTheWayFiles.end(),
                      [](const OperationStopFile& left, const OperationStopFile& right) {
                          return left.path.bytes < right.path.bytes;
                      });
            review.inTheWayFiles.erase(
                std::unique(review.inTheWayFiles.begin(), review.inTheWayFiles.end(),
                            [](const OperationStopFile& left, const OperationStopFile& right) {
                                return left.path == right.path;
                            }),
                review.inTheWayFiles.end());
        }
        review.otherChangedPaths =
            namedAsOnDisk(std::move(review.otherChangedPaths), pathsOf(review.inTheWayFiles));
    }
    if (abortPaths) {
        review.overwrittenFiles = filesInTheWay(abortPaths->added);
    }
    // A skip goes on to pick the rest of the todo, which writes over untracked and ignored files too.
    if (review.kind == RepositoryOperationKind::rebase && holdsUntrackedEntries(everyEntry)) {
        const std::optional<std::vector<RepositoryPath>> picked = pathsPickedByTodo(context);
        if (!picked) {
            refuseUnreadableStop();
        }
        review.pickedOverwrittenFiles = filesInTheWay(*picked);
    }
    return review;
}

RepositorySnapshot RepositorySession::performReviewedOperationStop(const RepositoryCommand& command,
                                                                   const OperationStopReview& review,
                                                                   const TaskContext& context) {
    if (reviewedKind(command) != review.kind) {
        refuse(command, operationStopActionMessage);
    }
    return runQueuedMutation(
        [&](const TaskContext& turn) {
            // The lease is waited for without giving up; a session closed meanwhile is found once it is
            // held.
            return mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) {
                    return performOperationStopAction(command, review, turn);
                },
                std::stop_token{});
        },
        context);
}

namespace {

// Gives the record of the activity `id`, one of the journal's newest, the artifact `recovery`.
void replaceRecoveryOfRecentActivity(OperationJournaling& journal, const UUID& id,
                                     std::optional<RecoveryArtifactManifest> recovery) {
    for (const RepositoryActivityRecord& record : journal.activityPage({}, std::nullopt, 100).records) {
        if (record.id == id) {
            RepositoryActivityRecord replaced = record;
            replaced.recovery = std::move(recovery);
            journal.upsertActivity(replaced);
            return;
        }
    }
}

} // namespace

void RepositorySession::refuseEndedPick(const RepositoryCommand& command, RepositoryOperationKind kind,
                                        const TaskContext& context) {
    const std::optional<std::string_view> ended = operationStopEndedMessage(kind);
    if (!ended) {
        return;
    }
    const GitResponse operation =
        executor_->executeWithin(GitRequest::operationContext(), repositoryURL_, backend_, context);
    const auto* answer = std::get_if<GitResponse::OperationContext>(&operation.value());
    // A pick still in progress, or an answer that tells nothing, leaves the review's refusal standing.
    if (answer == nullptr || (answer->context && answer->context->kind == kind)) {
        return;
    }
    refuse(command, *ended);
}

RepositorySnapshot RepositorySession::performOperationStopAction(const RepositoryCommand& command,
                                                                 const OperationStopReview& review,
                                                                 const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    // Automatic refreshes and reviews hold back while the review is read again, as for any change.
    const MutationExecutionScope mutation(*this);

    // Read under the lease, so that nothing another window or worktree does while the action waits goes
    // unseen: a commit made elsewhere, a branch moved, an edit of any tracked file, a new todo, each would
    // be reset or dropped without a word.
    const OperationStopReview current = [&] {
        try {
            return reviewOperationStop(context);
        } catch (const GitCommandFailure& failure) {
            // A rebase no longer in progress is a change like any other, and a pick no longer in progress
            // leaves nothing to review again; a failing Git read stays what it is.
            if (failure.exitCode || failure.message != operationStopUnreadableMessage) {
                throw;
            }
            refuseEndedPick(command, review.kind, context);
            throw ReviewChangedRefusal(GitRequest::command(command),
                                       std::string(reviewedStateChangedMessage));
        }
    }();
    if (!review.holds(current)) {
        // A pick that ended for another operation to stop has nothing left to abort either.
        if (const std::optional<std::string_view> ended = operationStopEndedMessage(review.kind);
            ended && current.kind != review.kind) {
            refuse(command, *ended);
        }
        throw ReviewChangedRefusal(GitRequest::command(command), std::string(reviewedStateChangedMessage));
    }
    {
        Lock lock(actor_);
        preparedOperationReset_.reset();
    }
    // The journal entry carries what the reset discards (prepareRecovery).
    RepositorySnapshot after = [&] {
        try {
            return performMutation(command, false, std::nullopt, std::nullopt, true, {}, std::nullopt,
                                   context)
                .snapshot;
        } catch (const GitCommandFailure&) {
            withdrawRefusedOperationReset(current, context);
            throw;
        }
    }();
    recordWhatTheOperationResetLeft();
    return after;
}

void RepositorySession::recordWhatTheOperationResetLeft() {
    std::optional<PreparedOperationReset> prepared;
    {
        Lock lock(actor_);
        prepared = std::exchange(preparedOperationReset_, std::nullopt);
    }
    if (!prepared || prepared->untrackedPaths.empty() || !recoveryCatalog_) {
        return;
    }
    try {
        const WorkingFileDescriptor root = WorkingFileAccess::openRoot(repositoryURL_);
        if (!root.isOpen()) {
            return;
        }
        // A file that Git tracks now is the picks' own, written over the user's: Git's status reports the
        // user's deletion of it, and a later pick that stops tracking it takes it away as Git's, not as
        // the user's. Without the status every path is recorded.
        std::optional<std::vector<WorktreeChange>> changes;
        try {
            const GitResponse status =
                executor_->execute(GitRequest::status(true), repositoryURL_, backend_, std::stop_token{});
            if (const auto* answer = std::get_if<GitResponse::Status>(&status.value())) {
                changes = answer->status.changes;
            }
        } catch (const GitCommandFailure&) {
        }
        OperationResetLeftRecord left;
        for (const RepositoryPath& path : prepared->untrackedPaths) {
            const std::optional<WorkingEntry> now = WorkingEntryAccess::read(root.get(), path);
            const bool tracked =
                changes && now &&
                (now->kind == WorkingEntry::Kind::file || now->kind == WorkingEntry::Kind::link) &&
                !isListedUntracked(path, *changes);
            // A path that cannot be read now stays judged by Git's status.
            if (now && !tracked) {
                left.paths.push_back(OperationResetLeftPath{
                    .path = path, .working = OperationResetLeftRecord::standing(*now)});
            }
        }
        RecoveryArtifactManifest manifest = recoveryCatalog_->appendRecord(
            OperationResetLeftRecord::componentFileName, left.encoded(), prepared->manifest);
        replaceRecoveryOfRecentActivity(*journal_, prepared->activityID, std::move(manifest));
    } catch (const std::exception&) {
        // The artifact stays as it was before Git ran, which still restores everything it kept.
    }
}

void RepositorySession::withdrawRefusedOperationReset(const OperationStopReview& review,
                                                      const TaskContext& context) {
    std::optional<PreparedOperationReset> prepared;
    {
        Lock lock(actor_);
        prepared = std::exchange(preparedOperationReset_, std::nullopt);
    }
    if (!prepared) {
        return;
    }
    const TaskContext unstopped = context.withStop(std::stop_token{});
    try {
        if (!review.holds(reviewOperationStop(unstopped))) {
            return;
        }
    } catch (const std::exception&) {
        // What Git left cannot be told, so the artifact stays.
        return;
    }
    replaceRecoveryOfRecentActivity(*journal_, prepared->activityID, std::nullopt);
    if (prepared->tree) {
        try {
            releaseRetainedObject(*prepared->tree, prepared->activityID, OperationResetRecord::treeComponent,
                                  unstopped);
        } catch (const std::exception&) {
            // A hidden reference left behind keeps objects, never loses any.
        }
    }
}

} // namespace vandrel
