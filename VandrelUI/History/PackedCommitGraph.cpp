#include "VandrelUI/History/PackedCommitGraph.hpp"

#include "VandrelPlatform/Varint.hpp"
#include "VandrelUI/History/HistoryCells.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vandrel {

namespace {

std::uint64_t lane(std::int64_t value) {
    if (value < 0) {
        throw std::length_error("commit graph: a lane number out of range");
    }
    return static_cast<std::uint64_t>(value);
}

// The lane an edge ends in, as its distance from the lane it starts in: most edges go straight down or
// one lane aside, so this takes a byte.
void putEdge(std::string& bytes, const CommitGraphEdge& edge) {
    putVarint(bytes, lane(edge.fromLane));
    const std::int64_t shift = static_cast<std::int64_t>(lane(edge.toLane)) - edge.fromLane;
    putVarint(bytes, (static_cast<std::uint64_t>(shift) << 1) ^ static_cast<std::uint64_t>(shift >> 63));
    bytes.push_back(static_cast<char>(CommitGraphColors::laneIndex(edge.colorKey)));
}

PackedCommitGraph::Edge getEdge(const char*& at) noexcept {
    const auto from = static_cast<std::int64_t>(getVarint(at));
    const std::uint64_t zigzag = getVarint(at);
    const auto shift = static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
    const auto color = static_cast<std::uint8_t>(*at++);
    return {.fromLane = from, .toLane = from + shift, .color = color};
}

void skipEdge(const char*& at) noexcept {
    (void)getVarint(at);
    (void)getVarint(at);
    ++at;
}

// Moves `at` past one row.
void skipRow(const char*& at) noexcept {
    (void)getVarint(at);
    (void)getVarint(at);
    ++at;
    const std::uint64_t passing = getVarint(at) >> 1;
    const std::uint64_t edges = passing + getVarint(at);
    for (std::uint64_t edge = 0; edge < edges; ++edge) {
        skipEdge(at);
    }
}

} // namespace

void PackedCommitGraph::clear() {
    blocks_.clear();
    ends_.clear();
    maximumLaneCount_ = 1;
}

void PackedCommitGraph::append(const CommitGraphLayout& page) {
    maximumLaneCount_ = std::max(maximumLaneCount_, page.maximumLaneCount);
    if (page.rows.empty()) {
        return;
    }
    Block block;
    block.groupStarts.reserve((page.rows.size() + rowsPerGroup - 1) / rowsPerGroup);
    // Most rows take about a dozen bytes.
    block.bytes.reserve(page.rows.size() * 12);
    for (std::size_t index = 0; index < page.rows.size(); ++index) {
        const CommitGraphRow& row = page.rows[index];
        if (block.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("commit graph: a page too large to pack");
        }
        if (index % rowsPerGroup == 0) {
            block.groupStarts.push_back(static_cast<std::uint32_t>(block.bytes.size()));
        }
        putVarint(block.bytes, lane(row.nodeLane));
        putVarint(block.bytes, lane(row.laneCount));
        block.bytes.push_back(static_cast<char>(CommitGraphColors::laneIndex(row.commitID)));
        putVarint(block.bytes, static_cast<std::uint64_t>(row.passThroughEdges.size()) << 1 |
                                   (row.hasIncomingEdge ? 1U : 0U));
        putVarint(block.bytes, row.parentEdges.size());
        for (const CommitGraphEdge& edge : row.passThroughEdges) {
            putEdge(block.bytes, edge);
        }
        for (const CommitGraphEdge& edge : row.parentEdges) {
            putEdge(block.bytes, edge);
        }
    }
    block.bytes.shrink_to_fit();
    ends_.push_back(size() + page.rows.size());
    blocks_.push_back(std::move(block));
}

PackedCommitGraph::Row PackedCommitGraph::row(std::size_t index) const {
    const auto found =
        static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), index) - ends_.begin());
    const Block& block = blocks_[found];
    const std::size_t first = found == 0 ? 0 : ends_[found - 1];
    const std::size_t inBlock = index - first;
    const char* at = block.bytes.data() + block.groupStarts[inBlock / rowsPerGroup];
    for (std::size_t skipped = inBlock % rowsPerGroup; skipped > 0; --skipped) {
        skipRow(at);
    }
    Row row;
    row.nodeLane = static_cast<std::int64_t>(getVarint(at));
    row.laneCount = static_cast<std::int64_t>(getVarint(at));
    row.nodeColor = static_cast<std::uint8_t>(*at++);
    const std::uint64_t passing = getVarint(at);
    row.hasIncomingEdge = (passing & 1) != 0;
    const std::uint64_t parents = getVarint(at);
    row.passThroughEdges.reserve(passing >> 1);
    for (std::uint64_t edge = 0; edge < passing >> 1; ++edge) {
        row.passThroughEdges.push_back(getEdge(at));
    }
    row.parentEdges.reserve(parents);
    for (std::uint64_t edge = 0; edge < parents; ++edge) {
        row.parentEdges.push_back(getEdge(at));
    }
    return row;
}

} // namespace vandrel
