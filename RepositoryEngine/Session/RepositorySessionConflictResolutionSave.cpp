// Saving the user's resolution of one conflicted file: queued behind the session's earlier changes and
// under the repository lease, written only while the conflict is exactly the one the user resolved, and
// only after the original working file has been kept as a recovery artifact.

#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Readers/FileAccessError.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/SessionBackupRecords.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

// What the process's umask keeps out of a file it creates. Read from the process's status, since
// umask() itself can only be read by changing it for every thread; when that cannot be read, the
// narrowest mask is assumed so that nothing is exposed.
mode_t fileCreationMask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777U;
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 0077;
}

GitCommandFailure conflictSaveRefusal(const RepositoryPath& path, std::string_view message) {
    return GitCommandFailure(GitRequest::conflictIndex(path), std::nullopt, std::string(message));
}

const ConflictIndexEntry* stageEntry(const ConflictResolutionToken& token, std::int64_t stage) {
    const auto entry =
        std::find_if(token.indexEntries.begin(), token.indexEntries.end(),
                     [&](const ConflictIndexEntry& candidate) { return candidate.stage == stage; });
    return entry == token.indexEntries.end() ? nullptr : &*entry;
}

// A file that has to be created gets what the umask allows of 0666, or of 0777 when it is executable
// (a whole version when its stage is, else when any side of the conflict was), as Git creates one.
// The existing file keeps its own permission bits. A whole version, staged with its stage's mode, only
// changes the file's execute bits to match: none for a plain file; for an executable one, a file its
// owner cannot yet run gets execute for the owner and for whoever may read it, as far as the umask
// allows. Nothing is ever opened wider than the file or the umask allowed.
std::uint16_t resolutionMode(const ConflictResolutionToken& token, const ConflictIndexEntry* wholeVersion) {
    const mode_t mask = fileCreationMask();
    const bool executable =
        wholeVersion != nullptr
            ? wholeVersion->mode == "100755"
            : std::any_of(token.indexEntries.begin(), token.indexEntries.end(),
                          [](const ConflictIndexEntry& entry) { return entry.mode == "100755"; });
    if (!token.worktreeVersion) {
        return static_cast<std::uint16_t>((executable ? 0777U : 0666U) & ~mask);
    }
    const auto existing = static_cast<std::uint16_t>(token.worktreeVersion->mode & 0777U);
    if (wholeVersion == nullptr) {
        return existing;
    }
    if (!executable) {
        return static_cast<std::uint16_t>(existing & ~0111U);
    }
    if ((existing & S_IXUSR) != 0) {
        return existing;
    }
    return static_cast<std::uint16_t>(existing | ((((existing & 0444U) >> 2U) | S_IXUSR) & ~mask));
}

} // namespace

RepositorySnapshot RepositorySession::saveConflictResolution(
    const ConflictDocument& document, std::span<const std::uint8_t> result,
    const std::optional<WorkingCopyActionScope>& scope, const TaskContext& context) {
    return saveConflictContent(
        document, ConflictResolutionContent{.bytes = result, .wholeStage = std::nullopt}, scope, context);
}

RepositorySnapshot
RepositorySession::saveConflictWholeVersion(const ConflictDocument& document, std::int64_t stage,
                                            const std::optional<WorkingCopyActionScope>& scope,
                                            const TaskContext& context) {
    return saveConflictContent(document, ConflictResolutionContent{.bytes = {}, .wholeStage = stage}, scope,
                               context);
}

RepositorySnapshot RepositorySession::saveConflictContent(const ConflictDocument& document,
                                                          ConflictResolutionContent content,
                                                          const std::optional<WorkingCopyActionScope>& scope,
                                                          const TaskContext& context) {
    if (!document.resolutionToken || document.resolutionToken->path.bytes != document.path.bytes) {
        saveConflictResolutionWithoutPreview(document.path);
    }
    const ConflictResolutionToken token = *document.resolutionToken;

    const UUID id = UUID::random();
    const auto stop = std::make_shared<std::stop_source>();
    {
        Lock lock(actor_);
        if (isClosed_) {
            throw CancellationError();
        }
        conflictResolutionTasks_.emplace(id, stop);
    }
    struct Forget {
        RepositorySession& session;
        const UUID& id;
        ~Forget() {
            Lock lock(session.actor_);
            session.conflictResolutionTasks_.erase(id);
        }
    } const forget{*this, id};
    // Stopping the caller stops the save; closing the session stops it through its own source.
    const std::stop_callback callerStop(context.stop, [&stop] { stop->request_stop(); });
    const TaskContext saveContext = context.withStop(stop->get_token());

    return runQueuedMutation(
        [&](const TaskContext& turnContext) {
            // The lease is waited for without giving up; a stopped save finds out once it holds it.
            return mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) {
                    return performConflictResolutionSave(token, content, scope, turnContext);
                },
                std::stop_token{});
        },
        saveContext);
}

void RepositorySession::saveConflictResolutionWithoutPreview(const RepositoryPath& path) const {
    throw conflictSaveRefusal(path, resolutionPreviewRequiredMessage);
}

std::vector<std::uint8_t> RepositorySession::readWholeConflictVersion(const ConflictResolutionToken& token,
                                                                      std::int64_t stage,
                                                                      const TaskContext& context) {
    const RepositoryPath& path = token.path;
    const ConflictIndexEntry* entry = stageEntry(token, stage);
    if ((stage != 2 && stage != 3) || entry == nullptr) {
        throw conflictSaveRefusal(path, wholeVersionUnavailableMessage);
    }
    const auto execute = [&](const GitRequest& request) {
        return executor_->executeWithin(request, repositoryURL_, backend_, context);
    };
    // Git's own conversion to the working file; a conversion it cannot make passes the repository's
    // bytes through, which the check below then refuses.
    std::vector<std::uint8_t> bytes;
    try {
        const GitResponse response = execute(GitRequest::conflictWorkingTreeObject(entry->objectID, path));
        const auto* blob = std::get_if<GitResponse::Blob>(&response.value());
        if (blob == nullptr) {
            throw conflictSaveRefusal(path, wholeVersionNotExactMessage);
        }
        bytes = blob->bytes;
    } catch (const GitCommandFailure&) {
        throwIfClosedOrCancelled(context);
        throw conflictSaveRefusal(path, wholeVersionNotExactMessage);
    }
    if (bytes.size() > maximumResolutionBytes) {
        throw FileAccessError(FileAccessError::Kind::write, std::string(resolutionTooLargeMessage));
    }
    // The version is staged as its object, not from these bytes, but Git must be able to read them back:
    // a working file it cannot convert for staging (bytes passed through an encoding that failed, a
    // required filter that fails) would stay unreadable to it. The object this gives is not compared:
    // without the index Git would normalise CRLF that staging leaves alone when the entry holds CR.
    bool readable = false;
    try {
        readable = std::holds_alternative<GitResponse::ObjectID>(
            execute(GitRequest::conflictResolutionObjectID(path, bytes)).value());
    } catch (const GitCommandFailure&) {
        throwIfClosedOrCancelled(context);
    }
    if (!readable) {
        throw conflictSaveRefusal(path, wholeVersionNotExactMessage);
    }
    return bytes;
}

RepositorySnapshot RepositorySession::performConflictResolutionSave(
    const ConflictResolutionToken& token, ConflictResolutionContent content,
    const std::optional<WorkingCopyActionScope>& scope, const TaskContext& context) {
    const RepositoryPath& path = token.path;
    // Finished on every way out, once the journal entry, when there is one, is finished too.
    const MutationExecutionScope mutation(*this);

    // Preparation: a failure here leaves nothing written to the working tree and nothing journaled (an
    // artifact already made stays in the catalog until it expires).
    const RepositoryCommand stagingCommand = RepositoryCommand::stage({path});
    const UUID activityID = UUID::random();
    std::optional<RecoveryArtifactManifest> manifest;
    GitObjectID originalHEAD;
    // A whole version is written in its working-tree form, read once the conflict is confirmed.
    std::vector<std::uint8_t> wholeVersion;
    std::span<const std::uint8_t> result = content.bytes;
    {
        throwIfClosedOrCancelled(context);
        // Checked before any Git process runs, so a refused result costs no Git work. A whole version
        // is one of Git's own sides, which never holds the markers of this conflict.
        if (!content.wholeStage &&
            ConflictMarkerValidation::containsConflictMarkers(result, token.conflictMarkerSize)) {
            throw conflictSaveRefusal(path, conflictMarkersRemainMessage);
        }
        ConflictResolutionState first = readConflictResolutionState(path, context);
        if (first.token != token) {
            throw conflictSaveRefusal(path, conflictChangedSinceLoadingMessage);
        }
        if (content.wholeStage) {
            wholeVersion = readWholeConflictVersion(token, *content.wholeStage, context);
            result = wholeVersion;
        }
        {
            Lock lock(actor_);
            ++generation_;
            cancelActiveReadsLocked();
        }
        originalHEAD = first.token.expectedHEAD;
        const Backup backup{.path = path,
                            .head = first.token.expectedHEAD,
                            .indexEntries = first.token.indexEntries,
                            .wasMissing = !first.workingFile.bytes.has_value(),
                            .version = first.workingFile.version};
        std::vector<RecoveryArtifactInput> inputs{{.kind = RecoveryArtifactComponentKind::manifest,
                                                   .fileName = std::string(Backup::fileName),
                                                   .bytes = backupRecordText(backup)}};
        if (const auto& original = first.workingFile.bytes) {
            inputs.push_back({.kind = RecoveryArtifactComponentKind::worktreeFile,
                              .fileName = std::string(originalWorktreeFileName),
                              .bytes = std::string(original->begin(), original->end())});
        }
        if (!recoveryCatalog_) {
            throw GitCommandFailure(GitRequest::command(stagingCommand), std::nullopt,
                                    std::string(recoveryStorageUnavailableMessage));
        }
        manifest = recoveryCatalog_->createArtifact(activityID, RecoveryArtifactKind::conflictResolution,
                                                    inputs, clock_.now());
        if (readConflictResolutionState(path, context).token != token) {
            throw conflictSaveRefusal(path, conflictChangedDuringRecoveryMessage);
        }
    }

    journal_->beginEntry(OperationJournalEntry{.id = activityID,
                                               .repositoryURL = repositoryURL_,
                                               .command = stagingCommand,
                                               .originalHEAD = originalHEAD,
                                               .recoveryPatchURL = std::nullopt,
                                               .startedAt = clock_.now(),
                                               .finishedAt = std::nullopt,
                                               .sanitizedDiagnostics = std::nullopt,
                                               .context = std::nullopt,
                                               .outcome = std::nullopt,
                                               .result = std::nullopt,
                                               .recoveryArtifact = manifest},
                         RepositoryActivitySource::user);

    std::exception_ptr failure;
    try {
        throwIfClosedOrCancelled(context);
        if (readConflictResolutionState(path, context).token != token) {
            throw conflictSaveRefusal(path, conflictChangedBeforeWritingMessage);
        }
        verifyActionScope(scope, context);
        const ConflictIndexEntry* wholeVersionEntry =
            content.wholeStage ? stageEntry(token, *content.wholeStage) : nullptr;
        const std::uint16_t mode = resolutionMode(token, wholeVersionEntry);
        if (result.size() > maximumResolutionBytes) {
            throw FileAccessError(FileAccessError::Kind::write, std::string(resolutionTooLargeMessage));
        }
        ConflictFileAccess::writeResolution(repositoryURL_, path, token.worktreeVersion, result, mode);
        // From here on the file on disk holds the result; a stop only reaches Git through the runner.
        throwIfClosedOrCancelled(context);
        // A whole version is staged as its own object: staging the file would run it through the
        // path's conversions again, and Git's automatic line endings decide by what the index holds.
        const GitRequest staging =
            wholeVersionEntry != nullptr
                ? GitRequest::stageConflictVersion(path, wholeVersionEntry->mode, wholeVersionEntry->objectID)
                : GitRequest::command(stagingCommand);
        const GitResponse staged = executor_->executeWithin(staging, repositoryURL_, backend_, context);
        if (!std::holds_alternative<GitResponse::Completed>(staged.value())) {
            throw conflictSaveRefusal(path, stagingUnconfirmedMessage);
        }
        const GitResponse verified =
            executor_->executeWithin(GitRequest::conflictIndex(path), repositoryURL_, backend_, context);
        const auto* index = std::get_if<GitResponse::ConflictIndex>(&verified.value());
        if (index == nullptr || !index->entries.empty()) {
            throw conflictSaveRefusal(path, unresolvedIndexEntryMessage);
        }
        if (content.wholeStage) {
            verifyWholeVersionStaged(token, *content.wholeStage, context);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // The repository is read to the end even for a stopped caller, so that the window shows what the
    // save left behind.
    const TaskContext finalContext{.stop = {}, .performance = context.performance};
    const LocalRefreshRequest finalRefresh{.impact = RepositoryRefreshImpact::full(),
                                           .reasons = {},
                                           .automatic = false,
                                           .allowsDuringMutation = true};
    RepositorySnapshot snapshot = requestLocalRefresh(finalRefresh, finalContext);
    {
        Lock lock(actor_);
        refreshRequestedDuringMutation_ = false;
    }
    if (failure) {
        journal_->finishEntry(activityID, std::string(conflictResolutionIncompleteDiagnostics),
                              OperationJournalOutcome::failed, std::nullopt);
        std::rethrow_exception(failure);
    }
    journal_->finishEntry(activityID, std::nullopt, OperationJournalOutcome::completed,
                          OperationJournalResult{.replayedCount = std::nullopt,
                                                 .skippedCount = std::nullopt,
                                                 .resultingHEAD = snapshot.status.branch.objectID});
    return snapshot;
}

void RepositorySession::verifyWholeVersionStaged(const ConflictResolutionToken& token, std::int64_t stage,
                                                 const TaskContext& context) {
    const ConflictIndexEntry* chosen = stageEntry(token, stage);
    const GitResponse answer =
        executor_->executeWithin(GitRequest::workingCopyIndex(token.path), repositoryURL_, backend_, context);
    const auto* index = std::get_if<GitResponse::ConflictIndex>(&answer.value());
    if (index == nullptr || index->entries.size() != 1 || index->entries.front().stage != 0 ||
        chosen == nullptr || index->entries.front().objectID != chosen->objectID ||
        index->entries.front().mode != chosen->mode) {
        throw conflictSaveRefusal(token.path, wholeVersionNotStagedMessage);
    }
}

void RepositorySession::closeConflictResolutionLocked() {
    for (auto& [id, stop] : conflictResolutionTasks_) {
        stop->request_stop();
    }
    conflictResolutionTasks_.clear();
}

} // namespace vandrel
