#pragma once

#include "VandrelPlatform/UUID.hpp"

#include <string>

namespace vandrel {

// The branch the new-branch sheet is about to create.
struct BranchDraft {
    UUID id{};
    std::string name{};
    // A revision; "HEAD", a branch such as origin/topic, or empty for none.
    std::string startPoint{};
    bool checkout = true;

    friend bool operator==(const BranchDraft&, const BranchDraft&) = default;
};

} // namespace vandrel
