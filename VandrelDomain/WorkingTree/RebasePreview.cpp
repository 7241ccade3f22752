/*
 * Classifies a rebase from three commit IDs, builds the preview that carries the result, and tells
 * whether that preview leaves anything to run. The disposition is worked out by rebaseDisposition
 * and handed to RebasePreview::make, which stores it without checking it against the target or
 * merge base.
 */
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RebaseTarget::jsonFields() {
    return std::tuple{jsonField("sourceReference", &RebaseTarget::sourceReference),
                      jsonField("expectedSourceObjectID", &RebaseTarget::expectedSourceObjectID),
                      jsonField("targetReference", &RebaseTarget::targetReference),
                      jsonField("targetObjectID", &RebaseTarget::targetObjectID)};
}

constexpr auto RebaseCommit::jsonFields() {
    return std::tuple{jsonField("objectID", &RebaseCommit::objectID),
                      jsonField("subject", &RebaseCommit::subject)};
}

constexpr auto RebasePreview::jsonFields() {
    return std::tuple{jsonField("target", &RebasePreview::target),
                      jsonField("mergeBaseObjectID", &RebasePreview::mergeBaseObjectID),
                      jsonField("disposition", &RebasePreview::disposition),
                      jsonField("replayCount", &RebasePreview::replayCount),
                      jsonField("mergeCommitCount", &RebasePreview::mergeCommitCount),
                      jsonField("commits", &RebasePreview::commits),
                      jsonField("commitPageSkip", &RebasePreview::commitPageSkip)};
}

// Take commits A, B, C in a line. Source C onto target B has merge base B, the target, so it is
// alreadyBased; source B onto C has base B, the source, so it is a fastForward. A source that left
// the line at A, rebased onto C, has base A, which is neither, and is diverged.
RebaseDisposition rebaseDisposition(const std::optional<GitObjectID>& mergeBaseObjectID,
                                    const GitObjectID& sourceObjectID, const GitObjectID& targetObjectID) {
    if (!mergeBaseObjectID) {
        return RebaseDisposition::unrelatedHistories;
    }
    if (*mergeBaseObjectID == targetObjectID) {
        return RebaseDisposition::alreadyBased;
    }
    if (*mergeBaseObjectID == sourceObjectID) {
        return RebaseDisposition::fastForward;
    }
    return RebaseDisposition::diverged;
}

// Both commit IDs are part of the text, so the same two references give a different identity once
// either one has moved.
std::string RebaseTarget::id() const {
    std::string text = sourceReference.rawValue();
    text += '@';
    text += expectedSourceObjectID.text();
    text += "->";
    text += targetReference.rawValue();
    text += '@';
    text += targetObjectID.text();
    return text;
}

RebasePreview RebasePreview::make(RebaseTarget target, std::optional<GitObjectID> mergeBaseObjectID,
                                  RebaseDisposition disposition, std::int64_t replayCount,
                                  std::int64_t mergeCommitCount, std::vector<RebaseCommit> commits,
                                  std::int64_t commitPageSkip) {
    // The values are matched to members by position. Three of them share the type std::int64_t, so
    // reordering the struct's members could swap counts without a compile error.
    return RebasePreview{std::move(target),
                         std::move(mergeBaseObjectID),
                         disposition,
                         std::max<std::int64_t>(replayCount, 0),
                         std::max<std::int64_t>(mergeCommitCount, 0),
                         std::move(commits),
                         std::max<std::int64_t>(commitPageSkip, 0)};
}

bool RebasePreview::hasExecutableAction() const noexcept {
    // The counts are not consulted, so a diverged preview with a replayCount of 0 still reports an
    // action. A disposition added later reports none until it is named here.
    return disposition == RebaseDisposition::fastForward || disposition == RebaseDisposition::diverged;
}

template struct JSONForm<RebaseTarget>;
template struct JSONForm<RebaseCommit>;
template struct JSONForm<RebasePreview>;

} // namespace vandrel
