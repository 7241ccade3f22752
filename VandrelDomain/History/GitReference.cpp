#include "VandrelDomain/History/GitReference.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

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
    return BranchSyncMetadata{std::move(upstreamState),
                              std::move(pushReference),
                              std::max<std::int64_t>(aheadCount, 0),
                              std::max<std::int64_t>(behindCount, 0),
                              std::move(tipSubject),
                              tipDate};
}

template struct JSONForm<BranchUpstreamState>;
template struct JSONForm<BranchSyncMetadata>;
template struct JSONForm<GitReference>;

} // namespace vandrel
