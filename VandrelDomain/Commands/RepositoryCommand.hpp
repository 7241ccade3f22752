#pragma once

// Every change to a repository that the user, or one of the engine's reviewed workflows, can ask for.
//
// Most changes exist in a typed form whose payload carries reviewed values (validated names, full
// object IDs, targets and tokens with the object IDs the review saw), and some also in a text form that
// Git interprets as it stands. Six cases (`stashPush`, `stashApply`, `stashDrop`, `merge`,
// `mergeContinue`, `mergeAbort`) only keep older journal records readable: nothing carries them out.
// A command is a plain value; the repository session decides how it runs.

#include "VandrelDomain/Backend/GitIdentity.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Commands/MergePushPlan.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Diff/PatchBuilder.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Remotes/ForcePushTarget.hpp"
#include "VandrelDomain/WorkingTree/CommitCheckout.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// Case structs are named after their cases; where that name is also a payload type (`FetchTarget`,
// `PullTarget`, `PushTarget`, `ForcePushTarget`), the payload type is written with its namespace.
struct RepositoryCommand {
    // Each path is taken literally, never as a pattern.
    struct Stage {
        static constexpr std::string_view jsonCaseName = "stage";
        std::vector<RepositoryPath> paths;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Stage&, const Stage&) = default;
    };
    // Resets the index entries of the paths to HEAD; the working tree is untouched.
    struct Unstage {
        static constexpr std::string_view jsonCaseName = "unstage";
        std::vector<RepositoryPath> paths;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Unstage&, const Unstage&) = default;
    };
    // To the index alone when `cached`, else to the working tree; in reverse when the selection says so.
    struct ApplyPatch {
        static constexpr std::string_view jsonCaseName = "applyPatch";
        PatchSelection selection;
        bool cached = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ApplyPatch&, const ApplyPatch&) = default;
    };
    // Restores the working-tree files from the index, dropping their unstaged changes.
    struct Discard {
        static constexpr std::string_view jsonCaseName = "discard";
        std::vector<RepositoryPath> paths;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Discard&, const Discard&) = default;
    };
    // The identity, when complete, replaces the configured one for this one commit.
    struct Commit {
        static constexpr std::string_view jsonCaseName = "commit";
        std::string message;
        bool amend = false;
        std::optional<GitIdentity> identity;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Commit&, const Commit&) = default;
    };
    // At HEAD when no start point is given.
    struct CreateBranch {
        static constexpr std::string_view jsonCaseName = "createBranch";
        std::string name;
        std::optional<std::string> startPoint;
        bool checkout = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CreateBranch&, const CreateBranch&) = default;
    };
    struct Checkout {
        static constexpr std::string_view jsonCaseName = "checkout";
        std::string reference;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Checkout&, const Checkout&) = default;
    };
    // Sent only by the commit checkout workflow.
    struct CheckoutCommit {
        static constexpr std::string_view jsonCaseName = "checkoutCommit";
        CommitCheckoutTarget target;
        CommitCheckoutDestination destination;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CheckoutCommit&, const CheckoutCommit&) = default;
    };
    // Unless forced, Git deletes only a fully merged branch.
    struct DeleteBranch {
        static constexpr std::string_view jsonCaseName = "deleteBranch";
        std::string name;
        bool force = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const DeleteBranch&, const DeleteBranch&) = default;
    };
    struct DeleteVerifiedBranch {
        static constexpr std::string_view jsonCaseName = "deleteVerifiedBranch";
        LocalBranchDeletionTarget target;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const DeleteVerifiedBranch&, const DeleteVerifiedBranch&) = default;
    };
    // Only while the remote branch still names the observed object.
    struct DeleteRemoteBranch {
        static constexpr std::string_view jsonCaseName = "deleteRemoteBranch";
        BranchRemoteDeletionTarget target;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const DeleteRemoteBranch&, const DeleteRemoteBranch&) = default;
    };
    // At HEAD when no target is given; annotated when a message is given.
    struct CreateTag {
        static constexpr std::string_view jsonCaseName = "createTag";
        std::string name;
        std::optional<std::string> target;
        std::optional<std::string> message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CreateTag&, const CreateTag&) = default;
    };
    struct CreateVerifiedTag {
        static constexpr std::string_view jsonCaseName = "createVerifiedTag";
        TagCreationRequest request;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CreateVerifiedTag&, const CreateVerifiedTag&) = default;
    };
    // Only while the tag still names the expected object.
    struct MoveVerifiedTag {
        static constexpr std::string_view jsonCaseName = "moveVerifiedTag";
        GitReferenceName reference;
        GitObjectID expectedObjectID;
        GitObjectID newObjectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const MoveVerifiedTag&, const MoveVerifiedTag&) = default;
    };
    struct PushTag {
        static constexpr std::string_view jsonCaseName = "pushTag";
        TagPushTarget target;
        CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const PushTag&, const PushTag&) = default;
    };
    struct DeleteTag {
        static constexpr std::string_view jsonCaseName = "deleteTag";
        std::string name;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const DeleteTag&, const DeleteTag&) = default;
    };
    // Only while the tag still names the expected object.
    struct DeleteVerifiedTag {
        static constexpr std::string_view jsonCaseName = "deleteVerifiedTag";
        GitReferenceName reference;
        GitObjectID expectedObjectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const DeleteVerifiedTag&, const DeleteVerifiedTag&) = default;
    };
    // Read from older records only; nothing carries it out.
    struct StashPush {
        static constexpr std::string_view jsonCaseName = "stashPush";
        std::optional<std::string> message;
        bool includeUntracked = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const StashPush&, const StashPush&) = default;
    };
    // Read from older records only; nothing carries it out.
    struct StashApply {
        static constexpr std::string_view jsonCaseName = "stashApply";
        std::int64_t index = 0;
        bool reinstateIndex = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const StashApply&, const StashApply&) = default;
    };
    // Read from older records only; nothing carries it out.
    struct StashDrop {
        static constexpr std::string_view jsonCaseName = "stashDrop";
        std::int64_t index = 0;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const StashDrop&, const StashDrop&) = default;
    };
    // Git's default remote when none is named.
    struct Fetch {
        static constexpr std::string_view jsonCaseName = "fetch";
        std::optional<std::string> remote;
        bool prune = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Fetch&, const Fetch&) = default;
    };
    // Git's defaults for an absent remote or branch; rebases when `rebase`, else merges.
    struct Pull {
        static constexpr std::string_view jsonCaseName = "pull";
        std::optional<std::string> remote;
        std::optional<std::string> branch;
        bool rebase = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Pull&, const Pull&) = default;
    };
    // Git's defaults for an absent remote or branch.
    struct Push {
        static constexpr std::string_view jsonCaseName = "push";
        std::optional<std::string> remote;
        std::optional<std::string> branch;
        bool setUpstream = false;
        bool forceWithLease = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Push&, const Push&) = default;
    };
    struct FetchTarget {
        static constexpr std::string_view jsonCaseName = "fetchTarget";
        vandrel::FetchTarget target;
        bool prune = false;
        CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const FetchTarget&, const FetchTarget&) = default;
    };
    // Into the checked-out branch, with the target's strategy.
    struct PullTarget {
        static constexpr std::string_view jsonCaseName = "pullTarget";
        vandrel::PullTarget target;
        CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const PullTarget&, const PullTarget&) = default;
    };
    // Pushes the target's local branch, not whatever HEAD names when the command runs, to its remote
    // branch as the mode says.
    struct PushTarget {
        static constexpr std::string_view jsonCaseName = "pushTarget";
        vandrel::PushTarget target;
        PushMode mode;
        CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const PushTarget&, const PushTarget&) = default;
    };
    // Sent only by the force push workflow.
    struct ForcePushTarget {
        static constexpr std::string_view jsonCaseName = "forcePushTarget";
        vandrel::ForcePushTarget target;
        CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ForcePushTarget&, const ForcePushTarget&) = default;
    };
    // Sent only by the merge and push workflow: the commit the completed merge produced.
    struct PushMergedCommit {
        static constexpr std::string_view jsonCaseName = "pushMergedCommit";
        MergedCommitPushTarget target;
        CredentialInteractionPolicy credentials = CredentialInteractionPolicy::interactive;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const PushMergedCommit&, const PushMergedCommit&) = default;
    };
    // Removes the upstream when none is given.
    struct SetUpstream {
        static constexpr std::string_view jsonCaseName = "setUpstream";
        GitReferenceName local;
        std::optional<GitReferenceName> upstream;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const SetUpstream&, const SetUpstream&) = default;
    };
    struct StartMerge {
        static constexpr std::string_view jsonCaseName = "startMerge";
        MergeTarget target;
        MergeMode mode = MergeMode::fastForwardWhenPossible;
        std::optional<std::string> message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const StartMerge&, const StartMerge&) = default;
    };
    struct CompleteMerge {
        static constexpr std::string_view jsonCaseName = "completeMerge";
        MergeOperationToken token;
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CompleteMerge&, const CompleteMerge&) = default;
    };
    struct AbortMerge {
        static constexpr std::string_view jsonCaseName = "abortMerge";
        MergeOperationToken token;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const AbortMerge&, const AbortMerge&) = default;
    };
    // Read from older records only; nothing carries it out.
    struct Merge {
        static constexpr std::string_view jsonCaseName = "merge";
        std::string reference;
        bool noFastForward = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Merge&, const Merge&) = default;
    };
    // Read from older records only; nothing carries it out.
    struct MergeContinue {
        static constexpr std::string_view jsonCaseName = "mergeContinue";
        friend bool operator==(const MergeContinue&, const MergeContinue&) = default;
    };
    // Read from older records only; nothing carries it out.
    struct MergeAbort {
        static constexpr std::string_view jsonCaseName = "mergeAbort";
        friend bool operator==(const MergeAbort&, const MergeAbort&) = default;
    };
    struct Rebase {
        static constexpr std::string_view jsonCaseName = "rebase";
        RebaseAction action;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Rebase&, const Rebase&) = default;
    };
    struct CherryPick {
        static constexpr std::string_view jsonCaseName = "cherryPick";
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CherryPick&, const CherryPick&) = default;
    };
    struct CherryPickContinue {
        static constexpr std::string_view jsonCaseName = "cherryPickContinue";
        friend bool operator==(const CherryPickContinue&, const CherryPickContinue&) = default;
    };
    struct CherryPickAbort {
        static constexpr std::string_view jsonCaseName = "cherryPickAbort";
        friend bool operator==(const CherryPickAbort&, const CherryPickAbort&) = default;
    };
    struct Revert {
        static constexpr std::string_view jsonCaseName = "revert";
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Revert&, const Revert&) = default;
    };
    struct RevertContinue {
        static constexpr std::string_view jsonCaseName = "revertContinue";
        friend bool operator==(const RevertContinue&, const RevertContinue&) = default;
    };
    struct RevertAbort {
        static constexpr std::string_view jsonCaseName = "revertAbort";
        friend bool operator==(const RevertAbort&, const RevertAbort&) = default;
    };
    // Moves the checked-out branch to the revision that the text names.
    struct Reset {
        static constexpr std::string_view jsonCaseName = "reset";
        std::string reference;
        ResetMode mode = ResetMode::mixed;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Reset&, const Reset&) = default;
    };
    // For this repository only when `local`.
    struct LFSInstall {
        static constexpr std::string_view jsonCaseName = "lfsInstall";
        bool local = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const LFSInstall&, const LFSInstall&) = default;
    };
    struct LFSPull {
        static constexpr std::string_view jsonCaseName = "lfsPull";
        std::optional<std::string> remote;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const LFSPull&, const LFSPull&) = default;
    };
    struct LFSPush {
        static constexpr std::string_view jsonCaseName = "lfsPush";
        std::string remote;
        std::string reference;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const LFSPush&, const LFSPush&) = default;
    };
    struct SubmoduleInit {
        static constexpr std::string_view jsonCaseName = "submoduleInit";
        std::vector<RepositoryPath> paths;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const SubmoduleInit&, const SubmoduleInit&) = default;
    };
    struct SubmoduleUpdate {
        static constexpr std::string_view jsonCaseName = "submoduleUpdate";
        std::vector<RepositoryPath> paths;
        bool recursive = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const SubmoduleUpdate&, const SubmoduleUpdate&) = default;
    };
    struct SubmoduleSync {
        static constexpr std::string_view jsonCaseName = "submoduleSync";
        std::vector<RepositoryPath> paths;
        bool recursive = false;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const SubmoduleSync&, const SubmoduleSync&) = default;
    };
    // Removes every value of the key in the scope when no value is given (the mode is then ignored).
    struct SetConfiguration {
        static constexpr std::string_view jsonCaseName = "setConfiguration";
        std::string key;
        std::optional<std::string> value;
        ConfigurationScope scope = ConfigurationScope::local;
        // Absent for a plain write.
        std::optional<ConfigurationWriteMode> mode{};
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const SetConfiguration&, const SetConfiguration&) = default;
    };
    // Adds one more value of the key to the configuration file at the URL's path.
    struct AddConfigurationFileValue {
        static constexpr std::string_view jsonCaseName = "addConfigurationFileValue";
        FileURL fileURL;
        std::string key;
        std::string value;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const AddConfigurationFileValue&, const AddConfigurationFileValue&) = default;
    };
    struct ApplyRecoveryPatch {
        static constexpr std::string_view jsonCaseName = "applyRecoveryPatch";
        RecoveryPatchApplication application;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ApplyRecoveryPatch&, const ApplyRecoveryPatch&) = default;
    };
    struct UpdateRecoveryReference {
        static constexpr std::string_view jsonCaseName = "updateRecoveryReference";
        RecoveryReferenceUpdate update;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const UpdateRecoveryReference&, const UpdateRecoveryReference&) = default;
    };
    struct RestoreDroppedStash {
        static constexpr std::string_view jsonCaseName = "restoreDroppedStash";
        RecoveryStashRestore restore;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const RestoreDroppedStash&, const RestoreDroppedStash&) = default;
    };
    struct RestoreRecoveryIndex {
        static constexpr std::string_view jsonCaseName = "restoreRecoveryIndex";
        RecoveryIndexRestore restore;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const RestoreRecoveryIndex&, const RestoreRecoveryIndex&) = default;
    };

    // In declaration order: the position is part of the hash, and stored records name cases by name.
    using Value =
        std::variant<Stage, Unstage, ApplyPatch, Discard, Commit, CreateBranch, Checkout, CheckoutCommit,
                     DeleteBranch, DeleteVerifiedBranch, DeleteRemoteBranch, CreateTag, CreateVerifiedTag,
                     MoveVerifiedTag, PushTag, DeleteTag, DeleteVerifiedTag, StashPush, StashApply, StashDrop,
                     Fetch, Pull, Push, FetchTarget, PullTarget, PushTarget, ForcePushTarget,
                     PushMergedCommit, SetUpstream, StartMerge, CompleteMerge, AbortMerge, Merge,
                     MergeContinue, MergeAbort, Rebase, CherryPick, CherryPickContinue, CherryPickAbort,
                     Revert, RevertContinue, RevertAbort, Reset, LFSInstall, LFSPull, LFSPush, SubmoduleInit,
                     SubmoduleUpdate, SubmoduleSync, SetConfiguration, AddConfigurationFileValue,
                     ApplyRecoveryPatch, UpdateRecoveryReference, RestoreDroppedStash, RestoreRecoveryIndex>;
    Value value;

    // Built, copied, moved and destroyed out of line, in RepositoryCommand.cpp: for a variant of this
    // many cases each of these instantiates a constructor per case and position, which otherwise
    // dominates the compile time of every file that carries a command.
    RepositoryCommand();
    RepositoryCommand(Value value);
    RepositoryCommand(const RepositoryCommand& other);
    RepositoryCommand(RepositoryCommand&& other) noexcept;
    RepositoryCommand& operator=(const RepositoryCommand& other);
    RepositoryCommand& operator=(RepositoryCommand&& other) noexcept;
    ~RepositoryCommand();

    // The remote a typed network command talks to; none for the text forms, which leave the choice to Git.
    std::optional<GitRemoteName> remoteName() const;
    // Deletes branches, tags or stash entries, moves a tag, discards working-tree changes, resets, or
    // pushes by force or with a lease.
    bool isDestructive() const;
    // Whether Git may ask the user for credentials while it runs the command.
    CredentialInteractionPolicy credentialInteractionPolicy() const;

    // Builds the command of one case. Naming the alternative spares every factory the overload
    // resolution of the variant's converting constructor over all cases, which dominates compile time.
    template <class Case>
    static RepositoryCommand of(Case payload) {
        return RepositoryCommand{Value(std::in_place_type<Case>, std::move(payload))};
    }

    // One factory per case, taking the payloads in order. Text payloads are kept unchanged. They are
    // defined out of line, so that a unit that includes this header instantiates none of the variant's
    // constructors.
    static RepositoryCommand stage(std::vector<RepositoryPath> paths);
    static RepositoryCommand unstage(std::vector<RepositoryPath> paths);
    static RepositoryCommand applyPatch(PatchSelection selection, bool cached);
    static RepositoryCommand discard(std::vector<RepositoryPath> paths);
    static RepositoryCommand commit(std::string message, bool amend, std::optional<GitIdentity> identity);
    static RepositoryCommand createBranch(std::string name, std::optional<std::string> startPoint,
                                          bool checkout);
    static RepositoryCommand checkout(std::string reference);
    static RepositoryCommand checkoutCommit(CommitCheckoutTarget target,
                                            CommitCheckoutDestination destination);
    static RepositoryCommand deleteBranch(std::string name, bool force);
    static RepositoryCommand deleteVerifiedBranch(LocalBranchDeletionTarget target);
    static RepositoryCommand deleteRemoteBranch(BranchRemoteDeletionTarget target);
    static RepositoryCommand createTag(std::string name, std::optional<std::string> target,
                                       std::optional<std::string> message);
    static RepositoryCommand createVerifiedTag(TagCreationRequest request);
    static RepositoryCommand moveVerifiedTag(GitReferenceName reference, GitObjectID expectedObjectID,
                                             GitObjectID newObjectID);
    static RepositoryCommand pushTag(TagPushTarget target, CredentialInteractionPolicy credentials);
    static RepositoryCommand deleteTag(std::string name);
    static RepositoryCommand deleteVerifiedTag(GitReferenceName reference, GitObjectID expectedObjectID);
    static RepositoryCommand stashPush(std::optional<std::string> message, bool includeUntracked);
    static RepositoryCommand stashApply(std::int64_t index, bool reinstateIndex);
    static RepositoryCommand stashDrop(std::int64_t index);
    static RepositoryCommand fetch(std::optional<std::string> remote, bool prune);
    static RepositoryCommand pull(std::optional<std::string> remote, std::optional<std::string> branch,
                                  bool rebase);
    static RepositoryCommand push(std::optional<std::string> remote, std::optional<std::string> branch,
                                  bool setUpstream, bool forceWithLease);
    static RepositoryCommand fetchTarget(vandrel::FetchTarget target, bool prune,
                                         CredentialInteractionPolicy credentials);
    static RepositoryCommand pullTarget(vandrel::PullTarget target, CredentialInteractionPolicy credentials);
    static RepositoryCommand pushTarget(vandrel::PushTarget target, PushMode mode,
                                        CredentialInteractionPolicy credentials);
    static RepositoryCommand forcePushTarget(vandrel::ForcePushTarget target,
                                             CredentialInteractionPolicy credentials);
    static RepositoryCommand pushMergedCommit(MergedCommitPushTarget target,
                                              CredentialInteractionPolicy credentials);
    static RepositoryCommand setUpstream(GitReferenceName local, std::optional<GitReferenceName> upstream);
    static RepositoryCommand startMerge(MergeTarget target, MergeMode mode,
                                        std::optional<std::string> message);
    static RepositoryCommand completeMerge(MergeOperationToken token, std::string message);
    static RepositoryCommand abortMerge(MergeOperationToken token);
    static RepositoryCommand merge(std::string reference, bool noFastForward);
    static RepositoryCommand mergeContinue();
    static RepositoryCommand mergeAbort();
    static RepositoryCommand rebase(RebaseAction action);
    static RepositoryCommand cherryPick(GitObjectID objectID);
    static RepositoryCommand cherryPickContinue();
    static RepositoryCommand cherryPickAbort();
    static RepositoryCommand revert(GitObjectID objectID);
    static RepositoryCommand revertContinue();
    static RepositoryCommand revertAbort();
    static RepositoryCommand reset(std::string reference, ResetMode mode);
    static RepositoryCommand lfsInstall(bool local);
    static RepositoryCommand lfsPull(std::optional<std::string> remote);
    static RepositoryCommand lfsPush(std::string remote, std::string reference);
    static RepositoryCommand submoduleInit(std::vector<RepositoryPath> paths);
    static RepositoryCommand submoduleUpdate(std::vector<RepositoryPath> paths, bool recursive);
    static RepositoryCommand submoduleSync(std::vector<RepositoryPath> paths, bool recursive);
    static RepositoryCommand setConfiguration(std::string key, std::optional<std::string> value,
                                              ConfigurationScope scope,
                                              std::optional<ConfigurationWriteMode> mode = std::nullopt);
    static RepositoryCommand addConfigurationFileValue(FileURL fileURL, std::string key, std::string value);
    static RepositoryCommand applyRecoveryPatch(RecoveryPatchApplication application);
    static RepositoryCommand updateRecoveryReference(RecoveryReferenceUpdate update);
    static RepositoryCommand restoreDroppedStash(RecoveryStashRestore restore);
    static RepositoryCommand restoreRecoveryIndex(RecoveryIndexRestore restore);

    // Defined in a unit of its own, so that the comparison of all cases is compiled once.
    friend bool operator==(const RepositoryCommand&, const RepositoryCommand&);
};

extern template struct JSONForm<RepositoryCommand>;

} // namespace vandrel
