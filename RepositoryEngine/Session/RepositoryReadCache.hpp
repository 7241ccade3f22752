#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vandrel {

struct RepositoryRefreshImpact;

// The diffs and overviews a session has read, kept until a refresh can have changed them. Diffs are
// held least recently used first, bounded by count and by the bytes of their raw texts; overviews are
// few (one per reviewed commit) and unbounded. Not thread-safe: the session calls it under its lock.
class RepositoryReadCache {
public:
    static constexpr std::size_t maximumDiffEntries = 24;
    // Inclusive: a text of exactly this many bytes is kept.
    static constexpr std::size_t maximumDiffBytes = 33'554'432;

    // The cached document, moved to the most recent end; nothing for a miss.
    std::optional<DiffDocument> lookupDiff(const DiffRequest& request);
    // The cached overview; overviews keep no order, so a hit changes nothing.
    std::optional<DiffOverview> lookupOverview(const DiffOverviewRequest& request) const;

    // Keeps the document unless its text alone is over the byte limit, then evicts from the least
    // recently used end until both limits hold again.
    void cacheDiff(const DiffDocument& document, const DiffRequest& request);
    // Moves the request to the most recent end, appending it when it is not in the order yet.
    void touchDiffCacheEntry(const DiffRequest& request);
    void cacheOverview(const DiffOverview& overview, const DiffOverviewRequest& request);

    void clearReadCaches();
    // Drops the diffs the refreshed state can have changed; a configuration change drops everything.
    void invalidateReadCaches(const RepositoryRefreshImpact& impact);

    std::size_t diffCount() const noexcept { return documents_.size(); }
    std::size_t diffBytes() const noexcept { return diffBytes_; }
    std::size_t overviewCount() const noexcept { return overviews_.size(); }
    // Least recently used first.
    std::vector<DiffRequest> diffOrder() const { return {order_.begin(), order_.end()}; }

private:
    void removeFromOrder(const DiffRequest& request);
    void removeDocument(const DiffRequest& request);

    std::unordered_map<DiffRequest, DiffDocument> documents_;
    // The order may name a request without a document (a touch of an uncached request); eviction
    // walks the order, so such a name still counts against the entry limit until it is evicted.
    std::list<DiffRequest> order_;
    std::unordered_map<DiffRequest, std::list<DiffRequest>::iterator> positions_;
    std::size_t diffBytes_ = 0;
    std::unordered_map<DiffOverviewRequest, DiffOverview> overviews_;
};

} // namespace vandrel
