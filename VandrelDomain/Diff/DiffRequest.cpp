/*
 * Pairs the members of the diff request and overview types with their JSON keys, builds a request
 * from loose arguments, and answers the questions that depend on which comparison or context case
 * is held. The field tables return auto, so they stand above the explicit instantiations at the
 * end, which need the deduced types.
 */
#include "VandrelDomain/Diff/DiffRequest.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto DiffComparison::Commit::jsonFields() {
    return std::tuple{jsonField("parent", &Commit::parent), jsonField("commit", &Commit::commit)};
}

// The key is "_0" rather than the member's name, so renaming count in C++ leaves the JSON form as
// it is.
constexpr auto DiffContext::Lines::jsonFields() {
    return std::tuple{jsonField("_0", &Lines::count)};
}

constexpr auto DiffRequest::jsonFields() {
    return std::tuple{jsonField("comparison", &DiffRequest::comparison),
                      jsonField("path", &DiffRequest::path), jsonField("context", &DiffRequest::context),
                      jsonField("whitespace", &DiffRequest::whitespace),
                      jsonField("originalPath", &DiffRequest::originalPath)};
}

constexpr auto DiffOverviewRequest::jsonFields() {
    return std::tuple{jsonField("comparison", &DiffOverviewRequest::comparison)};
}

constexpr auto DiffFileSummary::jsonFields() {
    using S = DiffFileSummary;
    return std::tuple{jsonField("oldPath", &S::oldPath), jsonField("newPath", &S::newPath),
                      jsonField("changeKind", &S::changeKind), jsonField("additions", &S::additions),
                      jsonField("deletions", &S::deletions)};
}

constexpr auto DiffOverview::jsonFields() {
    return std::tuple{jsonField("files", &DiffOverview::files)};
}

constexpr auto DiffAnchor::jsonFields() {
    return std::tuple{jsonField("path", &DiffAnchor::path),
                      jsonField("oldLineNumber", &DiffAnchor::oldLineNumber),
                      jsonField("newLineNumber", &DiffAnchor::newLineNumber)};
}

// A count below zero becomes 0: Lines{-3} gives 0, Lines{3} gives 3, and WholeFile gives
// 1,000,000.
std::int64_t DiffContext::lineCount() const noexcept {
    if (const auto* lines = std::get_if<Lines>(&value)) {
        return lines->count > 0 ? lines->count : 0;
    }
    return wholeFileLineCount;
}

DiffRequest DiffRequest::make(std::optional<RepositoryPath> path, bool staged,
                              std::optional<GitObjectID> parent, std::optional<GitObjectID> commit,
                              std::int64_t contextLines) {
    DiffComparison comparison;
    // The commit is tested first and so wins over staged; an absent parent is passed on as absent,
    // which stands for a root commit. No branch picks UntrackedFile, so a request for one has to
    // be built another way.
    if (commit) {
        comparison.value = DiffComparison::Commit{std::move(parent), std::move(*commit)};
    } else if (staged) {
        comparison.value = DiffComparison::IndexToHEAD{};
    } else {
        comparison.value = DiffComparison::WorktreeToIndex{};
    }
    // originalPath is not named here and keeps its empty default; a rename needs it set on the
    // result.
    return DiffRequest{.comparison = std::move(comparison),
                       .path = std::move(path),
                       .context = DiffContext{DiffContext::Lines{contextLines}},
                       .whitespace = DiffWhitespacePolicy::visible};
}

// Empty for a root commit as well as for the other comparisons; isCommit tells the two apart.
std::optional<GitObjectID> DiffRequest::parentObjectID() const {
    if (const auto* commit = std::get_if<DiffComparison::Commit>(&comparison.value)) {
        return commit->parent;
    }
    return std::nullopt;
}

std::optional<GitObjectID> DiffRequest::commitObjectID() const {
    if (const auto* commit = std::get_if<DiffComparison::Commit>(&comparison.value)) {
        return commit->commit;
    }
    return std::nullopt;
}

const RepositoryPath& DiffFileSummary::path() const noexcept {
    return newOrOldPath(newPath, oldPath);
}

// Each line matches an extern template in the header, which keeps including files from
// instantiating the form themselves; dropping one here would leave them with unresolved symbols.
template struct JSONForm<DiffComparison>;
template struct JSONForm<DiffContext>;
template struct JSONForm<DiffRequest>;
template struct JSONForm<DiffOverviewRequest>;
template struct JSONForm<DiffFileSummary>;
template struct JSONForm<DiffOverview>;
template struct JSONForm<DiffAnchor>;

} // namespace vandrel
