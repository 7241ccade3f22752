#pragma once

// Which remotes a Fetch All fetches: every remote whose skipFetchAll / skipDefaultUpdate setting does
// not exclude it, in the order their names sort by Unicode scalar values of their composed form.

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Names/GitNames.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::FetchAllSelection {

inline constexpr std::string_view remotesUnresolvedReason =
    "Could not resolve Fetch All remotes. Refresh the repository and try again.";
inline constexpr std::string_view invalidSkipSettingReason =
    "Fetch All has an invalid remote skip setting. Review Git configuration before continuing.";

// Whether a skip value excludes its remote: the boolean words (and the empty text) as Git reads them,
// or a 32-bit decimal integer. Nothing for any other value.
std::optional<bool> skipValue(std::string_view value);

// The remotes that take part, in fetch order. Names the remote-name rules refuse are left out;
// duplicates count once. For each remote the last entry of either skip key decides (keys compared
// exactly, the remote name as it is). Throws AutomaticFetchUnavailable with invalidSkipSettingReason
// when a deciding value is neither a boolean word nor a 32-bit integer.
std::vector<GitRemoteName> eligibleRemotes(const std::vector<std::string>& remoteNames,
                                           const std::vector<GitConfigurationEntry>& entries);

} // namespace vandrel::FetchAllSelection
