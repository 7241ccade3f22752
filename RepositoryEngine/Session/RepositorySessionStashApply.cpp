// Applying a reviewed stash: the review is confirmed again, every file the stash may touch is saved
// privately, Git's own stash apply runs, and the result is classified from what the repository shows
// afterwards. The stash is never dropped and nothing is rolled back.

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/StashCreation.hpp"
#include "RepositoryEngine/Session/StashSessionSupport.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace vandrel {

namespace {

constexpr std::string_view firstCheckpointFileName = "stash-checkpoint-0.json";
constexpr std::string_view detachedOriginal = "detached";

// The texts are views, so they must refer to storage that outlives the row, as constants do.
struct DispositionRow {
    std::string_view message;
    RepositoryActivityOutcome activityOutcome;
    std::optional<std::string_view> diagnostics;
};

// The message, the activity's ending and its diagnostics of each disposition.
DispositionRow dispositionRow(StashApplyDisposition disposition) {
    using enum StashApplyDisposition;
    switch (disposition) {
    case applied:
        return DispositionRow{.message = RepositorySession::stashAppliedMessage,
                              .activityOutcome = RepositoryActivityOutcome::completed,
                              .diagnostics = std::nullopt};
    case conflicts:
        return DispositionRow{.message = RepositorySession::stashAppliedWithConflictsMessage,
                              .activityOutcome = RepositoryActivityOutcome::paused,
                              .diagnostics = RepositorySession::stashApplyDiagnostics};
    case failed:
        return DispositionRow{.message = RepositorySession::stashApplyFailedMessage,
                              .activityOutcome = RepositoryActivityOutcome::failed,
                              .diagnostics = RepositorySession::stashApplyDiagnostics};
    // Unknown leaves the switch for the return below, which also serves any value outside the
    // listed ones, so every path returns a row.
    case unknown:
        break;
    }
    return DispositionRow{.message = RepositorySession::stashApplyUnconfirmedMessage,
                          .activityOutcome = RepositoryActivityOutcome::interrupted,
                          .diagnostics = RepositorySession::stashApplyDiagnostics};
}

std::optional<std::string> optionalText(std::optional<std::string_view> value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

} // namespace

// The workflow's task ID is passed on as the activity ID, so the journal entry, the recovery
// artifact and a recorded conflict all carry the same identifier.
StashApplyOutcome RepositorySession::applyStash(const StashApplyPreview& preview,
                                                const TaskContext& context) {
    return runReviewedWorkflow<StashApplyOutcome>(
        ReviewedWorkflow::stashApply, context,
        [&](const UUID& taskID, const RepositoryLeaseOwner&, const TaskContext& turn) {
            return performStashApply(preview, taskID, turn);
        });
}

// Works in a fixed order: confirm the review, store the backups, write the running activity,
// confirm again, mark the attempt, run Git, then classify. Problems found before Git runs are
// thrown; how Git's own run ended is returned as a disposition.
StashApplyOutcome RepositorySession::performStashApply(const StashApplyPreview& preview,
                                                       const UUID& activityID, const TaskContext& context) {
    const auto isClosedOrStopped = [this](const TaskContext& turn) {
        return isClosed() || turn.isCancelled();
    };
    markWorkflowMutation(true);
    // The destructor runs on every way out, including each refusal thrown below, so the stash
    // write marked as begun above is also ended when nothing was applied.
    struct StashWriteEnd {
        RepositorySession& session;
        ~StashWriteEnd() { session.finishStashWrite(); }
    } stashWriteEnd{*this};

    // The confirmed review must still be exactly what the repository shows.
    if (preview.blockingReason) {
        throw stashRefusal(*preview.blockingReason);
    }
    // A preview without a receiving HEAD, or made for another repository path, is refused. The
    // HEAD is dereferenced further down on the strength of this test.
    if (!preview.receivingHEAD ||
        canonicalRepositoryPath(repositoryURL_) != preview.token.canonicalRepositoryPath) {
        throw stashRefusal(stashApplyReviewChangedMessage);
    }
    // The preview is computed from the stash's object alone: that the stash is still one of the
    // repository's stashes is checked on its own, or a stash dropped since the review would be applied
    // and called retained.
    const auto isStillListed = [&] {
        // A stash list that cannot be read counts as the stash not being listed, so the apply is
        // refused rather than continued on a guess.
        const std::optional<std::vector<StashEntry>> listed = readStashList(context);
        return listed && std::any_of(listed->begin(), listed->end(), [&](const StashEntry& entry) {
                   return entry.objectID == preview.objectID;
               });
    };
    // The whole preview is computed again and compared, not just the stash's ID, so a change in
    // anything the preview holds sends the user back to the review.
    if (!isStillListed() || previewStashApply(preview.objectID, preview.restoreIndex, context) != preview) {
        throw stashRefusal(stashApplyReviewChangedMessage);
    }
    // Without a catalog there is nowhere to put the backups, so the apply ends here, before any
    // artifact or activity exists.
    if (!recoveryCatalog_) {
        throw stashRefusal(stashApplyRecoveryRequiredMessage);
    }
    const GitObjectID& receivingHEAD = *preview.receivingHEAD;
    retainOriginalStashObject(preview.objectID, activityID, context);

    std::vector<RepositoryPath> tokenPaths;
    for (const StashPathToken& token : preview.token.paths) {
        tokenPaths.push_back(token.path);
    }
    // Checkpoints of one apply differ only in their phase: applyPrepared, then applyAttempted,
    // then the result. If applyAttempted is the last one stored, Git may or may not have run.
    const auto checkpoint = [&](StashRecoveryPhase phase) {
        return StashRecoveryCheckpoint::make(preview.objectID, receivingHEAD, tokenPaths, phase);
    };

    // The backups: the stash object, the first checkpoint, then per touched path its bytes as they are
    // now (when the file exists) and its token.
    std::vector<RecoveryArtifactInput> components;
    // The content is two lines, the fixed word and then the stash's object ID, each ended by a
    // newline.
    components.push_back(RecoveryArtifactInput{
        .kind = RecoveryArtifactComponentKind::retainedReference,
        .fileName = std::string(StashCreation::retainedReferenceFileName),
        .bytes = std::string(detachedOriginal) + '\n' + preview.objectID.text().str() + '\n',
    });
    components.push_back(
        RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::manifest,
                              .fileName = std::string(firstCheckpointFileName),
                              .bytes = encodeJSONText(checkpoint(StashRecoveryPhase::applyPrepared))});
    // The index ties a file's bytes to its token. With a first path that exists and a second that
    // does not, the components are original-0, path-0.json and path-1.json; the missing original-1
    // shows there was no file to save.
    for (std::size_t n = 0; n < preview.token.paths.size(); ++n) {
        const StashPathToken& token = preview.token.paths[n];
        const ConflictFileAccess::Snapshot snapshot =
            ConflictFileAccess::snapshot(repositoryURL_, token.path, true);
        // The bytes saved must be those of the version reviewed. A file edited since then stops
        // the apply while the components are still only in memory.
        if (snapshot.version != token.worktreeVersion) {
            throw stashRefusal(stashApplyFileChangedBeforeBackupMessage);
        }
        if (snapshot.bytes) {
            components.push_back(
                RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::worktreeFile,
                                      .fileName = "original-" + std::to_string(n),
                                      .bytes = std::string(snapshot.bytes->begin(), snapshot.bytes->end())});
        }
        components.push_back(RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::manifest,
                                                   .fileName = "path-" + std::to_string(n) + ".json",
                                                   .bytes = encodeJSONText(token)});
    }
    // The artifact is created before the activity is first written, so the journal never shows
    // this apply as running without a manifest to recover from.
    RecoveryArtifactManifest manifest = recoveryCatalog_->createArtifact(
        activityID, RecoveryArtifactKind::stashApply, components, clock_.now());

    // The manifest is captured by reference, so each call stores the newest one under the same
    // activity ID. Each call also sets the outcome back to running, so it must never follow
    // finishActivity.
    const auto writeActivity = [&] {
        journal_->upsertActivity(RepositoryActivityRecord::make(
            activityID, std::nullopt, fromRepositoryURL(repositoryURL_), RepositoryActivityKind::stash,
            RepositoryActivitySource::user,
            ActivitySubject{.title = SensitiveDataRedactor::redact(StashCreation::applyTitle),
                            .detail = std::nullopt},
            RepositoryActivityOutcome::running, clock_.now(), std::nullopt, std::nullopt, manifest,
            receivingHEAD, preview.objectID, std::nullopt, std::nullopt));
    };
    const auto finishActivity = [&](RepositoryActivityOutcome outcome,
                                    std::optional<std::string_view> diagnostics,
                                    std::optional<GitObjectID> afterObjectID) {
        journal_->finishActivity(activityID, outcome, optionalText(diagnostics), std::move(afterObjectID));
    };
    writeActivity();

    // Until Git runs, a stop ends the apply with its error, and the activity it wrote says so rather
    // than staying `running`.
    const auto finishBeforeGit = [&](std::exception_ptr error) {
        bool cancelled = false;
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        finishActivity(cancelled ? RepositoryActivityOutcome::interrupted : RepositoryActivityOutcome::failed,
                       stashApplyDiagnostics, std::nullopt);
        std::rethrow_exception(error);
    };
    // Saving the backups takes time in which files, HEAD or the stash list can change, so the
    // review is compared once more right before Git.
    std::optional<StashApplyPreview> third;
    bool listedBeforeGit = false;
    try {
        third = previewStashApply(preview.objectID, preview.restoreIndex, context);
        listedBeforeGit = isStillListed();
    } catch (...) {
        finishBeforeGit(std::current_exception());
    }
    // Dereferencing the preview relies on the handler above having thrown if it was never set. A
    // changed repository ends the activity as aborted, apart from the failed and interrupted
    // endings used for errors.
    if (*third != preview || !listedBeforeGit) {
        finishActivity(RepositoryActivityOutcome::aborted, stashApplyStaleDiagnostics, std::nullopt);
        throw stashRefusal(stashApplyChangedBeforeApplyMessage);
    }
    // The attempt is stored before Git starts; if the program died during the apply, the artifact
    // would otherwise still say it was only prepared.
    try {
        manifest =
            recoveryCatalog_->appendStashCheckpoint(checkpoint(StashRecoveryPhase::applyAttempted), manifest);
        writeActivity();
        // A stop that arrived during the write is turned into an error here, so the handler below
        // closes the activity and Git is not started.
        if (isClosedOrStopped(context)) {
            throw CancellationError();
        }
    } catch (...) {
        finishBeforeGit(std::current_exception());
    }

    // From here on nothing fails: every way the apply can end is an outcome.
    bool applyFailed = false;
    bool applyCancelled = false;
    try {
        (void)executor_->executeWithin(
            GitRequest::stashOperation(StashGitOperation{StashGitOperation::Apply{
                .objectID = preview.objectID, .restoreIndex = preview.restoreIndex}}),
            repositoryURL_, backend_, context);
    } catch (const CancellationError&) {
        // Both flags are set because a cancelled run may have changed files before it ended: it is
        // later classed as unknown, where any other error can be classed as failed.
        applyFailed = true;
        applyCancelled = true;
    } catch (...) {
        applyFailed = true;
    }
    // The status is read whatever happened to the apply task: its stop must not hide what Git left
    // behind, so the read keeps the task's other values but none of its stops.
    const std::optional<GitResponse> statusAnswer =
        readStatusIfAvailable(context.withStop(std::stop_token{}));

    // The phase stays unknown unless conflicts or a full apply are seen, so a failed apply is
    // stored with the phase unknown although its disposition is failed.
    StashRecoveryPhase phase = StashRecoveryPhase::unknown;
    StashApplyDisposition disposition = StashApplyDisposition::unknown;
    std::optional<ConflictIndexEntriesByPath> conflictEntries;
    const RepositoryStatus* status = nullptr;
    if (statusAnswer) {
        if (const auto* read = std::get_if<GitResponse::Status>(&statusAnswer->value())) {
            status = &read->status;
        }
    }
    // These cases come first because no result can be attributed without a readable status.
    // Applying a stash does not move HEAD, so a different HEAD means something else acted on the
    // repository.
    if (isClosedOrStopped(context) || status == nullptr || status->branch.objectID != receivingHEAD) {
        disposition = StashApplyDisposition::unknown;
    } else if (!status->conflicts().empty()) {
        // Conflicts are tested before the error flag because git stash apply exits with a non-zero
        // status when it leaves conflicts, and would otherwise be reported as failed.
        phase = StashRecoveryPhase::conflicts;
        disposition = StashApplyDisposition::conflicts;
        conflictEntries = readConflictIndexEntries(receivingHEAD, context);
    } else if (!applyFailed) {
        phase = StashRecoveryPhase::applied;
        disposition = StashApplyDisposition::applied;
    } else if (applyCancelled) {
        disposition = StashApplyDisposition::unknown;
    } else {
        disposition = StashApplyDisposition::failed;
    }

    // The first flag says the activity already has its final ending, the second that the result
    // checkpoint was stored. Together they keep the activity from being finished twice.
    bool completed = false;
    bool resultWritten = false;
    try {
        manifest = recoveryCatalog_->appendStashCheckpoint(checkpoint(phase), manifest);
        resultWritten = true;
    } catch (...) {
        // A result that could not be stored is reported as unknown, even if Git succeeded. When
        // the session is closed or stopped, the ending is left to the block below.
        if (!isClosedOrStopped(context)) {
            disposition = StashApplyDisposition::unknown;
            finishActivity(RepositoryActivityOutcome::interrupted, stashApplyDiagnostics, receivingHEAD);
            completed = true;
        }
    }
    if (resultWritten) {
        writeActivity();
    }
    // A stop can arrive after the result was stored. An artifact that already says applied then
    // gets a further checkpoint with the phase unknown, so its last entry matches the outcome
    // returned.
    if (!completed && isClosedOrStopped(context)) {
        if (resultWritten) {
            // A failure to store this extra checkpoint is dropped, because the activity must still
            // be closed as interrupted below.
            try {
                manifest = recoveryCatalog_->appendStashCheckpoint(checkpoint(StashRecoveryPhase::unknown),
                                                                   manifest);
                writeActivity();
            } catch (...) {
            }
        }
        finishActivity(RepositoryActivityOutcome::interrupted, stashApplyDiagnostics, receivingHEAD);
        disposition = StashApplyDisposition::unknown;
        completed = true;
    }
    if (!completed) {
        if (disposition == StashApplyDisposition::conflicts && conflictEntries) {
            // The previous observation is cleared first, so if the second read fails or differs,
            // no outdated one remains.
            recordStashConflictObservation(std::nullopt);
            if (!conflictEntries->empty()) {
                const std::optional<ConflictIndexEntriesByPath> again =
                    readConflictIndexEntries(receivingHEAD, context);
                // The entries are recorded only if two reads in a row agree; an index changed
                // between them, for example by the user resolving a file, is not tied to this
                // stash.
                if (again && *again == *conflictEntries && !isClosed()) {
                    recordStashConflictObservation(StashConflictObservation{
                        .head = receivingHEAD,
                        .correlation = StashConflictCorrelation{.sourceOID = preview.objectID,
                                                                .correlationID = activityID},
                        .entries = *conflictEntries});
                }
            }
        }
        const DispositionRow row = dispositionRow(disposition);
        finishActivity(row.activityOutcome, row.diagnostics, receivingHEAD);
    }

    // Reached only when an outcome is returned, and placed before the snapshot is taken. The
    // snapshot is in turn built before the guard's destructor runs, since a return value is made
    // before locals are destroyed.
    endMutation(true);
    return StashApplyOutcome{.disposition = disposition,
                             .sourceOID = preview.objectID,
                             .message = std::string(dispositionRow(disposition).message),
                             .snapshot = currentSnapshot()};
}

} // namespace vandrel
