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
// integers in one block of bytes per appended page: about a dozen bytes for a row, however many lines
// cross it, when they are the lines the row above left.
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

    // Appends one more page's rows as the layout hands them over one by one, as their shapes (see
    // `CommitGraphLayoutContinuation::appendShapes`), then `finish` adds them to the graph. Each line's
    // colour is hashed once, where it starts: the rows below take it from the row above.
    class Appender;

    std::size_t size() const noexcept { return ends_.empty() ? 0 : ends_.back(); }
    Row row(std::size_t index) const;
    // The largest lane count of any row, and at least 1.
    std::int64_t maximumLaneCount() const noexcept { return maximumLaneCount_; }

private:
    // One appended page: each row is its node lane, lane count, one byte for the incoming-edge bit, the
    // bit of a row whose lines are those of the row above, the parent count and the node colour, and the
    // pass-through count. Then such a row has the shift of its lanes right of the node, with a bit that
    // says whether its lines' colours follow, four bits each (the first row of a group has them, the
    // others take them from the row above); any other row has every pass-through edge. Every parent edge
    // follows. An edge is its first lane and one byte for its shift and colour (counts or colours too
    // large for those bytes follow them in full). Only every `rowsPerGroup`th row's start is kept; a row
    // is found by reading the rows before it in its group, for the colours their lines leave with.
    static constexpr std::size_t rowsPerGroup = 32;
    struct Block {
        std::string bytes;
        // Where every `rowsPerGroup`th row starts in `bytes`.
        std::vector<std::uint32_t> groupStarts;
    };
    std::vector<Block> blocks_;
    // The number of rows up to and including each block.
    std::vector<std::size_t> ends_;
    std::int64_t maximumLaneCount_ = 1;
    // The lines leaving the last row packed, which the next page's first row continues: with their keys
    // when that row came laid out, and their colours by lane.
    struct LastLine {
        std::int64_t lane = 0;
        GitObjectID key;
        std::uint8_t color = 0;
    };
    std::vector<LastLine> lastLines_;
    std::vector<std::uint8_t> laneColors_;
};

class PackedCommitGraph::Appender {
public:
    explicit Appender(PackedCommitGraph& graph);
    void add(const CommitGraphRowShape& row);
    void finish();

private:
    PackedCommitGraph& graph_;
    Block block_;
    std::size_t rows_ = 0;
    std::int64_t maximumLaneCount_ = 1;
};

} // namespace vandrel
