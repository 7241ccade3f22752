#pragma once

#include "VandrelDomain/History/CommitGraphLayout.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace vandrel {

// The graph rows of the history table, packed for histories of hundreds of thousands of commits. A
// laid-out `CommitGraphRow` holds the commit's ID and one more per edge, only to pick each line's
// colour; here a row keeps its lanes and the colours those keys pick, a few dozen bytes in all.
class PackedCommitGraph {
public:
    struct Edge {
        std::int32_t fromLane = 0;
        std::int32_t toLane = 0;
        // The lane colour the edge's key picks.
        std::uint8_t color = 0;

        friend bool operator==(const Edge&, const Edge&) = default;
    };

    // One row as the graph cell draws it. The spans stay valid until the graph is cleared.
    struct Row {
        std::int64_t nodeLane = 0;
        std::int64_t laneCount = 1;
        bool hasIncomingEdge = false;
        // The colour the commit's own ID picks: its node and the line into it.
        std::uint8_t nodeColor = 0;
        std::span<const Edge> passThroughEdges;
        std::span<const Edge> parentEdges;
    };

    void clear();
    // Appends the rows laid out for one more page; its `maximumLaneCount` counts for the whole graph.
    void append(const CommitGraphLayout& page);

    std::size_t size() const noexcept { return rows_.size(); }
    Row row(std::size_t index) const;
    // The largest lane count of any row, and at least 1.
    std::int64_t maximumLaneCount() const noexcept { return maximumLaneCount_; }

private:
    struct PackedRow {
        // The page block holding the row's edges, and where they start in it: pass-through edges
        // first, then parent edges.
        std::uint32_t block = 0;
        std::uint32_t firstEdge = 0;
        std::uint32_t passThroughCount = 0;
        std::uint32_t parentCount = 0;
        std::int32_t nodeLane = 0;
        std::int32_t laneCount = 1;
        std::uint8_t nodeColor = 0;
        bool hasIncomingEdge = false;
    };
    // Chunked storage: growing never moves or over-reserves the rows already packed, and each page's
    // edges are one block of exactly their size.
    std::deque<PackedRow> rows_;
    std::deque<std::vector<Edge>> blocks_;
    std::int64_t maximumLaneCount_ = 1;
};

} // namespace vandrel
