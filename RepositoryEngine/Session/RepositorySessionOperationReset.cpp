// What a skip or abort of a stopped rebase, cherry-pick or revert keeps before Git resets: for every
// path it may write or remove, the index entry the user staged and the working entry byte for byte.

#include "GitCLI/Metadata/GitOperationStateReader.hpp"
#include "RepositoryEngine/Readers/WorkingEntryAccess.hpp"
#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "RepositoryEngine/Recovery/OperationResetRecord.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/OperationResetPaths.hpp"
#include "RepositoryEngine/Session/RecoveryPreparation.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vandrel {

namespace {

GitCommandFailure resetRefusal(const RepositoryCommand& command, std::string_view message) {
    return GitCommandFailure(GitRequest::command(command), std::nullopt, std::string(message));
}

// The commit each checked-out submodule has checked out, by path.
std::unordered_map<std::string, GitObjectID> submoduleCheckouts(GitCommandExecuting& executor,
                                                                const FileURL& repositoryURL,
                                                                const GitBackendDescriptor& backend,
                                                                std::stop_token stop) {
    const GitResponse response = executor.execute(GitRequest::submodules(), repositoryURL, backend, stop);
    if (const auto* submodules = std::get_if<GitResponse::Submodules>(&response.value())) {
        return checkedOutSubmoduleCommits(submodules->submodules);
    }
    // Another kind of answer is no refusal: the submodule pointers are then recorded without the
    // commit checked out in them.
    return {};
}

} // namespace

// Finds the commit the reset goes back to: the original HEAD for a rebase abort, the sequencer's
// start for the abort of a cherry-pick or revert, and the present HEAD for a skip or when neither
// is known. A target equal to HEAD makes the caller leave out the commit diff.
std::optional<GitObjectID>
RepositorySession::operationResetTarget(bool rebases, bool aborts,
                                        const std::optional<RepositoryOperationContext>& state,
                                        const std::optional<GitObjectID>& head) const {
    if (aborts && rebases && state && state->originalHEAD) {
        return state->originalHEAD;
    }
    if (aborts && !rebases) {
        try {
            const std::filesystem::path sequencerHead =
                std::filesystem::path(RepositoryGitLayout::resolve(repositoryURL_).gitDirectoryURL.path()) /
                "sequencer" / "head";
            // Git notes here where a sequence of several picks began. After three of five picks
            // HEAD is three commits further on, and an abort goes back to the noted commit, not to
            // HEAD.
            if (std::optional<std::string> read = GitOperationStateReader::readObjectIDFile(sequencerHead)) {
                return GitObjectID{std::move(*read)};
            }
        } catch (const std::exception&) {
            // HEAD then, as for a single pick.
        }
    }
    return head;
}

// Compares the two commits in the direction the reset moves, from `head` to `target`, so a file
// that only `target` has counts as added. An answer of another kind gives nullopt, which the
// caller turns into a refusal.
std::optional<RepositorySession::ResetTargetPaths>
RepositorySession::pathsChangedBy(const GitObjectID& head, const GitObjectID& target,
                                  const TaskContext& context) {
    const GitResponse response = executor_->executeWithin(
        GitRequest::diffOverview(DiffOverviewRequest{
            .comparison = DiffComparison{DiffComparison::Commit{.parent = head, .commit = target}}}),
        repositoryURL_, backend_, context);
    const auto* overview = std::get_if<GitResponse::DiffOverview>(&response.value());
    if (!overview) {
        return std::nullopt;
    }
    ResetTargetPaths paths;
    for (const DiffFileSummary& file : overview->overview.files) {
        // A path without an old side does not exist in HEAD, so a file found there may be one the
        // user made and Git does not track.
        if (file.newPath && !file.oldPath) {
            paths.added.push_back(*file.newPath);
        }
        // A path the target removes has only its old side and one it adds only its new side;
        // `changed` takes whichever is set.
        for (const std::optional<RepositoryPath>& path : {file.oldPath, file.newPath}) {
            if (path) {
                paths.changed.push_back(*path);
            }
        }
    }
    return paths;
}

// Collects the paths that the commits still to be picked would write once a skip lets the rebase
// go on. An empty list means there is nothing to pick, while nullopt means the list could not be
// established and makes the caller refuse.
std::optional<std::vector<RepositoryPath>> RepositorySession::pathsPickedByTodo(const TaskContext& context) {
    std::string todo;
    try {
        const std::filesystem::path file =
            std::filesystem::path(RepositoryGitLayout::resolve(repositoryURL_).gitDirectoryURL.path()) /
            "rebase-merge" / "git-rebase-todo";
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return std::vector<RepositoryPath>{};
        }
        todo.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<RepositoryPath> paths;
    for (std::string& commit : GitOperationStateReader::rebaseTodoCommits(todo)) {
        throwIfClosedOrCancelled(context);
        // Without a parent Git compares the commit with its first parent.
        const GitResponse response = executor_->executeWithin(
            GitRequest::diffOverview(
                DiffOverviewRequest{.comparison = DiffComparison{DiffComparison::Commit{
                                        .parent = std::nullopt, .commit = GitObjectID{std::move(commit)}}}}),
            repositoryURL_, backend_, context);
        const auto* overview = std::get_if<GitResponse::DiffOverview>(&response.value());
        // One commit without an overview voids the whole list, since the paths it writes would be
        // unknown.
        if (!overview) {
            return std::nullopt;
        }
        for (const DiffFileSummary& file : overview->overview.files) {
            // A file the commit deletes has no new path and is left out, as the pick writes
            // nothing there.
            if (file.newPath) {
                paths.push_back(*file.newPath);
            }
        }
    }
    return paths;
}

// Finds untracked or ignored symbolic links that lead in a circle while the index has files below
// the same name. With `docs/a.txt` tracked and `docs` replaced by a link to itself, the link is
// returned, because a hard reset needs a folder at that path.
std::optional<std::vector<RepositoryPath>>
RepositorySession::loopingLinksOverTrackedPaths(int root, std::span<const WorktreeChange> changes,
                                                const TaskContext& context) {
    std::vector<RepositoryPath> links;
    for (const WorktreeChange& change : changes) {
        if (change.worktreeStatus != GitDeltaStatus::untracked &&
            change.worktreeStatus != GitDeltaStatus::ignored) {
            continue;
        }
        // Git lists the link itself, in a folder it looked into, so no link leads to it.
        struct stat entry {};
        // The order matters: the first call looks at the link itself, the second follows it, and
        // errno is read last so that it belongs to the second. A link whose target is merely
        // missing fails with ENOENT and is passed over.
        if (::fstatat(root, change.path.bytes.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(entry.st_mode) || ::fstatat(root, change.path.bytes.c_str(), &entry, 0) == 0 ||
            errno != ELOOP) {
            continue;
        }
        throwIfClosedOrCancelled(context);
        // `literal` keeps characters such as `*` in a name from acting as a pattern, and `top`
        // counts from the root of the working tree. The closing slash limits the match to paths
        // below the link: `docs` is asked as `:(top,literal)docs/`.
        const GitResponse response =
            executor_->executeWithin(GitRequest::anyTrackedPath({":(top,literal)" + change.path.bytes + "/"}),
                                     repositoryURL_, backend_, context);
        const auto* tracked = std::get_if<GitResponse::Boolean>(&response.value());
        if (!tracked) {
            return std::nullopt;
        }
        if (tracked->value) {
            links.push_back(change.path);
        }
    }
    sortInPathOrder(links);
    return links;
}

// Has to finish before the reset command runs, as it reads the state that the command destroys. It
// returns an empty preparation when there is nothing to keep; otherwise the manifest of a finished
// artifact. The steps build on each other: candidates, then entries in their way, then the content
// of each, then the staged tree, and the record last.
RecoveryPreparation RepositorySession::prepareOperationReset(const RepositoryCommand& command,
                                                             const UUID& activityID,
                                                             const TaskContext& context) {
    ConcurrentGitRead operationRead(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
    ConcurrentGitRead stagedRead(pool_, executor_, repositoryURL_, backend_,
                                 GitRequest::recoveryStagedEntries(), context.stop);
    // Ignored files too: the reset removes those in a folder in its way, and a skip's picks write over
    // them.
    ConcurrentGitRead statusRead(pool_, executor_, repositoryURL_, backend_, GitRequest::status(true),
                                 context.stop);
    const GitResponse operation = operationRead.get(context.stop);
    const GitResponse staged = stagedRead.get(context.stop);
    const GitResponse statusAnswer = statusRead.get(context.stop);
    throwIfClosedOrCancelled(context);
    const auto* operationState = std::get_if<GitResponse::OperationContext>(&operation.value());
    const auto* stagedEntries = std::get_if<GitResponse::IndexEntries>(&staged.value());
    const auto* statusEntries = std::get_if<GitResponse::Status>(&statusAnswer.value());
    if (!statusEntries || !operationState || !stagedEntries) {
        throw resetRefusal(command, workingCopyChangedMessage);
    }
    const RepositoryStatus* const status = &statusEntries->status;
    // A rebase resets the index and the working tree hard: every tracked path with a change goes, also
    // one the conflict has nothing to do with. A cherry-pick or revert resets them as a merge does:
    // a file's unstaged changes stay, the rest goes. Untracked and ignored files stay, except where the
    // reset writes a file Git tracks at their path or removes a folder in its way, and where the picks
    // that follow a skip write.
    const bool rebases = std::holds_alternative<RepositoryCommand::Rebase>(command.value);
    const bool aborts = isAbortCommand(command);
    const std::optional<GitObjectID>& head = status->branch.objectID;
    const std::optional<GitObjectID> target =
        operationResetTarget(rebases, aborts, operationState->context, head);

    // Paths added with intent only have no staged content, so the record carries a flag for them
    // instead of an index entry.
    std::unordered_set<std::string> intentToAdd;
    std::vector<RepositoryPath> candidates;
    // Paths where the reset undoes a change of the user's. `candidates` also takes in paths that
    // are merely written over. The difference decides below whether a missing file is worth
    // recording.
    std::unordered_set<std::string> changed;
    for (const WorktreeChange& change : status->changes) {
        if (!operationResetWrites(change, rebases)) {
            continue;
        }
        if (change.isIntentToAdd()) {
            intentToAdd.insert(change.path.bytes);
        }
        // A rename touches two paths, and both have to be recorded to bring it back.
        for (const std::optional<RepositoryPath>& path : {std::optional(change.path), change.originalPath}) {
            if (path) {
                candidates.push_back(*path);
                changed.insert(path->bytes);
            }
        }
    }
    // A skip has HEAD as its target and passes this by, as does a repository without a first
    // commit. An abort that goes back over commits already applied also rewrites files the user
    // never changed.
    if (head && target && *head != *target) {
        std::optional<ResetTargetPaths> targetPaths = pathsChangedBy(*head, *target, context);
        if (!targetPaths) {
            throw resetRefusal(command, recoveryPatchUnavailableMessage);
        }
        // A cherry-pick or revert normally leaves an unstaged deletion alone, but the file returns
        // where the target differs from HEAD. Putting such a path into `changed` gets its absence
        // recorded.
        if (!rebases) {
            for (RepositoryPath& path : deletionsWrittenBack(status->changes, targetPaths->changed)) {
                // Copied before the next line moves the path away.
                changed.insert(path.bytes);
                candidates.push_back(std::move(path));
            }
        }
        // These do not go into `changed`: if no file stands at such a path, there is nothing of
        // the user's to record.
        for (RepositoryPath& path : targetPaths->added) {
            candidates.push_back(std::move(path));
        }
    }
    WorkingFileDescriptor root = WorkingFileAccess::openRoot(repositoryURL_);
    if (!root.isOpen()) {
        throw resetRefusal(command, recoveryPatchUnavailableMessage);
    }
    // A separate list, because a path written only by a later pick needs no record of its own
    // unless an untracked entry stands in its way.
    std::vector<RepositoryPath> written = candidates;
    // An abort picks nothing further, and without untracked entries a pick has nothing of this
    // sort to write over. The test therefore spares one diff for each remaining commit.
    if (rebases && !aborts && holdsUntrackedEntries(status->changes)) {
        std::optional<std::vector<RepositoryPath>> picked = pathsPickedByTodo(context);
        if (!picked) {
            throw resetRefusal(command, recoveryPatchUnavailableMessage);
        }
        written.insert(written.end(), picked->begin(), picked->end());
    }
    // Git removes a folder where it writes a file, a repository in it included, which no artifact keeps.
    const std::optional<std::vector<RepositoryPath>> repositories =
        repositoriesInTheWay(root.get(), written, status->changes);
    if (!repositories) {
        throw resetRefusal(command, recoveryPatchUnavailableMessage);
    }
    if (!repositories->empty()) {
        throw resetRefusal(command, repositories->front().text() + std::string(repositoryInTheWayMessage));
    }
    std::optional<std::vector<RepositoryPath>> inTheWay =
        untrackedEntriesInTheWay(root.get(), written, status->changes);
    if (!inTheWay) {
        throw resetRefusal(command, recoveryPatchUnavailableMessage);
    }
    if (rebases) {
        const std::optional<std::vector<RepositoryPath>> links =
            loopingLinksOverTrackedPaths(root.get(), status->changes, context);
        if (!links) {
            throw resetRefusal(command, recoveryPatchUnavailableMessage);
        }
        inTheWay->insert(inTheWay->end(), links->begin(), links->end());
        // The appended links break the order that the binary search near the end relies on.
        sortInPathOrder(*inTheWay);
    }
    // The entries in the way become candidates themselves, so their own bytes are kept.
    candidates.insert(candidates.end(), inTheWay->begin(), inTheWay->end());
    // A folder in the way comes back from its entries, once the file written in its place is gone.
    const auto holdsEntryInTheWay = [&](const RepositoryPath& path) {
        return std::any_of(inTheWay->begin(), inTheWay->end(),
                           [&](const RepositoryPath& entry) { return liesBelow(entry, path); });
    };
    // So does one where a pick that follows a skip writes a file, though no change of the user's names
    // the folder: the restore takes the file away first.
    for (const RepositoryPath& path : written) {
        if (holdsEntryInTheWay(path)) {
            candidates.push_back(path);
        }
    }
    sortInPathOrder(candidates);
    if (candidates.empty()) {
        return {};
    }

    // The keys are views into the answer held by `staged`, which must therefore outlive this map.
    std::unordered_map<std::string_view, const RecoveryIndexEntry*> stagedByPath;
    for (const RecoveryIndexEntry& entry : stagedEntries->index.entries) {
        stagedByPath.emplace(entry.path.bytes, &entry);
    }
    // A path in conflict has several stages and no single staged entry, so the loop below records
    // no index entry for it.
    const std::unordered_set<std::string_view> conflicted = [&] {
        std::unordered_set<std::string_view> paths;
        for (const RepositoryPath& path : stagedEntries->index.conflictedPaths) {
            paths.insert(path.bytes);
        }
        return paths;
    }();
    std::unordered_set<std::string_view> tracked;
    for (const WorktreeChange& change : status->changes) {
        // Untracked and ignored files are not in the index, and a staged deletion has taken its
        // path out, so a file found at such a path is not taken for Git's.
        if (change.worktreeStatus != GitDeltaStatus::untracked &&
            change.worktreeStatus != GitDeltaStatus::ignored &&
            change.indexStatus != GitDeltaStatus::deleted) {
            tracked.insert(change.path.bytes);
        }
    }

    OperationResetRecord record;
    // Each kept file goes into the artifact as soon as it is read, so that no more than one file's bytes
    // are held however many the user changed; the record follows last, and a creation that does not
    // finish removes what it wrote.
    std::optional<RecoveryArtifactCatalog::Creation> creation;
    // Begins the artifact at the first use, so a reset with nothing to keep leaves none behind and
    // a missing catalog matters only once something must be stored.
    const auto artifact = [&]() -> RecoveryArtifactCatalog::Creation& {
        if (!creation) {
            if (!recoveryCatalog_) {
                throw resetRefusal(command, recoveryStorageUnavailableMessage);
            }
            creation.emplace(recoveryCatalog_->beginArtifact(activityID, RecoveryArtifactKind::trackedDiscard,
                                                             clock_.now()));
        }
        return *creation;
    };
    std::size_t keptFiles = 0;
    std::vector<RecoveryIndexEntry> keptObjects;
    // Read once, at the first staged submodule pointer.
    std::optional<std::unordered_map<std::string, GitObjectID>> checkouts;
    for (const RepositoryPath& path : candidates) {
        throwIfClosedOrCancelled(context);
        OperationResetPath kept{.path = path,
                                .index = std::nullopt,
                                .intentToAdd = false,
                                .working = std::nullopt,
                                .submoduleHEAD = std::nullopt};
        const bool isConflicted = conflicted.contains(path.bytes);
        if (intentToAdd.contains(path.bytes)) {
            kept.intentToAdd = true;
        } else if (const auto staged = stagedByPath.find(path.bytes);
                   staged != stagedByPath.end() && !isConflicted) {
            kept.index = *staged->second;
            // An entry that is not present still goes into the record, but adds nothing to the
            // tree built below.
            if (kept.index->isPresent()) {
                keptObjects.push_back(*kept.index);
            }
            // The staged pointer and the commit checked out in the submodule can differ, so both
            // are noted. A submodule missing from the map keeps only its pointer.
            if (kept.index->mode == OperationResetRecord::submoduleMode) {
                if (!checkouts) {
                    checkouts = submoduleCheckouts(*executor_, repositoryURL_, backend_, context.stop);
                }
                if (const auto checkout = checkouts->find(path.bytes); checkout != checkouts->end()) {
                    kept.submoduleHEAD = checkout->second;
                }
            }
        }
        // An empty result is a failed read and refuses the reset. A path with nothing at it is a
        // successful read of kind absent.
        std::optional<WorkingEntry> working = WorkingEntryAccess::read(root.get(), path);
        if (!working) {
            throw resetRefusal(command, recoveryPatchUnavailableMessage);
        }
        const bool folderInTheWay = working->kind == WorkingEntry::Kind::other && holdsEntryInTheWay(path);
        if (folderInTheWay) {
            // The folder's contents are candidates of their own, so only a default entry is
            // recorded for the folder itself.
            working = WorkingEntry{};
        }
        // A tracked file the user deleted is in `changed` and gets recorded as absent, while a
        // path the target adds with nothing on disk is not recorded. The conflict check runs
        // several Git commands, and the short circuit keeps it to paths in conflict.
        const bool keepsWorking =
            folderInTheWay ||
            (working->kind != WorkingEntry::Kind::other &&
             (changed.contains(path.bytes) || working->kind != WorkingEntry::Kind::absent) &&
             !(isConflicted && isConflictAsGitWroteIt(path, *working, context)) &&
             // A path the reset adds over an untracked or ignored file: only the file is the user's.
             (changed.contains(path.bytes) || !tracked.contains(path.bytes)));
        if (keepsWorking) {
            OperationResetWorkingEntry entry{.kind = OperationResetRecord::kindText(working->kind),
                                             .permissions = working->permissions,
                                             .component = {},
                                             .checksum = {}};
            // An absent entry keeps an empty component and checksum and uses up no number, so the
            // first stored file is `worktree-1` even if absent paths came before it.
            if (working->kind != WorkingEntry::Kind::absent) {
                entry.component = "worktree-" + std::to_string(++keptFiles);
                entry.checksum = sha256Hex(working->bytes);
                artifact().add(RecoveryArtifactComponentKind::worktreeFile, entry.component, working->bytes);
            }
            kept.working = std::move(entry);
        }
        // A conflict file that nobody edited, for example, has none of the three and leaves no
        // trace in the record.
        if (kept.index || kept.intentToAdd || kept.working) {
            record.paths.push_back(std::move(kept));
        }
    }
    // No artifact can have been begun at this point, because storing a file also puts its path
    // into the record.
    if (record.paths.empty()) {
        return {};
    }
    // A record made only of index entries or absences has not called artifact() yet. Checking now
    // refuses before a tree and its reference are created.
    if (!recoveryCatalog_) {
        throw resetRefusal(command, recoveryStorageUnavailableMessage);
    }

    // The staged objects are kept by one tree under a hidden reference, as a retained commit is.
    std::optional<GitObjectID> keptTree;
    if (!keptObjects.empty()) {
        const GitResponse tree = executor_->executeWithin(GitRequest::recoveryTree(keptObjects),
                                                          repositoryURL_, backend_, context);
        const auto* treeID = std::get_if<GitResponse::ObjectID>(&tree.value());
        if (!treeID) {
            throw resetRefusal(command, retainFailedMessage);
        }
        // After the reset nothing else may refer to the staged objects, and Git may prune what no
        // reference reaches. A tree without its reference would not protect them, so a failed
        // update refuses the reset.
        const GitResponse kept = executor_->executeWithin(
            GitRequest::command(RepositoryCommand::updateRecoveryReference(RecoveryReferenceUpdate::keeping(
                activityID, std::string(OperationResetRecord::treeComponent), treeID->objectID))),
            repositoryURL_, backend_, context);
        if (!std::holds_alternative<GitResponse::Completed>(kept.value())) {
            throw resetRefusal(command, retainFailedMessage);
        }
        keptTree = treeID->objectID;
    }
    record.tree = keptTree;
    // From here on a failure must also give up the tree's reference, which would otherwise stay
    // without an artifact that names it.
    try {
        artifact().add(RecoveryArtifactComponentKind::manifest, OperationResetRecord::componentFileName,
                       record.encoded());
        RecoveryPreparation prepared{.manifest = artifact().finish(), .context = std::nullopt};
        // Taken only after the artifact is finished, so the file writes do not run under the lock;
        // it guards preparedOperationReset_.
        Lock lock(actor_);
        std::vector<RepositoryPath> untrackedPaths;
        for (const OperationResetPath& kept : record.paths) {
            // Picks the recorded paths whose working entry was an untracked one in the way, as
            // opposed to changes in tracked files.
            if (kept.working &&
                std::binary_search(inTheWay->begin(), inTheWay->end(), kept.path,
                                   [](const RepositoryPath& left, const RepositoryPath& right) {
                                       return left.bytes < right.bytes;
                                   })) {
                untrackedPaths.push_back(kept.path);
            }
        }
        preparedOperationReset_ = PreparedOperationReset{.activityID = activityID,
                                                         .tree = keptTree,
                                                         .manifest = *prepared.manifest,
                                                         .untrackedPaths = std::move(untrackedPaths)};
        return prepared;
    } catch (...) {
        if (keptTree) {
            try {
                // An error from this cleanup is swallowed so that the rethrow below reports the
                // failure that caused it.
                releaseRetainedObject(*keptTree, activityID, OperationResetRecord::treeComponent);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

} // namespace vandrel

namespace vandrel {

namespace {

// The labels and style of the first conflict markers of `size` in `bytes`; nothing without a first
// marker.
struct MarkerLabels {
    std::string current;
    std::string base;
    std::string other;
    // Tells a base section with an empty label from no base section at all; the choice of conflict
    // styles to try depends on it.
    bool showsBase = false;
};

// Reads the labels out of the working file so that the merge can be repeated with the same ones;
// the comparison is byte for byte, so a different label would make an untouched file look edited.
// The scan ends at the first closing marker after an opening one.
std::optional<MarkerLabels> markerLabels(std::string_view bytes, std::size_t size) {
    MarkerLabels labels;
    bool seenCurrent = false;
    bool seenOther = false;
    std::size_t position = 0;
    while (position < bytes.size() && !(seenCurrent && seenOther)) {
        std::size_t end = bytes.find('\n', position);
        // The last line may lack its newline; passing npos as the length then takes the rest of
        // the text.
        std::string_view line = bytes.substr(position, end == std::string_view::npos ? end : end - position);
        position = end == std::string_view::npos ? bytes.size() : end + 1;
        // In a file with CRLF endings the label would otherwise carry the CR along.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const auto label = [&](char marker) -> std::optional<std::string> {
            // With size 7, `<<<<<<< HEAD` gives `HEAD` and a bare `<<<<<<<` gives an empty label.
            // Eight markers in a row give nothing, because the eighth character is not a space.
            if (line.size() < size || line.substr(0, size) != std::string(size, marker)) {
                return std::nullopt;
            }
            if (line.size() == size) {
                return std::string();
            }
            return line[size] == ' ' ? std::optional(std::string(line.substr(size + 1))) : std::nullopt;
        };
        if (!seenCurrent) {
            if (std::optional<std::string> text = label('<')) {
                labels.current = std::move(*text);
                seenCurrent = true;
            }
        } else if (std::optional<std::string> text = label('|'); text && !labels.showsBase) {
            labels.base = std::move(*text);
            labels.showsBase = true;
        } else if (std::optional<std::string> text = label('>')) {
            labels.other = std::move(*text);
            seenOther = true;
        }
    }
    if (!seenCurrent || !seenOther) {
        return std::nullopt;
    }
    return labels;
}

// Every LF that does not end a CRLF turned into CRLF, as a checkout with CRLF line endings writes it.
std::string withCRLF(std::string_view bytes) {
    std::string converted;
    converted.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // `a\nb\r\n` becomes `a\r\nb\r\n`: the first LF gains a CR and the second already has one.
        // The test for index 0 keeps the look at the preceding byte inside the text.
        if (bytes[index] == '\n' && (index == 0 || bytes[index - 1] != '\r')) {
            converted += '\r';
        }
        converted += bytes[index];
    }
    return converted;
}

// A private folder, removed with everything in it when this ends.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vandrel-conflict.XXXXXX").string();
        // mkdtemp replaces the six X in place, so the path is taken from `pattern` afterwards. On
        // failure path_ stays empty, which the caller has to check before writing.
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        if (!path_.empty()) {
            // The overload with an error code reports a failed removal without throwing, as a
            // destructor must not let an exception out.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    const std::filesystem::path& path() const noexcept { return path_; }

    // Writes `bytes` as `name` (0600); the file's path, or nothing when it cannot be written.
    std::optional<std::string> write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path file = path_ / name;
        // O_EXCL makes the call fail if the name already exists, so a name can be written once per
        // folder. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            return std::nullopt;
        }
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t result = ::write(descriptor, bytes.data() + written, bytes.size() - written);
            // A short write continues after the bytes already taken, and an interrupted one is
            // repeated. A result of 0 counts as a failure, which keeps the loop from spinning
            // without progress.
            if (result <= 0) {
                if (result < 0 && errno == EINTR) {
                    continue;
                }
                ::close(descriptor);
                return std::nullopt;
            }
            written += static_cast<std::size_t>(result);
        }
        // Some file systems report a write error only on close, so a failed close counts as a
        // failed write.
        return ::close(descriptor) == 0 ? std::optional(file.string()) : std::nullopt;
    }

private:
    std::filesystem::path path_;
};

// An empty blob gives an empty string; nullopt is left for an answer that is no blob at all.
std::optional<std::string> blobText(const GitResponse& response) {
    const auto* blob = std::get_if<GitResponse::Blob>(&response.value());
    if (!blob) {
        return std::nullopt;
    }
    return std::string(blob->bytes.begin(), blob->bytes.end());
}

} // namespace

// Repeats the merge of the index stages and compares the outcome with the working file. It returns
// true only on equal bytes; an answer of the wrong kind or a Git failure gives false, so in doubt
// the caller stores the file.
bool RepositorySession::isConflictAsGitWroteIt(const RepositoryPath& path, const WorkingEntry& working,
                                               const TaskContext& context) {
    if (working.kind != WorkingEntry::Kind::file) {
        return false;
    }
    const auto run = [&](GitRequest request) {
        return executor_->executeWithin(request, repositoryURL_, backend_, context);
    };
    try {
        const GitResponse index = run(GitRequest::conflictIndex(path));
        const auto* entries = std::get_if<GitResponse::ConflictIndex>(&index.value());
        if (!entries) {
            return false;
        }
        // Indexed by Git's stage numbers: 1 is the common base, 2 the current side, 3 the other
        // side. Slot 0 stays unused.
        std::optional<GitObjectID> stages[4];
        for (const ConflictIndexEntry& entry : entries->entries) {
            if (entry.stage >= 1 && entry.stage <= 3) {
                stages[entry.stage] = entry.objectID;
            }
        }
        // A side Git checked out whole: a binary conflict, or one side deleted.
        for (int stage : {2, 3}) {
            if (stages[stage]) {
                const std::optional<std::string> side =
                    blobText(run(GitRequest::conflictWorkingTreeObject(*stages[stage], path)));
                if (side && *side == working.bytes) {
                    return true;
                }
            }
        }
        // A conflict with markers needs both sides. The base may be missing, as when both sides
        // added the file, and is then written below as an empty file.
        if (!stages[2] || !stages[3]) {
            return false;
        }
        const GitResponse sizeAnswer = run(GitRequest::conflictMarkerSize(path));
        const auto* size = std::get_if<GitResponse::Count>(&sizeAnswer.value());
        // Falls back to 7, Git's default marker length, when there is no count or it lies outside
        // 1 to 1024. The sign is tested before the cast, which would turn a negative count into a
        // huge one.
        const std::size_t markerSize =
            size && size->count > 0 && size->count <= 1024 ? static_cast<std::size_t>(size->count) : 7;
        const std::optional<MarkerLabels> labels = markerLabels(working.bytes, markerSize);
        // Once the user has removed the markers, the file can no longer be Git's own output.
        if (!labels) {
            return false;
        }
        // Has to outlive the merge runs below, which read the three files by path.
        const PrivateFolder folder;
        if (folder.path().empty()) {
            return false;
        }
        std::optional<std::string> files[4];
        for (int stage : {1, 2, 3}) {
            std::string bytes;
            if (stages[stage]) {
                std::optional<std::string> blob = blobText(run(GitRequest::conflictObject(*stages[stage])));
                if (!blob) {
                    return false;
                }
                bytes = std::move(*blob);
            }
            files[stage] = folder.write("stage-" + std::to_string(stage), bytes);
            if (!files[stage]) {
                return false;
            }
        }
        // Both diff3 and zdiff3 write a base section, and the markers do not tell which was in
        // use, so both are tried.
        const std::vector<std::string> styles = labels->showsBase
                                                    ? std::vector<std::string>{"diff3", "zdiff3"}
                                                    : std::vector<std::string>{"merge"};
        for (const std::string& style : styles) {
            throwIfClosedOrCancelled(context);
            const std::optional<std::string> merged = blobText(run(GitRequest::conflictMergeFile(
                ConflictMergeFileRequest{.currentFile = *files[2],
                                         .baseFile = *files[1],
                                         .otherFile = *files[3],
                                         .currentLabel = labels->current,
                                         .baseLabel = labels->base,
                                         .otherLabel = labels->other,
                                         .markerSize = static_cast<std::int64_t>(markerSize),
                                         .style = style})));
            // The repeated merge may come out with LF where the checkout wrote CRLF, so the
            // converted form counts as equal too.
            if (merged && (*merged == working.bytes || withCRLF(*merged) == working.bytes)) {
                return true;
            }
        }
    } catch (const GitCommandFailure&) {
        // Unknown, so the file is kept.
    }
    return false;
}

} // namespace vandrel
