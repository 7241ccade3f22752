#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <string>
#include <tuple>

namespace vandrel {

// The repository a record belongs to. The identity is derived from the repository's folder, so one
// folder always yields the same `stableID`; the display name still counts for equality, because a
// renamed folder must show its new name.
struct RepositoryIdentity {
    UUID stableID;
    // The folder's name.
    std::string displayName;
    // Absolute, standardised, with symbolic links resolved.
    std::string canonicalPath;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryIdentity&, const RepositoryIdentity&) = default;
};

extern template struct JSONForm<RepositoryIdentity>;

} // namespace vandrel
