#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace vandrel {

// What to clone and where.
struct CloneRequest {
    // The address as the user entered it; checking it is left to whoever runs Git with it.
    std::string remoteURL;
    // The folder the clone is made in.
    FileURL destinationURL;
    // The branch to check out; absent (or empty, which the Git runner treats alike) means the
    // remote's default branch.
    std::optional<std::string> branch;
    bool recurseSubmodules = false;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CloneRequest&, const CloneRequest&) = default;
};

extern template struct JSONForm<CloneRequest>;

} // namespace vandrel
