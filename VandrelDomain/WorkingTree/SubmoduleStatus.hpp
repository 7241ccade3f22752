#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel {

// The state of a submodule, from the mark that Git's submodule status puts before its line.
enum class SubmoduleState {
    current,         // " ": checked out at the commit the superproject records
    uninitialized,   // "-"
    checkoutDiffers, // "+": another commit is checked out
    conflicted,      // "U": merge conflicts
    unknown,         // any other mark
};

constexpr auto rawValueTable(SubmoduleState) {
    return std::array{
        std::pair{SubmoduleState::current, std::string_view("current")},
        std::pair{SubmoduleState::uninitialized, std::string_view("uninitialized")},
        std::pair{SubmoduleState::checkoutDiffers, std::string_view("checkoutDiffers")},
        std::pair{SubmoduleState::conflicted, std::string_view("conflicted")},
        std::pair{SubmoduleState::unknown, std::string_view("unknown")},
    };
}

// The state for the first character of a line of Git's submodule status.
SubmoduleState submoduleStateForStatusMark(char mark) noexcept;

// One submodule as Git's submodule status shows it.
struct SubmoduleStatus {
    RepositoryPath path;
    // The commit the status line shows.
    GitObjectID objectID;
    SubmoduleState state = SubmoduleState::unknown;
    // The name Git shows in parentheses after the path; absent when it shows none.
    std::optional<std::string> description;

    const RepositoryPath& id() const noexcept { return path; }

    friend bool operator==(const SubmoduleStatus&, const SubmoduleStatus&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<SubmoduleStatus>;

// The commit each submodule has checked out, by path: every one but an uninitialised one, which has
// nothing checked out.
std::unordered_map<std::string, GitObjectID>
checkedOutSubmoduleCommits(const std::vector<SubmoduleStatus>& submodules);

} // namespace vandrel
