// Move to Trash of reviewed working-copy files: every file is saved in a recovery artifact of its own
// and recorded as an activity before any is moved; then the files are moved one at a time, each right
// after checking that it and the repository are exactly as reviewed, and the first file that cannot be
// confirmed stops the batch.

#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopyFileAction.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {

// One file whose recovery artifact is already written. The same id names the artifact and the
// activity record, which is how a later step finds the record to finish. The manifest is replaced
// once the trash receipt is recorded.
struct RepositorySession::Prepared {
    UUID id;
    WorkingCopyFileTarget target;
    RecoveryArtifactManifest manifest;
};

namespace {

constexpr std::string_view originalFileName = "original-file";
constexpr std::string_view originalPathFileName = "original-path.json";

// The status request only fills the failure's request field and is not run here; the message is
// what tells one refusal from another.
GitCommandFailure trashRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::status(false), std::nullopt, std::string(message));
}

// The file and the repository right before the file is moved, exactly as reviewed: HEAD and the file's
// status entry, its index entries, the operation in progress and the working file's version. The reads'
// own failures pass through.
void verifyTrashTarget(GitCommandExecuting& executor, const FileURL& repositoryURL,
                       const GitBackendDescriptor& backend, const WorkingCopyFilePreview& preview,
                       const WorkingCopyFileTarget& target, const TaskContext& context) {
    const RepositoryPath& path = target.change.path;
    const GitResponse status =
        executor.executeWithin(GitRequest::status(false), repositoryURL, backend, context);
    const auto* read = std::get_if<GitResponse::Status>(&status.value());
    // An answer of another kind counts as a change too, so a file is not moved on a status that
    // could not be read.
    if (!read || read->status.branch != preview.expectedHEAD) {
        throw trashRefusal(RepositorySession::trashFileOrRepositoryChangedMessage);
    }
    const auto change =
        std::find_if(read->status.changes.begin(), read->status.changes.end(),
                     [&](const WorktreeChange& candidate) { return candidate.path.bytes == path.bytes; });
    // The path is matched by its raw bytes, then the whole entry is compared: a file that is still
    // listed but with a different state, such as one staged since the review, is refused.
    if (change == read->status.changes.end() || *change != target.change) {
        throw trashRefusal(RepositorySession::trashFileOrRepositoryChangedMessage);
    }
    const GitResponse index =
        executor.executeWithin(GitRequest::workingCopyIndex(path), repositoryURL, backend, context);
    const auto* entries = std::get_if<GitResponse::ConflictIndex>(&index.value());
    if (!entries || entries->entries != target.indexEntries) {
        throw trashRefusal(RepositorySession::trashFileOrRepositoryChangedMessage);
    }
    const GitResponse operation =
        executor.executeWithin(GitRequest::operationContext(), repositoryURL, backend, context);
    const auto* active = std::get_if<GitResponse::OperationContext>(&operation.value());
    if (!active || active->context != preview.expectedOperation) {
        throw trashRefusal(RepositorySession::trashFileOrRepositoryChangedMessage);
    }
    // Read after the three Git requests, so an edit made while they ran is still noticed.
    if (ConflictFileAccess::snapshot(repositoryURL, path, /*allowsMissingParent=*/false).version !=
        target.worktreeVersion) {
        throw trashRefusal(RepositorySession::trashFileOrRepositoryChangedMessage);
    }
}

} // namespace

// Gives one row per target, in the order of the preview. A failure during preparation is thrown,
// while one met in a file's checks or move becomes that file's row. With files A, B and C where B
// fails, the rows are completed, then failed or unknown, then not attempted.
WorkingCopyFilesResult
RepositorySession::moveWorkingCopyFilesToTrash(const WorkingCopyFilePreview& preview,
                                               const std::optional<WorkingCopyActionScope>& scope,
                                               const TaskContext& context) {
    if (!recoveryCatalog_) {
        throw trashRefusal(trashRecoveryStorageRequiredMessage);
    }
    const UUID batchID = UUID::random();
    const RepositoryIdentity repository = fromRepositoryURL(repositoryURL_);
    // Reads the manifest at the time of the call, so the record written after a move carries the
    // receipt. The shared batch ID ties the files of one call together, and the path is redacted
    // before it enters the journal.
    const auto activity = [&](const Prepared& file, RepositoryActivityOutcome outcome, Date startedAt,
                              std::optional<Date> finishedAt) {
        return RepositoryActivityRecord::make(
            file.id, batchID, repository, RepositoryActivityKind::workingCopy, RepositoryActivitySource::user,
            ActivitySubject{.title = SensitiveDataRedactor::redact(trashActivityTitle),
                            .detail = SensitiveDataRedactor::redact(file.target.change.path.text())},
            outcome, startedAt, finishedAt, std::nullopt, file.manifest, preview.expectedHEAD.objectID,
            std::nullopt, std::nullopt, std::nullopt);
    };

    // Preparation: nothing is moved until every file is saved and the review still holds.
    std::vector<Prepared> prepared;
    prepared.reserve(preview.targets.size());
    try {
        for (const WorkingCopyFileTarget& target : preview.targets) {
            ConflictFileAccess::Snapshot snapshot =
                ConflictFileAccess::snapshot(repositoryURL_, target.change.path,
                                             /*allowsMissingParent=*/false);
            // A snapshot without bytes leaves nothing to save, so it is refused just like a
            // changed version.
            if (snapshot.version != target.worktreeVersion || !snapshot.bytes) {
                throw trashRefusal(trashFileChangedBeforeBackupMessage);
            }
            const UUID id = UUID::random();
            // The artifact's file names are fixed, so the original path is kept as a component of
            // its own next to the bytes.
            const std::vector<RecoveryArtifactInput> inputs{
                {.kind = RecoveryArtifactComponentKind::worktreeFile,
                 .fileName = std::string(originalFileName),
                 .bytes = std::string(snapshot.bytes->begin(), snapshot.bytes->end())},
                {.kind = RecoveryArtifactComponentKind::manifest,
                 .fileName = std::string(originalPathFileName),
                 .bytes = encodeJSONText(target.change.path)}};
            RecoveryArtifactManifest manifest = recoveryCatalog_->createArtifact(
                id, RecoveryArtifactKind::untrackedTrash, inputs, clock_.now());
            // Added before the activity is written: if the journal throws, the handler below still
            // finds this file and finishes its activity.
            prepared.push_back(Prepared{.id = id, .target = target, .manifest = std::move(manifest)});
            journal_->upsertActivity(
                activity(prepared.back(), RepositoryActivityOutcome::running, clock_.now(), std::nullopt));
        }
        // Checked once more after the last artifact, because the repository may have changed while
        // the files were being saved.
        revalidateWorkingCopyFileAction(preview, context);
    } catch (...) {
        // The artifacts already written stay: they expire in the catalog.
        for (const Prepared& file : prepared) {
            journal_->finishActivity(file.id, RepositoryActivityOutcome::aborted,
                                     std::string(trashPreparationStoppedDiagnostics), std::nullopt);
        }
        // The original failure goes on to the caller unchanged; no file has been moved at this
        // point.
        throw;
    }

    // Answers instead of throwing, so a close or cancellation between two files keeps the rows of
    // those already moved. The closed flag is shared state and is read under the actor lock.
    const auto isStopped = [&] {
        Lock lock(actor_);
        return isClosed_ || context.isCancelled();
    };
    std::vector<WorkingCopyFileResult> rows;
    rows.reserve(prepared.size());
    // Outlives the loop, so the code after it knows which files were never reached.
    std::size_t next = 0;
    for (; next < prepared.size() && !isStopped(); ++next) {
        Prepared& file = prepared[next];
        const RepositoryPath& path = file.target.change.path;
        journal_->upsertActivity(
            activity(file, RepositoryActivityOutcome::running, clock_.now(), std::nullopt));
        // Both are declared outside the try block so that the handler can tell how far the move
        // got.
        std::optional<FileURL> trashURL;
        bool moveAttempted = false;
        try {
            throwIfClosedOrCancelled(context);
            verifyTrashTarget(*executor_, repositoryURL_, backend_, preview, file.target, context);
            throwIfClosedOrCancelled(context);
            // Git paths are plain bytes and need not be text. A name holding a lone 0xFF byte is
            // refused here, before any attempt, so its row says failed and not unknown.
            if (!isValidUTF8(path.bytes)) {
                throw trashRefusal(trashPathNotRepresentableMessage);
            }
            // True for the first file only, since a file that fails ends the loop. Later files
            // rely on their own check above.
            if (rows.empty()) {
                verifyActionScope(scope, context);
            }
            // Set just before the call, so that anything thrown from the move itself counts as an
            // attempt.
            moveAttempted = true;
            // The service reaches the file from the working tree by descriptor, never by a path string
            // that a folder swapped for a link since the checks could redirect.
            trashURL = fileTrashService_->trashItem(repositoryURL_.path(), path);
            // If recording the receipt throws, the file has already left its place: the trash URL
            // is set, and the handler reports the outcome as unknown and passes the URL on.
            file.manifest = recoveryCatalog_->recordTrashReceipt(*trashURL, file.manifest);
            const Date finishedAt = clock_.now();
            journal_->upsertActivity(
                activity(file, RepositoryActivityOutcome::completed, finishedAt, finishedAt));
            rows.push_back(WorkingCopyFileResult{
                .path = path, .outcome = WorkingCopyFileOutcome::completed(), .trashURL = trashURL});
        } catch (const std::exception& failure) {
            const auto* trashError = dynamic_cast<const WorkingCopyTrashError*>(&failure);
            // Either the file is known to have been moved but a later step failed, or the service
            // reports that it has no receipt. Both rule out a plain failure, and the working file
            // need not be read.
            bool unconfirmed =
                trashURL.has_value() ||
                (trashError && trashError->kind == WorkingCopyTrashError::Kind::receiptUnavailable);
            if (!unconfirmed && moveAttempted) {
                // Whether the failed move left the file where and as it was.
                try {
                    // The reviewed version still in place means the move simply failed. A
                    // different version, or a file that can't be read, leaves the outcome unknown.
                    unconfirmed = ConflictFileAccess::snapshot(repositoryURL_, path, false).version !=
                                  file.target.worktreeVersion;
                } catch (const std::exception&) {
                    unconfirmed = true;
                }
            }
            // The journal records failed in both cases; only the row tells failed from unknown.
            journal_->finishActivity(file.id, RepositoryActivityOutcome::failed,
                                     std::string(trashNotConfirmedDiagnostics), std::nullopt);
            rows.push_back(WorkingCopyFileResult{
                .path = path,
                .outcome = unconfirmed ? WorkingCopyFileOutcome::unknown(
                                             std::string(WorkingCopyFileOutcome::moveNotConfirmedMessage))
                                       : WorkingCopyFileOutcome::failed(
                                             SensitiveDataRedactor::redact(failure.what())),
                .trashURL = trashURL});
            // Steps past the file that just got its row. If the second of three files fails, the
            // index becomes 2 and only the third is reported as not attempted.
            ++next;
            break;
        }
    }
    // Covers the files left by a failure or a stop. After a full run the index equals the size and
    // nothing happens here.
    for (; next < prepared.size(); ++next) {
        journal_->finishActivity(prepared[next].id, RepositoryActivityOutcome::aborted,
                                 std::string(trashFileNotMovedDiagnostics), std::nullopt);
        rows.push_back(WorkingCopyFileResult{.path = prepared[next].target.change.path,
                                             .outcome = WorkingCopyFileOutcome::notAttempted(std::string(
                                                 WorkingCopyFileOutcome::stoppedBeforeFileMessage)),
                                             .trashURL = std::nullopt});
    }
    return WorkingCopyFilesResult{.rows = std::move(rows)};
}

} // namespace vandrel
