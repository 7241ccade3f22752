#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>

namespace vandrel {

// The answer to starting, completing or aborting a merge. It never leaves the process, so it has no JSON
// form.
struct MergeExecutionResult {
    // The repository after the command.
    RepositorySnapshot snapshot;
    // Only when the engine verified the HEAD the merge, fast-forward or abort produced; absent, for
    // example, while the merge waits for conflict resolution.
    std::optional<MergeReceipt> receipt;
    // Beside a receipt, when the merge's Git died after completing it: the failure (a GitCommandFailure
    // that names the files and carries them) for the lock files that Git left, which every later change
    // meets. Null otherwise.
    std::exception_ptr leftGitLocks{};

    friend bool operator==(const MergeExecutionResult&, const MergeExecutionResult&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::MergeExecutionResult> {
    std::size_t operator()(const vandrel::MergeExecutionResult& result) const {
        std::size_t seed = vandrel::hashValue(result.snapshot);
        vandrel::hashCombine(seed, vandrel::hashValue(result.receipt));
        return seed;
    }
};
