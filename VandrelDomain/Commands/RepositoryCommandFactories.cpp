// The factories of RepositoryCommand's cases, compiled apart from the rest of the type: each builds
// the variant of all cases.
#include "VandrelDomain/Commands/RepositoryCommand.hpp"

#include <utility>

namespace vandrel {

// The list is taken by value and moved on, so a caller that passes a temporary or uses std::move
// avoids copying the vector into the parameter. No check is made: an empty list is accepted and
// stored as an empty list.
RepositoryCommand RepositoryCommand::stage(std::vector<RepositoryPath> paths) {
    return of(Stage{std::move(paths)});
}

RepositoryCommand RepositoryCommand::unstage(std::vector<RepositoryPath> paths) {
    return of(Unstage{std::move(paths)});
}

// One case serves both values of `cached`, so code that handles ApplyPatch must read the flag and
// not the case alone.
RepositoryCommand RepositoryCommand::applyPatch(PatchSelection selection, bool cached) {
    return of(ApplyPatch{std::move(selection), cached});
}

RepositoryCommand RepositoryCommand::discard(std::vector<RepositoryPath> paths) {
    return of(Discard{std::move(paths)});
}

// The braces fill Commit by position: message, amend, identity. An absent identity stays nullopt,
// and an empty message is accepted because nothing is checked here.
RepositoryCommand RepositoryCommand::commit(std::string message, bool amend,
                                            std::optional<GitIdentity> identity) {
    return of(Commit{std::move(message), amend, std::move(identity)});
}

// Inside this body `checkout` is the bool parameter, which hides the static factory of the same
// name. An absent start point stays nullopt, which is not the same as an empty string.
RepositoryCommand RepositoryCommand::createBranch(std::string name, std::optional<std::string> startPoint,
                                                  bool checkout) {
    return of(CreateBranch{std::move(name), std::move(startPoint), checkout});
}

RepositoryCommand RepositoryCommand::checkout(std::string reference) {
    return of(Checkout{std::move(reference)});
}

// Target and destination have types of their own here, whereas checkout() carries one free string.
// The two build different cases, so code handling one does not cover the other.
RepositoryCommand RepositoryCommand::checkoutCommit(CommitCheckoutTarget target,
                                                    CommitCheckoutDestination destination) {
    return of(CheckoutCommit{std::move(target), std::move(destination)});
}

// Carries just a name and the force flag. deleteVerifiedBranch() builds a separate case from a
// typed target and takes no force flag.
RepositoryCommand RepositoryCommand::deleteBranch(std::string name, bool force) {
    return of(DeleteBranch{std::move(name), force});
}

RepositoryCommand RepositoryCommand::deleteVerifiedBranch(LocalBranchDeletionTarget target) {
    return of(DeleteVerifiedBranch{std::move(target)});
}

RepositoryCommand RepositoryCommand::deleteRemoteBranch(BranchRemoteDeletionTarget target) {
    return of(DeleteRemoteBranch{std::move(target)});
}

// Target and message are both optional strings, so swapping them still compiles. Passing nullopt
// for the target and "note" for the message stores a message without a target.
RepositoryCommand RepositoryCommand::createTag(std::string name, std::optional<std::string> target,
                                               std::optional<std::string> message) {
    return of(CreateTag{std::move(name), std::move(target), std::move(message)});
}

RepositoryCommand RepositoryCommand::createVerifiedTag(TagCreationRequest request) {
    return of(CreateVerifiedTag{std::move(request)});
}

// Both object IDs have the same type, so exchanging them compiles and silently reverses the move.
// The expected ID comes first: for a tag going from A to B, pass the reference, then A, then B.
RepositoryCommand RepositoryCommand::moveVerifiedTag(GitReferenceName reference, GitObjectID expectedObjectID,
                                                     GitObjectID newObjectID) {
    return of(MoveVerifiedTag{std::move(reference), std::move(expectedObjectID), std::move(newObjectID)});
}

// The credential policy is stored next to the target, not inside it, so the same target can be
// reused under another policy.
RepositoryCommand RepositoryCommand::pushTag(TagPushTarget target, CredentialInteractionPolicy credentials) {
    return of(PushTag{std::move(target), credentials});
}

RepositoryCommand RepositoryCommand::deleteTag(std::string name) {
    return of(DeleteTag{std::move(name)});
}

RepositoryCommand RepositoryCommand::deleteVerifiedTag(GitReferenceName reference,
                                                       GitObjectID expectedObjectID) {
    return of(DeleteVerifiedTag{std::move(reference), std::move(expectedObjectID)});
}

// A nullopt message and an empty one are kept apart: the first stores no message, the second
// stores an empty string.
RepositoryCommand RepositoryCommand::stashPush(std::optional<std::string> message, bool includeUntracked) {
    return of(StashPush{std::move(message), includeUntracked});
}

// The index is stored as given, without a range check, so the caller has to supply a meaningful
// one. `reinstateIndex` is a separate flag despite the shared word: stashApply(2, true) stores 2
// and true.
RepositoryCommand RepositoryCommand::stashApply(std::int64_t index, bool reinstateIndex) {
    return of(StashApply{index, reinstateIndex});
}

RepositoryCommand RepositoryCommand::stashDrop(std::int64_t index) {
    return of(StashDrop{index});
}

RepositoryCommand RepositoryCommand::fetch(std::optional<std::string> remote, bool prune) {
    return of(Fetch{std::move(remote), prune});
}

// Only their position tells remote and branch apart, as both are optional strings. A branch
// without a remote can be expressed: pull(std::nullopt, "main", false) stores an absent remote and
// "main".
RepositoryCommand RepositoryCommand::pull(std::optional<std::string> remote,
                                          std::optional<std::string> branch, bool rebase) {
    return of(Pull{std::move(remote), std::move(branch), rebase});
}

// The two flags sit side by side and have the same type, so their order matters: push("origin",
// "main", true, false) sets the upstream without the forced lease, and exchanging the flags does
// the opposite.
RepositoryCommand RepositoryCommand::push(std::optional<std::string> remote,
                                          std::optional<std::string> branch, bool setUpstream,
                                          bool forceWithLease) {
    return of(Push{std::move(remote), std::move(branch), setUpstream, forceWithLease});
}

// The parameter type needs its `vandrel::` prefix. Within the class scope plain FetchTarget means
// the nested case built below, not the namespace type that the case carries; the pull, push and
// force push factories have the same clash.
RepositoryCommand RepositoryCommand::fetchTarget(vandrel::FetchTarget target, bool prune,
                                                 CredentialInteractionPolicy credentials) {
    return of(FetchTarget{std::move(target), prune, credentials});
}

RepositoryCommand RepositoryCommand::pullTarget(vandrel::PullTarget target,
                                                CredentialInteractionPolicy credentials) {
    return of(PullTarget{std::move(target), credentials});
}

RepositoryCommand RepositoryCommand::pushTarget(vandrel::PushTarget target, PushMode mode,
                                                CredentialInteractionPolicy credentials) {
    return of(PushTarget{std::move(target), std::move(mode), credentials});
}

// A forced push has its own case and its own target type, and takes no mode as pushTarget() does.
RepositoryCommand RepositoryCommand::forcePushTarget(vandrel::ForcePushTarget target,
                                                     CredentialInteractionPolicy credentials) {
    return of(ForcePushTarget{std::move(target), credentials});
}

RepositoryCommand RepositoryCommand::pushMergedCommit(MergedCommitPushTarget target,
                                                      CredentialInteractionPolicy credentials) {
    return of(PushMergedCommit{std::move(target), credentials});
}

// An absent upstream is stored as nullopt, so this single case covers both a given upstream and
// none.
RepositoryCommand RepositoryCommand::setUpstream(GitReferenceName local,
                                                 std::optional<GitReferenceName> upstream) {
    return of(SetUpstream{std::move(local), std::move(upstream)});
}

RepositoryCommand RepositoryCommand::startMerge(MergeTarget target, MergeMode mode,
                                                std::optional<std::string> message) {
    return of(StartMerge{std::move(target), mode, std::move(message)});
}

// The token comes from the caller; none is made here. mergeContinue() and mergeAbort() build
// separate cases that carry no token.
RepositoryCommand RepositoryCommand::completeMerge(MergeOperationToken token, std::string message) {
    return of(CompleteMerge{std::move(token), std::move(message)});
}

RepositoryCommand RepositoryCommand::abortMerge(MergeOperationToken token) {
    return of(AbortMerge{std::move(token)});
}

RepositoryCommand RepositoryCommand::merge(std::string reference, bool noFastForward) {
    return of(Merge{std::move(reference), noFastForward});
}

// The empty braces create a value of a case without payload, so the choice of case is the whole
// content of the command.
RepositoryCommand RepositoryCommand::mergeContinue() {
    return of(MergeContinue{});
}

RepositoryCommand RepositoryCommand::mergeAbort() {
    return of(MergeAbort{});
}

RepositoryCommand RepositoryCommand::rebase(RebaseAction action) {
    return of(Rebase{std::move(action)});
}

// The commit is given as a GitObjectID, not as the reference string that merge() and reset() take.
RepositoryCommand RepositoryCommand::cherryPick(GitObjectID objectID) {
    return of(CherryPick{std::move(objectID)});
}

RepositoryCommand RepositoryCommand::cherryPickContinue() {
    return of(CherryPickContinue{});
}

RepositoryCommand RepositoryCommand::cherryPickAbort() {
    return of(CherryPickAbort{});
}

RepositoryCommand RepositoryCommand::revert(GitObjectID objectID) {
    return of(Revert{std::move(objectID)});
}

// Although this case is as empty as CherryPickContinue, it must stay a type of its own: with no
// fields, the type is the only thing that tells them apart.
RepositoryCommand RepositoryCommand::revertContinue() {
    return of(RevertContinue{});
}

RepositoryCommand RepositoryCommand::revertAbort() {
    return of(RevertAbort{});
}

RepositoryCommand RepositoryCommand::reset(std::string reference, ResetMode mode) {
    return of(Reset{std::move(reference), mode});
}

RepositoryCommand RepositoryCommand::lfsInstall(bool local) {
    return of(LFSInstall{local});
}

RepositoryCommand RepositoryCommand::lfsPull(std::optional<std::string> remote) {
    return of(LFSPull{std::move(remote)});
}

// Both strings are required here, whereas lfsPull() accepts an absent remote. The remote comes
// first, and exchanging the two would compile.
RepositoryCommand RepositoryCommand::lfsPush(std::string remote, std::string reference) {
    return of(LFSPush{std::move(remote), std::move(reference)});
}

RepositoryCommand RepositoryCommand::submoduleInit(std::vector<RepositoryPath> paths) {
    return of(SubmoduleInit{std::move(paths)});
}

// Update and sync carry a recursion flag; submoduleInit() has none.
RepositoryCommand RepositoryCommand::submoduleUpdate(std::vector<RepositoryPath> paths, bool recursive) {
    return of(SubmoduleUpdate{std::move(paths), recursive});
}

RepositoryCommand RepositoryCommand::submoduleSync(std::vector<RepositoryPath> paths, bool recursive) {
    return of(SubmoduleSync{std::move(paths), recursive});
}

// Value and mode may each be absent, and the factory stores any combination without checking
// whether the two fit together.
RepositoryCommand RepositoryCommand::setConfiguration(std::string key, std::optional<std::string> value,
                                                      ConfigurationScope scope,
                                                      std::optional<ConfigurationWriteMode> mode) {
    return of(SetConfiguration{std::move(key), std::move(value), scope, mode});
}

// Names a file by URL instead of a scope, requires a value and takes no write mode, in contrast to
// setConfiguration().
RepositoryCommand RepositoryCommand::addConfigurationFileValue(FileURL fileURL, std::string key,
                                                               std::string value) {
    return of(AddConfigurationFileValue{std::move(fileURL), std::move(key), std::move(value)});
}

// This and the three factories after it each wrap one prepared object, so its contents must be
// complete before the call.
RepositoryCommand RepositoryCommand::applyRecoveryPatch(RecoveryPatchApplication application) {
    return of(ApplyRecoveryPatch{std::move(application)});
}

RepositoryCommand RepositoryCommand::updateRecoveryReference(RecoveryReferenceUpdate update) {
    return of(UpdateRecoveryReference{std::move(update)});
}

RepositoryCommand RepositoryCommand::restoreDroppedStash(RecoveryStashRestore restore) {
    return of(RestoreDroppedStash{std::move(restore)});
}

RepositoryCommand RepositoryCommand::restoreRecoveryIndex(RecoveryIndexRestore restore) {
    return of(RestoreRecoveryIndex{std::move(restore)});
}

} // namespace vandrel
