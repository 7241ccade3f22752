/*
 * Brings the sizes of a review layout into range and holds the field table and instantiation for
 * its JSON form.
 */
#include "VandrelDomain/WindowState/RepositoryReviewLayoutState.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <cmath>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryReviewLayoutState::jsonFields() {
    using S = RepositoryReviewLayoutState;
    return std::tuple{jsonField("version", &S::version), jsonField("railWidth", &S::railWidth),
                      jsonField("shelfHeight", &S::shelfHeight)};
}

RepositoryReviewLayoutState RepositoryReviewLayoutState::normalized() const {
    RepositoryReviewLayoutState result = *this;
    // This check must come first, because a NaN compares false with everything and would pass
    // through std::max unchanged.
    if (!std::isfinite(result.railWidth)) {
        result.railWidth = defaultRailWidth;
    }
    result.railWidth = std::max(result.railWidth, minimumRailWidth);
    // An infinite height becomes the default 116, whereas a finite 300 is clamped to 180.
    if (!std::isfinite(result.shelfHeight)) {
        result.shelfHeight = defaultShelfHeight;
    }
    result.shelfHeight = std::clamp(result.shelfHeight, minimumShelfHeight, maximumShelfHeight);
    return result;
}

template struct JSONForm<RepositoryReviewLayoutState>;

} // namespace vandrel
