/*
 * Turns journal entries into what the activity feed shows and back again. activitySummary is the
 * hub: it visits the command's variant and picks a kind, a title and sometimes a detail;
 * activityRecord builds a whole record around that summary, and finishedEntry uses its kind to
 * make diagnostics safe. For an entry with a patch path but no recovery manifest, activityRecord
 * also calls legacyPatchManifest, which looks at the disk. rebuiltLegacyEntry goes the other way
 * and loses information. The functions share no state and leave their inputs unchanged, so the
 * calling journal decides when they run and what is stored.
 */
#include "RepositoryEngine/Coordination/LegacyJournalEntries.hpp"

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace vandrel {

namespace {

// The titles of the activity feed.
constexpr std::string_view applySelectedChangesTitle = "Apply Selected Changes";
constexpr std::string_view commitTitle = "Commit";
constexpr std::string_view amendCommitTitle = "Amend Commit";
constexpr std::string_view createBranchTitle = "Create Branch";
constexpr std::string_view checkOutBranchTitle = "Check Out Branch";
constexpr std::string_view checkOutCommitBranchTitle = "Check Out Commit Branch";
constexpr std::string_view createBranchFromCommitTitle = "Create Branch from Commit";
constexpr std::string_view createTrackingBranchFromCommitTitle = "Create Tracking Branch from Commit";
constexpr std::string_view checkOutDetachedCommitTitle = "Check Out Detached Commit";
// Three titles for three commands: DeleteBranch uses the plain one, DeleteVerifiedBranch says
// "Local" and DeleteRemoteBranch says "Remote".
constexpr std::string_view deleteBranchTitle = "Delete Branch";
constexpr std::string_view deleteLocalBranchTitle = "Delete Local Branch";
constexpr std::string_view deleteRemoteBranchTitle = "Delete Remote Branch";
constexpr std::string_view createTagTitle = "Create Tag";
constexpr std::string_view moveLocalTagTitle = "Move Local Tag";
constexpr std::string_view pushTagTitle = "Push Tag";
constexpr std::string_view deleteTagTitle = "Delete Tag";
constexpr std::string_view createStashTitle = "Create Stash";
constexpr std::string_view applyStashTitle = "Apply Stash";
constexpr std::string_view dropStashTitle = "Drop Stash";
constexpr std::string_view fetchTitle = "Fetch";
constexpr std::string_view pullTitle = "Pull";
constexpr std::string_view pushTitle = "Push";
constexpr std::string_view forcePushWithLeaseTitle = "Force Push with Lease";
constexpr std::string_view changeUpstreamTitle = "Change Upstream";
// Two families of merge commands share this block. StartMerge and CompleteMerge use the first two
// titles, Merge and MergeContinue use the last two, and both abort commands share "Abort Merge".
constexpr std::string_view mergeIntoCurrentBranchTitle = "Merge into Current Branch";
constexpr std::string_view completeMergeTitle = "Complete Merge";
constexpr std::string_view abortMergeTitle = "Abort Merge";
constexpr std::string_view mergeTitle = "Merge";
constexpr std::string_view continueMergeTitle = "Continue Merge";
constexpr std::string_view rebaseTitle = "Rebase";
constexpr std::string_view cherryPickTitle = "Cherry-pick";
constexpr std::string_view continueCherryPickTitle = "Continue Cherry-pick";
constexpr std::string_view abortCherryPickTitle = "Abort Cherry-pick";
constexpr std::string_view revertTitle = "Revert";
constexpr std::string_view continueRevertTitle = "Continue Revert";
constexpr std::string_view abortRevertTitle = "Abort Revert";
constexpr std::string_view softResetTitle = "Soft Reset";
constexpr std::string_view mixedResetTitle = "Mixed Reset";
constexpr std::string_view hardResetTitle = "Hard Reset";
constexpr std::string_view lfsOperationTitle = "Git LFS Operation";
constexpr std::string_view submoduleOperationTitle = "Submodule Operation";
constexpr std::string_view updateGitConfigurationTitle = "Update Git Configuration";
constexpr std::string_view restoreChangesTitle = "Restore Changes";
constexpr std::string_view updateRecoveryReferenceTitle = "Update Recovery Reference";
constexpr std::string_view restoreDroppedStashTitle = "Restore Dropped Stash";

// Older recovery patches were kept for 30 days.
constexpr double legacyPatchLifetimeSeconds = 2'592'000;

// "Stage 1 File", "Stage 3 Files".
std::string pathCountTitle(std::string_view verb, std::size_t count) {
    // Only a count of exactly 1 takes the singular, so 0 gives "Stage 0 Files". The verb is copied
    // into a string first because a string_view cannot be the left side of this concatenation.
    return std::string(verb) + " " + std::to_string(count) + (count == 1 ? " File" : " Files");
}

// The one place where summaries are built, so title and detail both go through
// ActivitySubject::make, which the header's promise about redaction rests on. Some callers pass a
// temporary string as the title, such as the result of pathCountTitle; it lives until the calling
// statement ends, which covers this call. The initializers must stay in the order in which
// ActivitySummary declares its fields.
ActivitySummary summary(RepositoryActivityKind kind, std::string_view title,
                        std::optional<std::string_view> detail = std::nullopt) {
    return ActivitySummary{.kind = kind, .subject = ActivitySubject::make(title, detail)};
}

// Named only by the static_assert of a command without a summary, which no case reaches.
template <class>
[[maybe_unused]] inline constexpr bool unhandledCommand = false;

std::string resetTitle(ResetMode mode) {
    switch (mode) {
    case ResetMode::soft:
        return std::string(softResetTitle);
    case ResetMode::mixed:
        return std::string(mixedResetTitle);
    case ResetMode::hard:
        return std::string(hardResetTitle);
    }
    // Reached only by a mode that holds none of the named values, which then reads as a mixed
    // reset. Leaving out a default case lets compilers warn when a new enumerator has no title.
    return std::string(mixedResetTitle);
}

// Picks the title by where the commit is checked out to, while the kind stays branch throughout.
// The detail is the branch concerned, or the shortened commit ID when there is no branch to name.
ActivitySummary checkoutCommitSummary(const RepositoryCommand::CheckoutCommit& command) {
    using Destination = CommitCheckoutDestination;
    using enum RepositoryActivityKind;
    return std::visit(
        [&](const auto& destination) -> ActivitySummary {
            using D = std::decay_t<decltype(destination)>;
            if constexpr (std::is_same_v<D, Destination::LocalBranch>) {
                // The detail prefers the short local branch name and falls back to the full
                // reference text when the reference yields none. The name is held in a variable
                // because the view passed on points into it and must stay valid during the call.
                const auto name = destination.reference.localBranchName();
                return summary(branch, checkOutCommitBranchTitle,
                               name ? std::string_view(*name)
                                    : std::string_view(destination.reference.text()));
            } else if constexpr (std::is_same_v<D, Destination::CreateBranch>) {
                return summary(branch, createBranchFromCommitTitle, destination.name.rawValue());
            } else if constexpr (std::is_same_v<D, Destination::CreateTrackingBranch>) {
                return summary(branch, createTrackingBranchFromCommitTitle, destination.name.rawValue());
            } else {
                // This branch takes every destination not tested above. A new destination type
                // would therefore compile and be shown as a detached checkout until it gets a
                // branch of its own.
                return summary(branch, checkOutDetachedCommitTitle, command.target.objectID.abbreviated());
            }
        },
        command.destination.value);
}

// Returns nothing when the size cannot be read, for instance because the file is gone. The error
// has to be tested before the size is used: on failure file_size returns the largest unsigned
// value, which would turn into -1 in the cast. The overload with an error code keeps file system
// failures from being thrown.
std::optional<std::int64_t> fileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(size);
}

} // namespace

// Maps each command type to its feed entry at compile time. The kind groups related commands,
// while the title tells them apart; a detail is given only where the command names a branch, tag
// or commit to show. Both activityRecord and finishedEntry depend on this result, so changing a
// command's kind also changes the kind with which its diagnostics are made safe.
ActivitySummary activitySummary(const RepositoryCommand& command) {
    using R = RepositoryCommand;
    using enum RepositoryActivityKind;
    // The branches must be "if constexpr": each reads members that only its own payload has, such
    // as paths or amend, and the discarded ones are not instantiated. The decay strips const and
    // the reference from the payload's type; without it no comparison would match.
    return std::visit(
        [](const auto& payload) -> ActivitySummary {
            using C = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<C, R::Stage>) {
                return summary(workingCopy, pathCountTitle("Stage", payload.paths.size()));
            } else if constexpr (std::is_same_v<C, R::Unstage>) {
                return summary(workingCopy, pathCountTitle("Unstage", payload.paths.size()));
            } else if constexpr (std::is_same_v<C, R::ApplyPatch>) {
                return summary(workingCopy, applySelectedChangesTitle);
            } else if constexpr (std::is_same_v<C, R::Discard>) {
                return summary(workingCopy, pathCountTitle("Discard", payload.paths.size()));
            } else if constexpr (std::is_same_v<C, R::Commit>) {
                // An amended commit keeps the commit kind and differs only in its title.
                return summary(commit, payload.amend ? amendCommitTitle : commitTitle);
            } else if constexpr (std::is_same_v<C, R::CreateBranch>) {
                return summary(branch, createBranchTitle, payload.name);
            } else if constexpr (std::is_same_v<C, R::Checkout>) {
                return summary(branch, checkOutBranchTitle, payload.reference);
            } else if constexpr (std::is_same_v<C, R::CheckoutCommit>) {
                return checkoutCommitSummary(payload);
            } else if constexpr (std::is_same_v<C, R::DeleteBranch>) {
                return summary(branch, deleteBranchTitle, payload.name);
            } else if constexpr (std::is_same_v<C, R::DeleteVerifiedBranch>) {
                // The verified commands carry a reference rather than a plain name, so their
                // detail is the reference's text where DeleteBranch shows the name as given.
                return summary(branch, deleteLocalBranchTitle, payload.target.reference.text());
            } else if constexpr (std::is_same_v<C, R::DeleteRemoteBranch>) {
                return summary(branch, deleteRemoteBranchTitle, payload.target.candidate.reference.text());
            } else if constexpr (std::is_same_v<C, R::CreateTag>) {
                return summary(tag, createTagTitle, payload.name);
            } else if constexpr (std::is_same_v<C, R::CreateVerifiedTag>) {
                return summary(tag, createTagTitle, payload.request.name);
            } else if constexpr (std::is_same_v<C, R::MoveVerifiedTag>) {
                return summary(tag, moveLocalTagTitle, payload.reference.text());
            } else if constexpr (std::is_same_v<C, R::PushTag>) {
                return summary(tag, pushTagTitle, payload.target.reference.text());
            } else if constexpr (std::is_same_v<C, R::DeleteTag>) {
                return summary(tag, deleteTagTitle, payload.name);
            } else if constexpr (std::is_same_v<C, R::DeleteVerifiedTag>) {
                return summary(tag, deleteTagTitle, payload.reference.text());
            } else if constexpr (std::is_same_v<C, R::StashPush>) {
                return summary(stash, createStashTitle);
            } else if constexpr (std::is_same_v<C, R::StashApply>) {
                return summary(stash, applyStashTitle);
            } else if constexpr (std::is_same_v<C, R::StashDrop>) {
                return summary(stash, dropStashTitle);
            } else if constexpr (std::is_same_v<C, R::Fetch> || std::is_same_v<C, R::FetchTarget>) {
                // The variants with and without an explicit target look the same in the feed; no
                // detail tells them apart. Pull and push below follow the same pattern.
                return summary(fetch, fetchTitle);
            } else if constexpr (std::is_same_v<C, R::Pull> || std::is_same_v<C, R::PullTarget>) {
                return summary(pull, pullTitle);
            } else if constexpr (std::is_same_v<C, R::Push> || std::is_same_v<C, R::PushTarget> ||
                                 std::is_same_v<C, R::PushMergedCommit>) {
                return summary(push, pushTitle);
            } else if constexpr (std::is_same_v<C, R::ForcePushTarget>) {
                // Kept apart from the other pushes by its title, though it shares their kind, so
                // grouping by kind still finds it.
                return summary(push, forcePushWithLeaseTitle);
            } else if constexpr (std::is_same_v<C, R::SetUpstream>) {
                return summary(branch, changeUpstreamTitle);
            } else if constexpr (std::is_same_v<C, R::StartMerge>) {
                return summary(merge, mergeIntoCurrentBranchTitle);
            } else if constexpr (std::is_same_v<C, R::CompleteMerge>) {
                return summary(merge, completeMergeTitle);
            } else if constexpr (std::is_same_v<C, R::AbortMerge> || std::is_same_v<C, R::MergeAbort>) {
                return summary(merge, abortMergeTitle);
            } else if constexpr (std::is_same_v<C, R::Merge>) {
                return summary(merge, mergeTitle);
            } else if constexpr (std::is_same_v<C, R::MergeContinue>) {
                return summary(merge, continueMergeTitle);
            } else if constexpr (std::is_same_v<C, R::Rebase>) {
                return summary(rebase, rebaseTitle);
            } else if constexpr (std::is_same_v<C, R::CherryPick>) {
                return summary(cherryPick, cherryPickTitle);
            } else if constexpr (std::is_same_v<C, R::CherryPickContinue>) {
                return summary(cherryPick, continueCherryPickTitle);
            } else if constexpr (std::is_same_v<C, R::CherryPickAbort>) {
                return summary(cherryPick, abortCherryPickTitle);
            } else if constexpr (std::is_same_v<C, R::Revert>) {
                return summary(revert, revertTitle);
            } else if constexpr (std::is_same_v<C, R::RevertContinue>) {
                return summary(revert, continueRevertTitle);
            } else if constexpr (std::is_same_v<C, R::RevertAbort>) {
                return summary(revert, abortRevertTitle);
            } else if constexpr (std::is_same_v<C, R::Reset>) {
                // The only title chosen by a helper from a field of the command: a payload whose
                // mode is hard gives "Hard Reset".
                return summary(reset, resetTitle(payload.mode));
            } else if constexpr (std::is_same_v<C, R::LFSInstall> || std::is_same_v<C, R::LFSPull> ||
                                 std::is_same_v<C, R::LFSPush>) {
                return summary(lfs, lfsOperationTitle);
            } else if constexpr (std::is_same_v<C, R::SubmoduleInit> ||
                                 std::is_same_v<C, R::SubmoduleUpdate> ||
                                 std::is_same_v<C, R::SubmoduleSync>) {
                return summary(submodule, submoduleOperationTitle);
            } else if constexpr (std::is_same_v<C, R::SetConfiguration> ||
                                 std::is_same_v<C, R::AddConfigurationFileValue>) {
                return summary(configuration, updateGitConfigurationTitle);
            } else if constexpr (std::is_same_v<C, R::ApplyRecoveryPatch> ||
                                 std::is_same_v<C, R::RestoreRecoveryIndex>) {
                // Restoring a patch and restoring the index are shown as one action on the working
                // copy. The two recovery commands below belong to the branch and stash kinds
                // instead, after what they change.
                return summary(workingCopy, restoreChangesTitle);
            } else if constexpr (std::is_same_v<C, R::UpdateRecoveryReference>) {
                return summary(branch, updateRecoveryReferenceTitle);
            } else if constexpr (std::is_same_v<C, R::RestoreDroppedStash>) {
                return summary(stash, restoreDroppedStashTitle);
            } else {
                // The condition depends on C, so it is evaluated only when some command type gets
                // this far. Adding an alternative to RepositoryCommand thus stops the build here
                // until it has a branch above.
                static_assert(unhandledCommand<C>, "every command needs its activity summary");
            }
        },
        command.value);
}

// Derives every field from the entry alone, apart from the source and the interrupted flag, which
// the caller supplies. It may touch the disk twice over: to resolve the repository's path, and to
// inspect an older recovery patch.
RepositoryActivityRecord activityRecord(const OperationJournalEntry& entry, RepositoryActivitySource source,
                                        bool interrupted) {
    ActivitySummary summary = activitySummary(entry.command);
    const auto& context = entry.context;

    // The interrupted flag wins over everything the entry says. Otherwise an entry without a
    // finish time is running, whatever outcome it holds, and a finished one goes through
    // activityOutcome: with no stored outcome but with diagnostics it becomes failed, with neither
    // it becomes completed.
    RepositoryActivityOutcome outcome = RepositoryActivityOutcome::interrupted;
    if (!interrupted) {
        outcome = entry.finishedAt ? activityOutcome(entry.outcome, entry.sanitizedDiagnostics.has_value())
                                   : RepositoryActivityOutcome::running;
    }
    // A stored manifest takes precedence, and the patch path is consulted only without one. The
    // manifest made here describes the file as it is at the time of conversion, so converting the
    // same entry later can give another availability or size.
    std::optional<RecoveryArtifactManifest> recovery = entry.recoveryArtifact;
    if (!recovery && entry.recoveryPatchURL) {
        recovery = legacyPatchManifest(*entry.recoveryPatchURL, entry);
    }
    // Only a merge context supplies a correlation ID; other entries get none.
    std::optional<UUID> correlationID;
    if (context && context->merge) {
        correlationID = context->merge->correlationID;
    }
    // The object ID in the context, when there is one, replaces the HEAD noted on the entry.
    // Without either, the record has no starting commit.
    std::optional<GitObjectID> beforeObjectID = entry.originalHEAD;
    if (context && context->originalObjectID) {
        beforeObjectID = context->originalObjectID;
    }
    // The kind is read and the subject moved in the same call. That works in any order of
    // evaluation, since moving the subject leaves the kind untouched.
    return RepositoryActivityRecord::make(
        entry.id, correlationID, fromRepositoryURL(entry.repositoryURL), summary.kind, source,
        std::move(summary.subject), outcome, entry.startedAt, entry.finishedAt, entry.sanitizedDiagnostics,
        std::move(recovery), std::move(beforeObjectID),
        entry.result ? entry.result->resultingHEAD : std::nullopt,
        context ? context->originalReference : std::nullopt, context ? context->merge : std::nullopt);
}

// Works on a copy, so the caller can assign the result over the very entry it passed in, as
// OperationJournalLists::finishEntry does.
OperationJournalEntry finishedEntry(const OperationJournalEntry& entry,
                                    std::optional<std::string> diagnostics,
                                    std::optional<OperationJournalOutcome> outcome,
                                    std::optional<OperationJournalResult> result, Date finishedAt) {
    OperationJournalEntry finished = entry;
    finished.finishedAt = finishedAt;
    // The diagnostics are passed without a move because the same call also asks whether they are
    // present, and the order in which arguments are evaluated is not fixed. With no outcome given,
    // their presence alone makes the outcome failed for this step, while the stored outcome stays
    // empty.
    finished.sanitizedDiagnostics = RepositoryActivityRecord::safeDiagnostics(
        diagnostics, activitySummary(entry.command).kind, activityOutcome(outcome, diagnostics.has_value()));
    finished.outcome = outcome;
    finished.result = std::move(result);
    return finished;
}

// The entry supplies the ID and the start time, from which the expiry is counted: 30 days of
// 86,400 seconds make the 2,592,000 added below. The component gets a random ID, so two calls for
// one entry give manifests that differ there.
RecoveryArtifactManifest legacyPatchManifest(const FileURL& patchURL, const OperationJournalEntry& entry) {
    std::error_code error;
    // An error while looking, such as a folder that may not be entered, counts as missing rather
    // than being thrown.
    const bool existed = std::filesystem::exists(patchURL.path(), error) && !error;
    // An unreadable size stays absent on the component but becomes 0 on the artifact. A missing
    // file thus gives no component size, an artifact size of 0 and the state missing; an empty
    // file gives 0, 0 and available.
    const std::optional<std::int64_t> componentSize = fileSize(patchURL.path());
    auto component = RecoveryArtifactComponent::make(
        UUID::random(), RecoveryArtifactComponentKind::legacyPatch, patchURL.path(), std::nullopt,
        componentSize ? std::optional<std::int64_t>(std::max<std::int64_t>(*componentSize, 0))
                      : std::nullopt);
    // The size is read a second time for the whole artifact; the file may have changed in between,
    // and each figure reports what its own reading saw.
    const std::optional<std::int64_t> artifactSize = fileSize(patchURL.path());
    return RecoveryArtifactManifest::make(
        entry.id, 1, RecoveryArtifactKind::legacyPatch, {std::move(component)}, std::nullopt,
        artifactSize && *artifactSize > 0 ? *artifactSize : 0, entry.startedAt,
        Date{entry.startedAt.secondsSince2001 + legacyPatchLifetimeSeconds},
        existed ? RecoveryArtifactAvailability::available : RecoveryArtifactAvailability::missing);
}

// Rebuilds only what a record shares with an entry: ID, location, starting commit, times and
// diagnostics. The recovery data is left empty as well.
OperationJournalEntry rebuiltLegacyEntry(const RepositoryActivityRecord& record) {
    std::optional<FileURL> repositoryURL = FileURL::fromPath(record.repository.canonicalPath);
    if (!repositoryURL) {
        // A stored record may hold a path that is not absolute or holds NUL; it still needs a location.
        std::string path = "/" + record.repository.canonicalPath;
        // The added slash makes the path absolute, so "repos/a" becomes "/repos/a". The NUL
        // characters must go before the second attempt, because the value is dereferenced below
        // without another test.
        std::erase(path, '\0');
        repositoryURL = FileURL::fromPath(path);
    }
    // The result does not survive a trip back through activityRecord: the placeholder command
    // would give it the title "Fetch" and the fetch kind, and with the outcome left empty, a
    // finished record that was paused without diagnostics would come back as completed.
    return OperationJournalEntry{
        .id = record.id,
        .repositoryURL = std::move(*repositoryURL),
        .command = RepositoryCommand(RepositoryCommand::Fetch{.remote = std::nullopt, .prune = false}),
        .originalHEAD = record.beforeObjectID,
        .recoveryPatchURL = std::nullopt,
        .startedAt = record.startedAt,
        .finishedAt = record.finishedAt,
        .sanitizedDiagnostics = record.diagnostics,
        .context = std::nullopt,
        .outcome = std::nullopt,
        .result = std::nullopt,
        .recoveryArtifact = std::nullopt,
    };
}

} // namespace vandrel
