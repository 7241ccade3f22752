/*
 * Describes the branch deletion types to the JSON coder and decides whether a reviewed deletion
 * may run and whether it needs the user's consent. A jsonFields body pairs each key with a pointer
 * to a member, and the JSONForm instantiations at the end are built from those tables. The order
 * matters: jsonFields has a deduced return type, so its body must be seen before an instantiation
 * uses it. The two preview checks just read the preview's own fields, so their answers are as
 * current as the preview they are called on.
 */
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

// The JSON forms are compiled here, once.

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto BranchRemoteDeletionCandidate::jsonFields() {
    // The key is a string separate from the member's name, so renaming a member leaves the JSON
    // unchanged, while editing a key changes what is written and what can be read back.
    return std::tuple{jsonField("sourceReference", &BranchRemoteDeletionCandidate::sourceReference),
                      jsonField("sourceObjectID", &BranchRemoteDeletionCandidate::sourceObjectID),
                      jsonField("remote", &BranchRemoteDeletionCandidate::remote),
                      jsonField("reference", &BranchRemoteDeletionCandidate::reference),
                      jsonField("trackingReference", &BranchRemoteDeletionCandidate::trackingReference),
                      jsonField("destination", &BranchRemoteDeletionCandidate::destination)};
}

constexpr auto BranchRemoteDeletionTarget::jsonFields() {
    // Two commits travel here: the candidate holds sourceObjectID, the commit of the branch it was
    // derived from, and observedObjectID is the remote branch's own. They can differ, for instance
    // when the remote is behind.
    return std::tuple{jsonField("candidate", &BranchRemoteDeletionTarget::candidate),
                      jsonField("observedObjectID", &BranchRemoteDeletionTarget::observedObjectID)};
}

constexpr auto LocalBranchDeletionTarget::jsonFields() {
    return std::tuple{jsonField("reference", &LocalBranchDeletionTarget::reference),
                      jsonField("expectedObjectID", &LocalBranchDeletionTarget::expectedObjectID),
                      jsonField("force", &LocalBranchDeletionTarget::force)};
}

constexpr auto BranchDeletionCandidate::jsonFields() {
    using T = BranchDeletionCandidate;
    // id() and isGone() have no entry because both are worked out from reference and
    // upstreamState.
    return std::tuple{jsonField("reference", &T::reference),
                      jsonField("objectID", &T::objectID),
                      jsonField("kind", &T::kind),
                      jsonField("subject", &T::subject),
                      jsonField("date", &T::date),
                      jsonField("upstreamState", &T::upstreamState),
                      jsonField("reservationPaths", &T::reservationPaths),
                      jsonField("blockers", &T::blockers)};
}

constexpr auto BranchDeletionComparison::jsonFields() {
    using T = BranchDeletionComparison;
    // The upstream fields are optional so that "not compared" stays distinct from a result:
    // commitsNotInUpstream of 0 means nothing is missing there, while an absent value means there
    // was no upstream to count against.
    return std::tuple{jsonField("headReference", &T::headReference),
                      jsonField("headOID", &T::headOID),
                      jsonField("mergedIntoHEAD", &T::mergedIntoHEAD),
                      jsonField("upstreamReference", &T::upstreamReference),
                      jsonField("upstreamOID", &T::upstreamOID),
                      jsonField("mergedIntoUpstream", &T::mergedIntoUpstream),
                      jsonField("commitsNotInUpstream", &T::commitsNotInUpstream),
                      jsonField("uniqueCommitCount", &T::uniqueCommitCount)};
}

constexpr auto BranchDeletionItem::jsonFields() {
    using T = BranchDeletionItem;
    return std::tuple{jsonField("candidate", &T::candidate), jsonField("comparison", &T::comparison),
                      jsonField("blockers", &T::blockers),
                      jsonField("requiresRiskAcknowledgement", &T::requiresRiskAcknowledgement)};
}

constexpr auto BranchDeletionPreview::jsonFields() {
    using T = BranchDeletionPreview;
    return std::tuple{jsonField("canonicalRepositoryPath", &T::canonicalRepositoryPath),
                      jsonField("items", &T::items),
                      jsonField("deleteLocal", &T::deleteLocal),
                      jsonField("deleteRemote", &T::deleteRemote),
                      jsonField("remoteCandidate", &T::remoteCandidate),
                      jsonField("checkedRemote", &T::checkedRemote),
                      jsonField("blockers", &T::blockers),
                      jsonField("validationToken", &T::validationToken)};
}

constexpr auto BranchDeletionStepOutcome::NotDeleted::jsonFields() {
    // The key "_0" stands for a case's single unnamed value, so the JSON does not carry the member
    // name message.
    return std::tuple{jsonField("_0", &NotDeleted::message)};
}

constexpr auto BranchDeletionStepOutcome::NotAttempted::jsonFields() {
    return std::tuple{jsonField("_0", &NotAttempted::message)};
}

constexpr auto BranchDeletionStepOutcome::Unknown::jsonFields() {
    return std::tuple{jsonField("_0", &Unknown::message)};
}

constexpr auto BranchDeletionRowResult::jsonFields() {
    return std::tuple{jsonField("reference", &BranchDeletionRowResult::reference),
                      jsonField("local", &BranchDeletionRowResult::local),
                      jsonField("remote", &BranchDeletionRowResult::remote)};
}

constexpr auto BranchDeletionResult::jsonFields() {
    return std::tuple{jsonField("rows", &BranchDeletionResult::rows)};
}

constexpr auto BranchDeletionWorktree::jsonFields() {
    return std::tuple{jsonField("path", &BranchDeletionWorktree::path),
                      jsonField("head", &BranchDeletionWorktree::head),
                      jsonField("branch", &BranchDeletionWorktree::branch),
                      jsonField("isBare", &BranchDeletionWorktree::isBare)};
}

constexpr auto BranchDeletionCountRequest::jsonFields() {
    return std::tuple{jsonField("tip", &BranchDeletionCountRequest::tip),
                      jsonField("excluding", &BranchDeletionCountRequest::excluding)};
}

constexpr auto BranchDeletionRemoteMapping::jsonFields() {
    using T = BranchDeletionRemoteMapping;
    // Upstream and push stay separate pairs because Git can be set to push a branch to a different
    // remote or name than the one it pulls from.
    return std::tuple{jsonField("reference", &T::reference), jsonField("upstreamRemote", &T::upstreamRemote),
                      jsonField("upstreamReference", &T::upstreamReference),
                      jsonField("pushRemote", &T::pushRemote), jsonField("pushReference", &T::pushReference)};
}

// The emptiness test is needed because all_of is true for an empty list. One blocked branch stops
// the whole deletion: with two items, one holding a blocker, the result is false even if the
// preview's own blockers are empty. Only item.blockers is read for a branch, so a reason left
// solely in candidate.blockers would not count.
bool BranchDeletionPreview::canDelete() const noexcept {
    return !items.empty() && (deleteLocal || deleteRemote) && blockers.empty() &&
           std::all_of(items.begin(), items.end(),
                       [](const BranchDeletionItem& item) { return item.blockers.empty(); });
}

// Gives false for an empty preview, since any_of finds nothing there.
bool BranchDeletionPreview::requiresRiskAcknowledgement() const noexcept {
    return std::any_of(items.begin(), items.end(),
                       [](const BranchDeletionItem& item) { return item.requiresRiskAcknowledgement; });
}

// These match the extern template declarations in the header, which keep other source files from
// instantiating the forms themselves. A type declared there needs its line here, or its users may
// fail to link.
template struct JSONForm<BranchRemoteDeletionCandidate>;
template struct JSONForm<BranchRemoteDeletionTarget>;
template struct JSONForm<LocalBranchDeletionTarget>;
template struct JSONForm<BranchDeletionCandidate>;
template struct JSONForm<BranchDeletionComparison>;
template struct JSONForm<BranchDeletionItem>;
template struct JSONForm<BranchDeletionPreview>;
// The outcome has no field table of its own: its value is a variant whose alternatives carry a
// jsonCaseName, and the three with a message add a table.
template struct JSONForm<BranchDeletionStepOutcome>;
template struct JSONForm<BranchDeletionRowResult>;
template struct JSONForm<BranchDeletionResult>;
template struct JSONForm<BranchDeletionWorktree>;
template struct JSONForm<BranchDeletionCountRequest>;
template struct JSONForm<BranchDeletionRemoteMapping>;

} // namespace vandrel
