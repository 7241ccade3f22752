// Adding an ignore rule for an untracked file: the preview shows the exact line and file, and the
// execution writes that line only while every preview made again is the reviewed one, after keeping
// the original file as a recovery artifact.

#include "RepositoryEngine/Readers/IgnoreFileAccess.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/SessionBackupRecords.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/WorkingTree/IgnoreRule.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

constexpr std::string_view sharedIgnoreFileName = ".gitignore";
constexpr std::string_view localExcludeFileName = "info/exclude";
constexpr std::string_view originalIgnoreFileName = "original-ignore-file";

// Nothing is run for this status request: it only fills the failure's request slot, so that
// refusals raised here arrive as the same GitCommandFailure type that Git problems use.
GitCommandFailure ignoreRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::status(false), std::nullopt, std::string(message));
}

// The folder as a URL, standardized and with its symbolic links resolved.
std::optional<FileURL> resolvedFolder(const std::string& path) {
    // The error_code overload turns a missing or unreadable folder into nullopt instead of an
    // exception. canonical needs the path to exist, so each caller decides what a folder that does
    // not resolve means.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return FileURL::fromPath(resolved.native());
}

// Joins by text and adds a slash only where the folder lacks one. With the folder "/work/app" the
// shared destination gives "/work/app/.gitignore"; with the common directory "/work/app/.git" the
// local one gives "/work/app/.git/info/exclude".
FileURL ignoreFileURL(const FileURL& folder, IgnoreDestination destination) {
    std::string path = folder.path();
    if (!path.ends_with('/')) {
        path += '/';
    }
    path += destination == IgnoreDestination::shared ? sharedIgnoreFileName : localExcludeFileName;
    return FileURL::fromPath(path).value();
}

// Untracked, and nothing of it staged or in conflict: ignoring it changes what Git shows, never what
// it tracks.
bool isPlainUntracked(const RepositoryStatus& status, const RepositoryPath& path) {
    return std::any_of(status.changes.begin(), status.changes.end(), [&](const WorktreeChange& change) {
        // Paths are compared byte for byte, with no folding of case. A path that has no entry in
        // the status, such as a tracked file without changes, yields false.
        return change.path.bytes == path.bytes && change.worktreeStatus == GitDeltaStatus::untracked &&
               !change.isConflict &&
               (change.indexStatus == GitDeltaStatus::unmodified ||
                change.indexStatus == GitDeltaStatus::untracked);
    });
}

} // namespace

// Shared rules live at the working tree's root, local ones under the common directory, which Git
// has to name because linked worktrees share it. Both results have their links resolved, so two
// routes to one folder give one URL; applyIgnoreRule relies on that when it uses the URL as a
// lease key.
FileURL RepositorySession::resolveIgnoreDirectory(IgnoreDestination destination, const TaskContext& context) {
    if (destination == IgnoreDestination::shared) {
        if (std::optional<FileURL> root = resolvedFolder(repositoryURL_.path())) {
            return *root;
        }
        throw std::filesystem::filesystem_error("Could not resolve the working tree", repositoryURL_.path(),
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const GitResponse response =
        executor_->executeWithin(GitRequest::ignoreCommonDirectory(), repositoryURL_, backend_, context);
    const auto* common = std::get_if<GitResponse::IgnoreCommonDirectory>(&response.value());
    // An answer of another kind and a directory that does not resolve both leave this empty and
    // end in the same refusal.
    std::optional<FileURL> folder = common ? resolvedFolder(common->directory.path()) : std::nullopt;
    if (!folder) {
        throw ignoreRefusal(ignoreLocalExcludeUnresolvedMessage);
    }
    return *folder;
}

// Only reads: status, folder and ignore file. That is why performIgnoreRule can call it up to
// three more times and compare each result with the reviewed preview. A compared value that
// differs from call to call, such as a time or a random ID, would make every one of those
// comparisons fail.
IgnorePreview RepositorySession::previewIgnoreRule(const RepositoryPath& path, const IgnoreRule& rule,
                                                   IgnoreDestination destination,
                                                   const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    const std::optional<std::string> pattern = rule.pattern(path);
    // A rule in the root ".gitignore" for that file itself would hide the rules from Git's own view.
    if (!pattern || path.bytes == sharedIgnoreFileName) {
        throw ignoreRefusal(IgnorePreview::unsupportedRuleMessage);
    }
    const std::optional<RepositoryStatus> status = readStatusNow(context);
    // A status that could not be read is refused like a file that is not plainly untracked, so no
    // preview rests on an unknown state.
    if (!status || !isPlainUntracked(*status, path)) {
        throw ignoreRefusal(ignoreFileNotUntrackedMessage);
    }
    const FileURL folder = resolveIgnoreDirectory(destination, context);
    IgnoreFileAccess::Snapshot snapshot = IgnoreFileAccess::snapshot(folder, destination);
    // The snapshot is not handed the context, so a stop or close that came during it is noticed
    // here.
    throwIfClosedOrCancelled(context);
    // A view into snapshot.bytes, not a copy. The bytes must stay in place until alreadyPresent is
    // computed; moving snapshot.version out below does not disturb them.
    const std::string_view contents(reinterpret_cast<const char*>(snapshot.bytes.data()),
                                    snapshot.bytes.size());
    // A root that does not resolve is no refusal at this point: the token then carries the path as
    // the session was given it.
    const std::optional<FileURL> repository = resolvedFolder(repositoryURL_.path());
    return IgnorePreview{.path = path,
                         .rule = rule,
                         .destination = destination,
                         .pattern = *pattern,
                         .destinationURL = ignoreFileURL(folder, destination),
                         .alreadyPresent = IgnorePreview::contentsHoldLine(contents, *pattern),
                         .token =
                             IgnorePreviewToken{.canonicalRepositoryPath =
                                                    repository ? repository->path() : repositoryURL_.path(),
                                                .destinationVersion = std::move(snapshot.version)}};
}

// The destination is resolved before its lease is taken because the URL is the lease's key. The
// work then runs with the workflow's lease and this one both held, and performIgnoreRule resolves
// the folder again under them.
IgnoreResult RepositorySession::applyIgnoreRule(const IgnorePreview& preview, const TaskContext& context) {
    return runReviewedWorkflow<IgnoreResult>(
        ReviewedWorkflow::ignore, context,
        [&](const UUID& taskID, const RepositoryLeaseOwner& lease, const TaskContext& turn) {
            // Every window and service writing this ignore file waits for the other, also across
            // repositories that share a common directory.
            const FileURL destination =
                ignoreFileURL(resolveIgnoreDirectory(preview.destination, turn), preview.destination);
            return mutationCoordinator_.withIgnorePolicyLease(
                destination, lease,
                [&](const RepositoryLeaseOwner&) { return performIgnoreRule(preview, taskID, turn); },
                turn.stop);
        });
}

// Runs in a fixed order: preview check, snapshot, recovery artifact, preview check, running
// activity, preview check, write. Each check covers the time the step before it took. Every way
// out passes through endMutation and then finishMutationExecution exactly once, in the catch block
// or at the end.
IgnoreResult RepositorySession::performIgnoreRule(const IgnorePreview& preview, const UUID& taskID,
                                                  const TaskContext& context) {
    markWorkflowMutation(false);
    const auto previewAgain = [&] {
        return previewIgnoreRule(preview.path, preview.rule, preview.destination, context);
    };
    // Turns true only after appendRule has returned. It decides whether an activity is left to
    // complete below and what the result reports.
    bool didAppend = false;
    try {
        throwIfClosedOrCancelled(context);
        if (previewAgain() != preview) {
            throw ignoreRefusal(IgnorePreview::changedMessage);
        }
        const FileURL folder = resolveIgnoreDirectory(preview.destination, context);
        // These bytes are both what is backed up and what appendRule builds on. Matching their
        // version with the token ties them to the contents the user reviewed.
        const IgnoreFileAccess::Snapshot snapshot = IgnoreFileAccess::snapshot(folder, preview.destination);
        if (snapshot.version != preview.token.destinationVersion) {
            throw ignoreRefusal(ignoreFileChangedMessage);
        }
        // With the line already there, no artifact, activity or write is needed, and control goes
        // straight to asking Git whether the file is ignored.
        if (!preview.alreadyPresent) {
            // Refused before anything is written: without a catalog the original could not be
            // kept.
            if (!recoveryCatalog_) {
                throw ignoreRefusal(ignoreRecoveryUnavailableMessage);
            }
            const Metadata metadata{.destination = preview.destination,
                                    .wasMissing = !snapshot.version.has_value(),
                                    .version = snapshot.version};
            std::vector<RecoveryArtifactInput> inputs{{.kind = RecoveryArtifactComponentKind::manifest,
                                                       .fileName = std::string(Metadata::fileName),
                                                       .bytes = backupRecordText(metadata)}};
            // An absent version stands for a missing file, and the artifact then holds the
            // manifest alone, with wasMissing set. An existing file adds its bytes as a second
            // component, even when there are none.
            if (snapshot.version) {
                inputs.push_back({.kind = RecoveryArtifactComponentKind::worktreeFile,
                                  .fileName = std::string(originalIgnoreFileName),
                                  .bytes = std::string(snapshot.bytes.begin(), snapshot.bytes.end())});
            }
            const RecoveryArtifactManifest manifest = recoveryCatalog_->createArtifact(
                taskID, RecoveryArtifactKind::ignoreRules, inputs, clock_.now());
            // Creating the artifact took time, so the state is compared again. No activity exists
            // yet, so a refusal here has no journal entry to close.
            if (previewAgain() != preview) {
                throw ignoreRefusal(ignoreChangedDuringPreparationMessage);
            }
            const std::string_view detail =
                preview.destination == IgnoreDestination::shared ? ignoreSharedDetail : ignoreLocalDetail;
            // Recorded as running before the write and after the artifact, whose manifest it
            // carries. If the process ended during the write, the journal would still lead to the
            // saved original.
            journal_->upsertActivity(RepositoryActivityRecord::make(
                taskID, std::nullopt, fromRepositoryURL(repositoryURL_), RepositoryActivityKind::workingCopy,
                RepositoryActivitySource::user,
                ActivitySubject{.title = SensitiveDataRedactor::redact(ignoreActivityTitle),
                                .detail = SensitiveDataRedactor::redact(detail)},
                RepositoryActivityOutcome::running, clock_.now(), std::nullopt, std::nullopt, manifest,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt));
            // From here on an activity reads as running, so any exception, cancellation included,
            // must first mark it failed. The outer handler then ends the mutation.
            try {
                if (previewAgain() != preview) {
                    throw ignoreRefusal(ignoreDestinationChangedMessage);
                }
                throwIfClosedOrCancelled(context);
                {
                    // Reads begun before the write would describe the old rules, so the generation
                    // moves on and they are cancelled first. The inner scope frees the actor lock
                    // before the file is touched.
                    Lock lock(actor_);
                    ++generation_;
                    cancelActiveReadsLocked();
                }
                // Opens the folder without following a link, creates "info" (0755) when it is missing,
                // and replaces the file only while it still has the version read above.
                IgnoreFileAccess::appendRule(folder, preview.destination, preview.pattern, snapshot.bytes,
                                             snapshot.version);
            } catch (...) {
                journal_->finishActivity(taskID, RepositoryActivityOutcome::failed,
                                         std::string(ignoreNotInstalledDiagnostics), std::nullopt);
                throw;
            }
            didAppend = true;
        }
    } catch (...) {
        endMutation(true);
        finishMutationExecution();
        throw;
    }

    // The line is saved: what Git makes of it is reported, never a reason to fail. The check runs to its
    // end even for a stopped caller, so that the answer describes the file as written.
    std::optional<bool> isIgnored;
    try {
        const GitResponse answer = executor_->execute(GitRequest::checkIgnored(preview.path), repositoryURL_,
                                                      backend_, std::stop_token{});
        // Three outcomes are kept apart: true, false (for instance when a later "!" rule takes the
        // file back in), and empty when Git failed or answered with something else.
        if (const auto* boolean = std::get_if<GitResponse::Boolean>(&answer.value())) {
            isIgnored = boolean->value;
        }
    } catch (const std::exception&) {
        // Reported as an unverified effect.
    }
    if (didAppend) {
        // The activity is completed in every case because the line was written. Both false and
        // empty differ from true, so both attach the needs-review text.
        journal_->finishActivity(taskID, RepositoryActivityOutcome::completed,
                                 isIgnored == true ? std::nullopt
                                                   : std::optional<std::string>(ignoreNeedsReviewDiagnostics),
                                 std::nullopt);
    }
    endMutation(true);
    finishMutationExecution();
    return IgnoreResult::make(isIgnored, didAppend);
}

} // namespace vandrel
