/*
 * Maps the mark of a submodule status line to a state, and uses that state to choose which
 * submodules enter the map of commits by path.
 */
#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto SubmoduleStatus::jsonFields() {
    return std::tuple{
        jsonField("path", &SubmoduleStatus::path), jsonField("objectID", &SubmoduleStatus::objectID),
        jsonField("state", &SubmoduleStatus::state), jsonField("description", &SubmoduleStatus::description)};
}

SubmoduleState submoduleStateForStatusMark(char mark) noexcept {
    switch (mark) {
    case ' ':
        return SubmoduleState::current;
    case '-':
        return SubmoduleState::uninitialized;
    case '+':
        return SubmoduleState::checkoutDiffers;
    case 'U':
        return SubmoduleState::conflicted;
    default:
        return SubmoduleState::unknown;
    }
}

std::unordered_map<std::string, GitObjectID>
checkedOutSubmoduleCommits(const std::vector<SubmoduleStatus>& submodules) {
    std::unordered_map<std::string, GitObjectID> commits;
    for (const SubmoduleStatus& submodule : submodules) {
        // Only `uninitialized` is left out; conflicted submodules and those with an unknown mark
        // are still entered with the commit their status line shows.
        if (submodule.state != SubmoduleState::uninitialized) {
            // `emplace` does not overwrite, so if a path occurs twice the first entry wins.
            commits.emplace(submodule.path.bytes, submodule.objectID);
        }
    }
    return commits;
}

template struct JSONForm<SubmoduleStatus>;

} // namespace vandrel
