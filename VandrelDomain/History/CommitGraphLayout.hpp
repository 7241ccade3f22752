#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <vector>

namespace vandrel {

// One line segment of a commit's row in the history graph. Lanes are numbered from 0 at the left.
struct CommitGraphEdge {
    // At the top edge of the row for a pass-through edge, at the node for a parent edge.
    std::int64_t fromLane = 0;
    // At the bottom edge of the row.
    std::int64_t toLane = 0;
    // The commit the line leads to. Every segment of one line of descent carries the same key, so the
    // line keeps one colour from the child down to the parent.
    GitObjectID colorKey;

    friend bool operator==(const CommitGraphEdge&, const CommitGraphEdge&) = default;
};

// The graph drawn beside one commit row; identified by its commit.
struct CommitGraphRow {
    GitObjectID commitID;
    std::int64_t nodeLane = 0;
    // An earlier row (a child of this commit) leads a line down into the node.
    bool hasIncomingEdge = false;
    // The lanes that cross the row without touching the node, in ascending `fromLane` order.
    std::vector<CommitGraphEdge> passThroughEdges;
    // One per parent ID, in the commit's parent order (a parent listed twice has two equal edges), all
    // starting at `nodeLane`.
    std::vector<CommitGraphEdge> parentEdges;
    // The larger of the lane counts at the row's top and bottom edge, and at least 1.
    std::int64_t laneCount = 1;

    const GitObjectID& id() const noexcept { return commitID; }

    friend bool operator==(const CommitGraphRow&, const CommitGraphRow&) = default;
};

// The graph of a whole list of commits.
struct CommitGraphLayout {
    // One per commit, in the order of the commits.
    std::vector<CommitGraphRow> rows;
    // The largest `laneCount` of the rows, and at least 1.
    std::int64_t maximumLaneCount = 1;

    // Lays out commits given in display order, children before their parents (newest first, as
    // history pages are read). Reads only each commit's object ID and parent IDs; never fails, whatever
    // the order. A commit opens a lane at the right when no earlier row awaits it; its first parent not
    // yet awaited continues its lane and each further new parent opens one just to its right; a lane
    // ends only in the row of the commit it awaits, and one whose commit is not in the list runs to the
    // bottom.
    static CommitGraphLayout make(std::span<const CommitSummary> commits);

    friend bool operator==(const CommitGraphLayout&, const CommitGraphLayout&) = default;
};

// One row as the layout makes it but for its pass-through edges, which follow from it: the lanes of the
// row's top other than the node's, in order, each going straight down left of the node and moved by
// `openedLaneCount - 1` lanes right of it, with the key it came in with.
struct CommitGraphRowShape {
    const GitObjectID* commitID = nullptr;
    std::int64_t nodeLane = 0;
    bool hasIncomingEdge = false;
    // The lanes of the row's top, the node's among them (a node no line leads into is the last).
    std::int64_t topLaneCount = 1;
    // The lanes the node's new parents open, from the node's lane rightwards.
    std::int64_t openedLaneCount = 0;
    // For each parent ID, in the commit's parent order: the lane its edge ends in.
    std::span<const std::int64_t> parentLanes;
    std::span<const GitObjectID> parentIDs;
    // As `CommitGraphRow::laneCount`.
    std::int64_t laneCount = 1;
};

// Lays out a list page by page: the rows of each appended page continue the lanes left open by the
// rows before it, exactly as `CommitGraphLayout::make` would lay out the whole list at once, so a new
// page costs its own rows and never a layout of the rows already laid out.
class CommitGraphLayoutContinuation {
public:
    // Appends the rows of `commits` to `layout`, which holds the rows of every earlier page.
    void append(std::span<const CommitSummary> commits, CommitGraphLayout& layout);
    // Lays out the rows of `commits` as `append` does, handing each to `row` as its shape instead of
    // keeping it: a row then costs its parents rather than every lane it crosses. The shape's spans
    // hold only during the call.
    void appendShapes(std::span<const CommitSummary> commits,
                      const std::function<void(const CommitGraphRowShape&)>& row);
    // Appends the rows [from, to) of a list that is not contiguous, read where they are when the list
    // holds them as rows, else made for this call only (a list that makes its rows on reading).
    template <class List>
    void append(const List& commits, std::size_t from, std::size_t to, CommitGraphLayout& layout) {
        if constexpr (std::is_reference_v<decltype(commits[from])>) {
            appendFrom({.list = &commits,
                        .from = from,
                        .to = to,
                        .commitAt = [](const void* list, std::size_t index) -> const CommitSummary& {
                            return (*static_cast<const List*>(list))[index];
                        }},
                       layout);
        } else {
            std::vector<CommitSummary> rows;
            rows.reserve(to - from);
            for (std::size_t index = from; index < to; ++index) {
                rows.push_back(commits[index]);
            }
            append(std::span<const CommitSummary>(rows), layout);
        }
    }

private:
    // The rows [from, to) of a list, read through `commitAt`.
    struct CommitSource {
        const void* list = nullptr;
        std::size_t from = 0;
        std::size_t to = 0;
        const CommitSummary& (*commitAt)(const void* list, std::size_t index) = nullptr;
    };
    void appendFrom(const CommitSource& commits, CommitGraphLayout& layout);

    // The commits the lanes at the bottom of the last row await, left to right.
    std::vector<GitObjectID> lanes_;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::CommitGraphEdge> {
    std::size_t operator()(const vandrel::CommitGraphEdge& edge) const noexcept;
};

template <>
struct std::hash<vandrel::CommitGraphRow> {
    std::size_t operator()(const vandrel::CommitGraphRow& row) const noexcept;
};

template <>
struct std::hash<vandrel::CommitGraphLayout> {
    std::size_t operator()(const vandrel::CommitGraphLayout& layout) const noexcept;
};
