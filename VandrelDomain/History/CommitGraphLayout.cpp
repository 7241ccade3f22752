#include "VandrelDomain/History/CommitGraphLayout.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace vandrel {

namespace {

// The ID a lane waits for, borrowed from the commits being laid out (they outlive the computation).
// Its first eight bytes settle nearly every comparison of two different IDs without reading the texts,
// so that scanning the lanes costs a few word comparisons per lane.
struct AwaitedID {
    std::uint64_t prefix = 0;
    const ObjectIDText* text = nullptr;

    explicit AwaitedID(const GitObjectID& id) : text(&id.rawValue) {
        std::memcpy(&prefix, id.rawValue.data(), std::min<std::size_t>(id.rawValue.size(), sizeof prefix));
    }

    bool sameAs(const AwaitedID& other) const noexcept {
        return prefix == other.prefix && *text == *other.text;
    }
};

constexpr std::size_t notFound = static_cast<std::size_t>(-1);

// The first position holding `id`, leaving out position `skipped`.
std::size_t positionOf(const std::vector<AwaitedID>& lanes, const AwaitedID& id,
                       std::size_t skipped = notFound) noexcept {
    for (std::size_t position = 0; position < lanes.size(); ++position) {
        if (position != skipped && lanes[position].sameAs(id)) {
            return position;
        }
    }
    return notFound;
}

// Where a parent's edge leads: to a lane of the row's top that already awaits it, or to the lane it
// opens (counted from the node).
struct ParentPlacement {
    std::size_t position = 0;
    bool opensLane = false;
};

} // namespace

// The lane list borrows its IDs and is edited in place, so the only allocations per row are the row's
// own. The bottom of a row is its top with the node's entry removed and the new parents inserted side by
// side at the node, so every lane of the top moves by a rule (left of the node it stays, right of it it
// moves by the number of new parents less one): no lane is looked up again once the parents are placed,
// and a row costs time in proportion to its lanes and parents.
namespace {

// One row as it is laid out: the lanes of its top (the node's among them), the node's place in them,
// where its parents' edges lead and how many lanes they open.
struct RowPlan {
    const CommitSummary& commit;
    const std::vector<AwaitedID>& topLanes;
    std::size_t node;
    bool hasIncomingEdge;
    std::size_t openedCount;
    const std::vector<ParentPlacement>& placements;

    std::int64_t bottomLaneOfTopLane(std::size_t topLane) const noexcept {
        return static_cast<std::int64_t>(topLane < node ? topLane : topLane - 1 + openedCount);
    }
    std::int64_t parentLane(const ParentPlacement& placement) const noexcept {
        return placement.opensLane ? static_cast<std::int64_t>(node + placement.position)
                                   : bottomLaneOfTopLane(placement.position);
    }
    std::int64_t laneCount() const noexcept {
        return static_cast<std::int64_t>(std::max(topLanes.size(), topLanes.size() - 1 + openedCount));
    }
};

// Lays out the `count` commits that `commitAt` gives by position below rows whose bottom lanes await
// `lanes`, handing each row's plan to `emit`; the IDs that `lanes` borrows must outlive the call, as
// must the commits.
template <class CommitAt, class Emit>
void layOutRows(std::size_t count, const CommitAt& commitAt, std::vector<AwaitedID>& lanes,
                const Emit& emit) {
    std::vector<AwaitedID> newParents;
    std::vector<ParentPlacement> placements;

    for (std::size_t position = 0; position < count; ++position) {
        const CommitSummary& commit = commitAt(position);
        const AwaitedID self(commit.objectID);
        std::size_t node = positionOf(lanes, self);
        const bool hasIncomingEdge = node != notFound;
        if (!hasIncomingEdge) {
            node = lanes.size();
            lanes.push_back(self);
        }

        newParents.clear();
        placements.clear();
        for (const GitObjectID& parentID : commit.parentIDs) {
            const AwaitedID parent(parentID);
            // The node's own entry is gone from the bottom, so a commit naming itself as a parent
            // opens a lane like any other new parent.
            if (const std::size_t awaited = positionOf(lanes, parent, node); awaited != notFound) {
                placements.push_back({.position = awaited, .opensLane = false});
                continue;
            }
            std::size_t opened = positionOf(newParents, parent);
            if (opened == notFound) {
                opened = newParents.size();
                newParents.push_back(parent);
            }
            placements.push_back({.position = opened, .opensLane = true});
        }
        emit(RowPlan{.commit = commit,
                     .topLanes = lanes,
                     .node = node,
                     .hasIncomingEdge = hasIncomingEdge,
                     .openedCount = newParents.size(),
                     .placements = placements});

        // Most commits hand their lane to a single new parent: the lanes then stay where they are.
        const auto nodePosition = lanes.begin() + static_cast<std::ptrdiff_t>(node);
        if (newParents.size() == 1) {
            *nodePosition = newParents.front();
        } else if (newParents.empty()) {
            lanes.erase(nodePosition);
        } else {
            *nodePosition = newParents.front();
            lanes.insert(nodePosition + 1, newParents.begin() + 1, newParents.end());
        }
    }
}

// Lays out the `count` commits that `commitAt` gives as rows appended to `layout`.
template <class CommitAt>
void appendRows(std::size_t count, const CommitAt& commitAt, std::vector<AwaitedID>& lanes,
                CommitGraphLayout& layout) {
    // Grown geometrically: a page at a time, an exact reservation would move every row laid out so far.
    const std::size_t needed = layout.rows.size() + count;
    if (needed > layout.rows.capacity()) {
        layout.rows.reserve(std::max(needed, layout.rows.capacity() * 2));
    }
    layOutRows(count, commitAt, lanes, [&layout](const RowPlan& plan) {
        CommitGraphRow& row = layout.rows.emplace_back();
        row.commitID = plan.commit.objectID;
        row.nodeLane = static_cast<std::int64_t>(plan.node);
        row.hasIncomingEdge = plan.hasIncomingEdge;
        row.passThroughEdges.reserve(plan.topLanes.size() - 1);
        for (std::size_t lane = 0; lane < plan.topLanes.size(); ++lane) {
            if (lane != plan.node) {
                row.passThroughEdges.push_back({.fromLane = static_cast<std::int64_t>(lane),
                                                .toLane = plan.bottomLaneOfTopLane(lane),
                                                .colorKey = GitObjectID{*plan.topLanes[lane].text}});
            }
        }
        row.parentEdges.reserve(plan.placements.size());
        for (std::size_t index = 0; index < plan.placements.size(); ++index) {
            row.parentEdges.push_back({.fromLane = row.nodeLane,
                                       .toLane = plan.parentLane(plan.placements[index]),
                                       .colorKey = plan.commit.parentIDs[index]});
        }
        row.laneCount = plan.laneCount();
        layout.maximumLaneCount = std::max(layout.maximumLaneCount, row.laneCount);
    });
}

std::vector<AwaitedID> borrowedLanes(const std::vector<GitObjectID>& ids) {
    std::vector<AwaitedID> lanes;
    lanes.reserve(ids.size());
    for (const GitObjectID& id : ids) {
        lanes.emplace_back(id);
    }
    return lanes;
}

std::vector<GitObjectID> ownedLanes(const std::vector<AwaitedID>& lanes) {
    std::vector<GitObjectID> owned;
    owned.reserve(lanes.size());
    for (const AwaitedID& lane : lanes) {
        owned.push_back(GitObjectID{*lane.text});
    }
    return owned;
}

} // namespace

CommitGraphLayout CommitGraphLayout::make(std::span<const CommitSummary> commits) {
    CommitGraphLayout layout;
    std::vector<AwaitedID> lanes;
    appendRows(
        commits.size(), [commits](std::size_t position) -> const CommitSummary& { return commits[position]; },
        lanes, layout);
    return layout;
}

void CommitGraphLayoutContinuation::append(std::span<const CommitSummary> commits,
                                           CommitGraphLayout& layout) {
    appendFrom({.list = &commits,
                .from = 0,
                .to = commits.size(),
                .commitAt = [](const void* list, std::size_t index) -> const CommitSummary& {
                    return (*static_cast<const std::span<const CommitSummary>*>(list))[index];
                }},
               layout);
}

void CommitGraphLayoutContinuation::appendFrom(const CommitSource& commits, CommitGraphLayout& layout) {
    std::vector<AwaitedID> lanes = borrowedLanes(lanes_);
    appendRows(
        commits.to - commits.from,
        [&commits](std::size_t position) -> const CommitSummary& {
            return commits.commitAt(commits.list, commits.from + position);
        },
        lanes, layout);
    // The lanes borrow from `lanes_` and from the page; keep owned copies for the next page.
    lanes_ = ownedLanes(lanes);
}

void CommitGraphLayoutContinuation::appendShapes(std::span<const CommitSummary> commits,
                                                 const std::function<void(const CommitGraphRowShape&)>& row) {
    std::vector<AwaitedID> lanes = borrowedLanes(lanes_);
    std::vector<std::int64_t> parentLanes;
    layOutRows(
        commits.size(), [commits](std::size_t position) -> const CommitSummary& { return commits[position]; },
        lanes,
        [&](const RowPlan& plan) {
            parentLanes.clear();
            for (const ParentPlacement& placement : plan.placements) {
                parentLanes.push_back(plan.parentLane(placement));
            }
            row(CommitGraphRowShape{.commitID = &plan.commit.objectID,
                                    .nodeLane = static_cast<std::int64_t>(plan.node),
                                    .hasIncomingEdge = plan.hasIncomingEdge,
                                    .topLaneCount = static_cast<std::int64_t>(plan.topLanes.size()),
                                    .openedLaneCount = static_cast<std::int64_t>(plan.openedCount),
                                    .parentLanes = parentLanes,
                                    .parentIDs = std::span<const GitObjectID>(plan.commit.parentIDs.data(),
                                                                              plan.commit.parentIDs.size()),
                                    .laneCount = plan.laneCount()});
        });
    // The lanes borrow from `lanes_` and from the page; keep owned copies for the next page.
    lanes_ = ownedLanes(lanes);
}

} // namespace vandrel

std::size_t
std::hash<vandrel::CommitGraphEdge>::operator()(const vandrel::CommitGraphEdge& edge) const noexcept {
    std::size_t seed = vandrel::hashValue(edge.fromLane);
    vandrel::hashCombine(seed, vandrel::hashValue(edge.toLane));
    vandrel::hashCombine(seed, vandrel::hashValue(edge.colorKey));
    return seed;
}

std::size_t
std::hash<vandrel::CommitGraphRow>::operator()(const vandrel::CommitGraphRow& row) const noexcept {
    std::size_t seed = vandrel::hashValue(row.commitID);
    vandrel::hashCombine(seed, vandrel::hashValue(row.nodeLane));
    vandrel::hashCombine(seed, vandrel::hashValue(row.hasIncomingEdge));
    vandrel::hashCombine(seed, vandrel::hashValue(row.passThroughEdges));
    vandrel::hashCombine(seed, vandrel::hashValue(row.parentEdges));
    vandrel::hashCombine(seed, vandrel::hashValue(row.laneCount));
    return seed;
}

std::size_t
std::hash<vandrel::CommitGraphLayout>::operator()(const vandrel::CommitGraphLayout& layout) const noexcept {
    std::size_t seed = vandrel::hashValue(layout.rows);
    vandrel::hashCombine(seed, vandrel::hashValue(layout.maximumLaneCount));
    return seed;
}
