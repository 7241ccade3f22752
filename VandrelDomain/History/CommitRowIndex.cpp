#include "VandrelDomain/History/CommitRowIndex.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vandrel {

void CommitRowIndex::clear() noexcept {
    slots_ = {};
    count_ = 0;
}

std::uint32_t CommitRowIndex::hashOf(const GitObjectID& id) noexcept {
    const std::size_t hash = std::hash<GitObjectID>{}(id);
    // Both halves take part, whatever the width of the standard hash.
    return static_cast<std::uint32_t>(hash ^ (static_cast<std::uint64_t>(hash) >> 32));
}

void CommitRowIndex::place(Slot slot) noexcept {
    std::size_t position = slot.hash & mask();
    while (slots_[position].rowPlusOne != 0) {
        position = (position + 1) & mask();
    }
    slots_[position] = slot;
}

void CommitRowIndex::insert(const GitObjectID& id, std::size_t row) {
    if (row >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("history row index: too many rows");
    }
    // At most three quarters full, so every probe ends soon at an empty slot.
    if ((count_ + 1) * 4 > slots_.size() * 3) {
        std::vector<Slot> old =
            std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, slots_.size() * 2)));
        for (const Slot& slot : old) {
            if (slot.rowPlusOne != 0) {
                place(slot);
            }
        }
    }
    place(Slot{.rowPlusOne = static_cast<std::uint32_t>(row + 1), .hash = hashOf(id)});
    ++count_;
}

} // namespace vandrel
