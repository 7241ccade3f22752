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

// A small value and a colour share one byte when both fit in four bits, as they nearly always do (the
// lane palette has fewer than 15 colours); `escaped` in the value's half says both follow in full.
constexpr unsigned escaped = 15;

void putSmallAndColor(std::string& bytes, std::uint64_t small, std::uint8_t color) {
    if (small < escaped && color < 16) {
        bytes.push_back(static_cast<char>(small << 4 | color));
        return;
    }
    bytes.push_back(static_cast<char>(escaped << 4));
    putVarint(bytes, small);
    bytes.push_back(static_cast<char>(color));
}

// The lane an edge ends in, as its distance from the lane it starts in: most edges go straight down or
// one lane aside, so the distance shares a byte with the edge's colour.
void putEdge(std::string& bytes, const CommitGraphEdge& edge) {
    putVarint(bytes, lane(edge.fromLane));
    const std::int64_t shift = static_cast<std::int64_t>(lane(edge.toLane)) - edge.fromLane;
    putSmallAndColor(bytes,
                     (static_cast<std::uint64_t>(shift) << 1) ^ static_cast<std::uint64_t>(shift >> 63),
                     CommitGraphColors::laneIndex(edge.colorKey));
}

// Reads what `putSmallAndColor` wrote.
std::pair<std::uint64_t, std::uint8_t> getSmallAndColor(const char*& at) noexcept {
    const auto first = static_cast<unsigned char>(*at++);
    if ((first >> 4) != escaped) {
        return {first >> 4, static_cast<std::uint8_t>(first & 0x0F)};
    }
    const std::uint64_t small = getVarint(at);
    return {small, static_cast<std::uint8_t>(*at++)};
}

PackedCommitGraph::Edge getEdge(const char*& at) noexcept {
    const auto from = static_cast<std::int64_t>(getVarint(at));
    const auto [zigzag, color] = getSmallAndColor(at);
    const auto shift = static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
    return {.fromLane = from, .toLane = from + shift, .color = color};
}

// A row begins with its node lane and lane count, then one byte holding the incoming-edge bit, the parent
// count (up to two; three says the count follows in full) and the node's colour, then the pass-through
// count and every edge.
constexpr unsigned incomingBit = 0x80;
constexpr unsigned parentsMask = 0x30;
constexpr unsigned parentsEscaped = 3;

struct RowHead {
    std::int64_t nodeLane = 0;
    std::int64_t laneCount = 1;
    bool hasIncomingEdge = false;
    std::uint8_t nodeColor = 0;
    std::uint64_t passing = 0;
    std::uint64_t parents = 0;
};

void putRowHead(std::string& bytes, const CommitGraphRow& row) {
    putVarint(bytes, lane(row.nodeLane));
    putVarint(bytes, lane(row.laneCount));
    const std::uint8_t color = CommitGraphColors::laneIndex(row.commitID);
    const std::uint64_t parents = row.parentEdges.size();
    const std::uint8_t incoming = row.hasIncomingEdge ? incomingBit : 0;
    if (parents < parentsEscaped && color < 16) {
        bytes.push_back(static_cast<char>(incoming | parents << 4 | color));
    } else {
        bytes.push_back(static_cast<char>(incoming | parentsEscaped << 4));
        putVarint(bytes, parents);
        bytes.push_back(static_cast<char>(color));
    }
    putVarint(bytes, row.passThroughEdges.size());
}

RowHead getRowHead(const char*& at) noexcept {
    RowHead head;
    head.nodeLane = static_cast<std::int64_t>(getVarint(at));
    head.laneCount = static_cast<std::int64_t>(getVarint(at));
    const auto first = static_cast<unsigned char>(*at++);
    head.hasIncomingEdge = (first & incomingBit) != 0;
    if (((first & parentsMask) >> 4) != parentsEscaped) {
        head.parents = (first & parentsMask) >> 4;
        head.nodeColor = static_cast<std::uint8_t>(first & 0x0F);
    } else {
        head.parents = getVarint(at);
        head.nodeColor = static_cast<std::uint8_t>(*at++);
    }
    head.passing = getVarint(at);
    return head;
}

void skipEdge(const char*& at) noexcept {
    (void)getVarint(at);
    (void)getSmallAndColor(at);
}

// Moves `at` past one row.
void skipRow(const char*& at) noexcept {
    const RowHead head = getRowHead(at);
    for (std::uint64_t edge = 0; edge < head.passing + head.parents; ++edge) {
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
    // Most rows take under ten bytes.
    block.bytes.reserve(page.rows.size() * 8);
    for (std::size_t index = 0; index < page.rows.size(); ++index) {
        const CommitGraphRow& row = page.rows[index];
        if (block.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("commit graph: a page too large to pack");
        }
        if (index % rowsPerGroup == 0) {
            block.groupStarts.push_back(static_cast<std::uint32_t>(block.bytes.size()));
        }
        putRowHead(block.bytes, row);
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
    const RowHead head = getRowHead(at);
    Row row;
    row.nodeLane = head.nodeLane;
    row.laneCount = head.laneCount;
    row.hasIncomingEdge = head.hasIncomingEdge;
    row.nodeColor = head.nodeColor;
    row.passThroughEdges.reserve(head.passing);
    for (std::uint64_t edge = 0; edge < head.passing; ++edge) {
        row.passThroughEdges.push_back(getEdge(at));
    }
    row.parentEdges.reserve(head.parents);
    for (std::uint64_t edge = 0; edge < head.parents; ++edge) {
        row.parentEdges.push_back(getEdge(at));
    }
    return row;
}

} // namespace vandrel
