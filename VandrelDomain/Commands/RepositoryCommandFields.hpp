/*
 * Pairs each JSON key of a command case with a pointer to the member that holds its value. The
 * functions return `auto`, so their tuple types are known only once the bodies have been seen:
 * code that uses a table has to come after this header, as the hash instantiation in
 * RepositoryCommandHashing.cpp does. The quoted text alone sets the key, so renaming a member
 * leaves the key as it is, while editing the text changes it. Cases built without arguments, such
 * as MergeContinue and RevertAbort, have no table here.
 */
#pragma once

// The field tables of the command's cases, for the files that code, decode and hash the command (and
// no other file: each file that sees them builds every table's tuple type again).

#include "VandrelDomain/Commands/RepositoryCommand.hpp"

namespace vandrel {

// `&Stage::paths` is a pointer to member, so the table describes the type and refers to no
// particular object. A constexpr function is implicitly inline, which lets several source files
// include this definition.
constexpr auto RepositoryCommand::Stage::jsonFields() {
    return std::tuple{jsonField("paths", &Stage::paths)};
}

constexpr auto RepositoryCommand::Unstage::jsonFields() {
    return std::tuple{jsonField("paths", &Unstage::paths)};
}

// The key "_0" differs from the member name `selection`, so keys cannot be derived from member
// names. Other cases below use "_0" for their main payload too; a change to it must be made
// knowingly, as data already coded uses the old key.
constexpr auto RepositoryCommand::ApplyPatch::jsonFields() {
    return std::tuple{jsonField("_0", &ApplyPatch::selection), jsonField("cached", &ApplyPatch::cached)};
}

constexpr auto RepositoryCommand::Discard::jsonFields() {
    return std::tuple{jsonField("paths", &Discard::paths)};
}

constexpr auto RepositoryCommand::Commit::jsonFields() {
    return std::tuple{jsonField("message", &Commit::message), jsonField("amend", &Commit::amend),
                      jsonField("identity", &Commit::identity)};
}

// "checkout" is the flag of this case and has nothing to do with the separate Checkout case below.
constexpr auto RepositoryCommand::CreateBranch::jsonFields() {
    return std::tuple{jsonField("name", &CreateBranch::name),
                      jsonField("startPoint", &CreateBranch::startPoint),
                      jsonField("checkout", &CreateBranch::checkout)};
}

constexpr auto RepositoryCommand::Checkout::jsonFields() {
    return std::tuple{jsonField("reference", &Checkout::reference)};
}

// The target has the key "target" here, while DeleteVerifiedBranch and DeleteRemoteBranch put
// theirs under "_0". Check the table of the case at hand before assuming a key.
constexpr auto RepositoryCommand::CheckoutCommit::jsonFields() {
    return std::tuple{jsonField("target", &CheckoutCommit::target),
                      jsonField("destination", &CheckoutCommit::destination)};
}

constexpr auto RepositoryCommand::DeleteBranch::jsonFields() {
    return std::tuple{jsonField("name", &DeleteBranch::name), jsonField("force", &DeleteBranch::force)};
}

constexpr auto RepositoryCommand::DeleteVerifiedBranch::jsonFields() {
    return std::tuple{jsonField("_0", &DeleteVerifiedBranch::target)};
}

constexpr auto RepositoryCommand::DeleteRemoteBranch::jsonFields() {
    return std::tuple{jsonField("_0", &DeleteRemoteBranch::target)};
}

// "target" is filled from an optional string here, unlike the typed target under the same key in
// CheckoutCommit. A key has a meaning only within its own case.
constexpr auto RepositoryCommand::CreateTag::jsonFields() {
    return std::tuple{jsonField("name", &CreateTag::name), jsonField("target", &CreateTag::target),
                      jsonField("message", &CreateTag::message)};
}

constexpr auto RepositoryCommand::CreateVerifiedTag::jsonFields() {
    return std::tuple{jsonField("_0", &CreateVerifiedTag::request)};
}

// Both ID members are filled from the same type, so pairing a key with the wrong one would compile
// and exchange the old and the new object.
constexpr auto RepositoryCommand::MoveVerifiedTag::jsonFields() {
    return std::tuple{jsonField("reference", &MoveVerifiedTag::reference),
                      jsonField("expectedObjectID", &MoveVerifiedTag::expectedObjectID),
                      jsonField("newObjectID", &MoveVerifiedTag::newObjectID)};
}

constexpr auto RepositoryCommand::PushTag::jsonFields() {
    return std::tuple{jsonField("_0", &PushTag::target), jsonField("credentials", &PushTag::credentials)};
}

constexpr auto RepositoryCommand::DeleteTag::jsonFields() {
    return std::tuple{jsonField("name", &DeleteTag::name)};
}

constexpr auto RepositoryCommand::DeleteVerifiedTag::jsonFields() {
    return std::tuple{jsonField("reference", &DeleteVerifiedTag::reference),
                      jsonField("expectedObjectID", &DeleteVerifiedTag::expectedObjectID)};
}

constexpr auto RepositoryCommand::StashPush::jsonFields() {
    return std::tuple{jsonField("message", &StashPush::message),
                      jsonField("includeUntracked", &StashPush::includeUntracked)};
}

// A command from stashApply(2, true) has 2 behind "index" and true behind "reinstateIndex".
constexpr auto RepositoryCommand::StashApply::jsonFields() {
    return std::tuple{jsonField("index", &StashApply::index),
                      jsonField("reinstateIndex", &StashApply::reinstateIndex)};
}

constexpr auto RepositoryCommand::StashDrop::jsonFields() {
    return std::tuple{jsonField("index", &StashDrop::index)};
}

constexpr auto RepositoryCommand::Fetch::jsonFields() {
    return std::tuple{jsonField("remote", &Fetch::remote), jsonField("prune", &Fetch::prune)};
}

constexpr auto RepositoryCommand::Pull::jsonFields() {
    return std::tuple{jsonField("remote", &Pull::remote), jsonField("branch", &Pull::branch),
                      jsonField("rebase", &Pull::rebase)};
}

// The two flags need care as they can be exchanged without a compile error: each key has to stand
// with the member of the same name.
constexpr auto RepositoryCommand::Push::jsonFields() {
    return std::tuple{jsonField("remote", &Push::remote), jsonField("branch", &Push::branch),
                      jsonField("setUpstream", &Push::setUpstream),
                      jsonField("forceWithLease", &Push::forceWithLease)};
}

// Inside this function FetchTarget means the nested case, so `&FetchTarget::target` points to the
// case's member and not into vandrel::FetchTarget, whose object is the value behind "_0".
constexpr auto RepositoryCommand::FetchTarget::jsonFields() {
    return std::tuple{jsonField("_0", &FetchTarget::target), jsonField("prune", &FetchTarget::prune),
                      jsonField("credentials", &FetchTarget::credentials)};
}

constexpr auto RepositoryCommand::PullTarget::jsonFields() {
    return std::tuple{jsonField("_0", &PullTarget::target),
                      jsonField("credentials", &PullTarget::credentials)};
}

// The mode is an entry of its own beside "_0", so it is not part of the target object.
constexpr auto RepositoryCommand::PushTarget::jsonFields() {
    return std::tuple{jsonField("_0", &PushTarget::target), jsonField("mode", &PushTarget::mode),
                      jsonField("credentials", &PushTarget::credentials)};
}

constexpr auto RepositoryCommand::ForcePushTarget::jsonFields() {
    return std::tuple{jsonField("_0", &ForcePushTarget::target),
                      jsonField("credentials", &ForcePushTarget::credentials)};
}

constexpr auto RepositoryCommand::PushMergedCommit::jsonFields() {
    return std::tuple{jsonField("_0", &PushMergedCommit::target),
                      jsonField("credentials", &PushMergedCommit::credentials)};
}

// The upstream keeps its entry even though it can be absent; the table lists members, whatever
// values they hold.
constexpr auto RepositoryCommand::SetUpstream::jsonFields() {
    return std::tuple{jsonField("local", &SetUpstream::local), jsonField("upstream", &SetUpstream::upstream)};
}

// "mode" also appears in PushTarget, Reset and SetConfiguration, with a different type in each, so
// a reader must know the case before it can interpret the value.
constexpr auto RepositoryCommand::StartMerge::jsonFields() {
    return std::tuple{jsonField("target", &StartMerge::target), jsonField("mode", &StartMerge::mode),
                      jsonField("message", &StartMerge::message)};
}

// The token is listed with the message, so a decoded command still names the merge operation it
// was made for.
constexpr auto RepositoryCommand::CompleteMerge::jsonFields() {
    return std::tuple{jsonField("token", &CompleteMerge::token),
                      jsonField("message", &CompleteMerge::message)};
}

constexpr auto RepositoryCommand::AbortMerge::jsonFields() {
    return std::tuple{jsonField("token", &AbortMerge::token)};
}

constexpr auto RepositoryCommand::Merge::jsonFields() {
    return std::tuple{jsonField("reference", &Merge::reference),
                      jsonField("noFastForward", &Merge::noFastForward)};
}

constexpr auto RepositoryCommand::Rebase::jsonFields() {
    return std::tuple{jsonField("_0", &Rebase::action)};
}

// Revert has a table with the same single key, so the key and value alone cannot tell the two
// commands apart; only the case does.
constexpr auto RepositoryCommand::CherryPick::jsonFields() {
    return std::tuple{jsonField("objectID", &CherryPick::objectID)};
}

constexpr auto RepositoryCommand::Revert::jsonFields() {
    return std::tuple{jsonField("objectID", &Revert::objectID)};
}

constexpr auto RepositoryCommand::Reset::jsonFields() {
    return std::tuple{jsonField("reference", &Reset::reference), jsonField("mode", &Reset::mode)};
}

constexpr auto RepositoryCommand::LFSInstall::jsonFields() {
    return std::tuple{jsonField("local", &LFSInstall::local)};
}

constexpr auto RepositoryCommand::LFSPull::jsonFields() {
    return std::tuple{jsonField("remote", &LFSPull::remote)};
}

constexpr auto RepositoryCommand::LFSPush::jsonFields() {
    return std::tuple{jsonField("remote", &LFSPush::remote), jsonField("reference", &LFSPush::reference)};
}

constexpr auto RepositoryCommand::SubmoduleInit::jsonFields() {
    return std::tuple{jsonField("paths", &SubmoduleInit::paths)};
}

// SubmoduleSync lists the same two keys, while SubmoduleInit has just the paths. A field added to
// one of these cases needs its entry in that case's own table.
constexpr auto RepositoryCommand::SubmoduleUpdate::jsonFields() {
    return std::tuple{jsonField("paths", &SubmoduleUpdate::paths),
                      jsonField("recursive", &SubmoduleUpdate::recursive)};
}

constexpr auto RepositoryCommand::SubmoduleSync::jsonFields() {
    return std::tuple{jsonField("paths", &SubmoduleSync::paths),
                      jsonField("recursive", &SubmoduleSync::recursive)};
}

constexpr auto RepositoryCommand::SetConfiguration::jsonFields() {
    return std::tuple{jsonField("key", &SetConfiguration::key), jsonField("value", &SetConfiguration::value),
                      jsonField("scope", &SetConfiguration::scope),
                      jsonField("mode", &SetConfiguration::mode)};
}

// "key" is a JSON key whose value is the configuration key: for the key "a.b" and the value "1",
// "key" leads to "a.b" and "value" to "1".
constexpr auto RepositoryCommand::AddConfigurationFileValue::jsonFields() {
    return std::tuple{jsonField("fileURL", &AddConfigurationFileValue::fileURL),
                      jsonField("key", &AddConfigurationFileValue::key),
                      jsonField("value", &AddConfigurationFileValue::value)};
}

// The four recovery cases from here on each keep their whole payload under "_0", whatever the
// member is called.
constexpr auto RepositoryCommand::ApplyRecoveryPatch::jsonFields() {
    return std::tuple{jsonField("_0", &ApplyRecoveryPatch::application)};
}

constexpr auto RepositoryCommand::UpdateRecoveryReference::jsonFields() {
    return std::tuple{jsonField("_0", &UpdateRecoveryReference::update)};
}

constexpr auto RepositoryCommand::RestoreDroppedStash::jsonFields() {
    return std::tuple{jsonField("_0", &RestoreDroppedStash::restore)};
}

constexpr auto RepositoryCommand::RestoreRecoveryIndex::jsonFields() {
    return std::tuple{jsonField("_0", &RestoreRecoveryIndex::restore)};
}

} // namespace vandrel
