#pragma once

#include "VandrelDomain/History/CommitGraphLayout.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vandrel {

// The graph rows of the history table, packed for histories of hundreds of thousands of commits. A
// laid-out `CommitGraphRow` holds the commit's ID and one more per edge, only to pick each line's
// colour; here a row keeps its lanes and the colours those keys pick, encoded as variable-length
// integers in one block of bytes per appended page: about a dozen bytes for a row of a few lanes.
class PackedCommitGraph {
public:
    struct Edge {
        std::int64_t fromLane = 0;
        std::int64_t toLane = 0;
        // The lane colour the edge's key picks.
        std::uint8_t color = 0;

        friend bool operator==(const Edge&, const Edge&) = default;
    };

    // One row as the graph cell draws it, made from the packed bytes when it is read.
    struct Row {
        std::int64_t nodeLane = 0;
        std::int64_t laneCount = 1;
        bool hasIncomingEdge = false;
        // The colour the commit's own ID picks: its node and the line into it.
        std::uint8_t nodeColor = 0;
        std::vector<Edge> passThroughEdges;
        std::vector<Edge> parentEdges;
    };

    void clear();
    // Appends the rows laid out for one more page; its `maximumLaneCount` counts for the whole graph.
    void append(const CommitGraphLayout& page);

    std::size_t size() const noexcept { return ends_.empty() ? 0 : ends_.back(); }
    Row row(std::size_t index) const;
    // The largest lane count of any row, and at least 1.
    std::int64_t maximumLaneCount() const noexcept { return maximumLaneCount_; }

private:
    // One appended page: each row is its node lane, lane count, one byte for the incoming-edge bit, the
    // parent count and the node colour, the pass-through count, then every edge as its first lane and
    // one byte for its shift and colour (counts or colours too large for those bytes follow them in
    // full). Only every
    // `rowsPerGroup`th row's start is kept; a row is found by reading past the rows before it in its
    // group, a few bytes each.
    static constexpr std::size_t rowsPerGroup = 16;
    struct Block {
        std::string bytes;
        // Where every `rowsPerGroup`th row starts in `bytes`.
        std::vector<std::uint32_t> groupStarts;
    };
    std::vector<Block> blocks_;
    // The number of rows up to and including each block.
    std::vector<std::size_t> ends_;
    std::int64_t maximumLaneCount_ = 1;
};

} // namespace vandrel
