#pragma once

#include "VandrelDomain/WindowState/RepositoryReviewLayoutState.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace vandrel {

// How a review arranges its file list beside its diff: a narrow rail beside it, a shelf stacked with
// it, or the focused review the user asked for.
enum class HistoryReviewLayoutMode { rail, shelf, focus };

constexpr auto rawValueTable(HistoryReviewLayoutMode) {
    using enum HistoryReviewLayoutMode;
    return std::array{std::pair{rail, std::string_view("rail")}, std::pair{shelf, std::string_view("shelf")},
                      std::pair{focus, std::string_view("focus")}};
}

// The width rules that choose between rail and shelf. The two thresholds either side of the first one
// keep a width that hovers around it from flipping the arrangement back and forth.
namespace HistoryReviewLayoutPolicy {
inline constexpr double undecidedThreshold = 820;
inline constexpr double railToShelfThreshold = 780;
inline constexpr double shelfToRailThreshold = 840;
inline constexpr double minimumDetailWidth = 240;

HistoryReviewLayoutMode automaticMode(std::optional<HistoryReviewLayoutMode> current, double detailWidth);
// The rail width that leaves the detail its minimum within `available`; may go below the rail's own
// minimum, down to 0, when the split is too narrow for both.
double railWidth(double preferred, double available, double dividerThickness);
} // namespace HistoryReviewLayoutPolicy

// The sizes and the current arrangement of a window's reviews, shared by every review view of the
// window (and its comparison). User sizes are written back through `persist`; changes under a point
// are dropped before they notify or persist. Main thread only.
class RepositoryReviewLayoutStore {
public:
    using Persist = std::function<void(const RepositoryReviewLayoutState&)>;

    static constexpr double minimumRailWidth = 120;
    static constexpr double changeTolerance = 1;

    explicit RepositoryReviewLayoutStore(
        const std::optional<RepositoryReviewLayoutState>& restored = std::nullopt, Persist persist = {});

    std::optional<HistoryReviewLayoutMode> automaticMode() const noexcept { return automaticMode_; }
    bool isFocused() const noexcept { return isFocused_; }
    double detailWidth() const noexcept { return detailWidth_; }
    double railWidth() const noexcept { return railWidth_; }
    double shelfHeight() const noexcept { return shelfHeight_; }
    // Focus while focused; otherwise the automatic choice, a shelf before the first decision.
    HistoryReviewLayoutMode mode() const noexcept;

    void setFocused(bool focused);
    void updateDetailWidth(double width);
    void setRailWidth(double width);
    void setShelfHeight(VandrelDensity density, double height);
    void endFocus();

    RepositoryReviewLayoutState persistedState() const;

    // Called after any of the five values really changed.
    std::function<void()> changed;

private:
    template <class T>
    void assign(T& field, const T& value);

    Persist persist_;
    std::optional<HistoryReviewLayoutMode> automaticMode_;
    bool isFocused_ = false;
    double detailWidth_ = 0;
    double railWidth_ = RepositoryReviewLayoutState::defaultRailWidth;
    double shelfHeight_ = RepositoryReviewLayoutState::defaultShelfHeight;
};

} // namespace vandrel
