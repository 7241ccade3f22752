#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <vector>

namespace vandrel {

// The windows of a run that a later start reopens: whether the library window is open, the folder of
// each repository window (normalized, in the order of their paths) and whether the Activity & Recovery
// window is open.
struct ShownWindows {
    bool library = false;
    std::vector<FileURL> repositories{};
    bool activity = false;

    bool empty() const noexcept { return !library && repositories.empty() && !activity; }
    friend bool operator==(const ShownWindows&, const ShownWindows&) = default;
};

} // namespace vandrel
