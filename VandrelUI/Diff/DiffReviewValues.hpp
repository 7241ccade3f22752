#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

// The values a diff review keeps and its surface and the window's actions read.
namespace vandrel {

enum class DiffPresentationMode { unified, split };

constexpr auto rawValueTable(DiffPresentationMode) {
    return std::array{std::pair{DiffPresentationMode::unified, std::string_view("unified")},
                      std::pair{DiffPresentationMode::split, std::string_view("split")}};
}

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

// The lines of one hunk of the reviewed file that the window's actions apply.
struct DiffPartialApplyTarget {
    RepositoryPath path;
    std::int64_t hunkID = 0;
    // Additions and deletions only.
    std::unordered_set<std::int64_t> lineIDs;

    friend bool operator==(const DiffPartialApplyTarget&, const DiffPartialApplyTarget&) = default;
};

struct DiffPartialApplyState {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Applying {
        DiffPartialApplyTarget target;
        friend bool operator==(const Applying&, const Applying&) = default;
    };
    struct Failed {
        DiffPartialApplyTarget target;
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Idle, Applying, Failed> value = Idle{};

    bool isApplying() const noexcept { return std::holds_alternative<Applying>(value); }
    bool isFailed() const noexcept { return std::holds_alternative<Failed>(value); }
    bool isIdle() const noexcept { return std::holds_alternative<Idle>(value); }

    static DiffPartialApplyState applying(DiffPartialApplyTarget target) {
        return DiffPartialApplyState{Applying{std::move(target)}};
    }
    static DiffPartialApplyState failed(DiffPartialApplyTarget target, std::string message) {
        return DiffPartialApplyState{Failed{.target = std::move(target), .message = std::move(message)}};
    }

    friend bool operator==(const DiffPartialApplyState&, const DiffPartialApplyState&) = default;
};

// A line selection kept while the window shows something else. Line and hunk ids mean something only
// on the document they were made on, so the document and the options it was read with travel along.
struct WorkingCopyDiffSelection {
    ChangeSelection selection;
    DiffComparison comparison;
    DiffContext context;
    DiffWhitespacePolicy whitespace = DiffWhitespacePolicy::visible;
    DiffDocument document;
    std::unordered_set<std::int64_t> lineIDs;
    std::optional<std::int64_t> hunkID;
    std::optional<DiffAnchor> anchor;
};

} // namespace vandrel
