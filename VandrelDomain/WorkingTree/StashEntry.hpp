#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/WorkingTree/StashOccurrenceID.hpp"
#include "VandrelPlatform/Date.hpp"

#include <cstdint>
#include <string>
#include <tuple>

namespace vandrel {

// One stash as Git's stash listing shows it.
struct StashEntry {
    // The number in braces at the end of the reflog name; 0 is the newest stash.
    std::int64_t index = 0;
    // The reflog name as Git prints it, such as "stash@{0}".
    std::string referenceName;
    // The stash commit.
    GitObjectID objectID;
    // The reflog subject: the message that names the stash.
    std::string subject;
    // The author date of the stash commit, in the whole seconds Git reports.
    Date createdAt;

    // The position and the commit together: the same commit at another position is another occurrence.
    StashOccurrenceID id() const;

    friend bool operator==(const StashEntry&, const StashEntry&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<StashEntry>;

} // namespace vandrel
