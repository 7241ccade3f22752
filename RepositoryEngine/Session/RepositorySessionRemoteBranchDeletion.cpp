// Deleting a branch on its remote: which one server branch a reference stands for, Check Remote, and
// the reviewed push that deletes it only while it still points at the checked tip.

#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <exception>

namespace vandrel {

namespace {

// Each text goes out in a NotDeleted or Unknown outcome, except the diagnostics, which are stored
// only with the finished activity, and the title, which only names that activity.
constexpr std::string_view remoteChangedSinceCheckMessage =
    "The remote branch changed since Check Remote. Review its new tip before deleting.";
constexpr std::string_view remoteUnverifiedMessage =
    "The remote result could not be verified. The local branch was kept; check the server before retrying.";
constexpr std::string_view remoteStillPresentMessage = "The remote branch is still present.";
constexpr std::string_view remoteAbsentUnconfirmedMessage =
    "The server branch is absent, but the command result was not confirmed. The local branch was kept.";
constexpr std::string_view remoteDeletionDiagnostics = "Remote branch deletion was not confirmed.";
constexpr std::string_view deleteRemoteBranchTitle = "Delete Remote Branch";

// Every refusal carries the same worktree-listing request and no exit status, whichever check
// failed, so the message alone tells one refusal from another.
GitCommandFailure remoteRefusal(std::string_view message) {
    return GitCommandFailure(GitRequest::branchDeletionWorktrees(), std::nullopt, std::string(message));
}

// One claim about which server branch a reference stands for. The tracking reference can be empty
// and takes no part when claims are compared; only the remote and the server reference must match.
struct RemoteMapping {
    std::string remote;
    GitReferenceName reference;
    std::optional<GitReferenceName> trackingReference;
};

// The mappings the fetch refspecs of every remote give the remote-tracking reference `target`. A
// negative refspec anywhere refuses: which branches it hides from a mapping is not for this scan to
// guess.
std::vector<RemoteMapping> scanFetchRefspecs(const std::vector<GitConfigurationEntry>& configuration,
                                             const GitReferenceName& target) {
    constexpr std::string_view keyPrefix = "remote.";
    constexpr std::string_view keySuffix = ".fetch";
    const std::string_view name = target.text();
    std::vector<RemoteMapping> mappings;
    for (const GitConfigurationEntry& entry : configuration) {
        const std::string_view key = entry.key;
        // Prefix and suffix are tested separately, so the 12-character key "remote.fetch" passes
        // both tests by sharing its dot.
        if (!key.starts_with(keyPrefix) || !key.ends_with(keySuffix)) {
            continue;
        }
        // The length test keeps the unsigned subtraction from wrapping for such a key, which gets
        // an empty remote name. "remote.origin.fetch" has 19 characters, and 19 - 7 - 6 leaves the
        // 6 of "origin"; dots inside a remote's name survive.
        const std::string remote =
            key.size() <= keyPrefix.size() + keySuffix.size()
                ? std::string()
                : std::string(key.substr(keyPrefix.size(), key.size() - keyPrefix.size() - keySuffix.size()));
        std::string_view refspec = entry.value;
        // A leading plus only allows non-fast-forward updates and does not change which references
        // are mapped, so it is dropped before matching.
        if (refspec.starts_with('+')) {
            refspec.remove_prefix(1);
        }
        if (refspec.starts_with('^')) {
            throw remoteRefusal(RepositorySession::negativeFetchRefspecMessage);
        }
        const std::optional<std::string> serverReference = mappedServerReference(refspec, name);
        if (!serverReference) {
            continue;
        }
        const std::optional<GitReferenceName> server = GitReferenceName::make(*serverReference);
        // A mapped text that is no valid reference name is skipped like a refspec that does not
        // match; if nothing else matches, the empty result is refused by the caller.
        if (!server) {
            continue;
        }
        // Matches are collected rather than stopping at the first, so that two remotes fetching
        // into the same tracking reference show up as a disagreement.
        mappings.push_back(
            RemoteMapping{.remote = remote, .reference = *server, .trackingReference = target});
    }
    return mappings;
}

// An upstream that is gone still has its name, so it is returned just like a tracked one; the
// other states give nothing.
std::optional<GitReferenceName> trackedBy(const BranchUpstreamState& state) {
    if (const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&state.value)) {
        return tracked->upstream;
    }
    if (const auto* gone = std::get_if<BranchUpstreamState::Gone>(&state.value)) {
        return gone->upstream;
    }
    return std::nullopt;
}

} // namespace

// Gathers every claim about the server branch, from the fetch refspecs for a remote-tracking
// reference or from Git's own answer for a local branch, and accepts them only if they agree. The
// result also records the source tip and the push destination, so a later resolution can be
// compared with it as a whole.
BranchRemoteDeletionCandidate RepositorySession::resolveRemoteDeletionCandidate(
    const GitReference& reference, const BranchDeletionState& facts, const TaskContext& context) {
    const std::optional<GitReferenceName> source = GitReferenceName::make(reference.fullName);
    // A symbolic reference such as a remote's HEAD names another reference rather than a branch of
    // its own, so it is refused before any mapping is looked up.
    if (!source || reference.symbolicTarget) {
        throw remoteRefusal(symbolicRemoteReferenceMessage);
    }
    std::vector<RemoteMapping> mappings;
    // Any other kind of reference leaves the list empty and is refused by the agreement test
    // below.
    if (reference.kind == GitReferenceKind::remoteBranch) {
        mappings = scanFetchRefspecs(facts.configuration, *source);
    } else if (reference.kind == GitReferenceKind::localBranch) {
        const GitResponse response = executor_->executeWithin(
            GitRequest::branchDeletionRemoteMapping(*source), repositoryURL_, backend_, context);
        const auto* answer = std::get_if<GitResponse::BranchDeletionRemoteMapping>(&response.value());
        if (answer == nullptr) {
            throw remoteRefusal(remoteMappingUnreadableMessage);
        }
        const BranchDeletionRemoteMapping& mapping = answer->mapping;
        // A remote without a reference, or the reverse, identifies no branch and adds no claim.
        // The upstream goes in first, so its tracking reference is the one kept when the push
        // target agrees.
        if (mapping.upstreamRemote && mapping.upstreamReference) {
            mappings.push_back({.remote = *mapping.upstreamRemote,
                                .reference = *mapping.upstreamReference,
                                .trackingReference = trackedBy(reference.sync.upstreamState)});
        }
        // A branch that pulls from "origin" but pushes to "fork" gets two differing claims here
        // and is refused, even if the branch name is the same on both.
        if (mapping.pushRemote && mapping.pushReference) {
            mappings.push_back({.remote = *mapping.pushRemote,
                                .reference = *mapping.pushReference,
                                .trackingReference = reference.sync.pushReference});
        }
    }

    constexpr std::string_view localPrefix = "refs/heads/";
    const auto agreed = [&] {
        // Git writes "." for an upstream in the same repository, which is no server branch.
        // Testing the first entry is enough, because the others must equal it.
        if (mappings.empty() || mappings.front().remote == ".") {
            return false;
        }
        const RemoteMapping& first = mappings.front();
        return std::all_of(mappings.begin(), mappings.end(), [&](const RemoteMapping& mapping) {
            return mapping.remote == first.remote && mapping.reference == first.reference;
        });
    };
    if (!agreed()) {
        throw remoteRefusal(noSingleRemoteBranchMessage);
    }
    const RemoteMapping& first = mappings.front();
    const std::optional<GitRemoteName> remote = GitRemoteName::make(first.remote);
    // The prefix test must come before the substr, which throws when its start lies past the end
    // of the text. "refs/heads/topic/a" is checked as the branch name "topic/a", while a reference
    // under refs/tags/ is refused.
    if (!remote || !first.reference.text().starts_with(localPrefix) ||
        !GitBranchName::make(std::string_view(first.reference.text()).substr(localPrefix.size()))) {
        throw remoteRefusal(noSingleRemoteBranchMessage);
    }
    std::optional<TagPushDestination> destination;
    // A cancellation must stay a cancellation for the caller. Other errors are replaced by one
    // fixed message, so their own text is not passed on.
    try {
        destination = resolveTagPushEndpoint(*remote, context);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        throw remoteRefusal(remotePushEndpointMessage);
    }
    return BranchRemoteDeletionCandidate{
        .sourceReference = *source,
        .sourceObjectID = reference.objectID,
        .remote = *remote,
        .reference = first.reference,
        .trackingReference = first.trackingReference,
        .destination = std::move(*destination),
    };
}

// Reads the references and configuration afresh, finds the source by name and resolves it again
// from nothing. A vanished source and any difference in the resolved candidate give the same
// refusal.
void RepositorySession::revalidateRemoteDeletionCandidate(const BranchRemoteDeletionCandidate& candidate,
                                                          const TaskContext& context) {
    const BranchDeletionState facts = readBranchDeletionState(context);
    const auto found =
        std::find_if(facts.references.begin(), facts.references.end(), [&](const GitReference& listed) {
            // A listed name that is not valid yields an empty optional, which equals no source
            // reference, so such entries are passed over.
            return GitReferenceName::make(listed.fullName) == candidate.sourceReference;
        });
    if (found == facts.references.end()) {
        throw remoteRefusal(remoteSourceChangedMessage);
    }
    if (resolveRemoteDeletionCandidate(*found, facts, context) != candidate) {
        throw remoteRefusal(remoteSourceChangedMessage);
    }
}

// Asks the server for the branch's current tip, which becomes the tip the deletion is bound to.
// The candidate is confirmed on both sides of the query.
BranchRemoteDeletionTarget
RepositorySession::checkRemoteBranchForDeletion(const BranchRemoteDeletionCandidate& candidate,
                                                const TaskContext& context) {
    revalidateRemoteDeletionCandidate(candidate, context);
    const GitResponse response = executor_->executeWithin(
        GitRequest::branchDeletionRemoteObjectID(candidate, CredentialInteractionPolicy::interactive),
        repositoryURL_, backend_, context);
    const auto* answer = std::get_if<GitResponse::BranchDeletionRemoteObjectID>(&response.value());
    // An answer of the wrong kind and a branch the server does not have are refused alike; after
    // this line the object ID can be dereferenced.
    if (answer == nullptr || !answer->objectID) {
        throw remoteRefusal(remoteBranchMissingMessage);
    }
    // The query may wait on the network or on credentials, and the configuration or source branch
    // can change meanwhile. Without this second pass the tip could be paired with an outdated
    // mapping.
    revalidateRemoteDeletionCandidate(candidate, context);
    throwIfClosedOrCancelled(context);
    return BranchRemoteDeletionTarget{.candidate = candidate, .observedObjectID = *answer->objectID};
}

// Failures before the activity is written return NotDeleted and leave no journal entry. After that
// the outcome comes from asking the server again, combined with whether the push reported an
// error.
BranchDeletionStepOutcome
RepositorySession::deleteCheckedRemoteBranch(const BranchRemoteDeletionTarget& target,
                                             const TaskContext& context) {
    const auto notDeleted = [](std::string message) {
        return BranchDeletionStepOutcome{BranchDeletionStepOutcome::NotDeleted{std::move(message)}};
    };
    const UUID activityID = UUID::random();
    std::optional<BranchRemoteDeletionTarget> checked;
    try {
        checked = checkRemoteBranchForDeletion(target.candidate, context);
    } catch (...) {
        return notDeleted(SensitiveDataRedactor::redact(describeGitFailure(std::current_exception())));
    }
    // The check copies the candidate it was given, so a difference here means another tip:
    // reviewed at A and now at B, the branch is kept and must be reviewed again.
    if (*checked != target) {
        return notDeleted(std::string(remoteChangedSinceCheckMessage));
    }
    // This is the last point where a stop or a closed session is honoured; the calls below get an
    // empty stop token.
    try {
        throwIfClosedOrCancelled(context);
    } catch (...) {
        return notDeleted(SensitiveDataRedactor::redact(describeGitFailure(std::current_exception())));
    }

    const BranchRemoteDeletionCandidate& candidate = target.candidate;
    journal_->upsertActivity(RepositoryActivityRecord::make(
        activityID, std::nullopt, fromRepositoryURL(repositoryURL_), RepositoryActivityKind::branch,
        RepositoryActivitySource::user,
        ActivitySubject::make(
            SensitiveDataRedactor::redact(deleteRemoteBranchTitle),
            SensitiveDataRedactor::redact(candidate.remote.text() + ": " + candidate.reference.text())),
        RepositoryActivityOutcome::running, clock_.now(), std::nullopt, std::nullopt, std::nullopt,
        target.observedObjectID, std::nullopt, candidate.reference, std::nullopt));

    // From here the push and its verification run to their end: a stop would leave the server's state
    // unknown.
    const std::optional<GitObjectID> trackingBefore = readRemoteTrackingObjectID(candidate.trackingReference);
    // The error is kept as text instead of returned, because a push can fail on the client after
    // the server has already acted.
    std::optional<std::string> commandError;
    try {
        (void)executor_->execute(GitRequest::command(RepositoryCommand::deleteRemoteBranch(target)),
                                 repositoryURL_, backend_, std::stop_token{});
    } catch (...) {
        commandError = describeGitFailure(std::current_exception());
    }
    // The server is asked even when the push reported success, since Deleted needs both an absent
    // branch and a command without error.
    const std::optional<GitResponse> verification = readRemoteBranchForDeletionCheck(target);
    const auto* answer = verification
                             ? std::get_if<GitResponse::BranchDeletionRemoteObjectID>(&verification->value())
                             : nullptr;
    BranchDeletionStepOutcome result;
    // No readable answer gives Unknown, a branch still present gives NotDeleted, and an absent one
    // gives Deleted or, after a command error, Unknown.
    if (answer == nullptr) {
        result = {BranchDeletionStepOutcome::Unknown{std::string(remoteUnverifiedMessage)}};
    } else if (answer->objectID) {
        // The captured error is still unredacted, so it must pass through the redactor before it
        // enters the outcome.
        result = notDeleted(commandError ? SensitiveDataRedactor::redact(*commandError)
                                         : std::string(remoteStillPresentMessage));
    } else if (commandError) {
        result = {BranchDeletionStepOutcome::Unknown{std::string(remoteAbsentUnconfirmedMessage)}};
    } else {
        result = {BranchDeletionStepOutcome::Deleted{}};
        // Only a confirmed deletion reaches the local tracking reference. Its earlier value had to
        // be read before the push, because a push that deletes a branch may update that reference
        // itself.
        followConfirmedRemoteDeletion(candidate.trackingReference, trackingBefore);
    }
    // The journal has no separate ending for Unknown here: it is recorded as failed with the same
    // diagnostics as NotDeleted.
    const bool deleted = std::holds_alternative<BranchDeletionStepOutcome::Deleted>(result.value);
    journal_->finishActivity(
        activityID, deleted ? RepositoryActivityOutcome::completed : RepositoryActivityOutcome::failed,
        deleted ? std::nullopt : std::optional<std::string>(remoteDeletionDiagnostics), std::nullopt);
    return result;
}

// Uses the silent credential policy, unlike the interactive check before the push. Any exception
// becomes an empty result, which the caller reports as unverified rather than as a failed
// deletion.
std::optional<GitResponse>
RepositorySession::readRemoteBranchForDeletionCheck(const BranchRemoteDeletionTarget& target) {
    try {
        return executor_->execute(
            GitRequest::branchDeletionRemoteObjectID(target.candidate, CredentialInteractionPolicy::silent),
            repositoryURL_, backend_, std::stop_token{});
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace vandrel
