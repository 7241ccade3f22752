/*
 * Decides between rail, shelf and focus for the reviews of a window and keeps their sizes.
 * Measured detail widths feed the automatic mode, which depends on the mode before it; focus,
 * while set, overrides it in mode(). Sizes set by the user are limited, compared with the stored
 * ones, assigned and then persisted. A value that differs calls `changed` directly, once per
 * field, so a single call such as endFocus can notify twice.
 */
#include "VandrelUI/Repository/RepositoryReviewLayoutStore.hpp"

#include <algorithm>
#include <cmath>

namespace vandrel {
namespace {

constexpr double compactShelfMinimum = 80;
constexpr double compactShelfMaximum = 152;
constexpr double comfortableShelfMinimum = 88;
constexpr double comfortableShelfMaximum = 172;

// A width that is not finite becomes the default, and the result is never below the minimum. There
// is no upper limit here, because railWidth in the policy limits the rail to the space at hand.
double normalizedRailWidth(double width) {
    return std::max(std::isfinite(width) ? width : RepositoryReviewLayoutState::defaultRailWidth,
                    RepositoryReviewLayoutStore::minimumRailWidth);
}

double normalizedShelfHeight(double height) {
    return std::clamp(std::isfinite(height) ? height : RepositoryReviewLayoutState::defaultShelfHeight,
                      RepositoryReviewLayoutState::minimumShelfHeight,
                      RepositoryReviewLayoutState::maximumShelfHeight);
}

} // namespace

namespace HistoryReviewLayoutPolicy {

// Without an earlier mode 810 gives a shelf and 820 a rail. A shelf at 830 stays a shelf, as it
// needs more than 840 to change; a rail at 790 stays a rail until the width falls below 780.
HistoryReviewLayoutMode automaticMode(std::optional<HistoryReviewLayoutMode> current, double width) {
    using enum HistoryReviewLayoutMode;
    if (!std::isfinite(width)) {
        // An empty `current` does not equal rail, so an unusable width gives a shelf unless a rail
        // is already shown.
        return current == rail ? rail : shelf;
    }
    if (!current) {
        return width < undecidedThreshold ? shelf : rail;
    }
    if (*current == rail) {
        return width < railToShelfThreshold ? shelf : rail;
    }
    return width > shelfToRailThreshold ? rail : shelf;
}

// With 500 available and a divider of 1 the space is 500 - 240 - 1 = 259, so a preferred 300 gives
// 259. With 200 available, or a width that is not finite, the result is 0.
double railWidth(double preferred, double available, double dividerThickness) {
    double space = 0;
    if (std::isfinite(available) && std::isfinite(dividerThickness)) {
        space = available - minimumDetailWidth - (dividerThickness >= 0 ? dividerThickness : 0);
        space = std::max(space, 0.0);
    }
    return std::min(space, normalizedRailWidth(preferred));
}

} // namespace HistoryReviewLayoutPolicy

RepositoryReviewLayoutStore::RepositoryReviewLayoutStore(
    const std::optional<RepositoryReviewLayoutState>& restored, Persist persist)
    : persist_(std::move(persist)) {
    // A state of another version is ignored as a whole, which leaves the default sizes.
    if (restored && restored->version == RepositoryReviewLayoutState::currentVersion) {
        railWidth_ = restored->railWidth;
        shelfHeight_ = restored->shelfHeight;
    }
    railWidth_ = normalizedRailWidth(railWidth_);
    shelfHeight_ = normalizedShelfHeight(shelfHeight_);
}

HistoryReviewLayoutMode RepositoryReviewLayoutStore::mode() const noexcept {
    if (isFocused_) {
        return HistoryReviewLayoutMode::focus;
    }
    return automaticMode_.value_or(HistoryReviewLayoutMode::shelf);
}

template <class T>
void RepositoryReviewLayoutStore::assign(T& field, const T& value) {
    if (field == value) {
        return;
    }
    field = value;
    // Runs after the field is written, so a listener reads the new value.
    if (changed) {
        changed();
    }
}

void RepositoryReviewLayoutStore::setFocused(bool focused) {
    assign(isFocused_, focused);
}

void RepositoryReviewLayoutStore::updateDetailWidth(double width) {
    if (!std::isfinite(width) || width < 0) {
        return;
    }
    assign(detailWidth_, width);
    // A focused review only records the width; endFocus makes the choice from it later.
    if (!isFocused_) {
        assign(automaticMode_,
               std::optional(HistoryReviewLayoutPolicy::automaticMode(automaticMode_, detailWidth_)));
    }
}

void RepositoryReviewLayoutStore::setRailWidth(double width) {
    if (!std::isfinite(width)) {
        return;
    }
    width = std::max(width, minimumRailWidth);
    // Compared with the stored width and not with the last one offered, so a slow drag from 200
    // over 200.4 and 200.8 is taken up at 201.
    if (std::abs(width - railWidth_) < changeTolerance) {
        return;
    }
    assign(railWidth_, width);
    if (persist_) {
        persist_(persistedState());
    }
}

void RepositoryReviewLayoutStore::setShelfHeight(VandrelDensity density, double height) {
    const bool compact = density == VandrelDensity::compact;
    // The argument order matters: std::max and std::min return their first argument when it is not
    // a number, so NaN comes through to the check below. An infinite height is limited as usual,
    // to 152 when compact.
    height = std::min(std::max(height, compact ? compactShelfMinimum : comfortableShelfMinimum),
                      compact ? compactShelfMaximum : comfortableShelfMaximum);
    if (std::isnan(height) || std::abs(height - shelfHeight_) < changeTolerance) {
        return;
    }
    assign(shelfHeight_, height);
    if (persist_) {
        persist_(persistedState());
    }
}

void RepositoryReviewLayoutStore::endFocus() {
    assign(isFocused_, false);
    assign(automaticMode_,
           std::optional(HistoryReviewLayoutPolicy::automaticMode(automaticMode_, detailWidth_)));
}

RepositoryReviewLayoutState RepositoryReviewLayoutStore::persistedState() const {
    return RepositoryReviewLayoutState{.version = RepositoryReviewLayoutState::currentVersion,
                                       .railWidth = normalizedRailWidth(railWidth_),
                                       .shelfHeight = normalizedShelfHeight(shelfHeight_)};
}

} // namespace vandrel
