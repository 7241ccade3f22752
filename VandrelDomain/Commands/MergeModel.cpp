/*
 * Works out what merging one commit into a branch would mean, builds page requests and previews
 * with their numbers held in range, and supplies the JSON forms of the merge types. The
 * disposition computed from the merge bases is handed to the preview, whose later answers about
 * starting and committing rest on that stored value and do not look at the bases again. Each field
 * table has a deduced return type, so it must be defined above the template instantiations at the
 * end that use it.
 */
#include "VandrelDomain/Commands/MergeModel.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto MergeTarget::jsonFields() {
    using T = MergeTarget;
    // The strings are the JSON keys and are independent of the member names: renaming a member
    // leaves the coded form alone, while changing a string changes it.
    return std::tuple{jsonField("destinationReference", &T::destinationReference),
                      jsonField("expectedHEADObjectID", &T::expectedHEADObjectID),
                      jsonField("incomingReference", &T::incomingReference),
                      jsonField("incomingReferenceObjectID", &T::incomingReferenceObjectID),
                      jsonField("incomingCommitObjectID", &T::incomingCommitObjectID)};
}

constexpr auto MergeResolvedReference::jsonFields() {
    using R = MergeResolvedReference;
    return std::tuple{jsonField("reference", &R::reference),
                      jsonField("referenceObjectID", &R::referenceObjectID),
                      jsonField("commitObjectID", &R::commitObjectID)};
}

constexpr auto MergeRangeRequest::jsonFields() {
    return std::tuple{jsonField("destinationObjectID", &MergeRangeRequest::destinationObjectID),
                      jsonField("incomingObjectID", &MergeRangeRequest::incomingObjectID)};
}

constexpr auto MergeCommitRequest::jsonFields() {
    return std::tuple{jsonField("range", &MergeCommitRequest::range),
                      jsonField("limit", &MergeCommitRequest::limit),
                      jsonField("skip", &MergeCommitRequest::skip)};
}

constexpr auto MergeCommit::jsonFields() {
    return std::tuple{jsonField("objectID", &MergeCommit::objectID),
                      jsonField("subject", &MergeCommit::subject)};
}

constexpr auto MergePreview::jsonFields() {
    using P = MergePreview;
    return std::tuple{
        jsonField("target", &P::target),           jsonField("mergeBaseObjectIDs", &P::mergeBaseObjectIDs),
        jsonField("disposition", &P::disposition), jsonField("incomingCommitCount", &P::incomingCommitCount),
        jsonField("commits", &P::commits),         jsonField("commitPageSkip", &P::commitPageSkip)};
}

constexpr auto MergeOperationToken::jsonFields() {
    using T = MergeOperationToken;
    return std::tuple{jsonField("destinationReference", &T::destinationReference),
                      jsonField("expectedHEADObjectID", &T::expectedHEADObjectID),
                      jsonField("originalHEADObjectID", &T::originalHEADObjectID),
                      jsonField("incomingCommitObjectID", &T::incomingCommitObjectID)};
}

constexpr auto MergeReceipt::jsonFields() {
    using T = MergeReceipt;
    return std::tuple{jsonField("id", &T::id),
                      jsonField("outcome", &T::outcome),
                      jsonField("destinationReference", &T::destinationReference),
                      jsonField("incomingReference", &T::incomingReference),
                      jsonField("incomingCommitObjectID", &T::incomingCommitObjectID),
                      jsonField("originalHEAD", &T::originalHEAD),
                      jsonField("resultingHEAD", &T::resultingHEAD)};
}

// For example, refs/heads/main at a1 receiving refs/tags/v1, whose tag object b2 leads to commit
// c3, gives "refs/heads/main@a1<-refs/tags/v1@b2:c3".
std::string MergeTarget::id() const {
    std::string text = destinationReference.text();
    text += '@';
    text += expectedHEADObjectID.text();
    text += "<-";
    text += incomingReference.text();
    text += '@';
    text += incomingReferenceObjectID.text();
    text += ':';
    text += incomingCommitObjectID.text();
    return text;
}

// With HEAD a and incoming b, the bases {b} give alreadyIncluded, {a} gives fastForward, {c} gives
// diverged and an empty list gives unrelatedHistories.
MergeDisposition mergeDisposition(const std::vector<GitObjectID>& mergeBaseObjectIDs,
                                  const GitObjectID& expectedHEADObjectID,
                                  const GitObjectID& incomingCommitObjectID) {
    // Searches the whole list because two commits can have several merge bases, in which case the
    // first entry alone would not decide.
    const auto isMergeBase = [&](const GitObjectID& objectID) {
        return std::find(mergeBaseObjectIDs.begin(), mergeBaseObjectIDs.end(), objectID) !=
               mergeBaseObjectIDs.end();
    };
    if (isMergeBase(incomingCommitObjectID)) {
        return MergeDisposition::alreadyIncluded;
    }
    if (isMergeBase(expectedHEADObjectID)) {
        return MergeDisposition::fastForward;
    }
    // Testing for an empty list this late is harmless, since neither lookup above can find
    // anything in one.
    if (mergeBaseObjectIDs.empty()) {
        return MergeDisposition::unrelatedHistories;
    }
    // Reached only when there is at least one base and it is neither of the two commits, so each
    // side has moved on from it.
    return MergeDisposition::diverged;
}

// A limit of 0 becomes 1 and 500 becomes 100; a skip of -5 becomes 0. Out-of-range input is
// adjusted silently, not refused.
MergeCommitRequest MergeCommitRequest::make(MergeRangeRequest range, std::int64_t limit, std::int64_t skip) {
    return MergeCommitRequest{.range = std::move(range),
                              .limit = std::clamp<std::int64_t>(limit, 1, maximumLimit),
                              .skip = std::max<std::int64_t>(skip, 0)};
}

MergePreview MergePreview::make(MergeTarget target, std::vector<GitObjectID> mergeBaseObjectIDs,
                                MergeDisposition disposition, std::int64_t incomingCommitCount,
                                std::vector<MergeCommit> commits, std::int64_t commitPageSkip) {
    // The disposition is stored as given and not derived from the bases here, so the caller must
    // pass the one that belongs to them. The commit count is likewise not compared with the page,
    // which may hold fewer commits than the total.
    return MergePreview{.target = std::move(target),
                        .mergeBaseObjectIDs = std::move(mergeBaseObjectIDs),
                        .disposition = disposition,
                        .incomingCommitCount = std::max<std::int64_t>(incomingCommitCount, 0),
                        .commits = std::move(commits),
                        .commitPageSkip = std::max<std::int64_t>(commitPageSkip, 0)};
}

// `MergePushPlan::canPlan` relies on this too, so admitting another disposition here would also
// allow push plans for it.
bool MergePreview::canStart() const noexcept {
    return disposition == MergeDisposition::fastForward || disposition == MergeDisposition::diverged;
}

bool MergePreview::createsMergeCommit(MergeMode mode) const noexcept {
    // The switch has no default, which lets a compiler warn when a new disposition is not handled;
    // the return after it covers a value outside the enumerators.
    switch (disposition) {
    case MergeDisposition::diverged:
        return true;
    case MergeDisposition::fastForward:
        // In the other mode the branch just moves to the incoming commit, so no commit is created.
        return mode == MergeMode::alwaysCreateCommit;
    case MergeDisposition::alreadyIncluded:
    case MergeDisposition::unrelatedHistories:
        return false;
    }
    return false;
}

// These match the `extern template` declarations in the header, which keep including files from
// instantiating the forms themselves. A type declared there but left out here would fail at link
// time wherever its form is used.
template struct JSONForm<MergeTarget>;
template struct JSONForm<MergeResolvedReference>;
template struct JSONForm<MergeRangeRequest>;
template struct JSONForm<MergeCommitRequest>;
template struct JSONForm<MergeCommit>;
template struct JSONForm<MergePreview>;
template struct JSONForm<MergeOperationToken>;
template struct JSONForm<MergeReceipt>;

} // namespace vandrel
