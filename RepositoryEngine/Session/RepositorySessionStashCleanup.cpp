// The second half of a reviewed stash creation: after the stash is published, the saved changes leave
// the working copy step by step (the untracked files, the tracked ones, then untracked attribute files),
// each step guarded against anything newer than the review and followed by a checkpoint, so that an
// interrupted cleanup always records exactly which paths were cleaned.

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/StashCreation.hpp"
#include "RepositoryEngine/Session/StashSessionSupport.hpp"
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Stash/StashReviewDigest.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

namespace vandrel {

namespace {

// Which check stopped a cleanup is never reported; the caller turns any failure into the
// cleanup-incomplete outcome.
[[noreturn]] void failGuard() {
    // Shared by the guards below so that a failed comparison surfaces as one kind of failure.
    // Because it never returns, callers can use it as the last statement of a failed check.
    throw GitCommandFailure(GitRequest::stashes(), std::nullopt,
                            std::string(StashCreation::cleanupIncompleteMessage));
}

// Splits a list by path without reordering it: with a and b in values and only a in selected,
// inside = true keeps a and inside = false keeps b. Since the order survives, comparing two
// filtered lists also compares their order, not just their members.
template <class T, class Path>
std::vector<T> filtered(const std::vector<T>& values, const std::set<std::string>& selected, bool inside,
                        Path pathOf) {
    std::vector<T> kept;
    for (const T& value : values) {
        if (selected.contains(pathOf(value).bytes) == inside) {
            kept.push_back(value);
        }
    }
    return kept;
}

const RepositoryPath& entryPath(const StashIndexEntry& entry) {
    return entry.path;
}
const RepositoryPath& changePath(const WorktreeChange& change) {
    return change.path;
}

// Compares the last non-empty path component, so "src/.gitattributes" and "src/.gitattributes/"
// both match while ".gitattributes.bak" does not. The match is on exact bytes, so a different
// letter case does not count.
bool isAttributeFile(const RepositoryPath& path) {
    std::string_view last;
    std::string_view rest = path.bytes;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        // Empty pieces come from doubled or trailing slashes; skipping them keeps the last real
        // name.
        if (!piece.empty()) {
            last = piece;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return last == ".gitattributes";
}

} // namespace

// ---- guards ----

void RepositorySession::guardStashCleanupStep(const StashCreatePreview& preview,
                                              const std::vector<RepositoryPath>& completedPaths,
                                              const std::vector<RepositoryPath>& trashedPaths,
                                              bool checkAttributes, const TaskContext& context) {
    // Runs before each cleanup step and changes nothing itself. It compares the present repository
    // with the reviewed token, allowing only for the differences that earlier steps made, which
    // the caller passes in as completed and trashed paths.
    throwIfStopRequested(context.stop);
    if (isClosed()) {
        throw CancellationError();
    }
    const StashCreateToken& token = preview.token;
    const auto state = readStashWorkingCopyState(context);
    // A switched branch, a merge or similar operation begun or ended, or a changed Git
    // configuration stops the cleanup even when no file differs, because the review was made under
    // the old conditions.
    if (state.status.branch != token.status.branch || state.operation != token.operation ||
        canonicalJSONDigest(std::span<const GitConfigurationEntry>(state.configuration)) !=
            token.configurationDigest) {
        failGuard();
    }
    std::vector<RepositoryPath> selectedPaths;
    for (const StashPathToken& pathToken : token.paths) {
        selectedPaths.push_back(pathToken.path);
    }
    // The digest is computed only when asked for. The final batch of attribute files passes false,
    // because by then the tracked cleanup may have changed the attributes that apply to the
    // selected paths.
    if (checkAttributes && stashAttributesDigest(selectedPaths, context) != token.attributesDigest) {
        failGuard();
    }
    const std::set<std::string> selected = byteSet(selectedPaths);
    const std::set<std::string> completed = byteSet(completedPaths);
    const std::set<std::string> trashed = byteSet(trashedPaths);
    const StashEntriesByPath indexEntriesOf(state.indexEntries);
    std::vector<const StashPathToken*> remaining;
    std::vector<RepositoryPath> remainingPaths;
    // Completed paths are left out because their index entries and files are expected to differ
    // from the token by now. The two lists built here stay parallel, so reads[index] below belongs
    // to remaining[index].
    for (const StashPathToken& pathToken : token.paths) {
        if (!completed.contains(pathToken.path.bytes)) {
            remaining.push_back(&pathToken);
            remainingPaths.push_back(pathToken.path);
        }
    }
    // The files are read at once; the first in order that fails decides, as when read one by one.
    const std::vector<StashWorkingFileRead> reads =
        readStashWorkingFiles(pool_, repositoryURL_, remainingPaths, false);
    for (std::size_t index = 0; index < remaining.size(); ++index) {
        const StashPathToken& pathToken = *remaining[index];
        // This applies to trashed paths too: moving a file to the Trash does not touch the index,
        // so its reviewed entries must still be there.
        if (indexEntriesOf(pathToken.path) != pathToken.indexEntries) {
            failGuard();
        }
        if (reads[index].error) {
            std::rethrow_exception(reads[index].error);
        }
        // A path already moved to the Trash must now be absent, so its expected version is empty.
        // If a new file has appeared there since, its read has a version, the comparison fails,
        // and the new file is not cleaned away.
        const std::optional<ConflictFileVersion> expected =
            trashed.contains(pathToken.path.bytes) ? std::nullopt : pathToken.worktreeVersion;
        if (reads[index].snapshot.version != expected) {
            failGuard();
        }
    }
    // Everything outside the selection must be exactly as reviewed in the index, on disk and in
    // the status. No allowance is made here for completed steps, since a step that alters an
    // unselected path has gone too far.
    if (filtered(state.indexEntries, selected, false, entryPath) !=
        filtered(token.indexEntries, selected, false, entryPath)) {
        failGuard();
    }
    verifyStashWorkingFiles(token.outsidePaths, {}, context);
    if (filtered(state.status.changes.vector(), selected, false, changePath) !=
        filtered(token.status.changes.vector(), selected, false, changePath)) {
        failGuard();
    }
}

// Checks the end state rather than a step: the selected paths must match HEAD in the index and
// show no changes apart from the kept untracked ones, and all other paths must be as they were at
// review.
void RepositorySession::verifyStashCleanupResult(const StashCreatePreview& preview,
                                                 const std::vector<RepositoryPath>& keptUntrackedPaths,
                                                 const TaskContext& context) {
    const StashCreateToken& token = preview.token;
    const auto state = readStashWorkingCopyState(context);
    verifyStashWorkingFiles(token.outsidePaths, {}, context);
    if (state.status.branch != token.status.branch || state.operation != token.operation) {
        failGuard();
    }
    std::vector<RepositoryPath> selectedPaths;
    for (const StashPathToken& pathToken : token.paths) {
        selectedPaths.push_back(pathToken.path);
    }
    const std::set<std::string> selected = byteSet(selectedPaths);
    const std::set<std::string> kept = byteSet(keptUntrackedPaths);
    // A kept path may still show up as a change, because its file was deliberately left on disk. A
    // change on any other selected path means the cleanup did not take full effect there.
    for (const WorktreeChange& change : filtered(state.status.changes.vector(), selected, true, changePath)) {
        if (!kept.contains(change.path.bytes)) {
            failGuard();
        }
    }
    if (filtered(state.status.changes.vector(), selected, false, changePath) !=
        filtered(token.status.changes.vector(), selected, false, changePath)) {
        failGuard();
    }
    // With no HEAD commit the expected index entries for the selection are empty, so a selected
    // path still in the index would fail the comparison below.
    const std::vector<StashIndexEntry> headEntries =
        preview.head ? readExactStashTree(*preview.head, context) : std::vector<StashIndexEntry>{};
    if (filtered(state.indexEntries, selected, true, entryPath) !=
            filtered(headEntries, selected, true, entryPath) ||
        filtered(state.indexEntries, selected, false, entryPath) !=
            filtered(token.indexEntries, selected, false, entryPath)) {
        failGuard();
    }
}

// ---- the cleanup ----

StashCreateOutcome RepositorySession::cleanStashedChanges(StashCreationRun& run,
                                                          const StashCreationPlan& plan,
                                                          const TaskContext& context) {
    const StashCreatePreview& preview = run.preview;
    const std::set<std::string> tracked = byteSet(plan.trackedPaths);
    const std::set<std::string> untracked = byteSet(plan.untrackedPaths);

    std::vector<RepositoryPath> keptUntracked;
    // Untracked files that the plan does not save must survive. They steer the tracked cleanup
    // away from their working files and are the exceptions allowed in the final verification.
    for (const WorktreeChange& change : preview.token.status.changes) {
        if (change.worktreeStatus == GitDeltaStatus::untracked && !untracked.contains(change.path.bytes)) {
            keptUntracked.push_back(change.path);
        }
    }
    const std::set<std::string> kept = byteSet(keptUntracked);
    std::vector<RepositoryPath> attributeFiles;
    std::vector<RepositoryPath> plainUntracked;
    // Attribute files that are purely untracked wait until last. Trashing one earlier could change
    // the attributes digest that the guards before the tracked steps still compare with the
    // review.
    for (const RepositoryPath& path : plan.untrackedPaths) {
        (isAttributeFile(path) && !tracked.contains(path.bytes) ? attributeFiles : plainUntracked)
            .push_back(path);
    }
    std::vector<RepositoryPath> indexOnly;
    std::vector<RepositoryPath> indexAndWorktree;
    // A tracked path can also have a kept untracked file, for example one removed from the index
    // while its file stayed on disk. Such a path is cleaned in the index only, since cleaning the
    // worktree would overwrite a file the stash does not hold.
    for (const RepositoryPath& path : plan.trackedPaths) {
        (kept.contains(path.bytes) ? indexOnly : indexAndWorktree).push_back(path);
    }

    // Grows across both Trash batches and is handed to every guard, which then expects these files
    // to be missing.
    std::vector<RepositoryPath> trashed;
    const auto stopIfCancelled = [&] {
        throwIfStopRequested(context.stop);
        if (isClosed()) {
            throw CancellationError();
        }
    };
    // Keys and pointers refer into the preview held by the run, so they stay valid for the whole
    // cleanup without copying.
    std::map<std::string_view, const StashPathToken*> tokens;
    for (const StashPathToken& token : preview.token.paths) {
        tokens.emplace(token.path.bytes, &token);
    }
    // Untracked files to the Trash in one batch behind one guard: the whole state is checked once, then
    // each file is moved only while it is still the version that was saved, and the moves are recorded
    // together. A file that cannot be moved stops the batch: the ones moved before it are recorded, and
    // it and the ones after it stay where they are.
    const auto trash = [&](const std::vector<RepositoryPath>& paths, bool checkAttributes) {
        if (paths.empty()) {
            return;
        }
        stopIfCancelled();
        guardStashCleanupStep(preview, run.completedPaths, trashed, checkAttributes, context);
        const WorkingCopyTrashBatch batch = fileTrashService_->trashItems(
            std::filesystem::path(repositoryURL_.path()), paths, [&](const RepositoryPath& path) {
                // Called for each file in turn, so a stop request takes effect between two moves
                // and an edit made after the batch guard is still noticed. A path that has no
                // token or is not valid UTF-8 is refused as well.
                stopIfCancelled();
                const auto token = tokens.find(path.bytes);
                if (token == tokens.end()) {
                    failGuard();
                }
                const auto snapshot = ConflictFileAccess::snapshot(repositoryURL_, path, false);
                if (snapshot.version != token->second->worktreeVersion || !isValidUTF8(path.bytes)) {
                    failGuard();
                }
            });
        std::vector<RecoveryArtifactCatalog::Receipt> receipts;
        receipts.reserve(batch.trashed.size());
        for (const WorkingCopyTrashBatch::Trashed& item : batch.trashed) {
            trashed.push_back(item.path);
            receipts.push_back({.path = item.path, .trashURL = item.trashURL});
        }
        // Receipts go into the catalog before the checkpoint, and each call returns a manifest
        // that the next one builds on, so run.manifest must be replaced every time.
        if (!receipts.empty()) {
            run.manifest = recoveryCatalog_->recordStashTrashReceipts(receipts, *run.manifest);
            for (const WorkingCopyTrashBatch::Trashed& item : batch.trashed) {
                // A path that is both untracked and tracked is only half done here: its file is in
                // the Trash, but its index entry still awaits the tracked step. It counts as
                // trashed now and as completed after that step. Paths in the attribute batch are
                // not in the tracked list, so they complete at once.
                if (!checkAttributes || !tracked.contains(item.path.bytes)) {
                    run.completedPaths.push_back(item.path);
                }
            }
            appendStashCreationCheckpoint(run, StashRecoveryPhase::cleanupStarted);
        }
        // Rethrown only after the successful moves are recorded; throwing earlier would lose the
        // Trash locations of files that have already left the working copy.
        if (batch.failure) {
            std::rethrow_exception(batch.failure);
        }
    };

    try {
        // Written with no completed paths yet, so the record shows that cleanup had begun even if
        // the very first move is interrupted.
        appendStashCreationCheckpoint(run, StashRecoveryPhase::cleanupStarted);
        trash(plainUntracked, true);
        // The index-only group goes first, and each non-empty group gets its own guard, Git run
        // and checkpoint. The second guard skips the first group because its paths are completed
        // by then.
        for (const auto& [paths, worktree] :
             {std::pair{&indexOnly, false}, std::pair{&indexAndWorktree, true}}) {
            if (paths->empty()) {
                continue;
            }
            stopIfCancelled();
            guardStashCleanupStep(preview, run.completedPaths, trashed, true, context);
            executor_->executeWithin(GitRequest::stashOperation(StashGitOperation{StashGitOperation::Cleanup{
                                         .head = *preview.head, .paths = *paths, .worktree = worktree}}),
                                     repositoryURL_, backend_, context);
            // Added only once Git has returned normally; if the call throws, none of the group is
            // recorded as cleaned.
            run.completedPaths.insert(run.completedPaths.end(), paths->begin(), paths->end());
            appendStashCreationCheckpoint(run, StashRecoveryPhase::cleanupStarted);
        }
        trash(attributeFiles, false);
        verifyStashCleanupResult(preview, keptUntracked, context);
        appendStashCreationCheckpoint(run, StashRecoveryPhase::cleaned);
        stopIfCancelled();
    } catch (const std::exception&) {
        // The stash is already published here, so no failure undoes it. The outcome reports saved
        // changes with an unfinished cleanup, and run.completedPaths tells how far it came.
        return finishStashCreation(run, StashCreationStop::cleanupIncomplete(), context);
    }
    return finishStashCreation(run, StashCreationStop::savedAndCleaned(), context);
}

} // namespace vandrel
