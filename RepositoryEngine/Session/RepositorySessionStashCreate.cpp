// Reviewed stash creation: the confirmed changes are saved as stash commits built in a private index,
// proven to hold exactly what was reviewed, kept with backups and checkpoints, published and proven
// published, and only then cleaned from the working copy (RepositorySessionStashCleanup.cpp). Every end
// after the frame passes through one tail that states the last confirmed effect.

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/StashCreation.hpp"
#include "RepositoryEngine/Session/StashSessionSupport.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Task.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

namespace vandrel {

namespace {

using Disposition = StashCreateDisposition;
using Phase = StashRecoveryPhase;

// An entry's tree and index forms compared as a multiset, with the count checked too.
bool sameEntries(std::vector<StashIndexEntry> actual, std::vector<StashIndexEntry> expected) {
    // Lists of different lengths are rejected before any sorting. For example, a, a, b against a,
    // b fails here.
    if (actual.size() != expected.size()) {
        return false;
    }
    // Orders by path, mode, object ID and stage, so equal collections line up however they were
    // listed. The parameters are copies, which leaves the callers' lists in their own order.
    const auto order = [](const StashIndexEntry& a, const StashIndexEntry& b) {
        return std::tie(a.path.bytes, a.mode, a.objectID.rawValue, a.stage) <
               std::tie(b.path.bytes, b.mode, b.objectID.rawValue, b.stage);
    };
    std::sort(actual.begin(), actual.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    // Duplicates make equal sets of different lengths; the length check above already rejects them,
    // and equal sorted lists of equal length hold the same set.
    return actual == expected;
}

} // namespace

// ---- verification steps ----

void RepositorySession::revalidateStashCreationPreview(const StashCreatePreview& preview,
                                                       const TaskContext& context) {
    // Prefers the preview's own blocking reason, which says more than the general message that the
    // review has changed.
    const auto refuse = [&] {
        throw stashRefusal(preview.blockingReason ? *preview.blockingReason
                                                  : std::string(StashCreation::reviewChangedMessage));
    };
    if (!preview.canConfirm()) {
        refuse();
    }
    // The error_code form reports a missing or unreadable folder without throwing, so it ends in
    // the same refusal. Comparing canonical paths also catches a repository path that now resolves
    // to another folder, such as through a changed symbolic link.
    std::error_code error;
    const auto canonical = std::filesystem::canonical(repositoryURL_.path(), error);
    if (error || canonical.string() != preview.token.canonicalRepositoryPath) {
        refuse();
    }
    // Builds a whole new preview with the same scope and untracked choice and requires it to equal
    // the confirmed one. The workflow repeats this between its steps, so a change in anything the
    // preview covers stops it.
    const StashCreatePreview fresh = previewStashCreation(preview.scope, preview.includeUntracked, context);
    if (!(fresh == preview)) {
        refuse();
    }
}

// Puts a recovery reference on the stash commit before it is published. Until then nothing else
// need refer to it, and Git may prune objects that cannot be reached. Any response other than
// completed counts as not retained.
void RepositorySession::retainOriginalStashObject(const GitObjectID& objectID, const UUID& activityID,
                                                  const TaskContext& context) {
    const auto update = RecoveryReferenceUpdate::keeping(activityID, "original", objectID);
    const GitResponse response =
        executor_->executeWithin(GitRequest::command(RepositoryCommand::updateRecoveryReference(update)),
                                 repositoryURL_, backend_, context);
    if (response.responseCase() != GitResponse::Case::completed) {
        throw stashRefusal(StashCreation::notRetainedMessage);
    }
}

// Produces the worktree and untracked entries that the stash trees will be built from. Blob IDs
// come from Git's own conversion, while presence and mode come from the checked file versions. The
// result is returned only if the full review still holds at the end.
StashSavedContent RepositorySession::captureSavedStashContent(
    const StashCreatePreview& preview, const std::vector<StashIndexEntry>& indexEntries,
    const std::vector<RepositoryPath>& untrackedPaths, const TaskContext& context) {
    // Asks whether executable bits on disk count in this repository; the answer decides below
    // where each entry's mode comes from.
    const GitResponse fileModeResponse =
        executor_->executeWithin(GitRequest::stashOperation(StashGitOperation{StashGitOperation::FileMode{}}),
                                 repositoryURL_, backend_, context);
    const auto* fileMode = std::get_if<GitResponse::Boolean>(&fileModeResponse.value());
    if (fileMode == nullptr) {
        throw stashRefusal(StashCreation::conversionSettingsMessage);
    }
    const bool honorsFileMode = fileMode->value;

    // One list for both sources: index entries carry their recorded mode, and untracked paths have
    // none. The flag later decides which result list an entry joins and whether a missing file is
    // an error.
    struct Wanted {
        RepositoryPath path;
        std::optional<std::string> indexMode;
        bool untracked = false;
    };
    std::vector<Wanted> wanted;
    for (const StashIndexEntry& entry : indexEntries) {
        wanted.push_back({entry.path, entry.mode, false});
    }
    for (const RepositoryPath& path : untrackedPaths) {
        wanted.push_back({path, std::nullopt, true});
    }

    // Each file is checked against its reviewed version, converted by Git in one run for all of them,
    // and checked again: Git read the files itself, so its answer counts only when no file changed
    // around that run.
    std::map<std::string_view, const StashPathToken*> tokens;
    for (const StashPathToken& token : preview.token.paths) {
        tokens.emplace(token.path.bytes, &token);
    }
    // A path without a token was not part of the confirmed review, so it is refused instead of
    // being saved unseen.
    const auto tokenOf = [&](const RepositoryPath& path) -> const StashPathToken& {
        const auto found = tokens.find(path.bytes);
        if (found == tokens.end()) {
            throw stashRefusal(StashCreation::pathNotConfirmedMessage);
        }
        return *found->second;
    };
    // The files are read at once; the first in order that fails decides, as when read one by one.
    const auto checkedVersions = [&](const std::vector<RepositoryPath>& paths) {
        const std::vector<StashWorkingFileRead> reads =
            readStashWorkingFiles(pool_, repositoryURL_, paths, false);
        // The result is parallel to the paths given. An empty version stands for a file that was
        // absent at review and still is, which is a valid match.
        std::vector<std::optional<ConflictFileVersion>> checked;
        checked.reserve(paths.size());
        for (std::size_t index = 0; index < paths.size(); ++index) {
            const StashPathToken& token = tokenOf(paths[index]);
            if (reads[index].error) {
                std::rethrow_exception(reads[index].error);
            }
            if (reads[index].snapshot.version != token.worktreeVersion) {
                throw stashRefusal(StashCreation::changedWhileCheckingMessage);
            }
            checked.push_back(reads[index].snapshot.version);
        }
        return checked;
    };
    std::vector<RepositoryPath> wantedPaths;
    wantedPaths.reserve(wanted.size());
    for (const Wanted& item : wanted) {
        wantedPaths.push_back(item.path);
    }
    const std::vector<std::optional<ConflictFileVersion>> versions = checkedVersions(wantedPaths);
    std::vector<RepositoryPath> present;
    std::set<std::string> seen;
    // Only files that exist are sent for conversion, and each path once. If a path were wanted
    // twice, both entries would later find the same converted ID.
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        if (versions[index] && seen.insert(wanted[index].path.bytes).second) {
            present.push_back(wanted[index].path);
        }
    }
    std::map<std::string, GitObjectID> converted;
    if (!present.empty()) {
        const GitResponse response = executor_->executeWithin(
            GitRequest::stashOperation(
                StashGitOperation{StashGitOperation::BatchConvertedBlobs{.paths = present, .write = true}}),
            repositoryURL_, backend_, context);
        const auto* ids = std::get_if<GitResponse::ObjectIDs>(&response.value());
        // IDs are matched to paths by position, so a list of another length cannot be assigned
        // reliably. Three paths with two IDs would leave it unclear which file lacks one.
        if (ids == nullptr || ids->objectIDs.size() != present.size()) {
            throw stashRefusal(StashCreation::convertedContentMessage);
        }
        for (std::size_t index = 0; index < present.size(); ++index) {
            converted.emplace(present[index].bytes, ids->objectIDs[index]);
        }
        (void)checkedVersions(present);
    }

    StashSavedContent content;
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const Wanted& item = wanted[index];
        // A missing file from the index list is a deletion: it gets no worktree entry, so the
        // saved worktree tree lacks that path. A missing untracked file has no such meaning, and
        // its content could not be saved, so that case is refused.
        if (!versions[index]) {
            if (item.untracked) {
                throw stashRefusal(StashCreation::untrackedDisappearedMessage);
            }
            continue;
        }
        std::string mode;
        // The owner's execute bit decides: 0755 & 0100 is non-zero and gives "100755", while 0644
        // & 0100 is zero and gives "100644". When file modes are not honored, the index mode is
        // kept and untracked files get "100644".
        if (honorsFileMode) {
            mode = (versions[index]->mode & 0100) != 0 ? "100755" : "100644";
        } else {
            mode = item.indexMode.value_or("100644");
        }
        // The lookup with at() cannot miss, because every path with a version was put in the
        // conversion list above. Stage 0 is Git's stage for an ordinary entry without a conflict.
        StashIndexEntry entry{.path = item.path,
                              .mode = std::move(mode),
                              .objectID = converted.at(item.path.bytes),
                              .stage = 0};
        (item.untracked ? content.untrackedEntries : content.worktreeEntries).push_back(std::move(entry));
    }
    // The conversion checks covered only the files; this also covers the rest of the preview
    // before the captured entries are used.
    revalidateStashCreationPreview(preview, context);
    return content;
}

// Reads the prepared trees back from Git and compares them with what they should hold, so it does
// not rely on the preparation having reported success.
void RepositorySession::verifyPreparedStashObjects(const StashPreparedObjects& objects,
                                                   const StashObjectPreparation& preparation,
                                                   const TaskContext& context) {
    const auto headEntries = readExactStashTree(preparation.head, context);
    const std::set<std::string> tracked = byteSet(preparation.trackedPaths);
    std::vector<StashIndexEntry> outside;
    // Entries of HEAD outside the selection belong unchanged in both trees. With a, b and c in
    // HEAD and only b tracked by the plan, a and c are carried over, and b comes from the prepared
    // index or worktree entries. If b was deleted, it is in neither part and must be absent from
    // the tree.
    for (const StashIndexEntry& entry : headEntries) {
        if (!tracked.contains(entry.path.bytes)) {
            outside.push_back(entry);
        }
    }
    auto expectedIndex = outside;
    expectedIndex.insert(expectedIndex.end(), preparation.indexEntries.begin(),
                         preparation.indexEntries.end());
    auto expectedWorktree = outside;
    expectedWorktree.insert(expectedWorktree.end(), preparation.worktreeEntries.begin(),
                            preparation.worktreeEntries.end());
    const auto actualIndex = readExactStashTree(objects.index, context);
    const auto actualWorktree = readExactStashTree(objects.worktree, context);
    // Without an untracked commit the actual list is empty, which is right only if no untracked
    // entries were prepared.
    const std::vector<StashIndexEntry> actualUntracked =
        objects.untracked ? readExactStashTree(*objects.untracked, context) : std::vector<StashIndexEntry>{};
    if (!sameEntries(actualIndex, expectedIndex) || !sameEntries(actualWorktree, expectedWorktree) ||
        !sameEntries(actualUntracked, preparation.untrackedEntries)) {
        throw stashRefusal(StashCreation::savedVersionsMismatchMessage);
    }
}

// ---- the workflow ----

StashCreateOutcome RepositorySession::createStash(const StashCreatePreview& preview,
                                                  const std::optional<std::string>& message,
                                                  const TaskContext& context) {
    return runReviewedWorkflow<StashCreateOutcome>(
        ReviewedWorkflow::stashCreate, context,
        [&](const UUID& taskID, const RepositoryLeaseOwner&, const TaskContext& turn) {
            markWorkflowMutation(true);
            // Its destructor runs finishStashWrite on every way out, including exceptions. The
            // outcome is built before that, because a return expression is evaluated before local
            // objects are destroyed.
            struct StashWriteEnd {
                RepositorySession& session;
                ~StashWriteEnd() { session.finishStashWrite(); }
            } writeEnd{*this};
            // Carries the progress of one creation through all steps. The optional fields fill in
            // as steps succeed, and the tail reads them to tell what exists when something stops.
            StashCreationRun run{.preview = preview,
                                 .activityID = taskID,
                                 .objects = std::nullopt,
                                 .objectID = std::nullopt,
                                 .manifest = std::nullopt,
                                 .completedPaths = {}};
            // Nothing has been written to Git at this point, so a refusal here ends with the
            // error's own message and without an object ID.
            try {
                revalidateStashCreationPreview(preview, turn);
            } catch (const std::exception& error) {
                return finishStashCreation(run, StashCreationStop::failure(error.what()), turn);
            }
            return performStashCreation(run, message, turn);
        });
}

// Works in three stretches that differ in what a failure means: before publication it is an
// ordinary failure, around publication the result is unconfirmed, and afterwards the stash exists
// but the cleanup is incomplete. A step moved into another stretch would report the wrong effect.
StashCreateOutcome RepositorySession::performStashCreation(StashCreationRun& run,
                                                           const std::optional<std::string>& message,
                                                           const TaskContext& context) {
    const StashCreatePreview& preview = run.preview;
    // Steps before the stash list is read: a stop leaves nothing the user sees changed.
    StashCreationPlan plan;
    StashObjectPreparation preparation;
    try {
        // Later steps dereference the head and the catalog without asking again, so both must be
        // present before anything is prepared.
        if (!preview.head || !recoveryCatalog_) {
            throw stashRefusal(StashCreation::recoveryStorageRequiredMessage);
        }
        plan = stashCreationPlan(preview, message);
        const StashSavedContent content =
            captureSavedStashContent(preview, plan.indexEntries, plan.untrackedPaths, context);
        preparation = StashObjectPreparation{.head = *preview.head,
                                             .indexEntries = plan.indexEntries,
                                             .trackedPaths = plan.trackedPaths,
                                             .untrackedPaths = plan.untrackedPaths,
                                             .worktreeEntries = content.worktreeEntries,
                                             .untrackedEntries = content.untrackedEntries,
                                             .message = plan.message};
        const GitResponse prepared = executor_->executeWithin(
            GitRequest::stashOperation(StashGitOperation{StashGitOperation::PrepareObjects{preparation}}),
            repositoryURL_, backend_, context);
        const auto* objects = std::get_if<GitResponse::StashObjects>(&prepared.value());
        if (objects == nullptr) {
            throw stashRefusal(StashCreation::graphNotPreparedMessage);
        }
        // Stored before the verification, so that a failure from here on still reports the ID of
        // the prepared commit. The worktree commit is the one a Git stash entry points to.
        run.objects = objects->objects;
        run.objectID = objects->objects.worktree;

        // Three views of the same objects: the shape of the stash commit, the paths its contents
        // list, and then the exact entries of each tree. The last needs the preparation, since
        // only that holds the expected modes and blob IDs.
        const StashContents contents = verifyStashGraph(*run.objectID, context);
        verifyPreparedContents(contents, *run.objects, plan, preview);
        verifyPreparedStashObjects(*run.objects, preparation, context);
        // A graph can be well formed and still contain no difference from its base; publishing it
        // would add an empty stash.
        if (contents.staged.empty() && contents.unstaged.empty() && contents.untracked.empty()) {
            throw stashRefusal(StashCreation::nothingToSaveMessage);
        }
        // The order matters: the review is confirmed again, the commit gets its reference, the
        // backups are stored, and only then is the attempt recorded. The checkpoint needs the
        // manifest that the backup step creates, and it must precede publication so that an
        // interruption can be told from never having tried.
        revalidateStashCreationPreview(preview, context);
        retainOriginalStashObject(*run.objectID, run.activityID, context);
        storeStashCreationBackups(run, context);
        appendStashCreationCheckpoint(run, Phase::publicationAttempted);
    } catch (const std::exception& error) {
        return finishStashCreation(run, StashCreationStop::failure(error.what()), context);
    }

    // The stash list may change from here on until the publication is proven.
    try {
        // The list is read right before and right after, so the new entry can be judged against
        // what was there. Success of the command alone is not taken as proof.
        const auto before = readStashList(context);
        executor_->executeWithin(GitRequest::stashOperation(StashGitOperation{StashGitOperation::Publish{
                                     .objectID = *run.objectID, .message = plan.message}}),
                                 repositoryURL_, backend_, context);
        const auto after = readStashList(context);
        // A list that could not be read is as inconclusive as one that differs in an unexpected
        // way; neither lets the cleanup start.
        if (!before || !after || !isExactPublication(*before, *after, *run.objectID)) {
            return finishStashCreation(run, StashCreationStop::publicationUnconfirmed(), context);
        }
    } catch (const std::exception&) {
        // An exception does not tell whether Git had already stored the entry, so this cannot be
        // reported as a plain failure.
        return finishStashCreation(run, StashCreationStop::publicationUnconfirmed(), context);
    }

    // The working copy is still untouched here. If the checkpoint cannot be written, or something
    // has changed since the review, the stash stays and no file is removed.
    try {
        appendStashCreationCheckpoint(run, Phase::published);
        revalidateStashCreationPreview(preview, context);
    } catch (const std::exception&) {
        return finishStashCreation(run, StashCreationStop::cleanupIncomplete(), context);
    }
    return cleanStashedChanges(run, plan, context);
}

// Compares paths and commit IDs only; the exact tree entries are left to
// verifyPreparedStashObjects. It dereferences preview.head, so the caller must have checked it.
void RepositorySession::verifyPreparedContents(const StashContents& contents,
                                               const StashPreparedObjects& objects,
                                               const StashCreationPlan& plan,
                                               const StashCreatePreview& preview) {
    const std::set<std::string> tracked = byteSet(plan.trackedPaths);
    const auto mismatch = [] { throw stashRefusal(StashCreation::preparedMismatchMessage); };
    // Each staged or unstaged file must belong to the plan, and for a rename both names must:
    // moving a.txt to b.txt passes only if both are tracked paths of the plan.
    for (const auto* list : {&contents.staged, &contents.unstaged}) {
        for (const DiffFileSummary& file : *list) {
            if (!tracked.contains(file.path().bytes)) {
                mismatch();
            }
            if (file.oldPath && !tracked.contains(file.oldPath->bytes)) {
                mismatch();
            }
        }
    }
    std::set<std::string> untracked;
    for (const DiffFileSummary& file : contents.untracked) {
        untracked.insert(file.path().bytes);
    }
    // Untracked paths must match in both directions, so a missing file is a mismatch just as an
    // extra one is.
    if (untracked != byteSet(plan.untrackedPaths)) {
        mismatch();
    }
    // The untracked commit is optional on both sides, so two absent values agree while one present
    // and one absent do not.
    if (contents.baseObjectID != *preview.head || contents.indexObjectID != objects.index ||
        contents.untrackedObjectID != objects.untracked) {
        mismatch();
    }
}

// Stores the selected files' bytes in the recovery catalog and sets run.manifest, which every
// later checkpoint requires. Paths follow the token order, so the same index serves paths, reads
// and tokens below.
void RepositorySession::storeStashCreationBackups(StashCreationRun& run, const TaskContext& context) {
    const StashCreatePreview& preview = run.preview;
    std::vector<RepositoryPath> paths;
    paths.reserve(preview.token.paths.size());
    for (const StashPathToken& token : preview.token.paths) {
        paths.push_back(token.path);
    }
    // Read at once; the first in order that fails decides, as when read one by one.
    std::vector<StashWorkingFileRead> reads = readStashWorkingFiles(pool_, repositoryURL_, paths, true);
    std::vector<std::optional<std::string>> backups;
    backups.reserve(reads.size());
    for (std::size_t index = 0; index < reads.size(); ++index) {
        if (reads[index].error) {
            std::rethrow_exception(reads[index].error);
        }
        // The version is compared with the very read that supplied the bytes, so the backup holds
        // the reviewed content and not a later edit.
        const ConflictFileAccess::Snapshot& snapshot = reads[index].snapshot;
        if (snapshot.version != preview.token.paths[index].worktreeVersion) {
            throw stashRefusal(StashCreation::changedBeforeBackupMessage);
        }
        // A file without bytes is stored as no value, which stays distinct from an empty file with
        // a value of length zero.
        backups.push_back(snapshot.bytes
                              ? std::optional(std::string(snapshot.bytes->begin(), snapshot.bytes->end()))
                              : std::nullopt);
        // Frees each buffer once it is copied, so that two full copies of all files are not held
        // in memory together.
        reads[index].snapshot.bytes.reset();
    }
    const auto inputs = stashCreationComponents(*run.objectID, preview, backups);
    // The review is checked again once the backups are taken. That check only reads the repository and
    // the artifact only writes to the catalog, so the check runs while the artifact is written, mostly
    // waiting for the disk; both end before anything else happens, and a failure of the artifact is
    // reported first, as when it comes first.
    Task<RecoveryArtifactManifest> artifact =
        Task<RecoveryArtifactManifest>::run(pool_, [&, now = clock_.now()](std::stop_token) {
            return recoveryCatalog_->createArtifact(run.activityID, RecoveryArtifactKind::stashCreation,
                                                    inputs, now);
        });
    // The failure is held back because the running task uses local variables by reference. Leaving
    // the function now would pull them away while the artifact is still being written.
    std::exception_ptr revalidation;
    try {
        revalidateStashCreationPreview(preview, context);
    } catch (...) {
        revalidation = std::current_exception();
    }
    // Waits for the task and rethrows its failure. The manifest is kept before the held-back
    // failure is raised, so even a refused review leaves the run with a manifest, and the tail can
    // still record a checkpoint.
    run.manifest = artifact.get();
    writeStashCreationActivity(run);
    if (revalidation) {
        std::rethrow_exception(revalidation);
    }
}

// Requires the object ID, the head and the manifest to be set, since all three are dereferenced.
// The manifest returned replaces the old one, and the activity is written again so that the
// journal refers to the latest state.
void RepositorySession::appendStashCreationCheckpoint(StashCreationRun& run, StashRecoveryPhase phase) {
    const auto checkpoint = StashRecoveryCheckpoint::make(
        *run.objectID, *run.preview.head, stashTokenPaths(run.preview), phase, run.completedPaths);
    run.manifest = recoveryCatalog_->appendStashCheckpoint(checkpoint, *run.manifest);
    writeStashCreationActivity(run);
}

// Writes the activity as still running, under the same ID each time. Only the tail gives it a
// final outcome, so a record left running belongs to a creation that did not reach its end.
void RepositorySession::writeStashCreationActivity(const StashCreationRun& run) {
    const std::string_view title = run.manifest && run.manifest->kind == RecoveryArtifactKind::stashApply
                                       ? StashCreation::applyTitle
                                       : StashCreation::createTitle;
    journal_->upsertActivity(RepositoryActivityRecord::make(
        run.activityID, std::nullopt, fromRepositoryURL(repositoryURL_), RepositoryActivityKind::stash,
        RepositoryActivitySource::user,
        ActivitySubject{.title = SensitiveDataRedactor::redact(title), .detail = {}},
        RepositoryActivityOutcome::running, clock_.now(), std::nullopt, std::nullopt, run.manifest,
        run.preview.head, run.objectID, std::nullopt, std::nullopt));
}

// Returns no value when Git answers with another kind of response, which keeps an unreadable list
// apart from a list with no stashes.
std::optional<std::vector<StashEntry>> RepositorySession::readStashList(const TaskContext& context) {
    const GitResponse response =
        executor_->executeWithin(GitRequest::stashes(), repositoryURL_, backend_, context);
    const auto* list = std::get_if<GitResponse::Stashes>(&response.value());
    if (list == nullptr) {
        return std::nullopt;
    }
    return list->stashes;
}

// ---- the one tail ----

StashCreateOutcome RepositorySession::finishStashCreation(StashCreationRun& run, StashCreationStop stop,
                                                          const TaskContext&) {
    // Nothing saved: no object ID yet, so no checkpoint either.
    if (stop.disposition == Disposition::notPublished && !run.objectID) {
        // Without a failure phase the block below is skipped, since a checkpoint needs an object
        // ID to refer to.
        stop.failurePhase.reset();
    }
    // The conditions mirror what appendStashCreationCheckpoint dereferences. A failure before the
    // backups exist has no manifest and therefore writes no checkpoint.
    if (stop.failurePhase && run.preview.head && recoveryCatalog_ && run.manifest && run.objectID) {
        try {
            appendStashCreationCheckpoint(run, *stop.failurePhase);
        } catch (const std::exception&) {
            // If the last effect cannot be recorded, the earlier disposition is no longer backed
            // by the recovery data, so it is replaced by unknown. This must happen before the
            // journal outcome is derived below.
            stop.disposition = Disposition::unknown;
            stop.message = std::string(StashCreation::checkpointNotRecordedMessage);
        }
    }
    // Only a full save and cleanup counts as completed. An unknown result is recorded as
    // interrupted, and every other disposition, including a saved stash with an unfinished
    // cleanup, as failed.
    const RepositoryActivityOutcome outcome =
        stop.disposition == Disposition::savedAndCleaned ? RepositoryActivityOutcome::completed
        : stop.disposition == Disposition::unknown       ? RepositoryActivityOutcome::interrupted
                                                         : RepositoryActivityOutcome::failed;
    std::optional<std::string> diagnostics;
    if (stop.disposition != Disposition::savedAndCleaned) {
        diagnostics = std::string(StashCreation::activityDiagnostics);
    }
    // The journal entry is closed before the mutation ends, and the snapshot is taken last, so the
    // outcome carries the session's state after endMutation.
    journal_->finishActivity(run.activityID, outcome, diagnostics, run.objectID);
    endMutation(stop.refresh);
    // The object ID and the manifest are returned whatever the disposition, so a caller can still
    // find the prepared commit and its backups after a failure.
    return StashCreateOutcome{.disposition = stop.disposition,
                              .objectID = run.objectID,
                              .message = std::move(stop.message),
                              .recoveryArtifact = run.manifest,
                              .snapshot = currentSnapshot()};
}

} // namespace vandrel
