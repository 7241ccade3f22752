/*
 * Sorts full reference names into kinds, builds branch sync metadata whose counts are never below
 * zero, and holds the tables that tie JSON keys to members. The tables return `auto`, so each must
 * be defined before the code that uses it; that is why the `JSONForm` instantiations stand at the
 * end.
 */
#include "VandrelDomain/History/GitReference.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto BranchUpstreamState::Tracked::jsonFields() {
    return std::tuple{jsonField("_0", &Tracked::upstream)};
}

constexpr auto BranchUpstreamState::Gone::jsonFields() {
    return std::tuple{jsonField("_0", &Gone::upstream)};
}

constexpr auto BranchSyncMetadata::jsonFields() {
    return std::tuple{jsonField("upstreamState", &BranchSyncMetadata::upstreamState),
                      jsonField("pushReference", &BranchSyncMetadata::pushReference),
                      jsonField("aheadCount", &BranchSyncMetadata::aheadCount),
                      jsonField("behindCount", &BranchSyncMetadata::behindCount),
                      jsonField("tipSubject", &BranchSyncMetadata::tipSubject),
                      jsonField("tipDate", &BranchSyncMetadata::tipDate)};
}

// The strings are the stored keys: a member can be renamed freely, but a changed string no longer
// matches JSON written before.
constexpr auto GitReference::jsonFields() {
    return std::tuple{jsonField("fullName", &GitReference::fullName),
                      jsonField("shortName", &GitReference::shortName),
                      jsonField("objectID", &GitReference::objectID),
                      jsonField("upstream", &GitReference::upstream),
                      jsonField("symbolicTarget", &GitReference::symbolicTarget),
                      jsonField("kind", &GitReference::kind),
                      jsonField("sync", &GitReference::sync)};
}

// Each prefix ends in a slash, so `refs/heads/main` is a local branch while `refs/heads` and
// `refs/headsup/x` are `other`. The stash is compared whole: `refs/stash/x` is `other` too.
GitReferenceKind gitReferenceKindOf(std::string_view fullName) noexcept {
    if (fullName.starts_with("refs/heads/")) {
        return GitReferenceKind::localBranch;
    }
    if (fullName.starts_with("refs/remotes/")) {
        return GitReferenceKind::remoteBranch;
    }
    if (fullName.starts_with("refs/tags/")) {
        return GitReferenceKind::tag;
    }
    if (fullName == "refs/stash") {
        return GitReferenceKind::stash;
    }
    return GitReferenceKind::other;
}

BranchSyncMetadata BranchSyncMetadata::make(BranchUpstreamState upstreamState,
                                            std::optional<GitReferenceName> pushReference,
                                            std::int64_t aheadCount, std::int64_t behindCount,
                                            std::optional<std::string> tipSubject,
                                            std::optional<Date> tipDate) {
    // Values are given by position, in the order the struct declares its members. The two counts
    // share a type, so swapping them would still compile. An ahead count of -1 and a behind count
    // of 2 are stored as 0 and 2.
    return BranchSyncMetadata{std::move(upstreamState),
                              std::move(pushReference),
                              std::max<std::int64_t>(aheadCount, 0),
                              std::max<std::int64_t>(behindCount, 0),
                              std::move(tipSubject),
                              tipDate};
}

// The header declares these `extern template`, so files that include it rely on the one
// instantiation made here.
template struct JSONForm<BranchUpstreamState>;
template struct JSONForm<BranchSyncMetadata>;
template struct JSONForm<GitReference>;

} // namespace vandrel
