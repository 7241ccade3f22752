#pragma once

#include "VandrelDomain/Remotes/RemoteFetchStatus.hpp"
#include "VandrelPlatform/Date.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel {

// The last successful fetch of each remote, with the fetch configuration it ran under, carried from one
// opening of a repository window to the next.
struct RepositorySyncRestorationState {
    static constexpr int currentVersion = 1;

    int version = currentVersion;
    std::map<std::string, Date> lastSuccessfulFetchByRemote;
    std::optional<std::map<std::string, std::string>> fetchConfigurationFingerprintByRemote;

    // Compact JSON in the repository record's form: dates as seconds since 1 January 2001 UTC, members
    // in no defined order.
    std::string encoded() const;
    // None for anything that is not such an object: text that is no JSON, a missing "version" or
    // "lastSuccessfulFetchByRemote", a value of the wrong type. Other members are ignored.
    static std::optional<RepositorySyncRestorationState> decode(std::string_view bytes);

    friend bool operator==(const RepositorySyncRestorationState&,
                           const RepositorySyncRestorationState&) = default;
};

} // namespace vandrel
