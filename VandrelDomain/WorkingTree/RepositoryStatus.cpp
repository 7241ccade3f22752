#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <iterator>

namespace vandrel {

GitDeltaStatus gitDeltaStatusFromStatusByte(std::uint8_t byte) noexcept {
    // A byte above 0x7F is read as the character with that code, whose UTF-8 form has two bytes and
    // so can never equal a one-byte raw value.
    if (byte > 0x7F) {
        return GitDeltaStatus::unknown;
    }
    const char character = static_cast<char>(byte);
    return enumerationFromRawValue<GitDeltaStatus>(std::string_view(&character, 1))
        .value_or(GitDeltaStatus::unknown);
}

namespace {

template <class Keep>
std::vector<WorktreeChange> filtered(const std::vector<WorktreeChange>& changes, Keep keep) {
    std::vector<WorktreeChange> kept;
    std::copy_if(changes.begin(), changes.end(), std::back_inserter(kept), keep);
    return kept;
}

} // namespace

std::vector<WorktreeChange> RepositoryStatus::conflicts() const {
    return filtered(changes, [](const WorktreeChange& change) { return change.isConflict; });
}

std::vector<WorktreeChange> RepositoryStatus::stagedChanges() const {
    return filtered(changes, [](const WorktreeChange& change) { return change.isStaged(); });
}

std::vector<WorktreeChange> RepositoryStatus::unstagedChanges() const {
    return filtered(changes, [](const WorktreeChange& change) { return change.isUnstaged(); });
}

template struct JSONForm<WorktreeChange>;
template struct JSONForm<BranchState>;
template struct JSONForm<RepositoryStatus>;

} // namespace vandrel
