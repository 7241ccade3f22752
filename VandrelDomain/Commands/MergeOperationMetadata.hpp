#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vandrel {

// What Git's files say about a merge it stopped.
struct MergeOperationMetadata {
    // The merge heads in the order of Git's file; a merge of one branch has exactly one.
    std::vector<GitObjectID> headObjectIDs;
    // The merge message Git prepared, when it prepared one.
    std::optional<std::string> message;
    // Why this system will neither complete nor abort the merge itself; absent when it can.
    std::optional<std::string> unsupportedReason;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergeOperationMetadata&, const MergeOperationMetadata&) = default;
};

extern template struct JSONForm<MergeOperationMetadata>;

} // namespace vandrel
