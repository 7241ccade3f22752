/*
 * Answers repeated diff reads from memory and forgets those a refresh may have outdated. Documents
 * sit in one map, while a list and a map of iterators into it record the order of use, and a
 * running total holds their bytes. Removal is split between removeDocument and removeFromOrder,
 * which must be paired when an entry leaves for good, or total, order and positions drift apart.
 * An impact is matched to a request by the two sides its diff compares; overviews go only when
 * everything is cleared.
 */
#include "RepositoryEngine/Session/RepositoryReadCache.hpp"

#include "VandrelDomain/Records/RepositoryRefresh.hpp"

#include <variant>

namespace vandrel {

namespace {

// Whether a working-tree diff (unstaged or untracked) of `path` can show a change the impact names.
bool touchesWorktreePaths(const std::optional<RepositoryPath>& path, const RepositoryRefreshImpact& impact) {
    if (!impact.worktreePaths) {
        return true;
    }
    // A request without a path spans many files, so any named path can affect it.
    if (!path) {
        return !impact.worktreePaths->empty();
    }
    return impact.worktreePaths->contains(*path);
}

bool isDroppedBy(const DiffRequest& request, const RepositoryRefreshImpact& impact) {
    const bool indexOrHEADChanged = impact.indexChanged || impact.headChanged;
    return std::visit(
        [&](const auto& comparison) {
            using Comparison = std::decay_t<decltype(comparison)>;
            if constexpr (std::is_same_v<Comparison, DiffComparison::WorktreeToIndex>) {
                return indexOrHEADChanged || touchesWorktreePaths(request.path, impact);
            } else if constexpr (std::is_same_v<Comparison, DiffComparison::UntrackedFile>) {
                return touchesWorktreePaths(request.path, impact);
            } else if constexpr (std::is_same_v<Comparison, DiffComparison::IndexToHEAD>) {
                return indexOrHEADChanged;
            } else {
                // A commit diff compares stored objects, which no refresh changes.
                return false;
            }
        },
        request.comparison.value);
}

} // namespace

std::optional<DiffDocument> RepositoryReadCache::lookupDiff(const DiffRequest& request) {
    const auto found = documents_.find(request);
    if (found == documents_.end()) {
        return std::nullopt;
    }
    touchDiffCacheEntry(request);
    return found->second;
}

std::optional<DiffOverview> RepositoryReadCache::lookupOverview(const DiffOverviewRequest& request) const {
    const auto found = overviews_.find(request);
    if (found == overviews_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void RepositoryReadCache::cacheDiff(const DiffDocument& document, const DiffRequest& request) {
    const std::size_t length = document.rawText().size();
    if (length > maximumDiffBytes) {
        return;
    }
    // Takes the replaced text off the total first: replacing 10 bytes with 30 gives 10 - 10 + 30 =
    // 30, not 40.
    removeDocument(request);
    documents_.insert_or_assign(request, document);
    diffBytes_ += length;
    touchDiffCacheEntry(request);
    // The new entry is at the far end and fits the limit alone, so it is evicted last and the loop
    // ends before reaching it.
    while (order_.size() > maximumDiffEntries || (!order_.empty() && diffBytes_ > maximumDiffBytes)) {
        // A copy, because removeFromOrder destroys the list node a reference would point into.
        const DiffRequest oldest = order_.front();
        removeFromOrder(oldest);
        removeDocument(oldest);
    }
}

void RepositoryReadCache::touchDiffCacheEntry(const DiffRequest& request) {
    const auto found = positions_.find(request);
    if (found != positions_.end()) {
        // Splicing relinks the node without invalidating its iterator, so positions_ needs no
        // update.
        order_.splice(order_.end(), order_, found->second);
        return;
    }
    order_.push_back(request);
    positions_.emplace(request, std::prev(order_.end()));
}

void RepositoryReadCache::cacheOverview(const DiffOverview& overview, const DiffOverviewRequest& request) {
    overviews_.insert_or_assign(request, overview);
}

void RepositoryReadCache::clearReadCaches() {
    documents_.clear();
    order_.clear();
    positions_.clear();
    diffBytes_ = 0;
    overviews_.clear();
}

void RepositoryReadCache::invalidateReadCaches(const RepositoryRefreshImpact& impact) {
    if (impact.components.contains(RepositoryRefreshComponent::configuration)) {
        clearReadCaches();
        return;
    }
    // Collected first, since erasing from documents_ inside the loop would invalidate its
    // iterator.
    std::vector<DiffRequest> dropped;
    for (const auto& [request, document] : documents_) {
        if (isDroppedBy(request, impact)) {
            dropped.push_back(request);
        }
    }
    for (const DiffRequest& request : dropped) {
        removeDocument(request);
        removeFromOrder(request);
    }
}

void RepositoryReadCache::removeFromOrder(const DiffRequest& request) {
    const auto found = positions_.find(request);
    if (found == positions_.end()) {
        return;
    }
    order_.erase(found->second);
    positions_.erase(found);
}

void RepositoryReadCache::removeDocument(const DiffRequest& request) {
    const auto found = documents_.find(request);
    if (found == documents_.end()) {
        return;
    }
    // Must precede the erase, which destroys the text being measured.
    diffBytes_ -= found->second.rawText().size();
    documents_.erase(found);
}

} // namespace vandrel
