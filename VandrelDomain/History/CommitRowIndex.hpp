#pragma once

#include "VandrelDomain/Names/GitObjectID.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vandrel {

// The rows of a history list by their commit's ID, for lists that grow to hundreds of thousands of
// rows. The index holds only each row's number and 32 bits of its ID's hash, in an open-addressed table
// at most three quarters full (eight bytes a slot); the IDs stay in the list and are read from it to
// tell rows apart whose hashes agree. A node-based set of IDs costs about five times as much per row.
class CommitRowIndex {
public:
    // Forgets every row.
    void clear() noexcept;
    // The number of rows added.
    std::size_t size() const noexcept { return count_; }

    // Adds `row`, whose commit is `id`. Rows of equal IDs may be added; each is kept.
    void insert(const GitObjectID& id, std::size_t row);

    // The lowest row added with `id`, or none; `idOf(row)` reads a row's commit ID from the list.
    template <class IDOf>
    std::optional<std::size_t> find(const GitObjectID& id, IDOf&& idOf) const {
        if (slots_.empty()) {
            return std::nullopt;
        }
        const std::uint32_t hash = hashOf(id);
        std::optional<std::size_t> found;
        for (std::size_t slot = hash & mask(); slots_[slot].rowPlusOne != 0; slot = (slot + 1) & mask()) {
            const Slot& entry = slots_[slot];
            const std::size_t row = entry.rowPlusOne - 1;
            if (entry.hash == hash && (!found || row < *found) && idOf(row) == id) {
                found = row;
            }
        }
        return found;
    }

private:
    struct Slot {
        // The row number plus one; 0 marks an empty slot.
        std::uint32_t rowPlusOne = 0;
        std::uint32_t hash = 0;
    };
    static std::uint32_t hashOf(const GitObjectID& id) noexcept;
    std::size_t mask() const noexcept { return slots_.size() - 1; }
    void place(Slot slot) noexcept;

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

} // namespace vandrel
