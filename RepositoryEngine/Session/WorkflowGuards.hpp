#pragma once

// The checks that merge, rebase, push, commit checkout and tag workflows make on fresh reads right before
// they act, against what a preview or a request promised. Each is a function of what it is given: none
// runs Git or changes anything. A refusal is a GitCommandFailure without an exit status whose message is
// a full sentence naming the user's next step.

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel {

struct BranchState;
struct GitConfigurationEntry;
struct GitReference;
struct RebaseTarget;
struct RemoteBranchTarget;
struct RepositoryCommand;
struct TagCreationRequest;
struct TagDetails;

struct WorkflowGuardMessages {
    static constexpr std::string_view mergeNeedsLocalBranch =
        "Check out a local branch before merging. Detached HEAD has no receiving branch.";
    static constexpr std::string_view mergeIntoUnbornBranch =
        "Create the first commit before merging into this unborn branch.";
    static constexpr std::string_view rebaseCurrentBranchChanged =
        "The current branch or HEAD changed. Refresh the rebase preview.";
    static constexpr std::string_view rebaseSourceBranchChanged =
        "The source branch changed. Refresh the rebase preview.";
    static constexpr std::string_view rebaseTargetBranchChanged =
        "The target branch changed. Refresh the rebase preview.";
    static constexpr std::string_view negativeFetchMapping =
        "Negative fetch mappings need manual remote review before this push.";
    static constexpr std::string_view noSinglePushMapping =
        "The push tracking reference has no single exact server mapping. Review the remote configuration.";
    static constexpr std::string_view remoteTrackingBranchChanged =
        "The remote-tracking branch changed after the preview. Open the preview again. No Fetch runs "
        "automatically.";
};

// The local branch that receives a merge, as "refs/heads/" + the checked-out branch's name. Refuses a
// detached HEAD, a missing branch name or one that forms no valid reference name, and a branch without a
// commit. The refusal's request is `operationContext`.
GitReferenceName requireMergeReceivingBranch(const BranchState& branch);

// Refuses unless the checked-out branch is the rebased branch at the previewed commit, the references
// hold that branch at that commit, and they hold the target, not symbolic, at its previewed commit;
// checked in this order, so a moved HEAD is reported as such even when the target moved too. The
// refusal's request is the rebase command that starts the rebase onto `target`.
void revalidateRebasePreview(const RebaseTarget& target, const BranchState& branch,
                             std::span<const GitReference> references);

// The server reference text that one fetch refspec maps `remoteTrackingReference` back to, or nothing
// when the refspec does not cover it: "source:destination", where a destination with one "*" matches
// by a prefix and a suffix that end between whole characters, and the source's one "*" takes what lies
// between. The refspec arrives without its leading "+" and is not negative; the text is not validated.
std::optional<std::string> mappedServerReference(std::string_view refspec,
                                                 std::string_view remoteTrackingReference);

// The server branch ("refs/heads/...") that the fetch lines of `remoteName` map onto
// `remoteTrackingReference`. Exactly one distinct branch must come out; a negative fetch line of that
// remote refuses at once. Fetch lines of other remotes are ignored, and a line that maps onto anything
// but a valid branch is skipped. The refusal's request is `references`.
GitReferenceName resolvePushTrackingMapping(std::string_view remoteTrackingReference,
                                            std::string_view remoteName,
                                            std::span<const GitConfigurationEntry> configuration);

// Refuses unless `references` hold the target's remote-tracking branch, as a remote branch that is not
// symbolic, at `expectedObjectID`. Nothing is fetched to repair a mismatch. The refusal's request is
// `command`, the command the workflow was about to run.
void requireUnchangedRemoteTrackingBranch(const RemoteBranchTarget& target,
                                          const GitObjectID& expectedObjectID,
                                          std::span<const GitReference> references,
                                          const RepositoryCommand& command);

// True when `text` is exactly one armoured block of `kind` ("PGP SIGNATURE", "SSH SIGNATURE", ...): its
// opening line, at least one byte, and its closing line, each line ending in a line feed. Nothing is
// trimmed, so a block without its final line feed does not count.
bool containsSignatureArmor(std::string_view kind, std::string_view text);

// Whether the annotation Git stored for a tag is the one requested: byte for byte when unsigned; when
// signing applies, the requested text (ending in a line feed) followed by exactly one armoured signature
// block. A lightweight tag matches only a request without an annotation. Never throws.
bool tagAnnotationMatchesRequest(const TagDetails& details, const TagCreationRequest& request);

} // namespace vandrel
