#include "VandrelDomain/Diff/CompareModel.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <limits>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto CompareEndpoint::Reference::jsonFields() {
    return std::tuple{jsonField("_0", &Reference::reference)};
}

constexpr auto CompareEndpoint::Commit::jsonFields() {
    return std::tuple{jsonField("_0", &Commit::objectID)};
}

constexpr auto CompareRequest::jsonFields() {
    return std::tuple{jsonField("endpointA", &CompareRequest::endpointA),
                      jsonField("endpointB", &CompareRequest::endpointB),
                      jsonField("mode", &CompareRequest::mode)};
}

constexpr auto CompareResolvedEndpoint::jsonFields() {
    return std::tuple{jsonField("selection", &CompareResolvedEndpoint::selection),
                      jsonField("rawObjectID", &CompareResolvedEndpoint::rawObjectID),
                      jsonField("commitObjectID", &CompareResolvedEndpoint::commitObjectID)};
}

constexpr auto CompareCommit::jsonFields() {
    return std::tuple{jsonField("objectID", &CompareCommit::objectID),
                      jsonField("subject", &CompareCommit::subject)};
}

constexpr auto CompareSnapshot::jsonFields() {
    using S = CompareSnapshot;
    return std::tuple{jsonField("request", &S::request),
                      jsonField("endpointA", &S::endpointA),
                      jsonField("endpointB", &S::endpointB),
                      jsonField("mergeBaseObjectIDs", &S::mergeBaseObjectIDs),
                      jsonField("diffBaseObjectID", &S::diffBaseObjectID),
                      jsonField("diffTargetObjectID", &S::diffTargetObjectID),
                      jsonField("overview", &S::overview),
                      jsonField("unsupportedReason", &S::unsupportedReason),
                      jsonField("uniqueToACount", &S::uniqueToACount),
                      jsonField("uniqueToBCount", &S::uniqueToBCount),
                      jsonField("commitsUniqueToA", &S::commitsUniqueToA),
                      jsonField("commitsUniqueToB", &S::commitsUniqueToB)};
}

constexpr auto CompareCommitPage::jsonFields() {
    return std::tuple{
        jsonField("side", &CompareCommitPage::side), jsonField("commits", &CompareCommitPage::commits),
        jsonField("totalCount", &CompareCommitPage::totalCount), jsonField("skip", &CompareCommitPage::skip)};
}

constexpr auto CompareRangeRequest::jsonFields() {
    return std::tuple{jsonField("objectIDA", &CompareRangeRequest::objectIDA),
                      jsonField("objectIDB", &CompareRangeRequest::objectIDB)};
}

constexpr auto CompareCommitRequest::jsonFields() {
    return std::tuple{
        jsonField("range", &CompareCommitRequest::range), jsonField("side", &CompareCommitRequest::side),
        jsonField("skip", &CompareCommitRequest::skip), jsonField("limit", &CompareCommitRequest::limit)};
}

constexpr auto CompareGitRead::ResolveEndpoint::jsonFields() {
    return std::tuple{jsonField("_0", &ResolveEndpoint::endpoint)};
}

constexpr auto CompareGitRead::PeelCommit::jsonFields() {
    return std::tuple{jsonField("_0", &PeelCommit::objectID)};
}

constexpr auto CompareGitRead::MergeBases::jsonFields() {
    return std::tuple{jsonField("_0", &MergeBases::range)};
}

constexpr auto CompareGitRead::UniqueCount::jsonFields() {
    return std::tuple{jsonField("_0", &UniqueCount::range), jsonField("side", &UniqueCount::side)};
}

constexpr auto CompareGitRead::UniqueCommits::jsonFields() {
    return std::tuple{jsonField("_0", &UniqueCommits::request)};
}

constexpr auto CompareGitRead::Overview::jsonFields() {
    return std::tuple{jsonField("from", &Overview::from), jsonField("to", &Overview::to)};
}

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
