// The review of a batch of selected working-copy files and its execution as one stage, unstage or
// discard: the review binds the action to what it read, the execution makes the same review again
// under the repository lease and acts only when nothing moved, then confirms every file on its own.

#include "GitCLI/Requests/ResponseDecoding.hpp"
#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/Stash/StashGitOperation.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

[[noreturn]] void refuseFileAction(std::string_view message) {
    throw GitCommandFailure(GitRequest::status(false), std::nullopt, std::string(message));
}

// Whether the status entry belongs to the section of the file list that offers the action.
bool supportsAction(const WorktreeChange& change, WorkingCopyFileAction action) {
    switch (action) {
    case WorkingCopyFileAction::stage:
        return change.worktreeStatus != GitDeltaStatus::unmodified;
    case WorkingCopyFileAction::unstage:
        return change.indexStatus != GitDeltaStatus::unmodified &&
               change.indexStatus != GitDeltaStatus::untracked;
    case WorkingCopyFileAction::discard:
        return change.worktreeStatus != GitDeltaStatus::unmodified &&
               change.worktreeStatus != GitDeltaStatus::untracked;
    case WorkingCopyFileAction::moveToTrash:
        return change.worktreeStatus != GitDeltaStatus::unmodified &&
               change.worktreeStatus != GitDeltaStatus::deleted;
    }
    return false;
}

// A merged regular file: a link, a gitlink or an unmerged stage cannot be handled path by path here.
bool isSupportedIndexEntry(const ConflictIndexEntry& entry) {
    return entry.stage == 0 && (entry.mode == "100644" || entry.mode == "100755");
}

// A path the Trash can name exactly: UTF-8 text, relative, with no empty, "." or ".." component.
bool isExactTrashPath(std::string_view bytes) {
    if (!isValidUTF8(bytes) || bytes.find('\0') != std::string_view::npos ||
        (!bytes.empty() && bytes.front() == '/')) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(bytes.find('/', start), bytes.size());
        const std::string_view piece = bytes.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") {
            return false;
        }
        if (end == bytes.size()) {
            return true;
        }
        start = end + 1;
    }
}

// The first status entry of each path, found by the path's bytes.
std::unordered_map<std::string_view, const WorktreeChange*>
firstChangeByPath(const RepositoryStatus& status) {
    std::unordered_map<std::string_view, const WorktreeChange*> changes;
    changes.reserve(status.changes.size());
    for (const WorktreeChange& change : status.changes) {
        changes.emplace(change.path.bytes, &change);
    }
    return changes;
}

// The whole index as one `ls-files --stage` read lists it, answering for each path what the runner's
// read of that path alone answers. That read lists the path's entries and every entry below it as a
// folder, and refuses the listing when it names any other path than the one asked for.
class WholeIndexEntries {
public:
    explicit WholeIndexEntries(std::vector<StashIndexEntry> entries) : entries_(std::move(entries)) {
        // Git keeps its index sorted by the paths' bytes, then by stage; sorting again (stably) keeps
        // that order and makes the searches below safe whatever order the listing came in.
        std::stable_sort(
            entries_.begin(), entries_.end(),
            [](const StashIndexEntry& a, const StashIndexEntry& b) { return a.path.bytes < b.path.bytes; });
    }

    std::vector<ConflictIndexEntry> entriesOf(const RepositoryPath& path) const {
        // Paths with another byte after the name ("a.txt" after "a") sort between "a" and "a/...".
        const std::string folder = path.bytes.ends_with('/') ? path.bytes : path.bytes + '/';
        const auto below = lowerBound(folder);
        if (below != entries_.end() && below->path.bytes.starts_with(folder)) {
            throw GitCommandFailure(GitRequest::workingCopyIndex(path), 0,
                                    std::string(workingCopyIndexMessage));
        }
        std::vector<ConflictIndexEntry> found;
        for (auto entry = lowerBound(path.bytes); entry != entries_.end() && entry->path.bytes == path.bytes;
             ++entry) {
            found.push_back(
                ConflictIndexEntry{.stage = entry->stage, .mode = entry->mode, .objectID = entry->objectID});
        }
        return found;
    }

private:
    std::vector<StashIndexEntry>::const_iterator lowerBound(const std::string& bytes) const {
        return std::lower_bound(
            entries_.begin(), entries_.end(), bytes,
            [](const StashIndexEntry& entry, const std::string& value) { return entry.path.bytes < value; });
    }

    std::vector<StashIndexEntry> entries_;
};

RepositoryCommand fileActionCommand(WorkingCopyFileAction action, std::vector<RepositoryPath> paths) {
    switch (action) {
    case WorkingCopyFileAction::stage:
        return RepositoryCommand::stage(std::move(paths));
    case WorkingCopyFileAction::unstage:
        return RepositoryCommand::unstage(std::move(paths));
    case WorkingCopyFileAction::discard:
        return RepositoryCommand::discard(std::move(paths));
    case WorkingCopyFileAction::moveToTrash:
        break;
    }
    refuseFileAction(RepositorySession::trashWithoutRestoreMessage);
}

// Whether the file's status entry after the command still shows what the action was to take away.
bool stillShowsChange(const WorktreeChange& change, WorkingCopyFileAction action) {
    if (change.isConflict) {
        return true;
    }
    if (action == WorkingCopyFileAction::unstage) {
        // A new file that leaves the index becomes untracked: that is the unstaged state.
        return change.isStaged();
    }
    return change.worktreeStatus != GitDeltaStatus::unmodified;
}

} // namespace

WorkingCopyFilePreview
RepositorySession::previewWorkingCopyFileAction(const std::vector<RepositoryPath>& paths,
                                                WorkingCopyFileAction action, const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    {
        std::unordered_set<std::string_view> distinct;
        distinct.reserve(paths.size());
        for (const RepositoryPath& path : paths) {
            if (!distinct.insert(path.bytes).second) {
                refuseFileAction(distinctFileOccurrencesMessage);
            }
        }
        if (paths.empty()) {
            refuseFileAction(distinctFileOccurrencesMessage);
        }
    }

    const MergeState before = readMergeState(context);
    const bool removesWorkingFiles =
        action == WorkingCopyFileAction::discard || action == WorkingCopyFileAction::moveToTrash;
    if (removesWorkingFiles && before.operation) {
        refuseFileAction(WorkingCopyFilePreview::activeOperationMessage);
    }
    if (action == WorkingCopyFileAction::unstage && !before.status.branch.objectID) {
        refuseFileAction(batchUnstageNeedsHEADMessage);
    }

    const auto changes = firstChangeByPath(before.status);
    // A large batch reads the whole index once, when the first path needs it, so that a refusal of an
    // earlier path still comes before any index read.
    const bool readsWholeIndex = paths.size() >= wholeIndexReadThreshold;
    std::optional<WholeIndexEntries> wholeIndex;
    const auto indexEntriesOf = [&](const RepositoryPath& path) -> std::vector<ConflictIndexEntry> {
        if (readsWholeIndex) {
            if (!wholeIndex) {
                GitResponse response = executor_->executeWithin(
                    GitRequest::stashOperation(StashGitOperation{StashGitOperation::IndexEntries{}}),
                    repositoryURL_, backend_, context);
                auto* listed = std::get_if<GitResponse::StashEntries>(&response.value());
                if (!listed) {
                    refuseFileAction(unsupportedFileIndexEntryMessage);
                }
                wholeIndex.emplace(std::move(listed->entries));
            }
            return wholeIndex->entriesOf(path);
        }
        GitResponse response =
            executor_->executeWithin(GitRequest::workingCopyIndex(path), repositoryURL_, backend_, context);
        auto* listed = std::get_if<GitResponse::ConflictIndex>(&response.value());
        if (!listed) {
            refuseFileAction(unsupportedFileIndexEntryMessage);
        }
        return std::move(listed->entries);
    };

    std::vector<WorkingCopyFileTarget> targets;
    targets.reserve(paths.size());
    for (const RepositoryPath& path : paths) {
        throwIfStopRequested(context.stop);
        const auto found = changes.find(path.bytes);
        if (found == changes.end() || found->second->isConflict || found->second->isSubmodule ||
            found->second->originalPath) {
            refuseFileAction(staleFileSelectionMessage);
        }
        const WorktreeChange& change = *found->second;
        if (!supportsAction(change, action)) {
            refuseFileAction(fileActionSectionMessage);
        }
        std::vector<ConflictIndexEntry> indexEntries = indexEntriesOf(path);
        if (!std::all_of(indexEntries.begin(), indexEntries.end(), isSupportedIndexEntry)) {
            refuseFileAction(unsupportedFileIndexEntryMessage);
        }
        std::optional<ConflictFileVersion> version =
            ConflictFileAccess::snapshot(repositoryURL_, path, /*allowsMissingParent=*/true).version;
        if (action == WorkingCopyFileAction::moveToTrash && (!version || !isExactTrashPath(path.bytes))) {
            refuseFileAction(exactTrashPathsMessage);
        }
        targets.push_back(WorkingCopyFileTarget{.change = change,
                                                .indexEntries = std::move(indexEntries),
                                                .worktreeVersion = std::move(version)});
    }

    // A change of any status entry or of the operation while the files were read: the entries above
    // may describe two different moments.
    const MergeState after = readMergeState(context);
    if (after.status != before.status || after.operation != before.operation) {
        refuseFileAction(selectionChangedWhilePreparingMessage);
    }
    throwIfClosedOrCancelled(context);
    return WorkingCopyFilePreview{
        .canonicalRepositoryPath = fromRepositoryURL(repositoryURL_).canonicalPath,
        .action = action,
        .targets = std::move(targets),
        .expectedHEAD = before.status.branch,
        .expectedOperation = before.operation,
    };
}

WorkingCopyFilesResult
RepositorySession::performWorkingCopyFileAction(const WorkingCopyFilePreview& preview,
                                                const std::optional<WorkingCopyActionScope>& scope,
                                                const TaskContext& context) {
    return runReviewedWorkflow<WorkingCopyFilesResult>(
        ReviewedWorkflow::workingCopyFiles, context,
        [&](const UUID&, const RepositoryLeaseOwner&, const TaskContext& turn) {
            markWorkflowMutation(/*stashWrite=*/false);
            WorkingCopyFilesResult result;
            try {
                revalidateWorkingCopyFileAction(preview, turn);
                result = preview.action == WorkingCopyFileAction::moveToTrash
                             ? moveWorkingCopyFilesToTrash(preview, scope, turn)
                             : performWorkingCopyFileCommand(preview, scope, turn);
            } catch (...) {
                endMutation(/*refresh=*/true);
                finishMutationExecution();
                throw;
            }
            endMutation(/*refresh=*/true);
            finishMutationExecution();
            return result;
        });
}

void RepositorySession::revalidateWorkingCopyFileAction(const WorkingCopyFilePreview& preview,
                                                        const TaskContext& context) {
    std::vector<RepositoryPath> paths;
    paths.reserve(preview.targets.size());
    for (const WorkingCopyFileTarget& target : preview.targets) {
        paths.push_back(target.change.path);
    }
    if (previewWorkingCopyFileAction(paths, preview.action, context) != preview) {
        refuseFileAction(WorkingCopyFilePreview::changedMessage);
    }
}

std::optional<GitResponse> RepositorySession::readFileActionStatus() {
    // Never stopped: once Git was asked to act, the rows and the journal entry must say what it did,
    // also when the workflow was cancelled meanwhile.
    try {
        return executor_->execute(GitRequest::status(false), repositoryURL_, backend_, std::stop_token{});
    } catch (...) {
        return std::nullopt;
    }
}

WorkingCopyFilesResult
RepositorySession::performWorkingCopyFileCommand(const WorkingCopyFilePreview& preview,
                                                 const std::optional<WorkingCopyActionScope>& scope,
                                                 const TaskContext& context) {
    std::vector<RepositoryPath> paths;
    paths.reserve(preview.targets.size());
    for (const WorkingCopyFileTarget& target : preview.targets) {
        paths.push_back(target.change.path);
    }
    const UUID activityID = UUID::random();
    const RepositoryCommand command = fileActionCommand(preview.action, paths);

    std::optional<RecoveryArtifactManifest> backup;
    if (preview.action == WorkingCopyFileAction::discard) {
        std::string patch =
            readRecoveryPatch(RecoveryPatchScope::trackedWorktreePaths(std::move(paths)), command, context);
        if (patch.empty()) {
            refuseFileAction(discardNotPreservedMessage);
        }
        if (!recoveryCatalog_) {
            throw GitCommandFailure(GitRequest::command(command), std::nullopt,
                                    std::string(recoveryStorageUnavailableMessage));
        }
        const std::vector<RecoveryArtifactInput> inputs{RecoveryArtifactInput{
            .kind = RecoveryArtifactComponentKind::trackedPatch,
            .fileName = std::string(trackedDiscardPatchFileName),
            .bytes = std::move(patch),
        }};
        backup = recoveryCatalog_->createArtifact(activityID, RecoveryArtifactKind::trackedDiscard, inputs,
                                                  clock_.now());
    }

    // The files may have changed while the backup was read; a backup written stays in the catalog.
    revalidateWorkingCopyFileAction(preview, context);
    throwIfClosedOrCancelled(context);

    journal_->beginEntry(OperationJournalEntry{.id = activityID,
                                               .repositoryURL = repositoryURL_,
                                               .command = command,
                                               .originalHEAD = preview.expectedHEAD.objectID,
                                               .recoveryPatchURL = std::nullopt,
                                               .startedAt = clock_.now(),
                                               .finishedAt = std::nullopt,
                                               .sanitizedDiagnostics = std::nullopt,
                                               .context = std::nullopt,
                                               .outcome = std::nullopt,
                                               .result = std::nullopt,
                                               .recoveryArtifact = backup},
                         RepositoryActivitySource::user);
    try {
        verifyActionScope(scope, context);
    } catch (...) {
        journal_->finishEntry(activityID,
                              SensitiveDataRedactor::redact(describeGitFailure(std::current_exception())),
                              OperationJournalOutcome::aborted, std::nullopt);
        throw;
    }

    // From here on the outcome is reported per file: a failed, killed or cancelled run may still have
    // changed some or all of the files.
    std::exception_ptr commandFailure;
    try {
        (void)executor_->executeWithin(GitRequest::command(command), repositoryURL_, backend_, context);
    } catch (...) {
        commandFailure = std::current_exception();
    }
    const std::optional<GitResponse> status = readFileActionStatus();
    const auto* statusRead = status ? std::get_if<GitResponse::Status>(&status->value()) : nullptr;
    const auto changes = statusRead ? firstChangeByPath(statusRead->status)
                                    : std::unordered_map<std::string_view, const WorktreeChange*>{};
    const std::string failureDescription =
        commandFailure ? SensitiveDataRedactor::redact(describeGitFailure(commandFailure)) : std::string();

    WorkingCopyFilesResult result;
    result.rows.reserve(preview.targets.size());
    bool allCompleted = true;
    for (const WorkingCopyFileTarget& target : preview.targets) {
        const WorkingCopyFileOutcome outcome = [&] {
            if (!statusRead) {
                return WorkingCopyFileOutcome::unknown(
                    std::string(WorkingCopyFileOutcome::resultNotVerifiedMessage));
            }
            const auto found = changes.find(target.change.path.bytes);
            if (found != changes.end() && stillShowsChange(*found->second, preview.action)) {
                return WorkingCopyFileOutcome::failed(
                    commandFailure ? failureDescription
                                   : std::string(WorkingCopyFileOutcome::requestedStateNotReachedMessage));
            }
            if (commandFailure) {
                return WorkingCopyFileOutcome::unknown(
                    std::string(WorkingCopyFileOutcome::successNotConfirmedMessage));
            }
            return WorkingCopyFileOutcome::completed();
        }();
        allCompleted = allCompleted && outcome == WorkingCopyFileOutcome::completed();
        result.rows.push_back(
            WorkingCopyFileResult{.path = target.change.path, .outcome = outcome, .trashURL = std::nullopt});
    }

    if (allCompleted) {
        journal_->finishEntry(activityID, std::nullopt, OperationJournalOutcome::completed, std::nullopt);
    } else {
        journal_->finishEntry(activityID, std::string(fileActionUnconfirmedDiagnostics),
                              OperationJournalOutcome::failed, std::nullopt);
    }
    return result;
}

} // namespace vandrel
