#include "VandrelDomain/Diff/CompareModel.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <limits>

namespace vandrel {

std::string_view CompareEndpoint::text() const noexcept {
    if (const auto* reference = std::get_if<Reference>(&value)) {
        return reference->reference.rawValue();
    }
    return std::get<Commit>(value).objectID.rawValue;
}

std::optional<DiffComparison> CompareSnapshot::comparison() const {
    if (!canCompare()) {
        return std::nullopt;
    }
    return DiffComparison{DiffComparison::Commit{.parent = diffBaseObjectID, .commit = diffTargetObjectID}};
}

std::string CompareSnapshot::fromLabel() const {
    if (request.mode == CompareMode::commonAncestor) {
        return std::string(commonAncestorLabel);
    }
    return std::string(endpointA.displayName());
}

std::optional<std::int64_t> CompareCommitPage::nextSkip() const noexcept {
    const auto count = static_cast<std::int64_t>(commits.size());
    if (count == 0 || skip > std::numeric_limits<std::int64_t>::max() - count) {
        return std::nullopt;
    }
    const std::int64_t next = skip + count;
    if (next < totalCount) {
        return next;
    }
    return std::nullopt;
}

CompareCommitRequest CompareCommitRequest::make(CompareRangeRequest range, CompareSide side,
                                                std::int64_t skip, std::int64_t limit) {
    return CompareCommitRequest{.range = std::move(range),
                                .side = side,
                                .skip = std::max<std::int64_t>(skip, 0),
                                .limit = std::clamp<std::int64_t>(limit, 1, largestLimit)};
}

template struct JSONForm<CompareEndpoint>;
template struct JSONForm<CompareRequest>;
template struct JSONForm<CompareResolvedEndpoint>;
template struct JSONForm<CompareCommit>;
template struct JSONForm<CompareSnapshot>;
template struct JSONForm<CompareCommitPage>;
template struct JSONForm<CompareRangeRequest>;
template struct JSONForm<CompareCommitRequest>;
template struct JSONForm<CompareGitRead>;

} // namespace vandrel
