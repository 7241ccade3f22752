#pragma once

#include "VandrelPlatform/UUID.hpp"

#include <functional>
#include <unordered_set>
#include <vector>

namespace vandrel {

// The repository operations running in this process that an application update must wait for: each
// operation enters an identifier of its own when it starts and removes it when it ends, whatever the
// outcome. Main thread only.
class RepositoryOperationsInFlight {
public:
    static RepositoryOperationsInFlight& shared();

    void insert(const UUID& operation) { operations_.insert(operation); }
    void remove(const UUID& operation);
    bool contains(const UUID& operation) const { return operations_.contains(operation); }
    bool isEmpty() const noexcept { return operations_.empty(); }
    // Runs `then` at once when nothing runs, else when the last running operation ends.
    void whenEmpty(std::function<void()> then);

private:
    std::unordered_set<UUID> operations_;
    std::vector<std::function<void()>> waiting_;
};

} // namespace vandrel
