// The proof that a push of one local branch goes exactly where the user reviewed it, the digest of the
// configuration that proof saw, and the read of what the remote holds for a branch.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace vandrel {

namespace {

// Every refusal in this file ends here as a GitCommandFailure that names the references request,
// whichever read or check led to it; what differs is the message.
[[noreturn]] void refusePushDestination(std::string message) {
    throw GitCommandFailure(GitRequest::references(), std::nullopt, std::move(message));
}

// The explicit std::string picks the overload above, so this forwards once and does not call
// itself.
[[noreturn]] void refusePushDestination(std::string_view message) {
    refusePushDestination(std::string(message));
}

// Unwraps the one answer the caller asked for. The response is taken by value, so the result does
// not point into a temporary. Any other case refuses the push as an unverified mapping, and since
// the refusal never returns, no value is needed after it.
template <class Case>
Case expectCase(GitResponse response) {
    if (auto* answer = std::get_if<Case>(&response.value())) {
        return std::move(*answer);
    }
    refusePushDestination(RepositorySession::pushMappingUnverifiedMessage);
}

// The entry of the local branch itself: a local branch whose full name is exactly the reference.
const GitReference* findLocalBranch(const std::vector<GitReference>& references,
                                    const GitReferenceName& localReference) {
    // The result points into the caller's vector and is valid only while that vector lives
    // unchanged. Both conditions count: a tag or a remote-tracking entry does not stand in for the
    // branch, whatever its name.
    const auto found = std::find_if(references.begin(), references.end(), [&](const GitReference& entry) {
        return entry.kind == GitReferenceKind::localBranch &&
               GitReferenceName::make(entry.fullName) == localReference;
    });
    return found == references.end() ? nullptr : &*found;
}

// These words go into the configuration token, so changing one changes the token of an unchanged
// configuration. A value outside the listed scopes also ends as "unknown".
std::string_view scopeText(GitConfigurationEntry::Scope scope) {
    using enum GitConfigurationEntry::Scope;
    switch (scope) {
    case command:
        return "command";
    case worktree:
        return "worktree";
    case local:
        return "local";
    case global:
        return "global";
    case system:
        return "system";
    case unknown:
        break;
    }
    return "unknown";
}

// Eight bytes, most significant first: a field's length ahead of its bytes keeps "ab" + "c" apart from
// "a" + "bc".
void appendLength(Sha256& digest, std::uint64_t length) {
    std::array<char, 8> bytes{};
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Index 0 takes the top byte and index 7 the lowest. A length of 258 gives six zero bytes,
        // then 1 (258 >> 8), then 2 (258 & 0xFF), whatever the byte order of the machine.
        bytes[index] = static_cast<char>((length >> (8 * (bytes.size() - 1 - index))) & 0xFF);
    }
    digest.update(std::string_view(bytes.data(), bytes.size()));
}

// An empty field still adds its eight length bytes, so it keeps its place among the others.
void appendField(Sha256& digest, std::string_view bytes) {
    appendLength(digest, bytes.size());
    digest.update(bytes);
}

} // namespace

// The operation's name opens the sentence here and in the next message but stands inside it in the
// two after that, so it has to read well in both places.
std::string RepositorySession::invalidPushInputMessage(std::string_view operationName) {
    return std::string(operationName) + " needs a valid local branch and full commit ID.";
}

std::string RepositorySession::pushEndpointUnsupportedMessage(std::string_view operationName) {
    return std::string(operationName) +
           " requires exactly one supported push endpoint. Review the remote URLs and transport settings.";
}

std::string RepositorySession::checkedOutBranchChangedMessage(std::string_view operationName) {
    return "The checked-out branch or its commit changed. Review " + std::string(operationName) +
           " again; nothing was sent.";
}

std::string RepositorySession::activeOperationBlocksPushMessage(std::string_view operationName) {
    return "Finish or abort the active Git operation before " + std::string(operationName) + ".";
}

// Turns the entries into one hex digest in the order they are given. The same entries in another
// order give another token, which matters because in Git a later value can override an earlier
// one.
std::string RepositorySession::configurationToken(std::span<const GitConfigurationEntry> entries) {
    Sha256 digest;
    // The number of entries comes first; an empty configuration is therefore the digest of eight
    // zero bytes.
    appendLength(digest, entries.size());
    // Fields in the order of their names, as a sorted-key record would list them.
    for (const GitConfigurationEntry& entry : entries) {
        appendField(digest, entry.key);
        appendField(digest, entry.origin);
        appendField(digest, scopeText(entry.scope));
        appendField(digest, entry.value);
    }
    return digest.finishHex();
}

// Proves in steps that the target is where the branch's configuration sends it: valid names,
// mapping, endpoint, then the state of the branch itself. Each step refuses by throwing, so a
// returned value means that all of them passed. Nothing is sent here.
RepositorySession::ExactPushDestination
RepositorySession::resolveExactPushDestination(const PushTarget& target, const GitObjectID& expectedCommit,
                                               std::string_view operationName, const TaskContext& context) {
    throwIfClosedOrCancelled(context);

    // The names are validated again: a decoded value may hold what its initializer would refuse.
    const std::optional<std::string> localBranchName = target.localReference.localBranchName();
    // The test for a missing name comes first because the next one dereferences it. An abbreviated
    // commit ID is refused too, since the later checks compare whole IDs for equality.
    if (!localBranchName || !GitBranchName::make(*localBranchName) ||
        !GitBranchName::make(target.remoteBranch.branch.text()) ||
        !GitRemoteName::make(target.remoteBranch.remote.text()) || !isFullObjectID(expectedCommit.rawValue)) {
        refusePushDestination(invalidPushInputMessage(operationName));
    }
    const auto read = [&](const GitRequest& request) {
        return executor_->executeWithin(request, repositoryURL_, backend_, context);
    };

    // This one listing serves both the push tracking lookup and the token, so the token describes
    // the same entries the proof relied on.
    const std::vector<GitConfigurationEntry> configuration =
        expectCase<GitResponse::Configuration>(read(GitRequest::configuration())).entries;
    const BranchDeletionRemoteMapping mapping =
        expectCase<GitResponse::BranchDeletionRemoteMapping>(
            read(GitRequest::branchDeletionRemoteMapping(target.localReference)))
            .mapping;
    const std::vector<GitReference> references =
        expectCase<GitResponse::References>(read(GitRequest::references())).references;
    // Points into references, which has to stay in scope for as long as the branch's push
    // reference is used below.
    const GitReference* localBranch = findLocalBranch(references, target.localReference);
    if (!localBranch) {
        refusePushDestination(pushMappingUnverifiedMessage);
    }

    // What the branch's own configuration designates: its push remote and branch when it has them,
    // else its upstream.
    const std::optional<std::string>& remote =
        mapping.pushRemote ? mapping.pushRemote : mapping.upstreamRemote;
    // Stays empty when no rule yields a name, and the comparison below then refuses.
    std::optional<GitReferenceName> serverReference;
    if (mapping.pushReference) {
        serverReference = mapping.pushReference;
    } else if (mapping.pushRemote) {
        // With a push remote but no push reference, the tracking reference is mapped back through
        // the configuration to the name on that remote. Without one there is no fallback to the
        // upstream name, which may belong to a different remote.
        if (localBranch->sync.pushReference) {
            serverReference = resolvePushTrackingMapping(localBranch->sync.pushReference->text(),
                                                         *mapping.pushRemote, configuration);
        }
    } else {
        // No push settings at all: the upstream reference goes with the upstream remote chosen
        // above.
        serverReference = mapping.upstreamReference;
    }
    // The mapping has to be about this very branch, and both remote and reference have to equal
    // the reviewed ones. With upstream remote origin and no push settings, a target on a remote
    // named backup is refused even if the branch name agrees. The empty checks stand before the
    // dereferences.
    if (mapping.reference != target.localReference || !remote ||
        *remote != target.remoteBranch.remote.text() || !serverReference ||
        serverReference->text() != target.remoteBranch.localReferenceName()) {
        refusePushDestination(pushDestinationAmbiguousMessage);
    }

    std::optional<TagPushDestination> endpoint;
    try {
        endpoint = resolveTagPushEndpoint(target.remoteBranch.remote, context);
    } catch (const CancellationError&) {
        // A cancellation passes through unchanged; the handler below would otherwise report it as
        // an unsupported endpoint.
        throw;
    } catch (...) {
        refusePushDestination(pushEndpointUnsupportedMessage(operationName));
    }

    // The branch and its commit are checked after the endpoint, so the proof ends on the state that
    // matters most to the push.
    const GitResponse statusAnswer = read(GitRequest::status(false));
    const auto* status = std::get_if<GitResponse::Status>(&statusAnswer.value());
    if (!status) {
        refusePushDestination(checkedOutBranchChangedMessage(operationName));
    }
    const BranchState& branch = status->status.branch;
    // HEAD has to be on this branch by name, not merely at the same commit: a detached HEAD at the
    // expected commit is refused, and so is a status without a commit.
    if (!branch.headName || branch.isDetached() || *branch.headName != *localBranchName || !branch.objectID ||
        *branch.objectID != expectedCommit) {
        refusePushDestination(checkedOutBranchChangedMessage(operationName));
    }
    // Read afresh because the first listing predates the endpoint lookup. A branch that moved from
    // the reviewed commit in between still shows the old ID there.
    const GitResponse referencesAgain = read(GitRequest::references());
    const auto* again = std::get_if<GitResponse::References>(&referencesAgain.value());
    // Points into referencesAgain, which is why that answer is kept in a named local.
    const GitReference* branchAgain =
        again ? findLocalBranch(again->references, target.localReference) : nullptr;
    if (!branchAgain || branchAgain->objectID != expectedCommit) {
        refusePushDestination(checkedOutBranchChangedMessage(operationName));
    }
    const GitResponse operationAnswer = read(GitRequest::operationContext());
    const auto* operation = std::get_if<GitResponse::OperationContext>(&operationAnswer.value());
    // A present context means an operation is in progress. An answer of the wrong kind blocks as
    // well, because it cannot show that none is.
    if (!operation || operation->context) {
        refusePushDestination(activeOperationBlocksPushMessage(operationName));
    }

    std::string token = configurationToken(configuration);
    // Checked once more, so that a session closed during the reads does not hand out a
    // destination.
    throwIfClosedOrCancelled(context);
    return ExactPushDestination{.endpoint = std::move(*endpoint), .configurationToken = std::move(token)};
}

std::optional<GitObjectID> RepositorySession::readRemoteBranchObjectID(
    const TagPushDestination& endpoint, const GitReferenceName& remoteReference,
    CredentialInteractionPolicy credentials, const TaskContext& context) {
    const GitResponse response =
        executor_->executeWithin(GitRequest::forcePushRemoteObjectID(endpoint, remoteReference, credentials),
                                 repositoryURL_, backend_, context);
    const auto* answer = std::get_if<GitResponse::ForcePushRemoteObjectID>(&response.value());
    // An absent object ID is a valid answer and is returned as empty. A wrong kind of answer or an
    // ID that is not full throws instead, so the caller can tell "no object reported" from "could
    // not be verified".
    if (!answer || (answer->objectID && !isFullObjectID(answer->objectID->rawValue))) {
        refusePushDestination(remoteBranchUnverifiedMessage);
    }
    return answer->objectID;
}

std::optional<GitObjectID>
RepositorySession::readRemoteTrackingObjectID(const RemoteBranchTarget& remoteBranch) {
    return readRemoteTrackingObjectID(remoteBranch.remoteReferenceName());
}

// Best effort, unlike readRemoteBranchObjectID: a missing name, an unknown reference and a failed
// read all give an empty result, and no error leaves this method. The follow methods below take
// empty as a sign to do nothing.
std::optional<GitObjectID>
RepositorySession::readRemoteTrackingObjectID(const std::optional<GitReferenceName>& tracking) {
    if (!tracking) {
        return std::nullopt;
    }
    try {
        // The lean listing: only the names, objects and symbolic targets are read, not every
        // reference's subject, date and tracking counts.
        const GitResponse response =
            executor_->execute(GitRequest::referenceListing(), repositoryURL_, backend_, std::stop_token{});
        const auto* read = std::get_if<GitResponse::References>(&response.value());
        if (read == nullptr) {
            return std::nullopt;
        }
        const auto found = std::ranges::find(read->references, tracking->text(), &GitReference::fullName);
        // A symbolic reference such as refs/remotes/origin/HEAD shows the object of the branch it
        // points to, not a value of its own, so it is not offered as the state before.
        if (found == read->references.end() || found->symbolicTarget ||
            !isFullObjectID(found->objectID.rawValue)) {
            return std::nullopt;
        }
        return found->objectID;
    } catch (...) {
        // Without the value before, the reference is left to the next fetch.
        return std::nullopt;
    }
}

// Moves the local tracking reference to the pushed commit after the push is confirmed. The value
// before has to be read ahead of the push, since it is handed over as the expected old value.
void RepositorySession::followConfirmedPush(const RemoteBranchTarget& remoteBranch,
                                            const std::optional<GitObjectID>& before,
                                            const GitObjectID& pushed) {
    const std::optional<GitReferenceName> tracking = remoteBranch.remoteReferenceName();
    // If the reference already stood at the pushed commit, there is nothing to move.
    if (!tracking || !before || *before == pushed) {
        return;
    }
    // The push has already happened, so a failure here must not surface as a failed push. The
    // empty stop token keeps a late cancellation of the caller from reaching this step.
    try {
        (void)executor_->execute(GitRequest::remoteTrackingUpdate(*tracking, pushed, *before), repositoryURL_,
                                 backend_, std::stop_token{});
    } catch (...) {
        // Moved meanwhile, or not writable: the next fetch brings it in line.
    }
}

// The counterpart for a deleted remote branch. It takes the tracking name as given, and without a
// value before it leaves the reference alone, as there would be nothing to check the deletion
// against.
void RepositorySession::followConfirmedRemoteDeletion(const std::optional<GitReferenceName>& tracking,
                                                      const std::optional<GitObjectID>& before) {
    if (!tracking || !before) {
        return;
    }
    try {
        (void)executor_->execute(GitRequest::remoteTrackingDeletion(*tracking, *before), repositoryURL_,
                                 backend_, std::stop_token{});
    } catch (...) {
        // Moved meanwhile, or not writable: a pruning fetch removes it.
    }
}

} // namespace vandrel
