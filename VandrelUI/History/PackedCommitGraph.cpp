#include "VandrelUI/History/PackedCommitGraph.hpp"

#include "VandrelUI/History/HistoryCells.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vandrel {

namespace {

std::int32_t narrowed(std::int64_t value) {
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) {
        throw std::length_error("commit graph: a lane number out of range");
    }
    return static_cast<std::int32_t>(value);
}

PackedCommitGraph::Edge packed(const CommitGraphEdge& edge) {
    return {.fromLane = narrowed(edge.fromLane),
            .toLane = narrowed(edge.toLane),
            .color = CommitGraphColors::laneIndex(edge.colorKey)};
}

} // namespace

void PackedCommitGraph::clear() {
    rows_.clear();
    blocks_.clear();
    maximumLaneCount_ = 1;
}

void PackedCommitGraph::append(const CommitGraphLayout& page) {
    maximumLaneCount_ = std::max(maximumLaneCount_, page.maximumLaneCount);
    if (page.rows.empty()) {
        return;
    }
    std::size_t edgeCount = 0;
    for (const CommitGraphRow& row : page.rows) {
        edgeCount += row.passThroughEdges.size() + row.parentEdges.size();
    }
    if (edgeCount > std::numeric_limits<std::uint32_t>::max() ||
        blocks_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("commit graph: a page too large to pack");
    }
    std::vector<Edge> block;
    block.reserve(edgeCount);
    const auto blockIndex = static_cast<std::uint32_t>(blocks_.size());
    for (const CommitGraphRow& row : page.rows) {
        PackedRow& packedRow = rows_.emplace_back();
        packedRow.block = blockIndex;
        packedRow.firstEdge = static_cast<std::uint32_t>(block.size());
        packedRow.passThroughCount = static_cast<std::uint32_t>(row.passThroughEdges.size());
        packedRow.parentCount = static_cast<std::uint32_t>(row.parentEdges.size());
        packedRow.nodeLane = narrowed(row.nodeLane);
        packedRow.laneCount = narrowed(row.laneCount);
        packedRow.nodeColor = CommitGraphColors::laneIndex(row.commitID);
        packedRow.hasIncomingEdge = row.hasIncomingEdge;
        for (const CommitGraphEdge& edge : row.passThroughEdges) {
            block.push_back(packed(edge));
        }
        for (const CommitGraphEdge& edge : row.parentEdges) {
            block.push_back(packed(edge));
        }
    }
    blocks_.push_back(std::move(block));
}

PackedCommitGraph::Row PackedCommitGraph::row(std::size_t index) const {
    const PackedRow& packedRow = rows_[index];
    const std::vector<Edge>& block = blocks_[packedRow.block];
    const std::span<const Edge> edges(block.data() + packedRow.firstEdge,
                                      packedRow.passThroughCount + packedRow.parentCount);
    return {.nodeLane = packedRow.nodeLane,
            .laneCount = packedRow.laneCount,
            .hasIncomingEdge = packedRow.hasIncomingEdge,
            .nodeColor = packedRow.nodeColor,
            .passThroughEdges = edges.first(packedRow.passThroughCount),
            .parentEdges = edges.subspan(packedRow.passThroughCount)};
}

} // namespace vandrel
