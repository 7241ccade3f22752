/*
 * Checks that what a merge, rebase, push or tag creation was based on still holds, and throws a
 * command failure with a fixed message when a workflow guard does not. The guards work purely on
 * the branch state, references and configuration handed to them, so their answer is only as fresh
 * as that data. Push mapping runs fetch refspecs backwards, from the tracking reference to the
 * server's branch. The tag check returns a plain bool instead of throwing.
 */
#include "RepositoryEngine/Session/WorkflowGuards.hpp"

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Remotes/RemoteBranchTarget.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace {

constexpr std::string_view localBranchPrefix = "refs/heads/";

[[noreturn]] void refuseWorkflow(GitRequest request, std::string_view message) {
    throw GitCommandFailure(std::move(request), std::nullopt, std::string(message));
}

// The local branch reference of the checked-out branch; nothing for a detached HEAD, a missing name or a
// name that forms no valid reference.
std::optional<GitReferenceName> checkedOutBranchReference(const BranchState& branch) {
    if (!branch.headName || branch.isDetached()) {
        return std::nullopt;
    }
    return GitReferenceName::make(std::string(localBranchPrefix) + *branch.headName);
}

// A name read from Git counts only when it passes the reference-name rules.
bool namesReference(std::string_view fullName, const GitReferenceName& reference) {
    // An invalid name yields an empty optional, which never equals a reference, so such an entry
    // is passed over without an error.
    return GitReferenceName::make(fullName) == reference;
}

// Whether `offset` falls between two user-perceived characters of `text`. Texts that are not valid UTF-8
// have no characters to keep whole; there every byte offset counts.
bool isCharacterBoundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset == text.size() || !isValidUTF8(text)) {
        return true;
    }
    std::size_t boundary = 0;
    // Cluster sizes are summed until they reach the offset. For "e" followed by a two-byte
    // combining accent, the first sum is 3, so offset 1 is inside the character and gives false,
    // while offset 3 is a boundary.
    for (const std::string& cluster : graphemeClusters(text)) {
        boundary += cluster.size();
        if (boundary >= offset) {
            return boundary == offset;
        }
    }
    return false;
}

// The armoured block forms Git writes after a signed tag's message, tried in this order.
constexpr std::array signatureBlockKinds{std::string_view("PGP SIGNATURE"), std::string_view("PGP MESSAGE"),
                                         std::string_view("SIGNED MESSAGE"),
                                         std::string_view("SSH SIGNATURE")};

} // namespace

std::optional<std::string> mappedServerReference(std::string_view refspec,
                                                 std::string_view remoteTrackingReference) {
    const std::size_t colon = refspec.find(':');
    // Exactly one colon is required; a refspec without a destination stores no tracking reference
    // that could be matched.
    if (colon == std::string_view::npos || refspec.find(':', colon + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view source = refspec.substr(0, colon);
    const std::string_view destination = refspec.substr(colon + 1);

    const std::size_t star = destination.find('*');
    if (star == std::string_view::npos) {
        if (destination != remoteTrackingReference) {
            return std::nullopt;
        }
        return std::string(source);
    }
    // One star on each side is needed for the text matched in the destination to have a single
    // place in the source. It also guarantees that the find before the replacement succeeds.
    if (destination.find('*', star + 1) != std::string_view::npos ||
        std::count(source.begin(), source.end(), '*') != 1) {
        return std::nullopt;
    }
    const std::string_view prefix = destination.substr(0, star);
    const std::string_view suffix = destination.substr(star + 1);
    const std::string_view reference = remoteTrackingReference;
    // The length test stops prefix and suffix from sharing bytes: "ab*ba" must not match "aba",
    // though it starts with "ab" and ends with "ba". It also keeps the unsigned subtractions here
    // and below from wrapping. Equal lengths are allowed and leave an empty middle. The boundary
    // tests then keep the star from taking only part of a character.
    if (prefix.size() + suffix.size() > reference.size() || !reference.starts_with(prefix) ||
        !reference.ends_with(suffix) || !isCharacterBoundary(reference, prefix.size()) ||
        !isCharacterBoundary(reference, reference.size() - suffix.size())) {
        return std::nullopt;
    }
    const std::string_view middle =
        reference.substr(prefix.size(), reference.size() - prefix.size() - suffix.size());
    std::string mapped(source);
    mapped.replace(mapped.find('*'), 1, middle);
    return mapped;
}

// A valid branch name is not enough: a branch without an object has no commit yet and is refused
// with its own message.
GitReferenceName requireMergeReceivingBranch(const BranchState& branch) {
    const std::optional<GitReferenceName> reference = checkedOutBranchReference(branch);
    if (!reference) {
        refuseWorkflow(GitRequest::operationContext(), WorkflowGuardMessages::mergeNeedsLocalBranch);
    }
    if (!branch.objectID) {
        refuseWorkflow(GitRequest::operationContext(), WorkflowGuardMessages::mergeIntoUnbornBranch);
    }
    return *reference;
}

// The checks go from the checkout to the source branch to the target branch, and the first that
// fails decides the message. Names and object IDs must both agree, so a commit added to either
// branch since the preview is enough to refuse.
void revalidateRebasePreview(const RebaseTarget& target, const BranchState& branch,
                             std::span<const GitReference> references) {
    const auto fail = [&target](std::string_view message) {
        refuseWorkflow(GitRequest::command(RepositoryCommand::rebase(RebaseAction::startTarget(target))),
                       message);
    };
    // A detached HEAD gives an empty optional, which differs from any source reference and is
    // therefore refused here.
    if (checkedOutBranchReference(branch) != target.sourceReference ||
        branch.objectID != target.expectedSourceObjectID) {
        fail(WorkflowGuardMessages::rebaseCurrentBranchChanged);
    }
    // The source may be listed as a symbolic reference; only where it points matters.
    const bool sourceUnchanged =
        std::any_of(references.begin(), references.end(), [&](const GitReference& reference) {
            return namesReference(reference.fullName, target.sourceReference) &&
                   reference.objectID == target.expectedSourceObjectID;
        });
    if (!sourceUnchanged) {
        fail(WorkflowGuardMessages::rebaseSourceBranchChanged);
    }
    // Unlike the source, the target must also be a direct reference, so a symbolic one is refused
    // even when it leads to the expected object.
    const bool targetUnchanged =
        std::any_of(references.begin(), references.end(), [&](const GitReference& reference) {
            return namesReference(reference.fullName, target.targetReference) &&
                   reference.objectID == target.targetObjectID && !reference.symbolicTarget;
        });
    if (!targetUnchanged) {
        fail(WorkflowGuardMessages::rebaseTargetBranchChanged);
    }
}

// Collects the distinct server branches that this remote's fetch lines map to the tracking
// reference, and accepts only a single one. Two lines giving "refs/heads/topic" count once; lines
// giving two different branches are ambiguous and refused, as is no match at all.
GitReferenceName resolvePushTrackingMapping(std::string_view remoteTrackingReference,
                                            std::string_view remoteName,
                                            std::span<const GitConfigurationEntry> configuration) {
    const std::string fetchKey = "remote." + std::string(remoteName) + ".fetch";
    std::vector<GitReferenceName> matches;
    for (const GitConfigurationEntry& entry : configuration) {
        if (entry.key != fetchKey) {
            continue;
        }
        std::string_view refspec = entry.value;
        // The plus sign has to go before the test for a negative line and before mapping, or the
        // mapped name would not start with "refs/heads/".
        if (refspec.starts_with('+')) {
            refspec.remove_prefix(1);
        }
        // What a negative line excludes cannot be judged here, so no mapping of this remote is trusted.
        if (refspec.starts_with('^')) {
            refuseWorkflow(GitRequest::references(), WorkflowGuardMessages::negativeFetchMapping);
        }
        const std::optional<std::string> mapped = mappedServerReference(refspec, remoteTrackingReference);
        // A line that maps elsewhere, such as into "refs/tags/", is skipped and not refused, since
        // another line may still supply the branch. The loop also goes on after a match, so a
        // later negative line still refuses.
        if (!mapped || !mapped->starts_with(localBranchPrefix) ||
            !GitBranchName::make(std::string_view(*mapped).substr(localBranchPrefix.size()))) {
            continue;
        }
        std::optional<GitReferenceName> reference = GitReferenceName::make(*mapped);
        if (reference && std::find(matches.begin(), matches.end(), *reference) == matches.end()) {
            matches.push_back(std::move(*reference));
        }
    }
    if (matches.size() != 1) {
        refuseWorkflow(GitRequest::references(), WorkflowGuardMessages::noSinglePushMapping);
    }
    return std::move(matches.front());
}

// A target that forms no tracking name is refused just like a missing or moved branch. The listed
// entry has to be a direct remote branch at the expected object, and the failure is reported
// against the command about to run.
void requireUnchangedRemoteTrackingBranch(const RemoteBranchTarget& target,
                                          const GitObjectID& expectedObjectID,
                                          std::span<const GitReference> references,
                                          const RepositoryCommand& command) {
    const std::optional<GitReferenceName> trackingName = target.remoteReferenceName();
    const bool unchanged =
        trackingName && std::any_of(references.begin(), references.end(), [&](const GitReference& reference) {
            return reference.kind == GitReferenceKind::remoteBranch && !reference.symbolicTarget &&
                   namesReference(reference.fullName, *trackingName) &&
                   reference.objectID == expectedObjectID;
        });
    if (!unchanged) {
        refuseWorkflow(GitRequest::command(command), WorkflowGuardMessages::remoteTrackingBranchChanged);
    }
}

bool containsSignatureArmor(std::string_view kind, std::string_view text) {
    const std::string opening = "-----BEGIN " + std::string(kind) + "-----\n";
    const std::string closing = "-----END " + std::string(kind) + "-----\n";
    // The strict size comparison rules out overlapping markers and an empty body. For "PGP
    // SIGNATURE" the markers take 30 and 28 bytes, so the text needs at least 59. The final
    // newline is part of the closing marker, so text without it fails.
    return text.size() > opening.size() + closing.size() && text.starts_with(opening) &&
           text.ends_with(closing);
}

// An unsigned tag must store exactly the requested text. A signed one must start with that text
// and continue with one signature block to the very end, so extra text between or after them
// fails. When no annotation was requested, the tag must not have one.
bool tagAnnotationMatchesRequest(const TagDetails& details, const TagCreationRequest& request) {
    const std::optional<std::string> expected = request.annotationForGit();
    if (!expected) {
        return !details.annotation;
    }
    if (!details.annotation) {
        return false;
    }
    const std::string& stored = *details.annotation;
    if (!request.createsSignedTag()) {
        return stored == *expected;
    }
    if (!stored.starts_with(*expected)) {
        return false;
    }
    // The prefix test above keeps this offset within the stored text. Only the remainder is
    // repaired, so the message itself was compared byte for byte.
    const std::string signature = repairUTF8(std::string_view(stored).substr(expected->size()));
    return std::any_of(
        signatureBlockKinds.begin(), signatureBlockKinds.end(),
        [&signature](std::string_view kind) { return containsSignatureArmor(kind, signature); });
}

} // namespace vandrel
