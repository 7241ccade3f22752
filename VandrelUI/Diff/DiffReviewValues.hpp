#pragma once

#include <optional>
#include <string>
#include <utility>

// The presentation choices a diff review keeps and its surface reads.
namespace vandrel {

enum class DiffPresentationMode { unified, split };

// The narrowest diff viewport that can show two panes side by side.
inline constexpr double splitPresentationMinimumWidth = 620;

// The mode a viewport of this width can show: split falls back to unified below the threshold (and for a
// width that is not a number).
DiffPresentationMode effectivePresentationMode(DiffPresentationMode stored, double viewportWidth);

// Whether the shown file's lines can be staged one by one, and if not, why.
struct DiffPartialCapability {
    std::optional<std::string> unavailableReason{};

    bool isAvailable() const noexcept { return !unavailableReason.has_value(); }
    static DiffPartialCapability available() { return {}; }
    static DiffPartialCapability unavailable(std::string reason) { return {std::move(reason)}; }

    friend bool operator==(const DiffPartialCapability&, const DiffPartialCapability&) = default;
};

} // namespace vandrel
