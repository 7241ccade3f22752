#include "VandrelUI/History/PackedCommitGraph.hpp"

#include "VandrelPlatform/Varint.hpp"
#include "VandrelUI/History/HistoryCells.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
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
void putEdge(std::string& bytes, std::int64_t fromLane, std::int64_t toLane, std::uint8_t color) {
    putVarint(bytes, lane(fromLane));
    const std::int64_t shift = static_cast<std::int64_t>(lane(toLane)) - fromLane;
    putSmallAndColor(
        bytes, (static_cast<std::uint64_t>(shift) << 1) ^ static_cast<std::uint64_t>(shift >> 63), color);
}

void putEdge(std::string& bytes, const CommitGraphEdge& edge, std::uint8_t color) {
    putEdge(bytes, edge.fromLane, edge.toLane, color);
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

// A row begins with its node lane and lane count, then one byte holding the incoming-edge bit, the bit
// of a row whose lines are those of the row above, the parent count (up to two; three says the count
// follows in full) and the node's colour, then the pass-through count, then the row's edges.
//
// The lines crossing a row are nearly always the lines the row above left, in the same order: each
// lane of the row's top other than the node's goes straight down left of the node, and moves by the
// same number of lanes right of it (the parents the node opens, less one), in the colour it had in the
// row above. Such a row keeps only that number for its pass-through edges, and the first row of a group
// their colours as well, four bits each; any other row keeps every edge. A wide graph's rows then cost a
// few bytes each rather than two or three a lane.
constexpr unsigned incomingBit = 0x80;
constexpr unsigned continuesBit = 0x40;
constexpr unsigned parentsMask = 0x30;
constexpr unsigned parentsEscaped = 3;

struct RowHead {
    std::int64_t nodeLane = 0;
    std::int64_t laneCount = 1;
    bool hasIncomingEdge = false;
    bool continuesAbove = false;
    std::uint8_t nodeColor = 0;
    std::uint64_t passing = 0;
    std::uint64_t parents = 0;
};

void putRowHead(std::string& bytes, const RowHead& head) {
    putVarint(bytes, lane(head.nodeLane));
    putVarint(bytes, lane(head.laneCount));
    const unsigned flags =
        (head.hasIncomingEdge ? incomingBit : 0) | (head.continuesAbove ? continuesBit : 0);
    if (head.parents < parentsEscaped && head.nodeColor < 16) {
        bytes.push_back(static_cast<char>(flags | head.parents << 4 | head.nodeColor));
    } else {
        bytes.push_back(static_cast<char>(flags | parentsEscaped << 4));
        putVarint(bytes, head.parents);
        bytes.push_back(static_cast<char>(head.nodeColor));
    }
    putVarint(bytes, head.passing);
}

RowHead getRowHead(const char*& at) noexcept {
    RowHead head;
    head.nodeLane = static_cast<std::int64_t>(getVarint(at));
    head.laneCount = static_cast<std::int64_t>(getVarint(at));
    const auto first = static_cast<unsigned char>(*at++);
    head.hasIncomingEdge = (first & incomingBit) != 0;
    head.continuesAbove = (first & continuesBit) != 0;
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

std::uint64_t zigzag(std::int64_t value) noexcept {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) noexcept {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// The colours of the lines leaving one row at its bottom edge, by lane, with the keys they carry (in the
// rows being packed).
class LineColors {
public:
    std::optional<std::uint8_t> at(std::int64_t lane, const GitObjectID& key) const noexcept {
        const auto index = static_cast<std::size_t>(lane);
        if (lane < 0 || index >= keys_.size() || keys_[index] == nullptr || !(*keys_[index] == key)) {
            return std::nullopt;
        }
        return colors_[index];
    }
    void set(std::int64_t lane, const GitObjectID& key, std::uint8_t color) {
        const auto index = static_cast<std::size_t>(lane);
        if (index >= keys_.size()) {
            keys_.resize(index + 1, nullptr);
            colors_.resize(index + 1, 0);
        }
        keys_[index] = &key;
        colors_[index] = color;
    }
    void clear() noexcept { std::fill(keys_.begin(), keys_.end(), nullptr); }
    template <class Visit>
    void forEach(Visit visit) const {
        for (std::size_t lane = 0; lane < keys_.size(); ++lane) {
            if (keys_[lane] != nullptr) {
                visit(static_cast<std::int64_t>(lane), *keys_[lane], colors_[lane]);
            }
        }
    }

private:
    std::vector<const GitObjectID*> keys_;
    std::vector<std::uint8_t> colors_;
};

// The shift of the lanes right of the node when the row's pass-through edges are the lines the row above
// left, as the row head says: the lanes of the top but the node's, in order, straight down left of the
// node and all moved by one shift right of it, each in the colour it came in with.
std::optional<std::int64_t> continuingShift(const CommitGraphRow& row, const LineColors& above) {
    std::optional<std::int64_t> shift;
    for (std::size_t index = 0; index < row.passThroughEdges.size(); ++index) {
        const CommitGraphEdge& edge = row.passThroughEdges[index];
        const auto top =
            static_cast<std::int64_t>(index) + (static_cast<std::int64_t>(index) >= row.nodeLane ? 1 : 0);
        if (edge.fromLane != top || !above.at(edge.fromLane, edge.colorKey)) {
            return std::nullopt;
        }
        if (edge.fromLane < row.nodeLane) {
            if (edge.toLane != edge.fromLane) {
                return std::nullopt;
            }
        } else if (!shift) {
            shift = edge.toLane - edge.fromLane;
        } else if (*shift != edge.toLane - edge.fromLane) {
            return std::nullopt;
        }
    }
    return shift.value_or(0);
}

// Reads one row at `at` into `row`, given the colours of the lines the row above left by lane
// (`noLine` where none), and sets `below` to those its own lines leave.
constexpr std::uint8_t noLine = 0xFF;

void readRow(const char*& at, const std::vector<std::uint8_t>& above, PackedCommitGraph::Row& row,
             std::vector<std::uint8_t>& below) {
    const RowHead head = getRowHead(at);
    row.nodeLane = head.nodeLane;
    row.laneCount = head.laneCount;
    row.hasIncomingEdge = head.hasIncomingEdge;
    row.nodeColor = head.nodeColor;
    row.passThroughEdges.clear();
    row.parentEdges.clear();
    row.passThroughEdges.reserve(head.passing);
    if (head.continuesAbove) {
        const std::uint64_t shiftAndColors = getVarint(at);
        const std::int64_t shift = unzigzag(shiftAndColors >> 1);
        const bool colorsFollow = (shiftAndColors & 1) != 0;
        const char* colors = at;
        if (colorsFollow) {
            at += (head.passing + 1) / 2;
        }
        for (std::uint64_t index = 0; index < head.passing; ++index) {
            const auto top = static_cast<std::int64_t>(index) +
                             (static_cast<std::int64_t>(index) >= head.nodeLane ? 1 : 0);
            const auto lane = static_cast<std::size_t>(top);
            std::uint8_t color = lane < above.size() ? above[lane] : std::uint8_t{0};
            if (colorsFollow) {
                const auto pair = static_cast<unsigned char>(colors[index / 2]);
                color = static_cast<std::uint8_t>(index % 2 == 0 ? pair & 0x0F : pair >> 4);
            }
            row.passThroughEdges.push_back(
                {.fromLane = top, .toLane = top < head.nodeLane ? top : top + shift, .color = color});
        }
    } else {
        for (std::uint64_t edge = 0; edge < head.passing; ++edge) {
            row.passThroughEdges.push_back(getEdge(at));
        }
    }
    row.parentEdges.reserve(head.parents);
    for (std::uint64_t edge = 0; edge < head.parents; ++edge) {
        row.parentEdges.push_back(getEdge(at));
    }
    below.assign(static_cast<std::size_t>(std::max<std::int64_t>(row.laneCount, 0)), noLine);
    const auto leave = [&](const PackedCommitGraph::Edge& edge) {
        const auto lane = static_cast<std::size_t>(edge.toLane);
        if (lane >= below.size()) {
            below.resize(lane + 1, noLine);
        }
        below[lane] = edge.color;
    };
    std::for_each(row.passThroughEdges.begin(), row.passThroughEdges.end(), leave);
    std::for_each(row.parentEdges.begin(), row.parentEdges.end(), leave);
}

} // namespace

void PackedCommitGraph::clear() {
    blocks_.clear();
    ends_.clear();
    maximumLaneCount_ = 1;
    lastLines_.clear();
    laneColors_.clear();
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
    // Each line's colour is hashed from its key once, in the row it starts in: the rows below take it
    // from the row above, where the same key left at the lane it comes in at.
    LineColors above;
    LineColors below;
    for (const LastLine& line : lastLines_) {
        above.set(line.lane, line.key, line.color);
    }
    const auto colorOf = [](const LineColors& known, std::int64_t lane, const GitObjectID& key) {
        const std::optional<std::uint8_t> color = known.at(lane, key);
        return color ? *color : CommitGraphColors::laneIndex(key);
    };
    for (std::size_t index = 0; index < page.rows.size(); ++index) {
        const CommitGraphRow& row = page.rows[index];
        if (block.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("commit graph: a page too large to pack");
        }
        const bool startsGroup = index % rowsPerGroup == 0;
        if (startsGroup) {
            block.groupStarts.push_back(static_cast<std::uint32_t>(block.bytes.size()));
        }
        below.clear();
        const std::optional<std::int64_t> shift = startsGroup ? std::nullopt : continuingShift(row, above);
        // The line into the node leads to the commit: it carries the commit's ID as its key.
        putRowHead(block.bytes, RowHead{.nodeLane = row.nodeLane,
                                        .laneCount = row.laneCount,
                                        .hasIncomingEdge = row.hasIncomingEdge,
                                        .continuesAbove = shift.has_value(),
                                        .nodeColor = colorOf(above, row.nodeLane, row.commitID),
                                        .passing = row.passThroughEdges.size(),
                                        .parents = row.parentEdges.size()});
        if (shift) {
            putVarint(block.bytes, zigzag(*shift) << 1);
        }
        for (const CommitGraphEdge& edge : row.passThroughEdges) {
            const std::uint8_t color = colorOf(above, edge.fromLane, edge.colorKey);
            if (!shift) {
                putEdge(block.bytes, edge, color);
            }
            below.set(edge.toLane, edge.colorKey, color);
        }
        // A parent another line already awaits joins that line where it leaves the row.
        for (const CommitGraphEdge& edge : row.parentEdges) {
            const std::uint8_t color = colorOf(below, edge.toLane, edge.colorKey);
            putEdge(block.bytes, edge, color);
            below.set(edge.toLane, edge.colorKey, color);
        }
        std::swap(above, below);
    }
    // The lines leaving the last row, for the first row of the next page: the rows whose keys `above`
    // points at are gone by then.
    std::vector<LastLine> lastLines;
    above.forEach([&](std::int64_t lane, const GitObjectID& key, std::uint8_t color) {
        lastLines.push_back({.lane = lane, .key = key, .color = color});
    });
    lastLines_ = std::move(lastLines);
    laneColors_.clear();
    above.forEach([&](std::int64_t lane, const GitObjectID&, std::uint8_t color) {
        laneColors_.resize(static_cast<std::size_t>(lane) + 1, 0);
        laneColors_[static_cast<std::size_t>(lane)] = color;
    });
    block.bytes.shrink_to_fit();
    ends_.push_back(size() + page.rows.size());
    blocks_.push_back(std::move(block));
}

PackedCommitGraph::Appender::Appender(PackedCommitGraph& graph) : graph_(graph) {
    // Most rows take under ten bytes.
    block_.bytes.reserve(4096);
}

void PackedCommitGraph::Appender::add(const CommitGraphRowShape& row) {
    std::vector<std::uint8_t>& colors = graph_.laneColors_;
    const auto node = static_cast<std::size_t>(lane(row.nodeLane));
    const auto opened = static_cast<std::size_t>(lane(row.openedLaneCount));
    // A commit no line leads into opens a lane at the right of the row's top.
    if (!row.hasIncomingEdge && node == colors.size()) {
        colors.push_back(CommitGraphColors::laneIndex(*row.commitID));
    }
    if (static_cast<std::size_t>(row.topLaneCount) != colors.size() || node >= colors.size() ||
        row.parentLanes.size() != row.parentIDs.size()) {
        throw std::logic_error("commit graph: a row that does not continue the lanes above it");
    }
    if (block_.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("commit graph: a page too large to pack");
    }
    const bool startsGroup = rows_ % rowsPerGroup == 0;
    if (startsGroup) {
        block_.groupStarts.push_back(static_cast<std::uint32_t>(block_.bytes.size()));
    }
    const auto bottomOf = [&](std::size_t top) {
        return static_cast<std::int64_t>(top < node ? top : top - 1 + opened);
    };
    // The first row of a group keeps its lines' colours, two to a byte; colours of sixteen and more keep
    // every edge.
    const bool fewColors =
        std::all_of(colors.begin(), colors.end(), [](std::uint8_t color) { return color < 16; });
    putRowHead(block_.bytes, RowHead{.nodeLane = row.nodeLane,
                                     .laneCount = row.laneCount,
                                     .hasIncomingEdge = row.hasIncomingEdge,
                                     .continuesAbove = !startsGroup || fewColors,
                                     .nodeColor = colors[node],
                                     .passing = colors.size() - 1,
                                     .parents = row.parentLanes.size()});
    if (startsGroup && !fewColors) {
        for (std::size_t top = 0; top < colors.size(); ++top) {
            if (top != node) {
                putEdge(block_.bytes, static_cast<std::int64_t>(top), bottomOf(top), colors[top]);
            }
        }
    } else {
        putVarint(block_.bytes, zigzag(static_cast<std::int64_t>(opened) - 1) << 1 | (startsGroup ? 1 : 0));
        if (startsGroup) {
            std::size_t written = 0;
            unsigned pair = 0;
            for (std::size_t top = 0; top < colors.size(); ++top) {
                if (top == node) {
                    continue;
                }
                pair |= static_cast<unsigned>(colors[top]) << (written % 2 == 0 ? 0 : 4);
                if (++written % 2 == 0) {
                    block_.bytes.push_back(static_cast<char>(pair));
                    pair = 0;
                }
            }
            if (written % 2 != 0) {
                block_.bytes.push_back(static_cast<char>(pair));
            }
        }
    }
    // A parent opening a lane gets its colour from its ID; one another line awaits joins that line, and
    // its colour, where it leaves the row.
    std::array<std::uint8_t, 8> openedColors{};
    std::vector<std::uint8_t> manyOpenedColors;
    const auto openedColor = [&](std::size_t index) -> std::uint8_t& {
        if (opened <= openedColors.size()) {
            return openedColors[index];
        }
        manyOpenedColors.resize(opened, 0);
        return manyOpenedColors[index];
    };
    for (std::size_t index = 0; index < row.parentLanes.size(); ++index) {
        const std::int64_t to = row.parentLanes[index];
        std::uint8_t color = 0;
        if (to >= row.nodeLane && static_cast<std::size_t>(to) < node + opened) {
            color = CommitGraphColors::laneIndex(row.parentIDs[index]);
            openedColor(static_cast<std::size_t>(to) - node) = color;
        } else {
            const std::int64_t top = to < row.nodeLane ? to : to + 1 - static_cast<std::int64_t>(opened);
            if (top < 0 || static_cast<std::size_t>(top) >= colors.size()) {
                throw std::logic_error("commit graph: a parent edge to no lane of the row");
            }
            color = colors[static_cast<std::size_t>(top)];
        }
        putEdge(block_.bytes, row.nodeLane, to, color);
    }
    // The bottom: the top without the node's lane, the lanes the parents open in its place.
    const auto at = colors.begin() + static_cast<std::ptrdiff_t>(node);
    if (opened == 0) {
        colors.erase(at);
    } else {
        *at = openedColor(0);
        for (std::size_t index = 1; index < opened; ++index) {
            colors.insert(colors.begin() + static_cast<std::ptrdiff_t>(node + index), openedColor(index));
        }
    }
    maximumLaneCount_ = std::max(maximumLaneCount_, row.laneCount);
    ++rows_;
}

void PackedCommitGraph::Appender::finish() {
    graph_.maximumLaneCount_ = std::max(graph_.maximumLaneCount_, maximumLaneCount_);
    // The keys of the lines leaving the last row are not known here: a page appended laid out after
    // these rows hashes its first row's colours from its keys.
    graph_.lastLines_.clear();
    if (rows_ == 0) {
        return;
    }
    block_.bytes.shrink_to_fit();
    graph_.ends_.push_back(graph_.size() + rows_);
    graph_.blocks_.push_back(std::move(block_));
    block_ = Block{};
    rows_ = 0;
}

PackedCommitGraph::Row PackedCommitGraph::row(std::size_t index) const {
    const auto found =
        static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), index) - ends_.begin());
    const Block& block = blocks_[found];
    const std::size_t first = found == 0 ? 0 : ends_[found - 1];
    const std::size_t inBlock = index - first;
    const char* at = block.bytes.data() + block.groupStarts[inBlock / rowsPerGroup];
    // The rows of the group before it are read for the colours their lines leave with.
    std::vector<std::uint8_t> above;
    std::vector<std::uint8_t> below;
    Row row;
    for (std::size_t read = inBlock - inBlock % rowsPerGroup; read <= inBlock; ++read) {
        readRow(at, above, row, below);
        std::swap(above, below);
    }
    return row;
}

} // namespace vandrel
