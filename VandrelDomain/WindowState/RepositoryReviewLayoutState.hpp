#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <cstdint>
#include <tuple>

namespace vandrel {

// The sizes of the history review layout, whose review pane is either a rail (sized by its width) or a
// shelf (sized by its height).
struct RepositoryReviewLayoutState {
    // The only format version the system accepts; users replace a layout of any other version by the
    // default layout.
    static constexpr std::int64_t currentVersion = 1;
    static constexpr double defaultRailWidth = 200;
    static constexpr double defaultShelfHeight = 116;
    static constexpr double minimumRailWidth = 120;
    static constexpr double minimumShelfHeight = 80;
    static constexpr double maximumShelfHeight = 180;

    std::int64_t version = currentVersion;
    double railWidth = defaultRailWidth;
    double shelfHeight = defaultShelfHeight;

    // The sizes brought into range; the version is kept as it is.
    RepositoryReviewLayoutState normalized() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryReviewLayoutState&, const RepositoryReviewLayoutState&) = default;
};

extern template struct JSONForm<RepositoryReviewLayoutState>;

} // namespace vandrel
